// Whole pools' saved records in memory.
#include "tests/support/pool_save.h"

#include <cstdlib>

#include "game/core/objects.h"
#include "zt/core/error.h"
#include "zt/core/stream.h"

namespace {

// Steps in bytes, not in GameObject sizes, because the stride is the size of the pool's own record
// type: record 2 at stride 100 starts 200 bytes in.
GameObject* record(GameObject* first, size_t stride, int32_t i) {
  return reinterpret_cast<GameObject*>(reinterpret_cast<char*>(first) + stride * static_cast<size_t>(i));
}

}  // namespace

std::vector<uint8_t> pool_save_bytes(PoolSerializer serialize, GameObject* first, size_t stride, int32_t count) {
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  for (int32_t i = 0; i < count; ++i) serialize(record(first, stride, i), s, 1);
  ZtMemoryBlock block{};
  // Closing hands the written memory to block, which this function must then free.
  ZtStreamClose(s, &block);
  std::vector<uint8_t> bytes;
  if (block.data) {
    bytes.assign(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.size);
    std::free(block.data);
  }
  return bytes;
}

void pool_load_bytes(PoolSerializer serialize, GameObject* first, size_t stride, int32_t count,
                     const std::vector<uint8_t>& bytes) {
  // The stream's block takes a writable pointer, so it gets a copy, which must live until the
  // stream is closed.
  std::vector<uint8_t> copy = bytes;
  ZtMemoryBlock block{copy.data(), static_cast<int32_t>(copy.size())};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  for (int32_t i = 0; i < count; ++i) serialize(record(first, stride, i), s, 0);
  ZtStreamClose(s, nullptr);
  ZtErrorGetAndClear();
}
