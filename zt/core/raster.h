// Rasters: the library's images, and the reading of raster files.
//
// A raster is a rectangle of pixels at a bit depth: the device depth (8, 15
// or 16) for rasters that cameras draw into and textures show, 8 (palette
// indices) or 24 (red, green, blue bytes) for an image read from a file, 32
// where a caller makes one. Rows lie top to bottom, `stride` bytes apart, and
// every row is padded to a multiple of 4 bytes (see zt_raster_stride).
//
// Raster files are Windows or OS/2 bitmap files ("BM") and Sun rasterfiles,
// found by name along the shape path. A read expands the file's rows into an
// image of depth 8 with a 256-entry palette, or of depth 24, optionally
// resampled by a box filter to the device's texture size, and then hands the
// image to the device's rasterConvert slot, which makes the device raster.
#pragma once

#include <cstdint>
#include <cstdio>

#include "zt/core/types.h"

struct ZtTexture;

// Bits of ZtRaster::flags.
enum : uint8_t {
  ZT_RASTER_HANDED_OUT = 1,      // the pixels were handed out (creation, lock, texture image copy)
  ZT_RASTER_DEVICE_PIXELS = 2,   // made by the device's raster conversion; released through the device
  ZT_RASTER_CALLER_MEMORY = 4,   // the pixels are the caller's and are never freed here
  ZT_RASTER_ROWS_CHANGED = 8,    // pixels or stride changed since the device last built its row tables
};

// Load flags of a raster file read (bits of an int32; 64 and above are refused).
enum : int32_t {
  ZT_LOAD_DIFFUSE_24 = 1,        // error diffusion when a 24-bit image is converted
  ZT_LOAD_DIFFUSE_ALL = 2,       // error diffusion for every image; excludes 1
  ZT_LOAD_RESAMPLE = 4,          // resample to the device's texture size
  ZT_LOAD_KEEP_INDICES = 8,      // keep 8-bit palette indices as the pixels on an 8-bit device
  ZT_LOAD_GAMMA = 16,            // gamma correction in the conversion
  ZT_LOAD_PALETTE_OFFSET = 32,   // with 8: move the kept indices into the device's settable range
};

// Modes of row expansion and storing.
enum : int32_t {
  ZT_IMAGE_RESAMPLE = 1,         // resample to the texture size (the image becomes 24-bit)
  ZT_IMAGE_BOTTOM_UP = 2,        // file row r is image row height - 1 - r
  ZT_IMAGE_SWAP_RB = 4,          // colour pixels come blue, green, red: exchange the first and third byte
  ZT_IMAGE_PAD_FIRST = 8,        // 32-bit pixels carry their unused byte first (Sun) rather than last (bitmap)
};

struct ZtRaster {
  uint8_t* pixels;       // first byte of row 0; null for an empty raster
  int32_t width;         // pixels per row
  int32_t height;        // rows
  int32_t depth;         // bits per pixel; 0 while an image is being read
  int32_t stride;        // bytes per row
  void* deviceRecord;    // the display device's own record for a camera's raster, else null
  ZtUserData userData;   // the application's word
  uint8_t* palette;      // 256 x {red, green, blue} for an image read from a file, else null
  int32_t paletteSize;   // bytes in `palette` (768)
  ZtTexture* texture;    // the texture that uses this raster, or null
  uint8_t flags;         // ZT_RASTER_* bits
};

// Bytes per row at `depth` bits per pixel: (width x bits + 7) / 8 rounded up
// to a multiple of 4, a depth of 15 counting as 16. Computed in 64 bits; the
// caller checks the range.
int64_t zt_raster_stride(int32_t width, int32_t depth);

ZtRaster* ZtRasterCreate(int32_t width, int32_t height);
// A raster with uncleared heap pixels of stride x height bytes (none when the
// stride is 0), flags 9. Error 3 when the pool or the heap refuses (a height
// of 0 with a non-zero stride counts as refused).
ZtRaster* zt_raster_create_depth(int32_t width, int32_t height, int32_t depth);
// A raster at the device depth over the caller's pixels, flags 13. Nothing is checked.
ZtRaster* ZtRasterCreateFromMemory(int32_t width, int32_t height, int32_t stride, void* pixels);
// Only for a raster over caller memory (else error 91). A texture's raster
// keeps its stride (else error 22); its texture's frame pointer follows the
// new pixels. Returns 1 or 0.
int32_t ZtRasterSetPixels(ZtRaster* raster, int32_t stride, void* pixels);
// A raster with its own copy of the pixels and the palette; no texture and
// no device record; flags 9.
ZtRaster* ZtRasterDuplicate(const ZtRaster* raster);
// Refused (error 67, 0) while a texture uses the raster. Frees the palette
// and the pixels (through the device's rasterDestroy when the device made
// them; never when they are the caller's) and the record. Returns 1 or 0.
int32_t ZtRasterDestroy(ZtRaster* raster);

