// The colour model on the open DOS device: device colours, palette matching
// against a brute-force search, the shade tables, the default palette,
// image conversion and the perspective spans' tables.

#include "zt/dos/colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/dos_fixture.h"
#include "zt/core/camera.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/raster.h"
#include "zt/dos/palette.h"

namespace {

using ColourTest = ZtDosTest;

uint32_t lcg(uint32_t* seed) {
  *seed = *seed * 1664525u + 1013904223u;
  return *seed >> 8;
}

// Squared distance of palette entry i's linearised colour from q.
int32_t entry_distance(int32_t i, const uint8_t* q) {
  const int32_t c[3] = {zt_linearise[zt_palette.red[i]], zt_linearise[zt_palette.green[i]],
                        zt_linearise[zt_palette.blue[i]]};
  int32_t d = 0;
  for (int k = 0; k < 3; ++k) d += (c[k] - q[k]) * (c[k] - q[k]);
  return d;
}

bool same_linear_colour(int32_t i, int32_t j) {
  return zt_linearise[zt_palette.red[i]] == zt_linearise[zt_palette.red[j]] &&
         zt_linearise[zt_palette.green[i]] == zt_linearise[zt_palette.green[j]] &&
         zt_linearise[zt_palette.blue[i]] == zt_linearise[zt_palette.blue[j]];
}

// The nearest matchable entry by squared distance of linearised colours,
// the first one on ties; *ties (when given) is set when another matchable
// entry of a different linearised colour is as near.
int32_t brute_nearest(const uint8_t* q, bool* ties = nullptr) {
  int32_t best = -1, best_d = 0;
  bool tied = false;
  for (int32_t i = 0; i < 256; ++i) {
    if (ZtPaletteGetMatchable(i) != kZtOn) continue;
    const int32_t d = entry_distance(i, q);
    if (best < 0 || d < best_d) {
      best = i;
      best_d = d;
      tied = false;
    } else if (d == best_d && !same_linear_colour(i, best)) {
      tied = true;
    }
  }
  if (ties) *ties = tied;
  return best;
}

TEST_F(ColourTest, PackGivesRowAndLevelOfTheShadeTable) {
  struct Case {
    const char* name;
    int32_t r, g, b;
    uint32_t expected;
  };
  const Case cases[] = {
      {"mid grey", 0x8000, 0x8000, 0x8000, 0x84100000u | (4608 + 15)},
      {"just grey", 0x8000 + 3275, 0x8000, 0x8000, 0x8C100000u | (4608 + 17)},
      {"saturated red", 0xFFFF, 0, 0, 0xF8000000u | 104},
      {"red wrapping into sector 35", 0xFFFF, 0, 0x0100, 0xF8000000u | (143 * 32 + 8)},
      {"quarter saturation red", 0xFFFF, 0xBFFF, 0xBFFF, 0xFDF70000u | 23},
      {"too little saturation", 0xFFFF, 0xEFFF, 0xEFFF, 0xFF7D0000u | (4608 + 30)},
      {"black", 0, 0, 0, 4608},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zt_colour_pack(c.r, c.g, c.b), c.expected);
  }
  int32_t rgb[3];
  zt_colour_unpack(0xF8000000u | 104, rgb);
  EXPECT_EQ(rgb[0], 0xF800);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 0);
}

TEST_F(ColourTest, SixteenBitColoursPackAndNeverGiveZero) {
  zt_colour_depth_set(16);
  EXPECT_EQ(zt_colour_pack(0xFFFF, 0x8000, 0x0800), (31u << 11) | (32u << 5) | 1u);
  EXPECT_EQ(zt_colour_from_floats(0.0f, 0.0f, 0.0f), 1u);
  int32_t rgb[3];
  zt_colour_unpack((31u << 11) | (63u << 5) | 1u, rgb);
  EXPECT_EQ(rgb[0], 0xF800);
  EXPECT_EQ(rgb[1], 0xFC00);
  EXPECT_EQ(rgb[2], 0x0800);
  zt_colour_depth_set(15);
  EXPECT_EQ(zt_colour_pack(0xFFFF, 0x8000, 0x0800), (31u << 10) | (16u << 5) | 1u);
  zt_colour_depth_set(8);
}

