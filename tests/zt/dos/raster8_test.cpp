// The 8-bit rasterisers, driven directly with hand-made polygons on a small
// frame buffer whose margins are filled with canary bytes.
//
// Tables are synthetic so that a pixel tells what was looked up: shade
// table entry i = 1 + i % 251, lit-texture entry (r, t) = r, and textures
// whose texel names its column. Expected masks are written out by hand from
// the rules; the random cases compare against a slow reference written
// straight from the rules (closed forms and plain divisions, no tables).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "zt/core/camera.h"
#include "zt/core/device.h"
#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/raster.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"
#include "zt/dos/colour.h"
#include "zt/dos/dos_device.h"
#include "zt/dos/raster8.h"
#include "zt/dos/renderers.h"
#include "zt/dos/span_state.h"
#include "zt/dos/textured_variants.h"

namespace {

// Fills the raster before drawing, so a pixel that still holds it counts as untouched. A renderer
// writing 0xEE itself would be missed by the helpers below: shade entry 237, for instance, has
// exactly this value.
constexpr uint8_t kSentinel = 0xEE;
constexpr uint8_t kCanary = 0xCC;
// Width in pixels of the canary frame on all four sides. A 24 x 16 raster therefore gets a stride
// of 24 + 32 = 56 bytes and 16 + 32 = 48 rows, and a write up to 16 pixels outside still lands in
// memory the test owns.
constexpr int32_t kMargin = 16;

// Converts to 16.16 fixed point, rounded to the nearest step: 2.5 gives 163840. Shades use the
// same format, so fx(12) is also shade level 12.0.
int32_t fx(double pixels) { return static_cast<int32_t>(std::lrint(pixels * 65536.0)); }

// Values run from 1 to 251, so no entry is 0. The cycle is longer than a 32-colour ramp, which
// makes the entries of one ramp distinct and tells a neighbouring ramp apart.
uint8_t shade_entry(int32_t i) { return static_cast<uint8_t>(1 + i % 251); }

// A 256-aligned block, as the colour model keeps its tables.
struct AlignedTable {
  std::vector<uint8_t> block;
  uint8_t* table = nullptr;
  // Asks for 256 spare bytes so that n bytes remain after table has moved up to a multiple of 256.
  // The table points into the block, so a copy of this object would still refer to the original's
  // memory.
  explicit AlignedTable(size_t n) : block(n + 256) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(block.data());
    // An address ending in 0x10 moves up by 240; an aligned one gives 256, which the outer mask
    // turns into 0.
    table = block.data() + ((256 - (p & 255)) & 255);
  }
};

// A polygon record with room for its vertex pointers.
class TestPolygon {
 public:
  // Allocates the record and its trailing pointer array as one block. The vertices are borrowed
  // and must outlive the polygon. The shade is the facet shade in 16.16, and the count is stored
  // in one byte, so at most 255 vertices fit.
  TestPolygon(ZtMaterial* material, std::vector<ZtVertex*> vertices, int32_t shade = 0)
      : storage_(new unsigned char[sizeof(ZtPolygon) + vertices.size() * sizeof(ZtVertex*)]) {
    polygon_ = new (storage_.get()) ZtPolygon();
    polygon_->material = material;
    polygon_->shade[0] = shade;
    polygon_->vertexCount = static_cast<uint8_t>(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) polygon_->vertices[i] = vertices[i];
  }
  ZtPolygon* get() { return polygon_; }

 private:
  std::unique_ptr<unsigned char[]> storage_;
  ZtPolygon* polygon_;
};

// The position is in pixels and converted here, while shade, u and v are already 16.16. The
// remaining fields stay zero, so a vertex carries no outcode and depth 0 until a test sets them.
ZtVertex vertex_at(double x, double y, int32_t shade = 0, int32_t u = 0, int32_t v = 0) {
  ZtVertex vertex{};
  vertex.screenX = fx(x);
  vertex.screenY = fx(y);
  vertex.shade[0] = shade;
  vertex.u = u;
  vertex.v = v;
  return vertex;
}

// The frame buffer, tables and camera-update state of one test.
class RasterRig : public ::testing::Test {
 protected:
  // The renderers read their tables through globals, so the old pointers are kept here and put
  // back in TearDown.
  void SetUp() override {
    saved_shade_ = zt_shade_table;
    saved_lit_ = zt_lit_texture_table;
    saved_slope_ = zt_slope_table;
    for (int32_t i = 0; i < kZtShadeTableEntries; ++i) shade_.table[i] = shade_entry(i);
    for (int32_t r = 0; r < 32; ++r) {
      for (int32_t t = 0; t < 256; ++t) lit_.table[r * 256 + t] = static_cast<uint8_t>(r);
    }
    // The storage has to be in place before the build call, which fills the table through the
    // global pointer.
    slope_.assign(kZtSlopeTableBytes / 4, 0);
    zt_slope_table = slope_.data();
    zt_slope_table_build();
    zt_shade_table = shade_.table;
    zt_lit_texture_table = lit_.table;
    // The raster comes first, because set_viewport takes row addresses from its buffer.
    make_raster(24, 16);
    set_viewport(0, 0, 24, 16);
    material_.colour = 0;
    material_.opacity = 255;
  }
  void TearDown() override {
    // Runs after every test of this rig, so a write into the margin fails a test even if its own
    // checks do not look there.
    EXPECT_TRUE(canaries_intact());
    zt_shade_table = saved_shade_;
    zt_lit_texture_table = saved_lit_;
    zt_slope_table = saved_slope_;
    // The row table belongs to this fixture, so the global must not keep pointing at it.
    zt_row_table = nullptr;
  }

  void make_raster(int32_t width, int32_t height) {
    raster_width_ = width;
    raster_height_ = height;
    stride_ = width + 2 * kMargin;
    // Replacing the contents may move the buffer, which makes the row pointers of an earlier
    // viewport stale: call set_viewport again after this.
    pixels_.assign(static_cast<size_t>(stride_) * (height + 2 * kMargin), kCanary);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) at(x, y) = kSentinel;
    }
  }
  // The viewport (x, y, width, height) inside the raster, begun as a camera
  // update of a perspective camera.
  void set_viewport(int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t projection = kZtProjectionPerspective) {
    view_x_ = x;
    view_y_ = y;
    // One pointer more than there are rows: the last one names the row below the viewport, where a
    // span routine's address stands after the final row.
    rows_.resize(height + 1);
    for (int32_t i = 0; i <= height; ++i) rows_[i] = &pixels_[pixel_offset(x, y + i)];
    raster_ = ZtRaster{};
    raster_.width = raster_width_;
    raster_.height = raster_height_;
    raster_.depth = 8;
    raster_.stride = stride_;
    camera_ = ZtCamera{};
    camera_.raster = &raster_;
    // The renderers take their pixel addresses from this row table; the pixels member of raster_
    // is left null.
    camera_.deviceData = reinterpret_cast<ZtUserData>(rows_.data());
    camera_.viewportX = x;
    camera_.viewportY = y;
    camera_.viewportWidth = width;
    camera_.viewportHeight = height;
    camera_.projection = projection;
    zt_dos_begin_update(&camera_);
  }
  // Coordinates may be negative down to the margin. With a 24 x 16 raster, (0, 0) is at 16 * 56 +
  // 16 = 912.
  size_t pixel_offset(int32_t x, int32_t y) const {
    return static_cast<size_t>(kMargin + y) * stride_ + kMargin + x;
  }
  // Raster pixel (x, y).
  uint8_t& at(int32_t x, int32_t y) { return pixels_[pixel_offset(x, y)]; }
  // Viewport pixel (x, y).
  uint8_t& view(int32_t x, int32_t y) { return at(view_x_ + x, view_y_ + y); }
  // Resets the inside and leaves the canaries alone, so damage done in an earlier case of a loop
  // is still found in TearDown.
  void clear() {
    for (int32_t y = 0; y < raster_height_; ++y) {
      for (int32_t x = 0; x < raster_width_; ++x) at(x, y) = kSentinel;
    }
  }
  // Rows 0..height-1 of the viewport's top-left width columns: '#' drawn,
  // '.' untouched.
  std::string mask(int32_t width, int32_t height) {
    std::string s;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) s += view(x, y) == kSentinel ? '.' : '#';
      s += '\n';
    }
    return s;
  }
  // Counts over the whole raster, so pixels outside the viewport but inside the raster are
  // included.
  int32_t drawn_count() {
    int32_t n = 0;
    for (int32_t y = 0; y < raster_height_; ++y) {
      for (int32_t x = 0; x < raster_width_; ++x) n += at(x, y) != kSentinel;
    }
    return n;
  }
  bool canaries_intact() {
    for (int32_t y = -kMargin; y < raster_height_ + kMargin; ++y) {
      for (int32_t x = -kMargin; x < raster_width_ + kMargin; ++x) {
        const bool inside = x >= 0 && y >= 0 && x < raster_width_ && y < raster_height_;
        if (!inside && pixels_[static_cast<size_t>(kMargin + y) * stride_ + kMargin + x] != kCanary) {
          return false;
        }
      }
    }
    return true;
  }
  // Rows are packed without margins: pixel (x, y) is at y * width + x, the layout the reference
  // images use.
  std::vector<uint8_t> raster_bytes() {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < raster_height_; ++y) {
      for (int32_t x = 0; x < raster_width_; ++x) out.push_back(at(x, y));
    }
    return out;
  }

  // One row of a span routine from viewport column x0 up to x1 on row y.
  void one_row(int32_t y, int32_t x0, int32_t x1) {
    ZtSpanState& st = zt_span_state;
    // Whole columns in 16.16. With both steps zero the span stays a rectangle, so a test can raise
    // row_count afterwards and get more rows of the same extent.
    st.left_x = x0 << 16;
    st.right_x = x1 << 16;
    st.left_x_step = 0;
    st.right_x_step = 0;
    st.row_count = 1;
    st.row_addr = rows_[y];
    st.row_stride = stride_;
    // Indexed by the row inside the viewport; zt_dither_row_pos already includes the viewport's
    // own offset on the raster.
    st.dither_row = zt_dither_row_pos[y & 7];
    st.dither_col = zt_dither_col_pos;
  }

  AlignedTable shade_{kZtShadeTableEntries};
  AlignedTable lit_{kZtLitTableEntries};
  std::vector<int32_t> slope_;
  std::vector<uint8_t> pixels_;
  // Points into pixels_, at the viewport's left column.
  std::vector<uint8_t*> rows_;
  int32_t raster_width_ = 0;
  int32_t raster_height_ = 0;
  int32_t stride_ = 0;
  int32_t view_x_ = 0;
  int32_t view_y_ = 0;
  ZtRaster raster_{};
  ZtCamera camera_{};
  ZtMaterial material_{};

 private:
  uint8_t* saved_shade_ = nullptr;
  uint8_t* saved_lit_ = nullptr;
  int32_t* saved_slope_ = nullptr;
};

// ---------------------------------------------------------------------------
// Edge walk.

struct MaskCase {
  const char* name;
  double x[3];
  double y[3];
  const char* mask;  // 10 columns by 6 rows
};

using EdgeWalk = RasterRig;

