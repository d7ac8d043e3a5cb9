// Float 3-vectors.

#include "zt/core/vector.h"

#include <bit>
#include <cstdlib>

#include "zt/core/math.h"

// Does arithmetic on float vectors in the caller's memory, plus one normaliser for 16.16 integers.
// The component-wise calls and the copy finish one component before the next, so their output may
// overwrite an input. Both normalisers first rescale by a power of two to keep the squares in
// range, take a square root, then undo the rescaling on the returned length. ZtVectorNormalizeSelf
// and ZtVectorReflect build on the float calls above them.
ZtVector* ZtVectorAdd(const ZtVector* a, const ZtVector* b, ZtVector* out) {
  out->x = a->x + b->x;
  out->y = a->y + b->y;
  out->z = a->z + b->z;
  return out;
}

ZtVector* ZtVectorSubtract(const ZtVector* a, const ZtVector* b, ZtVector* out) {
  out->x = a->x - b->x;
  out->y = a->y - b->y;
  out->z = a->z - b->z;
  return out;
}

ZtVector* ZtVectorScale(const ZtVector* v, float s, ZtVector* out) {
  out->x = s * v->x;
  out->y = s * v->y;
  out->z = s * v->z;
  return out;
}

ZtVector* ZtVectorAddScaled(const ZtVector* a, const ZtVector* b, float s, ZtVector* out) {
  out->x = a->x + s * b->x;
  out->y = a->y + s * b->y;
  out->z = a->z + s * b->z;
  return out;
}

ZtVector* ZtVectorCrossProduct(const ZtVector* a, const ZtVector* b, ZtVector* out) {
  out->x = a->y * b->z - a->z * b->y;
  out->y = a->z * b->x - a->x * b->z;
  out->z = a->x * b->y - a->y * b->x;
  return out;
}

float ZtVectorDotProduct(const ZtVector* a, const ZtVector* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}

// For (3, 4, 0) the largest component is 4.0, so delta is five exponent steps and the working
// vector is (0.09375, 0.125, 0). Its root is about 0.15625, and adding the five steps back gives a
// length of about 5.
float ZtVectorNormalize(ZtVector* out, const ZtVector* in) {
  constexpr uint32_t kAbs = 0x7FFFFFFF;
  constexpr uint32_t kExponent = 0x7F800000;
  // The largest component is brought to [0.125, 0.25) by moving exponent
  // bits, so the squared length neither overflows nor underflows.
  constexpr uint32_t kTarget = 0x3E000000;
  uint32_t b[3] = {std::bit_cast<uint32_t>(in->x), std::bit_cast<uint32_t>(in->y),
                   std::bit_cast<uint32_t>(in->z)};
  uint32_t m = b[0] & kAbs;
  if ((b[1] & kAbs) > m) m = b[1] & kAbs;
  if ((b[2] & kAbs) > m) m = b[2] & kAbs;
  if (m == 0) {
    *out = *in;
    return 0.0f;
  }
  // delta > 0: the exponents go down by delta, and components that would
  // underflow become +0.0; otherwise they go up by -delta, zeros staying.
  int32_t delta = static_cast<int32_t>(m & kExponent) - static_cast<int32_t>(kTarget);
  uint32_t d = static_cast<uint32_t>(delta);
  uint32_t threshold = delta > 0 ? d : 0u;
  float c[3];
  for (int k = 0; k < 3; ++k) {
    uint32_t v = b[k];
    uint32_t moved = v - d;
    uint32_t kept = delta > 0 ? 0u : v;
    c[k] = std::bit_cast<float>((v & kAbs) > threshold ? moved : kept);
  }
  float squared = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  float root = zt_fast_sqrt(&squared);
  float inverse = 1.0f / root;
  out->x = c[0] * inverse;
  out->y = c[1] * inverse;
  out->z = c[2] * inverse;
  uint32_t length = std::bit_cast<uint32_t>(root);
  if (delta > 0) {
    // A length beyond the float range is infinite, not a NaN pattern.
    length = length >= kExponent - d ? kExponent : length + d;
  } else {
    uint32_t up = 0u - d;
    length = length <= up ? 0u : length - up;
  }
  return std::bit_cast<float>(length);
}

ZtVector* ZtVectorNormalizeSelf(ZtVector* v) {
  ZtVectorNormalize(v, v);
  return v;
}

ZtVector* ZtVectorReflect(const ZtVector* v, const ZtVector* n, ZtVector* out) {
  float twice = 2.0f * ZtVectorDotProduct(v, n);
  // Built in a local first, so out may be the same vector as v or n.
  ZtVector r = {v->x - twice * n->x, v->y - twice * n->y, v->z - twice * n->z};
  *out = r;
  return out;
}

ZtVector* zt_vector_copy(const ZtVector* src, ZtVector* dst) {
  *dst = *src;
  return dst;
}

// For (3.0, 4.0, 0) the highest bit is 18, so shift is -5 and c is (6144, 8192, 0). squared is
// then 1600; a root of 10240 gives a reciprocal of 419430, components near 0.6 and 0.8, and a
// length of 10240 << 5, which is 5.0.
int32_t ZtFixedVectorNormalize(int32_t v[3]) {
  // Negating in unsigned arithmetic keeps INT32_MIN defined.
  auto magnitude = [](int32_t c) { return c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c); };
  uint32_t bits = magnitude(v[0]) | magnitude(v[1]) | magnitude(v[2]);
  if (bits == 0) return 0;
  // Bring the highest set bit to bit 13 so the squares fit 32 bits.
  int32_t top = 31 - std::countl_zero(bits);
  int32_t shift = 13 - top;  // > 0: shift left; < 0: shift right
  int32_t c[3];
  for (int k = 0; k < 3; ++k) {
    // The left shift goes through unsigned so that negative components are not shifted as signed
    // values.
    c[k] = shift >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(v[k]) << shift) : v[k] >> -shift;
  }
  uint32_t squared = static_cast<uint32_t>(
      (static_cast<int64_t>(c[0]) * c[0] + static_cast<int64_t>(c[1]) * c[1] + static_cast<int64_t>(c[2]) * c[2]) >> 16);
  int32_t length = zt_fixed_sqrt(squared);
  int32_t reciprocal;
  if (length == 0) {
    reciprocal = 0x10000;
  } else {
    int64_t r = (static_cast<int64_t>(1) << 32) / length;
    reciprocal = r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
  }
  for (int k = 0; k < 3; ++k) {
    v[k] = static_cast<int32_t>(static_cast<uint32_t>((static_cast<int64_t>(c[k]) * reciprocal) >> 16));
  }
  uint32_t l = static_cast<uint32_t>(length);
  return static_cast<int32_t>(shift >= 0 ? l >> shift : l << -shift);
}
