// Orientation and placement helpers.
#include "game/core/orient.h"

#include <cmath>

#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/core/world_math.h"
#include "zt/core/clump.h"
#include "zt/core/matrix.h"
#include "zt/core/vertex.h"

using namespace world_math;

namespace {

// Turns and places objects by rewriting the right, up and at rows of their matrices in place, and
// adds small geometry helpers for model centres, city nodes and curve fitting. Code that changes
// rows reads the old ones it needs first, writes the new ones with put_row and then calls touched.
// Offsets on x and z pass through wrap_offset, while y is a plain difference.
ZtVector row_of(const float* r) { return {r[0], r[1], r[2]}; }
void put_row(float* r, const ZtVector& v) { r[0] = v.x, r[1] = v.y, r[2] = v.z; }
// The rows are written straight into the matrix, so its flags must be set by hand; an identity
// flag left on would misdescribe the new rows.
void touched(ZtMatrix* m) {
  m->identity = 0;
  m->changed = 1;
}

}  // namespace

float frame_turn_toward(ZtMatrix** frame, const ZtVector* target, float rate, int32_t keep_level) {
  ZtMatrix* m = *frame;
  ZtVector d = {wrap_offset(target->x - m->pos[0]), target->y - m->pos[1], wrap_offset(target->z - m->pos[2])};
  float dy = d.y;
  d.y = 0.0f;
  ZtVector u = {0.0f, 1.0f, 0.0f};
  // r and u stay unnormalised: their lengths are the flat distance and the
  // product of the full and flat distances; the orthonormalisation at the
  // end makes the rows unit length again.
  ZtVector r = cross(u, d);
  // When kept level, d stays flat and u stays vertical. Otherwise u is rebuilt at right angles to
  // the full direction, so the frame can pitch.
  if (!keep_level) {
    d.y = dy;
    u = cross(d, r);
  }
  float length = ZtVectorNormalize(&d, &d);
  float t = rate * game_clock.dt;
  // Without the cap a long frame would overshoot: rate 8 with dt 0.25 gives 2, cut to 1, which
  // lands on the goal.
  if (t > 1.0f) t = 1.0f;
  float* rows[3] = {m->right, m->up, m->at};
  const ZtVector goals[3] = {r, u, d};
  for (int32_t i = 0; i < 3; ++i) {
    ZtVector row = row_of(rows[i]);
    row = {row.x + (goals[i].x - row.x) * t, row.y + (goals[i].y - row.y) * t,
           row.z + (goals[i].z - row.z) * t};
    put_row(rows[i], row);
  }
  // Blending each row by itself also leaves the rows no longer at right angles, which the call
  // after this one repairs.
  touched(m);
  ZtMatrixOrthoNormalize(m, m);
  return length;
}

GameObject* obj_align_to_ground(GameObject* object) {
  ZtMatrix* m = object->frame;
  ZtVector p = {m->pos[0], m->pos[1] + 0.05f, m->pos[2]};
  TerrainPlane plane;
  GameObject* support = ground_height_at(&p, p.y - 1.0f, &plane);
  ZtVector up = plane.normal;
  // Built from the old at row, which must be read before it is overwritten, so the object keeps
  // its heading while it tilts to the slope.
  ZtVector right = cross(up, row_of(m->at));
  ZtVectorNormalizeSelf(&right);
  ZtVector forward = cross(right, up);
  put_row(m->up, up);
  put_row(m->right, right);
  put_row(m->at, forward);
  touched(m);
  return support;
}

void obj_orient_upright(GameObject* object) {
  ZtMatrix* m = object->frame;
  ZtVector up = {0.0f, 1.0f, 0.0f};
  ZtVector forward = row_of(m->at);
  forward.y = 0.0f;
  ZtVectorNormalizeSelf(&forward);
  put_row(m->up, up);
  put_row(m->at, forward);
  put_row(m->right, cross(up, forward));
  touched(m);
}

int32_t obj_centre_from_model(GameObject* object) {
  if (!object->models || !object->models->clumps[0]) {
    object->centre = {0.0f, 0.0f, 0.0f};
    return 0;
  }
  ZtVector min, max;
  ZtClumpGetBoundingBox(object->models->clumps[0], &min, &max);
  object->centre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
  return 1;
}

CityNode* city_nearest_node(City* city, const ZtVector* point) {
  if (!city) return nullptr;
  int32_t count = city->node_count < kCityNodeMax ? city->node_count : kCityNodeMax;
  // A city with no nodes still yields the address of its first slot; null comes back for a null
  // city alone.
  CityNode* best = &city->nodes[0];
  float best_d2 = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    CityNode* node = &city->nodes[i];
    float dx = wrap_offset(point->x - node->x);
    float dz = wrap_offset(point->z - node->z);
    float d2 = dx * dx + dz * dz;
    if (i == 0 || d2 < best_d2) {
      best = node;
      best_d2 = d2;
    }
  }
  return best;
}

void quadratic_fit3(float* a, float* b, float* c, float t0, float t1, float t2, float y0, float y1,
                    float y2) {
  float denominator = (t1 - t0) * (t2 - t0) * (t2 - t1);
  if (denominator == 0.0f) {
    // Coinciding times fit no parabola: the newest value stands.
    *a = 0.0f;
    *b = 0.0f;
    *c = y2;
    return;
  }
  // For times 0, 1, 2 and values 0, 1, 4 the denominator is 2, p is 4 and q is 2, giving a = 1, b
  // = 0, c = 0.
  float p = (y2 - y0) * (t1 - t0);
  float q = (y1 - y0) * (t2 - t0);
  float d = 1.0f / denominator;
  *a = (p - q) * d;
  *b = (q * (t0 + t2) - p * (t0 + t1)) * d;
  *c = y2 - (*a * t2 + *b) * t2;
}
