// Collision search and collision volumes.
//
// The search looks for what an object touches among the types of a mask, in
// four map cells only: the object's own cell and the three next to it toward
// its position within the cell. Movers are tested by their bounding spheres,
// structures by their world box and then their collision volumes.
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

struct GameObject;

// Volume kinds.
enum : int32_t {
  kVolumeBox = 0,
  kVolumeSphere = 1,
  kVolumeRampXLow = 2,   // ramp along x, high at min x
  kVolumeRampXHigh = 3,  // high at max x
  kVolumeRampZLow = 4,   // ramp along z, high at min z
  kVolumeRampZHigh = 5,  // high at max z
  kVolumeCylinder = 6,   // hollow cylinder along the local z axis
};

// A collision shape of a structure in its local frame; saved raw (28 bytes).
struct CollisionVolume {
  int32_t kind;
  // box and ramps: min x, y, z, max x, y, z;
  // sphere: centre x, y, z, radius, two unread words;
  // cylinder: centre x, y, z, outer radius, hollow radius, half length.
  float v[6];
};
static_assert(sizeof(CollisionVolume) == 28);

// The room the callers give obj_find_collisions, the closing null included.
constexpr int32_t kCollisionListMax = 256;

// With a null list: the first object touched, or null. With a list: every
// object touched (at most kCollisionListMax - 1), then a null entry; null.
GameObject* obj_find_collisions(GameObject* object, uint32_t mask, GameObject** list);
GameObject* obj_find_collision(GameObject* object, uint32_t mask);
// The search's test of one structure: true when the object touches it (its
// box, then its volumes; the volume hit goes into last_hit_volume).
bool obj_touches_structure(const GameObject* object, GameObject* structure);
// Moves along the forward row (with the move flag), searches and pushes the
// object out of a player craft it hit; the object hit or null.
GameObject* obj_move_collide(GameObject* object, int32_t move, uint32_t mask);

int32_t volume_set_box(CollisionVolume* volume, const ZtVector* min, const ZtVector* max);
int32_t volume_set_sphere(CollisionVolume* volume, const ZtVector* centre, const float* radius);
int32_t volume_set_ramp_x(CollisionVolume* volume, const ZtVector* min, const ZtVector* max, int32_t k);
int32_t volume_set_ramp_z(CollisionVolume* volume, const ZtVector* min, const ZtVector* max, int32_t k);
int32_t volume_set_cylinder(CollisionVolume* volume, const ZtVector* centre, float outer_radius,
                            float wall_thickness, float length);

// 1 when the point lies in the volume grown by the margin.
int32_t volume_contains_point(const CollisionVolume* volume, const ZtVector* point, float margin);
// 1 and the outputs when the segment's line crosses the volume's surface.
// Start, end and outputs are in the volume's local frame; slide, parameter
// and normal may be null.
int32_t volume_intersect_segment(const CollisionVolume* volume, const ZtVector* start,
                                 const ZtVector* end, ZtVector* hit, ZtVector* slide,
                                 float* parameter, ZtVector* normal);
