/*
 * Puts the game's display, raster, blit, pointer and timer requests through to the Zt device
 * library and the DOS platform layer. Display requests are packed into small local records and
 * sent through display_control, the one place that can trace or refuse them; plain queries go to
 * ZtDeviceGetInfo. display_start chooses and opens the device, while screen_set_mode rebuilds the
 * rasters and camera in screen_info that the viewport, update and present calls work on. Raster
 * chunks are read from and written to data_stream, which must be open first. Blits run between
 * blit_setup and blit_finish.
 */
#include "game/core/display.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/core/level_load.h"
#include "game/core/proctex.h"
#include "game/core/startup.h"
#include "platform/dos.h"
#include "platform/dos_input.h"
#include "platform/platform.h"
#include "platform/sound_kit.h"
#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/device.h"
#include "zt/core/library.h"
#include "zt/core/raster.h"
#include "zt/core/stream.h"
#include "zt/dos/blit.h"
#include "zt/dos/dos_device.h"

// Three lines of at most 63 characters and a terminator, which debug_text_lines puts on the
// screen.
char debug_text[3][64];

namespace {

// The handler that was installed before critical_error_guard_begin. There is one slot, so guards
// must not nest: a second begin would save critical_error_fail itself and lose the real handler.
HostCriticalErrorHandler g_saved_critical = nullptr;

// A failed query gives 0, the same as a true value of 0, so callers of the display_* queries below
// cannot tell the two apart.
int32_t info_word(int32_t code) {
  int32_t value = 0;
  return ZtDeviceGetInfo(code, &value, sizeof value) ? value : 0;
}

// 12-byte {x, y, buttons} records of the pointer controls.
int32_t pointer_record(int32_t code, int32_t* x, int32_t* y, int32_t* buttons) {
  // Zeroed first, so a refused control hands back zeros rather than stack contents; the return
  // value tells the two cases apart. Each output may be null when the caller does not want it.
  int32_t record[3] = {0, 0, 0};
  int32_t ok = display_control(code, 0, record, sizeof record);
  if (x) *x = record[0];
  if (y) *y = record[1];
  if (buttons) *buttons = record[2];
  return ok;
}

// The scales are the reciprocals of half the screen size: at 640 by 480 they are 1/320 and 1/240,
// so a distance of half a screen scales to 1. A width or height below 2 halves to 0 and gives a
// scale of 0 instead of a division by zero.
void pointer_scales_update() {
  const int32_t half_w = screen_info.width / 2, half_h = screen_info.height / 2;
  screen_info.pointer_scale_x = half_w ? 1.0f / static_cast<float>(half_w) : 0.0f;
  screen_info.pointer_scale_y = half_h ? 1.0f / static_cast<float>(half_h) : 0.0f;
}

}  // namespace

// Called with the raw arguments before the refusal test, so it sees refused requests as well. Null
// turns it off.
void (*display_control_trace)(int32_t code, int32_t value, const void* buffer, int32_t size) = nullptr;
// The one control code that display_control fails without asking the device. At its starting value
// of 0 it is code 0 that is refused.
int32_t display_control_refused = 0;

// Every control in this file must go through here rather than to ZtDeviceControl directly, or the
// trace and the refusal would miss it. A refusal returns 0, which callers treat like a failure of
// the device.
int32_t display_control(int32_t code, int32_t value, void* buffer, int32_t size) {
  if (display_control_trace) display_control_trace(code, value, buffer, size);
  if (code == display_control_refused) return 0;
  return ZtDeviceControl(code, value, buffer, size);
}

int32_t display_info(int32_t code, void* buffer, int32_t size) { return ZtDeviceGetInfo(code, buffer, size); }

