// The mouse driver (INT 33h): the functions the program calls, and the
// interrupt-time calls of its event handler.
//
// Mouse hardware input (from the SDL window, scripts or tests) waits in a
// queue in time order. At an interrupt point each due input becomes a motion
// event (when it moved) and then a button event (when a button changed), each
// one call of the handler, so motion is never merged across a button change.
// The mickey counters handed to the handler run on in 16 bits and wrap, as a
// DOS driver's do.

#include <deque>
#include <iterator>

#include "platform/dos.h"
#include "platform/host_internal.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kMaxX = 639;  // the driver's own coordinate range
constexpr int32_t kMaxY = 199;
constexpr uint16_t kRatioX = 8;  // default mickeys per 8 pixels
constexpr uint16_t kRatioY = 16;

struct Input {
  uint64_t at;
  int32_t dx;
  int32_t dy;
  uint8_t buttons;
};

struct Mouse {
  std::deque<Input> queue;
  HostMouseHandler handler = nullptr;
  uint16_t mask = 0;
  uint16_t si = 0;  // running mickey counters
  uint16_t di = 0;
  uint8_t buttons = 0;  // bit 0 left, 1 right, 2 middle
  int32_t x = 320;
  int32_t y = 100;
  int64_t rest_x = 0;  // mickeys x 8 not yet turned into pixels
  int64_t rest_y = 0;
  uint16_t ratio_x = kRatioX;
  uint16_t ratio_y = kRatioY;
};

Mouse m;

void driver_reset() {
  m.handler = nullptr;
  m.mask = 0;
  m.si = m.di = 0;
  m.x = 320;
  m.y = 100;
  m.rest_x = m.rest_y = 0;
  m.ratio_x = kRatioX;
  m.ratio_y = kRatioY;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Moves the driver's own pointer by mickeys through the mickey ratio.
int32_t pointer_step(int64_t* rest, int32_t mickeys, uint16_t ratio) {
  *rest += static_cast<int64_t>(mickeys) * 8;
  int64_t step = *rest / ratio;
  *rest -= step * ratio;
  if (step > 0x10000) step = 0x10000;
  if (step < -0x10000) step = -0x10000;
  return static_cast<int32_t>(step);
}

void call_handler(uint16_t events) {
  uint16_t ax = events & m.mask;
  if (!ax || !m.handler) return;
  HostMouseRegs r;
  r.ax = ax;
  r.bx = m.buttons;
  r.cx = static_cast<uint16_t>(m.x);
  r.dx = static_cast<uint16_t>(m.y);
  r.si = static_cast<int16_t>(m.si);
  r.di = static_cast<int16_t>(m.di);
  m.handler(r);
}

uint64_t source_next_due() { return m.queue.empty() ? HOST_NEVER : m.queue.front().at; }

void source_deliver() {
  if (m.queue.empty()) return;
  Input in = m.queue.front();
  m.queue.pop_front();
  if (in.dx || in.dy) {
    m.si = static_cast<uint16_t>(m.si + static_cast<uint32_t>(in.dx));
    m.di = static_cast<uint16_t>(m.di + static_cast<uint32_t>(in.dy));
    m.x = clamp(m.x + pointer_step(&m.rest_x, in.dx, m.ratio_x), 0, kMaxX);
    m.y = clamp(m.y + pointer_step(&m.rest_y, in.dy, m.ratio_y), 0, kMaxY);
    call_handler(0x01);
  }
  uint8_t now = in.buttons & 7;
  uint8_t changed = now ^ m.buttons;
  if (changed) {
    uint16_t events = 0;
    for (int b = 0; b < 3; ++b) {
      if (!(changed & (1 << b))) continue;
      events |= (now & (1 << b)) ? (1u << (1 + 2 * b)) : (1u << (2 + 2 * b));
    }
    m.buttons = now;
    call_handler(events);
  }
}

void source_reset() {
  m.queue.clear();
  m.buttons = 0;
  driver_reset();
}

const HostEventSource kMouseSource = {"mouse", source_next_due, source_deliver, source_reset};

bool present() { return !(host_core_injected() & HOST_INJECT_NO_MOUSE); }

}  // namespace

const HostEventSource* host_mouse_source() { return &kMouseSource; }

bool host_mouse_handler_installed() { return m.handler && m.mask; }

void host_mouse_input(int32_t dx, int32_t dy, uint8_t buttons, uint64_t at_ns) {
  host_core_ensure();
  if (!present()) return;
  auto it = m.queue.end();
  while (it != m.queue.begin() && std::prev(it)->at > at_ns) --it;
  m.queue.insert(it, Input{at_ns, dx, dy, buttons});
}

uint16_t host_mouse_reset(uint16_t* buttons) {
  host_interrupt_point();
  if (!present()) {
    if (buttons) *buttons = 0;
    return 0;
  }
  driver_reset();
  if (buttons) *buttons = 3;
  return 0xFFFF;
}

void host_mouse_hide() { host_interrupt_point(); }

void host_mouse_mickey_ratio(uint16_t cx, uint16_t dx) {
  host_interrupt_point();
  if (!present()) return;
  if (cx) m.ratio_x = cx;
  if (dx) m.ratio_y = dx;
}

void host_mouse_handler_set(uint16_t mask, HostMouseHandler handler) {
  host_interrupt_point();
  if (!present()) return;
  m.handler = handler;
  m.mask = handler ? mask : 0;
}

void host_mouse_position(uint16_t* bx, uint16_t* cx, uint16_t* dx) {
  host_interrupt_point();
  bool p = present();
  if (bx) *bx = p ? m.buttons : 0;
  if (cx) *cx = p ? static_cast<uint16_t>(m.x) : 0;
  if (dx) *dx = p ? static_cast<uint16_t>(m.y) : 0;
}
