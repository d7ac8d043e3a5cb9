// Mesh generators: blocks, tubes, cones, discs, spheres and hemispheres,
// each built in a temporary clump and added to the builder's open clump as a
// part that takes the current material.

#include "zt/core/mesh.h"

#include <cstdlib>

#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/polygon.h"
#include "zt/core/vector.h"

namespace {

// The temporary clump of one generator call and the numbers of the vertices
// it made, with the modelling stack depth to return to on failure.
struct Build {
  ZtClump* clump = nullptr;
  int32_t* numbers = nullptr;
  int32_t count = 0;
  int32_t depth = 0;
};

int32_t abandon(Build* b) {
  if (b->clump) ZtClumpDestroy(b->clump);
  std::free(b->numbers);
  b->clump = nullptr;
  b->numbers = nullptr;
  while (ZtModellingStackDepth() > b->depth) ZtModellingStackPop();
  return 0;
}

// Room for exactly the generator's vertices and polygons; the polygon order
// waits, as for any clump being built.
int32_t start(Build* b, int32_t vertices, int32_t polygons, bool numbers) {
  b->depth = ZtModellingStackDepth();
  b->clump = ZtClumpCreate(vertices, polygons);
  if (!b->clump) return 0;
  ++b->clump->orderDefer;
  if (numbers) {
    b->numbers = static_cast<int32_t*>(std::malloc(static_cast<size_t>(vertices) * sizeof(int32_t)));
    if (!b->numbers) {
      ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(vertices * sizeof(int32_t)));
      return abandon(b);
    }
  }
  return 1;
}

int32_t vertex(Build* b, float x, float y, float z) {
  int32_t n = zt_builder_vertex_add(b->clump, x, y, z);
  if (n && b->numbers) b->numbers[b->count++] = n;
  return n;
}

int32_t polygon(Build* b, int32_t n, const int32_t* numbers, bool withMaterial) {
  ZtPolygon* p = zt_clump_polygon_add(b->clump, n, numbers);
  if (!p) return 0;
  if (withMaterial && !ZtPolygonSetMaterial(p, ZtMaterialStackTop())) return 0;
  return 1;
}

// Hands the temporary clump to the open clump. The modelling matrix is
// identity meanwhile, so the part keeps the placement its vertices have.
int32_t finish(Build* b) {
  ZtMatrix* m = ZtModellingStackPush();
  if (!m) return abandon(b);
  zt_matrix_set_identity(m);
  int32_t added = zt_builder_part_add(b->clump, 1);
  ZtModellingStackPop();
  if (!added) return abandon(b);
  b->clump = nullptr;
  std::free(b->numbers);
  b->numbers = nullptr;
  return 1;
}

int32_t range_error() {
  ZtErrorSet(ZT_ERR_RANGE);
  return 0;
}

// Rings of the octahedral sphere from the top pole down: ring j has m = j
// quarter points above the equator (ring n), m = 2n - j below it; a ring of
// m = 0 is a pole.
int32_t ring_quarter(int32_t n, int32_t j) { return j <= n ? j : 2 * n - j; }

int32_t ring_size(int32_t n, int32_t j) {
  int32_t m = ring_quarter(n, j);
  return m == 0 ? 1 : 4 * m;
}

int32_t ring_start(int32_t n, int32_t j) {
  if (j == 0) return 0;
  if (j <= n) return 1 + 2 * j * (j - 1);
  int32_t m = 2 * n - j;
  return 1 + 2 * n * (n + 1) + 2 * ((n - 1) * n - m * (m + 1));
}

// The vertex number of point i of ring j, wrapping past its last point.
int32_t ring_point(const Build& b, int32_t n, int32_t j, int32_t i) {
  return b.numbers[ring_start(n, j) + i % ring_size(n, j)];
}

