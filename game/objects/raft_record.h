// The raft record: a raft carrying up to three people along its own route
// from stop to stop; its pool and its states.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct LevelPath;

struct Raft : GameObject {
  int32_t state;           // 0 free, 1 under way, 2 at a stop, 3 boarding
  int32_t current_point;   // the path point it heads for
  int32_t target_stop;     // the next stop point; -1 when the path has none
  int32_t passenger_count; // 0..3
  float departure_time;    // game clock at which a boarding raft sets off
  LevelPath* path;         // the raft's own copy of its route
  int32_t braking;         // 1 once it slows down for the target stop
  float approach_distance; // squared horizontal distance at the last approach step
  int32_t overshoot;       // 1 while it has run past its current point
  float steer_rate;        // degrees per time unit, -1..1
  GameObject* seats[3];
};

inline Raft raft_pool[kRaftPoolSize];

enum : int32_t { kRaftFree = 0, kRaftUnderWay = 1, kRaftAtStop = 2, kRaftBoarding = 3 };
