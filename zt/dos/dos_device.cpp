// The DOS display device: lookup, entry, open and close, the query and
// control codes of both layers, and the camera, palette and raster slots.

#include "zt/dos/dos_device.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "zt/core/camera.h"
#include "zt/core/library.h"
#include "zt/core/raster.h"
#include "zt/dos/blit.h"
#include "zt/dos/colour.h"
#include "zt/dos/font.h"
#include "zt/dos/mouse.h"
#include "zt/dos/palette.h"
#include "zt/dos/pointer.h"
#include "zt/dos/projection.h"
#include "zt/dos/renderers.h"
#include "zt/dos/vesa.h"

// Drives an 8-bit or 16-bit display, or a plain memory surface, through a table of function slots
// filled in two layers. Lookup resets the mode request, entry probes the hardware and picks a
// mode, and open installs the raster layer, saves three of its slots and puts the device layer
// over them. Query and control codes the upper layer does not know fall through to those saved
// slots. Cameras then get their buffers, begin an update, draw and are shown, either by a copy to
// the screen or by flipping two video pages. The mode request, the depth buffer and the blit
// layer's current screen base are shared by these steps, so their order matters.
ZtDosDepthBuffer zt_dos_depth_buffer = {};

namespace {

// The device module's state: the mode request of the lookup, the options
// and the controls, and what the open did.
struct ZtDosDeviceState {
  // Outlives an open and close pair: the lookup resets most of it, the controls edit it before the
  // open, and zt_dos_mode_request_get hands out its address.
  ZtDosModeRequest mode;
  bool open;             // between a successful open and the close
  bool mouse_installed;  // the mouse handler is in
  // Set by zt_dos_raster_ops_install to the drawing depth; the raster layer's queries and controls
  // go by this and not by mode.depth, which can be 15 while this is 16.
  int32_t raster_depth;  // depth the raster layer was installed with
};

// Starts at raster depth 8, so a raster query made before any install answers as a palettised
// device.
ZtDosDeviceState g_dos = {.mode = {}, .open = false, .mouse_installed = false, .raster_depth = 8};

constexpr int32_t kTextureSize = 128;

// The caps query hands out this record's address, so it has to stay in static storage. Its depth
// is also the depth the entry picks a mode for and the one the memory device is forced to.
const ZtDeviceCaps kCaps = {
    .name = "DOS",
    .infoA = 1,
    .infoB = 2,
    .infoC = 0,
    .infoD = 0,
    .depth = 8,
    .depthBufferBits = 16,
    .textureSize = kTextureSize,
    .capacityValue = 32,
    .features = 0x173,
    .maskSet1 = {3, 3, 0x7B, 0x7B, 0x7B, 0x7B},
    .maskSet2 = {},
};

// Render types whose slots the raster layer empties in both banks.
constexpr int32_t kRasterLayerTypes[] = {0, 1, 4, 5, 8, 9, 12, 13, 14, 15, 20, 21, 22, 23};

// ---------------------------------------------------------------------------
// Buffers of query and control words.

bool fits(const void* buffer, int32_t size, size_t bytes) {
  // The sign is tested before the cast, since a size of -1 would become the largest size_t and
  // pass for a huge buffer.
  return buffer && size >= 0 && static_cast<size_t>(size) >= bytes;
}

// Goes through memcpy because the buffer comes from the application and need not be aligned. The
// index counts words, so word 1 is at byte 4; the caller checks the size first.
int32_t word_at(const void* buffer, int32_t i) {
  int32_t w;
  std::memcpy(&w, static_cast<const uint8_t*>(buffer) + 4 * i, 4);
  return w;
}

void word_put(void* buffer, int32_t i, int32_t w) { std::memcpy(static_cast<uint8_t*>(buffer) + 4 * i, &w, 4); }

// Words 0, 1, ... of the buffer.
void words_put(void* buffer, std::initializer_list<int32_t> words) {
  int32_t i = 0;
  for (int32_t w : words) word_put(buffer, i++, w);
}

// Stores a one-word answer and returns 1, or returns 0 and leaves the buffer alone when it is null
// or shorter than 4 bytes.
int32_t answer(void* buffer, int32_t size, int32_t w) {
  if (!fits(buffer, size, 4)) return 0;
  word_put(buffer, 0, w);
  return 1;
}

// Takes a copy of the record so that an unaligned buffer can be read. It reads sizeof(T) bytes
// unconditionally, so fits() must have passed with that size.
template <typename T>
T record_at(const void* buffer) {
  T t;
  std::memcpy(&t, buffer, sizeof t);
  return t;
}

// Built afresh from the mode request on each call, so a caller that changes the mode has to store
// the new width and height before asking.
ZtRect screen_rect() { return ZtRect{0, 0, g_dos.mode.width, g_dos.mode.height}; }

// ---------------------------------------------------------------------------
// Small slot operations.

void camera_nothing(ZtCamera*) {}
// Fills the depth-clear slot while depth buffering is off, so that the slot can still be called.
void depth_clear_nothing(const ZtRect*) {}
int32_t raster_from_device_none(ZtUserData, int32_t, ZtRaster*) { return 0; }
// With no match the -1 of the matcher becomes 0xFFFFFFFF here; a caller that stores a byte gets
// 255.
uint32_t rgb_to_pixel(const uint8_t* rgb) { return static_cast<uint32_t>(ZtPaletteMatchColor(rgb)); }
// Puts the colour above an 8-bit level: colour 0x12 at level 5 gives 0x1205. A level outside
// 0..255 would spill into the colour bits.
uint32_t colour_shade(uint32_t colour, int32_t level) {
  return (colour << 8) + static_cast<uint32_t>(level);
}

// The raster layer's own fill, backdrop copy and depth clear, which the
// device layer replaces on an open device.
void raster_fill(ZtCamera* camera, const ZtRect* rect) {
  ZtRaster* r = camera ? camera->raster : nullptr;
  if (!r || !r->pixels || !rect) return;
  int64_t left = std::max(rect->x, 0), top = std::max(rect->y, 0);
  int64_t right = std::min<int64_t>(int64_t{rect->x} + rect->width, r->width);
  int64_t bottom = std::min<int64_t>(int64_t{rect->y} + rect->height, r->height);
  for (int64_t y = top; y < bottom; ++y) {
    uint8_t* row = r->pixels + y * r->stride;
    for (int64_t x = left; x < right; ++x) {
      if (r->depth == 8) {
        // An 8-bit raster is filled with the matched palette index, not with backColor, so
        // zt_raster_camera_refresh has to have run after a change of background colour.
        row[x] = static_cast<uint8_t>(camera->backPixel);
      } else if (r->depth == 15 || r->depth == 16) {
        // The low 16 bits of backColor are the pixel for both high-colour depths; other depths
        // pass through the loop without a write.
        uint16_t v = static_cast<uint16_t>(camera->backColor);
        std::memcpy(row + 2 * x, &v, 2);
      }
    }
  }
}

// Clips pixel by pixel against both rasters, so a source or target partly outside, even at
// negative coordinates, copies just the overlap. The depths must be equal, since one pixel size
// serves both sides.
void raster_backdrop_copy(ZtCamera* camera, const ZtRect* source, int32_t x, int32_t y) {
  ZtRaster* r = camera ? camera->raster : nullptr;
  ZtRaster* b = camera ? camera->backdrop : nullptr;
  if (!r || !b || !source || !r->pixels || !b->pixels || b->depth != r->depth) return;
  // Rounds depth 15 up to two bytes: (15 + 1) / 8 = 2, while 8 gives 1 and 16 gives 2.
  int32_t bpp = (r->depth + 1) / 8;
  for (int32_t row = 0; row < source->height; ++row) {
    int64_t sy = int64_t{source->y} + row, dy = int64_t{y} + row;
    if (sy < 0 || sy >= b->height || dy < 0 || dy >= r->height) continue;
    for (int32_t col = 0; col < source->width; ++col) {
      int64_t sx = int64_t{source->x} + col, dx = int64_t{x} + col;
      if (sx < 0 || sx >= b->width || dx < 0 || dx >= r->width) continue;
      std::memcpy(r->pixels + dy * r->stride + dx * bpp, b->pixels + sy * b->stride + sx * bpp,
                  static_cast<size_t>(bpp));
    }
  }
}

// Zeroes whole 32-bit words from the even column at or below x.
void raster_depth_clear(const ZtRect* rect) {
  if (!zt_dos_depth_buffer.entries || !rect) return;
  // An odd left edge moves down by one entry, so x = 5 clears from column 4. Entries are two bytes
  // wide, which puts an even column on a 4-byte boundary of the row.
  int64_t left = std::max<int64_t>(rect->x & ~1, 0), top = std::max(rect->y, 0);
  int64_t right = std::min<int64_t>(int64_t{rect->x} + rect->width, zt_dos_depth_buffer.width);
  int64_t bottom = std::min<int64_t>(int64_t{rect->y} + rect->height, zt_dos_depth_buffer.height);
  // Without this an empty or off-screen rectangle would give memset a negative length, which turns
  // into a huge size_t.
  if (right <= left) return;
  for (int64_t y = top; y < bottom; ++y) {
    uint8_t* row = reinterpret_cast<uint8_t*>(zt_dos_depth_buffer.entries) + y * zt_dos_depth_buffer.stride;
    std::memset(row + 2 * left, 0, static_cast<size_t>(2 * (right - left)));
  }
}

// ---------------------------------------------------------------------------
// Row tables: the record in front of the table, in one block.

uint8_t** rows_alloc(int32_t entries, ZtRaster* raster) {
  if (entries < 1) entries = 1;
  void* block = std::calloc(1, sizeof(ZtDosRasterRecord) + static_cast<size_t>(entries) * sizeof(uint8_t*));
  if (!block) return nullptr;
  auto* record = static_cast<ZtDosRasterRecord*>(block);
  // No ordinary viewport origin equals INT32_MIN, so the first update of a page-flipped camera
  // sees a change and fills the tables.
  record->last_x = INT32_MIN;
  record->last_y = INT32_MIN;
  record->rows = entries;
  record->row_table = reinterpret_cast<uint8_t**>(record + 1);
  if (raster) raster->deviceRecord = record;
  return record->row_table;
}

// Valid just for tables made by rows_alloc, whose record lies directly in front of entry 0. Null
// gives null.
ZtDosRasterRecord* rows_record(uint8_t** rows) {
  return rows ? reinterpret_cast<ZtDosRasterRecord*>(rows) - 1 : nullptr;
}

// Frees the whole block through its record, since the table pointer itself is not the address the
// heap gave out. Null is accepted, which lets the failure path in zt_dos_camera_buffers_create
// pass it a table that was not allocated.
void rows_free(uint8_t** rows, ZtRaster* raster) {
  ZtDosRasterRecord* record = rows_record(rows);
  if (!record) return;
  // The raster's link is cleared only if it refers to this record, so freeing the second page's
  // table leaves a link to another one alone.
  if (raster && raster->deviceRecord == record) raster->deviceRecord = nullptr;
  std::free(record);
}

// Entry i = base + first + i x stride, in address arithmetic (the base may
// be null for a raster without pixels).
void rows_fill(uint8_t** rows, uint8_t* base, int64_t first, int64_t stride) {
  ZtDosRasterRecord* record = rows_record(rows);
  for (int32_t i = 0; i < record->rows; ++i) {
    // The offset is added as an integer because it may be negative or lead outside the pixel
    // block, where pointer arithmetic is undefined. With first = 6420 and stride 1280, entry 2 is
    // base + 8980.
    uintptr_t a = base ? reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(first + i * stride) : 0;
    rows[i] = reinterpret_cast<uint8_t*>(a);
  }
}

// Tests both the camera's flag and that its table is one of the two page tables, so a flag alone
// does not send a camera down the video-page path. It reads the table pointers, so it must be
// asked before they are cleared.
bool page_flipped(const ZtCamera* camera) {
  auto rows = reinterpret_cast<uint8_t**>(camera->deviceData);
  return (camera->flags & kZtCameraDoubleBuffered) && rows &&
         (rows == g_dos.mode.pageRowsA || rows == g_dos.mode.pageRowsB);
}

// ---------------------------------------------------------------------------
// Renderers.

void renderers_install(ZtDevice* device, int32_t depth_buffer_on) {
  zt_dos_device_renderers_install(device, depth_buffer_on);
  // The clear slot changes together with the renderers, so a device without depth buffering makes
  // no attempt to fill a freed buffer.
  device->depthClearRect = depth_buffer_on ? zt_dos_depth_clear_rect : depth_clear_nothing;
}

// ---------------------------------------------------------------------------
// Controls with more to them.

// The mode information control 4 answers.
int32_t mode_info(int32_t index, ZtDosModeInfo* info) {
  if (!g_dos.mode.screen) {
    *info = {320, 200, 8, 1, 0};
    return 1;
  }
  zt_vesa_mode_info(index, info);
  if (info->depth != 8) info->usable = 0;
  return info->usable;
}

void palette_upload_all() {
  // The width is passed on before the upload, so that the entries go out in the range the
  // converter currently expects.
  zt_palette_dac_width_set(zt_dos_video.dacWidth);
  zt_palette_upload(0, 256);
}

// Works in three ways: before the open it just records the mode, on the memory device it records
// it and resets the blit mode, and on an open screen it switches the hardware and everything that
// depends on the size.
int32_t control_mode_set(int32_t index) {
  ZtDosModeInfo info;
  if (!mode_info(index, &info)) return 0;
  if (!g_dos.open) {
    g_dos.mode.width = info.width;
    g_dos.mode.height = info.height;
    g_dos.mode.depth = info.depth;
    return 1;
  }
  if (!g_dos.mode.screen) {
    g_dos.mode.width = info.width;
    g_dos.mode.height = info.height;
    g_dos.mode.depth = info.depth;
    // A zero base is how this module tells the blit layer that there is no screen memory.
    zt_blit_mode_linear(0, info.depth, 0);
    return 1;
  }
  // The pointer comes off the old screen and goes on the new one.
  bool shown = zt_pointer.drawn != 0;
  if (shown) zt_pointer_hide();
  if (!zt_video_mode_set(index)) {
    // A refused switch returns the pointer to the screen and leaves the recorded mode as it was.
    if (shown) zt_pointer_show();
    return 0;
  }
  // Read back from the video state, so the request matches the mode now in force. This has to come
  // before screen_rect(), which uses these fields.
  g_dos.mode.width = zt_dos_video.width;
  g_dos.mode.height = zt_dos_video.height;
  g_dos.mode.depth = zt_dos_video.depth;
  ZtRect screen = screen_rect();
  zt_pointer_bounds_set(&screen);
  if (g_dos.mode.mouseOn) {
    zt_mouse_bounds_set(&screen);
    zt_mouse_position_set(0, 0);
  }
  // The palette is sent again after the switch when both the screen and the device work with 8-bit
  // indices.
  if (zt_dos_video.depth == 8 && zt_globals->device.depth == 8) palette_upload_all();
  if (shown) zt_pointer_show();
  return 1;
}

// Answers 1 at once when the state is already as asked. Switching on allocates first and installs
// the renderers after, and switching off does the reverse, so depth renderers are not left
// installed without their buffer.
int32_t control_depth_buffer(int32_t value) {
  bool on = value != 0;
  if (on == (g_dos.mode.depthBufferOn != 0)) return 1;
  ZtDevice* device = &zt_globals->device;
  if (on) {
    int32_t width = 0, height = 0;
    bool cameras = false;
    // The buffer takes the largest width and the largest height separately: rasters of 640 x 200
    // and 320 x 480 need 640 x 480.
    for (ZtCamera* c = zt_globals->cameraList; c; c = c->next) {
      if (!c->raster) continue;
      cameras = true;
      width = std::max(width, c->raster->width);
      height = std::max(height, c->raster->height);
    }
    // Without a camera that has a raster nothing is allocated now; zt_dos_camera_buffers_create
    // makes the buffer when one arrives.
    if (cameras && !zt_depth_buffer_alloc(width, height)) return 0;
    renderers_install(device, 1);
    g_dos.mode.depthBufferOn = 1;
  } else {
    renderers_install(device, 0);
    zt_depth_buffer_free();
    g_dos.mode.depthBufferOn = 0;
  }
  return 1;
}

// Before the open this only stores the wish, which zt_dos_open_mode carries out.
int32_t control_mouse(int32_t value) {
  if (!g_dos.open) {
    g_dos.mode.mouseOn = value;
    return 1;
  }
  if (value) {
    if (!zt_mouse_install()) {
      // A missing mouse still answers 1, with mouseOn cleared; the mouse-on query tells the caller
      // what happened. At open the same condition is a failure.
      g_dos.mouse_installed = false;
      g_dos.mode.mouseOn = 0;
      return 1;
    }
    g_dos.mouse_installed = true;
    ZtRect screen = screen_rect();
    zt_pointer_bounds_set(&screen);
    zt_mouse_bounds_set(&screen);
    g_dos.mode.mouseOn = 1;
    return 1;
  }
  g_dos.mode.mouseOn = 0;
  g_dos.mouse_installed = false;
  return zt_mouse_remove();
}

// Accepts 6 or 8 bits on a device with a screen. Once open, both the screen and the drawing depth
// must be 8.
int32_t control_dac_width(int32_t bits) {
  if ((bits != 6 && bits != 8) || !g_dos.mode.screen) return 0;
  if (!g_dos.open) {
    // Asked for at the next mode set.
    zt_dos_video.dacWidth = bits;
    return 1;
  }
  if (zt_dos_video.depth != 8 || g_dos.mode.drawDepth != 8) return 0;
  int32_t in_force = zt_dac_width_set(bits);
  // Sent again whether or not the request was met, using the width the video state now holds. The
  // answer is 1 only if that call reported the width asked for.
  palette_upload_all();
  return in_force == bits ? 1 : 0;
}

// The other video page than the one the blit layer writes.
uintptr_t other_page() {
  uintptr_t a = reinterpret_cast<uintptr_t>(g_dos.mode.pageBaseA);
  uintptr_t b = reinterpret_cast<uintptr_t>(g_dos.mode.pageBaseB);
  return zt_blit_surfaces.screenBase == a ? b : a;
}

// pagesAllocated is part of the test because the page bases stay stored after the camera that used
// them is destroyed.
bool two_pages() {
  const ZtDosModeRequest& m = g_dos.mode;
  return m.screen && m.buffering == kZtDosPageFlipped && m.pagesAllocated && m.pageBaseA && m.pageBaseB;
}

// Renders the character as a small raster, then copies it into a raster or onto the screen. Having
// no pixels or no screen to draw on counts as success, while a missing glyph, a missing raster or
// an unsuitable depth answers 0.
int32_t text_draw(const ZtDosTextRecord& t) {
  ZtRaster* glyph = zt_font_glyph(t.character, static_cast<uint32_t>(t.foreground),
                                  static_cast<uint32_t>(t.background));
  if (!glyph || !glyph->pixels) return 0;
  ZtRect from = {0, 0, glyph->width, glyph->height};
  // Shared by the raster and screen paths; the surfaces have to be set before each call, since it
  // ends the blit itself.
  auto copy = [&]() {
    if (t.flags & kZtDosTextTransparent) {
      ZtBlitRectCopyTransparent(0, 0, t.x, t.y, glyph->width, glyph->height);
    } else {
      ZtBlitRectCopy(0, 0, t.x, t.y, glyph->width, glyph->height);
    }
    ZtBlitEnd();
  };
  if (t.flags & kZtDosTextIntoRaster) {
    ZtRaster* r = t.raster;
    // The glyph is at the device depth: a raster of another pixel size would
    // be written past its rows.
    if (!r || zt_blit_depth_class(r->depth) != zt_blit_depth_class(glyph->depth)) return 0;
    if (!r->pixels) return 1;
    ZtRect to = {0, 0, r->width, r->height};
    ZtBlitSurfacesSet(glyph->depth, glyph->pixels, r->pixels, glyph->stride, r->stride, &from, &to, 0);
    copy();
    return 1;
  }
  if (!g_dos.mode.screen) return 1;
  ZtRect screen = screen_rect();
  ZtBlitSurfacesSet(glyph->depth, glyph->pixels, nullptr, glyph->stride, 0, &from, &screen,
                    kZtBlitDestinationScreen);
  copy();
  // The text goes on both pages, otherwise it would show on every other flip only.
  if (two_pages()) {
    uintptr_t here = zt_blit_surfaces.screenBase;
    zt_blit_screen_base_set(other_page());
    ZtBlitSurfacesSet(glyph->depth, glyph->pixels, nullptr, glyph->stride, 0, &from, &screen,
                      kZtBlitDestinationScreen);
    copy();
    // Puts the base back so that later drawing continues on the page it was on before the text.
    zt_blit_screen_base_set(here);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Open and close.

void unwind_raster_layer() {
  zt_span_tables_free();
  zt_raster_release();
}

void device_layer_install(ZtDevice* d) {
  // Has to run after the raster layer's install and once per install. A second run would save this
  // layer's own handlers, and an unknown query code would then call itself without end.
  g_dos.mode.savedQuery = d->deviceQuery;
  g_dos.mode.savedControl = d->deviceControl;
  g_dos.mode.savedBeginUpdate = d->beginUpdate;
  d->cameraBuffersCreate = zt_dos_camera_buffers_create;
  d->cameraBuffersDestroy = zt_dos_camera_buffers_destroy;
  d->beginUpdate = zt_dos_camera_begin_update;
  d->fillRect = zt_dos_fill_rect;
  d->backdropTileCopy = zt_dos_backdrop_tile_copy;
  d->clumpRenderHook = nullptr;
  d->rasterConvert = zt_raster_convert;
  d->rasterFromDevice = raster_from_device_none;
  d->cameraImageCopy = zt_raster_image_copy;
  d->endUpdate = camera_nothing;
  d->cameraShow = zt_dos_show;
  d->deviceRelease = zt_dos_release;
  d->colourToPixel = zt_colour_pack;
  d->pixelToColour = zt_colour_unpack;
  d->colourShade = colour_shade;
  d->rgbToPixel = rgb_to_pixel;
  d->deviceQuery = zt_dos_device_query;
  d->deviceControl = zt_dos_device_control;
  d->rasterDestroy = zt_dos_raster_destroy;
  d->paletteSet = zt_dos_palette_set;
  d->paletteGet = zt_dos_palette_get;
  d->cameraRefresh = zt_raster_camera_refresh;
  d->verticesProject = zt_vertices_project;
}

// Gives each new lookup the defaults: 320 x 200 at 8 bits, single buffered, depth buffer on.
// Controls and open options change them afterwards.
ZtDeviceEntry reset_request(bool screen, bool mouse) {
  g_dos.mode.width = 320;
  g_dos.mode.height = 200;
  g_dos.mode.depth = 8;
  g_dos.mode.buffering = kZtDosSingleBuffered;
  g_dos.mode.drawDepth = 8;
  g_dos.mode.gammaRequest = 0;
  g_dos.mode.depthBufferOn = 1;
  g_dos.mode.screen = screen ? 1 : 0;
  g_dos.mode.mouseOn = mouse ? 1 : 0;
  g_dos.mode.failureReason = nullptr;
  g_dos.mode.pagesAllocated = 0;
  return zt_dos_device_entry;
}

void fail(int32_t reason) {
  // The pointer comes from the open's argument and may be null, in which case the caller learns
  // only that the open failed.
  if (g_dos.mode.failureReason) *g_dos.mode.failureReason = reason;
}

}  // namespace

void zt_dos_driver_register() { zt_display_driver_register(zt_dos_device_lookup); }

const ZtDeviceCaps* zt_dos_device_caps() { return &kCaps; }

int32_t zt_dos_device_is_open() { return g_dos.open ? 1 : 0; }

// MEMORY asks for no screen and no mouse, DOS for a screen without a mouse, and another name for
// both. With no name, a list buffer receives the driver's name and the request is left as it was;
// without a list the full default is chosen.
ZtDeviceEntry zt_dos_device_lookup(const char* name, char* list, int32_t listSize) {
  if (name) {
    if (std::strcmp(name, "MEMORY") == 0) return reset_request(false, false);
    return reset_request(true, std::strcmp(name, "DOS") != 0);
  }
  if (list && listSize > 0) {
    static const char kList[4] = {'D', 'O', 'S', 0};
    // Cuts the name to the buffer and always ends it: a list of 2 bytes receives D and a zero.
    int32_t n = std::min(listSize, 4);
    std::memcpy(list, kList, static_cast<size_t>(n));
    list[n - 1] = '\0';
    return nullptr;
  }
  return reset_request(true, true);
}

int32_t zt_dos_device_entry(ZtDevice* device) {
  // Query and control work from here on, before the open, so that an application can choose a mode
  // or settings first.
  device->deviceQuery = zt_dos_device_query;
  device->deviceControl = zt_dos_device_control;
  device->deviceOpen = zt_dos_device_open;
  device->deviceRelease = zt_dos_release;
  device->deviceClose = nullptr;
  // Cleared so that an unknown code before the open answers 0 and does not reach handlers kept
  // from an earlier session.
  g_dos.mode.savedQuery = nullptr;
  g_dos.mode.savedControl = nullptr;
  g_dos.mode.savedBeginUpdate = nullptr;
  if (!g_dos.mode.screen) return 1;
  if (!zt_vesa_probe()) return 0;
  // The device is not open: the pick only records the mode's size.
  if (!zt_video_mode_pick(0, 0, kCaps.depth)) {
    // Undoes the probe, because a refused entry leaves the caller no open device to release.
    zt_vesa_release();
    return 0;
  }
  return 1;
}

// Builds the device in stages, each needing the one before: options, raster layer, device layer,
// span tables, mouse and video mode, palette, shade tables, pointer. A failing stage releases what
// the earlier ones took, and the open flag is set last.
int32_t zt_dos_device_open(ZtDevice* device, void* openArgument, int32_t count, ZtDeviceOption* options) {
  if (!device || g_dos.open) return 0;
  g_dos.mode.failureReason = static_cast<int32_t*>(openArgument);
  zt_blit_init();
  for (int32_t i = 0; options && i < count; ++i) {
    // The accepted mark is stripped first, so an option array already used in an earlier open is
    // still recognised.
    uint32_t id = static_cast<uint32_t>(options[i].id) & ~kZtOptionAccepted;
    int32_t value = options[i].value;
    bool accepted = true;
    switch (id) {
      case kZtDosOptionNone: break;
      case kZtDosOptionGamma: g_dos.mode.gammaRequest = value; break;
      case kZtDosOptionWidth: g_dos.mode.width = value; break;
      case kZtDosOptionHeight: g_dos.mode.height = value; break;
      case kZtDosOptionDepth: g_dos.mode.depth = value; break;
      // An unknown option does not fail the open; it just stays without the accepted mark, which
      // is how the caller can tell.
      default: accepted = false; break;
    }
    if (accepted) options[i].id = static_cast<int32_t>(id | kZtOptionAccepted);
  }
  zt_palette_reset();
  if (g_dos.mode.screen) {
    zt_palette_writer_set(zt_dac_write);
    // A 15-bit mode is drawn as depth 16, while mode.depth keeps 15 for the mode search in
    // zt_dos_open_mode.
    g_dos.mode.drawDepth = g_dos.mode.depth == 15 ? 16 : g_dos.mode.depth;
  } else {
    // A depth option is overridden for the memory device, but width and height options stay in
    // force.
    g_dos.mode.depth = g_dos.mode.drawDepth = kCaps.depth;
    // No screen memory: blits to the screen draw nothing.
    zt_blit_mode_linear(0, g_dos.mode.drawDepth, 0);
  }
  // The request is a switch and not a value: a nonzero number selects 1.3. It must be set before
  // the palette matching tables are built.
  zt_gamma_set(g_dos.mode.gammaRequest ? 1.3f : 1.0f);
  zt_palette_matchable_all(true);
  // Entry 0 is taken out of matching, so a colour request does not resolve to index 0 unless the
  // application marks it matchable again.
  ZtPaletteSetMatchable(0, kZtOff);
  // No unwinding is needed on this path, since the install releases its own allocations before it
  // answers 0.
  if (!zt_dos_raster_ops_install(device, g_dos.mode.width, g_dos.mode.height, g_dos.mode.drawDepth)) return 0;
  device->textureWidth = kTextureSize;
  device->frameHeight = kTextureSize;
  // Comes after the raster layer, which empties a set of render slots in both banks and would wipe
  // these out.
  renderers_install(device, g_dos.mode.depthBufferOn);
  device_layer_install(device);
  if (!zt_span_tables_build()) {
    unwind_raster_layer();
    return 0;
  }
  if (!zt_dos_open_mode()) {
    unwind_raster_layer();
    return 0;
  }
  zt_palette_range_set(0, 255);
  zt_palette_dac_width_set(g_dos.mode.screen ? zt_dos_video.dacWidth : 8);
  // The palette goes in before the shade tables and the pointer colours, as both are made of
  // indices into it.
  if (g_dos.mode.drawDepth == 8) {
    zt_default_palette_load();
    zt_palette_upload(0, 256);
  }
  zt_shade_tables_build();
  zt_pointer_reset();
  zt_pointer.pageBase[0] = zt_pointer.pageBase[1] = 0;
  if (!zt_pointer_image_default(zt_colour_from_floats(1.0f, 1.0f, 1.0f), zt_colour_from_floats(0.0f, 0.0f, 0.0f))) {
    // By now mouse, video mode and tables may all be in place, so this path takes each of them
    // down.
    zt_pointer_reset();
    if (g_dos.mouse_installed) zt_mouse_remove();
    g_dos.mouse_installed = false;
    if (g_dos.mode.screen) zt_video_text_mode();
    unwind_raster_layer();
    return 0;
  }
  zt_font_reset();
  ZtRect screen = screen_rect();
  zt_pointer_bounds_set(&screen);
  if (g_dos.mode.mouseOn) zt_mouse_bounds_set(&screen);
  zt_pointer_mode_set(g_dos.mode.buffering == kZtDosPageFlipped);
  // The two slots swap roles while the device is open; zt_dos_device_close swaps them back.
  device->deviceClose = zt_dos_device_close;
  device->deviceOpen = nullptr;
  // Set only after the last step that can fail. Until then the controls behave as before an open
  // and just record what they are given.
  g_dos.open = true;
  return 1;
}

int32_t zt_dos_device_close(ZtDevice* device) {
  if (!g_dos.open) return 0;
  zt_span_tables_free();
  zt_pointer_reset();
  zt_font_reset();
  // Either flag is enough, so a handler is removed even if one of the two was changed by a
  // control.
  if (g_dos.mode.mouseOn || g_dos.mouse_installed) zt_mouse_remove();
  g_dos.mouse_installed = false;
  zt_raster_release();
  if (g_dos.mode.screen) zt_video_text_mode();
  // The screen is gone: blits draw nothing until the next open.
  zt_blit_init();
  if (device) {
    device->deviceClose = nullptr;
    // The device can be opened again without a new lookup. The device argument may be null, and
    // then the slots are left alone.
    device->deviceOpen = zt_dos_device_open;
  }
  g_dos.open = false;
  return 1;
}

// Gives up the VESA layer, which the entry took; closing the device does not do this, so it can be
// reopened in between.
void zt_dos_release(ZtDevice*) {
  if (g_dos.mode.screen) zt_vesa_release();
}

// Installs the lower layer, complete enough to answer queries and draw in memory, and allocates
// its tables. Some slots are soon replaced by device_layer_install.
int32_t zt_dos_raster_ops_install(ZtDevice* d, int32_t, int32_t, int32_t drawDepth) {
  g_dos.raster_depth = drawDepth;
  // Must match the depth the renderers draw at, because colourToPixel packs for this depth.
  zt_colour_depth_set(drawDepth);
  d->depth = drawDepth;
  d->maxPolygonVertices = 32;
  d->cameraBuffersCreate = zt_dos_camera_buffers_create;
  d->cameraBuffersDestroy = zt_dos_camera_buffers_destroy;
  d->beginUpdate = zt_dos_begin_update;
  d->fillRect = raster_fill;
  d->backdropTileCopy = raster_backdrop_copy;
  d->depthClearRect = raster_depth_clear;
  d->rasterConvert = zt_raster_convert;
  d->rasterFromDevice = raster_from_device_none;
  d->cameraImageCopy = zt_raster_image_copy;
  d->endUpdate = camera_nothing;
  d->colourToPixel = zt_colour_pack;
  d->pixelToColour = zt_colour_unpack;
  d->colourShade = colour_shade;
  d->rgbToPixel = rgb_to_pixel;
  d->deviceQuery = zt_raster_query;
  d->deviceControl = zt_raster_control;
  d->rasterDestroy = zt_dos_raster_destroy;
  d->cameraRefresh = zt_raster_camera_refresh;
  for (int32_t t : kRasterLayerTypes) {
    // Each listed type gets a routine that can be called, in both banks, so a primitive without a
    // renderer does not jump through a stale pointer.
    d->renderers[t] = null_routine;
    d->depthRenderers[t] = null_routine;
  }
  // A table from an earlier install is freed first, so that repeated installs do not leak it.
  std::free(zt_slope_table);
  zt_slope_table = static_cast<int32_t*>(std::calloc(1, kZtSlopeTableBytes));
  if (!zt_slope_table) return 0;
  zt_slope_table_build();
  // Only 8-bit drawing looks colours up in shade tables; at failure the slope table just made is
  // released too.
  if (drawDepth == 8 && !zt_shade_tables_alloc()) {
    zt_raster_release();
    return 0;
  }
  return 1;
}

void zt_raster_release() {
  ZtPaletteMatchFree();
  zt_shade_tables_free();
  std::free(zt_slope_table);
  // Cleared because zt_dos_raster_ops_install frees this pointer again before it allocates.
  zt_slope_table = nullptr;
  zt_depth_buffer_free();
}

// Installs the mouse first and sets the mode second, so a missing mouse is reported while the
// screen is still untouched. If no mode fits, the mouse is removed again.
int32_t zt_dos_open_mode() {
  if (g_dos.mode.mouseOn) {
    if (!zt_mouse_install()) {
      fail(kZtDosFailureNoMouse);
      return 0;
    }
    g_dos.mouse_installed = true;
  }
  if (!g_dos.mode.screen) return 1;
  int32_t found = -1;
  for (int32_t i = 0; i < zt_dos_video.modeCount && found < 0; ++i) {
    ZtDosModeInfo info;
    if (!zt_vesa_mode_info(i, &info)) continue;
    // Size and depth must match exactly, and the first match wins. The comparison uses mode.depth,
    // so a request for 15 bits does not settle for a 16-bit mode.
    if (info.width != g_dos.mode.width || info.height != g_dos.mode.height || info.depth != g_dos.mode.depth) continue;
    if (g_dos.mode.buffering == kZtDosPageFlipped && !(info.flags & kZtDosModeTwoPages)) continue;
    found = i;
  }
  if (found < 0 || !zt_video_mode_set(found)) {
    fail(kZtDosFailureNoMode);
    if (g_dos.mouse_installed) zt_mouse_remove();
    g_dos.mouse_installed = false;
    return 0;
  }
  // zt_dos_camera_buffers_create looks for the value 2 here before it lets a camera draw into
  // video pages.
  zt_dos_video.pageCount = g_dos.mode.buffering;
  return 1;
}

// Chooses the smallest usable mode of at least 320 x 200. A depth of 0 accepts any depth, and a
// width of 0 leaves both width and height open.
int32_t zt_video_mode_pick(int32_t width, int32_t height, int32_t depth) {
  int32_t best = -1;
  int64_t best_area = 0;
  for (int32_t i = 0; i < zt_dos_video.modeCount; ++i) {
    ZtDosModeInfo info;
    if (!mode_info(i, &info)) continue;
    if (depth && info.depth != depth) continue;
    if (width && (info.width != width || info.height != height)) continue;
    if (info.width < 320 || info.height < 200) continue;
    int64_t area = int64_t{info.width} * info.height;
    // With 640 x 480 (307200) and 320 x 200 (64000) the second is taken. The strict comparison
    // keeps the lower index when areas are equal.
    if (best < 0 || area < best_area) {
      best = i;
      best_area = area;
    }
  }
  if (best < 0) return 0;
  control_mode_set(best);
  return 1;
}

// Replaces the buffer with a zeroed one; old depths are not carried over. The new block is
// allocated before the old is freed, so a refusal leaves the current buffer usable.
int32_t zt_depth_buffer_alloc(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return 0;
  int64_t bytes = int64_t{width} * 2 * height;
  // Keeps the byte size within 32 bits: 640 x 480 takes 614400 bytes.
  if (bytes > INT32_MAX) return 0;
  uint16_t* entries = nullptr;
  // An empty size succeeds with null entries, which the clear routines test for.
  if (bytes > 0) {
    entries = static_cast<uint16_t*>(std::calloc(1, static_cast<size_t>(bytes)));
    if (!entries) return 0;
  }
  std::free(zt_dos_depth_buffer.entries);
  zt_dos_depth_buffer.entries = entries;
  zt_dos_depth_buffer.stride = 2 * width;
  zt_dos_depth_buffer.width = width;
  zt_dos_depth_buffer.height = height;
  return 1;
}

void zt_depth_buffer_free() {
  std::free(zt_dos_depth_buffer.entries);
  // Resetting the sizes to 0 along with the pointer makes the next camera see a buffer that is too
  // small and allocate one.
  zt_dos_depth_buffer = ZtDosDepthBuffer{};
}

ZtDosModeRequest* zt_dos_mode_request_get() { return &g_dos.mode; }

// ---------------------------------------------------------------------------
// Queries and controls.

int32_t zt_dos_device_query(int32_t code, void* buffer, int32_t size) {
  if (code == kZtQueryCaps || code == kZtDosQueryVbeInfo) {
    // These two codes store an address, so they need room for a pointer and are handled before the
    // general 4-byte test.
    if (!fits(buffer, size, sizeof(void*))) return 0;
    const void* p = code == kZtQueryCaps ? static_cast<const void*>(&kCaps) : zt_vesa_info_block();
    // The memory device has no VBE block and answers with a null pointer, still returning 1, so
    // callers test the pointer as well.
    if (!g_dos.mode.screen && code == kZtDosQueryVbeInfo) p = nullptr;
    std::memcpy(buffer, &p, sizeof p);
    return 1;
  }
  if (!fits(buffer, size, 4)) return 0;
  const bool eight = g_dos.mode.depth == 8;
  switch (code) {
    case kZtQueryPalettedScreen: return answer(buffer, size, eight ? 1 : 0);
    case kZtQueryPaletteSize: return eight ? answer(buffer, size, 256) : 0;
    case kZtQueryPaletteFirst: return eight ? answer(buffer, size, 0) : 0;
    case kZtQueryPaletteLast: return eight ? answer(buffer, size, 255) : 0;
    case kZtDosQueryModeCount: return answer(buffer, size, g_dos.mode.screen ? zt_dos_video.modeCount : 1);
    case kZtDosQueryGamma: return answer(buffer, size, g_dos.mode.gammaRequest);
    case kZtDosQueryDoubleBuffered: return answer(buffer, size, g_dos.mode.buffering == kZtDosPageFlipped ? 1 : 0);
    case kZtDosQueryDepthBuffer: return answer(buffer, size, g_dos.mode.depthBufferOn);
    case kZtDosQueryScreenWidth: return answer(buffer, size, g_dos.mode.width);
    case kZtDosQueryScreenHeight: return answer(buffer, size, g_dos.mode.height);
    case kZtDosQueryScreenDepth: return answer(buffer, size, g_dos.mode.depth);
    case kZtDosQueryMemoryDevice: return answer(buffer, size, g_dos.mode.screen ? 0 : 1);
    case kZtDosQueryMouseOn: return answer(buffer, size, g_dos.mode.mouseOn);
    case kZtDosQueryDacWidth: return answer(buffer, size, g_dos.mode.screen ? zt_dos_video.dacWidth : 8);
    // After the open this reaches zt_raster_query, which knows the depth and shading codes; before
    // it the answer is 0.
    default: return g_dos.mode.savedQuery ? g_dos.mode.savedQuery(code, buffer, size) : 0;
  }
}

int32_t zt_dos_device_control(int32_t code, int32_t value, void* buffer, int32_t size) {
  switch (code) {
    case kZtDosControlModeSet:
      return control_mode_set(value);
    case kZtDosControlModeInfo: {
      if (!fits(buffer, size, 20)) return 0;
      ZtDosModeInfo info;
      int32_t usable = mode_info(value, &info);
      // The description is written for an unusable mode as well, and the return value alone says
      // whether the mode can be set.
      words_put(buffer, {info.width, info.height, info.depth, info.usable, info.flags});
      return usable;
    }
    case kZtDosControlGamma:
      // Recorded only. The matching gamma is set from it at open, so a change on an open device
      // waits for the next one.
      g_dos.mode.gammaRequest = value;
      return 1;
    case kZtDosControlDoubleBuffer:
      // Read when the mode is searched and when camera buffers are made; a camera that already has
      // its buffers keeps them.
      g_dos.mode.buffering = value ? kZtDosPageFlipped : kZtDosSingleBuffered;
      return 1;
    case kZtDosControlDepthBuffer:
      return control_depth_buffer(value);
    case kZtDosControlColourFromFloats: {
      if (!fits(buffer, size, 12)) return 0;
      float rgb[3];
      std::memcpy(rgb, buffer, sizeof rgb);
      return static_cast<int32_t>(zt_colour_from_floats(rgb[0], rgb[1], rgb[2]));
    }
    case kZtDosControlPaletteEntrySet: {
      if (!fits(buffer, size, 4)) return 0;
      // The range comes from the palette module and not from 0..255, so entries outside the
      // current limits are refused.
      if (value < zt_palette.first || value > zt_palette.last) return 0;
      const auto* e = static_cast<const uint8_t*>(buffer);
      zt_palette_entry_set(value, e[0], e[1], e[2]);
      zt_palette_upload(value, 1);
      return 1;
    }
    case kZtDosControlDacEntryWrite:
      if (!fits(buffer, size, 4)) return 0;
      zt_dac_entry_write(value, static_cast<const uint8_t*>(buffer));
      return 1;
    case kZtDosControlText:
      if (!fits(buffer, size, sizeof(ZtDosTextRecord))) return 0;
      return text_draw(record_at<ZtDosTextRecord>(buffer));
    case kZtDosControlFont: {
      if (!fits(buffer, size, sizeof(ZtDosFontRecord))) return 0;
      ZtDosFontRecord font = record_at<ZtDosFontRecord>(buffer);
      return zt_font_set(&font);
    }
    case kZtDosControlPattern: {
      if (!fits(buffer, size, sizeof(ZtDosPatternRecord))) return 0;
      ZtDosPatternRecord p = record_at<ZtDosPatternRecord>(buffer);
      return zt_pattern_expand(p.bits, static_cast<uint32_t>(p.set_colour), static_cast<uint32_t>(p.clear_colour),
                               p.raster);
    }
    case kZtDosControlMouseBounds: {
      if (!fits(buffer, size, 16)) return 0;
      ZtRect r = record_at<ZtRect>(buffer);
      zt_mouse_bounds_set(&r);
      return 1;
    }
    case kZtDosControlMousePosition:
      // Takes the same three-word size as the mouse read, though just the first two words are
      // used.
      if (!fits(buffer, size, 12)) return 0;
      zt_mouse_position_set(word_at(buffer, 0), word_at(buffer, 1));
      return 1;
    case kZtDosControlMouseScale:
      zt_mouse_scale_set(value);
      return 1;
    case kZtDosControlMouseRead:
    case kZtDosControlShowPointerAtMouse: {
      if (!fits(buffer, size, 12)) return 0;
      int32_t x, y, buttons;
      zt_mouse_position_read(&x, &y, &buttons);
      words_put(buffer, {x, y, buttons});
      // The position is reported in both cases, and the pointer is moved only where there is a
      // screen to draw it on.
      if (code == kZtDosControlShowPointerAtMouse && g_dos.mode.screen) {
        zt_pointer_move(x, y);
        zt_pointer_show();
      }
      return 1;
    }
    case kZtDosControlMouseMotion: {
      if (!fits(buffer, size, 12)) return 0;
      int32_t dx, dy, buttons;
      ZtMouseMotionRead(&dx, &dy, &buttons);
      words_put(buffer, {dx, dy, buttons});
      return 1;
    }
    case kZtDosControlMouse:
      return control_mouse(value);
    case kZtDosControlPointerBounds: {
      if (!fits(buffer, size, 16)) return 0;
      ZtRect r = record_at<ZtRect>(buffer);
      zt_pointer_bounds_set(&r);
      return 1;
    }
    case kZtDosControlPointerImage: {
      if (!fits(buffer, size, sizeof(ZtRaster*)) || !g_dos.mode.screen) return 0;
      return zt_pointer_image_set(record_at<ZtRaster*>(buffer));
    }
    case kZtDosControlHidePointer:
      if (g_dos.mode.screen) {
        // With page flipping the pointer comes off both pages and is drawn
        // again at the next flip.
        if (zt_pointer.deferred) {
          if (zt_pointer.drawn) zt_pointer_erase();
        } else {
          zt_pointer_hide();
        }
      }
      return 1;
    case kZtDosControlShowPointerAt:
      if (!fits(buffer, size, 12)) return 0;
      if (g_dos.mode.screen) {
        zt_pointer_move(word_at(buffer, 0), word_at(buffer, 1));
        zt_pointer_show();
      }
      return 1;
    case kZtDosControlDefaultPointer:
      // The buffer argument is not an address here: its low 32 bits are the second colour, as
      // value is the first.
      return zt_pointer_image_default(static_cast<uint32_t>(value),
                                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)));
    case kZtDosControlVesaModeNumber: {
      if (!fits(buffer, size, 4)) return 0;
      int32_t modes = g_dos.mode.screen ? zt_dos_video.modeCount : 1;
      if (value < 0 || value >= modes) return 0;
      word_put(buffer, 0, zt_vesa_mode_number(value));
      return 1;
    }
    case kZtDosControlDacWidth:
      return control_dac_width(value);
    default:
      // Codes for shading and palette matching end up in zt_raster_control, once the open has
      // saved that handler.
      return g_dos.mode.savedControl ? g_dos.mode.savedControl(code, value, buffer, size) : 0;
  }
}

