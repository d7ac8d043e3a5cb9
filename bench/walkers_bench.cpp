// The walkers' per-frame cost: 18 spiders (one pack) and 15 lizards walking
// a 30-node city for 10,000 frames, in ns per record update, beside a plain
// loop that moves the same records along their forward rows; and the corner
// steering per call beside normalising the same headings.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/lizard.h"
#include "game/creatures/path_corner.h"
#include "game/creatures/spider.h"
#include "zt/core/matrix.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kFrames = 10000;

// A flat world with one city of 30 nodes on a 6 x 5 grid 1.5 units apart,
// each node linked to its grid neighbours; every spider of one pack and
// every lizard placed in it.
struct WalkerWorld {
  BenchLibrary library;
  WalkerWorld() {
    for (MapCell& cell : world_grid) cell.height = 1.0f;
    obj_pools_init_all();
    obj_pools_reset_all();
    level_reset();
    session.player_count = 1;
    session.screen_state = kStateGame;
    game_clock.dt = 1.0f;
    game_clock.clock = 0.0;
    City& city = level_cities[0];
    city = City{};
    city.node_count = 30;
    for (int32_t i = 0; i < 30; ++i) {
      CityNode& n = city.nodes[i];
      n.x = 20.0f + 1.5f * static_cast<float>(i % 6);
      n.z = 20.0f + 1.5f * static_cast<float>(i / 6);
      n.y = 1.0f;
      int32_t k = 0;
      if (i % 6 > 0) n.neighbour[k++] = &city.nodes[i - 1];
      if (i % 6 < 5) n.neighbour[k++] = &city.nodes[i + 1];
      if (i >= 6) n.neighbour[k++] = &city.nodes[i - 6];
      if (i < 24) n.neighbour[k++] = &city.nodes[i + 6];
    }
    city_routes_build(&city);
    for (int32_t r = 18; r <= 29; ++r)
      for (int32_t c = 18; c <= 29; ++c) world_cell(r, c)->flags = 1;
    SpiderPack& pack = level_spider_packs[0];
    pack = SpiderPack{};
    pack.regroup_time = 60.0f;
    pack.path.count = 2;
    pack.path.points[0][0] = 20.0f, pack.path.points[0][1] = 1.0f, pack.path.points[0][2] = 20.0f;
    pack.path.points[1][0] = 27.5f, pack.path.points[1][1] = 1.0f, pack.path.points[1][2] = 26.0f;
    for (int32_t i = 0; i < kSpiderPoolSize; ++i) {
      Spider& s = spider_pool[i];
      s.pack = &pack;
      ZtMatrixTranslate(s.frame, 21.0f + 0.3f * static_cast<float>(i % 6), 1.0f, 24.0f + 0.3f * static_cast<float>(i / 6),
                        kZtCombineReplace);
      obj_relink_cell(&s);
      spider_set_mode(&s, 0, 1);
    }
    for (int32_t i = 0; i < kLizardPoolSize; ++i) {
      Lizard& l = lizard_pool[i];
      l.goal = {20.5f + 0.5f * static_cast<float>(i), 0.5f, 27.0f};
      lizard_set_mode(&l, 0, 1);
    }
  }
};

WalkerWorld& world() {
  static WalkerWorld w;
  return w;
}

void BM_WalkersOverPlain(benchmark::State& state) {
  WalkerWorld& w = world();
  (void)w;
  std::vector<GameObject*> records;
  for (Spider& s : spider_pool) records.push_back(&s);
  for (Lizard& l : lizard_pool) records.push_back(&l);
  double walk_ns = 0, plain_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int32_t f = 0; f < kFrames; ++f) {
      game_clock.clock += 1.0;
      for (GameObject* o : records) o->handlers.update(o);
    }
    auto t1 = Clock::now();
    // The plain loop: the same records moved along their forward rows and
    // wrapped, as a walker's cheapest frame would.
    float sum = 0;
    for (int32_t f = 0; f < kFrames; ++f)
      for (GameObject* o : records) {
        ZtMatrix* m = o->frame;
        ZtVector p{m->pos[0] + m->at[0] * o->speed, m->pos[1], m->pos[2] + m->at[2] * o->speed};
        world_wrap_position(&p);
        m->pos[0] = p.x, m->pos[2] = p.z;
        sum += p.x;
      }
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(sum);
    walk_ns += bench_ns(t0, t1);
    plain_ns += bench_ns(t1, t2);
  }
  double n = static_cast<double>(state.iterations()) * kFrames * static_cast<double>(records.size());
  state.counters["ns_per_update"] = walk_ns / n;
  state.counters["plain_ns_per_update"] = plain_ns / n;
  state.counters["ratio"] = walk_ns / plain_ns;
  int32_t live = 0;
  for (GameObject* o : records) live += obj_state(o) != 0;
  state.counters["live"] = live;
}
BENCHMARK(BM_WalkersOverPlain)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CornerHeadingOverNormalise(benchmark::State& state) {
  constexpr int32_t kCalls = 1000000;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(-0.3f, 0.3f);
  std::vector<ZtVector> positions(1024);
  for (ZtVector& p : positions) p = {unit(rng), 0.0f, 1.0f + unit(rng)};
  const ZtVector a{0, 0, 0}, b{0, 0, 1}, p{1, 0, 1.2f};
  PathCorner c{};
  path_corner_setup(&c, &a, &b, kPathCornerRadius, &p);
  double corner_ns = 0, plain_ns = 0;
  for (auto _ : state) {
    float f[3] = {0.0f, 0.0f, 1.0f}, sum = 0;
    auto t0 = Clock::now();
    for (int32_t i = 0; i < kCalls; ++i) {
      path_corner_heading(&c, &positions[i & 1023], f, &a, &b, &p);
      sum += f[0];
    }
    auto t1 = Clock::now();
    // The plain loop: the heading to the node, normalised with y kept.
    for (int32_t i = 0; i < kCalls; ++i) {
      const ZtVector& q = positions[i & 1023];
      float hx = b.x - q.x, hz = b.z - q.z;
      float m = std::sqrt((1.0f - f[1] * f[1]) / (hx * hx + hz * hz));
      f[0] = hx * m, f[2] = hz * m;
      sum += f[0];
    }
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(sum);
    corner_ns += bench_ns(t0, t1);
    plain_ns += bench_ns(t1, t2);
  }
  double n = static_cast<double>(state.iterations()) * kCalls;
  state.counters["ns_per_call"] = corner_ns / n;
  state.counters["plain_ns_per_call"] = plain_ns / n;
  state.counters["ratio"] = corner_ns / plain_ns;
}
BENCHMARK(BM_CornerHeadingOverNormalise)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
