// Structures: a host frame of 110 placed structures (20 field turrets and 5
// base guns tracking a craft that circles among them, the rest buildings)
// updated for 10,000 frames, in ns per record update, beside a plain loop
// over the same records that turns each one's frame toward the craft.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "bench/bench_support.h"
#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "zt/core/matrix.h"

namespace {

using Clock = std::chrono::steady_clock;

// At 0.01 radian a frame this takes the craft round its circle almost 16 times.
constexpr int32_t kFrames = 10000;

// Fills the global pools, session, clock and level parameters with a fixed scene. The library
// member is built before the constructor body runs, so it is in place for the pool and matrix
// calls.
struct StructureWorld {
  BenchLibrary library;
  StructureWorld() {
    for (MapCell& cell : world_grid) cell.height = 0.5f;
    obj_pools_init_all();
    obj_pools_reset_all();
    level_reset();
    session.player_count = 1;
    session.current_level = 1;
    game_clock.dt = 1.0f;
    game_clock.clock = 0.0;
    level_params.turret_turn_rate1 = 0.2f;
    level_params.turret_turn_rate2 = 0.1f;
    level_params.turret_shoot_interval1 = 36;
    level_params.turret_shoot_interval2 = 48;
    level_params.gate_exhausted_time = -1.0f;
    PlayerCraft& craft = player_pool[0];
    ZtMatrixTranslate(craft.frame, 32.0f, 1.0f, 32.0f, kZtCombineReplace);
    craft.state = kCraftFlying;
    craft.speed = 0.05f;
    for (int32_t i = 0; i < kStructurePoolSize; ++i) {
      Structure& s = structure_pool[i];
      // Lays the records out in rows of 11, 0.8 apart: record 24 is in column 2 of row 2, at x = z
      // = 29.6.
      float x = 28.0f + static_cast<float>(i % 11) * 0.8f, z = 28.0f + static_cast<float>(i / 11) * 0.8f;
      s.type = i < 25 ? kTypeTurret : kTypeBuilding;
      // Among the first 25, records 0, 5, 10, 15 and 20 get model 1 and the other twenty get model
      // 0. Buildings cycle through models 10 to 19, so record 25 gets 15.
      s.model_number = i < 25 ? (i % 5 == 0 ? 1 : 0) : 10 + i % 10;
      s.box_min = {x, -1.0f, z};
      s.box_max.y = static_cast<float>(i * 37 % 360);
      // Activated last, once the type, model and box are filled in.
      structure_state_set(&s, kStructureActive);
    }
  }
};

// Built on the first call and kept until exit, so the scene is set up once, and before any timing
// if called ahead of the loop.
StructureWorld& world() {
  static StructureWorld w;
  return w;
}

// Puts the craft on a circle of radius 3 about (32, 32) at height 1: frame 0 is at x = 35, z = 32,
// and a lap takes about 628 frames.
void circle_craft(int32_t f) {
  float a = static_cast<float>(f) * 0.01f;
  PlayerCraft& craft = player_pool[0];
  zt_matrix_set_position(craft.frame, 32.0f + 3.0f * std::cos(a), 1.0f, 32.0f + 3.0f * std::sin(a));
}

void BM_StructuresOverPlain(benchmark::State& state) {
  world();
  double frame_ns = 0, plain_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int32_t f = 0; f < kFrames; ++f) {
      // Advances by the same 1.0 as game_clock.dt, keeping the clock and the frame step in
      // agreement.
      game_clock.clock += 1.0;
      circle_craft(f);
      for (Structure& s : structure_pool) s.handlers.update(&s);
    }
    auto t1 = Clock::now();
    // The plain loop: each record's forward row blended toward the craft.
    float sum = 0;
    for (int32_t f = 0; f < kFrames; ++f) {
      // Moved here as well, so both loops carry the cost of placing the craft.
      circle_craft(f);
      const ZtMatrix* c = player_pool[0].frame;
      for (Structure& s : structure_pool) {
        ZtMatrix* m = s.frame;
        float dx = c->pos[0] - m->pos[0], dz = c->pos[2] - m->pos[2];
        // The small term keeps the division finite when the craft is straight above or below a
        // record.
        float h = std::sqrt(dx * dx + dz * dz) + 1e-6f;
        // Moves a fifth of the way to the craft's direction. A row of (0, 1) with the craft along
        // +x becomes (0.2, 0.8), which the next lines scale to about (0.243, 0.970).
        float fx = m->at[0] + (dx / h - m->at[0]) * 0.2f, fz = m->at[2] + (dz / h - m->at[2]) * 0.2f;
        float n = std::sqrt(fx * fx + fz * fz) + 1e-6f;
        m->at[0] = fx / n;
        m->at[2] = fz / n;
        sum += m->at[0];
      }
    }
    auto t2 = Clock::now();
    // Uses the sum so that the compiler cannot discard the plain loop.
    benchmark::DoNotOptimize(sum);
    frame_ns += bench_ns(t0, t1);
    plain_ns += bench_ns(t1, t2);
  }
  double n = static_cast<double>(state.iterations()) * kFrames * static_cast<double>(kStructurePoolSize);
  state.counters["ns_per_update"] = frame_ns / n;
  state.counters["plain_ns_per_update"] = plain_ns / n;
  state.counters["ratio"] = frame_ns / plain_ns;
}
BENCHMARK(BM_StructuresOverPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
