// Small vector helpers shared by the world, collision, orientation and game
// frame modules (internal to game/core).
#pragma once

#include <cmath>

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

}  // namespace world_math
