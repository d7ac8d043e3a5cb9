// The blit layer on plain memory: clipping, transparency at both depth
// classes, fills, screen sides, bank-window cutting and pattern expansion.

#include "zt/dos/blit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "zt/core/raster.h"

namespace {

// An 8-bit surface with a guard band of 64 bytes on either side.
struct Surface {
  // Width and height count pixels while stride counts bytes, with no padding: a 16-bit surface 10
  // pixels wide has stride 20.
  int32_t width, height, stride;
  std::vector<uint8_t> bytes;
  // bpp is bytes per pixel, unlike the depth in bits that ZtBlitSurfacesSet takes. fill is
  // repeated per byte, so 0x11 on a 16-bit surface reads back as 0x1111.
  Surface(int32_t w, int32_t h, int32_t bpp = 1, uint8_t fill = 0)
      : width(w), height(h), stride(w * bpp), bytes(static_cast<size_t>(w * bpp * h + 128), fill) {
    std::memset(bytes.data(), 0xCC, 64);
    std::memset(bytes.data() + bytes.size() - 64, 0xCC, 64);
  }
  uint8_t* pixels() { return bytes.data() + 64; }
  // Here x is a byte column, so this suits 8-bit surfaces; 16-bit ones go through at16, which
  // doubles it.
  uint8_t at(int32_t x, int32_t y) const { return bytes[64 + static_cast<size_t>(y) * stride + x]; }
  uint16_t at16(int32_t x, int32_t y) const {
    uint16_t v;
    // Copying the two bytes avoids a cast of the byte buffer to another type and gives the pixel
    // in the host's byte order.
    std::memcpy(&v, bytes.data() + 64 + static_cast<size_t>(y) * stride + 2 * x, 2);
    return v;
  }
  // The guards show writes before the first row or after the last one. A write past the right edge
  // of an earlier row lands in the next row instead, so the tests compare pixels as well.
  bool guards_intact() const {
    for (int i = 0; i < 64; ++i)
      if (bytes[i] != 0xCC || bytes[bytes.size() - 1 - i] != 0xCC) return false;
    return true;
  }
};

// Source pixel (x, y) is 1 + x + 16 y (never 0).
Surface numbered_source(int32_t w, int32_t h) {
  Surface s(w, h);
  // Neighbours differ by 1 across and by 16 down, so a copy that starts one column or row off
  // shows as a mismatch.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s.pixels()[y * s.stride + x] = static_cast<uint8_t>(1 + x + 16 * y);
  return s;
}

class BlitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mode is global to the blit layer, so each test starts from a reset. A mode must then be
    // set even for copies between two memory surfaces, because after the reset alone the drivers
    // draw nothing.
    zt_blit_init();
    zt_blit_mode_linear(0, 8, 0);
  }
};

// The clips and the written rectangle are x, y, width, height; the request is source corner,
// destination corner, size. A written width of 0 means that no pixel changes.
struct ClipCase {
  const char* name;
  ZtRect sourceClip;
  ZtRect destinationClip;
  ZtBlitRequest request;
  ZtRect written;       // destination rectangle that receives pixels
  int32_t sourceX;      // source pixel that lands at the rectangle's corner
  int32_t sourceY;
};

