// The worker record: a flying creature that carries people off to the
// factory ships; its pool and its behaviours.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct Worker : GameObject {
  int32_t behaviour;
  int32_t state;
  int32_t kind;
  GameObject* target;
  ZtVector point;  // flight point, or the swarm's offset from its craft
  float glide_end;
  int32_t animation_frame;
  int32_t strength;      // the worker's health: hits and heat lower it
  float next_shot;
  GameObject* ship;
  // The craft whose attacker count holds this worker (swarming), so the
  // count is lowered on that craft even after a lure replaced the target.
  GameObject* counted;
};

inline Worker worker_pool[kWorkerPoolSize];

enum : int32_t {
  kWorkerHunt = 0,
  kWorkerClimb = 1,
  kWorkerCarry = 2,
  kWorkerSwarm = 3,
  kWorkerAttracted = 4,
  kWorkerRepelled = 5,
};
