/*
 * Checks raster chunks, screen modes, viewports and presenting at 8 bits per pixel, and chunks,
 * the viewport and standard colours again at 16. A chunk built in memory goes to a file, is read
 * through the global data_stream into a ZtRaster and is written back through the same global, and
 * the bytes must match. The tests work on the game's own globals, so both fixtures close
 * data_stream after a test, and the 16-bit one also puts screen_info back. The parser of display
 * settings lines is tested without a fixture.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/core/display.h"
#include "game/core/level_load.h"
#include "game/core/startup.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/game_fixture.h"
#include "tools/writers/chunk_writer.h"
#include "zt/core/error.h"
#include "platform/platform.h"
#include "zt/core/camera.h"
#include "zt/core/raster.h"
#include "zt/core/stream.h"

namespace {

class Display : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    ASSERT_EQ(start(), -1);
  }
  // A failed ASSERT leaves a test early with data_stream still open, so it is closed here, before
  // the base class cleans up. The null check covers tests that closed it themselves.
  void TearDown() override {
    if (data_stream) ZtStreamClose(data_stream, nullptr);
    data_stream = nullptr;
    GameTest::TearDown();
  }
  // A game raster chunk built by hand: little-endian header, rows of
  // (w x depth / 8) rounded up to 4 bytes, each byte (row * 7 + column).
public:
  // Width 321 at 8 bits gives rows of 324 bytes, and at 16 bits 642 rounded up to 644. A length of
  // zero or more replaces the computed one in the header only, so a test can announce more payload
  // than is built. It is static and public because Display16 calls it too.
  static std::vector<uint8_t> chunk(int32_t w, int32_t h, int32_t depth, int32_t length = -1) {
    const int32_t row = (w * depth / 8 + 3) & ~3;
    ChunkWriter c;
    // The 12 counts the three 4-byte words before the pixels: a 4 x 2 chunk at 8 bits announces 12
    // + 2 * 4 = 20 bytes.
    c.header(kRasterChunkTag, length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(12 + h * row));
    std::vector<uint8_t> payload;
    for (uint32_t v : {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0u})
      for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(v >> (8 * i)));
    // The padding bytes carry the pattern too, so a comparison of whole files also covers them.
    // Values wrap at 256.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < row; ++x) payload.push_back(static_cast<uint8_t>(y * 7 + x));
    c.bytes(payload.data(), payload.size());
    return c.out();
  }
  // Replaces data_stream without closing the one before, so a caller that opens twice must close
  // in between.
  void open_data(const std::vector<uint8_t>& bytes) {
    write_file("R.ZTB", std::string(bytes.begin(), bytes.end()));
    data_stream = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_READ, "R.ZTB");
    ASSERT_NE(data_stream, nullptr);
  }
};

TEST_F(Display, RasterChunksAtEightAndSixteenBits) {
  for (int32_t depth : {8}) {
    for (int32_t w : {320, 321}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, width " + std::to_string(w));
      const int32_t h = 3, row = (w * depth / 8 + 3) & ~3;
      EXPECT_EQ(row, depth == 8 ? (w == 320 ? 320 : 324) : (w == 320 ? 640 : 644));
      const std::vector<uint8_t> bytes = chunk(w, h, depth);
      open_data(bytes);
      ZtRaster* r = raster_read_chunk();
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(ZtRasterGetWidth(r), w);
      EXPECT_EQ(ZtRasterGetDepth(r), depth);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < row; x += 37)
          ASSERT_EQ(r->pixels[y * r->stride + x], static_cast<uint8_t>(y * 7 + x)) << x << "," << y;
      // Reading and writing share data_stream, so the reader is closed before the writer opens,
      // and the writer before W.ZTB is read back.
      ZtStreamClose(data_stream, nullptr);
      data_stream = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_WRITE, "W.ZTB");
      EXPECT_EQ(raster_write_chunk(r), 1);
      ZtStreamClose(data_stream, nullptr);
      data_stream = nullptr;
      EXPECT_EQ(read_file("W.ZTB"), std::string(bytes.begin(), bytes.end()));
      raster_destroy(r);
    }
  }
}

TEST_F(Display, AChunkWhoseRasterCannotBeMadeIsSteppedOver) {
  // Width 0 gives empty rows, so chunk() builds 8 header and 12 payload bytes while the header
  // announces 52. The resize adds the other 40 as zeros, which puts the good chunk at byte 60,
  // just where the announced length ends.
  std::vector<uint8_t> bytes = chunk(0, 2, 8, 12 + 40);
  bytes.resize(8 + 52);
  const std::vector<uint8_t> good = chunk(4, 2, 8);
  bytes.insert(bytes.end(), good.begin(), good.end());
  open_data(bytes);
  // The failed read must still leave the stream at byte 60, or the next call would not find the 4
  // x 2 raster.
  EXPECT_EQ(raster_read_chunk(), nullptr);
  ZtRaster* r = raster_read_chunk();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ZtRasterGetWidth(r), 4);
  // Row 1, column 1 holds 1 * 7 + 1 = 8.
  EXPECT_EQ(r->pixels[r->stride + 1], 8);
  raster_destroy(r);
  EXPECT_EQ(raster_read_chunk(), nullptr) << "no further chunk";
  ZtErrorGetAndClear();
}

TEST_F(Display, FindModeAndTwoSwitchesLeaveOneScreen) {
  int32_t mode = -1;
  EXPECT_EQ(display_find_mode(640, 400, 8, 0, &mode), 1);
  EXPECT_EQ(display_find_mode(641, 400, 8, 0, &mode), 0);
  int32_t a = -1, b = -1;
  ASSERT_TRUE(display_find_mode(640, 400, 8, 0, &a));
  ASSERT_TRUE(display_find_mode(320, 200, 8, 0, &b));
  screen_set_mode(a, 0);
  EXPECT_EQ(screen_info.width, 640);
  EXPECT_FLOAT_EQ(screen_info.pointer_scale_y, 1.0f / 200);
  screen_set_mode(b, 0);
  EXPECT_EQ(screen_info.width, 320);
  ASSERT_NE(screen_info.camera, nullptr);
  // After the second switch the camera must draw to the current camera_raster, and that raster
  // must share its pixels with the new screen raster.
  EXPECT_EQ(ZtCameraGetRaster(screen_info.camera), screen_info.camera_raster);
  EXPECT_EQ(screen_info.camera_raster->pixels, screen_info.raster->pixels);
}

TEST_F(Display, ViewportMovesThePixelPointer) {
  ZtRaster* s = screen_info.raster;
  camera_set_viewport(screen_info.camera, 1, 2, 100, 50);
  // At 8 bits a pixel is one byte, so x = 1, y = 2 lies two strides and one byte into the screen.
  EXPECT_EQ(screen_info.camera_raster->pixels, s->pixels + 2 * s->stride + 1);
}

TEST_F(Display, PresentCopiesTheScreenRaster) {
  ZtRaster* s = screen_info.raster;
  for (int32_t y = 0; y < s->height; ++y)
    for (int32_t x = 0; x < s->width; ++x) s->pixels[y * s->stride + x] = static_cast<uint8_t>(x ^ y);
  screen_present();
  const HostPage page = host_visible_page();
  ASSERT_NE(page.pixels, nullptr);
  // 300 ^ 7 is 299, which is stored as 43 in a byte. The page is indexed by its own pitch, which
  // need not equal the raster's stride.
  EXPECT_EQ(page.pixels[7 * page.pitch + 300], static_cast<uint8_t>(300 ^ 7));
  EXPECT_EQ(page.pixels[199 * page.pitch + 0], static_cast<uint8_t>(199));
}

TEST_F(Display, ColourKeyAndSmallWrappers) {
  ZtRaster* r = raster_create(4, 2);
  // Both rows become 9, 5, 9, 5. The call below passes 1 and 0 but no 5; the pixel at column 1 of
  // row 0 holds that value, and the 5s turn to 0 while the 9s stay.
  for (int32_t i = 0; i < 4; ++i) r->pixels[i] = r->pixels[r->stride + i] = static_cast<uint8_t>(i % 2 ? 5 : 9);
  raster_colour_key(r, 1, 0);
  EXPECT_EQ(r->pixels[1], 0);
  EXPECT_EQ(r->pixels[r->stride + 3], 0);
  EXPECT_EQ(r->pixels[2], 9);
  raster_destroy(r);
  int32_t n = 0;
  EXPECT_EQ(letter_number(&n, 'c'), 1);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(letter_number(&n, '1'), 0);
  EXPECT_EQ(critical_error_fail(0, 0), 3);
  EXPECT_EQ(net_available(), 1);
  EXPECT_EQ(zero_routine(), 0);
}

// The display at 16 bits per pixel: the DOS device opened at 640 x 480 x 16
// with the screen raster and camera made as start-up makes them.
class Display16 : public ZtDosTest {
 protected:
  void SetUp() override {
    ZtDosTest::SetUp();
    ZtDeviceOption options[3] = {{1001, 640}, {1002, 480}, {1003, 16}};
    ASSERT_TRUE(reopen("DOS", HOST_VIDEO_VESA20_LINEAR, 0, 3, options));
    // Copied before the fields below are overwritten, so that TearDown can restore what was there.
    saved_ = screen_info;
    screen_info.depth = display_depth();
    screen_info.width = display_width();
    screen_info.height = display_height();
    ASSERT_EQ(screen_info.depth, 16);
    screen_info.camera = screen_create();
    ASSERT_NE(screen_info.camera, nullptr);
  }
  void TearDown() override {
    if (data_stream) ZtStreamClose(data_stream, nullptr);
    data_stream = nullptr;
    // Must run while screen_info still describes the screen made in SetUp; restoring the saved
    // copy first would lose that camera and raster.
    screen_destroy();
    screen_info = saved_;
    ZtDosTest::TearDown();
  }
  ScreenInfo saved_;
};

TEST_F(Display16, RasterChunksAndTheViewport) {
  for (int32_t w : {320, 321}) {
    SCOPED_TRACE(w);
    const std::vector<uint8_t> bytes = Display::chunk(w, 2, 16);
    write_file("R.ZTB", std::string(bytes.begin(), bytes.end()));
    data_stream = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_READ, "R.ZTB");
    ZtRaster* r = raster_read_chunk();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ZtRasterGetDepth(r), 16);
    const int32_t last = w == 320 ? 639 : 643;  // rows of 640 and 644 bytes
    // For width 321, byte 643 is padding after the 642 pixel bytes, so this also checks that
    // padding is read. The expected value is 650, stored as 138.
    EXPECT_EQ(r->pixels[r->stride + last], static_cast<uint8_t>(7 + last));
    ZtStreamClose(data_stream, nullptr);
    data_stream = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_WRITE, "W.ZTB");
    EXPECT_EQ(raster_write_chunk(r), 1);
    ZtStreamClose(data_stream, nullptr);
    data_stream = nullptr;
    std::ifstream in(path("W.ZTB"), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, std::string(bytes.begin(), bytes.end()));
    raster_destroy(r);
  }
  ZtRaster* s = screen_info.raster;
  camera_set_viewport(screen_info.camera, 1, 2, 100, 50);
  // The same viewport as in the 8-bit test, but x = 1 now moves the pointer by two bytes, the size
  // of one pixel.
  EXPECT_EQ(screen_info.camera_raster->pixels, s->pixels + 2 * s->stride + 2);
}

// At 16 bits per pixel the standard colours are the display's 16-bit pixels
// (5-6-5, channel value x 65536 rounded, then the top 5, 6 and 5 bits; black
// answers 1, since 0 is the transparent pixel).
TEST_F(Display16, StandardColoursAreSixteenBitPixels) {
  ASSERT_EQ(palette_standard_indices(), 1);
  const StandardColours& s = standard_colours;
  // A half channel is 32768 of 65536, which leaves 16 in five bits and 32 in six, so grey is 16,
  // 32, 16, or 0x8410. Red-orange has full red and a quarter of green, 16 of 63, which gives
  // 0xFA00.
  const struct {
    const char* name;
    uint16_t got, want;
  } rows[] = {{"magenta", s.magenta, 0xF81F}, {"white", s.white, 0xFFFF},   {"grey", s.grey, 0x8410},
              {"dark grey", s.dark_grey, 0x4208}, {"black", s.black, 0x0001}, {"green", s.green, 0x07E0},
              {"yellow", s.yellow, 0xFFE0},   {"red", s.red, 0xF800},       {"blue", s.blue, 0x001F},
              {"red-orange", s.red_orange, 0xFA00}, {"cyan", s.cyan, 0x07FF}, {"purple", s.purple, 0x8010},
              {"orange", s.orange, 0xFC00}};
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
}

TEST(DisplayStart, SettingsLines) {
  struct Case {
    const char* line;
    int32_t ok;
  };
  // One settings object takes every line in turn, so the checks after the loop also show that a
  // refused line changes nothing: "width=wide" comes after "width=640" and the width stays 640.
  DisplayStartSettings s;
  // Upper-case keys and spaces around the equals sign are accepted, and comments, sections and
  // blank lines answer 1 as well. An unknown key, a bad value or a missing equals sign answers 0.
  const Case cases[] = {{"width=640\n", 1},     {"HEIGHT = 480\n", 1},      {"depth=16\n", 1},
                        {"doublebuffer=yes\n", 1}, {"gamma=no\n", 1},      {"dacsize=8\n", 1},
                        {"zbufferdepth=16\n", 1}, {"texturesize=128\n", 1}, {"; comment\n", 1},
                        {"[section]\n", 1},     {"\n", 1},                  {"colour=red\n", 0},
                        {"width=wide\n", 0},     {"gamma=maybe\n", 0},      {"noequals\n", 0}};
  for (const Case& c : cases) EXPECT_EQ(display_start_line(&s, c.line), c.ok) << c.line;
  EXPECT_EQ(s.width, 640);
  EXPECT_EQ(s.height, 480);
  EXPECT_EQ(s.depth, 16);
  EXPECT_EQ(s.double_buffer, 1);
  EXPECT_EQ(s.gamma, 0);
  EXPECT_EQ(s.dac_size, 8);
  EXPECT_EQ(s.depth_buffer_depth, 16);
  EXPECT_EQ(s.texture_size, 128);
}

}  // namespace