TEST_F(BlitTest, CopiesClipAgainstSourceThenDestination) {
  // Cutting one side moves the other side's corner by the same amount. In "source clip shifts
  // destination", source x 2 lies 2 left of the clip's 4, so the destination moves from 10 to 12
  // and the width falls from 6 to 4. In "inner destination clip", destination x 4 moves to 8,
  // which moves source x from 0 to 4 and leaves 4 of 8 columns.
  const ClipCase cases[] = {
      {"inside", {0, 0, 16, 16}, {0, 0, 32, 32}, {2, 3, 5, 6, 4, 4}, {5, 6, 4, 4}, 2, 3},
      {"negative corner", {0, 0, 10, 10}, {0, 0, 32, 32}, {0, 0, -5, -5, 10, 10}, {0, 0, 5, 5}, 5, 5},
      {"source clip shifts destination", {4, 4, 12, 12}, {0, 0, 32, 32}, {2, 2, 10, 10, 6, 6}, {12, 12, 4, 4}, 4, 4},
      {"past right and bottom", {0, 0, 16, 16}, {0, 0, 32, 32}, {0, 0, 30, 29, 5, 5}, {30, 29, 2, 3}, 0, 0},
      {"inner destination clip", {0, 0, 16, 16}, {8, 8, 8, 8}, {0, 0, 4, 4, 8, 8}, {8, 8, 4, 4}, 4, 4},
      {"touching the right edge", {0, 0, 16, 16}, {0, 0, 32, 32}, {0, 0, 32, 0, 4, 4}, {0, 0, 0, 0}, 0, 0},
      {"entirely outside", {0, 0, 16, 16}, {0, 0, 32, 32}, {0, 0, 40, 3, 4, 4}, {0, 0, 0, 0}, 0, 0},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    Surface src = numbered_source(16, 16);
    Surface dst(32, 32);
    ZtBlitSurfacesSet(8, src.pixels(), dst.pixels(), src.stride, dst.stride, &c.sourceClip, &c.destinationClip, 0);
    const ZtBlitRequest& q = c.request;
    ZtBlitRectCopy(q.sourceX, q.sourceY, q.destinationX, q.destinationY, q.width, q.height);
    for (int32_t y = 0; y < 32; ++y) {
      for (int32_t x = 0; x < 32; ++x) {
        const ZtRect& w = c.written;
        bool inside = x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height;
        // The source is read only inside the rectangle, since outside it the shifted coordinates
        // could leave the source's bytes.
        uint8_t expected = inside ? src.at(c.sourceX + x - w.x, c.sourceY + y - w.y) : 0;
        ASSERT_EQ(dst.at(x, y), expected) << "at " << x << ", " << y;
      }
    }
    EXPECT_TRUE(dst.guards_intact());
  }
}

TEST_F(BlitTest, RequestOutsideItsClipReturnsOneAndWritesNothing) {
  Surface src = numbered_source(8, 8);
  Surface dst(16, 16);
  ZtRect s = {0, 0, 8, 8}, d = {0, 0, 16, 16};
  ZtBlitSurfacesSet(8, src.pixels(), dst.pixels(), src.stride, dst.stride, &s, &d, 0);
  // These three requests leave a gap to the clip: column 17 is past the edge at 16, rows -5 to -2
  // end above row 0, and columns -10 to -7 end left of column 0. A request that merely touches the
  // edge is checked above for its pixels, not for its return value.
  EXPECT_EQ(ZtBlitRectCopy(0, 0, 17, 0, 4, 4), 1);
  EXPECT_EQ(ZtBlitRectCopyTransparent(0, 0, 0, -5, 4, 4), 1);
  EXPECT_EQ(ZtBlitRectFill(-10, 0, 4, 4, 9), 1);
  for (int32_t i = 0; i < 16 * 16; ++i) ASSERT_EQ(dst.pixels()[i], 0);
}

TEST_F(BlitTest, FillClipsAgainstTheDestinationOnly) {
  Surface dst(16, 8);
  // The 1 x 1 source clip would cut the fill to a single pixel if it were applied; columns 2 to 13
  // and rows 1 to 6 must be filled instead.
  ZtRect tiny = {0, 0, 1, 1}, d = {2, 1, 12, 6};
  ZtBlitSurfacesSet(8, nullptr, dst.pixels(), 0, dst.stride, &tiny, &d, 0);
  // At 8 bits only the low byte of the colour is stored, so 0x1A7 writes 0xA7.
  ZtBlitRectFill(0, 0, 16, 8, 0x1A7);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      bool inside = x >= 2 && x < 14 && y >= 1 && y < 7;
      ASSERT_EQ(dst.at(x, y), inside ? 0xA7 : 0) << x << ", " << y;
    }
  EXPECT_TRUE(dst.guards_intact());
}

