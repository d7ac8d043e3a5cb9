// The recording test device: a library device that logs what the library
// asks of it, with the display device's own vertex projection in its
// projection slot.
//
// It is 8 bits deep and single-buffered unless a test sets bit 0 of
// zt_globals->device.flags before making cameras. Cameras created without a
// raster get heap pixels (stride rounded to 4 bytes) that the device frees
// when the camera goes; cameras over a caller raster draw into it. Fills
// write the camera's background pixel and backdrop tile copies copy 8-bit
// backdrop pixels, both at the viewport's origin and cut to the raster, so
// tests can look at pixels as well as at the log.
//
// Colours: a device colour value keeps the high byte of each 16-bit channel
// (red in bits 24..31, green 16..23, blue 8..15), as the null device does;
// rgbToPixel answers the 3:3:2 index (r >> 5) << 5 | (g >> 5) << 2 | b >> 6.
// The palette is a 256-entry shadow of 4-byte entries; set and get refuse a
// range outside it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/types.h"

struct ZtCamera;
struct ZtDevice;

enum class ZtRecKind {
  BuffersCreate,   // camera, x = width, y = height
  BuffersDestroy,  // camera
  BeginUpdate,     // camera
  EndUpdate,       // camera
  Fill,            // camera, rect
  TileCopy,        // camera, rect = source rectangle in the backdrop, x, y = destination
  DepthClear,      // rect
  Show,            // camera, rect, target
  PaletteSet,      // x = first, y = count, bytes = the entries
  PaletteGet,      // x = first, y = count
  Refresh,         // camera
  Project,         // camera, x = count, y = mode
};

struct ZtRecEvent {
  ZtRecKind kind = ZtRecKind::Project;
  ZtCamera* camera = nullptr;
  ZtRect rect = {0, 0, 0, 0};
  int32_t x = 0;
  int32_t y = 0;
  void* target = nullptr;
  std::vector<uint8_t> bytes;
};

// The device's log, oldest first.
std::vector<ZtRecEvent>& zt_recording_log();
// The events of one kind, in order.
std::vector<ZtRecEvent> zt_recording_events(ZtRecKind kind);
// The rectangles of the events of one kind, in order.
std::vector<ZtRect> zt_recording_rects(ZtRecKind kind);
void zt_recording_clear();
// The device's palette shadow: 256 entries of r, g, b, spare.
uint8_t* zt_recording_palette();
// When set, cameraBuffersCreate refuses every camera.
void zt_recording_refuse_buffers(bool refuse);

// The device entry (for zt_device_install).
int32_t zt_recording_device_entry(ZtDevice* device);

// The shared fixture with the recording device installed in place of the
// null device (the library and its device stay open as ZtTest leaves them).
// The material stack is warmed up before the pool baseline is retaken, so
// that the material a background colour borrows from the stack does not
// count as a leak.
class ZtRecordingTest : public ZtTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Rectangles in test expectations.
inline bool operator==(const ZtRect& a, const ZtRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
std::string zt_rect_text(const ZtRect& r);
void PrintTo(const ZtRect& r, std::ostream* os);
