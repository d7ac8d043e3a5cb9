// Small vector helpers shared by the world, collision, orientation and game
// frame modules (internal to game/core).
#pragma once

#include <cmath>
#include <cstdint>

#include "game/core/objects.h"
#include "zt/core/matrix.h"
#include "zt/core/vector.h"

namespace world_math {

inline ZtVector sub(const ZtVector& a, const ZtVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline ZtVector add(const ZtVector& a, const ZtVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline ZtVector scale(const ZtVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(const ZtVector& a, const ZtVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline ZtVector cross(const ZtVector& a, const ZtVector& b) {
  ZtVector out;
  ZtVectorCrossProduct(&a, &b, &out);
  return out;
}

// The position row of an object's frame.
inline ZtVector position_of(const GameObject* object) {
  const float* p = object->frame->pos;
  return {p[0], p[1], p[2]};
}

// A difference on one wrapped axis brought into [-32, 32) however large it
// is (the one-step wrap for |d| < 96); 0 for a value that is not finite.
inline float wrap_offset(float d) {
  if (!std::isfinite(d)) return 0.0f;
  if (std::fabs(d) >= 96.0f) d = std::fmod(d, 64.0f);
  if (d < -32.0f) d += 64.0f;
  else if (d >= 32.0f) d -= 64.0f;
  return d;
}

// The game's floor (round to nearest, ties to even, of v - 0.499999), for
// the inner loops; game_floor is the public call.
inline int32_t floor_of(double v) {
  double t = v - 0.499999;
  if (!(t > -2147483648.5 && t < 2147483647.5)) return INT32_MIN;
  // Adding and taking away 1.5 x 2^52 leaves t rounded to an integer in the
  // processor's rounding (to nearest, ties to even), without a library call.
  constexpr double kRound = 6755399441055744.0;
  double shifted = t + kRound;
  return static_cast<int32_t>(shifted - kRound);
}

}  // namespace world_math