TEST_F(BlitTest, TransparentCopySkipsZeroAtBothDepths) {
  // 8 bits: rows of 37 pixels with zeros spread so that whole 8-byte groups,
  // partial groups and the tail are all met.
  Surface src(37, 3), dst(37, 3, 1, 0x55);
  // Columns 16 to 23 form one group of zeros, and the tail, columns 32 to 36, has a zero at 35.
  // Copied values stay at or below 37, so none can be mistaken for the 0x55 background.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 37; ++x)
      src.pixels()[y * 37 + x] = (x % 5 == 0 || (x >= 16 && x < 24)) ? 0 : static_cast<uint8_t>(x + 1);
  ZtRect s8 = {0, 0, 37, 3};
  ZtBlitSurfacesSet(8, src.pixels(), dst.pixels(), 37, 37, &s8, &s8, 0);
  ZtBlitRectCopyTransparent(0, 0, 0, 0, 37, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 37; ++x) {
      uint8_t s = src.at(x, y);
      ASSERT_EQ(dst.at(x, y), s ? s : 0x55) << x;
    }
  // 16 bits, with a destination narrower than the source's rows.
  Surface src16(6, 2, 2), dst16(9, 3, 2, 0x11);
  // Values such as 0x0100 and 0x00FF have one zero byte but are not transparent. A test made byte
  // by byte would leave background in them: 0x0100 would become 0x0111.
  const uint16_t values[12] = {0x1234, 0, 0xFFFF, 0x0100, 0, 0x00FF, 0, 7, 0x8000, 0, 0, 1};
  std::memcpy(src16.pixels(), values, sizeof values);
  ZtRect s16 = {0, 0, 6, 2}, d16 = {0, 0, 9, 3};
  ZtBlitSurfacesSet(16, src16.pixels(), dst16.pixels(), src16.stride, dst16.stride, &s16, &d16, 0);
  ZtBlitRectCopyTransparent(0, 0, 2, 1, 6, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      uint16_t v = values[y * 6 + x];
      ASSERT_EQ(dst16.at16(x + 2, y + 1), v ? v : 0x1111) << x << ", " << y;
    }
  // The copy covers columns 2 to 7 of rows 1 and 2, so these two pixels are the direct neighbours
  // of its first and last pixel.
  EXPECT_EQ(dst16.at16(1, 1), 0x1111);
  EXPECT_EQ(dst16.at16(8, 2), 0x1111);
  EXPECT_TRUE(dst16.guards_intact());
}

TEST_F(BlitTest, SixteenBitFillAndCopyMoveWholePixels) {
  Surface dst(10, 4, 2);
  ZtRect d = {0, 0, 10, 4};
  ZtBlitSurfacesSet(16, nullptr, dst.pixels(), 0, dst.stride, nullptr, &d, 0);
  // The colour's two bytes differ, so a fill that repeats one byte or swaps them fails the
  // comparison.
  ZtBlitRectFill(3, 1, 5, 2, 0xBEEF);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      bool inside = x >= 3 && x < 8 && y >= 1 && y < 3;
      ASSERT_EQ(dst.at16(x, y), inside ? 0xBEEF : 0) << x << ", " << y;
    }
  Surface copy(10, 4, 2);
  ZtBlitSurfacesSet(16, dst.pixels(), copy.pixels(), dst.stride, copy.stride, &d, &d, 0);
  // The source is columns 2 to 5 of the filled surface's row 1. Column 2 lies left of the fill and
  // gives 0, columns 3 to 5 give 0xBEEF, and column 4 of the copy stays untouched.
  ZtBlitRectCopy(2, 1, 0, 0, 4, 1);
  EXPECT_EQ(copy.at16(0, 0), 0);
  EXPECT_EQ(copy.at16(1, 0), 0xBEEF);
  EXPECT_EQ(copy.at16(3, 0), 0xBEEF);
  EXPECT_EQ(copy.at16(4, 0), 0);
  EXPECT_TRUE(copy.guards_intact());
}

TEST_F(BlitTest, ScreenSidesUseTheScreenBaseAndStride) {
  Surface screen(40, 20);
  zt_blit_mode_linear(reinterpret_cast<uintptr_t>(screen.pixels()), 8, 40);
  Surface src = numbered_source(4, 4);
  ZtRect s = {0, 0, 4, 4}, whole = {0, 0, 40, 20};
  // The null pointer and zero stride stand for the screen side; with the flag set, base and stride
  // come from the mode.
  ZtBlitSurfacesSet(8, src.pixels(), nullptr, src.stride, 0, &s, &whole, kZtBlitDestinationScreen);
  // Only columns 37 to 39 and rows 18 and 19 fit on the screen, so source pixel (2, 1) is the last
  // one drawn.
  ZtBlitRectCopy(0, 0, 37, 18, 4, 4);
  EXPECT_EQ(screen.at(37, 18), src.at(0, 0));
  EXPECT_EQ(screen.at(39, 19), src.at(2, 1));
  Surface back(4, 4);
  ZtBlitSurfacesSet(8, nullptr, back.pixels(), 0, back.stride, &whole, &s, kZtBlitSourceScreen);
  ZtBlitRectCopy(37, 18, 0, 0, 4, 4);
  EXPECT_EQ(back.at(1, 1), src.at(1, 1));
  EXPECT_EQ(back.at(3, 3), 0);  // beyond the screen's edge
  EXPECT_TRUE(screen.guards_intact());
}

