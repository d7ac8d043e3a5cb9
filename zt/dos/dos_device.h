// The DOS display device: the "DOS" screen device (VGA mode 13h or a VESA
// mode, palette, software pointer, text) and the "MEMORY" off-screen device
// that draws into rasters only, both served by one driver.
//
// The driver has two layers. The raster layer works on rasters in memory:
// fills, backdrop tiles, image conversion, colour packing, the depth- and
// colour-related queries and controls, and the colour tables. The device
// layer installs it, then replaces some of its slots with screen-aware ones
// and passes the query and control codes it does not know on to it.
//
// The library finds the driver through the display-driver lookup, which a
// program installs once at start with zt_dos_driver_register().
//
// Query and control buffers are arrays of 32-bit words unless a record is
// named below; a buffer smaller than a code's record gives 0 and changes
// nothing. Records that carry pointers are the typed structs below (their
// sizes are the minimum buffer sizes). The codes are named below.
//
// Coordinates of the camera slots (fill, backdrop tile, show) are those of
// the camera's raster rows as the renderers address them: raster
// coordinates, which for a camera drawing into the video pages start at the
// viewport's corner.
#pragma once

#include <cstdint>

#include "zt/core/device.h"

struct ZtCamera;
struct ZtRaster;

// ---------------------------------------------------------------------------
// Query codes (ZtDeviceGetInfo). Every answer is one 32-bit word (buffer of
// at least 4 bytes) unless stated; 0 is returned for a failed query. The
// device also answers the codes of zt/core/device.h: kZtQueryDepth,
// kZtQueryPalettised, kZtQueryPalettedScreen (1 when the screen mode is
// 8-bit), kZtQueryPaletteSize (256), kZtQueryPaletteFirst (0) and
// kZtQueryPaletteLast (255) (the three 8-bit only) and kZtQueryCaps.
// "8-bit only": fails unless the device draws 8 bits.
constexpr int32_t kZtDosQueryShadeTop = 8;         // 31.0 as a float: the highest shade level
constexpr int32_t kZtDosQueryUnnamedWord = 9;      // 0x7FFFFF00; nothing reads it
constexpr int32_t kZtDosQueryMaxValue = 10;        // 255
constexpr int32_t kZtDosQueryShadeLevels = 11;     // 32; 8-bit only
constexpr int32_t kZtDosQueryModeCount = 13;       // video modes (memory device: 1)
constexpr int32_t kZtDosQueryGamma = 14;           // the gamma request
constexpr int32_t kZtDosQueryDoubleBuffered = 15;  // 1 when page flipping is asked for
constexpr int32_t kZtDosQueryDepthBuffer = 16;     // 1 while the depth buffer is on
constexpr int32_t kZtDosQueryShadeCurve = 17;      // the shade-curve flag; 8-bit only
constexpr int32_t kZtDosQueryWhitePoint = 18;      // the white point as a float; 8-bit only
constexpr int32_t kZtDosQueryScreenWidth = 1001;   // mode width in pixels
constexpr int32_t kZtDosQueryScreenHeight = 1002;  // mode height in pixels
constexpr int32_t kZtDosQueryScreenDepth = 1003;   // mode bits per pixel
constexpr int32_t kZtDosQueryMemoryDevice = 1007;  // 1 for the memory device, 0 for the screen
constexpr int32_t kZtDosQueryMouseOn = 1047;       // 1 while the mouse is on
// A pointer (sizeof(void*) bytes): the VBE information block, or null
// without VBE or on the memory device.
constexpr int32_t kZtDosQueryVbeInfo = 1061;
constexpr int32_t kZtDosQueryDacWidth = 1070;      // DAC bits per channel, 6 or 8

