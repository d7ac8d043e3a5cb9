/*
 * Implements a device whose buffer, drawing and palette slots append events to one global log,
 * while fills, tile copies and palette calls also do their work in memory.
 * zt_recording_device_entry fills the slots, the library calls them, and tests then read the log,
 * the palette shadow and the raster pixels. A camera's deviceData points to a record of the pixels
 * that the device must free. Log, palette and refusal switch are shared by the whole process, so
 * ZtRecordingTest resets them before each test.
 */
#include "tests/support/recording_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt/core/camera.h"
#include "zt/core/device.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/raster.h"
#include "zt/dos/projection.h"

namespace {

std::vector<ZtRecEvent> g_log;
uint8_t g_palette[256 * 4];
bool g_refuse_buffers = false;

// query hands out the address of this object, so it has to live as long as the program.
const ZtDeviceCaps kCaps = {
    .name = "RecordingDevice",
    .infoA = 1,
    .infoB = 2,
    .infoC = 0,
    .infoD = 0,
    .depth = 8,
    .depthBufferBits = 16,
    .textureSize = 128,
    .capacityValue = 0,
    .features = 0,
    .maskSet1 = {},
    .maskSet2 = {},
};

// What the device keeps per camera (in its deviceData word).
struct CameraRecord {
  uint8_t* ownPixels;  // pixels the device allocated, or null
};

void log_event(ZtRecEvent e) { g_log.push_back(std::move(e)); }

ZtRecEvent event(ZtRecKind kind, ZtCamera* camera, ZtRect rect = {0, 0, 0, 0}, int32_t x = 0, int32_t y = 0,
                 void* target = nullptr) {
  ZtRecEvent e;
  e.kind = kind;
  e.camera = camera;
  e.rect = rect;
  e.x = x;
  e.y = y;
  e.target = target;
  return e;
}

// Logs first, so a refused camera shows in the log too. Pixels are allocated only for a raster
// that has none; with a caller's pixels ownPixels stays null from calloc, which tells
// buffers_destroy to leave them alone. A return of 0 leaves nothing allocated.
int32_t buffers_create(ZtCamera* camera, int32_t width, int32_t height) {
  log_event(event(ZtRecKind::BuffersCreate, camera, {0, 0, 0, 0}, width, height));
  if (g_refuse_buffers) return 0;
  auto* record = static_cast<CameraRecord*>(std::calloc(1, sizeof(CameraRecord)));
  if (!record) return 0;
  ZtRaster* raster = camera->raster;
  if (raster && !raster->pixels && width > 0 && height > 0) {
    // Rounds up to a multiple of 4: a width of 5 gives 8, and 320 stays 320.
    int32_t stride = (width + 3) & ~3;
    auto* pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stride) * height, 1));
    if (!pixels) {
      std::free(record);
      return 0;
    }
    raster->pixels = pixels;
    raster->width = width;
    raster->height = height;
    raster->depth = 8;
    raster->stride = stride;
    record->ownPixels = pixels;
  } else if (raster && !raster->pixels) {
    // Reached when either size is not positive: no pixels are made and negative sizes become 0, so
    // -5 by 10 is stored as 0 by 10.
    raster->width = width > 0 ? width : 0;
    raster->height = height > 0 ? height : 0;
  }
  // Stored last, so a failed creation leaves the camera's deviceData as it was.
  camera->deviceData = reinterpret_cast<ZtUserData>(record);
  return 1;
}

void buffers_destroy(ZtCamera* camera) {
  log_event(event(ZtRecKind::BuffersDestroy, camera));
  auto* record = reinterpret_cast<CameraRecord*>(camera->deviceData);
  // The zero stored at the end of this function makes a second call stop here, with only its event
  // logged.
  if (!record) return;
  if (record->ownPixels) {
    // Clears the raster's pointer only while it still names the device's block; pixels put there
    // since then are not the device's to drop.
    if (camera->raster && camera->raster->pixels == record->ownPixels) camera->raster->pixels = nullptr;
    std::free(record->ownPixels);
  }
  std::free(record);
  camera->deviceData = 0;
}

