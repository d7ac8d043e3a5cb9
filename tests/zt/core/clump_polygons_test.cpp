// The polygon lists of a clump: attaching, splitting, detaching, the
// user-polygon iterators, lookup by tag, reordering and finishing a build.

#include <cmath>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/vector.h"
#include "zt/core/vertex.h"

namespace {

// The raw code is read first, because the second call clears the pending error. The result is 0
// when nothing was pending, so one call both checks an error and leaves the next check a fresh
// start.
int32_t take_error() {
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

struct Point {
  float x, y, z;
};

// Vertices are numbered from 1 in the order they are added, so points[i] becomes vertex i + 1. The
// caller has to destroy the clump.
ZtClump* clump_with(const std::vector<Point>& points) {
  ZtClump* clump = ZtClumpCreate(static_cast<int32_t>(points.size()), 4);
  for (const Point& p : points) ZtClumpAddVertex(clump, p.x, p.y, p.z);
  return clump;
}

// Vertex numbers first..first+n-1.
std::vector<int32_t> run(int32_t first, int32_t n) {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < n; ++i) numbers.push_back(first + i);
  return numbers;
}

ZtPolygon* add(ZtClump* clump, const std::vector<int32_t>& numbers) {
  return ZtClumpAddPolygon(clump, static_cast<int32_t>(numbers.size()), numbers.data());
}

// The index counts from 0 into the draw array, unlike the polygon numbers of ZtClumpGetPolygon,
// which start at 1. It is not checked and must be below drawPolygons->count.
ZtPolygon* drawn(const ZtClump* clump, int32_t i) {
  return static_cast<ZtPolygon*>(clump->drawPolygons->entries[i]);
}

ZtVector sub(const ZtVector& a, const ZtVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
ZtVector cross(const ZtVector& a, const ZtVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Each product is widened to double before it is formed, so the sum gains no float rounding.
double dot(const ZtVector& a, const ZtVector& b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// Twice the signed area of a triangle in the xy plane (positive: counter-clockwise).
double signed_area2(const ZtPolygon* t) {
  // Only x and y are used. For (0,0), (1,0), (1,1) the result is 1 * 1 - 1 * 0 = 1, twice the area
  // of 0.5; the reverse winding gives -1.
  const ZtVector& a = t->vertices[0]->position;
  const ZtVector& b = t->vertices[1]->position;
  const ZtVector& c = t->vertices[2]->position;
  return double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y);
}

// The modulo joins the last point back to the first. For kSquare the four terms are 0, 1, 1 and 0,
// so the area is 2 / 2 = 1; counter-clockwise input gives a positive result.
double shoelace(const std::vector<Point>& points) {
  double s = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % points.size()];
    s += double(a.x) * b.y - double(b.x) * a.y;
  }
  return s / 2;
}

// Even-odd test: each edge crossed by a ray running from the point towards +x flips the answer.
// From (0.5, 0.5) in kSquare only the edge at x = 1 is crossed, so the point is inside.
bool inside(const std::vector<Point>& points, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    const Point& a = points[i];
    const Point& b = points[j];
    // The first comparison is strict on both ends alike, so a corner lying on the ray is not
    // counted twice. It also rules out horizontal edges, which would make the division by b.y -
    // a.y a division by zero.
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// The points run counter-clockwise on the unit circle from (1, 0), so the polygon is convex and
// faces +z.
std::vector<Point> regular(int32_t n) {
  std::vector<Point> points;
  for (int32_t i = 0; i < n; ++i) {
    double a = 2 * M_PI * i / n;
    points.push_back({float(std::cos(a)), float(std::sin(a)), 0});
  }
  return points;
}

const std::vector<Point> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
// The fourth point, (1, 1), is a reflex corner, so a correct split must not bridge the notch above
// it. The area is 3.
const std::vector<Point> kLHexagon = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
// (1, 0) lies on the straight line from (0, 0) to (2, 0), so a triangle made of the first three
// points would have no area.
const std::vector<Point> kStraightPentagon = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
// The last corner is 0.1 above the plane of the other three, so no single normal fits the whole
// polygon.
const std::vector<Point> kLiftedSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.1f}};

