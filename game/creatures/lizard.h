// Lizard: ground creatures that steer round path corners.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk.h"

// The corner steering state of a lizard.
struct PathCorner {
  ZtVector from;
  ZtVector corner;
  ZtVector next;
  ZtVector chord;
  ZtVector centre;
  float progress_offset;
  float progress_scale;
  float quad_a4;
  float quad_inv2a;
  float quad_lin;
  float quad_const;
  float quad_dterm;
  int32_t solve_for_x;
  ZtVector offset;
  float centre_dot;
  int32_t inner_side;
  int32_t straight;
  int32_t passed_half;
};

struct Lizard : GameObject {
  int32_t behaviour;
  int32_t state;
  int32_t anim_frame;
  int32_t phase;
  float phase_start;
  ZtVector goal;
  int32_t strength;
  GameObject* prey;
  CityWalk walk;
  PathCorner corner;
  float timer;
  ZtVector segment_start;
  float give_up_time;
};

extern Lizard lizard_pool[kLizardPoolSize];

void lizard_pool_init(GameObject* object);
void lizard_set_mode(GameObject* object, int32_t mode, int32_t argument);
void lizard_set_state(GameObject* object, int32_t state);
void lizard_reset(GameObject* object);
void lizard_destroy(GameObject* object);
void lizard_killed(GameObject* object);
int32_t lizard_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void lizard_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void lizard_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t lizard_serialize(GameObject* object, ZtStream* file, int32_t writing);