void begin_update(ZtCamera* camera) { log_event(event(ZtRecKind::BeginUpdate, camera)); }
void end_update(ZtCamera* camera) { log_event(event(ZtRecKind::EndUpdate, camera)); }

// The part of a viewport rectangle that lies inside the raster, as raster
// coordinates; false when none does.
bool raster_rect(const ZtCamera* camera, const ZtRect& r, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  const ZtRaster* raster = camera->raster;
  if (!raster || !raster->pixels || raster->depth != 8) return false;
  // Summed in 64 bits, so that large viewport offsets and rectangles cannot overflow.
  int64_t ax = int64_t{camera->viewportX} + r.x, ay = int64_t{camera->viewportY} + r.y;
  // The far edge is taken before the near edge is cut to 0. With viewportX 10, x -20 and width 50,
  // ax is -10 and bx 40, so columns 0 to 39 remain; cutting first would give 50.
  int64_t bx = ax + r.width, by = ay + r.height;
  if (ax < 0) ax = 0;
  if (ay < 0) ay = 0;
  if (bx > raster->width) bx = raster->width;
  if (by > raster->height) by = raster->height;
  // The far edges are exclusive, so equal edges mean no pixels; negative widths and heights end
  // here too.
  if (bx <= ax || by <= ay) return false;
  *x0 = static_cast<int32_t>(ax);
  *y0 = static_cast<int32_t>(ay);
  *x1 = static_cast<int32_t>(bx);
  *y1 = static_cast<int32_t>(by);
  return true;
}

void fill_rect(ZtCamera* camera, const ZtRect* rect) {
  // The log keeps the rectangle as asked for, before any cutting, even when no pixel changes.
  log_event(event(ZtRecKind::Fill, camera, *rect));
  int32_t x0, y0, x1, y1;
  if (!raster_rect(camera, *rect, &x0, &y0, &x1, &y1)) return;
  ZtRaster* raster = camera->raster;
  // Goes row by row because the stride can be wider than the rectangle. An 8-bit pixel takes only
  // the low byte of backPixel: 0x1234 fills with 0x34.
  for (int32_t y = y0; y < y1; ++y)
    std::memset(raster->pixels + static_cast<size_t>(y) * raster->stride + x0, camera->backPixel & 0xFF,
                static_cast<size_t>(x1 - x0));
}

// Tests source against backdrop and destination against raster pixel by pixel, so a tile may hang
// over any edge of either. With viewportY 0, y -2 and height 4, rows 0 and 1 are skipped and rows
// 2 and 3 land on raster rows 0 and 1.
void tile_copy(ZtCamera* camera, const ZtRect* source, int32_t x, int32_t y) {
  log_event(event(ZtRecKind::TileCopy, camera, *source, x, y));
  const ZtRaster* image = camera->backdrop;
  ZtRaster* raster = camera->raster;
  if (!image || !image->pixels || image->depth != 8 || !raster || !raster->pixels) return;
  for (int32_t row = 0; row < source->height; ++row) {
    int32_t sy = source->y + row;
    int32_t dy = camera->viewportY + y + row;
    if (sy < 0 || sy >= image->height || dy < 0 || dy >= raster->height) continue;
    for (int32_t col = 0; col < source->width; ++col) {
      int32_t sx = source->x + col;
      int32_t dx = camera->viewportX + x + col;
      if (sx < 0 || sx >= image->width || dx < 0 || dx >= raster->width) continue;
      raster->pixels[static_cast<size_t>(dy) * raster->stride + dx] =
          image->pixels[static_cast<size_t>(sy) * image->stride + sx];
    }
  }
}

// The device keeps no depth values, so the event is the whole effect; the slot gets no camera,
// hence the null.
void depth_clear(const ZtRect* rect) { log_event(event(ZtRecKind::DepthClear, nullptr, *rect)); }