// A row is drawn with the edge positions one row further down, from the truncated left column up
// to but not including the right one. The walk expects A, B, C with B on the left side; the
// reverse order draws nothing.
TEST_F(EdgeWalk, FlatTrianglesCoverTheRowsAndColumnsOfTheRowConvention) {
  // In the first case the left edge moves by -1/5 column a row and the right one by 4. Row 0 uses
  // 0.8 and 5, so columns 0 to 4; row 1 uses 0.6 and 9. At C the right edge turns to -3 a row,
  // giving 6, 3 and 0, so row 4 is empty.
  const MaskCase cases[] = {
      {"general, B below C", {1, 0, 9}, {0, 5, 2},
       "#####.....\n"
       "#########.\n"
       "######....\n"
       "###.......\n"
       "..........\n"
       "..........\n"},
      {"general, B and C on one row", {2, 0, 6}, {0, 4, 4},
       ".##.......\n"
       ".###......\n"
       "#####.....\n"
       "######....\n"
       "..........\n"
       "..........\n"},
      {"flat top", {5, 0, 3}, {0, 0, 3},
       ".###......\n"
       "..#.......\n"
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"},
      {"A and C on the top row", {0, 3, 6}, {0, 4, 0},
       "#####.....\n"
       ".###......\n"
       "..#.......\n"
       "..........\n"
       "..........\n"
       "..........\n"},
      // Two rows: only row y, with the extents at row y + 1.
      {"two rows, single top vertex", {3, 1, 6}, {0, 1, 1},
       ".#####....\n"
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"},
      {"two rows, flat top", {5, 0, 3}, {0, 0, 1},
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"},
      {"clockwise", {1, 9, 0}, {0, 2, 5},
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"},
      {"one row", {0, 9, 4}, {2.0, 2.5, 2.9},
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"
       "..........\n"},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    ZtVertex v[3];
    for (int32_t i = 0; i < 3; ++i) v[i] = vertex_at(c.x[i], c.y[i]);
    TestPolygon polygon(&material_, {&v[0], &v[1], &v[2]});
    zt_poly_flat8(polygon.get(), 0);
    EXPECT_EQ(mask(10, 6), c.mask);
  }
}

// The walk looks for the top vertex itself and keeps the cyclic order, so starting the list at
// another of the three vertices must not change a pixel.
TEST_F(EdgeWalk, RotationKeepsTheCyclicOrderWhicheverVertexComesFirst) {
  // Taken from the fresh raster: an all-dots picture that the final check compares with, so three
  // equally empty results cannot pass.
  const std::string expected = mask(10, 6);  // nothing yet
  ZtVertex a = vertex_at(1, 0), b = vertex_at(0, 5), c = vertex_at(9, 2);
  ZtVertex* orders[3][3] = {{&a, &b, &c}, {&b, &c, &a}, {&c, &a, &b}};
  std::string first;
  for (auto& order : orders) {
    clear();
    TestPolygon polygon(&material_, {order[0], order[1], order[2]});
    zt_poly_flat8(polygon.get(), 0);
    if (first.empty()) first = mask(10, 6);
    EXPECT_EQ(mask(10, 6), first);
  }
  EXPECT_NE(first, expected);
}

// A is (4, 0), B (0, 2) and C (8, 6). The left edge is replaced at B after two rows, while the
// right edge from A to C spans all six and has to keep its running position.
TEST_F(EdgeWalk, SecondTrapezoidRestartsOnlyTheReplacedEdge) {
  // Record what each span call receives.
  struct Call {
    int32_t left_x, left_x_step, right_x, right_x_step, row_count;
  };
  // Static so that the lambda needs no capture and can be passed as a plain function. It outlives
  // the test body, hence the clear() that follows.
  static std::vector<Call> calls;
  calls.clear();
  auto record = [] {
    const ZtSpanState& st = zt_span_state;
    calls.push_back({st.left_x, st.left_x_step, st.right_x, st.right_x_step, st.row_count});
    // Leave the edges advanced as a span routine does.
    zt_span_state.left_x += st.left_x_step * st.row_count;
    zt_span_state.right_x += st.right_x_step * st.row_count;
  };
  ZtVertex a = vertex_at(4, 0), b = vertex_at(0, 2), c = vertex_at(8, 6);
  zt_tri_walk(&a, &b, &c, nullptr, 0, record);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].left_x, 4 << 16);
  EXPECT_EQ(calls[0].left_x_step, -2 << 16);  // -4 columns over 2 rows
  EXPECT_EQ(calls[0].right_x, 4 << 16);
  EXPECT_EQ(calls[0].right_x_step, (4 << 16) / 6);
  EXPECT_EQ(calls[0].row_count, 2);
  EXPECT_EQ(calls[1].left_x, 0);  // restarted at B
  EXPECT_EQ(calls[1].left_x_step, (8 << 16) / 4);
  // One row adds 262144 / 6 = 43690 with the fraction cut off, so two rows reach 349524 where the
  // exact value is 349525.3. A recomputed edge would not show this small loss.
  EXPECT_EQ(calls[1].right_x, (4 << 16) + 2 * ((4 << 16) / 6));  // went on
  EXPECT_EQ(calls[1].right_x_step, (4 << 16) / 6);
  EXPECT_EQ(calls[1].row_count, 4);
}

// The fan is emitted from its last triangle back to the first, so triangle 012 is painted last.
// The side word 0x10000 swaps the second and third vertex of a triangle, which turns the winding
// round for a back face.
TEST_F(EdgeWalk, FanDrawsTheLastTriangleFirstAndReversesTheBack) {
  static std::vector<std::string> seen;
  static ZtVertex* base;
  ZtVertex v[5];
  for (int32_t i = 0; i < 5; ++i) v[i] = vertex_at(i, i);
  base = v;
  auto record = [](ZtPolygon*, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
    seen.push_back(std::to_string(a - base) + std::to_string(b - base) + std::to_string(c - base));
  };
  TestPolygon quad(&material_, {&v[0], &v[1], &v[2], &v[3]});
  TestPolygon pentagon(&material_, {&v[0], &v[1], &v[2], &v[3], &v[4]});
  struct Case {
    ZtPolygon* polygon;
    int32_t side;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {quad.get(), 0, {"023", "012"}},
      {quad.get(), 0x10000, {"032", "021"}},
      {pentagon.get(), 0, {"034", "023", "012"}},
  };
  for (const Case& c : cases) {
    seen.clear();
    zt_fan_draw(c.polygon, c.side, record);
    EXPECT_EQ(seen, c.expected);
  }
}

TEST_F(EdgeWalk, TwoSidedBackFaceDrawsLikeItsFront) {
  // A quad wound clockwise on the screen: its front draws nothing, its back
  // (reversed fan) draws the square.
  ZtVertex v[4] = {vertex_at(1, 1), vertex_at(5, 1), vertex_at(5, 4), vertex_at(1, 4)};
  TestPolygon quad(&material_, {&v[0], &v[1], &v[2], &v[3]});
  zt_poly_flat8(quad.get(), 0);
  EXPECT_EQ(drawn_count(), 0);
  zt_poly_flat8(quad.get(), 0x10000);
  // Corners at columns 1 and 5 and rows 1 and 4 give columns 1 to 4 and rows 1 to 3. The two
  // triangles share the diagonal with its truncated step of 87381, so in the third row one ends
  // before column 4 and the other starts there, with no gap or overlap.
  EXPECT_EQ(mask(7, 5),
            ".......\n"
            ".####..\n"
            ".####..\n"
            ".####..\n"
            ".......\n");
}

// ---------------------------------------------------------------------------
// Tables and arithmetic.

TEST(SlopeTable, EveryEntryIsTheTruncatedQuotient) {
  // Sized in 32-bit entries. Row r stands for a column difference of r - 32 and entry i for a
  // count of i rows, so -5 over 3 sits in row 27 at entry 3. Entry 0 would be a division by zero
  // and is not checked.
  std::vector<int32_t> table(kZtSlopeTableBytes / 4, 0);
  int32_t* saved = zt_slope_table;
  zt_slope_table = table.data();
  zt_slope_table_build();
  for (int32_t r = 0; r <= 64; ++r) {
    for (int32_t i = 1; i < 32; ++i) {
      EXPECT_EQ(table[r * 32 + i], static_cast<int32_t>(int64_t{r - 32} * 65536 / i)) << r << " " << i;
    }
  }
  EXPECT_EQ(table[(-5 + 32) * 32 + 3], -109226);  // toward zero, not -109227
  EXPECT_EQ(table[(7 + 32) * 32 + 3], 152917);
  // Every form of the edge step gives the table's value.
  for (int32_t dx = -40; dx <= 40; ++dx) {
    // Both ranges go past what the table holds, -32 to 32 over 1 to 31, so steps that cannot be
    // looked up are compared too.
    for (int32_t dy = 1; dy <= 40; ++dy) {
      EXPECT_EQ(zt_edge_x_step(dx, dy), static_cast<int32_t>(int64_t{dx} * 65536 / dy)) << dx << " " << dy;
    }
  }
  // Without a table the step must still come out the same.
  zt_slope_table = nullptr;
  EXPECT_EQ(zt_edge_x_step(-5, 3), -109226);
  zt_slope_table = saved;
}

TEST(InterpolationStep, FollowsTheDivisionRule) {
  struct Case {
    int32_t diff, n, expected;
  };
  // A count of 2 rounds down, so -9 becomes -5, while -10 over 3 is cut toward zero to -3. A count
  // of 0 gives 0 instead of dividing.
  const Case cases[] = {
      {0, 7, 0}, {-9, 1, -9}, {-9, 2, -5},  // an arithmetic shift rounds toward minus infinity
      {9, 2, 4}, {-10, 3, -3}, {10, 3, 3}, {5, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(zt_interp_step(c.diff, c.n), c.expected) << c.diff << "/" << c.n;
}

TEST(FixDiv, DividesIn16Point16AndSaturates) {
  // A zero numerator takes precedence over a zero divisor. 32768 over 1 would be 2^31, one more
  // than fits, so it saturates; -32768 over 1 is exactly INT32_MIN, and 32767 over 1 is the
  // largest whole quotient that fits.
  EXPECT_EQ(zt_fixdiv(0, 0), 0);
  EXPECT_EQ(zt_fixdiv(100, 7), 100 * 65536 / 7);
  EXPECT_EQ(zt_fixdiv(-100, 7), -100 * 65536 / 7);
  EXPECT_EQ(zt_fixdiv(1 << 15, 1), INT32_MAX);
  EXPECT_EQ(zt_fixdiv(-(1 << 15), 1), INT32_MIN);
  EXPECT_EQ(zt_fixdiv(5, 0), INT32_MAX);
  EXPECT_EQ(zt_fixdiv((1 << 15) - 1, 1), ((1 << 15) - 1) * 65536);
}

TEST(TriangleOrientation, ComparesTheDepthSlopesOfTheRows) {
  struct Case {
    int32_t y[3];
    uint32_t d[3];
    int32_t expected;
  };
  // The cases fit the comparison (d1 - d0) * (y2 - y1) >= (d2 - d1) * (y1 - y0): the second gives
  // 50 against 60 and so 0, the third 60 against 40 and so 1. The last one has products beyond 32
  // bits.
  const Case cases[] = {
      {{0, 10, 20}, {0, 5, 10}, 1},  // both products are 50
      {{0, 10, 20}, {0, 5, 11}, 0},
      {{0, 10, 20}, {0, 6, 10}, 1},
      {{0, 0x10000, 0x20000}, {0x1000000, 0x7FFFFF00, 0x1000000}, 1},
  };
  for (const Case& c : cases) {
    ZtVertex v[3]{};
    for (int32_t i = 0; i < 3; ++i) {
      v[i].screenY = c.y[i];
      v[i].depth = c.d[i];
    }
    EXPECT_EQ(zt_triangle_orientation(&v[0], &v[1], &v[2]), c.expected);
  }
}

TEST(PolygonFacingTest, ZeroAreaCountsAsFacing) {
  ZtMaterial material{};
  // Screen y grows downwards, so (0, 0), (0, 5), (5, 5) runs counter-clockwise as seen. The
  // reverse order faces away, and three points on one line count as facing.
  ZtVertex ccw[3] = {vertex_at(0, 0), vertex_at(0, 5), vertex_at(5, 5)};
  ZtVertex cw[3] = {vertex_at(0, 0), vertex_at(5, 5), vertex_at(0, 5)};
  ZtVertex flat[3] = {vertex_at(0, 0), vertex_at(2, 2), vertex_at(4, 4)};
  TestPolygon a(&material, {&ccw[0], &ccw[1], &ccw[2]});
  TestPolygon b(&material, {&cw[0], &cw[1], &cw[2]});
  TestPolygon c(&material, {&flat[0], &flat[1], &flat[2]});
  EXPECT_EQ(zt_polygon_facing_test(a.get()), 1);
  EXPECT_EQ(zt_polygon_facing_test(b.get()), 0);
  EXPECT_EQ(zt_polygon_facing_test(c.get()), 1);
}

TEST(DitherTables, LeftToRightTablesAreOneCycleOfTheStep) {
  // The second eight entries repeat the first, so a pointer set to a phase of 0 to 7 can still be
  // indexed by 0 to 7: the furthest read is entry 14. Stepping with d ^ (d >> 6) also returns to
  // the start after eight pixels.
  for (const uint32_t* table : {zt_dither_col_table, zt_dither_row_table}) {
    for (int32_t k = 0; k < 8; ++k) {
      EXPECT_EQ(table[k], table[k + 8]);
      EXPECT_EQ(table[k] ^ (table[k] >> 6), table[(k + 1) & 7]) << k;
    }
  }
  for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(zt_dither_row_table_rtl[k], zt_dither_row_table[k]);
}

// ---------------------------------------------------------------------------
// Renderer install and begin-update.

TEST(RendererInstall, FillsTheTableAtDepth8) {
  // The marker fills every slot first, so a slot that still holds it afterwards shows that the
  // install left that type alone.
  static int32_t marker_calls = 0;
  auto marker = [](ZtPolygon*, int32_t) -> int32_t { return ++marker_calls; };
  ZtDevice device{};
  for (int32_t t = 0; t < kZtRenderTypeCount; ++t) device.renderers[t] = device.depthRenderers[t] = marker;
  device.depth = 8;
  ASSERT_EQ(zt_dos_device_renderers_install(&device, 0), 1);
  struct Slot {
    int32_t type;
    ZtRenderer renderer;
  };
  // Types 5, 9, 15, 22 and 23 get the routine that draws nothing. Type 4 takes the closed outline
  // and type 8 the open one.
  const Slot slots[] = {
      {0, zt_draw_points_facet8}, {1, zt_draw_points_vertex8}, {4, zt_draw_outline8}, {5, null_routine},
      {8, zt_draw_polyline8},     {9, null_routine},           {12, zt_poly_flat8},   {13, zt_poly_gouraud8},
      {14, zt_poly_stipple8},     {15, null_routine},          {22, null_routine},    {23, null_routine},
  };
  for (const Slot& s : slots) {
    EXPECT_EQ(device.renderers[s.type], s.renderer) << s.type;
    // With the second argument 0 both banks hold the same routines, so it does not matter which of
    // them is used for drawing.
    EXPECT_EQ(device.depthRenderers[s.type], s.renderer) << s.type;
  }
  for (int32_t t : {2, 3, 6, 7, 10, 11, 16, 19, 24, 63}) EXPECT_EQ(device.renderers[t], marker) << t;
  ASSERT_NE(device.depthClearRect, nullptr);

  // Depth buffer on: the second bank draws nothing in every slot of the table.
  ASSERT_EQ(zt_dos_device_renderers_install(&device, 1), 1);
  for (const Slot& s : slots) {
    EXPECT_EQ(device.renderers[s.type], s.renderer) << s.type;
    EXPECT_EQ(device.depthRenderers[s.type], null_routine) << s.type;
  }
  // Type 20 is silenced in the depth bank as well, while slot 63 keeps its marker because the
  // install does not touch it.
  EXPECT_EQ(device.depthRenderers[20], null_routine);
  EXPECT_EQ(device.depthRenderers[63], marker);
}

// Depth 1 reports success and the other depths failure, yet in both cases the slots keep the
// marker, so a result of 1 does not prove that renderers are in place.
TEST(RendererInstall, OtherDepthsInstallNothing) {
  auto marker = [](ZtPolygon*, int32_t) -> int32_t { return 7; };
  for (int32_t depth : {1, 15, 16, 24, 32}) {
    ZtDevice device{};
    for (int32_t t = 0; t < kZtRenderTypeCount; ++t) device.renderers[t] = device.depthRenderers[t] = marker;
    device.depth = depth;
    EXPECT_EQ(zt_dos_device_renderers_install(&device, 0), depth == 1 ? 1 : 0) << depth;
    for (int32_t t = 0; t < kZtRenderTypeCount; ++t) {
      EXPECT_EQ(device.renderers[t], marker);
      EXPECT_EQ(device.depthRenderers[t], marker);
    }
  }
}

using BeginUpdate = RasterRig;

TEST_F(BeginUpdate, SetsLimitsMaskAndDitherPhase) {
  // The viewport origin sets the dither phase by its low three bits: 11 & 7 = 3 and 5 & 7 = 5. A
  // parallel camera gives mode mask 5, which lacks the bit of value 2 that the perspective one has
  // below.
  set_viewport(11, 5, 9, 7, kZtProjectionParallel);
  EXPECT_EQ(zt_row_table, rows_.data());
  EXPECT_EQ(zt_row_stride, stride_);
  EXPECT_EQ(zt_view_limit_x, 9 << 16);
  EXPECT_EQ(zt_view_limit_y, 7 << 16);
  EXPECT_EQ(zt_tex_mode_mask, 5);
  EXPECT_EQ(zt_dither_col_pos, zt_dither_col_table + 3);
  EXPECT_EQ(zt_dither_col_pos_rtl, zt_dither_col_table_rtl + 3);
  EXPECT_EQ(zt_dither_row_pos, zt_dither_row_table + 5);
  EXPECT_EQ(zt_dither_row_pos_rtl, zt_dither_row_table_rtl + 5);
  EXPECT_EQ(zt_span_state.dither_col, zt_dither_col_pos);
  EXPECT_EQ(zt_span_state.dither_col_rtl, zt_dither_col_pos_rtl);
  set_viewport(0, 0, 9, 7, kZtProjectionPerspective);
  EXPECT_EQ(zt_tex_mode_mask, 7);
}

// ---------------------------------------------------------------------------
// Colours and dither.

using FlatColour = RasterRig;

TEST_F(FlatColour, LevelKIsRampColourKOnEvenAndOddRows) {
  struct Case {
    uint32_t colour;
    int32_t shade;
    int32_t index;
  };
  // An index is the ramp's start, colour & 0xFFE0, plus the whole level. Ramps with bit 0x20 set
  // are read in reverse, so shade 12 in ramp 0x20 reads 32 + (31 - 12) = 51. Starts beyond 4608
  // are held at 4608, where level 31 is 4639.
  const Case cases[] = {
      {0x0000, 0, 0},          {0x0000, fx(31), 31},       {0x0000, fx(12.7), 12},
      {0x0020, fx(31), 32},    {0x0020, 0, 63},            {0x0020, fx(12), 32 + 19},
      {0xF8000040, fx(5), 69},  // the high half (RGB) does not take part
      {0x1200, fx(31), 4639},  // grey ramp
      {0x0000, fx(-3), 0},     {0x0000, fx(40), 31},       // shades clamped to 0..31.0
      {0xFFFF, fx(31), 4639},  // an index past the table reads the grey row
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zt_flat_colour(c.colour, c.shade), shade_entry(c.index)) << std::hex << c.colour;
  }
}

using Dither = RasterRig;

TEST_F(Dither, FirstBytesOfASpanAtPhaseZero) {
  // Pixel j of a one-row screen door is drawn exactly when its dither byte
  // is below the opacity: opacity b hides it, b + 1 shows it.
  const int32_t bytes[8] = {1, 129, 35, 163, 9, 137, 43, 171};
  // The eight thresholds above alternate between below and above 128, which is what makes half
  // opacity a pattern of every other pixel.
  zt_span_state.colour = 7;
  for (int32_t j = 0; j < 8; ++j) {
    for (int32_t delta : {0, 1}) {
      clear();
      one_row(0, 0, 8);
      zt_span_state.opacity = bytes[j] + delta;
      zt_span_stipple8();
      EXPECT_EQ(view(j, 0) == 7, delta == 1) << j;
    }
  }
}

TEST_F(Dither, EightRowsOfPhaseZeroHoldSixtyFourDistinctThresholds) {
  // An 8 x 8 block drawn at every opacity: each step of the opacity shows
  // at most one more pixel, and 255 shows them all.
  int32_t previous = 0;
  zt_span_state.colour = 7;
  // Growth of at most one per step means that no two of the 64 pixels share a threshold. Since 255
  // already shows the full block, the highest threshold is at most 254.
  for (int32_t opacity = 0; opacity <= 256; ++opacity) {
    clear();
    one_row(0, 0, 8);
    // Overrides the single row set by one_row; the routine moves on through the dither rows
    // itself.
    zt_span_state.row_count = 8;
    zt_span_state.opacity = opacity;
    zt_span_stipple8();
    const int32_t count = drawn_count();
    EXPECT_LE(count - previous, 1) << opacity;
    if (opacity == 0) {
      EXPECT_EQ(count, 0);
    }
    if (opacity == 255) {
      EXPECT_EQ(count, 64);
    }
    previous = count;
  }
}

TEST_F(Dither, GouraudHalfLevelAlternatesWithTheDither) {
  clear();
  one_row(0, 0, 8);
  ZtSpanState& st = zt_span_state;
  // The dither byte is added to the 8.8 shade and the high byte is the level: 0x80 + 1 stays at
  // level 0, 0x80 + 129 = 0x101 reaches level 1. Bytes below and above 128 alternate along the
  // row, and so do the colours.
  st.shade = 0x80;  // 0.5
  st.shade_row_step = 0;
  st.shade_step = 0;
  st.shade_row = shade_.table;
  st.shade_min = 0;
  st.shade_max = 0x1F00;
  zt_span_gouraud8();
  for (int32_t j = 0; j < 8; ++j) EXPECT_EQ(view(j, 0), shade_entry(j & 1)) << j;
  // The routine leaves its addresses on the next row, so that the second trapezoid of a triangle
  // can go on from there.
  EXPECT_EQ(st.row_addr, rows_[1]);
  EXPECT_EQ(st.dither_row, zt_dither_row_table[1]);
}

using ScreenDoor = RasterRig;

TEST_F(ScreenDoor, HalfOpacityDrawsEveryOtherPixelOfTheFirstRow) {
  one_row(0, 0, 8);
  zt_span_state.colour = 7;
  zt_span_state.opacity = 128;
  zt_span_stipple8();
  // The row's thresholds 1, 129, 35, 163, 9, 137, 43, 171 are below 128 at the even columns.
  EXPECT_EQ(mask(8, 1), "#.#.#.#.\n");
}

TEST_F(ScreenDoor, ZeroOpacityDrawsNothing) {
  material_.opacity = 0;
  ZtVertex v[3] = {vertex_at(1, 0), vertex_at(0, 9), vertex_at(20, 5)};
  TestPolygon polygon(&material_, {&v[0], &v[1], &v[2]});
  zt_poly_stipple8(polygon.get(), 0);
  EXPECT_EQ(drawn_count(), 0);
}

TEST_F(ScreenDoor, PatternIsAnchoredToTheRaster) {
  // This replaces the buffer of the 24 x 16 set-up, so nothing may be drawn before draw_at has set
  // a viewport.
  make_raster(40, 32);
  material_.opacity = 128;
  // One triangle at raster offset (px, py), drawn through a 24 x 16 viewport
  // at (vx, vy) (or the whole raster); returns the raster bytes.
  auto draw_at = [&](int32_t vx, int32_t vy, int32_t px, int32_t py, bool whole) {
    clear();
    // The vertices are relative to the viewport, so vx and vy are subtracted below to hold the
    // triangle still on the raster. The whole-raster viewport makes room for the moved triangles.
    set_viewport(vx, vy, whole ? 40 : 24, whole ? 32 : 16);
    // Inside every viewport below: raster x 8..24, y 8..16.
    ZtVertex v[3] = {vertex_at(9 + px - vx, 8 + py - vy), vertex_at(8 + px - vx, 16 + py - vy),
                     vertex_at(24 + px - vx, 12 + py - vy)};
    TestPolygon polygon(&material_, {&v[0], &v[1], &v[2]});
    zt_poly_stipple8(polygon.get(), 0);
    return raster_bytes();
  };
  const std::vector<uint8_t> home = draw_at(8, 8, 0, 0, false);
  EXPECT_GT(drawn_count(), 20);
  // The viewport moves, the triangle keeps its place: the same pixels.
  for (auto [vx, vy] : {std::pair{0, 0}, {0, 8}, {7, 8}, {8, 7}, {3, 5}}) {
    // Origins such as (7, 8) and (3, 5) have another dither phase than (8, 8), so a pattern
    // counted from the viewport's corner would fail here.
    EXPECT_EQ(draw_at(vx, vy, 0, 0, false), home) << vx << "," << vy;
  }
  // The triangle moves on the raster: by 8 the pattern moves with it, by 1
  // it changes.
  auto shifted_equal = [&](const std::vector<uint8_t>& moved, int32_t dx, int32_t dy) {
    // Compares each home pixel with the one dx, dy further on; the first dx columns and dy rows of
    // the moved image are not looked at.
    for (int32_t y = 0; y + dy < 32; ++y) {
      for (int32_t x = 0; x + dx < 40; ++x) {
        if (moved[(y + dy) * 40 + x + dx] != home[y * 40 + x]) return false;
      }
    }
    return true;
  };
  // Eight is the period of the dither in both directions. A move by 1 changes the phase, so the
  // holes fall on other pixels of the triangle.
  EXPECT_TRUE(shifted_equal(draw_at(0, 0, 8, 0, true), 8, 0));
  EXPECT_TRUE(shifted_equal(draw_at(0, 0, 0, 8, true), 0, 8));
  EXPECT_FALSE(shifted_equal(draw_at(0, 0, 1, 0, true), 1, 0));
  EXPECT_FALSE(shifted_equal(draw_at(0, 0, 0, 1, true), 0, 1));
}

using Gouraud = RasterRig;

TEST_F(Gouraud, EqualWholeShadesDrawOneColour) {
  // A whole level has no fraction, and a dither byte of at most 255 cannot carry into the next
  // level: 12 * 256 + 255 still has high byte 12. In ramp 0x20 the level is mirrored to 19, as in
  // zt_flat_colour.
  for (uint32_t colour : {0x0000u, 0x0020u, 0x1200u}) {
    clear();
    material_.colour = colour;
    ZtVertex v[3] = {vertex_at(1, 0, fx(12)), vertex_at(0, 9, fx(12)), vertex_at(20, 5, fx(12))};
    TestPolygon polygon(&material_, {&v[0], &v[1], &v[2]});
    zt_poly_gouraud8(polygon.get(), 0);
    const uint8_t expected = zt_flat_colour(colour, fx(12));
    int32_t drawn = 0;
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        if (view(x, y) == kSentinel) continue;
        ++drawn;
        EXPECT_EQ(view(x, y), expected) << x << "," << y;
      }
    }
    EXPECT_GT(drawn, 60);
  }
}

TEST_F(Gouraud, ShadesOutsideTheRangeStayInsideTheRow) {
  // Vertex shades below 0 and above 31.0, and steep ramps whose truncated
  // steps overshoot: every pixel is still one of the row's 32 colours.
  for (uint32_t colour : {0x0000u, 0x00E0u, 0x11E0u, 0x1200u}) {
    clear();
    material_.colour = colour;
    // The shades run from -5 to 40, so the ends have to be clamped at the vertices and the
    // interpolated values again along the span. Ramp 0x00E0 is the last of its 256-entry block,
    // where a level too high would leave the block.
    ZtVertex v[3] = {vertex_at(1, 0, fx(-5)), vertex_at(0, 15.9, fx(40)), vertex_at(23.5, 7, fx(31))};
    TestPolygon polygon(&material_, {&v[0], &v[1], &v[2]});
    zt_poly_gouraud8(polygon.get(), 0);
    const int32_t start = static_cast<int32_t>(colour & 0xFFE0);
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        const uint8_t p = view(x, y);
        if (p == kSentinel) continue;
        // Each of the ramp's 32 entries is accepted, because just the bounds matter here. Entry
        // 237, in ramp 0x00E0, equals the sentinel and is passed over above as untouched.
        bool inRow = false;
        for (int32_t level = 0; level < 32; ++level) inRow |= p == shade_entry(start + level);
        EXPECT_TRUE(inRow) << std::hex << colour << std::dec << " at " << x << "," << y;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Affine textures.

class AffineTexture : public RasterRig {
 protected:
  void SetUp() override {
    RasterRig::SetUp();
    // Texel (u, v) = 1 + u: the pixel tells the column sampled.
    texels_.resize(128 * 128);
    // Values run from 1 to 128, so no texel is the transparent 0, and a drawn pixel minus 1 is its
    // column.
    for (int32_t v = 0; v < 128; ++v) {
      for (int32_t u = 0; u < 128; ++u) texels_[v * 128 + u] = static_cast<uint8_t>(1 + u);
    }
    texture_ = ZtTexture{};
    // The texture borrows the vector's memory, so tests may change texels in place but must not
    // resize the vector.
    texture_.framePixels = texels_.data();
    material_.texture = &texture_;
  }
  // A triangle with one texture coordinate at every vertex.
  void draw_uniform(int32_t u, int32_t v, ZtTriangleRasteriser rasteriser, int32_t shade = 0) {
    ZtVertex p[3] = {vertex_at(1, 0, 0, u, v), vertex_at(0, 9, 0, u, v), vertex_at(20, 5, 0, u, v)};
    TestPolygon polygon(&material_, {&p[0], &p[1], &p[2]}, shade);
    // Goes through the fan as side 0, so the vertices have to be in the drawing order. The shade
    // reaches the lit rasteriser as the polygon's facet shade.
    zt_fan_draw(polygon.get(), 0, rasteriser);
  }
  // The one value every drawn pixel has, or -1.
  int32_t uniform_value() {
    int32_t value = -1;
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        if (view(x, y) == kSentinel) continue;
        // Two different values return -2, which no expected value matches, so a mixed picture
        // cannot pass for a uniform one.
        if (value >= 0 && view(x, y) != value) return -2;
        value = view(x, y);
      }
    }
    return value;
  }
  std::vector<uint8_t> texels_;
  ZtTexture texture_{};
};

TEST_F(AffineTexture, CoordinatesAddressTheFrameModuloOne) {
  struct Case {
    int32_t u;
    int32_t column;
  };
  // The fraction of u selects one of 128 columns: 0x14000 is 1.25 and gives 0.25 * 128 = 32, the
  // same as 0x4000. 0x2FF00 has the fraction 0xFF00, which is 127.5 columns and is cut to 127.
  const Case cases[] = {
      {0x8000, 64}, {0, 0}, {0x10000, 0}, {0x14000, 32}, {0x4000, 32}, {0x2FF00, 127},
  };
  for (const Case& c : cases) {
    clear();
    draw_uniform(c.u, 0x3000, zt_tri_tex_affine8);
    EXPECT_EQ(uniform_value(), 1 + c.column) << std::hex << c.u;
  }
}

TEST_F(AffineTexture, TexelZeroNeverOverwrites) {
  // A checker of zero and non-zero texels over a frame drawn with varying
  // coordinates: zero texels leave every pixel as it was.
  for (int32_t v = 0; v < 128; ++v) {
    for (int32_t u = 0; u < 128; ++u) texels_[v * 128 + u] = ((u / 4 + v / 4) & 1) ? 0 : 9;
  }
  for (ZtTriangleRasteriser rasteriser : {zt_tri_tex_affine8, zt_tri_tex_affine_lit8}) {
    clear();
    ZtVertex p[3] = {vertex_at(1, 0, 0, 0, 0), vertex_at(0, 15, 0, 0, 0x4000),
                     vertex_at(23, 7, 0, 0x3000, 0x2000)};
    TestPolygon polygon(&material_, {&p[0], &p[1], &p[2]}, fx(3));
    zt_fan_draw(polygon.get(), 0, rasteriser);
    int32_t drawn = 0;
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        const uint8_t pixel = view(x, y);
        if (pixel == kSentinel) continue;
        ++drawn;
        // The lit table returns its row number, so facet shade 3 paints 3. Even entry 0 of that
        // row is 3, so with the lit rasteriser a painted zero texel would show up in the pixel
        // count below and not here.
        EXPECT_EQ(pixel, rasteriser == zt_tri_tex_affine8 ? 9 : 3);
      }
    }
    EXPECT_GT(drawn, 20);
    // The triangle has an area of about 168 pixels, so a count below 150 shows that holes were
    // left.
    EXPECT_LT(drawn, 150);
  }
}