TEST_F(ColourTest, HsvToRgbFollowsTheSixSectors) {
  struct Case {
    float h, s, v;
    uint8_t r, g, b;
  };
  const Case cases[] = {{0.0f, 1.0f, 1.0f, 255, 0, 0},       {1.0f / 3.0f, 1.0f, 1.0f, 0, 255, 0},
                        {2.0f / 3.0f, 1.0f, 1.0f, 0, 0, 255}, {0.5f, 0.5f, 0.8f, 102, 204, 204},
                        {-1.0f, 0.0f, 0.5f, 128, 128, 128},   {0.9f, 1.0f, 1.0f, 255, 0, 153}};
  for (const Case& c : cases) {
    uint8_t r, g, b;
    zt_hsv_to_rgb(c.h, c.s, c.v, &r, &g, &b);
    EXPECT_EQ(r, c.r) << c.h;
    EXPECT_EQ(g, c.g) << c.h;
    EXPECT_EQ(b, c.b) << c.h;
  }
}

TEST_F(ColourTest, MatchingEqualsBruteForceNearestOverRandomPalettes) {
  for (float gamma : {1.0f, 1.3f}) {
    SCOPED_TRACE(gamma);
    uint32_t seed = 7;
    for (int32_t i = 0; i < 256; ++i)
      zt_palette_entry_set(i, static_cast<uint8_t>(lcg(&seed)), static_cast<uint8_t>(lcg(&seed)),
                           static_cast<uint8_t>(lcg(&seed)));
    // Duplicates: an unmatchable original, and pairs where the earlier wins.
    for (int32_t i = 100; i < 110; ++i) {
      uint8_t rgb[3];
      zt_palette_entry_get(i, rgb);
      zt_palette_entry_set(i + 20, rgb[0], rgb[1], rgb[2]);
    }
    uint8_t five[3];
    zt_palette_entry_get(5, five);
    zt_palette_entry_set(200, five[0], five[1], five[2]);
    zt_palette_matchable_all(true);
    for (int32_t i = 0; i < 10; ++i) ZtPaletteSetMatchable(i, kZtOff);
    for (int32_t i = 246; i < 256; ++i) ZtPaletteSetMatchable(i, kZtOff);
    zt_gamma_set(gamma);
    ASSERT_EQ(ZtPaletteMatchRebuild(), 0);
    std::vector<uint8_t> queries(3 * 3000);
    for (uint8_t& q : queries) q = static_cast<uint8_t>(lcg(&seed));
    std::vector<int32_t> first(3000);
    for (int32_t n = 0; n < 3000; ++n) {
      const uint8_t* q = &queries[3 * n];
      first[n] = ZtPaletteMatchColor(q);
      // Where two entries are equally near the tree may answer either (its
      // pruning keeps one of them per box); elsewhere it is the nearest.
      bool ties = false;
      const int32_t nearest = brute_nearest(q, &ties);
      ASSERT_EQ(entry_distance(first[n], q), entry_distance(nearest, q)) << n;
      if (!ties) {
        ASSERT_EQ(first[n], nearest) << n;
      }
      ASSERT_FALSE(first[n] < 10 || first[n] >= 246 || (first[n] >= 120 && first[n] < 130)) << first[n];
    }
    EXPECT_GT(zt_palette_match_node_count(), 1);
    // A fresh tree asked in the other order answers the same.
    ZtPaletteMatchRebuild();
    for (int32_t n = 2999; n >= 0; --n) ASSERT_EQ(ZtPaletteMatchColor(&queries[3 * n]), first[n]);
  }
  zt_gamma_set(1.0f);
}

