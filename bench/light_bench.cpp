// The lighting kernels: one clump of 10000 triangles over 5151 vertices,
// lit by one directional and two point lights, relit at every round with
// facet and with vertex lighting, at depth 8 (one shade word) and in RGB.
// Each figure is printed beside a memcpy of the element records the kernel
// walks, timed in the same loop, and every round's shades must hash to the
// first round's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "zt/core/clump.h"
#include "zt/core/device.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/vertex.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kColumns = 100;
constexpr int32_t kRows = 50;

// A gently rolling grid, so that normals and light factors vary.
ZtClump* make_grid() {
  const int32_t vertices = (kColumns + 1) * (kRows + 1);
  ZtClump* clump = ZtClumpCreate(vertices, 2 * kColumns * kRows);
  for (int32_t r = 0; r <= kRows; ++r)
    for (int32_t c = 0; c <= kColumns; ++c)
      ZtClumpAddVertex(clump, static_cast<float>(c), static_cast<float>(r),
                       0.5f * std::sin(0.3f * static_cast<float>(c)) * std::cos(0.2f * static_cast<float>(r)));
  for (int32_t r = 0; r < kRows; ++r) {
    for (int32_t c = 0; c < kColumns; ++c) {
      int32_t a = r * (kColumns + 1) + c + 1;
      int32_t b = a + 1;
      int32_t d = a + kColumns + 1;
      const int32_t t1[3] = {a, b, d + 1};
      const int32_t t2[3] = {a, d + 1, d};
      ZtClumpAddPolygon(clump, 3, t1);
      ZtClumpAddPolygon(clump, 3, t2);
    }
  }
  ZtMaterialSetSurface(ZtPolygonGetMaterial(ZtClumpGetPolygon(clump, 1)), 0.2f, 0.6f, 0.4f);
  return clump;
}

uint64_t shade_hash(const ZtClump* clump, bool vertices, int32_t words) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](int32_t v) { h = (h ^ static_cast<uint32_t>(v)) * 1099511628211ull; };
  if (vertices) {
    for (int32_t i = kZtVertexCorners; i < clump->vertices->count; ++i)
      for (int32_t w = 0; w < words; ++w) mix(clump->vertices->entries[i].shade[w]);
  } else {
    for (int32_t i = 0; i < clump->drawPolygons->count; ++i)
      for (int32_t w = 0; w < words; ++w) mix(static_cast<ZtPolygon*>(clump->drawPolygons->entries[i])->shade[w]);
  }
  return h;
}

// args: 0 facet / 1 vertex, device depth.
void BM_RelightOverMemcpy(benchmark::State& state) {
  BenchLibrary library;
  const bool vertexLit = state.range(0) == 1;
  const int32_t depth = static_cast<int32_t>(state.range(1));
  zt_globals->device.depth = depth;
  ZtClump* clump = make_grid();
  clump->lightSampling = vertexLit ? kZtLightVertex : kZtLightFacet;
  ZtLight* sun = ZtLightCreate(kZtLightDirectional, 0.3f, -0.2f, -1.0f, 0.8f);
  ZtLight* lamp1 = ZtLightCreate(kZtLightPoint, 20.0f, 10.0f, 4.0f, 1.0f);
  ZtLight* lamp2 = ZtLightCreate(kZtLightPoint, 70.0f, 40.0f, 6.0f, 1.0f);
  ZtLightSetRadius(lamp1, 8.0f);
  ZtLightSetRadius(lamp2, 12.0f);
  ZtLightSetColor(lamp2, 1.0f, 0.5f, 0.25f);

  const int32_t elements = vertexLit ? clump->vertices->count - kZtVertexCorners : clump->drawPolygons->count;
  // The bytes the kernel reads per element: a vertex record, or a triangle
  // record and its material.
  const size_t bytes = static_cast<size_t>(elements) *
                       (vertexLit ? sizeof(ZtVertex) : zt_polygon_record_size(3) + sizeof(ZtMaterial));
  std::vector<unsigned char> from(bytes, 1), to(bytes);
  const int32_t words = depth == 8 ? 1 : 3;

  clump->relightNow = 1;
  clump->lightStamp = 0;
  zt_clump_relight(clump);
  const uint64_t expected = shade_hash(clump, vertexLit, words);
  double light_ns = 0, memcpy_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    clump->relightNow = 1;
    clump->lightStamp = 0;  // due and stale: the kernels run
    zt_clump_relight(clump);
    auto t1 = Clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    auto t2 = Clock::now();
    light_ns += bench_ns(t0, t1);
    memcpy_ns += bench_ns(t1, t2);
    if (shade_hash(clump, vertexLit, words) != expected) state.SkipWithError("shades changed between rounds");
  }
  double n = static_cast<double>(state.iterations()) * elements;
  state.counters["light_ns_per_element"] = light_ns / n;
  state.counters["memcpy_ns_per_element"] = memcpy_ns / n;
  state.counters["light_over_memcpy"] = memcpy_ns > 0 ? light_ns / memcpy_ns : 0;
  ZtLightDestroy(sun);
  ZtLightDestroy(lamp1);
  ZtLightDestroy(lamp2);
  ZtClumpDestroy(clump);
  zt_globals->device.depth = 8;
}
BENCHMARK(BM_RelightOverMemcpy)
    ->ArgNames({"vertex", "depth"})
    ->Args({0, 8})
    ->Args({0, 16})
    ->Args({1, 8})
    ->Args({1, 16});

}  // namespace
