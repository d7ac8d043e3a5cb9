// Waterfall: animated water falling down a cell edge.
//
// A stub type module: its record, pool, handler slots and reset; behaviour,
// models, messages and the saved record's own fields come with the type.
#pragma once

#include <cstdint>

#include "game/core/objects.h"

struct Waterfall : GameObject {
  int32_t state;
  int32_t cell_x;
  int32_t cell_z;
  int32_t segment_count;  // the group size
  int32_t segment_index;  // the place in the group
};

extern Waterfall waterfall_pool[kWaterfallPoolSize];

void waterfall_pool_init(GameObject* object);
void waterfall_set_state(GameObject* object, int32_t state);
void waterfall_reset(GameObject* object);
void waterfall_destroy(GameObject* object);
void waterfall_killed(GameObject* object);
int32_t waterfall_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
int32_t waterfall_serialize(GameObject* object, ZtStream* file, int32_t writing);
