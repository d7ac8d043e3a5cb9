// The clip chain: chain selection in both tables, every stage's cut and
// marks, exact outputs with hand-computed values, drops, growth through
// chained stages, and the projection step's facing rule.
//
// Polygons are built directly in camera space: the test vertices' object
// positions are their camera coordinates, put through the device projection
// with an identity transform (mode 2) so that they carry its outcodes and
// screen fields. The fixture camera: 320 x 200 viewport (16.16 scales
// W = 20971520 and H = 13107200), near 1, far 100.

#include "zt/core/clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/recording_renderers.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/render.h"
#include "zt/core/vertex.h"

namespace {

constexpr int32_t kW = 320 << 16;
constexpr int32_t kH = 200 << 16;

struct Point {
  float x, y, z;
  int32_t shade = 0;
  int32_t u = 0;
  int32_t v = 0;
};

// A polygon over its own vertex records (room for 255).
class RawPolygon {
 public:
  RawPolygon(const std::vector<Point>& points, ZtMaterial* material, ZtCamera* camera) : vertices_(points.size()) {
    polygon_ = new (bytes_) ZtPolygon();
    polygon_->material = material;
    polygon_->groupLeader = polygon_;
    polygon_->tag = 9;
    polygon_->vertexCount = static_cast<uint8_t>(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      ZtVertex& v = vertices_[i];
      v.position = {points[i].x, points[i].y, points[i].z};
      for (int k = 0; k < 3; ++k) v.shade[k] = points[i].shade;
      v.u = points[i].u;
      v.v = points[i].v;
      polygon_->vertices[i] = &v;
    }
    ZtMatrix identity;
    ZtMatrixSetIdentity(&identity);
    zt_globals->device.verticesProject(vertices_.data(), static_cast<int32_t>(vertices_.size()), &identity, camera,
                                       kZtProjectClipped);
  }
  ZtPolygon* get() { return polygon_; }
  ZtVertex& vertex(size_t i) { return vertices_[i]; }

 private:
  alignas(ZtPolygon) unsigned char bytes_[sizeof(ZtPolygon) + 255 * sizeof(ZtVertex*)];
  ZtPolygon* polygon_;
  std::vector<ZtVertex> vertices_;
};

// A stage after clipping that keeps a copy of what reached it.
std::vector<ZtVertex> g_captured;
int32_t g_capture_calls = 0;
constexpr int32_t kCaptureResult = 0x40000;

int32_t capture_stage(ZtPolygon* polygon) {
  ++g_capture_calls;
  g_captured.assign(polygon->vertexCount, ZtVertex{});
  for (int32_t i = 0; i < polygon->vertexCount; ++i) g_captured[i] = *polygon->vertices[i];
  return kCaptureResult;
}

class ClipTest : public ZtRenderTest {
 protected:
  void SetUp() override {
    ZtRenderTest::SetUp();
    if (HasFatalFailure()) return;
    one_sided_.renderType = 12;
    two_sided_.renderType = 12;
    two_sided_.modes = kZtMaterialModeDouble;
    textured_.renderType = 20;
    textured_.texture = reinterpret_cast<ZtTexture*>(&texture_stand_in_);
    g_captured.clear();
    g_capture_calls = 0;
    zt_polygon_hook_set(zt_recording_renderer(0, 12));
  }
  // The chain for an outcode with the camera's projection step.
  ZtClipStage chain(int32_t outcode) {
    return zt_clip_select(zt_clip_projection_step(camera_), outcode);
  }
  ZtMaterial one_sided_{};
  ZtMaterial two_sided_{};
  ZtMaterial textured_{};
  int texture_stand_in_ = 0;
};

int32_t dummy_stage(ZtPolygon*) { return 0; }

// ---------------------------------------------------------------------------
// Selection.

TEST_F(ClipTest, SelectionPicksTheFirstStageInBothTables) {
  struct Case {
    int32_t outcode;
    ZtClipStage perspective;
    ZtClipStage parallel;
  };
  const Case cases[] = {
      {16, zt_clip_near, zt_clip_near},
      {32, zt_clip_far, zt_clip_far},
      {48, zt_clip_near_far, zt_clip_near_far},
      {48 | 5, zt_clip_near_far, zt_clip_near_far},
      {1, zt_clip_left, zt_clip_left},
      {2, zt_clip_right_perspective, zt_clip_right_parallel},
      {3, zt_clip_left_right_perspective, zt_clip_left_right_parallel},
      {5, zt_clip_top, zt_clip_top},
      {8, zt_clip_bottom_perspective, zt_clip_bottom_parallel},
      {10, zt_clip_bottom_perspective, zt_clip_bottom_parallel},
      {12, zt_clip_top_bottom_perspective, zt_clip_top_bottom_parallel},
      {15, zt_clip_top_bottom_perspective, zt_clip_top_bottom_parallel},
      {0, dummy_stage, dummy_stage},
  };
  for (int32_t projection : {kZtProjectionPerspective, kZtProjectionParallel}) {
    ZtCameraSetProjection(camera_, projection);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.outcode);
      ZtClipStage expected = projection == kZtProjectionPerspective ? c.perspective : c.parallel;
      EXPECT_EQ(zt_clip_select(dummy_stage, c.outcode), expected);
      EXPECT_EQ(zt_clip_next_stage_get(), dummy_stage);
    }
  }
  // Top and left: the top stage's polygon goes on to the left stage.
  EXPECT_EQ(zt_clip_table_entry(kZtProjectionPerspective, 5 & 3), zt_clip_left);
  zt_clip_next_stage_set(capture_stage);
  EXPECT_EQ(zt_clip_next_stage_get(), capture_stage);
  EXPECT_EQ(zt_clip_projection_step(camera_), zt_polygon_project_parallel);
}

