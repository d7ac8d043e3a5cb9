// Human: the people of the cities and tribes, rescued by the player craft.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct City;
struct CityNode;
struct Tribe;

struct Human : GameObject {
  int32_t behaviour;
  int32_t sub_state;     // the state word
  int32_t animation_frame;
  int32_t animation_direction;
  int32_t animation_first;
  int32_t animation_last;
  uint32_t step;
  float animation_start;
  GameObject* carrier;   // the creature that holds the human (hides the header's carrier)
  GameObject* target;
  ZtVector destination;
  float timer;
  int32_t idle_variant;
  int32_t strength;      // hit points
  uint8_t kind;          // behaviour kind; drones 0..2
  uint8_t kind_before_infection;
  Tribe* tribe;
  City* city;
  CityNode* previous_node;
  CityNode* current_node;
  uint8_t destination_node;
  GameObject* home;      // home building
  GameObject* raft;
  uint8_t spare[12];
  GameObject* followers[5];
  int32_t follower_count;
  int32_t follower_capacity;  // the experience level, up to 4
  GameObject* carried_turret;
  int32_t strong;        // the veteran flag
  float infection_deadline;
  GameObject* vehicle;
  int8_t hoop_index;
  uint8_t spare_byte;
  int32_t bomb_parts;
  float alarm_until;
  ZtVector personal_offset;
};

extern Human human_pool[kHumanPoolSize];

void human_pool_init(GameObject* object);
void human_set_mode(GameObject* object, int32_t mode, int32_t argument);
void human_set_state(GameObject* object, int32_t state);
void human_reset(GameObject* object);
void human_destroy(GameObject* object);
void human_killed(GameObject* object);
int32_t human_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void human_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void human_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t human_serialize(GameObject* object, ZtStream* file, int32_t writing);
// The human nearest the local craft this frame and its squared distance;
// cleared just before the humans' updates.
extern GameObject* nearest_human;
extern float nearest_human_d2;
