// The level description's hands on the objects: each call sets up one pool
// record the way the description says and starts it through its handlers.
// The parse (level_file.cpp) reads the lines; this module knows the records,
// the network rules of placing (who activates, which kinds a network game
// replaces) and the sending flag.
#pragma once

#include <cstdint>

#include "game/core/level_text.h"

struct GameObject;
struct LevelPath;
struct SpiderPack;

// The difficulty of the settings (0..2).
int32_t level_difficulty();
// Network state as the parse needs it.
bool level_net_game();
bool level_net_client();
int32_t level_net_kind();      // the settings' network game kind
bool level_net_no_enemies();   // the settings' network no-enemies flag
// Switches the network layer's sending flag.
void level_net_sending(bool on);
// Processes the received network messages once (network games only).
void level_net_poll();
// The generated-collectable mask with the network game's additions.
uint32_t level_net_adjust_mask(uint32_t mask);
// random_next() modulo n (n > 0).
int32_t level_random_below(int32_t n);

// A tribe's beacon at (x, y, z), or null when none is placed.
GameObject* level_place_beacon(float x, float y, float z);
// One collectable of a pickup kind; nothing is placed for kind 0, for a
// save in a network game, or when no record is free.
void level_place_collectable(uint32_t kind, float x, float y, float z, float seconds, GameObject* home);
// Structure record k from its table setup at (x, height, z) with the third
// position value; mount is the record a base gun sits on, or -1.
GameObject* level_place_building(int32_t k, const BuildingSetup& setup, float x, float height, float z, float third,
                                 int32_t mount);
void level_place_hoop_index(GameObject* building, int32_t index);
// set-state 1 of a building.
void level_place_activate(GameObject* building);
// Record k of a creature type (lizard, mammoth, yeti, scorpion,
// triceratops, vehicle) at (x, y, z), then the activation rule.
void level_place_creature(uint32_t type, int32_t k, float x, float y, float z);
void level_place_spider(int32_t index, SpiderPack* pack, bool speed, float x, float y, float z);
void level_place_waterfall(int32_t record, int32_t a, int32_t b, int32_t place, int32_t group_size);
// The path of raft k / factory ship k (null when the record has none).
LevelPath* level_place_raft_path(int32_t k);
void level_place_raft(int32_t k);
LevelPath* level_place_ship_path(int32_t k);
void level_place_ship(int32_t k, bool boss, int32_t mode);
// The local player's craft at a start position, then its mode switch.
void level_place_player_start(float x, float z, float heading, int32_t mode_kind);
