// The screen-state machine: which screen is current (SessionState's
// screen_state: 0 front end, 1 level start, 2 game, 3 stage, 4 video), and
// the tables that route every input event, frame and change of screen to
// that screen's handlers. A state outside 0..4 selects no handler.
#pragma once

#include <cstdint>

int32_t state_set(int32_t state);
void state_init(int32_t x, int32_t y, int32_t w, int32_t h);
// state_init with the window origin and the whole screen (the usual change
// of screen: each init handler that wants the centred window takes it
// itself).
void state_init_screen();
void state_left_down(float x, float y, int32_t shift, int32_t player);
void state_right_down(float x, float y, int32_t shift, int32_t player);
void state_left_up(int32_t player);
void state_right_up(int32_t player);
void state_mouse_move(float x, float y, int32_t player);
void state_key_down(int32_t key, int32_t shift, int32_t player);
void state_key_up(int32_t key, int32_t shift, int32_t player);
// frame_time_update (0), game clock += dt, then the state's frame handler.
void state_frame();
// key_flush, then the state's leave handler.
void state_leave();
// frame_time_update (reset); unless reset, game clock += dt.
void clock_update(int32_t reset);
// The centred window: 640 x 400 on screens at least 640 wide, else 320 x
// 200. Null pointers are skipped.
void screen_window(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
// A screen of 400 lines or more: the large overlay, map and font images,
// and positions doubled.
bool screen_tall();
int32_t name_entry_locked();

// Dispatched events, for the trace hook.
enum ScreenEvent : int32_t {
  kEventInit, kEventLeftDown, kEventRightDown, kEventLeftUp, kEventRightUp, kEventMove,
  kEventKeyDown, kEventKeyUp, kEventFrame, kEventLeave,
};
// Called (when set; tests set it) for every dispatch with the event, the
// state and whether that state has a handler for it; `key` is the key code
// of key events, else 0. The handler runs only when the hook answers true.
extern bool (*screen_state_trace)(ScreenEvent event, int32_t state, bool handled, int32_t key);

// The handlers of a screen state that lives above the game core (state 0,
// the front end): its row, given by the program's start. Until then the
// state has no handlers. `open` enters the state from the title video's
// end when the host setting asks for it.
struct ScreenStateRow {
  void (*init)(int32_t x, int32_t y, int32_t w, int32_t h);
  void (*left_down)(float x, float y, int32_t shift, int32_t player);
  void (*right_down)(float x, float y, int32_t shift, int32_t player);
  void (*left_up)(int32_t player);
  void (*right_up)(int32_t player);
  void (*move)(float x, float y, int32_t player);
  void (*key_down)(int32_t key, int32_t shift, int32_t player);
  void (*key_up)(int32_t key, int32_t shift, int32_t player);
  void (*frame)();
  void (*leave)();
  int32_t (*open)();
};
constexpr int32_t kScreenStateFrontEnd = 0;
void screen_state_register(int32_t state, const ScreenStateRow& row);
// The registered row of the front end's state (all null before).
const ScreenStateRow& screen_state_front_end();

// The level start screen (state 1): any press starts the level.
void level_start_press();

// Leave handler of the game screen: releases the level when one is loaded.
int32_t game_state_leave();