using ClumpPolygonSplit = ZtTest;
using ClumpPolygonDetach = ZtTest;
using ClumpPolygonIterate = ZtTest;
using ClumpPolygonOrder = ZtTest;
using ClumpPolygonBuild = ZtTest;

// Where a split is expected, pieces is the corner count minus 2: 4 for the hexagon, 3 for the
// pentagon and 38 for the 40-gon.
struct SplitCase {
  const char* name;
  std::vector<Point> points;
  int32_t deviceMax;
  int32_t pieces;  // 0: drawn whole
};

TEST_F(ClumpPolygonSplit, PlanarShapesSplitIntoFacingTrianglesThatTileThePolygon) {
  const SplitCase cases[] = {
      {"convex quad", kSquare, 32, 0},
      {"L hexagon", kLHexagon, 32, 4},
      {"straight corner", kStraightPentagon, 32, 3},
      {"40-gon over the maximum", regular(40), 32, 38},
      {"40-gon within the maximum", regular(40), 40, 0},
  };
  const int32_t savedMax = zt_globals->device.maxPolygonVertices;
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The maximum has to be in place before the polygon is added, because the split is already
    // visible when ZtClumpAddPolygon returns.
    zt_globals->device.maxPolygonVertices = c.deviceMax;
    ZtClump* clump = clump_with(c.points);
    int32_t n = static_cast<int32_t>(c.points.size());
    ZtPolygon* p = add(clump, run(1, n));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ZtClumpGetPolygonCount(clump), 1);
    EXPECT_EQ(p->clump, clump);
    if (c.pieces == 0) {
      EXPECT_EQ(clump->drawPolygons->count, 1);
      EXPECT_EQ(clump->splitPolygons->count, 0);
      EXPECT_EQ(ZtClumpGetPolygon(clump, 1), p);
      EXPECT_EQ(p->nextInGroup, nullptr);
    } else {
      ASSERT_EQ(clump->drawPolygons->count, c.pieces);
      EXPECT_EQ(clump->splitPolygons->count, 1);
      // Number 1 is in range, yet lookup by number is refused while the clump holds a split
      // polygon. The error is consumed here so it cannot show up in a later check.
      EXPECT_EQ(ZtClumpGetPolygon(clump, 1), nullptr);
      EXPECT_EQ(take_error(), ZT_ERR_POLYGONS_SPLIT);
      // The drawn array holds the pieces in chain order.
      double area2 = 0;
      int32_t i = 0;
      for (ZtPolygon* piece = p->nextInGroup; piece; piece = piece->nextInGroup, ++i) {
        // Stops the walk if the chain is too long or runs in a circle.
        ASSERT_LT(i, c.pieces);
        EXPECT_EQ(drawn(clump, i), piece);
        EXPECT_EQ(piece->groupLeader, p);
        EXPECT_EQ(piece->clump, clump);
        EXPECT_EQ(piece->vertexCount, 3);
        double a2 = signed_area2(piece);
        EXPECT_GT(a2, 0.0) << "piece " << i << " faces away";
        EXPECT_GT(piece->normal.z, 0.99f);
        area2 += a2;
        // The centroid lies strictly within its triangle, so it shows a piece that covers ground
        // outside the polygon. Across the notch of the L, the triangle (2,1), (1,2), (1,1) has its
        // centroid at about (1.33, 1.33), which is outside.
        double cx = 0, cy = 0;
        for (int32_t k = 0; k < 3; ++k) {
          cx += piece->vertices[k]->position.x / 3.0;
          cy += piece->vertices[k]->position.y / 3.0;
        }
        EXPECT_TRUE(inside(c.points, cx, cy)) << "piece " << i << " lies outside";
      }
      EXPECT_EQ(i, c.pieces);
      // Equal area alone would allow overlaps that make up for gaps; it is meant to be read with
      // the winding and centroid checks on each piece.
      EXPECT_NEAR(area2 / 2, shoelace(c.points), 1e-5);
    }
    ZtClumpDestroy(clump);
  }
  zt_globals->device.maxPolygonVertices = savedMax;
}

