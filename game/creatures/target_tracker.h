// The target tracker of the scorpions and the boss's turrets: it keeps or
// drops a target, searches for the nearest acceptable one at fixed
// intervals, estimates the target's velocity and answers the aim vector
// from the gun, led where a shot of a given speed meets the target. Which
// objects it may choose is fixed by its definition (a class mask, a filter,
// a maximum squared range, the gun's height). Filters are registered in one
// global list; a saved game stores a tracker's filter as its index there.
#pragma once

#include <cstdint>

#include "game/creatures/target_tracker_record.h"
#include "zt/core/vector.h"

struct ZtStream;

constexpr int32_t kTargetFilterMax = 5;

struct TargetFilterList {
  int32_t count;  // 0..5
  TargetFilter filters[kTargetFilterMax];
};
extern TargetFilterList target_filter_list;

// The saved record's size.
constexpr int32_t kTargetTrackerRecordSize = 56;

// Appends a filter; ignored when the list already holds five.
void target_filter_register(TargetFilter filter);

// One update: keep or drop the target and scan (single play and host), then
// the aim vector to the target, led for a shot of squared speed shot_speed_sq
// when that is above 0. 1 with a target (aim and, on the deciding machine,
// distance_sq written), 0 without.
int32_t target_tracker_update(TargetTracker* tracker, GameObject* shooter, ZtVector* aim, float* distance_sq,
                              float shot_speed_sq);
GameObject* target_tracker_target_get(const TargetTracker* tracker);
// A different object becomes the target and the velocity is derived anew.
void target_tracker_target_set(TargetTracker* tracker, GameObject* object);
// The target stays chosen for at least 180 more time units.
void target_tracker_research_delay(TargetTracker* tracker);
// From the gun of this update's shooter to the candidate, x and z wrapped.
ZtVector* target_tracker_aim_vector(TargetTracker* tracker, GameObject* candidate, ZtVector* out);
// 1 when the filter accepts the candidate and it lies strictly inside the range.
int32_t target_tracker_candidate_test(TargetTracker* tracker, GameObject* candidate, ZtVector* aim,
                                      float* distance_sq);
// The nearest acceptable object other than `exclude`, or null (outputs untouched).
GameObject* target_tracker_scan(TargetTracker* tracker, ZtVector* aim, float* distance_sq, GameObject* exclude);
int32_t target_tracker_aim(TargetTracker* tracker, GameObject* shooter, ZtVector* aim, float shot_speed_sq);
int32_t target_tracker_intercept(TargetTracker* tracker, ZtVector* aim, float shot_speed_sq);
void target_tracker_position_set(TargetTracker* tracker, const ZtVector* position);
// The 56-byte record; reading writes the definition's fields back into the
// definition the tracker points to. 0.
int32_t target_tracker_serialize(TargetTracker* tracker, ZtStream* file, int32_t writing);
