// Collectable: the pickups (weapons, fuel, shields, items, beacons).
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct Collectable : GameObject {
  int32_t state;         // 0 free, 1 falling, 2 landing, 3 lying, 4 waiting, 5 carried
  uint32_t kind;         // one kind bit
  int32_t reserved;
  int32_t landing_counter;
  int32_t sequence;      // lower is older
  float reveal_radius_sq;
  float activation_deadline;
  float not_before;
  int32_t expendable;
  int32_t spare;
  int32_t spent;
  int32_t sound_event;   // -1 none
  GameObject* owner;     // the structure that hides it
  float time_out;        // -1.0: does not reappear
  float reappear_time;
  int16_t cache_counts[10];
};

extern Collectable collectable_pool[kCollectablePoolSize];

void collectable_pool_init(GameObject* object);
void collectable_set_state(GameObject* object, int32_t state);
void collectable_reset(GameObject* object);
void collectable_destroy(GameObject* object);
void collectable_killed(GameObject* object);
// The first free record; null when the pool is full.
GameObject* collectable_alloc();
int32_t collectable_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void collectable_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void collectable_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t collectable_serialize(GameObject* object, ZtStream* file, int32_t writing);