void show(ZtCamera* camera, const ZtRect* rect, void* target) {
  log_event(event(ZtRecKind::Show, camera, *rect, 0, 0, target));
}

void refresh(ZtCamera* camera) { log_event(event(ZtRecKind::Refresh, camera)); }

int32_t palette_set(int32_t first, int32_t count, const uint8_t* entries) {
  ZtRecEvent e = event(ZtRecKind::PaletteSet, nullptr, {0, 0, 0, 0}, first, count);
  // The range may end exactly at 256: first 250 with count 6 passes, count 7 is refused. Null
  // entries pass only with a count of 0. A refused call is still logged, but without bytes.
  bool ok = first >= 0 && count >= 0 && first + count <= 256 && (count == 0 || entries);
  if (ok && count > 0) {
    e.bytes.assign(entries, entries + static_cast<size_t>(count) * 4);
    std::memcpy(g_palette + first * 4, entries, static_cast<size_t>(count) * 4);
  }
  log_event(std::move(e));
  return ok ? 1 : 0;
}

int32_t palette_get(int32_t first, int32_t count, uint8_t* buffer) {
  log_event(event(ZtRecKind::PaletteGet, nullptr, {0, 0, 0, 0}, first, count));
  // Unlike palette_set, this refuses a null buffer even for a count of 0.
  if (first < 0 || count < 0 || first + count > 256 || !buffer) return 0;
  std::memcpy(buffer, g_palette + first * 4, static_cast<size_t>(count) * 4);
  return 1;
}

void project(ZtVertex* vertices, int32_t count, const ZtMatrix* transform, ZtCamera* camera, int32_t mode) {
  log_event(event(ZtRecKind::Project, camera, {0, 0, 0, 0}, count, mode));
  zt_vertices_project(vertices, count, transform, camera, mode);
}

// Masks each 16-bit channel to its high byte and then shifts it into place: 0x1234, 0x5678, 0x9ABC
// give 0x12569A00.
uint32_t colour_to_pixel(int32_t red, int32_t green, int32_t blue) {
  auto channel = [](int32_t c) { return static_cast<uint32_t>(c) & 0xFF00u; };
  return channel(red) << 16 | channel(green) << 8 | channel(blue);
}

// Undoes colour_to_pixel except for the low bytes lost there: 0x12569A00 gives 0x1200, 0x5600,
// 0x9A00.
void pixel_to_colour(uint32_t pixel, int32_t* rgb) {
  rgb[0] = static_cast<int32_t>((pixel >> 16) & 0xFF00u);
  rgb[1] = static_cast<int32_t>((pixel >> 8) & 0xFF00u);
  rgb[2] = static_cast<int32_t>(pixel & 0xFF00u);
}

// For example 255, 128, 64 gives 7 << 5 | 4 << 2 | 1, which is 241.
uint32_t rgb_to_pixel(const uint8_t* rgb) {
  return static_cast<uint32_t>((rgb[0] >> 5) << 5 | (rgb[1] >> 5) << 2 | rgb[2] >> 6);
}

void release_nothing(ZtDevice*) {}
void raster_nothing(ZtRaster*) {}
int32_t can_open(ZtDevice*, void*, int32_t, ZtDeviceOption*) { return 1; }
int32_t close_device(ZtDevice*) { return 1; }

// Marks the option with id 1 as accepted and leaves others unmarked; opening succeeds either way.
// The flag is masked off before comparing, so an option marked earlier still matches.
int32_t open_device(ZtDevice*, void*, int32_t count, ZtDeviceOption* options) {
  for (int32_t i = 0; options && i < count; ++i) {
    auto id = static_cast<uint32_t>(options[i].id);
    if ((id & ~kZtOptionAccepted) == 1) options[i].id = static_cast<int32_t>(id | kZtOptionAccepted);
  }
  return 1;
}

int32_t query(int32_t code, void* buffer, int32_t size) {
  // The buffer receives a pointer to the capabilities, not the structure, so its size need only
  // cover a pointer.
  if (code == kZtQueryCaps && buffer && size >= static_cast<int32_t>(sizeof(const ZtDeviceCaps*))) {
    const ZtDeviceCaps* caps = &kCaps;
    std::memcpy(buffer, &caps, sizeof caps);
    return 1;
  }
  return 0;
}