int32_t display_mode_count() { return info_word(kDisplayInfoModeCount); }
int32_t display_width() { return info_word(kDisplayInfoWidth); }
int32_t display_height() { return info_word(kDisplayInfoHeight); }
int32_t display_depth() { return info_word(kDisplayInfoDepth); }
int32_t display_palettised() { return info_word(kDisplayInfoPalettised); }
int32_t display_palette_size() { return info_word(kDisplayInfoPaletteSize); }
int32_t display_first_match() { return info_word(kDisplayInfoFirstMatch); }
int32_t display_last_match() { return info_word(kDisplayInfoLastMatch); }
int32_t display_double_buffered() { return info_word(kDisplayInfoDoubleBuffered); }
int32_t display_dac_width() { return info_word(kDisplayInfoDacWidth); }

int32_t display_set_mode(int32_t mode) { return display_control(kDisplaySetMode, mode, nullptr, 0); }

// The control fills five words; the fourth is not passed on, and the flags come from the fifth.
// display_find_mode tests bit 0 of the flags for double buffering.
int32_t display_mode_info(int32_t mode, int32_t* width, int32_t* height, int32_t* depth, int32_t* flags) {
  int32_t record[5] = {0, 0, 0, 0, 0};
  int32_t ok = display_control(kDisplayModeInfo, mode, record, sizeof record);
  if (width) *width = record[0];
  if (height) *height = record[1];
  if (depth) *depth = record[2];
  if (flags) *flags = record[4];
  return ok;
}

int32_t display_double_buffer(int32_t on) { return display_control(kDisplayDoubleBuffer, on, nullptr, 0); }
int32_t display_depth_buffer(int32_t on) { return display_control(kDisplayDepthBuffer, on, nullptr, 0); }

// The value is passed by address, so the parameter is copied to a local word that outlives the
// call.
int32_t display_palette_reserve(int32_t index, int32_t available) {
  int32_t word = available;
  return display_control(kDisplayPaletteReserve, index, &word, sizeof word);
}

int32_t display_palette_rebuild() { return display_control(kDisplayPaletteRebuild, 0, nullptr, 0); }

// The control takes a writable buffer, so it gets a copy and the caller's const entry stays as it
// was.
int32_t display_palette_upload(int32_t index, const uint8_t entry[4]) {
  uint8_t e[4] = {entry[0], entry[1], entry[2], entry[3]};
  return display_control(kDisplayPaletteUpload, index, e, sizeof e);
}

int32_t display_dac_entry(int32_t index, const uint8_t entry[4]) {
  uint8_t e[4] = {entry[0], entry[1], entry[2], entry[3]};
  return display_control(kDisplayDacEntry, index, e, sizeof e);
}

int32_t display_dac_width_set(int32_t bits) { return display_control(kDisplayDacWidth, bits, nullptr, 0); }
int32_t display_mouse_on(int32_t on) { return display_control(kDisplayMouseOn, on, nullptr, 0); }

// The device is handed a copy, since the control takes a writable buffer and rect is const. rect
// must not be null.
int32_t display_mouse_bounds(const ZtRect* rect) {
  ZtRect r = *rect;
  return display_control(kDisplayMouseBounds, 0, &r, sizeof r);
}

int32_t display_mouse_scale(int32_t shift) { return display_control(kDisplayMouseScale, shift, nullptr, 0); }

int32_t display_mouse_motion(int32_t* dx, int32_t* dy, int32_t* buttons) {
  return pointer_record(kDisplayMouseMotion, dx, dy, buttons);
}

int32_t display_pointer_bounds(const ZtRect* rect) {
  ZtRect r = *rect;
  return display_control(kDisplayPointerBounds, 0, &r, sizeof r);
}

// The buffer is the address of the raster pointer, not the raster itself, so the size is that of a
// pointer.
int32_t display_pointer_image(ZtRaster* image) {
  return display_control(kDisplayPointerImage, 0, &image, sizeof image);
}

int32_t display_pointer_show_at(int32_t* x, int32_t* y, int32_t* buttons) {
  return pointer_record(kDisplayPointerShowAt, x, y, buttons);
}

// The record has the same three words as a pointer read; the buttons word is sent as 0.
int32_t display_pointer_move_show(int32_t x, int32_t y) {
  int32_t record[3] = {x, y, 0};
  return display_control(kDisplayPointerMoveShow, 0, record, sizeof record);
}

