// Vertex arrays and the clump vertex operations.

#include <cfloat>
#include <cmath>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/clump.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/vertex.h"

namespace {

// The pending error code, unclamped, and the status cleared.
int32_t take_error() {
  // The raw code is read first, because ZtErrorGetAndClear wipes it; that call's result just tells
  // whether an error was pending.
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

struct Point {
  float x, y, z;
};

// The points become vertices 1, 2, 3 and so on, in the order given. The caller owns the clump.
ZtClump* clump_with(int32_t room, const std::vector<Point>& points) {
  ZtClump* clump = ZtClumpCreate(room, 4);
  for (const Point& p : points) ZtClumpAddVertex(clump, p.x, p.y, p.z);
  return clump;
}

// The numbers are the clump's vertex numbers, which start at 1, not indices into the array.
ZtPolygon* add_polygon(ZtClump* clump, std::vector<int32_t> numbers) {
  return ZtClumpAddPolygon(clump, static_cast<int32_t>(numbers.size()), numbers.data());
}

// Tells whether a vertex pointer lies in the array's current block. After a growth, a pointer into
// the old block fails this.
bool points_into(const ZtVertexArray* array, const ZtVertex* v) {
  return v >= array->entries && v < array->entries + array->count;
}

// With the default tolerance of 0 the components must be equal.
void expect_vector(const ZtVector& v, float x, float y, float z, float tolerance = 0.0f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

using VertexArray = ZtTest;
using VertexArrayGrowth = ZtTest;
using VertexBox = ZtTest;
using VertexAccess = ZtTest;
using VertexMove = ZtTest;
using VertexNormal = ZtTest;
using VertexSurface = ZtTest;
using VertexPick = ZtTest;
using VertexMerge = ZtTest;

// The first eight entries hold the corners of the bounding box, so a fresh count is 8 and the
// capacity is the room plus 8: 5 gives 13, and 0 gives a default room of 16. The empty box is
// inside out, minimum FLT_MAX and maximum -FLT_MAX, so the first vertex sets both ends.
TEST_F(VertexArray, FreshArrayHasEmptyBoxAndFreshEntries) {
  ZtVertexArray* a = ZtVertexArrayCreate(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->capacity, 24);
  EXPECT_EQ(a->count, 8);
  EXPECT_EQ(a->owner, nullptr);
  for (int32_t k = 0; k < 8; ++k) {
    const ZtVector& c = a->entries[k].position;
    EXPECT_EQ(c.x, (k & 1) ? -FLT_MAX : FLT_MAX) << k;
    EXPECT_EQ(c.y, (k & 2) ? FLT_MAX : -FLT_MAX) << k;
    EXPECT_EQ(c.z, (k & 4) ? FLT_MAX : -FLT_MAX) << k;
  }
  for (int32_t i = 8; i < 24; ++i) {
    EXPECT_EQ(a->entries[i].u, 0x7F00);
    EXPECT_EQ(a->entries[i].v, 0x7F00);
  }
  ZtVertexArray* five = ZtVertexArrayCreate(5);
  EXPECT_EQ(five->capacity, 13);
  ZtVertexArrayDestroy(five);
  // An array standing alone cannot be moved behind its holder's back.
  ZtVertexArray* small = ZtVertexArrayCreate(1);
  // Room for one vertex: the first fits and gets number 1. The second is refused with 0, which is
  // not a vertex number.
  EXPECT_EQ(ZtVertexArrayAdd(small, 1, 2, 3), 1);
  EXPECT_EQ(ZtVertexArrayAdd(small, 1, 2, 3), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NO_MEMORY);
  ZtVertexArrayDestroy(small);
  EXPECT_EQ(ZtVertexArrayDestroy(a), nullptr);
}

TEST_F(VertexArray, AppendCopiesUserVerticesAndWidensTheBox) {
  ZtVertexArray* source = ZtVertexArrayCreate(2);
  ZtVertexArrayAdd(source, -1, 2, 3);
  ZtVertexArrayAdd(source, 4, -5, 6);
  ZtVertex* s2 = ZtVertexArrayGet(source, 2);
  s2->flags = kZtVertexNormalGiven | kZtVertexUVGiven;
  s2->normal = ZtVector{0, 1, 0};
  s2->u = 0x100;
  ZtVertexArrayGet(source, 1)->normal = ZtVector{1, 0, 0};  // not given: not copied
  ZtVertexArray* dest = ZtVertexArrayCreate(3);
  ZtVertexArrayAdd(dest, 0, 0, 0);
  // The result is the number of the first appended vertex: dest held one, so the source's vertices
  // become 2 and 3.
  EXPECT_EQ(zt_vertex_array_append(dest, source), 2);
  // Eight corners, one vertex of its own and two appended: 11, which is also the full capacity for
  // a room of 3.
  EXPECT_EQ(dest->count, 11);
  const ZtVertex* d2 = ZtVertexArrayGet(dest, 2);
  const ZtVertex* d3 = ZtVertexArrayGet(dest, 3);
  expect_vector(d2->position, -1, 2, 3);
  // The source vertex had a normal but not the flag kZtVertexNormalGiven, so the copy starts with
  // a zero one.
  expect_vector(d2->normal, 0, 0, 0);
  expect_vector(d3->normal, 0, 1, 0);
  EXPECT_EQ(d3->u, 0x100);
  EXPECT_EQ(d3->v, 0x7F00);
  ZtVector min, max;
  zt_vertex_array_box_get(dest, &min, &max);
  // The box covers the appended points and dest's own (0, 0, 0), which supplies the minimum z.
  expect_vector(min, -1, -5, 0);
  expect_vector(max, 4, 2, 6);
  // No room: nothing changes and no error is set.
  EXPECT_EQ(zt_vertex_array_append(dest, source), 0);
  EXPECT_EQ(ZtErrorGet(), 0);
  EXPECT_EQ(dest->count, 11);
  // An empty source leaves the box alone.
  ZtVertexArray* empty = ZtVertexArrayCreate(1);
  ZtVertexArray* fresh = ZtVertexArrayCreate(1);
  // Nothing is appended, yet the result is 1, the number the next vertex would get. The box is
  // still inside out, so the point added next becomes both its minimum and its maximum.
  EXPECT_EQ(zt_vertex_array_append(fresh, empty), 1);
  ZtVertexArrayAdd(fresh, 1, 1, 1);
  zt_vertex_array_box_get(fresh, &min, &max);
  expect_vector(min, 1, 1, 1);
  expect_vector(max, 1, 1, 1);
  for (ZtVertexArray* a : {source, dest, empty, fresh}) EXPECT_EQ(ZtVertexArrayDestroy(a), nullptr);
}

// When a clump's vertex array is full, adding a vertex moves all of them to a new block. Polygons
// and their pieces hold pointers into the old one, so each pointer must be moved to the same
// vertex number in the new block.
TEST_F(VertexArrayGrowth, GrowingKeepsEveryPolygonAndPieceOnItsVertices) {
  // Sixteen vertices: a square (1..4) and an L-shaped hexagon (5..10) that
  // the clump splits, then six spare ones.
  std::vector<Point> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                               {0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {1, 1, 1}, {1, 2, 1}, {0, 2, 1}};
  // Fills the array: 8 corners plus 16 vertices is its capacity of 24, so the next one must make
  // it grow.
  for (int32_t i = 0; i < 6; ++i) points.push_back({5.0f + i, 5, 5});
  ZtClump* clump = clump_with(0, points);
  ASSERT_NE(clump, nullptr);
  ZtPolygon* quad = add_polygon(clump, {1, 2, 3, 4});
  ZtPolygon* hexagon = add_polygon(clump, {5, 6, 7, 8, 9, 10});
  ASSERT_TRUE(quad && hexagon);
  // A split polygon stays as the head, and its pieces hang from it through nextInGroup.
  ASSERT_NE(hexagon->nextInGroup, nullptr) << "the L-hexagon is split";
  ZtVertexArray* old = clump->vertices;
  EXPECT_EQ(old->capacity, 24);
  EXPECT_EQ(old->count, 24);

  // Numbers each piece uses, taken before the growth.
  std::vector<std::vector<int32_t>> pieceNumbers;
  for (ZtPolygon* p = hexagon->nextInGroup; p; p = p->nextInGroup) {
    std::vector<int32_t> n;
    // Numbers are kept and not pointers, because a number still means the same vertex after the
    // move.
    for (int32_t i = 0; i < p->vertexCount; ++i) n.push_back(zt_vertex_array_index(old, p->vertices[i]));
    pieceNumbers.push_back(n);
  }

  // The seventeenth vertex is the one that no longer fits. Unlike an array standing alone, one
  // owned by a clump can be replaced.
  EXPECT_EQ(ZtClumpAddVertex(clump, 9, 9, 9), 17);
  ZtVertexArray* grown = clump->vertices;
  // The old pointer is compared and not followed, since its block may be freed by now.
  EXPECT_NE(grown, old);
  EXPECT_EQ(grown->capacity, 44);
  EXPECT_EQ(grown->count, 25);
  EXPECT_EQ(grown->owner, clump);

  int32_t numbers[6];
  // The numbers alone would not prove the move, so the pointers behind them are checked as well.
  ASSERT_EQ(ZtPolygonGetVertexIndices(quad, numbers), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(numbers[i], i + 1);
    EXPECT_TRUE(points_into(grown, quad->vertices[i]));
  }
  ASSERT_EQ(ZtPolygonGetVertexIndices(hexagon, numbers), 6);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(numbers[i], i + 5);
    const ZtVertex* v = hexagon->vertices[i];
    EXPECT_TRUE(points_into(grown, v));
    EXPECT_EQ(v->position.x, points[static_cast<size_t>(i + 4)].x);  // read through the pointer
  }
  size_t k = 0;
  for (ZtPolygon* p = hexagon->nextInGroup; p; p = p->nextInGroup, ++k) {
    for (int32_t i = 0; i < p->vertexCount; ++i) {
      EXPECT_TRUE(points_into(grown, p->vertices[i]));
      // The pieces are walked in the same order as before, so k picks the matching saved list.
      EXPECT_EQ(zt_vertex_array_index(grown, p->vertices[i]), pieceNumbers[k][static_cast<size_t>(i)]);
    }
  }
  // The reference lists moved with their vertices.
  const ZtVertex* v1 = ZtClumpGetVertexPtr(clump, 1);
  // Just the square uses vertex 1, so its list must hold that one polygon.
  ASSERT_EQ(v1->polygonRefCount, 1);
  EXPECT_EQ(v1->polygonRefs[0], quad);
  ZtVector box[2];
  ZtClumpGetBoundingBox(clump, &box[0], &box[1]);
  expect_vector(box[0], 0, 0, 0);
  // x comes from the last spare vertex, 5 + 5 = 10, and y and z from the new one at (9, 9, 9).
  expect_vector(box[1], 10, 9, 9);
  EXPECT_EQ(ZtClumpDestroy(clump), 1);
}

// The corners can be read as vertices -7 to 0, corner k as number k - 7. Bit 1 picks the larger x,
// but bits 2 and 4 pick the smaller y and z, so corner 0 is (min x, max y, max z).
TEST_F(VertexBox, CornersFollowTheBitRule) {
  ZtClump* clump = clump_with(4, {{1, 2, 3}, {-1, 5, 0}});
  const ZtVector lo = {-1, 2, 0}, hi = {1, 5, 3};
  for (int32_t k = 0; k < 8; ++k) {
    ZtVector c;
    ASSERT_EQ(ZtClumpGetVertex(clump, k - 7, &c), &c);
    EXPECT_EQ(c.x, (k & 1) ? hi.x : lo.x) << k;
    EXPECT_EQ(c.y, (k & 2) ? lo.y : hi.y) << k;
    EXPECT_EQ(c.z, (k & 4) ? lo.z : hi.z) << k;
  }
  ZtClumpDestroy(clump);
}

// Moving a vertex can widen the box but does not shrink it: after vertex 2 goes out to x = 3 and
// back to 1, the maximum stays 3. Tightening would need a pass over the other vertices.
TEST_F(VertexBox, BoxGrowsWithMovesAndIsRebuiltByTransforms) {
  ZtClump* clump = clump_with(4, {{0, 0, 0}, {1, 1, 1}});
  ZtVector min, max;
  const struct {
    const char* step;
    ZtVector moveTo;  // vertex 2
    ZtVector min, max;
  } steps[] = {
      {"outward", {3, 1, 1}, {0, 0, 0}, {3, 1, 1}},
      {"back", {1, 1, 1}, {0, 0, 0}, {3, 1, 1}},
      {"below", {1, -2, 1}, {0, -2, 0}, {3, 1, 1}},
  };
  for (const auto& s : steps) {
    ASSERT_EQ(ZtClumpSetVertex(clump, 2, &s.moveTo), clump) << s.step;
    ZtClumpGetBoundingBox(clump, &min, &max);
    expect_vector(min, s.min.x, s.min.y, s.min.z);
    expect_vector(max, s.max.x, s.max.y, s.max.z);
  }
  ZtMatrix m;
  zt_matrix_set_identity(&m);
  ZtMatrixTranslate(&m, 10, 0, 0, kZtCombineReplace);
  // The transform recomputes the box from the vertices. The maximum x is 1 + 10 = 11; moving the
  // old, too wide box would have given 13.
  ASSERT_EQ(ZtClumpTransformVertices(clump, &m), clump);
  ZtClumpGetBoundingBox(clump, &min, &max);
  expect_vector(min, 10, -2, 0);
  expect_vector(max, 11, 0, 1);
  const ZtVector a = {5, 5, 5}, b = {-5, 6, 0};
  // The two corners may be given in any order: each axis is sorted separately, so y takes its
  // minimum from a and its maximum from b.
  ZtClumpSetBoundingBox(clump, &a, &b);
  ZtClumpGetBoundingBox(clump, &min, &max);
  expect_vector(min, -5, 5, 0);
  expect_vector(max, 5, 6, 5);
  ZtClumpDestroy(clump);
}

// The inside-out box of an empty clump must not reach the caller. The local box is reported as
// zero, and the world box shrinks to the clump's position.
TEST_F(VertexBox, EmptyClumpGivesZeroBoxAndWorldPosition) {
  ZtClump* clump = ZtClumpCreate(0, 0);
  ZtMatrix m;
  zt_matrix_set_identity(&m);
  ZtMatrixTranslate(&m, 1, 2, 3, kZtCombineReplace);
  ZtClumpTransform(clump, &m, kZtCombineReplace);
  ZtVector min, max;
  ZtClumpGetBoundingBox(clump, &min, &max);
  expect_vector(min, 0, 0, 0);
  expect_vector(max, 0, 0, 0);
  ZtClumpGetWorldBoundingBox(clump, &min, &max);
  expect_vector(min, 1, 2, 3);
  expect_vector(max, 1, 2, 3);
  ZtClumpAddVertex(clump, 1, 1, 1);
  ZtClumpAddVertex(clump, -1, 0, 2);
  ZtClumpGetWorldBoundingBox(clump, &min, &max);
  // The local box runs from (-1, 0, 1) to (1, 1, 2); adding the position (1, 2, 3) gives the
  // values here.
  expect_vector(min, 0, 2, 4);
  expect_vector(max, 2, 3, 5);
  ZtClumpDestroy(clump);
}

// The box is 4 x 2 x 2 about (2, 1, 1). The longest side becomes 1, so every axis is scaled by 1/4
// and the proportions stay: (1, 1, 1) becomes (-1, 0, 0) / 4.
TEST_F(VertexBox, NormalizeFitsTheClumpIntoAUnitBoxAboutTheOrigin) {
  ZtClump* clump = clump_with(4, {{0, 0, 0}, {4, 2, 2}, {1, 1, 1}});
  ZtClump* child = ZtClumpCreate(0, 0);
  ZtClumpAddChild(clump, child);
  ZtMatrix m;
  zt_matrix_set_identity(&m);
  ZtMatrixTranslate(&m, 7, 0, 0, kZtCombineReplace);
  ZtClumpTransform(clump, &m, kZtCombineReplace);
  ZtMatrix before;
  ZtClumpGetWorldMatrix(child, &before);
  ASSERT_EQ(ZtClumpNormalize(clump), clump);
  ZtVector min, max, v;
  ZtClumpGetBoundingBox(clump, &min, &max);
  expect_vector(min, -0.5f, -0.25f, -0.25f);
  expect_vector(max, 0.5f, 0.25f, 0.25f);
  ZtClumpGetVertex(clump, 3, &v);
  expect_vector(v, -0.25f, 0, 0);
  // Both of the clump's matrices are reset, so its former position at x = 7 is dropped.
  EXPECT_EQ(clump->modellingMatrix.identity, 1);
  EXPECT_EQ(clump->jointMatrix.identity, 1);
  ZtMatrix after;
  ZtClumpGetWorldMatrix(child, &after);
  // The child must not jump in the world when its parent's matrices are reset.
  EXPECT_EQ(after.pos[0], before.pos[0]);
  ZtClumpDestroy(clump);
}

// Vertex and normal numbers run from 1 to the count. Reading or moving a position also accepts the
// box corners down to -7, while pointers and normals refuse 0.
TEST_F(VertexAccess, NumbersOutsideTheirRangeAreRefused) {
  ZtClump* clump = clump_with(4, {{1, 0, 0}, {0, 1, 0}});
  ZtVector v;
  // Each call with the error it must leave.
  struct Call {
    const char* what;
    // A plain function pointer, which works because the lambdas capture nothing. It returns true
    // when the call succeeded.
    bool (*call)(ZtClump*);
    int32_t error;
  };
  const Call calls[] = {
      {"ptr 0", [](ZtClump* c) { return ZtClumpGetVertexPtr(c, 0) != nullptr; }, ZT_ERR_VERTEX_RANGE},
      {"ptr 3", [](ZtClump* c) { return ZtClumpGetVertexPtr(c, 3) != nullptr; }, ZT_ERR_VERTEX_RANGE},
      {"ptr 2", [](ZtClump* c) { return ZtClumpGetVertexPtr(c, 2) != nullptr; }, 0},
      {"get -8", [](ZtClump* c) { ZtVector o; return ZtClumpGetVertex(c, -8, &o) != nullptr; }, ZT_ERR_VERTEX_RANGE},
      {"get -7", [](ZtClump* c) { ZtVector o; return ZtClumpGetVertex(c, -7, &o) != nullptr; }, 0},
      {"get 3", [](ZtClump* c) { ZtVector o; return ZtClumpGetVertex(c, 3, &o) != nullptr; }, ZT_ERR_VERTEX_RANGE},
      {"normal 0", [](ZtClump* c) { ZtVector o; return ZtClumpGetVertexNormal(c, 0, &o) != nullptr; }, ZT_ERR_VERTEX_RANGE},
      {"set normal 0", [](ZtClump* c) { const ZtVector n = {0, 0, 1}; return ZtClumpSetVertexNormal(c, 0, &n) != nullptr; }, ZT_ERR_VERTEX_RANGE},
      {"set normal zero", [](ZtClump* c) { const ZtVector n = {0, 0, 0}; return ZtClumpSetVertexNormal(c, 1, &n) != nullptr; }, ZT_ERR_ZERO_VECTOR},
      {"set normal -0", [](ZtClump* c) { const ZtVector n = {-0.0f, 0, -0.0f}; return ZtClumpSetVertexNormal(c, 1, &n) != nullptr; }, ZT_ERR_ZERO_VECTOR},
      {"reset normal 3", [](ZtClump* c) { return ZtClumpResetVertexNormal(c, 3) != nullptr; }, ZT_ERR_VERTEX_RANGE},
      {"set vertex -8", [](ZtClump* c) { const ZtVector p = {0, 0, 0}; return ZtClumpSetVertex(c, -8, &p) != nullptr; }, ZT_ERR_VERTEX_RANGE},
      {"set vertices k 0", [](ZtClump* c) { const ZtVector p = {0, 0, 0}; const int32_t n = 1; return ZtClumpSetVertices(c, &n, &p, 0) != nullptr; }, ZT_ERR_VERTEX_RANGE},
      {"set vertices 3", [](ZtClump* c) { const ZtVector p[2] = {}; const int32_t n[2] = {1, 3}; return ZtClumpSetVertices(c, n, p, 2) != nullptr; }, ZT_ERR_VERTEX_RANGE},
      {"count null", [](ZtClump*) { return ZtClumpGetVertexCount(nullptr) != -1; }, ZT_ERR_NULL_ARGUMENT},
  };
  for (const Call& c : calls) {
    EXPECT_EQ(c.call(clump), c.error == 0) << c.what;
    // Also clears the status, so that each row starts without a pending error.
    EXPECT_EQ(take_error(), c.error) << c.what;
  }
  // Nothing refused changed a vertex.
  ZtClumpGetVertex(clump, 1, &v);
  // The list {1, 3} had a valid first number, so this also shows that a list is checked as a whole
  // before any vertex is written.
  expect_vector(v, 1, 0, 0);
  ZtClumpGetVertexNormal(clump, 1, &v);
  expect_vector(v, 0, 0, 0);
  EXPECT_EQ(ZtClumpGetVertexPtr(clump, 1)->flags & kZtVertexNormalGiven, 0);
  ZtClumpDestroy(clump);
}

TEST_F(VertexAccess, AnimationCopyStopsAtTheVertexCount) {
  // Room for exactly four vertices: a fifth position would be written past
  // the block (the address sanitizer would see it).
  ZtClump* clump = clump_with(4, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  // Without this the extra frames might land in spare entries, and the overrun would go unnoticed.
  ASSERT_EQ(clump->vertices->count, clump->vertices->capacity);
  const ZtVector boxBefore = clump->vertices->entries[7].position;
  // A marker to compare later, not a real camera; it must not be followed and is taken out again
  // before the clump is destroyed.
  clump->projCamera = reinterpret_cast<ZtCamera*>(clump);
  const float frames[6][3] = {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}, {6, 6, 6}, {5, 5, 5}, {4, 4, 4}};
  // Six positions for four vertices: the copy stops after the fourth, so vertex 4 holds frames[3].
  EXPECT_EQ(ZtClumpSetVertexPositions(clump, 0, frames, 6), clump);
  ZtVector v;
  ZtClumpGetVertex(clump, 4, &v);
  expect_vector(v, 6, 6, 6);
  // Positions only: the box and the projection cache are left as they were.
  EXPECT_EQ(clump->vertices->entries[7].position.x, boxBefore.x);
  EXPECT_EQ(clump->projCamera, reinterpret_cast<ZtCamera*>(clump));
  clump->projCamera = nullptr;
  // With fewer positions than vertices, just the first two are written, and vertex 3 keeps the 7s
  // of the copy before.
  EXPECT_EQ(ZtClumpSetVertexPositions(clump, 0, frames, 2), clump);
  ZtClumpGetVertex(clump, 3, &v);
  expect_vector(v, 7, 7, 7);
  ZtClumpDestroy(clump);
}

TEST_F(VertexAccess, AddingVerticesMarksTheClumpAndKeepsNumbersFromOne) {
  ZtClump* clump = ZtClumpCreate(2, 0);
  // Hints are cleared so that the flag seen below must come from adding the vertex.
  ZtClumpSetHints(clump, 0);
  EXPECT_EQ(ZtClumpGetVertexCount(clump), 0);
  EXPECT_EQ(ZtClumpAddVertex(clump, 1, 2, 3), 1);
  EXPECT_EQ(ZtClumpGetHints(clump), kZtHintEditable);
  EXPECT_EQ(ZtClumpAddVertex(clump, 4, 5, 6), 2);
  // The third vertex exceeds the room of 2, so the array has to grow here; the numbering carries
  // on.
  EXPECT_EQ(zt_clump_vertex_add(clump, 7, 8, 9), 3);
  EXPECT_EQ(ZtClumpGetVertexCount(clump), 3);
  const ZtVertex* v = ZtClumpGetVertexPtr(clump, 3);
  EXPECT_EQ(reinterpret_cast<const float*>(v)[2], 9.0f);  // the position comes first
  EXPECT_EQ(v->u, 0x7F00);
  EXPECT_EQ(v->v, 0x7F00);
  expect_vector(v->normal, 0, 0, 0);
  // 0 means failure, since valid numbers begin at 1.
  EXPECT_EQ(ZtClumpAddVertex(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  ZtClumpDestroy(clump);
}

// A quad with one corner lifted is no longer flat and is split into two triangles. Callers still
// see a single polygon, the same pointer with its user value, while drawPolygons lists the pieces
// that take its place.
TEST_F(VertexMove, MovingAQuadCornerSplitsItAndKeepsTheCount) {
  ZtClump* clump = clump_with(4, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  ZtPolygon* quad = add_polygon(clump, {1, 2, 3, 4});
  ASSERT_NE(quad, nullptr);
  ASSERT_EQ(quad->nextInGroup, nullptr);
  ZtPolygonSetUserValue(quad, 42);
  const ZtVector lifted = {1, 1, 0.5f};
  ASSERT_EQ(ZtClumpSetVertex(clump, 3, &lifted), clump);
  EXPECT_EQ(ZtClumpGetPolygonCount(clump), 1);
  int32_t pieces = 0;
  for (ZtPolygon* p = quad->nextInGroup; p; p = p->nextInGroup) ++pieces;
  EXPECT_EQ(pieces, 2);
  EXPECT_EQ(clump->drawPolygons->count, 2);
  EXPECT_EQ(ZtPolygonGetUserValue(quad), 42);
  // The moved vertex's normal follows the tilted plane.
  ZtVector n;
  ZtClumpGetVertexNormal(clump, 3, &n);
  // The flat quad would give n.z = 1, so a value below 0.99 shows that the normal was recomputed
  // after the move.
  EXPECT_LT(n.z, 0.99f);
  EXPECT_GT(n.z, 0.5f);
  ZtClumpDestroy(clump);
}

// Vertex 2 is given twice. The list is applied from its end, so (5, 5, 5) is written first and
// then replaced by (2, 0, 0).
TEST_F(VertexMove, SeveralMovesApplyTheFirstGivenLast) {
  ZtClump* clump = clump_with(4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  ASSERT_NE(add_polygon(clump, {1, 2, 3}), nullptr);
  const int32_t numbers[] = {2, 3, 2};
  const ZtVector positions[] = {{2, 0, 0}, {0, 2, 0}, {5, 5, 5}};
  // Any value but 0 will do: the moves must reset the stamp to 0.
  clump->lightStamp = 9;
  ASSERT_EQ(ZtClumpSetVertices(clump, numbers, positions, 3), clump);
  ZtVector v;
  ZtClumpGetVertex(clump, 2, &v);
  expect_vector(v, 2, 0, 0);
  ZtClumpGetVertex(clump, 3, &v);
  expect_vector(v, 0, 2, 0);
  EXPECT_EQ(clump->lightStamp, 0);
  ZtPolygon* p = static_cast<ZtPolygon*>(clump->drawPolygons->entries[0]);
  // The mean of (0, 0, 0), (2, 0, 0) and (0, 2, 0), so the centre follows the final positions.
  expect_vector(p->centre, 2.0f / 3, 2.0f / 3, 0, 1e-6f);
  ZtClumpDestroy(clump);
}

// Vertex 1 belongs to a face towards +z and one towards -y. The sum (0, -1, 1) divided by its
// length gives 0.7071 on both axes; vertex 3 touches just the first face. The tolerances allow for
// the approximate square root.
TEST_F(VertexNormal, VertexNormalIsTheNormalisedSumOfItsPolygons) {
  // Two faces of a cube edge meeting at vertices 1 and 2.
  ZtClump* clump = clump_with(6, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, -1}, {0, 0, -1}});
  ASSERT_NE(add_polygon(clump, {1, 2, 3, 4}), nullptr);  // faces +z
  ASSERT_NE(add_polygon(clump, {1, 6, 5, 2}), nullptr);  // faces -y
  ZtVector n;
  ZtClumpGetVertexNormal(clump, 1, &n);
  expect_vector(n, 0, -0.70710678f, 0.70710678f, 2e-3f);
  ZtClumpGetVertexNormal(clump, 3, &n);
  expect_vector(n, 0, 0, 1, 1e-3f);
  // A given normal stays until it is reset.
  const ZtVector up = {0, 0, 2};
  // A normal is stored with length 1, so (0, 0, 2) reads back as (0, 0, 1).
  ASSERT_EQ(ZtClumpSetVertexNormal(clump, 1, &up), clump);
  ZtClumpGetVertexNormal(clump, 1, &n);
  expect_vector(n, 0, 0, 1, 1e-3f);
  const ZtVector moved = {0, 0, 0.01f};
  // Moving a vertex recomputes normals around it, but must pass over one that was given.
  ZtClumpSetVertex(clump, 1, &moved);
  ZtClumpGetVertexNormal(clump, 1, &n);
  expect_vector(n, 0, 0, 1, 1e-3f);
  ASSERT_EQ(ZtClumpResetVertexNormal(clump, 1), clump);
  ZtClumpGetVertexNormal(clump, 1, &n);
  // After the reset the face towards -y counts again.
  EXPECT_LT(n.y, -0.5f);
  ZtClumpDestroy(clump);
}

TEST_F(VertexNormal, FarOutcodeDoesNotHoldOffNormalUpdates) {
  // The projection marks a vertex beyond the far plane with outcode 0x20; it
  // must not read as "deferred by a model build".
  ZtClump* clump = clump_with(4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  ZtPolygon* p = add_polygon(clump, {1, 2, 3});
  ASSERT_NE(p, nullptr);
  for (int32_t i = 1; i <= 3; ++i) ZtClumpGetVertexPtr(clump, i)->flags |= kZtOutFar;
  // Flipping turns the face from +z to -z, and its vertices must follow although their outcode
  // bits are set.
  ZtPolygonFlip(p);
  ZtVector n;
  ZtClumpGetVertexNormal(clump, 2, &n);
  EXPECT_NEAR(n.z, -1.0f, 1e-3);
  ZtPolygonSetAmbient(p, 0.5f);
  EXPECT_EQ(ZtClumpGetVertexPtr(clump, 2)->ambient, 0.5f);
  // A deferred vertex waits.
  ZtVertex* v = ZtClumpGetVertexPtr(clump, 3);
  v->deferred = 1;
  // This second flip turns the polygon back to +z, but the deferred vertex keeps its old normal
  // and ambient value.
  ZtPolygonFlip(p);
  ZtPolygonSetAmbient(p, 0.25f);
  EXPECT_NEAR(v->normal.z, -1.0f, 1e-3);
  EXPECT_EQ(v->ambient, 0.5f);
  v->deferred = 0;
  ZtClumpDestroy(clump);
}

// A list starts with room for 6 and grows by half, rounded up, when a polygon finds it full: the
// seventh makes it 9 and the tenth 14. Polygons over the same three vertices are allowed, and each
// counts once.
TEST_F(VertexNormal, ReferenceListsGrowByHalf) {
  ZtClump* clump = clump_with(4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  ZtVertex* v = ZtClumpGetVertexPtr(clump, 1);
  const int32_t capacities[] = {6, 6, 6, 6, 6, 6, 9, 9, 9, 14};
  for (int32_t i = 0; i < 10; ++i) {
    ASSERT_NE(add_polygon(clump, {1, 2, 3}), nullptr);
    EXPECT_EQ(v->polygonRefCapacity, capacities[i]) << i;
    EXPECT_EQ(v->polygonRefCount, i + 1);
  }
  // A list without room that claims none is refused.
  ZtVertex bad{};
  ZtPolygon* any = v->polygonRefs[0];
  // A list pointer with both count and capacity at 0: growing by half from 0 would give no room,
  // so the add must fail and not write.
  bad.polygonRefs = v->polygonRefs;
  EXPECT_EQ(zt_vertex_polygon_add(&bad, any), 0);
  EXPECT_EQ(take_error(), ZT_ERR_VERTEX_REFERENCES);
  zt_vertex_polygon_remove(v, any);
  EXPECT_EQ(v->polygonRefCount, 9);
  ZtClumpDestroy(clump);
}

// Vertex 1 lies on both triangles and gets the mean, such as (0.5 + 0.25) / 2 = 0.375 for ambient.
// Vertices 2 and 4 lie on one each and take its values unchanged.
TEST_F(VertexSurface, SurfaceIsTheAverageOfThePolygonsMaterials) {
  ZtClump* clump = clump_with(4, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  ZtPolygon* a = add_polygon(clump, {1, 2, 3});
  ZtPolygon* b = add_polygon(clump, {1, 3, 4});
  ZtPolygonSetSurface(a, 0.5f, 1.0f, 0.25f);
  ZtPolygonSetSurface(b, 0.25f, 0.5f, 0.75f);
  const ZtVertex* v1 = ZtClumpGetVertexPtr(clump, 1);
  EXPECT_EQ(v1->ambient, 0.375f);
  EXPECT_EQ(v1->diffuse, 0.75f);
  EXPECT_EQ(v1->specular, 0.5f);
  EXPECT_EQ(ZtClumpGetVertexPtr(clump, 2)->ambient, 0.5f);
  EXPECT_EQ(ZtClumpGetVertexPtr(clump, 4)->ambient, 0.25f);
  // Giving a polygon another material updates its vertices too.
  ZtPolygonSetMaterial(a, b->material);
  EXPECT_EQ(ZtClumpGetVertexPtr(clump, 2)->ambient, 0.25f);
  // Both polygons now share one material, and each holds a reference to it.
  EXPECT_EQ(b->material->refCount, 2);
  ZtPolygonDestroy(a);
  // No polygon uses vertex 2 any more, so its surface goes to 0 instead of being divided by a
  // count of zero.
  EXPECT_EQ(ZtClumpGetVertexPtr(clump, 2)->ambient, 0.0f);
  EXPECT_EQ(ZtClumpGetPolygonCount(clump), 1);
  ZtClumpDestroy(clump);
}

// The summary is computed on request. A material change just marks it stale, and
// zt_clump_material_summary must be called again before the fields are read.
TEST_F(VertexSurface, MaterialSummaryFindsUniformAndMixedClumps) {
  ZtClump* clump = clump_with(4, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  ZtPolygon* a = add_polygon(clump, {1, 2, 3});
  add_polygon(clump, {1, 3, 4});
  zt_clump_material_summary(clump);
  EXPECT_EQ(clump->uniformMaterial, 1);
  EXPECT_EQ(clump->uniformType, 12);
  EXPECT_EQ(clump->lightSampling, 1);
  EXPECT_EQ(clump->geometrySampling, 4);
  EXPECT_EQ(clump->summaryStale, 0);
  ZtPolygonSetLightSampling(a, 2);
  EXPECT_EQ(clump->summaryStale, 1);
  zt_clump_material_summary(clump);
  EXPECT_EQ(clump->uniformMaterial, 0);
  // One polygon samples with 1 and the other with 2; the summary holds both as 1 | 2 = 3.
  EXPECT_EQ(clump->lightSampling, 3);
  EXPECT_EQ(clump->uniformType, 12);
  ZtClump* empty = ZtClumpCreate(0, 0);
  zt_clump_material_summary(empty);
  // Without polygons there is nothing to summarise, and the fields are 0.
  EXPECT_EQ(empty->uniformType, 0);
  EXPECT_EQ(empty->lightSampling, 0);
  EXPECT_EQ(empty->geometrySampling, 0);
  ZtClumpDestroy(empty);
  ZtClumpDestroy(clump);
}

// The result is the vertex's place in the polygon, from 1, with the squared distance in whole
// pixels. The first vertex keeps a tie with the others; among the others the later one wins.
TEST_F(VertexPick, NearestVertexTieGoesToTheFirstThenToTheLater) {
  ZtClump* clump = clump_with(4, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  ZtPolygon* quad = add_polygon(clump, {1, 2, 3, 4});
  auto screen = [&](int32_t n, int32_t x, int32_t y) {
    ZtVertex* v = ZtClumpGetVertexPtr(clump, n);
    // Screen positions are 16.16 fixed point. The extra half pixel in x must be dropped when they
    // are cut to whole pixels, or the exact hit would not give distance 0.
    v->screenX = x * 65536 + 0x8000;
    v->screenY = y * 65536;
  };
  const struct {
    int32_t pos[4][2];
    int32_t nearest;
    int32_t distance;
  } cases[] = {
      {{{10, 10}, {0, 0}, {12, 10}, {8, 10}}, 1, 0},  // exact hit on the first
      {{{12, 10}, {8, 10}, {10, 12}, {10, 8}}, 1, 4}, // all tie: the first wins
      {{{20, 20}, {8, 10}, {12, 10}, {0, 0}}, 3, 4},  // a tie among the others: the later
      {{{20, 20}, {11, 10}, {12, 10}, {-30, 4}}, 2, 1},
      {{{-32768, 0}, {32767, 0}, {0, 32767}, {0, -32768}}, 3, 2147483647},  // distances saturate
  };
  for (const auto& c : cases) {
    for (int32_t i = 0; i < 4; ++i) screen(i + 1, c.pos[i][0], c.pos[i][1]);
    int32_t d = -1;
    if (c.distance == 2147483647) {
      // Vertices 2 and 3 are both 32767 away and nearer than the two at 32768, so the later one
      // wins.
      EXPECT_EQ(zt_polygon_nearest_vertex(quad, 0, 0, &d), 3);
      EXPECT_EQ(d, 32767 * 32767);
      // From here each squared distance is past the int32_t range, yet vertex 3 wins and not the
      // first. So the distances are compared in full, and just the reported value is held at
      // 2147483647.
      EXPECT_EQ(zt_polygon_nearest_vertex(quad, 100000, 100000, &d), 3);
      EXPECT_EQ(d, c.distance);
      continue;
    }
    EXPECT_EQ(zt_polygon_nearest_vertex(quad, 10, 10, &d), c.nearest);
    EXPECT_EQ(d, c.distance);
  }
  ZtClumpDestroy(clump);
}

// Source vertices are appended after those of dest, so source n becomes n + 1 here. Positions and
// given normals are carried over by the source's world matrix, and the polygons are rebuilt on the
// new numbers.
TEST_F(VertexMerge, MergedVerticesArePlacedByTheSourcesWorldMatrix) {
  ZtClump* dest = clump_with(4, {{0, 0, 0}});
  ZtClump* source = clump_with(4, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  ZtPolygon* p = add_polygon(source, {1, 2, 3});
  ZtPolygonSetTag(p, 7);
  ZtVertex* s2 = ZtClumpGetVertexPtr(source, 2);
  s2->u = 0x100;
  s2->flags |= kZtVertexUVGiven;
  const ZtVector given = {1, 0, 0};
  ZtClumpSetVertexNormal(source, 3, &given);
  ZtMatrix m;
  zt_matrix_set_identity(&m);
  ZtMatrixRotate(&m, 0, 0, 1, 90, kZtCombineReplace);
  // Applied after the rotation: (1, 0, 0) turns to (0, 1, 0) and then moves to (5, 1, 0).
  ZtMatrixTranslate(&m, 5, 0, 0, kZtCombinePostConcat);
  ZtClumpTransform(source, &m, kZtCombineReplace);
  // Cleared so that the editable hint checked below must come from the merge.
  ZtClumpSetHints(dest, 0);
  ASSERT_EQ(ZtClumpMerge(dest, source), dest);
  EXPECT_EQ(ZtClumpGetHints(dest) & kZtHintEditable, kZtHintEditable);
  EXPECT_EQ(ZtClumpGetVertexCount(dest), 4);
  ZtVector v;
  ZtClumpGetVertex(dest, 3, &v);
  expect_vector(v, 5, 1, 0, 1e-5f);
  const ZtVertex* d3 = ZtClumpGetVertexPtr(dest, 3);
  EXPECT_EQ(d3->u, 0x100);
  EXPECT_EQ(d3->flags & kZtVertexUVGiven, kZtVertexUVGiven);
  const ZtVertex* d4 = ZtClumpGetVertexPtr(dest, 4);
  EXPECT_EQ(d4->flags & kZtVertexNormalGiven, kZtVertexNormalGiven);
  // A normal is rotated but not translated: (1, 0, 0) becomes (0, 1, 0) without the 5.
  expect_vector(d4->normal, 0, 1, 0, 1e-3f);
  ASSERT_EQ(ZtClumpGetPolygonCount(dest), 1);
  ZtPolygon* copy = static_cast<ZtPolygon*>(dest->drawPolygons->entries[0]);
  int32_t numbers[3];
  ASSERT_EQ(ZtPolygonGetVertexIndices(copy, numbers), 3);
  EXPECT_EQ(numbers[0], 2);
  EXPECT_EQ(numbers[2], 4);
  EXPECT_EQ(ZtPolygonGetTag(copy), 7);
  // The copy shares the material of the source's polygon and does not get a duplicate.
  EXPECT_EQ(copy->material, p->material);
  EXPECT_EQ(dest->userData, 0);
  ZtClumpDestroy(dest);
  // The merge leaves the source alive, so it is destroyed separately.
  ZtClumpDestroy(source);
}

}  // namespace
