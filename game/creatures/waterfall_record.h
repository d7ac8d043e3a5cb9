// The waterfall record: one map cell of a strip of running water; and its
// pool.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct Waterfall : GameObject {
  int32_t state;          // 0 no model, 1 shown
  int32_t cell_x;         // map column 0..63
  int32_t cell_z;         // map row 0..63
  int32_t segment_count;  // the group size
  int32_t segment_index;  // the place in the group, 0 .. count - 1
};

inline Waterfall waterfall_pool[kWaterfallPoolSize];
