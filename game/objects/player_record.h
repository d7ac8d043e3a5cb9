// The player craft record: one per player, eight in a pool of their own.
// Record n belongs to player n; the local player's index is the session's
// local player number. The game core's input handlers write the control
// fields (turn_input, pitch_input, thrust_held, strafe, pickup_request,
// selected weapon and item); the craft's own update reads them. Here are the
// record, the items and frame history it points to, the pool, the craft
// states and the two handling accessors the game screen and the HUD use.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "zt/core/vector.h"

struct ZtMatrix;

inline constexpr int kPlayerCount = 8;

// Carried by a craft across levels: fuel, ammunition and item slots.
struct PlayerItems {
  float fuel = 1.0f;                  // 0..1
  int16_t ammunition[10] = {};        // rounds of weapons 0..9
  int16_t slot_counts[10] = {};       // objects held in item slots 0..9
  GameObject *held[24] = {};          // slot after slot, capacities 2,2,1,5,1,2,2,5,2,2
};

// Received network frames of a remote craft (three newest samples); the
// network code's PlayerNetSync.
struct PlayerFrames {
  int32_t received = 0;
  int32_t count = 0;
  ZtMatrix *frames[3] = {};
  float times[3] = {};
};

using PlayerNetSync = PlayerFrames;

struct PlayerCraft : GameObject {
  int32_t state = 0;              // 0..6: removed, ground, flying transform, take-off, flying, destroyed, start
  int32_t spare = 0;              // 2 after a reset or respawn (control released)
  int32_t transform_counter = 0;  // frames since entering state 2 or 3
  float pitch_value = 0;          // smoothed pitch / ground pitch indicator / exit climb slope
  float pitch_input = 0;          // control input -1..1
  float turn_value = 0;           // smoothed turn / exit flight angle (degrees)
  float turn_input = 0;           // control input -1..1
  float track_odometer = 0;
  float thrust = 0;
  float thrust_rate = 0;
  float thrust_limit = 0;
  float top_speed = 0;
  int32_t selected_weapon = 0;    // 0..9
  int32_t selected_item = 0;      // item slot 0..9
  uint8_t thrust_held = 0;        // non-zero while thrust is held
  uint8_t pickup_request = 0;     // non-zero asks to take the offered human on board
  uint8_t floating = 0;           // tracked craft floating on water
  uint8_t strafe = 0;             // turning slides sideways (game actions 31 and 32)
  int32_t level_score = 0;
  int32_t banked_score = 0;
  float health = 0;               // 0..100
  int32_t shake_frames = 0;
  int32_t respawn_countdown = 0;
  ZtVector velocity{};            // world units per time unit
  ZtVector angular_velocity{};    // world axis times radians per time unit
  PlayerItems *items = nullptr;
  float freeze_time = 0;          // game time until which weapon and key handlers hold back
  float invulnerable_time = 0;
  float respawn_time = 0;
  GameObject *target = nullptr;
  float target_time = 0;
  int8_t hoop_index = 0;          // next hoop expected (1-based), 0 when none
  int8_t hoop_direction = 0;      // +1 or -1 along the hoop list, 0 when no run
  int32_t engine_sound = -1;      // sound event of the engine loop, -1 when none
  int32_t exit_flight = 0;
  uint8_t fuel_leak = 0;
  uint8_t pickup_disabled = 0;
  uint8_t team = 8;               // team number 0..7, 8 = no team
  int8_t colour = -1;             // colour number 0..7, -1 = no colour
  int8_t frags = 0;               // kills of other players
  int8_t team_frags = 0;          // kills of the craft's team
  uint8_t delivered_humans = 0;
  int32_t attacker_count = 0;
  PlayerFrames *frames = nullptr;
  uint32_t particle_mask[8] = {};
};

// The pool of the eight craft records, indexed by player number.
inline PlayerCraft player_pool[kPlayerCount];

// Craft states.
enum : int32_t {
  kCraftRemoved = 0,
  kCraftGround = 1,
  kCraftFlyingTransform = 2,
  kCraftTakeOff = 3,
  kCraftFlying = 4,
  kCraftDestroyed = 5,
  kCraftStart = 6,
};

// Speed 0.07, turn value 0 and pitch value 0.5: the exit flight's start.
inline void player_reset_handling(GameObject* object) {
  PlayerCraft* craft = static_cast<PlayerCraft*>(object);
  object->speed = 0.07f;
  craft->turn_value = 0.0f;
  craft->pitch_value = 0.5f;
}
// True when the top speed exceeds 0.375 in states 2 and 4, else 0.1.
inline bool player_speed_boosted(GameObject* object) {
  const PlayerCraft* craft = static_cast<const PlayerCraft*>(object);
  const bool flight = craft->state == kCraftFlyingTransform || craft->state == kCraftFlying;
  return craft->top_speed > (flight ? 0.375f : 0.1f);
}