int32_t display_pointer_default(uint32_t fill, uint32_t outline) {
  // The outline colour travels as the buffer argument's own value.
  return display_control(kDisplayPointerDefault, static_cast<int32_t>(fill),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(outline)), 0);
}

int32_t display_mode_number(int32_t mode, int32_t* number) {
  int32_t word = 0;
  int32_t ok = display_control(kDisplayModeNumber, mode, &word, sizeof word);
  if (number) *number = word;
  return ok;
}

// Null means either that the control failed or that the device gave no list.
void* display_mode_list() {
  void* list = nullptr;
  return display_control(kDisplayModeList, 0, &list, sizeof list) ? list : nullptr;
}

int32_t display_font(void* record, int32_t size) { return display_control(kDisplayFont, 0, record, size); }
int32_t display_pattern(void* record, int32_t size) { return display_control(kDisplayPattern, 0, record, size); }

// Makes two rasters over one block of pixels: raster holds the memory, and camera_raster is a
// second header on it whose pixel pointer camera_set_viewport can move without disturbing raster.
// The size must already be in screen_info. The camera is returned, not stored; on failure both
// raster fields are null again and the result is null.
ZtCamera* screen_create() {
  screen_info.raster = ZtRasterCreate(screen_info.width, screen_info.height);
  if (!screen_info.raster) return nullptr;
  uint8_t* pixels = ZtRasterLockPixels(screen_info.raster);
  // The second header takes the stride of the first, not one worked out from the width, so that
  // both agree on where each row begins.
  screen_info.camera_raster = ZtRasterCreateFromMemory(screen_info.width, screen_info.height,
                                                       ZtRasterGetStride(screen_info.raster), pixels);
  if (!screen_info.camera_raster) {
    ZtRasterDestroy(screen_info.raster);
    screen_info.raster = nullptr;
    return nullptr;
  }
  ZtCamera* camera = ZtCameraCreate(screen_info.width, screen_info.height, screen_info.camera_raster);
  // The camera's raster goes first because it borrows the pixels of the other one.
  if (!camera) {
    ZtRasterDestroy(screen_info.camera_raster);
    ZtRasterDestroy(screen_info.raster);
    screen_info.camera_raster = nullptr;
    screen_info.raster = nullptr;
  }
  return camera;
}

// Taken down in the reverse order of screen_create: the camera, the header it draws through, then
// the raster holding the pixels. Clearing the fields makes a second call harmless, and lets
// screen_set_mode call this before any screen exists.
void screen_destroy() {
  if (screen_info.camera) ZtCameraDestroy(screen_info.camera);
  if (screen_info.camera_raster) ZtRasterDestroy(screen_info.camera_raster);
  if (screen_info.raster) ZtRasterDestroy(screen_info.raster);
  screen_info.camera = nullptr;
  screen_info.camera_raster = nullptr;
  screen_info.raster = nullptr;
}

// The order matters: the old screen goes before the mode changes, the size is read back from the
// device after the change, and only then can the pointer scales and the new rasters be made from
// it. screen_info.depth is not updated here, and camera is null if screen_create fails.
void screen_set_mode(int32_t mode, int32_t double_buffer) {
  screen_destroy();
  display_set_mode(mode);
  display_double_buffer(double_buffer);
  screen_info.width = display_width();
  screen_info.height = display_height();
  pointer_scales_update();
  screen_info.camera = screen_create();
}

int32_t screen_find_mode(int32_t width, int32_t height, int32_t depth, int32_t double_buffer, int32_t* mode) {
  return display_find_mode(width, height, depth, double_buffer, mode);
}