int32_t zt_raster_query(int32_t code, void* buffer, int32_t size) {
  if (!fits(buffer, size, 4)) return 0;
  const bool palettised = g_dos.raster_depth == 8;
  switch (code) {
    case kZtQueryDepth: return answer(buffer, size, zt_globals->device.depth);
    case kZtQueryPalettised:
    case kZtQueryPalettedScreen: return answer(buffer, size, palettised ? 1 : 0);
    case kZtQueryPaletteSize: return palettised ? answer(buffer, size, 256) : 0;
    case kZtDosQueryShadeTop: {
      // The answer is the bit pattern of a float, so the caller has to read the word as a float
      // and not as an integer.
      float top = 31.0f;
      std::memcpy(buffer, &top, 4);
      return 1;
    }
    case kZtDosQueryUnnamedWord: return answer(buffer, size, 0x7FFFFF00);
    case kZtDosQueryMaxValue: return answer(buffer, size, 255);
    case kZtDosQueryShadeLevels: return palettised ? answer(buffer, size, 32) : 0;
    case kZtDosQueryModeCount: return answer(buffer, size, 0);
    case kZtDosQueryShadeCurve: return palettised ? answer(buffer, size, zt_shade_curve_get()) : 0;
    case kZtDosQueryWhitePoint: {
      if (!palettised) return 0;
      float w = zt_white_point_get();
      std::memcpy(buffer, &w, 4);
      return 1;
    }
    default: return 0;
  }
}

