// A whole pool's saved records through its serializer in one memory stream,
// record after record as a saved game holds them, and such bytes read back.
// A short read's stream error is taken back, so tests may read cut files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GameObject;
struct ZtStream;

using PoolSerializer = int32_t (*)(GameObject* object, ZtStream* file, int32_t writing);

// `count` records of `stride` bytes from `first`.
std::vector<uint8_t> pool_save_bytes(PoolSerializer serialize, GameObject* first, size_t stride, int32_t count);
void pool_load_bytes(PoolSerializer serialize, GameObject* first, size_t stride, int32_t count,
                     const std::vector<uint8_t>& bytes);

template <typename Record, size_t N>
std::vector<uint8_t> pool_save_bytes(PoolSerializer serialize, Record (&pool)[N]) {
  return pool_save_bytes(serialize, &pool[0], sizeof(Record), static_cast<int32_t>(N));
}
template <typename Record, size_t N>
void pool_load_bytes(PoolSerializer serialize, Record (&pool)[N], const std::vector<uint8_t>& bytes) {
  pool_load_bytes(serialize, &pool[0], sizeof(Record), static_cast<int32_t>(N), bytes);
}
