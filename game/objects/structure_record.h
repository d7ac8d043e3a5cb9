// The structure record: a fixed thing of the world with a strength (turret,
// building, volcano, bridge, drifting block), in one pool of 110 records
// shared by the five structure type bits; its states and render flags.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/collision.h"

struct Structure : GameObject {
  int32_t state;         // 0 free, 1 active, 2 collapsing, 3 rubble, 4 closed hoop, 5 opened hoop
  int32_t model_number;  // the building kind
  int32_t strength;      // hit points; 10000 or more indestructible
  ZtVector box_min;      // world bounding box (after placement)
  ZtVector box_max;
  ZtVector* ground_points;  // 8 points: base corners on the terrain, then at the base
  int32_t collapse_counter;
  int32_t countdown;
  CollisionVolume* volumes;  // in the structure's local frame
  int32_t volume_count;      // 0 or less: none
  int32_t reserved;
  ZtMatrix* inverse_frame;   // world to local
  int32_t hoop_index;        // 1-based place in the hoop list, 0 otherwise
  float burn_time;
  uint8_t render_flags;
  float hoop_deadline;
  float barrel_pitch;
  ZtMatrix* barrel_frame;
  int32_t search_countdown;
  GameObject* target;
  float target_time;
  GameObject* linked;        // a base gun's first mount record
  int32_t linked_count;
  GameObject* standing;      // objects standing on it this frame (through draw_next)
  ZtVector top_normal;
  float top_offset;
};

inline Structure structure_pool[kStructurePoolSize];

enum : int32_t {
  kStructureFree = 0,
  kStructureActive = 1,
  kStructureCollapsing = 2,
  kStructureRubble = 3,
  kStructureClosed = 4,
  kStructureOpened = 5,
};

// Render flags.
enum : uint8_t {
  kStructureFoundation = 1,
  kStructureBurning = 2,
  kStructureBarrels = 4,
  kStructureFireTexture = 8,
  kStructureHoopTexture = 16,
  kStructureVertexAnimation = 32,
};