TEST_F(AffineTexture, LitRowComesFromTheFacetShade) {
  struct Case {
    int32_t shade;
    int32_t row;
  };
  // The row is the whole part of the facet shade held to 0..31: 12.9 gives 12, 45 gives 31 and -2
  // gives 0. Row 0 paints the value 0, which still differs from the sentinel.
  const Case cases[] = {{fx(31), 31}, {fx(12.9), 12}, {fx(0), 0}, {fx(45), 31}, {fx(-2), 0}};
  for (const Case& c : cases) {
    clear();
    draw_uniform(0x8000, 0, zt_tri_tex_affine_lit8, c.shade);
    EXPECT_EQ(uniform_value(), c.row);
  }
}

// Covers both ways of having no texels: a texture without a frame, and a material without a
// texture.
TEST_F(AffineTexture, WithoutAFrameNothingIsDrawn) {
  texture_.framePixels = nullptr;
  draw_uniform(0, 0, zt_tri_tex_affine8);
  material_.texture = nullptr;
  draw_uniform(0, 0, zt_tri_tex_affine_lit8);
  EXPECT_EQ(drawn_count(), 0);
}

// ---------------------------------------------------------------------------
// Lines, outlines and points.

using Lines = RasterRig;

TEST_F(Lines, PlotFromTheLeftEndAndLeaveTheFarEndOut) {
  struct Case {
    const char* name;
    double x0, y0, x1, y1;
    const char* mask;  // 12 x 6
  };
  // End points are cut to whole pixels first, so (2.3, 1.7) to (2.9, 1.1) has length 0 and plots
  // one pixel. The steep line takes five steps of 2/5 column: 0, 0.4, 0.8, 1.2, 1.6, hence columns
  // 0, 0, 0, 1, 1. A vertical line has no left end and starts at a.
  const Case cases[] = {
      {"horizontal", 0, 0, 10, 0, "##########..\n............\n............\n............\n............\n............\n"},
      {"reversed", 10, 0, 0, 0, "##########..\n............\n............\n............\n............\n............\n"},
      {"one pixel", 2.3, 1.7, 2.9, 1.1, "............\n..#.........\n............\n............\n............\n............\n"},
      {"vertical from a", 1, 5, 1, 1, "............\n............\n.#..........\n.#..........\n.#..........\n.#..........\n"},
      {"diagonal", 0, 0, 4, 4, "#...........\n.#..........\n..#.........\n...#........\n............\n............\n"},
      {"steep", 0, 0, 2, 5, "#...........\n#...........\n#...........\n.#..........\n.#..........\n............\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    ZtVertex a = vertex_at(c.x0, c.y0), b = vertex_at(c.x1, c.y1);
    // Without a shade pointer the colour is level 0 of the material's ramp, which the depth-tested
    // line test further down relies on.
    zt_draw_line8(&a, &b, &material_, nullptr);
    EXPECT_EQ(mask(12, 6), c.mask);
  }
}

TEST_F(Lines, RightAndBottomEdgesArePulledInside) {
  // Viewport 24 x 16.
  struct Case {
    const char* name;
    double x0, y0, x1, y1;
    std::vector<std::pair<int32_t, int32_t>> pixels;
  };
  // A start on row 16 moves up by 1/65536. From there to row 12 the distance is 262143, whose
  // whole part is 3, so three pixels are plotted, in rows 15, 14 and 13.
  const Case cases[] = {
      {"along the right edge", 24, 0, 24, 9, {}},
      {"along the bottom edge", 0, 16, 9, 16, {}},
      {"starts on the bottom edge", 2, 16, 2, 12, {{2, 15}, {2, 14}, {2, 13}}},
      {"ends on the right edge, shallow", 18, 2, 24, 3, {{18, 2}, {19, 2}, {20, 2}, {21, 2}, {22, 2}, {23, 2}}},
      {"ends on the right edge, steep", 23, 0, 24, 4, {{23, 0}, {23, 1}, {23, 2}, {23, 3}}},
      // W - x0 = 4 is not below |dy| = 4: x1 stays on the edge, steps 1, 1.
      {"ends on the right edge, diagonal", 20, 0, 24, 4, {{20, 0}, {21, 1}, {22, 2}, {23, 3}}},
      // W - x0 = 2 < 4: x1 = W - 1/65536, x step 131071 / 4 = 32767.
      {"ends on the right edge, pulled in", 22, 0, 24, 4, {{22, 0}, {22, 1}, {22, 2}, {23, 3}}},
      {"ends on the bottom edge, shallow", 0, 15, 4, 16, {{0, 15}, {1, 15}, {2, 15}, {3, 15}}},
      {"corner to corner", 0, 0, 24, 16, {}},  // checked for staying inside only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    ZtVertex a = vertex_at(c.x0, c.y0), b = vertex_at(c.x1, c.y1);
    zt_draw_line8(&a, &b, &material_, nullptr);
    if (std::string(c.name) == "corner to corner") {
      EXPECT_EQ(drawn_count(), 24);
      EXPECT_NE(view(23, 15), kSentinel);
      continue;
    }
    // The count and the listed pixels together fix the exact set, as no pixel is listed twice
    // within a case.
    EXPECT_EQ(drawn_count(), static_cast<int32_t>(c.pixels.size()));
    for (auto [x, y] : c.pixels) EXPECT_NE(view(x, y), kSentinel) << x << "," << y;
  }
}

TEST_F(Lines, ColourComesFromTheShade) {
  material_.colour = 0x0020;
  const int32_t shade = fx(31);
  ZtVertex a = vertex_at(0, 0), b = vertex_at(3, 0);
  zt_draw_line8(&a, &b, &material_, &shade);
  EXPECT_EQ(view(0, 0), shade_entry(32));
}

using Outlines = RasterRig;

// The outline of the square with corners (2, 2) and (8, 8) as mask() shows
// it, with or without its top (row 2, columns 2..7) and its left side
// (column 2, rows 3..7); the right side and the bottom are always drawn.
std::string square_outline(bool top, bool left) {
  std::string picture;
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 10; ++x) {
      // Corner (2, 2) belongs to the top and (2, 8) to the bottom, so the left side has rows 3 to
      // 7. (8, 8) stays blank, since the right side and the bottom both stop one pixel short of
      // it.
      const bool on = (y == 2 && x >= 2 && x <= 7 && top) || (x == 2 && y >= 3 && y <= 7 && left) ||
                      (x == 8 && y >= 2 && y <= 7) || (y == 8 && x >= 2 && x <= 7);
      picture += on ? '#' : '.';
    }
    picture += '\n';
  }
  return picture;
}

