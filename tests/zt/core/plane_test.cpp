// Polygon plane trees: the plane comparison, the chain vote, the order a
// tree gives, the polygon bound of the HS hint, and the order kept in step
// with the clump's polygons.

#include "zt/core/plane.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/recording_renderers.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/render.h"
#include "zt/core/vertex.h"

namespace {

using PlaneTree = ZtRenderTest;

// An axis-aligned box with its faces wound counter-clockwise seen from
// outside: tags 1 (-z), 2 (+z), 3 (-y), 4 (+x), 5 (+y), 6 (-x).
ZtClump* box_clump(float x0, float y0, float z0, float x1, float y1, float z1, int32_t hints) {
  return zt_test_clump({{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                        {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},
                       {{4, 3, 2, 1}, {5, 6, 7, 8}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}},
                       hints);
}

std::vector<int32_t> order_tags(const ZtClump* clump) {
  std::vector<int32_t> tags;
  if (!clump->orderRuns || !clump->orderPolygons) return tags;
  int32_t total = 0;
  for (const int32_t* run = clump->orderRuns; *run; ++run) total += *run;
  for (int32_t i = 0; i < total; ++i) tags.push_back(clump->orderPolygons[i]->tag);
  return tags;
}

std::vector<int32_t> runs_of(const ZtClump* clump) {
  std::vector<int32_t> runs;
  if (!clump->orderRuns) return runs;
  for (const int32_t* run = clump->orderRuns;; ++run) {
    runs.push_back(*run);
    if (*run == 0) break;
  }
  return runs;
}

ZtPolygon* polygon_at(ZtClump* clump, int32_t n) {
  return static_cast<ZtPolygon*>(clump->drawPolygons->entries[n - 1]);
}

// A clump of `count` separate triangles in the plane z = 0.
ZtClump* triangles_clump(int32_t count, int32_t hints) {
  ZtClump* clump = ZtClumpCreate(3 * count, count);
  for (int32_t i = 0; i < count; ++i) {
    float x = static_cast<float>(i % 40) * 2.0f, y = static_cast<float>(i / 40) * 2.0f;
    int32_t a = ZtClumpAddVertex(clump, x, y, 0.0f);
    ZtClumpAddVertex(clump, x + 1.0f, y, 0.0f);
    ZtClumpAddVertex(clump, x, y + 1.0f, 0.0f);
    const int32_t numbers[3] = {a, a + 1, a + 2};
    ZtClumpAddPolygon(clump, 3, numbers);
  }
  ZtClumpSetHints(clump, hints);
  return clump;
}

struct CompareCase {
  const char* name;
  float b[4][3];     // B's corners; A is the square z = 0, |x|, |y| <= 1, facing +z
  int32_t expected;
};

TEST_F(PlaneTree, CompareTableOrdersPairsOfQuads) {
  const CompareCase cases[] = {
      {"coplanar", {{2, -1, 0}, {4, -1, 0}, {4, 1, 0}, {2, 1, 0}}, kZtPlaneNoOrder},
      {"behind", {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}}, kZtPlaneBehind},
      {"in front", {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, kZtPlaneInFront},
      {"cutting", {{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}}, kZtPlaneCut},
      // B crosses A's plane, but A lies wholly behind B's plane (x = 2,
      // facing +x): B is in front.
      {"A behind B's plane", {{2, -1, -1}, {2, 1, -1}, {2, 1, 1}, {2, -1, 1}}, kZtPlaneInFront},
      // The same plane facing -x: A lies in front of it, so B is behind.
      {"A in front of B's plane", {{2, -1, -1}, {2, -1, 1}, {2, 1, 1}, {2, 1, -1}}, kZtPlaneBehind},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZtClump* clump = zt_test_clump({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {c.b[0][0], c.b[0][1], c.b[0][2]},
                                    {c.b[1][0], c.b[1][1], c.b[1][2]}, {c.b[2][0], c.b[2][1], c.b[2][2]},
                                    {c.b[3][0], c.b[3][1], c.b[3][2]}},
                                   {{1, 2, 3, 4}, {5, 6, 7, 8}}, 0);
    ASSERT_NE(clump, nullptr);
    ZtPlaneNode* a = zt_plane_node_create(polygon_at(clump, 1));
    ZtPlaneNode* b = zt_plane_node_create(polygon_at(clump, 2));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(a->normal.z, 1.0f);
    EXPECT_FLOAT_EQ(a->distance, 0.0f);
    EXPECT_EQ(zt_plane_compare(a, b), c.expected);
    EXPECT_EQ(zt_plane_compare(a, a), kZtPlaneSame);
    zt_plane_node_destroy(a);
    zt_plane_node_destroy(b);
    ZtClumpDestroy(clump);
  }
}

TEST_F(PlaneTree, ConvexSolidAndCoplanarPolygonsFormOneChainDrawnFirstThenLastToSecond) {
  ZtClump* cube = box_clump(-1, -1, -1, 1, 1, 1, kZtHintHS);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->hints, kZtHintHS);
  EXPECT_EQ(cube->orderFirstBank, 0);
  EXPECT_EQ(runs_of(cube), (std::vector<int32_t>{6, 0}));
  EXPECT_EQ(order_tags(cube), (std::vector<int32_t>{1, 6, 5, 4, 3, 2}));
  EXPECT_EQ(zt_plane_order_needs_depth_clear(cube), 0);
  ZtClumpDestroy(cube);

  ZtClump* flat = zt_test_clump({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}},
                                {{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 6, 5}, {4, 3, 7, 8}}, kZtHintHS);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(runs_of(flat), (std::vector<int32_t>{4, 0}));
  EXPECT_EQ(order_tags(flat), (std::vector<int32_t>{1, 4, 3, 2}));
  ZtClumpDestroy(flat);
}

