// Collision search, move and collide, and the collision volumes.
#include "game/core/collision.h"

#include <cmath>
#include <initializer_list>

#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/core/world_math.h"
#include "game/objects/projectile_record.h"
#include "game/objects/structure_record.h"
#include "zt/core/matrix.h"

using namespace world_math;

namespace {

// x and z brought into [-32, 32) however far out they are.
ZtVector wrapped_difference(ZtVector d) {
  // On a world 64 units around, a raw difference of 63 becomes -1, so two objects on either side
  // of the seam count as neighbours. Height doesn't wrap, so y stays as it is.
  d.x = wrap_offset(d.x);
  d.z = wrap_offset(d.z);
  return d;
}

ZtVector world_centre(const GameObject* o) {
  ZtVector c = o->centre;
  ZtMatrixTransformPoint(&c, o->frame);
  return c;
}

bool sphere_type(uint32_t t) {
  switch (t) {
    case kTypePlayer: case kTypeWorker: case kTypeHuman: case kTypeProjectile:
    case kTypeSoldier: case kTypeSpider: case kTypeBoss: case kTypeSplitBuilding:
    case kTypeLizard: case kTypeFactoryShip: case kTypeVehicle: case kTypeMammoth:
    case kTypeYeti: case kTypeScorpion: case kTypeTriceratops:
      return true;
    default:
      return false;
  }
}

bool structure_type(uint32_t t) {
  return t == kTypeTurret || t == kTypeBuilding || t == kTypeVolcano || t == kTypeBridge;
}

// Measures from the object's frame position to the other's transformed centre, the short way round
// the world. Squared distances are compared, so no root is needed.
bool sphere_hit(const GameObject* object, const GameObject* o) {
  ZtVector d = wrapped_difference(sub(world_centre(o), position_of(object)));
  float r = object->radius + o->radius;
  float dd = dot(d, d);
  if (dd < r * r) return true;
  // Swept along the last frame's motion: the object may have passed through.
  float s = object->speed * game_clock.dt;
  ZtVector forward = {object->frame->at[0], object->frame->at[1], object->frame->at[2]};
  // The dot product is how far ahead the other object lies, so a negative value means behind. With
  // a step of 1, radii summing to 0.3 and the other 0.5 behind and 0.1 aside, the plain test fails
  // (0.26 against 0.09), but 0.26 - 0.25 = 0.01 passes here. This relies on a forward row of unit
  // length.
  float p = dot(d, forward);
  return -s < p && p < 0.0f && dd - p * p < r * r;
}

bool structure_hit(const GameObject* object, GameObject* o) {
  // Only a record of the structure pool is read as a Structure.
  if (!obj_in_own_pool(o)) return false;
  Structure* s = static_cast<Structure*>(o);
  ZtVector c = world_centre(object);
  float r = object->radius;
  // The box is in world space and is grown by the object's radius on each side, so the centre
  // alone can stand for the whole sphere.
  if (s->box_min.x - r > c.x || s->box_min.y - r > c.y || s->box_min.z - r > c.z ||
      s->box_max.x + r < c.x || s->box_max.y + r < c.y || s->box_max.z + r < c.z)
    return false;
  // Without volumes the box decides alone, and last_hit_volume keeps its earlier value.
  if (s->volume_count <= 0 || !s->volumes) return true;
  // Volumes are stored in the structure's local frame, so the centre has to be brought there
  // before the loop. The radius is used unscaled.
  if (s->inverse_frame) ZtMatrixTransformPoint(&c, s->inverse_frame);
  // Buildings of kinds 0 and 70 stop only player craft with their first volume.
  bool open_first = o->type == kTypeBuilding && (s->model_number == 0 || s->model_number == 70) &&
                    object->type != kTypePlayer;
  for (int32_t i = open_first ? 1 : 0; i < s->volume_count; ++i) {
    if (volume_contains_point(&s->volumes[i], &c, r)) {
      // push_out in the collision response reads this index to know which volume to push against,
      // so the search has to run before the response.
      o->last_hit_volume = i;
      return true;
    }
  }
  return false;
}

}  // namespace