int32_t zt_raster_control(int32_t code, int32_t value, void* buffer, int32_t size) {
  // These controls deal with shade tables and palette matching, which the layer keeps for 8-bit
  // drawing.
  if (g_dos.raster_depth != 8) return 0;
  auto index_ok = [&]() { return value >= 0 && value <= 255; };
  switch (code) {
    case kZtDosControlShadeIndex: {
      if (!fits(buffer, size, 12) || value < 0 || value > 31) return 0;
      float rgb[3];
      std::memcpy(rgb, buffer, sizeof rgb);
      for (float& c : rgb)
        if (c < 0.0f) c = 0.0f;
      // The caller's buffer is changed: negative channels come back as 0.
      std::memcpy(buffer, rgb, sizeof rgb);
      auto channel = [](float x) {
        // Written as a negated test so that a NaN also gives 0, as it would fail a plain x <= 0.
        if (!(x > 0.0f)) return 0;
        if (x >= 1.0f) return 0xFFFF;
        // 0.5 gives 32768. A value just under 1, such as 0.999999, rounds to 65536 and is held at
        // 65535 by the clamp.
        return static_cast<int32_t>(std::clamp<long>(std::lrint(x * 65536.0f), 0, 0xFFFF));
      };
      return zt_colour_shade_index(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]), value);
    }
    case kZtDosControlShadeEntrySet:
      // Entry 0 cannot be set. A stored entry lasts until the tables are next built, which writes
      // through the same pointer.
      if (!fits(buffer, size, 4) || value < 1 || value >= kZtShadeTableEntries || !zt_shade_table) return 0;
      zt_shade_table[value] = *static_cast<const uint8_t*>(buffer);
      return 1;
    case kZtDosControlShadeCurve:
      zt_shade_curve_set(value);
      zt_shade_tables_build();
      return 1;
    case kZtDosControlWhitePoint: {
      if (!fits(buffer, size, 4)) return 0;
      float w;
      std::memcpy(&w, buffer, 4);
      // Infinity and NaN are turned away before the setting is stored, so they do not enter the
      // ramp calculation.
      if (!std::isfinite(w)) return 0;
      zt_white_point_set(w);
      zt_shade_tables_build();
      return 1;
    }
    case kZtDosControlShadowEntrySet: {
      if (!fits(buffer, size, 4) || !index_ok()) return 0;
      const auto* e = static_cast<const uint8_t*>(buffer);
      // Changes the shadow without an upload or a table build here; an application can set many
      // entries and then ask for one build.
      zt_palette_entry_set(value, e[0], e[1], e[2]);
      return 1;
    }
    case kZtDosControlShadowEntryGet:
      if (!fits(buffer, size, 4) || !index_ok()) return 0;
      zt_palette_entry_get(value, static_cast<uint8_t*>(buffer));
      return 1;
    case kZtDosControlShadeTablesBuild:
      zt_shade_tables_build();
      return 1;
    case kZtDosControlMatchableGet:
      if (!fits(buffer, size, 4) || !index_ok()) return 0;
      // The matcher's on and off states are 2 and 1, and are turned into 1 and 0 for the caller;
      // the set control below converts the other way.
      word_put(buffer, 0, ZtPaletteGetMatchable(value) == kZtOn ? 1 : 0);
      return 1;
    case kZtDosControlMatchableSet:
      if (!fits(buffer, size, 4) || !index_ok()) return 0;
      // Marks the entry only; the matching tree takes it into account when it is next rebuilt.
      ZtPaletteSetMatchable(value, word_at(buffer, 0) ? kZtOn : kZtOff);
      return 1;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Slot operations.

