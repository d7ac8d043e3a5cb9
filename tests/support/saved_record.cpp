/*
 * Runs a record serializer against in-memory streams: one function collects the bytes it writes,
 * the other feeds it bytes to read.
 */
#include "tests/support/saved_record.h"

#include <cstdlib>

#include "zt/core/error.h"
#include "zt/core/stream.h"

std::vector<uint8_t> saved_record_bytes(RecordSerializer serialize, GameObject* object) {
  std::vector<uint8_t> out;
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  if (!s) return out;
  serialize(object, s, 1);
  ZtMemoryBlock block{};
  ZtStreamClose(s, &block);
  // Closing the write stream hands its block over here, so it is freed once its bytes are copied
  // out.
  if (block.data) {
    out.assign(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.size);
    std::free(block.data);
  }
  return out;
}

void saved_record_read(RecordSerializer serialize, GameObject* object, const std::vector<uint8_t>& bytes) {
  // The read stream works on this copy, which must live until the stream is closed; the caller's
  // bytes stay untouched.
  std::vector<uint8_t> copy = bytes;
  if (copy.empty()) copy.push_back(0);  // a memory stream needs a block; its size 0 reads nothing
  ZtMemoryBlock block{copy.data(), static_cast<int32_t>(bytes.size())};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  if (!s) return;
  serialize(object, s, 0);
  ZtStreamClose(s, nullptr);
  ZtErrorGetAndClear();
}