TEST_F(BlitTest, ScreenWithoutMemoryDrawsNothing) {
  // The memory device's screen: linear, base 0, stride 0.
  zt_blit_mode_linear(0, 8, 0);
  Surface src = numbered_source(4, 4);
  ZtRect s = {0, 0, 4, 4}, whole = {0, 0, 320, 200};
  ZtBlitSurfacesSet(8, src.pixels(), nullptr, src.stride, 0, &s, &whole, kZtBlitDestinationScreen);
  // Base 0 is a null address, so these two calls pass simply by returning without a write through
  // it.
  ZtBlitRectCopy(0, 0, 10, 10, 4, 4);
  ZtBlitRectFill(0, 0, 320, 200, 3);
  Surface dst(4, 4);
  ZtBlitSurfacesSet(8, nullptr, dst.pixels(), 0, dst.stride, &whole, &s, kZtBlitSourceScreen);
  ZtBlitRectCopy(0, 0, 0, 0, 4, 4);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(dst.pixels()[i], 0);
}

TEST_F(BlitTest, DriversDoNothingBeforeAScreenModeIsSet) {
  // This second reset drops the mode that SetUp installed. The surfaces and clips are valid, so
  // the absent mode alone has to stop both calls.
  zt_blit_init();
  Surface src = numbered_source(4, 4), dst(4, 4);
  ZtRect s = {0, 0, 4, 4};
  ZtBlitSurfacesSet(8, src.pixels(), dst.pixels(), 4, 4, &s, &s, 0);
  ZtBlitRectCopy(0, 0, 0, 0, 4, 4);
  ZtBlitRectFill(0, 0, 4, 4, 1);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(dst.pixels()[i], 0);
}

// A bank-switched screen in miniature: 256-byte banks of a 2 KB video
// memory seen through one window buffer, written back at every switch.
struct FakeBanks {
  // The select callback receives only a bank number, so it finds its object through this pointer.
  // One instance can be installed at a time, and the tests clear the pointer because the instances
  // are locals.
  static FakeBanks* current;
  // Eight banks of 256 bytes, enough for the 2000 bytes of a 100 x 20 screen.
  std::vector<uint8_t> memory = std::vector<uint8_t>(2048, 0);
  uint8_t window[256] = {};
  // -1 means that no bank is mapped yet, which makes the first flush do nothing.
  int32_t bank = -1;
  std::vector<int32_t> selects;
  // Pixels written to the bank mapped last stay in the window until this runs, so tests call it
  // before they look at memory.
  void flush() {
    if (bank >= 0) std::memcpy(memory.data() + bank * 256, window, 256);
  }
  // A banked 8-bit screen of stride 100 through this window, 256-byte banks.
  void install() {
    current = this;
    // The same buffer and callback serve both window and both select arguments, so reads and
    // writes share one mapped bank. The driver keeps using the buffer's address, so the object
    // must stay in place while it is installed.
    zt_blit_mode_banked(0, 8, 100, 256, window, window, nullptr, nullptr, select, select);
  }
  static void select(int32_t b) {
    FakeBanks& f = *current;
    // The old window must be saved while bank still names it; flushing after the change would
    // write the old contents over the new bank.
    f.flush();
    f.bank = b;
    std::memcpy(f.window, f.memory.data() + b * 256, 256);
    f.selects.push_back(b);
  }
};
FakeBanks* FakeBanks::current = nullptr;