int32_t zt_dos_camera_buffers_create(ZtCamera* camera, int32_t width, int32_t height) {
  if (!camera || !camera->raster || width < 0 || height < 0) return 0;
  // The depth buffer covers every camera, with a spare row.
  const ZtDosDepthBuffer& depth = zt_dos_depth_buffer;
  if (g_dos.mode.depthBufferOn && (depth.width < width || depth.height < height + 1)) {
    // Grows to the larger of old and new in each direction, so cameras served earlier stay
    // covered. A 640 x 480 camera asks for 640 x 481.
    if (!zt_depth_buffer_alloc(std::max(depth.width, width), std::max(depth.height, height + 1))) return 0;
  }
  ZtRaster* r = camera->raster;
  const bool own = camera->ownsRaster != 0;
  // The pages go to one camera that owns its raster; while pagesAllocated is set, further cameras
  // are given memory.
  if (g_dos.mode.screen && g_dos.mode.buffering == kZtDosPageFlipped && !g_dos.mode.pagesAllocated && own &&
      zt_dos_video.pageCount == 2 && zt_dos_video.screenBase) {
    // The camera draws straight into the two video pages.
    int32_t rows = zt_dos_video.height + 1;
    uint8_t** a = rows_alloc(rows, r);
    // Only the first table is linked to the raster, and its record alone remembers the viewport
    // for both pages.
    uint8_t** b = a ? rows_alloc(rows, nullptr) : nullptr;
    if (!b) {
      rows_free(a, r);
      return 0;
    }
    // The camera takes the size of the video mode here, not the size that was passed in.
    r->width = zt_dos_video.width;
    r->height = zt_dos_video.height;
    r->depth = g_dos.mode.drawDepth;
    r->pixels = zt_dos_video.screenBase;
    r->stride = zt_dos_video.bytesPerLine;
    g_dos.mode.pageBaseA = zt_dos_video.screenBase;
    g_dos.mode.pageBaseB = zt_dos_video.screenBase + zt_dos_video.pageSize;
    g_dos.mode.pageRowsA = a;
    g_dos.mode.pageRowsB = b;
    g_dos.mode.pageRowsCurrent = a;
    g_dos.mode.pagesAllocated = 1;
    zt_pointer.pageBase[0] = reinterpret_cast<uintptr_t>(g_dos.mode.pageBaseA);
    zt_pointer.pageBase[1] = reinterpret_cast<uintptr_t>(g_dos.mode.pageBaseB);
    camera->deviceData = reinterpret_cast<ZtUserData>(a);
    camera->flags |= kZtCameraDoubleBuffered;
    return 1;
  }
  uint8_t* pixels = nullptr;
  int64_t stride = 0;
  if (own) {
    // Rounds each row up to 4 bytes: 101 pixels take 104 bytes at depth 8 and 204 at depth 16.
    stride = (int64_t{g_dos.mode.drawDepth / 8} * width + 3) & ~int64_t{3};
    int64_t bytes = stride * height;
    if (bytes > INT32_MAX) return 0;
    if (bytes > 0) {
      pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
      if (!pixels) return 0;
    }
  }
  // A raster the camera does not own still needs a row table, sized by that raster's own height
  // plus the spare row.
  if (!camera->deviceData) {
    int32_t rows = (own ? height : std::max(r->height, 0)) + 1;
    uint8_t** table = rows_alloc(rows, r);
    if (!table) {
      std::free(pixels);
      return 0;
    }
    camera->deviceData = reinterpret_cast<ZtUserData>(table);
  }
  if (own) {
    // The old pixels are freed only now that nothing can fail any more, and not at all if the
    // memory belongs to the caller.
    if (r->pixels && !(r->flags & ZT_RASTER_CALLER_MEMORY)) std::free(r->pixels);
    r->width = width;
    r->height = height;
    r->depth = g_dos.mode.drawDepth;
    r->stride = static_cast<int32_t>(stride);
    r->pixels = pixels;
  }
  // Row pointers are not filled here; the flag makes the next begin update do it, for borrowed
  // rasters too.
  r->flags |= ZT_RASTER_ROWS_CHANGED;
  return 1;
}

