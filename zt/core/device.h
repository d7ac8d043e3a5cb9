// The device interface: the seam between the library core and its display
// drivers.
//
// The library reaches a display device only through one record, `ZtDevice`,
// embedded in the library's globals (zt_globals->device). A driver's entry
// function (`ZtDeviceEntry`) fills the record's words and slots; the library
// never calls a driver in any other way. Both sides include only this header
// for the seam: zt/core fills nothing but the defaults and the null device,
// zt/dos fills the rest.
//
// Conventions of every slot below:
// - A null slot is empty; the library checks the slots that may be empty
//   (marked "may be null") and calls the others unchecked once a driver entry
//   has run. Before any entry has run every slot is empty and the library
//   answers 0 for it.
// - Screen positions handed to renderers are 16.16 fixed point (pixels from
//   the viewport's top-left corner); rectangles (ZtRect) are whole pixels.
// - Colour channels are int32 values 0..0xFFFF; a device colour value (what a
//   material's `colour` holds) and a pixel value are 32-bit words whose
//   format belongs to the device.
// - Memory: the device owns what it allocates for cameras and rasters
//   (released through cameraBuffersDestroy and rasterDestroy); buffers handed
//   to query, control and palette calls are the caller's.
#pragma once

#include <cstdint>

#include "zt/core/types.h"

// Records the slots take, defined by their own modules.
struct ZtCamera;
struct ZtClump;
struct ZtLight;
struct ZtMatrix;
struct ZtPolygon;
struct ZtRaster;
struct ZtVertex;
struct ZtDevice;
struct ZtDeviceOption;

// A polygon renderer: renderer(polygon, side). Side 0: the polygon faces the
// viewer (or was not tested); 0x10000: it faces away, which reaches a
// renderer only for a two-sided material. Every vertex of the polygon is
// inside the view volume and projected. The result is ignored by every caller.
using ZtRenderer = int32_t (*)(ZtPolygon* polygon, int32_t side);

// A clip stage of the render path: takes a polygon, passes what survives on.
using ZtClipStage = int32_t (*)(ZtPolygon* polygon);

// Render types index the two renderer banks directly: 0..63.
constexpr int32_t kZtRenderTypeCount = 64;

// The mode word of verticesProject, an on/off word: off, every vertex is
// inside the view volume; on, clipping is needed.
constexpr int32_t kZtProjectInside = kZtOff;
constexpr int32_t kZtProjectClipped = kZtOn;

// Flags of rasterConvert, a set.
constexpr int32_t kZtConvertDiffuse = 1;    // error diffusion
constexpr int32_t kZtConvertGamma = 2;      // gamma correction
constexpr int32_t kZtConvertPlainCopy = 4;  // plain channel copy, no colour matching

// Bit 0 of ZtDevice::flags and of ZtDeviceCaps::features: double buffering.
constexpr int32_t kZtDeviceDoubleBuffered = 1;
// Bit 5 of ZtDeviceCaps::features: a depth buffer.
constexpr int32_t kZtDeviceFeatureDepthBuffer = 0x20;

// Query codes every device answers (ZtDeviceGetInfo: code, buffer, size).
// The buffer is one 32-bit word unless stated; an answer of 0 means the
// device does not know the code or the buffer is too small. Codes a single
// device adds are named in that device's header.
constexpr int32_t kZtQueryDepth = 1;           // answer: bits per pixel the device draws
constexpr int32_t kZtQueryPalettised = 2;      // answer: 1 when it draws palette indices, else 0
constexpr int32_t kZtQueryPalettedScreen = 3;  // answer: 1 when its screen shows palette indices
// Palette answers of a palettised device (others fail them); the library
// asks 6 and 7 when it maps a loaded image's colours.
constexpr int32_t kZtQueryPaletteSize = 5;   // answer: palette entries (256)
constexpr int32_t kZtQueryPaletteFirst = 6;  // answer: first entry a program may set
constexpr int32_t kZtQueryPaletteLast = 7;   // answer: last entry a program may set
// Answer: a pointer to the device's capability record (a ZtDeviceCaps*,
// written into a buffer of sizeof(void*) bytes).
constexpr int32_t kZtQueryCaps = 12;

struct ZtDevice {
  // Header words.
  int32_t depth;               // bits per pixel of the device's frame buffer
  int32_t maxValue;            // 255 on the null device; the library does not read it
  int32_t maxPolygonVertices;  // polygons with more vertices are drawn in pieces
  int32_t textureWidth;        // texels per texture row
  int32_t frameHeight;         // rows per texture animation frame
  int32_t flags;               // bit 0: double-buffered (kZtDeviceDoubleBuffered)

