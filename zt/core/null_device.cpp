// The null device: accepts everything and draws nothing. It serves the
// object-model tests and programs that need the library without a display.

#include <cstring>

#include "zt/core/camera.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/numeric.h"
#include "zt/core/raster.h"
#include "zt/core/vertex.h"

namespace {

// Depth value of the far plane.
constexpr uint32_t kDepthFar = 0x1000000;

// Lives in static storage because query and zt_null_device_caps hand out its address instead of a
// copy, so callers may keep the pointer.
const ZtDeviceCaps kCaps = {
    .name = "NullDevice",
    .infoA = 1,
    .infoB = 2,
    .infoC = 0,
    .infoD = 0,
    .depth = 1,
    .depthBufferBits = 0,
    .textureSize = 1,
    .capacityValue = 0,
    .features = 0,
    .maskSet1 = {},
    .maskSet2 = {},
};

// The camera's raster gets the size and no pixels. A raster that already
// holds pixels (one the caller gave the camera) is left as it is: taking its
// pixels away would lose them.
int32_t buffers_create(ZtCamera* camera, int32_t width, int32_t height) {
  // A null camera or a camera without a raster is no failure: nothing is written and the result is
  // still 1.
  ZtRaster* raster = camera ? camera->raster : nullptr;
  if (raster && !raster->pixels) {
    raster->width = width;
    raster->height = height;
    // With no pixel memory behind the raster, only its width and height carry meaning, so depth
    // and stride are zeroed.
    raster->depth = 0;
    raster->stride = 0;
  }
  return 1;
}

void camera_nothing(ZtCamera*) {}
void fill_nothing(ZtCamera*, const ZtRect*) {}
void tile_nothing(ZtCamera*, const ZtRect*, int32_t, int32_t) {}
void depth_clear_nothing(const ZtRect*) {}
void clump_nothing(ZtClump*) {}
void show_nothing(ZtCamera*, const ZtRect*, void*) {}
void release_nothing(ZtDevice*) {}
void raster_nothing(ZtRaster*) {}

// Only the size is carried over, no pixels and no format. The destination comes back even when
// nothing was copied, so a null destination gives a null result.
ZtRaster* raster_convert(ZtRaster* source, ZtRaster* destination, int32_t) {
  if (source && destination) {
    destination->width = source->width;
    destination->height = source->height;
  }
  return destination;
}

int32_t raster_from_device(ZtUserData, int32_t, ZtRaster*) { return 0; }

ZtRaster* image_copy(ZtCamera*, ZtRaster* raster) { return raster; }

// Device colours keep the high byte of each 16-bit channel: red in bits
// 24..31, green in 16..23, blue in 8..15.
uint32_t colour_to_pixel(int32_t red, int32_t green, int32_t blue) {
  // The mask comes before the shift, so bits outside 8..15 are dropped and cannot spill into a
  // neighbouring channel. Red 0x12FF becomes 0x1200 and lands as 0x12000000; a channel of 0x10000
  // is not clamped but becomes 0.
  auto channel = [](int32_t c) { return static_cast<uint32_t>(c) & 0xFF00u; };
  return channel(red) << 16 | channel(green) << 8 | channel(blue);
}

// Inverse of colour_to_pixel except for the low byte of each channel, which is already gone. Pixel
// 0x12345600 gives 0x1200, 0x3400, 0x5600. Bits 0..7 of the pixel are ignored.
void pixel_to_colour(uint32_t pixel, int32_t* rgb) {
  rgb[0] = static_cast<int32_t>((pixel >> 16) & 0xFF00u);
  rgb[1] = static_cast<int32_t>((pixel >> 8) & 0xFF00u);
  rgb[2] = static_cast<int32_t>(pixel & 0xFF00u);
}

// A plain unsigned sum, so a negative level subtracts and overflow wraps. colour_to_pixel leaves
// bits 0..7 clear, so a level of 0..255 added to its result does not touch the channels, while
// 0x100 raises blue by one step.
uint32_t colour_shade(uint32_t colour, int32_t level) { return colour + static_cast<uint32_t>(level); }

// Answers are copied into the caller's buffer, with 1 for success. The word queries test the size
// before the pointer, so a null buffer of size 0 reports the size error; a refused caps query and
// an unknown code return 0 without setting an error.
int32_t query(int32_t code, void* buffer, int32_t size) {
  switch (code) {
    case kZtQueryDepth:
    case kZtQueryPalettised:
    case kZtQueryPalettedScreen: {
      if (size < 4) {
        ZtErrorSet(ZT_ERR_BUFFER_TOO_SMALL);
        return 0;
      }
      if (!buffer) {
        ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
        return 0;
      }
      // The depth answer has to agree with the depth that zt_null_device_entry stores in the
      // device; both palette questions are answered with 0.
      int32_t word = code == kZtQueryDepth ? 8 : 0;
      std::memcpy(buffer, &word, sizeof word);
      return 1;
    }
    case kZtQueryCaps: {
      // The answer is a pointer: the buffer must hold one.
      if (!buffer || size < static_cast<int32_t>(sizeof(const ZtDeviceCaps*))) return 0;
      const ZtDeviceCaps* caps = &kCaps;
      // Copies the address of the table, not its contents, and memcpy works for a buffer of any
      // alignment.
      std::memcpy(buffer, &caps, sizeof caps);
      return 1;
    }
    default:
      return 0;
  }
}

// Refuses whatever code it gets and passes that code along as the detail of the error.
int32_t control(int32_t code, int32_t, void*, int32_t) {
  ZtErrorSet(ZT_ERR_NULL_DEVICE_CONTROL, code);
  return 0;
}

int32_t palette_set(int32_t, int32_t, const uint8_t*) { return 1; }
// Reports success without writing the output, so the caller's buffer keeps what it held before.
int32_t palette_get(int32_t, int32_t, uint8_t*) { return 1; }
uint32_t rgb_to_pixel(const uint8_t*) { return 1; }

// Accepts the one option every device accepts: id 1.
int32_t device_open(ZtDevice*, void*, int32_t count, ZtDeviceOption* options) {
  for (int32_t i = 0; options && i < count; ++i) {
    auto id = static_cast<uint32_t>(options[i].id);
    // The accepted bit is masked out before the test, so an option marked by an earlier open
    // matches again and stays marked. Options with other ids are left unmarked, which does not
    // make the open fail.
    if ((id & ~kZtOptionAccepted) == 1) options[i].id = static_cast<int32_t>(id | kZtOptionAccepted);
  }
  return 1;
}

int32_t device_can_open(ZtDevice*, void*, int32_t, ZtDeviceOption*) { return 1; }
int32_t device_close(ZtDevice*) { return 1; }

// Every vertex lands on the far plane at the viewport's origin, inside.
void vertices_project(ZtVertex* vertices, int32_t count, const ZtMatrix*, ZtCamera* camera, int32_t) {
  if (!vertices || !camera) return;
  // Computed in double and truncated with saturation: a far depth of 101 with scale 1000 gives
  // 100000, and a product outside int32 gives INT32_MIN instead of an undefined cast. The addition
  // below is unsigned so that it may wrap.
  int32_t depth = zt_trunc_sat((static_cast<double>(camera->depthFar) - 1.0) * static_cast<double>(camera->depthScale));
  uint32_t value = static_cast<uint32_t>(depth) + kDepthFar;
  for (int32_t i = 0; i < count; ++i) {
    ZtVertex& v = vertices[i];
    v.cameraPosition = {0.0f, 0.0f, 1.0f};
    v.screenX = 0;
    v.screenY = 0;
    // Only the outcode bits are cleared; other flags on the vertex must survive projection.
    v.flags = static_cast<uint8_t>(v.flags & ~kZtOutcodeMask);
    v.depth = value;
  }
}

}  // namespace