void zt_dos_camera_buffers_destroy(ZtCamera* camera) {
  if (!camera) return;
  ZtRaster* r = camera->raster;
  if (page_flipped(camera)) {
    rows_free(g_dos.mode.pageRowsA, r);
    rows_free(g_dos.mode.pageRowsB, r);
    g_dos.mode.pageRowsA = g_dos.mode.pageRowsB = g_dos.mode.pageRowsCurrent = nullptr;
    g_dos.mode.pagesAllocated = 0;
    zt_pointer.pageBase[0] = zt_pointer.pageBase[1] = 0;
    // Video memory did not come from the heap, so the pointer is dropped and not freed.
    if (r) r->pixels = nullptr;  // video memory
  } else {
    if (r && camera->ownsRaster && r->pixels && !(r->flags & ZT_RASTER_CALLER_MEMORY)) {
      std::free(r->pixels);
      // Cleared so that a later zt_dos_raster_destroy frees a null pointer, which does nothing.
      r->pixels = nullptr;
    }
    rows_free(reinterpret_cast<uint8_t**>(camera->deviceData), r);
  }
  // The create call allocates a row table only when this is 0, so a camera can be given buffers
  // again.
  camera->deviceData = 0;
}

// Brings the row pointers up to date before the raster layer's own begin update runs, since
// drawing goes through them.
void zt_dos_camera_begin_update(ZtCamera* camera) {
  if (!camera || !camera->raster) return;
  ZtRaster* r = camera->raster;
  if (page_flipped(camera)) {
    ZtDosRasterRecord* record = rows_record(g_dos.mode.pageRowsA);
    if (camera->viewportX != record->last_x || camera->viewportY != record->last_y) {
      const int64_t bytes_per_pixel = (r->depth + 1) / 8;
      // Byte offset of the viewport's corner: at (10, 5) with 2-byte pixels and a stride of 1280
      // it is 20 + 6400 = 6420. Both pages get the same offset.
      const int64_t first = camera->viewportX * bytes_per_pixel + int64_t{camera->viewportY} * r->stride;
      rows_fill(g_dos.mode.pageRowsA, g_dos.mode.pageBaseA, first, r->stride);
      rows_fill(g_dos.mode.pageRowsB, g_dos.mode.pageBaseB, first, r->stride);
      record->last_x = camera->viewportX;
      record->last_y = camera->viewportY;
    }
    // The raster now starts at the viewport's corner on the page being drawn, so coordinates in
    // later fills count from the viewport.
    r->pixels = g_dos.mode.pageRowsCurrent[0];
    camera->deviceData = reinterpret_cast<ZtUserData>(g_dos.mode.pageRowsCurrent);
  } else if (auto rows = reinterpret_cast<uint8_t**>(camera->deviceData)) {
    if (r->flags & ZT_RASTER_ROWS_CHANGED) {
      rows_fill(rows, r->pixels, 0, r->stride);
      r->flags = static_cast<uint8_t>(r->flags & ~ZT_RASTER_ROWS_CHANGED);
    }
  }
  // Null before an open, and afterwards the raster layer's zt_dos_begin_update.
  if (g_dos.mode.savedBeginUpdate) g_dos.mode.savedBeginUpdate(camera);
}

