// Scorpion: a ground monster with a tracking sting.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk.h"
#include "game/creatures/target_tracker.h"

struct Scorpion : GameObject {
  int32_t behaviour;
  int32_t state;
  int32_t strike;
  float anim_frame;
  GameObject* lure;
  ZtVector goal;
  int32_t strength;
  int32_t reserved;
  CityWalk walk;
  int32_t turning;
  int32_t side;
  TargetTracker tracker;
};

extern Scorpion scorpion_pool[kScorpionPoolSize];

void scorpion_pool_init(GameObject* object);
void scorpion_set_mode(GameObject* object, int32_t mode, int32_t argument);
void scorpion_set_state(GameObject* object, int32_t state);
void scorpion_reset(GameObject* object);
void scorpion_destroy(GameObject* object);
void scorpion_killed(GameObject* object);
// The first free record; null when the pool is full.
GameObject* scorpion_free_slot();
int32_t scorpion_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void scorpion_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void scorpion_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t scorpion_serialize(GameObject* object, ZtStream* file, int32_t writing);
void scorpion_target_filter_register();
int32_t scorpion_target_accept(GameObject* shooter, GameObject* candidate);
