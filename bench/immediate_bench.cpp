// Immediate-mode terrain: 8,192 world-space triangles of a 64 x 64 height
// grid seen from above by a 320 x 200 perspective camera, drawn through
// counting renderers. The whole grid lies in view; every fifth triangle has
// one corner pulled out across the left, the right or the near plane, so
// that a fifth of them straddle (the clip chain runs for those), as the
// cells under the edges of the game's view do. A second run keeps every
// triangle inside. The baseline, in the same loop, is the
// part no immediate draw can skip: the device's projection of the same three
// corners per triangle. Each frame checks the renderer call count and a sum
// of what the renderers received against the first frame, and that the heap
// in use did not change.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "zt/core/camera.h"
#include "zt/core/device.h"
#include "zt/core/immediate.h"
#include "zt/core/library.h"
#include "zt/core/polygon.h"
#include "zt/core/raster.h"
#include "zt/core/vertex.h"
#include "zt/dos/projection.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kCells = 64;
constexpr int32_t kTriangles = kCells * kCells * 2;

int64_t g_calls = 0;
int64_t g_sum = 0;

int32_t count_polygon(ZtPolygon* polygon, int32_t side) {
  ++g_calls;
  int64_t s = side + polygon->vertexCount;
  for (int32_t i = 0; i < polygon->vertexCount; ++i) s += polygon->vertices[i]->screenX ^ polygon->vertices[i]->screenY;
  g_sum += s;
  return 0;
}

void clear_nothing(const ZtRect*) {}

double ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

float height(int32_t i, int32_t j) {
  return 0.4f * std::sin(static_cast<float>(i) * 0.35f) + 0.3f * std::cos(static_cast<float>(j) * 0.27f);
}

struct Terrain {
  ZtDevice* device = nullptr;
  ZtRaster* raster = nullptr;
  ZtCamera* camera = nullptr;
  std::vector<ZtVector> corners;  // three per triangle

  explicit Terrain(bool straddle) {
    ZtLibraryOpen();
    device = ZtDeviceLoad("NullDevice", nullptr);
    if (device) ZtDeviceOpen(device, nullptr);
    ZtDevice& d = zt_globals->device;
    d.verticesProject = zt_vertices_project;
    d.depthClearRect = clear_nothing;
    for (int32_t t = 0; t < kZtRenderTypeCount; ++t) d.renderers[t] = d.depthRenderers[t] = count_polygon;
    raster = ZtRasterCreate(320, 200);
    camera = ZtCameraCreate(320, 200, raster);
    ZtCameraSetViewport(camera, 0, 0, 320, 200);
    ZtCameraSetNearClip(camera, 1.0f);
    ZtCameraSetFarClip(camera, 200.0f);
    ZtCameraSetViewWindow(camera, 1.0f, 0.625f);
    // High over the grid's middle, looking down at it.
    ZtCameraSetPosition(camera, 32.0f, 110.0f, -26.0f);
    ZtCameraPointAt(camera, 32.0f, 0.0f, -32.0f);
    for (int32_t j = 0; j < kCells; ++j) {
      for (int32_t i = 0; i < kCells; ++i) {
        auto p = [&](int32_t a, int32_t b) {
          return ZtVector{static_cast<float>(a), height(a, b), -static_cast<float>(b)};
        };
        // Two triangles per cell, wound to face upwards.
        corners.push_back(p(i, j));
        corners.push_back(p(i + 1, j));
        corners.push_back(p(i + 1, j + 1));
        corners.push_back(p(i, j));
        corners.push_back(p(i + 1, j + 1));
        corners.push_back(p(i, j + 1));
      }
    }
    // Every fifth triangle reaches out of the view volume by one corner:
    // beyond the left plane, beyond the right plane, or in front of the
    // near plane (just under the eye).
    for (int32_t k = 0; straddle && k < kTriangles; k += 5) {
      ZtVector& corner = corners[static_cast<size_t>(k) * 3 + 2];
      switch ((k / 5) % 3) {
        case 0: corner.x = -80.0f; break;
        case 1: corner.x = 144.0f; break;
        default: corner = ZtVector{32.0f, 109.5f, -26.2f}; break;
      }
    }
  }
  ~Terrain() {
    if (camera) ZtCameraDestroy(camera);
    if (raster) ZtRasterDestroy(raster);
    if (device) {
      ZtDeviceClose(device);
      ZtDeviceRelease(device);
    }
    ZtLibraryClose();
  }
};

