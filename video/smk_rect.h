// The walk over a decoded frame's changed-block map: one rectangle per call,
// each a stretch of changed groups of 16 blocks within one block row.
#pragma once

#include <cstdint>

#include "video/smk_output.h"

// In decoded pixels and coded rows; the height is always 4.
struct SmkRect {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};

// 1 when it filled `rect`; 0 when no changed group is left (and on every call
// after that until the next frame decode).
int smk_dirty_rect_walk(SmkOutput* out, SmkRect* rect);
