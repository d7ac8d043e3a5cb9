// The clump render path on the recording device: the cull table, the
// dispatch to the two renderer banks, the projection cache, depth values,
// the facing test, render callbacks and the guards around them.
//
// The fixture camera sits at the origin looking along -z with a 1 x 1 view
// window, so a world point (x, y, -d) lands on viewport pixel
// (320 (0.5 + 0.5 x / d), 200 (0.5 - 0.5 y / d)).

#include "zt/core/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/recording_renderers.h"
#include "zt/core/camera.h"
#include "zt/core/clip.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/metarect.h"
#include "zt/core/polygon.h"
#include "zt/core/userdraw.h"
#include "zt/core/vertex.h"

namespace {

using RenderTest = ZtRenderTest;

// An axis-aligned box with its six faces wound counter-clockwise seen from
// outside (front faces toward the viewer).
ZtClump* box_clump(float x0, float y0, float z0, float x1, float y1, float z1, int32_t hints = 0) {
  return zt_test_clump({{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                        {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},
                       {{4, 3, 2, 1}, {5, 6, 7, 8}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}},
                       hints);
}

// One square at z facing the camera (tag 1) and, unless single, the same
// square wound the other way (tag 2, facing away).
ZtClump* square_clump(float half, float z, bool single = false, int32_t hints = 0) {
  if (single) return zt_test_clump({{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}},
                                   {{1, 2, 3, 4}}, hints);
  return zt_test_clump({{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}},
                       {{1, 2, 3, 4}, {1, 4, 3, 2}}, hints);
}

int32_t project_calls(int32_t count) {
  int32_t n = 0;
  for (const ZtRecEvent& e : zt_recording_events(ZtRecKind::Project))
    if (e.x == count) ++n;
  return n;
}

bool damage_empty(const ZtCamera* camera) {
  for (uint32_t word : camera->damage)
    if (word) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Cull table.

struct CullCase {
  const char* name;
  float box[6];          // x0 y0 z0 x1 y1 z1 in world space
  int32_t outcode;       // expected outcode word
  ZtRect rect;           // expected screen rectangle
};

TEST_F(RenderTest, CullTableGivesOutcodesAndRectangles) {
  const CullCase cases[] = {
      // Behind the near plane (and the eye).
      {"behind near", {-1, -1, 2, 1, 1, 4}, kZtRejectNear, {0, 0, 0, 0}},
      // Wholly inside: the projected corners give the rectangle.
      {"inside", {-2, -2, -12, 2, 2, -10}, 0, {128, 80, 64, 40}},
      // From z = -4 to just before the near plane, narrow enough to stay
      // inside the side planes: only the near plane; the rectangle is that
      // of the face cut on the near plane, x/z from 0.4 to 0.6 (the cut
      // lands a float step below 0.4).
      {"near only", {-0.2f, -0.2f, -4, 0.2f, 0.2f, -0.5f}, kZtClipNear, {127, 79, 65, 41}},
      // Upper left corner of the view: the left and top planes; the
      // rectangle runs from the viewport corner to the box's right edge at
      // z = -10 (x = 32) and its bottom edge there (y = 20).
      {"left and top", {-12, 8, -10, -8, 12, -8}, kZtClipLeft | kZtClipTop, {0, 0, 32, 20}},
      // A box holding the whole view volume, near to far.
      {"camera inside", {-1000, -1000, -1000, 1000, 1000, 1000}, kZtClipAll, {0, 0, 320, 200}},
      // Beyond the far plane and left of the left plane near their edge: the
      // box straddles both planes but misses the volume.
      {"beside an edge",
       {-104, -1, -102, -100.5f, 1, -98},
       kZtClipLeft | kZtClipFar | kZtRejectLeft | kZtRejectTop | kZtRejectBottom | kZtRejectFar,
       {0, 0, 0, 0}},
  };
  for (const CullCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZtClump* clump = box_clump(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]);
    ASSERT_NE(clump, nullptr);
    ZtCameraUpdateMatrices(camera_);
    zt_clump_update_world(clump);
    ZtMatrix transform;
    ZtRect rect = {-1, -1, -1, -1};
    float z[2] = {-1.0f, -1.0f};
    EXPECT_EQ(zt_clump_cull(clump, &transform, camera_, &rect, z), c.outcode);
    EXPECT_EQ(rect, c.rect);
    ZtClumpDestroy(clump);
  }
}

TEST_F(RenderTest, ParallelCameraCullsAndClipsAgainstTheUnitSquare) {
  // Parallel: camera x = 0.5 + 0.5 world x, y = 0.5 - 0.5 world y.
  ZtCameraSetProjection(camera_, kZtProjectionParallel);
  ZtClump* inside = box_clump(-0.5f, -0.5f, -12, 0.5f, 0.5f, -10);
  ZtClump* right = square_clump(0.5f, -10, true);
  ZtMatrix m;
  ZtMatrixTranslate(&m, 1.0f, 0, 0, kZtCombineReplace);
  ZtClumpTransform(right, &m, kZtCombineReplace);
  ZtCameraUpdateMatrices(camera_);
  zt_clump_update_world(inside);
  zt_clump_update_world(right);
  ZtMatrix transform;
  ZtRect rect;
  EXPECT_EQ(zt_clump_cull(inside, &transform, camera_, &rect, nullptr), 0);
  EXPECT_EQ(rect, (ZtRect{80, 50, 160, 100}));
  EXPECT_EQ(zt_clump_cull(right, &transform, camera_, &rect, nullptr), kZtClipRight);
  EXPECT_EQ(rect, (ZtRect{240, 50, 80, 100}));
  ZtClumpRender(right);
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  const ZtRecPolygon& p = zt_recording_polygons()[0];
  ASSERT_EQ(p.vertices.size(), 4u);
  int32_t onRight = 0;
  for (const ZtRecVertex& v : p.vertices) {
    if (v.flags & kZtOutRight) {
      EXPECT_EQ(v.x, 320 << 16);
      ++onRight;
    }
    EXPECT_TRUE(v.y == 50 << 16 || v.y == 150 << 16) << v.y;
  }
  EXPECT_EQ(onRight, 2);
  ZtClumpDestroy(inside);
  ZtClumpDestroy(right);
}

TEST_F(RenderTest, CullClampsTheZRangeToTheClipPlanesAndRestoresTheDepthRange) {
  ZtClump* clump = box_clump(-0.2f, -0.2f, -400, 0.2f, 0.2f, -0.5f);
  const float range[2] = {3.0f, 7.0f};
  zt_depth_range_set(camera_, range);
  const float scale = camera_->depthScale;
  ZtCameraUpdateMatrices(camera_);
  zt_clump_update_world(clump);
  ZtMatrix transform;
  ZtRect rect;
  float z[2];
  EXPECT_EQ(zt_clump_cull(clump, &transform, camera_, &rect, z), kZtClipNear | kZtClipFar);
  EXPECT_EQ(z[0], 1.0f);
  EXPECT_EQ(z[1], 100.0f);
  EXPECT_EQ(camera_->depthNear, 3.0f);
  EXPECT_EQ(camera_->depthFar, 7.0f);
  EXPECT_EQ(camera_->depthScale, scale);
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, BoxBehindTheNearPlaneIsNeitherProjectedNorDamaged) {
  ZtClump* clump = box_clump(-1, -1, 2, 1, 1, 4);
  std::memset(camera_->damage, 0, sizeof camera_->damage);
  zt_recording_clear();
  ZtClumpRender(clump);
  EXPECT_EQ(clump->outcodes, kZtRejectNear);
  EXPECT_TRUE(zt_recording_events(ZtRecKind::Project).empty());
  EXPECT_TRUE(damage_empty(camera_));
  EXPECT_EQ(clump->projCamera, nullptr);
  EXPECT_TRUE(zt_recording_polygons().empty());
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, BoxCrossingOnlyNearReachesTheRendererClippedOnTheNearPlane) {
  // The near face of a box from z = -4 to z = -0.5 is cut away; its left
  // side, which faces the eye, is cut on the near plane.
  ZtClump* clump = box_clump(0.1f, -0.2f, -4, 0.4f, 0.2f, -0.5f);
  ZtClumpRender(clump);
  EXPECT_EQ(clump->outcodes, kZtClipNear);
  const auto& log = zt_recording_polygons();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].tag, 6);
  EXPECT_EQ(log[0].vertices.size(), 4u);
  int32_t onNear = 0;
  for (const ZtRecPolygon& p : log) {
    for (const ZtRecVertex& v : p.vertices) {
      EXPECT_GE(v.z, 1.0f);
      if (v.flags & kZtOutcodeMask) {
        EXPECT_EQ(v.flags & kZtOutcodeMask, kZtOutNear);
        EXPECT_EQ(v.depth, kZtDepthNearValue);
        ++onNear;
      }
    }
  }
  EXPECT_EQ(onNear, 2);
  ZtClumpDestroy(clump);
}

