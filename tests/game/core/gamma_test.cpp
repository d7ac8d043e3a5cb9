/*
 * Checks that the gamma table is the identity at gamma 1 and a power curve with exponent 1 / gamma
 * at 2.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/core/gamma.h"

namespace {

TEST(Gamma, TableEntries) {
  gamma_table_build(1.0f);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(gamma_table[i], i);
  gamma_table_build(2.0f);
  EXPECT_FLOAT_EQ(gamma_get(), 2.0f);
  EXPECT_EQ(gamma_table[0], 0);
  EXPECT_EQ(gamma_table[64], 128);  // 255 * sqrt(64 / 255) = 127.75
  EXPECT_EQ(gamma_table[255], 255);
  gamma_table_build(0.0f);
  gamma_table_build(-1.0f);
  // NaN must be refused too, though NaN <= 0 is false.
  gamma_table_build(std::nanf(""));
  EXPECT_FLOAT_EQ(gamma_get(), 2.0f) << "gamma <= 0 changes nothing";
  EXPECT_EQ(gamma_table[64], 128);
}

}  // namespace
