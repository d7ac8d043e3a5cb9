// Raft: carries people along a path over water.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct LevelPath;

struct Raft : GameObject {
  int32_t state;
  int32_t current_point;
  int32_t target_stop;
  int32_t passenger_count;
  float departure_time;
  LevelPath* path;
  int32_t braking;
  float approach_distance;
  int32_t overshoot;
  float steer_rate;
  GameObject* seats[3];
};

extern Raft raft_pool[kRaftPoolSize];

void raft_pool_init(GameObject* object);
void raft_set_state(GameObject* object, int32_t state);
void raft_reset(GameObject* object);
void raft_destroy(GameObject* object);
void raft_killed(GameObject* object);
int32_t raft_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void raft_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void raft_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t raft_serialize(GameObject* object, ZtStream* file, int32_t writing);
