// The human record: a person of a city or tribe, driven by its behaviour
// (the mode word, 0..8) and its sub-state (the state word, 0..21); its pool,
// the behaviours, the kinds and the marks a leader writes into a follower.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct City;
struct CityNode;
struct Tribe;

struct Human : GameObject {
  int32_t behaviour;     // the mode word (HumanBehaviour)
  int32_t sub_state;     // the state word, 0 free
  int32_t animation_frame;
  int32_t animation_direction;  // 1, -1 or 0
  int32_t animation_first;
  int32_t animation_last;
  uint32_t step;         // progress inside the sub-state, 0 on every entry
  float animation_start;
  GameObject* carrier;   // sub-state 11: the creature holding it; kHumanReleased once a leader let it go
  GameObject* target;    // what it goes for; kHumanLed while a leader leads it
  ZtVector destination;
  float timer;
  int32_t idle_variant;
  int32_t strength;
  uint8_t kind;          // HumanKind; also the frame of the people's texture
  uint8_t kind_before_infection;
  Tribe* tribe;
  City* city;
  CityNode* previous_node;
  CityNode* current_node;
  uint8_t destination_node;  // index within the city, 255 none
  GameObject* home;      // a bomb maker's building
  GameObject* raft;
  uint8_t spare[12];
  GameObject* followers[5];
  int32_t follower_count;
  int32_t follower_capacity;  // 1 after reset, up to 4
  GameObject* carried_turret;
  int32_t strong;
  float infection_deadline;
  GameObject* vehicle;
  int8_t hoop_index;     // -1 none
  uint8_t spare_byte;
  int32_t bomb_parts;
  float alarm_until;     // the attacker in the header's attacker field counts until then
  ZtVector personal_offset;
};

enum HumanBehaviour : int32_t {
  kHumanGatherer = 0,
  kHumanFighter = 1,
  kHumanWanderer = 2,
  kHumanHomeward = 3,
  kHumanInfected = 4,
  kHumanSummoned = 5,
  kHumanCureSeeker = 6,
  kHumanHoopFlyer = 7,
  kHumanBombMaker = 8,
};

enum HumanKind : uint8_t { kHumanTownsfolk = 0, kHumanArmed = 1, kHumanIll = 2 };

// The marks a leader writes into a follower human: the held flag (in its
// target) and the loose flag (in its carrier). Never read as objects.
GameObject* const kHumanLed = reinterpret_cast<GameObject*>(uintptr_t{1});
GameObject* const kHumanReleased = reinterpret_cast<GameObject*>(uintptr_t{1});

inline Human human_pool[kHumanPoolSize];