TEST_F(ClumpPolygonSplit, LiftedCornerGivesTwoTrianglesWithTheirOwnNormals) {
  ZtClump* clump = clump_with(kLiftedSquare);
  ZtPolygon* p = add(clump, run(1, 4));
  ASSERT_EQ(clump->drawPolygons->count, 2);
  for (int32_t i = 0; i < 2; ++i) {
    ZtPolygon* t = drawn(clump, i);
    ZtVector own = cross(sub(t->vertices[1]->position, t->vertices[0]->position),
                         sub(t->vertices[2]->position, t->vertices[0]->position));
    double length = std::sqrt(dot(own, own));
    // Dividing by the length of own leaves the cosine times the length of the stored normal, so
    // 1.0 checks its direction and its unit length together.
    EXPECT_NEAR(dot(t->normal, own) / length, 1.0, 1e-3) << "piece " << i;
  }
  // Pieces that both copied one normal would give 0 here. Whichever diagonal is used, the two real
  // normals differ by about 0.2 in this sum.
  EXPECT_GT(std::fabs(drawn(clump, 0)->normal.x - drawn(clump, 1)->normal.x) +
                std::fabs(drawn(clump, 0)->normal.y - drawn(clump, 1)->normal.y),
            0.01f);
  // The four corners are used, each by at least one piece.
  std::vector<int32_t> uses(5, 0);
  // Vertex numbers run from 1 to 4, which is why uses has five slots.
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t k = 0; k < 3; ++k) ++uses[zt_vertex_array_index(clump->vertices, drawn(clump, i)->vertices[k])];
  for (int32_t v = 1; v <= 4; ++v) EXPECT_GE(uses[v], 1) << "vertex " << v;
  EXPECT_EQ(p->nextInGroup->nextInGroup->nextInGroup, nullptr);
  ZtClumpDestroy(clump);
}

TEST_F(ClumpPolygonDetach, DestroyingASplitPolygonRemovesItsPiecesAndKeepsTheOthersInOrder) {
  std::vector<Point> points = kSquare;
  // The hexagon is moved 5 to the right and becomes vertices 5 to 10; the triangle after it takes
  // 11 to 13.
  for (const Point& q : kLHexagon) points.push_back({q.x + 5, q.y, q.z});
  points.push_back({10, 0, 0});
  points.push_back({11, 0, 0});
  points.push_back({10, 1, 0});
  ZtClump* clump = clump_with(points);
  ZtPolygon* quad = add(clump, run(1, 4));
  ZtPolygon* hexagon = add(clump, run(5, 6));
  ZtPolygon* triangle = add(clump, run(11, 3));
  // One whole quad, four hexagon pieces and one whole triangle. The pool counts are taken after
  // this build, so the later difference comes from the destroy alone.
  ASSERT_EQ(clump->drawPolygons->count, 6);
  auto baseline = zt_test_pool_counts();

  EXPECT_EQ(ZtPolygonDestroy(hexagon), 1);
  EXPECT_EQ(ZtClumpGetPolygonCount(clump), 2);
  ASSERT_EQ(clump->drawPolygons->count, 2);
  EXPECT_EQ(drawn(clump, 0), quad);
  EXPECT_EQ(drawn(clump, 1), triangle);
  EXPECT_EQ(clump->splitPolygons->count, 0);
  // With the last split polygon gone, lookup by number works again, and the triangle has moved
  // from number 3 to 2.
  EXPECT_EQ(ZtClumpGetPolygon(clump, 2), triangle);
  for (int32_t v = 5; v <= 10; ++v) EXPECT_EQ(ZtClumpGetVertexPtr(clump, v)->polygonRefCount, 0) << v;
  // Four list entries go back to the pool, one for each piece of the hexagon.
  EXPECT_EQ(zt_test_pool_counts()["trianglelist"], baseline["trianglelist"] - 4);
  ZtClumpDestroy(clump);
}

