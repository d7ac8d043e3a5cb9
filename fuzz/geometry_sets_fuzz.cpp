// The model-set walk of every type loader over a GEOMETRY.ZTB: the sets of
// one level row loaded, then every set freed.
//
// Input: byte 0 picks the level row (mod 19); the rest is the file, written
// as GEOMETRY.ZTB into a directory of the target's own.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/core/level_load.h"
#include "game/core/startup.h"
#include "tools/writers/geometry_writer.h"
#include "zt/core/error.h"
#include "zt/core/library.h"

namespace {

std::vector<uint8_t> with_row(uint8_t row, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> out{row};
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

void write_seeds(FuzzSeeds& seeds) {
  std::vector<uint8_t> file = geometry_model_file_bytes(58);
  for (uint8_t row : {0, 9, 18}) seeds.add(with_row(row, file));
  std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(file.size() / 2));
  seeds.add(with_row(0, cut));
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool open = [] {
    char dir[] = "/tmp/geometry_fuzz_XXXXXX";
    return mkdtemp(dir) && chdir(dir) == 0 && ZtLibraryOpen() == 1;
  }();
  if (!open) return 0;
  session.sound_on = 0;
  const LevelTableEntry& row = level_table[data[0] % kLevelCount];
  FILE* f = std::fopen("GEOMETRY.ZTB", "wb");
  if (!f) return 0;
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  const uint32_t wanted[2] = {row.geometry1, row.geometry2};
  geometry_sets_load(wanted, 0);
  geometry_sets_load(wanted, 1);
  geometry_sets_free();
  ZtErrorGetAndClear();
  return 0;
}