// ---------------------------------------------------------------------------
// Every stage: the cut coordinate and the mark.

struct StageCase {
  const char* name;
  ZtClipStage stage;
  int32_t projection;
  Point out;               // the vertex outside the stage's plane
  int axis;                // coordinate set on the plane: 0 x, 1 y, 2 z
  float value;             // its value, or NAN for "equals the new z"
  uint8_t mark;
};

TEST_F(ClipTest, EveryStageCutsOnItsPlaneAndMarksTheNewVertices) {
  const float equalsZ = NAN;
  const StageCase cases[] = {
      {"near", zt_clip_near, 1, {0.5f, 0.5f, 0.5f}, 2, 1.0f, kZtOutNear},
      {"near of pair", zt_clip_near_far, 1, {0.5f, 0.5f, 0.5f}, 2, 1.0f, kZtOutNear},
      {"far", zt_clip_far, 1, {50, 50, 200}, 2, 100.0f, kZtOutFar},
      {"far of pair", zt_clip_near_far, 1, {50, 50, 200}, 2, 100.0f, kZtOutFar},
      {"top", zt_clip_top, 1, {1, -1, 4}, 1, 0.0f, kZtOutTop},
      {"top of pair", zt_clip_top_bottom_perspective, 1, {1, -1, 4}, 1, 0.0f, kZtOutTop},
      {"bottom", zt_clip_bottom_perspective, 1, {1, 6, 4}, 1, equalsZ, kZtOutBottom},
      {"bottom of pair", zt_clip_top_bottom_perspective, 1, {1, 6, 4}, 1, equalsZ, kZtOutBottom},
      {"left", zt_clip_left, 1, {-1, 1, 4}, 0, 0.0f, kZtOutLeft},
      {"left of pair", zt_clip_left_right_perspective, 1, {-1, 1, 4}, 0, 0.0f, kZtOutLeft},
      {"right", zt_clip_right_perspective, 1, {6, 1, 4}, 0, equalsZ, kZtOutRight},
      {"right of pair", zt_clip_left_right_perspective, 1, {6, 1, 4}, 0, equalsZ, kZtOutRight},
      {"parallel top", zt_clip_top, 2, {0.5f, -0.5f, 4}, 1, 0.0f, kZtOutTop},
      {"parallel bottom", zt_clip_bottom_parallel, 2, {0.5f, 1.5f, 4}, 1, 1.0f, kZtOutBottom},
      {"parallel bottom of pair", zt_clip_top_bottom_parallel, 2, {0.5f, 1.5f, 4}, 1, 1.0f, kZtOutBottom},
      {"parallel left", zt_clip_left, 2, {-0.5f, 0.5f, 4}, 0, 0.0f, kZtOutLeft},
      {"parallel right", zt_clip_right_parallel, 2, {1.5f, 0.5f, 4}, 0, 1.0f, kZtOutRight},
      {"parallel right of pair", zt_clip_left_right_parallel, 2, {1.5f, 0.5f, 4}, 0, 1.0f, kZtOutRight},
  };
  for (const StageCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZtCameraSetProjection(camera_, c.projection);
    const float s = c.projection == kZtProjectionPerspective ? 1.0f : 0.125f;
    const float z = c.projection == kZtProjectionPerspective ? 4.0f : 4.0f;
    // Two inside vertices; the parallel ones within the unit square.
    RawPolygon p({c.out, {2 * s, 2 * s, z}, {3 * s, 2.5f * s, z}}, &one_sided_, camera_);
    zt_clip_select(capture_stage, 0);
    g_capture_calls = 0;
    const int32_t result = c.stage(p.get());
    EXPECT_EQ(result & 0xFFFF, c.mark);
    EXPECT_EQ(result & kCaptureResult, kCaptureResult);
    ASSERT_EQ(g_capture_calls, 1);
    ASSERT_EQ(g_captured.size(), 4u);
    int32_t made = 0;
    for (const ZtVertex& v : g_captured) {
      if ((v.flags & kZtOutcodeMask) == 0) continue;
      ++made;
      EXPECT_EQ(v.flags & kZtOutcodeMask, c.mark);
      const float coordinate[3] = {v.cameraPosition.x, v.cameraPosition.y, v.cameraPosition.z};
      const float expected = std::isnan(c.value) ? v.cameraPosition.z : c.value;
      EXPECT_EQ(coordinate[c.axis], expected);
    }
    EXPECT_EQ(made, 2);
  }
}

