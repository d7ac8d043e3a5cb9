// Yeti: a ground monster that throws missiles.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk.h"

struct Yeti : GameObject {
  int32_t behaviour;
  int32_t state;
  float anim_frame;
  GameObject* prey;
  ZtVector goal;
  int32_t strength;
  CityWalk walk;
  int32_t turning;
  float roll_angle;
  int32_t ammo;
  float last_hit_time;
  float next_chase_time;
};

extern Yeti yeti_pool[kYetiPoolSize];

void yeti_pool_init(GameObject* object);
void yeti_set_mode(GameObject* object, int32_t mode, int32_t argument);
void yeti_set_state(GameObject* object, int32_t state);
void yeti_reset(GameObject* object);
void yeti_destroy(GameObject* object);
void yeti_killed(GameObject* object);
// The first free record; null when the pool is full.
GameObject* yeti_free_slot();
int32_t yeti_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void yeti_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void yeti_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t yeti_serialize(GameObject* object, ZtStream* file, int32_t writing);
