// The hi-score table reader over arbitrary bytes: every name ends within its
// 17 bytes, and the table written back reads as the same table.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "game/core/hiscore.h"

namespace {

void write_seeds(FuzzSeeds& s) {
  for (int32_t r = 0; r < kHiScoreEntries; ++r) {
    std::snprintf(hiscore_table[r].name, kHiScoreNameBytes, "PILOT %d", r);
    hiscore_table[r].score = 10000 - 1000 * r;
  }
  s.add(hiscore_bytes());
  s.add(hiscore_bytes().substr(0, 50));
  s.add(std::string(210, 'A'));
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::memset(hiscore_table, 0, sizeof hiscore_table);
  hiscore_parse(data, size);
  for (const HiScoreEntry& e : hiscore_table)
    if (std::memchr(e.name, 0, sizeof e.name) == nullptr) std::abort();
  const std::string first = hiscore_bytes();
  hiscore_parse(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  if (hiscore_bytes() != first) std::abort();
  const int32_t rank = hiscore_rank(size ? static_cast<int32_t>(data[0]) * 100 : 0);
  if (rank < 0 || rank > kHiScoreEntries) std::abort();
  hiscore_insert(rank, 1);
  return 0;
}