// ---------------------------------------------------------------------------
// Exact outputs.

TEST_F(ClipTest, TriangleWithOneVertexBehindNearBecomesAQuadOnTheNearPlane) {
  // V0 is at the eye's depth (behind near), with junk side bits 8 and 2;
  // both cuts have t = 3/4 (16.16: 49152).
  RawPolygon p({{0.5f, 0.5f, 0.0f, 0x20000, 0x50001, 0},
                {2.0f, 1.0f, 4.0f, 0x150001, 0x10000, 0x30000},
                {1.0f, 2.0f, 4.0f, 0x100000, 0x10000, 0x30000}},
               &textured_, camera_);
  ASSERT_EQ(p.vertex(0).flags, kZtOutNear | kZtOutBottom | kZtOutRight);
  const int32_t result = chain(kZtClipNear)(p.get());
  EXPECT_EQ(result, kZtClipNear);
  const auto& log = zt_recording_polygons();
  ASSERT_EQ(log.size(), 1u);
  const ZtRecPolygon& q = log[0];
  EXPECT_EQ(q.side, 0);
  EXPECT_EQ(q.tag, 9);
  EXPECT_EQ(q.leader, p.get());
  ASSERT_EQ(q.vertices.size(), 4u);
  // The walk starts with the edge (last, first): the cut from the last
  // vertex toward V0 at (0.625, 0.875, 1), the cut from the second vertex
  // toward V0 at (0.875, 0.625, 1), then the two inside vertices.
  struct Expected {
    int32_t x, y;
    uint32_t depth;
    uint8_t flags;
    int32_t shade, u, v;
  };
  const Expected expected[4] = {
      // Shade 0x100000 + (-0xE0000 x 49152 >> 16); u 0x10000 + floor(0x40001
      // x 0.75) = 0x40000; v 0x30000 - 0x24000.
      {kW / 8 * 5, kH / 8 * 7, kZtDepthNearValue, kZtOutNear, 0x58000, 0x40000, 0xC000},
      // Shade 0x150001 + floor(-0x130001 x 0.75) = 0x6C000.
      {kW / 8 * 7, kH / 8 * 5, kZtDepthNearValue, kZtOutNear, 0x6C000, 0x40000, 0xC000},
      {kW / 2, kH / 4, 0, 0, 0x150001, 0x10000, 0x30000},
      {kW / 4, kH / 2, 0, 0, 0x100000, 0x10000, 0x30000},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(q.vertices[i].x, expected[i].x);
    EXPECT_EQ(q.vertices[i].y, expected[i].y);
    if (expected[i].depth) {
      EXPECT_EQ(q.vertices[i].depth, expected[i].depth);
    }
    EXPECT_EQ(q.vertices[i].flags, expected[i].flags);
    EXPECT_EQ(q.vertices[i].shade[0], expected[i].shade);
    EXPECT_EQ(q.vertices[i].u, expected[i].u);
    EXPECT_EQ(q.vertices[i].v, expected[i].v);
  }
}

