// The tracker and the ground monsters: a tracker scan over full pools (45
// people and 8 craft, none in range so the walk never stops early) beside a
// plain loop over the same records' squared distances; and 10 scorpions, 6
// yetis, 5 mammoths, 5 triceratops and 5 vehicles updated for 10,000 frames,
// in ns per record update, beside a plain loop that moves the same records
// along their forward rows.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "game/core/game_frame.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/stamper.h"
#include "game/creatures/scorpion.h"
#include "game/creatures/target_tracker.h"
#include "game/creatures/vehicle.h"
#include "game/creatures/yeti.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "zt/core/matrix.h"

namespace {

using Clock = std::chrono::steady_clock;

// The update loop and the plain loop in the ground benchmark both run this many frames, so one
// divisor serves both times.
constexpr int32_t kFrames = 10000;

// Turns no pair away, so distance is left to decide whether the scan finds something.
int32_t accept_all(GameObject*, GameObject*) { return 1; }

// A flat world with every person and craft live and spread out, and every
// monster and vehicle of the five pools in play among them.
struct BeastWorld {
  // A member is built before the constructor body and destroyed after the object's own teardown,
  // so the library is open before the pools are set up.
  BenchLibrary library;
  // The order matters: cell heights first, then the pools, the level and the session, and the
  // records last, since resetting the pools after placing them would undo the placing.
  BeastWorld() {
    for (MapCell& cell : world_grid) cell.height = 1.0f;
    obj_pools_init_all();
    obj_pools_reset_all();
    level_reset();
    session.player_count = kPlayerCount;
    session.screen_state = kStateGame;
    game_clock.dt = 1.0f;
    game_clock.clock = 0.0;
    // Nine people to a row, 1.3 apart: the last of 45, i = 44, has 44 % 9 = 8 and 44 / 9 = 4, so
    // it stands at x 12.4, z 45.2.
    for (int32_t i = 0; i < kHumanPoolSize; ++i) {
      Human& h = human_pool[i];
      ZtMatrixTranslate(h.frame, 2.0f + 1.3f * static_cast<float>(i % 9), 1.0f, 40.0f + 1.3f * static_cast<float>(i / 9),
                        kZtCombineReplace);
      // Written straight into the record, as the craft's state is below; the monsters and vehicles
      // go through their mode functions instead.
      h.sub_state = 1;
    }
    for (int32_t i = 0; i < kPlayerCount; ++i) {
      PlayerCraft& p = player_pool[i];
      ZtMatrixTranslate(p.frame, 50.0f + static_cast<float>(i), 1.0f, 10.0f, kZtCombineReplace);
      p.state = 1;
    }
    // The goal is stored before the mode change, so a handler that reads it while entering the
    // mode sees the new point.
    auto place = [](GameObject* o, ZtVector* goal, float x, float z) {
      *goal = {x, 0.0f, z};
      o->handlers.set_mode(o, 0, 1);
    };
    // Each pool gets a row of its own: ten scorpions run from x 4.0 to 17.5 at z 42, among the
    // people's rows.
    for (int32_t i = 0; i < kScorpionPoolSize; ++i)
      place(&scorpion_pool[i], &scorpion_pool[i].goal, 4.0f + 1.5f * static_cast<float>(i), 42.0f);
    for (int32_t i = 0; i < kYetiPoolSize; ++i) place(&yeti_pool[i], &yeti_pool[i].goal, 4.0f + 2.0f * static_cast<float>(i), 46.0f);
    for (int32_t i = 0; i < kMammothPoolSize; ++i)
      place(&mammoth_pool[i], &mammoth_pool[i].goal, 20.0f + 2.0f * static_cast<float>(i), 20.0f);
    for (int32_t i = 0; i < kTriceratopsPoolSize; ++i)
      place(&triceratops_pool[i], &triceratops_pool[i].goal, 20.0f + 2.0f * static_cast<float>(i), 30.0f);
    // Vehicles get a frame position instead of a goal, again before their mode is set.
    for (int32_t i = 0; i < kVehiclePoolSize; ++i) {
      ZtMatrixTranslate(vehicle_pool[i].frame, 30.0f + static_cast<float>(i), 1.0f, 50.0f, kZtCombineReplace);
      vehicle_mode_set(&vehicle_pool[i], 0, 1);
    }
  }
};

// Built on the first call and shared by both benchmarks, so whatever one leaves in the pools or
// the clock is where the next one starts.
BeastWorld& world() {
  static BeastWorld w;
  return w;
}

void BM_TrackerScanOverPlain(benchmark::State& state) {
  world();
  constexpr int32_t kScans = 20000;
  // The type mask names the same two kinds of record that are gathered below for the plain loop,
  // and 0.01 is also the limit that loop tests against.
  TargetTrackerDef def{kTypePlayer | kTypeHuman, accept_all, 0.01f, 0.0f};
  TargetTracker tracker{};
  tracker.definition = &def;
  GameObject* shooter = &scorpion_pool[0];
  ZtVector aim{};
  float d2 = 0;
  // The scan call takes no shooter argument, so this one update has to come before the timed
  // scans.
  target_tracker_update(&tracker, shooter, &aim, &d2, 0.0f);  // records the shooter
  double scan_ns = 0, plain_ns = 0;
  std::vector<GameObject*> records;
  // With 45 people and 8 craft the plain loop visits 53 records per scan.
  for (Human& h : human_pool) records.push_back(&h);
  for (PlayerCraft& p : player_pool) records.push_back(&p);
  for (auto _ : state) {
    int32_t found = 0;
    auto t0 = Clock::now();
    // Hits are counted so that the result of each call is used and the loop cannot be dropped.
    for (int32_t i = 0; i < kScans; ++i) found += target_tracker_scan(&tracker, &aim, &d2, nullptr) != nullptr;
    auto t1 = Clock::now();
    // The plain loop: the wrapped squared distance of every record.
    float best = 1e6f;
    for (int32_t i = 0; i < kScans; ++i)
      for (GameObject* o : records) {
        float dx = o->frame->pos[0] - shooter->frame->pos[0], dz = o->frame->pos[2] - shooter->frame->pos[2];
        // The map is 64 units round, so the shorter way is taken: a difference of 40 becomes -24,
        // and -40 becomes 24. One correction is enough while both positions lie within 0 to 64,
        // and the result falls in -32 up to but not including 32.
        dx -= dx >= 32.0f ? 64.0f : dx < -32.0f ? -64.0f : 0.0f;
        dz -= dz >= 32.0f ? 64.0f : dz < -32.0f ? -64.0f : 0.0f;
        float d = dx * dx + dz * dz;
        // Both sides are squared distances, so no root is needed; best stays at 1e6 when nothing
        // is near.
        if (d < best && d < 0.01f) best = d;
      }
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(best);
    scan_ns += bench_ns(t0, t1);
    plain_ns += bench_ns(t1, t2);
  }
  // Three iterations of 20,000 scans give a divisor of 60,000; the ratio below needs none because
  // both sums cover the same number of scans.
  double n = static_cast<double>(state.iterations()) * kScans;
  state.counters["ns_per_scan"] = scan_ns / n;
  state.counters["plain_ns_per_scan"] = plain_ns / n;
  state.counters["ratio"] = scan_ns / plain_ns;
}
BENCHMARK(BM_TrackerScanOverPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BeastsOverPlain(benchmark::State& state) {
  world();
  // The records are gathered pool by pool, 31 in all, so both loops walk them in the same order.
  std::vector<GameObject*> records;
  for (Scorpion& s : scorpion_pool) records.push_back(&s);
  for (Yeti& y : yeti_pool) records.push_back(&y);
  for (Mammoth& m : mammoth_pool) records.push_back(&m);
  for (Triceratops& t : triceratops_pool) records.push_back(&t);
  for (Vehicle& v : vehicle_pool) records.push_back(&v);
  double beast_ns = 0, plain_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int32_t f = 0; f < kFrames; ++f) {
      // The clock moves on by 1.0 a frame to agree with the dt of 1.0 set in the world, and it is
      // not put back between iterations.
      game_clock.clock += 1.0;
      for (GameObject* o : records) o->handlers.update(o);
    }
    auto t1 = Clock::now();
    float sum = 0;
    // This loop starts from the positions the updates left and writes its own back, so the two
    // loops work on one set of frames in turn.
    for (int32_t f = 0; f < kFrames; ++f)
      for (GameObject* o : records) {
        ZtMatrix* m = o->frame;
        ZtVector p{m->pos[0] + m->at[0] * o->speed, m->pos[1], m->pos[2] + m->at[2] * o->speed};
        // Wrapped before it is stored, so a record walking forward for 10,000 frames stays on the
        // map; height is left alone.
        world_wrap_position(&p);
        m->pos[0] = p.x, m->pos[2] = p.z;
        sum += p.x;
      }
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(sum);
    beast_ns += bench_ns(t0, t1);
    plain_ns += bench_ns(t1, t2);
  }
  // One iteration of 10,000 frames over 31 records makes 310,000 updates.
  double n = static_cast<double>(state.iterations()) * kFrames * static_cast<double>(records.size());
  state.counters["ns_per_update"] = beast_ns / n;
  state.counters["plain_ns_per_update"] = plain_ns / n;
  state.counters["ratio"] = beast_ns / plain_ns;
  // A count below the number of records tells the reader that some went out of play during the
  // run, so part of the time was spent on idle records.
  int32_t live = 0;
  for (GameObject* o : records) live += obj_state(o) != 0;
  state.counters["live"] = live;
}
// One iteration only: a second would begin from wherever the plain loop had left the records.
BENCHMARK(BM_BeastsOverPlain)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
