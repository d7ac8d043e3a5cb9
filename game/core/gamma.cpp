/*
 * Builds the table for a gamma and remembers that gamma, leaving both as they were when the value
 * is zero, negative or not a number.
 */
#include "game/core/gamma.h"

#include <cmath>

uint8_t gamma_table[256];

namespace {

float g_gamma = 0.0f;

}  // namespace

void gamma_table_build(float gamma) {
  if (!(gamma > 0.0f)) return;
  g_gamma = gamma;
  gamma_table[0] = 0;
  const double exponent = 1.0 / static_cast<double>(gamma);
  for (int32_t i = 1; i < 256; ++i) {
    const double v = 0.5 + 255.0 * std::pow(static_cast<double>(i) / 255.0, exponent);
    gamma_table[i] = static_cast<uint8_t>(v >= 255.0 ? 255 : static_cast<int32_t>(v));
  }
}

float gamma_get() { return g_gamma; }
