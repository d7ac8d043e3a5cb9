// The stamping monsters' record, which mammoths and triceratops share, and
// their two pools.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk_record.h"

struct Stamper : GameObject {
  int32_t behaviour;   // the mode word (the kind's modes)
  int32_t state;       // 0 free, 1 active, 2 pause, 3 stamping
  int32_t anim_frame;  // vertex-animation frame
  int32_t phase;       // 0 after every state change
  ZtVector goal;       // at placement its y holds the spread
  int32_t strength;
  GameObject* prey;    // a craft, a frozen person or a lure
  CityWalk walk;
  float timer;         // clock at which a pause ends
  int32_t turning;     // 1 while standing to turn toward the next node
};

// Mammoth: hunts the nearest craft; whenever a person is frozen anywhere it
// goes for the nearest frozen person instead and tramples her.
// Modes: 0 hunt craft, 1 trample frozen people, 2 attracted, 3 repelled.
struct Mammoth : Stamper {};
// Triceratops: hunts a random live craft, turns at once on a craft that
// shoots it, even mid-stamp, and never goes for people.
// Modes: 0 hunt craft, 1 attracted, 2 repelled.
struct Triceratops : Stamper {};

inline Mammoth mammoth_pool[kMammothPoolSize];
inline Triceratops triceratops_pool[kTriceratopsPoolSize];