TEST_F(BlitTest, BankedCopyCutsRowsAtWindowEnds) {
  struct Case {
    int32_t x;
    std::vector<int32_t> selects;
  };
  // Stride 100: with x = 50 rows 2 (250..269) and 7 (750..769) cross a
  // bank end; with x = 56 row 2 starts exactly on one; with x = 0 row 2
  // (200..219) ends inside bank 0 and row 3 starts in bank 1, row 5
  // (500..519) crosses into bank 2, and the last row needs no further
  // bank; with x = 36 row 2 (236..255) ends exactly at the first window's end.
  const Case cases[] = {{50, {0, 1, 2, 3}}, {56, {0, 1, 2, 3}}, {0, {0, 1, 2}}, {36, {0, 1, 2}}};
  // With x = 50, row 2 puts 6 bytes in bank 0 and 14 in bank 1, and row 7 puts 18 in bank 2 and 2
  // in bank 3. With x = 56, row 7 (756..775) splits into 12 and 8, which is why bank 3 is needed
  // there too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    FakeBanks banks;
    banks.install();
    Surface src(20, 8);
    for (int32_t i = 0; i < 160; ++i) src.pixels()[i] = static_cast<uint8_t>(i + 1);
    ZtRect s = {0, 0, 20, 8}, screen = {0, 0, 100, 20};
    ZtBlitSurfacesSet(8, src.pixels(), nullptr, 20, 0, &s, &screen, kZtBlitDestinationScreen);
    ZtBlitRectCopy(0, 0, c.x, 0, 20, 8);
    banks.flush();
    // The exact list also rules out repeated selects within one blit, which the pixel comparison
    // could not show.
    EXPECT_EQ(banks.selects, c.selects);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        bool inside = y < 8 && x >= c.x && x < c.x + 20;
        uint8_t expected = inside ? src.at(x - c.x, y) : 0;
        ASSERT_EQ(banks.memory[y * 100 + x], expected) << x << ", " << y;
      }
    // Reading back through the same windows gives the rectangle again.
    Surface back(20, 8);
    ZtBlitSurfacesSet(8, nullptr, back.pixels(), 0, 20, &screen, &s, kZtBlitSourceScreen);
    banks.selects.clear();
    ZtBlitRectCopy(c.x, 0, 0, 0, 20, 8);
    EXPECT_EQ(std::memcmp(back.pixels(), src.pixels(), 160), 0);
    EXPECT_EQ(banks.selects, c.selects);  // reading selects each window once too
    // Screen to screen copies on a banked screen do nothing.
    banks.selects.clear();
    ZtBlitSurfacesSet(8, nullptr, nullptr, 0, 0, &screen, &screen, kZtBlitSourceScreen | kZtBlitDestinationScreen);
    ZtBlitRectCopy(0, 0, 10, 10, 5, 5);
    // An empty log shows that the copy gave up before it mapped any bank.
    EXPECT_TRUE(banks.selects.empty());
  }
  FakeBanks::current = nullptr;
}

TEST_F(BlitTest, BankedCopyOfRowsInsideOneWindowSelectsItOnce) {
  // Three rows of stride 100 from offset 0 lie in bank 0; the last one ends
  // inside it and no row follows, so no further bank is selected.
  FakeBanks banks;
  banks.install();
  Surface src(20, 3);
  for (int32_t i = 0; i < 60; ++i) src.pixels()[i] = static_cast<uint8_t>(i + 1);
  ZtRect s = {0, 0, 20, 3}, screen = {0, 0, 100, 20};
  ZtBlitSurfacesSet(8, src.pixels(), nullptr, 20, 0, &s, &screen, kZtBlitDestinationScreen);
  ZtBlitRectCopy(0, 0, 0, 0, 20, 3);
  EXPECT_EQ(banks.selects, (std::vector<int32_t>{0}));
  banks.selects.clear();
  // Bank 0 is still mapped from the copy before, yet it must be selected again: a blit does not
  // rely on what an earlier one left in the window.
  ZtBlitRectCopy(0, 0, 0, 0, 20, 2);  // rows 0 and 1 only
  EXPECT_EQ(banks.selects, (std::vector<int32_t>{0}));
  FakeBanks::current = nullptr;
}

