// The button texture's pixels in a strip of w x 8 at (x, y), as bytes: two
// strips compare equal when they show the same caption.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/frontend_state.h"
#include "zt/core/raster.h"

inline std::string frontend_button_strip(int32_t x, int32_t y, int32_t w) {
  ZtRaster* b = frontend.button;
  std::string out;
  if (!b) return out;
  const uint8_t* p = ZtRasterLockPixels(b);
  const int32_t bytes = ZtRasterGetDepth(b) / 8;
  for (int32_t r = y; r < y + 8; ++r)
    out.append(reinterpret_cast<const char*>(p + r * ZtRasterGetStride(b) + x * bytes), static_cast<size_t>(w * bytes));
  ZtRasterUnlockPixels(b);
  return out;
}
