// Matrix combine sequences and the table square root.
//
// The combine sequence is what the game does with its scratch matrix for
// every object it places: reset, translate, turn twice, scale and combine
// with a parent frame. It is timed beside two baselines in the same loop: a
// memcpy of the same matrices (the floor) and a plain triple-loop 4x4
// product per operation. The table square root is timed beside std::sqrt
// over the same arguments. Every round's results are hashed and compared
// with the first round, and the first results are checked against the float
// library.

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zt/core/math.h"
#include "zt/core/matrix.h"
#include "zt/core/modules.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measures the library's matrix, square root and normalising routines against simple equivalents.
// Each benchmark opens the math module, computes a reference result, then times both sides per
// iteration and compares the library's hash with the reference outside the timed spans. The matrix
// rounds hash their own output as they go, so that cost is part of their figures. Each benchmark
// closes the module itself and can run alone or in any order.
constexpr int kObjects = 256;  // scratch-matrix sequences per round
// Matches the six library calls per object in combine_round. The two baselines repeat their work
// this many times, so one divisor, 256 * 6 = 1536 per round, serves all three; a change to the
// sequence must change this too.
constexpr int kOpsPerObject = 6;

// Hashes the exact bit patterns, so a difference in the last bit, or 0.0 against -0.0, changes the
// result. The running h is passed in, which lets calls be chained and makes order count.
uint64_t hash_floats(uint64_t h, const float* f, int n) {
  for (int i = 0; i < n; ++i) h = (h ^ std::bit_cast<uint32_t>(f[i])) * 0x100000001B3ull;
  return h;
}

// Takes three components of each row and leaves the fourth word out of the comparison.
uint64_t hash_matrix(uint64_t h, const ZtMatrix& m) {
  h = hash_floats(h, m.right, 3);
  h = hash_floats(h, m.up, 3);
  h = hash_floats(h, m.at, 3);
  return hash_floats(h, m.pos, 3);
}

// The translation is concatenated after the turn, so it is not rotated and the frame's position
// stays (100, -20, 5).
ZtMatrix parent_frame() {
  ZtMatrix p;
  zt_matrix_set_identity(&p);
  ZtMatrixRotate(&p, 0.3f, 1.0f, 0.2f, 33.0f, kZtCombineReplace);
  ZtMatrixTranslate(&p, 100.0f, -20.0f, 5.0f, kZtCombinePostConcat);
  return p;
}

// PreConcat steps act on a point before what the matrix already holds, PostConcat steps after it.
// A point is thus scaled, turned about x, translated, turned about y and put into the parent
// frame. For i = 2 that means 8 degrees about x, a move by (2, 4, -2) and 3 degrees about y. On
// return scratch holds the last object, which the correctness check relies on.
uint64_t combine_round(const ZtMatrix& parent, ZtMatrix* scratch) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (int i = 0; i < kObjects; ++i) {
    float f = static_cast<float>(i);
    ZtMatrixSetIdentity(scratch);
    ZtMatrixTranslate(scratch, f, 2.0f * f, -f, kZtCombineReplace);
    ZtMatrixRotate(scratch, 0.0f, 1.0f, 0.0f, f * 1.5f, kZtCombinePostConcat);
    ZtMatrixRotate(scratch, 1.0f, 0.0f, 0.0f, 10.0f - f, kZtCombinePreConcat);
    ZtMatrixScale(scratch, 1.5f, 1.5f, 1.5f, kZtCombinePreConcat);
    ZtMatrixTransform(scratch, &parent, kZtCombinePostConcat);
    h = hash_matrix(h, *scratch);
  }
  return h;
}

uint64_t memcpy_round(const ZtMatrix& parent, ZtMatrix* scratch) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (int i = 0; i < kObjects; ++i) {
    for (int k = 0; k < kOpsPerObject; ++k) {
      std::memcpy(scratch, &parent, sizeof parent);
      // Stops the compiler from folding the six identical copies into one.
      benchmark::ClobberMemory();
    }
    scratch->pos[0] = static_cast<float>(i);
    h = hash_matrix(h, *scratch);
  }
  return h;
}

void naive_product(const float a[4][4], const float b[4][4], float out[4][4]) {
  // The product is built in a temporary because naive_round passes the same array as a and out;
  // writing straight to out would spoil rows still being read.
  float t[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
      t[i][j] = s;
    }
  }
  std::memcpy(out, t, sizeof t);
}