GameObject* obj_find_collisions(GameObject* object, uint32_t mask, GameObject** list) {
  int32_t listed = 0;
  MapCell* own = object ? object->cell : nullptr;
  if (!own) {
    if (list) list[0] = nullptr;
    return nullptr;
  }
  ZtVector p = position_of(object);
  // Taking the floor keeps the fraction in [0, 1) for negative positions too: -0.25 gives 0.75,
  // where a cast toward zero would give -0.25.
  float fx = p.x - static_cast<float>(floor_of(p.x));
  float fz = p.z - static_cast<float>(floor_of(p.z));
  MapCell* cells[4] = {own, nullptr, nullptr, nullptr};
  // The half of the cell the object stands in picks the neighbours. At x 10.2, z 7.8 the fractions
  // are 0.2 and 0.8, so the second branch takes the cells down, down-left and left. The order of
  // the array also settles which hit is found first.
  if (fx < 0.5f && fz < 0.5f) {
    cells[1] = world_cell_left(own);
    cells[2] = world_cell_up(cells[1]);
    cells[3] = world_cell_up(own);
  } else if (fx < 0.5f) {
    cells[1] = world_cell_down(own);
    cells[2] = world_cell_left(cells[1]);
    cells[3] = world_cell_left(own);
  } else if (fz < 0.5f) {
    cells[1] = world_cell_up(own);
    cells[2] = world_cell_right(cells[1]);
    cells[3] = world_cell_right(own);
  } else {
    cells[1] = world_cell_right(own);
    cells[2] = world_cell_down(cells[1]);
    cells[3] = world_cell_down(own);
  }

  GameObject* owner = nullptr;
  GameObject* struck = nullptr;
  if (object->type == kTypeProjectile) {
    Projectile* shot = static_cast<Projectile*>(object);
    // A shot passes through its owner, except a kind 20 shot in state 5, which can touch it. The
    // object it has already struck is skipped as well, so an exploding shot does not hit it twice.
    if (!(shot->kind == 20 && shot->state == 5)) owner = shot->owner;
    struck = shot->struck_object;
  }
  for (MapCell* cell : cells) {
    for (GameObject* o = cell->objects; o; o = o->cell_next) {
      if (o == object || (owner && o == owner) || (struck && o == struck)) continue;
      // The mask is applied to the type before both tests, so a type outside the mask matches
      // neither group and the object is passed over.
      uint32_t t = o->type & mask;
      bool hit = false;
      if (sphere_type(t)) hit = sphere_hit(object, o);
      else if (structure_type(t)) hit = structure_hit(object, o);
      if (!hit) continue;
      // Gives the first hit in cell and list order, which need not be the nearest one.
      if (!list) return o;
      // The list keeps room for its closing null; further hits are dropped.
      if (listed < kCollisionListMax - 1) list[listed++] = o;
    }
  }
  if (list) list[listed] = nullptr;
  return nullptr;
}

bool obj_touches_structure(const GameObject* object, GameObject* structure) {
  return object && structure && object->frame && structure->frame && structure_hit(object, structure);
}

GameObject* obj_find_collision(GameObject* object, uint32_t mask) {
  return obj_find_collisions(object, mask, nullptr);
}