// ---------------------------------------------------------------------------
// Dispatch.

struct DispatchCase {
  const char* name;
  int32_t hints;
  bool depthBuffer;
  bool twoSided;
  bool mixed;              // the back square gets another render type
  int32_t bank;
  bool depthClear;
  std::vector<int32_t> tags;   // polygons received, in order
  std::vector<int32_t> sides;
  std::vector<int32_t> slots;
};

TEST_F(RenderTest, DispatchFollowsHintsDepthBufferAndSidedness) {
  const DispatchCase cases[] = {
      {"stored order", 0, false, false, false, 0, false, {1}, {0}, {12}},
      {"two-sided", 0, false, true, false, 0, false, {1, 2}, {0, kZtSideBack}, {12, 12}},
      {"editable", kZtHintEditable, false, false, false, 1, true, {1}, {0}, {12}},
      {"depth buffer", 0, true, false, false, 1, false, {1}, {0}, {12}},
      {"depth buffer over editable", kZtHintEditable, true, false, false, 1, false, {1}, {0}, {12}},
      {"mixed types", 0, false, true, true, 0, false, {1, 2}, {0, kZtSideBack}, {12, 13}},
      {"mixed editable", kZtHintEditable, false, true, true, 1, true, {1, 2}, {0, kZtSideBack}, {12, 13}},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZtClump* clump = square_clump(2, -10, false, c.hints);
    ASSERT_NE(clump, nullptr);
    if (c.twoSided) {
      for (int32_t n = 1; n <= 2; ++n) ZtPolygonSetMaterialModes(ZtClumpGetPolygon(clump, n), kZtMaterialModeDouble);
    }
    if (c.mixed) ZtPolygonSetLightSampling(ZtClumpGetPolygon(clump, 2), kZtLightVertex);
    if (c.depthBuffer) zt_depth_buffer_enable();
    zt_recording_clear();
    zt_recording_polygons_clear();
    ZtClumpRender(clump);
    zt_depth_buffer_disable(0);
    const auto& log = zt_recording_polygons();
    ASSERT_EQ(log.size(), c.tags.size());
    for (size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i].bank, c.bank);
      EXPECT_EQ(log[i].tag, c.tags[i]);
      EXPECT_EQ(log[i].side, c.sides[i]);
      EXPECT_EQ(log[i].slot, c.slots[i]);
    }
    const std::vector<ZtRect> clears = zt_recording_rects(ZtRecKind::DepthClear);
    if (c.depthClear) {
      ASSERT_EQ(clears.size(), 1u);
      EXPECT_EQ(clears[0], (ZtRect{128, 80, 64, 40}));
    } else {
      EXPECT_TRUE(clears.empty());
    }
    ZtClumpDestroy(clump);
  }
}