// The first match in mode order wins. A nonzero double_buffer demands flag bit 0, while 0 takes a
// mode with or without it: if modes 3 and 5 both fit and only 5 has the flag, asking with 1 gives
// 5 and asking with 0 gives 3. *mode is left untouched when nothing fits.
int32_t display_find_mode(int32_t width, int32_t height, int32_t depth, int32_t double_buffer, int32_t* mode) {
  for (int32_t i = 0; i < display_mode_count(); ++i) {
    int32_t w, h, d, flags;
    // A mode whose details are refused is passed over and the search goes on.
    if (!display_mode_info(i, &w, &h, &d, &flags)) continue;
    if (w == width && h == height && d == depth && (!double_buffer || (flags & 1))) {
      if (mode) *mode = i;
      return 1;
    }
  }
  return 0;
}

// Places the view by moving the start of camera_raster's pixels to (x, y) in the screen raster,
// while the camera's own viewport stays at 0, 0. The offset is always taken from the screen's
// first pixel, so calls do not add up. Nothing is clipped here: the caller must keep the rectangle
// inside the screen.
ZtCamera* camera_set_viewport(ZtCamera* camera, int32_t x, int32_t y, int32_t w, int32_t h) {
  ZtCameraSetViewport(camera, 0, 0, w, h);
  ZtRaster* screen = screen_info.raster;
  // Without both rasters only the viewport size changes.
  if (!screen || !screen_info.camera_raster) return camera;
  const int32_t stride = ZtRasterGetStride(screen);
  uint8_t* pixels = screen->pixels;
  // With one byte per pixel and a stride of 640, x 10 and y 20 start at byte 20 * 640 + 10 =
  // 12810.
  if (screen_info.depth == 8) {
    pixels += static_cast<int64_t>(y) * stride + x;
  } else {
    // Counted in two-byte pixels and then doubled: with a stride of 1280, x 10 and y 20 give 2 *
    // (10 + 20 * 640) = 25620. Any depth other than 8 is taken to be two bytes per pixel.
    pixels += 2 * (static_cast<int64_t>(x) + static_cast<int64_t>(y) * (stride / 2));
  }
  ZtRasterSetPixels(screen_info.camera_raster, stride, pixels);
  return camera;
}

void camera_begin_update() { ZtCameraBeginUpdate(screen_info.camera); }
void camera_end_update() { ZtCameraEndUpdate(screen_info.camera); }

void screen_present() {
  const ZtRect window = {screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height};
  // The destination raster is null because the flag names the screen itself as the target. The
  // setup must come before the copy, which has no surface arguments of its own.
  blit_setup(screen_info.depth, screen_info.raster, nullptr, &window, &window, kZtBlitDestinationScreen);
  ZtBlitRectCopy(0, 0, screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height);
  ZtBlitEnd();
}

ZtRaster* raster_create(int32_t width, int32_t height) { return ZtRasterCreate(width, height); }
void raster_destroy(ZtRaster* raster) { ZtRasterDestroy(raster); }
uint8_t* raster_lock_pixels(ZtRaster* raster) { return ZtRasterLockPixels(raster); }
void raster_unlock_pixels(ZtRaster* raster) { ZtRasterUnlockPixels(raster); }
ZtRaster* raster_duplicate(const ZtRaster* raster) { return ZtRasterDuplicate(raster); }

ZtRaster* raster_read_file(const char* name, int32_t flags) {
  ZtRaster* raster = ZtRasterRead(name, flags);
  // Load flag 8: the picture's values sit 10 entries up the palette.
  if (raster && (flags & 8)) raster_brighten(raster, 10);
  return raster;
}