void zt_dos_show(ZtCamera* camera, const ZtRect* rect, void*) {
  if (!g_dos.mode.screen || !camera || !camera->raster || !rect) return;
  ZtRaster* r = camera->raster;
  if (page_flipped(camera)) {
    // A flip is asked for with an empty rectangle; a rectangle with an extent copies nothing here,
    // as the camera already draws in video memory.
    if (rect->width != 0 || rect->height != 0) return;
    const int32_t drew = g_dos.mode.pageRowsCurrent == g_dos.mode.pageRowsA ? 0 : 1;
    const int32_t next = 1 - drew;
    uint8_t* bases[2] = {g_dos.mode.pageBaseA, g_dos.mode.pageBaseB};
    uint8_t** rows[2] = {g_dos.mode.pageRowsA, g_dos.mode.pageRowsB};
    zt_blit_screen_base_set(reinterpret_cast<uintptr_t>(bases[drew]));
    // The pointer has to be on the finished page before that page is displayed, so the blit base
    // is set to it first.
    if (zt_pointer.deferred) zt_pointer_page_draw(drew);
    zt_video_display_page(drew);
    zt_blit_screen_base_set(reinterpret_cast<uintptr_t>(bases[next]));
    if (zt_pointer.deferred) zt_pointer_page_restore(next);
    // Drawing moves to the page no longer shown. Both the current table and the camera's own
    // pointer change, as page_flipped and the renderers read the latter.
    g_dos.mode.pageRowsCurrent = rows[next];
    camera->deviceData = reinterpret_cast<ZtUserData>(rows[next]);
    return;
  }
  if (rect->width <= 0 || rect->height <= 0 || !r->pixels) return;
  ZtRect from = {0, 0, r->width, r->height};
  ZtRect screen = screen_rect();
  ZtBlitSurfacesSet(r->depth, r->pixels, nullptr, r->stride, 0, &from, &screen, kZtBlitDestinationScreen);
  // The area lands at the same coordinates it has in the raster; the blit clips it to both.
  ZtBlitRectCopy(rect->x, rect->y, rect->x, rect->y, rect->width, rect->height);
  ZtBlitEnd();
  // The pointer stays on top: what it covers is refreshed, then it is drawn
  // over the copied area again.
  zt_pointer_area_refresh(r, rect);
}