TEST_F(RenderTest, PlaneTreeOrderClearsTheDepthBufferOnlyWhenItUsesTheSecondBank) {
  // A convex box: one chain, all through the first bank.
  ZtClump* box = box_clump(-1, -1, -12, 1, 1, -10, kZtHintHS);
  ZtClumpRender(box);
  EXPECT_TRUE(zt_recording_rects(ZtRecKind::DepthClear).empty());
  ASSERT_FALSE(zt_recording_polygons().empty());
  for (const ZtRecPolygon& p : zt_recording_polygons()) EXPECT_EQ(p.bank, 0);
  // Two squares that cut each other's planes: both go to the second bank,
  // after a depth clear of the clump's rectangle.
  zt_recording_clear();
  zt_recording_polygons_clear();
  ZtClump* crossing = zt_test_clump({{-2, -2, -10}, {2, -2, -10}, {2, 2, -10}, {-2, 2, -10},
                                     {-2, -1, -8}, {2, -1, -8}, {2, 1, -12}, {-2, 1, -12}},
                                    {{1, 2, 3, 4}, {5, 6, 7, 8}}, kZtHintHS);
  ZtClumpRender(crossing);
  ASSERT_EQ(zt_recording_rects(ZtRecKind::DepthClear).size(), 1u);
  ASSERT_EQ(zt_recording_polygons().size(), 2u);
  for (const ZtRecPolygon& p : zt_recording_polygons()) EXPECT_EQ(p.bank, 1);
  ZtClumpDestroy(box);
  ZtClumpDestroy(crossing);
}