TEST_F(Outlines, ClosedOutlineSkipsEdgesAlongAClipBoundary) {
  ZtVertex v[4] = {vertex_at(2, 2), vertex_at(2, 8), vertex_at(8, 8), vertex_at(8, 2)};
  TestPolygon square(&material_, {&v[0], &v[1], &v[2], &v[3]}, fx(4));
  zt_draw_outline8(square.get(), 0);
  EXPECT_EQ(mask(10, 9), square_outline(true, true));
  clear();
  // Vertices 0 and 1 now share the left outcode, so the edge between them counts as made by
  // clipping and is dropped. The extra bottom bit on vertex 1 does not remove the bottom edge,
  // because vertex 2 lacks it.
  v[0].flags = kZtOutLeft;
  v[1].flags = kZtOutLeft | kZtOutBottom;
  zt_draw_outline8(square.get(), 0);
  EXPECT_EQ(mask(10, 9), square_outline(true, false));
}

TEST_F(Outlines, OpenOutlineLeavesTheClosingEdgeOut) {
  ZtVertex v[4] = {vertex_at(2, 2), vertex_at(2, 8), vertex_at(8, 8), vertex_at(8, 2)};
  TestPolygon square(&material_, {&v[0], &v[1], &v[2], &v[3]});
  zt_draw_polyline8(square.get(), 0);
  // The edge from vertex 3 back to vertex 0 is the top side, so that is the one missing here.
  EXPECT_EQ(mask(10, 9), square_outline(false, true));
  // Clipped at the start: the start moves past the pieces along the
  // boundary (3 to 0) to vertex 1, and the edges from vertex 1 on are drawn.
  clear();
  v[3].flags = kZtOutTop;
  v[0].flags = kZtOutTop;
  zt_draw_polyline8(square.get(), 0);
  // The left side goes too, although vertex 1 has no outcode: with the start at vertex 1, the edge
  // from 0 to 1 has become the closing one.
  EXPECT_EQ(mask(10, 9), square_outline(false, false));
}

