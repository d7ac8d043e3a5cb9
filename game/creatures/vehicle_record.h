// The vehicle record: a ground vehicle the level puts down, driven by the
// first person aboard, with up to nine more riding hidden inside (a stack of
// passengers, the driver at place 0); and its pool.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

constexpr int32_t kVehiclePassengerMax = 10;

struct Vehicle : GameObject {
  int32_t mode;             // 0 active (its update runs), other values: no update
  int32_t state;            // 0 free, 1 standing (bumps craft), others: ground alignment only
  int32_t strength;         // shots take their damage from it; killed at 0 or below
  GameObject* passengers[kVehiclePassengerMax];  // a stack: place 0 is the driver
  int32_t passenger_count;  // 0..10
};

inline Vehicle vehicle_pool[kVehiclePoolSize];