TEST_F(RenderTest, UniformClumpCallsItsTypeSlotWithoutLookingAtMaterials) {
  ZtClump* clump = square_clump(2, -10, true);
  zt_clump_material_summary(clump);
  ASSERT_EQ(clump->uniformMaterial, 1);
  // The fast path takes the slot from the summary alone.
  clump->uniformType = 20;
  ZtClumpRender(clump);
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  EXPECT_EQ(zt_recording_polygons()[0].slot, 20);
  // A mixed summary dispatches through each polygon's material.
  clump->uniformMaterial = 0;
  zt_recording_polygons_clear();
  ZtClumpRender(clump);
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  EXPECT_EQ(zt_recording_polygons()[0].slot, 12);
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, InsideSquareReachesTheRendererWithExactScreenPositions) {
  ZtClump* clump = square_clump(2, -10, true);
  ZtClumpRender(clump);
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  const ZtRecPolygon& p = zt_recording_polygons()[0];
  ASSERT_EQ(p.vertices.size(), 4u);
  const int32_t expected[4][2] = {{192, 120}, {128, 120}, {128, 80}, {192, 80}};
  // Vertex order as stored: (-2,-2), (2,-2), (2,2), (-2,2).
  const int32_t order[4] = {1, 0, 3, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.vertices[i].x, expected[order[i]][0] << 16);
    EXPECT_EQ(p.vertices[i].y, expected[order[i]][1] << 16);
    EXPECT_EQ(p.vertices[i].flags & kZtOutcodeMask, 0);
  }
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, OffClumpIsNotRenderedAndKeepsItsOutcodes) {
  ZtClump* clump = square_clump(2, -10, true);
  ZtClumpSetAxisAlignment(clump, kZtAlignXYZ);
  zt_clump_update_world(clump);
  ZtClumpSetState(clump, kZtOff);
  clump->outcodes = 0x1234;
  const ZtMatrix world = clump->worldMatrix;
  zt_recording_clear();
  EXPECT_EQ(zt_clump_render_one(clump), 0);
  EXPECT_EQ(clump->outcodes, 0x1234);
  EXPECT_EQ(std::memcmp(world.right, clump->worldMatrix.right, sizeof(float) * 16), 0);
  EXPECT_TRUE(zt_recording_log().empty());
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, RenderWithoutCameraUnderUpdateDrawsNothing) {
  ZtClump* clump = square_clump(2, -10, true);
  ZtCameraEndUpdate(camera_);
  zt_recording_clear();
  EXPECT_EQ(zt_clump_render_one(clump), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_TRUE(zt_recording_polygons().empty());
  EXPECT_TRUE(zt_recording_events(ZtRecKind::Project).empty());
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, ClumpWithoutVerticesIsRejected) {
  ZtClump* clump = ZtClumpCreate(0, 0);
  ZtClumpSetHints(clump, 0);
  EXPECT_EQ(zt_clump_render_one(clump), 0);
  EXPECT_EQ(clump->outcodes & kZtRejectMask, kZtRejectNear);
  int32_t x = -1, y = -1, w = -1, h = -1;
  EXPECT_EQ(ZtClumpGetScreenRect(clump, camera_, &x, &y, &w, &h), clump);
  EXPECT_EQ((ZtRect{x, y, w, h}), (ZtRect{0, 0, 0, 0}));
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, ClumpNarrowerThanAPixelColumnIsNotDrawn) {
  // 0.01 wide at distance 10: x from 159.84 to 160.16 spans pixel columns
  // 159 and 160, so width 1; 0.001 wide stays inside column 160.
  ZtClump* wide = square_clump(0.01f, -10, true);
  ZtClump* thin = zt_test_clump({{0.0005f, -1, -10}, {0.0015f, -1, -10}, {0.0015f, 1, -10}, {0.0005f, 1, -10}},
                                {{1, 2, 3, 4}}, 0);
  EXPECT_EQ(zt_clump_render_one(wide), 1);
  EXPECT_EQ(zt_clump_render_one(thin), 0);
  ZtClumpDestroy(wide);
  ZtClumpDestroy(thin);
}

TEST_F(RenderTest, RenderDamagesTheRectangleOnTheCamera) {
  ZtClump* clump = square_clump(2, -10, true);
  std::memset(camera_->damage, 0, sizeof camera_->damage);
  ZtClumpRender(clump);
  // Rectangle (128, 80, 64 + 1, 40 + 1) on 32-pixel tiles: columns 4..6,
  // rows 2..3.
  for (int32_t row = 0; row < 32; ++row) {
    uint32_t expected = row >= 2 && row <= 3 ? 0x70u : 0u;
    EXPECT_EQ(camera_->damage[row], expected) << "row " << row;
  }
  ZtClumpDestroy(clump);
}

// ---------------------------------------------------------------------------
// Projection cache and depth values.

TEST_F(RenderTest, SecondRenderWithNothingChangedProjectsNothing) {
  for (bool depthBuffer : {true, false}) {
    SCOPED_TRACE(depthBuffer ? "depth buffer" : "own depth range");
    ZtClump* clump = square_clump(2, -10, true);
    if (depthBuffer) zt_depth_buffer_enable();
    zt_recording_clear();
    ZtClumpRender(clump);
    EXPECT_EQ(project_calls(4), 1);
    ZtClumpRender(clump);
    EXPECT_EQ(project_calls(4), 1);
    EXPECT_EQ(zt_recording_polygons().size(), 2u);
    zt_depth_buffer_disable(0);
    zt_recording_polygons_clear();
    ZtClumpDestroy(clump);
  }
}

TEST_F(RenderTest, MovingTheCameraOrAVertexProjectsAgain) {
  ZtClump* clump = square_clump(2, -10, true);
  zt_depth_buffer_enable();
  ZtClumpRender(clump);
  zt_recording_clear();
  ZtCameraTranslate(camera_, 0.5f, 0, 0);
  ZtClumpRender(clump);
  EXPECT_EQ(project_calls(4), 1);
  const ZtVector moved = {-2, -2, -11};
  ZtClumpSetVertex(clump, 1, &moved);
  ZtClumpRender(clump);
  EXPECT_EQ(project_calls(4), 2);
  ZtClumpRender(clump);
  EXPECT_EQ(project_calls(4), 2);
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, ClumpsWithOtherDepthRangesProjectEachTime) {
  ZtClump* a = square_clump(2, -10, true);
  ZtClump* b = square_clump(2, -20, true);
  ZtClumpRender(a);
  ZtClumpRender(b);
  zt_recording_clear();
  ZtClumpRender(a);
  ZtClumpRender(b);
  EXPECT_EQ(project_calls(4), 2);
  ZtClumpDestroy(a);
  ZtClumpDestroy(b);
}

TEST_F(RenderTest, ClumpDepthRangeSpansTheWholeDepthScale) {
  // A square tilted from z = -2 to z = -4: its nearer edge gets the largest
  // depth value, its farther edge the far value exactly.
  ZtClump* clump = zt_test_clump({{-1, -1, -2}, {1, -1, -2}, {1, 1, -4}, {-1, 1, -4}}, {{1, 2, 3, 4}}, 0);
  ZtClumpRender(clump);
  EXPECT_EQ(camera_->depthNear, 2.0f);
  EXPECT_EQ(camera_->depthFar, 4.0f);
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  const ZtRecPolygon& p = zt_recording_polygons()[0];
  EXPECT_EQ(p.vertices[0].depth, kZtDepthNearValue);
  EXPECT_EQ(p.vertices[1].depth, kZtDepthNearValue);
  EXPECT_EQ(p.vertices[2].depth, kZtDepthFarValue);
  EXPECT_EQ(p.vertices[3].depth, kZtDepthFarValue);
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, DepthBufferLeavesTheCameraDepthRangeAlone) {
  const float range[2] = {1.0f, 50.0f};
  zt_depth_range_set(camera_, range);
  zt_depth_buffer_enable();
  ZtClump* clump = square_clump(2, -10, true);
  ZtClumpRender(clump);
  EXPECT_EQ(camera_->depthNear, 1.0f);
  EXPECT_EQ(camera_->depthFar, 50.0f);
  EXPECT_EQ(zt_depth_buffer_disable(7), 7);
  EXPECT_EQ(zt_depth_buffer_active(), 0);
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, DepthClearRectsWalksTheListInOrder) {
  ZtMetaRect second = {nullptr, {5, 6, 7, 8}};
  ZtMetaRect first = {&second, {1, 2, 3, 4}};
  zt_depth_clear_rects(&first);
  zt_depth_clear_rects(nullptr);
  const std::vector<ZtRect> clears = zt_recording_rects(ZtRecKind::DepthClear);
  ASSERT_EQ(clears.size(), 2u);
  EXPECT_EQ(clears[0], (ZtRect{1, 2, 3, 4}));
  EXPECT_EQ(clears[1], (ZtRect{5, 6, 7, 8}));
}

// ---------------------------------------------------------------------------
// Facing test.

struct FacingCase {
  const char* name;
  int32_t p[2], q[2], r[2];  // 16.16 screen positions
  int32_t faces;
};

constexpr int32_t px(int32_t pixels) { return pixels * 65536; }

TEST(FacingTest, OrientationTableIncludingLargeCoordinates) {
  const FacingCase cases[] = {
      {"counter-clockwise", {0, 0}, {0, px(10)}, {px(10), px(10)}, 1},
      {"clockwise", {px(10), px(10)}, {0, px(10)}, {0, 0}, 0},
      {"collinear", {0, 0}, {px(5), px(5)}, {px(10), px(10)}, 0},
      // a = (0, -5), b = (0, 3): zero area, but the sign rule counts the zero
      // factors as positive and calls it front-facing.
      {"zero factors", {0, 5}, {0, 0}, {0, -3}, 1},
      // Products near 4e18: far beyond 32 bits, exact in 64.
      {"30000 px counter-clockwise", {0, 0}, {0, px(30000)}, {px(30000), px(30000)}, 1},
      {"30000 px clockwise", {px(30000), px(30000)}, {0, px(30000)}, {0, 0}, 0},
      // Equal-signed products that differ by one unit.
      {"nearly collinear", {0, 0}, {1 << 30, (1 << 30) + 1}, {1, 1}, 1},
      {"nearly collinear reversed", {1, 1}, {1 << 30, (1 << 30) + 1}, {0, 0}, 0},
      // Differences of 40000 px do not fit 32 bits.
      {"40000 px span", {px(-20000), px(20000)}, {px(-20000), px(-20000)}, {px(20000), px(-20000)}, 0},
      {"40000 px span reversed", {px(20000), px(-20000)}, {px(-20000), px(-20000)}, {px(-20000), px(20000)}, 1},
  };
  for (const FacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZtVertex v[3] = {};
    v[0].screenX = c.p[0];
    v[0].screenY = c.p[1];
    v[1].screenX = c.q[0];
    v[1].screenY = c.q[1];
    v[2].screenX = c.r[0];
    v[2].screenY = c.r[1];
    alignas(ZtPolygon) unsigned char storage[sizeof(ZtPolygon) + 3 * sizeof(ZtVertex*)] = {};
    auto* polygon = reinterpret_cast<ZtPolygon*>(storage);
    polygon->vertexCount = 3;
    for (int i = 0; i < 3; ++i) polygon->vertices[i] = &v[i];
    EXPECT_EQ(zt_polygon_faces_viewer(polygon), c.faces);
    // The same rule on (screenY, depth).
    ZtVertex w[3] = {};
    for (int i = 0; i < 3; ++i) {
      w[i].screenY = v[i].screenX;
      w[i].depth = static_cast<uint32_t>(v[i].screenY) + 0x80000000u;
    }
    EXPECT_EQ(zt_vertex_triple_orientation(&w[0], &w[1], &w[2]), c.faces);
  }
}

// ---------------------------------------------------------------------------
// Render callbacks.

struct CallbackSeen {
  int32_t calls = 0;
  int32_t outcode = -1;
  int32_t bankB = -1;
  ZtClump* clump = nullptr;
  bool transformSet = false;
  ZtRect rect = {0, 0, 0, 0};
  ZtClipStage firstClipper = nullptr;
};
CallbackSeen g_seen;

void recording_callback(ZtClump* clump) {
  ++g_seen.calls;
  g_seen.outcode = zt_globals->renderOutcode;
  g_seen.bankB = zt_globals->renderBankB;
  g_seen.clump = zt_globals->renderClump;
  g_seen.transformSet = zt_globals->renderTransform != nullptr;
  if (zt_globals->renderRect) g_seen.rect = *zt_globals->renderRect;
  g_seen.firstClipper = zt_globals->renderFirstClipper;
  if (clump->userValue) ZtClumpRenderPolygons();
}

// Renders the clump in its user data first, then its own polygons.
void nesting_callback(ZtClump* clump) {
  zt_clump_render_one(reinterpret_cast<ZtClump*>(clump->userData));
  ZtClumpRenderPolygons();
}

TEST_F(RenderTest, RenderCallbackSeesTheRenderFieldsAndCanDrawTheDefaultOrder) {
  ZtClump* clump = square_clump(2, -10, true, kZtHintEditable);
  ZtClumpSetRenderCallback(clump, recording_callback);
  g_seen = CallbackSeen();
  clump->userValue = 0;
  const ZtMatrix* outerTransform = &camera_->viewMatrix;
  zt_globals->renderTransform = outerTransform;
  zt_globals->renderClump = nullptr;
  EXPECT_EQ(zt_clump_render_one(clump), 1);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.outcode, 0);
  EXPECT_EQ(g_seen.bankB, 1);
  EXPECT_EQ(g_seen.clump, clump);
  EXPECT_TRUE(g_seen.transformSet);
  EXPECT_EQ(g_seen.rect, (ZtRect{128, 80, 64, 40}));
  EXPECT_TRUE(zt_recording_polygons().empty());
  EXPECT_EQ(zt_recording_rects(ZtRecKind::DepthClear).size(), 1u);
  // The callback draws the polygons through the bank of the render.
  clump->userValue = 1;
  zt_clump_render_one(clump);
  ASSERT_EQ(zt_recording_polygons().size(), 1u);
  EXPECT_EQ(zt_recording_polygons()[0].bank, 1);
  // The render's own storage is not left behind: the fields are what they
  // were before, and outside a render nothing is drawn.
  EXPECT_EQ(zt_globals->renderRect, nullptr);
  EXPECT_EQ(zt_globals->renderTransform, outerTransform);
  EXPECT_EQ(zt_globals->renderClump, nullptr);
  zt_recording_polygons_clear();
  ZtClumpRenderPolygons();
  EXPECT_TRUE(zt_recording_polygons().empty());
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, ClippedRenderCallbackGetsTheChainForItsOutcode) {
  ZtClump* clump = box_clump(0.1f, -0.2f, -4, 0.4f, 0.2f, -0.5f);
  ZtClumpSetRenderCallback(clump, recording_callback);
  g_seen = CallbackSeen();
  clump->userValue = 1;
  ZtClumpRender(clump);
  EXPECT_EQ(g_seen.outcode, kZtClipNear);
  EXPECT_EQ(g_seen.bankB, 0);
  EXPECT_EQ(g_seen.firstClipper, zt_clip_near);
  EXPECT_FALSE(zt_recording_polygons().empty());
  for (const ZtRecPolygon& p : zt_recording_polygons()) EXPECT_EQ(p.bank, 0);
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, CallbackThatRendersAnotherClumpStillDrawsItsOwnPolygons) {
  ZtClump* outer = square_clump(2, -10, true, kZtHintEditable);
  ZtClump* inner = square_clump(1, -20, true, 0);
  ZtClumpSetRenderCallback(outer, nesting_callback);
  ZtClumpSetRenderCallback(inner, recording_callback);
  ZtClumpSetUserData(outer, reinterpret_cast<ZtUserData>(inner));
  inner->userValue = 1;
  zt_clump_render_one(outer);
  const auto& log = zt_recording_polygons();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].polygon->clump, inner);
  EXPECT_EQ(log[0].bank, 0);
  EXPECT_EQ(log[1].polygon->clump, outer);
  EXPECT_EQ(log[1].bank, 1);
  ZtClumpDestroy(outer);
  ZtClumpDestroy(inner);
}

