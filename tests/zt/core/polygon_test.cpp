// Polygons: creation from vertex numbers, planes, flipping and tags.

#include <cmath>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/vertex.h"

namespace {

// The pending error code, unclamped, and the status cleared.
int32_t take_error() {
  // The raw code has to be read first, because the next call clears the status. When that call
  // reports 0, the result is 0 whatever the raw value holds.
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

int32_t pool_in_use(const char* name) {
  // An unknown name gives -1, so a missing pool can't pass for an empty one, which gives 0.
  ZtFreeList* pool = zt_freelist_find(name);
  return pool ? pool->inUse : -1;
}

// A stand-alone array of `n` user vertices, vertex k at (k, k * k, 0).
struct Array {
  // Owned by this struct and destroyed with it. Polygons made from the array point at its entries,
  // so it must outlive their use.
  ZtVertexArray* array;
  explicit Array(int32_t n) {
    array = ZtVertexArrayCreate(n);
    for (int32_t k = 1; k <= n; ++k) {
      // The entries are filled directly, so the count has to be raised by hand. Vertex number k
      // lands at index k - 1.
      ZtVertex* v = &array->entries[array->count++];
      // Points on a parabola: no three of them are collinear, so a triangle of distinct numbers
      // from 1 up has a non-zero normal.
      v->position = ZtVector{static_cast<float>(k), static_cast<float>(k * k), 0.0f};
    }
  }
  ~Array() { ZtVertexArrayDestroy(array); }
};

using PolygonCreate = ZtTest;
using PolygonPlane = ZtTest;
using PolygonFlip = ZtTest;
using PolygonTag = ZtTest;

// Equal neighbours collapse, and a last number equal to the first is dropped too: {1, 2, 3, 1}
// leaves 1, 2, 3. Fewer than three left, as in {3, 3, 3, 4}, gives no polygon but no error either.
// With 8 vertices the accepted numbers run from -7 to 8, zero and below being corner slots, so 9
// and -8 are range errors.
TEST_F(PolygonCreate, NumbersAreDeduplicatedAndRangeChecked) {
  Array a(8);
  const struct {
    std::vector<int32_t> numbers;
    std::vector<int32_t> kept;  // empty: no polygon
    int32_t error;
  } cases[] = {
      {{5, 5, 7, 8}, {5, 7, 8}, 0},
      {{1, 2, 3, 1}, {1, 2, 3}, 0},
      {{1, 2, 2, 3, 3, 4}, {1, 2, 3, 4}, 0},
      {{1, 2, 1, 3}, {1, 2, 1, 3}, 0},  // only neighbours are duplicates
      {{3, 3, 3, 4}, {}, 0},
      {{4, 4, 4, 4}, {}, 0},
      {{1, 2}, {}, 0},
      {{}, {}, 0},
      {{0, 1, 2}, {0, 1, 2}, 0},   // a corner slot
      {{-7, 8, 1}, {-7, 8, 1}, 0},
      {{1, 2, 9}, {}, ZT_ERR_VERTEX_RANGE},
      {{-8, 1, 2}, {}, ZT_ERR_VERTEX_RANGE},
      {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 0},
  };
  for (const auto& c : cases) {
    // A working copy is passed, so that it can be compared with the table's row after the call.
    std::vector<int32_t> numbers = c.numbers;
    ZtPolygon* p = ZtPolygonCreate(static_cast<int32_t>(numbers.size()), a.array, numbers.data());
    // Taking the error here also clears it, so one row's failure can't leak into the next.
    EXPECT_EQ(take_error(), c.error) << ::testing::PrintToString(c.numbers);
    EXPECT_EQ(numbers, c.numbers) << "the caller's numbers are not changed";
    if (c.kept.empty()) {
      EXPECT_EQ(p, nullptr) << ::testing::PrintToString(c.numbers);
      continue;
    }
    ASSERT_NE(p, nullptr) << ::testing::PrintToString(c.numbers);
    ASSERT_EQ(p->vertexCount, c.kept.size());
    for (size_t i = 0; i < c.kept.size(); ++i) {
      // Pointers are compared, not positions: the polygon refers to the array's own vertices.
      EXPECT_EQ(p->vertices[i], ZtVertexArrayGet(a.array, c.kept[i]));
    }
    EXPECT_EQ(zt_polygon_is_user(p), 1);
    EXPECT_EQ(p->tag, 0);
    EXPECT_EQ(p->userValue, 0);
    EXPECT_EQ(p->clump, nullptr);
    EXPECT_EQ(p->material, ZtMaterialStackTop());
    EXPECT_EQ(ZtPolygonDestroy(p), 1);
  }
}

TEST_F(PolygonCreate, TrianglesAndQuadsComeFromTheirPools) {
  Array a(6);
  // Other code may hold polygons from the same pools, so the checks use differences from these
  // starting counts.
  const int32_t triangles = pool_in_use("trianglelist");
  const int32_t quads = pool_in_use("quadlist");
  const int32_t n3[] = {1, 2, 3}, n4[] = {1, 2, 3, 4}, n6[] = {1, 2, 3, 4, 5, 6};
  ZtPolygon* t = ZtPolygonCreate(3, a.array, n3);
  ZtPolygon* q = ZtPolygonCreate(4, a.array, n4);
  ZtPolygon* h = ZtPolygonCreate(6, a.array, n6);
  ASSERT_TRUE(t && q && h);
  // Three polygons exist now, yet each pool grew by just one: the hexagon is counted in neither.
  EXPECT_EQ(pool_in_use("trianglelist"), triangles + 1);
  EXPECT_EQ(pool_in_use("quadlist"), quads + 1);
  EXPECT_EQ(h->vertices[h->vertexCount - 1], ZtVertexArrayGet(a.array, 6));
  ZtPolygonDestroy(t);
  ZtPolygonDestroy(q);
  ZtPolygonDestroy(h);
  EXPECT_EQ(pool_in_use("trianglelist"), triangles);
  EXPECT_EQ(pool_in_use("quadlist"), quads);
}

TEST_F(PolygonCreate, AtMost255VerticesFitTheCount) {
  // Larger than the limit on purpose: number 256 is a valid vertex, so the refusal below comes
  // from the count and not from the range check.
  Array a(300);
  std::vector<int32_t> numbers;
  for (int32_t k = 1; k <= 255; ++k) numbers.push_back(k);
  ZtPolygon* p = ZtPolygonCreate(255, a.array, numbers.data());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->vertexCount, 255);
  EXPECT_EQ(p->vertices[p->vertexCount - 1], ZtVertexArrayGet(a.array, 255));
  ZtPolygonDestroy(p);

  numbers.push_back(256);
  EXPECT_EQ(ZtPolygonCreate(256, a.array, numbers.data()), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_POLYGON_TOO_MANY);

  // 300 numbers whose repeats leave 255.
  std::vector<int32_t> repeated(numbers.begin(), numbers.begin() + 255);
  // 255 numbers plus 45 more copies of the last make 300. The copies are neighbours and collapse,
  // which shows that the limit applies to what is left and not to the count passed in.
  repeated.insert(repeated.end(), 45, 255);
  p = ZtPolygonCreate(300, a.array, repeated.data());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->vertexCount, 255);
  ZtPolygonDestroy(p);
}

