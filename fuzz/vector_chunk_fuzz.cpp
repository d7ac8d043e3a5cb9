// The vector chunk (game chunk 33) read into a destination of fixed room.
//
// Input: byte 0 gives the destination's room in vectors (0..31); the rest is
// the data stream.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/core/objects.h"
#include "tools/writers/chunk_writer.h"
#include "zt/core/error.h"
#include "zt/core/stream.h"

namespace {

std::vector<uint8_t> with_room(uint8_t room, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> out{room};
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

void write_seeds(FuzzSeeds& seeds) {
  for (int32_t first : {1, 2, 3}) {
    ChunkWriter w;
    w.game_chunk(5, {0, 0, 0, 0});
    size_t mark = w.begin(0x5A5A5A5Au + 33);
    w.words({first, 4});
    for (int32_t i = 0; i < first * 4; ++i) w.reals({0.5f * i, 1.0f, -2.0f});
    w.end(mark);
    w.game_chunk(34, {1, 2, 3, 4});
    seeds.add(with_room(static_cast<uint8_t>(first * 3), w.out()));
  }
  ChunkWriter bad;
  size_t mark = bad.begin(0x5A5A5A5Au + 33);
  bad.words({-1, 0x7FFFFFFF});
  bad.end(mark);
  seeds.add(with_room(8, bad.out()));
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int32_t room = data[0] & 31;
  std::vector<uint8_t> copy(data + 1, data + size);
  if (copy.empty()) copy.push_back(0);
  ZtMemoryBlock block{copy.data(), static_cast<int32_t>(copy.size())};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  if (!s) return 0;
  // Exactly the room given, on the heap, so that a write past it is caught.
  ZtVector* destination = room ? new ZtVector[room] : nullptr;
  asset_read_vectors(s, destination, room);
  delete[] destination;
  ZtStreamClose(s, nullptr);
  ZtErrorGetAndClear();
  return 0;
}
