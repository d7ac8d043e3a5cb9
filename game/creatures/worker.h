// Worker: the flying creatures that carry people off to the factory ships.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct Worker : GameObject {
  int32_t behaviour;
  int32_t state;
  int32_t kind;
  GameObject* target;
  ZtVector point;
  float glide_end;
  int32_t animation_frame;
  int32_t strength;      // hit points
  float next_shot;
  GameObject* ship;
};

extern Worker worker_pool[kWorkerPoolSize];

void worker_pool_init(GameObject* object);
void worker_set_mode(GameObject* object, int32_t mode, int32_t argument);
void worker_set_state(GameObject* object, int32_t state);
void worker_reset(GameObject* object);
void worker_destroy(GameObject* object);
void worker_killed(GameObject* object);
// The first free record; null when the pool is full.
GameObject* worker_free_slot_find();
int32_t worker_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void worker_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void worker_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t worker_serialize(GameObject* object, ZtStream* file, int32_t writing);