// Sets each pixel that equals the one at (column, row) to 0. A position outside the raster, or a
// raster with no pixels, changes nothing, and depths other than 8, 15 and 16 are left alone.
void raster_colour_key(ZtRaster* raster, int32_t column, int32_t row) {
  if (!raster || !raster->pixels || column < 0 || row < 0 || column >= raster->width || row >= raster->height) return;
  uint8_t* pixels = raster->pixels;
  const size_t bytes = static_cast<size_t>(raster->stride) * static_cast<size_t>(raster->height);
  if (raster->depth == 8) {
    // Copied out before the loop, because the loop overwrites the key pixel itself. The loop runs
    // over whole strides, so any padding at the row ends is rewritten too.
    const uint8_t key = pixels[static_cast<size_t>(row) * raster->stride + column];
    for (size_t i = 0; i < bytes; ++i)
      if (pixels[i] == key) pixels[i] = 0;
  } else if (raster->depth == 15 || raster->depth == 16) {
    uint16_t key;
    // Copied with memcpy since the pixels are a byte buffer; reading them through a uint16_t
    // pointer would rest on alignment and aliasing.
    std::memcpy(&key, pixels + static_cast<size_t>(row) * raster->stride + 2 * column, 2);
    for (size_t i = 0; i + 1 < bytes; i += 2) {
      uint16_t p;
      std::memcpy(&p, pixels + i, 2);
      if (p == key) std::memset(pixels + i, 0, 2);
    }
  }
}

namespace {

// Built byte by byte so the result does not depend on the host's byte order. The casts to unsigned
// keep a top byte of 128 or more from being shifted into a signed int's sign bit.
int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes of one chunk row at the display depth, 4-byte aligned; -1 when the
// width does not give a sensible row.
int64_t chunk_row_bytes(int32_t width, int32_t depth) {
  if (width <= 0 || width > 65536) return -1;
  // Adding 3 and clearing the low two bits rounds up to a multiple of 4: width 5 at 8 bits gives 8
  // bytes, and at 16 bits 10 becomes 12. The product is 64-bit, so it cannot overflow.
  return ((static_cast<int64_t>(width) * depth / 8) + 3) & ~int64_t{3};
}

}  // namespace

// Finds the next raster chunk in data_stream and makes a raster of it. The payload is 12 header
// bytes, of which the first two little-endian words are width and height and the third is not
// used, then the rows at the current screen_info.depth. Null when there is no such chunk or it
// cannot be used; otherwise the caller owns the raster.
ZtRaster* raster_read_chunk() {
  ZtStream* s = data_stream;
  if (!s || !ZtChunkFind(s, kRasterChunkTag)) return nullptr;
  const uint32_t length = static_cast<uint32_t>(ZtStreamReadInt(s));
  uint8_t header[12];
  // A length under 12 must stop here, as the unsigned length - 12 further down would wrap to a
  // huge skip.
  if (length < 12 || !ZtStreamRead(s, header, 12)) return nullptr;
  const int32_t width = le32(header), height = le32(header + 4);
  const int64_t row = chunk_row_bytes(width, screen_info.depth);
  // The rows must be what the length says; a chunk that disagrees with its
  // own header is stepped over like one whose raster cannot be made.
  ZtRaster* raster = nullptr;
  // At 8 bits a 64 by 32 picture has rows of 64 bytes and must have a length of 12 + 64 * 32 =
  // 2060. The same chunk read at 16 bits would need 4108, so a picture stored for another depth
  // fails here too.
  if (row > 0 && height > 0 && height <= 65536 && 12 + row * height == static_cast<int64_t>(length))
    raster = raster_create(width, height);
  if (!raster) {
    // Steps over the rest of the payload, so the stream stands at the end of this chunk and the
    // next search starts on a chunk header.
    ZtStreamSkip(s, length - 12);
    return nullptr;
  }
  uint8_t* pixels = raster_lock_pixels(raster);
  const int32_t stride = ZtRasterGetStride(raster);
  for (int32_t y = 0; y < height; ++y) {
    // The raster's stride need not equal the file's row. A wider stride leaves the extra bytes of
    // each raster row unread; a narrower one takes what fits, and the rest of the file row is
    // skipped so that the next row starts in the right place.
    if (stride >= row) {
      if (!ZtStreamRead(s, pixels + static_cast<int64_t>(y) * stride, static_cast<int32_t>(row))) break;
    } else {
      ZtStreamRead(s, pixels + static_cast<int64_t>(y) * stride, stride);
      ZtStreamSkip(s, static_cast<uint32_t>(row - stride));
    }
  }
  raster_unlock_pixels(raster);
  return raster;
}