TEST_F(Outlines, OneSidedBackDrawsNothing) {
  ZtVertex v[3] = {vertex_at(2, 2), vertex_at(2, 8), vertex_at(8, 8)};
  TestPolygon triangle(&material_, {&v[0], &v[1], &v[2]});
  zt_draw_outline8(triangle.get(), 0x10000);
  EXPECT_EQ(drawn_count(), 0);
  // A double-sided material is what lets a back face through.
  material_.modes = kZtMaterialModeDouble;
  zt_draw_outline8(triangle.get(), 0x10000);
  EXPECT_GT(drawn_count(), 0);
}

using Points = RasterRig;

TEST_F(Points, OnlyInsideProjectedVerticesArePlotted) {
  ZtVertex v[6] = {vertex_at(0, 0),   vertex_at(24, 3),    // on the right plane: one past
                   vertex_at(5, 16),  vertex_at(3.5, 3.5),  // on the bottom plane; outcode below
                   vertex_at(7.9, 7), vertex_at(23.99, 15.99)};
  v[3].flags = kZtOutNear;
  TestPolygon polygon(&material_, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]}, fx(2));
  zt_draw_points_facet8(polygon.get(), 0);
  // Three of the six remain: (0, 0), then (7.9, 7) cut to (7, 7), and (23.99, 15.99) cut to the
  // last pixel (23, 15).
  EXPECT_EQ(drawn_count(), 3);
  EXPECT_EQ(view(0, 0), shade_entry(2));
  EXPECT_EQ(view(7, 7), shade_entry(2));
  EXPECT_EQ(view(23, 15), shade_entry(2));
}

TEST_F(Points, VertexPointsTakeTheirOwnShade) {
  ZtVertex v[3] = {vertex_at(1, 1, fx(3)), vertex_at(2, 1, fx(9)), vertex_at(3, 1, fx(31))};
  // The facet shade stays 0, so the three colours checked below have to come from the vertices.
  TestPolygon polygon(&material_, {&v[0], &v[1], &v[2]});
  zt_draw_points_vertex8(polygon.get(), 0x10000);  // one-sided back: nothing
  EXPECT_EQ(drawn_count(), 0);
  zt_draw_points_vertex8(polygon.get(), 0);
  EXPECT_EQ(view(1, 1), shade_entry(3));
  EXPECT_EQ(view(2, 1), shade_entry(9));
  EXPECT_EQ(view(3, 1), shade_entry(31));
}

// ---------------------------------------------------------------------------
// Against the reference.

enum class Kind { kFlat, kStipple, kGouraud, kTexture, kTextureLit };

// Slow reference of a triangle's pixels, written from the rules: closed
// forms per row (start + rows x step), divisions instead of tables, the
// dither from the raw tables at the absolute raster position.
class Reference {
 public:
  Reference(RasterRig* rig, int32_t viewX, int32_t viewY, int32_t width, int32_t height)
      : rig_(rig), vx_(viewX), vy_(viewY), w_(width), h_(height) {}

  struct Input {
    Kind kind;
    const ZtVertex* v[3];
    uint32_t colour;
    int32_t facetShade;
    int32_t opacity;
    // May be null when no textured kind is drawn; the sample is then taken as 0.
    const uint8_t* texels;
    const uint8_t* shadeTable;
    const uint8_t* litTable;
  };

