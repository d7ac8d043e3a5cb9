// The keyboard handler on INT 9 and its event queue.
#include "game/core/input.h"

#include "game/core/settings.h"
#include "game/core/startup.h"
#include "platform/dos.h"
#include "platform/dos_input.h"

namespace {

// Turns the scan codes delivered by INT 9 into a table of key states and a queue of state changes.
// The handler feeds key_state_set, which updates both; callers read states directly or drain
// events between key_queue_lock and key_queue_unlock. While the lock is set, states still change
// but no event is recorded, and unlocking discards what was left unread.
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint16_t kInterruptController = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kExtendedPrefix = 0xE0;

volatile int32_t g_keys[256];
volatile int32_t g_extended = 0;
KeyEvent g_queue[kKeyQueueSize];
volatile int32_t g_count = 0;
volatile int32_t g_lock = 0;
int32_t g_read = 0;
HostIsr g_saved = nullptr;
bool g_hooked = false;

}  // namespace

int32_t keyboard_open() {
  keyboard_hook();
  for (volatile int32_t& k : g_keys) k = kKeyReleased;
  return 1;
}

int32_t keyboard_close() {
  keyboard_unhook();
  return 1;
}

void keyboard_hook() {
  // Hooking twice would overwrite the saved vector, and unhooking could then no longer restore the
  // earlier handler.
  if (g_hooked) return;
  g_saved = host_keyboard_vector_get();
  g_hooked = true;
  host_keyboard_vector_set(keyboard_isr);
}

void keyboard_unhook() {
  if (!g_hooked) return;
  host_keyboard_vector_set(g_saved);
  g_saved = nullptr;
  g_hooked = false;
}

bool keyboard_hooked() { return g_hooked; }

void keyboard_isr() {
  const uint8_t byte = inp(kKeyboardData);
  if (byte == kExtendedPrefix) {
    g_extended = 1;
  } else {
    // Codes after the prefix use the upper half: 0xE0 0x48 gives 72 + 128 = 200, and the release
    // 0xE0 0xC8 gives 200 again.
    const int32_t index = (byte & 0x7F) + (g_extended ? 128 : 0);
    g_extended = 0;
    key_state_set(index, (byte & 0x80) ? kKeyReleased : kKeyPressed);
  }
  // Without this acknowledgement the controller holds back further keyboard interrupts.
  outp(kInterruptController, kEndOfInterrupt);
}

int32_t key_state_set(int32_t index, int32_t state) {
  const int32_t old = g_keys[index & 255];
  // A held key repeats its press code without a change of state, so repeats add no event. A full
  // queue loses the event but not the new state.
  if (state != old && g_count < kKeyQueueSize && g_lock == 0) {
    // The modifiers are those before this change: a Shift press does not
    // carry its own bit.
    g_queue[g_count] = {index, state, keyboard_modifiers()};
    g_count = g_count + 1;
  }
  g_keys[index & 255] = state;
  return old;
}

int32_t key_state(int32_t index) { return g_keys[index & 255]; }

int32_t key_queue_pop_last(int32_t* state) {
  if (g_count <= 0) return 0;
  g_count = g_count - 1;
  const KeyEvent& e = g_queue[g_count];
  if (state) *state = e.state;
  return e.key;
}

int32_t keyboard_modifiers() {
  int32_t bits = 0;
  if (g_keys[54] == kKeyPressed) bits |= kModRightShift;
  if (g_keys[42] == kKeyPressed) bits |= kModLeftShift;
  if (g_keys[29] == kKeyPressed) bits |= kModCtrl;
  if (g_keys[56] == kKeyPressed) bits |= kModAlt;
  return bits;
}

void key_queue_lock() {
  g_lock = 1;
  g_read = 0;
}

void key_queue_unlock() {
  // Emptied before the lock opens, so nothing recorded after the drain is
  // thrown away unseen.
  g_count = 0;
  g_lock = 0;
}

int32_t key_queue_take(int32_t* state, int32_t* modifiers) {
  // g_read restarts at 0 in key_queue_lock, so a drain begins there.
  if (g_read >= g_count) return 0;
  const KeyEvent& e = g_queue[g_read++];
  if (state) *state = e.state;
  if (modifiers) *modifiers = e.modifiers;
  return e.key;
}

int32_t key_queue_next(int32_t* state) { return key_queue_take(state, nullptr); }

int32_t key_queue_count() { return g_count; }

int32_t key_read() {
  key_queue_lock();
  int32_t state = 0;
  const int32_t index = key_queue_next(&state);
  // Unlocking drops the events behind the first one.
  key_queue_unlock();
  if (index == 0) return 0;
  // A press gives the layout's code and a release the plain index: key 30 in language 1 reads as
  // 0x41, then as 30.
  if (state == kKeyPressed) return static_cast<int16_t>(language_key_code(index));
  return index;
}

int32_t key_read_press() {
  key_queue_lock();
  int32_t state = 0, index;
  while ((index = key_queue_next(&state)) != 0 && state != kKeyPressed) {
  }
  key_queue_unlock();
  return index ? static_cast<int16_t>(language_key_code(index)) : 0;
}

void key_flush() {
  // key_read empties the queue, so another round finds something only if a key changed in between.
  while (key_read() != 0) {
  }
  mouse_ring_clear();
}