  // Make the buffers of a new camera whose output raster is already set.
  // Non-zero on success; on 0 the camera is not created.
  int32_t (*cameraBuffersCreate)(ZtCamera* camera, int32_t width, int32_t height);
  // Free what cameraBuffersCreate made (camera destroy).
  void (*cameraBuffersDestroy)(ZtCamera* camera);
  // A camera update begins; zt_globals->currentCamera is already the camera.
  void (*beginUpdate)(ZtCamera* camera);
  // Fill a rectangle of the camera's raster with its background colour.
  void (*fillRect)(ZtCamera* camera, const ZtRect* rect);
  // Copy one piece of the tiled backdrop: `source` is a rectangle inside the
  // backdrop raster, (x, y) the destination in the camera's raster.
  void (*backdropTileCopy)(ZtCamera* camera, const ZtRect* source, int32_t x, int32_t y);
  // Clear the depth buffer in a rectangle.
  void (*depthClearRect)(const ZtRect* rect);
  // May be null. Called, when present, before a clump's polygons are drawn.
  void (*clumpRenderHook)(ZtClump* clump);
  // Convert an image read from a file (8-bit with palette, or 24-bit) into
  // the device's format in the empty `destination`. flags: kZtConvert*.
  // Returns destination or null.
  ZtRaster* (*rasterConvert)(ZtRaster* source, ZtRaster* destination, int32_t flags);
  // Fill `image` (with an empty 768-byte palette) from a source the device
  // interprets; resample 1: to the texture size. Returns width << 16 | height,
  // or 0 for no image.
  int32_t (*rasterFromDevice)(ZtUserData source, int32_t resample, ZtRaster* image);
  // Copy the camera's viewport-sized image into a raster of the same depth;
  // returns the raster.
  ZtRaster* (*cameraImageCopy)(ZtCamera* camera, ZtRaster* raster);

  // The renderer of a polygon whose material has render type t is
  // renderers[t]; depthRenderers[t] is used instead for depth-buffered
  // drawing. Plain arrays, indexed without any search.
  ZtRenderer renderers[kZtRenderTypeCount];
  ZtRenderer depthRenderers[kZtRenderTypeCount];

  // A camera update ends (after the user draws of the frame).
  void (*endUpdate)(ZtCamera* camera);
  // Copy a rectangle of the camera's raster to the display. An empty
  // rectangle (0, 0, 0, 0) ends a show (a page flip on page-flipped cameras).
  void (*cameraShow)(ZtCamera* camera, const ZtRect* rect, void* target);
  // Release a loaded device.
  void (*deviceRelease)(ZtDevice* device);
  // Device colour value of three channels 0..0xFFFF.
  uint32_t (*colourToPixel)(int32_t red, int32_t green, int32_t blue);
  // The inverse: writes three channels 0..0xFFFF into rgb[0..2].
  void (*pixelToColour)(uint32_t pixel, int32_t* rgb);
  // Nothing calls it.
  uint32_t (*colourShade)(uint32_t colour, int32_t level);
  // Answer an information request into the caller's buffer of `size` bytes.
  // Non-zero on success. May be null before a driver entry has run.
  int32_t (*deviceQuery)(int32_t code, void* buffer, int32_t size);
  // Carry out a control request. Non-zero on success. May be null.
  int32_t (*deviceControl)(int32_t code, int32_t value, void* buffer, int32_t size);
  // Free raster pixels that the device owns.
  void (*rasterDestroy)(ZtRaster* raster);
  // May be null. Set `count` palette entries from `first`, each four bytes
  // r, g, b, spare. Non-zero on success. Called with (0, 0, null) by the
  // ambient colour setter on an opened device.
  int32_t (*paletteSet)(int32_t first, int32_t count, const uint8_t* entries);
  // May be null. Read palette entries into the caller's buffer.
  int32_t (*paletteGet)(int32_t first, int32_t count, uint8_t* buffer);
  // May be null. Called for every camera after a palette change.
  void (*cameraRefresh)(ZtCamera* camera);
  // Pixel value of a colour given as three bytes rgb[0..2] = r, g, b (0..255).
  uint32_t (*rgbToPixel)(const uint8_t* rgb);
  // May be null (an open device may empty it so it cannot be opened twice).
  // Open the device; sets bit 31 of the id of every option it accepts.
  // Non-zero on success.
  int32_t (*deviceOpen)(ZtDevice* device, void* openArgument, int32_t count,
                        ZtDeviceOption* options);
  // May be null. Non-zero when the device could open with these options.
  int32_t (*deviceCanOpen)(ZtDevice* device, void* openArgument, int32_t count,
                           ZtDeviceOption* options);
  // May be null (a device may fill it only at open). Close the device.
  int32_t (*deviceClose)(ZtDevice* device);
  // Project `count` consecutive vertex records through `transform` (object
  // to camera space) and the camera. kZtProjectInside, all vertices inside:
  // write screenX, screenY, depth and camera z, clear the six outcode bits
  // of flags. kZtProjectClipped, clipping needed: write all three camera-space
  // coordinates and the outcode bits of every vertex, and the screen fields
  // only of the vertices inside. Screen positions are 16.16.
  void (*verticesProject)(ZtVertex* vertices, int32_t count, const ZtMatrix* transform,
                          ZtCamera* camera, int32_t mode);
};

