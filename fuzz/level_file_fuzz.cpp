// The level description over arbitrary bytes: the input is "LEVEL.ZTB";
// byte 0 of it (when present) also picks the network case (bit 0: a
// network game, bit 1: this machine is a client, bit 2: no enemies, bit 3:
// network game kind 1). Every pool record must stay within its pool, and
// nothing may be left allocated but the secret areas, which are freed.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/level_fuzz_support.h"
#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/settings.h"
#include "tools/writers/level_data.h"
#include "tools/writers/level_writer.h"
#include "zt/core/error.h"

namespace {

void write_seeds(FuzzSeeds& s) {
  for (int32_t level : {0, 5, 18})
    s.add(level_file_bytes({{0, 1, level_data_description(level, 1)}}));
  std::vector<std::string> lines = level_data_description(3, 1);
  lines.resize(lines.size() / 2);
  s.add(level_file_bytes({{0, 1, lines}}));
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!level_fuzz_ready()) return 0;
  uint8_t mode = size ? data[0] : 0;
  session.net_game = mode & 1;
  session.host = (mode & 2) ? 0 : 1;
  game_settings.net_no_enemies = (mode >> 2) & 1;
  game_settings.net_game_kind = (mode >> 3) & 1;
  game_settings.difficulty = 1;
  // As a level load does: every record reset, then the cells' lists and
  // the level's counters cleared before the description places anything.
  obj_pools_reset_all();
  level_reset();
  level_fuzz_file("LEVEL.ZTB", data, size);
  level_file_parse(0);
  if (level_start_position_count < 0 || level_start_position_count > kStartPositionMax) __builtin_trap();
  if (level_hoops.count < 0 || level_hoops.count > kHoopMax) __builtin_trap();
  if (level_params.total_humans < 0 || level_params.total_humans > 45) __builtin_trap();
  level_secret_areas_free();
  ZtErrorGetAndClear();
  return 0;
}