  // Expected raster bytes after drawing into `bytes` (raster order).
  void draw(const Input& in, std::vector<uint8_t>& bytes, int32_t rasterWidth) const {
    struct P {
      // Whole-pixel position, texture coordinates in 16.16, and the shade in 8.8 with the ramp's
      // offset in its 256-entry block added.
      int32_t x, y, u, v, s;
    };
    int32_t sy[3];
    for (int32_t i = 0; i < 3; ++i) sy[i] = in.v[i]->screenY;
    // Finds the top vertex by the full 16.16 y, not by the whole row. Vertex 0 wins its ties, and
    // between 1 and 2 an equal y goes to 2. The choice can change pixels, because the truncated
    // steps depend on where they start.
    int32_t a = 2;
    if (sy[0] <= sy[1] && sy[0] <= sy[2]) {
      a = 0;
    } else if (sy[1] < sy[2]) {
      a = 1;
    }
    const int32_t start = static_cast<int32_t>(std::min<uint32_t>(in.colour & 0xFFE0, 4608));
    const bool odd = (start & 0x20) != 0;
    auto vertex_shade = [&](const ZtVertex* v) {
      // For ramp 0x20 and shade 12.0: mirrored to 19.0, reduced to 0x1300, plus 0x2000 for the
      // second ramp of the block, gives 0x3300. The high byte 0x33 is table index 51.
      int32_t s = std::clamp(v->shade[0], 0, 0x1F0000);
      if (odd) s = 0x1F0000 - s;
      return (s >> 8) + ((start & 0xE0) << 8);
    };
    P p[3];
    for (int32_t j = 0; j < 3; ++j) {
      const ZtVertex* v = in.v[(a + j) % 3];
      p[j] = {v->screenX >> 16, v->screenY >> 16, v->u, v->v, vertex_shade(v)};
    }
    const P &A = p[0], &B = p[1], &C = p[2];
    const int32_t dAB = B.y - A.y, dAC = C.y - A.y;
    // The product is taken in 64 bits, so scaling to 16.16 cannot overflow; the division cuts
    // toward zero.
    auto edge = [](int32_t dx, int32_t dy) { return static_cast<int32_t>(int64_t{dx} * 65536 / dy); };
    auto step = [](int32_t diff, int32_t n) {
      if (diff == 0) return 0;
      if (n == 1) return diff;
      if (n == 2) return diff >> 1;
      return diff / n;
    };
    // Coordinates are kept as 15-bit fractions, so whole turns of the texture drop out. A step of
    // -2 becomes 0x7FFF, which acts as -1 modulo 0x8000.
    auto half = [](int32_t c) { return (c >> 1) & 0x7FFF; };
    auto fixdiv = [](int32_t x, int32_t y) {
      if (x == 0) return 0;
      // Saturates when the quotient would not fit in 32 bits, which also catches a zero divisor.
      // The absolute value is taken in 64 bits because INT32_MIN has no positive counterpart.
      if ((std::abs(int64_t{x}) >> 15) >= std::abs(int64_t{y})) return (x < 0) == (y < 0) ? INT32_MAX : INT32_MIN;
      return static_cast<int32_t>(int64_t{x} * 65536 / y);
    };
    struct Trap {
      int32_t rows;
      int64_t left0, leftStep, right0, rightStep;  // x at the top, per row
      int64_t shade0, shadeStep;
      int64_t u0, uStep, v0, vStep;  // packed halves
    };
    std::vector<Trap> traps;
    int32_t pixelShade = 0, pixelU = 0, pixelV = 0, top = A.y;
    if (dAB == 0) {
      // With a flat top B must lie left of A, otherwise the winding is reversed or the top has no
      // width. If dAC is 0 as well, the triangle lies in one row and draws nothing.
      if (A.x <= B.x || dAC <= 0) return;
      const int32_t w = A.x - B.x;
      // The left edge runs from B to C and the right one from A to C, so shade and coordinates
      // start at B. Shade steps are cut to 16 bits, here and in the other branches.
      traps.push_back({dAC, int64_t{B.x} << 16, edge(C.x - B.x, dAC), int64_t{A.x} << 16, edge(C.x - A.x, dAC),
                       B.s, static_cast<int16_t>(step(C.s - B.s, dAC)), half(B.u),
                       half(step(C.u - B.u, dAC)), half(B.v), half(step(C.v - B.v, dAC))});
      pixelShade = static_cast<int16_t>(step(A.s - B.s, w));
      pixelU = half(step(A.u - B.u, w));
      pixelV = half(step(A.v - B.v, w));
    } else if (dAC == 0) {
      // Here A and C form the top, with A on the left, and both edges end at B.
      if (C.x <= A.x) return;
      const int32_t w = C.x - A.x;
      traps.push_back({dAB, int64_t{A.x} << 16, edge(B.x - A.x, dAB), int64_t{C.x} << 16, edge(B.x - C.x, dAB),
                       A.s, static_cast<int16_t>(step(B.s - A.s, dAB)), half(A.u),
                       half(step(B.u - A.u, dAB)), half(A.v), half(step(B.v - A.v, dAB))});
      pixelShade = static_cast<int16_t>(step(C.s - A.s, w));
      pixelU = half(step(C.u - A.u, w));
      pixelV = half(step(C.v - A.v, w));
    } else {
      const int32_t l = edge(B.x - A.x, dAB), r = edge(C.x - A.x, dAC);
      // The right edge must move away from the left one; a clockwise or zero-width triangle ends
      // here.
      if (r <= l) return;
      const int32_t srs = static_cast<int16_t>(step(B.s - A.s, dAB));
      const int32_t sr = static_cast<int16_t>(step(C.s - A.s, dAC));
      // After one row the edges are r - l apart and their shades sr - srs, so the ratio is the
      // change per pixel. A shade difference of 0x100 over two columns (0x20000) gives 0x80.
      pixelShade = sr == srs ? 0 : static_cast<int16_t>(int64_t{sr - srs} * 65536 / (r - l));
      const int32_t dul = step(B.u - A.u, dAB), dvl = step(B.v - A.v, dAB);
      pixelU = half(fixdiv(step(C.u - A.u, dAC) - dul, r - l));
      pixelV = half(fixdiv(step(C.v - A.v, dAC) - dvl, r - l));
      const int64_t x0 = int64_t{A.x} << 16;
      if (dAB < dAC) {
        const int32_t rest = dAC - dAB;
        traps.push_back({dAB, x0, l, x0, r, A.s, srs, half(A.u), half(dul), half(A.v), half(dvl)});
        // The left edge restarts at B's column, but shade, u and v go on from the sums of the
        // first part and not from B's own values, so their truncation errors carry over. The right
        // edge keeps its step.
        traps.push_back({rest, int64_t{B.x} << 16, edge(C.x - B.x, rest), x0 + int64_t{dAB} * r, r,
                         A.s + int64_t{dAB} * srs, static_cast<int16_t>(step(C.s - B.s, rest)),
                         half(A.u) + int64_t{dAB} * half(dul), half(step(C.u - B.u, rest)),
                         half(A.v) + int64_t{dAB} * half(dvl), half(step(C.v - B.v, rest))});
      } else {
        traps.push_back({dAC, x0, l, x0, r, A.s, srs, half(A.u), half(dul), half(A.v), half(dvl)});
        // Here the right edge is the one that bends, so the left values simply continue. With dAB
        // equal to dAC both edges end together and there is no second part.
        if (dAB > dAC) {
          const int32_t rest = dAB - dAC;
          traps.push_back({rest, x0 + int64_t{dAC} * l, l, int64_t{C.x} << 16, edge(B.x - C.x, rest),
                           A.s + int64_t{dAC} * srs, srs, half(A.u) + int64_t{dAC} * half(dul), half(dul),
                           half(A.v) + int64_t{dAC} * half(dvl), half(dvl)});
        }
      }
    }
    int32_t y = top;
    // Bounds of the ramp in 8.8 within its block: for ramp 0x20 they are 0x2000 and 0x3F00.
    const int32_t low = (start & 0xE0) << 8, high = low + 0x1F00;
    const uint8_t flat = in.shadeTable[start + (std::clamp(odd ? 0x1F0000 - std::clamp(in.facetShade, 0, 0x1F0000)
                                                               : in.facetShade,
                                                           0, 0x1F0000) >>
                                                16)];
    const int32_t litRow = std::clamp(in.facetShade >> 16, 0, 31);
    for (const Trap& t : traps) {
      // j starts at 1 because a row is drawn with the extents one step further down, while y still
      // names the row itself.
      for (int32_t j = 1; j <= t.rows; ++j, ++y) {
        const int32_t x0 = static_cast<int32_t>((t.left0 + j * t.leftStep) >> 16);
        const int32_t x1 = static_cast<int32_t>((t.right0 + j * t.rightStep) >> 16);
        const int64_t shade = t.shade0 + j * t.shadeStep;
        const int64_t u = t.u0 + j * t.uStep, v = t.v0 + j * t.vStep;
        const uint32_t rowWord = zt_dither_row_table[(vy_ + y) & 7];
        for (int32_t x = x0; x < x1; ++x) {
          const int32_t i = x - x0;
          // The dither value at the span's first pixel comes from absolute raster positions and is
          // then stepped once per pixel. The bits above the low byte have to be kept, since the
          // shift by 6 brings them down.
          uint32_t d = zt_dither_col_table[(vx_ + x0) & 7] ^ (rowWord & 0xFF);
          for (int32_t k = 0; k < i; ++k) d ^= d >> 6;
          uint8_t& out = bytes[static_cast<size_t>(vy_ + y) * rasterWidth + vx_ + x];
          const int32_t pu = static_cast<int32_t>((u + int64_t{i} * pixelU) & 0x7FFF);
          const int32_t pv = static_cast<int32_t>((v + int64_t{i} * pixelV) & 0x7FFF);
          const uint8_t texel = in.texels ? in.texels[((pv >> 8) & 0x7F) * 128 + ((pu >> 8) & 0x7F)] : 0;
          switch (in.kind) {
            case Kind::kFlat:
              out = flat;
              break;
            case Kind::kStipple:
              if (static_cast<int32_t>(d & 0xFF) < in.opacity) out = flat;
              break;
            case Kind::kGouraud: {
              // Clamped before the dither is added, so the sum is at most the top level plus 255
              // and its high byte stays in the ramp.
              const int64_t s = std::clamp<int64_t>(shade + int64_t{i} * pixelShade, low, high);
              const int32_t block = start & 0xFF00;
              out = in.shadeTable[block + ((static_cast<int32_t>(s) + static_cast<int32_t>(d & 0xFF)) >> 8 & 0xFF)];
              break;
            }
            case Kind::kTexture:
              if (texel) out = texel;
              break;
            case Kind::kTextureLit:
              if (texel) out = in.litTable[litRow * 256 + texel];
              break;
          }
        }
      }
    }
    (void)rig_;
    (void)w_;
    (void)h_;
  }

 private:
  RasterRig* rig_;
  int32_t vx_, vy_, w_, h_;
};

using AgainstReference = RasterRig;

TEST_F(AgainstReference, RandomTrianglesMatchPixelForPixel) {
  // The raster is larger than the viewport, and the origin (5, 3) used below gives a nonzero
  // dither phase in both directions.
  make_raster(48, 40);
  const int32_t vx = 5, vy = 3, width = 40, height = 32;
  set_viewport(vx, vy, width, height);
  std::mt19937 random(12345);
  std::vector<uint8_t> texels(128 * 128);
  for (uint8_t& t : texels) t = (random() % 5 == 0) ? 0 : static_cast<uint8_t>(1 + random() % 200);
  // Distinct lit rows so that the row is visible.
  for (int32_t r = 0; r < 32; ++r) {
    for (int32_t t = 0; t < 256; ++t) lit_.table[r * 256 + t] = static_cast<uint8_t>((r * 7 + t) & 0xFF);
  }
  ZtTexture texture{};
  texture.framePixels = texels.data();
  material_.texture = &texture;
  // Three of the eight choices favour the awkward places: 0, the limit itself, or a whole pixel.
  // The others are spread over the range with its end included, so vertices also land on the right
  // and bottom edges.
  auto coordinate = [&](int32_t limit) -> int32_t {
    switch (random() % 8) {
      case 0:
        return 0;
      case 1:
        return limit;
      case 2:
        return static_cast<int32_t>(random() % (limit / 65536 + 1)) << 16;
      default:
        return static_cast<int32_t>(random() % (static_cast<uint32_t>(limit) + 1));
    }
  };
  const Kind kinds[] = {Kind::kFlat, Kind::kStipple, Kind::kGouraud, Kind::kTexture, Kind::kTextureLit};
  const uint32_t colours[] = {0x0000, 0x0020, 0x0140, 0x11E0, 0x1200};
  Reference reference(this, vx, vy, width, height);
  int32_t drawnTriangles = 0;
  for (int32_t n = 0; n < 2500; ++n) {
    const Kind kind = kinds[n % 5];
    ZtVertex v[3];
    for (ZtVertex& x : v) {
      x = ZtVertex{};
      x.screenX = coordinate(width << 16);
      x.screenY = coordinate(height << 16);
      x.shade[0] = static_cast<int32_t>(random() % 0x1F0001);
      x.u = static_cast<int32_t>(random() % 0x40000);
      x.v = static_cast<int32_t>(random() % 0x40000);
    }
    material_.colour = colours[random() % 5];
    material_.opacity = static_cast<uint8_t>(random() % 256);
    const int32_t facet = static_cast<int32_t>(random() % 0x200000);
    clear();
    std::vector<uint8_t> expected = raster_bytes();
    Reference::Input in{kind,         {&v[0], &v[1], &v[2]}, material_.colour, facet, material_.opacity,
                        texels.data(), shade_.table,          lit_.table};
    reference.draw(in, expected, raster_width_);
    TestPolygon polygon(&material_, {&v[0], &v[1], &v[2]}, facet);
    // Indexed by Kind.
    static constexpr void (*kRasterisers[])(ZtPolygon*, ZtVertex*, ZtVertex*, ZtVertex*) = {
        zt_tri_flat8, zt_tri_stipple8, zt_tri_gouraud8, zt_tri_tex_affine8, zt_tri_tex_affine_lit8};
    static_assert(std::size(kRasterisers) == static_cast<size_t>(Kind::kTextureLit) + 1);
    // Calls the rasteriser directly, with no fan or facing test in between, so triangles of both
    // windings reach it.
    kRasterisers[static_cast<size_t>(kind)](polygon.get(), &v[0], &v[1], &v[2]);
    const std::vector<uint8_t> actual = raster_bytes();
    // Stops at the first difference; under the fixed seed the number in the message leads back to
    // the same triangle.
    ASSERT_EQ(actual, expected) << "triangle " << n << " kind " << static_cast<int32_t>(kind);
    drawnTriangles += drawn_count() > 0;
  }
  EXPECT_GT(drawnTriangles, 800);  // the cases are not all empty
}


