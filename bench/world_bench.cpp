// The world's hot paths, each timed beside a plain loop over the same data
// in the same process (alternating, so the ratio compares like with like):
//
// - terrain heights and ground probes among 50 structures, beside a plain
//   four-corner lookup of the same points;
// - a walk over every record of full pools, beside a plain loop over the
//   same records' state words;
// - a collision search for every live mover, beside a plain loop over the
//   same four cell lists with the same sphere test;
// - game frames over every live record, beside a plain loop over the same
//   update slots.
//
// Each round's result (a sum of heights, a count of visits or hits) is
// checked against the first round's, so the work is known to be the same.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "game/core/collision.h"
#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/object_type.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/factoryship.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "zt/core/matrix.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kPoints = 1000000;
constexpr int32_t kStructures = 50;

// The world of every benchmark: a bumpy grid, every record of every pool
// live and spread over the world, 50 box structures with a frame and
// inverse frame. Made once per process.
struct BenchWorld {
  BenchLibrary library;
  std::vector<ZtVector> points;
  std::vector<ZtMatrix*> inverses;
  CollisionVolume volumes[kStructures];

  BenchWorld() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t r = 0; r < kGridStride; ++r)
      for (int32_t c = 0; c < kGridStride; ++c)
        world_grid[r * kGridStride + c].height = 1.0f + std::sin(0.3f * static_cast<float>(r)) * std::cos(0.2f * static_cast<float>(c));
    obj_pools_init_all();
    obj_pools_reset_all();
    level_reset();
    // The game frame moves the view's chase camera, which world creation makes.
    chase_camera_create();
    session.player_count = 1;
    session.local_player = 0;
    session.current_level = 0;
    session.screen_state = kStateGame;
    level_params.total_humans = 10;
    level_params.min_save = 100;
    level_params.boss_kind = -1;
    game_clock.dt = 1.0f;
    // Every record live, at a random place, linked into its cell.
    auto live = [&](GameObject* o, int32_t state) {
      ZtMatrixTranslate(o->frame, 64.0f * unit(rng), 1.0f + unit(rng), 64.0f * unit(rng), kZtCombineReplace);
      o->radius = 0.05f + 0.1f * unit(rng);
      o->speed = 0.05f;
      o->handlers.set_state(o, state);
      obj_relink_cell(o);
    };
    for (const ObjectType* row : obj_types().setup) {
      if (row == obj_types().craft) continue;
      const ObjectType& entry = *row;
      for (int32_t i = 0; i < entry.count; ++i) {
        GameObject* o = reinterpret_cast<GameObject*>(reinterpret_cast<char*>(entry.pool) + i * entry.stride);
        live(o, 1);
      }
    }
    live(&player_pool[0], 2);
    player_pool[0].health = 100.0f;
    // 50 structures of the ground kinds with a box volume.
    const uint32_t kinds[4] = {kTypeTurret, kTypeBuilding, kTypeVolcano, kTypeBridge};
    for (int32_t i = 0; i < kStructures; ++i) {
      Structure* s = &structure_pool[i];
      s->type = kinds[i % 4];
      ZtMatrix* inverse = ZtMatrixCreate();
      ZtMatrixInvert(s->frame, inverse);
      inverses.push_back(inverse);
      s->inverse_frame = inverse;
      ZtVector lo = {-0.4f, 0.0f, -0.4f}, hi = {0.4f, 2.5f, 0.4f};
      volume_set_box(&volumes[i], &lo, &hi);
      s->volumes = &volumes[i];
      s->volume_count = 1;
      const float* p = s->frame->pos;
      s->box_min = {p[0] - 0.4f, p[1] - 1.0f, p[2] - 0.4f};
      s->box_max = {p[0] + 0.4f, p[1] + 2.5f, p[2] + 0.4f};
    }
    points.resize(kPoints);
    for (ZtVector& v : points) v = {64.0f * unit(rng), 2.0f + 3.0f * unit(rng), 64.0f * unit(rng)};
  }
};

BenchWorld& world() {
  static BenchWorld w;
  return w;
}

