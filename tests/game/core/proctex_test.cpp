// Procedural textures: seeds, ramps, both step paths against a plain
// reference written from the rules, the copy, the list and removal.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/proctex.h"
#include "game/core/random.h"
#include "tests/support/fixture.h"
#include "zt/core/raster.h"

namespace {

struct ProcTest : ::testing::Test {
  void TearDown() override {
    while (proctex_count > 0) proctex_remove(proctex_list[proctex_count - 1]->raster);
  }
  // (The list tests tag records with stand-in raster addresses: removal
  // only compares them.)
  std::vector<uint8_t> seeds(int32_t kind, int32_t h) {
    random_seed(7);
    ProcTexture* t = proctex_create(nullptr, ProcRect{0, 0, 4, h}, kind);
    EXPECT_NE(t, nullptr);
    std::vector<uint8_t> s;
    for (int32_t r = 0; r < h; ++r) s.push_back(t->intensities[r * 4 + 3]);
    proctex_free(t);
    return s;
  }
};

TEST_F(ProcTest, WaterSeedsAtHeight128) {
  const std::vector<uint8_t> s = seeds(kProcWater, 128);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 16);
  EXPECT_EQ(s[15], 208);
  for (int32_t r = 16; r <= 110; ++r) EXPECT_EQ(s[r], 220) << r;
  EXPECT_EQ(s[111], 208);
  EXPECT_EQ(s[125], 16);
  EXPECT_EQ(s[126], 0);
  EXPECT_EQ(s[127], 0);
}

TEST_F(ProcTest, FireSeedsRiseToRow63AndFall) {
  const std::vector<uint8_t> s = seeds(kProcFire, 128);
  for (int32_t r = 0; r <= 63; ++r) EXPECT_EQ(s[r], 128 + 2 * r) << r;
  for (int32_t r = 64; r <= 126; ++r) EXPECT_EQ(s[r], 254 - 2 * (r - 63)) << r;
  EXPECT_EQ(s[126], 128);
  EXPECT_EQ(s[127], 0);
}

// A plain reference of one step, from the rules.
void reference_step(std::vector<uint8_t>& b, int32_t w, int32_t h, const uint32_t table[256], uint32_t* counter) {
  std::fill(b.begin(), b.begin() + w, 0);
  std::fill(b.begin() + (h - 1) * w, b.begin() + h * w, 0);
  for (int32_t r = 1; r <= h - 2; ++r) {
    uint32_t R = table[(*counter)++ % 256];
    for (int32_t x = 0; x <= w - 2; ++x) {
      int32_t v = b[r * w + x + 1];
      if (v < 8) {
        b[r * w + x] = 0;
        continue;
      }
      int32_t row = r, d;
      if (w == 128) {
        d = (R >> 8) % 8;
        bool b7 = (R / 128) % 2, b6 = (R / 64) % 2;
        if (b7 && !b6) row = r + 1;
        if (b6 && !b7) row = r - 1;
        R = R * 4 + (R >> 30);
      } else {
        R = (R >> 2) + ((R % 4) << 30);
        d = R % 8;
        if (R % 4 == 1) row = r + 1;
        if (R % 4 == 2) row = r - 1;
      }
      b[row * w + x] = static_cast<uint8_t>(v - d);
    }
  }
}