// ---------------------------------------------------------------------------
// Depth-tested twins, against a plain reference of the rule: key = depth
// >> 16; a pixel is drawn and its key stored when the key is not below the
// stored entry (strictly above for the points and the screen-door Gouraud
// twin).

class DepthTwins : public RasterRig {
 protected:
  void SetUp() override {
    RasterRig::SetUp();
    saved_depth_ = zt_dos_depth_buffer;
    // One 16-bit entry per pixel of the default raster, starting at the lowest value. The second
    // member below counts bytes per row, hence 2 * 24.
    depth_.assign(24 * 16, 0);
    zt_dos_depth_buffer = {depth_.data(), 2 * 24, 24, 16};
  }
  void TearDown() override {
    zt_dos_depth_buffer = saved_depth_;
    RasterRig::TearDown();
  }
  uint16_t& depth_at(int32_t x, int32_t y) { return depth_[static_cast<size_t>(y) * 24 + x]; }
  // The reference's verdict on one pixel of key `key`; updates the stored
  // entry and the expected pixel.
  static bool passes(uint16_t& stored, uint32_t key, bool strict) {
    // A larger key wins, and the stored entry changes just when the pixel is drawn.
    const bool draw = strict ? key > stored : key >= stored;
    if (draw) stored = static_cast<uint16_t>(key);
    return draw;
  }

  std::vector<uint16_t> depth_;

 private:
  ZtDosDepthBuffer saved_depth_{};
};

TEST_F(DepthTwins, PointsDrawOnlyStrictlyAboveTheStoredEntry) {
  struct Case {
    const char* name;
    uint16_t stored;
    uint32_t depth;
    bool drawn;
  };
  // The upper 16 bits decide: 0x1234FFFF has the key 0x1234 and loses as a tie, although the full
  // value is larger than 0x12340000.
  const Case cases[] = {
      {"equal key", 0x1234, 0x1234FFFF, false},
      {"one above", 0x1234, 0x12350000, true},
      {"below", 0x1234, 0x1233FFFF, false},
      {"above an empty buffer", 0, 0x00010000, true},
      {"top key", 0xFFFE, 0xFFFF0000, true},
  };
  for (bool per_vertex : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      clear();
      depth_at(3, 2) = c.stored;
      ZtVertex v = vertex_at(3, 2, fx(5));
      v.depth = c.depth;
      TestPolygon polygon(&material_, {&v}, fx(9));
      (per_vertex ? zt_draw_points_vertex_z8 : zt_draw_points_facet_z8)(polygon.get(), 0);
      EXPECT_EQ(view(3, 2) != kSentinel, c.drawn);
      if (c.drawn) {
        EXPECT_EQ(view(3, 2), shade_entry(per_vertex ? 5 : 9));
      }
      EXPECT_EQ(depth_at(3, 2), c.drawn ? c.depth >> 16 : c.stored);
    }
  }
  // Without a depth buffer nothing is drawn.
  clear();
  // TearDown puts the saved buffer back, so the pointer may be cleared here.
  zt_dos_depth_buffer.entries = nullptr;
  ZtVertex v = vertex_at(3, 2);
  v.depth = 0xFFFF0000u;
  TestPolygon polygon(&material_, {&v});
  zt_draw_points_facet_z8(polygon.get(), 0);
  EXPECT_EQ(drawn_count(), 0);
}

// The line of the rules (end points to whole pixels, the smaller x first,
// the right and bottom edge pulled in, n = the larger whole-pixel
// difference, truncated steps), with the depth carried from the start end
// by step(d1 - d0, n): the pixels it plots with their depths.
struct LinePixel {
  int32_t x, y;
  uint32_t depth;
};
std::vector<LinePixel> reference_line(const ZtVertex& a, const ZtVertex& b, int32_t width, int32_t height) {
  const int64_t W = int64_t{width} << 16, H = int64_t{height} << 16;
  int64_t x0 = a.screenX & ~0xFFFF, y0 = a.screenY & ~0xFFFF, x1 = b.screenX & ~0xFFFF, y1 = b.screenY & ~0xFFFF;
  uint32_t d0 = a.depth, d1 = b.depth;
  // Depths travel with their end points. Equal x does not swap, so a vertical line starts at a.
  if (x1 < x0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    std::swap(d0, d1);
  }
  if (x1 == W) {
    if (x0 == W) return {};
    // A steep line that ends on the right edge is pulled in by 1/65536; for a shallow one the far
    // end is not plotted anyway. From 22 to 24 over four rows the step shrinks to 32767, so column
    // 23 is first reached in the fourth row.
    if (W - x0 < std::abs(y1 - y0)) x1 = W - 1;
  }
  if (y0 == H || y1 == H) {
    if (y0 == y1) return {};
    // A start on the bottom edge is plotted and has to move inside. An end there is pulled in just
    // for lines that are wider than high.
    if (y0 == H) {
      y0 = H - 1;
    } else if (y1 - y0 < x1 - x0) {
      y1 = H - 1;
    }
  }
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const int64_t n = std::max(dx >> 16, std::abs(dy) >> 16);
  if (n == 0) return {{static_cast<int32_t>(x0 >> 16), static_cast<int32_t>(y0 >> 16), d0}};
  // The unsigned difference is read as signed, so a falling depth gets a negative step.
  const int64_t diff = static_cast<int32_t>(d1 - d0);
  const int64_t dz = n == 1 ? diff : n == 2 ? diff >> 1 : diff / n;
  std::vector<LinePixel> out;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t x = x0 + i * (dx / n), y = y0 + i * (dy / n);
    out.push_back({static_cast<int32_t>(x >> 16), static_cast<int32_t>(y >> 16),
                   static_cast<uint32_t>(d0 + static_cast<uint32_t>(i * dz))});
  }
  return out;
}

TEST_F(DepthTwins, LinesMatchTheReferenceOverRandomDepths) {
  std::mt19937 random(11);
  int32_t drawn = 0, hidden = 0;
  for (int32_t n = 0; n < 600; ++n) {
    clear();
    std::vector<uint16_t> expected_depth(depth_.size());
    for (size_t i = 0; i < depth_.size(); ++i) depth_[i] = expected_depth[i] = static_cast<uint16_t>(random() & 0x3FF);
    std::vector<uint8_t> expected = raster_bytes();
    ZtVertex a = vertex_at(0, 0), b = vertex_at(0, 0);
    // The modulus is the edge itself plus 1, so a coordinate can lie exactly on the right or
    // bottom edge.
    a.screenX = static_cast<int32_t>(random() % (24u << 16 | 1));
    a.screenY = static_cast<int32_t>(random() % (16u << 16 | 1));
    b.screenX = static_cast<int32_t>(random() % (24u << 16 | 1));
    b.screenY = static_cast<int32_t>(random() % (16u << 16 | 1));
    if (n % 5 == 0) b.screenX = 24 << 16;  // ends on the right edge
    // Depths below 0x4000000 give keys up to 0x3FF, the same range as the stored entries, so that
    // both outcomes occur often.
    a.depth = random() & 0x3FFFFFF;
    b.depth = random() & 0x3FFFFFF;
    for (const LinePixel& p : reference_line(a, b, 24, 16)) {
      if (passes(expected_depth[static_cast<size_t>(p.y) * 24 + p.x], p.depth >> 16, false)) {
        expected[static_cast<size_t>(p.y) * raster_width_ + p.x] = shade_entry(0);
        ++drawn;
      } else {
        ++hidden;
      }
    }
    zt_draw_line_z8(&a, &b, &material_, nullptr);
    ASSERT_EQ(raster_bytes(), expected) << n;
    ASSERT_EQ(depth_, expected_depth) << n;
  }
  EXPECT_GT(drawn, 1000);
  EXPECT_GT(hidden, 1000);
}

TEST_F(DepthTwins, OutlinesDrawTheirEdgesThroughTheLineTwin) {
  // A square whose far side (x = 8) lies behind the stored entries: the
  // closed outline draws the other three sides, the open one two.
  ZtVertex v[4] = {vertex_at(2, 2), vertex_at(2, 8), vertex_at(8, 8), vertex_at(8, 2)};
  for (ZtVertex& x : v) x.depth = 0x00500000;
  // Key 0x60 lies in front of the square's 0x50, since larger keys win; column 8 is the one
  // covered.
  for (int32_t y = 0; y < 16; ++y) depth_at(8, y) = 0x60;
  TestPolygon square(&material_, {&v[0], &v[1], &v[2], &v[3]});
  zt_draw_outline_z8(square.get(), 0);
  std::string without_right = square_outline(true, true);
  // A picture row is 10 columns plus its line break, so pixel (8, y) is character y * 11 + 8.
  for (int32_t y = 2; y <= 7; ++y) without_right[static_cast<size_t>(y) * 11 + 8] = '.';
  EXPECT_EQ(mask(10, 9), without_right);
  EXPECT_EQ(depth_at(2, 2), 0x50);
  clear();
  // The depth entries are not cleared, so the left side and the bottom meet their own key 0x50 and
  // pass as ties.
  zt_draw_polyline_z8(square.get(), 0);
  std::string open = square_outline(false, true);
  for (int32_t y = 2; y <= 7; ++y) open[static_cast<size_t>(y) * 11 + 8] = '.';
  EXPECT_EQ(mask(10, 9), open);
}

TEST_F(DepthTwins, ScreenDoorSpanMatchesTheReference) {
  std::mt19937 random(5);
  zt_span_state.colour = 9;
  for (int32_t n = 0; n < 400; ++n) {
    clear();
    // A start row of at most 11 and up to 4 rows stay inside the 16 rows of the buffer. x1 may
    // equal x0, which is an empty span.
    const int32_t y = static_cast<int32_t>(random() % 12);
    const int32_t x0 = static_cast<int32_t>(random() % 20);
    const int32_t x1 = x0 + static_cast<int32_t>(random() % (24 - x0 + 1));
    const int32_t rows = 1 + static_cast<int32_t>(random() % 4);
    const uint32_t opacity = random() % 257;
    const uint32_t depth = random() & 0x3FFFFFF;
    const int32_t row_step = static_cast<int32_t>(random() % 0x40000) - 0x20000;
    const int32_t step = static_cast<int32_t>(random() % 0x40000) - 0x20000;
    std::vector<uint16_t> expected_depth(depth_.size());
    for (size_t i = 0; i < depth_.size(); ++i) depth_[i] = expected_depth[i] = static_cast<uint16_t>(random() & 0x3FF);
    std::vector<uint8_t> expected = raster_bytes();
    one_row(y, x0, x1);
    ZtSpanState& st = zt_span_state;
    st.row_count = rows;
    st.opacity = static_cast<int32_t>(opacity);
    st.depth = depth;
    st.depth_row_step = row_step;
    st.depth_step = step;
    st.depth_row_addr = &depth_at(0, y);
    st.depth_row_stride = 2 * 24;
    zt_span_stipple_z8();
    // Reference: row r's depth has taken r + 1 row steps, pixel j of it j
    // pixel steps; the dither byte is the raster's (phase 0 here).
    for (int32_t r = 0; r < rows; ++r) {
      const uint32_t row_word = zt_dither_row_table[(y + r) & 7];
      uint32_t d = zt_dither_col_table[x0 & 7] ^ (row_word & 0xFF);
      for (int32_t x = x0; x < x1; ++x) {
        const uint32_t z = depth + static_cast<uint32_t>((r + 1) * row_step) + static_cast<uint32_t>((x - x0) * step);
        // The door is asked first: a pixel it hides must not store its key either.
        if ((d & 0xFF) < opacity && passes(expected_depth[static_cast<size_t>(y + r) * 24 + x], z >> 16, false)) {
          expected[static_cast<size_t>(y + r) * raster_width_ + x] = 9;
        }
        // Stepped for hidden pixels too, as the pattern belongs to the position.
        d ^= d >> 6;
      }
    }
    ASSERT_EQ(raster_bytes(), expected) << n;
    ASSERT_EQ(depth_, expected_depth) << n;
    // The addresses move on by the full row count, even if the span was empty.
    EXPECT_EQ(st.row_addr, rows_[y + rows]);
    EXPECT_EQ(st.depth_row_addr, &depth_at(0, y + rows));
  }
}

