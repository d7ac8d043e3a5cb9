// Keyboard, joysticks and key bindings.
//
// The keyboard handler (keyboard_isr, on INT 9) keeps the state of every key
// index (set-1 scan code 0..127, 128 + code after an 0xE0 prefix) and a
// 16-event queue with a lock word; the main loop drains the queue between
// key_queue_lock and key_queue_unlock. The two analogue sticks are polled
// straight from the game port with interrupts off. KeyBindings maps key
// codes (0..255 virtual keys, 1..4 mouse buttons, 256..259 stick buttons) to
// game actions.
#pragma once

#include <cstdint>

// Key table values.
enum : int32_t { kKeyReleased = 1, kKeyPressed = 3 };
// Modifier bits of a key event.
enum : int32_t { kModRightShift = 1, kModLeftShift = 2, kModCtrl = 4, kModAlt = 8 };

constexpr int32_t kKeyQueueSize = 16;

struct KeyEvent {
  int32_t key = 0;        // key index
  int32_t state = 0;      // kKeyPressed or kKeyReleased
  int32_t modifiers = 0;
};

int32_t keyboard_open();
int32_t keyboard_close();
void keyboard_hook();
void keyboard_unhook();
// True while the handler is installed (a vector is saved).
bool keyboard_hooked();
void keyboard_isr();
int32_t key_state_set(int32_t index, int32_t state);
int32_t key_state(int32_t index);
int32_t key_queue_pop_last(int32_t* state);
int32_t keyboard_modifiers();
void key_queue_lock();
void key_queue_unlock();
int32_t key_queue_take(int32_t* state, int32_t* modifiers);
int32_t key_queue_next(int32_t* state);
// Events queued now (for tests).
int32_t key_queue_count();
int32_t key_read();
// key_read that skips releases: a press's key code, 0 when none is queued.
int32_t key_read_press();
void key_flush();

// Joysticks.
struct JoystickCalibration {
  int32_t x_min = 0xFFFF;
  int32_t x_max = 0;
  int32_t y_min = 0xFFFF;
  int32_t y_max = 0;
  float x_scale = 1.0f;
  float y_scale = 1.0f;
};

int32_t joystick_detect();
int32_t joystick_close();
int32_t joystick_find();
int32_t joystick_present();
void joystick_poll(int32_t ignored);
void joystick_port_read();
int32_t joystick_raw(int32_t stick, int32_t* x, int32_t* y, int32_t* buttons);
void joystick_read(int32_t stick, float* x, float* y, int32_t* buttons);
JoystickCalibration* joystick_calibration(int32_t stick);
void joystick_calibration_init(JoystickCalibration* record);
int32_t joystick_calibration_reset(int32_t stick);
void joystick_calibration_sample(int32_t stick);
void joystick_calibration_finish(int32_t stick);
// The poll's bound (reads), for tests.
int32_t joystick_timeout();

// Key bindings: entry = action (bits 0..6), bit 7 fixed.
constexpr int32_t kKeyBindingCount = 260;
constexpr uint8_t kKeyBindingFixed = 0x80;
extern uint8_t key_bindings[kKeyBindingCount];

void keybind_set_defaults();
int32_t keybind_assign(int32_t action, int32_t code, int32_t kind);
int32_t keybind_find_code(int32_t action, int32_t kind);
// The display name of a key code, at most 15 characters, into a buffer of
// 16 or more bytes.
char* keybind_key_name(int32_t code, char* buffer);
