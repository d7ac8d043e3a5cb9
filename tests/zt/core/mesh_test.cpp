// Mesh generators: vertex and polygon counts, the exact order of the first
// vertices and of the block's and the octahedron's faces, outward winding,
// closed surfaces, and the refused sizes.

#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/mesh.h"
#include "zt/core/polygon.h"
#include "zt/core/vector.h"
#include "zt/core/vertex.h"

namespace {

// The raw code has to be read first, because the second call clears the pending error. With no
// error pending the result is 0, which the failure table uses to mean "refused, but no error
// raised".
int32_t take_error() {
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

// A plain copy of the clump's contents, so it stays usable after the clump is destroyed. Entry i
// of ambient belongs to entry i of polygons.
struct Mesh {
  std::vector<ZtVector> vertices;              // vertex n at index n - 1
  std::vector<std::vector<int32_t>> polygons;  // vertex numbers
  std::vector<float> ambient;                  // of each polygon's material
};

// Callback for the polygon walk in generate(); data is the Mesh being filled. Both push_backs
// happen together, which keeps polygons and ambient in step.
ZtPolygon* collect(ZtPolygon* polygon, void* data) {
  auto* mesh = static_cast<Mesh*>(data);
  // Sized for the largest polygon the library allows; only the first n entries are copied out
  // below.
  int32_t numbers[kZtPolygonMaxVertices];
  int32_t n = ZtPolygonGetVertexIndices(polygon, numbers);
  mesh->polygons.emplace_back(numbers, numbers + n);
  mesh->ambient.push_back(ZtPolygonGetAmbient(polygon));
  return polygon;
}

// Runs the generator alone in a fresh model and reads the merged clump.
Mesh generate(const std::function<int32_t()>& generator, int32_t* result = nullptr) {
  Mesh mesh;
  ZtClump* clump = nullptr;
  // These checks are EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
  // functions returning void.
  EXPECT_EQ(ZtModelBegin(), 1);
  EXPECT_EQ(ZtClumpBegin(), 1);
  int32_t r = generator();
  if (result) *result = r;
  EXPECT_NE(ZtClumpEnd(&clump), nullptr);
  EXPECT_EQ(ZtModelEnd(), 1);
  // A failed build yields an empty mesh, so callers must check the sizes before they index into
  // it.
  if (!clump) return mesh;
  // Clump vertices are numbered from 1 to the count inclusive. Pushing them in that order puts
  // vertex n at index n - 1, which all later lookups rely on.
  for (int32_t n = 1; n <= ZtClumpGetVertexCount(clump); ++n) {
    ZtVector v;
    ZtClumpGetVertex(clump, n, &v);
    mesh.vertices.push_back(v);
  }
  ZtClumpForAllPolygonsPtr(clump, collect, &mesh);
  ZtClumpDestroy(clump);
  return mesh;
}

ZtVector sub(const ZtVector& a, const ZtVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
ZtVector cross(const ZtVector& a, const ZtVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const ZtVector& a, const ZtVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// (v1 - v0) x (v2 - v0) of a polygon.
ZtVector face_normal(const Mesh& m, const std::vector<int32_t>& p) {
  // Only the first three corners count, so they must not be collinear. The vector is not
  // normalised; callers use just its direction. For face {2, 1, 3, 4} of a unit block the edges
  // are (-1, 0, 0) and (-1, 1, 0), giving (0, 0, -1), which points out of the z = -0.5 side.
  const ZtVector& a = m.vertices[p[0] - 1];
  return cross(sub(m.vertices[p[1] - 1], a), sub(m.vertices[p[2] - 1], a));
}

// Mean of the corners. The polygon must have at least one corner, since its size is the divisor.
ZtVector centroid(const Mesh& m, const std::vector<int32_t>& p) {
  ZtVector c = {0, 0, 0};
  for (int32_t n : p) {
    c.x += m.vertices[n - 1].x;
    c.y += m.vertices[n - 1].y;
    c.z += m.vertices[n - 1].z;
  }
  float k = 1.0f / static_cast<float>(p.size());
  return {c.x * k, c.y * k, c.z * k};
}

// Sign of every face normal against the direction from `centre` (projected
// on the xz plane when `radial`): +1 all outward, -1 all inward, 0 mixed.
int32_t winding(const Mesh& m, ZtVector centre, bool radial) {
  int32_t out = 0, in = 0;
  for (const auto& p : m.polygons) {
    ZtVector d = sub(centroid(m, p), centre);
    // Dropping y leaves the direction away from the axis, so how high a face sits relative to the
    // centre has no influence on the sign.
    if (radial) d.y = 0.0f;
    float s = dot(face_normal(m, p), d);
    // A face whose product lies within 1e-6 of zero, such as a degenerate one, counts as neither
    // outward nor inward. A single such face makes the result 0.
    if (s > 1e-6f)
      ++out;
    else if (s < -1e-6f)
      ++in;
  }
  // An empty mesh would also match here and return 1, so the caller has to rule that out
  // beforehand.
  if (out == static_cast<int32_t>(m.polygons.size())) return 1;
  if (in == static_cast<int32_t>(m.polygons.size())) return -1;
  return 0;
}

// Every directed edge appears once and its reverse once: a closed surface
// with consistent winding.
bool closed(const Mesh& m) {
  // Keyed by (from, to), so direction matters. In the octahedron, face {1, 2, 3} contributes 2 to
  // 3 and face {2, 6, 3} contributes 3 to 2: neighbours with the same winding run along their
  // shared edge in opposite directions.
  std::map<std::pair<int32_t, int32_t>, int32_t> edges;
  for (const auto& p : m.polygons)
    for (size_t i = 0; i < p.size(); ++i) ++edges[{p[i], p[(i + 1) % p.size()]}];
  for (const auto& [edge, count] : edges) {
    // A count of 2 means two faces run along the edge in the same direction, as happens when one
    // of them is flipped or duplicated.
    if (count != 1) return false;
    auto reverse = edges.find({edge.second, edge.first});
    // An edge without a reverse is a border, like the rim of a cylinder or the base of a cone.
    if (reverse == edges.end() || reverse->second != 1) return false;
  }
  return true;
}

// A tolerance of 0 demands equal values, which the block case uses.
void expect_vertex(const ZtVector& v, const ZtVector& e, float tolerance) {
  EXPECT_NEAR(v.x, e.x, tolerance);
  EXPECT_NEAR(v.y, e.y, tolerance);
  EXPECT_NEAR(v.z, e.z, tolerance);
}

// Expected position of a subdivided octahedron point pushed out to the unit sphere: (-0.5, 0.5, 0)
// becomes about (-0.707, 0.707, 0). The input must not be the zero vector.
ZtVector unit(float x, float y, float z) {
  float l = std::sqrt(x * x + y * y + z * z);
  return {x / l, y / l, z / l};
}

// The aliases below give this one fixture four suite names, so a test filter can pick out a group
// while the teardown stays shared.
class Mesh_ : public ZtTest {
 protected:
  void TearDown() override {
    zt_matrix_stack_trim(zt_modelling_stack());
    zt_matrix_stack_trim(zt_joint_stack());
    zt_material_stack_trim();
    ZtTest::TearDown();
  }
};

using MeshCounts = Mesh_;
using MeshOrder = Mesh_;
using MeshWinding = Mesh_;
using MeshFailures = Mesh_;

TEST_F(MeshCounts, EachGeneratorAddsItsVerticesAndPolygons) {
  struct Case {
    const char* what;
    std::function<int32_t()> generator;
    size_t vertices;
    size_t polygons;
    size_t corners;  // vertices of every polygon
  };
  // The counts show which shapes are open: a cylinder of 4 sides has 8 vertices but only 4 quads,
  // so no caps, and a cone of 3 sides has 3 triangles and no base. A sphere of n = 0 has the
  // counts of a block.
  std::vector<Case> cases = {
      {"block", [] { return ZtBuildBlock(1, 2, 3); }, 8, 6, 4},
      {"cylinder", [] { return ZtBuildCylinder(1, 1, 1, 4); }, 8, 4, 4},
      {"cone", [] { return ZtBuildCone(2, 1, 3); }, 4, 3, 3},
      {"disc", [] { return ZtBuildDisc(0, 1, 3); }, 4, 3, 3},
      {"sphere 0", [] { return ZtBuildSphere(2, 0); }, 8, 6, 4},
  };
  for (int32_t n = 1; n <= 5; ++n) {
    // For n = 2 this gives 18 vertices and 32 triangles. The lambda captures n by value because it
    // runs only after this loop has ended.
    cases.push_back({"sphere", [n] { return ZtBuildSphere(1, n); }, size_t(4 * n * n + 2), size_t(8 * n * n), 3});
    // Vertices are the pole plus rings of 4, 8, up to 4n: for n = 2 that is 1 + 4 + 8 = 13, with
    // 16 triangles.
    cases.push_back({"hemisphere", [n] { return ZtBuildHemisphere(1, n); }, size_t(2 * n * n + 2 * n + 1),
                     size_t(4 * n * n), 3});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t result = 0;
    Mesh m = generate(c.generator, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(m.vertices.size(), c.vertices);
    ASSERT_EQ(m.polygons.size(), c.polygons);
    for (const auto& p : m.polygons) EXPECT_EQ(p.size(), c.corners);
  }
}

TEST_F(MeshOrder, FirstVerticesComeInTheFixedOrder) {
  // Coordinate of the 45 degree points on the equator of the unit sphere with n = 2.
  const float r = std::sqrt(0.5f);
  struct Case {
    const char* what;
    std::function<int32_t()> generator;
    // May be just the beginning of the vertex list; vertices after it are not compared.
    std::vector<ZtVector> first;
    float tolerance;
  };
  // Cylinder vertices come in bottom and top pairs, starting at +x and turning towards -z. The
  // tapered case tells the arguments apart: height 3, bottom radius 2 and top radius 1 give (2, 0,
  // 0), then (1, 3, 0). Negative radii start the ring at -x instead. Spheres start at the top pole
  // and go down ring by ring, each ring starting at -x.
  const Case cases[] = {
      {"block",
       [] { return ZtBuildBlock(2, 4, 6); },
       {{-1, -2, -3}, {1, -2, -3}, {-1, 2, -3}, {1, 2, -3}, {-1, -2, 3}, {1, -2, 3}, {-1, 2, 3}, {1, 2, 3}},
       0.0f},
      {"cylinder", [] { return ZtBuildCylinder(1, 1, 1, 4); },
       {{1, 0, 0}, {1, 1, 0}, {0, 0, -1}, {0, 1, -1}, {-1, 0, 0}, {-1, 1, 0}, {0, 0, 1}, {0, 1, 1}}, 1e-5f},
      {"tapered cylinder", [] { return ZtBuildCylinder(3, 2, 1, 4); }, {{2, 0, 0}, {1, 3, 0}, {0, 0, -2}}, 1e-5f},
      {"cylinder of negative radii", [] { return ZtBuildCylinder(1, -1, -2, 4); },
       {{-1, 0, 0}, {-2, 1, 0}, {0, 0, -1}, {0, 1, -2}}, 1e-5f},
      {"cone", [] { return ZtBuildCone(2, 1, 4); }, {{0, 2, 0}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 0, 1}},
       1e-5f},
      {"disc", [] { return ZtBuildDisc(3, 2, 4); }, {{0, 3, 0}, {2, 3, 0}, {0, 3, -2}}, 1e-5f},
      {"octahedron", [] { return ZtBuildSphere(2, 1); },
       {{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {2, 0, 0}, {0, 0, -2}, {0, -2, 0}}, 2e-3f},
      {"sphere 2",
       [] { return ZtBuildSphere(1, 2); },
       {{0, 1, 0},
        unit(-0.5f, 0.5f, 0),
        unit(0, 0.5f, 0.5f),
        unit(0.5f, 0.5f, 0),
        unit(0, 0.5f, -0.5f),
        {-1, 0, 0},
        {-r, 0, r},
        {0, 0, 1},
        {r, 0, r},
        {1, 0, 0},
        {r, 0, -r},
        {0, 0, -1},
        {-r, 0, -r},
        unit(-0.5f, -0.5f, 0)},
       2e-3f},
      {"hemisphere 1", [] { return ZtBuildHemisphere(1, 1); },
       {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, -1}}, 2e-3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh m = generate(c.generator);
    // Stops the test before the loop would index past the end of a mesh that came out too short.
    ASSERT_GE(m.vertices.size(), c.first.size());
    for (size_t i = 0; i < c.first.size(); ++i) {
      // Traces the vertex number, counted from 1 like the library's own.
      SCOPED_TRACE(i + 1);
      expect_vertex(m.vertices[i], c.first[i], c.tolerance);
    }
  }
}

TEST_F(MeshOrder, BlockAndOctahedronFacesComeInTheFixedOrder) {
  Mesh block = generate([] { return ZtBuildBlock(1, 1, 1); });
  // The comparison is exact, so the corner each face starts with matters as well as its winding
  // and its place in the list.
  const std::vector<std::vector<int32_t>> blockFaces = {{2, 1, 3, 4}, {5, 6, 8, 7}, {3, 7, 8, 4},
                                                        {1, 2, 6, 5}, {1, 5, 7, 3}, {6, 2, 4, 8}};
  EXPECT_EQ(block.polygons, blockFaces);
  // Pole 1, equator 2..5, bottom pole 6.
  Mesh octahedron = generate([] { return ZtBuildSphere(1, 1); });
  // The first four faces fan around the top pole, the fourth wrapping from vertex 5 back to 2. The
  // lower four start on the equator and pass through pole 6.
  const std::vector<std::vector<int32_t>> octahedronFaces = {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 2},
                                                             {2, 6, 3}, {3, 6, 4}, {4, 6, 5}, {5, 6, 2}};
  EXPECT_EQ(octahedron.polygons, octahedronFaces);
}

TEST_F(MeshWinding, FacesPointOutOfTheSolidAndNegativeSizesTurnThemIn) {
  struct Case {
    const char* what;
    std::function<int32_t()> generator;
    ZtVector centre;
    bool radial;  // measured from the axis (tubes and cones)
    int32_t sign;
    bool closedSurface;
  };
  // Negating one block dimension mirrors the solid, and a negative sphere radius reflects it
  // through the origin; both reverse the winding yet leave the surface closed. Cones are measured
  // from the centre of their base, which lies on the inner side of every slanted face.
  const Case cases[] = {
      {"block", [] { return ZtBuildBlock(2, 3, 4); }, {0, 0, 0}, false, 1, true},
      {"mirrored block", [] { return ZtBuildBlock(-2, 3, 4); }, {0, 0, 0}, false, -1, true},
      {"cylinder", [] { return ZtBuildCylinder(2, 1, 0.5f, 7); }, {0, 1, 0}, true, 1, false},
      {"inward cylinder", [] { return ZtBuildCylinder(2, -1, -2, 7); }, {0, 1, 0}, true, -1, false},
      {"cone", [] { return ZtBuildCone(3, 1, 5); }, {0, 0, 0}, false, 1, false},
      {"inverted cone", [] { return ZtBuildCone(3, -1, 5); }, {0, 0, 0}, false, -1, false},
      {"sphere 1", [] { return ZtBuildSphere(1, 1); }, {0, 0, 0}, false, 1, true},
      {"sphere 3", [] { return ZtBuildSphere(2, 3); }, {0, 0, 0}, false, 1, true},
      {"sphere 5", [] { return ZtBuildSphere(1, 5); }, {0, 0, 0}, false, 1, true},
      {"inside-out sphere", [] { return ZtBuildSphere(-1, 4); }, {0, 0, 0}, false, -1, true},
      {"hemisphere 4", [] { return ZtBuildHemisphere(1, 4); }, {0, 0, 0}, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh m = generate(c.generator);
    // An empty mesh would pass as outward and closed, so it has to be excluded first.
    ASSERT_FALSE(m.polygons.empty());
    EXPECT_EQ(winding(m, c.centre, c.radial), c.sign);
    EXPECT_EQ(closed(m), c.closedSurface);
  }
}

TEST_F(MeshWinding, DiscFacesAlongYAndTheHemisphereIsOpenOnlyAtTheEquator) {
  for (float radius : {1.0f, -1.0f}) {
    Mesh disc = generate([radius] { return ZtBuildDisc(0.5f, radius, 6); });
    ASSERT_EQ(disc.polygons.size(), 6u);
    for (const auto& p : disc.polygons) {
      ZtVector n = face_normal(disc, p);
      // The product is positive when the normal points to +y for a positive radius and to -y for a
      // negative one.
      EXPECT_GT(n.y * radius, 0.0f);
      EXPECT_FLOAT_EQ(disc.vertices[p[0] - 1].y, 0.5f);
    }
  }
  Mesh half = generate([] { return ZtBuildHemisphere(1, 3); });
  // Edges without a reverse lie on the equator, 4n of them.
  std::map<std::pair<int32_t, int32_t>, int32_t> edges;
  // Same edge table as in closed(), built again because the border edges themselves are needed
  // here, not just a yes or no.
  for (const auto& p : half.polygons)
    for (size_t i = 0; i < p.size(); ++i) ++edges[{p[i], p[(i + 1) % p.size()]}];
  int32_t open = 0;
  for (const auto& [edge, count] : edges) {
    if (edges.count({edge.second, edge.first})) continue;
    ++open;
    EXPECT_NEAR(half.vertices[edge.first - 1].y, 0.0f, 1e-6f);
    EXPECT_NEAR(half.vertices[edge.second - 1].y, 0.0f, 1e-6f);
  }
  // With n = 3 the equator has 4 * 3 = 12 edges.
  EXPECT_EQ(open, 12);
}

TEST_F(MeshWinding, GeneratorsArePlacedByTheModellingMatrixAndTakeTheCurrentMaterial) {
  Mesh m = generate([] {
    // Material and matrix are set inside the callback, after the clump is opened and before the
    // sphere is built, so that they apply to its polygons and vertices.
    ZtBuildAmbient(0.3f);
    ZtBuildTranslate(10.0f, 0.0f, 0.0f);
    ZtBuildScale(1.0f, 2.0f, 1.0f);
    // The generator must leave the modelling stack as deep as it found it.
    int32_t depth = ZtModellingStackDepth();
    int32_t ok = ZtBuildSphere(1.0f, 1);
    EXPECT_EQ(ZtModellingStackDepth(), depth);
    return ok;
  });
  ASSERT_EQ(m.vertices.size(), 6u);
  // The pole (0, 1, 0) is scaled to y = 2 and moved to x = 10; the next vertex, (-1, 0, 0), ends
  // up at x = 9.
  expect_vertex(m.vertices[0], {10, 2, 0}, 2e-3f);
  expect_vertex(m.vertices[1], {9, 0, 0}, 2e-3f);
  for (float a : m.ambient) EXPECT_FLOAT_EQ(a, 0.3f);
}

TEST_F(MeshFailures, RefusedSizesAddNothingAndKeepTheStack) {
  struct Case {
    const char* what;
    std::function<int32_t()> generator;
    // Raw error code, or 0 where the generator returns 0 without raising an error, as a block with
    // a zero dimension does.
    int32_t code;
  };
  // The huge sizes target 32-bit arithmetic. 0x40000000 sides need 2^31 vertices, one more than
  // INT32_MAX. A sphere of n = 32768 needs 4n² + 2 = 2^32 + 2 vertices, which would wrap to a
  // harmless looking 2. Negative zero compares equal to zero, so it has to be refused too.
  const Case cases[] = {
      {"cylinder of opposite radii", [] { return ZtBuildCylinder(1, 1, -1, 4); }, ZT_ERR_RANGE},
      {"cylinder of zero radius", [] { return ZtBuildCylinder(1, 0, 1, 4); }, ZT_ERR_RANGE},
      {"cylinder of two sides", [] { return ZtBuildCylinder(1, 1, 1, 2); }, ZT_ERR_RANGE},
      {"cylinder of too many sides", [] { return ZtBuildCylinder(1, 1, 1, kZtMeshMaxSides + 1); }, ZT_ERR_RANGE},
      {"cylinder whose vertex count overflows", [] { return ZtBuildCylinder(1, 1, 1, 0x40000000); }, ZT_ERR_RANGE},
      {"cone of two sides", [] { return ZtBuildCone(1, 1, 2); }, ZT_ERR_RANGE},
      {"cone of zero radius", [] { return ZtBuildCone(1, 0, 5); }, ZT_ERR_RANGE},
      {"cone of every side", [] { return ZtBuildCone(1, 1, INT32_MAX); }, ZT_ERR_RANGE},
      {"disc of zero radius", [] { return ZtBuildDisc(1, 0, 5); }, ZT_ERR_RANGE},
      {"disc of two sides", [] { return ZtBuildDisc(1, 1, 2); }, ZT_ERR_RANGE},
      {"sphere of negative n", [] { return ZtBuildSphere(1, -1); }, ZT_ERR_RANGE},
      {"sphere of zero radius", [] { return ZtBuildSphere(0, 2); }, ZT_ERR_RANGE},
      {"sphere too fine", [] { return ZtBuildSphere(1, kZtMeshMaxDivisions + 1); }, ZT_ERR_RANGE},
      {"sphere whose counts wrap", [] { return ZtBuildSphere(1, 32768); }, ZT_ERR_RANGE},
      {"hemisphere of n 0", [] { return ZtBuildHemisphere(1, 0); }, ZT_ERR_RANGE},
      {"hemisphere of zero radius", [] { return ZtBuildHemisphere(-0.0f, 1); }, ZT_ERR_RANGE},
      {"flat block", [] { return ZtBuildBlock(1, 0, 1); }, 0},
      {"block of negative zero", [] { return ZtBuildBlock(1, 1, -0.0f); }, 0},
      {"sphere 0 of zero radius", [] { return ZtBuildSphere(0, 0); }, ZT_ERR_RANGE},
  };
  ASSERT_EQ(ZtModelBegin(), 1);
  ASSERT_EQ(ZtClumpBegin(), 1);
  // One valid block gives the clump known contents, so anything a refused generator adds shows up
  // as more than 1 part or 8 vertices.
  ZtBuildBlock(1, 1, 1);
  ZtCreationContext* cc = zt_parse_context_top()->currentCreation;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZtBuildTranslate(1.0f, 2.0f, 3.0f);
    int32_t depth = ZtModellingStackDepth();
    // A copy, because the pointer refers to the live matrix and would later be compared with
    // itself.
    ZtMatrix before = *ZtModellingMatrix();
    EXPECT_EQ(c.generator(), 0);
    EXPECT_EQ(take_error(), c.code);
    EXPECT_EQ(ZtModellingStackDepth(), depth);
    EXPECT_EQ(ZtModellingMatrix()->pos[2], before.pos[2]);
    EXPECT_EQ(cc->partsTop, 1);
  }
  ZtClump* clump = nullptr;
  ASSERT_NE(ZtClumpEnd(&clump), nullptr);
  EXPECT_EQ(ZtClumpGetVertexCount(clump), 8);
  ZtClumpDestroy(clump);
  EXPECT_EQ(ZtModelEnd(), 1);

  // Without an open clump every generator is error 39.
  const std::function<int32_t()> alone[] = {
      [] { return ZtBuildBlock(1, 1, 1); },      [] { return ZtBuildCylinder(1, 1, 1, 4); },
      [] { return ZtBuildCone(1, 1, 4); },       [] { return ZtBuildDisc(1, 1, 4); },
      [] { return ZtBuildSphere(1, 2); },        [] { return ZtBuildHemisphere(1, 2); },
  };
  // The sizes here are all valid, so the missing clump is the only reason left to refuse.
  for (const auto& g : alone) {
    int32_t depth = ZtModellingStackDepth();
    EXPECT_EQ(g(), 0);
    EXPECT_EQ(take_error(), ZT_ERR_NO_CLUMP_OPEN);
    EXPECT_EQ(ZtModellingStackDepth(), depth);
  }
}

}  // namespace
