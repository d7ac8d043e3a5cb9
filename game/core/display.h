// The game's layer over the library's rasters, cameras, blitter and display
// device: the screen raster with the main camera drawn over it, mode
// switches and the mode search, the camera viewport into the screen raster,
// the game raster chunk, the pointer, and the DOS critical-error answer used
// around file opens.
//
// Every device query and control the game sends goes through this layer;
// each code is named once below.
#pragma once

#include <cstdint>

#include "zt/core/device.h"
#include "zt/dos/dos_device.h"

struct ZtCamera;
struct ZtRaster;
struct ZtRect;

// Display device controls (ZtDeviceControl).
enum : int32_t {
  kDisplaySetMode = kZtDosControlModeSet,          // value: mode index
  kDisplayModeInfo = kZtDosControlModeInfo,         // value: mode index; 20-byte DisplayModeRecord
  kDisplayGamma = kZtDosControlGamma,            // value: non-zero gamma matching
  kDisplayDoubleBuffer = kZtDosControlDoubleBuffer,     // value: on
  kDisplayDepthBuffer = kZtDosControlDepthBuffer,      // value: 0 off
  kDisplayPaletteEntry = kZtDosControlShadowEntrySet,    // value: index; 4-byte {r, g, b, x} with its matching data
  kDisplayPaletteRebuild = kZtDosControlShadeTablesBuild,  // rebuild the colour matching
  kDisplayPaletteReserve = kZtDosControlMatchableSet,  // value: index; 4-byte word, 0 unavailable to matching
  kDisplayNearestColour = kZtDosControlColourFromFloats, // 12 bytes: three floats 0..1; answers the index
  kDisplayPaletteUpload = kZtDosControlPaletteEntrySet, // value: index; 4-byte entry to the palette and the DAC
  kDisplayDacEntry = kZtDosControlDacEntryWrite,      // value: index; 4-byte entry to the DAC only (fades)
  kDisplayText = kZtDosControlText,          // one character (ZtDosTextRecord)
  kDisplayFont = kZtDosControlFont,
  kDisplayPattern = kZtDosControlPattern,
  kDisplayMouseBounds = kZtDosControlMouseBounds,
  kDisplayMouseMove = kZtDosControlMousePosition,     // 12 bytes {x, y, -}: the mouse position
  kDisplayMouseScale = kZtDosControlMouseScale,
  kDisplayPointerRead = kZtDosControlMouseRead,   // 12 bytes out {x, y, buttons}
  kDisplayMouseMotion = kZtDosControlMouseMotion,
  kDisplayMouseOn = kZtDosControlMouse,       // value 1: the mouse driver on
  kDisplayPointerBounds = kZtDosControlPointerBounds,
  kDisplayPointerImage = kZtDosControlPointerImage,
  kDisplayPointerHide = kZtDosControlHidePointer,
  kDisplayPointerShowAt = kZtDosControlShowPointerAtMouse,
  kDisplayPointerMoveShow = kZtDosControlShowPointerAt,
  kDisplayPointerDefault = kZtDosControlDefaultPointer,
  kDisplayModeList = kZtDosQueryVbeInfo,
  kDisplayModeNumber = kZtDosControlVesaModeNumber,
  kDisplayDacWidth = kZtDosControlDacWidth,
};

// Display device information requests (ZtDeviceGetInfo).
enum : int32_t {
  kDisplayInfoPalettised = kZtQueryPalettedScreen,
  kDisplayInfoPaletteSize = kZtQueryPaletteSize,
  kDisplayInfoFirstMatch = kZtQueryPaletteFirst,
  kDisplayInfoLastMatch = kZtQueryPaletteLast,
  kDisplayInfoModeCount = kZtDosQueryModeCount,
  kDisplayInfoDoubleBuffered = kZtDosQueryDoubleBuffered,
  kDisplayInfoWidth = kZtDosQueryScreenWidth,
  kDisplayInfoHeight = kZtDosQueryScreenHeight,
  kDisplayInfoDepth = kZtDosQueryScreenDepth,
  kDisplayInfoDacWidth = kZtDosQueryDacWidth,
};

// The reply of control 4.
struct DisplayModeRecord {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  int32_t unused = 0;
  int32_t flags = 0;            // bit 0: can be double-buffered
};

// The game raster chunk: GAME_CHUNK_BASE + 1000.
constexpr uint32_t kGameChunkBase = 0x5A5A5A5Au;
constexpr uint32_t kRasterChunkTag = kGameChunkBase + 1000;

