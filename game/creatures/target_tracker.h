// The target tracker of the scorpions and the boss's turrets: its
// definition, its state, and the global list of target filters (a saved
// game stores a tracker's filter as its index in the list).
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
  float aim_height;     // of the gun above its owner's origin
};

struct TargetTracker {
  TargetTrackerDef* definition;  // referenced, not owned
  GameObject* target;
  uint32_t velocity_valid;
  ZtVector last_target_position;
  ZtVector target_velocity;
  int32_t research_countdown;
  float next_research_time;
  GameObject* excluded;
};

constexpr int32_t kTargetFilterMax = 5;

struct TargetFilterList {
  int32_t count;  // 0..5
  TargetFilter filters[kTargetFilterMax];
};
extern TargetFilterList target_filter_list;

// Appends a filter; ignored when the list already holds five.
void target_filter_register(TargetFilter filter);