TEST_F(BlitTest, SixteenBitRowsStartAtTheStrideRoundedDownToEven) {
  // Stride 21 bytes: the first row of a 16-bit rectangle at (1, 2) starts
  // at 2 x (21 / 2) x 2 + 1 x 2 = 42, the next 21 bytes further (the skip
  // keeps the odd stride).
  std::vector<uint8_t> bytes(21 * 6 + 8, 0);
  ZtRect d = {0, 0, 10, 6};
  ZtBlitSurfacesSet(16, nullptr, bytes.data(), 0, 21, nullptr, &d, 0);
  zt_blit_mode_linear(0, 16, 0);
  // Plain y x stride + 2x would start at 44, so the rounding is visible. The three pixels take
  // bytes 42 to 47 and 63 to 68.
  ZtBlitRectFill(1, 2, 3, 2, 0xBEEF);
  std::vector<uint8_t> expected(bytes.size(), 0);
  for (int32_t start : {42, 63})
    for (int32_t i = 0; i < 3; ++i) {
      // Low byte first, as the 16-bit pixel lies in memory.
      expected[start + 2 * i] = 0xEF;
      expected[start + 2 * i + 1] = 0xBE;
    }
  EXPECT_EQ(bytes, expected);
}

TEST_F(BlitTest, BankedFillFillsAcrossABankEnd) {
  FakeBanks banks;
  banks.install();
  ZtRect screen = {0, 0, 100, 20};
  ZtBlitSurfacesSet(8, nullptr, nullptr, 0, 0, nullptr, &screen, kZtBlitDestinationScreen);
  // Row 2 is cut into 16 bytes in bank 0 and 14 in bank 1; row 3 (340..369) stays in bank 1, so
  // two selects are enough.
  ZtBlitRectFill(40, 1, 30, 3, 0xEE);  // row 2 (240..269) crosses 256
  banks.flush();
  for (int32_t i = 0; i < 2000; ++i) {
    int32_t x = i % 100, y = i / 100;
    bool inside = y >= 1 && y < 4 && x >= 40 && x < 70;
    ASSERT_EQ(banks.memory[i], inside ? 0xEE : 0) << i;
  }
  EXPECT_EQ(banks.selects, (std::vector<int32_t>{0, 1}));
  FakeBanks::current = nullptr;
}

TEST(PatternExpand, EachRowStartsOnANewPatternByte) {
  const uint8_t pattern[] = {0x81, 0xC0, 0x42, 0x80, 0xFF, 0x40, 0x00, 0x00};
  struct Case {
    int32_t width;
    int32_t depth;
  };
  for (Case c : {Case{8, 8}, Case{10, 8}, Case{10, 16}}) {
    SCOPED_TRACE(c.width * 100 + c.depth);
    // Rounded up to whole bytes: width 10 takes 2 bytes a row, so the 8 pattern bytes give 4 rows
    // and the last 6 bits of each row go unused.
    int32_t bytes_per_row = (c.width + 7) / 8;
    int32_t height = static_cast<int32_t>(sizeof pattern) / bytes_per_row;
    int32_t stride = static_cast<int32_t>(zt_raster_stride(c.width, c.depth));
    std::vector<uint8_t> pixels(static_cast<size_t>(stride * height), 0xEE);
    ZtRaster r{};
    r.pixels = pixels.data();
    r.width = c.width;
    r.height = height;
    r.depth = c.depth;
    r.stride = stride;
    // The colours exceed a byte on purpose: depth 8 keeps the low bytes 0x05 and 0x02, depth 16
    // the whole values.
    ASSERT_EQ(zt_pattern_expand(pattern, 0x305, 0x102, &r), 1);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < c.width; ++x) {
        // The leftmost pixel is the top bit. For width 10, pixel (9, 0) is bit 6 of the second
        // byte, 0xC0, and is therefore set.
        bool set = (pattern[y * bytes_per_row + x / 8] >> (7 - x % 8)) & 1;
        uint32_t got;
        if (c.depth == 8) {
          got = pixels[static_cast<size_t>(y * stride + x)];
          ASSERT_EQ(got, set ? 0x05u : 0x02u) << x << ", " << y;
        } else {
          uint16_t v;
          std::memcpy(&v, pixels.data() + y * stride + 2 * x, 2);
          ASSERT_EQ(v, set ? 0x305 : 0x102) << x << ", " << y;
        }
      }
  }
  EXPECT_EQ(zt_pattern_expand(pattern, 1, 0, nullptr), 0);
}

}  // namespace