// A device's capability record; an application fills one of the same
// layout with its requirements for ZtDeviceChoose (zero words: no
// requirement).
struct ZtDeviceCaps {
  char name[80];         // with a terminating zero
  int32_t infoA;         // infoA..infoD: not read by device choice
  int32_t infoB;
  int32_t infoC;
  int32_t infoD;
  int32_t depth;         // bits per pixel
  int32_t depthBufferBits;
  int32_t textureSize;
  int32_t capacityValue;
  int32_t features;      // bit 0 double buffering, bit 5 depth buffer, others the device's
  int32_t maskSet1[6];
  int32_t maskSet2[6];
};

// One open option: an id and a value. Bit 31 of the id is the accepted
// mark: the device's open sets it on each option it accepts; the library
// clears it again.
struct ZtDeviceOption {
  int32_t id;
  int32_t value;
};

constexpr uint32_t kZtOptionAccepted = 0x80000000u;

// A driver entry: fills the device record's slots; non-zero on success.
using ZtDeviceEntry = int32_t (*)(ZtDevice* device);

// The display driver's lookup. Given a list buffer of `listSize` bytes
// (name ignored) it writes its ';'-separated device names there and returns
// null. Given no buffer it returns the entry that serves the device
// parameter `name` (which may be null), or null when it serves none.
using ZtDisplayLookup = ZtDeviceEntry (*)(const char* name, char* list, int32_t listSize);

// Installs the display driver's lookup (the display device does this before
// the library loads "DOS"); null restores the built-in one, which lists
// "DOS" and serves no entry, so that loading it fails with error 18.
// Returns the lookup that was installed before.
ZtDisplayLookup zt_display_driver_register(ZtDisplayLookup lookup);

// Library calls of the device interface.
char* ZtDeviceListGet();
int32_t ZtDeviceListGetName(const char* list, int32_t n, char* buffer, int32_t size);
int32_t ZtDeviceChoose(const char* list, const ZtDeviceCaps* requirements, const char* deviceParameter,
                       void* openArgument, int32_t count, ZtDeviceOption* options);
ZtDevice* ZtDeviceLoad(const char* driverName, const char* deviceParameter);
int32_t ZtDeviceCanOpen(ZtDevice* device, void* openArgument, int32_t count, ZtDeviceOption* options);
int32_t ZtDeviceOpenWithOptions(ZtDevice* device, void* openArgument, int32_t count, ZtDeviceOption* options);
int32_t ZtDeviceOpen(ZtDevice* device, void* openArgument);
int32_t ZtDeviceClose(ZtDevice* device);
int32_t ZtDeviceRelease(ZtDevice* device);
int32_t ZtDeviceGetInfo(int32_t code, void* buffer, int32_t size);
int32_t ZtDeviceControl(int32_t code, int32_t value, void* buffer, int32_t size);

// Resets the device record to its defaults (every renderer does nothing,
// the optional slots empty, colour slots answering 0, can-open answering 1,
// maxPolygonVertices 4, flags 0; every other word and slot keeps what an
// earlier driver put there), then runs `entry` on it. Returns the entry's
// result, or 1 without one.
int32_t zt_device_install(ZtDeviceEntry entry);
// The device module's open and close (the same function): forgets any
// device open; returns 1.
int32_t zt_device_module_open();
// Frees the cached device list (library close).
void zt_device_list_free();
// Calls the current device's deviceRelease (when it has one); returns 1.
int32_t zt_device_release_current();

// The renderer of an empty bank entry: draws nothing, returns 0.
int32_t zt_renderer_none(ZtPolygon* polygon, int32_t side);

// The null device's entry and its capability record.
int32_t zt_null_device_entry(ZtDevice* device);
const ZtDeviceCaps* zt_null_device_caps();
