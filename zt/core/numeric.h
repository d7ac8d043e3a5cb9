// Number helpers shared by the library and the game.
//
// Round to nearest is the processor default, ties to even. A float that does
// not fit an int32 (or is NaN) converts to 0x80000000, the x87 "integer
// indefinite" value that stored results rely on. Fixed-point sums that may wrap go through
// uint32_t, since signed overflow is undefined in C++.
#pragma once

#include <cmath>
#include <cstdint>

constexpr int32_t kZtIntIndefinite = INT32_MIN;

// Truncating conversion (a C cast) with the hardware's out-of-range answer.
inline int32_t zt_trunc_sat(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return kZtIntIndefinite;
  return static_cast<int32_t>(v);
}

// Round to nearest, ties to even, with the hardware's out-of-range answer.
inline int32_t zt_round_sat(double v) {
  double r = std::nearbyint(v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return kZtIntIndefinite;
  return static_cast<int32_t>(r);
}

// 16.16 fixed point from a float, rounded to nearest.
inline int32_t zt_fixed_from_float(double v) { return zt_round_sat(v * 65536.0); }

// Wrapping 32-bit arithmetic.
inline int32_t zt_wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t zt_wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t zt_wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// 16.16 product with a 64-bit intermediate, as imul/shrd computed it.
inline int32_t zt_fixed_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>((static_cast<int64_t>(a) * b) >> 16));
}
