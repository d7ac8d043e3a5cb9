// Projectile: every short-lived moving thing that is not a creature (shots, missiles, mines,
// rocks, fragments, carriers of dropped items, explosions). One pool of 124
// records divided into ranges by owner.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct ZtTexture;

struct Projectile : GameObject {
  int32_t mode;          // 0 weapon or effect, 1 carrier
  int32_t state;         // 0 free .. 7 exploding
  int32_t kind;
  int32_t explosion_type;
  float life;            // time units left
  GameObject* owner;     // who launched it; never hit by it
  uint32_t hit_mask;     // type bits it can hit
  int32_t animation_counter;
  int32_t damage;
  float fall_speed;
  float spin;            // degrees per update about the forward axis
  uint8_t sound_played;
  GameObject* target;    // homing target
  uint32_t carried_kind; // carriers: the collectable kind bit carried
  int32_t carried_index; // carriers: pool index of the carried collectable, -1 new
  void* polygon_list;    // fragments and rocks: up to 30 polygons
  int32_t polygon_index; // fragments: the entry shown, -1 the whole list
  ZtTexture* texture;    // rocks
  float spin_rate;       // degrees per animation step about the up axis
  GameObject* struck_object;  // the object it hit when it exploded on a hit
  uint32_t particle_mask[8];
  // Bridge-piece carriers.
  GameObject* rope;
  ZtVector lay_position;
  float lay_heading;
  float lay_start;
  // The returning weapon (kind 19).
  ZtVector velocity;
  ZtVector acceleration;
  ZtVector owner_previous;
};

extern Projectile projectile_pool[kProjectilePoolSize];

void projectile_pool_init(GameObject* object);
void projectile_set_mode(GameObject* object, int32_t mode, int32_t argument);
void projectile_set_state(GameObject* object, int32_t state);
void projectile_reset(GameObject* object);
void projectile_destroy(GameObject* object);
void projectile_killed(GameObject* object);
// The first free record; null when the pool is full.
GameObject* projectile_alloc(int32_t first, int32_t end);
int32_t projectile_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void projectile_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void projectile_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t projectile_serialize(GameObject* object, ZtStream* file, int32_t writing);