// ---------------------------------------------------------------------------
// Control codes (ZtDeviceControl: code, value, buffer, size). "Buffer (n)"
// is the smallest buffer size in bytes; a smaller one gives 0 and changes
// nothing. Unknown codes give 0. Codes 1, 2 and 8..14 belong to the raster
// layer and, like every control of it, give 0 unless the device draws 8
// bits.
// value level 0..31, buffer (12) red, green, blue floats 0..1 (negatives are
// set to 0 in place); answer: the shade-table index.
constexpr int32_t kZtDosControlShadeIndex = 1;
// value shade-table index 1..4639, buffer (4) the new entry in its first byte.
constexpr int32_t kZtDosControlShadeEntrySet = 2;
// value mode index; before the open only records the mode's size. 1, or 0
// when the mode is not usable or cannot be set.
constexpr int32_t kZtDosControlModeSet = 3;
// value mode index, buffer (20) out: width, height, depth, usable, flags
// (kZtDosModeTwoPages); answer: usable (0 for any depth but 8).
constexpr int32_t kZtDosControlModeInfo = 4;
constexpr int32_t kZtDosModeTwoPages = 1;  // flags bit: a linear frame buffer with room for two pages
constexpr int32_t kZtDosControlGamma = 5;         // value non-zero: gamma 1.3 at the next open
constexpr int32_t kZtDosControlDoubleBuffer = 6;  // value non-zero: page flipping from the next open
// value non-zero on, 0 off; 0 when the buffer cannot be allocated.
constexpr int32_t kZtDosControlDepthBuffer = 7;
// value non-zero: sine shade curve; rebuilds the shade tables.
constexpr int32_t kZtDosControlShadeCurve = 8;
// buffer (4) the white point as a float; rebuilds the shade tables.
constexpr int32_t kZtDosControlWhitePoint = 9;
// value palette index 0..255, buffer (4) red, green, blue bytes: writes the
// palette shadow only (no upload).
constexpr int32_t kZtDosControlShadowEntrySet = 10;
// value palette index 0..255, buffer (4) out: red, green, blue bytes.
constexpr int32_t kZtDosControlShadowEntryGet = 11;
constexpr int32_t kZtDosControlShadeTablesBuild = 12;  // rebuilds the shade tables
// value palette index 0..255, buffer (4) out: 1 when the entry is matchable.
constexpr int32_t kZtDosControlMatchableGet = 13;
// value palette index 0..255, buffer (4) word: non-zero matchable, 0 not.
constexpr int32_t kZtDosControlMatchableSet = 14;
// buffer (12) red, green, blue floats 0..1; answer: the device pixel.
constexpr int32_t kZtDosControlColourFromFloats = 1011;
// value palette index, buffer (4) one r, g, b, spare entry: sets the shadow
// entry and uploads it; 0 outside the settable range.
constexpr int32_t kZtDosControlPaletteEntrySet = 1012;
// value palette index, buffer (4) r, g, b bytes: to the DAC only, the
// shadow is unchanged.
constexpr int32_t kZtDosControlDacEntryWrite = 1013;
constexpr int32_t kZtDosControlText = 1021;     // buffer: a ZtDosTextRecord; draws one character
// buffer: a ZtDosFontRecord (font.h); a null glyph-bits pointer restores
// the built-in font; 0 when the glyph raster cannot be made.
constexpr int32_t kZtDosControlFont = 1022;
constexpr int32_t kZtDosControlPattern = 1031;  // buffer: a ZtDosPatternRecord; its result
constexpr int32_t kZtDosControlMouseBounds = 1041;    // buffer (16) a ZtRect
constexpr int32_t kZtDosControlMousePosition = 1042;  // buffer (12) x, y
constexpr int32_t kZtDosControlMouseScale = 1043;     // value: the shift
constexpr int32_t kZtDosControlMouseRead = 1044;      // buffer (12) out: x, y, buttons
// buffer (12) out: dx, dy, buttons; clears the accumulated motion.
constexpr int32_t kZtDosControlMouseMotion = 1045;
// value non-zero on, 0 off; before the open only records it; switching off
// answers the handler's remove result.
constexpr int32_t kZtDosControlMouse = 1046;
constexpr int32_t kZtDosControlPointerBounds = 1051;  // buffer (16) a ZtRect
// buffer: a ZtRaster* whose copy becomes the pointer; 0 on the memory
// device or when the copy fails.
constexpr int32_t kZtDosControlPointerImage = 1052;
// Hides the pointer (page flipping: erases it from both pages).
constexpr int32_t kZtDosControlHidePointer = 1053;
// buffer (12) out: x, y, buttons of the mouse; the pointer moves there and
// is shown.
constexpr int32_t kZtDosControlShowPointerAtMouse = 1054;
constexpr int32_t kZtDosControlShowPointerAt = 1055;  // buffer (12) x, y; moves and shows the pointer
// value fill colour, the buffer argument itself the outline colour: the
// default arrow pointer; 0 when no raster can be made.
constexpr int32_t kZtDosControlDefaultPointer = 1056;
// value mode index, buffer (4) out: its VESA mode number (19 for index 0).
constexpr int32_t kZtDosControlVesaModeNumber = 1062;
// value 6 or 8: DAC bits per channel (screen device); 1 when the width in
// force equals the request.
constexpr int32_t kZtDosControlDacWidth = 1071;

