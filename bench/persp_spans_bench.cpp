// The perspective span families the 8-bit renderers reach (persp8,
// persp_lit8, dither8, dither_lit8, gouraud8), over span lengths from 2 to
// 640 pixels, drawn long (perspective-correct: the divisor falls 16-fold
// along the span) and short (constant divisor, linear steps), in ns per
// pixel beside a memset of the same rows in the same process. Each case
// checks a CRC of the rows it drew against the value these spans give, so
// that speed work cannot change pixels (THALWICK_BENCH_PRINT=1 prints the
// table of CRCs instead of checking it).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/span_rig.h"
#include "zt/dos/colour.h"
#include "zt/dos/persp_spans.h"
#include "zt/dos/span_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 640;
constexpr int32_t kRows = 48;
constexpr int32_t kLengths[] = {2, 8, 32, 128, 320, 640};

void dither8() { zt_spans_persp_dither8(&zt_span_state); }
void dither_lit8() { zt_spans_persp_dither_lit8(&zt_span_state); }
void gouraud8() { zt_spans_persp_gouraud8(&zt_span_state); }

struct Family {
  const char* name;
  ZtSpanRoutine entry;
  // Expected CRCs, [long][length index].
  uint32_t crc[2][6];
};

Family kFamilies[] = {
    {"persp8",
     zt_span_persp8,
     {{0x9C541442u, 0xC64894A3u, 0xE7E9CA6Fu, 0x3DAEC7A6u, 0xF9F42127u, 0x6635F395u},
      {0x951E6EF0u, 0x9FA80A44u, 0xCF369544u, 0x9B011FAFu, 0xE28776F2u, 0x47ACE48Eu}}},
    {"persp_lit8",
     zt_span_persp_lit8,
     {{0x00C25BE5u, 0xE7F6DA4Du, 0xF54D9FF2u, 0x772F57EDu, 0x269F3069u, 0x7EDE85C6u},
      {0xE1C2BD61u, 0x4C11C2C5u, 0x817CDE13u, 0xC232EE9Eu, 0xF5715B9Du, 0x9924939Du}}},
    {"dither8",
     dither8,
     {{0xF004F450u, 0x1667F26Cu, 0xC01913B8u, 0xD84A47DFu, 0xB61548EDu, 0xED725254u},
      {0x197768B2u, 0x3D23ED11u, 0xE56C7D09u, 0x47535F60u, 0x0E7BEEF1u, 0xAE78CB02u}}},
    {"dither_lit8",
     dither_lit8,
     {{0xC6916F30u, 0x5DB4DE96u, 0xB85C7FE7u, 0x2C104EA8u, 0x7640CF58u, 0x5BFE7B78u},
      {0xE2847059u, 0xDD745E3Cu, 0x7DFB65C4u, 0x71DB5AEEu, 0xA923A055u, 0x5CFE5745u}}},
    {"gouraud8",
     gouraud8,
     {{0x13A08E5Cu, 0x00BE06F8u, 0x9C926379u, 0xE2DB5E01u, 0xFA121339u, 0x67BFB6CBu},
      {0x5345DA8Bu, 0x443E1014u, 0xA59A8869u, 0x4B3D8792u, 0x47390912u, 0x49DA6E50u}}},
};

uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

struct Scene {
  std::vector<uint8_t> frame = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kRows);
  uint8_t* texels = nullptr;
  uint8_t* lit = nullptr;
  Scene() {
    if (!zt_span_tables_build()) std::abort();
    texels = static_cast<uint8_t*>(std::aligned_alloc(256, 128 * 128));
    lit = static_cast<uint8_t*>(std::aligned_alloc(256, kZtLitTableEntries));
    std::mt19937 rng(1995);
    for (int32_t i = 0; i < 128 * 128; ++i) texels[i] = (rng() & 15) ? static_cast<uint8_t>(rng()) : 0;
    for (int32_t i = 0; i < kZtLitTableEntries; ++i) lit[i] = static_cast<uint8_t>(rng());
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// kRows rows of one span of n pixels from column (640 - n) / 2, u from
// 0.3 to 3.8 widths and v from 2.9 down to 0.4 (edge shift 3), the divisor
// falling 16-fold from the left end (long) or constant (short).
void set_up(int32_t n, bool perspective) {
  Scene& sc = scene();
  ZtSpanState& s = zt_span_state;
  const int32_t x0 = (kWidth - n) / 2;
  s.row_addr = sc.frame.data();
  s.row_stride = kWidth;
  s.scan_dir = 0;
  const int32_t wl = 0x7F000000;
  const int32_t wr = perspective ? wl / 16 : wl;
  span_rig_persp_edges(s, kRows, x0, n, wl, wr, 0x4D13, 0x2E5F1, 0x3C9A7, 0x6733, 3);
  s.texels = sc.texels;
  s.shade_row = sc.lit;
  s.shade = 0x0400;
  s.shade_row_step = 0x20;
  s.shade_step = n > 1 ? 0x1800 / n : 0;
  s.dither_row = zt_dither_row_table[0];
  s.dither_col = zt_dither_col_table;
  s.dither_col_rtl = zt_dither_col_table_rtl;
}

double ns(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::nano>(b - a).count(); }

bool print_mode() {
  const char* e = std::getenv("THALWICK_BENCH_PRINT");
  return e && *e == '1';
}

void run(benchmark::State& state, Family* family, int32_t lengthIndex, bool perspective) {
  Scene& sc = scene();
  const int32_t n = kLengths[lengthIndex];
  const int32_t x0 = (kWidth - n) / 2;
  double span_ns = 0, memset_ns = 0;
  uint32_t crc = 0;
  bool checked = false;
  for (auto _ : state) {
    std::memset(sc.frame.data(), 0, sc.frame.size());
    set_up(n, perspective);
    const auto t0 = Clock::now();
    family->entry();
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(sc.frame.data());
    // Every run draws the same pixels; the first one is checked.
    if (!checked) {
      crc = crc32(sc.frame.data(), sc.frame.size(), 0);
      checked = true;
    }
    const auto t2 = Clock::now();
    for (int32_t y = 0; y < kRows; ++y) std::memset(sc.frame.data() + y * kWidth + x0, 0x5A, static_cast<size_t>(n));
    const auto t3 = Clock::now();
    benchmark::ClobberMemory();
    span_ns += ns(t0, t1);
    memset_ns += ns(t2, t3);
  }
  const uint32_t want = family->crc[perspective ? 1 : 0][lengthIndex];
  if (print_mode()) {
    std::printf("%s %s %d: 0x%08Xu\n", family->name, perspective ? "long" : "short", n, crc);
  } else if (crc != want) {
    state.SkipWithError("span output differs from the expected pixels");
  }
  const double pixels = static_cast<double>(state.iterations()) * n * kRows;
  state.counters["span_ns_per_pixel"] = span_ns / pixels;
  state.counters["memset_ns_per_pixel"] = memset_ns / pixels;
  state.counters["span_over_memset"] = memset_ns > 0 ? span_ns / memset_ns : 0;
}

int register_all() {
  for (Family& f : kFamilies) {
    for (int32_t perspective = 0; perspective < 2; ++perspective) {
      for (int32_t i = 0; i < 6; ++i) {
        const std::string name =
            std::string("BM_Span/") + f.name + (perspective ? "/long/" : "/short/") + std::to_string(kLengths[i]);
        benchmark::RegisterBenchmark(
            name.c_str(), [&f, i, perspective](benchmark::State& state) { run(state, &f, i, perspective != 0); });
      }
    }
  }
  return 0;
}

const int registered = register_all();

}  // namespace
