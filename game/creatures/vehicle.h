// Vehicle: carries people along the ground.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct Vehicle : GameObject {
  int32_t mode;
  int32_t state;
  int32_t strength;
  GameObject* passengers[10];
  int32_t passenger_count;  // above 0 while it carries humans
};

extern Vehicle vehicle_pool[kVehiclePoolSize];

void vehicle_pool_init(GameObject* object);
void vehicle_set_mode(GameObject* object, int32_t mode, int32_t argument);
void vehicle_set_state(GameObject* object, int32_t state);
void vehicle_reset(GameObject* object);
void vehicle_destroy(GameObject* object);
void vehicle_killed(GameObject* object);
// The first free record; null when the pool is full.
GameObject* vehicle_free_slot();
int32_t vehicle_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void vehicle_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void vehicle_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t vehicle_serialize(GameObject* object, ZtStream* file, int32_t writing);