// Open option ids (ZtDeviceOption::id) the device accepts.
constexpr int32_t kZtDosOptionNone = 1;      // no effect
constexpr int32_t kZtDosOptionGamma = 2;     // value: the gamma request
constexpr int32_t kZtDosOptionWidth = 1001;  // value: mode width asked for
constexpr int32_t kZtDosOptionHeight = 1002;
constexpr int32_t kZtDosOptionDepth = 1003;

// Words of the mode request: `buffering`, and what an open that fails
// writes to `*failureReason`.
constexpr int32_t kZtDosSingleBuffered = 1;
constexpr int32_t kZtDosPageFlipped = 2;
constexpr int32_t kZtDosFailureNoMode = 1;   // no usable mode, or it could not be set
constexpr int32_t kZtDosFailureNoMouse = 4;  // the mouse driver is missing

// The mode request: what the lookup, the open options and the controls ask
// for, and what is in force once the device is open.
struct ZtDosModeRequest {
  int32_t width;           // lookup default 320
  int32_t height;          // 200
  int32_t depth;           // bits per pixel asked for or in force (8)
  int32_t buffering;       // kZtDosSingleBuffered or kZtDosPageFlipped
  int32_t drawDepth;       // depth of the raster layer: depth, 15 made 16; memory device 8
  int32_t gammaRequest;    // non-zero: palette matching gamma 1.3, else 1.0
  int32_t mouseOn;         // the mouse driver is installed or asked for
  int32_t depthBufferOn;   // lookup default 1
  int32_t screen;          // 1 screen device, 0 memory device
  int32_t* failureReason;  // the open argument: a kZtDosFailure* word is written there; may be null
  int32_t pagesAllocated;  // a camera owns the two video pages
  uint8_t** pageRowsA;     // row tables of the two video pages
  uint8_t** pageRowsB;
  uint8_t** pageRowsCurrent;  // the page the camera draws into
  uint8_t* pageBaseA;
  uint8_t* pageBaseB;
  int32_t (*savedQuery)(int32_t code, void* buffer, int32_t size);
  void (*savedBeginUpdate)(ZtCamera* camera);
  int32_t (*savedControl)(int32_t code, int32_t value, void* buffer, int32_t size);
};

// The device's mode request (the lookup resets it). For tests and tools;
// the device's own code is its only writer.
ZtDosModeRequest* zt_dos_mode_request_get();

// The 16-bit depth buffer: 0 is nothing drawn, larger is nearer.
struct ZtDosDepthBuffer {
  uint16_t* entries;
  int32_t stride;  // bytes, 2 x width
  int32_t width;
  int32_t height;
};

// The one depth buffer (zt_depth_buffer_alloc and _free manage it). It is
// shared render state beside the span state record: the depth-tested
// rasterisers read it for every primitive and point, so it stays a plain
// record rather than sitting behind a call.
extern ZtDosDepthBuffer zt_dos_depth_buffer;

