// Soldier: the flying creatures that attack the player craft.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct Soldier : GameObject {
  int32_t behaviour;
  int32_t state;
  int32_t kind;
  ZtVector point;
  int32_t animation_frame;
  int32_t strength;      // hit points
  float next_shot;
  GameObject* target;    // the target player craft
  const void* pattern_step;  // one step of the attack-pattern table, or null
  ZtVector leg;
  GameObject* ship;
  int32_t dart_phase;
};

extern Soldier soldier_pool[kSoldierPoolSize];

void soldier_pool_init(GameObject* object);
void soldier_set_mode(GameObject* object, int32_t mode, int32_t argument);
void soldier_set_state(GameObject* object, int32_t state);
void soldier_reset(GameObject* object);
void soldier_destroy(GameObject* object);
void soldier_killed(GameObject* object);
// The first free record; null when the pool is full.
GameObject* soldier_free_slot_find();
int32_t soldier_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void soldier_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void soldier_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t soldier_serialize(GameObject* object, ZtStream* file, int32_t writing);
