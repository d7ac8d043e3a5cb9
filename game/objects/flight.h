// Flight steering shared by everything that flies like a flier (workers,
// soldiers, homing projectiles, the boss, a flown human): move along the
// forward row, keep above the terrain and off the structures, lead a moving
// target, turn toward it by the turn rate and bank into the turn one step
// per call.
//
// The bank step is a signed integer -15..15 kept inside the object's frame,
// bit-copied into the fourth element of the right row (right[3]), which a
// rigid frame never uses and the library never reads. 0 is level flight; a
// value found outside -15..15 there counts as no valid step.
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

struct GameObject;
struct ZtMatrix;

// One bank-table entry: the sine of the bank angle and one minus its cosine.
struct FlightBank {
  float sine;
  float one_minus_cos;
};
constexpr int32_t kFlightBankSteps = 16;
// Bank angles a_j = acos(1 - j/8) / 3 for j = 1..15, entry 0 level; the
// negative table holds the negated sines.
extern FlightBank flight_bank_positive[kFlightBankSteps];
extern FlightBank flight_bank_negative[kFlightBankSteps];
extern bool flight_bank_built;

// The obstacles a flier tests its move against: craft and structures.
constexpr uint32_t kFlightObstacles = 0x1391;

// Fills both bank tables (flight_steer does it on first use).
void flight_bank_tables();
// Where a shot of squared speed s2 meets a target at p (relative to the
// shooter) moving by v per time unit: 1 and out (relative to the shooter)
// when they meet at a time 0 <= t < 96; 0 and out untouched otherwise, when
// v is null, and when p is zero (the target is where the shooter is).
int32_t aim_intercept(const ZtVector* p, float s2, const ZtVector* v, ZtVector* out);
// One steering step of the object toward target (a world position): moves,
// lifts off the ground and structures, turns and banks. obstacle_out (may
// be null) receives the obstacle touched or null. velocity: the target's
// motion per time unit, null for a fixed point. A target behind the object
// and within arrive_distance (> 0) stops the turning. s2 < 0 leads with the
// object's own speed. Returns the distance to the target after the move.
float flight_steer(GameObject* object, GameObject** obstacle_out, const ZtVector* target,
                   const ZtVector* velocity, float arrive_distance, float s2);
// flight_steer toward a fixed point, never arriving early.
float flight_steer_to_point(GameObject* object, GameObject** obstacle_out, const ZtVector* target);

// The bank step kept in a frame, and storing one there.
int32_t flight_bank_step(const ZtMatrix* frame);
void flight_bank_step_set(ZtMatrix* frame, int32_t step);