TEST_F(PolygonCreate, TriangleTakesTheGivenNormalOrItsOwn) {
  Array a(3);
  ZtVertex* v[3] = {ZtVertexArrayGet(a.array, 1), ZtVertexArrayGet(a.array, 2),
                    ZtVertexArrayGet(a.array, 3)};
  // Deliberately not perpendicular to the triangle, which lies in the xy plane, so a computed
  // normal could not match it.
  const ZtVector given = {0.0f, 1.0f, 0.0f};
  ZtPolygon* t = ZtPolygonCreateTriangle(v, &given);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->groupLeader, nullptr);
  EXPECT_EQ(t->normal.y, 1.0f);
  // The centre is worked out even when the normal is given: x = (1 + 2 + 3) / 3 and y = (1 + 4 +
  // 9) / 3.
  EXPECT_EQ(t->centre.x, 2.0f);
  EXPECT_NEAR(t->centre.y, 14.0f / 3.0f, 1e-5);
  ZtPolygon* own = ZtPolygonCreateTriangle(v, nullptr);
  ASSERT_NE(own, nullptr);
  // (1,1), (2,4), (3,9) run counter-clockwise in the xy plane.
  EXPECT_NEAR(own->normal.z, 1.0f, 1e-3);
  EXPECT_EQ(own->material, ZtMaterialStackTop());
  ZtPolygonDestroy(t);
  ZtPolygonDestroy(own);
}

