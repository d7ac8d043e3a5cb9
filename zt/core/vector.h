// Float 3-vectors.
//
// Vectors always live in the caller's memory; no call checks its pointers.
// Every call that writes a result returns the result's pointer so that calls
// can be nested. Normalisation rescales by a power of two and takes the table
// square root, so unit vectors and lengths are good to about eleven bits.
#pragma once

#include <cstdint>

struct ZtVector {
  float x;
  float y;
  float z;
};

ZtVector* ZtVectorAdd(const ZtVector* a, const ZtVector* b, ZtVector* out);
ZtVector* ZtVectorSubtract(const ZtVector* a, const ZtVector* b, ZtVector* out);
ZtVector* ZtVectorScale(const ZtVector* v, float s, ZtVector* out);
// out = a + s * b.
ZtVector* ZtVectorAddScaled(const ZtVector* a, const ZtVector* b, float s, ZtVector* out);
// out = a x b; out must be distinct from a and b.
ZtVector* ZtVectorCrossProduct(const ZtVector* a, const ZtVector* b, ZtVector* out);
float ZtVectorDotProduct(const ZtVector* a, const ZtVector* b);
// out = in / |in| (out may be in); returns |in|. A zero vector (either sign
// of zero in every component) is copied unchanged and 0.0 is returned.
float ZtVectorNormalize(ZtVector* out, const ZtVector* in);
ZtVector* ZtVectorNormalizeSelf(ZtVector* v);
// out = v - 2 (v.n) n.
ZtVector* ZtVectorReflect(const ZtVector* v, const ZtVector* n, ZtVector* out);
ZtVector* zt_vector_copy(const ZtVector* src, ZtVector* dst);

// Normalises a vector of three 16.16 components in place; returns its length
// in 16.16 (wrapping for lengths of 32768.0 and more). A zero vector stays
// zero and has length 0.
int32_t ZtFixedVectorNormalize(int32_t v[3]);