ZtRaster* image_copy(ZtCamera*, ZtRaster* raster) { return raster; }

}  // namespace

std::vector<ZtRecEvent>& zt_recording_log() { return g_log; }

// Returns copies, which stay valid when the log grows or is cleared, unlike references into
// zt_recording_log.
std::vector<ZtRecEvent> zt_recording_events(ZtRecKind kind) {
  std::vector<ZtRecEvent> out;
  for (const ZtRecEvent& e : g_log)
    if (e.kind == kind) out.push_back(e);
  return out;
}

std::vector<ZtRect> zt_recording_rects(ZtRecKind kind) {
  std::vector<ZtRect> out;
  for (const ZtRecEvent& e : g_log)
    if (e.kind == kind) out.push_back(e.rect);
  return out;
}

void zt_recording_clear() { g_log.clear(); }

uint8_t* zt_recording_palette() { return g_palette; }

void zt_recording_refuse_buffers(bool refuse) { g_refuse_buffers = refuse; }

// Leaves the renderers and depthRenderers tables alone; zt_recording_renderers_install fills those
// afterwards.
int32_t zt_recording_device_entry(ZtDevice* device) {
  device->depth = 8;
  device->maxValue = 255;
  device->maxPolygonVertices = 32;
  device->textureWidth = kCaps.textureSize;
  device->frameHeight = kCaps.textureSize;
  device->flags = 0;
  device->cameraBuffersCreate = buffers_create;
  device->cameraBuffersDestroy = buffers_destroy;
  device->beginUpdate = begin_update;
  device->fillRect = fill_rect;
  device->backdropTileCopy = tile_copy;
  device->depthClearRect = depth_clear;
  device->clumpRenderHook = nullptr;
  device->cameraImageCopy = image_copy;
  device->endUpdate = end_update;
  device->cameraShow = show;
  device->deviceRelease = release_nothing;
  device->colourToPixel = colour_to_pixel;
  device->pixelToColour = pixel_to_colour;
  device->deviceQuery = query;
  device->rasterDestroy = raster_nothing;
  device->paletteSet = palette_set;
  device->paletteGet = palette_get;
  device->cameraRefresh = refresh;
  device->rgbToPixel = rgb_to_pixel;
  device->deviceOpen = open_device;
  device->deviceCanOpen = can_open;
  device->deviceClose = close_device;
  device->verticesProject = project;
  return 1;
}

void ZtRecordingTest::SetUp() {
  ZtTest::SetUp();
  // A failed ASSERT in the base only returns from the base, so it has to be checked here before
  // the library is used.
  if (HasFatalFailure()) return;
  zt_recording_refuse_buffers(false);
  std::memset(g_palette, 0, sizeof g_palette);
  ASSERT_EQ(zt_device_install(zt_recording_device_entry), 1);
  ZtMaterialStackPush();
  ZtMaterialStackPop();
  // Drops what the install and the warm-up logged, so a test's log starts with its own calls.
  zt_recording_clear();
  pool_baseline_ = zt_test_pool_counts();
}

void ZtRecordingTest::TearDown() {
  // Runs before the clearing, so events caused by the base teardown are dropped as well.
  ZtTest::TearDown();
  zt_recording_clear();
  zt_recording_refuse_buffers(false);
}

std::string zt_rect_text(const ZtRect& r) {
  // Four 32-bit numbers take at most 44 characters and the punctuation 8, so 64 always suffices.
  char text[64];
  std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", static_cast<int>(r.x), static_cast<int>(r.y),
                static_cast<int>(r.width), static_cast<int>(r.height));
  return text;
}

// GoogleTest finds this by argument lookup and uses it to print rectangles in failure messages.
void PrintTo(const ZtRect& r, std::ostream* os) { *os << zt_rect_text(r); }