int32_t octahedral(float radius, int32_t n, bool lower) {
  Build b;
  int32_t vertices = lower ? 4 * n * n + 2 : 2 * n * n + 2 * n + 1;
  int32_t triangles = lower ? 8 * n * n : 4 * n * n;
  if (!start(&b, vertices, triangles, true)) return 0;

  ZtMatrix* m = ZtModellingStackPush();
  if (!m) return abandon(&b);
  if (!ZtMatrixScale(m, radius, radius, radius, kZtCombinePreConcat)) return abandon(&b);

  const float s = 1.0f / static_cast<float>(n);
  if (!vertex(&b, 0.0f, 1.0f, 0.0f)) return abandon(&b);
  int32_t lowest = lower ? -(n - 1) : 0;
  for (int32_t k = n - 1; k >= lowest; --k) {
    float y = static_cast<float>(k) / static_cast<float>(n);
    float a = 1.0f - (y < 0.0f ? -y : y);
    // Points per run, in integers: n (1 - |y|) in floats truncates one too
    // small for many rings.
    int32_t quarter = n - (k < 0 ? -k : k);
    const float starts[4][2] = {{-a, 0.0f}, {0.0f, a}, {a, 0.0f}, {0.0f, -a}};
    const float steps[4][2] = {{s, s}, {s, -s}, {-s, -s}, {-s, s}};
    for (int32_t run = 0; run < 4; ++run) {
      float x = starts[run][0];
      float z = starts[run][1];
      for (int32_t i = 0; i < quarter; ++i) {
        ZtVector p = {x, y, z};
        ZtVectorNormalize(&p, &p);
        if (!vertex(&b, p.x, p.y, p.z)) return abandon(&b);
        x += steps[run][0];
        z += steps[run][1];
      }
    }
  }
  if (lower && !vertex(&b, 0.0f, -1.0f, 0.0f)) return abandon(&b);
  ZtModellingStackPop();

  // Upper half: between an inner ring A of 4a points (the pole for a = 0)
  // and the outer ring B of 4(a + 1), a quarter at a time.
  for (int32_t j = 0; j < n; ++j) {
    int32_t a = j;
    int32_t i = 0;
    int32_t o = 0;
    for (int32_t quarter = 0; quarter < 4; ++quarter) {
      for (int32_t t = 0; t < a; ++t) {
        const int32_t first[3] = {ring_point(b, n, j, i), ring_point(b, n, j + 1, o),
                                  ring_point(b, n, j + 1, o + 1)};
        const int32_t second[3] = {ring_point(b, n, j, i + 1), ring_point(b, n, j, i),
                                   ring_point(b, n, j + 1, o + 1)};
        if (!polygon(&b, 3, first, false) || !polygon(&b, 3, second, false)) return abandon(&b);
        ++i;
        ++o;
      }
      const int32_t corner[3] = {ring_point(b, n, j, i), ring_point(b, n, j + 1, o),
                                 ring_point(b, n, j + 1, o + 1)};
      if (!polygon(&b, 3, corner, false)) return abandon(&b);
      ++o;
    }
  }

  // Lower half: between an outer ring U of 4m points and the ring W of
  // 4(m - 1) below it (the bottom pole for m = 1).
  for (int32_t j = n; lower && j < 2 * n; ++j) {
    int32_t quarterPoints = ring_quarter(n, j);
    int32_t u = 0;
    int32_t l = 0;
    for (int32_t quarter = 0; quarter < 4; ++quarter) {
      for (int32_t t = 0; t < quarterPoints - 1; ++t) {
        const int32_t first[3] = {ring_point(b, n, j, u), ring_point(b, n, j + 1, l),
                                  ring_point(b, n, j, u + 1)};
        const int32_t second[3] = {ring_point(b, n, j, u + 1), ring_point(b, n, j + 1, l),
                                   ring_point(b, n, j + 1, l + 1)};
        if (!polygon(&b, 3, first, false) || !polygon(&b, 3, second, false)) return abandon(&b);
        ++u;
        ++l;
      }
      const int32_t corner[3] = {ring_point(b, n, j, u), ring_point(b, n, j + 1, l),
                                 ring_point(b, n, j, u + 1)};
      if (!polygon(&b, 3, corner, false)) return abandon(&b);
      ++u;
    }
  }
  return finish(&b);
}

}  // namespace

int32_t ZtBuildBlock(float width, float height, float depth) {
  if (!zt_builder_open_clump()) return 0;
  // A flat or empty box is refused without a code.
  if (width == 0.0f || height == 0.0f || depth == 0.0f) return 0;
  Build b;
  if (!start(&b, 8, 6, false)) return 0;
  ZtMatrix* m = ZtModellingStackPush();
  if (!m) return abandon(&b);
  if (!ZtMatrixScale(m, width / 2.0f, height / 2.0f, depth / 2.0f, kZtCombinePreConcat)) return abandon(&b);
  for (int32_t k = 0; k < 8; ++k) {
    float x = (k & 1) ? 1.0f : -1.0f;
    float y = (k & 2) ? 1.0f : -1.0f;
    float z = (k & 4) ? 1.0f : -1.0f;
    if (!vertex(&b, x, y, z)) return abandon(&b);
  }
  ZtModellingStackPop();
  // Faces by corner index k (vertex number k + 1): z = -1, z = +1, y = +1,
  // y = -1, x = -1, x = +1.
  static const int32_t kFaces[6][4] = {{1, 0, 2, 3}, {4, 5, 7, 6}, {2, 6, 7, 3},
                                       {0, 1, 5, 4}, {0, 4, 6, 2}, {5, 1, 3, 7}};
  for (const auto& face : kFaces) {
    const int32_t numbers[4] = {face[0] + 1, face[1] + 1, face[2] + 1, face[3] + 1};
    if (!polygon(&b, 4, numbers, true)) return abandon(&b);
  }
  return finish(&b);
}