TEST_F(DepthTwins, ScreenDoorGouraudTwinKeepsTiesAndTheDoor) {
  // One row at full opacity, a flat shade: every pixel whose key is above
  // the stored entry is drawn, ties are kept; at opacity 0 nothing is.
  ZtSpanState& st = zt_span_state;
  for (int32_t opacity : {255, 0}) {
    clear();
    for (int32_t x = 0; x < 8; ++x) depth_at(x, 0) = static_cast<uint16_t>(0x40 + (x & 1));
    one_row(0, 0, 8);
    st.shade = 0x0400;
    st.shade_row_step = st.shade_step = 0;
    st.shade_row = shade_.table;
    st.shade_min = 0;
    st.shade_max = 0x1F00;
    st.opacity = opacity;
    // Key 0x41 meets entries of 0x40 at even and 0x41 at odd columns: the even ones are below it
    // and drawn over, the odd ones are ties. The row's highest dither byte is 171, so opacity 255
    // hides nothing.
    st.depth = 0x00410000;
    st.depth_row_step = st.depth_step = 0;
    st.depth_row_addr = &depth_at(0, 0);
    st.depth_row_stride = 2 * 24;
    zt_span_gouraud_stipple_z8();
    EXPECT_EQ(mask(8, 1), opacity ? "#.#.#.#.\n" : "........\n") << opacity;
    EXPECT_EQ(depth_at(0, 0), opacity ? 0x41 : 0x40);
    EXPECT_EQ(depth_at(1, 0), 0x41);
  }
}

TEST_F(DepthTwins, ScreenDoorTriangleTwinDrawsWhatItsSpanPasses) {
  material_.opacity = 255;
  ZtVertex v[3] = {vertex_at(1, 0), vertex_at(0, 9), vertex_at(20, 5)};
  for (ZtVertex& x : v) x.depth = 0x00200000;
  TestPolygon polygon(&material_, {&v[0], &v[1], &v[2]});
  zt_poly_stipple8(polygon.get(), 0);
  const std::vector<uint8_t> plain = raster_bytes();
  clear();
  zt_poly_stipple_z8(polygon.get(), 0);
  EXPECT_EQ(raster_bytes(), plain);  // an empty buffer passes everything
  clear();
  // One above the triangle's key 0x20, so the depth test rejects its pixels.
  std::fill(depth_.begin(), depth_.end(), 0x21);
  zt_poly_stipple_z8(polygon.get(), 0);
  EXPECT_EQ(drawn_count(), 0);
}

TEST_F(DepthTwins, TriangleTwinsHandTheirTrapezoidsToTheNoOp) {
  ZtVertex v[3] = {vertex_at(1, 0, fx(3)), vertex_at(0, 9, fx(7)), vertex_at(20, 5, fx(12))};
  for (ZtVertex& x : v) x.depth = 0x7F000000;
  // No texel is zero and the key 0x7F00 is above the empty buffer, so a blank picture cannot be
  // put down to transparency or to the depth test.
  std::vector<uint8_t> texels(128 * 128, 5);
  ZtTexture texture{};
  texture.framePixels = texels.data();
  material_.texture = &texture;
  TestPolygon polygon(&material_, {&v[0], &v[1], &v[2]}, fx(4));
  const ZtTriangleRasteriser twins[] = {zt_tri_flat_z8, zt_tri_gouraud_z8, zt_tri_tex_affine_z8,
                                        zt_tri_tex_affine_lit_z8};
  for (ZtTriangleRasteriser t : twins) t(polygon.get(), &v[0], &v[1], &v[2]);
  zt_poly_flat_z8(polygon.get(), 0);
  zt_poly_gouraud_z8(polygon.get(), 0);
  EXPECT_EQ(drawn_count(), 0);
  // These twins must leave the depth buffer alone as well as the pixels.
  EXPECT_TRUE(std::all_of(depth_.begin(), depth_.end(), [](uint16_t d) { return d == 0; }));
  // Their plain counterparts draw the same triangle.
  zt_poly_flat8(polygon.get(), 0);
  EXPECT_GT(drawn_count(), 0);
}

TEST_F(DepthTwins, FirstVertexOutlinesTakeTheFirstVertexShade) {
  ZtVertex v[3] = {vertex_at(2, 2, fx(6)), vertex_at(2, 8, fx(20)), vertex_at(8, 8, fx(30))};
  TestPolygon triangle(&material_, {&v[0], &v[1], &v[2]}, fx(1));
  zt_draw_outline_vertex8(triangle.get(), 0);
  // The routine writes the first vertex's shade into the polygon, so the facet shade of 1 given
  // above is gone after the call.
  EXPECT_EQ(triangle.get()->shade[0], fx(6));
  EXPECT_EQ(view(2, 5), shade_entry(6));
  EXPECT_EQ(view(5, 8), shade_entry(6));
  clear();
  // A new value for the first vertex shows that the shade is read again and not kept from the
  // earlier call.
  v[0].shade[0] = fx(11);
  zt_draw_polyline_vertex8(triangle.get(), 0);
  EXPECT_EQ(view(2, 5), shade_entry(11));
  EXPECT_EQ(view(5, 5), kSentinel);  // the closing edge (2, 2) - (8, 8) is left out
}

// ---------------------------------------------------------------------------
// Any input stays inside the viewport.

TEST(RasterBounds, EveryRendererStaysInsideAnExactBuffer) {
  // The frame buffer is one heap block of exactly width x height bytes, so
  // the address sanitizer sees any write or read outside it.
  const int32_t width = 32, height = 20;
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[width * height]);
  std::memset(pixels.get(), 0, width * height);
  std::vector<uint8_t*> rows(height + 1);
  // The extra pointer stands one past the end of the block and must not be written through.
  for (int32_t y = 0; y <= height; ++y) rows[y] = pixels.get() + y * width;
  AlignedTable shade(kZtShadeTableEntries), lit(kZtLitTableEntries);
  // Tables and texels are nonzero, so a painted pixel differs from the zeroed buffer. The whole
  // block is filled, so the alignment offset does not matter.
  std::fill(shade.block.begin(), shade.block.end(), 3);
  std::fill(lit.block.begin(), lit.block.end(), 4);
  std::vector<uint8_t> texels(128 * 128, 5);
  uint8_t* savedShade = zt_shade_table;
  uint8_t* savedLit = zt_lit_texture_table;
  zt_shade_table = shade.table;
  zt_lit_texture_table = lit.table;
  ZtRaster raster{};
  raster.stride = width;
  ZtCamera camera{};
  camera.raster = &raster;
  camera.deviceData = reinterpret_cast<ZtUserData>(rows.data());
  camera.viewportWidth = width;
  camera.viewportHeight = height;
  camera.projection = kZtProjectionPerspective;
  zt_dos_begin_update(&camera);
  ZtTexture texture{};
  texture.framePixels = texels.data();
  ZtMaterial material{};
  material.texture = &texture;
  material.opacity = 200;
  // Double-sided, so that both values of side reach the drawing code.
  material.modes = kZtMaterialModeDouble;
  const ZtRenderer renderers[] = {
      zt_draw_points_facet8,    zt_draw_points_vertex8,  zt_draw_outline8,         zt_draw_polyline8,
      zt_poly_flat8,            zt_poly_gouraud8,        zt_poly_stipple8,         zt_poly_gouraud_stipple8,
      zt_draw_outline_vertex8,  zt_draw_polyline_vertex8, zt_draw_points_facet_z8,  zt_draw_points_vertex_z8,
      zt_draw_outline_z8,       zt_draw_polyline_z8,     zt_poly_flat_z8,          zt_poly_stipple_z8,
      zt_poly_gouraud_z8,       zt_poly_gouraud_stipple_z8};
  // The depth buffer is an exact heap block too.
  std::unique_ptr<uint16_t[]> depths(new uint16_t[width * height]());
  const ZtDosDepthBuffer savedDepth = zt_dos_depth_buffer;
  zt_dos_depth_buffer = {depths.get(), 2 * width, width, height};
  const ZtTriangleRasteriser textured[] = {zt_tri_tex_affine8, zt_tri_tex_affine_lit8, zt_tri_tex_affine_z8};
  // Every viewport edge and corner, points just outside, far outside and
  // the extreme words.
  const int32_t xs[] = {0, 1, width << 16, (width << 16) - 1, (width << 16) + 1, -1, -(5 << 16), 90 << 16,
                        INT32_MIN, INT32_MAX, 7 << 16};
  const int32_t ys[] = {0, 1, height << 16, (height << 16) - 1, (height << 16) + 1, -1, -(9 << 16), 70 << 16,
                        INT32_MIN, INT32_MAX, 5 << 16};
  const int32_t shades[] = {0, 0x1F0000, -1, 0x7FFFFFFF, INT32_MIN, 0x100000};
  const uint32_t colours[] = {0, 0x20, 0x1200, 0xFFFFFFFF, 0x12E0};
  std::mt19937 random(7);
  auto pick = [&](const auto& options) { return options[random() % std::size(options)]; };
  for (int32_t n = 0; n < 20000; ++n) {
    ZtVertex v[4];
    for (ZtVertex& x : v) {
      x = ZtVertex{};
      x.screenX = pick(xs);
      x.screenY = pick(ys);
      x.shade[0] = pick(shades);
      // Full-range words, so texture addressing is exercised with negative coordinates as well.
      x.u = static_cast<int32_t>(random());
      x.v = static_cast<int32_t>(random());
      x.depth = static_cast<uint32_t>(random());
    }
    material.colour = pick(colours);
    TestPolygon polygon(&material, {&v[0], &v[1], &v[2], &v[3]}, pick(shades));
    // Alternates front and back, so that both fan orders get this kind of input.
    const int32_t side = (n & 1) ? 0x10000 : 0;
    for (ZtRenderer r : renderers) r(polygon.get(), side);
    for (ZtTriangleRasteriser t : textured) zt_fan_draw(polygon.get(), side, t);
    // The lines take the third vertex's shade, which may be far outside 0 to 31.
    zt_draw_line8(&v[0], &v[1], &material, &v[2].shade[0]);
    zt_draw_line_z8(&v[0], &v[1], &material, &v[2].shade[0]);
  }
  // Something was drawn: the edges and corners are reachable.
  int32_t touched = 0;
  for (int32_t i = 0; i < width * height; ++i) touched += pixels[i] != 0;
  // More than half of the 640 pixels must be painted, so the test cannot pass by rejecting its
  // input.
  EXPECT_GT(touched, width * height / 2);
  zt_shade_table = savedShade;
  zt_lit_texture_table = savedLit;
  zt_dos_depth_buffer = savedDepth;
  // The row pointers and pixels end with this test, so the global is cleared.
  zt_row_table = nullptr;
}

}  // namespace