const ZtDeviceCaps* zt_null_device_caps() { return &kCaps; }

// Fills the device's function table so that the slots set here can be called without a null test.
// The device must not be null, and fields not assigned here keep their earlier values.
int32_t zt_null_device_entry(ZtDevice* device) {
  device->depth = 8;
  device->maxValue = 255;
  device->maxPolygonVertices = 32;
  // Taken from the capability table so that the device and its caps report the same size.
  device->textureWidth = kCaps.textureSize;
  device->frameHeight = 1;
  device->cameraBuffersCreate = buffers_create;
  device->cameraBuffersDestroy = camera_nothing;
  device->beginUpdate = camera_nothing;
  device->fillRect = fill_nothing;
  device->backdropTileCopy = tile_nothing;
  device->depthClearRect = depth_clear_nothing;
  device->clumpRenderHook = clump_nothing;
  device->rasterConvert = raster_convert;
  device->rasterFromDevice = raster_from_device;
  device->cameraImageCopy = image_copy;
  // Both tables are filled for the whole range of render types, so a lookup by type finds a
  // callable renderer with or without depth.
  for (int32_t t = 0; t < kZtRenderTypeCount; ++t) {
    device->renderers[t] = zt_renderer_none;
    device->depthRenderers[t] = zt_renderer_none;
  }
  device->endUpdate = camera_nothing;
  device->cameraShow = show_nothing;
  device->deviceRelease = release_nothing;
  device->colourToPixel = colour_to_pixel;
  device->pixelToColour = pixel_to_colour;
  device->colourShade = colour_shade;
  device->deviceQuery = query;
  device->deviceControl = control;
  device->rasterDestroy = raster_nothing;
  device->paletteSet = palette_set;
  device->paletteGet = palette_get;
  device->cameraRefresh = camera_nothing;
  device->rgbToPixel = rgb_to_pixel;
  device->deviceOpen = device_open;
  device->deviceCanOpen = device_can_open;
  device->deviceClose = device_close;
  device->verticesProject = vertices_project;
  return 1;
}
