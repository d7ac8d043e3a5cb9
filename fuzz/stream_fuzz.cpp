// Stream reads of every width over arbitrary bytes, on a memory stream and
// on a stream over a caller's FILE.
//
// Input: byte 0 gives the number of operation bytes that follow (0..31); the
// rest is the stream's content. Each operation byte: low 3 bits the call,
// high 5 bits its count.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "zt/core/error.h"
#include "zt/core/stream.h"

namespace {

void run_ops(ZtStream* s, const uint8_t* ops, size_t n_ops, ZtStream* out) {
  alignas(4) uint8_t buffer[160];
  for (size_t i = 0; i < n_ops; ++i) {
    int32_t arg = ops[i] >> 3;
    switch (ops[i] & 7) {
      case 0:
        if (ZtStreamRead(s, buffer, arg + 1)) ZtStreamWrite(out, buffer, arg + 1);
        break;
      case 1: {
        int32_t v = ZtStreamReadInt(s);
        ZtStreamWriteInts(out, &v, 4);
        break;
      }
      case 2: {
        int32_t n = (arg * 5) % 129;
        if (ZtStreamReadInts(s, reinterpret_cast<int32_t*>(buffer), n))
          ZtStreamWriteInts(out, reinterpret_cast<int32_t*>(buffer), n);
        break;
      }
      case 3: {
        int32_t n = (arg * 7) % 129;
        if (ZtStreamReadReals(s, reinterpret_cast<float*>(buffer), n))
          ZtStreamWriteReals(out, reinterpret_cast<float*>(buffer), n);
        break;
      }
      case 4:
        ZtStreamSkip(s, arg == 31 ? 0xFFFFFFFFu : arg == 30 ? 0x80000000u : static_cast<uint32_t>(arg));
        break;
      case 5:
        // A count far beyond the data: a memory stream refuses it before
        // copying anything (a file would fill the caller's buffer, which must
        // hold the count, so files get only counts the buffer holds).
        ZtStreamRead(s, buffer, arg == 31 && s->kind == ZT_STREAM_MEMORY ? INT32_MAX : arg * 5);
        break;
      case 6:
        // Against the access mode: changes nothing.
        ZtStreamWrite(s, buffer, arg + 1);
        ZtStreamReadInt(out);
        break;
      default:
        ZtStreamSkip(s, static_cast<uint32_t>(arg) * 4);
        break;
    }
    if (s->kind == ZT_STREAM_MEMORY && (s->position < 0 || s->position > s->size)) std::abort();
    ZtErrorGetAndClear();
  }
}

void write_seeds(FuzzSeeds& out) {
  struct Seed {
    uint8_t ops[8];
    size_t n_ops;
    int32_t ints[4];
    float reals[2];
  };
  const Seed list[] = {
      {{1, 1, 3 | (1 << 3), 0}, 3, {258, -2, 0x01020304, 7}, {1.0f, -2.5f}},
      {{2 | (4 << 3), 4 | (2 << 3), 0 | (5 << 3), 5 | (31 << 3)}, 4, {1, 2, 3, 4}, {0.5f, 3.0f}},
      {{4 | (31 << 3), 1, 7 | (1 << 3), 6}, 4, {9, 8, 7, 6}, {-1.0f, 2.0f}},
      {{0 | (31 << 3), 2 | (31 << 3), 3 | (18 << 3), 1, 1, 1}, 6, {0, 0, 0, 0}, {0.0f, 0.0f}},
  };
  for (const Seed& seed : list) {
    ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
    if (!s) continue;
    uint8_t count = static_cast<uint8_t>(seed.n_ops);
    ZtStreamWrite(s, &count, 1);
    ZtStreamWrite(s, seed.ops, static_cast<int32_t>(seed.n_ops));
    int32_t ints[4];
    std::memcpy(ints, seed.ints, sizeof ints);
    ZtStreamWriteInts(s, ints, sizeof ints);
    ZtStreamWriteReals(s, seed.reals, sizeof seed.reals);
    ZtMemoryBlock block{nullptr, 0};
    if (ZtStreamClose(s, &block) && block.data) {
      const auto* b = static_cast<const uint8_t*>(block.data);
      out.add(std::vector<uint8_t>(b, b + block.size));
    }
    std::free(block.data);
  }
  ZtErrorGetAndClear();
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t n_ops = data[0] % 32;
  if (n_ops > size - 1) n_ops = size - 1;
  const uint8_t* ops = data + 1;
  // The content gets its own heap copy so that a read past it is caught.
  size_t content_size = size - 1 - n_ops;
  auto* content = static_cast<uint8_t*>(std::malloc(content_size ? content_size : 1));
  if (content_size) std::memcpy(content, data + 1 + n_ops, content_size);

  ZtStream* out = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  ZtMemoryBlock block{content, static_cast<int32_t>(content_size)};
  if (ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block)) {
    run_ops(s, ops, n_ops, out);
    ZtStreamClose(s, nullptr);
  }
  if (content_size) {
    if (FILE* f = fmemopen(content, content_size, "rb")) {
      if (ZtStream* s = ZtStreamOpen(ZT_STREAM_FILE, ZT_STREAM_READ, f)) {
        run_ops(s, ops, n_ops, out);
        ZtStreamClose(s, nullptr);
      } else {
        std::fclose(f);
      }
    }
  }
  ZtMemoryBlock written{nullptr, 0};
  if (out) ZtStreamClose(out, &written);
  std::free(written.data);
  std::free(content);
  ZtErrorGetAndClear();
  return 0;
}