TEST_F(PlaneTree, HsCubeRendersItsVisibleFacesInTreeOrderThroughTheFirstBank) {
  // Seen from the origin the faces -x (6), -y (3) and +z (2) face the eye.
  ZtClump* cube = box_clump(2, 1, -11, 4, 3, -9, kZtHintHS);
  ASSERT_NE(cube, nullptr);
  ZtClumpRender(cube);
  std::vector<int32_t> tags;
  for (const ZtRecPolygon& p : zt_recording_polygons()) {
    EXPECT_EQ(p.bank, 0);
    EXPECT_EQ(p.side, kZtSideFront);
    tags.push_back(p.tag);
  }
  EXPECT_EQ(tags, (std::vector<int32_t>{6, 3, 2}));
  EXPECT_TRUE(zt_recording_events(ZtRecKind::DepthClear).empty());
  ZtClumpDestroy(cube);
}

TEST_F(PlaneTree, PolygonsCuttingEachOtherGoThroughTheSecondBankAfterADepthClear) {
  // A square facing +z and one in the plane x = 0 facing -x, crossing it;
  // placed at (3, 0, -10) both face the eye at the origin.
  ZtClump* clump = zt_test_clump({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                                  {0, -1, -1}, {0, -1, 1}, {0, 1, 1}, {0, 1, -1}},
                                 {{1, 2, 3, 4}, {5, 6, 7, 8}}, kZtHintHS);
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(clump->orderFirstBank, 1);
  EXPECT_EQ(runs_of(clump), (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(zt_plane_order_needs_depth_clear(clump), 1);

  ZtMatrix m;
  ZtMatrixSetIdentity(&m);
  ZtMatrixTranslate(&m, 3.0f, 0.0f, -10.0f, kZtCombineReplace);
  ZtClumpTransform(clump, &m, kZtCombineReplace);
  ZtClumpRender(clump);
  ASSERT_EQ(zt_recording_polygons().size(), 2u);
  for (const ZtRecPolygon& p : zt_recording_polygons()) EXPECT_EQ(p.bank, 1);
  EXPECT_EQ(zt_recording_events(ZtRecKind::DepthClear).size(), 1u);
  ZtClumpDestroy(clump);
}

TEST_F(PlaneTree, TiedVoteGoesInFrontAndMarksTheMemberItLiesBehindAndItself) {
  // X and Y: equal squares in the plane z = 0 (one chain). B, in the plane
  // x = 0 facing +x, lies in front of X (x < 0) and behind Y (x > 0).
  ZtClump* clump = zt_test_clump({{-3, -1, 0}, {-1, -1, 0}, {-1, 1, 0}, {-3, 1, 0},
                                  {1, -1, 0}, {3, -1, 0}, {3, 1, 0}, {1, 1, 0},
                                  {0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}},
                                 {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, 0);
  ASSERT_NE(clump, nullptr);
  ZtPlaneNode* x = zt_plane_node_create(polygon_at(clump, 1));
  ZtPlaneNode* y = zt_plane_node_create(polygon_at(clump, 2));
  ZtPlaneNode* b = zt_plane_node_create(polygon_at(clump, 3));
  ASSERT_EQ(zt_plane_compare(x, b), kZtPlaneInFront);
  ASSERT_EQ(zt_plane_compare(y, b), kZtPlaneBehind);
  ASSERT_FLOAT_EQ(x->area, y->area);

  ZtPlaneNode* root = zt_plane_tree_insert(nullptr, x);
  root = zt_plane_tree_insert(root, y);
  EXPECT_EQ(root, x);
  EXPECT_EQ(x->next, y);
  EXPECT_EQ(zt_plane_chain_classify(root, b), kZtPlaneInFront);
  EXPECT_EQ(x->secondBank, 0);
  EXPECT_EQ(y->secondBank, 1);
  EXPECT_EQ(b->secondBank, 1);
  root = zt_plane_tree_insert(root, b);
  EXPECT_EQ(x->inFront, b);

  ZtPlaneNode* flat[3] = {};
  ASSERT_EQ(zt_plane_tree_flatten(root, flat, 3), 1);
  // The chain starts in X's bank, so X comes before Y; B follows in front.
  EXPECT_EQ(flat[0], x);
  EXPECT_EQ(flat[1], y);
  EXPECT_EQ(flat[2], b);
  for (ZtPlaneNode* n : {x, y, b}) zt_plane_node_destroy(n);
  ZtClumpDestroy(clump);
}

TEST_F(PlaneTree, HsHintOnMoreThanAThousandPolygonsBecomesEditable) {
  ZtClump* big = triangles_clump(1001, kZtHintHS);
  EXPECT_EQ(big->hints, kZtHintHS | kZtHintEditable);
  EXPECT_EQ(zt_order_mode_of(big->hints), 2);
  EXPECT_EQ(big->orderPolygons, nullptr);
  ZtClumpDestroy(big);

  ZtClump* limit = triangles_clump(1000, kZtHintHS);
  EXPECT_EQ(limit->hints, kZtHintHS);
  EXPECT_EQ(runs_of(limit), (std::vector<int32_t>{1000, 0}));
  // The same mode again builds nothing.
  limit->orderFirstBank = 5;
  ZtClumpSetHints(limit, kZtHintHS);
  EXPECT_EQ(limit->orderFirstBank, 5);
  limit->orderFirstBank = 0;
  ZtClumpDestroy(limit);
}

TEST_F(PlaneTree, BuildReleasedByOrderDeferKeepsTheThousandPolygonBound) {
  ZtClump* clump = ZtClumpCreate(0, 0);
  ZtClumpSetHints(clump, kZtHintHS);
  // A merge or a builder clump adds its polygons while the build waits.
  ++clump->orderDefer;
  for (int32_t i = 0; i < 1001; ++i) {
    float x = static_cast<float>(i);
    int32_t a = zt_clump_vertex_add(clump, x, 0, 0);
    zt_clump_vertex_add(clump, x + 0.5f, 0, 0);
    zt_clump_vertex_add(clump, x, 0.5f, 0);
    const int32_t numbers[3] = {a, a + 1, a + 2};
    ASSERT_NE(zt_clump_polygon_add(clump, 3, numbers), nullptr);
  }
  --clump->orderDefer;
  EXPECT_EQ(zt_order_data_build(clump), 1);
  EXPECT_EQ(clump->hints & kZtHintEditable, kZtHintEditable);
  EXPECT_EQ(clump->orderPolygons, nullptr);
  EXPECT_EQ(clump->orderRuns, nullptr);
  ZtClumpDestroy(clump);
}

TEST_F(PlaneTree, OrderFollowsPolygonsRemovedAndAddedInModeOne) {
  // An L-shaped hexagon (split into pieces) beside a quad, in one plane.
  ZtClump* clump = zt_test_clump({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0},
                                  {3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {3, 1, 0}},
                                 {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10}}, kZtHintHS);
  ASSERT_NE(clump, nullptr);
  ASSERT_GT(clump->drawPolygons->count, 2);
  ZtPolygon* hexagon = static_cast<ZtPolygon*>(polygon_at(clump, 1)->groupLeader);
  ASSERT_NE(hexagon->nextInGroup, nullptr);

  // Removing the split polygon drops all its pieces from the order.
  zt_clump_polygon_detach(hexagon);
  ZtPolygonDestroy(hexagon);
  EXPECT_EQ(zt_order_mode_of(clump->hints), 1);
  EXPECT_EQ(runs_of(clump), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(order_tags(clump), (std::vector<int32_t>{2}));
  zt_plane_order_draw(zt_recording_renderer(0, 0), zt_recording_renderer(1, 0), clump);

  // An added polygon joins the order at once.
  const int32_t numbers[4] = {7, 8, 9, 10};
  ASSERT_NE(zt_clump_polygon_add(clump, 4, numbers), nullptr);
  EXPECT_EQ(runs_of(clump), (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(clump->orderPolygons[0], polygon_at(clump, 1));
  EXPECT_EQ(clump->orderPolygons[1], polygon_at(clump, 2));
  ZtClumpDestroy(clump);
}

TEST_F(PlaneTree, DroppingARunsLastPolygonMergesItsNeighbours) {
  // Two crossing squares (second bank) and a square behind them (first
  // bank), drawn as runs 1 (first bank), 2 (second bank).
  ZtClump* clump = zt_test_clump({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                                  {0, -1, -1}, {0, -1, 1}, {0, 1, 1}, {0, 1, -1},
                                  {-1, -1, -5}, {1, -1, -5}, {1, 1, -5}, {-1, 1, -5}},
                                 {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, kZtHintHS);
  ASSERT_NE(clump, nullptr);
  ASSERT_EQ(clump->orderFirstBank, 0);
  ASSERT_EQ(runs_of(clump), (std::vector<int32_t>{1, 2, 0}));
  ZtPolygon* behind = polygon_at(clump, 3);
  zt_clump_polygon_detach(behind);
  ZtPolygonDestroy(behind);
  EXPECT_EQ(clump->orderFirstBank, 1);
  EXPECT_EQ(runs_of(clump), (std::vector<int32_t>{2, 0}));
  ZtClumpDestroy(clump);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Rules of the order (each verified against a one-rule change).

// The comparison counts a vertex within 0.001 of a plane as on it: a square
// parallel to A at z = +-0.0009 has no order against it, one at +0.0011 is
// in front and one at -0.0011 behind.
TEST_F(PlaneTree, VerticesWithinAThousandthOfAPlaneCountAsOnIt) {
  const struct {
    float z;
    int32_t expected;
  } cases[] = {{0.0009f, kZtPlaneNoOrder}, {-0.0009f, kZtPlaneNoOrder}, {0.0011f, kZtPlaneInFront},
               {-0.0011f, kZtPlaneBehind}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.z);
    ZtClump* clump = zt_test_clump({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                                    {-1, -1, c.z}, {1, -1, c.z}, {1, 1, c.z}, {-1, 1, c.z}},
                                   {{1, 2, 3, 4}, {5, 6, 7, 8}}, 0);
    ASSERT_NE(clump, nullptr);
    ZtPlaneNode* a = zt_plane_node_create(polygon_at(clump, 1));
    ZtPlaneNode* b = zt_plane_node_create(polygon_at(clump, 2));
    EXPECT_EQ(zt_plane_compare(a, b), c.expected);
    zt_plane_node_destroy(a);
    zt_plane_node_destroy(b);
    ZtClumpDestroy(clump);
  }
  // B tilted, its lower edge 0.0009 below A's plane and its upper edge in
  // front; A's near edge lies 0.0008 behind B's plane, its far edge in front
  // of it. Within the tolerance each lies in front of or on the other's
  // plane: no order (not a cut).
  ZtClump* clump = zt_test_clump({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                                  {-1, 1, 1}, {1, 1, 1}, {1, -1, -0.0009f}, {-1, -1, -0.0009f}},
                                 {{1, 2, 3, 4}, {5, 6, 7, 8}}, 0);
  ASSERT_NE(clump, nullptr);
  ZtPlaneNode* a = zt_plane_node_create(polygon_at(clump, 1));
  ZtPlaneNode* b = zt_plane_node_create(polygon_at(clump, 2));
  EXPECT_EQ(zt_plane_compare(a, b), kZtPlaneNoOrder);
  zt_plane_node_destroy(a);
  zt_plane_node_destroy(b);
  ZtClumpDestroy(clump);
}

// When the behind group outweighs the in-front group, B goes behind and the
// in-front group and B itself are marked for the second bank. X (area 4)
// has B in front of it, Y (area 8) has B behind it.
TEST_F(PlaneTree, LostVoteOfTheInFrontGroupMarksItAndTheNewPolygon) {
  ZtClump* clump = zt_test_clump({{-3, -1, 0}, {-1, -1, 0}, {-1, 1, 0}, {-3, 1, 0},
                                  {1, -1, 0}, {5, -1, 0}, {5, 1, 0}, {1, 1, 0},
                                  {0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}},
                                 {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, 0);
  ASSERT_NE(clump, nullptr);
  ZtPlaneNode* x = zt_plane_node_create(polygon_at(clump, 1));
  ZtPlaneNode* y = zt_plane_node_create(polygon_at(clump, 2));
  ZtPlaneNode* b = zt_plane_node_create(polygon_at(clump, 3));
  ASSERT_EQ(zt_plane_compare(x, b), kZtPlaneInFront);
  ASSERT_EQ(zt_plane_compare(y, b), kZtPlaneBehind);
  ASSERT_GT(y->area, x->area);
  ZtPlaneNode* root = zt_plane_tree_insert(nullptr, x);
  root = zt_plane_tree_insert(root, y);
  EXPECT_EQ(zt_plane_chain_classify(root, b), kZtPlaneBehind);
  EXPECT_EQ(x->secondBank, 1);
  EXPECT_EQ(y->secondBank, 0);
  EXPECT_EQ(b->secondBank, 1);
  for (ZtPlaneNode* n : {x, y, b}) zt_plane_node_destroy(n);
  ZtClumpDestroy(clump);
}

// Each chain is written in two passes, the nodes in the current bank first;
// the bank then becomes that of the last node written. Chain X -> Z -> Y
// (insertion puts each new member after the first) with Z marked gives
// X, Y, Z and leaves the bank at 1; the chain P -> Q in front of it, with Q
// marked, then starts with Q.
TEST_F(PlaneTree, ChainsAreWrittenInTwoPassesStartingInTheCurrentBank) {
  ZtClump* clump = zt_test_clump({{-5, -1, 0}, {-3, -1, 0}, {-3, 1, 0}, {-5, 1, 0},
                                  {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                                  {3, -1, 0}, {5, -1, 0}, {5, 1, 0}, {3, 1, 0},
                                  {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
                                  {3, -1, 1}, {5, -1, 1}, {5, 1, 1}, {3, 1, 1}},
                                 {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {17, 18, 19, 20}}, 0);
  ASSERT_NE(clump, nullptr);
  ZtPlaneNode* x = zt_plane_node_create(polygon_at(clump, 1));
  ZtPlaneNode* y = zt_plane_node_create(polygon_at(clump, 2));
  ZtPlaneNode* z = zt_plane_node_create(polygon_at(clump, 3));
  ZtPlaneNode* p = zt_plane_node_create(polygon_at(clump, 4));
  ZtPlaneNode* q = zt_plane_node_create(polygon_at(clump, 5));
  ZtPlaneNode* root = nullptr;
  for (ZtPlaneNode* n : {x, y, z, p, q}) root = zt_plane_tree_insert(root, n);
  ASSERT_EQ(root, x);
  ASSERT_EQ(x->next, z);
  ASSERT_EQ(z->next, y);
  ASSERT_EQ(x->inFront, p);
  ASSERT_EQ(p->next, q);
  for (ZtPlaneNode* n : {x, y, z, p, q}) ASSERT_EQ(n->secondBank, 0);
  z->secondBank = 1;
  q->secondBank = 1;
  ZtPlaneNode* flat[5] = {};
  ASSERT_EQ(zt_plane_tree_flatten(root, flat, 5), 1);
  const ZtPlaneNode* expected[5] = {x, y, z, q, p};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(flat[i], expected[i]) << i;
  for (ZtPlaneNode* n : {x, y, z, p, q}) zt_plane_node_destroy(n);
  ZtClumpDestroy(clump);
}

// An order that starts in the first bank but has more than one run clears
// the depth buffer before drawing, as one that starts in the second bank
// does. X, then Y and B marked (the tied vote): runs 1 (first bank), 2.
TEST_F(PlaneTree, OrderOfSeveralRunsStartingInTheFirstBankClearsTheDepthBuffer) {
  ZtClump* clump = zt_test_clump({{-3, -1, 0}, {-1, -1, 0}, {-1, 1, 0}, {-3, 1, 0},
                                  {1, -1, 0}, {3, -1, 0}, {3, 1, 0}, {1, 1, 0},
                                  {0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}},
                                 {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, kZtHintHS);
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(clump->orderFirstBank, 0);
  EXPECT_EQ(runs_of(clump), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(order_tags(clump), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(zt_plane_order_needs_depth_clear(clump), 1);
  // Placed at (-3, 0, -10) all three face the eye.
  ZtMatrix m;
  ZtMatrixSetIdentity(&m);
  ZtMatrixTranslate(&m, -3.0f, 0.0f, -10.0f, kZtCombineReplace);
  ZtClumpTransform(clump, &m, kZtCombineReplace);
  ZtClumpRender(clump);
  EXPECT_EQ(zt_recording_events(ZtRecKind::DepthClear).size(), 1u);
  std::vector<int32_t> banks;
  for (const ZtRecPolygon& r : zt_recording_polygons()) banks.push_back(r.bank);
  EXPECT_EQ(banks, (std::vector<int32_t>{0, 1, 1}));
  ZtClumpDestroy(clump);
}

}  // namespace
