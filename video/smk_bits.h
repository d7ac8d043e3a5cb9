// The bit reader shared by the tree reader, the frame decoder and the audio
// decompressor: bits least significant first (bit 0 of the first byte is
// the first bit). The reader stays inside its bytes: past the last byte it
// supplies 0 bits, and it can tell whether a caller used any of those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct SmkBits {
  const uint8_t* start;
  const uint8_t* next;  // the next byte to load
  const uint8_t* end;
  uint64_t buffer;      // bits not yet used, the next one in bit 0
  uint32_t count;       // bits in the buffer
  uint32_t padding;     // zero bytes loaded past the end

  void begin(const uint8_t* data, size_t size) {
    start = next = data;
    end = data + size;
    buffer = 0;
    count = 0;
    padding = 0;
  }

  // At least 57 bits buffered afterwards.
  void refill() {
    if (end - next >= 8) {
      uint64_t w;
      std::memcpy(&w, next, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      w = __builtin_bswap64(w);
#endif
      buffer |= w << count;
      next += (63 - count) >> 3;
      count |= 56;
    } else {
      while (count <= 56) {
        uint64_t b = 0;
        if (next < end) {
          b = *next++;
        } else {
          ++padding;
        }
        buffer |= b << count;
        count += 8;
      }
    }
  }

  void need(uint32_t n) {
    if (count < n) refill();
  }
  uint32_t peek(uint32_t n) const { return static_cast<uint32_t>(buffer) & ((1u << n) - 1); }
  void drop(uint32_t n) {
    buffer >>= n;
    count -= n;
  }
  uint32_t bit() {
    need(1);
    uint32_t b = static_cast<uint32_t>(buffer) & 1;
    drop(1);
    return b;
  }
  // A field of n bits (n at most 32), its bit 0 first.
  uint32_t bits(uint32_t n) {
    if (n == 0) return 0;
    need(n);
    uint32_t v = static_cast<uint32_t>(buffer & ((uint64_t{1} << n) - 1));
    drop(n);
    return v;
  }
  // True when more bits were used than the data hold.
  bool overrun() const {
    uint64_t loaded = static_cast<uint64_t>(next - start) + padding;
    uint64_t used = loaded * 8 - count;
    return used > static_cast<uint64_t>(end - start) * 8;
  }
};