TEST_F(ClumpPolygonDetach, PolygonNumbersOutOfRangeAreError75) {
  ZtClump* clump = clump_with(kSquare);
  add(clump, run(1, 4));
  // The clump holds one polygon, so 1 is the only valid number; the cases lie just below, just
  // above and on the negative side.
  for (int32_t n : {0, 2, -1}) {
    EXPECT_EQ(ZtClumpGetPolygon(clump, n), nullptr) << n;
    EXPECT_EQ(take_error(), ZT_ERR_POLYGON_RANGE) << n;
  }
  ZtClumpDestroy(clump);
}

// The callback receives only the polygon, so the record has to be global, and each test clears it
// before a walk.
std::vector<ZtPolygon*> g_visited;
ZtPolygon* record_polygon(ZtPolygon* polygon) {
  g_visited.push_back(polygon);
  return polygon;
}
ZtPolygon* destroy_polygon(ZtPolygon* polygon) {
  ZtPolygonDestroy(polygon);
  return nullptr;
}

TEST_F(ClumpPolygonIterate, IteratorSeesEachUserPolygonOnceEvenWhenSplit) {
  std::vector<Point> points = kLHexagon;
  points.push_back({5, 0, 0});
  points.push_back({6, 0, 0});
  points.push_back({5, 1, 0});
  ZtClump* clump = clump_with(points);
  ZtPolygon* hexagon = add(clump, run(1, 6));
  ZtPolygon* triangle = add(clump, run(7, 3));
  g_visited.clear();
  EXPECT_EQ(ZtClumpForAllPolygons(clump, record_polygon), clump);
  // The hexagon is reported as its leader, not as its four pieces, and the order is that of
  // adding.
  EXPECT_EQ(g_visited, (std::vector<ZtPolygon*>{hexagon, triangle}));

  // The callback may destroy what it is given.
  EXPECT_EQ(ZtClumpForAllPolygons(clump, destroy_polygon), clump);
  EXPECT_EQ(ZtClumpGetPolygonCount(clump), 0);
  EXPECT_EQ(clump->drawPolygons->count, 0);
  ZtClumpDestroy(clump);
}

TEST_F(ClumpPolygonIterate, InconsistentCountCallsNothingAndIsError96) {
  ZtClump* clump = clump_with(kSquare);
  add(clump, run(1, 4));
  // The count now says 2 while one polygon is attached. The walk must notice this before its first
  // callback, and the count is put right again before the clump is destroyed.
  ++clump->polygonCount;
  g_visited.clear();
  EXPECT_EQ(ZtClumpForAllPolygons(clump, record_polygon), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_POLYGON_SNAPSHOT);
  EXPECT_TRUE(g_visited.empty());
  --clump->polygonCount;
  ZtClumpDestroy(clump);
}

TEST_F(ClumpPolygonIterate, FindByTagReadsTheTagAsSigned16BitsAndTakesTheLastMatch) {
  ZtClump* clump = clump_with(kSquare);
  ZtPolygon* a = add(clump, {1, 2, 3});
  ZtPolygon* b = add(clump, {1, 3, 4});
  ZtPolygon* c = add(clump, {2, 3, 4});
  // Stored in 16 bits and read as signed, 0xFFFF is -1. A search for -1 therefore finds it and a
  // search for 65535 does not.
  ZtPolygonSetTag(a, 0xFFFF);
  ZtPolygonSetTag(b, 5);
  ZtPolygonSetTag(c, 5);
  EXPECT_EQ(ZtClumpFindPolygonByTag(clump, -1), a);
  EXPECT_EQ(ZtClumpFindPolygonByTag(clump, 65535), nullptr);
  EXPECT_EQ(ZtClumpFindPolygonByTag(clump, 5), c);
  EXPECT_EQ(ZtClumpFindPolygonByTag(clump, 6), nullptr);
  ZtClumpDestroy(clump);
}

