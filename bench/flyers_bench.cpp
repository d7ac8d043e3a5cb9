// The flying creatures' updates and posing, each timed beside a plain loop
// over the same records in the same process:
//
// - 24 workers, 12 soldiers and 4 factory ships updated for 10,000 frames
//   at dt 1.0 (the ships launching their waves, the creatures climbing,
//   swarming and flying their patterns round one craft), beside a plain loop
//   that moves the same records along their forward rows;
// - posing the pter model for 36 creatures, beside a memcpy of the same
//   positions.
//
// The heap: operator new is counted while the frames run (none expected).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench/bench_support.h"
#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/factoryship.h"
#include "game/creatures/soldier.h"
#include "game/creatures/worker.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "tools/writers/geometry_writer.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

namespace {

// Counts heap use through a replaced global operator new and times two jobs over one shared set of
// flying records, each against a cheap baseline clocked in the same iteration. The world behind
// both benchmarks is built on first use and lives until exit, so state left by one is what the
// next starts from. The update run moves the records through their own handlers. The posing run
// lends the creatures a model table and takes it back before it returns.
std::atomic<int64_t> allocations{0};

}  // namespace

// Replaces the global allocator, so it must stand outside the unnamed namespace, and it counts
// allocations from the whole process, not just from game code. malloc(0) may return null, which
// would look like a failure here, so a zero size asks for one byte.
void* operator new(size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// Sized form of delete, which the compiler may call in place of the plain one; both must hand the
// block to free because it came from malloc.
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kFrames = 10000;

// Members are built in order, so the library is open before the constructor body touches pools and
// is destroyed after the list. The list holds plain pointers into the pools and owns none of the
// records.
struct FlyerWorld {
  BenchLibrary library;
  std::vector<GameObject*> records;

  FlyerWorld() {
    for (MapCell& cell : world_grid) cell.height = 0.5f;
    obj_pools_init_all();
    obj_pools_reset_all();
    level_reset();
    session.player_count = 1;
    session.local_player = 0;
    session.screen_state = kStateGame;
    // Level settings are written after level_reset, so the reset cannot overwrite them.
    level_params.boss_kind = -1;
    level_params.min_save = 100;
    level_params.initial_wave_time = 12.0f;
    level_params.wave_time = 60.0f;
    level_params.workers_per_wave = 3;
    level_params.soldiers_per_wave = 2;
    level_params.idle_shoot = 0.0f;
    level_params.soldier_shoot = 0.0f;
    game_clock.dt = 1.0f;
    PlayerCraft& craft = player_pool[0];
    ZtMatrixTranslate(craft.frame, 32.0f, 1.5f, 32.0f, kZtCombineReplace);
    craft.state = 2;
    craft.radius = 0.1f;
    // Relinked after the translate, since the craft's cell has to follow its new position.
    obj_relink_cell(&craft);
    for (int32_t i = 0; i < kFactoryShipPoolSize; ++i) {
      FactoryShip& f = factoryship_pool[i];
      // Spreads the ships along x: 12, 24, 36 and 48 for i = 0 to 3. Each path runs from z 10 to z
      // 54 at height 2.5 and is filled in before the behaviour is set.
      float x = 12.0f + 12.0f * static_cast<float>(i);
      f.path->count = 2;
      f.path->loop = 1;
      f.path->points[0][0] = x, f.path->points[0][1] = 2.5f, f.path->points[0][2] = 10.0f;
      f.path->points[1][0] = x, f.path->points[1][1] = 2.5f, f.path->points[1][2] = 54.0f;
      factoryship_behaviour_set(&f, i & 1, 1);
      records.push_back(&f);
    }
    for (Worker& w : worker_pool) {
      // The growing list doubles as a running index. With 4 ships already in it, the first worker
      // gets ship 4 % 4 = 0 and kind 4 % 6 = 4, the next ship 1 and kind 5, then ship 2 and kind
      // 0.
      w.ship = &factoryship_pool[records.size() % 4];
      w.kind = static_cast<int32_t>(records.size() % 6);
      worker_behaviour_set(&w, kWorkerClimb, 1);
      records.push_back(&w);
    }
    for (Soldier& s : soldier_pool) {
      s.ship = &factoryship_pool[records.size() % 4];
      s.kind = static_cast<int32_t>(records.size() % 7);
      soldier_behaviour_set(&s, kSoldierAttack, 1);
      records.push_back(&s);
    }
  }
};

// A function-local static delays construction until a benchmark first asks for it, after static
// initialisation, and gives each caller the same world.
FlyerWorld& world() {
  static FlyerWorld w;
  return w;
}

void BM_FlyerUpdatesOverPlain(benchmark::State& state) {
  FlyerWorld& w = world();
  std::vector<GameObject*> ships, creatures;
  double a_ns = 0, b_ns = 0;
  int64_t heap = 0;
  for (auto _ : state) {
    int64_t before = allocations.load();
    auto t0 = Clock::now();
    for (int32_t f = 0; f < kFrames; ++f) {
      // The clock moves by the same 1.0 as dt, keeping absolute time and step in agreement.
      game_clock.clock += 1.0;
      for (GameObject* o : w.records) o->handlers.update(o);
    }
    auto t1 = Clock::now();
    // Read after t1, so the counter access stays out of the timing; the plain loop's allocations
    // are not included.
    heap += allocations.load() - before;
    double sum = 0;
    for (int32_t f = 0; f < kFrames; ++f) {
      for (GameObject* o : w.records) {
        ZtMatrix* m = o->frame;
        float step = o->speed * game_clock.dt;
        // The moved position lives in a local and is not written back, so the baseline leaves the
        // records where the updates put them. Summing it gives the loop a result the compiler must
        // keep.
        ZtVector p{m->pos[0] + m->at[0] * step, m->pos[1] + m->at[1] * step, m->pos[2] + m->at[2] * step};
        world_wrap_position(&p);
        sum += p.x + p.z;
      }
    }
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(sum);
    a_ns += bench_ns(t0, t1);
    b_ns += bench_ns(t1, t2);
  }
  // Three iterations of 10,000 frames over 40 records make 1,200,000 updates.
  double n = static_cast<double>(state.iterations()) * kFrames * static_cast<double>(w.records.size());
  state.counters["ns_per_update"] = a_ns / n;
  state.counters["plain_ns_per_record"] = b_ns / n;
  state.counters["ratio"] = a_ns / b_ns;
  state.counters["heap_per_frame"] = static_cast<double>(heap) / (static_cast<double>(state.iterations()) * kFrames);
}
BENCHMARK(BM_FlyerUpdatesOverPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PosingOverMemcpy(benchmark::State& state) {
  FlyerWorld& w = world();
  // The pter set from the generated data, read into the workers' models.
  std::vector<uint8_t> payload = geometry_section_payload(0);
  // Points into the payload vector, which therefore has to stay alive and unresized while the
  // stream is read.
  ZtMemoryBlock block{payload.data(), static_cast<int32_t>(payload.size())};
  data_stream = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  geometry_section_end = static_cast<int64_t>(payload.size());
  flyer_set_load(&worker_models, 0, 1);
  ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
  const int32_t n = worker_models.vertices[kFlyerPter], frames = worker_models.frames[kFlyerPter];
  std::vector<GameObject*> posed;
  for (GameObject* o : w.records)
    if (o->type != kTypeFactoryShip) {
      // The whole group shares the pter table whatever kind each record has, so all poses cover
      // the same number of vertices.
      o->models = &worker_models.tables[kFlyerPter];
      o->lod = 0;
      posed.push_back(o);
    }
  std::vector<ZtVector> target(static_cast<size_t>(n));
  constexpr int32_t kRounds = 20000;
  double a_ns = 0, b_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int32_t r = 0; r < kRounds; ++r)
      for (GameObject* o : posed) flyer_pose(&worker_models, o, kFlyerPter, r);
    auto t1 = Clock::now();
    for (int32_t r = 0; r < kRounds; ++r)
      for (size_t k = 0; k < posed.size(); ++k) {
        // Frames lie one after another, n vertices each, so frame r % frames starts that many
        // times n in. The modulo keeps r inside the animation as it climbs to 19,999.
        std::memcpy(target.data(), worker_models.animation[kFlyerPter] + static_cast<size_t>(r % frames) * n,
                    sizeof(ZtVector) * static_cast<size_t>(n));
        benchmark::DoNotOptimize(target.data());
      }
    auto t2 = Clock::now();
    a_ns += bench_ns(t0, t1);
    b_ns += bench_ns(t1, t2);
  }
  double count = static_cast<double>(state.iterations()) * kRounds * static_cast<double>(posed.size());
  state.counters["ns_per_pose"] = a_ns / count;
  state.counters["memcpy_ns"] = b_ns / count;
  state.counters["ratio"] = a_ns / b_ns;
  // The records outlive this benchmark, so their pointers into the model set are cleared before
  // the set is switched back with 0.
  for (GameObject* o : posed) o->models = nullptr;
  flyer_set_load(&worker_models, 0, 0);
}
BENCHMARK(BM_PosingOverMemcpy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
