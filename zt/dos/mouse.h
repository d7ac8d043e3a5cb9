// The mouse: the program's own event handler in the mouse driver, the button
// state, the motion accumulated since the last read and an absolute position
// clamped to a bounds rectangle.
//
// The handler runs at interrupt time (at the host's interrupt points); it
// writes only `zt_mouse_state`. Positions are kept in internal units, which
// are mickeys (horizontal counts halved); callers see them through the scale
// shift s: position >> s for s > 0, position << -s for s < 0.
//
// Buttons: bit 1 left, bit 3 right, bit 5 middle, set while held.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "zt/core/types.h"

struct ZtMouseState {
  int32_t buttons;
  int32_t scaleShift;
  int32_t lastH;            // halved horizontal and plain vertical count at the last event
  int32_t lastV;
  int32_t seenFirstEvent;
  ZtRect bounds;            // as given, caller units
  ZtRect internalBounds;    // shifted by the scale
  int32_t motionX;          // accumulated since the last motion read, internal units
  int32_t motionY;
  int32_t x;                // position, internal units
  int32_t y;
  // The driver's counters are 16-bit and wrap: the handler follows them by
  // their 16-bit differences in these running counts.
  int16_t lastSi;
  int16_t lastDi;
  int64_t countH;
  int64_t countV;
};

extern ZtMouseState zt_mouse_state;

// Installs the handler (reset, hide the driver's cursor, mickey ratio 4 / 8,
// lock the state and the handler, events 0x7F) and clears the state with
// scale 0 and all bounds 0: every install must be followed by a bounds set.
// 0 when no driver answers the reset or the memory cannot be locked.
int32_t zt_mouse_install();
// Resets the driver, which also removes the handler. 1 when it answered.
int32_t zt_mouse_remove();
void zt_mouse_scale_set(int32_t shift);
// Sets the position (caller units) and clamps it to the bounds; the motion
// and the remembered counters are kept.
void zt_mouse_position_set(int32_t x, int32_t y);
void zt_mouse_bounds_set(const ZtRect* rect);
// Position in caller units and the buttons; any output may be null.
void zt_mouse_position_read(int32_t* x, int32_t* y, int32_t* buttons);
// The motion accumulated since the last read (internal units) and the
// buttons, then the motion is cleared; the handler cannot run between the
// read and the clear. Any output may be null.
void ZtMouseMotionRead(int32_t* dx, int32_t* dy, int32_t* buttons);

// The event handler the driver calls: AX the events, SI and DI the running
// horizontal and vertical mickey counters.
void zt_mouse_event_handler(const HostMouseRegs& regs);