void zt_dos_fill_rect(ZtCamera* camera, const ZtRect* rect) {
  ZtRaster* r = camera ? camera->raster : nullptr;
  if (!r || !r->pixels || !rect) return;
  uint32_t colour;
  if (r->depth == 8) {
    colour = static_cast<uint32_t>(camera->backPixel);
  } else if (r->depth == 15 || r->depth == 16) {
    colour = camera->backColor;
  } else {
    return;
  }
  ZtRect to = {0, 0, r->width, r->height};
  // The pixels start at the viewport's corner on a flipped page, so clipping to the full raster
  // size would let a fill run past the page by that offset.
  if (page_flipped(camera)) to = {0, 0, camera->viewportWidth, camera->viewportHeight};
  ZtBlitSurfacesSet(r->depth, nullptr, r->pixels, 0, r->stride, nullptr, &to, 0);
  ZtBlitRectFill(rect->x, rect->y, rect->width, rect->height, colour);
  ZtBlitEnd();
}

void zt_dos_backdrop_tile_copy(ZtCamera* camera, const ZtRect* source, int32_t x, int32_t y) {
  ZtRaster* r = camera ? camera->raster : nullptr;
  ZtRaster* b = camera ? camera->backdrop : nullptr;
  if (!r || !b || !source || !r->pixels || !b->pixels) return;
  // A backdrop of another pixel size would be read past its rows.
  if (zt_blit_depth_class(b->depth) != zt_blit_depth_class(r->depth)) return;
  ZtRect from = {0, 0, b->width, b->height};
  ZtRect to = {0, 0, r->width, r->height};
  // Same limit as in the fill: the target is measured from the viewport's corner.
  if (page_flipped(camera)) to = {0, 0, camera->viewportWidth, camera->viewportHeight};
  ZtBlitSurfacesSet(r->depth, b->pixels, r->pixels, b->stride, r->stride, &from, &to, 0);
  ZtBlitRectCopy(source->x, source->y, x, y, source->width, source->height);
  ZtBlitEnd();
}