TEST_F(ClipTest, TriangleCrossingTheLeftEdgeGetsScreenXZeroAndYByDivision) {
  RawPolygon p({{-1, 1, 2}, {1, 1.5f, 2}, {1, 0.5f, 2}}, &one_sided_, camera_);
  ASSERT_EQ(p.vertex(0).flags, kZtOutLeft);
  EXPECT_EQ(chain(kZtClipLeft)(p.get()), kZtClipLeft);
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  const ZtRecPolygon& q = zt_recording_polygons()[0];
  ASSERT_EQ(q.vertices.size(), 4u);
  // Cuts at (0, 0.75, 2) and (0, 1.25, 2): y/z = 0.375 and 0.625.
  EXPECT_EQ(q.vertices[0].x, 0);
  EXPECT_EQ(q.vertices[0].y, kH / 8 * 3);
  EXPECT_EQ(q.vertices[0].flags, kZtOutLeft);
  EXPECT_EQ(q.vertices[1].x, 0);
  EXPECT_EQ(q.vertices[1].y, kH / 8 * 5);
  EXPECT_EQ(q.vertices[1].flags, kZtOutLeft);
  EXPECT_EQ(q.vertices[2].x, kW / 2);
  EXPECT_EQ(q.vertices[3].x, kW / 2);
}

TEST_F(ClipTest, EdgeFromBeyondLeftToBeyondRightYieldsTheLeftCutFirst) {
  RawPolygon p({{-1, 1, 2}, {3, 1, 2}, {1, 1.5f, 2}}, &two_sided_, camera_);
  const int32_t result = chain(kZtClipLeft | kZtClipRight)(p.get());
  EXPECT_EQ(result, kZtClipLeft | kZtClipRight | kZtSideBack);
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  const ZtRecPolygon& q = zt_recording_polygons()[0];
  EXPECT_EQ(q.side, kZtSideBack);
  ASSERT_EQ(q.vertices.size(), 5u);
  // (0, 1.25), (0, 1) then (2, 1), (2, 1.25) on the right plane x = z, then
  // the inside vertex.
  const int32_t xs[5] = {0, 0, kW, kW, kW / 2};
  const int32_t ys[5] = {kH / 8 * 5, kH / 2, kH / 2, kH / 8 * 5, kH / 4 * 3};
  const uint8_t flags[5] = {kZtOutLeft, kZtOutLeft, kZtOutRight, kZtOutRight, 0};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(q.vertices[i].x, xs[i]);
    EXPECT_EQ(q.vertices[i].y, ys[i]);
    EXPECT_EQ(q.vertices[i].flags, flags[i]);
  }
}

TEST_F(ClipTest, BackFacingClippedPolygonReachesTheHookOnlyWhenTwoSided) {
  for (ZtMaterial* m : {&one_sided_, &two_sided_}) {
    zt_recording_polygons_clear();
    // Clockwise on the screen, one vertex left of the view.
    RawPolygon p({{-1, 1, 2}, {1, 0.5f, 2}, {1, 1.5f, 2}}, m, camera_);
    EXPECT_EQ(chain(kZtClipLeft)(p.get()), kZtClipLeft | kZtSideBack);
    if (m == &one_sided_) {
      EXPECT_TRUE(zt_recording_polygons().empty());
    } else {
      ASSERT_EQ(zt_recording_polygons().size(), 1u);
      EXPECT_EQ(zt_recording_polygons()[0].side, kZtSideBack);
    }
  }
}

TEST_F(ClipTest, PolygonWhollyAboveTheViewIsDroppedByTheFirstStage) {
  RawPolygon p({{1, -1, 4}, {2, -1, 4}, {2, -2, 4}}, &two_sided_, camera_);
  EXPECT_EQ(chain(kZtClipTop)(p.get()), (kZtOutTop << 8) | kZtOutTop);
  // A near stage that meets it returns the same AND with none of its bits.
  EXPECT_EQ(zt_clip_near(p.get()), kZtOutTop << 8);
  EXPECT_TRUE(zt_recording_polygons().empty());
}

