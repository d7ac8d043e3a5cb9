// Declarations of calls whose owners have not written their headers yet.
// Each definition in pending_stubs.cpp is a `// stub:` that its owner
// deletes when building the real function (append only; name yourself).
#pragma once

#include <cstdint>

// The drop choice and the mode switch (levels calls them).
#include "game/core/launch.h"
#include "game/core/weapons.h"
// levels: terrain shadows (3.128): one record per world cell.
struct CellShadowLists {
  int32_t frame_stamp;
  uint16_t code1, code0;
  int32_t walk_stamp0;
  void* list0;
  int32_t walk_stamp1;
  void* list1;
};
// HUD overlay (3.112): built by view in game/core/overlay.h.
#include "game/core/overlay.h"
// levels: the creatures' city walk (3.106).
extern uint8_t city_walk_ready;

// The game screen's input handlers and the HUD pictures (startup calls them).
#include "game/core/game_input.h"
#include "game/core/hud.h"
struct GameObject;
// hud: soldier_retarget is the soldier type's (game/creatures/soldier.h).
#include "game/creatures/soldier.h"

// beasts: the shared city-walk steps: game/creatures/city_walk.h.
#include "game/creatures/city_walk.h"

// flyers: flight_steer, flight_steer_to_point and aim_intercept are in
// game/objects/flight.h; boss_slot_if_free in game/creatures/boss.h.
#include "game/objects/flight.h"
// people: the raft seats (game/objects/raft.h) and the vehicle passengers (vehicles).
#include "game/objects/raft.h"
// (vehicle_passenger_push and vehicle_passenger_pop: game/creatures/vehicle.h)
#include "game/creatures/vehicle.h"
