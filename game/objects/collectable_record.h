// The collectable record: a pickup (weapon, fuel, shield, item, beacon) whose
// kind is one bit; its pool, its states and the kinds the states treat apart.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct Collectable : GameObject {
  int32_t state;         // 0 free, 1 falling, 2 landing, 3 lying, 4 waiting, 5 carried
  uint32_t kind;         // one kind bit
  int32_t reserved;
  int32_t landing_counter;
  int32_t sequence;      // lower is older
  float reveal_radius_sq;
  float activation_deadline;
  float not_before;
  int32_t expendable;
  int32_t spare;
  int32_t spent;
  int32_t sound_event;   // -1 none
  GameObject* owner;     // the structure that hides it
  float time_out;        // -1.0: does not reappear
  float reappear_time;
  int16_t cache_counts[10];
};

inline Collectable collectable_pool[kCollectablePoolSize];

enum : int32_t {
  kCollectableFree = 0,
  kCollectableFalling = 1,
  kCollectableLanding = 2,
  kCollectableLying = 3,
  kCollectableWaiting = 4,
  kCollectableCarried = 5,
};

// Kinds that no level word names and those the states treat apart.
enum : uint32_t {
  kCollectableAtron = 0x10000,
  kCollectableRtron = 0x20000,
  kCollectableBeacon = 0x40000,
  kCollectableSerum = 0x80000,
  kCollectableCache = 0x20000000,
};
