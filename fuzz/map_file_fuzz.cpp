// The map screen's files and the HUD overlay file over arbitrary bytes: the
// input is "MAPS6.ZTB" in the language folder and in the working directory
// and "OVERLAY6.ZTB"; byte 0 picks the level (modulo 19). The screen is
// 320 x 200 at 16 bits per pixel, so that no palette fade runs. Pictures of
// any size must be clipped to the real rasters, a missing chunk draws nothing.

#include <cstdint>
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "fuzz/level_fuzz_support.h"
#include "game/core/camera_modes.h"
#include "game/core/display.h"
#include "game/core/overlay.h"
#include "game/core/palette.h"
#include "tools/writers/level_data.h"
#include "tools/writers/map_writer.h"
#include "zt/core/error.h"

namespace {

void write_seeds(FuzzSeeds& s) {
  s.add(maps_language_bytes(map_data_language(16)));
  std::vector<MapPicture> maps = map_data_pictures(16);
  maps.resize(2);
  s.add(maps_data_bytes(maps));
  s.add(overlay_file_bytes(level_data_overlay(16)));
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!level_fuzz_ready()) return 0;
  screen_info.depth = 16;
  if (!screen_info.raster) screen_info.camera = screen_create();
  std::filesystem::create_directories("english");
  level_fuzz_file("english/MAPS6.ZTB", data, size);
  level_fuzz_file("MAPS6.ZTB", data, size);
  level_fuzz_file("OVERLAY6.ZTB", data, size);
  session.current_level = size ? data[0] % 19 : 0;
  palette_fade.remaining = 0.0f;
  map_open();
  map_close();
  overlay_load();
  overlay_free();
  ZtErrorGetAndClear();
  return 0;
}
