/*
 * Serialises an object's links through an in-memory stream and returns a copy of the bytes.
 */
#include "tools/writers/object_links_writer.h"

#include <cstdlib>

#include "game/core/objects.h"
#include "zt/core/stream.h"

std::vector<uint8_t> object_links_block(GameObject* object) {
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  if (!s) return {};
  obj_links_serialize(object, s, 1);
  ZtMemoryBlock block{};
  ZtStreamClose(s, &block);
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.size);
  // Closing the stream handed over its buffer, which must be freed here once copied.
  std::free(block.data);
  return bytes;
}