int32_t ZtBuildCylinder(float height, float radius1, float radius2, int32_t sides) {
  if (!zt_builder_open_clump()) return 0;
  bool sameSign = (radius1 > 0.0f && radius2 > 0.0f) || (radius1 < 0.0f && radius2 < 0.0f);
  if (sides <= 2 || sides > kZtMeshMaxSides || !sameSign) return range_error();
  Build b;
  if (!start(&b, 2 * sides, sides, true)) return 0;
  ZtMatrix* m = ZtModellingStackPush();
  if (!m) return abandon(&b);
  const float step = 360.0f / static_cast<float>(sides);
  for (int32_t i = 0; i < sides; ++i) {
    if (!vertex(&b, radius1, 0.0f, 0.0f) || !vertex(&b, radius2, height, 0.0f)) return abandon(&b);
    // About +y for positive radii, about -y for negative ones.
    if (!ZtMatrixRotate(ZtModellingMatrix(), 0.0f, radius1, 0.0f, step, kZtCombinePreConcat))
      return abandon(&b);
  }
  ZtModellingStackPop();
  for (int32_t i = 0; i < sides; ++i) {
    int32_t next = (i + 1) % sides;
    const int32_t numbers[4] = {b.numbers[2 * i], b.numbers[2 * next], b.numbers[2 * next + 1],
                                b.numbers[2 * i + 1]};
    if (!polygon(&b, 4, numbers, true)) return abandon(&b);
  }
  return finish(&b);
}

int32_t ZtBuildCone(float height, float radius, int32_t sides) {
  if (!zt_builder_open_clump()) return 0;
  if (sides <= 2 || sides > kZtMeshMaxSides || radius == 0.0f) return range_error();
  Build b;
  if (!start(&b, sides + 1, sides, true)) return 0;
  ZtMatrix* m = ZtModellingStackPush();
  if (!m) return abandon(&b);
  if (!vertex(&b, 0.0f, height, 0.0f)) return abandon(&b);
  const float step = 360.0f / static_cast<float>(sides);
  for (int32_t i = 0; i < sides; ++i) {
    if (!vertex(&b, radius, 0.0f, 0.0f)) return abandon(&b);
    if (!ZtMatrixRotate(ZtModellingMatrix(), 0.0f, radius, 0.0f, step, kZtCombinePreConcat))
      return abandon(&b);
  }
  ZtModellingStackPop();
  for (int32_t i = 0; i < sides; ++i) {
    const int32_t numbers[3] = {b.numbers[0], b.numbers[1 + i], b.numbers[1 + (i + 1) % sides]};
    if (!polygon(&b, 3, numbers, true)) return abandon(&b);
  }
  return finish(&b);
}

int32_t ZtBuildDisc(float y, float radius, int32_t sides) {
  int32_t depth = ZtModellingStackDepth();
  ZtMatrix* m = ZtModellingStackPush();
  if (!m) return 0;
  int32_t built = ZtMatrixTranslate(m, 0.0f, y, 0.0f, kZtCombinePreConcat) != nullptr &&
                  ZtBuildCone(0.0f, radius, sides);
  while (ZtModellingStackDepth() > depth) ZtModellingStackPop();
  return built ? 1 : 0;
}

int32_t ZtBuildSphere(float radius, int32_t n) {
  if (!zt_builder_open_clump()) return 0;
  if (n < 0 || n > kZtMeshMaxDivisions || radius == 0.0f) return range_error();
  if (n == 0) return ZtBuildBlock(radius, radius, radius);
  return octahedral(radius, n, true);
}

int32_t ZtBuildHemisphere(float radius, int32_t n) {
  if (!zt_builder_open_clump()) return 0;
  if (n <= 0 || n > kZtMeshMaxDivisions || radius == 0.0f) return range_error();
  return octahedral(radius, n, false);
}