GameObject* obj_move_collide(GameObject* object, int32_t move, uint32_t mask) {
  ZtMatrix* f = object->frame;
  if (move) {
    float step = object->speed * game_clock.dt;
    ZtVector p = {f->pos[0] + f->at[0] * step, f->pos[1] + f->at[1] * step, f->pos[2] + f->at[2] * step};
    world_wrap_position(&p);
    f->pos[0] = p.x, f->pos[1] = p.y, f->pos[2] = p.z;
    // Each position write in this function is followed by these two flags, which mark the matrix
    // as no longer identity and as changed. Keep them together when adding another write.
    f->identity = 0;
    f->changed = 1;
  }
  if (mask == 0) return nullptr;
  GameObject* hit = obj_find_collision(object, mask);
  if (hit && hit->type == kTypePlayer) {
    ZtVector craft = position_of(hit);
    ZtVector d = wrapped_difference(sub(position_of(object), craft));
    float length = ZtVectorNormalize(&d, &d);
    float r = object->radius + hit->radius;
    // Sets the object exactly at touching distance along the line from the craft: with radii 0.4
    // and 0.6 and a distance of 0.7 it ends 1.0 away. A hit found by the swept test can already be
    // farther off than that, and then the object stays where it is.
    if (length < r) {
      ZtVector p = add(craft, scale(d, r));
      world_wrap_position(&p);
      f->pos[0] = p.x, f->pos[1] = p.y, f->pos[2] = p.z;
      f->identity = 0;
      f->changed = 1;
    }
  }
  return hit;
}

namespace {

// The corners are stored unchecked. Min must lie below max on each axis, since the ramp tests
// divide by these extents.
int32_t set_box_kind(CollisionVolume* volume, int32_t kind, const ZtVector* min, const ZtVector* max) {
  if (!volume) return 0;
  volume->kind = kind;
  volume->v[0] = min->x, volume->v[1] = min->y, volume->v[2] = min->z;
  volume->v[3] = max->x, volume->v[4] = max->y, volume->v[5] = max->z;
  return 1;
}

}  // namespace

int32_t volume_set_box(CollisionVolume* volume, const ZtVector* min, const ZtVector* max) {
  return set_box_kind(volume, kVolumeBox, min, max);
}

int32_t volume_set_sphere(CollisionVolume* volume, const ZtVector* centre, const float* radius) {
  if (!volume) return 0;
  volume->kind = kVolumeSphere;
  volume->v[0] = centre->x, volume->v[1] = centre->y, volume->v[2] = centre->z;
  volume->v[3] = *radius;
  // The spare words are cleared because volumes are saved raw, so no leftover values reach the
  // saved data.
  volume->v[4] = volume->v[5] = 0.0f;
  return 1;
}

// The kind is made by adding k, so k must be 0 (high at min x) or 1 (high at max x); 2 would
// already name a ramp along z.
int32_t volume_set_ramp_x(CollisionVolume* volume, const ZtVector* min, const ZtVector* max, int32_t k) {
  return set_box_kind(volume, kVolumeRampXLow + k, min, max);
}

int32_t volume_set_ramp_z(CollisionVolume* volume, const ZtVector* min, const ZtVector* max, int32_t k) {
  return set_box_kind(volume, kVolumeRampZLow + k, min, max);
}

int32_t volume_set_cylinder(CollisionVolume* volume, const ZtVector* centre, float outer_radius,
                            float wall_thickness, float length) {
  if (!volume) return 0;
  // A wall thicker than the radius would give a negative hollow radius; clamped, it makes a solid
  // cylinder. Outer radius 2, wall 0.5 and length 6 store 2, 1.5 and 3.
  if (wall_thickness > outer_radius) wall_thickness = outer_radius;
  volume->kind = kVolumeCylinder;
  volume->v[0] = centre->x, volume->v[1] = centre->y, volume->v[2] = centre->z;
  volume->v[3] = outer_radius;
  volume->v[4] = outer_radius - wall_thickness;  // the hollow radius
  volume->v[5] = length * 0.5f;
  return 1;
}