// kZtDosControlText: one character at (x, y), flags a set of the two bits
// below.
constexpr uint8_t kZtDosTextTransparent = 1;  // colour 0 of the glyph is not drawn
constexpr uint8_t kZtDosTextIntoRaster = 2;   // into `raster` instead of the screen
struct ZtDosTextRecord {
  int32_t x;
  int32_t y;
  uint8_t character;
  uint8_t flags;
  uint8_t unused[2];
  ZtRaster* raster;
  int32_t foreground;  // device pixels
  int32_t background;
};

// kZtDosControlPattern: pattern expansion into a raster.
struct ZtDosPatternRecord {
  const uint8_t* bits;
  int32_t set_colour;
  int32_t clear_colour;
  ZtRaster* raster;
};

// The small record each camera raster gets: the viewport corner its row
// tables were built for, and the camera's row table. It sits in front of the
// row table (camera deviceData) in one block.
struct ZtDosRasterRecord {
  int32_t last_x;
  int32_t last_y;
  int32_t rows;          // entries of the row table
  uint8_t** row_table;
};

// Installs the lookup below as the library's display-driver lookup.
void zt_dos_driver_register();

// The driver lookup: with a name, resets the mode request ("MEMORY": the
// memory device; "DOS" exactly: the screen device without the mouse; any
// other name: with the mouse) and answers the entry; without a name but
// with a list buffer, writes "DOS" there and answers null; with neither,
// resets for the screen device with the mouse and answers the entry.
ZtDeviceEntry zt_dos_device_lookup(const char* name, char* list, int32_t listSize);
int32_t zt_dos_device_entry(ZtDevice* device);
int32_t zt_dos_device_open(ZtDevice* device, void* openArgument, int32_t count, ZtDeviceOption* options);
int32_t zt_dos_device_close(ZtDevice* device);
void zt_dos_release(ZtDevice* device);
int32_t zt_dos_device_is_open();
const ZtDeviceCaps* zt_dos_device_caps();

int32_t zt_dos_device_query(int32_t code, void* buffer, int32_t size);
int32_t zt_dos_device_control(int32_t code, int32_t value, void* buffer, int32_t size);
int32_t zt_raster_query(int32_t code, void* buffer, int32_t size);
int32_t zt_raster_control(int32_t code, int32_t value, void* buffer, int32_t size);

// Open steps and helpers.
int32_t zt_dos_raster_ops_install(ZtDevice* device, int32_t width, int32_t height, int32_t drawDepth);
void zt_raster_release();
int32_t zt_dos_open_mode();
int32_t zt_video_mode_pick(int32_t width, int32_t height, int32_t depth);
// Frees the old depth buffer and makes one of width x height entries; the
// old one is kept when memory runs out (0).
int32_t zt_depth_buffer_alloc(int32_t width, int32_t height);
void zt_depth_buffer_free();

// Slot operations.
int32_t zt_dos_camera_buffers_create(ZtCamera* camera, int32_t width, int32_t height);
void zt_dos_camera_buffers_destroy(ZtCamera* camera);
void zt_dos_camera_begin_update(ZtCamera* camera);
void zt_dos_show(ZtCamera* camera, const ZtRect* rect, void* target);
void zt_dos_fill_rect(ZtCamera* camera, const ZtRect* rect);
void zt_dos_backdrop_tile_copy(ZtCamera* camera, const ZtRect* source, int32_t x, int32_t y);
void zt_dos_depth_clear_rect(const ZtRect* rect);
int32_t zt_dos_palette_set(int32_t first, int32_t count, const uint8_t* entries);
int32_t zt_dos_palette_get(int32_t first, int32_t count, uint8_t* buffer);
void zt_dos_raster_destroy(ZtRaster* raster);
void zt_raster_camera_refresh(ZtCamera* camera);
ZtRaster* zt_raster_image_copy(ZtCamera* camera, ZtRaster* raster);