TEST_F(ClumpPolygonOrder, OnlyAReorderingOfTheSamePolygonsIsInstalled) {
  ZtClump* clump = clump_with(kSquare);
  ZtPolygon* a = add(clump, {1, 2, 3});
  ZtPolygon* b = add(clump, {1, 3, 4});
  ZtPolygon* c = add(clump, {2, 3, 4});
  // A successful set hands back the array it replaced, and the caller then destroys that one. A
  // refused array stays with the caller, who destroys it too.
  ZtPointerArray* original = clump->drawPolygons;

  ZtPointerArray* wrongLength = ZtPointerArrayCreate(2);
  wrongLength->entries[0] = a;
  wrongLength->entries[1] = b;
  wrongLength->count = 2;
  EXPECT_EQ(ZtClumpPolygonOrderSet(clump, wrongLength), nullptr);
  EXPECT_EQ(clump->drawPolygons, original);
  ZtClumpPolygonOrderDestroy(wrongLength);

  // The length is right, but a appears twice and b is missing. Creating such an order succeeds;
  // only installing it is refused.
  const int32_t doubled[] = {0, 0, 2};
  ZtPointerArray* twice = ZtClumpPolygonOrderCreate(clump, doubled);
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(ZtClumpPolygonOrderSet(clump, twice), nullptr);
  EXPECT_EQ(clump->drawPolygons, original);
  ZtClumpPolygonOrderDestroy(twice);

  // Order entries count from 0, so with three polygons 3 is one past the end.
  const int32_t outside[] = {0, 3, 1};
  EXPECT_EQ(ZtClumpPolygonOrderCreate(clump, outside), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_RANGE);

  const int32_t reversed[] = {2, 1, 0};
  ZtPointerArray* order = ZtClumpPolygonOrderCreate(clump, reversed);
  EXPECT_EQ(ZtClumpPolygonOrderSet(clump, order), original);
  ZtClumpPolygonOrderDestroy(original);
  EXPECT_EQ(drawn(clump, 0), c);
  EXPECT_EQ(drawn(clump, 1), b);
  EXPECT_EQ(drawn(clump, 2), a);
  ZtClumpDestroy(clump);
}

TEST_F(ClumpPolygonBuild, FinishingABuildReferencesSplitsAndComputesNormals) {
  // While building is set, the added polygons stay whole and take no vertex references;
  // zt_clump_finish_build does both later. The flag is cleared before that call.
  zt_globals->building = 1;
  ZtClump* clump = ZtClumpCreate(10, 4);
  for (const Point& p : kLHexagon) zt_clump_vertex_add(clump, p.x, p.y, p.z);
  std::vector<int32_t> hexagon = run(1, 6);
  std::vector<int32_t> triangle = {1, 2, 3};
  ZtPolygon* h = zt_clump_polygon_add(clump, 6, hexagon.data());
  ZtPolygon* t = zt_clump_polygon_add(clump, 3, triangle.data());
  ASSERT_NE(h, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(clump->drawPolygons->count, 2);
  EXPECT_EQ(h->nextInGroup, nullptr);
  EXPECT_EQ(ZtClumpGetVertexPtr(clump, 1)->polygonRefCount, 0);
  EXPECT_EQ(h->clump, clump);
  zt_globals->building = 0;

  EXPECT_EQ(zt_clump_finish_build(clump), clump);
  EXPECT_EQ(ZtClumpGetPolygonCount(clump), 2);
  // Four pieces of the hexagon plus the whole triangle.
  EXPECT_EQ(clump->drawPolygons->count, 5);
  EXPECT_EQ(clump->splitPolygons->count, 1);
  // One reference from the hexagon and one from the triangle. The pieces add none, or the count
  // would be higher.
  EXPECT_EQ(ZtClumpGetVertexPtr(clump, 1)->polygonRefCount, 2);
  for (int32_t v = 1; v <= 6; ++v) {
    const ZtVertex* vertex = ZtClumpGetVertexPtr(clump, v);
    EXPECT_EQ(vertex->deferred, 0) << v;
    EXPECT_NEAR(vertex->normal.z, 1.0f, 1e-3) << v;
  }
  ZtClumpDestroy(clump);
}

}  // namespace
