// Little-endian field access of network messages and transport headers.
#pragma once

#include <cstdint>
#include <cstring>

// Moves 16-bit, 32-bit and float values to and from byte buffers with the low byte first, whatever
// the machine's own order. Floats travel as their bit pattern, and NaN or infinity is not filtered
// here, so a reader has to test for them.
inline uint16_t net_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t net_get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline float net_getf(const uint8_t* p) {
  uint32_t u = net_get32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// Keeps the low 16 bits: 0x12345 is stored as 45 23.
inline void net_put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void net_put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void net_putf(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  net_put32(p, u);
}
