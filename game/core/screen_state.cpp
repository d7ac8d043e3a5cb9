// The screen-state machine: handler tables indexed by the state number.
#include "game/core/screen_state.h"

#include "game/core/game_frame.h"
#include "game/core/game_input.h"
#include "game/core/input.h"
#include "game/core/level_load.h"
#include "game/core/savegame.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/video_state.h"
#include "zt/core/texture.h"

namespace {

// Routes input, frames and screen changes to the current screen through one function-pointer table
// per event, indexed by session.screen_state. The dispatching calls get their entry from handler()
// and do nothing when it is null. Column 0 starts empty and is filled by screen_state_register;
// the other columns are fixed here. A change of screen depends on order: state_leave must run
// while the old number is still set, then state_set, then an init call that dispatches on the new
// number.
constexpr int32_t kStates = 5;

// Ignores the rectangle it is given, since state_init_screen passes the whole screen's size and
// the stage wants the centred window.
void stage_init_centred(int32_t, int32_t, int32_t, int32_t) {
  int32_t x, y, w, h;
  screen_window(&x, &y, &w, &h);
  stage_state_init(x, y, w, h);
}

// These adapters drop arguments or results so that the functions fit the table signatures.
void level_start_button(float, float, int32_t, int32_t) { level_start_press(); }
void level_start_key(int32_t, int32_t, int32_t) { level_start_press(); }
void game_leave() { game_state_leave(); }
void video_leave() { video_state_leave(); }
void stage_leave_handler() { stage_state_leave(); }

using InitFn = void (*)(int32_t, int32_t, int32_t, int32_t);
using DownFn = void (*)(float, float, int32_t, int32_t);
using UpFn = void (*)(int32_t);
using MoveFn = void (*)(float, float, int32_t);
using KeyFn = void (*)(int32_t, int32_t, int32_t);
using FrameFn = void (*)();

// Index: state 0 front end (registered), 1 level start, 2 game, 3 stage,
// 4 video.
InitFn kInit[kStates] = {nullptr, nullptr, game_state_init, stage_init_centred, video_state_init};
DownFn kLeftDown[kStates] = {nullptr, level_start_button, game_left_down, stage_button_down, video_left_down};
DownFn kRightDown[kStates] = {nullptr, level_start_button, game_right_down, stage_button_down, video_right_down};
UpFn kLeftUp[kStates] = {nullptr, nullptr, game_left_up, nullptr, nullptr};
UpFn kRightUp[kStates] = {nullptr, nullptr, game_right_up, nullptr, nullptr};
MoveFn kMove[kStates] = {nullptr, nullptr, game_mouse_move, nullptr, nullptr};
KeyFn kKeyDown[kStates] = {nullptr, level_start_key, game_key_down, stage_key_down, video_key_down};
KeyFn kKeyUp[kStates] = {nullptr, nullptr, game_key_up, nullptr, nullptr};
FrameFn kFrame[kStates] = {nullptr, nullptr, game_state_frame, stage_frame, video_frame_handler};
FrameFn kLeave[kStates] = {nullptr, nullptr, game_leave, stage_leave_handler, video_leave};
ScreenStateRow front_end_row = {};

// Looks up the current state's entry; a null result covers a state out of range, an empty entry
// and a dispatch the hook refused.
template <typename Fn>
Fn handler(const Fn (&table)[kStates], ScreenEvent event, int32_t key = 0) {
  const int32_t s = session.screen_state;
  Fn f = s >= 0 && s < kStates ? table[s] : nullptr;
  // The hook is asked even when there is no handler, so a trace also shows events that went
  // nowhere.
  if (screen_state_trace && !screen_state_trace(event, s, f != nullptr, key)) return nullptr;
  return f;
}

}  // namespace

bool (*screen_state_trace)(ScreenEvent, int32_t, bool, int32_t) = nullptr;

// Only the front end's column can be replaced; any other state is ignored. The row is also kept
// whole because its open member has no table.
void screen_state_register(int32_t state, const ScreenStateRow& row) {
  if (state != kScreenStateFrontEnd) return;
  front_end_row = row;
  kInit[state] = row.init;
  kLeftDown[state] = row.left_down;
  kRightDown[state] = row.right_down;
  kLeftUp[state] = row.left_up;
  kRightUp[state] = row.right_up;
  kMove[state] = row.move;
  kKeyDown[state] = row.key_down;
  kKeyUp[state] = row.key_up;
  kFrame[state] = row.frame;
  kLeave[state] = row.leave;
}

const ScreenStateRow& screen_state_front_end() { return front_end_row; }

// Changes the number only: no leave or init handler runs here.
int32_t state_set(int32_t state) {
  session.screen_state = state;
  return state;
}

void state_init(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (InitFn f = handler(kInit, kEventInit)) f(x, y, w, h);
}

void state_init_screen() { state_init(screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height); }

void state_left_down(float x, float y, int32_t shift, int32_t player) {
  if (DownFn f = handler(kLeftDown, kEventLeftDown)) f(x, y, shift, player);
}

void state_right_down(float x, float y, int32_t shift, int32_t player) {
  if (DownFn f = handler(kRightDown, kEventRightDown)) f(x, y, shift, player);
}

void state_left_up(int32_t player) {
  if (UpFn f = handler(kLeftUp, kEventLeftUp)) f(player);
}

void state_right_up(int32_t player) {
  if (UpFn f = handler(kRightUp, kEventRightUp)) f(player);
}

void state_mouse_move(float x, float y, int32_t player) {
  if (MoveFn f = handler(kMove, kEventMove)) f(x, y, player);
}

void state_key_down(int32_t key, int32_t shift, int32_t player) {
  if (KeyFn f = handler(kKeyDown, kEventKeyDown, key)) f(key, shift, player);
}

void state_key_up(int32_t key, int32_t shift, int32_t player) {
  if (KeyFn f = handler(kKeyUp, kEventKeyUp, key)) f(key, shift, player);
}

void state_frame() {
  frame_time_update(0);
  // The clock advances before the handler runs, so the handler sees this frame's time, and it
  // advances even for a state without a frame handler.
  game_clock.clock += game_clock.dt;
  if (FrameFn f = handler(kFrame, kEventFrame)) f();
}

void state_leave() {
  key_flush();
  if (FrameFn f = handler(kLeave, kEventLeave)) f();
}

void clock_update(int32_t reset) {
  frame_time_update(reset);
  // On a reset the clock stands still, so the time since the last update is not added to it.
  if (!reset) game_clock.clock += game_clock.dt;
}

bool screen_tall() { return screen_info.height >= 400; }

// Width alone picks the size: 800 x 600 gives 640 x 400 at (80, 100), while a screen lower than
// the window gives a negative y.
void screen_window(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  const bool big = screen_info.width >= 640;
  const int32_t ww = big ? 640 : 320, wh = big ? 400 : 200;
  if (x) *x = (screen_info.width - ww) / 2;
  if (y) *y = (screen_info.height - wh) / 2;
  if (w) *w = ww;
  if (h) *h = wh;
}

int32_t name_entry_locked() { return 0; }

void level_start_press() {
  // The new state must be set first, because state_init_screen dispatches on it; state 1 itself
  // has no init handler.
  state_set(level_start());
  state_init_screen();
}

int32_t game_state_leave() {
  level_release();
  return 1;
}
