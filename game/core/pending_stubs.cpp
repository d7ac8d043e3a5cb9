// Stubs of calls whose owners build them later (see pending_stubs.h).

#include "game/core/pending_stubs.h"

// levels
// stub: drop_kind_random (Part 3.124)
uint32_t drop_kind_random(uint32_t) { return 0; }
// stub: player_switch_mode (Part 3.121)
bool player_switch_mode(int32_t, int32_t) { return true; }
// stub: game screen state (Parts 3.106, 3.120)
uint8_t chat_input = 0;
uint8_t city_walk_ready = 0;
// stub: game_left_down (game screen input)
void game_left_down(float, float, int32_t, int32_t) {}
// stub: game_right_down (game screen input)
void game_right_down(float, float, int32_t, int32_t) {}
// stub: game_left_up (game screen input)
void game_left_up(int32_t) {}
// stub: game_right_up (game screen input)
void game_right_up(int32_t) {}
// stub: game_mouse_move (game screen input)
void game_mouse_move(float, float, int32_t) {}
// stub: game_key_down (game screen input)
void game_key_down(int32_t, int32_t, int32_t) {}
// stub: game_key_up (game screen input)
void game_key_up(int32_t, int32_t, int32_t) {}
// stub: hud_images_release (HUD): releases the overlay (images, font, strip)
// until the HUD keeps pictures of its own.
void hud_images_release() { overlay_release(); }
