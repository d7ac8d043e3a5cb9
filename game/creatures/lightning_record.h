// The lightning record: the one record showing a strike, whose place the
// game frame writes before it starts the strike; and its pool.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct Lightning : GameObject {
  int32_t state;          // 0 idle, 1 striking
  float strike_x;         // written by the game frame before set_state (1)
  float strike_z;
  float strike_end;       // game clock at which the strike ends
  int32_t fork_index;     // -1..31: highest vertex index reshaped after the first frame (-1 none)
  int32_t reshape_count;  // frames of this strike already shaped
};

inline Lightning lightning_pool[kLightningPoolSize];
