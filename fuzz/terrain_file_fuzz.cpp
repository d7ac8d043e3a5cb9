// The terrain reader over arbitrary bytes: the input is "TERRAIN8.ZTB" and
// the level to read is byte 0 modulo 19. Every texture the read made is
// freed again.

#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/level_fuzz_support.h"
#include "game/core/level_load.h"
#include "game/core/terrain.h"
#include "tools/writers/level_data.h"
#include "tools/writers/level_writer.h"
#include "zt/core/error.h"

namespace {

void write_seeds(FuzzSeeds& s) {
  s.add(terrain_file_bytes({level_data_terrain(0, 8)}));
  s.add(terrain_file_bytes({level_data_terrain(18, 8)}));
  TerrainLevel t = level_data_terrain(2, 8);
  t.tile_count = 70;
  s.add(terrain_file_bytes({t}));
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!level_fuzz_ready()) return 0;
  loaded_level = -1;
  level_fuzz_file("TERRAIN8.ZTB", data, size);
  terrain_load(size ? data[0] % 19 : 0);
  terrain_water_mark();
  terrain_free();
  if (animtex_count != 0) __builtin_trap();
  ZtErrorGetAndClear();
  return 0;
}