// The plain lookup: the four corners of the cell and a bilinear blend.
float plain_height(const ZtVector& p) {
  int32_t c = static_cast<int32_t>(p.x), r = static_cast<int32_t>(p.z);
  float u = p.x - static_cast<float>(c), v = p.z - static_cast<float>(r);
  const MapCell* row0 = &world_grid[(r & 63) * kGridStride];
  const MapCell* row1 = &world_grid[((r + 1) & 63) * kGridStride];
  float h00 = row0[c & 63].height, h10 = row0[(c + 1) & 63].height;
  float h01 = row1[c & 63].height, h11 = row1[(c + 1) & 63].height;
  return h00 + (h10 - h00) * u + (h01 - h00) * v + (h00 - h10 - h01 + h11) * u * v;
}

double plain_round() {
  double sum = 0;
  for (const ZtVector& p : world().points) sum += plain_height(p);
  return sum;
}

// Runs a and b alternately; reports each one's time per item and the ratio.
template <typename A, typename B>
void paired(benchmark::State& state, int64_t items, A a, B b) {
  double a_ns = 0, b_ns = 0;
  double a_first = 0, b_first = 0;
  bool first = true;
  for (auto _ : state) {
    auto t0 = Clock::now();
    double ra = a();
    auto t1 = Clock::now();
    double rb = b();
    auto t2 = Clock::now();
    if (first) {
      a_first = ra, b_first = rb, first = false;
    } else if (ra != a_first || rb != b_first) {
      state.SkipWithError("a round's result changed");
    }
    benchmark::DoNotOptimize(ra);
    benchmark::DoNotOptimize(rb);
    a_ns += bench_ns(t0, t1);
    b_ns += bench_ns(t1, t2);
  }
  double n = static_cast<double>(state.iterations()) * static_cast<double>(items);
  state.counters["ns_per_item"] = a_ns / n;
  state.counters["plain_ns_per_item"] = b_ns / n;
  state.counters["ratio"] = a_ns / b_ns;
}

void BM_TerrainHeightOverPlain(benchmark::State& state) {
  BenchWorld& w = world();
  paired(state, kPoints, [&] {
    double sum = 0;
    float h;
    for (const ZtVector& p : w.points) {
      terrain_height_at(&p, &h, nullptr, nullptr, nullptr);
      sum += h;
    }
    return sum;
  }, plain_round);
}
BENCHMARK(BM_TerrainHeightOverPlain)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_GroundProbeOverPlain(benchmark::State& state) {
  BenchWorld& w = world();
  paired(state, kPoints, [&] {
    double sum = 0;
    int32_t roofs = 0;
    for (const ZtVector& p : w.points) {
      ZtVector q = p;
      if (ground_probe(&q)) ++roofs;
      sum += q.y;
    }
    return sum + roofs;
  }, plain_round);
}
BENCHMARK(BM_GroundProbeOverPlain)->Unit(benchmark::kMillisecond)->Iterations(10);

int32_t count_visit(GameObject*, void* user) {
  ++*static_cast<int32_t*>(user);
  return 1;
}

void BM_PoolWalkOverPlain(benchmark::State& state) {
  world();
  constexpr int32_t kWalks = 1000;
  paired(state, kWalks, [] {
    int32_t n = 0;
    for (int32_t i = 0; i < kWalks; ++i) obj_pools_walk(0xFFFFFFFF, count_visit, &n);
    return static_cast<double>(n);
  }, [] {
    // The same callback, called through a pointer as the walk calls it.
    int32_t (*volatile visit)(GameObject*, void*) = count_visit;
    int32_t n = 0;
    for (int32_t i = 0; i < kWalks; ++i) {
      for (const ObjectType* row : obj_types().setup) {
        if (row == obj_types().craft) continue;
        const ObjectType& e = *row;
        char* base = reinterpret_cast<char*>(e.pool);
        for (int32_t k = 0; k < e.count; ++k) {
          const int32_t* words = reinterpret_cast<const int32_t*>(base + k * e.stride + sizeof(GameObject));
          if (words[e.state_word] != 0) visit(reinterpret_cast<GameObject*>(base + k * e.stride), &n);
        }
      }
      if (player_pool[0].state != 0) visit(&player_pool[0], &n);
    }
    return static_cast<double>(n);
  });
}
BENCHMARK(BM_PoolWalkOverPlain)->Unit(benchmark::kMillisecond)->Iterations(20);

