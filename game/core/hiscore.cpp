/*
 * Keeps the scores in one shared array and converts it to and from the bytes of its file. A new
 * score takes two calls: hiscore_rank finds its place and hiscore_insert makes room there,
 * ignoring the rank that means no place. The new entry's name starts empty, so it has to be filled
 * in before the table is written.
 */
#include "game/core/hiscore.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/savegame.h"

HiScoreEntry hiscore_table[kHiScoreEntries];

int32_t hiscore_parse(const uint8_t* data, size_t size) {
  int32_t n = 0;
  // Only whole entries count: 50 bytes give two entries of 21 and the last 8 bytes are not used.
  for (; n < kHiScoreEntries && size >= static_cast<size_t>(kHiScoreEntryBytes) * (n + 1); ++n) {
    const uint8_t* p = data + static_cast<size_t>(n) * kHiScoreEntryBytes;
    HiScoreEntry& e = hiscore_table[n];
    std::memcpy(e.name, p, kHiScoreNameBytes);
    e.name[kHiScoreNameBytes - 1] = '\0';
    e.score = static_cast<int32_t>(le32(p + kHiScoreNameBytes));
  }
  return n;
}

std::string hiscore_bytes() {
  std::string out(kHiScoreFileBytes, '\0');
  for (int32_t n = 0; n < kHiScoreEntries; ++n) {
    uint8_t* p = reinterpret_cast<uint8_t*>(&out[static_cast<size_t>(n) * kHiScoreEntryBytes]);
    const HiScoreEntry& e = hiscore_table[n];
    std::memcpy(p, e.name, kHiScoreNameBytes);
    p[kHiScoreNameBytes - 1] = 0;
    put_le32(p + kHiScoreNameBytes, static_cast<uint32_t>(e.score));
  }
  return out;
}

int32_t hiscore_read(const char* file_name) {
  std::vector<uint8_t> bytes;
  if (!file_read_all(file_name, &bytes, kHiScoreFileBytes)) return 0;
  hiscore_parse(bytes.data(), bytes.size());
  return 1;
}

int32_t hiscore_write(const char* file_name) { return file_write_atomic(file_name, hiscore_bytes()) ? 1 : 0; }

int32_t hiscore_rank(int32_t score) {
  for (int32_t r = 0; r < kHiScoreEntries; ++r)
    if (hiscore_table[r].score < score) return r;
  return kHiScoreEntries;
}

void hiscore_insert(int32_t rank, int32_t score) {
  if (rank < 0 || rank >= kHiScoreEntries) return;
  // Runs from the bottom up, so no entry is overwritten before it has been copied down.
  for (int32_t r = kHiScoreEntries - 1; r > rank; --r) hiscore_table[r] = hiscore_table[r - 1];
  std::memset(hiscore_table[rank].name, 0, sizeof hiscore_table[rank].name);
  hiscore_table[rank].score = score;
}
