// The target tracker and the list of target filters.
#include "game/creatures/target_tracker.h"

#include <cmath>

#include "game/objects/flight.h"
#include "game/core/startup.h"
#include "game/core/world_math.h"
#include "game/objects/type_frame.h"
#include "zt/core/matrix.h"

using namespace world_math;

// Picks a target for a gun, holds on to it and turns it into an aim vector. An update first
// records the shooter in one variable shared by all trackers, then tests the held target, scans
// the object pools at intervals, measures the target's velocity from its change of position and
// finally leads the aim. Filters, candidate tests and aim vectors all read that shared shooter, so
// update or aim must have run for the right gun before the other calls are used. Saving stores the
// definition's values along with the tracker's own state.
TargetFilterList target_filter_list;

namespace {

// The scan's state: the shooter of the current update and the best
// candidate so far. One scan runs at a time.
struct ScanState {
  TargetTracker* tracker;
  GameObject* best;
  float best_d2;
  ZtVector best_aim;
};
GameObject* current_shooter = nullptr;

constexpr float kResearchDelay = 180.0f;
constexpr int32_t kScanInterval = 15;
constexpr float kStopDistanceSq = 0.1764f;  // 0.42 squared: near enough to stop looking

float now() { return static_cast<float>(game_clock.clock); }

// Returning 1 continues the walk and 0 ends it. The strict comparison keeps the earlier of two
// equally distant candidates, and the first one nearer than 0.42 wins even if a later one would be
// nearer still.
int32_t scan_visit(GameObject* candidate, void* user) {
  ScanState* s = static_cast<ScanState*>(user);
  if (candidate == s->tracker->excluded) return 1;
  ZtVector aim;
  float d2;
  if (!target_tracker_candidate_test(s->tracker, candidate, &aim, &d2)) return 1;
  if (!(d2 < s->best_d2)) return 1;
  s->best = candidate;
  s->best_d2 = d2;
  s->best_aim = aim;
  return d2 < kStopDistanceSq ? 0 : 1;
}

// Leads the aim vector for the tracker's velocity estimate (a craft in a
// network game is never led).
int32_t lead(TargetTracker* tracker, ZtVector* aim, float shot_speed_sq) {
  // A null velocity stands for a target without an estimate. The vector is copied first because
  // aim is both the input and the output of the intercept.
  const ZtVector* velocity = &tracker->target_velocity;
  if (session.net_game && tracker->target && tracker->target->type == kTypePlayer) velocity = nullptr;
  ZtVector in = *aim;
  return aim_intercept(&in, shot_speed_sq, velocity, aim);
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

// The order of registration is part of the save format: another order makes an older save pick a
// different filter.
void target_filter_register(TargetFilter filter) {
  if (target_filter_list.count >= kTargetFilterMax) return;
  target_filter_list.filters[target_filter_list.count++] = filter;
}

GameObject* target_tracker_target_get(const TargetTracker* tracker) { return tracker->target; }

void target_tracker_target_set(TargetTracker* tracker, GameObject* object) {
  if (object == tracker->target) return;
  tracker->target = object;
  // Without this the next update would take the distance between the old and the new target for
  // movement.
  tracker->velocity_valid = 0;
}

void target_tracker_research_delay(TargetTracker* tracker) { tracker->next_research_time = now() + kResearchDelay; }

ZtVector* target_tracker_aim_vector(TargetTracker* tracker, GameObject* candidate, ZtVector* out) {
  GameObject* s = current_shooter;
  float h = tracker->definition ? tracker->definition->aim_height : 0.0f;
  ZtVector gun = position_of(s);
  gun = add(gun, scale({s->frame->up[0], s->frame->up[1], s->frame->up[2]}, h));
  ZtVector point = position_of(candidate);
  if (candidate->type == kTypeHuman)
    point = add(point, scale({candidate->frame->up[0], candidate->frame->up[1], candidate->frame->up[2]}, 0.03f));
  *out = sub(point, gun);
  // Across the world's edge the plain difference points the long way round; wrapping gives the
  // short way. Height does not wrap.
  out->x = wrap_offset(out->x);
  out->z = wrap_offset(out->z);
  return out;
}

int32_t target_tracker_candidate_test(TargetTracker* tracker, GameObject* candidate, ZtVector* aim,
                                      float* distance_sq) {
  const TargetTrackerDef* def = tracker->definition;
  if (!def || !def->filter || !def->filter(current_shooter, candidate)) return 0;
  // The outputs are written before the range test, so a candidate out of range still overwrites
  // them, while one the filter refuses does not.
  target_tracker_aim_vector(tracker, candidate, aim);
  *distance_sq = dot(*aim, *aim);
  return *distance_sq < def->max_range_sq ? 1 : 0;
}

GameObject* target_tracker_scan(TargetTracker* tracker, ZtVector* aim, float* distance_sq, GameObject* exclude) {
  tracker->excluded = exclude;
  if (!tracker->definition) return nullptr;
  // The starting best of 1000000 is a squared distance, so nothing 1000 or more units away is
  // found, whatever the definition's range.
  ScanState s{tracker, nullptr, 1000000.0f, {}};
  obj_pools_walk(tracker->definition->class_mask, scan_visit, &s);
  if (!s.best) return nullptr;
  *aim = s.best_aim;
  *distance_sq = s.best_d2;
  return s.best;
}

int32_t target_tracker_update(TargetTracker* tracker, GameObject* shooter, ZtVector* aim, float* distance_sq,
                              float shot_speed_sq) {
  current_shooter = shooter;
  if (obj_decides()) {
    if (tracker->target && !target_tracker_candidate_test(tracker, tracker->target, aim, distance_sq))
      tracker->target = nullptr;
    // From 15 the countdown falls below zero on the sixteenth update, so a scan can come once in
    // sixteen updates.
    if (--tracker->research_countdown < 0) {
      if (!tracker->target || !(tracker->next_research_time > now())) {
        ZtVector a;
        float d2;
        // The held target is excluded, so once its time is up another acceptable object replaces
        // it even when farther away. If there is none, the target stays and the next scan tries
        // again.
        GameObject* found = target_tracker_scan(tracker, &a, &d2, tracker->target);
        if (found) {
          tracker->target = found;
          tracker->velocity_valid = 0;
          tracker->next_research_time = now() + kResearchDelay;
          *aim = a;
          *distance_sq = d2;
        }
      }
      tracker->research_countdown = kScanInterval;
    }
  } else if (tracker->target) {
    target_tracker_aim_vector(tracker, tracker->target, aim);
  }
  GameObject* t = tracker->target;
  if (!t) return 0;
  ZtVector p = position_of(t);
  float dt = game_clock.dt;
  // Needs a previous position of the same target and a clock that moved. A shift of 0.5 during a
  // dt of 0.25 gives a velocity of 2; otherwise heading times speed serves as the estimate.
  if (tracker->velocity_valid == 1 && dt > 0.0f) {
    ZtVector d = sub(p, tracker->last_target_position);
    d.x = wrap_offset(d.x);
    d.z = wrap_offset(d.z);
    tracker->target_velocity = scale(d, 1.0f / dt);
  } else {
    tracker->target_velocity = scale({t->frame->at[0], t->frame->at[1], t->frame->at[2]}, t->speed);
  }
  tracker->last_target_position = p;
  tracker->velocity_valid = 1;
  if (shot_speed_sq > 0.0f) lead(tracker, aim, shot_speed_sq);
  return 1;
}

// Aims at the held target without testing it, scanning or renewing the velocity; the lead uses the
// estimate of the last update.
int32_t target_tracker_aim(TargetTracker* tracker, GameObject* shooter, ZtVector* aim, float shot_speed_sq) {
  current_shooter = shooter;
  if (!tracker->target) return 0;
  target_tracker_aim_vector(tracker, tracker->target, aim);
  if (shot_speed_sq > 0.0f) lead(tracker, aim, shot_speed_sq);
  return 1;
}

int32_t target_tracker_intercept(TargetTracker* tracker, ZtVector* aim, float shot_speed_sq) {
  return lead(tracker, aim, shot_speed_sq);
}

void target_tracker_position_set(TargetTracker* tracker, const ZtVector* position) {
  tracker->last_target_position = *position;
  // The next update measures velocity from this position instead of from heading and speed.
  tracker->velocity_valid = 1;
}

int32_t target_tracker_serialize(TargetTracker* tracker, ZtStream* file, int32_t writing) {
  ObjSave s{file, writing, true};
  // Stands in for a missing definition, so the record keeps its length and the values read are
  // dropped.
  TargetTrackerDef scratch{};
  TargetTrackerDef* def = tracker->definition ? tracker->definition : &scratch;
  int32_t filter_index = -1;
  if (writing)
    for (int32_t i = target_filter_list.count - 1; i >= 0; --i)
      if (target_filter_list.filters[i] == def->filter) {
        filter_index = i;
        break;
      }
  uint32_t mask = def->class_mask;
  float range = def->max_range_sq, height = def->aim_height;
  obj_save_u32(&s, &mask);
  obj_save_i32(&s, &filter_index);
  obj_save_f32(&s, &range);
  obj_save_f32(&s, &height);
  obj_save_ref(&s, &tracker->target);
  obj_save_u32(&s, &tracker->velocity_valid);
  obj_save_vector(&s, &tracker->last_target_position);
  obj_save_vector(&s, &tracker->target_velocity);
  obj_save_i32(&s, &tracker->research_countdown);
  obj_save_f32(&s, &tracker->next_research_time);
  // The definition changes only if the reads succeeded.
  if (!writing && s.ok) {
    def->class_mask = mask;
    // A stored index outside the list keeps the definition's own filter.
    if (filter_index >= 0 && filter_index < target_filter_list.count)
      def->filter = target_filter_list.filters[filter_index];
    def->max_range_sq = finite_or_zero(range);
    def->aim_height = finite_or_zero(height);
    ZtVector* vs[2] = {&tracker->last_target_position, &tracker->target_velocity};
    for (ZtVector* v : vs) v->x = finite_or_zero(v->x), v->y = finite_or_zero(v->y), v->z = finite_or_zero(v->z);
    tracker->next_research_time = finite_or_zero(tracker->next_research_time);
    // Update compares this flag with exactly 1.
    if (tracker->velocity_valid > 1) tracker->velocity_valid = 1;
  }
  return 0;
}