// One device control / information request; 0 when refused.
int32_t display_control(int32_t code, int32_t value, void* buffer, int32_t size);
// Called (when set; tests set it) with every control before it is sent.
extern void (*display_control_trace)(int32_t code, int32_t value, const void* buffer, int32_t size);
// A control code that display_control answers 0 for without sending it to
// the device (tests make a control fail with it); 0 none.
extern int32_t display_control_refused;
int32_t display_info(int32_t code, void* buffer, int32_t size);
// Information wrappers: the 4-byte value, 0 when the request fails.
int32_t display_mode_count();
int32_t display_width();
int32_t display_height();
int32_t display_depth();
int32_t display_palettised();
int32_t display_palette_size();
int32_t display_first_match();
int32_t display_last_match();
int32_t display_double_buffered();
int32_t display_dac_width();
// Control wrappers.
int32_t display_set_mode(int32_t mode);
int32_t display_mode_info(int32_t mode, int32_t* width, int32_t* height, int32_t* depth, int32_t* flags);
int32_t display_double_buffer(int32_t on);
int32_t display_depth_buffer(int32_t on);
int32_t display_palette_reserve(int32_t index, int32_t available);
int32_t display_palette_rebuild();
int32_t display_palette_upload(int32_t index, const uint8_t entry[4]);
int32_t display_dac_entry(int32_t index, const uint8_t entry[4]);
int32_t display_dac_width_set(int32_t bits);
int32_t display_mouse_on(int32_t on);
int32_t display_mouse_bounds(const ZtRect* rect);
int32_t display_mouse_scale(int32_t shift);
int32_t display_mouse_motion(int32_t* dx, int32_t* dy, int32_t* buttons);
int32_t display_pointer_bounds(const ZtRect* rect);
int32_t display_pointer_image(ZtRaster* image);
int32_t display_pointer_show_at(int32_t* x, int32_t* y, int32_t* buttons);
int32_t display_pointer_move_show(int32_t x, int32_t y);
int32_t display_pointer_default(uint32_t fill, uint32_t outline);
int32_t display_mode_number(int32_t mode, int32_t* number);
// The device's mode list (its own record), null when refused.
void* display_mode_list();
int32_t display_font(void* record, int32_t size);
int32_t display_pattern(void* record, int32_t size);

// The screen raster and the main camera over it; the camera or null.
ZtCamera* screen_create();
void screen_destroy();
void screen_set_mode(int32_t mode, int32_t double_buffer);
int32_t screen_find_mode(int32_t width, int32_t height, int32_t depth, int32_t double_buffer, int32_t* mode);
int32_t display_find_mode(int32_t width, int32_t height, int32_t depth, int32_t double_buffer, int32_t* mode);
// Viewport (0, 0, w, h) with the camera raster's pixels at (x, y) of the
// screen raster.
ZtCamera* camera_set_viewport(ZtCamera* camera, int32_t x, int32_t y, int32_t w, int32_t h);
void camera_begin_update();
void camera_end_update();
// Copies the whole screen raster to the display at the window origin.
void screen_present();

ZtRaster* raster_create(int32_t width, int32_t height);
void raster_destroy(ZtRaster* raster);
uint8_t* raster_lock_pixels(ZtRaster* raster);
void raster_unlock_pixels(ZtRaster* raster);
ZtRaster* raster_duplicate(const ZtRaster* raster);
// With load flag 8 every pixel value is raised by 10 (raster_brighten).
ZtRaster* raster_read_file(const char* name, int32_t flags);
void raster_colour_key(ZtRaster* raster, int32_t column, int32_t row);
// The next game raster chunk of the open data stream (null when none, or
// when its raster cannot be made: the chunk is then stepped over).
ZtRaster* raster_read_chunk();
// Writes the raster as a game raster chunk to the open data stream.
int32_t raster_write_chunk(ZtRaster* raster);

int32_t palette_nearest_index(float r, float g, float b);
int32_t palette_set_entry(int32_t index, const uint8_t entry[4]);

// Blits: null rasters stand for the display. Flags bit 0: the source is the
// display, bit 1: the destination is.
int32_t blit_setup(int32_t depth, ZtRaster* source, ZtRaster* destination, const ZtRect* source_clip,
                   const ZtRect* destination_clip, int32_t flags);
int32_t blit_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
int32_t blit_copy_keyed(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
int32_t blit_fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
int32_t blit_finish();

// The device pointer: control 1053 hides it.
int32_t display_pointer_hide();
int32_t display_pointer_query(int32_t* x, int32_t* y, int32_t* buttons);
int32_t display_pointer_move(int32_t x, int32_t y);

// The DOS critical-error (INT 24h) answer: 3, fail.
uint8_t critical_error_fail(uint16_t ax, uint16_t di);
// Saves the INT 24h vector and installs critical_error_fail; the restore
// puts the saved vector back.
void critical_error_guard_begin();
void critical_error_guard_end();

int32_t net_available();

void debug_text_lines();
void debug_text_draw(int32_t x, int32_t y, const char* text, int32_t colour);
void debug_text_draw_at(int32_t x, int32_t y, const char* text, int32_t colour);
extern char debug_text[3][64];
int32_t shift_state_read();
int32_t timer_create(void (*callback)(intptr_t), int32_t frequency);
void timer_release(int32_t timer);
int32_t letter_number(int32_t* number, int32_t character);
int32_t zero_routine();

// Starts the library and the display from a settings file ("doszt.ini"
// style; null: $ZTHOME\doszt.ini). 1 on success.
int32_t display_start(const char* driver, void* open_options, const char* file_name);
// The settings display_start reads, and their parser (one line at a time).
struct DisplayStartSettings {
  int32_t width = 320;
  int32_t height = 200;
  int32_t depth = 8;
  int32_t double_buffer = 0;
  int32_t gamma = 0;
  int32_t dac_size = 6;
  int32_t depth_buffer_depth = 0;
  int32_t texture_size = 0;
};
// Applies one line; 1 when it set something or is skipped (comment, blank,
// section), 0 for a parsing error.
int32_t display_start_line(DisplayStartSettings* settings, const char* line);
void display_close();

// Switches to the resolution the settings choose (320 x 200 or 640 x 400);
// 1 when the screen has it, 0 when no such mode exists (the chosen width is
// then set back to the current width).
int32_t display_apply_mode();