// ---------------------------------------------------------------------------
// Screen rectangles and alignment.

TEST_F(RenderTest, ScreenRectOfAnAlignedClumpLeavesItsWorldMatrix) {
  ZtClump* clump = square_clump(2, 0, true);
  ZtMatrix m;
  ZtMatrixSetIdentity(&m);
  ZtMatrixRotate(&m, 0, 1, 0, 30.0f, kZtCombineReplace);
  ZtMatrixTranslate(&m, 0, 0, -10, kZtCombinePostConcat);
  ZtClumpTransform(clump, &m, kZtCombineReplace);
  ZtClumpSetAxisAlignment(clump, kZtAlignXYZ);
  zt_clump_update_world(clump);
  const ZtMatrix before = clump->worldMatrix;
  int32_t x, y, w, h;
  ASSERT_EQ(ZtClumpGetScreenRect(clump, camera_, &x, &y, &w, &h), clump);
  EXPECT_GT(w, 0);
  EXPECT_EQ(std::memcmp(before.right, clump->worldMatrix.right, sizeof(float) * 16), 0);
  zt_clump_render_one(clump);
  EXPECT_EQ(std::memcmp(before.right, clump->worldMatrix.right, sizeof(float) * 16), 0);
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, ScreenRectWithANullArgumentIsErrorOne) {
  ZtClump* clump = square_clump(2, -10, true);
  int32_t x = 7, y = 7, w = 7;
  EXPECT_EQ(ZtClumpGetScreenRect(clump, camera_, &x, &y, &w, nullptr), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(x, 7);
  ZtClumpDestroy(clump);
}

// ---------------------------------------------------------------------------
// Screen helpers.

TEST_F(RenderTest, ProjectVertexGivesThePixelAndLeavesTheCachedProjection) {
  // A wall crossing the near plane: vertex 1 lies behind it.
  ZtClump* clump = zt_test_clump({{1, -1, 2}, {1, -1, -20}, {1, 1, -20}, {1, 1, 2}, {0, 0, -10}}, {{4, 3, 2, 1}}, 0);
  ZtClumpRender(clump);
  ASSERT_NE(clump->outcodes & kZtClipNear, 0);
  const size_t drawn = zt_recording_polygons().size();
  ZtVertex* behind = ZtClumpGetVertexPtr(clump, 1);
  const ZtVertex kept = *behind;
  ASSERT_NE(kept.flags & kZtOutNear, 0);
  int32_t x = -1, y = -1, visible = -1;
  EXPECT_EQ(ZtClumpProjectVertex(clump, 1, camera_, &x, &y, &visible), 1);
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(ZtClumpProjectVertex(clump, 5, camera_, &x, &y, &visible), 1);
  EXPECT_EQ(visible, 1);
  EXPECT_EQ(x, 160);
  EXPECT_EQ(y, 100);
  // Vertex 4 is inside and projects, but its cached fields stay.
  ZtVertex* inside = ZtClumpGetVertexPtr(clump, 3);
  const ZtVertex keptInside = *inside;
  ZtClumpProjectVertex(clump, 3, camera_, &x, &y, &visible);
  EXPECT_EQ(inside->flags, keptInside.flags);
  EXPECT_EQ(inside->screenX, keptInside.screenX);
  EXPECT_EQ(inside->depth, keptInside.depth);
  EXPECT_EQ(behind->flags, kept.flags);
  // The next render reuses the cache and still clips the wall.
  zt_recording_clear();
  ZtClumpRender(clump);
  EXPECT_EQ(project_calls(5), 0);
  ASSERT_EQ(zt_recording_polygons().size(), drawn + 1);
  for (const ZtRecVertex& v : zt_recording_polygons().back().vertices) EXPECT_GE(v.z, 1.0f);
  EXPECT_EQ(ZtClumpProjectVertex(clump, 6, camera_, &x, &y, &visible), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_VERTEX_RANGE);
  ZtClumpDestroy(clump);
}

TEST_F(RenderTest, VertexScreenPositionComesFromTheLastRender) {
  ZtClump* clump = square_clump(2, -10, true);
  int32_t x = -1, y = -1;
  ZtClumpRender(clump);
  EXPECT_EQ(ZtClumpGetVertexScreenPos(clump, 3, &x, &y), 1);
  EXPECT_EQ(x, 192);
  EXPECT_EQ(y, 80);
  // A straddling clump: a vertex behind the near plane has none, one in
  // front is projected again from camera space.
  ZtClump* wall = zt_test_clump({{1, -1, 2}, {1, -1, -20}, {1, 1, -20}, {1, 1, 2}}, {{4, 3, 2, 1}}, 0);
  ZtClumpRender(wall);
  EXPECT_EQ(ZtClumpGetVertexScreenPos(wall, 1, &x, &y), 0);
  EXPECT_EQ(ZtClumpGetVertexScreenPos(wall, 3, &x, &y), 1);
  EXPECT_EQ(x, 168);  // 320 (0.5 + 0.5 / 20)
  EXPECT_EQ(y, 95);   // 200 (0.5 - 0.5 / 20)
  // Rejected: nothing.
  ZtClump* behind = box_clump(-1, -1, 2, 1, 1, 4);
  ZtClumpRender(behind);
  EXPECT_EQ(ZtClumpGetVertexScreenPos(behind, 1, &x, &y), 0);
  EXPECT_EQ(ZtClumpGetVertexScreenPos(behind, 9, &x, &y), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_VERTEX_RANGE);
  ZtClumpDestroy(clump);
  ZtClumpDestroy(wall);
  ZtClumpDestroy(behind);
}

TEST_F(RenderTest, DepthValueAndSingleVertexProjectionTruncate) {
  const float range[2] = {1.0f, 2.0f};
  zt_depth_range_set(camera_, range);
  EXPECT_EQ(zt_camera_depth_value(camera_, 1.0f), kZtDepthNearValue);
  EXPECT_EQ(zt_camera_depth_value(camera_, 2.0f), kZtDepthFarValue);
  EXPECT_EQ(zt_camera_depth_value(camera_, 1.5f), 710235392u + kZtDepthFarValue);
  ZtVertex v = {};
  v.cameraPosition = {0.3f, 0.7f, 1.5f};
  v.screenX = 5;
  zt_vertex_project(&v);  // no clip bits: left alone
  EXPECT_EQ(v.screenX, 5);
  v.flags = kZtOutLeft;
  zt_vertex_project(&v);
  EXPECT_EQ(v.screenX, 4194304);  // 0.3 / 1.5 x 20971520 in float, truncated
  EXPECT_EQ(v.screenY, 6116693);  // 0.7 / 1.5 x 13107200 = 6116693.5 in float
  EXPECT_EQ(v.depth, 710235392u + kZtDepthFarValue);
}

TEST_F(RenderTest, ViewBoundsStageWidensTheViewBoxAndReturnsThePolygonOutcodes) {
  struct Case {
    ZtVector a, b, c;
    int32_t outcode;
  };
  const Case cases[] = {
      {{1, 1, 4}, {2, 1, 4}, {2, 2, 4}, 0},
      {{-1, 1, 4}, {2, 1, 4}, {2, 2, 4}, kZtClipLeft},
      {{-1, 1, 4}, {-2, 1, 4}, {-2, 2, 4}, kZtRejectLeft},
      {{1, 5, 4}, {2, 6, 4}, {2, 7, 4}, kZtRejectBottom},
      {{1, 1, 0.5f}, {0.2f, 0.2f, 0.5f}, {0.3f, 0.3f, 0.5f}, kZtRejectNear | kZtClipNear | kZtClipRight | kZtClipBottom},
      {{1, 1, 4}, {2, 1, 200}, {2, 2, 4}, kZtClipFar},
  };
  zt_view_box_reset();
  for (const Case& c : cases) {
    ZtVertex v[3] = {};
    v[0].cameraPosition = c.a;
    v[1].cameraPosition = c.b;
    v[2].cameraPosition = c.c;
    alignas(ZtPolygon) unsigned char bytes[sizeof(ZtPolygon) + 3 * sizeof(ZtVertex*)];
    ZtPolygon* p = new (bytes) ZtPolygon();
    p->vertexCount = 3;
    for (int i = 0; i < 3; ++i) p->vertices[i] = &v[i];
    EXPECT_EQ(zt_polygon_view_bounds(p), c.outcode);
  }
  const ZtViewBox* box = zt_view_box_get();
  EXPECT_EQ(box->min[0], -0.5f);  // -2 / 4
  EXPECT_EQ(box->max[1], 2.0f);   // 1 / 0.5
  EXPECT_EQ(box->min[2], 0.5f);
  EXPECT_EQ(box->max[2], 200.0f);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Rules the render path must keep (each verified against a one-rule change).

// The projection cache is keyed on the depth range's far end as well as its
// near end: two clumps with the same nearest z but different farthest z each
// project again after the other has set the camera's range.
TEST_F(RenderTest, ClumpsSharingOnlyTheNearEndOfTheirDepthRangeProjectEachTime) {
  ZtClump* flat = square_clump(2, -10, true);
  ZtClump* tilted = zt_test_clump({{-1, -1, -10}, {1, -1, -10}, {1, 1, -20}, {-1, 1, -20}}, {{1, 2, 3, 4}}, 0);
  ZtClumpRender(flat);
  ZtClumpRender(tilted);
  EXPECT_EQ(camera_->depthNear, 10.0f);
  EXPECT_EQ(camera_->depthFar, 20.0f);
  zt_recording_clear();
  ZtClumpRender(flat);
  EXPECT_EQ(project_calls(4), 1);
  ZtClumpRender(tilted);
  EXPECT_EQ(project_calls(4), 2);
  ZtClumpDestroy(flat);
  ZtClumpDestroy(tilted);
}

// The screen rectangle follows a transform made since the world matrix was
// last brought up to date: a square of half size 2 at z = -10 moved 4 to the
// right spans x = 2..6, pixels 320 (0.5 + 0.5 x / 10) = 192..256.
TEST_F(RenderTest, ScreenRectBringsTheWorldMatrixUpToDate) {
  ZtClump* clump = square_clump(2, -10, true);
  int32_t x = -1, y = -1, w = -1, h = -1;
  ASSERT_EQ(ZtClumpGetScreenRect(clump, camera_, &x, &y, &w, &h), clump);
  EXPECT_EQ((ZtRect{x, y, w, h}), (ZtRect{128, 80, 64, 40}));
  ZtMatrix m;
  ZtMatrixSetIdentity(&m);
  ZtMatrixTranslate(&m, 4, 0, 0, kZtCombineReplace);
  ZtClumpTransform(clump, &m, kZtCombineReplace);
  ASSERT_EQ(ZtClumpGetScreenRect(clump, camera_, &x, &y, &w, &h), clump);
  EXPECT_EQ((ZtRect{x, y, w, h}), (ZtRect{192, 80, 64, 40}));
  ZtClumpDestroy(clump);
}

// Beyond the far plane and right of the right plane near their edge (the
// mirror of the cull table's left case): the box straddles both planes, the
// right stage and the far stage reject every face, and each range that does
// not straddle its planes adds its reject bit: x above 0 gives 0x200 (where
// the left case's right distance above 0 gave 0x100), y above 0 0x800, the
// bottom distance above 0 0x400, z (98..100 after the clamp) beyond the
// near plane 0x2000.
TEST_F(RenderTest, BoxWhoseFacesAreAllRejectedTakesTheRejectBitsOfItsRanges) {
  ZtClump* clump = box_clump(100.5f, -1, -102, 104, 1, -98);
  ASSERT_NE(clump, nullptr);
  ZtCameraUpdateMatrices(camera_);
  zt_clump_update_world(clump);
  ZtMatrix transform;
  ZtRect rect = {-1, -1, -1, -1};
  float z[2] = {-1.0f, -1.0f};
  EXPECT_EQ(zt_clump_cull(clump, &transform, camera_, &rect, z),
            kZtClipRight | kZtClipFar | kZtRejectRight | kZtRejectBottom | kZtRejectTop | kZtRejectFar);
  EXPECT_EQ(rect, (ZtRect{0, 0, 0, 0}));
  ZtClumpDestroy(clump);
}

int32_t g_hook_calls = 0;
ZtClump* g_hook_clump = nullptr;
void counting_hook(ZtClump* clump) {
  ++g_hook_calls;
  g_hook_clump = clump;
}

int32_t g_user_draws = 0;
ZtRect g_user_draw_rect = {};
void count_user_draw(ZtUserDraw*, ZtRaster*, ZtRect* rect, ZtUserData) {
  ++g_user_draws;
  g_user_draw_rect = *rect;
}

// A render calls the device's clump hook with the clump and queues the
// clump's user draws on the camera, which runs them at the end of its update.
TEST_F(RenderTest, RenderCallsTheClumpHookAndQueuesTheUserDraws) {
  ZtClump* clump = square_clump(2, -10, true);
  ZtUserDraw* u = ZtUserDrawCreate(kZtUserDrawClumpRect, 0, 0, 0, 8, 6, count_user_draw);
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(ZtClumpAddUserDraw(clump, u), clump);
  g_hook_calls = 0;
  g_hook_clump = nullptr;
  g_user_draws = 0;
  zt_globals->device.clumpRenderHook = counting_hook;
  ZtClumpRender(clump);
  zt_globals->device.clumpRenderHook = nullptr;
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_hook_clump, clump);
  EXPECT_EQ(g_user_draws, 0) << "run only at the end of the update";
  ZtCameraEndUpdate(camera_);
  EXPECT_EQ(g_user_draws, 1);
  ZtClumpDestroy(clump);
}

}  // namespace