TEST_F(ProcTest, BothStepPathsMatchTheReferenceAfterOneAndThreeSteps) {
  for (int32_t w : {8, 128}) {
    const int32_t h = 6;
    random_seed(12345);
    ProcTexture* t = proctex_create(nullptr, ProcRect{0, 0, w, h}, kProcWater);
    ASSERT_NE(t, nullptr);
    // A busy buffer: every value somewhere.
    for (int32_t i = 0; i < w * h; ++i) t->intensities[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
    std::vector<uint8_t> ref(t->intensities, t->intensities + w * h);
    uint32_t counter = proctex_random_counter;
    for (int32_t step = 1; step <= 3; ++step) {
      proctex_step(t->intensities, w, h, w);
      reference_step(ref, w, h, proctex_random, &counter);
      ASSERT_EQ(std::memcmp(ref.data(), t->intensities, ref.size()), 0) << "width " << w << " step " << step;
      // Column w - 1 of row 0 is never written by a step: the seed there is gone.
      EXPECT_EQ(t->intensities[w - 1], 0);
    }
    proctex_free(t);
  }
}

TEST_F(ProcTest, RampEntries) {
  RampColour c[256];
  proctex_ramp_colours(kProcWater, c);
  EXPECT_FLOAT_EQ(c[0].r, 0.984375f);
  EXPECT_FLOAT_EQ(c[64].r, 0.0f);
  EXPECT_FLOAT_EQ(c[64].g, 0.984375f);
  EXPECT_FLOAT_EQ(c[32].r, 0.984375f / 2.0f);
  EXPECT_FLOAT_EQ(c[255].g, 0.0f);
  EXPECT_FLOAT_EQ(c[255].b, 0.984375f);
  proctex_ramp_colours(kProcFire, c);
  const double K = 2.094393333333333;
  const double t0 = 1.0 / 110.0, a0 = 4.6 - 1.5 / 110.0;
  EXPECT_NEAR(c[0].r, (1 + t0 * std::sin(a0 - K)) * t0 / 2, 1e-6);
  EXPECT_NEAR(c[0].g, (1 + t0 * std::sin(a0)) * t0 / 2, 1e-6);
  const double t1 = 109.0 / 110.0, a1 = 4.6 - 1.5 * 109.0 / 110.0;
  EXPECT_NEAR(c[108].b, (1 + t1 * std::sin(a1 + K)) * t1 / 2, 1e-6);
  // 109 (odd): red up twice, green and blue once, each only below 0.984375.
  EXPECT_NEAR(c[109].r, c[108].r + 0.03125f, 1e-6);
  EXPECT_NEAR(c[109].g, c[108].g + 0.015625f, 1e-6);
  EXPECT_NEAR(c[110].g, c[109].g, 1e-6);  // even: green stays
  EXPECT_LE(c[254].r, 0.984375f + 0.015625f);
  EXPECT_FLOAT_EQ(c[255].r, 0.0f);
}

TEST_F(ProcTest, ListAppendRemoveAndMinusOne) {
  int fake[3];
  for (int32_t i = 0; i < 3; ++i) {
    // Made without a raster (an 8-bit map), then tagged with a stand-in
    // address that only removal compares.
    ProcTexture* t = proctex_create(nullptr, ProcRect{0, 0, 4, 4}, kProcFire);
    t->raster = reinterpret_cast<ZtRaster*>(&fake[i]);
    ASSERT_EQ(proctex_list_append(t), i);
  }
  proctex_marks[2] = 1;
  EXPECT_EQ(proctex_remove(reinterpret_cast<ZtRaster*>(&fake[1])), 1);
  EXPECT_EQ(proctex_count, 2);
  EXPECT_EQ(proctex_list[1]->raster, reinterpret_cast<ZtRaster*>(&fake[2]));
  EXPECT_EQ(proctex_marks[1], 1);  // the mark moved with its texture
  EXPECT_EQ(proctex_remove(reinterpret_cast<ZtRaster*>(&fake[1])), -1);
  EXPECT_EQ(proctex_count, 2);
  // The list stops at its ten slots.
  std::vector<ProcTexture*> extra;
  int more[9];
  for (int32_t i = 0; i < 9; ++i) {
    ProcTexture* t = proctex_create(nullptr, ProcRect{0, 0, 2, 2}, kProcWater);
    t->raster = reinterpret_cast<ZtRaster*>(&more[i]);
    if (proctex_list_append(t) < 0) extra.push_back(t);
  }
  EXPECT_EQ(proctex_count, kProcTexMax);
  ASSERT_EQ(extra.size(), 1u);
  proctex_free(extra[0]);
}

class BrightenTest : public ZtTest {};

// raster_brighten adds its amount to every pixel of an 8-bit raster's
// width, modulo 256; the padding up to the stride and rasters of other
// depths stay as they are.
TEST_F(BrightenTest, AddsTheAmountModulo256OverTheWidth) {
  struct Case {
    int32_t amount;
    uint8_t expected[8];
  } cases[] = {
      {10, {10, 11, 4, 0xEE, 210, 0, 255, 0xEE}},
      {7, {7, 8, 1, 0xEE, 207, 253, 252, 0xEE}},
      {-3, {253, 254, 247, 0xEE, 197, 243, 242, 0xEE}},
      {256, {0, 1, 250, 0xEE, 200, 246, 245, 0xEE}},
  };
  for (const Case& k : cases) {
    // Two rows of 3 pixels, 4 bytes apart: the fourth byte of a row is padding.
    uint8_t pixels[8] = {0, 1, 250, 0xEE, 200, 246, 245, 0xEE};
    ZtRaster* r = ZtRasterCreateFromMemory(3, 2, 4, pixels);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(ZtRasterGetDepth(r), 8);
    raster_brighten(r, k.amount);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(pixels[i], k.expected[i]) << k.amount << " byte " << i;
    ZtRasterDestroy(r);
  }
  ZtRaster* wide = zt_raster_create_depth(2, 1, 16);
  ASSERT_NE(wide, nullptr);
  uint8_t* p = ZtRasterLockPixels(wide);
  p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 4;
  raster_brighten(wide, 10);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[3], 4);
  ZtRasterUnlockPixels(wide);
  ZtRasterDestroy(wide);
}

}  // namespace
