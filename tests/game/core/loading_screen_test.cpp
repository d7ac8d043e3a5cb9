// The game font's text, the progress bar and the briefing layout, by pixels
// of the screen raster.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/core/display.h"
#include "game/core/level_load.h"
#include "game/core/loading_screen.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/text.h"
#include "tests/support/dos_fixture.h"
#include "tools/writers/level_writer.h"
#include "zt/core/raster.h"

namespace {

class ScreenTest : public ZtDosTest {
 protected:
  void SetUp() override {
    ZtDosTest::SetUp();
    screen_info.depth = 8;
    size(320, 200);
  }
  void TearDown() override {
    load_screen_free();
    if (font_) raster_destroy(font_);
    screen_destroy();
    session.net_game = 0;
    ZtDosTest::TearDown();
  }
  void size(int32_t w, int32_t h) {
    screen_destroy();
    screen_info.width = w;
    screen_info.height = h;
    screen_info.camera = screen_create();
    clear();
  }
  void clear() {
    uint8_t* p = raster_lock_pixels(screen_info.raster);
    std::memset(p, 0, static_cast<size_t>(ZtRasterGetStride(screen_info.raster)) * screen_info.height);
    raster_unlock_pixels(screen_info.raster);
  }
  uint8_t at(int32_t x, int32_t y) {
    uint8_t* p = raster_lock_pixels(screen_info.raster);
    uint8_t v = p[static_cast<size_t>(y) * ZtRasterGetStride(screen_info.raster) + x];
    raster_unlock_pixels(screen_info.raster);
    return v;
  }
  // A font whose glyph k is filled with colour k + 1.
  ZtRaster* font(int32_t size) {
    font_ = raster_create(70 * size, size);
    uint8_t* p = raster_lock_pixels(font_);
    for (int32_t y = 0; y < size; ++y)
      for (int32_t x = 0; x < 70 * size; ++x)
        p[static_cast<size_t>(y) * ZtRasterGetStride(font_) + x] = static_cast<uint8_t>(x / size + 1);
    raster_unlock_pixels(font_);
    return font_;
  }
  // The first row at or below `from` with a non-zero pixel in column x.
  int32_t next_row(int32_t x, int32_t from) {
    for (int32_t y = from; y < screen_info.height; ++y)
      if (at(x, y)) return y;
    return -1;
  }
  ZtRaster* font_ = nullptr;
};

TEST_F(ScreenTest, TextDrawsGlyphsAndNarrowSpaces) {
  ZtRaster* f = font(8);
  EXPECT_EQ(text_draw("Ab 1", 20, 30, f, screen_info.raster, 0), 30);
  EXPECT_EQ(at(20, 30), 13);  // A: glyph 12
  EXPECT_EQ(at(27, 37), 13);
  EXPECT_EQ(at(28, 30), 14);  // b: glyph 13, capitals' glyphs
  EXPECT_EQ(at(36, 30), 0);   // the narrow space draws nothing
  EXPECT_EQ(at(42, 30), 2);   // 1: glyph 1 at x + 22
  EXPECT_EQ(at(49, 37), 2);
  EXPECT_EQ(at(50, 30), 0);
  // Measuring draws nothing; code page 850 letters take their base letter.
  clear();
  EXPECT_EQ(text_draw("\x82", 0, 0, f, screen_info.raster, kTextMeasure), 8);
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(text_draw("\x82~", 0, 0, f, screen_info.raster, kTextKeyed), 16);
  EXPECT_EQ(at(0, 0), 12 + ('E' - 'A') + 1);
  EXPECT_EQ(at(8, 0), 0);  // no glyph, a full advance
  EXPECT_EQ(text_glyphs[0xA8], 41);
  EXPECT_EQ(text_glyphs[0xFF], kGlyphNone);
  size(640, 400);
  EXPECT_EQ(text_draw("Ab 1", 0, 0, nullptr, nullptr, kTextMeasure), 60);
}

TEST_F(ScreenTest, BarShowsBothEndsOfItsImage) {
  loading_bar.image = raster_create(100, 4);
  uint8_t* p = raster_lock_pixels(loading_bar.image);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 100; ++x) p[y * ZtRasterGetStride(loading_bar.image) + x] = static_cast<uint8_t>(x + 1);
  raster_unlock_pixels(loading_bar.image);
  loading_bar.x = 10, loading_bar.y = 50, loading_bar.width = 100, loading_bar.height = 4;
  load_bar_total = 20;
  load_work_units = 0;
  load_progress(5, 0);
  EXPECT_EQ(at(10, 50), 0);  // counting draws nothing
  load_work_units = 0;
  load_progress(5, 1);
  for (int32_t i = 0; i < 13; ++i) EXPECT_EQ(at(10 + i, 51), i + 1) << i;
  for (int32_t i = 13; i < 25; ++i) EXPECT_EQ(at(10 + i, 51), 88 + (i - 13) + 1) << i;
  EXPECT_EQ(at(35, 51), 0);
  // More work than the total: the bar stops at its full width.
  load_progress(100, 1);
  EXPECT_EQ(at(10 + 99, 53), 100);
  EXPECT_EQ(at(10 + 100, 53), 0);
  load_bar_total = 0;
}

TEST_F(ScreenTest, BriefingLinesAtTheirSpacings) {
  std::vector<std::string> lines(15);
  lines[0] = "A";
  lines[1] = "B";
  lines[3] = "C";
  lines[4] = std::string(60, 'D');  // fills all 50 bytes: ended after 49
  lines[5] = "E";
  std::vector<uint8_t> b = brief_file_bytes({{3, lines}});
  write_file("BRIEF.ZTB", std::string(b.begin(), b.end()));
  ZtRaster* f = font(8);
  briefing_draw(3, f, screen_info.raster, 10);
  // Centred: x = 160 - 8 / 2.
  EXPECT_EQ(at(156, 26), 13);
  EXPECT_EQ(next_row(156, 0), 26);                  // top + 16
  EXPECT_EQ(next_row(156, 34), 36);                 // + 10
  EXPECT_EQ(next_row(156, 44), 51);                 // an empty line: + 5
  EXPECT_EQ(at(0, 61), 12 + 3 + 1);                // the D's run off both sides
  EXPECT_EQ(next_row(156, 69), 71);                 // "E", the next 50 bytes
  EXPECT_EQ(at(156, 71), 12 + 4 + 1);
  // A tall screen: + 32 and 20-pixel lines; a network game: two lines.
  raster_destroy(font_);
  font_ = nullptr;
  size(640, 400);
  f = font(16);
  session.net_game = 1;
  briefing_draw(3, f, screen_info.raster, 0);
  EXPECT_EQ(next_row(312, 0), 32);
  EXPECT_EQ(next_row(312, 48), 52);
  EXPECT_EQ(next_row(312, 68), -1);  // line 3 is not shown
}

}  // namespace
