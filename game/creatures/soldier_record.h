// The soldier record: a flying creature that attacks the player craft; its
// pool and its behaviours.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct AttackStep;

struct Soldier : GameObject {
  int32_t behaviour;
  int32_t state;
  int32_t kind;
  ZtVector point;  // the step's offset (attacking), or the lure point
  int32_t animation_frame;
  int32_t strength;  // the soldier's health: hits and heat lower it
  float next_shot;
  GameObject* target;  // the craft attacked, or the lure
  const AttackStep* pattern_step;  // null: none
  ZtVector leg;  // from the soldier to the step's point when the step began
  GameObject* ship;
  int32_t dart_phase;  // mosqs: 0 steering, 1 darting
  // The craft whose attacker count holds this soldier (a close step).
  GameObject* counted;
};

inline Soldier soldier_pool[kSoldierPoolSize];

enum : int32_t { kSoldierAttack = 0, kSoldierAttracted = 1, kSoldierRepelled = 2 };
