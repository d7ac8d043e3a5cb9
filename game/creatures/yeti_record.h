// The yeti record: a ground monster whose behaviour runs on one 42-frame
// animation, each state a stretch of it; its pool, its states and the fields
// of its message.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/city_walk_record.h"

// The states: 0 free, else a stretch of the animation (frames).
enum YetiState : int32_t {
  kYetiFree = 0,
  kYetiWalk = 1,       // 24..37, moving; past 34 it decides again
  kYetiStand = 2,      // 1..7, standing
  kYetiGather = 3,     // 7..15: a missile gathered at its end
  kYetiThrow = 4,      // 15..24: a missile thrown at its end
  kYetiCurl = 5,       // 37..42: curls up on a steep slope, then rolls
  kYetiStrideOut = 6,  // 24..37: the walk's last stride before another state
  kYetiStandBack = 7,  // 7..1, backwards, then standing again
  kYetiUncurl = 8,     // 42..37, backwards
  kYetiRoll = 9,       // frame 41 held while it rolls a whole turn
};

// The fields of a yeti message (field mask bits).
enum YetiField : uint32_t {
  kYetiFieldAll = 1,
  kYetiFieldStateMode = 2,
  kYetiFieldGoal = 4,
  kYetiFieldPrey = 8,
  kYetiFieldWalk = kCityWalkBlockBit,
  kYetiFieldFrame = 32,
};

struct Yeti : GameObject {
  int32_t behaviour;     // 0 hunt, 1 attracted, 2 repelled
  int32_t state;         // a YetiState
  float anim_frame;      // 0 up to 42
  GameObject* prey;      // craft, person or vehicle (mode 0); the lure (modes 1, 2)
  ZtVector goal;
  int32_t strength;
  CityWalk walk;
  int32_t turning;
  float roll_angle;      // radians, 0 up to 2 pi, while rolling
  int32_t ammo;          // missiles gathered, not yet thrown
  float last_hit_time;   // clock when the prey was chosen or a missile last hit
  float next_chase_time; // clock before which it does not head for its prey again
};

inline Yeti yeti_pool[kYetiPoolSize];