// Every live record of the pool table searches the sphere types.
constexpr uint32_t kSphereMask =
    0xFFFFFFFF & ~(kTypeStructures | kTypeCollectable | kTypeRaft | kTypeWaterfall | kTypeLightning);

std::vector<GameObject*> movers() {
  std::vector<GameObject*> out;
  for (const ObjectType* row : obj_types().setup) {
    const ObjectType& e = *row;
    if (row == obj_types().craft || e.mask == kTypeStructures) continue;
    for (int32_t k = 0; k < e.count; ++k)
      out.push_back(reinterpret_cast<GameObject*>(reinterpret_cast<char*>(e.pool) + k * e.stride));
  }
  return out;
}

// The same four cells and the same sphere test, written out plainly.
int32_t plain_search(GameObject* o) {
  MapCell* own = o->cell;
  const float* p = o->frame->pos;
  float fx = p[0] - std::floor(p[0]), fz = p[2] - std::floor(p[2]);
  MapCell* a = fx < 0.5f ? world_cell_left(own) : world_cell_right(own);
  MapCell* b = fz < 0.5f ? world_cell_up(own) : world_cell_down(own);
  MapCell* d = fz < 0.5f ? world_cell_up(a) : world_cell_down(a);
  MapCell* cells[4] = {own, a, d, b};
  for (MapCell* c : cells) {
    for (GameObject* q = c->objects; q; q = q->cell_next) {
      if (q == o || (q->type & kSphereMask) == 0) continue;
      float dx = q->frame->pos[0] - p[0], dy = q->frame->pos[1] - p[1], dz = q->frame->pos[2] - p[2];
      dx -= 64.0f * std::nearbyint(dx / 64.0f);
      dz -= 64.0f * std::nearbyint(dz / 64.0f);
      float r = o->radius + q->radius;
      if (dx * dx + dy * dy + dz * dz < r * r) return 1;
    }
  }
  return 0;
}

void BM_CollisionSearchOverPlain(benchmark::State& state) {
  world();
  std::vector<GameObject*> all = movers();
  // The plain loop has no swept test: searchers stand still.
  for (GameObject* o : all) o->speed = 0.0f;
  paired(state, static_cast<int64_t>(all.size()), [&] {
    int32_t hits = 0;
    for (GameObject* o : all) hits += obj_find_collision(o, kSphereMask) != nullptr;
    return static_cast<double>(hits);
  }, [&] {
    int32_t hits = 0;
    for (GameObject* o : all) hits += plain_search(o);
    return static_cast<double>(hits);
  });
  for (GameObject* o : all) o->speed = 0.05f;
}
BENCHMARK(BM_CollisionSearchOverPlain)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_GameFrameOverPlain(benchmark::State& state) {
  world();
  factoryship_pool[0].state = 1;  // the level goes on
  constexpr int32_t kFrames = 1000;
  paired(state, kFrames, [] {
    for (int32_t i = 0; i < kFrames; ++i) game_frame(0);
    return static_cast<double>(player_pool[0].state);
  }, [] {
    for (int32_t i = 0; i < kFrames; ++i) {
      GameObject* craft = &player_pool[0];
      craft->handlers.update(craft);
      for (const ObjectType* row : obj_types().frame) {
        if (row == obj_types().craft) continue;
        const ObjectType& e = *row;
        char* base = reinterpret_cast<char*>(e.pool);
        for (int32_t k = 0; k < e.count; ++k) {
          GameObject* o = reinterpret_cast<GameObject*>(base + k * e.stride);
          o->handlers.update(o);
        }
      }
    }
    return static_cast<double>(player_pool[0].state);
  });
}
BENCHMARK(BM_GameFrameOverPlain)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