uint64_t naive_round(const ZtMatrix& parent) {
  float p[4][4], m[4][4];
  std::memcpy(p[0], parent.right, sizeof p[0]);
  std::memcpy(p[1], parent.up, sizeof p[1]);
  std::memcpy(p[2], parent.at, sizeof p[2]);
  std::memcpy(p[3], parent.pos, sizeof p[3]);
  uint64_t h = 0xCBF29CE484222325ull;
  for (int i = 0; i < kObjects; ++i) {
    std::memcpy(m, p, sizeof m);
    // Puts the object index in the x of the position row, so that each object multiplies different
    // data.
    m[3][0] = static_cast<float>(i);
    for (int k = 0; k < kOpsPerObject; ++k) naive_product(m, p, m);
    h = hash_floats(h, &m[0][0], 16);
  }
  return h;
}

// Row-vector check of the last object of a round against a plain double
// composition of the same steps.
bool combine_result_is_right(const ZtMatrix& parent, const ZtMatrix& last) {
  // The last index, 255, gives a turn of 10 - 255 = -245 degrees about x, a move of (255, 510,
  // -255) and a turn of 382.5 degrees about y.
  float f = static_cast<float>(kObjects - 1);
  ZtVector p = {0.25f, -1.0f, 2.0f};
  // Scale, turn about x, translate, turn about y, then the parent frame.
  double x = p.x * 1.5, y = p.y * 1.5, z = p.z * 1.5;
  double ax = (10.0 - f) * M_PI / 180.0;
  // Both new values are computed from the old y and z before either is stored.
  double y1 = y * std::cos(ax) - z * std::sin(ax), z1 = y * std::sin(ax) + z * std::cos(ax);
  y = y1;
  z = z1;
  x += f;
  y += 2.0 * f;
  z -= f;
  double ay = f * 1.5 * M_PI / 180.0;
  double x2 = x * std::cos(ay) + z * std::sin(ay), z2 = -x * std::sin(ay) + z * std::cos(ay);
  x = x2;
  z = z2;
  ZtVector q = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  // q takes the parent step separately while r goes through the combined frame in one go; the two
  // must meet.
  ZtMatrixTransformPoint(&q, &parent);
  ZtVector r = p;
  ZtMatrixTransformPoint(&r, &last);
  // The margin allows for float rounding on coordinates that run into the hundreds.
  return std::fabs(q.x - r.x) < 0.05f && std::fabs(q.y - r.y) < 0.05f && std::fabs(q.z - r.z) < 0.05f;
}

void BM_MatrixCombineOverBaselines(benchmark::State& state) {
  zt_math_open();
  const ZtMatrix parent = parent_frame();
  ZtMatrix scratch;
  zt_matrix_set_identity(&scratch);
  const uint64_t expected = combine_round(parent, &scratch);
  // Must run straight after the reference round, while scratch still holds object 255;
  // memcpy_round later overwrites it.
  if (!combine_result_is_right(parent, scratch)) state.SkipWithError("combine sequence gives a wrong frame");
  const uint64_t expected_naive = naive_round(parent);
  double combine_ns = 0, memcpy_ns = 0, naive_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    uint64_t a = combine_round(parent, &scratch);
    auto t1 = Clock::now();
    uint64_t b = memcpy_round(parent, &scratch);
    auto t2 = Clock::now();
    uint64_t c = naive_round(parent);
    auto t3 = Clock::now();
    if (a != expected || c != expected_naive) state.SkipWithError("results changed between rounds");
    // The copy's hash is not compared with anything, so this keeps its loop from being dropped.
    benchmark::DoNotOptimize(b);
    combine_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    memcpy_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    naive_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
  }
  double ops = static_cast<double>(state.iterations()) * kObjects * kOpsPerObject;
  state.counters["combine_ns_per_op"] = combine_ns / ops;
  state.counters["memcpy_ns_per_op"] = memcpy_ns / ops;
  state.counters["naive_mul_ns_per_op"] = naive_ns / ops;
  state.counters["combine_over_memcpy"] = memcpy_ns > 0 ? combine_ns / memcpy_ns : 0;
  state.counters["combine_over_naive_mul"] = naive_ns > 0 ? combine_ns / naive_ns : 0;
  zt_math_close();
}
BENCHMARK(BM_MatrixCombineOverBaselines);

