// Lightning: one record; the game frame chooses where it strikes.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct Lightning : GameObject {
  int32_t state;          // 0 idle
  float strike_x;         // written by the game frame before set_state (1)
  float strike_z;
  float strike_end;
  int32_t fork_index;
  int32_t reshape_count;
};

extern Lightning lightning_pool[kLightningPoolSize];

void lightning_pool_init(GameObject* object);
void lightning_set_state(GameObject* object, int32_t state);
void lightning_reset(GameObject* object);
void lightning_destroy(GameObject* object);
void lightning_killed(GameObject* object);
int32_t lightning_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void lightning_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void lightning_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t lightning_serialize(GameObject* object, ZtStream* file, int32_t writing);
