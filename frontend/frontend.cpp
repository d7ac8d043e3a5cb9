#include "frontend/frontend.h"

// stub: frontend_open
int32_t frontend_open(int32_t, int32_t) { return 1; }
// stub: frontend_init
void frontend_init(int32_t, int32_t, int32_t, int32_t) {}
// stub: frontend_left_button_down
void frontend_left_button_down(float, float, int32_t, int32_t) {}
// stub: frontend_right_button_down
void frontend_right_button_down(float, float, int32_t, int32_t) {}
// stub: frontend_left_button_up
void frontend_left_button_up(int32_t) {}
// stub: frontend_right_button_up
void frontend_right_button_up(int32_t) {}
// stub: frontend_pointer_move
void frontend_pointer_move(float, float, int32_t) {}
// stub: frontend_key_down
void frontend_key_down(int32_t, int32_t, int32_t) {}
// stub: frontend_frame
void frontend_frame() {}
// stub: frontend_leave
int32_t frontend_leave() { return 1; }
// stub: frontend_lobby_status
int32_t frontend_lobby_status(const char*) { return 1; }
