#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "tests/support/fixture.h"
#include "zt/core/math.h"
#include "zt/core/modules.h"

namespace {

using MathTables = ZtTest;

TEST_F(MathTables, TableSquareRootIsWithinThirteenBitsOfTheFloatLibraryOverEveryMantissa) {
  // Every mantissa of one odd and one even exponent covers both tables and
  // every index; the extreme exponents check the exponent halving.
  for (uint32_t exponent : {0x3F800000u, 0x40000000u, 0x00800000u, 0x7F000000u}) {
    double worst = 0.0;
    uint32_t worst_bits = 0;
    for (uint32_t m = 0; m < (1u << 23); ++m) {
      float x = std::bit_cast<float>(exponent | m);
      double expected = std::sqrt(static_cast<double>(x));
      double error = std::fabs(zt_fast_sqrt(&x) - expected) / expected;
      if (error > worst) {
        worst = error;
        worst_bits = exponent | m;
      }
    }
    // Rounding the argument to the nearest table entry keeps the error near
    // 2^-13; truncating it would double that.
    EXPECT_LE(worst, std::exp2(-12.9)) << std::hex << "worst at 0x" << worst_bits;
  }
}

TEST_F(MathTables, TableSquareRootIsExactOnTableArgumentsAndIgnoresTheSign) {
  struct Case {
    float x;
    float root;
  } cases[] = {{1.0f, 1.0f}, {4.0f, 2.0f}, {0.015625f, 0.125f}, {2.0f, std::sqrt(2.0f)},
               {-4.0f, 2.0f}, {0.0f, 0.0f}, {65536.0f, 256.0f}};
  for (const Case& c : cases) EXPECT_EQ(zt_fast_sqrt(&c.x), c.root) << c.x;
}

TEST_F(MathTables, FixedSquareRootAnswersExactValuesAtTheEnds) {
  struct Case {
    uint32_t n;
    int32_t root;
  } cases[] = {{0, 0}, {1, 256}, {0x10000, 0x10000}, {0x40000, 0x20000}, {0x90000, 0x30000},
               {0xFFFFFFFFu, 0x1000000}, {0x4000, 0x8000}};
  for (const Case& c : cases) EXPECT_EQ(zt_fixed_sqrt(c.n), c.root) << std::hex << c.n;
}

TEST_F(MathTables, FixedSquareRootIsWithinElevenBitsAcrossTheRange) {
  // Relative to the root, plus one unit of the 16.16 result for the
  // smallest arguments, whose roots have few bits.
  double worst = 0.0;
  for (uint64_t n = 1; n <= 0xFFFFFFFFull; n = static_cast<uint64_t>(static_cast<double>(n) * 1.0009) + 1) {
    double expected = std::sqrt(static_cast<double>(n) / 65536.0) * 65536.0;
    double error = (std::fabs(zt_fixed_sqrt(static_cast<uint32_t>(n)) - expected) - 1.0) / expected;
    if (error > worst) worst = error;
  }
  EXPECT_LE(worst, std::ldexp(1.0, -11));
}

TEST_F(MathTables, FixedTableHoldsRootsScaledToTwentyFourBits) {
  const uint32_t* table = zt_math_fixed_sqrt_table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], 1u << 23);
  EXPECT_EQ(table[3072], 1u << 24);
  EXPECT_EQ(table[1024], static_cast<uint32_t>(std::sqrt(2.0f) * 8388608.0f));
}

TEST_F(MathTables, CloseFreesTheTablesAndOpenRebuildsThem) {
  ASSERT_EQ(zt_math_close(), 1);
  EXPECT_EQ(zt_math_sqrt_table(), nullptr);
  EXPECT_EQ(zt_math_fixed_sqrt_table(), nullptr);
  ASSERT_EQ(zt_math_open(), 1);
  float x = 9.0f;
  EXPECT_EQ(zt_fast_sqrt(&x), 3.0f);
}

TEST_F(MathTables, SineAndCosineTakeDegrees) {
  EXPECT_FLOAT_EQ(zt_sin_degrees(30.0f), 0.5f);
  EXPECT_FLOAT_EQ(zt_sin_degrees(90.0f), 1.0f);
  EXPECT_FLOAT_EQ(zt_cos_degrees(60.0f), 0.5f);
  EXPECT_EQ(zt_cos_degrees(0.0f), 1.0f);
  EXPECT_EQ(zt_sin_degrees(-30.0f), -zt_sin_degrees(30.0f));
  // pi/180 is a float constant, so 90 degrees is not exactly a quarter turn.
  EXPECT_GT(zt_cos_degrees(90.0f), 0.0f);
  EXPECT_LT(zt_cos_degrees(90.0f), 1e-7f);
}

TEST_F(MathTables, ReadFixedRoundsToNearestEvenAndReportsConversions) {
  struct Case {
    const char* text;
    int32_t converted;
    int32_t value;
  } cases[] = {
      {"1.5", 1, 0x18000},
      {"  -0.25 rest", 1, -0x4000},
      {"7.62939453125e-6", 1, 0},       // 0.5 / 65536: a tie, to even
      {"2.288818359375e-5", 1, 2},      // 1.5 / 65536: a tie, to even
      {"1e10", 1, INT32_MIN},           // beyond 16.16
      {"abc", 0, 12345},
      {"", 0, 12345},
  };
  for (const Case& c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(zt_read_fixed(c.text, &value), c.converted) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST_F(MathTables, FixedMatrixProductKeepsTheMiddleBitsOfEachSum) {
  int32_t a[16] = {0x20000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0, 0x10000, 0x20000, 0x30000, 0x10000};
  int32_t b[16] = {0x8000, 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0, -0x10000, 0, 0, 0, 0, 0x10000};
  int32_t out[16];
  zt_fixed_matrix_multiply(a, b, out);
  const int32_t expected[16] = {0x10000, 0x20000, 0, 0, 0, 0x10000, 0, 0, 0, 0, -0x10000, 0,
                                0x8000, 0x30000, -0x30000, 0x10000};
  EXPECT_EQ(0, std::memcmp(out, expected, sizeof out));

  // Out may be an operand; large products wrap to their low 32 bits.
  int32_t big[16] = {};
  big[0] = INT32_MAX;
  int32_t square[16] = {};
  square[0] = INT32_MAX;
  zt_fixed_matrix_multiply(big, square, big);
  int64_t product = static_cast<int64_t>(INT32_MAX) * INT32_MAX;
  EXPECT_EQ(big[0], static_cast<int32_t>(static_cast<uint32_t>(product >> 16)));
}

}  // namespace
