// The particle cloud: 256 live particles aged and drawn into a 640 x 400
// raster at 8 and 16 bits per pixel, beside a plain loop storing the same
// pixels (the same blocks, precomputed). Rounds alternate; the two frames'
// sums are compared at the end, so the pixels agree.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "game/core/startup.h"
#include "game/objects/particle_cloud.h"
#include "zt/core/clump.h"
#include "zt/core/vertex.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kWidth = 640, kHeight = 400;

// One square for the plain loop: x and y are its top left corner, already moved for the 3-pixel
// size, and size is both its width and its height.
struct Block {
  int32_t x, y, size;
  int32_t colour;
};

// library is the first member, so it is constructed before the constructor body calls any particle
// code.
struct BenchCloud {
  BenchLibrary library;
  uint32_t owner[8] = {};
  std::vector<Block> blocks;
  BenchCloud() {
    particles_cloud_build();
    ZtVector p{0, 0, 0};
    particles_spawn(owner, &p, kParticleCount, kParticleBurst, 7);
    // The clump holds the address of owner, the same pointer run() hands to particles_update, so
    // the array must live as long as the cloud.
    ZtClumpSetUserData(particle_cloud.clump, reinterpret_cast<ZtUserData>(owner));
    for (int32_t k = 0; k < kParticleCount; ++k) {
      // Vertices are fetched from index 1, while colour and the loop count from 0.
      ZtVertex* v = ZtClumpGetVertexPtr(particle_cloud.clump, k + 1);
      // x stays in 3 to 636 and y in 3 to 396, so even a 3-pixel block around the point lies
      // inside the raster.
      int32_t x = 3 + (k * 37) % (kWidth - 6), y = 3 + (k * 53) % (kHeight - 6);
      float depth = 0.1f + 0.2f * static_cast<float>(k % 5);  // every block size
      v->screenX = x << 16;
      v->screenY = y << 16;
      v->cameraPosition.z = depth;
      v->flags = 0;
      particle_cloud.colour[k] = 1 + k % 200;
      // The depths 0.1, 0.3, 0.5, 0.7 and 0.9 give s near 0.375, 1.125, 1.875, 2.625 and 3.375,
      // hence sizes 3, 2, 2, 1 and 1.
      float s = depth * 3.75f;
      int32_t size = s > 2.0f ? 1 : s <= 1.0f ? 3 : 2;
      blocks.push_back({size == 3 ? x - 1 : x, size == 3 ? y - 1 : y, size, particle_cloud.colour[k]});
    }
  }
};

BenchCloud& cloud() {
  static BenchCloud c;
  return c;
}

template <typename Pixel>
void plain(std::vector<Pixel>& frame, const std::vector<Block>& blocks) {
  // Blocks are stored in particle order, so where two overlap the later colour stays.
  for (const Block& b : blocks)
    for (int32_t j = 0; j < b.size; ++j)
      for (int32_t i = 0; i < b.size; ++i) frame[(b.y + j) * kWidth + b.x + i] = static_cast<Pixel>(b.colour);
}

template <typename Pixel>
uint64_t sum_of(const std::vector<Pixel>& frame) {
  uint64_t sum = 0;
  for (Pixel p : frame) sum += p;
  return sum;
}

template <typename Pixel>
void run(benchmark::State& state) {
  BenchCloud& c = cloud();
  // Neither frame is cleared between rounds, as each round stores the same pixels again.
  std::vector<Pixel> a(kWidth * kHeight, 0), b(kWidth * kHeight, 0);
  double a_ns = 0, b_ns = 0;
  game_clock.dt = 0.0f;  // ageing without dying: every round draws 256
  for (auto _ : state) {
    auto t0 = Clock::now();
    particles_update(c.owner, 0.0f);
    particles_draw_into(particle_cloud.clump, a.data(), kWidth, kWidth, kHeight, sizeof(Pixel));
    auto t1 = Clock::now();
    plain(b, c.blocks);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    a_ns += bench_ns(t0, t1);
    b_ns += bench_ns(t1, t2);
  }
  if (sum_of(a) != sum_of(b)) state.SkipWithError("pixels differ from the plain loop");
  state.counters["ratio"] = a_ns / b_ns;
}

void BM_Particles8OverPlain(benchmark::State& state) { run<uint8_t>(state); }
void BM_Particles16OverPlain(benchmark::State& state) { run<uint16_t>(state); }
BENCHMARK(BM_Particles8OverPlain)->Iterations(2000);
BENCHMARK(BM_Particles16OverPlain)->Iterations(2000);

}  // namespace
