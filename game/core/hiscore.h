// The hi-score table "hiscore.tbl": ten entries, best first, 210 bytes with
// no header; each entry is a 17-byte NUL-terminated name (at most 16
// characters) and a little-endian i32 score.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t kHiScoreEntries = 10;
constexpr int32_t kHiScoreNameBytes = 17;
constexpr int32_t kHiScoreEntryBytes = kHiScoreNameBytes + 4;
constexpr int32_t kHiScoreFileBytes = kHiScoreEntries * kHiScoreEntryBytes;

struct HiScoreEntry {
  char name[kHiScoreNameBytes];
  int32_t score;
};
extern HiScoreEntry hiscore_table[kHiScoreEntries];

// 1 when the file opened (the entries it holds are read as stored, each
// name's last byte forced to NUL; a short file leaves the rest), else 0.
int32_t hiscore_read(const char* file_name);
// Writes the ten entries atomically; 1, or 0 with the old file kept.
int32_t hiscore_write(const char* file_name);
// The same on bytes: entries read from the start of data (whole entries
// only); the number read.
int32_t hiscore_parse(const uint8_t* data, size_t size);
std::string hiscore_bytes();
// Where a score goes: the first entry whose score is lower (an equal score
// stays above); kHiScoreEntries when none. Below that rank the entries move
// down one place (the last is dropped) and the rank's entry gets an empty
// name and the score.
int32_t hiscore_rank(int32_t score);
void hiscore_insert(int32_t rank, int32_t score);
