// The lizard record: a large ground monster that hunts people and rounds
// the nodes of a city's road graph on an arc; and its pool.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk_record.h"
#include "game/creatures/path_corner_record.h"

struct Lizard : GameObject {
  int32_t behaviour;     // the mode word
  int32_t state;
  int32_t anim_frame;    // shown modulo 28
  int32_t phase;         // step of the current animation sequence
  float phase_start;     // game clock at which the step began
  ZtVector goal;         // the walk's goal point; at creation y holds the spread
  int32_t strength;
  GameObject* prey;      // a human, beacon, structure, craft or lure
  CityWalk walk;
  PathCorner corner;     // its passed_half is the walk's corner flag
  float timer;
  ZtVector segment_start;  // start of the road segment walked
  float give_up_time;      // an attack on a craft ends then unless renewed
};

inline Lizard lizard_pool[kLizardPoolSize];
