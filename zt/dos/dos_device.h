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
// sizes are the minimum buffer sizes); query 12 and 1061 answer a pointer in
// sizeof(void*) bytes; control 1056 takes its outline colour as the value
// of the buffer argument itself.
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

// The mode request: what the lookup, the open options and the controls ask
// for, and what is in force once the device is open.
struct ZtDosModeRequest {
  int32_t width;           // lookup default 320
  int32_t height;          // 200
  int32_t depth;           // bits per pixel asked for or in force (8)
  int32_t buffering;       // 1 single-buffered, 2 page flipping
  int32_t drawDepth;       // depth of the raster layer: depth, 15 made 16; memory device 8
  int32_t gammaRequest;    // non-zero: palette matching gamma 1.3, else 1.0
  int32_t mouseOn;         // the mouse driver is installed or asked for
  int32_t depthBufferOn;   // lookup default 1
  int32_t screen;          // 1 screen device, 0 memory device
  int32_t* failureReason;  // the open argument: 1 no usable mode, 4 no mouse driver; may be null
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

extern ZtDosModeRequest zt_dos_mode_request;

// The 16-bit depth buffer: 0 is nothing drawn, larger is nearer.
struct ZtDosDepthBuffer {
  uint16_t* entries;
  int32_t stride;  // bytes, 2 x width
  int32_t width;
  int32_t height;
};

extern ZtDosDepthBuffer zt_dos_depth_buffer;

// Control 1021: one character at (x, y). flags bit 0: colour 0 of the glyph
// is not drawn; bit 1: into `raster` instead of the screen.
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

// Control 1031: pattern expansion into a raster.
struct ZtDosPatternRecord {
  const uint8_t* bits;
  int32_t setColour;
  int32_t clearColour;
  ZtRaster* raster;
};

// The small record each camera raster gets: the viewport corner its row
// tables were built for, and the camera's row table. It sits in front of the
// row table (camera deviceData) in one block.
struct ZtDosRasterRecord {
  int32_t lastX;
  int32_t lastY;
  int32_t rows;          // entries of the row table
  uint8_t** rowTable;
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
