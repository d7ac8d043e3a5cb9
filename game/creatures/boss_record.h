// The boss record: the single big enemy a level may hold (variants 0, 4 and
// 5 fly, 1, 2 and 3 drive with a gun turret); its pool, variants and states.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk_record.h"

struct TurretMount;

struct Boss : GameObject {
  int32_t behaviour;     // mode: 0 hunting (boss_update), other values idle
  int32_t state;         // 0 free, 1 approach, 2 engage
  int32_t anim_frame;    // variant 2's vertex-animation frame 0..20
  float odometer;        // distance driven; picks variant 3's track frame
  ZtVector goal;
  int32_t strength;      // lowered by hits; killed at 0 or below
  GameObject* prey;      // the player craft it is after
  CityWalk walk;         // kept empty: the boss never walks a city
  float next_fire_time;  // flying variants' next shot
  int32_t turning;       // non-zero: no forward step (never set)
  int32_t variant;       // 0..5
  GameObject* factory_ship;
  float spin_angle;      // degrees, variant 0's body about its up axis
  TurretMount* turret;   // variants 1..3 while in play
  GameObject* last_hit;  // the object last hit by its projectile
  int32_t shot_count;    // shots fired by a flying variant
};

inline Boss boss_pool[kBossPoolSize];

enum : int32_t { kBossVariants = 6, kBossStateApproach = 1, kBossStateEngage = 2 };