int32_t volume_contains_point(const CollisionVolume* volume, const ZtVector* point, float margin) {
  if (!volume || volume->kind < 0 || volume->kind > kVolumeCylinder) return 0;
  const float* v = volume->v;
  const ZtVector& p = *point;
  float m = margin;
  switch (volume->kind) {
    case kVolumeSphere: {
      ZtVector d = {p.x - v[0], p.y - v[1], p.z - v[2]};
      return dot(d, d) < (v[3] + m) * (v[3] + m);
    }
    case kVolumeCylinder: {
      ZtVector d = {p.x - v[0], p.y - v[1], p.z - v[2]};
      if (d.z < -(v[5] + m) || d.z > v[5] + m) return 0;
      d.z = 0.0f;
      float dd = dot(d, d);
      if (dd >= (v[3] + m) * (v[3] + m)) return 0;
      // The margin narrows the bore as it widens the outside. With a hollow radius of 1.5 and a
      // margin of 0.5, points within 1.0 of the axis are free; a margin of 1.5 or more closes the
      // bore entirely.
      float hollow = v[4] - m;
      if (hollow > 0.0f && dd <= hollow * hollow) return 0;
      return 1;
    }
    default:
      break;
  }
  // Ramps pass through this box test too, so the slope below has to cut away just the part above
  // it.
  if (p.x < v[0] - m || p.x > v[3] + m || p.y < v[1] - m || p.y > v[4] + m || p.z < v[2] - m ||
      p.z > v[5] + m)
    return 0;
  float f;
  switch (volume->kind) {
    case kVolumeRampXLow: f = (v[3] - p.x) / (v[3] - v[0]); break;
    case kVolumeRampXHigh: f = (p.x - v[0]) / (v[3] - v[0]); break;
    case kVolumeRampZLow: f = (v[5] - p.z) / (v[5] - v[2]); break;
    case kVolumeRampZHigh: f = (p.z - v[2]) / (v[5] - v[2]); break;
    default: return 1;  // the box
  }
  // Compares the height share of the point with that of the slope, which is 1 at the high side and
  // 0 at the low side. For kVolumeRampXLow with x 0..4 and y 0..2, a point at x 3 gives 0.25, so
  // with margin 0.1 it counts up to y 0.6. The margin acts vertically here, not across the slope.
  return (p.y - v[1] - m) / (v[4] - v[1]) <= f;
}

namespace {

// The faces tried for each kind (bits of the face table, in bit order).
constexpr uint32_t kFacesOfKind[7] = {0x3F, 0, 0x76, 0xBA, 0x11E, 0x22E, 0xC00};

struct Face {
  ZtVector point;   // a point of the plane
  ZtVector normal;  // outward
  int32_t axis;     // 0, 1, 2: the coordinate across the face; -1 a slope
};

// Bits 0 to 5 are the box sides, 6 to 9 the slopes of the four ramp kinds in order, 10 and 11 the
// cylinder's flat ends. The order must match kFacesOfKind.
Face face_of(const CollisionVolume* volume, int32_t bit) {
  const float* v = volume->v;
  float h = v[4] - v[1], lx = v[3] - v[0], lz = v[5] - v[2];
  ZtVector min = {v[0], v[1], v[2]}, max = {v[3], v[4], v[5]};
  ZtVector n;
  switch (bit) {
    case 0: return {max, {0, 1, 0}, 1};
    case 1: return {min, {0, -1, 0}, 1};
    case 2: return {min, {-1, 0, 0}, 0};
    case 3: return {max, {1, 0, 0}, 0};
    case 4: return {min, {0, 0, -1}, 2};
    case 5: return {max, {0, 0, 1}, 2};
    // The slope normal is the run and rise swapped: a run of 4 and a rise of 3 give (0.6, 0.8, 0).
    // The point's z may be 0 because the normal has no z part.
    case 6: n = {h, lx, 0}; ZtVectorNormalizeSelf(&n); return {{max.x, min.y, 0}, n, -1};
    case 7: n = {-h, lx, 0}; ZtVectorNormalizeSelf(&n); return {{min.x, min.y, 0}, n, -1};
    case 8: n = {0, lz, h}; ZtVectorNormalizeSelf(&n); return {{0, min.y, max.z}, n, -1};
    case 9: n = {0, lz, -h}; ZtVectorNormalizeSelf(&n); return {{0, min.y, min.z}, n, -1};
    case 10: return {{v[0], v[1], v[2] - v[5]}, {0, 0, -1}, 2};
    default: return {{v[0], v[1], v[2] + v[5]}, {0, 0, 1}, 2};
  }
}

struct Candidate {
  ZtVector hit, slide, normal;
  float t;
};

void put_outputs(const Candidate& c, ZtVector* hit, ZtVector* slide, float* parameter, ZtVector* normal) {
  *hit = c.hit;
  if (slide) *slide = c.slide;
  if (parameter) *parameter = c.t;
  if (normal) *normal = c.normal;
}

}  // namespace

