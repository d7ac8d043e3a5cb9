// Structure: the fixed things of the world that have a strength (turrets, buildings,
// volcanoes, bridges, drifting blocks). One pool of 110 records shared by the
// five structure type bits.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct CollisionVolume;

struct Structure : GameObject {
  int32_t state;         // 0 free, 1 active, 2 collapsing, 3 rubble, 4 closed hoop, 5 opened hoop
  int32_t model_number;  // the building kind
  int32_t strength;      // hit points; 10000 or more indestructible
  ZtVector box_min;      // world bounding box (after placement)
  ZtVector box_max;
  ZtVector* ground_points;  // 8 points
  int32_t collapse_counter;
  int32_t countdown;
  CollisionVolume* volumes;  // in the structure's local frame
  int32_t volume_count;      // 0 or less: none
  int32_t reserved;
  ZtMatrix* inverse_frame;   // world to local
  int32_t hoop_index;        // 1-based place in the hoop list, 0 otherwise
  float burn_time;
  uint8_t render_flags;
  float hoop_deadline;
  float barrel_pitch;
  ZtMatrix* barrel_frame;
  int32_t search_countdown;
  GameObject* target;
  float target_time;
  GameObject* linked;        // a base gun's first mount record
  int32_t linked_count;
  GameObject* standing;      // objects standing on it this frame (through draw_next)
  ZtVector top_normal;
  float top_offset;
};

extern Structure structure_pool[kStructurePoolSize];

void structure_pool_init(GameObject* object);
void structure_set_state(GameObject* object, int32_t state);
void structure_reset(GameObject* object);
void structure_destroy(GameObject* object);
void structure_killed(GameObject* object);
// The first free record; null when the pool is full.
GameObject* structure_alloc();
int32_t structure_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void structure_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void structure_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t structure_serialize(GameObject* object, ZtStream* file, int32_t writing);
