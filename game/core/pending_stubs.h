// Declarations of calls whose owners have not written their headers yet.
// Each definition in pending_stubs.cpp is a `// stub:` that its owner
// deletes when building the real function (append only; name yourself).
#pragma once

#include <cstdint>

// levels: drop choice (3.124), mode switch (3.121).
uint32_t drop_kind_random(uint32_t mask);
bool player_switch_mode(int32_t kind, int32_t player);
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
// levels: game screen input (3.120) and the creatures' city walk (3.106).
extern uint8_t chat_input;
extern uint8_t city_walk_ready;

// startup: the game screen's input handlers and the HUD pictures.
void game_left_down(float x, float y, int32_t shift, int32_t player);
void game_right_down(float x, float y, int32_t shift, int32_t player);
void game_left_up(int32_t player);
void game_right_up(int32_t player);
void game_mouse_move(float x, float y, int32_t player);
void game_key_down(int32_t key, int32_t shift, int32_t player);
void game_key_up(int32_t key, int32_t shift, int32_t player);
// Frees the HUD's panel pictures.
void hud_images_release();