// One frame of terrain in immediate mode, as the game's view draws it.
void draw_terrain(Terrain& terrain, ZtImmTriangle* t) {
  ZtImmBegin(nullptr);
  const ZtVector* c = terrain.corners.data();
  for (int32_t k = 0; k < kTriangles; ++k, c += 3) {
    for (int32_t i = 0; i < 3; ++i) {
      t->vertices[i].position = c[i];
      t->vertices[i].shade[0] = (k & 15) << 16;
    }
    t->vertices[0].u = t->vertices[0].v = 0x100;
    t->vertices[1].u = t->vertices[1].v = 0xFF00;
    t->vertices[2].u = 0xFF00;
    t->vertices[2].v = 0x100;
    ZtImmTriangleRender(t);
  }
  ZtImmEnd();
}

// The baseline: the same corners projected in the same groups of three.
int64_t project_only(Terrain& terrain, ZtVertex* v) {
  const ZtDevice& d = zt_globals->device;
  const ZtVector* c = terrain.corners.data();
  int64_t inside = 0;
  for (int32_t k = 0; k < kTriangles; ++k, c += 3) {
    for (int32_t i = 0; i < 3; ++i) v[i].position = c[i];
    d.verticesProject(v, 3, &terrain.camera->viewMatrix, terrain.camera, kZtProjectClipped);
    inside += (v[0].flags | v[1].flags | v[2].flags) & kZtOutcodeMask ? 0 : 1;
  }
  return inside;
}

// Argument 1: a fifth of the triangles straddle; 0: every triangle inside
// (the figure without the clip chain).
void BM_ImmediateTerrainOverProjection(benchmark::State& state) {
  Terrain terrain(state.range(0) != 0);
  ZtCamera* camera = terrain.camera;
  ZtImmTriangle t;
  ZtImmTriangleInit(&t);
  ZtVertex scratch[3] = {};

  // Where the triangles lie: wholly inside, straddling, or rejected.
  ZtCameraBeginUpdate(camera);
  ZtImmBegin(nullptr);
  int32_t inside = 0, straddling = 0, rejected = 0;
  const ZtVector* c = terrain.corners.data();
  for (int32_t k = 0; k < kTriangles; ++k, c += 3) {
    for (int32_t i = 0; i < 3; ++i) scratch[i].position = c[i];
    zt_globals->device.verticesProject(scratch, 3, &camera->viewMatrix, camera, kZtProjectClipped);
    uint8_t all = scratch[0].flags & scratch[1].flags & scratch[2].flags & kZtOutcodeMask;
    uint8_t any = (scratch[0].flags | scratch[1].flags | scratch[2].flags) & kZtOutcodeMask;
    if (all)
      ++rejected;
    else if (any)
      ++straddling;
    else
      ++inside;
  }
  ZtCameraEndUpdate(camera);

  int64_t calls = -1, sum = 0;
  double imm_ns = 0, project_ns = 0;
  for (auto _ : state) {
    ZtCameraBeginUpdate(camera);
    g_calls = 0;
    g_sum = 0;
    size_t heap = mallinfo2().uordblks;
    auto t0 = Clock::now();
    draw_terrain(terrain, &t);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(project_only(terrain, scratch));
    auto t2 = Clock::now();
    if (mallinfo2().uordblks != heap) state.SkipWithError("immediate drawing used the heap");
    ZtCameraEndUpdate(camera);
    imm_ns += ns(t0, t1);
    project_ns += ns(t1, t2);
    if (calls < 0) {
      calls = g_calls;
      sum = g_sum;
    }
    if (g_calls != calls || g_sum != sum || calls == 0) state.SkipWithError("renderers received a different frame");
  }
  double triangles = static_cast<double>(state.iterations()) * kTriangles;
  state.counters["imm_ns_per_triangle"] = imm_ns / triangles;
  state.counters["project_ns_per_triangle"] = project_ns / triangles;
  state.counters["imm_over_project"] = project_ns > 0 ? imm_ns / project_ns : 0;
  state.counters["renderer_calls"] = static_cast<double>(calls);
  state.counters["straddling_pct"] = 100.0 * straddling / kTriangles;
  state.counters["inside_pct"] = 100.0 * inside / kTriangles;
  state.counters["rejected_pct"] = 100.0 * rejected / kTriangles;
}
BENCHMARK(BM_ImmediateTerrainOverProjection)->Arg(1)->Arg(0);

}  // namespace
