// The game's frame copy and its random generator beside their limits, in
// the same loop: screen_present (the whole screen raster to the display
// through the blit layer) at 320 x 200 and 640 x 400 against a memcpy of the
// frame's bytes, and random_next against a plain congruential step. The
// copied frame is checked against the raster.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/core/display.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "zt/core/device.h"
#include "zt/core/library.h"
#include "zt/core/raster.h"
#include "zt/dos/dos_device.h"

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

// Sets up a headless display of the requested size, times screen_present and a memcpy back to back
// in each iteration, then compares the last presented page with the raster. Timing both in the
// same iteration puts them under the same machine conditions, so their ratio is steadier than
// either figure alone.
void BM_ScreenPresentOverMemcpy(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  setenv("THALWICK_HOST", "headless", 1);
  host_backend_reset();
  host_reset();
  zt_dos_driver_register();
  ZtLibraryOpen();
  ZtDevice* device = ZtDeviceLoad("DOS", "");
  ZtDeviceOption options[3] = {{1001, w}, {1002, h}, {1003, 8}};
  if (!device || !ZtDeviceOpenWithOptions(device, nullptr, 3, options)) {
    state.SkipWithError("the display did not open");
    ZtLibraryClose();
    return;
  }
  // The size and depth come from the opened display and are stored before screen_create; the
  // raster pointer is read only after that call.
  screen_info.width = display_width();
  screen_info.height = display_height();
  screen_info.depth = display_depth();
  screen_info.window_x = screen_info.window_y = 0;
  screen_info.camera = screen_create();
  ZtRaster* r = screen_info.raster;
  // The low byte of x * 3 + y * 5 is kept, so x = 100, y = 0 stores 300 - 256 = 44. Neighbouring
  // pixels and rows differ, which lets the final comparison notice a row or column that is out of
  // place.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) r->pixels[y * r->stride + x] = static_cast<uint8_t>(x * 3 + y * 5);
  // Counts whole strides, so any padding at the row ends is part of the memcpy, though the later
  // check compares only w bytes a row.
  const size_t bytes = static_cast<size_t>(r->stride) * h;
  std::vector<uint8_t> copy(bytes);
  double present_ns = 0, memcpy_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    screen_present();
    // Makes the compiler assume memory is read here, so the stores are finished before the clock
    // is read.
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    std::memcpy(copy.data(), r->pixels, bytes);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    present_ns += elapsed_ns(t0, t1);
    memcpy_ns += elapsed_ns(t1, t2);
  }
  const HostPage page = host_visible_page();
  bool same = page.pixels != nullptr;
  // Compared row by row because the page's pitch and the raster's stride need not be equal. A null
  // page skips the loop and counts as a mismatch.
  for (int32_t y = 0; same && y < h; ++y) same = std::memcmp(page.pixels + y * page.pitch, r->pixels + y * r->stride, w) == 0;
  if (!same) state.SkipWithError("the display differs from the screen raster");
  screen_destroy();
  ZtDeviceClose(device);
  ZtDeviceRelease(device);
  ZtLibraryClose();
  const double n = static_cast<double>(state.iterations());
  state.counters["present_us"] = present_ns / n / 1000.0;
  state.counters["memcpy_us"] = memcpy_ns / n / 1000.0;
  state.counters["present_over_memcpy"] = memcpy_ns > 0 ? present_ns / memcpy_ns : 0;
}
BENCHMARK(BM_ScreenPresentOverMemcpy)->Args({320, 200})->Args({640, 400});

void BM_RandomNextOverCongruential(benchmark::State& state) {
  // A batch this long spreads the cost of the clock reads over many draws.
  constexpr int32_t kDraws = 4096;
  random_reset();
  random_seed(1);
  uint32_t lcg = 1, sum_random = 0, sum_lcg = 0;
  double random_ns = 0, lcg_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Summed as unsigned, where overflow wraps instead of being undefined.
    for (int32_t i = 0; i < kDraws; ++i) sum_random += static_cast<uint32_t>(random_next());
    benchmark::DoNotOptimize(sum_random);
    auto t1 = Clock::now();
    for (int32_t i = 0; i < kDraws; ++i) {
      // Arithmetic is modulo 2^32: from state 1 the first step gives 1103527590. The mask drops
      // the top bit from the sum only, not from the state.
      lcg = lcg * 1103515245u + 12345u;
      sum_lcg += lcg & 0x7FFFFFFF;
    }
    benchmark::DoNotOptimize(sum_lcg);
    auto t2 = Clock::now();
    random_ns += elapsed_ns(t0, t1);
    lcg_ns += elapsed_ns(t1, t2);
  }
  // The sequence itself: the first draw after seed 1 is the same every run.
  random_seed(1);
  const int32_t first = random_next();
  random_seed(1);
  if (random_next() != first) state.SkipWithError("the sequence is not repeatable");
  // Counts single draws, so the two time counters are nanoseconds per draw.
  const double n = static_cast<double>(state.iterations()) * kDraws;
  state.counters["random_ns"] = random_ns / n;
  state.counters["lcg_ns"] = lcg_ns / n;
  state.counters["random_over_lcg"] = lcg_ns > 0 ? random_ns / lcg_ns : 0;
}
BENCHMARK(BM_RandomNextOverCongruential);

}  // namespace
