// The target tracker's state, embedded in the records of the scorpions and
// the boss's turrets, and the definition it is read against (a class mask,
// a filter, a maximum squared range, the gun's height).
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

struct GameObject;

// (shooter, candidate): non-zero when the candidate may be chosen.
using TargetFilter = int32_t (*)(GameObject* shooter, GameObject* candidate);

struct TargetTrackerDef {
  uint32_t class_mask;  // object types scanned
  TargetFilter filter;
  float max_range_sq;
  float aim_height;     // of the gun along its owner's up axis
};

struct TargetTracker {
  TargetTrackerDef* definition;  // referenced, not owned
  GameObject* target;
  uint32_t velocity_valid;       // last_target_position is the previous update's
  ZtVector last_target_position;
  ZtVector target_velocity;      // world units per time unit
  int32_t research_countdown;    // updates to the next scan
  float next_research_time;      // game clock after which a scan is made even with a target
  GameObject* excluded;          // the object the last scan skipped
};
