// The palette readers over arbitrary bytes: "PALETTE.ZTB" for the world of
// byte 0 (modulo 7), and the same bytes as a text palette.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/level_fuzz_support.h"
#include "game/core/palette.h"
#include "tools/writers/level_data.h"
#include "tools/writers/level_writer.h"
#include "zt/core/error.h"

namespace {

void write_seeds(FuzzSeeds& s) {
  std::vector<std::pair<int32_t, Palette>> worlds;
  // Keys step by three, 0 to 18, matching the values the fuzz entry passes to palette_load_world:
  // a first byte of 9 gives 9 % 7 = 2, so 6.
  for (int32_t w = 1; w <= 7; ++w) worlds.push_back({(w - 1) * 3, level_data_palette(w)});
  s.add(palette_file_bytes(worlds));
  std::string text = "JASC-PAL\n0100\n4\n";
  for (int32_t i = 0; i < 4; ++i) text += "1 2 3\n";
  s.add(text);
  // The count line says 300, above the 256 entries allowed below, and no colours follow.
  s.add(std::string("JASC-PAL\n0100\n300\n"));
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!level_fuzz_ready()) return 0;
  level_fuzz_file("PALETTE.ZTB", data, size);
  palette_load_world(size ? (data[0] % 7) * 3 : 0);
  palette_fade.remaining = 0.0f;
  level_fuzz_file("fuzz.pal", data, size);
  TextPalette p;
  // A null result is an accepted refusal; only a returned palette must hold 0 to 256 entries.
  if (TextPalette* r = palette_read_jasc("fuzz.pal", &p); r && (r->count < 0 || r->count > 256)) __builtin_trap();
  ZtErrorGetAndClear();
  return 0;
}