// Writes the layout raster_read_chunk expects, at the same screen_info.depth, so a chunk reads
// back only at a depth that gives the same row size. Returns 0 on the first failed write, which
// can leave part of a chunk in the stream.
int32_t raster_write_chunk(ZtRaster* raster) {
  ZtStream* s = data_stream;
  if (!s || !raster || !raster->pixels) return 0;
  const int64_t row = chunk_row_bytes(raster->width, screen_info.depth);
  // A file row longer than the stride would read past the end of the last raster row.
  if (row <= 0 || row > raster->stride) return 0;
  // The length counts the 12 header bytes and the rows but not the tag and length words: 64 by 32
  // at 8 bits gives 2060, and 2068 bytes are written in all.
  const uint32_t length = static_cast<uint32_t>(12 + row * raster->height);
  uint8_t head[20];
  // The tag and length are big-endian like every chunk header, while the words inside the payload
  // are little-endian.
  const uint32_t be[2] = {kRasterChunkTag, length};
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 4; ++i) head[4 * w + i] = static_cast<uint8_t>(be[w] >> (24 - 8 * i));
  put_le32(head + 8, static_cast<uint32_t>(raster->width));
  put_le32(head + 12, static_cast<uint32_t>(raster->height));
  put_le32(head + 16, 0);
  if (!ZtStreamWrite(s, head, sizeof head)) return 0;
  for (int32_t y = 0; y < raster->height; ++y)
    if (!ZtStreamWrite(s, raster->pixels + static_cast<int64_t>(y) * raster->stride, static_cast<int32_t>(row)))
      return 0;
  return 1;
}

// The control's own result is the index, so a refused request gives the same 0 as a match on entry
// 0.
int32_t palette_nearest_index(float r, float g, float b) {
  float rgb[3] = {r, g, b};
  return display_control(kDisplayNearestColour, 0, rgb, sizeof rgb);
}

int32_t palette_set_entry(int32_t index, const uint8_t entry[4]) {
  uint8_t e[4] = {entry[0], entry[1], entry[2], entry[3]};
  return display_control(kDisplayPaletteEntry, index, e, sizeof e);
}

// Sets the surfaces for the copies and fills that follow, which name none themselves. A null
// raster becomes null pixels with a stride of 0, so a side that is not needed can be left out.
int32_t blit_setup(int32_t depth, ZtRaster* source, ZtRaster* destination, const ZtRect* source_clip,
                   const ZtRect* destination_clip, int32_t flags) {
  return ZtBlitSurfacesSet(depth, source ? source->pixels : nullptr, destination ? destination->pixels : nullptr,
                           source ? source->stride : 0, destination ? destination->stride : 0, source_clip,
                           destination_clip, flags);
}

int32_t blit_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  return ZtBlitRectCopy(sx, sy, dx, dy, w, h);
}

int32_t blit_copy_keyed(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  return ZtBlitRectCopyTransparent(sx, sy, dx, dy, w, h);
}

int32_t blit_fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  return ZtBlitRectFill(x, y, w, h, colour);
}

int32_t blit_finish() { return ZtBlitEnd(); }

int32_t display_pointer_hide() { return display_control(kDisplayPointerHide, 0, nullptr, 0); }

int32_t display_pointer_query(int32_t* x, int32_t* y, int32_t* buttons) {
  return pointer_record(kDisplayPointerRead, x, y, buttons);
}

int32_t display_pointer_move(int32_t x, int32_t y) {
  int32_t record[3] = {x, y, 0};
  return display_control(kDisplayMouseMove, 0, record, sizeof record);
}

// 3 is the DOS critical error answer for Fail: the call that met the error returns with a failure,
// and the user is not stopped by a prompt to abort or retry.
uint8_t critical_error_fail(uint16_t, uint16_t) { return 3; }

// Until the matching critical_error_guard_end, a drive that is not ready shows up as an ordinary
// failed file call. The old handler must be saved before the new one is set.
void critical_error_guard_begin() {
  g_saved_critical = host_critical_error_vector_get();
  host_critical_error_vector_set(critical_error_fail);
}

