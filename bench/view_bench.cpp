// The 3D view of a generated level (level 1, shadows off) from an orbiting
// cockpit camera at 320 x 200 and 640 x 400, in frames per second: the whole
// frame (view_render: sky, far strip, terrain, objects, overlays, present)
// and the terrain walk alone with every renderer replaced by one that draws
// nothing, beside a memcpy of the frame buffer in the same run. Also the
// shadow walk per caster and procedural texture steps per second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/core/camera_modes.h"
#include "game/core/display.h"
#include "game/core/level_load.h"
#include "game/core/palette.h"
#include "game/core/proctex.h"
#include "game/core/random.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/shadow.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/world.h"
#include "game/objects/player.h"
#include "platform/platform.h"
#include "bench/bench_game.h"
#include "tools/writers/data_set.h"
#include "zt/core/camera.h"
#include "zt/core/device.h"
#include "zt/core/library.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"

namespace {

using Clock = std::chrono::steady_clock;
double sec(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The game on level 1 in its game state, at 320 x 200 or (through the
// settings file) 640 x 400.
struct ViewGame : BenchGame {
  explicit ViewGame(int32_t width)
      : BenchGame(width == 640 ? "[kelvad]\nsettings= 1 2 1 0 3 95 127 0 0 5 640\n" : nullptr) {
    if (!ok) return;
    state_set(level_load(1, LEVEL_LOAD_RESET));
    state_init(0, 0, screen_info.width, screen_info.height);
    ok = session.screen_state == kStateGame;
  }
};

// The craft circles the middle of the world; frame k of the orbit.
void pose(int32_t k) {
  PlayerCraft& c = player_pool[session.local_player];
  const float a = static_cast<float>(k) * 0.7f;
  const float x = 32.0f + 10.0f * std::cos(a * 0.0174533f), z = 32.0f + 10.0f * std::sin(a * 0.0174533f);
  ZtMatrixRotate(c.frame, 0.0f, 1.0f, 0.0f, -a, kZtCombineReplace);
  ZtVector p{x, 0.0f, z};
  float h = 0.0f;
  terrain_height_at(&p, &h, nullptr, nullptr, nullptr);
  ZtMatrixTranslate(c.frame, x, h + 0.6f, z, kZtCombinePostConcat);
  session.view_mode = 0;
  view_camera_update();
}

int32_t draw_nothing(ZtPolygon*, int32_t) { return 1; }

void run_view(benchmark::State& state, int32_t width) {
  ViewGame game(width);
  if (!game.ok) {
    state.SkipWithError("the game did not start");
    return;
  }
  const size_t bytes = static_cast<size_t>(screen_info.width) * screen_info.height * (screen_info.depth / 8);
  std::vector<uint8_t> copy(bytes);
  constexpr int32_t kFrames = 300;
  double full = 0, walk = 0, mem = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int32_t k = 0; k < kFrames; ++k) {
      pose(k);
      view_render();
    }
    auto t1 = Clock::now();
    ZtDevice& dev = zt_globals->device;
    ZtRenderer saved[kZtRenderTypeCount];
    std::memcpy(saved, dev.renderers, sizeof saved);
    for (ZtRenderer& r : dev.renderers) r = draw_nothing;
    auto t2 = Clock::now();
    for (int32_t k = 0; k < kFrames; ++k) {
      pose(k);
      CellRect rect{};
      int32_t ec = 0, er = 0;
      rect = view_footprint(&ec, &er);
      camera_begin_update();
      ZtVector look{};
      ZtCameraGetLookAt(screen_info.camera, &look);
      terrain_draw(ec, er, rect, view_traversal_kind(look));
      camera_end_update();
    }
    auto t3 = Clock::now();
    std::memcpy(dev.renderers, saved, sizeof saved);
    for (int32_t k = 0; k < kFrames; ++k) {
      std::memcpy(copy.data(), screen_info.raster->pixels, bytes);
      benchmark::ClobberMemory();
    }
    auto t4 = Clock::now();
    full += sec(t0, t1);
    walk += sec(t2, t3);
    mem += sec(t3, t4);
  }
  const double frames = static_cast<double>(state.iterations()) * kFrames;
  state.counters["full_fps"] = frames / full;
  state.counters["walk_fps"] = frames / walk;
  state.counters["memcpy_fps"] = frames / mem;
  state.counters["full_over_memcpy"] = full / mem;
  state.counters["walk_share"] = walk / full;
  state.counters["width"] = screen_info.width;
}

void BM_View320(benchmark::State& state) { run_view(state, 320); }
void BM_View640(benchmark::State& state) { run_view(state, 640); }
BENCHMARK(BM_View320)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_View640)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProcTexSteps(benchmark::State& state) {
  random_seed(1);
  ProcTexture* t = proctex_create(nullptr, ProcRect{0, 0, 128, 128}, kProcFire);
  ProcTexture* g = proctex_create(nullptr, ProcRect{0, 0, 120, 128}, kProcWater);
  if (!t || !g) {
    state.SkipWithError("no texture");
    return;
  }
  double s128 = 0, sgen = 0;
  constexpr int32_t kSteps = 2000;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int32_t i = 0; i < kSteps; ++i) proctex_step(t->intensities, 128, 128, 128);
    auto t1 = Clock::now();
    for (int32_t i = 0; i < kSteps; ++i) proctex_step(g->intensities, 120, 128, 120);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(t->intensities[5000]);
    s128 += sec(t0, t1);
    sgen += sec(t1, t2);
  }
  const double n = static_cast<double>(state.iterations()) * kSteps;
  state.counters["stride128_steps_per_s"] = n / s128;
  state.counters["generic_steps_per_s"] = n / sgen;
  proctex_free(t);
  proctex_free(g);
}
BENCHMARK(BM_ProcTexSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
