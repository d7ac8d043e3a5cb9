// The maths tables and scalar helpers.

#include "zt/core/math.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "zt/core/error.h"
#include "zt/core/modules.h"
#include "zt/core/numeric.h"

namespace {

constexpr int32_t kSqrtEntries = 2048;      // per float table
constexpr int32_t kFixedSqrtEntries = 3073; // sqrt(1 + i/1024), i = 0..3072

// The two float tables share one block: odd exponents first, even second.
// Entries are the bits of the root less the bias that rebases it onto the
// argument's halved exponent, so a lookup is one integer add.
uint32_t* g_sqrt_table = nullptr;
// sqrt(1 + i/1024) * 2^23, exact integers of the float roots.
uint32_t* g_fixed_sqrt_table = nullptr;

constexpr uint32_t kOddBias = 0x1FC00000;
constexpr uint32_t kEvenBias = 0x20000000;

}  // namespace

int32_t zt_math_open() {
  auto* table = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 2 * kSqrtEntries));
  auto* fixed = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kFixedSqrtEntries));
  if (!table || !fixed) {
    std::free(table);
    std::free(fixed);
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return 0;
  }
  std::free(g_sqrt_table);
  std::free(g_fixed_sqrt_table);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kSqrtEntries); ++i) {
    // Odd exponents: arguments 1.0 .. 2.0 in steps of 1/2048.
    float x = std::bit_cast<float>(0x3F800000u + 4096u * i);
    table[i] = std::bit_cast<uint32_t>(std::sqrt(x)) - kOddBias;
    // Even exponents: arguments 2.0 .. 4.0 in steps of 1/1024.
    float y = std::bit_cast<float>(0x40000000u + 4096u * i);
    table[kSqrtEntries + i] = std::bit_cast<uint32_t>(std::sqrt(y)) - kEvenBias;
  }
  for (int32_t i = 0; i < kFixedSqrtEntries; ++i) {
    float r = std::sqrt(1.0f + static_cast<float>(i) / 1024.0f);
    // r is in [1, 2]: scaling by 2^23 gives its 24-bit mantissa exactly.
    fixed[i] = static_cast<uint32_t>(r * 8388608.0f);
  }
  g_sqrt_table = table;
  g_fixed_sqrt_table = fixed;
  return 1;
}

int32_t zt_math_close() {
  std::free(g_sqrt_table);
  std::free(g_fixed_sqrt_table);
  g_sqrt_table = nullptr;
  g_fixed_sqrt_table = nullptr;
  return 1;
}

const uint32_t* zt_math_sqrt_table() { return g_sqrt_table; }
const uint32_t* zt_math_fixed_sqrt_table() { return g_fixed_sqrt_table; }

// The angle times pi/180 (as a float) is formed and evaluated in double
// precision: the product of two floats is exact there, and the double
// result rounds to the float that a long double evaluation gives (they
// could part only for values within a double ulp of a float rounding
// boundary), at a twentieth of the cost of the long double functions.
constexpr float kRadiansPerDegree = 0.017453292f;

float zt_sin_degrees(float degrees) {
  return static_cast<float>(std::sin(static_cast<double>(degrees) * static_cast<double>(kRadiansPerDegree)));
}

float zt_cos_degrees(float degrees) {
  return static_cast<float>(std::cos(static_cast<double>(degrees) * static_cast<double>(kRadiansPerDegree)));
}

float zt_fast_sqrt(const float* x) {
  uint32_t b = std::bit_cast<uint32_t>(*x);
  if (b == 0) return 0.0f;
  b += 0x800;  // round the mantissa to the table's 11 bits
  uint32_t i = (b >> 12) & 0x7FF;
  uint32_t e = b & 0x7F800000;
  // An odd exponent halves exactly; an even one leaves a factor of sqrt(2),
  // which the even table carries.
  const uint32_t* table = (e & 0x00800000) ? g_sqrt_table : g_sqrt_table + kSqrtEntries;
  return std::bit_cast<float>(table[i] + (e >> 1));
}

int32_t zt_fixed_sqrt(uint32_t n) {
  if (n == 0) return 0;
  // An even shift that brings the top bit of n into bit 30 or 31, so the
  // shifted value is 1.0 .. 4.0 in 2.30 and its root needs only the table.
  int32_t s;
  uint32_t w;
  if (n < 65536) {
    s = 30;
    w = n;
  } else {
    s = 14;
    w = n >> 16;
  }
  if (w >= 256) {
    s -= 8;
    w >>= 8;
  }
  if (w >= 16) {
    s -= 4;
    w >>= 4;
  }
  if (w >= 4) s -= 2;
  // Offset by half an entry so the index rounds to nearest.
  uint32_t i = ((n << s) - 0x3FF80000u) >> 20;
  uint32_t root = g_fixed_sqrt_table[i];
  int32_t half = s / 2;
  if (half > 0) root = (root + (1u << (half - 1))) >> half;
  return static_cast<int32_t>(root);
}

int32_t zt_read_fixed(const char* text, int32_t* out) {
  float value = 0.0f;
  int converted = std::sscanf(text, "%f", &value);
  if (converted != 1) return 0;
  *out = zt_round_sat(static_cast<double>(value) * 65536.0);
  return 1;
}

double zt_fabs(double v) { return std::fabs(v); }
double zt_double_add(double a, double b) { return a + b; }
double zt_double_subtract(double a, double b) { return a - b; }
double zt_double_multiply(double a, double b) { return a * b; }
double zt_double_divide(double a, double b) { return a / b; }

int32_t* zt_fixed_matrix_multiply(const int32_t a[16], const int32_t b[16], int32_t out[16]) {
  int32_t result[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Four 64-bit products summed with wrap-around in 64 bits, then the
      // middle 32 bits.
      uint64_t sum = 0;
      for (int k = 0; k < 4; ++k) {
        sum += static_cast<uint64_t>(static_cast<int64_t>(a[i * 4 + k]) * b[k * 4 + j]);
      }
      result[i * 4 + j] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(sum) >> 16));
    }
  }
  for (int k = 0; k < 16; ++k) out[k] = result[k];
  return out;
}
