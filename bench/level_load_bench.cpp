// Level loading and palette fades beside their limits, in the same loop:
// loading level 1 with nothing loaded and then level 0 after it, on the
// generated data set under the headless host, against a plain read of the
// files the two loads open; and one fade step (256 DAC entries through the
// gamma table) against a plain write of the 256 entries, counting the
// host's presents per step (the fade must not present per entry).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/core/display.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/palette.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "bench/bench_game.h"
#include "tools/writers/data_set.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

size_t read_whole(const char* name, std::vector<uint8_t>& buffer) {
  FILE* f = host_fopen(name, "rb");
  if (!f) return 0;
  size_t total = 0;
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) total += n;
  std::fclose(f);
  return total;
}

void BM_LevelLoadOverPlainRead(benchmark::State& state) {
  BenchGame game;
  if (!game.ok) {
    state.SkipWithError("the game did not start");
    return;
  }
  static const char* const kFiles[] = {"TEXTURE8.ZTB", "PALETTE.ZTB", "TERRAIN8.ZTB", "LEVEL.ZTB",
                                       "GEOMETRY.ZTB", "STATIC8.ZTB", "english\\BRIEF.ZTB"};
  std::vector<uint8_t> buffer(1 << 16);
  double first_ms = 0, second_ms = 0, read_ms = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    level_release();
    state.ResumeTiming();
    auto t0 = Clock::now();
    level_load(1, 0);
    auto t1 = Clock::now();
    level_load(0, 0);
    auto t2 = Clock::now();
    // The plain read: every file of both loads, once each (the terrain file
    // twice, as each load opens it).
    bytes = 0;
    for (const char* f : kFiles) bytes += read_whole(f, buffer);
    bytes += read_whole("TERRAIN8.ZTB", buffer);
    benchmark::ClobberMemory();
    auto t3 = Clock::now();
    first_ms += ms(t0, t1);
    second_ms += ms(t1, t2);
    read_ms += ms(t2, t3);
  }
  if (loaded_level != 0 || level_hoops.count < 5) state.SkipWithError("level 0 is not loaded");
  const double n = static_cast<double>(state.iterations());
  state.counters["level1_ms"] = first_ms / n;
  state.counters["level0_after_ms"] = second_ms / n;
  state.counters["plain_read_ms"] = read_ms / n;
  state.counters["loads_over_read"] = read_ms > 0 ? (first_ms + second_ms) / read_ms : 0;
  state.counters["read_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LevelLoadOverPlainRead)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FadeStepOverPlainWrite(benchmark::State& state) {
  BenchGame game;
  if (!game.ok) {
    state.SkipWithError("the game did not start");
    return;
  }
  palette_fade_to_colour(1.0e6f, 0.5f, 0.25f, 1.0f);
  uint8_t entries[256][4];
  for (int32_t i = 0; i < 256; ++i)
    for (int32_t c = 0; c < 4; ++c) entries[i][c] = static_cast<uint8_t>(i ^ (c * 85));
  double step_ns = 0, write_ns = 0;
  uint64_t presents = 0;
  for (auto _ : state) {
    uint64_t before = host_present_count();
    auto t0 = Clock::now();
    palette_fade_step(0.01f);
    auto t1 = Clock::now();
    for (int32_t i = 0; i < 256; ++i) display_dac_entry(i, entries[i]);
    auto t2 = Clock::now();
    presents += host_present_count() - before;
    step_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    write_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["step_us"] = step_ns / n / 1000.0;
  state.counters["plain_write_us"] = write_ns / n / 1000.0;
  state.counters["step_over_write"] = write_ns > 0 ? step_ns / write_ns : 0;
  state.counters["presents_per_step"] = static_cast<double>(presents) / n;
  if (presents > state.iterations()) state.SkipWithError("more than one present per step");
}
BENCHMARK(BM_FadeStepOverPlainWrite);

}  // namespace
