/*
 * Writes small image files into the test directory and checks what the raster loader makes of
 * them: decoding bitmaps and Sun rasterfiles, refusing damaged ones, finding files by name,
 * resampling to the texture size and converting for the device. The tests change the global device
 * and the shape path, so the fixture saves both first and puts them back afterwards. Conversion
 * tests put a logging function in the device's conversion slot and read from a shared log what the
 * loader passed to it; that log has to be reset before a new set of expectations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_writer.h"
#include "platform/platform.h"
#include "tests/support/fixture.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/raster.h"
#include "zt/core/shape_path.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The conversion slot of these tests: records what it is given and makes a
// raster of `out_depth` with the source's size.
struct ConvertLog {
  int calls = 0;
  // The -1 defaults mean that no call has been logged, since 0 is a valid value for the flags.
  int32_t flags = -1;
  int32_t source_depth = -1;
  int32_t source_width = -1;
  int32_t source_height = -1;
  bool source_has_palette = false;
  // The depth the slot claims for its result. The loader compares it with the device's depth, so a
  // test can provoke a mismatch by changing it.
  int32_t out_depth = 8;
  bool fail = false;
};
// Global because the conversion slot is a plain function with no argument for user data. Fixture
// setup resets it, and loops that check one call per case reset it again.
ConvertLog convert_log;

// Sets just the size and depth of the destination and gives it no pixels, so tests that go through
// this slot must not look at pixel data.
ZtRaster* logging_convert(ZtRaster* source, ZtRaster* destination, int32_t flags) {
  ++convert_log.calls;
  convert_log.flags = flags;
  convert_log.source_depth = source->depth;
  convert_log.source_width = source->width;
  convert_log.source_height = source->height;
  convert_log.source_has_palette = source->palette != nullptr;
  // Fails after logging, so a test can still see that the call was made.
  if (convert_log.fail) return nullptr;
  destination->width = source->width;
  destination->height = source->height;
  destination->depth = convert_log.out_depth;
  return destination;
}

// Answers the settable palette range 10..245.
int32_t palette_range_query(int32_t code, void* buffer, int32_t size) {
  // Returning 0 means the query is not answered; this happens for a buffer under four bytes or a
  // code other than 6 and 7.
  if (size < 4 || (code != 6 && code != 7)) return 0;
  int32_t v = code == 6 ? 10 : 245;
  std::memcpy(buffer, &v, 4);
  return 1;
}

// A 2 x 2 8-bit image from "the device".
int32_t small_device_image(ZtUserData source, int32_t, ZtRaster* image) {
  // The source handle doubles as the wanted width, so a test picks the image's width by the number
  // it passes.
  int32_t width = static_cast<int32_t>(source);
  image->depth = 8;
  image->width = width;
  image->height = 2;
  image->stride = static_cast<int32_t>(zt_raster_stride(width, 8));
  // The pixels leave with the raster, which must be destroyed by whoever receives it; no pointer
  // to them is kept here.
  image->pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(image->stride) * 2, 1));
  // Width in the upper 16 bits and height in the lower: a width of 3 gives 0x00030002.
  return width << 16 | 2;
}

class RasterFileTest : public ZtTest {
 protected:
  // The base class is set up first and torn down last. Device and path are saved before anything
  // here or in a derived setup changes them.
  void SetUp() override {
    ZtTest::SetUp();
    saved_device_ = zt_globals->device;
    ZtShapePathGet(saved_path_);
    ASSERT_EQ(ZtShapePathSet(dir_.c_str(), ZT_PATH_REPLACE), 1);
    convert_log = ConvertLog{};
  }
  void TearDown() override {
    zt_globals->device = saved_device_;
    ZtShapePathSet(saved_path_, ZT_PATH_REPLACE);
    ZtTest::TearDown();
  }

  // Both fields get the same value, so one frame is square: with 128, a result of 128 x 256 holds
  // two frames.
  void set_texture_size(int32_t t) {
    zt_globals->device.textureWidth = t;
    zt_globals->device.frameHeight = t;
  }

  // The string is built from a range, so zero bytes inside the image are kept.
  void put(const std::string& name, const Bytes& bytes) const {
    write_file(name, std::string(bytes.begin(), bytes.end()));
  }

  // Sun rasterfiles are stored under this name too, so the loader has to tell the kinds apart by
  // their content and not by the extension. Each call overwrites the file of the one before.
  ZtRaster* read(const Bytes& bytes, int32_t flags = 0) {
    put("img.bmp", bytes);
    return zt_raster_read_file("img.bmp", flags);
  }

  char saved_path_[kZtShapePathBytes] = {};
  ZtDevice saved_device_{};
};

// The image's pixels row by row without the padding.
Bytes pixel_bytes(const ZtRaster* r) {
  // Works for depths of 8 and 24. A 24-bit image 9 pixels wide has rows of 27 bytes at a stride of
  // 28, and the pad byte is left out so that results compare with tightly packed expectations.
  Bytes out;
  size_t row = static_cast<size_t>(r->width) * static_cast<size_t>(r->depth / 8);
  for (int32_t y = 0; y < r->height; ++y) {
    const uint8_t* p = r->pixels + static_cast<size_t>(y) * static_cast<size_t>(r->stride);
    out.insert(out.end(), p, p + row);
  }
  return out;
}

// What an image of palette indices or 0xRRGGBB values reads back as.
Bytes expected_bytes(const std::vector<uint32_t>& pixels, bool colour) {
  // Rasters hold red first: 0x4D8A1F becomes 0x4D, 0x8A, 0x1F. An index gives a single byte.
  Bytes out;
  for (uint32_t v : pixels) {
    if (colour)
      out.insert(out.end(), {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    else
      out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

// The channels follow different rules, so swapped channels or shifted entries show up. Entry 77 is
// 77, 178, 232, which the resampling tests rely on; blue wraps at 8 bits, so entry 100 ends in 301
// - 256 = 45.
std::vector<ImageRgb> test_palette(int32_t n) {
  std::vector<ImageRgb> p;
  for (int32_t i = 0; i < n; ++i)
    p.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3 + 1)});
  return p;
}

// Indices are reduced to the range of the depth. Colours are packed without a carry between
// channels as long as x stays at 10 or less and y at 3 or less: the pixel at x 1, y 2 has red 27,
// green 160 and blue 4.
std::vector<uint32_t> test_pixels(int32_t width, int32_t height, int32_t bits) {
  std::vector<uint32_t> p;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      if (bits <= 8)
        p.push_back(static_cast<uint32_t>(x * 3 + y * 5 + 1) % (1u << bits));
      else
        p.push_back(static_cast<uint32_t>((x * 25 + y) << 16 | (y * 80) << 8 | (x * 3 + 1)));
    }
  return p;
}

// The raster's table is expected to be 768 bytes, 256 entries of three, however short the file's
// own table was. Just the entries given are compared, up to 256. A failed ASSERT leaves this
// helper but not the test that called it.
void expect_palette(const ZtRaster* r, const std::vector<ImageRgb>& palette) {
  ASSERT_NE(r->palette, nullptr);
  ASSERT_EQ(r->paletteSize, 768);
  for (size_t i = 0; i < palette.size() && i < 256; ++i)
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(r->palette[i * 3 + c], palette[i][c]) << "entry " << i;
}

// ---------------------------------------------------------------------------
// Bitmap files.

TEST_F(RasterFileTest, BitmapsOfEveryDepthAndHeaderReadBackExactly) {
  struct Case {
    int32_t header, bits;
  } cases[] = {{40, 1}, {40, 4}, {40, 8},  {40, 24},  {40, 32},  {12, 1},
               {12, 4}, {12, 8}, {12, 24}, {108, 24}, {108, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "header " << c.header << ", " << c.bits << " bits");
    BmpFile bmp;
    bmp.width = 9;  // odd and at least 8: padded rows, and 32-bit rows longer than 3 bytes a pixel
    bmp.height = 3;
    bmp.bits = c.bits;
    bmp.headerSize = c.header;
    // One entry for each value a pixel can take: 2, 16 or 256.
    if (c.bits <= 8) bmp.palette = test_palette(1 << c.bits);
    bmp.pixels = test_pixels(bmp.width, bmp.height, c.bits);
    ZtRaster* r = read(bmp_file_bytes(bmp));
    ASSERT_NE(r, nullptr);
    bool colour = c.bits > 8;
    EXPECT_EQ(r->depth, colour ? 24 : 8);
    EXPECT_EQ(r->width, 9);
    EXPECT_EQ(r->height, 3);
    // Rows are padded to a multiple of four bytes: 27 becomes 28 and 9 becomes 12. A 32-bit file
    // also comes out with 24-bit rows, its fourth byte dropped.
    EXPECT_EQ(r->stride, colour ? 28 : 12);
    EXPECT_EQ(pixel_bytes(r), expected_bytes(bmp.pixels, colour));
    if (!colour) expect_palette(r, bmp.palette);
    ZtRasterDestroy(r);
  }
}

TEST_F(RasterFileTest, BitmapColourCountLimitsTheTable) {
  BmpFile bmp;
  bmp.width = 4;
  bmp.height = 2;
  bmp.bits = 8;
  // Without this count an 8-bit bitmap would have a table of 256 entries, and the reader would
  // take pixel data for colours.
  bmp.coloursUsed = 3;
  bmp.palette = test_palette(3);
  bmp.pixels = {0, 1, 2, 1, 2, 2, 0, 0};
  ZtRaster* r = read(bmp_file_bytes(bmp));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(pixel_bytes(r), expected_bytes(bmp.pixels, false));
  expect_palette(r, bmp.palette);
  // Three entries fill bytes 0 to 8; the rest of the table must be zero and not left over memory.
  for (int i = 9; i < 768; ++i) ASSERT_EQ(r->palette[i], 0) << i;
  ZtRasterDestroy(r);
}

// Rows of a bitmap are stored bottom-up, those of a Sun rasterfile top-down:
// both read back with the first row on top.
TEST_F(RasterFileTest, BitmapRowsAreBottomUpAndSunRowsTopDown) {
  std::vector<uint32_t> pixels = {1, 1, 2, 2, 3, 3};  // three rows of two
  BmpFile bmp;
  bmp.width = 2;
  bmp.height = 3;
  bmp.palette = test_palette(256);
  bmp.pixels = pixels;
  Bytes file = bmp_file_bytes(bmp);
  // The file header keeps the position of the pixel data at byte 10, so the check does not depend
  // on the size of the palette.
  size_t offset = zt_read_le32(file.data() + 10);
  EXPECT_EQ(file[offset], 3);  // the bottom row comes first in the file
  ZtRaster* r = read(file);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(pixel_bytes(r), Bytes({1, 1, 2, 2, 3, 3}));
  ZtRasterDestroy(r);

  SunRasterFile sun;
  sun.width = 2;
  sun.height = 3;
  sun.depth = 8;
  sun.mapType = 1;
  sun.map = sun_map_planes(test_palette(4));
  sun.pixels = pixels;
  Bytes sfile = sun_raster_bytes(sun);
  // The pixels follow a 32-byte header and a map of four entries in three planes, 12 bytes.
  EXPECT_EQ(sfile[32 + 12], 1);  // the top row comes first
  r = read(sfile);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(pixel_bytes(r), Bytes({1, 1, 2, 2, 3, 3}));
  ZtRasterDestroy(r);
}

// A well-formed bitmap of a kind the loader does not take is refused by the null result alone, so
// a caller cannot learn the reason from the status.
TEST_F(RasterFileTest, BitmapsThatCannotBeHeldGiveNullWithoutACode) {
  struct Case {
    const char* what;
    int32_t width, height, bits, compression;
  } cases[] = {
      {"top-down rows (negative height)", 4, -2, 8, 0},
      {"no rows", 4, 0, 8, 0},
      {"no columns", 0, 2, 8, 0},
      {"negative width", -4, 2, 8, 0},
      {"16 bits", 4, 2, 16, 0},
      {"bit fields compression", 4, 2, 8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmpFile bmp;
    bmp.width = c.width;
    bmp.height = c.height;
    bmp.bits = c.bits;
    bmp.compression = c.compression;
    if (c.bits <= 8) bmp.palette = test_palette(256);
    bmp.pixels = std::vector<uint32_t>(64, 1);
    // There is far more data than the 4 x 2 cases need, so a refusal must come from the header and
    // not from running out of bytes, which would set ZT_ERR_READ.
    bmp.pixelData = Bytes(64, 1);
    EXPECT_EQ(read(bmp_file_bytes(bmp)), nullptr);
    EXPECT_EQ(ZtErrorGetAndClear(), 0);
  }
}

// Unlike the refusals above, these also set a code, which separates a bad header from data that
// cannot be decoded.
TEST_F(RasterFileTest, BitmapHeaderFaultsGiveTheirCodes) {
  struct Case {
    const char* what;
    int32_t header, bits, compression;
    int32_t error;
  } cases[] = {
      {"4-bit run-length", 40, 4, 2, ZT_ERR_READ},
      {"colour table after a header of another size", 64, 8, 0, ZT_ERR_IMAGE_FORMAT},
      {"header too short to hold a size", 8, 24, 0, ZT_ERR_IMAGE_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmpFile bmp;
    bmp.width = 4;
    bmp.height = 2;
    bmp.bits = c.bits;
    bmp.headerSize = c.header;
    bmp.compression = c.compression;
    bmp.palette = test_palette(16);
    bmp.pixelData = Bytes(16, 0);
    EXPECT_EQ(read(bmp_file_bytes(bmp)), nullptr);
    EXPECT_EQ(ZtErrorGetAndClear(), c.error);
  }
}

// Rows of 8-bit run-length data, written bottom row first.
TEST_F(RasterFileTest, RunLengthBitmapsDecodeRunsLiteralsAndEscapes) {
  // In the last case the literal is cut like the run before it, but its bytes are still consumed:
  // 1 to 6 land in the middle row, 7 and 8 are dropped, and the next pair is then correctly read
  // as an end of line. Stopping at the row's edge instead would take 7, 8 as a run.
  struct Case {
    const char* what;
    Bytes data;
    // The data starts with the bottom row, so the first row decoded stands last here.
    Bytes pixels;  // top row first
  } cases[] = {
      {"runs, odd and even literals, end of line, end of bitmap",
       {3, 5, 0, 3, 7, 8, 9, 0, 0, 0,  // bottom row: run, odd literal with its pad byte, end of line
        2, 1, 0, 0,                     // middle row: a run, then end of line leaves the rest at 0
        0, 4, 2, 3, 4, 5, 2, 6, 0, 1},  // top row: even literal, run, end of bitmap
       {2, 3, 4, 5, 6, 6, 1, 1, 0, 0, 0, 0, 5, 5, 5, 7, 8, 9}},
      {"end of bitmap leaves the rows above at 0",
       {6, 4, 0, 1},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4}},
      {"a run past the end of the row is cut there",
       {255, 9, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 2, 3, 0, 1},
       {3, 3, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 9, 9, 9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmpFile bmp;
    bmp.width = 6;
    bmp.height = 3;
    bmp.bits = 8;
    bmp.compression = 1;
    bmp.coloursUsed = 16;
    bmp.palette = test_palette(16);
    bmp.pixelData = c.data;
    ZtRaster* r = read(bmp_file_bytes(bmp));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->depth, 8);
    EXPECT_EQ(pixel_bytes(r), c.pixels);
    expect_palette(r, bmp.palette);
    ZtRasterDestroy(r);
  }
}

TEST_F(RasterFileTest, RunLengthWriterRoundTrips) {
  BmpFile bmp;
  bmp.width = 13;
  bmp.height = 4;
  bmp.compression = 1;
  bmp.palette = test_palette(256);
  // Groups of three 200s alternate with four differing bytes, such as 33, 44, 55, 66, so the data
  // offers both runs and literals. The 52 values are four rows of 13, and since 13 is no multiple
  // of 7 the groups start at a different column in each row.
  for (int32_t i = 0; i < 52; ++i) bmp.pixels.push_back(static_cast<uint32_t>(i % 7 < 3 ? 200 : i * 11 % 256));
  ZtRaster* r = read(bmp_file_bytes(bmp));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(pixel_bytes(r), expected_bytes(bmp.pixels, false));
  ZtRasterDestroy(r);
}

TEST_F(RasterFileTest, RunLengthDeltaEscapeIsAReadError) {
  BmpFile bmp;
  bmp.width = 4;
  bmp.height = 2;
  bmp.compression = 1;
  bmp.palette = test_palette(256);
  // After a run of two, the pair 0, 2 is the delta escape, with 1 and 1 as its offsets. Decoding
  // stops there with an error, although proper end markers follow.
  bmp.pixelData = {2, 1, 0, 2, 1, 1, 0, 0, 0, 1};
  EXPECT_EQ(read(bmp_file_bytes(bmp)), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_READ);
}

// ---------------------------------------------------------------------------
// Sun rasterfiles.

TEST_F(RasterFileTest, SunRasterfilesOfEveryTypeAndMapReadBackExactly) {
  struct Case {
    const char* what;
    int32_t depth, type, mapType;
  } cases[] = {
      {"1 bit, no map", 1, 1, 0},        {"8 bits, map of three planes", 8, 1, 1},
      {"8 bits, raw map", 8, 1, 2},      {"8 bits, no map", 8, 1, 0},
      {"8 bits, old type", 8, 0, 1},     {"8 bits, byte-encoded", 8, 2, 1},
      {"1 bit, byte-encoded", 1, 2, 0},  {"24 bits, standard", 24, 1, 0},
      {"24 bits, RGB", 24, 3, 0},        {"24 bits, byte-encoded", 24, 2, 0},
      {"32 bits, standard", 32, 1, 0},   {"32 bits, RGB", 32, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SunRasterFile sun;
    // Nine columns of 8 or 24 bits make 9 or 27 bytes, odd counts that a Sun rasterfile pads to an
    // even length, so a reader that kept the pad bytes would shift the later rows.
    sun.width = 9;
    sun.height = 3;
    sun.depth = c.depth;
    sun.type = c.type;
    sun.mapType = c.mapType;
    std::vector<ImageRgb> palette;
    if (c.mapType == 1) {
      palette = test_palette(256);
      sun.map = sun_map_planes(palette);
    } else if (c.mapType == 2) {
      // In a raw map one byte serves all three channels of an entry. The ramp runs downwards, so
      // entry 0 is white, to differ from the rising grey ramp expected without a map; ignoring the
      // map would therefore be noticed.
      for (int i = 0; i < 256; ++i) {
        sun.map.push_back(static_cast<uint8_t>(255 - i));
        auto grey = static_cast<uint8_t>(255 - i);
        palette.push_back({grey, grey, grey});
      }
    } else if (c.depth == 1) {
      // Without a map, a 1-bit image gets two entries of its own: index 0 black and index 1 white.
      palette = {{0, 0, 0}, {255, 255, 255}};
    } else if (c.depth == 8) {
      // Without a map, an 8-bit image gets a grey ramp in which entry i has the value i in each
      // channel.
      for (int i = 0; i < 256; ++i)
        palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    }
    sun.pixels = test_pixels(sun.width, sun.height, c.depth);
    ZtRaster* r = read(sun_raster_bytes(sun));
    ASSERT_NE(r, nullptr);
    bool colour = c.depth > 8;
    EXPECT_EQ(r->depth, colour ? 24 : 8);
    EXPECT_EQ(r->width, 9);
    EXPECT_EQ(r->height, 3);
    EXPECT_EQ(pixel_bytes(r), expected_bytes(sun.pixels, colour));
    if (!colour) expect_palette(r, palette);
    ZtRasterDestroy(r);
  }
}

TEST_F(RasterFileTest, SunByteEncodingKeepsRunsAcrossRowsAndEscapedBytes) {
  SunRasterFile sun;
  sun.width = 4;
  sun.height = 2;
  sun.depth = 8;
  sun.type = 2;
  // 0x80 0 is one 0x80; 0x80 4 7 is five 7s, running on into the second row.
  sun.pixelData = {1, 0x80, 0x00, 0x80, 4, 7, 9, 0x80, 0x01, 0x80};
  ZtRaster* r = read(sun_raster_bytes(sun));
  ASSERT_NE(r, nullptr);
  // The 1, the 0x80, the five 7s and the 9 fill all eight pixels. The final 0x80 0x01 0x80, a run
  // of two, is surplus and is ignored.
  EXPECT_EQ(pixel_bytes(r), Bytes({1, 0x80, 7, 7, 7, 7, 7, 9}));
  ZtRasterDestroy(r);
}

TEST_F(RasterFileTest, SunFaultsGiveTheirCodes) {
  SunRasterFile bad_map;
  bad_map.width = 2;
  bad_map.height = 2;
  bad_map.mapType = 1;
  // Ten bytes cannot be split into three equal planes.
  bad_map.map = Bytes(10, 1);
  bad_map.pixels = {0, 1, 2, 3};
  EXPECT_EQ(read(sun_raster_bytes(bad_map)), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_IMAGE_FORMAT);

  SunRasterFile unknown_type = bad_map;
  // Six bytes make two valid entries, so the unknown type is the one fault left in the copy. It
  // gives null without a code.
  unknown_type.map = Bytes(6, 1);
  unknown_type.type = 5;
  EXPECT_EQ(read(sun_raster_bytes(unknown_type)), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), 0);
}

TEST_F(RasterFileTest, SunMapOfMoreThan256EntriesKeepsTheFirst256) {
  SunRasterFile sun;
  sun.width = 2;
  sun.height = 1;
  sun.depth = 8;
  sun.mapType = 1;
  std::vector<ImageRgb> palette;
  // The file's planes are 300 bytes long. The reader must step from plane to plane by that length
  // and not by 256, or green and blue would come from the wrong entries; entry 255 should be 255,
  // 127, 85.
  for (int i = 0; i < 300; ++i)
    palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(i / 3)});
  sun.map = sun_map_planes(palette);
  sun.pixels = {255, 4};
  ZtRaster* r = read(sun_raster_bytes(sun));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(pixel_bytes(r), Bytes({255, 4}));
  palette.resize(256);
  expect_palette(r, palette);
  ZtRasterDestroy(r);
}

// ---------------------------------------------------------------------------
// Damaged files and refused calls.

std::vector<Bytes> sample_files() {
  // Small files of both kinds, covering the depths, the two header sizes, run-length data and the
  // Sun types. Each has to be read to its last byte, since the truncation test expects any shorter
  // prefix to fail.
  std::vector<Bytes> files;
  for (int32_t bits : {1, 4, 8, 24, 32}) {
    BmpFile bmp;
    bmp.width = 5;
    bmp.height = 3;
    bmp.bits = bits;
    if (bits <= 8) bmp.palette = test_palette(1 << bits);
    bmp.pixels = test_pixels(5, 3, bits);
    files.push_back(bmp_file_bytes(bmp));
    bmp.headerSize = 12;
    // The 12-byte header is not combined with 32 bits, just as in the table of the read-back test.
    if (bits != 32) files.push_back(bmp_file_bytes(bmp));
  }
  BmpFile rle;
  rle.width = 7;
  rle.height = 3;
  rle.compression = 1;
  rle.palette = test_palette(256);
  rle.pixels = test_pixels(7, 3, 8);
  // The last row's end of line ends the image; without the end-of-bitmap
  // marker every byte is needed.
  rle.pixelData = bmp_rle8_encode(rle.pixels, 7, 3);
  rle.pixelData.erase(rle.pixelData.end() - 2, rle.pixelData.end());
  files.push_back(bmp_file_bytes(rle));
  for (int32_t type : {1, 2, 3}) {
    for (int32_t depth : {1, 8, 24}) {
      SunRasterFile sun;
      sun.width = 5;
      sun.height = 3;
      sun.depth = depth;
      sun.type = type;
      if (depth == 8) {
        sun.mapType = 1;
        sun.map = sun_map_planes(test_palette(16));
      }
      sun.pixels = test_pixels(5, 3, depth);
      files.push_back(sun_raster_bytes(sun));
    }
  }
  return files;
}

TEST_F(RasterFileTest, EveryTruncatedFileIsRefusedAndFreesWhatItMade) {
  for (const Bytes& file : sample_files()) {
    // The complete file must load first; otherwise a refused prefix would prove nothing about the
    // cut.
    ZtRaster* whole = read(file);
    ASSERT_NE(whole, nullptr);
    ZtRasterDestroy(whole);
    // Stops one short of the full size, so a file lacking only its final byte has to fail as well,
    // even where that byte is row padding: an 8-bit bitmap 5 pixels wide stores 8 bytes a row.
    for (size_t n = 0; n < file.size(); ++n) {
      ZtRaster* r = read(Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(n)));
      EXPECT_EQ(r, nullptr) << "prefix of " << n << " of " << file.size() << " bytes";
      if (r) ZtRasterDestroy(r);
      int32_t error = ZtErrorGetAndClear();
      // Shorter than the magic is a file of neither kind; anything longer ends early.
      size_t magic = file[0] == 'B' ? 2 : 4;
      EXPECT_EQ(error, n < magic ? 0 : ZT_ERR_READ) << "prefix of " << n;
    }
  }
}

TEST_F(RasterFileTest, FileOfNeitherKindLeavesTheStatusAsItWas) {
  EXPECT_EQ(read(Bytes{'P', '6', '\n', '1', ' ', '1'}), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), 0);
  // A code set beforehand shows that an unrecognised file neither overwrites nor clears the
  // status.
  ZtErrorSet(ZT_ERR_RANGE);
  EXPECT_EQ(read(Bytes{'G', 'I', 'F', '8', '9', 'a'}), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RANGE);
}

TEST_F(RasterFileTest, RefusedReadsGiveTheirCodes) {
  BmpFile bmp;
  bmp.width = 2;
  bmp.height = 2;
  bmp.bits = 24;
  bmp.pixels = {1, 2, 3, 4};
  // The stored file is valid, so the flag cases fail because of their flags alone. A value of -1
  // sets all bits, conflicting ones included.
  put("img.bmp", bmp_file_bytes(bmp));
  struct Case {
    const char* name;
    int32_t flags;
    int32_t error;
  } cases[] = {
      {nullptr, 0, ZT_ERR_NULL_ARGUMENT},
      {"img.bmp", ZT_LOAD_DIFFUSE_24 | ZT_LOAD_DIFFUSE_ALL, ZT_ERR_LOAD_FLAGS},
      {"img.bmp", 64, ZT_ERR_LOAD_FLAGS},
      {"img.bmp", -1, ZT_ERR_LOAD_FLAGS},
      {"missing", 0, ZT_ERR_RASTER_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    EXPECT_EQ(zt_raster_read_file(c.name, c.flags), nullptr);
    EXPECT_EQ(ZtErrorGetAndClear(), c.error);
  }
}

// ---------------------------------------------------------------------------
// Finding files.

TEST_F(RasterFileTest, NamesWithoutExtensionTryTheExtensionsInOrder) {
  std::filesystem::create_directory(path("first"));
  std::filesystem::create_directory(path("second"));
  // The contents are a single letter because the search looks at names and does not decode
  // anything.
  for (const char* f : {"first/wall.bmp", "first/wall.rle", "second/wall.tex", "first/door.env", "first/door.rle",
                        "second/gate", "second/gate.ras", "first/sign.bmp.ras", "first/ROCK.BMP"})
    write_file(f, "x");
  // Directories are separated by semicolons and searched from left to right.
  std::string list = path("first") + ";" + path("second");
  ASSERT_EQ(ZtShapePathSet(list.c_str(), ZT_PATH_REPLACE), 1);
  struct Case {
    const char* name;
    const char* found;  // ending of the name found, or null
  } cases[] = {
      {"wall", "second\\wall.tex"},  // each extension is looked for along the whole path first
      {"door", "first\\door.env"},
      {"gate", "second\\gate"},      // the name as given comes first
      {"sign.bmp", nullptr},         // a name with an extension is only tried as given
      {"rock", "first\\rock.bmp"},   // names match whatever their case
      {"none", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* found = ZtRasterFindFile(c.name);
    if (!c.found) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    // Only the ending is compared, as the directory in front of it differs from run to run.
    std::string s(found), end(c.found);
    ASSERT_GE(s.size(), end.size());
    EXPECT_EQ(s.substr(s.size() - end.size()), end);
    // The name comes back with backslashes and possibly in another case than on disk, and still
    // has to lead to the file.
    EXPECT_NE(host_file_exists(found), false);
  }
  EXPECT_EQ(ZtErrorGetAndClear(), 0);
}

// ---------------------------------------------------------------------------
// Resampling to the texture size.

TEST_F(RasterFileTest, ResamplerWeighsPartlyCoveredPixels) {
  set_texture_size(2);
  // 3 x 3 to 2 x 2: each destination pixel covers one and a half source
  // pixels each way.
  SunRasterFile sun;
  sun.width = 3;
  sun.height = 3;
  sun.depth = 24;
  sun.type = 3;
  // Green is the inverse of red and blue is half of it, so each channel has its own expected
  // average.
  for (uint32_t v : {0u, 90u, 180u, 30u, 120u, 210u, 60u, 150u, 240u})
    sun.pixels.push_back(v << 16 | (255 - v) << 8 | v / 2);
  ZtRaster* r = read(sun_raster_bytes(sun), ZT_LOAD_RESAMPLE);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, 2);
  EXPECT_EQ(r->height, 2);
  EXPECT_EQ(r->depth, 24);
  // The first pixel takes the corner source pixel whole, its two neighbours by half and the
  // diagonal one by a quarter, a total weight of 2.25. For red that is (0 + 45 + 15 + 30) / 2.25 =
  // 40.
  EXPECT_EQ(pixel_bytes(r), Bytes({40, 215, 20, 160, 95, 80, 80, 175, 40, 200, 55, 100}));
  ZtRasterDestroy(r);
}

TEST_F(RasterFileTest, ResamplerAveragesBottomUpRowsInTheirPlace) {
  set_texture_size(2);
  BmpFile bmp;
  bmp.width = 4;
  bmp.height = 4;
  bmp.bits = 24;
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) bmp.pixels.push_back((x * 40 + y * 10) << 16 | 200 << 8 | (7 * x + y));
  ZtRaster* r = read(bmp_file_bytes(bmp), ZT_LOAD_RESAMPLE);
  ASSERT_NE(r, nullptr);
  // Each output pixel is the mean of a 2 x 2 block. The top left one has red (0 + 40 + 10 + 50) /
  // 4 = 25; if the stored row order leaked through, the result would start with 45, the value of
  // the lower block.
  EXPECT_EQ(pixel_bytes(r), Bytes({25, 200, 4, 105, 200, 18, 45, 200, 6, 125, 200, 20}));
  ZtRasterDestroy(r);
}

TEST_F(RasterFileTest, ResamplerRepeatsPixelsWhenEnlarging) {
  set_texture_size(4);
  // One output row: each of the two source pixels is repeated twice, and the single source row
  // fills all four rows. Images with a palette come out as colours too, so the four depths share
  // one expectation.
  Bytes row = {10, 20, 30, 10, 20, 30, 200, 100, 50, 200, 100, 50};
  Bytes all;
  for (int i = 0; i < 4; ++i) all.insert(all.end(), row.begin(), row.end());
  for (int32_t bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    BmpFile bmp;
    bmp.width = 2;
    bmp.height = 1;
    bmp.bits = bits;
    if (bits <= 8) {
      bmp.coloursUsed = 2;
      bmp.palette = {{10, 20, 30}, {200, 100, 50}};
      bmp.pixels = {0, 1};
    } else {
      bmp.pixels = {0x0A141E, 0xC86432};
    }
    ZtRaster* r = read(bmp_file_bytes(bmp), ZT_LOAD_RESAMPLE);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(pixel_bytes(r), all);
    ZtRasterDestroy(r);
  }
}

// A file image of one colour, `bits` 8 (index 77 of the test palette) or 24.
Bytes one_colour_bitmap(int32_t width, int32_t height, int32_t bits, uint32_t colour) {
  BmpFile bmp;
  bmp.width = width;
  bmp.height = height;
  bmp.bits = bits;
  if (bits == 8) bmp.palette = test_palette(256);
  // The colour argument has no effect at 8 bits, where index 77 is used.
  bmp.pixels.assign(static_cast<size_t>(width * height), bits == 8 ? 77u : colour);
  return bmp_file_bytes(bmp);
}

TEST_F(RasterFileTest, ResamplingToTextureSizeKeepsFramesAndTextureSizedIndices) {
  set_texture_size(128);
  struct Case {
    int32_t width, height, bits;
    int32_t out_width, out_height, out_depth;
  } cases[] = {
      {64, 64, 8, 128, 128, 24},    // enlarged
      {64, 128, 8, 128, 256, 24},   // two frames kept
      {128, 256, 8, 128, 256, 8},   // already texture sized: indices kept
      {256, 256, 24, 128, 128, 24}, // halved
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    ZtRaster* r = read(one_colour_bitmap(c.width, c.height, c.bits, 0x4D8A1Fu), ZT_LOAD_RESAMPLE);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, c.out_width);
    EXPECT_EQ(r->height, c.out_height);
    EXPECT_EQ(r->depth, c.out_depth);
    // Whole ratios keep a single colour exactly: the weights add up to one.
    Bytes px = pixel_bytes(r);
    // Index 77 stays an index if the image was not resampled; otherwise it becomes the colour 77,
    // 178, 232 of the test palette.
    Bytes one = c.out_depth == 8 ? Bytes{77} : c.bits == 8 ? Bytes{77, 178, 232} : Bytes{0x4D, 0x8A, 0x1F};
    // Mismatches are counted and checked once, since the larger images have 98304 bytes and a
    // check for each would flood the output.
    size_t wrong = 0;
    for (size_t i = 0; i < px.size(); ++i) wrong += px[i] != one[i % one.size()];
    EXPECT_EQ(wrong, 0u);
    ZtRasterDestroy(r);
  }
}

// The pre-shifted 16.16 products lose a little on uneven ratios: a single
// colour comes out one step low on some rows (and on others one high).
TEST_F(RasterFileTest, ResamplerRoundingDriftsByOneStepOnUnevenRatios) {
  set_texture_size(128);
  // The width already fits, so only the rows are resampled, at an uneven 200 / 128 = 1.5625 source
  // rows to one output row. The height comes out as a single frame.
  ZtRaster* r = read(one_colour_bitmap(128, 200, 8, 0), ZT_LOAD_RESAMPLE);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->depth, 24);
  EXPECT_EQ(r->height, 128);
  struct Row {
    int32_t y;
    // Sample rows that pin the rounding exactly: row 5 is one low in each channel, and row 14 is
    // one high in green and blue. Reordering the resampler's arithmetic could move these rows even
    // if the picture looked the same.
    uint8_t red, green, blue;
  } rows[] = {{0, 77, 178, 232}, {4, 77, 178, 232}, {5, 76, 177, 231}, {14, 77, 179, 233}, {127, 77, 178, 232}};
  for (const Row& row : rows) {
    const uint8_t* p = r->pixels + row.y * r->stride;
    for (int32_t x = 0; x < 128; ++x) {
      ASSERT_EQ(p[x * 3], row.red) << row.y << ", " << x;
      ASSERT_EQ(p[x * 3 + 1], row.green) << row.y << ", " << x;
      ASSERT_EQ(p[x * 3 + 2], row.blue) << row.y << ", " << x;
    }
  }
  ZtRasterDestroy(r);

  r = read(one_colour_bitmap(50, 30, 24, 0x4D8A1Fu), ZT_LOAD_RESAMPLE);
  ASSERT_NE(r, nullptr);
  Bytes px = pixel_bytes(r);
  ASSERT_EQ(px.size(), 128u * 128u * 3u);
  size_t wrong = 0;
  // Here both directions are uneven, and the whole image comes out one step low: 77, 138, 31
  // becomes 76, 137, 30.
  for (size_t i = 0; i < px.size(); i += 3) wrong += px[i] != 76 || px[i + 1] != 137 || px[i + 2] != 30;
  EXPECT_EQ(wrong, 0u);
  ZtRasterDestroy(r);
}

TEST_F(RasterFileTest, ResamplerRefusesTexturesWiderThanItsColumns) {
  // The source is only 4 x 4; it is the width of the result that is refused, and with a code.
  set_texture_size(512);
  BmpFile bmp;
  bmp.width = 4;
  bmp.height = 4;
  bmp.bits = 24;
  bmp.pixels.assign(16, 1);
  EXPECT_EQ(read(bmp_file_bytes(bmp), ZT_LOAD_RESAMPLE), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NOT_SUPPORTED);
}

// ---------------------------------------------------------------------------
// Conversion for the device.

class RasterConvertTest : public RasterFileTest {
 protected:
  // The base setup has to run first: it saves the device that is about to be changed, and its
  // teardown then takes the logging slot out again. The two files are 3 x 2, one with indices and
  // one with 24-bit colours.
  void SetUp() override {
    RasterFileTest::SetUp();
    zt_globals->device.rasterConvert = logging_convert;
    BmpFile indexed;
    indexed.width = 3;
    indexed.height = 2;
    indexed.palette = test_palette(256);
    indexed.pixels = {0, 1, 255, 254, 100, 9};
    put("indexed.bmp", bmp_file_bytes(indexed));
    BmpFile colour;
    colour.width = 3;
    colour.height = 2;
    colour.bits = 24;
    colour.pixels = test_pixels(3, 2, 24);
    put("colour.bmp", bmp_file_bytes(colour));
  }
};

// ZT_LOAD_DIFFUSE_24 depends on the image: it asks for diffusion with the colour file and has no
// effect on the indexed one, while ZT_LOAD_DIFFUSE_ALL works on both. Kept indices do not stop the
// conversion at this level, and gamma still gets through.
TEST_F(RasterConvertTest, LoadFlagsChooseTheConvertFlags) {
  struct Case {
    const char* file;
    int32_t load, convert;
  } cases[] = {
      {"indexed", 0, 0},
      {"indexed", ZT_LOAD_GAMMA, kZtConvertGamma},
      {"indexed", ZT_LOAD_DIFFUSE_ALL, kZtConvertDiffuse},
      {"indexed", ZT_LOAD_DIFFUSE_24, 0},
      {"colour", ZT_LOAD_DIFFUSE_24, kZtConvertDiffuse},
      {"colour", ZT_LOAD_DIFFUSE_ALL | ZT_LOAD_GAMMA, kZtConvertDiffuse | kZtConvertGamma},
      {"indexed", ZT_LOAD_KEEP_INDICES | ZT_LOAD_GAMMA, kZtConvertGamma},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " with load flags " << c.load);
    // Reset for each case, or the count of calls would add up over the table.
    convert_log = ConvertLog{};
    ZtRaster* r = zt_raster_read_convert(c.file, c.load, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(convert_log.calls, 1);
    EXPECT_EQ(convert_log.flags, c.convert);
    // Holds for the 24-bit file too, so a conversion slot gets a palette pointer even when the
    // source has no indices.
    EXPECT_TRUE(convert_log.source_has_palette);
    EXPECT_EQ(r->width, 3);
    ZtRasterDestroy(r);
  }
}

TEST_F(RasterConvertTest, KeptIndicesSkipTheDeviceAndMayMoveIntoTheSettableRange) {
  ZtRaster* r = ZtRasterRead("indexed", ZT_LOAD_KEEP_INDICES);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(convert_log.calls, 0);
  // With indices kept, the file's colours are dropped, and the caller gets bare indices without a
  // table.
  EXPECT_EQ(r->palette, nullptr);
  EXPECT_EQ(r->paletteSize, 0);
  EXPECT_EQ(pixel_bytes(r), Bytes({0, 1, 255, 254, 100, 9}));
  ZtRasterDestroy(r);

  // 32 alone implies 8: 255 becomes the first settable entry (10), every other
  // index moves past the last one (245), within 8 bits.
  zt_globals->device.deviceQuery = palette_range_query;
  r = ZtRasterRead("indexed", ZT_LOAD_PALETTE_OFFSET);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(convert_log.calls, 0);
  // The offset is 245 + 1 = 246, and sums wrap at 256: 0 gives 246, 254 gives 500 - 256 = 244, 100
  // gives 346 - 256 = 90, and 9 just reaches 255.
  EXPECT_EQ(pixel_bytes(r), Bytes({246, 247, 10, 244, 90, 255}));
  ZtRasterDestroy(r);
}

TEST_F(RasterConvertTest, ReadRefusesKeptIndicesWithConversionOptions) {
  // These pairs are turned down before the conversion slot is reached, although
  // zt_raster_read_convert accepts kept indices together with gamma.
  for (int32_t other : {ZT_LOAD_DIFFUSE_24, ZT_LOAD_DIFFUSE_ALL, ZT_LOAD_RESAMPLE, ZT_LOAD_GAMMA}) {
    EXPECT_EQ(ZtRasterRead("indexed", ZT_LOAD_KEEP_INDICES | other), nullptr);
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_LOAD_FLAGS) << other;
    EXPECT_EQ(ZtRasterRead("indexed", ZT_LOAD_PALETTE_OFFSET | other), nullptr);
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_LOAD_FLAGS) << other;
  }
  EXPECT_EQ(convert_log.calls, 0);
}

TEST_F(RasterConvertTest, DeviceOfAnotherDepthConvertsEvenWithKeptIndices) {
  // The file has 8 bits, so its pixels cannot serve a 16-bit device unchanged and the request to
  // keep indices gives way to a conversion. The slot must answer with 16 bits as well, or the
  // result would be refused.
  zt_globals->device.depth = 16;
  convert_log.out_depth = 16;
  ZtRaster* r = ZtRasterRead("indexed", ZT_LOAD_KEEP_INDICES);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(convert_log.calls, 1);
  EXPECT_EQ(convert_log.flags, 0);
  EXPECT_EQ(r->depth, 16);
  ZtRasterDestroy(r);
}

TEST_F(RasterConvertTest, ResultOfAnotherDepthIsRefused) {
  convert_log.out_depth = 24;
  // The raw code must be read first, because the second call clears it. That second call reports
  // the cap value in place of the real code.
  auto expect_depth_mismatch = [] {
    EXPECT_EQ(ZtErrorGetRaw(), ZT_ERR_DEPTH_MISMATCH);
    EXPECT_EQ(ZtErrorGetAndClear(), kZtErrorStatusCap);
  };
  EXPECT_EQ(ZtRasterRead("colour", 0), nullptr);
  expect_depth_mismatch();
  EXPECT_EQ(zt_raster_read_plain("colour"), nullptr);
  expect_depth_mismatch();
  // A 24-bit image with kept indices reaches the caller only at its own depth.
  EXPECT_EQ(ZtRasterRead("colour", ZT_LOAD_KEEP_INDICES), nullptr);
  expect_depth_mismatch();
}

TEST_F(RasterConvertTest, FailedConversionFreesBothRasters) {
  convert_log.fail = true;
  EXPECT_EQ(ZtRasterRead("colour", 0), nullptr);
  EXPECT_EQ(convert_log.calls, 1);
  // The slot returned null without setting a code, and the loader adds none of its own.
  EXPECT_EQ(ZtErrorGetAndClear(), 0);
}

TEST_F(RasterConvertTest, PlainReadResamplesAndCopiesChannels) {
  set_texture_size(4);
  ZtRaster* r = zt_raster_read_plain("indexed");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(convert_log.flags, kZtConvertPlainCopy);
  // The slot sees a 4 x 4 image of 24 bits although the file is 3 x 2 with indices: the plain read
  // resamples to the texture size without being asked by a flag.
  EXPECT_EQ(convert_log.source_depth, 24);
  EXPECT_EQ(convert_log.source_width, 4);
  EXPECT_EQ(convert_log.source_height, 4);
  ZtRasterDestroy(r);
}

TEST_F(RasterConvertTest, NullDeviceConversionGivesTheImageSize) {
  // Puts back the device saved before the logging slot went in, so its own conversion runs and
  // turns the 24-bit file into an 8-bit raster.
  zt_globals->device = saved_device_;
  ZtRaster* r = ZtRasterRead("colour", ZT_LOAD_DIFFUSE_24);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, 3);
  EXPECT_EQ(r->height, 2);
  EXPECT_EQ(r->depth, 8);
  ZtRasterDestroy(r);
}

TEST_F(RasterConvertTest, DeviceImagesAreConvertedOrKept) {
  EXPECT_EQ(ZtRasterReadFromDevice(5, 0), nullptr);  // the null device makes none
  EXPECT_EQ(ZtErrorGetAndClear(), 0);
  EXPECT_EQ(ZtRasterReadFromDevice(5, ZT_LOAD_DIFFUSE_24 | ZT_LOAD_DIFFUSE_ALL), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_LOAD_FLAGS);
  // The palette offset is refused for device images even alone, whereas ZtRasterRead accepts it
  // for files.
  EXPECT_EQ(ZtRasterReadFromDevice(5, ZT_LOAD_PALETTE_OFFSET), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_LOAD_FLAGS);

  // With a texture size of 4, an image 3 wide fits and one 5 wide does not; the cases below turn
  // on this.
  set_texture_size(4);
  zt_globals->device.rasterFromDevice = small_device_image;
  ZtRaster* kept = ZtRasterReadFromDevice(3, ZT_LOAD_KEEP_INDICES);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(convert_log.calls, 0);
  EXPECT_EQ(kept->palette, nullptr);
  EXPECT_EQ(kept->width, 3);
  ZtRasterDestroy(kept);

  // The device image has 8 bits, so ZT_LOAD_DIFFUSE_24 has no effect by itself. Diffusion is
  // requested only where resampling is asked for and the image is wider than the texture: 5
  // against 4, but not 3 against 4.
  struct Case {
    int32_t width, load, convert;
  } cases[] = {
      {3, 0, 0},
      {3, ZT_LOAD_DIFFUSE_24 | ZT_LOAD_RESAMPLE, 0},
      {5, ZT_LOAD_DIFFUSE_24 | ZT_LOAD_RESAMPLE, kZtConvertDiffuse},  // wider than the texture
      {5, ZT_LOAD_DIFFUSE_24, 0},
  };
  for (const Case& c : cases) {
    convert_log = ConvertLog{};
    ZtRaster* r = ZtRasterReadFromDevice(c.width, c.load);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(convert_log.flags, c.convert) << c.width << ", " << c.load;
    ZtRasterDestroy(r);
  }
}

}  // namespace
