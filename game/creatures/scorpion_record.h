// The scorpion record: a ground monster that runs at the nearest craft on
// the ground or catchable person with its target tracker; and its pool.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk_record.h"
#include "game/creatures/target_tracker_record.h"

struct Scorpion : GameObject {
  int32_t behaviour;   // 0 hunt, 1 attracted, 2 repelled
  int32_t state;       // 0 free, 1 walking, 2 claw strike, 3 tail strike, 4 and 5 their recoveries
  int32_t strike;      // 1 none due, 2 claw strike due, 3 tail strike due
  float anim_frame;    // 0 up to 26
  GameObject* lure;
  ZtVector goal;
  int32_t strength;
  int32_t reserved;
  CityWalk walk;
  int32_t turning;
  int32_t side;        // circling side, 0 or 1
  TargetTracker tracker;
};

inline Scorpion scorpion_pool[kScorpionPoolSize];
