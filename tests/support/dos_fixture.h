// The "DOS" display device on the headless host: the shared fixture with the
// null device replaced by the real DOS device, opened at 320 x 200 x 8 on
// the video profile the test names (VBE 2.0 with a linear frame buffer by
// default). The pool baseline is taken again once the device is open.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "tests/support/fixture.h"
#include "zt/core/device.h"
#include "zt/dos/dos_device.h"

class ZtDosTest : public ZtTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Closes the device in use and opens `name` afresh on `kind`, with the
  // failures `inject` and the options given; the pool baseline follows.
  // False when the load or the open fails (the device is then loaded but
  // not open, or not loaded).
  bool reopen(const char* name, HostVideoKind kind = HOST_VIDEO_VESA20_LINEAR, uint32_t inject = 0,
              int32_t count = 0, ZtDeviceOption* options = nullptr, int32_t* failure = nullptr);
  // Closes and releases the device in use, leaving none open.
  void close_device();
  // Takes the pool baseline again (after a test changed what is allocated
  // for the rest of its run, such as a loaded font).
  void rebase();

  // The visible page's pixels and pitch (null in text mode).
  uint8_t* screen() const;
  int32_t pitch() const;
  uint8_t pixel(int32_t x, int32_t y) const { return screen()[static_cast<int64_t>(y) * pitch() + x]; }

  // Control and query shorthands on the current device.
  int32_t control(int32_t code, int32_t value = 0, void* buffer = nullptr, int32_t size = 0);
  int32_t query_word(int32_t code, bool* ok = nullptr);
};
