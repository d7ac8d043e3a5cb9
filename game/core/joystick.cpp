// The two analogue sticks of the game port, read by counting port reads
// while each axis one-shot runs.
#include <algorithm>

#include "game/core/input.h"
#include "platform/dos.h"

namespace {

constexpr uint16_t kGamePort = 0x201;

int32_t g_counts[4];        // A x, A y, B x, B y
int32_t g_buttons[2];       // stick A (4 bits), stick B (2 bits)
int32_t g_presence = 0;     // bit 0 stick A, bit 1 stick B
int32_t g_timeout = 0xFFFF;
JoystickCalibration g_calibration[2];

bool in_range(int32_t count) { return count >= 1 && count <= 0xFFFE; }

}  // namespace

int32_t joystick_detect() {
  joystick_find();
  return 1;
}

int32_t joystick_close() { return 1; }

int32_t joystick_find() {
  g_timeout = 0xFFFF;
  g_presence = 3;
  joystick_port_read();
  g_presence = 0;
  int32_t m = 0;
  if (in_range(g_counts[0]) && in_range(g_counts[1])) {
    g_presence |= 1;
    m = std::max(g_counts[0], g_counts[1]);
  }
  if (in_range(g_counts[2]) && in_range(g_counts[3])) {
    g_presence |= 2;
    m = std::max({m, g_counts[2], g_counts[3]});
  }
  g_timeout = 4 * m;
  return g_presence;
}

int32_t joystick_present() { return g_presence & 3; }

void joystick_poll(int32_t) { joystick_port_read(); }

void joystick_port_read() {
  const uint32_t flags = host_save_flags();
  host_cli();
  outp(kGamePort, 0);
  if (g_presence & 3) {
    uint8_t mask = 0;
    if (g_presence & 1) {
      mask |= 3;
      g_counts[0] = g_counts[1] = 0;
    }
    if (g_presence & 2) {
      mask |= 12;
      g_counts[2] = g_counts[3] = 0;
    }
    uint8_t byte = 0xFF;
    for (int32_t i = 0; i <= g_timeout; ++i) {
      byte = inp(kGamePort);
      if (!(byte & mask)) break;
      for (int32_t axis = 0; axis < 4; ++axis) g_counts[axis] += (byte >> axis) & 1;
    }
    g_buttons[0] = (~byte >> 4) & 15;
    g_buttons[1] = (~byte >> 6) & 3;
  }
  host_restore_flags(flags);
}

int32_t joystick_raw(int32_t stick, int32_t* x, int32_t* y, int32_t* buttons) {
  const int32_t s = stick & 1;
  if (x) *x = g_counts[2 * s];
  if (y) *y = g_counts[2 * s + 1];
  if (buttons) *buttons = g_buttons[s];
  return g_buttons[s];
}

void joystick_read(int32_t stick, float* x, float* y, int32_t* buttons) {
  const int32_t s = stick & 1;
  const JoystickCalibration& c = g_calibration[s];
  const auto axis = [](int32_t count, int32_t minimum, float scale) {
    const float v = static_cast<float>(count - minimum) * scale - 1.0f;
    // A NaN (never stored by the settings reader) reads as the centre.
    return v >= -1.0f ? std::min(v, 1.0f) : (v < -1.0f ? -1.0f : 0.0f);
  };
  if (buttons) *buttons = g_buttons[s];
  if (x) *x = axis(g_counts[2 * s], c.x_min, c.x_scale);
  if (y) *y = axis(g_counts[2 * s + 1], c.y_min, c.y_scale);
}

JoystickCalibration* joystick_calibration(int32_t stick) { return &g_calibration[stick & 1]; }

void joystick_calibration_init(JoystickCalibration* record) { *record = JoystickCalibration{}; }

int32_t joystick_calibration_reset(int32_t stick) {
  if (!(g_presence & (1 << (stick & 1)))) return 0;
  joystick_calibration_init(&g_calibration[stick & 1]);
  return 1;
}

void joystick_calibration_sample(int32_t stick) {
  joystick_port_read();
  const int32_t s = stick & 1;
  JoystickCalibration& c = g_calibration[s];
  c.x_min = std::min(c.x_min, g_counts[2 * s]);
  c.x_max = std::max(c.x_max, g_counts[2 * s]);
  c.y_min = std::min(c.y_min, g_counts[2 * s + 1]);
  c.y_max = std::max(c.y_max, g_counts[2 * s + 1]);
}

void joystick_calibration_finish(int32_t stick) {
  JoystickCalibration& c = g_calibration[stick & 1];
  // An axis that was never moved (maximum not above minimum) keeps its
  // scale: a division by zero or a negative range would send the stick to
  // one end.
  if (c.x_max > c.x_min) c.x_scale = 2.0f / static_cast<float>(c.x_max - c.x_min);
  if (c.y_max > c.y_min) c.y_scale = 2.0f / static_cast<float>(c.y_max - c.y_min);
}

int32_t joystick_timeout() { return g_timeout; }