TEST_F(ClipTest, StageWhosePlanesNoVertexCrossesPassesThePolygonOnUntouched) {
  RawPolygon p({{1, 1, 4}, {2, 1, 4}, {2, 2, 4}}, &two_sided_, camera_);
  zt_clip_select(capture_stage, 0);
  EXPECT_EQ(zt_clip_near_far(p.get()), kCaptureResult);
  ASSERT_EQ(g_captured.size(), 3u);
  EXPECT_EQ(g_captured[0].cameraPosition.x, 1.0f);
}

// ---------------------------------------------------------------------------
// Growth through the chain.

// A convex n-gon in camera space: centre (25, 25, 50), radius 60 in x and y,
// tilted so that z = 50 + 40 (cos + sin). It crosses all six planes.
std::vector<Point> tilted_polygon(int32_t n, float radius) {
  std::vector<Point> points;
  for (int32_t i = 0; i < n; ++i) {
    double a = 2.0 * M_PI * i / n;
    float c = static_cast<float>(std::cos(a));
    float s = static_cast<float>(std::sin(a));
    points.push_back({25 + radius * c, 25 + radius * s, 50 + radius * (c + s) * (40.0f / 60.0f),
                      static_cast<int32_t>(i) << 16});
  }
  return points;
}

TEST_F(ClipTest, ConvexPolygonCrossingAllSixPlanesStaysInsideTheViewport) {
  RawPolygon p(tilted_polygon(32, 60), &two_sided_, camera_);
  const int32_t result = chain(kZtClipAll)(p.get());
  EXPECT_EQ(result & kZtClipAll, kZtClipAll);
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  const ZtRecPolygon& q = zt_recording_polygons()[0];
  EXPECT_GE(q.vertices.size(), 3u);
  EXPECT_LE(q.vertices.size(), 38u);
  for (const ZtRecVertex& v : q.vertices) {
    EXPECT_GE(v.x, 0);
    EXPECT_LE(v.x, kW);
    EXPECT_GE(v.y, 0);
    EXPECT_LE(v.y, kH);
    EXPECT_GE(v.z, 1.0f);
    EXPECT_LE(v.z, 100.0f);
    EXPECT_GE(v.depth, kZtDepthFarValue);
  }
}

// An n-gon on the circle of radius 10 about (25, 25) at z = 50 whose first
// vertex is pulled in front of the near plane: the near cut replaces one
// vertex by two.
std::vector<Point> one_vertex_behind_near(int32_t n) {
  std::vector<Point> points;
  for (int32_t i = 0; i < n; ++i) {
    double a = 2.0 * M_PI * i / n;
    points.push_back({25 + 10 * static_cast<float>(std::cos(a)), 25 + 10 * static_cast<float>(std::sin(a)), 50});
  }
  points[0] = {0.25f, 0.25f, 0.5f};
  return points;
}

TEST_F(ClipTest, PolygonThatWouldOutgrowAPolygonRecordIsDropped) {
  RawPolygon fits(one_vertex_behind_near(254), &two_sided_, camera_);
  chain(kZtClipNear)(fits.get());
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  EXPECT_EQ(zt_recording_polygons()[0].vertices.size(), 255u);
  zt_recording_polygons_clear();
  RawPolygon big(one_vertex_behind_near(255), &two_sided_, camera_);
  EXPECT_EQ(chain(kZtClipNear)(big.get()), kZtClipNear);
  EXPECT_TRUE(zt_recording_polygons().empty());
}

// ---------------------------------------------------------------------------
// Projection step.

