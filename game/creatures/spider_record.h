// The spider record: a ground creature of a pack that walks a path of the
// level and regroups at its points; and its pool.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk_record.h"

struct SpiderPack;

struct Spider : GameObject {
  int32_t behaviour;     // the mode word
  int32_t state;
  int32_t anim_frame;    // 0..15
  GameObject* prey;      // a human, a craft or a lure
  ZtVector goal;         // the walk's goal point
  int32_t strength;
  float timer;           // game clock at which the state's wait ends
  int32_t fast;          // a "speed" pack's spider
  float give_up_time;    // when an attack on a craft is reconsidered
  SpiderPack* pack;
  CityWalk walk;
  int32_t turning;       // standing still to turn toward the walk's node
};

inline Spider spider_pool[kSpiderPoolSize];