TEST_F(PolygonPlane, NormalFollowsTheVertexOrderAndCentreIsTheAverage) {
  ZtVertexArray* array = ZtVertexArrayCreate(8);
  const float p[][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 0}, {3, 3, 0}};
  for (const auto& q : p) array->entries[array->count++].position = ZtVector{q[0], q[1], q[2]};
  const struct {
    std::vector<int32_t> numbers;
    ZtVector normal;
    // Length of the normal before scaling, which is twice the area: the 2 x 2 square gives 8 and
    // its half gives 4.
    float length;
    ZtVector centre;
  } cases[] = {
      {{1, 2, 3, 4}, {0, 0, 1}, 8.0f, {1, 1, 0}},
      {{4, 3, 2, 1}, {0, 0, -1}, 8.0f, {1, 1, 0}},
      {{1, 2, 3}, {0, 0, 1}, 4.0f, {4.0f / 3, 2.0f / 3, 0}},
      {{1, 5, 6}, {0, 0, 0}, 0.0f, {4.0f / 3, 4.0f / 3, 0}},  // collinear: zero normal
  };
  for (const auto& c : cases) {
    ZtPolygon* poly = ZtPolygonCreate(static_cast<int32_t>(c.numbers.size()), array, c.numbers.data());
    ASSERT_NE(poly, nullptr);
    ZtVector centre, normal;
    EXPECT_NEAR(zt_polygon_plane_compute(poly, &centre, &normal), c.length, 1e-2);
    EXPECT_NEAR(normal.x, c.normal.x, 1e-3);
    EXPECT_NEAR(normal.y, c.normal.y, 1e-3);
    EXPECT_NEAR(normal.z, c.normal.z, 1e-3);
    EXPECT_NEAR(centre.x, c.centre.x, 1e-6);
    EXPECT_NEAR(centre.y, c.centre.y, 1e-6);
    // Exact equality holds because creation stored the same result for the same vertices.
    EXPECT_EQ(poly->normal.z, normal.z);
    // With no place for the normal the result is -1, which stays distinct from the 0 of a
    // collinear polygon.
    EXPECT_EQ(zt_polygon_plane_compute(poly, &centre, nullptr), -1.0f);
    ZtPolygonDestroy(poly);
  }
  ZtVertexArrayDestroy(array);
}

