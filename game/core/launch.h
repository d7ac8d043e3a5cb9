// What leaves an object: a projectile placed at a shooter's gun and aimed
// where a moving target will be; the random choice of the pickup a
// destroyed object drops; and the pieces of a destroyed object (plain
// explosion pieces, pieces of its own model, a carrier of its pickup) taken
// from the explosion range of the projectile pool.
#pragma once

#include <cstdint>

struct GameObject;
struct ZtMatrix;
struct ZtVector;

// Slots [40, 60) of the projectile pool are the explosion range.
constexpr int32_t kExplosionFirst = 40;
constexpr int32_t kExplosionEnd = 60;
constexpr int32_t kProjectileKindPiece = 100;
constexpr int32_t kDebrisGroup = 30;  // pointers per debris group

// Places p at s (offsets along s's right, up and forward rows) and points it
// at t's position led by t's speed. p's speed must be set.
void obj_launch_aimed(GameObject* p, GameObject* s, GameObject* t, const float offset[3]);
// One kind bit of mask that the level also allows, by a random draw; 0 none.
uint32_t drop_kind_random(uint32_t mask);
// Starts up to n pieces around destroyed object o.
void obj_explode(GameObject* o, int32_t n);
// Turns the frame's rows to point along forward (normalised) with right =
// (0, 1, 0) x forward and up = forward x right; the position stays.
void frame_point_along(ZtMatrix* frame, ZtVector forward);
