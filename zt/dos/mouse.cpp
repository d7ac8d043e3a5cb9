// The mouse event handler and the mouse state it keeps.

#include "zt/dos/mouse.h"

#include <algorithm>
#include <cstring>

ZtMouseState zt_mouse_state = {};

namespace {

ZtMouseState& m = zt_mouse_state;

int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// v << s for s > 0, v >> -s for s < 0 (arithmetic), saturated to 32 bits.
int64_t shift_by(int64_t v, int32_t s) {
  s = std::clamp(s, -40, 40);
  if (s >= 0) return std::clamp<int64_t>(v * (int64_t{1} << s), INT64_MIN / 2, INT64_MAX / 2);
  return v >> -s;
}

int32_t clamp_to(int64_t v, int64_t low, int64_t extent) {
  int64_t high = low + extent;
  if (v > high) v = high;
  if (v < low) v = low;
  return saturate(v);
}

void internal_bounds_update() {
  const int32_t s = m.scaleShift;
  m.internalBounds = {saturate(shift_by(m.bounds.x, s)), saturate(shift_by(m.bounds.y, s)),
                      saturate(shift_by(m.bounds.width, s)), saturate(shift_by(m.bounds.height, s))};
}

void position_clamp() {
  const ZtRect& b = m.internalBounds;
  m.x = clamp_to(m.x, b.x, b.width);
  m.y = clamp_to(m.y, b.y, b.height);
}

}  // namespace

void zt_mouse_event_handler(const HostMouseRegs& regs) {
  const int32_t ax = regs.ax;
  // Pressed events (bits 1, 3, 5) set their button bit; the matching
  // released events (bits 2, 4, 6) clear it.
  m.buttons = (m.buttons & ~((ax >> 1) & 0xAA)) | (ax & 0xAA);
  if (!m.seenFirstEvent) {
    m.seenFirstEvent = 1;
    m.lastSi = regs.si;
    m.lastDi = regs.di;
    m.countH = regs.si;
    m.countV = regs.di;
    m.lastH = saturate(m.countH >> 1);
    m.lastV = saturate(m.countV);
    return;
  }
  m.countH += static_cast<int16_t>(static_cast<uint16_t>(regs.si - m.lastSi));
  m.countV += static_cast<int16_t>(static_cast<uint16_t>(regs.di - m.lastDi));
  m.lastSi = regs.si;
  m.lastDi = regs.di;
  // Horizontal counts are halved: 10 mickeys move 5 units.
  int64_t h = m.countH >> 1;
  int64_t v = m.countV;
  int64_t dx = h - m.lastH;
  int64_t dy = v - m.lastV;
  m.motionX = static_cast<int32_t>(static_cast<uint32_t>(m.motionX) + static_cast<uint32_t>(dx));
  m.motionY = static_cast<int32_t>(static_cast<uint32_t>(m.motionY) + static_cast<uint32_t>(dy));
  const ZtRect& b = m.internalBounds;
  m.x = clamp_to(int64_t{m.x} + dx, b.x, b.width);
  m.y = clamp_to(int64_t{m.y} + dy, b.y, b.height);
  // Keep the running counts small; only their differences matter. The
  // horizontal one moves by an even amount so that its halving is kept.
  if (m.countH > (int64_t{1} << 30) || m.countH < -(int64_t{1} << 30)) {
    int64_t k = m.countH / 2;
    m.countH -= 2 * k;
    h -= k;
  }
  if (m.countV > (int64_t{1} << 30) || m.countV < -(int64_t{1} << 30)) {
    v -= m.countV;
    m.countV = 0;
  }
  m.lastH = saturate(h);
  m.lastV = saturate(v);
}

int32_t zt_mouse_install() {
  uint16_t buttons = 0;
  if (host_mouse_reset(&buttons) != 0xFFFF) return 0;
  host_mouse_hide();
  host_mouse_mickey_ratio(4, 8);
  HostMouseHandler handler = zt_mouse_event_handler;
  if (!host_dpmi_lock(&zt_mouse_state, sizeof zt_mouse_state) ||
      !host_dpmi_lock(reinterpret_cast<const void*>(handler), 256))
    return 0;
  host_mouse_handler_set(0x7F, handler);
  uint32_t flags = host_save_flags();
  host_cli();
  m = ZtMouseState{};
  host_restore_flags(flags);
  zt_mouse_scale_set(0);
  return 1;
}

int32_t zt_mouse_remove() {
  uint16_t buttons = 0;
  return host_mouse_reset(&buttons) == 0xFFFF ? 1 : 0;
}

void zt_mouse_scale_set(int32_t shift) {
  int32_t change = shift - m.scaleShift;
  m.x = saturate(shift_by(m.x, change));
  m.y = saturate(shift_by(m.y, change));
  m.scaleShift = shift;
  internal_bounds_update();
}

void zt_mouse_position_set(int32_t x, int32_t y) {
  m.x = saturate(shift_by(x, m.scaleShift));
  m.y = saturate(shift_by(y, m.scaleShift));
  internal_bounds_update();
  position_clamp();
}

void zt_mouse_bounds_set(const ZtRect* rect) {
  if (!rect) return;
  m.bounds = *rect;
  internal_bounds_update();
}

void zt_mouse_position_read(int32_t* x, int32_t* y, int32_t* buttons) {
  if (x) *x = saturate(shift_by(m.x, -m.scaleShift));
  if (y) *y = saturate(shift_by(m.y, -m.scaleShift));
  if (buttons) *buttons = m.buttons;
}

void ZtMouseMotionRead(int32_t* dx, int32_t* dy, int32_t* buttons) {
  // The handler runs at interrupt points: with interrupts off none can come
  // between the read and the clear.
  uint32_t flags = host_save_flags();
  host_cli();
  int32_t mx = m.motionX, my = m.motionY, b = m.buttons;
  m.motionX = 0;
  m.motionY = 0;
  host_restore_flags(flags);
  if (dx) *dx = mx;
  if (dy) *dy = my;
  if (buttons) *buttons = b;
}
