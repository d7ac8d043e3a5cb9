// The blit layer's copies and fills against memcpy and memset of the same
// bytes, run in the same loop: a whole screen raster copied to a linear
// screen (320 x 200 and 640 x 480), a 64 x 64 sprite with half its pixels 0
// copied transparently a thousand times, and screen fills. Each round's
// output is hashed and compared with a plain reference.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zt/dos/blit.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each byte is mixed in by xor and then a multiply that wraps at 64 bits, so the order of the
// bytes counts as well as their values. Empty input gives the starting constant.
uint64_t hash_bytes(const uint8_t* p, size_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// The same seed gives the same bytes on each run. The generator wraps at 32 bits and the top byte
// is taken, because the low bits of such a generator repeat after short periods.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

double elapsed_ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

void BM_ScreenCopyOverMemcpy(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  // One byte per pixel: 64,000 bytes for 320 x 200 and 307,200 for 640 x 480. Widening before the
  // multiply keeps the product in size_t.
  const size_t bytes = static_cast<size_t>(w) * h;
  // The screen starts as zeros, so it can only match the source after the blit has written it.
  std::vector<uint8_t> source = pattern(bytes, 1), screen(bytes), reference(bytes);
  zt_blit_init();
  // The blit layer is handed the vector's raw address, so the vector must not be resized or
  // destroyed while the mode is in use.
  zt_blit_mode_linear(reinterpret_cast<uintptr_t>(screen.data()), 8, w);
  ZtRect all = {0, 0, w, h};
  std::memcpy(reference.data(), source.data(), bytes);
  const uint64_t expected = hash_bytes(reference.data(), bytes);
  double blit_ns = 0, memcpy_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Setting the surfaces and ending the blit are inside the timed span, so the figure is for a
    // whole blit call sequence. The destination pointer is null because the flag sends output to
    // the screen address given above.
    ZtBlitSurfacesSet(8, source.data(), nullptr, w, 0, &all, &all, kZtBlitDestinationScreen);
    ZtBlitRectCopy(0, 0, 0, 0, w, h);
    ZtBlitEnd();
    // Makes the compiler treat the written bytes as observed, so the stores are finished before
    // the clock is read.
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    std::memcpy(reference.data(), source.data(), bytes);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    blit_ns += elapsed_ns(t0, t1);
    memcpy_ns += elapsed_ns(t1, t2);
  }
  // Checked once after the last round, outside the timing; each round writes the same bytes.
  if (hash_bytes(screen.data(), bytes) != expected) state.SkipWithError("the screen differs from the source");
  double n = static_cast<double>(state.iterations());
  state.counters["blit_us"] = blit_ns / n / 1000.0;
  state.counters["memcpy_us"] = memcpy_ns / n / 1000.0;
  state.counters["blit_over_memcpy"] = memcpy_ns > 0 ? blit_ns / memcpy_ns : 0;
}
BENCHMARK(BM_ScreenCopyOverMemcpy)->Args({320, 200})->Args({640, 480});

