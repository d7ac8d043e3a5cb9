// The loading picture file and the briefing over arbitrary bytes: the input
// is both "STATIC6.ZTB" and "BRIEF.ZTB"; byte 0 picks the level (modulo
// 19), bit 7 a network game. The screen is 320 x 200 at 16 bits per pixel,
// so that no palette fade runs.

#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/level_fuzz_support.h"
#include "game/core/display.h"
#include "game/core/loading_screen.h"
#include "game/core/palette.h"
#include "tools/writers/level_data.h"
#include "tools/writers/level_writer.h"
#include "zt/core/error.h"

namespace {

void write_seeds(FuzzSeeds& s) {
  s.add(static_file_bytes(level_data_static(16)));
  std::vector<Briefing> b;
  for (int32_t l = 0; l < 3; ++l) b.push_back({l, level_data_briefing(l)});
  s.add(brief_file_bytes(b));
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!level_fuzz_ready()) return 0;
  screen_info.depth = 16;
  if (!screen_info.raster) screen_info.camera = screen_create();
  session.net_game = size && (data[0] & 0x80);
  level_fuzz_file("STATIC6.ZTB", data, size);
  level_fuzz_file("BRIEF.ZTB", data, size);
  palette_fade.remaining = 0.0f;
  load_screen_show(size ? data[0] % 19 : 0);
  load_screen_free();
  session.net_game = 0;
  ZtErrorGetAndClear();
  return 0;
}