// Nine matchable entries, so the first query splits the root. Entries 10
// (130, 64, 64) and 11 (124, 64, 64) differ only in red; red 127 is as near
// to both. In the lower red half (red 0..127) entry 11 is at least as near
// everywhere, so entry 10 leaves that box although it is listed first, and
// the tie at red 127 goes to 11; in the upper half (128..255) entry 10 is.
TEST_F(ColourTest, MatchingPrunesAnEntryThatAnotherTiesOverTheWholeBox) {
  zt_gamma_set(1.0f);
  zt_palette_matchable_all(false);
  const uint8_t entries[9][3] = {{130, 64, 64}, {124, 64, 64}, {0, 255, 255},   {255, 255, 0}, {255, 0, 255},
                                 {255, 255, 255}, {0, 0, 255},  {0, 255, 0},     {250, 250, 128}};
  for (int32_t i = 0; i < 9; ++i) {
    zt_palette_entry_set(10 + i, entries[i][0], entries[i][1], entries[i][2]);
    ZtPaletteSetMatchable(10 + i, kZtOn);
  }
  ASSERT_EQ(ZtPaletteMatchRebuild(), 0);
  struct Case {
    uint8_t red;
    int32_t expected;
  };
  const Case cases[] = {{127, 11}, {126, 11}, {128, 10}, {129, 10}, {100, 11}};
  for (const Case& c : cases) {
    const uint8_t q[3] = {c.red, 64, 64};
    EXPECT_EQ(ZtPaletteMatchColor(q), c.expected) << int{c.red};
  }
  EXPECT_GT(zt_palette_match_node_count(), 1);
}

TEST_F(ColourTest, MatchingAnswersMinusOneWithoutCandidates) {
  zt_palette_matchable_all(false);
  EXPECT_EQ(ZtPaletteMatchRebuild(), 1);
  const uint8_t grey[3] = {128, 128, 128};
  EXPECT_EQ(ZtPaletteMatchColor(grey), -1);
  EXPECT_EQ(zt_colour_from_floats(0.5f, 0.5f, 0.5f), 255u);
  EXPECT_EQ(ZtPaletteSetMatchable(300, kZtOn), 44);  // the low byte
  EXPECT_EQ(ZtPaletteGetMatchable(44), kZtOn);
  EXPECT_EQ(ZtPaletteSetMatchable(3, 0), -1);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_ON_OFF);
  EXPECT_EQ(ZtPaletteMatchRebuild(), 0);
  EXPECT_EQ(ZtPaletteMatchColor(grey), 44);
}

TEST_F(ColourTest, GammaTablesFollowTheMatchingGamma) {
  zt_gamma_set(1.3f);
  ZtPaletteMatchRebuild();
  EXPECT_EQ(zt_linearise[0], 0);
  EXPECT_EQ(zt_linearise[128], 104);
  EXPECT_EQ(zt_linearise[255], 255);
  EXPECT_EQ(zt_encode[104], 128);
  zt_gamma_set(-2.0f);  // ignored
  EXPECT_EQ(zt_gamma_get(), 1.3f);
  zt_gamma_set(1.0f);
  ZtPaletteMatchRebuild();
}

TEST_F(ColourTest, DefaultPaletteIsTenRampsFromTheTopDown) {
  uint8_t p[256][3];
  EXPECT_EQ(zt_default_palette_build(p), 221);
  EXPECT_EQ(p[0][0] | p[0][1] | p[0][2], 0);
  // Ramp 9 (red, full saturation) lies at 22..44: its value k x 0.8 / 17
  // part, then six colours towards white.
  EXPECT_EQ(p[22 + 16][0], 192);
  EXPECT_EQ(p[22 + 16][1], 0);
  EXPECT_EQ(p[22 + 16][2], 0);
  // Each ramp's black first colour is covered by the next ramp's last.
  for (int32_t n = 1; n < 10; ++n) EXPECT_NE(p[198 - 22 * (n - 1)][0] + p[198 - 22 * (n - 1)][1] + p[198 - 22 * (n - 1)][2], 0) << n;
  // The grey ramp's top colours are nearly white, its sixth from the end grey.
  EXPECT_EQ(p[22][0], p[22][2]);
  EXPECT_GT(p[22][0], 240);
  // The device loaded it into the shadow at open.
  uint8_t rgb[3];
  zt_palette_entry_get(38, rgb);
  EXPECT_EQ(rgb[0], 192);
}

