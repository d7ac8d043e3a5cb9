// Mammoth: a ground monster that stamps on people and craft.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk.h"

struct Mammoth : GameObject {
  int32_t behaviour;
  int32_t state;
  int32_t anim_frame;
  int32_t phase;
  ZtVector goal;
  int32_t strength;
  GameObject* prey;
  CityWalk walk;
  float timer;
  int32_t turning;
};

extern Mammoth mammoth_pool[kMammothPoolSize];

void mammoth_pool_init(GameObject* object);
void mammoth_set_mode(GameObject* object, int32_t mode, int32_t argument);
void mammoth_set_state(GameObject* object, int32_t state);
void mammoth_reset(GameObject* object);
void mammoth_destroy(GameObject* object);
void mammoth_killed(GameObject* object);
int32_t mammoth_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void mammoth_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void mammoth_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t mammoth_serialize(GameObject* object, ZtStream* file, int32_t writing);
