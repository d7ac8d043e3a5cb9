// Picking the polygon of a clump under a viewport pixel: stored order takes
// the last drawn, depth-buffered order the nearest by clipped first-vertex
// depth; the record's vertex and world point; misses and guards.
//
// The fixture camera sits at the origin looking along -z: a world point
// (x, y, -d) lands on pixel (320 (0.5 + 0.5 x / d), 200 (0.5 - 0.5 y / d)).

#include "zt/core/clip.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/recording_renderers.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/render.h"
#include "zt/core/vertex.h"

namespace {

using PickTest = ZtRenderTest;

// Two squares side by side at z = -10, sharing the edge x = 0 (pixel column
// 160): tag 1 on the left, tag 2 on the right, in that order unless swapped.
ZtClump* side_by_side(bool swapped) {
  if (swapped) {
    return zt_test_clump({{0, -2, -10}, {2, -2, -10}, {2, 2, -10}, {0, 2, -10}, {-2, -2, -10}, {-2, 2, -10}},
                         {{1, 2, 3, 4}, {5, 1, 4, 6}}, 0);
  }
  return zt_test_clump({{0, -2, -10}, {2, -2, -10}, {2, 2, -10}, {0, 2, -10}, {-2, -2, -10}, {-2, 2, -10}},
                       {{5, 1, 4, 6}, {1, 2, 3, 4}}, 0);
}

// Two squares over the centre pixel: tag 1 at z = -5 (nearer) first, tag 2
// at z = -10 second.
ZtClump* near_then_far(int32_t hints) {
  return zt_test_clump({{-1, -1, -5}, {1, -1, -5}, {1, 1, -5}, {-1, 1, -5},
                        {-2, -2, -10}, {2, -2, -10}, {2, 2, -10}, {-2, 2, -10}},
                       {{1, 2, 3, 4}, {5, 6, 7, 8}}, hints);
}

TEST_F(PickTest, PixelOnASharedEdgeInStoredOrderGivesTheLaterPolygon) {
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "right square first" : "left square first");
    ZtClump* clump = side_by_side(swapped);
    ZtPickRecord record = {};
    ASSERT_EQ(ZtClumpPick(clump, 160, 100, camera_, &record), &record);
    ASSERT_EQ(record.hit, 1);
    EXPECT_EQ(record.clump, clump);
    EXPECT_EQ(record.polygon, ZtClumpGetPolygon(clump, 2));
    ZtClumpDestroy(clump);
  }
}

TEST_F(PickTest, HitRecordsTheNearestVertexAndTheWorldPointUnderThePixel) {
  ZtClump* clump = side_by_side(false);
  ZtPickRecord record = {};
  record.spare = 77;
  ZtClumpPick(clump, 160, 100, camera_, &record);
  ASSERT_EQ(record.hit, 1);
  // Of the right square's corners (160, 120), (192, 120), (192, 80) and
  // (160, 80), the first and the last are 20 pixels away: the first wins.
  EXPECT_EQ(record.vertex, 1);
  // The ray through the pixel's centre (160.5, 100.5) meets z = -10 at
  // x = (160.5 / 320 - 0.5) x 20, y = (0.5 - 100.5 / 200) x 20.
  EXPECT_NEAR(record.point.x, 0.03125f, 1e-4f);
  EXPECT_NEAR(record.point.y, -0.05f, 1e-4f);
  EXPECT_NEAR(record.point.z, -10.0f, 1e-4f);
  EXPECT_EQ(record.spare, 77);
  ZtClumpDestroy(clump);
}

TEST_F(PickTest, DepthBufferedOrderGivesTheNearerPolygonNotTheLast) {
  struct Case {
    int32_t hints;
    int32_t tag;
  };
  // Stored order: the last drawn (the far square); editable and plane-tree
  // orders compare depths: the near square.
  const Case cases[] = {{0, 2}, {kZtHintEditable, 1}, {kZtHintHS, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hints);
    ZtClump* clump = near_then_far(c.hints);
    ZtPickRecord record = {};
    ZtClumpPick(clump, 160, 100, camera_, &record);
    ASSERT_EQ(record.hit, 1);
    EXPECT_EQ(ZtPolygonGetTag(record.polygon), c.tag);
    ZtClumpDestroy(clump);
  }
}