// The field, or -1 and error 1 for a null raster.
int32_t ZtRasterGetWidth(const ZtRaster* raster);
int32_t ZtRasterGetHeight(const ZtRaster* raster);
int32_t ZtRasterGetDepth(const ZtRaster* raster);
int32_t ZtRasterGetStride(const ZtRaster* raster);
ZtRaster* ZtRasterSetUserData(ZtRaster* raster, ZtUserData data);
ZtUserData ZtRasterGetUserData(const ZtRaster* raster);
// Marks the pixels handed out and returns them.
uint8_t* ZtRasterLockPixels(ZtRaster* raster);
ZtRaster* ZtRasterUnlockPixels(ZtRaster* raster);

// ---------------------------------------------------------------------------
// Raster files.

// The full name of a raster file along the shape path: the name as given,
// then, when it has no extension, the name with ".ras", ".tex", ".env",
// ".bmp" and ".rle" in turn. The first found wins. The result is the shape
// path's found-name buffer, which the next search overwrites; null when
// nothing is found.
const char* ZtRasterFindFile(const char* name);

// The image of a raster file: depth 8 with a palette of 768 bytes, or depth
// 24. Null on failure (errors 1, 3, 10, 14, 43, 61, 70; a file of neither
// kind, or an image the readers cannot hold, gives null without a code).
ZtRaster* zt_raster_read_file(const char* name, int32_t loadFlags);
// The image of an open file standing at its first byte (the readers of
// zt_raster_read_file without finding and opening; the caller closes the file).
ZtRaster* zt_raster_read_image(FILE* file, int32_t loadFlags);
// The image read and made into a device raster. With plainCopy the device
// converts it by plain channel copy.
ZtRaster* zt_raster_read_convert(const char* name, int32_t loadFlags, int32_t plainCopy);
// zt_raster_read_convert with the load flags checked against the device; a
// result that is not at the device depth is error 106.
ZtRaster* ZtRasterRead(const char* name, int32_t loadFlags);
// The image resampled to the texture size and converted by plain channel
// copy (mask images of the model builder); error 106 as ZtRasterRead.
ZtRaster* zt_raster_read_plain(const char* name);
// An image made by the device's rasterFromDevice slot from a source it
// interprets, converted as a file image is.
ZtRaster* ZtRasterReadFromDevice(ZtUserData source, int32_t loadFlags);

// ---------------------------------------------------------------------------
// Row expansion, storing and resampling (the readers' inner steps).

// Expands one file row in place (the buffer holds the expanded row) to the
// image depth, which the first row chooses: 8 for 1, 4 and 8 bits without
// ZT_IMAGE_RESAMPLE, else 24. Returns 1, or 0 for pixels of another size or
// colour pixels into an 8-bit image.
int32_t zt_image_row_expand(uint8_t* row, int32_t width, int32_t bits, ZtRaster* image, int32_t mode);
// Stores expanded row r of a width x height file image: copied into the
// image, or resampled into it with ZT_IMAGE_RESAMPLE. The first row makes
// the image's pixels (error 3 when refused). Returns 1 or 0.
int32_t zt_image_row_store(const uint8_t* row, int32_t width, int32_t height, int32_t r, ZtRaster* image,
                           int32_t mode);
// Both in turn; 1 when both succeed.
int32_t zt_image_row_expand_store(uint8_t* row, int32_t width, int32_t bits, int32_t height, int32_t r,
                                  ZtRaster* image, int32_t mode);
// The resampler's end of image: emits the last, partial destination row when
// fewer rows than the image height were emitted.
void zt_image_resample_finish(ZtRaster* image, int32_t mode);

// out = the three bytes of 3-byte pixel `index` of `row` times `weight`
// (16.16; 0x10000 gives each byte << 16).
void zt_pixel_weighted(const uint8_t* row, int32_t index, int32_t weight, int64_t out[3]);
// Writes destination row `row` (or height - 1 - row with ZT_IMAGE_BOTTOM_UP)
// from the three channel accumulators and the scale, and counts the row.
void zt_resample_row_emit(ZtRaster* image, int32_t row, const int64_t* red, const int64_t* green,
                          const int64_t* blue, int64_t scale, int32_t mode);

// Little-endian 32- and 16-bit values of the bytes.
uint32_t zt_read_le32(const uint8_t* bytes);
uint32_t zt_read_le16(const uint8_t* bytes);

// Largest image the readers make, in bytes of pixels; a larger one counts as
// memory refused.
constexpr int64_t kZtImageMaxBytes = int64_t{1} << 26;
