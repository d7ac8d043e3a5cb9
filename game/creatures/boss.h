// Boss: one record, released by a factory ship, with its turrets.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk.h"
#include "game/creatures/target_tracker.h"

struct TurretMount;

struct Boss : GameObject {
  int32_t behaviour;
  int32_t state;         // non-zero while the boss is active
  int32_t anim_frame;
  float odometer;
  ZtVector goal;
  int32_t strength;      // full strength 500 + 100 x variant
  GameObject* prey;
  CityWalk walk;
  float next_fire_time;
  int32_t turning;
  int32_t variant;       // the level's boss kind 0..5
  GameObject* factory_ship;
  float spin_angle;
  TurretMount* turret;
  GameObject* last_hit;  // the object last hit by its projectile
  int32_t shot_count;
};

extern Boss boss_pool[kBossPoolSize];

void boss_pool_init(GameObject* object);
void boss_set_mode(GameObject* object, int32_t mode, int32_t argument);
void boss_set_state(GameObject* object, int32_t state);
void boss_reset(GameObject* object);
void boss_destroy(GameObject* object);
void boss_killed(GameObject* object);
int32_t boss_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void boss_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void boss_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t boss_serialize(GameObject* object, ZtStream* file, int32_t writing);
void boss_target_filter_register();
int32_t boss_target_accept(GameObject* shooter, GameObject* candidate);
