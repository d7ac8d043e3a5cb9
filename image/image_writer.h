// Writers of small image files for the game's screenshots, test fixtures,
// seed corpora and the data generator: Windows and OS/2 bitmap files ("BM",
// raw or 8-bit run-length rows) and Sun rasterfiles (old, standard,
// byte-encoded and RGB types, with no map, a map of three planes or a raw
// map).
//
// Pixels are given top row first, one value per pixel: a palette index for
// images of 1, 4 or 8 bits, or 0xRRGGBB for images of 24 and 32 bits. The
// writers put each field with its format's byte order (bitmaps little-endian,
// Sun rasterfiles big-endian) and the rows in the format's order and padding.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

using ImageRgb = std::array<uint8_t, 3>;  // red, green, blue

struct BmpFile {
  int32_t width = 0;
  int32_t height = 0;         // as written; the rows are written bottom-up either way
  int32_t bits = 8;           // 1, 4, 8, 24 or 32 (others are written as given)
  int32_t headerSize = 40;    // 12: the OS/2 layout with 16-bit sizes; any other: the Windows layout, padded with zeros
  int32_t compression = 0;    // 0 raw rows; 1 8-bit run-length rows (bit count 8)
  int32_t coloursUsed = 0;    // the info header's colour count (Windows layout)
  std::vector<ImageRgb> palette;    // written as the colour table (3 bytes an entry for header 12, else 4)
  std::vector<uint32_t> pixels;     // width x |height| values, top row first
  // When not empty: written as the pixel data instead of the rows made from `pixels`.
  std::vector<uint8_t> pixelData;
  // When >= 0: written as the pixel data offset instead of the real one.
  int64_t dataOffset = -1;
};

// The whole file.
std::vector<uint8_t> bmp_file_bytes(const BmpFile& bmp);

// 8-bit run-length data for rows of palette indices (top row first, written
// bottom-up): runs of 2 or more equal bytes become (count, value) pairs,
// other stretches of 3 or more bytes become literals (odd ones padded), then
// an end of line per row and one end of bitmap.
std::vector<uint8_t> bmp_rle8_encode(const std::vector<uint32_t>& pixels, int32_t width, int32_t height);

// Sun rasterfile magic, as its four bytes in file order.
constexpr uint8_t kSunRasterMagic[4] = {0x59, 0xA6, 0x6A, 0x95};

struct SunRasterFile {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 8;        // 1, 8, 24 or 32
  int32_t type = 1;         // 0 old, 1 standard, 2 byte-encoded, 3 RGB
  int32_t mapType = 0;      // 0 none, 1 three planes, 2 raw
  std::vector<uint8_t> map; // written as the map; its size is the map length unless mapLength >= 0
  int64_t mapLength = -1;   // when >= 0, written as the map length instead of map.size()
  int64_t length = -1;      // when >= 0, written as the length word instead of the data's size
  std::vector<uint32_t> pixels;  // width x height values, top row first
  // When not empty: written as the pixel data instead of the rows made from `pixels`.
  std::vector<uint8_t> pixelData;
};

// The whole file. Colour pixels are written blue, green, red (an unused
// byte first at 32 bits) except in type 3, which keeps red, green, blue.
// Type 2 rows are byte-encoded as one stream across the rows.
std::vector<uint8_t> sun_raster_bytes(const SunRasterFile& sun);

// Sun byte encoding of `raw`: runs of 3 or more equal bytes become
// 0x80, n - 1, value; a single 0x80 becomes 0x80, 0; other bytes stay.
std::vector<uint8_t> sun_rle_encode(const std::vector<uint8_t>& raw);

// A map of three planes (all reds, then greens, then blues) for `palette`.
std::vector<uint8_t> sun_map_planes(const std::vector<ImageRgb>& palette);