TEST_F(PolygonFlip, ReversesTheOrderNegatesTheNormalAndKeepsTheCentre) {
  Array a(5);
  const int32_t n[] = {1, 2, 3, 4, 5};
  ZtPolygon* p = ZtPolygonCreate(5, a.array, n);
  ASSERT_NE(p, nullptr);
  // Copied before the call, since the flip changes the polygon in place.
  const ZtVector normal = p->normal, centre = p->centre;
  EXPECT_EQ(ZtPolygonFlip(p), p);
  // The whole list is reversed and the first vertex is not kept in place: index 0 now holds number
  // 5 and index 4 holds number 1.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(p->vertices[i], ZtVertexArrayGet(a.array, 5 - i));
  EXPECT_EQ(p->normal.x, -normal.x);
  EXPECT_EQ(p->normal.z, -normal.z);
  // Both y values are zero here, and 0 equals -0 in a plain comparison, so only the sign bit can
  // show the change.
  EXPECT_TRUE(std::signbit(p->normal.y) != std::signbit(normal.y));  // sign only, even for 0
  EXPECT_EQ(p->centre.x, centre.x);
  EXPECT_EQ(p->centre.y, centre.y);
  EXPECT_EQ(ZtPolygonFlip(nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  ZtPolygonDestroy(p);
}

TEST_F(PolygonFlip, AttachedPolygonMakesItsClumpEditableAndTurnsVertexNormals) {
  ZtClump* clump = ZtClumpCreate(4, 1);
  ASSERT_NE(clump, nullptr);
  ZtClumpSetHints(clump, 0);
  const float p[][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  for (const auto& q : p) ZtClumpAddVertex(clump, q[0], q[1], q[2]);
  ZtClumpSetHints(clump, 0);
  const int32_t n[] = {1, 2, 3};
  ZtPolygon* poly = ZtClumpAddPolygon(clump, 3, n);
  ASSERT_NE(poly, nullptr);
  // Cleared once more after the last addition, so that the editable bit found below can only come
  // from the flip.
  ZtClumpSetHints(clump, 0);
  // Any non-zero value would do; it makes the reset to 0 visible.
  clump->lightStamp = 5;
  ZtVector vn;
  // Read before the flip, so that the later -1 is a change to a vertex normal already in use and
  // not a first computation.
  ZtClumpGetVertexNormal(clump, 1, &vn);
  EXPECT_NEAR(vn.z, 1.0f, 1e-3);
  EXPECT_EQ(ZtPolygonFlip(poly), poly);
  EXPECT_EQ(ZtClumpGetHints(clump) & kZtHintEditable, kZtHintEditable);
  EXPECT_EQ(clump->lightStamp, 0);
  ZtClumpGetVertexNormal(clump, 1, &vn);
  EXPECT_NEAR(vn.z, -1.0f, 1e-3);
  int32_t numbers[3];
  EXPECT_EQ(ZtPolygonGetVertexIndices(poly, numbers), 3);
  EXPECT_EQ(numbers[0], 3);
  EXPECT_EQ(numbers[2], 1);
  ZtClumpDestroy(clump);
}

// Only the low 16 bits are kept, and bit 15 is the sign: 0x12345 loses its top digit, while 0x8000
// reads back as -32768.
TEST_F(PolygonTag, TagIsSixteenBitsReadBackSigned) {
  Array a(3);
  const int32_t n[] = {1, 2, 3};
  ZtPolygon* p = ZtPolygonCreate(3, a.array, n);
  ASSERT_NE(p, nullptr);
  const struct {
    int32_t in;
    int32_t out;
  } cases[] = {{7, 7}, {0xFFFF, -1}, {-2, -2}, {0x12345, 0x2345}, {0x8000, -32768}, {32767, 32767}};
  for (const auto& c : cases) {
    EXPECT_EQ(ZtPolygonSetTag(p, c.in), p);
    EXPECT_EQ(ZtPolygonGetTag(p), c.out) << c.in;
  }
  // 0 is also a valid tag, so only the error tells a null polygon from an untagged one.
  EXPECT_EQ(ZtPolygonGetTag(nullptr), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtPolygonGetNumVertices(p), 3);
  ZtPolygonSetUserValue(p, 99);
  EXPECT_EQ(ZtPolygonGetUserValue(p), 99);
  // An unattached polygon has no numbers in any clump.
  int32_t numbers[3];
  // The polygon itself is not null; its missing clump is what raises the null argument error.
  EXPECT_EQ(ZtPolygonGetVertexIndices(p, numbers), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  ZtPolygonDestroy(p);
}

// The helper has no minimum of three, so {1, 1, 1} leaves a single number; refusing short lists is
// left to polygon creation. In {2, 1, 1, 2} both rules apply: the inner pair collapses and the
// closing 2 goes, leaving {2, 1}.
TEST_F(PolygonCreate, DedupHelperWorksInPlace) {
  const struct {
    std::vector<int32_t> in;
    std::vector<int32_t> out;
  } cases[] = {
      {{5, 5, 7, 8}, {5, 7, 8}}, {{1, 2, 3, 1}, {1, 2, 3}}, {{1, 1, 1}, {1}},
      {{2, 1, 1, 2}, {2, 1}},    {{}, {}},                   {{9}, {9}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> v = c.in;
    // For the empty row data() may be null, so a count of 0 must be handled without reading.
    int32_t n = zt_polygon_indices_dedup(v.data(), static_cast<int32_t>(v.size()));
    // Entries past the returned count are leftovers, so they are cut off before comparing.
    v.resize(static_cast<size_t>(n));
    EXPECT_EQ(v, c.out) << ::testing::PrintToString(c.in);
  }
}

}  // namespace