constexpr int kRoots = 4096;

// Builds the same positive values on each call. The top 23 bits of the seed give a factor in [1,
// 2) and seed % 40 an exponent from -20 to 19, so arguments span 2^-20 to just under 2^20. The
// first seed is 1015568748: factor about 1.2365, exponent 28 - 20 = 8, value about 316.5.
std::vector<float> root_arguments() {
  std::vector<float> v(kRoots);
  uint32_t seed = 1;
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = std::ldexp(1.0f + static_cast<float>(seed >> 9) / 8388608.0f, static_cast<int>(seed % 40) - 20);
  }
  return v;
}

void BM_TableSqrtOverStdSqrt(benchmark::State& state) {
  zt_math_open();
  const std::vector<float> args = root_arguments();
  std::vector<float> table(kRoots), library(kRoots);
  for (int i = 0; i < kRoots; ++i) {
    table[i] = zt_fast_sqrt(&args[i]);
    library[i] = std::sqrt(args[i]);
    // The margin is relative, so it suits small and large roots alike: for a root near 17.8 it
    // allows about 0.0023.
    if (std::fabs(table[i] - library[i]) > library[i] * 1.3e-4f) state.SkipWithError("table root off by more than 2^-13");
  }
  const uint64_t expected = hash_floats(0, table.data(), kRoots);
  double table_ns = 0, std_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kRoots; ++i) table[i] = zt_fast_sqrt(&args[i]);
    // Makes the compiler treat the stored results as read, so the loop's writes are finished
    // before the clock is.
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    for (int i = 0; i < kRoots; ++i) library[i] = std::sqrt(args[i]);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    if (hash_floats(0, table.data(), kRoots) != expected) state.SkipWithError("table roots changed");
    table_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    std_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  double ops = static_cast<double>(state.iterations()) * kRoots;
  state.counters["table_ns_per_root"] = table_ns / ops;
  state.counters["std_ns_per_root"] = std_ns / ops;
  state.counters["table_over_std"] = std_ns > 0 ? table_ns / std_ns : 0;
  zt_math_close();
}
BENCHMARK(BM_TableSqrtOverStdSqrt);

void BM_VectorNormalizeOverNaive(benchmark::State& state) {
  zt_math_open();
  const std::vector<float> args = root_arguments();
  std::vector<ZtVector> in(kRoots / 4), out(kRoots / 4), naive(kRoots / 4);
  // Uses three of each four arguments. Subtracting 1 and negating give mixed signs, while y stays
  // above zero, so no vector has zero length and the plain version does not divide by zero.
  for (size_t i = 0; i < in.size(); ++i) in[i] = {args[4 * i] - 1.0f, args[4 * i + 1], -args[4 * i + 2]};
  for (size_t i = 0; i < in.size(); ++i) ZtVectorNormalize(&out[i], &in[i]);
  // Walks all vectors as one run of 3 * 1024 floats, which needs ZtVector to be exactly three
  // floats with no padding.
  const uint64_t expected = hash_floats(0, &out[0].x, static_cast<int>(3 * out.size()));
  double zt_ns = 0, naive_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (size_t i = 0; i < in.size(); ++i) ZtVectorNormalize(&out[i], &in[i]);
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    for (size_t i = 0; i < in.size(); ++i) {
      const ZtVector& v = in[i];
      float inv = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      naive[i] = {v.x * inv, v.y * inv, v.z * inv};
    }
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    if (hash_floats(0, &out[0].x, static_cast<int>(3 * out.size())) != expected) state.SkipWithError("normals changed");
    zt_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    naive_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  // Counts vectors, 1024 per iteration, and not the 4096 arguments they were made from.
  double ops = static_cast<double>(state.iterations()) * static_cast<double>(in.size());
  state.counters["normalize_ns"] = zt_ns / ops;
  state.counters["naive_ns"] = naive_ns / ops;
  state.counters["normalize_over_naive"] = naive_ns > 0 ? zt_ns / naive_ns : 0;
  zt_math_close();
}
BENCHMARK(BM_VectorNormalizeOverNaive);

}  // namespace