TEST_F(ColourTest, ShadeTablesReachWhiteAtTheTopAndAmbientAtTheBottom) {
  const uint8_t white[3] = {255, 255, 255};
  const uint8_t black[3] = {0, 0, 0};
  int32_t w = ZtPaletteMatchColor(white);
  int32_t k = ZtPaletteMatchColor(black);
  ASSERT_GE(w, 0);
  ASSERT_GE(k, 0);
  ASSERT_NE(zt_shade_table, nullptr);
  for (int32_t row = 0; row < 144; ++row) {
    bool odd = (row & 3) & 1;
    EXPECT_EQ(zt_shade_table[row * 32 + (odd ? 0 : 31)], w) << row;
    EXPECT_EQ(zt_shade_table[row * 32 + (odd ? 31 : 0)], k) << row;  // ambient is black
  }
  EXPECT_EQ(zt_shade_table[kZtGreyRow], k);
  EXPECT_EQ(zt_shade_table[kZtGreyRow + 31], w);
  for (int32_t t = 0; t < 256; ++t) {
    EXPECT_EQ(zt_lit_texture_table[31 * 256 + t], w) << t;
    EXPECT_EQ(zt_lit_texture_table[t], k) << t;
  }
  // The pure colour at the white point: level 23 of saturated red.
  uint8_t ramp[32][3];
  zt_shade_ramp(ramp, 0.0f, 1.0f);
  EXPECT_GT(ramp[23][0], 180);
  EXPECT_EQ(ramp[23][1], ramp[23][2]);
  EXPECT_EQ(zt_shade_table[3 * 32 + 31 - 23], ZtPaletteMatchColor(ramp[23]));
}

TEST_F(ColourTest, AmbientLightRaisesTheBottomOfEveryRamp) {
  zt_globals->ambientRed = zt_globals->ambientGreen = zt_globals->ambientBlue = 0x8000;
  uint8_t ramp[32][3];
  zt_shade_ramp(ramp, 0.5f, 1.0f);
  EXPECT_EQ(ramp[0][0], 128);
  EXPECT_EQ(ramp[0][1], 128);
  EXPECT_EQ(ramp[0][2], 128);
  zt_shade_tables_build();
  const uint8_t grey[3] = {128, 128, 128};
  EXPECT_EQ(zt_lit_texture_table[7], ZtPaletteMatchColor(grey));
  zt_globals->ambientRed = zt_globals->ambientGreen = zt_globals->ambientBlue = 0;
  zt_shade_tables_build();
}

// A palette of two matchable colours: 1 black, 2 white.
void two_colour_palette() {
  zt_palette_matchable_all(false);
  zt_palette_entry_set(1, 0, 0, 0);
  zt_palette_entry_set(2, 255, 255, 255);
  ZtPaletteSetMatchable(1, kZtOn);
  ZtPaletteSetMatchable(2, kZtOn);
  ZtPaletteMatchRebuild();
}

ZtRaster image(int32_t w, int32_t h, int32_t depth, std::vector<uint8_t>& pixels, const std::vector<uint8_t>& values) {
  ZtRaster r{};
  r.width = w;
  r.height = h;
  r.depth = depth;
  r.stride = w * depth / 8;
  pixels = values;
  r.pixels = pixels.data();
  return r;
}

