// The factory ship record: a big enemy craft that follows a path of the
// level, conquering or patrolling; its pool and its behaviours.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct LevelPath;

struct FactoryShip : GameObject {
  int32_t behaviour;
  int32_t state;
  int32_t update_count;
  ZtVector waypoint;
  LevelPath* path;  // the ship's own, made by the pool set-up
  int16_t waypoint_index;
  uint8_t direction;  // 0 forward along the path, 1 backward
  int32_t strength;   // 10000 at reset; hits lower it
  float next_idle_shot;
  GameObject* boss_list[3];
  int32_t bosses_allowed;  // 1 when the level names a boss kind
  int32_t bosses_spawned;
  int32_t wave_counter;  // one-second steps left in the wave
  float wave_timer;      // time units to the next wave step
  GameObject* default_target;
  GameObject* beacon;  // the nearest lying beacon
  float person_shooting_end;
};

inline FactoryShip factoryship_pool[kFactoryShipPoolSize];

enum : int32_t { kShipConquer = 0, kShipPatrol = 1 };
