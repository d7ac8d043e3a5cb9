// Player weapons, carried items and the flight-mode switch: firing the
// selected weapon of a craft, launching, selecting and dropping what it
// carries, and switching between ground and flight.
//
// A craft's shots and launched items come from its own run of the projectile
// pool: player p owns [60 + p n, 60 + (p + 1) n) with n by player count.
#pragma once

#include <cstdint>

struct GameObject;
struct PlayerCraft;

// Item slots and the collectable kind bit each launches (slot 3 holds drones,
// slot 9 launches the carried object's own kind word).
constexpr int32_t kItemSlots = 10;
extern const uint32_t kItemSlotKind[kItemSlots];
// First entry of each slot's list in PlayerItems::held.
extern const int32_t kItemSlotFirst[kItemSlots];
constexpr uint32_t kDropWeapons = 0x20000000;  // the weapons pickup a craft drops
constexpr int32_t kProjectileKindCarrier = 99;

// Game clock until which no craft fires (shared by every craft).
extern double fire_ready_time;
// The extra-item byte: slot 7 is usable at count 0 while it is on.
extern uint8_t extra_item;

// The player's run of the projectile pool: [first, end).
void projectile_run(int32_t player, int32_t* first, int32_t* end);
// Time units between two shots of the craft's selected weapon.
float weapon_fire_interval(const PlayerCraft* craft);
void player_fire(int32_t player);
// Turns the forward row by a small random amount and rebuilds the frame.
void shot_spread(struct ZtMatrix* frame);
void carried_object_launch(int32_t player, uint32_t kind_bits, int32_t index);
void item_select_step(int32_t player, int32_t backwards);
void player_use_item(int32_t player);
void player_drop_items(int32_t player);
// Kind 0 into ground mode (state 3), kind 1 back into flight (state 2).
bool player_switch_mode(int32_t kind, int32_t player);