TEST_F(ColourTest, ErrorDiffusionRunsOddRowsRightToLeft) {
  two_colour_palette();
  std::vector<uint8_t> px;
  std::vector<uint8_t> values(24, 255);  // a white row, then a grey one
  std::fill(values.begin() + 12, values.end(), 128);
  ZtRaster source = image(4, 2, 24, px, values);
  ZtRaster* out = ZtRasterCreate(0, 0);
  ASSERT_EQ(ZtImageConvertTo8(&source, out, kZtConvertDiffuse), out);
  EXPECT_EQ(out->depth, 8);
  EXPECT_EQ(out->stride, 4);
  const uint8_t row0[4] = {2, 2, 2, 2};
  const uint8_t row1[4] = {1, 2, 1, 2};  // scanned from x = 3: white, black, white, black
  EXPECT_EQ(std::memcmp(out->pixels, row0, 4), 0);
  EXPECT_EQ(std::memcmp(out->pixels + 4, row1, 4), 0);
  // Without diffusion every grey pixel is matched on its own.
  ASSERT_EQ(ZtImageConvertTo8(&source, out, 0), out);
  const uint8_t plain[4] = {2, 2, 2, 2};
  EXPECT_EQ(std::memcmp(out->pixels + 4, plain, 4), 0);
  ZtRasterDestroy(out);
}

TEST_F(ColourTest, AchromaticBelowAMaxMinusMinOf3276) {
  struct Case {
    int32_t r, g, b;
    ZtHsv expected;
  };
  // 3276 apart: saturation (3276 << 8) / ((36044 + 128) >> 8) = 838656 /
  // 141, hue ((g - b) << 8) / ((3276 + 128) >> 8) = 0.
  const Case cases[] = {
      {0x8000 + 3275, 0x8000, 0x8000, {-1, 0, 0x8000 + 3275}},
      {0x8000 + 3276, 0x8000, 0x8000, {0, 838656 / 141, 0x8000 + 3276}},
      {0x8000, 0x8000 + 3276, 0x8000, {0x20000, 838656 / 141, 0x8000 + 3276}},
  };
  for (const Case& c : cases) {
    const ZtHsv hsv = zt_rgb_to_hsv(c.r, c.g, c.b);
    EXPECT_EQ(hsv.hue, c.expected.hue) << c.r << " " << c.g;
    EXPECT_EQ(hsv.saturation, c.expected.saturation) << c.r << " " << c.g;
    EXPECT_EQ(hsv.value, c.expected.value) << c.r << " " << c.g;
  }
}

// Level k of a ramp below the white point (k / 31 < 0.75) with the colour c
// and ambient byte term a = (ambient + 128) >> 8, as the rule states it.
int32_t towards_ambient(int32_t a, int32_t c, int32_t k, float white = 0.75f) {
  const int32_t t = static_cast<int32_t>(std::lrint(static_cast<float>(k) / 31.0f / white * 65536.0f));
  return std::min(255, (a * ((65664 - t) >> 8) + c * ((t + 128) >> 8)) >> 8);
}

TEST_F(ColourTest, GreyRampWeighsTheAmbientBy65664LessTheLevel) {
  ASSERT_EQ(zt_white_point_get(), 0.75f);
  zt_globals->ambientRed = zt_globals->ambientGreen = zt_globals->ambientBlue = 0x10000;
  uint8_t ramp[32][3];
  zt_shade_ramp(ramp, -1.0f, 0.0f);
  for (int32_t k = 0; k < 32; ++k) {
    const float l = static_cast<float>(k) / 31.0f;
    int32_t expected;
    if (l < 0.75f) {
      // Grey at value 0.8 L / W, then towards the full ambient (a = 256).
      const int32_t c = static_cast<int32_t>(std::lrint(0.8f * l / 0.75f * 255.0f));
      expected = towards_ambient(256, c, k);
    } else {
      // Towards white: value 0.8 + 0.2 f.
      const float f = (l - 0.75f) / 0.25f;
      expected = static_cast<int32_t>(std::lrint((0.8f + 0.2f * f) * 255.0f));
    }
    EXPECT_EQ(ramp[k][0], expected) << k;
    EXPECT_EQ(ramp[k][2], expected) << k;
  }
  zt_globals->ambientRed = zt_globals->ambientGreen = zt_globals->ambientBlue = 0;
}