TEST_F(PickTest, DepthComparisonKeepsTheLargestDepthAndTheLaterOnTies) {
  ZtClump* clump = near_then_far(kZtHintEditable);
  ZtCameraUpdateMatrices(camera_);
  zt_clump_update_world(clump);
  ZtMatrix transform;
  ZtRect rect;
  float z[2];
  const int32_t outcode = zt_clump_cull(clump, &transform, camera_, &rect, z);
  zt_clump_projection_update(clump, &transform, camera_, outcode, z);
  EXPECT_EQ(ZtPolygonGetTag(zt_clump_pick_polygon(outcode, clump, 160 << 16, 100 << 16)), 1);
  EXPECT_EQ(zt_globals->pickDepth, kZtDepthNearValue);
  // With the depth buffer on, the best depth carries over from earlier
  // picks (of other clumps of a depth group); without it, each pick starts
  // from 0.
  zt_globals->pickDepth = 0xFFFFFFFFu;
  zt_depth_buffer_enable();
  EXPECT_EQ(zt_clump_pick_polygon(outcode, clump, 160 << 16, 100 << 16), nullptr);
  zt_depth_buffer_disable(0);
  EXPECT_NE(zt_clump_pick_polygon(outcode, clump, 160 << 16, 100 << 16), nullptr);
  // Equal depth: the later polygon wins.
  zt_globals->pickDepth = 0;
  ZtClump* twins = zt_test_clump({{-1, -1, -5}, {1, -1, -5}, {1, 1, -5}, {-1, 1, -5}}, {{1, 2, 3, 4}, {1, 2, 3, 4}},
                                 kZtHintEditable);
  zt_clump_cull(twins, &transform, camera_, &rect, z);
  zt_clump_projection_update(twins, &transform, camera_, 0, z);
  EXPECT_EQ(zt_clump_pick_polygon(0, twins, 160 << 16, 100 << 16), ZtClumpGetPolygon(twins, 2));
  ZtClumpDestroy(clump);
  ZtClumpDestroy(twins);
}

TEST_F(PickTest, PixelOutsideTheViewportMissesWithoutProjecting) {
  ZtClump* clump = side_by_side(false);
  const int32_t pixels[][2] = {{-1, 100}, {320, 100}, {160, -1}, {160, 200}};
  for (const auto& p : pixels) {
    ZtPickRecord record = {};
    record.hit = 5;
    record.vertex = 9;
    ZtClumpPick(clump, p[0], p[1], camera_, &record);
    EXPECT_EQ(record.hit, 0);
    EXPECT_EQ(record.vertex, 9);
  }
  EXPECT_EQ(clump->projCamera, nullptr);
  EXPECT_TRUE(zt_recording_events(ZtRecKind::Project).empty());
  ZtClumpDestroy(clump);
}

TEST_F(PickTest, MissesOutsideTheRectangleOnEmptyPixelsAndOnOffClumps) {
  ZtClump* clump = side_by_side(false);
  ZtPickRecord record = {};
  ZtClumpPick(clump, 20, 20, camera_, &record);  // outside the rectangle
  EXPECT_EQ(record.hit, 0);
  ZtClump* triangle = zt_test_clump({{-2, -2, -10}, {2, -2, -10}, {-2, 2, -10}}, {{1, 2, 3}}, 0);
  ZtClumpPick(triangle, 190, 82, camera_, &record);  // inside the rectangle, beside the triangle
  EXPECT_EQ(record.hit, 0);
  ZtClumpPick(triangle, 130, 118, camera_, &record);
  EXPECT_EQ(record.hit, 1);
  ZtClumpSetState(triangle, kZtOff);
  ZtClumpPick(triangle, 130, 118, camera_, &record);
  EXPECT_EQ(record.hit, 0);
  ZtClumpDestroy(clump);
  ZtClumpDestroy(triangle);
}

TEST_F(PickTest, BackFacesArePickedOnlyWhenTwoSided) {
  ZtClump* clump = zt_test_clump({{-2, -2, -10}, {2, -2, -10}, {2, 2, -10}, {-2, 2, -10}}, {{4, 3, 2, 1}}, 0);
  ZtPickRecord record = {};
  ZtClumpPick(clump, 160, 100, camera_, &record);
  EXPECT_EQ(record.hit, 0);
  ZtPolygonSetMaterialModes(ZtClumpGetPolygon(clump, 1), kZtMaterialModeDouble);
  ZtClumpPick(clump, 160, 100, camera_, &record);
  EXPECT_EQ(record.hit, 1);
  ZtClumpDestroy(clump);
}

