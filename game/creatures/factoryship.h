// Factory ship: launches the waves of workers and soldiers, and the bosses.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct LevelPath;

struct FactoryShip : GameObject {
  int32_t behaviour;
  int32_t state;
  int32_t update_count;
  ZtVector waypoint;
  LevelPath* path;
  int16_t waypoint_index;
  uint8_t direction;
  int32_t strength;      // hit points, 10000 at reset
  float next_idle_shot;
  GameObject* boss_list[3];
  int32_t bosses_allowed;  // the boss flag: the level's boss kind is not -1
  int32_t bosses_spawned;
  int32_t wave_counter;
  float wave_timer;
  GameObject* default_target;
  GameObject* beacon;
  float person_shooting_end;
};

extern FactoryShip factoryship_pool[kFactoryShipPoolSize];

void factoryship_pool_init(GameObject* object);
void factoryship_set_mode(GameObject* object, int32_t mode, int32_t argument);
void factoryship_set_state(GameObject* object, int32_t state);
void factoryship_reset(GameObject* object);
void factoryship_destroy(GameObject* object);
void factoryship_killed(GameObject* object);
int32_t factoryship_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void factoryship_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void factoryship_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t factoryship_serialize(GameObject* object, ZtStream* file, int32_t writing);