// Palette entry i is the grey (i, i, i); 1..255 matchable, so a grey query
// of byte v matches entry v (v = 0: entry 1), gamma 1.
void grey_palette() {
  zt_gamma_set(1.0f);
  for (int32_t i = 0; i < 256; ++i) {
    const uint8_t v = static_cast<uint8_t>(i);
    zt_palette_entry_set(i, v, v, v);
  }
  zt_palette_matchable_all(true);
  ZtPaletteSetMatchable(0, kZtOff);
  ASSERT_EQ(ZtPaletteMatchRebuild(), 0);
}

// At white point 0.7 the rounding of both weights above it shows too.
TEST_F(ColourTest, LitTextureTableFollowsItsRuleBelowAndAboveTheWhitePoint) {
  grey_palette();
  zt_globals->ambientRed = zt_globals->ambientGreen = zt_globals->ambientBlue = 0x6000;
  const int32_t a = (0x6000 + 128) >> 8;
  for (float white : {0.75f, 0.7f}) {
    SCOPED_TRACE(white);
    zt_white_point_set(white);
    zt_shade_tables_build();
    int32_t below = 0, above = 0;
    for (int32_t k = 0; k < 32; ++k) {
      const float l = static_cast<float>(k) / 31.0f;
      for (int32_t t = 0; t < 256; ++t) {
        int32_t v;
        if (l < white) {
          v = towards_ambient(a, t, k, white);
          ++below;
        } else {
          // Towards white by t' = (L - W) / (1 - W).
          const int32_t w = static_cast<int32_t>(std::lrint((l - white) / (1.0f - white) * 65536.0f));
          const int32_t u = 65536 - w;
          v = std::min(0xFFFF, t * ((u + 128) >> 8) + (((w + 128) >> 8) << 8)) >> 8;
          ++above;
        }
        ASSERT_EQ(zt_lit_texture_table[k * 256 + t], std::max(v, 1)) << k << " " << t;
      }
    }
    EXPECT_GT(below, 0);
    EXPECT_GT(above, 0);
  }
  zt_white_point_set(0.75f);
  zt_globals->ambientRed = zt_globals->ambientGreen = zt_globals->ambientBlue = 0;
  zt_shade_tables_build();
}

TEST_F(ColourTest, CameraBackgroundWidensItsFiveSixFiveFieldsByRepeatingTheTopBits) {
  grey_palette();
  // Red and blue 21 (10101b) widen to 173, green 42 (101010b) to 170; the
  // nearest grey to (173, 170, 173) is 172 (zero-filled it would be 168).
  ZtCamera camera{};
  camera.backColor = ((21u << 11) | (42u << 5) | 21u) << 16;
  zt_globals->device.cameraRefresh(&camera);
  EXPECT_EQ(camera.backPixel, 172);
  camera.backColor = 0xFFFF0000u;  // white: every bit repeated
  zt_globals->device.cameraRefresh(&camera);
  EXPECT_EQ(camera.backPixel, 255);
}

