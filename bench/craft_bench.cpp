// The craft and its shots on a flat test world: the ground model at dt 1.0
// and 8.0 beside a loop transforming its eight contact points as often; a
// host frame of 124 projectiles with spark trails beside a plain loop moving
// the same records; the flight steering beside a move-and-normalise loop.
// Each reports the ratio of the two times.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bench/bench_support.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/flight.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "zt/core/matrix.h"

namespace {

using Clock = std::chrono::steady_clock;

// The library, the pools and a flat grid for the length of the run.
struct BenchWorld {
  BenchLibrary library;
  // The session is reset to defaults before its two fields are set, and the zeroed grid gives a
  // ground height of 0 in each cell.
  BenchWorld() {
    std::memset(world_grid, 0, sizeof world_grid);
    session = SessionState{};
    session.player_count = 1;
    session.current_level = 1;
    game_clock.clock = 100.0;
    obj_pools_init_all();
    obj_pools_reset_all();
  }
  // This body runs before the library member is destroyed, so the pools are released while the
  // library is still open.
  ~BenchWorld() { obj_pools_destroy_all(); }
};

// One world for all the benchmarks here, so each sets the dt it needs and puts the records it uses
// into a known state.
BenchWorld& world() {
  static BenchWorld w;
  return w;
}

// Times one physics call against the same number of point transforms; dt sets both the length of
// the step and the size of the baseline.
void ground(benchmark::State& state, float dt) {
  world();
  PlayerCraft* c = &player_pool[0];
  player_set_state(c, kCraftGround);
  // Gives 8 for dt 1.0 (1 / 0.12 = 8.33) and 66 for dt 8.0 (66.67), so the baseline does 64 or 528
  // transforms.
  const int32_t sub_steps = game_floor(dt / 0.12);
  ZtVector points[8];
  double a_ns = 0, b_ns = 0;
  float sink = 0.0f;
  for (auto _ : state) {
    // Position and both velocities are put back before each timed call, because the call moves the
    // craft and later rounds would otherwise measure a different motion.
    ZtMatrixTranslate(c->frame, 10.5f, 0.05f, 10.5f, kZtCombineReplace);
    c->velocity = {0.0f, -0.01f, 0.05f};
    c->angular_velocity = {0.001f, 0.0f, 0.002f};
    game_clock.dt = dt;
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(player_ground_physics(c));
    auto t1 = Clock::now();
    for (int32_t s = 0; s < sub_steps; ++s)
      for (int32_t i = 0; i < 8; ++i) {
        // Copied afresh each time, since the transform overwrites the point it is given.
        points[i] = player_type.collision_points[i];
        ZtMatrixTransformPoint(&points[i], c->frame);
        // Summing the heights uses the results, so the transforms cannot be removed.
        sink += points[i].y;
      }
    auto t2 = Clock::now();
    a_ns += bench_ns(t0, t1);
    b_ns += bench_ns(t1, t2);
  }
  benchmark::DoNotOptimize(sink);
  state.counters["ratio"] = a_ns / b_ns;
}

void BM_GroundPhysicsDt1OverPointTransforms(benchmark::State& state) { ground(state, 1.0f); }
void BM_GroundPhysicsDt8OverPointTransforms(benchmark::State& state) { ground(state, 8.0f); }
BENCHMARK(BM_GroundPhysicsDt1OverPointTransforms)->Iterations(20000);
BENCHMARK(BM_GroundPhysicsDt8OverPointTransforms)->Iterations(5000);

void BM_ProjectileHostFrameOverPlainLoop(benchmark::State& state) {
  world();
  game_clock.dt = 1.0f;
  // Sixty to a row, 0.5 apart: i = 123 has 123 % 60 = 3 and 123 / 60 = 2, so it sits at x 2.5, z
  // 2.0.
  for (int32_t i = 0; i < kProjectilePoolSize; ++i) {
    Projectile* p = &projectile_pool[i];
    // The pool is shared between benchmarks, so a record still in play is put out of play before
    // it is set up again.
    if (p->state != 0) projectile_set_state(p, 0);
    ZtMatrixTranslate(p->frame, 1.0f + 0.5f * static_cast<float>(i % 60), 2.0f, 1.0f + 0.5f * static_cast<float>(i / 60),
                      kZtCombineReplace);
    p->kind = 11;
    p->speed = 0.1f;
    // Far more than the 2,000 frames run here, so that shots do not run out of life partway.
    p->life = 1e9f;
    p->hit_mask = kTypeWorker | kTypeHuman;
    // Comes after the fields above, so the mode starts with them filled in.
    p->handlers.set_mode(p, 0, 1);
  }
  ZtVector moved[kProjectilePoolSize];
  double a_ns = 0, b_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (Projectile& p : projectile_pool) p.handlers.update(&p);
    auto t1 = Clock::now();
    // Results go to a separate array and not to the frames, so this loop does not push the
    // projectiles along; 0.1 is the speed they were given.
    for (int32_t i = 0; i < kProjectilePoolSize; ++i) {
      const ZtMatrix* f = projectile_pool[i].frame;
      moved[i] = {f->pos[0] + f->at[0] * 0.1f, f->pos[1] + f->at[1] * 0.1f, f->pos[2] + f->at[2] * 0.1f};
    }
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(moved);
    a_ns += bench_ns(t0, t1);
    b_ns += bench_ns(t1, t2);
  }
  state.counters["ratio"] = a_ns / b_ns;
}
BENCHMARK(BM_ProjectileHostFrameOverPlainLoop)->Iterations(2000);

void BM_FlightSteerOverMoveAndNormalise(benchmark::State& state) {
  world();
  game_clock.dt = 1.0f;
  GameObject* o = &projectile_pool[0];
  // Earlier work on the shared pool may have left this record in play.
  if (obj_state(o) != 0) projectile_set_state(o, 0);
  ZtMatrixTranslate(o->frame, 10.5f, 2.0f, 10.5f, kZtCombineReplace);
  o->speed = 0.1f;
  o->turn_rate = 0.2f;
  // The record was just moved, so its map cell is brought up to date before the steering uses it.
  obj_relink_cell(o);
  const ZtVector target{30.0f, 3.0f, 12.0f};
  const ZtVector lead{0.01f, 0.0f, 0.02f};
  // The baseline keeps its own point and heading, starting where the record does and facing along
  // z.
  ZtVector p{10.5f, 2.0f, 10.5f}, f{0.0f, 0.0f, 1.0f};
  double a_ns = 0, b_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(flight_steer(o, nullptr, &target, &lead, 0.1f, 0.01f));
    auto t1 = Clock::now();
    // Moves along the old heading first, then turns straight at the target with no limit on the
    // turn.
    p = {p.x + f.x * 0.1f, p.y + f.y * 0.1f, p.z + f.z * 0.1f};
    ZtVector d{target.x - p.x, target.y - p.y, target.z - p.z};
    ZtVectorNormalize(&f, &d);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(p);
    a_ns += bench_ns(t0, t1);
    b_ns += bench_ns(t1, t2);
    // Runs after the last clock reading, so bringing a record that has passed x 60 back to its
    // start costs neither side time.
    if (o->frame->pos[0] > 60.0f) zt_matrix_set_position(o->frame, 10.5f, 2.0f, 10.5f);
  }
  state.counters["ratio"] = a_ns / b_ns;
}
BENCHMARK(BM_FlightSteerOverMoveAndNormalise)->Iterations(100000);

}  // namespace
