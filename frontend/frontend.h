// The front end (screen state 0): its entry and the handlers the
// screen-state tables call.
#pragma once

#include <cstdint>

int32_t frontend_open(int32_t a, int32_t b);
void frontend_init(int32_t x, int32_t y, int32_t w, int32_t h);
void frontend_left_button_down(float x, float y, int32_t shift, int32_t player);
void frontend_right_button_down(float x, float y, int32_t shift, int32_t player);
void frontend_left_button_up(int32_t player);
void frontend_right_button_up(int32_t player);
void frontend_pointer_move(float x, float y, int32_t player);
void frontend_key_down(int32_t key, int32_t shift, int32_t player);
void frontend_frame();
int32_t frontend_leave();
int32_t frontend_lobby_status(const char* text);