void zt_dos_depth_clear_rect(const ZtRect* rect) {
  if (!zt_dos_depth_buffer.entries || !rect) return;
  ZtRect all = {0, 0, zt_dos_depth_buffer.width, zt_dos_depth_buffer.height};
  // Treats the depth buffer as a 16-bit surface and fills it with 0, so the blit layer does the
  // clipping.
  ZtBlitSurfacesSet(16, nullptr, zt_dos_depth_buffer.entries, 0, zt_dos_depth_buffer.stride, nullptr, &all, 0);
  ZtBlitRectFill(rect->x, rect->y, rect->width, rect->height, 0);
  ZtBlitEnd();
}

// Entries are four bytes apart with the colour in the first three. A count of 0 or less changes no
// colour but still rebuilds the shade tables.
int32_t zt_dos_palette_set(int32_t first, int32_t count, const uint8_t* entries) {
  if (count > 0) {
    // The sum is taken in 64 bits. First 250 with count 10 ends at 260 and is refused as a whole,
    // before anything is set.
    if (first < 0 || int64_t{first} + count > 256 || !entries) return 0;
    for (int32_t i = 0; i < count; ++i)
      zt_palette_entry_set(first + i, entries[4 * i], entries[4 * i + 1], entries[4 * i + 2]);
    zt_palette_upload(first, count);
    zt_palette_upload(first, count);
  }
  zt_shade_tables_build();
  return 1;
}

int32_t zt_dos_palette_get(int32_t first, int32_t count, uint8_t* buffer) {
  if (first < 0 || count < 0 || int64_t{first} + count > 256 || (count > 0 && !buffer)) return 0;
  for (int32_t i = 0; i < count; ++i) zt_palette_entry_get(first + i, buffer + 4 * i);
  return 1;
}

void zt_dos_raster_destroy(ZtRaster* raster) {
  if (!raster) return;
  std::free(raster->pixels);
  raster->pixels = nullptr;
  // A palette pointer with size 0 is treated as not owned: it is dropped without being freed.
  if (raster->palette && raster->paletteSize) std::free(raster->palette);
  raster->palette = nullptr;
  raster->paletteSize = 0;
}

// Works out the palette index that background fills use at depth 8, by matching the 5:6:5 colour
// in the high half of backColor.
void zt_raster_camera_refresh(ZtCamera* camera) {
  if (!camera || g_dos.raster_depth != 8) return;
  uint32_t c = camera->backColor >> 16;
  uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
  // The top bits are repeated at the bottom so the full range is reached: 31 becomes 248 + 7 =
  // 255, and 16 becomes 128 + 4 = 132.
  uint8_t rgb[3] = {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
                    static_cast<uint8_t>(b << 3 | b >> 2)};
  int32_t m = ZtPaletteMatchColor(rgb);
  // Without a match the fill uses index 255, the same fallback as zt_colour_from_floats.
  camera->backPixel = m < 0 ? 255 : m;
}

// Copies the top left area common to the viewport and both rasters. The target must have the
// camera raster's pixel size, since the row length in bytes is taken from the source.
ZtRaster* zt_raster_image_copy(ZtCamera* camera, ZtRaster* raster) {
  if (!camera || !raster || !camera->raster || !camera->raster->pixels || !raster->pixels) return nullptr;
  const ZtRaster* from = camera->raster;
  const int64_t bytes_per_pixel = (from->depth + 1) / 8;
  int32_t width = std::min({camera->viewportWidth, from->width, raster->width});
  int32_t height = std::min({camera->viewportHeight, from->height, raster->height});
  // An empty overlap is not an error: the raster comes back unchanged, while null is kept for
  // missing arguments or pixels.
  if (width <= 0 || height <= 0) return raster;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(raster->pixels + static_cast<int64_t>(y) * raster->stride,
                from->pixels + static_cast<int64_t>(y) * from->stride, static_cast<size_t>(width * bytes_per_pixel));
  return raster;
}
