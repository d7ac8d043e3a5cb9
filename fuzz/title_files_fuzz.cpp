// The title files over arbitrary bytes: byte 0 picks which file the rest
// is (even: TITLE6.ZTB beside the generated TITLEGEO.ZTB, odd: TITLEGEO.ZTB
// beside the generated TITLE6.ZTB) and bit 1 the 640 x 400 pictures. The
// reading runs as the front end's opening does (textures, pictures, font and
// button base, slot textures; page models with their places) and then builds
// every page's items from the model file; missing or short chunks leave
// null pictures and empty pages.

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/frontend_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/level_fuzz_support.h"
#include "game/core/display.h"
#include "game/core/level_load.h"
#include "game/core/savegame.h"
#include "tools/writers/title_writer.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"

namespace {

void write_seeds(FuzzSeeds& s) {
  std::vector<uint8_t> a = title_file_bytes(16), b = title_model_file_bytes();
  a.insert(a.begin(), 0);
  b.insert(b.begin(), 1);
  s.add(a);
  s.add(b);
}

const std::vector<uint8_t>& generated(bool models) {
  static const std::vector<uint8_t> pictures = title_file_bytes(16), geometry = title_model_file_bytes();
  return models ? geometry : pictures;
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!level_fuzz_ready() || size < 1) return 0;
  const bool models = data[0] & 1;
  screen_info.depth = 16;
  screen_info.height = data[0] & 2 ? 400 : 200;
  const std::vector<uint8_t>& other = generated(!models);
  level_fuzz_file(models ? "TITLE6.ZTB" : "TITLEGEO.ZTB", other.data(), other.size());
  level_fuzz_file(models ? "TITLEGEO.ZTB" : "TITLE6.ZTB", data + 1, size - 1);
  FrontendState& f = frontend;
  f = FrontendState{};
  ZtTextureDictPush();
  data_stream = stream_open_quiet("TITLE6.ZTB");
  frontend_title_read();
  if (data_stream) ZtStreamClose(data_stream, nullptr);
  data_stream = stream_open_quiet("TITLEGEO.ZTB");
  frontend_models_read();
  if (data_stream) ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
  for (int32_t p = 0; p < kFrontendPages; ++p) {
    frontend_items_load(p);
    frontend_items_free(p);
    if (f.pages[p].model) ZtClumpDestroy(f.pages[p].model);
  }
  frontend_pictures_free();
  for (ZtRaster* r : {f.font, f.button_base})
    if (r) raster_destroy(r);
  save_slots.textures[0] = save_slots.textures[1] = nullptr;
  ZtTextureDictPop();
  f = FrontendState{};
  ZtErrorGetAndClear();
  FuzzPools::check();
  return 0;
}
