// The display device's vertex projection over a frame's worth of model
// vertices, beside a memcpy of the same vertex records. Each round checks
// the projected positions against their exact values.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zt/core/camera.h"
#include "zt/core/matrix.h"
#include "zt/core/vertex.h"
#include "zt/dos/projection.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kVertices = 150 * 300;  // a typical model, 300 per frame

double ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

// Camera-space points on a grid at depth 2 (identity transform): x = i / 64
// and y = j / 64 in 0..2, so x/z x 320 x 65536 is exact.
std::vector<ZtVertex> grid() {
  std::vector<ZtVertex> v(kVertices);
  for (int32_t n = 0; n < kVertices; ++n) {
    v[n] = ZtVertex{};
    v[n].position = {static_cast<float>(n % 129) / 64.0f, static_cast<float>(n / 129 % 129) / 64.0f, 2.0f};
  }
  return v;
}

int64_t expected_sum() {
  int64_t sum = 0;
  for (int32_t n = 0; n < kVertices; ++n) {
    // screenX = (i / 128) x 320 x 65536 = i x 163840; screenY with 200.
    sum += int64_t{n % 129} * 163840 + int64_t{n / 129 % 129} * 102400;
  }
  return sum;
}

void run(benchmark::State& state, int32_t mode) {
  ZtCamera camera{};
  camera.projection = kZtProjectionPerspective;
  camera.viewportWidthFixed = 320.0f * 65536.0f;
  camera.viewportHeightFixed = 200.0f * 65536.0f;
  camera.nearClip = 0.05f;
  camera.farClip = 100.0f;
  float range[2] = {0.05f, 100.0f};
  zt_depth_range_set(&camera, range);
  ZtMatrix transform;
  zt_matrix_set_identity(&transform);
  std::vector<ZtVertex> vertices = grid();
  std::vector<ZtVertex> copy(vertices.size());
  const int64_t want = expected_sum();
  double project_ns = 0, memcpy_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    zt_vertices_project(vertices.data(), kVertices, &transform, &camera, mode);
    auto t1 = Clock::now();
    std::memcpy(copy.data(), vertices.data(), vertices.size() * sizeof(ZtVertex));
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(copy.data());
    project_ns += ns(t0, t1);
    memcpy_ns += ns(t1, t2);
    int64_t sum = 0;
    for (const ZtVertex& v : vertices) sum += int64_t{v.screenX} + v.screenY;
    if (sum != want) state.SkipWithError("projection wrote the wrong screen positions");
  }
  double n = static_cast<double>(state.iterations()) * kVertices;
  state.counters["project_ns_per_vertex"] = project_ns / n;
  state.counters["memcpy_ns_per_vertex"] = memcpy_ns / n;
  state.counters["project_over_memcpy"] = memcpy_ns > 0 ? project_ns / memcpy_ns : 0;
}

void BM_ProjectAllInsideOverMemcpy(benchmark::State& state) { run(state, kZtProjectInside); }
void BM_ProjectWithOutcodesOverMemcpy(benchmark::State& state) { run(state, kZtProjectClipped); }

BENCHMARK(BM_ProjectAllInsideOverMemcpy);
BENCHMARK(BM_ProjectWithOutcodesOverMemcpy);

}  // namespace