// Error diffusion written straight from its rule, with whole-image error
// arrays: the matched colour is the nearest of the palette's matchable
// entries (the first on ties), the error e = (colour - match x 256) >> 4 is
// spread 7e to the next pixel in scan order, 3e below and ahead, 5e below,
// 1e below and behind; even rows run left to right, odd rows right to left.
std::vector<uint8_t> reference_diffusion(const std::vector<uint8_t>& rgb, int32_t w, int32_t h) {
  std::vector<int32_t> below(static_cast<size_t>(w + 2) * (h + 1) * 3, 0);
  auto err = [&](int32_t x, int32_t y, int32_t ch) -> int32_t& {
    return below[(static_cast<size_t>(y) * (w + 2) + (x + 1)) * 3 + ch];
  };
  std::vector<uint8_t> out(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    const bool rtl = (y & 1) != 0;
    int32_t carry[3] = {0, 0, 0};
    for (int32_t n = 0; n < w; ++n) {
      const int32_t x = rtl ? w - 1 - n : n;
      const int32_t ahead = rtl ? x - 1 : x + 1, behind = rtl ? x + 1 : x - 1;
      int32_t c[3];
      uint8_t q[3];
      for (int32_t ch = 0; ch < 3; ++ch) {
        c[ch] = std::clamp(rgb[(static_cast<size_t>(y) * w + x) * 3 + ch] * 256 + err(x, y, ch) + carry[ch], 0, 0xFFFF);
        q[ch] = static_cast<uint8_t>(c[ch] >> 8);
      }
      const int32_t m = brute_nearest(q);
      out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(m);
      const int32_t p[3] = {zt_palette.red[m], zt_palette.green[m], zt_palette.blue[m]};
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t e = (c[ch] - p[ch] * 256) >> 4;
        carry[ch] = 7 * e;
        err(ahead, y + 1, ch) += 3 * e;
        err(x, y + 1, ch) += 5 * e;
        err(behind, y + 1, ch) += e;
      }
    }
  }
  return out;
}

TEST_F(ColourTest, ErrorDiffusionMatchesItsRuleOnARandomImage) {
  zt_gamma_set(1.0f);
  zt_palette_matchable_all(false);
  const uint8_t corners[8][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                 {255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  for (int32_t i = 0; i < 8; ++i) {
    zt_palette_entry_set(1 + i, corners[i][0], corners[i][1], corners[i][2]);
    ZtPaletteSetMatchable(1 + i, kZtOn);
  }
  ASSERT_EQ(ZtPaletteMatchRebuild(), 0);
  const int32_t w = 11, h = 6;
  std::mt19937 random(3);
  std::vector<uint8_t> values(static_cast<size_t>(w) * h * 3);
  for (uint8_t& v : values) v = static_cast<uint8_t>(random());
  std::vector<uint8_t> px;
  ZtRaster source = image(w, h, 24, px, values);
  ZtRaster* out = ZtRasterCreate(0, 0);
  ASSERT_EQ(ZtImageConvertTo8(&source, out, kZtConvertDiffuse), out);
  const std::vector<uint8_t> expected = reference_diffusion(values, w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) EXPECT_EQ(out->pixels[y * out->stride + x], expected[y * w + x]) << x << ", " << y;
  ZtRasterDestroy(out);
}

TEST_F(ColourTest, EightBitImagesMapThroughTheirPaletteOnce) {
  two_colour_palette();
  std::vector<uint8_t> px;
  ZtRaster source = image(3, 1, 8, px, {0, 1, 2});
  uint8_t palette[768] = {};
  palette[3] = 200, palette[4] = 210, palette[5] = 220;  // entry 1: light
  palette[6] = 10, palette[7] = 20, palette[8] = 99;     // entry 2: dark, blue 99
  source.palette = palette;
  source.paletteSize = 768;
  ZtRaster* out = ZtRasterCreate(0, 0);
  ASSERT_TRUE(ZtImageConvertTo8(&source, out, 0));
  EXPECT_EQ(out->pixels[0], 1);
  EXPECT_EQ(out->pixels[1], 2);
  EXPECT_EQ(out->pixels[2], 1);
  ASSERT_TRUE(ZtImageConvertTo8(&source, out, kZtConvertPlainCopy));
  EXPECT_EQ(out->pixels[0], 0);
  EXPECT_EQ(out->pixels[1], 220);
  EXPECT_EQ(out->pixels[2], 99);
  // A palette shorter than its indices reads black past its end.
  source.paletteSize = 6;
  ASSERT_TRUE(ZtImageConvertTo8(&source, out, 0));
  EXPECT_EQ(out->pixels[2], 1);
  ZtRasterDestroy(out);
}

TEST_F(ColourTest, SixteenBitConversionRoundsAndKeepsZeroForTransparency) {
  std::vector<uint8_t> px;
  ZtRaster source = image(5, 1, 24, px, {0, 0, 0, 8, 8, 8, 251, 253, 251, 252, 254, 252, 255, 0, 255});
  ZtRaster* out = ZtRasterCreate(0, 0);
  ASSERT_TRUE(ZtImageConvertTo565(&source, out, 0));
  EXPECT_EQ(out->depth, 16);
  EXPECT_EQ(out->stride, 12);
  uint16_t v[5];
  std::memcpy(v, out->pixels, sizeof v);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], (1 << 11) | (2 << 5) | 1);
  EXPECT_EQ(v[2], 0xFFFF);
  EXPECT_EQ(v[3], 0xFFFF);
  EXPECT_EQ(v[4], 0xF81F);
  ASSERT_TRUE(ZtImageConvertTo555(&source, out, 0));
  EXPECT_EQ(out->depth, 15);
  std::memcpy(v, out->pixels, sizeof v);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], (1 << 10) | (1 << 5) | 1);
  EXPECT_EQ(v[2], 0x7FFF);
  EXPECT_EQ(v[4], 0x7C1F);
  ZtRasterDestroy(out);
}

