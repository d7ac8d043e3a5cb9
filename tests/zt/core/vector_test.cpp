/*
 * Checks float vector normalisation, its 16.16 fixed-point counterpart, and the basic vector
 * arithmetic. Normalised results are compared within a tolerance, because the square root comes
 * from a table; the arithmetic uses inputs whose results are exact in binary and compares for
 * equality. The normalisation tests go through very large and very small inputs, zero vectors,
 * lengths that overflow and output written over the input. The tests share no state of their own.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>

#include "tests/support/fixture.h"
#include "zt/core/vector.h"

namespace {

using VectorNormalize = ZtTest;
using VectorOps = ZtTest;

// Eleven significant bits, the accuracy of the table square root.
constexpr float kElevenBits = 1.0f / 2048.0f;

// Squaring 1e30 overflows a float and squaring 1e-30 underflows to zero, so the vector has to be
// scaled before its squares are summed.
TEST_F(VectorNormalize, GivesUnitVectorsAndLengthsToElevenBitsAtEveryScale) {
  struct Case {
    ZtVector in;
    ZtVector unit;
    float length;
  } cases[] = {
      {{3.0f, 0.0f, 4.0f}, {0.6f, 0.0f, 0.8f}, 5.0f},
      {{1e-30f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1e-30f},
      {{1e30f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1e30f},
      {{0.0f, -2.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 2.0f},
      {{1e30f, -1e30f, 1e30f}, {0.57735f, -0.57735f, 0.57735f}, 1.7320508e30f},
      {{2e-38f, -2e-38f, 0.0f}, {0.70710678f, -0.70710678f, 0.0f}, 2.8284271e-38f},
  };
  for (const Case& c : cases) {
    ZtVector out;
    float length = ZtVectorNormalize(&out, &c.in);
    // Compares the ratio and not the difference, which makes the tolerance relative and usable
    // from 1e-38 to 1e30.
    EXPECT_NEAR(length / c.length, 1.0f, kElevenBits) << c.in.x;
    EXPECT_NEAR(out.x, c.unit.x, kElevenBits) << c.in.x;
    EXPECT_NEAR(out.y, c.unit.y, kElevenBits) << c.in.x;
    EXPECT_NEAR(out.z, c.unit.z, kElevenBits) << c.in.x;
  }
}

TEST_F(VectorNormalize, ZeroVectorsAreCopiedWithTheirSignsAndHaveLengthZero) {
  ZtVector in = {-0.0f, 0.0f, -0.0f};
  // Filled with 7 so that an output left unwritten would show.
  ZtVector out = {7.0f, 7.0f, 7.0f};
  EXPECT_EQ(ZtVectorNormalize(&out, &in), 0.0f);
  // Compares bits, because -0.0f == 0.0f is true and would hide a lost sign.
  EXPECT_EQ(std::bit_cast<uint32_t>(out.x), 0x80000000u);
  EXPECT_EQ(std::bit_cast<uint32_t>(out.y), 0u);
  EXPECT_EQ(std::bit_cast<uint32_t>(out.z), 0x80000000u);
}

// 1e-20 / 1e30 is 1e-50, below the smallest float above zero, so the exact result for y and z is
// 0.
TEST_F(VectorNormalize, ComponentsFarBelowTheLargestBecomeZeroWithoutUnderflow) {
  ZtVector in = {1e30f, 1e-20f, -1e-20f};
  ZtVector out;
  ZtVectorNormalize(&out, &in);
  EXPECT_NEAR(out.x, 1.0f, kElevenBits);
  EXPECT_EQ(out.y, 0.0f);
  EXPECT_EQ(out.z, 0.0f);
}

// The length is FLT_MAX times the square root of 2, which no float can hold, yet the direction is
// still valid.
TEST_F(VectorNormalize, LengthBeyondTheFloatRangeIsInfinite) {
  ZtVector in = {FLT_MAX, FLT_MAX, 0.0f};
  ZtVector out;
  float length = ZtVectorNormalize(&out, &in);
  EXPECT_TRUE(std::isinf(length) && length > 0.0f) << length;
  EXPECT_NEAR(out.x, 0.70710678f, kElevenBits);
}

TEST_F(VectorNormalize, InPlaceFormsMatchTheCopyingForm) {
  ZtVector v = {-1.0f, 2.0f, 2.0f};
  ZtVector copy;
  float length = ZtVectorNormalize(&copy, &v);
  // Copied before v is normalised in place, so both forms start from the same input.
  ZtVector same = v;
  // Input and output are the same vector, so components must be read before they are overwritten.
  EXPECT_EQ(ZtVectorNormalize(&same, &same), length);
  EXPECT_EQ(ZtVectorNormalizeSelf(&v), &v);
  for (const ZtVector* r : {&same, &v}) {
    EXPECT_EQ(r->x, copy.x);
    EXPECT_EQ(r->y, copy.y);
    EXPECT_EQ(r->z, copy.z);
  }
}

// In 16.16 the value 65536 stands for 1.0. The third case has components of 256.0, whose squares
// as raw integers are 2^48 and do not fit in 32 bits.
TEST_F(VectorNormalize, FixedVectorBecomesUnitInSixteenSixteenAndAnswersItsLength) {
  struct Case {
    int32_t in[3];
    double unit[3];
    double length;  // in units of 1.0
  } cases[] = {
      {{3 << 16, 0, 4 << 16}, {0.6, 0.0, 0.8}, 5.0},
      {{-100, 0, 0}, {-1.0, 0.0, 0.0}, 100.0 / 65536.0},
      {{1 << 24, 1 << 24, -(1 << 24)}, {0.57735, 0.57735, -0.57735}, 256.0 * 1.7320508},
  };
  for (const Case& c : cases) {
    int32_t v[3] = {c.in[0], c.in[1], c.in[2]};
    int32_t length = ZtFixedVectorNormalize(v);
    EXPECT_NEAR(length / 65536.0 / c.length, 1.0, 1.0 / 1024) << c.in[0];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k] / 65536.0, c.unit[k], 1.0 / 1024) << c.in[0] << " " << k;
  }
  int32_t zero[3] = {0, 0, 0};
  EXPECT_EQ(ZtFixedVectorNormalize(zero), 0);
  // The OR is 0 just when each component is 0.
  EXPECT_EQ(zero[0] | zero[1] | zero[2], 0);
}

TEST_F(VectorOps, ArithmeticFollowsTheRightHandRule) {
  ZtVector a = {1.0f, 2.0f, 3.0f}, b = {-4.0f, 0.5f, 2.0f}, out;
  ZtVectorAdd(&a, &b, &out);
  EXPECT_EQ(out.x, -3.0f);
  EXPECT_EQ(out.y, 2.5f);
  EXPECT_EQ(out.z, 5.0f);
  ZtVectorSubtract(&a, &b, &out);
  EXPECT_EQ(out.x, 5.0f);
  EXPECT_EQ(out.y, 1.5f);
  EXPECT_EQ(out.z, 1.0f);
  EXPECT_EQ(ZtVectorScale(&a, -2.0f, &out), &out);
  EXPECT_EQ(out.z, -6.0f);
  // Computes a + b * 2: 1 - 8 = -7, 2 + 1 = 3 and 3 + 4 = 7.
  ZtVectorAddScaled(&a, &b, 2.0f, &out);
  EXPECT_EQ(out.x, -7.0f);
  EXPECT_EQ(out.y, 3.0f);
  EXPECT_EQ(out.z, 7.0f);
  EXPECT_EQ(ZtVectorDotProduct(&a, &b), 3.0f);

  ZtVector x = {1.0f, 0.0f, 0.0f}, y = {0.0f, 1.0f, 0.0f};
  ZtVectorCrossProduct(&x, &y, &out);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.y, 0.0f);
  EXPECT_EQ(out.z, 1.0f);
  ZtVectorCrossProduct(&a, &b, &out);
  EXPECT_EQ(out.x, 2.0f * 2.0f - 3.0f * 0.5f);
  EXPECT_EQ(out.y, 3.0f * -4.0f - 1.0f * 2.0f);
  EXPECT_EQ(out.z, 1.0f * 0.5f - 2.0f * -4.0f);
}

// With v . n = -1, v - 2 (v . n) n turns y from -1 into 1 and leaves x and z alone. The output is
// v itself.
TEST_F(VectorOps, ReflectMirrorsAboutThePlaneOfTheNormal) {
  ZtVector v = {1.0f, -1.0f, 0.5f}, n = {0.0f, 1.0f, 0.0f};
  EXPECT_EQ(ZtVectorReflect(&v, &n, &v), &v);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, 1.0f);
  EXPECT_EQ(v.z, 0.5f);
}

}  // namespace
