// hud_draw at 640 x 400 with every panel up (the cockpit, top and bottom
// panels and the team scores shown) and a full radar (every human and
// worker record placed within its radius), beside a memcpy of the frame's
// bytes in the same loop.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "game/core/game_input.h"
#include "game/core/hud.h"
#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/overlay.h"
#include "game/core/startup.h"
#include "game/objects/player.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"
#include "zt/dos/blit.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sets up a synthetic 8-bit screen and HUD from generated pixels, then times hud_draw against a
// copy of equal size in each iteration. The images, pools, craft and radar records are prepared
// before the panels are built. All of this goes through globals, so the end of the benchmark
// destroys the pools and rasters and nulls the raster pointers.
ZtRaster* noise(int32_t w, int32_t h, uint32_t seed) {
  ZtRaster* r = zt_raster_create_depth(w, h, 8);
  uint8_t* p = ZtRasterLockPixels(r);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Unsigned wrap-around makes this a repeatable sequence: the same seed gives the same
      // picture on each run. Pixels come from the high bits, as the low bits of such a generator
      // repeat quickly, and the mask limits them to 0..63.
      seed = seed * 1664525u + 1013904223u;
      p[y * ZtRasterGetStride(r) + x] = static_cast<uint8_t>((seed >> 24) & 0x3F);
    }
  ZtRasterUnlockPixels(r);
  return r;
}

void BM_HudDrawOverMemcpy(benchmark::State& state) {
  BenchLibrary library;
  zt_blit_init();
  zt_blit_mode_linear(0, 8, 0);
  screen_info.width = 640;
  screen_info.height = 400;
  screen_info.depth = 8;
  screen_info.raster = noise(640, 400, 1);
  const int32_t sizes[kHudImages][2] = {{320, 196}, {112, 324}, {128, 324}, {234, 64}, {224, 34}, {480, 52}, {76, 6},
                                        {22, 14},   {63, 7},    {63, 7},    {63, 7},   {32, 64},  {54, 12},  {35, 32},
                                        {552, 10},  {5, 6},     {160, 18},  {76, 6},   {18, 9}};
  // Each image is made at twice its listed width and height, so {320, 196} becomes 640 x 392; the
  // seed differs per image.
  for (int32_t i = 0; i < kHudImages; ++i) hud_images[i] = noise(2 * sizes[i][0], 2 * sizes[i][1], 10u + i);
  hud_score_background = noise(132, 20, 99);
  obj_pools_init_all();
  obj_pools_reset_all();
  session.local_player = 0;
  session.net_game = 1;
  session.view_mode = 0;
  PlayerCraft* craft = &player_pool[0];
  craft->state = 2;
  craft->health = 80.0f;
  craft->top_speed = 1.0f;
  ZtMatrixTranslate(craft->frame, 32.0f, 1.0f, 32.0f, kZtCombineReplace);
  standard_colours.white = 15;
  standard_colours.cyan = 11;
  // A full radar: every human and worker within 20 units.
  for (uint32_t type : {kTypeHuman, kTypeWorker})
    for (int32_t i = 0;; ++i) {
      // The pool size is not needed here: indices climb until the lookup returns null.
      GameObject* o = obj_from_index(type, i);
      if (!o) break;
      // Lays records on a grid nine wide, 2 units apart, starting at 24. Record 10 has column 1
      // and row 1, so it lands at x 26, z 26; columns end at x 40.
      ZtMatrixTranslate(o->frame, 32.0f + static_cast<float>(i % 9) * 2.0f - 8.0f, 0.0f,
                        32.0f + static_cast<float>(i / 9) * 2.0f - 8.0f, kZtCombineReplace);
      o->handlers.set_state(o, 1);
    }
  hud_panels_build();
  hud_team_panel_enable(1);
  const size_t bytes = 640u * 400u;
  std::vector<uint8_t> frame(bytes), copy(bytes);
  double hud_ns = 0, memcpy_ns = 0;
  int32_t blits = 0;
  for (auto _ : state) {
    // Flips 80 to 40 and back, before t0 so that the change itself is not timed.
    craft->health = craft->health > 50.0f ? 40.0f : 80.0f;  // one gauge redraw a frame
    auto t0 = Clock::now();
    hud_draw(1);
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    std::memcpy(copy.data(), frame.data(), bytes);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    hud_ns += bench_ns(t0, t1);
    memcpy_ns += bench_ns(t1, t2);
    // Overwritten each time, so the counter reports the last frame's blits and not a total.
    blits = hud_blit_count;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["hud_us"] = hud_ns / n / 1000.0;
  state.counters["memcpy_us"] = memcpy_ns / n / 1000.0;
  state.counters["hud_over_memcpy"] = memcpy_ns > 0 ? hud_ns / memcpy_ns : 0;
  state.counters["blits"] = blits;
  obj_pools_destroy_all();
  // Iterates by reference so that the null reaches the global array.
  for (ZtRaster*& r : hud_images) {
    ZtRasterDestroy(r);
    r = nullptr;
  }
  ZtRasterDestroy(hud_score_background);
  hud_score_background = nullptr;
  ZtRasterDestroy(screen_info.raster);
  screen_info.raster = nullptr;
}
BENCHMARK(BM_HudDrawOverMemcpy);

}  // namespace