int32_t other_hook(ZtPolygon*, int32_t) { return 0; }

TEST_F(PickTest, ClippedClumpIsPickedThroughTheChainAndTheHookIsKept) {
  // A wall on the left crossing the near plane, seen from inside: its
  // polygon faces +x toward the eye.
  ZtClump* clump = zt_test_clump({{-0.5f, -1, 2}, {-0.5f, -1, -20}, {-0.5f, 1, -20}, {-0.5f, 1, 2}},
                                 {{1, 2, 3, 4}}, 0);
  ZtCameraUpdateMatrices(camera_);
  ZtMatrix transform;
  ZtRect rect;
  EXPECT_NE(zt_clump_cull(clump, &transform, camera_, &rect, nullptr) & kZtClipNear, 0);
  zt_polygon_hook_set(other_hook);
  ZtPickRecord record = {};
  ZtClumpPick(clump, 100, 100, camera_, &record);
  EXPECT_EQ(record.hit, 1);
  EXPECT_EQ(zt_polygon_hook_get(), other_hook);
  ZtClumpPick(clump, 300, 100, camera_, &record);
  EXPECT_EQ(record.hit, 0);
  ZtClumpDestroy(clump);
}

TEST_F(PickTest, NullArgumentsAreErrorOneAndTheCurrentCameraIsKept) {
  ZtClump* clump = side_by_side(false);
  ZtPickRecord record = {};
  EXPECT_EQ(ZtClumpPick(nullptr, 1, 1, camera_, &record), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtClumpPick(clump, 1, 1, nullptr, &record), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtClumpPick(clump, 1, 1, camera_, nullptr), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  ZtCameraEndUpdate(camera_);
  ZtClumpPick(clump, 160, 100, camera_, &record);
  EXPECT_EQ(record.hit, 1);
  EXPECT_EQ(zt_globals->currentCamera, nullptr);
  ZtClumpDestroy(clump);
}

TEST_F(PickTest, WindowClippersKeepThePixelSquareAndRecordTheFirstClippedDepth) {
  // A triangle in screen space, clipped to the window of pixel (10, 10):
  // both ends of the square count as inside.
  ZtVertex v[3] = {};
  v[0].screenX = 0;
  v[0].screenY = 0;
  v[0].depth = 1000;
  v[1].screenX = 40 << 16;
  v[1].screenY = 0;
  v[1].depth = 3000;
  v[2].screenX = 0;
  v[2].screenY = 40 << 16;
  v[2].depth = 5000;
  alignas(ZtPolygon) unsigned char bytes[sizeof(ZtPolygon) + 3 * sizeof(ZtVertex*)];
  ZtPolygon* p = new (bytes) ZtPolygon();
  p->groupLeader = p;
  p->vertexCount = 3;
  for (int i = 0; i < 3; ++i) p->vertices[i] = &v[i];
  zt_pick_window_set(10 << 16, 10 << 16);
  zt_pick_clip_y(p, 0);
  uint32_t depth = 0;
  EXPECT_EQ(zt_pick_hit_get(&depth), p);
  // The y clip walks (v2, v0) first: it enters the row band at its bottom,
  // y = 11 (t = 11/40, 16.16 18022: depth 1000 + 4000 t = 2099), leaves at
  // its top, then crosses the band again on (v1, v2), ending at (29.0, 11)
  // with depth 3549. The x clip's first cut is the first edge's crossing of
  // x = 11, from (0, 11) toward (29.0, 11): t = 24858, depth 2099 + 1450 t.
  EXPECT_EQ(depth, 2648u);
  // A pixel beyond the hypotenuse misses.
  zt_pick_window_set(30 << 16, 30 << 16);
  zt_pick_clip_y(p, 0);
  EXPECT_EQ(zt_pick_hit_get(nullptr), nullptr);
  // The corner pixel (0, 0) holds a vertex.
  zt_pick_window_set(0, 0);
  zt_pick_clip_y(p, 0);
  EXPECT_EQ(zt_pick_hit_get(&depth), p);
  EXPECT_EQ(zt_pick_record_any(p, 0), 1);
  EXPECT_EQ(zt_pick_hit_get(&depth), p);
  EXPECT_EQ(depth, 1000u);
}

}  // namespace
