// The per-frame vertex paths: the animation copy of ZtClumpSetVertexPositions
// beside a memcpy of the same position bytes, and colour changes through
// polygons (copy on write, private after the first) beside the same changes
// made on the material directly. Each figure is printed with its baseline
// from the same loop, and every round checks its output.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "zt/core/clump.h"
#include "zt/core/device.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/vertex.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kVertices = 150;  // a typical animated model
constexpr int32_t kModels = 300;    // models animated per frame
constexpr int32_t kPolygons = 500;

// A frame of positions: vertex i of frame f.
void fill_frame(float (*frame)[3], int32_t f) {
  for (int32_t i = 0; i < kVertices; ++i) {
    frame[i][0] = static_cast<float>(i + f);
    frame[i][1] = static_cast<float>(i * 2);
    frame[i][2] = static_cast<float>(f);
  }
}

double position_sum(ZtClump* clump) {
  double sum = 0;
  for (int32_t i = 1; i <= kVertices; ++i) {
    const ZtVertex* v = ZtClumpGetVertexPtr(clump, i);
    sum += v->position.x + v->position.y + v->position.z;
  }
  return sum;
}

void BM_SetVertexPositionsOverMemcpy(benchmark::State& state) {
  BenchLibrary library;
  std::vector<ZtClump*> models;
  for (int32_t m = 0; m < kModels; ++m) {
    ZtClump* c = ZtClumpCreate(kVertices, 0);
    for (int32_t i = 0; i < kVertices; ++i) ZtClumpAddVertex(c, 0, 0, 0);
    models.push_back(c);
  }
  static float frames[2][kVertices][3];
  fill_frame(frames[0], 0);
  fill_frame(frames[1], 1);
  std::vector<float> flat(static_cast<size_t>(kModels) * kVertices * 3);
  double copy_ns = 0, memcpy_ns = 0;
  int32_t f = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (ZtClump* c : models) ZtClumpSetVertexPositions(c, 0, frames[f], kVertices);
    auto t1 = Clock::now();
    for (int32_t m = 0; m < kModels; ++m) {
      std::memcpy(&flat[static_cast<size_t>(m) * kVertices * 3], frames[f], sizeof frames[f]);
    }
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(flat.data());
    copy_ns += bench_ns(t0, t1);
    memcpy_ns += bench_ns(t1, t2);
    // Frame f puts sum(i + f + 2i + f) = 3 * sum(i) + 2 * f * n into each model.
    const double expected = 3.0 * kVertices * (kVertices - 1) / 2 + 2.0 * f * kVertices;
    if (position_sum(models[static_cast<size_t>(f) * (kModels - 1)]) != expected) {
      state.SkipWithError("animation copy wrote the wrong positions");
    }
    f ^= 1;
  }
  double vertices = static_cast<double>(state.iterations()) * kModels * kVertices;
  state.counters["copy_ns_per_vertex"] = copy_ns / vertices;
  state.counters["memcpy_ns_per_vertex"] = memcpy_ns / vertices;
  state.counters["copy_over_memcpy"] = memcpy_ns > 0 ? copy_ns / memcpy_ns : 0;
  for (ZtClump* c : models) ZtClumpDestroy(c);
}
BENCHMARK(BM_SetVertexPositionsOverMemcpy);

void BM_PolygonSetColorOverMaterialSetColor(benchmark::State& state) {
  BenchLibrary library;
  ZtClump* clump = ZtClumpCreate(kPolygons + 2, kPolygons);
  for (int32_t i = 0; i < kPolygons + 2; ++i) {
    ZtClumpAddVertex(clump, static_cast<float>(i), static_cast<float>(i % 2), 0);
  }
  std::vector<ZtPolygon*> polygons;
  for (int32_t i = 1; i <= kPolygons; ++i) {
    const int32_t n[3] = {i, i + 1, i + 2};
    polygons.push_back(ZtClumpAddPolygon(clump, 3, n));
  }
  ZtMaterial* material = ZtMaterialCreate();
  ZtFreeList* pool = zt_freelist_find("materiallist");
  int32_t materials = -1;
  double polygon_ns = 0, material_ns = 0;
  int32_t frame = 0;
  for (auto _ : state) {
    float c = static_cast<float>(frame % 256) / 256.0f;
    auto t0 = Clock::now();
    for (ZtPolygon* p : polygons) ZtPolygonSetColor(p, c, 0.5f, 1.0f - c);
    auto t1 = Clock::now();
    for (int32_t i = 0; i < kPolygons; ++i) ZtMaterialSetColor(material, c, 0.5f, 1.0f - c);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(material->colour);
    polygon_ns += bench_ns(t0, t1);
    material_ns += bench_ns(t1, t2);
    // After the first frame every polygon owns its material: no growth.
    if (frame == 0) materials = pool->inUse;
    if (pool->inUse != materials) state.SkipWithError("copy on write keeps making materials");
    if (polygons.back()->material->colour != material->colour) state.SkipWithError("colours differ");
    ++frame;
  }
  double calls = static_cast<double>(state.iterations()) * kPolygons;
  state.counters["polygon_ns_per_call"] = polygon_ns / calls;
  state.counters["material_ns_per_call"] = material_ns / calls;
  state.counters["polygon_over_material"] = material_ns > 0 ? polygon_ns / material_ns : 0;
  ZtMaterialDestroy(material);
  ZtClumpDestroy(clump);
}
BENCHMARK(BM_PolygonSetColorOverMaterialSetColor);

}  // namespace
