// Spider: ground creatures that hunt in packs.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk.h"

struct SpiderPack;

struct Spider : GameObject {
  int32_t behaviour;
  int32_t state;
  int32_t anim_frame;
  GameObject* prey;
  ZtVector goal;
  int32_t strength;
  float timer;
  int32_t fast;          // the speed flag
  float give_up_time;
  SpiderPack* pack;
  CityWalk walk;
  int32_t turning;
};

extern Spider spider_pool[kSpiderPoolSize];

void spider_pool_init(GameObject* object);
void spider_set_mode(GameObject* object, int32_t mode, int32_t argument);
void spider_set_state(GameObject* object, int32_t state);
void spider_reset(GameObject* object);
void spider_destroy(GameObject* object);
void spider_killed(GameObject* object);
// The first free record; null when the pool is full.
GameObject* spider_free_slot();
int32_t spider_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void spider_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void spider_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t spider_serialize(GameObject* object, ZtStream* file, int32_t writing);