TEST_F(ColourTest, ConversionMarksThePixelsAsTheDevices) {
  std::vector<uint8_t> px;
  ZtRaster source = image(2, 2, 24, px, std::vector<uint8_t>(12, 90));
  ZtRaster* out = ZtRasterCreate(0, 0);
  ASSERT_EQ(zt_globals->device.rasterConvert(&source, out, 0), out);
  EXPECT_TRUE(out->flags & ZT_RASTER_DEVICE_PIXELS);
  ZtRaster bad = source;
  bad.depth = 32;
  EXPECT_EQ(zt_raster_convert(&bad, out, 0), nullptr);
  ZtRasterDestroy(out);
}

TEST_F(ColourTest, PerspectiveTablesHoldTheirRules) {
  ASSERT_NE(zt_persp_exp_table, nullptr);
  EXPECT_EQ(zt_span_exp_table, zt_persp_exp_table);
  EXPECT_EQ(zt_span_log_table, zt_persp_log_table + 256);
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(zt_persp_log_table[i], 0);
  const int32_t m[] = {0, 1, 127, 128, 255};
  const uint8_t lg[] = {0, 2, 149, 150, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(zt_span_log_table[m[i]], lg[i]) << m[i];
  const uint32_t* e = zt_persp_exp_table;
  EXPECT_EQ(e[0], 16754533u);
  EXPECT_EQ(e[256], 8377266u);
  EXPECT_EQ(e[-256], 33509067u);
  EXPECT_EQ(e[6143], 1u);
  EXPECT_EQ(e[6144], 0u);
  EXPECT_EQ(e[-8192], 0x80000000u);
  EXPECT_EQ(e[kZtPerspExpLast], 0u);
  // The whole table by the other statement of the rule: j = 256 r - t,
  // E = trunc(2^23 (2^(t/256) + 2^((t-1)/256))) shifted right by r.
  for (int32_t r = -31; r <= 31; ++r) {
    for (int32_t t = 1; t <= 256; ++t) {
      int32_t j = 256 * r - t;
      if (j < -8192 || j > 7935) continue;
      uint64_t v = static_cast<uint64_t>(8388608.0 * (std::exp2(t / 256.0) + std::exp2((t - 1) / 256.0)));
      uint32_t expected = r > 0 ? static_cast<uint32_t>(r >= 64 ? 0 : v >> r) : static_cast<uint32_t>(v << -r);
      ASSERT_EQ(e[j], expected) << j;
    }
  }
}

}  // namespace