TEST_F(ClipTest, ProjectionStepTruncatesAndUsesThePlaneMarks) {
  const float range[2] = {1.0f, 2.0f};
  zt_depth_range_set(camera_, range);  // depthScale 2130706176
  ZtVertex v[3] = {};
  v[0].cameraPosition = {0.3f, 0.7f, 1.5f};
  v[0].flags = kZtOutTop | kZtOutLeft;  // both marks: both divided
  v[1].cameraPosition = {1.5f, 3.0f, 1.5f};
  v[1].flags = kZtOutRight;
  v[2].cameraPosition = {0.3f, 3.0f, 1.5f};
  v[2].flags = kZtOutBottom;
  alignas(ZtPolygon) unsigned char bytes[sizeof(ZtPolygon) + 3 * sizeof(ZtVertex*)];
  ZtPolygon* p = new (bytes) ZtPolygon();
  p->material = &two_sided_;
  p->groupLeader = p;
  p->vertexCount = 3;
  for (int i = 0; i < 3; ++i) p->vertices[i] = &v[i];
  zt_polygon_project_perspective(p);
  // Left mark with the top mark: x on the left edge, y divided (0.7 / 1.5
  // H = 6116693.5 in float, truncated).
  EXPECT_EQ(v[0].screenX, 0);
  EXPECT_EQ(v[0].screenY, 6116693);
  // (2 - 1.5) / 1.5 x 2130706176 = 710235392 (exact in float), plus the far
  // value.
  EXPECT_EQ(v[0].depth, 710235392u + 0x1000000u);
  EXPECT_EQ(v[1].screenX, kW);
  EXPECT_EQ(v[1].screenY, 2 * kH);
  EXPECT_EQ(v[2].screenY, kH);
  // 0.3 / 1.5 is a little above 0.2 in float: 4194304.06, truncated.
  EXPECT_EQ(v[2].screenX, 4194304);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Rules of the cut (each verified against a one-rule change).

// The fixed-point fields are interpolated with the 16.16 fraction rounded to
// the nearest: a near cut with d_I = 1.5 and d_O = -0.75 has t = 2/3,
// ti = round(43690.67) = 43691, so a rise of 0x30000 gives 3 x 43691 =
// 0x20001 (a truncated ti, 43690, would give 0x1FFFE) and a fall of 0x30000
// gives 0x30000 - 0x20001 = 0xFFFF.
TEST_F(ClipTest, FixedPointFieldsUseTheRoundedFraction) {
  struct Case {
    const char* what;
    int32_t inside, outside, expected;
  } cases[] = {
      {"rising", 0, 0x30000, 0x20001},
      {"falling", 0x30000, 0, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawPolygon p({{0.25f, 0.25f, 0.25f, c.outside, c.outside, c.outside},
                  {1.0f, 1.0f, 2.5f, c.inside, c.inside, c.inside},
                  {1.5f, 1.0f, 2.5f, c.inside, c.inside, c.inside}},
                 &textured_, camera_);
    zt_clip_select(capture_stage, 0);
    g_capture_calls = 0;
    zt_clip_near(p.get());
    ASSERT_EQ(g_capture_calls, 1);
    int32_t made = 0;
    for (const ZtVertex& v : g_captured) {
      if (!(v.flags & kZtOutNear)) continue;
      ++made;
      EXPECT_EQ(v.cameraPosition.z, 1.0f);
      EXPECT_EQ(v.shade[0], c.expected);
      EXPECT_EQ(v.u, c.expected);
      EXPECT_EQ(v.v, c.expected);
    }
    EXPECT_EQ(made, 2);
  }
}

// A top or bottom cut keeps the high four flag bits of the outside vertex
// (0xF0: the near and far marks and bits 0x40, 0x80) and none of its four
// side bits: its own mark is set and the left and right bits are computed
// afresh for the new vertex (none here). The outside vertex carries junk: a
// right bit, and for the single stages the other plane's bit.
TEST_F(ClipTest, TopAndBottomCutsKeepTheHighFourFlagBitsOfTheOutsideVertex) {
  const struct {
    const char* what;
    ZtClipStage stage;
    Point out;
    uint8_t mark;
    uint8_t junk;
  } cases[] = {
      {"top", zt_clip_top, {1, -1, 4}, kZtOutTop, kZtOutBottom},
      {"bottom", zt_clip_bottom_perspective, {1, 6, 4}, kZtOutBottom, kZtOutTop},
      {"top of pair", zt_clip_top_bottom_perspective, {1, -1, 4}, kZtOutTop, 0},
      {"bottom of pair", zt_clip_top_bottom_perspective, {1, 6, 4}, kZtOutBottom, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawPolygon p({c.out, {2, 2, 4}, {3, 2.5f, 4}}, &one_sided_, camera_);
    p.vertex(0).flags = static_cast<uint8_t>(p.vertex(0).flags | 0xF0 | kZtOutRight | c.junk);
    zt_clip_select(capture_stage, 0);
    g_capture_calls = 0;
    c.stage(p.get());
    ASSERT_EQ(g_capture_calls, 1);
    int32_t made = 0;
    for (const ZtVertex& v : g_captured) {
      if (!(v.flags & c.mark)) continue;
      ++made;
      EXPECT_EQ(v.flags, 0xF0 | c.mark);
    }
    EXPECT_EQ(made, 2);
  }
}

}  // namespace

namespace {

using ClipPickTest = ZtRenderTest;

// A square at z = -10 from x = 0 to 2 and y = -2 to 2 covers pixels 160..192
// across and 80..120 down; its rectangle is (160, 80, 32, 40). A pixel on
// the rectangle's right edge (x = 192) or bottom edge (y = 120) is inside
// it, and the pixel's square touches the square's edge there: a hit. One
// pixel further is outside the rectangle: a miss.
TEST_F(ClipPickTest, PixelsOnTheRectanglesRightAndBottomEdgesArePicked) {
  ZtClump* clump = zt_test_clump({{0, -2, -10}, {2, -2, -10}, {2, 2, -10}, {0, 2, -10}}, {{1, 2, 3, 4}}, 0);
  ASSERT_NE(clump, nullptr);
  int32_t x = 0, y = 0, w = 0, h = 0;
  ZtClumpGetScreenRect(clump, camera_, &x, &y, &w, &h);
  ASSERT_EQ((ZtRect{x, y, w, h}), (ZtRect{160, 80, 32, 40}));
  const struct {
    int32_t x, y, hit;
  } cases[] = {{192, 100, 1}, {170, 120, 1}, {192, 120, 1}, {193, 100, 0}, {170, 121, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    ZtPickRecord record = {};
    ASSERT_EQ(ZtClumpPick(clump, c.x, c.y, camera_, &record), &record);
    EXPECT_EQ(record.hit, c.hit);
  }
  ZtClumpDestroy(clump);
}

}  // namespace

namespace {

using ClipPickPointTest = ZtRenderTest;

// The world point of a hit lies on the pixel ray only when the ray heads
// into the polygon's plane from its front (N.D < 0 and N.O + w > 0). A quad
// on the plane y = 1 above the eye, normal up, so the eye is behind it
// (N.O + w = -1), two-sided, reaching so far (z = -1e9) that its far edge
// projects onto row 100 exactly: pixel (160, 100) touches it, while the ray
// through the pixel's centre (row 100.5) points down, away from the plane
// (N.D < 0). The ray meets the plane behind the eye; the point is the world
// position of the chosen vertex instead.
TEST_F(ClipPickPointTest, PointFromTheRayOnlyWhenTheEyeIsInFrontOfThePlane) {
  ZtCameraSetFarClip(camera_, 2e9f);
  const float corners[4][3] = {{-10, 1, -10}, {-1e9f, 1, -1e9f}, {1e9f, 1, -1e9f}, {10, 1, -10}};
  ZtClump* clump = zt_test_clump({{corners[0][0], corners[0][1], corners[0][2]},
                                  {corners[1][0], corners[1][1], corners[1][2]},
                                  {corners[2][0], corners[2][1], corners[2][2]},
                                  {corners[3][0], corners[3][1], corners[3][2]}},
                                 {{1, 4, 3, 2}}, 0);
  ASSERT_NE(clump, nullptr);
  ZtPolygon* quad = ZtClumpGetPolygon(clump, 1);
  ZtPolygonSetMaterialModes(quad, kZtMaterialModeDouble);
  ZtVector normal;
  ZtPolygonGetNormal(quad, &normal);
  EXPECT_GT(normal.y, 0.99f) << "the quad faces up";
  ZtPickRecord record = {};
  EXPECT_EQ(ZtClumpPick(clump, 160, 100, camera_, &record), &record);
  EXPECT_EQ(record.hit, 1);
  if (record.hit == 1 && record.vertex >= 1 && record.vertex <= 4) {
    const float* corner = corners[record.vertex - 1];
    EXPECT_EQ(record.point.x, corner[0]);
    EXPECT_EQ(record.point.y, corner[1]);
    EXPECT_EQ(record.point.z, corner[2]);
  } else {
    ADD_FAILURE() << "vertex " << record.vertex;
  }
  ZtClumpDestroy(clump);
}

}  // namespace
