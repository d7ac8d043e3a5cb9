// The textured polygon renderers, the texture-mode dispatch, the affine
// texel-dithered and vertex-shaded rasterisers and the depth-tested and
// screen-door variants, driven directly on a canary-guarded frame buffer
// (tests/support/span_rig.h).

#include "zt/dos/textured.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/span_rig.h"
#include "zt/dos/colour.h"
#include "zt/dos/persp_setup.h"
#include "zt/dos/persp_spans.h"
#include "zt/dos/raster8.h"
#include "zt/dos/span_state.h"
#include "zt/dos/textured_variants.h"

namespace {

using Rasteriser = ZtTriangleRasteriser;

// The dither bytes of a left-to-right span from `column` on a row with row
// word `rowWord`, by the rule.
std::vector<int32_t> dither_bytes(int32_t column, int32_t n, uint32_t rowWord) {
  // Only the low byte of the row word is mixed in, while the column entry keeps its higher bits.
  // The shift by 6 feeds those down into later bytes: 0x01 can be followed by 0x81 because bit 13
  // of the word lands on bit 7.
  std::vector<int32_t> bytes;
  uint32_t w = zt_dither_col_table[column & 7] ^ (rowWord & 0xFF);
  for (int32_t j = 0; j < n; ++j) {
    bytes.push_back(static_cast<int32_t>(w & 0xFF));
    w ^= w >> 6;
  }
  return bytes;
}

// Each coordinate keeps bits 1 to 15, so whole repeats of the texture drop out, and bits 15 and 31
// stay clear to take carries. Texel column 5 is u = 5 << 9 = 0xA00, which packs to 0x500 and reads
// back as 5 from bits 8 to 14.
uint32_t packed(int32_t u, int32_t v) {
  return (static_cast<uint32_t>(u >> 1) & 0x7FFF) | ((static_cast<uint32_t>(v >> 1) & 0x7FFF) << 16);
}

// One row of an affine span: columns x0 .. x0 + n - 1 of row 0, texture
// position (u, v) (16.16) with no steps.
void affine_row(SpanRig& rig, int32_t x0, int32_t n, int32_t u, int32_t v) {
  // The spans add the row steps before they draw, so the steps are zero here and the start values
  // are those of the first pixel. Tests change single fields after this call; calling it again
  // resets them.
  ZtSpanState& s = zt_span_state;
  s.row_count = 1;
  s.row_addr = rig.row(0);
  s.row_stride = rig.stride();
  s.depth_row_addr = &rig.depth(0, 0);
  // The depth stride is in bytes, two for each 16-bit entry, though the row address is a pointer
  // to entries.
  s.depth_row_stride = rig.width() * 2;
  s.left_x = x0 << 16;
  s.right_x = (x0 + n) << 16;
  s.left_x_step = s.right_x_step = 0;
  s.tex_pos = packed(u, v);
  s.tex_pos_row_step = s.tex_pos_step = 0;
  s.texels = rig.texture();
  s.shade_row = rig.lit();
  s.shade = s.shade_row_step = s.shade_step = 0;
  s.depth = 0;
  s.depth_row_step = s.depth_step = 0;
  s.dither_row = zt_dither_row_table[0];
  s.dither_col = zt_dither_col_table;
  s.dither_col_rtl = zt_dither_col_table_rtl;
  // A screen-door span draws where the dither byte is below the opacity, so 255 holds back only
  // the byte 255.
  s.opacity = 255;
}

// Texels run from 1 to 128, never the transparent 0, so a drawn pixel less one is the column it
// was sampled from.
void column_texture(SpanRig& rig) {
  for (int32_t r = 0; r < 128; ++r) {
    for (int32_t c = 0; c < 128; ++c) rig.texture()[r * 128 + c] = static_cast<uint8_t>(1 + c);
  }
}
void row_texture(SpanRig& rig) {
  for (int32_t r = 0; r < 128; ++r) {
    for (int32_t c = 0; c < 128; ++c) rig.texture()[r * 128 + c] = static_cast<uint8_t>(1 + r);
  }
}
// Lit-texture entry (r, t) = r: a pixel shows the row it was read from.
void row_lit(SpanRig& rig) {
  // A lit row has 256 entries, one for each texel value, so the index above its low byte is the
  // row number.
  for (int32_t i = 0; i < kZtLitTableEntries; ++i) rig.lit()[i] = static_cast<uint8_t>(i >> 8);
}

// Fixture that builds the span tables before each test and frees them after it. The build is
// checked with a fatal assertion, so a failed build skips the test body, while TearDown still
// runs.
class Textured : public ZtTest {
 protected:
  void SetUp() override {
    ZtTest::SetUp();
    ASSERT_EQ(zt_span_tables_build(), 1);
  }
  void TearDown() override {
    zt_span_tables_free();
    ZtTest::TearDown();
  }
};

// ---------------------------------------------------------------------------
// Dispatch.

TEST_F(Textured, ModeTableHoldsTheRasteriserOfEachRowAndColumn) {
  const Rasteriser n = zt_tri_tex_none;
  // In the first row, column bit 0 selects lighting, bit 1 perspective and bit 2 texel dithering.
  // The third row puts Gouraud shading in place of the lit variants and ignores the dither bit
  // there, so columns 1 and 5 share a rasteriser, as do 3 and 7.
  const Rasteriser want[6][8] = {
      {zt_tri_tex_affine8, zt_tri_tex_affine_lit8, zt_tri_tex_persp8, zt_tri_tex_persp_lit8, zt_tri_tex_dither8,
       zt_tri_tex_dither_lit8, zt_tri_tex_persp_dither8, zt_tri_tex_persp_dither_lit8},
      {n, zt_tri_tex_affine_lit_z8, n, n, n, n, n, n},
      {zt_tri_tex_affine8, zt_tri_tex_affine_gouraud8, zt_tri_tex_persp8, zt_tri_tex_persp_gouraud8, zt_tri_tex_dither8,
       zt_tri_tex_affine_gouraud8, zt_tri_tex_persp_dither8, zt_tri_tex_persp_gouraud8},
      {n, zt_tri_tex_affine_gouraud_z8, n, n, n, zt_tri_tex_affine_gouraud_z8, n, n},
      {n, zt_tri_tex_affine_gouraud_opacity8, n, n, n, zt_tri_tex_affine_gouraud_opacity8, n, n},
      {n, zt_tri_tex_affine_gouraud_opacity_z8, n, n, n, zt_tri_tex_affine_gouraud_opacity_z8, n, n},
  };
  for (int32_t row = 0; row < 6; ++row) {
    for (int32_t column = 0; column < 8; ++column) {
      EXPECT_EQ(zt_tex_mode_table[row][column], want[row][column]) << row << " " << column;
    }
  }
}

// Draws once through the renderer and once by calling the table entry directly on the same
// polygon, then compares the frames. The facet renderer must use table row 0 and the vertex
// renderer row 2.
TEST_F(Textured, RenderersDrawTheEntryOfTheirModesUnderTheCameraMask) {
  SpanRig rig(48, 32);
  std::mt19937 rng(1);
  // Texels stay within 1 to 250, so no pixel is lost to transparency and a wrong sample has a good
  // chance of showing.
  for (int32_t i = 0; i < 128 * 128; ++i) rig.texture()[i] = static_cast<uint8_t>(1 + rng() % 250);
  for (int32_t i = 0; i < kZtLitTableEntries; ++i) rig.lit()[i] = static_cast<uint8_t>(rng());
  ZtVertex a = span_vertex(20.5, 1.25, 1.0f, 0x2000, 0x1000, 0x40000);
  ZtVertex b = span_vertex(2.0, 30.0, 9.0f, 0x38000, 0x9000, 0x1A0000);
  ZtVertex c = span_vertex(46.0, 25.5, 2.5f, 0x14000, 0x2F000, 0xC0000);
  struct Renderer {
    int32_t (*draw)(ZtPolygon*, int32_t);
    int32_t row;
  } const renderers[] = {{zt_poly_textured_facet8, 0}, {zt_poly_textured_vertex8, 2}};
  for (const Renderer& r : renderers) {
    // Mask 7 lets all three mode bits through; mask 5 clears bit 1, so modes 7 must draw with
    // column 5 and modes 3 with column 1.
    for (int32_t mask : {7, 5}) {
      for (uint8_t modes = 0; modes < 16; ++modes) {
        SpanTestPolygon polygon({&a, &b, &c}, rig.texture(), modes, 0x0C8000);
        zt_tex_mode_mask = mask;
        rig.fill(0xEE);
        EXPECT_EQ(r.draw(polygon.get(), 0), 0);
        const std::vector<uint8_t> drawn = rig.frame();
        rig.fill(0xEE);
        // The two-sided bit (8) never reaches the index.
        zt_tex_mode_table[r.row][modes & mask & 7](polygon.get(), &a, &b, &c);
        EXPECT_EQ(drawn, rig.frame()) << "row " << r.row << " modes " << int{modes} << " mask " << mask;
        // Two untouched frames would compare equal, so the drawing must also have changed
        // something.
        EXPECT_NE(drawn, std::vector<uint8_t>(drawn.size(), 0xEE));
      }
    }
  }
  rig.install();
}

TEST_F(Textured, BackSideReachesTheRasteriserWithFrontWinding) {
  SpanRig rig(32, 32);
  column_texture(rig);
  // Clockwise on the screen: the front side draws nothing, the back side
  // (a two-sided polygon seen from behind) draws the mirrored winding.
  ZtVertex v0 = span_vertex(2, 2), v1 = span_vertex(30, 4), v2 = span_vertex(28, 29), v3 = span_vertex(4, 27);
  SpanTestPolygon quad({&v0, &v1, &v2, &v3}, rig.texture(), kZtMaterialModeDouble | kZtTextureModeFilter);
  zt_poly_textured_facet8(quad.get(), 0);
  EXPECT_EQ(rig.frame(), std::vector<uint8_t>(32 * 32, 0xEE));
  zt_poly_textured_facet8(quad.get(), 0x10000);
  const std::vector<uint8_t> back = rig.frame();
  rig.fill(0xEE);
  // The same corners listed the other way round from v0, on a one-sided polygon. Drawn as a front
  // side, they must give the back side's frame pixel for pixel.
  SpanTestPolygon front({&v0, &v3, &v2, &v1}, rig.texture(), kZtTextureModeFilter);
  zt_poly_textured_facet8(front.get(), 0);
  EXPECT_EQ(back, rig.frame());
  EXPECT_NE(back, std::vector<uint8_t>(32 * 32, 0xEE));
}

// ---------------------------------------------------------------------------
// Affine spans.

TEST_F(Textured, DitheredSpanSamplesAtTheSignedDitherByte) {
  SpanRig rig(8, 1);
  // u at texel 5.0 and v at 0 on a span from a column and row of phase 0:
  // signed bytes 1, -127, 35, -93, 9, -119, 43, -85 move u to columns 5, 4,
  // 5, 4, ... and v (by b ^ 0xAA) to rows 0, 127, 0, 127, ...
  column_texture(rig);
  // The packed u is 0x500. Byte 1 makes it 0x501, still column 5, and byte -127 makes it 0x481,
  // column 4; the extra 1 in the expected value comes from column_texture.
  affine_row(rig, 0, 8, 5 << 9, 0);
  zt_span_tex_dither8();
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(rig.at(x, 0), 1 + ((x & 1) ? 4 : 5)) << x;
  row_texture(rig);
  // With v at 0, byte 1 becomes 1 ^ 0xAA = 171, which stays in row 0. Byte -127 becomes -213,
  // which falls below zero and wraps to row 127.
  affine_row(rig, 0, 8, 5 << 9, 0);
  zt_span_tex_dither8();
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(rig.at(x, 0), 1 + ((x & 1) ? 127 : 0)) << x;
  // Through the lit row: the texel's entry.
  column_texture(rig);
  // Only the first lit row is filled, because affine_row points shade_row at the start of the
  // table.
  for (int32_t t = 0; t < 256; ++t) rig.lit()[t] = static_cast<uint8_t>(255 - t);
  affine_row(rig, 0, 8, 5 << 9, 0);
  zt_span_tex_dither_lit8();
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(rig.at(x, 0), 255 - (1 + ((x & 1) ? 4 : 5))) << x;
}

TEST_F(Textured, GouraudSpanRowIsTheShadeRoundedByTheDitherByteAndClamped) {
  SpanRig rig(24, 1);
  row_lit(rig);
  std::memset(rig.texture(), 9, 128 * 128);
  const std::vector<int32_t> d = dither_bytes(0, 24, zt_dither_row_table[0]);
  // The shade is 8.8 fixed point and the dither byte is added before the fraction is cut. From
  // 0xC80, byte 0x7F gives 0xCFF, row 12, and byte 0x80 gives 0xD00, row 13. The lambdas capture
  // nothing, so they convert to plain function pointers.
  struct Case {
    int32_t shade, step;
    int32_t (*want)(int32_t j, int32_t d);
  } const cases[] = {
      {0xC00, 0, [](int32_t, int32_t) { return 12; }},
      {0xC80, 0, [](int32_t, int32_t b) { return b >= 128 ? 13 : 12; }},
      // The first pixel takes the row's shade unstepped.
      {0x300, 0x100, [](int32_t j, int32_t) { return 3 + j; }},
      // Past either end of the table: rows 31 and 0.
      {0x1FC0, 0, [](int32_t, int32_t) { return 31; }},
      {-0x200, 0x20, [](int32_t j, int32_t b) { return std::clamp((-0x200 + 0x20 * j + b) >> 8, 0, 31); }},
  };
  for (const Case& c : cases) {
    // The state starts one row step early, so 0xC80 is stored as 0xC40 and must be stepped by 0x40
    // exactly once. The shade fields are set after affine_row because it clears them.
    affine_row(rig, 0, 24, 0, 0);
    zt_span_state.shade = c.shade - 0x40;  // the row step comes first
    zt_span_state.shade_row_step = 0x40;
    zt_span_state.shade_step = c.step;
    zt_span_tex_gouraud8();
    for (int32_t j = 0; j < 24; ++j) EXPECT_EQ(rig.at(j, 0), c.want(j, d[j])) << std::hex << c.shade << " " << j;
  }
}

TEST_F(Textured, FacetShadeSelectsItsLitRowClampedToTheTable) {
  SpanRig rig(24, 20);
  row_lit(rig);
  std::memset(rig.texture(), 9, 128 * 128);
  ZtVertex a = span_vertex(12, 1), b = span_vertex(1, 18), c = span_vertex(23, 15);
  // Facet shades are 16.16 and truncated without rounding: 0x0A8000 is 10.5 and selects row 10.
  // 0x250000 is 37 and clamps to 31, and -0x10000 is -1 and clamps to 0.
  const std::pair<int32_t, int32_t> cases[] = {{0x1F0000, 31}, {0x0A8000, 10}, {0x250000, 31}, {-0x10000, 0}};
  for (Rasteriser r : {zt_tri_tex_dither_lit8, zt_tri_tex_persp_lit8, zt_tri_tex_persp_dither_lit8}) {
    for (auto [shade, row] : cases) {
      rig.fill(0xEE);
      SpanTestPolygon polygon({&a, &b, &c}, rig.texture(), 0, shade);
      r(polygon.get(), &a, &b, &c);
      const std::vector<uint8_t> f = rig.frame();
      EXPECT_GT(std::count(f.begin(), f.end(), static_cast<uint8_t>(row)), 100) << std::hex << shade;
      // Pixels must hold either the expected row or the background. The two cannot be confused,
      // since lit rows stop at 31 and the background is 0xEE.
      EXPECT_EQ(std::count(f.begin(), f.end(), static_cast<uint8_t>(row)) +
                    std::count(f.begin(), f.end(), static_cast<uint8_t>(0xEE)),
                static_cast<long>(f.size()));
    }
  }
}

TEST_F(Textured, TransparentTexelsAreNeverWrittenByAnyRasteriser) {
  // The texture is not filled here: the test relies on the rig's texels being 0, the transparent
  // value.
  SpanRig rig(40, 30);
  std::memset(rig.lit(), 0x33, kZtLitTableEntries);
  // A stored depth of 0 loses to any key above it, so the depth test cannot be what keeps the
  // frame untouched.
  rig.fill_depth(0);
  ZtVertex a = span_vertex(20, 0.5, 1.0f, 0x3000, 0x4000, 0x80000);
  ZtVertex b = span_vertex(0.5, 29, 6.0f, 0x20000, 0x8000, 0x100000);
  ZtVertex c = span_vertex(39, 22, 2.0f, 0x9000, 0x30000, 0x1F0000);
  std::vector<Rasteriser> all;
  for (const auto& row : zt_tex_mode_table) all.insert(all.end(), row, row + 8);
  // These rasterisers have no entry in the mode table, so they are added by hand to the ones
  // collected from it.
  for (Rasteriser r : {zt_tri_tex_dither_z8, zt_tri_tex_dither_lit_z8, zt_tri_tex_persp_z8, zt_tri_tex_persp_lit_z8,
                       zt_tri_tex_persp_dither_z8, zt_tri_tex_persp_dither_lit_z8, zt_tri_tex_persp_gouraud_z8,
                       zt_tri_tex_persp_gouraud_opacity8, zt_tri_tex_persp_gouraud_opacity_z8}) {
    all.push_back(r);
  }
  for (Rasteriser r : all) {
    SpanTestPolygon polygon({&a, &b, &c}, rig.texture(), 0, 0x100000, 255);
    r(polygon.get(), &a, &b, &c);
  }
  // All the rasterisers draw over the same frame, so one check at the end covers them. Depths must
  // be unchanged too: a transparent texel may not leave a depth behind.
  EXPECT_EQ(rig.frame(), std::vector<uint8_t>(40 * 30, 0xEE));
  EXPECT_EQ(rig.depths(), std::vector<uint16_t>(40 * 30, 0));
}

// ---------------------------------------------------------------------------
// Affine spans against a reference from the rules, on the edge walk's own
// trapezoids.

enum class AffineOut { kTexel, kLitRow, kShaded };
// Describes one span routine to the reference. The dither byte has one use in texel-dithered
// spans, moving the sample position, and another in shaded spans, rounding the shade; out says
// what is stored for an opaque texel.
struct AffineSpan {
  const char* name;
  ZtSpanRoutine span;
  bool texDither;
  AffineOut out;
  // Set when the span tests its depth key against the stored one and replaces it on drawing.
  bool depth;
  // Set for screen-door spans, which skip pixels whose dither byte is not below the opacity.
  bool door;
};
const AffineSpan kAffine[] = {
    {"tex_gouraud8", zt_span_tex_gouraud8, false, AffineOut::kShaded, false, false},
    {"tex_dither8", zt_span_tex_dither8, true, AffineOut::kTexel, false, false},
    {"tex_dither_lit8", zt_span_tex_dither_lit8, true, AffineOut::kLitRow, false, false},
    {"tex_gouraud_z8", zt_span_tex_gouraud_z8, false, AffineOut::kShaded, true, false},
    {"tex_gouraud_opacity8", zt_span_tex_gouraud_opacity8, false, AffineOut::kShaded, false, true},
    {"tex_gouraud_opacity_z8", zt_span_tex_gouraud_opacity_z8, false, AffineOut::kShaded, true, true},
    {"tex_dither_z8", zt_span_tex_dither_z8, true, AffineOut::kTexel, true, false},
    {"tex_dither_lit_z8", zt_span_tex_dither_lit_z8, true, AffineOut::kLitRow, true, false},
};

// Works out a trapezoid pixel by pixel and leaves in s the state the routine should finish with.
// It writes straight to the frame and depth rows that s points to.
void ref_affine(const AffineSpan& f, ZtSpanState& s) {
  for (int32_t n = s.row_count; n > 0; --n) {
    // Edges are stepped before the row is drawn, and added as unsigned so that an overflow wraps,
    // which signed addition does not define.
    s.left_x = static_cast<int32_t>(static_cast<uint32_t>(s.left_x) + static_cast<uint32_t>(s.left_x_step));
    s.right_x = static_cast<int32_t>(static_cast<uint32_t>(s.right_x) + static_cast<uint32_t>(s.right_x_step));
    // The mask drops carries out of either 15-bit half, so u wraps by itself and never runs into
    // v: a u half of 0x7FFF plus 1 becomes 0.
    s.tex_pos = (s.tex_pos + s.tex_pos_row_step) & 0x7FFF7FFF;
    if (f.out == AffineOut::kShaded) s.shade += s.shade_row_step;
    if (f.depth) s.depth += static_cast<uint32_t>(s.depth_row_step);
    const int32_t x0 = s.left_x >> 16, x1 = s.right_x >> 16;
    // The right edge is exclusive, so an edge pair within one pixel column draws nothing. Such a
    // row still steps the addresses and the dither row word below.
    if (x0 < x1) {
      uint32_t word = s.dither_col[x0 & 7] ^ (s.dither_row & 0xFF);
      uint32_t p = s.tex_pos;
      int32_t shade = s.shade;
      uint32_t z = s.depth;
      for (int32_t x = x0; x < x1; ++x) {
        const uint32_t d = word & 0xFF;
        uint32_t row, column;
        if (f.texDither) {
          // The byte counts as signed here, so u moves by -128 to 127, at most half a texel either
          // way.
          const int32_t b = d >= 128 ? static_cast<int32_t>(d) - 256 : static_cast<int32_t>(d);
          column = ((p + static_cast<uint32_t>(b)) >> 8) & 0x7F;
          // The exclusive-or flips bits in the low byte only and leaves the sign extension alone.
          // Bytes 0 to 127 therefore move v by 128 to 255, and negative ones by -256 to -129.
          row = (((p >> 16) + static_cast<uint32_t>(b ^ 0xAA)) >> 8) & 0x7F;
        } else {
          column = (p >> 8) & 0x7F;
          row = (p >> 24) & 0x7F;
        }
        const uint8_t t = s.texels[row * 128 + column];
        bool draw = t != 0;
        if (f.door && d >= static_cast<uint32_t>(s.opacity)) draw = false;
        // The test is strict and larger keys win: an equal stored depth keeps its pixel.
        if (f.depth && !(s.depth_row_addr[x] < (z >> 16))) draw = false;
        if (draw) {
          if (f.depth) s.depth_row_addr[x] = static_cast<uint16_t>(z >> 16);
          uint8_t out = t;
          if (f.out == AffineOut::kLitRow) out = s.shade_row[t];
          if (f.out == AffineOut::kShaded) {
            // Clamping to 0x1FFF keeps the row within 0 to 31, and the mask leaves row * 256 as
            // the offset. A shade of 0xC80 with byte 0x90 gives 0xD10, so entry 0xD00 + t.
            out = s.shade_row[(std::clamp(shade + static_cast<int32_t>(d), 0, 0x1FFF) & 0x1F00) + t];
          }
          s.row_addr[x] = out;
        }
        // The dither word and the interpolated values advance for skipped pixels too, otherwise a
        // transparent texel would shift the rest of the row.
        word ^= word >> 6;
        p = (p + s.tex_pos_step) & 0x7FFF7FFF;
        shade += s.shade_step;
        z += static_cast<uint32_t>(s.depth_step);
      }
    }
    s.row_addr += s.row_stride;
    // The stride is in bytes and the pointer counts 16-bit entries, hence the halving.
    s.depth_row_addr += s.depth_row_stride / 2;
    s.dither_row ^= s.dither_row >> 6;
  }
}

// The edge walk calls back a function without arguments, so the variant under test, its rig and
// the call count are passed through globals.
const AffineSpan* g_affine = nullptr;
SpanRig* g_affine_rig = nullptr;
int32_t g_affine_calls = 0;
// Runs the reference and then the real routine on one trapezoid from the same start. The reference
// gets a copy of the state but draws into the real buffers, so its result is saved and the buffers
// are restored before the routine runs.
void affine_capture() {
  ++g_affine_calls;
  SpanRig& rig = *g_affine_rig;
  const ZtSpanState before = zt_span_state;
  const std::vector<uint8_t> frame = rig.frame();
  const std::vector<uint16_t> depths = rig.depths();
  ZtSpanState want = before;
  ref_affine(*g_affine, want);
  const std::vector<uint8_t> wantFrame = rig.frame();
  const std::vector<uint16_t> wantDepths = rig.depths();
  rig.restore(frame, depths);
  zt_span_state = before;
  g_affine->span();
  EXPECT_EQ(rig.frame(), wantFrame) << g_affine->name;
  EXPECT_EQ(rig.depths(), wantDepths) << g_affine->name;
  const ZtSpanState& got = zt_span_state;
  EXPECT_EQ(got.left_x, want.left_x);
  EXPECT_EQ(got.right_x, want.right_x);
  EXPECT_EQ(got.row_addr, want.row_addr);
  EXPECT_EQ(got.tex_pos, want.tex_pos);
  EXPECT_EQ(got.dither_row, want.dither_row);
  // The reference steps shade and depth only for spans that use them, so the other spans are not
  // held to a final value.
  if (g_affine->out == AffineOut::kShaded) {
    EXPECT_EQ(got.shade, want.shade);
  }
  if (g_affine->depth) {
    EXPECT_EQ(got.depth, want.depth);
    EXPECT_EQ(got.depth_row_addr, want.depth_row_addr);
  }
}

TEST_F(Textured, AffineSpansAgreeWithTheReference) {
  std::mt19937 rng(99);
  for (const AffineSpan& f : kAffine) {
    SpanRig rig(48, 32, 1, static_cast<int32_t>(rng() & 7), static_cast<int32_t>(rng() & 7));
    // At least about one texel in eight is transparent, so the spans meet gaps in the middle of
    // rows.
    for (int32_t i = 0; i < 128 * 128; ++i) rig.texture()[i] = (rng() & 7) == 0 ? 0 : static_cast<uint8_t>(rng());
    for (int32_t i = 0; i < kZtLitTableEntries; ++i) rig.lit()[i] = static_cast<uint8_t>(rng());
    for (int32_t y = 0; y < 32; ++y) {
      for (int32_t x = 0; x < 48; ++x) rig.depth(x, y) = static_cast<uint16_t>(0x100 + rng() % 0x300);
    }
    g_affine = &f;
    g_affine_rig = &rig;
    g_affine_calls = 0;
    // Positions are 16.16 and may lie on the frame's far edges, which are exclusive. Texture
    // coordinates reach almost four repeats, which exercises the wrap, and shades go up to 31.0.
    std::uniform_int_distribution<int32_t> px(0, 48 << 16), py(0, 32 << 16), uv(0, 0x3FFFF), sh(0, 0x1F0000);
    for (int32_t k = 0; k < 100; ++k) {
      ZtVertex v[3];
      int32_t shades[3];
      for (int32_t i = 0; i < 3; ++i) {
        v[i] = span_vertex(0, 0, 1.0f + static_cast<float>(rng() % 40), uv(rng), uv(rng), sh(rng));
        v[i].screenX = px(rng);
        v[i].screenY = py(rng);
        // The walk is given shades in the 8.8 form the spans use: 31.0 goes from 0x1F0000 to
        // 0x1F00.
        shades[i] = v[i].shade[0] >> 8;
      }
      zt_span_state.texels = rig.texture();
      // Lit spans index a single row of 256 entries, so they get a random one of the 32; shaded
      // spans find the row themselves and need the start of the table.
      zt_span_state.shade_row = f.out == AffineOut::kLitRow ? rig.lit() + 256 * (rng() % 32) : rig.lit();
      zt_span_state.opacity = static_cast<int32_t>(rng() & 0xFF);
      zt_span_state.depth_row_addr = &rig.depth(0, 0);
      zt_span_state.depth_row_stride = 96;
      // The terms tell the walk which values to interpolate, and must cover what the span reads.
      uint32_t terms = kZtWalkTexture | kZtWalkDither;
      if (f.out == AffineOut::kShaded) terms |= kZtWalkShade;
      if (f.depth) terms |= kZtWalkDepth;
      zt_tri_walk(&v[0], &v[1], &v[2], shades, terms, affine_capture);
      // HasFailure stays set for the rest of the test, so after a mismatch the later variants stop
      // after one triangle each.
      if (HasFailure()) break;
    }
    // Guards against a run that passes because the random triangles hardly ever reached a span.
    EXPECT_GT(g_affine_calls, 50) << f.name;
    EXPECT_TRUE(rig.canaries_intact()) << f.name;
  }
}

// ---------------------------------------------------------------------------
// Variants.

TEST_F(Textured, ScreenDoorConsidersOnlyPixelsWhoseDitherByteIsBelowTheOpacity) {
  SpanRig rig(24, 1);
  std::memset(rig.lit(), 0x40, kZtLitTableEntries);
  std::memset(rig.texture(), 5, 128 * 128);
  // The sequence starts at column 3 because the span does; the byte for pixel j depends on the
  // column phase.
  const std::vector<int32_t> d = dither_bytes(3, 20, zt_dither_row_table[0]);
  for (int32_t opacity : {0, 1, 100, 128, 255}) {
    for (ZtSpanRoutine span : {zt_span_tex_gouraud_opacity8, zt_span_tex_gouraud_opacity_z8}) {
      rig.fill(0xEE);
      rig.fill_depth(0);
      affine_row(rig, 3, 20, 0, 0);
      zt_span_state.opacity = opacity;
      // Key 0x2000 over a stored 0 passes the depth test, leaving the opacity alone to decide in
      // both variants.
      zt_span_state.depth = 0x20000000;
      span();
      for (int32_t j = 0; j < 20; ++j) EXPECT_EQ(rig.at(3 + j, 0), d[j] < opacity ? 0x40 : 0xEE) << opacity << " " << j;
    }
  }
}

TEST_F(Textured, AffineDepthTestKeepsEqualAndNearerEntries) {
  SpanRig rig(16, 1);
  std::memset(rig.texture(), 5, 128 * 128);
  std::memset(rig.lit(), 0x40, kZtLitTableEntries);
  for (ZtSpanRoutine span : {zt_span_tex_gouraud_z8, zt_span_tex_dither_z8, zt_span_tex_dither_lit_z8}) {
    rig.fill(0xEE);
    // Pixel j (column 4 + j) keys 0x2000 + j; stored: one less (drawn), equal
    // (kept), one more (kept).
    for (int32_t j = 0; j < 9; ++j) rig.depth(4 + j, 0) = static_cast<uint16_t>(0x2000 + j + (j % 3) - 1);
    affine_row(rig, 4, 9, 0x800, 0x800);
    // Starting one row step early gives pixel 0 the key 0x2000. At j = 0 the stored 0x1FFF is
    // replaced; at j = 1 the stored 0x2001 equals the key and is kept.
    zt_span_state.depth = 0x20000000 - 0x10000;  // the row step comes first
    zt_span_state.depth_row_step = 0x10000;
    zt_span_state.depth_step = 0x10000;
    span();
    for (int32_t j = 0; j < 9; ++j) {
      const bool drawn = j % 3 == 0;
      EXPECT_EQ(rig.depth(4 + j, 0), drawn ? 0x2000 + j : 0x2000 + j + (j % 3) - 1) << j;
      // The plain texel span writes 5 and the other two write 0x40, so comparing with the
      // background serves for all three.
      EXPECT_NE(rig.at(4 + j, 0) == 0xEE, drawn) << j;
    }
  }
}

TEST_F(Textured, PerspectiveDepthTestedRasterisersDrawNothing) {
  SpanRig rig(32, 24);
  std::memset(rig.texture(), 5, 128 * 128);
  std::memset(rig.lit(), 0x40, kZtLitTableEntries);
  // With zero depths stored, a positive key would pass, so an empty frame shows that the
  // rasterisers themselves do not draw.
  rig.fill_depth(0);
  ZtVertex a = span_vertex(16, 0.5, 1.0f, 0x3000, 0x4000, 0x80000);
  ZtVertex b = span_vertex(0.5, 23, 6.0f, 0x20000, 0x8000, 0x100000);
  ZtVertex c = span_vertex(31, 18, 2.0f, 0x9000, 0x30000, 0x1F0000);
  for (Rasteriser r : {zt_tri_tex_persp_z8, zt_tri_tex_persp_lit_z8, zt_tri_tex_persp_dither_z8,
                       zt_tri_tex_persp_dither_lit_z8, zt_tri_tex_persp_gouraud_z8, zt_tri_tex_affine_lit_z8}) {
    SpanTestPolygon polygon({&a, &b, &c}, rig.texture(), 0, 0x100000);
    r(polygon.get(), &a, &b, &c);
  }
  EXPECT_EQ(rig.frame(), std::vector<uint8_t>(32 * 24, 0xEE));
  EXPECT_EQ(rig.depths(), std::vector<uint16_t>(32 * 24, 0));
  // The drawing variants do draw, and set depths where they draw.
  SpanTestPolygon polygon({&a, &b, &c}, rig.texture(), 0, 0x100000, 200);
  zt_tri_tex_affine_gouraud_opacity_z8(polygon.get(), &a, &b, &c);
  const std::vector<uint8_t> f = rig.frame();
  EXPECT_GT(std::count(f.begin(), f.end(), uint8_t{0x40}), 100);
  const std::vector<uint16_t> z = rig.depths();
  // A pixel must get both a colour and a depth or neither, so the untouched counts of the two
  // buffers have to agree.
  EXPECT_EQ(std::count(z.begin(), z.end(), uint16_t{0}), std::count(f.begin(), f.end(), uint8_t{0xEE}));
}

TEST_F(Textured, ZeroOpacityDrawsNothing) {
  SpanRig rig(32, 24);
  std::memset(rig.texture(), 5, 128 * 128);
  std::memset(rig.lit(), 0x40, kZtLitTableEntries);
  ZtVertex a = span_vertex(16, 0.5, 1.0f), b = span_vertex(0.5, 23, 6.0f), c = span_vertex(31, 18, 2.0f);
  for (Rasteriser r : {zt_tri_tex_affine_gouraud_opacity8, zt_tri_tex_affine_gouraud_opacity_z8,
                       zt_tri_tex_persp_gouraud_opacity8, zt_tri_tex_persp_gouraud_opacity_z8}) {
    // The last argument is the opacity. No dither byte is below 0, so the door stays shut for
    // affine and perspective variants alike.
    SpanTestPolygon polygon({&a, &b, &c}, rig.texture(), 0, 0x100000, 0);
    r(polygon.get(), &a, &b, &c);
  }
  EXPECT_EQ(rig.frame(), std::vector<uint8_t>(32 * 24, 0xEE));
}

TEST_F(Textured, NothingIsDrawnWithoutTheTablesItReads) {
  SpanRig rig(16, 16);
  std::memset(rig.texture(), 5, 128 * 128);
  ZtVertex a = span_vertex(8, 0.5, 1.0f), b = span_vertex(0.5, 15, 2.0f), c = span_vertex(15, 12, 1.5f);
  SpanTestPolygon polygon({&a, &b, &c}, rig.texture());
  zt_lit_texture_table = nullptr;
  for (Rasteriser r : {zt_tri_tex_dither_lit8, zt_tri_tex_affine_gouraud8, zt_tri_tex_persp_lit8,
                       zt_tri_tex_persp_dither_lit8, zt_tri_tex_persp_gouraud8}) {
    r(polygon.get(), &a, &b, &c);
  }
  zt_dos_depth_buffer.entries = nullptr;
  rig.install();
  // Cleared again after install(), so that the depth entries are what this group of rasterisers
  // lacks.
  zt_dos_depth_buffer.entries = nullptr;
  for (Rasteriser r : {zt_tri_tex_dither_z8, zt_tri_tex_affine_gouraud_z8, zt_tri_tex_persp_gouraud_opacity_z8}) {
    r(polygon.get(), &a, &b, &c);
  }
  // Without a texture the renderers must return before a rasteriser reads a texel.
  SpanTestPolygon bare({&a, &b, &c}, nullptr);
  zt_poly_textured_facet8(bare.get(), 0);
  zt_poly_textured_vertex8(bare.get(), 0);
  EXPECT_EQ(rig.frame(), std::vector<uint8_t>(256, 0xEE));
  // The tables are globals that outlive this test, so the rig's are put back after being cleared.
  rig.install();
}

}  // namespace
