// The projectile record: a shot, missile, mine, rock, fragment, carrier of a
// dropped item or explosion, in one pool of 124 records divided into ranges
// by owner; and the kinds with a meaning of their own.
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

inline Projectile projectile_pool[kProjectilePoolSize];

// Kinds with a meaning of their own.
enum : int32_t {
  kProjectileMine = 20,
  kProjectileReturning = 19,
  kProjectileCarried = 99,
  kProjectileFragment = 100,
};