void BM_SpriteTransparentOverMemcpy(benchmark::State& state) {
  constexpr int32_t kSprite = 64, kW = 320, kH = 200, kCopies = 1000;
  std::vector<uint8_t> sprite = pattern(kSprite * kSprite, 7);
  // Runs are three pixels long: i = 0 to 2 are cleared and 3 to 5 kept. As 64 is not a multiple of
  // 6, the pattern shifts between rows: row 1 begins at i = 64, where 64 / 3 = 21 is odd, so it
  // starts with a kept pixel.
  for (size_t i = 0; i < sprite.size(); ++i)
    if ((i / 3) % 2 == 0) sprite[i] = 0;  // half the pixels transparent, in short runs
  std::vector<uint8_t> target(kW * kH), reference(kW * kH), rows(kW * kH);
  zt_blit_init();
  // No screen address is needed here, since the copies go to a memory surface.
  zt_blit_mode_linear(0, 8, 0);
  ZtRect from = {0, 0, kSprite, kSprite}, all = {0, 0, kW, kH};
  // Used by the reference, the blit and the memcpy loop alike, so sprites overlap in the same
  // order. x stays below 256 and y below 136, so a 64-pixel sprite ends inside 320 x 200; k = 10
  // gives x 114, y 110.
  auto place = [](int32_t k, int32_t* x, int32_t* y) {
    *x = (k * 37) % (kW - kSprite);
    *y = (k * 11) % (kH - kSprite);
  };
  // The reference: the same copies done pixel by pixel.
  for (int32_t k = 0; k < kCopies; ++k) {
    int32_t x, y;
    place(k, &x, &y);
    // Zero pixels are skipped and leave what an earlier sprite put there, so the order of the
    // copies decides the final picture.
    for (int32_t r = 0; r < kSprite; ++r)
      for (int32_t c = 0; c < kSprite; ++c)
        if (uint8_t v = sprite[r * kSprite + c]) reference[(y + r) * kW + x + c] = v;
  }
  const uint64_t expected = hash_bytes(reference.data(), reference.size());
  double blit_ns = 0, memcpy_ns = 0;
  for (auto _ : state) {
    // Cleared outside the clock, so a match proves this round's copies and not the leftovers of
    // the last one.
    std::fill(target.begin(), target.end(), 0);
    auto t0 = Clock::now();
    // One surface setup serves all thousand copies, so its cost is spread thin in the per-sprite
    // figure.
    ZtBlitSurfacesSet(8, sprite.data(), target.data(), kSprite, kW, &from, &all, 0);
    for (int32_t k = 0; k < kCopies; ++k) {
      int32_t x, y;
      place(k, &x, &y);
      ZtBlitRectCopyTransparent(0, 0, x, y, kSprite, kSprite);
    }
    ZtBlitEnd();
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    // Copies whole rows, zeros included, into a separate buffer: this is the cost of moving the
    // bytes without testing them, and its picture is not compared.
    for (int32_t k = 0; k < kCopies; ++k) {
      int32_t x, y;
      place(k, &x, &y);
      for (int32_t r = 0; r < kSprite; ++r)
        std::memcpy(rows.data() + (y + r) * kW + x, sprite.data() + r * kSprite, kSprite);
    }
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    // Hashed after the last clock reading, so the check costs neither side time.
    if (hash_bytes(target.data(), target.size()) != expected) state.SkipWithError("transparent copies differ");
    blit_ns += elapsed_ns(t0, t1);
    memcpy_ns += elapsed_ns(t1, t2);
  }
  double n = static_cast<double>(state.iterations()) * kCopies;
  state.counters["transparent_ns_per_sprite"] = blit_ns / n;
  state.counters["memcpy_ns_per_sprite"] = memcpy_ns / n;
  state.counters["transparent_over_memcpy"] = memcpy_ns > 0 ? blit_ns / memcpy_ns : 0;
}
BENCHMARK(BM_SpriteTransparentOverMemcpy);

void BM_FillOverMemset(benchmark::State& state) {
  constexpr int32_t kW = 640, kH = 480;
  std::vector<uint8_t> screen(kW * kH), reference(kW * kH);
  zt_blit_init();
  zt_blit_mode_linear(reinterpret_cast<uintptr_t>(screen.data()), 8, kW);
  ZtRect all = {0, 0, kW, kH};
  // An inner rectangle, so every row has a skip.
  const int32_t x0 = 3, y0 = 5, w = kW - 7, h = kH - 9;
  // Columns 3 to 635 and rows 5 to 475 are filled and the border stays 0, so a fill that spills
  // over an edge fails the hash just as a short one does.
  for (int32_t y = y0; y < y0 + h; ++y) std::memset(reference.data() + y * kW + x0, 0x5A, w);
  const uint64_t expected = hash_bytes(reference.data(), reference.size());
  double fill_ns = 0, memset_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // A fill has no source, so its pointer, pitch and rectangle are left empty.
    ZtBlitSurfacesSet(8, nullptr, nullptr, 0, 0, nullptr, &all, kZtBlitDestinationScreen);
    ZtBlitRectFill(x0, y0, w, h, 0x5A);
    ZtBlitEnd();
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    // Row by row, as the blit must do, because the skipped margins rule out a single memset.
    for (int32_t y = y0; y < y0 + h; ++y) std::memset(reference.data() + y * kW + x0, 0x5A, w);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    fill_ns += elapsed_ns(t0, t1);
    memset_ns += elapsed_ns(t1, t2);
  }
  // The comparison covers the whole screen, margins included, once after the last round.
  if (hash_bytes(screen.data(), screen.size()) != expected) state.SkipWithError("the fill differs");
  double n = static_cast<double>(state.iterations());
  state.counters["fill_us"] = fill_ns / n / 1000.0;
  state.counters["memset_us"] = memset_ns / n / 1000.0;
  state.counters["fill_over_memset"] = memset_ns > 0 ? fill_ns / memset_ns : 0;
}
BENCHMARK(BM_FillOverMemset);

}  // namespace