// Works on the infinite line through both points: the parameter is 0 at the start and 1 at the end
// but is not limited to that range, so callers must check first that the end lies inside. Outputs
// are untouched when 0 is returned.
int32_t volume_intersect_segment(const CollisionVolume* volume, const ZtVector* start,
                                 const ZtVector* end, ZtVector* hit, ZtVector* slide,
                                 float* parameter, ZtVector* normal) {
  if (!volume || !start || !end || !hit) return 0;
  ZtVector seg = sub(*end, *start);
  if (volume->kind == kVolumeSphere) {
    const float* v = volume->v;
    ZtVector centre = {v[0], v[1], v[2]};
    ZtVector u;
    float length = ZtVectorNormalize(&u, &seg);
    ZtVector w = sub(centre, *start);
    float b = dot(w, u);
    float disc = v[3] * v[3] - (dot(w, w) - b * b);
    if (disc < 0.0f) return 0;
    Candidate c;
    // Here t is a distance along the unit direction, and the smaller root is the entry point.
    // Start z -5, end z -1 and a sphere of radius 2 at the origin give b 5 and t 3, hence a hit at
    // z -2. The division by the length 4 must wait until the hit is computed; it gives 0.75.
    c.t = b - std::sqrt(disc);
    c.hit = add(*start, scale(u, c.t));
    ZtVector n = sub(c.hit, centre);
    ZtVectorNormalize(&c.normal, &n);
    // Drops the end point onto the tangent plane at the hit, which keeps the sideways part of the
    // motion.
    c.slide = sub(*end, scale(c.normal, dot(sub(*end, c.hit), c.normal)));
    c.t = c.t / length;
    put_outputs(c, hit, slide, parameter, normal);
    return 1;
  }
  if (volume->kind < 0 || volume->kind > kVolumeCylinder) return 0;
  uint32_t faces = kFacesOfKind[volume->kind];
  Candidate found[2];
  int32_t count = 0;
  // Two crossings are enough, since a line enters and leaves a convex shape once each.
  for (int32_t bit = 0; bit < 12 && count < 2; ++bit) {
    if (!(faces & (1u << bit))) continue;
    Face f = face_of(volume, bit);
    float s0 = dot(sub(*start, f.point), f.normal);
    float a = dot(seg, f.normal);
    if (a == 0.0f) continue;
    float t = -s0 / a;
    ZtVector p = add(*start, scale(seg, t));
    // The crossing was found on an unbounded plane, so it must also lie on the shape. The small
    // margin keeps rounding from rejecting points that sit right on the face.
    if (!volume_contains_point(volume, &p, 0.01f)) continue;
    Candidate& c = found[count++];
    c.hit = p;
    c.t = t;
    c.normal = f.normal;
    c.slide = *end;
    // On an axis-aligned face just the coordinate across it is replaced, so the motion along the
    // face is kept in full. A slope needs the projection instead.
    if (f.axis == 0) c.slide.x = f.point.x;
    else if (f.axis == 1) c.slide.y = f.point.y;
    else if (f.axis == 2) c.slide.z = f.point.z;
    else c.slide = sub(*end, scale(f.normal, dot(sub(*end, f.point), f.normal)));
  }
  if (count == 0) return 0;
  const Candidate* best = &found[0];
  // Takes the crossing nearest the start in either direction: with parameters -0.1 and 0.9 the
  // first wins, which suits a start already slightly inside.
  if (count == 2 && std::fabs(found[1].t) <= std::fabs(found[0].t)) best = &found[1];
  put_outputs(*best, hit, slide, parameter, normal);
  return 1;
}