void critical_error_guard_end() {
  host_critical_error_vector_set(g_saved_critical);
  g_saved_critical = nullptr;
}

int32_t net_available() { return 1; }

// The three lines go at y 16, 24 and 32, one 8-pixel text row apart.
void debug_text_lines() {
  for (int32_t i = 0; i < 3; ++i) debug_text_draw_at(0, 16 + 8 * i, debug_text[i], 255);
}

namespace {

void debug_character(int32_t x, int32_t y, uint8_t c, int32_t colour) {
  ZtDosTextRecord t = {x, y, c, 0, {}, nullptr, colour, 0};
  display_control(kDisplayText, 0, &t, sizeof t);
}

}  // namespace

// Sends one character per control and moves 8 pixels right after each. Null or empty text draws
// nothing.
void debug_text_draw(int32_t x, int32_t y, const char* text, int32_t colour) {
  for (; text && *text; ++text, x += 8) debug_character(x, y, static_cast<uint8_t>(*text), colour);
}

void debug_text_draw_at(int32_t x, int32_t y, const char* text, int32_t colour) {
  for (; text && *text; ++text) debug_character(x, y, static_cast<uint8_t>(*text), colour);
}

int32_t shift_state_read() { return host_bios_shift_state(); }

// A negative handle is an error and is returned as it is, with nothing to release. The frequency
// is set before the timer starts, so the callback does not run at some other rate first. A good
// handle goes back to timer_release.
int32_t timer_create(void (*callback)(intptr_t), int32_t frequency) {
  SkTimer timer = SK_register_timer(callback);
  if (timer < 0) return timer;
  SK_set_timer_frequency(timer, static_cast<uint32_t>(frequency));
  SK_start_timer(timer);
  return timer;
}

// Stopped before its handle is given up, so the callback is no longer due when the handle goes.
void timer_release(int32_t timer) {
  SK_stop_timer(timer);
  SK_release_timer_handle(timer);
}

int32_t letter_number(int32_t* number, int32_t character) {
  // 'a' becomes 'A', 65, and gives 1; 'z' gives 26. The number is written for other characters too
  // ('0' gives -16), so the return value must be checked. The cast keeps the argument in the range
  // toupper accepts.
  const int32_t upper = std::toupper(static_cast<unsigned char>(character));
  *number = upper - 64;
  return upper >= 'A' && upper <= 'Z';
}

int32_t zero_routine() { return 0; }

namespace {

// Compares only as many characters as the key has, ignoring case, so "Width = 640" matches
// "width". The key must start at the first character of the line.
bool key_is(const char* line, const char* key) { return strncasecmp(line, key, std::strlen(key)) == 0; }

}  // namespace

// Returns 1 for a line that was used or may be ignored (empty, a ';' comment, a '[' section
// heading) and 0 for one display_start should report. A rejected line leaves the settings as they
// were.
int32_t display_start_line(DisplayStartSettings* st, const char* line) {
  if (line[0] == '\0' || line[0] == ';' || line[0] == '\n' || line[0] == '[') return 1;
  const char* eq = std::strrchr(line, '=');
  if (eq) {
    const char* value = eq + 1;
    int32_t* integer = nullptr;
    if (key_is(line, "zbufferdepth")) integer = &st->depth_buffer_depth;
    else if (key_is(line, "texturesize")) integer = &st->texture_size;
    else if (key_is(line, "width")) integer = &st->width;
    else if (key_is(line, "height")) integer = &st->height;
    else if (key_is(line, "depth")) integer = &st->depth;
    else if (key_is(line, "dacsize")) integer = &st->dac_size;
    if (integer) {
      char* end = nullptr;
      long v = std::strtol(value, &end, 10);
      // Needs at least one digit and a value that fits 32 bits, since long can be wider. Text
      // after the number is accepted, which lets the newline kept by fgets through: "width=640\n"
      // sets 640, "width=abc" is refused.
      if (end != value && v >= INT32_MIN && v <= INT32_MAX) {
        *integer = static_cast<int32_t>(v);
        return 1;
      }
      return 0;
    }
    int32_t* flag = nullptr;
    if (key_is(line, "doublebuffer")) flag = &st->double_buffer;
    else if (key_is(line, "gamma")) flag = &st->gamma;
    if (flag) {
      while (*value == ' ' || *value == '\t') ++value;
      // Only the first letters are compared, so the line's newline does no harm; any other word
      // falls through to the 0 at the end.
      if (strncasecmp(value, "yes", 3) == 0) {
        *flag = 1;
        return 1;
      }
      if (strncasecmp(value, "no", 2) == 0) {
        *flag = 0;
        return 1;
      }
    }
  }
  return 0;
}

