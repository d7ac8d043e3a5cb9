// A host frame of 45 walking people: each posed (the walking frame copied
// into its model) and updated (the walking step with its straight-path cell
// trace toward a beacon across a city, the ride search), beside a memcpy of
// the same poses. Rounds alternate; the people start each round afresh.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "tools/writers/geometry_writer.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

namespace {

using Clock = std::chrono::steady_clock;
// Frames per timed round; with three rounds per run this gives 6000 frames, over which both times
// are averaged.
constexpr int32_t kFrames = 2000;
constexpr int32_t kSectionWalking = 27;

// The world is built once, in the order its parts depend on: map cells and pools first, then the
// level and session, the walking models, the city, and last the tribe that points to city and
// beacon.
struct PeopleWorld {
  BenchLibrary library;
  std::vector<uint8_t> payload = geometry_section_payload(kSectionWalking);
  PeopleWorld() {
    for (MapCell& cell : world_grid) {
      cell.height = 0.5f;
      cell.flags = 0;
    }
    obj_pools_init_all();
    obj_pools_reset_all();
    level_reset();
    session.player_count = 1;
    session.local_player = 0;
    session.screen_state = kStateGame;
    game_clock.dt = 1.0f;
    // The block only points into payload. Both outlive the stream, which is closed before the
    // constructor ends.
    ZtMemoryBlock block{payload.data(), static_cast<int32_t>(payload.size())};
    data_stream = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
    geometry_section_end = static_cast<int64_t>(payload.size());
    human_set_load(0, 1);
    ZtStreamClose(data_stream, nullptr);
    data_stream = nullptr;
    // A city of four nodes on a square, the beacon beyond it.
    City& c = level_cities[0];
    c.node_count = 4;
    const float at[4][2] = {{20, 20}, {28, 20}, {28, 28}, {20, 28}};
    for (int32_t i = 0; i < 4; ++i) {
      c.nodes[i] = CityNode{};
      c.nodes[i].x = at[i][0], c.nodes[i].z = at[i][1], c.nodes[i].radius = 1.0f;
      // The nodes form a ring: neighbour 0 is the next corner and neighbour 1 the previous one.
      // Node 0 links to 1 and 3, node 3 to 0 and 2.
      c.nodes[i].neighbour[0] = &c.nodes[(i + 1) % 4];
      c.nodes[i].neighbour[1] = &c.nodes[(i + 3) % 4];
    }
    // Routes are built only now, when all four nodes have their positions and links.
    city_routes_build(&c);
    // Marks rows and columns 18 to 30, which is the square from 20 to 28 with a margin of two
    // cells on each side.
    for (int32_t r = 18; r < 31; ++r)
      for (int32_t col = 18; col < 31; ++col) world_cell(r, col)->flags |= 1;
    Collectable* beacon = static_cast<Collectable*>(collectable_alloc());
    beacon->kind = kCollectableBeacon;
    beacon->reveal_radius_sq = 25.0f;
    ZtMatrixTranslate(beacon->frame, 50.0f, 0.5f, 50.0f, kZtCombineReplace);
    collectable_state_set(beacon, kCollectableLying);
    level_tribes[0].home = &c;
    level_tribes[0].beacon = beacon;
    level_params.tribe_count = 1;
    ZtMatrixTranslate(player_pool[0].frame, 5.0f, 0.5f, 5.0f, kZtCombineReplace);
  }
  // Puts every person back to the same place, state and pose, so that each round times the same
  // walk. It runs before the clock is read.
  void start() {
    for (int32_t i = 0; i < kHumanPoolSize; ++i) {
      Human& h = human_pool[i];
      // A person still in a state from the last round leaves it through human_state_set before the
      // reset wipes the fields.
      if (h.sub_state != 0) human_state_set(&h, 0);
      human_reset(&h);
      h.tribe = &level_tribes[0];
      h.kind = 0;
      // Nine people to a row, one unit apart, with rows two units apart: person 10 stands at x 21,
      // z 22.
      float x = 20.0f + static_cast<float>(i % 9), z = 20.0f + static_cast<float>(i / 9) * 2.0f;
      ZtMatrixTranslate(h.frame, x, 0.5f, z, kZtCombineReplace);
      // Done after the matrix is set, so that the link is made for the new position.
      obj_relink_cell(&h);
      h.behaviour = kHumanHomeward;
      h.handlers.update = human_update_homeward;
      h.sub_state = 2;
      h.target = level_tribes[0].beacon;
      h.city = &level_cities[0];
      // Neighbours start on frames 96, 97 and 98 in turn, so they do not all copy the same pose.
      h.animation_frame = 96 + i % 3;
    }
  }
};

PeopleWorld& world() {
  static PeopleWorld w;
  return w;
}

void BM_PeopleFrameOverPoseMemcpy(benchmark::State& state) {
  PeopleWorld& w = world();
  ZtClump* model = human_type.walking.clumps[0];
  std::vector<ZtVector> copies(static_cast<size_t>(kHumanPoolSize) * kHumanWalkVertices);
  double a_ns = 0, b_ns = 0;
  for (auto _ : state) {
    w.start();
    auto t0 = Clock::now();
    for (int32_t f = 0; f < kFrames; ++f) {
      game_clock.clock += 1.0;
      // Cleared before anyone updates, so that a frame does not begin with the previous frame's
      // person.
      nearest_human = nullptr;
      for (Human& h : human_pool) {
        h.lod = 0;
        h.handlers.update(&h);
        // Tested after the update, which may change the person, and only people with models are
        // posed.
        if (h.models) human_pre_render(&h, 0);
      }
    }
    auto t1 = Clock::now();
    for (int32_t f = 0; f < kFrames; ++f)
      for (int32_t i = 0; i < kHumanPoolSize; ++i) {
        // Steps through eleven frames from 96, shifted by person: f = 9 and i = 4 give 13 % 11 =
        // 2, so frame 98. The outer remainder keeps the index inside the walk table, which holds
        // the frames one after another.
        int32_t frame = (96 + (f + i) % 11) % kHumanWalkFrames;
        std::memcpy(&copies[static_cast<size_t>(i) * kHumanWalkVertices], &human_type.walk[frame * kHumanWalkVertices],
                    sizeof(ZtVector) * kHumanWalkVertices);
      }
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(copies.data());
    benchmark::DoNotOptimize(model);
    a_ns += bench_ns(t0, t1);
    b_ns += bench_ns(t1, t2);
  }
  // Times are divided by rounds times frames, then by 1000 to turn nanoseconds into microseconds
  // per frame of the whole crowd.
  double n = static_cast<double>(state.iterations()) * kFrames;
  state.counters["people_frame_us"] = a_ns / n / 1000.0;
  state.counters["pose_memcpy_frame_us"] = b_ns / n / 1000.0;
  state.counters["ratio"] = a_ns / b_ns;
}
BENCHMARK(BM_PeopleFrameOverPoseMemcpy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
