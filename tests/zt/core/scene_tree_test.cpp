// The scene sort tree: separating planes, slab classification, rendering
// back to front from either side, depth groups for clumps that cannot be
// sorted (interpenetrating or forced), containers, and picking.
//
// The fixture camera sits at the origin looking along -z (320 x 200, near 1,
// far 100, a 1 x 1 view window): a world point (x, y, -d) lands on viewport
// pixel (320 (0.5 + 0.5 x / d), 200 (0.5 - 0.5 y / d)).

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "tests/support/recording_renderers.h"
#include "zt/core/camera.h"
#include "zt/core/clip.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/polygon.h"
#include "zt/core/render.h"
#include "zt/core/scene.h"
#include "zt/core/vertex.h"

namespace {

using SceneSort = ZtRenderTest;

// An axis-aligned box with its faces wound counter-clockwise seen from
// outside: tags 1 (-z), 2 (+z), 3 (-y), 4 (+x), 5 (+y), 6 (-x).
ZtClump* box(float x0, float y0, float z0, float x1, float y1, float z1, int32_t hints = 0) {
  return zt_test_clump({{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                        {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},
                       {{4, 3, 2, 1}, {5, 6, 7, 8}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}},
                       hints);
}

ZtScene* scene_of(std::initializer_list<ZtClump*> clumps) {
  ZtScene* scene = ZtSceneCreate();
  for (ZtClump* c : clumps) ZtSceneAddClump(scene, c);
  return scene;
}

// The clumps in the order their first polygon reached a renderer.
std::vector<ZtClump*> drawn_clumps() {
  std::vector<ZtClump*> order;
  for (const ZtRecPolygon& p : zt_recording_polygons()) {
    ZtClump* c = p.polygon->clump;
    if (order.empty() || order.back() != c) order.push_back(c);
  }
  return order;
}

std::set<int32_t> banks_of(const ZtClump* clump) {
  std::set<int32_t> banks;
  for (const ZtRecPolygon& p : zt_recording_polygons())
    if (p.polygon->clump == clump) banks.insert(p.bank);
  return banks;
}

// Pixels covered by a set of rectangles (each pixel once).
int64_t union_area(const std::vector<ZtRect>& rects) {
  std::set<std::pair<int32_t, int32_t>> pixels;
  for (const ZtRect& r : rects)
    for (int32_t y = r.y; y < r.y + r.height; ++y)
      for (int32_t x = r.x; x < r.x + r.width; ++x) pixels.insert({x, y});
  return static_cast<int64_t>(pixels.size());
}

int64_t area_sum(const std::vector<ZtRect>& rects) {
  int64_t sum = 0;
  for (const ZtRect& r : rects) sum += int64_t{r.width} * r.height;
  return sum;
}

ZtRect screen_rect(ZtClump* clump, ZtCamera* camera) {
  ZtRect r{};
  ZtClumpGetScreenRect(clump, camera, &r.x, &r.y, &r.width, &r.height);
  return r;
}

// A world-space leaf for the unit-level tests (no clump, no matrix).
ZtSceneNode leaf(float x0, float x1, float y0, float y1, float z0, float z1) {
  ZtSceneNode n{};
  n.type = kZtNodeLeaf;
  const float b[6] = {x0, x1, y0, y1, z0, z1};
  for (int32_t i = 0; i < 6; ++i) n.box[i] = b[i];
  for (int32_t i = 0; i < 3; ++i) n.extent[i] = b[2 * i + 1] - b[2 * i];
  return n;
}

// ---------------------------------------------------------------------------
// Separating planes and the slab.

struct SeparationCase {
  const char* name;
  ZtSceneNode a, b;
  int32_t result;
  float nearBound, farBound;  // when separated (along x)
};

TEST_F(SceneSort, BoxPairsAreSeparatedWithinTheToleranceUnlessACentreIsInside) {
  const SeparationCase cases[] = {
      {"overlap 0.005 along x", leaf(0, 1, 0, 1, 0, 1), leaf(0.995f, 2, 0, 1, 0, 1), kZtSeparatedBPositive, -0.995f,
       -1.0f},
      {"A beyond B along x", leaf(3, 4, 0, 1, 0, 1), leaf(0, 1, 0, 1, 0, 1), kZtSeparatedAPositive, -3.0f, -1.0f},
      {"overlap 0.02 on every axis", leaf(0, 1, 0, 1, 0, 1), leaf(0.98f, 2, 0.98f, 2, 0.98f, 2), kZtNotSeparated, 0, 0},
      // B is thin enough to overlap by only 0.005, but its centre is inside A.
      {"centre inside", leaf(0, 1, 0, 1, 0, 1), leaf(0.995f, 1.003f, 0, 1, 0, 1), kZtNotSeparated, 0, 0},
  };
  for (SeparationCase c : cases) {
    SCOPED_TRACE(c.name);
    ZtSceneNode plane{};
    ASSERT_EQ(zt_boxes_separating_plane(&plane, &c.a, &c.b), c.result);
    if (c.result == kZtNotSeparated) continue;
    EXPECT_FLOAT_EQ(plane.normal[0], 1.0f);
    EXPECT_FLOAT_EQ(plane.normal[1], 0.0f);
    EXPECT_FLOAT_EQ(plane.nearBound, c.nearBound);
    EXPECT_FLOAT_EQ(plane.farBound, c.farBound);
  }
}

TEST_F(SceneSort, RotatedBoxesAreSeparatedByAnEdgeCrossAxis) {
  // Unit cubes: A turned 45 degrees about z at the origin, B turned 45
  // degrees about x at (0, 1.5, 0). No face axis separates them; the cross
  // product of A's z edge and B's x edge (the y axis) does, by 0.086.
  ZtClump* a = box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
  ZtClump* b = box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
  ZtMatrix m;
  ZtMatrixSetIdentity(&m);
  ZtMatrixRotate(&m, 0, 0, 1, 45.0f, kZtCombineReplace);
  ZtClumpTransform(a, &m, kZtCombineReplace);
  ZtMatrixRotate(&m, 1, 0, 0, 45.0f, kZtCombineReplace);
  ZtMatrixTranslate(&m, 0, 1.5f, 0, kZtCombinePostConcat);
  ZtClumpTransform(b, &m, kZtCombineReplace);
  ZtMatrix world;
  ZtClumpGetWorldMatrix(a, &world);
  ZtClumpGetWorldMatrix(b, &world);
  ZtSceneNode* na = a->sceneEntry;
  ZtSceneNode* nb = b->sceneEntry;
  zt_scene_leaf_bounds(na);
  zt_scene_leaf_bounds(nb);

  ZtSceneNode plane{};
  ASSERT_EQ(zt_boxes_separating_plane(&plane, na, nb), kZtSeparatedBPositive);
  EXPECT_NEAR(plane.normal[0], 0.0f, 1e-6f);
  EXPECT_NEAR(plane.normal[1], 1.0f, 1e-6f);
  EXPECT_NEAR(plane.normal[2], 0.0f, 1e-6f);
  EXPECT_NEAR(plane.nearBound, -(1.5f - std::sqrt(0.5f)), 1e-4f);
  EXPECT_NEAR(plane.farBound, -std::sqrt(0.5f), 1e-4f);
  ZtClumpDestroy(a);
  ZtClumpDestroy(b);
}

struct SlabCase {
  const char* name;
  float lo, hi;  // the node's x range
  int32_t side;
  float nearBound, farBound;  // the slab afterwards
};

TEST_F(SceneSort, StraddlersNarrowTheSlabWhenTheyReachLessThanItsWidth) {
  // The slab lies between x = 1 and x = 3 (width 2): positive beyond 3.
  const SlabCase cases[] = {
      {"negative", -2, 0, kZtSlabNegative, -3, -1},
      {"positive", 4, 5, kZtSlabPositive, -3, -1},
      {"reaches 0.5 past the negative bound", 0, 1.5f, kZtSlabNegative, -3, -1.5f},
      {"reaches 0.5 past the positive bound", 2.5f, 5, kZtSlabPositive, -2.5f, -1},
      {"spans the slab", 0, 5, kZtSlabStraddles, -3, -1},
  };
  for (const SlabCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZtSceneNode plane{};
    plane.type = kZtNodePlane;
    plane.normal[0] = 1.0f;
    plane.nearBound = -3.0f;
    plane.farBound = -1.0f;
    ZtSceneNode node = leaf(c.lo, c.hi, 0, 1, 0, 1);
    EXPECT_EQ(zt_scene_plane_classify(&plane, &node), c.side);
    EXPECT_FLOAT_EQ(plane.nearBound, c.nearBound);
    EXPECT_FLOAT_EQ(plane.farBound, c.farBound);
  }
}

// ---------------------------------------------------------------------------
// Rendering.

TEST_F(SceneSort, RenderDrawsBackToFrontFromEitherSideWithoutRebuildingTwice) {
  ZtClump* near = box(-1, -1, -11, 1, 1, -9);
  ZtClump* middle = box(-1, -1, -21, 1, 1, -19);
  ZtClump* far = box(-1, -1, -31, 1, 1, -29);
  ZtScene* scene = scene_of({near, middle, far});
  EXPECT_EQ(ZtSceneGetNumClumps(scene), 3);

  int32_t rebuilds = zt_scene_rebuild_count();
  ASSERT_EQ(ZtSceneRender(scene), scene);
  EXPECT_EQ(zt_scene_rebuild_count(), rebuilds + 1);
  EXPECT_EQ(drawn_clumps(), (std::vector<ZtClump*>{far, middle, near}));
  for (ZtClump* c : {near, middle, far}) EXPECT_EQ(banks_of(c), (std::set<int32_t>{0}));
  EXPECT_TRUE(zt_recording_events(ZtRecKind::DepthClear).empty());
  EXPECT_EQ(scene->pendingCount, 0);

  // From beyond the far clump, looking back: the order turns round, and the
  // tree (which does not depend on the eye) is not rebuilt.
  zt_recording_polygons_clear();
  ZtCameraSetPosition(camera_, 0, 0, -40);
  ZtCameraSetLookAt(camera_, 0, 0, 1);
  ASSERT_EQ(ZtSceneRender(scene), scene);
  EXPECT_EQ(zt_scene_rebuild_count(), rebuilds + 1);
  EXPECT_EQ(drawn_clumps(), (std::vector<ZtClump*>{near, middle, far}));

  // A moved clump is sorted again.
  ZtCameraSetPosition(camera_, 0, 0, 0);
  ZtCameraSetLookAt(camera_, 0, 0, -1);
  ZtMatrix m;
  ZtMatrixSetIdentity(&m);
  ZtMatrixTranslate(&m, 0, 0, -30, kZtCombineReplace);
  ZtClumpTransform(near, &m, kZtCombineReplace);  // now beyond `far`
  zt_recording_polygons_clear();
  ASSERT_EQ(ZtSceneRender(scene), scene);
  EXPECT_EQ(zt_scene_rebuild_count(), rebuilds + 2);
  EXPECT_EQ(drawn_clumps(), (std::vector<ZtClump*>{near, far, middle}));
  EXPECT_EQ(ZtSceneDestroy(scene), 1);
}

TEST_F(SceneSort, InterpenetratingClumpsFormADepthGroupWithOneDepthRange) {
  // B's centre lies inside A: they cannot be sorted. C stands apart.
  ZtClump* a = box(-1, -1, -12, 1, 1, -10);
  ZtClump* b = box(-0.5f, -0.5f, -11.5f, 1.5f, 1.5f, -9.5f);
  ZtClump* c = box(3, -1, -12, 4, 1, -10);
  ZtScene* scene = scene_of({a, b, c});
  ASSERT_EQ(ZtSceneRender(scene), scene);

  EXPECT_EQ(banks_of(a), (std::set<int32_t>{1}));
  EXPECT_EQ(banks_of(b), (std::set<int32_t>{1}));
  EXPECT_EQ(banks_of(c), (std::set<int32_t>{0}));
  // The depth buffer is cleared once in the union of the two rectangles
  // (as disjoint pieces).
  std::vector<ZtRect> cleared = zt_recording_rects(ZtRecKind::DepthClear);
  std::vector<ZtRect> both = {screen_rect(a, camera_), screen_rect(b, camera_)};
  EXPECT_EQ(area_sum(cleared), union_area(both));
  EXPECT_EQ(union_area(cleared), union_area(both));
  // One depth range for the group (camera z 9.5 .. 12): B's front face is at
  // its near end, A's (z 10) behind it.
  for (const ZtRecPolygon& p : zt_recording_polygons()) {
    if (p.tag != 2) continue;
    for (const ZtRecVertex& v : p.vertices) {
      if (p.polygon->clump == b) {
        EXPECT_NEAR(static_cast<double>(v.depth), double{kZtDepthNearValue}, 256.0);
      } else if (p.polygon->clump == a) {
        EXPECT_LT(v.depth, kZtDepthNearValue - 0x1000000u);
      }
    }
  }
  EXPECT_EQ(zt_depth_buffer_active(), 0);
  EXPECT_EQ(ZtSceneDestroy(scene), 1);
}

TEST_F(SceneSort, StraddlerThatNoPlaneTakesIsForcedIntoOneDepthGroup) {
  // A and B are separated by the plane x = 0 (slab -0.5 .. 0.5); the small
  // C straddles it inside their combined box, so it is forced under the
  // plane, and everything under it is drawn as one depth group.
  ZtClump* a = box(-4.5f, -2, -22, -0.5f, 2, -18);
  ZtClump* b = box(0.5f, -2, -22, 4.5f, 2, -18);
  ZtClump* c = box(-1, -1, -21, 1, 0, -20);
  ZtScene* scene = scene_of({a, b, c});
  int32_t rebuilds = zt_scene_rebuild_count();
  ASSERT_EQ(ZtSceneRender(scene), scene);
  EXPECT_EQ(scene->flags & kZtSceneForced, kZtSceneForced);
  for (ZtClump* clump : {a, b, c}) EXPECT_EQ(banks_of(clump), (std::set<int32_t>{1}));
  std::vector<ZtRect> cleared = zt_recording_rects(ZtRecKind::DepthClear);
  std::vector<ZtRect> all = {screen_rect(a, camera_), screen_rect(b, camera_), screen_rect(c, camera_)};
  EXPECT_EQ(area_sum(cleared), union_area(all));
  EXPECT_EQ(union_area(cleared), union_area(all));

  // Nothing moved: no rebuild, the same drawing.
  zt_recording_polygons_clear();
  ASSERT_EQ(ZtSceneRender(scene), scene);
  EXPECT_EQ(zt_scene_rebuild_count(), rebuilds + 1);
  for (ZtClump* clump : {a, b, c}) EXPECT_EQ(banks_of(clump), (std::set<int32_t>{1}));
  EXPECT_EQ(ZtSceneDestroy(scene), 1);
}

TEST_F(SceneSort, StraddlerAddedLaterRebuildsTheTreeOnce) {
  ZtClump* a = box(-4, -1, -12, -2, 1, -10);
  ZtClump* b = box(2, -1, -12, 4, 1, -10);
  ZtScene* scene = scene_of({a, b});
  ASSERT_EQ(ZtSceneRender(scene), scene);
  int32_t rebuilds = zt_scene_rebuild_count();
  // Wider than the gap between A and B, above them.
  ZtClump* c = box(-3, 2, -12, 3, 3, -10);
  ZtSceneAddClump(scene, c);
  zt_recording_polygons_clear();
  ASSERT_EQ(ZtSceneRender(scene), scene);
  EXPECT_EQ(zt_scene_rebuild_count(), rebuilds + 1);
  EXPECT_EQ(scene->flags, 0);
  EXPECT_EQ(drawn_clumps().size(), 3u);
  EXPECT_EQ(ZtSceneGetNumClumps(scene), 3);
  EXPECT_EQ(ZtSceneDestroy(scene), 1);
}

TEST_F(SceneSort, ContainerContentsAreDrawnAfterTheContainer) {
  ZtClump* room = box(-3, -3, -16, 3, 3, -10, kZtHintContainer);
  ZtClump* inside = box(-1, -1, -14, 1, 1, -12);
  ZtScene* scene = scene_of({inside, room});
  ASSERT_EQ(ZtSceneRender(scene), scene);
  EXPECT_EQ(drawn_clumps(), (std::vector<ZtClump*>{room, inside}));
  EXPECT_EQ(room->sceneEntry->next, inside->sceneEntry);
  EXPECT_EQ(ZtSceneDestroy(scene), 1);
}

TEST_F(SceneSort, EmptyClumpIsKeptApartAndJoinsOnceItHasGeometry) {
  ZtClump* empty = ZtClumpCreate(0, 0);
  ZtClump* solid = box(-1, -1, -11, 1, 1, -9);
  ZtScene* scene = scene_of({empty, solid});
  ASSERT_EQ(ZtSceneRender(scene), scene);
  EXPECT_EQ(scene->emptyNodes, empty->sceneEntry);
  EXPECT_EQ(drawn_clumps(), (std::vector<ZtClump*>{solid}));
  EXPECT_EQ(ZtSceneGetNumClumps(scene), 2);

  // Vertices and a polygon make it drawable at the next render.
  int32_t v = ZtClumpAddVertex(empty, -1, -1, -20);
  ZtClumpAddVertex(empty, 1, -1, -20);
  ZtClumpAddVertex(empty, 0, 1, -20);
  const int32_t numbers[3] = {v, v + 1, v + 2};
  ASSERT_NE(ZtClumpAddPolygon(empty, 3, numbers), nullptr);
  zt_recording_polygons_clear();
  ASSERT_EQ(ZtSceneRender(scene), scene);
  EXPECT_EQ(scene->emptyNodes, nullptr);
  EXPECT_EQ(drawn_clumps(), (std::vector<ZtClump*>{empty, solid}));
  EXPECT_EQ(ZtSceneDestroy(scene), 1);
}

TEST_F(SceneSort, RenderGuards) {
  EXPECT_EQ(ZtSceneRender(nullptr), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  ZtScene* scene = ZtSceneCreate();
  EXPECT_EQ(ZtSceneRender(scene), scene);  // no clumps
  ZtSceneAddClump(scene, box(-1, -1, -11, 1, 1, -9));
  ZtCameraEndUpdate(camera_);
  EXPECT_EQ(ZtSceneRender(scene), nullptr);  // no camera under update
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_TRUE(zt_recording_polygons().empty());
  EXPECT_EQ(ZtSceneDestroy(scene), 1);
}

// ---------------------------------------------------------------------------
// Picking.

struct PickCase {
  const char* name;
  int32_t x, y;
  int32_t clump;  // index of the clump hit, -1 for a miss
  float z;        // world z of the point hit
};

TEST_F(SceneSort, PickFindsTheFrontMostPolygonAndTheNearerOneInsideAGroup) {
  ZtClump* front = box(-1, -1, -11, 1, 1, -9);
  ZtClump* back = box(-6, -6, -31, 6, 6, -29);
  // A depth group off to the left: G2's front face (z -9.5) is nearer than
  // G1's (z -10) in G2's square, G1's elsewhere.
  ZtClump* g1 = box(-8, -1, -12, -6, 1, -10);
  ZtClump* g2 = box(-7.5f, -0.5f, -11.5f, -5.5f, 1.5f, -9.5f);
  ZtClump* clumps[] = {front, back, g1, g2};
  ZtScene* scene = scene_of({front, back, g1, g2});
  ZtCameraEndUpdate(camera_);

  const PickCase cases[] = {
      {"front covers back", 160, 100, 0, -9},
      {"back alone", 185, 100, 1, -29},
      // G1 covers pixels x 32..64, y 90..110; G2 x 33..67, y 84..105.
      {"group, G2 nearer", 42, 100, 3, -9.5f},
      {"group, G1 alone", 40, 108, 2, -10},
      {"miss", 5, 5, -1, 0},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZtPickRecord record{};
    record.spare = 77;
    ASSERT_EQ(ZtScenePick(scene, c.x, c.y, camera_, &record), &record);
    EXPECT_EQ(record.spare, 77);
    if (c.clump < 0) {
      EXPECT_EQ(record.hit, 0);
      continue;
    }
    ASSERT_EQ(record.hit, 1);
    EXPECT_EQ(record.clump, clumps[c.clump]);
    EXPECT_EQ(ZtPolygonGetTag(record.polygon), 2);  // the face toward the eye
    EXPECT_NEAR(record.point.z, c.z, 1e-3f);
  }
  // The current camera is put back (none), and the depth buffer is off.
  EXPECT_EQ(zt_globals->currentCamera, nullptr);
  EXPECT_EQ(zt_depth_buffer_active(), 0);
  EXPECT_EQ(scene->pendingCount, 0);

  ZtPickRecord record{};
  EXPECT_EQ(ZtScenePick(scene, 1, 1, nullptr, &record), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtSceneDestroy(scene), 1);
}

}  // namespace
