// The display device's vertex projection: outcodes, 16.16 screen positions
// and depth values, against the render path's contract.

#include "zt/dos/projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "zt/core/camera.h"
#include "zt/core/matrix.h"
#include "zt/core/vertex.h"

namespace {

// Depth at the far plane, and the base to which the projection adds its scaled distance term.
// Larger values are nearer, up to about kNearDepth, which lies 256 below 2^31 and so still fits a
// signed 32-bit integer.
constexpr uint32_t kFarDepth = 0x1000000u;
constexpr uint32_t kNearDepth = 0x7FFFFF00u;

// A camera record holding only what the projection reads: a 320 x 200
// viewport, clip distances and a depth range.
ZtCamera camera_of(int32_t projection, float nearClip = 0.05f, float farClip = 100.0f) {
  // Zeroes the fields not set below. Projection 1 is perspective and 2 is parallel. Tests that
  // want exact scales overwrite the fixed sizes or depth fields afterwards, since the helper fills
  // them all in.
  ZtCamera c{};
  c.projection = projection;
  c.viewportWidth = 320;
  c.viewportHeight = 200;
  // Already scaled to 16.16, so one multiply gives the screen value: a ratio of 0.5 times 20971520
  // is 10485760, which is 160 << 16.
  c.viewportWidthFixed = 320.0f * 65536.0f;
  c.viewportHeightFixed = 200.0f * 65536.0f;
  c.nearClip = nearClip;
  c.farClip = farClip;
  float range[2] = {nearClip, farClip};
  zt_depth_range_set(&c, range);
  return c;
}

ZtMatrix identity() {
  ZtMatrix m;
  zt_matrix_set_identity(&m);
  return m;
}

// A vertex at a camera-space point (identity transform), with sentinel
// screen fields so that untouched fields show.
ZtVertex vertex_at(float x, float y, float z, uint8_t flags = 0) {
  ZtVertex v{};
  v.position = {x, y, z};
  v.flags = flags;
  // As 16.16 this is about 23130 pixels, far outside the 320 x 200 viewport, so no projected
  // inside vertex can match it by accident.
  v.screenX = 0x5A5A5A5A;
  v.screenY = 0x5A5A5A5A;
  v.depth = 0x5A5A5A5Au;
  return v;
}

// The identity with -0.0 wherever a zero term could turn a camera x or y of
// -0.0 into +0.0, so that signed zeros pass through unchanged.
ZtMatrix identity_keeping_signed_zeros() {
  ZtMatrix m = identity();
  // Camera x sums terms from x, y, z and pos. For x = y = -0.0 and z = 1, a +0.0 here would add
  // +0.0, and -0.0 + +0.0 is +0.0. With -0.0 every term stays negative zero and so does the sum.
  m.at[0] = -0.0f;
  m.at[1] = -0.0f;
  m.pos[0] = -0.0f;
  m.pos[1] = -0.0f;
  return m;
}

// Vertex and camera are taken by value, so a test can reuse its camera and compare the returned
// vertex with its own inputs.
ZtVertex project_one(ZtVertex v, ZtCamera c, int32_t mode) {
  ZtMatrix m = identity_keeping_signed_zeros();
  zt_vertices_project(&v, 1, &m, &c, mode);
  return v;
}

struct OutcodeCase {
  const char* what;
  int32_t projection;
  float x, y, z;
  uint8_t outcodes;
};

// In perspective the side limits scale with depth: x and y must lie in 0..z, so x = 2.5 at z = 2
// is right. In parallel the limits are a fixed 0..1 at any depth. Limits are inclusive, y grows
// downwards, and several outcodes can be set at once.
TEST(VertexProjection, OutcodesFollowTheViewVolume) {
  const OutcodeCase cases[] = {
      {"inside", 1, 1.0f, 0.5f, 2.0f, 0},
      {"x = z and y = z are inside", 1, 2.0f, 2.0f, 2.0f, 0},
      {"z = near is inside", 1, 0.0f, 0.0f, 0.05f, 0},
      {"z = far is inside", 1, 50.0f, 50.0f, 100.0f, 0},
      {"left", 1, -0.5f, 1.0f, 2.0f, kZtOutLeft},
      {"right", 1, 2.5f, 1.0f, 2.0f, kZtOutRight},
      {"top", 1, 1.0f, -0.5f, 2.0f, kZtOutTop},
      {"bottom", 1, 1.0f, 2.5f, 2.0f, kZtOutBottom},
      {"beyond far", 1, 1.0f, 1.0f, 200.0f, kZtOutFar},
      {"below near with sides, never far", 1, -1.0f, 0.5f, 0.01f, kZtOutNear | kZtOutBottom | kZtOutLeft},
      {"behind the eye", 1, 1.0f, 1.0f, -3.0f, kZtOutNear | kZtOutRight | kZtOutBottom},
      {"-0.0 counts as below 0 in perspective", 1, -0.0f, -0.0f, 1.0f, kZtOutLeft | kZtOutTop},
      {"parallel: -0.0 is not below 0", 2, -0.0f, -0.0f, 1.0f, 0},
      {"parallel: 1.0 is inside", 2, 1.0f, 1.0f, 5.0f, 0},
      {"parallel: past 1.0 right and bottom", 2, 1.5f, 1.25f, 5.0f, kZtOutRight | kZtOutBottom},
      {"parallel: sides do not scale with depth", 2, 2.0f, 0.5f, 50.0f, kZtOutRight},
      {"parallel: left and top", 2, -0.25f, -0.25f, 5.0f, kZtOutLeft | kZtOutTop},
  };
  for (const OutcodeCase& k : cases) {
    SCOPED_TRACE(k.what);
    ZtVertex v = project_one(vertex_at(k.x, k.y, k.z), camera_of(k.projection), kZtProjectClipped);
    EXPECT_EQ(v.flags & kZtOutcodeMask, k.outcodes);
    // The camera position is written even for vertices that are outside. EXPECT_EQ treats -0.0 and
    // +0.0 as equal, so the sign of a zero shows only through the outcodes.
    EXPECT_EQ(v.cameraPosition.x, k.x);
    EXPECT_EQ(v.cameraPosition.y, k.y);
    EXPECT_EQ(v.cameraPosition.z, k.z);
    if (k.outcodes) {
      EXPECT_EQ(v.screenX, 0x5A5A5A5A) << "an outside vertex keeps its screen fields";
      EXPECT_EQ(v.depth, 0x5A5A5A5Au);
    } else {
      EXPECT_NE(v.screenX, 0x5A5A5A5A);
    }
  }
}

struct ScreenCase {
  const char* what;
  int32_t projection;
  float x, y, z;
  int32_t screenX, screenY;
};

TEST(VertexProjection, ScreenPositionsAre1616ViewportPixels) {
  const ScreenCase cases[] = {
      {"centre of a 320-wide viewport", 1, 1.0f, 0.5f, 2.0f, 160 << 16, 50 << 16},
      {"x = z is the right edge itself", 1, 3.0f, 3.0f, 3.0f, 320 << 16, 200 << 16},
      {"top-left corner", 1, 0.0f, 0.0f, 7.0f, 0, 0},
      {"quarter", 1, 1.0f, 1.0f, 4.0f, 80 << 16, 50 << 16},
      {"fraction of a pixel", 1, 0.001f, 0.001f, 1.0f, 20972, 13107},
      {"parallel ignores depth", 2, 0.5f, 0.25f, 60.0f, 160 << 16, 50 << 16},
      {"parallel 1.0 is the right edge", 2, 1.0f, 1.0f, 1.0f, 320 << 16, 200 << 16},
  };
  for (const ScreenCase& k : cases) {
    SCOPED_TRACE(k.what);
    // Every case is inside the volume, so clipped mode must project it as well and agree with the
    // mode that skips the outcode test.
    for (int32_t mode : {kZtProjectInside, kZtProjectClipped}) {
      ZtVertex v = project_one(vertex_at(k.x, k.y, k.z), camera_of(k.projection), mode);
      EXPECT_EQ(v.screenX, k.screenX) << "mode " << mode;
      EXPECT_EQ(v.screenY, k.screenY) << "mode " << mode;
    }
  }
}

TEST(VertexProjection, HalfwayValuesRoundToEven) {
  // A parallel camera whose 16.16 scale is 1.0 makes screenX = round(x).
  ZtCamera c = camera_of(2);
  c.viewportWidthFixed = 1.0f;
  c.viewportHeightFixed = 1.0f;
  const struct {
    float x;
    int32_t rounded;
  } cases[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {3.5f, 4}, {-0.5f, 0}, {-1.5f, -2}, {2.25f, 2}, {2.75f, 3}};
  for (const auto& k : cases) {
    // Inside mode is needed here: values such as 3.5 or -1.5 lie outside the parallel 0..1 limits,
    // and clipped mode would leave the sentinels in place.
    ZtVertex v = project_one(vertex_at(k.x, k.x, 1.0f), c, kZtProjectInside);
    EXPECT_EQ(v.screenX, k.rounded) << k.x;
    EXPECT_EQ(v.screenY, k.rounded) << k.x;
  }
}

TEST(VertexProjection, ValuesOutsideTheInt32RangeGiveTheIndefiniteInteger) {
  ZtCamera c = camera_of(2);
  // 1.0e6 * 20971520 is about 2.1e13, far beyond 2^31. Overflow in either direction gives the same
  // INT32_MIN rather than clamping to the nearer limit.
  ZtVertex v = project_one(vertex_at(1.0e6f, -1.0e6f, 1.0f), c, kZtProjectInside);
  EXPECT_EQ(v.screenX, INT32_MIN);
  EXPECT_EQ(v.screenY, INT32_MIN);
  // NaN times a zero matrix entry is still NaN, so a NaN in x alone also spoils camera y, although
  // y itself is 0.5.
  ZtVertex n = project_one(vertex_at(std::nanf(""), 0.5f, 1.0f), c, kZtProjectInside);
  EXPECT_EQ(n.screenX, INT32_MIN);
  EXPECT_EQ(n.screenY, INT32_MIN) << "the NaN reaches every camera coordinate through the transform";
}

TEST(VertexProjection, DepthValuesFollowTheDepthRange) {
  // Exact cases with a hand-set range: far 10, scale 100 (perspective) or
  // 1000 (parallel).
  ZtCamera p = camera_of(1, 0.05f, 100.0f);
  // Set after camera_of, which would otherwise supply the range derived from the clip distances.
  // Perspective depth divides by z, while parallel depth is linear in it.
  p.depthFar = 10.0f;
  p.depthScale = 100.0f;
  EXPECT_EQ(project_one(vertex_at(1.0f, 1.0f, 4.0f), p, kZtProjectInside).depth, kFarDepth + 150);  // (10-4)/4*100
  ZtCamera q = camera_of(2, 0.05f, 100.0f);
  q.depthFar = 10.0f;
  q.depthScale = 1000.0f;
  EXPECT_EQ(project_one(vertex_at(0.5f, 0.5f, 2.5f), q, kZtProjectInside).depth, kFarDepth + 7500);  // (10-2.5)*1000
}

TEST(VertexProjection, DepthRunsFromFarPlaneToNearPlaneAsTheRenderPathExpects) {
  const struct {
    int32_t projection;
    float nearValue, farValue;
  } ranges[] = {{1, 0.05f, 100.0f}, {1, 1.0f, 1000.0f}, {1, 0.015f, 2147483648.0f}, {2, 0.05f, 100.0f}, {2, 3.0f, 7.0f}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(::testing::Message() << "projection " << r.projection << " range " << r.nearValue << ".." << r.farValue);
    ZtCamera c = camera_of(r.projection, r.nearValue, r.farValue);
    // Both planes count as inside, so clipped mode projects these points. At the far plane the
    // distance term is zero, which is why the result can be compared exactly.
    uint32_t atFar = project_one(vertex_at(0.0f, 0.0f, r.farValue), c, kZtProjectClipped).depth;
    uint32_t atNear = project_one(vertex_at(0.0f, 0.0f, r.nearValue), c, kZtProjectClipped).depth;
    EXPECT_EQ(atFar, kFarDepth);
    // The near plane comes within float rounding of 0x7FFFFF00, never past
    // the int32 range.
    EXPECT_NEAR(static_cast<double>(atNear), static_cast<double>(kNearDepth), 1024.0);
    // The tolerance above would also accept values past 2^31, because kNearDepth is only 256 below
    // it, so the upper limit needs its own check.
    EXPECT_LT(atNear, 0x80000000u);
    // Nearer is larger.
    float mid = r.projection == 1 ? 2.0f * r.nearValue : r.nearValue + (r.farValue - r.nearValue) * 0.25f;
    // Perspective depth falls off as 1/z, so the middle point is twice the near distance, roughly
    // halfway in depth. In the 0.015..2147483648 range, a point a quarter of the way along z would
    // add less than one depth unit and be indistinguishable from the far plane.
    uint32_t atMid = project_one(vertex_at(0.0f, 0.0f, mid), c, kZtProjectClipped).depth;
    EXPECT_GT(atMid, atFar);
    EXPECT_LT(atMid, atNear);
  }
}

TEST(VertexProjection, ModeOneClearsOutcodesAndKeepsTheHighFlagBits) {
  ZtCamera c = camera_of(1);
  // Mode 1 trusts the caller: even a vertex outside the sides gets its
  // outcodes cleared and is projected.
  ZtVertex v = project_one(vertex_at(-1.0f, 5.0f, 2.0f, 0xFF), c, kZtProjectInside);
  // The outcodes fill the low six bits, so 0xFF becomes 0xC0.
  EXPECT_EQ(v.flags, 0xC0);
  EXPECT_EQ(v.screenX, -160 << 16);
  EXPECT_EQ(v.cameraPosition.z, 2.0f);
  // Clipped mode rebuilds the outcodes from scratch: the far bit passed in does not survive,
  // because z = 2 is inside.
  ZtVertex w = project_one(vertex_at(1.0f, 1.0f, 2.0f, kZtVertexUVGiven | kZtOutFar), c, kZtProjectClipped);
  EXPECT_EQ(w.flags, kZtVertexUVGiven);
  ZtVertex u = project_one(vertex_at(-1.0f, 1.0f, 2.0f, kZtVertexNormalGiven), c, kZtProjectClipped);
  EXPECT_EQ(u.flags, kZtVertexNormalGiven | kZtOutLeft);
}

TEST(VertexProjection, TransformMapsObjectPointsByColumns) {
  // Rows right = (0, 1, 0), up = (-1, 0, 0), at = (0, 0, 1), pos = (1, 2, 3):
  // object (1, 0, 0) goes to camera (0, 1, 0) + (1, 2, 3).
  ZtMatrix m = identity();
  // A quarter turn plus a translation tells the two index orders apart: a transposed product would
  // send (1, 0, 0) to (1, 1, 3) instead of (1, 3, 3).
  float rows[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  ZtMatrixSetElements(&m, rows);
  ZtCamera c = camera_of(1);
  std::vector<ZtVertex> vs = {vertex_at(1.0f, 0.0f, 0.0f), vertex_at(0.0f, 1.0f, 0.0f), vertex_at(0.0f, 0.0f, 1.0f)};
  zt_vertices_project(vs.data(), 3, &m, &c, kZtProjectClipped);
  const float expect[3][3] = {{1, 3, 3}, {0, 2, 3}, {1, 2, 4}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vs[i].cameraPosition.x, expect[i][0]) << i;
    EXPECT_EQ(vs[i].cameraPosition.y, expect[i][1]) << i;
    EXPECT_EQ(vs[i].cameraPosition.z, expect[i][2]) << i;
  }
  EXPECT_EQ(vs[2].screenX, 80 << 16);   // 1/4 of 320
  EXPECT_EQ(vs[2].screenY, 100 << 16);  // 2/4 of 200
  // Here camera x is -1 + 1, which is +0.0 and so inside, unlike the -0.0 that perspective marks
  // as left.
  EXPECT_EQ(vs[1].flags & kZtOutcodeMask, 0) << "camera x of +0.0 is not left";
}

TEST(VertexProjection, NoCountProjectsNothing) {
  ZtCamera c = camera_of(1);
  ZtMatrix m = identity();
  // All six outcode bits start set, so inside mode would visibly clear them if a zero or negative
  // count still touched the vertex.
  ZtVertex v = vertex_at(1.0f, 1.0f, 2.0f, 0x3F);
  zt_vertices_project(&v, 0, &m, &c, kZtProjectInside);
  zt_vertices_project(&v, -4, &m, &c, kZtProjectClipped);
  EXPECT_EQ(v.flags, 0x3F);
  EXPECT_EQ(v.screenX, 0x5A5A5A5A);
}

}  // namespace