// Reads the settings, opens the library, chooses and loads a device, sets the mode and opens the
// device. Returns 1 with the device in app_state.device, which display_close later releases. Each
// failure undoes the steps before it and returns 0.
int32_t display_start(const char* driver, void* open_options, const char* file_name) {
  char name[300];
  if (!file_name) {
    const char* home = std::getenv("ZTHOME");
    // Without ZTHOME the name becomes "\doszt.ini", in the root directory.
    std::snprintf(name, sizeof name, "%s\\doszt.ini", home ? home : "");
    file_name = name;
  }
  DisplayStartSettings st;
  // A settings file that cannot be opened is no error: the start goes on with the settings as they
  // were constructed.
  if (FILE* f = host_fopen(file_name, "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (display_start_line(&st, line)) continue;
      size_t n = 0;
      while (line[n] && static_cast<unsigned char>(line[n]) >= 0x20) ++n;
      // Cut at the first control character, so the line's own newline does not break up the
      // message.
      line[n] = '\0';
      std::printf("Parsing error \"%s\" ignored.\n", line);
    }
    std::fclose(f);
  }
  if (!ZtLibraryOpen()) {
    std::printf("Cant start the library\n");
    return 0;
  }
  ZtDeviceCaps caps = {};
  caps.depth = st.depth;
  if (st.double_buffer) caps.features |= 1;
  // Depth buffering is asked for only when the file gives it a depth other than 0.
  if (st.depth_buffer_depth) {
    caps.features |= 0x20;
    caps.depthBufferBits = st.depth_buffer_depth;
  }
  if (st.texture_size) caps.textureSize = st.texture_size;
  const char* list = ZtDeviceListGet();
  const int32_t chosen = list ? ZtDeviceChoose(list, &caps, driver, nullptr, 0, nullptr) : 0;
  char device_name[256] = {};
  if (!chosen || !ZtDeviceListGetName(list, chosen, device_name, sizeof device_name)) {
    std::printf("Cant find a suitable device\n");
    ZtLibraryClose();
    return 0;
  }
  ZtDevice* device = ZtDeviceLoad(device_name, driver);
  if (!device) {
    std::printf("Cant open the device\n");
    ZtLibraryClose();
    return 0;
  }
  int32_t mode = 0;
  // The mode, buffering, gamma and DAC width are all set on the loaded device before it is opened.
  // When no mode fits, control drops to the release below, the same way out as a failed open.
  if (display_find_mode(st.width, st.height, st.depth, st.double_buffer, &mode)) {
    display_set_mode(mode);
    display_double_buffer(st.double_buffer);
    display_control(kDisplayGamma, st.gamma, nullptr, 0);
    display_dac_width_set(st.dac_size);
    if (ZtDeviceOpen(device, open_options)) {
      app_state.device = device;
      return 1;
    }
    std::printf("Cant start the device \n");
  }
  // The device goes before the library it was loaded from.
  ZtDeviceRelease(device);
  ZtLibraryClose();
  return 0;
}

// Does nothing without an open device, and clears the pointer afterwards, so it can be called
// twice or after a failed display_start.
void display_close() {
  if (!app_state.device) return;
  ZtDeviceClose(app_state.device);
  ZtDeviceRelease(app_state.device);
  app_state.device = nullptr;
}
