// The boss of each variant (the ground ones with their turrets firing), the
// lightning bolt reshaped every frame and ten waterfall records, updated for
// 10,000 frames at dt 1.0 over a flat world with eight live craft: the mean
// and 99th-percentile time per frame beside a plain loop that moves the same
// records along their forward rows, and a hash of the boss's state at the
// end (the same in every build for the fixed seed).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "game/core/game_frame.h"
#include "game/core/objects.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/boss.h"
#include "game/creatures/lightning.h"
#include "game/creatures/turret.h"
#include "game/creatures/waterfall.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "zt/core/matrix.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kFrames = 10000;

struct BossWorld {
  BenchLibrary library;
  BossWorld() {
    for (MapCell& cell : world_grid) cell.height = 1.0f;
    obj_pools_init_all();
    obj_pools_reset_all();
    level_reset();
    session.player_count = kPlayerCount;
    session.screen_state = kStateGame;
    game_clock.dt = 1.0f;
    for (int32_t i = 0; i < kPlayerCount; ++i) {
      PlayerCraft& p = player_pool[i];
      ZtMatrixTranslate(p.frame, 20.0f + 3.0f * static_cast<float>(i), 2.0f, 30.0f, kZtCombineReplace);
      p.state = 1;
      obj_relink_cell(&p);
    }
  }
  ~BossWorld() { obj_pools_destroy_all(); }
};

BossWorld& world() {
  static BossWorld w;
  return w;
}

uint32_t fnv(uint32_t h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

void BM_BossOverPlain(benchmark::State& state) {
  world();
  const int32_t variant = static_cast<int32_t>(state.range(0));
  Boss* boss = &boss_pool[0];
  Lightning* bolt = &lightning_pool[0];
  std::vector<double> frame_ns;
  frame_ns.reserve(kFrames);
  double plain_ns = 0;
  uint32_t hash = 2166136261u;
  for (auto _ : state) {
    random_seed(1234u);
    game_clock.clock = 0.0;
    if (boss->state) boss->handlers.set_state(boss, 0);
    boss->handlers.reset(boss);
    ZtMatrixTranslate(boss->frame, 10.0f, 1.0f, 10.0f, kZtCombineReplace);
    boss->variant = variant;
    boss->handlers.set_mode(boss, 0, 1);
    frame_ns.clear();
    for (int32_t f = 0; f < kFrames; ++f) {
      auto t0 = Clock::now();
      game_clock.clock += 1.0;
      if (bolt->state == 0) {
        bolt->strike_x = 12.0f;
        bolt->strike_z = 14.0f;
        bolt->handlers.set_state(bolt, 1);
      }
      boss->handlers.update(boss);
      bolt->handlers.update(bolt);
      for (Waterfall& w : waterfall_pool) w.handlers.update(&w);
      auto t1 = Clock::now();
      frame_ns.push_back(bench_ns(t0, t1));
      // Shots are not flown here: their records go back to the pool.
      for (Projectile& p : projectile_pool)
        if (p.state != 0) p.handlers.set_state(&p, 0);
    }
    // The plain loop: the same records moved along their forward rows.
    GameObject* records[] = {boss, bolt};
    auto t2 = Clock::now();
    float sum = 0;
    for (int32_t f = 0; f < kFrames; ++f)
      for (GameObject* o : records) {
        ZtMatrix* m = o->frame;
        ZtVector p{m->pos[0] + m->at[0] * o->speed, m->pos[1], m->pos[2] + m->at[2] * o->speed};
        world_wrap_position(&p);
        sum += p.x;
      }
    auto t3 = Clock::now();
    benchmark::DoNotOptimize(sum);
    plain_ns += bench_ns(t2, t3);
    hash = fnv(hash, boss->frame->pos, sizeof(float) * 3);
    hash = fnv(hash, &boss->state, 4);
    hash = fnv(hash, &boss->shot_count, 4);
    if (boss->turret) hash = fnv(hash, &boss->turret->shot_count, 4);
  }
  std::vector<double> sorted = frame_ns;
  std::sort(sorted.begin(), sorted.end());
  double mean = 0;
  for (double v : frame_ns) mean += v;
  mean /= static_cast<double>(frame_ns.size());
  const double plain = plain_ns / (static_cast<double>(state.iterations()) * kFrames);
  state.counters["mean_ns_per_frame"] = mean;
  state.counters["p99_ns_per_frame"] = sorted[sorted.size() * 99 / 100];
  state.counters["plain_ns_per_frame"] = plain;
  state.counters["ratio"] = mean / plain;
  char label[32];
  std::snprintf(label, sizeof label, "state hash %08X", hash);
  state.SetLabel(label);
  if (boss->state) boss->handlers.set_state(boss, 0);
  if (bolt->state) bolt->handlers.set_state(bolt, 0);
}
BENCHMARK(BM_BossOverPlain)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
