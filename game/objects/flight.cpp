// Flight steering: the bank tables, the intercept solver and the steering
// step.
#include "game/objects/flight.h"

#include <bit>
#include <cmath>

#include "game/core/collision.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/structure.h"
#include "zt/core/matrix.h"

FlightBank flight_bank_positive[kFlightBankSteps];
FlightBank flight_bank_negative[kFlightBankSteps];
bool flight_bank_built = false;

namespace {

constexpr float kMeetLimit = 96.0f;  // time units: later meetings do not count
constexpr float kStructureClearance = 0.075f;
constexpr float kStructureYaw = 10.0f;  // degrees per touching call
constexpr uint32_t kStructureBits = 0x1390;

ZtVector* position_of(ZtMatrix* m) { return reinterpret_cast<ZtVector*>(m->pos); }

}  // namespace

void flight_bank_tables() {
  const double third = 1.0 / 3.0;
  flight_bank_positive[0] = {0.0f, 0.0f};
  flight_bank_negative[0] = {0.0f, 0.0f};
  for (int32_t j = 1; j < kFlightBankSteps; ++j) {
    const double a = std::acos(1.0 - 0.125 * j) * third;
    const float s = static_cast<float>(std::sin(a));
    const float c1 = static_cast<float>(1.0 - std::cos(a));
    flight_bank_positive[j] = {s, c1};
    flight_bank_negative[j] = {-s, c1};
  }
  flight_bank_built = true;
}

int32_t flight_bank_step(const ZtMatrix* frame) { return std::bit_cast<int32_t>(frame->right[3]); }

void flight_bank_step_set(ZtMatrix* frame, int32_t step) { frame->right[3] = std::bit_cast<float>(step); }

int32_t aim_intercept(const ZtVector* p, float s2, const ZtVector* v, ZtVector* out) {
  if (!v) return 0;
  const float a = ZtVectorDotProduct(p, p);
  if (a == 0.0f) return 0;  // the target is at the shooter: no meeting to aim at
  const float b = -ZtVectorDotProduct(p, v);
  const float c = ZtVectorDotProduct(v, v) - s2;
  const float disc = b * b - a * c;
  if (disc < 0.0f) return 0;
  const float r = std::sqrt(disc);
  const float den = b > r ? b - r : b + r;
  if (den == 0.0f) return 0;
  const float t = a / den;
  if (!(t >= 0.0f) || t >= kMeetLimit) return 0;
  ZtVectorAddScaled(p, v, t, out);
  return 1;
}

float flight_steer(GameObject* object, GameObject** obstacle_out, const ZtVector* target,
                   const ZtVector* velocity, float arrive_distance, float s2) {
  if (!flight_bank_built) flight_bank_tables();
  ZtMatrix* m = object->frame;
  ZtVector* pos = position_of(m);
  const float dt = game_clock.dt;
  const ZtVector forward{m->at[0], m->at[1], m->at[2]};
  // Move, wrap, keep above the ground.
  ZtVectorAddScaled(pos, &forward, object->speed * dt, pos);
  world_wrap_position(pos);
  float ground = 0.0f, slope_x = 0.0f, slope_z = 0.0f;
  terrain_height_at(pos, &ground, &slope_x, &slope_z, nullptr);
  ground += object->radius;
  bool on_ground = false;
  if (pos->y < ground) {
    pos->y = ground;
    on_ground = true;
  }
  // Off the structures: up over the box and a turn aside; a craft touched
  // is only reported.
  GameObject* hit = obj_find_collision(object, kFlightObstacles);
  if (obstacle_out) *obstacle_out = hit;
  if (hit && (hit->type & kStructureBits)) {
    const int32_t step = flight_bank_step(m);
    pos->y = static_cast<Structure*>(hit)->box_max.y + kStructureClearance;
    ZtMatrixRotate(m, 0.0f, 1.0f, 0.0f, kStructureYaw, kZtCombinePreConcat);
    flight_bank_step_set(m, step);
    world_wrap_position(pos);
  }
  // The wanted direction.
  ZtVector d{target->x - pos->x, target->y - pos->y, target->z - pos->z};
  world_wrap_delta(&d);
  ZtVector n;
  const float dist = ZtVectorNormalize(&n, &d);
  if (object->type == kTypeWorker && dist < 0.5f &&
      (!velocity || ZtVectorDotProduct(velocity, velocity) < 0.0625f))
    object->speed = dist * 0.03f + 0.015f;
  if (velocity) {
    const float s = (dist <= 0.3f || s2 < 0.0f) ? object->speed * object->speed : s2;
    ZtVector q;
    if (aim_intercept(&d, s, velocity, &q)) ZtVectorNormalize(&n, &q);
  }
  const ZtVector f{m->at[0], m->at[1], m->at[2]};
  if (arrive_distance > 0.0f && ZtVectorDotProduct(&n, &f) <= 0.0f && dist <= arrive_distance) return dist;
  // Bank one step toward the wanted bank of the turn.
  int32_t k = game_floor(16.0 * (1.0 - (f.x * n.x + f.z * n.z)));
  if (k > 15) k = 15;
  // Unit vectors are good to eleven bits: a dot product a little above 1
  // would ask for a bank of -1, which the side rule turns into +1.
  if (k < 0) k = 0;
  if (!(f.x * n.z > f.z * n.x)) k = -k;
  int32_t b = flight_bank_step(m);
  if (b < -15 || b > 15)
    b = k;
  else if (k > b)
    ++b;
  else if (k < b)
    --b;
  // Turn the heading toward the wanted direction.
  const float turn = object->turn_rate * dt;
  ZtVector h{f.x + (n.x - f.x) * turn, f.y + (n.y - f.y) * turn, f.z + (n.z - f.z) * turn};
  if (on_ground) {
    const float g = slope_x * h.x + slope_z * h.z;
    if (h.y < g) h.y = g;
  }
  ZtVectorNormalizeSelf(&h);
  // The world up rotated about the heading by the bank angle.
  const FlightBank& e = b >= 0 ? flight_bank_positive[b] : flight_bank_negative[-b];
  ZtVector u{0.0f, 1.0f, 0.0f};
  if (e.one_minus_cos >= 0.001f)
    u = {e.one_minus_cos * h.y * h.x - e.sine * h.z, 1.0f + e.one_minus_cos * (h.y * h.y - 1.0f),
         e.one_minus_cos * h.y * h.z + e.sine * h.x};
  ZtVector r;
  ZtVectorCrossProduct(&u, &h, &r);
  ZtVectorNormalizeSelf(&r);
  ZtVectorCrossProduct(&h, &r, &u);
  ZtVectorNormalizeSelf(&u);
  m->right[0] = r.x;
  m->right[1] = r.y;
  m->right[2] = r.z;
  m->up[0] = u.x;
  m->up[1] = u.y;
  m->up[2] = u.z;
  m->at[0] = h.x;
  m->at[1] = h.y;
  m->at[2] = h.z;
  flight_bank_step_set(m, b);
  m->identity = 0;
  m->changed = 1;
  return dist;
}

float flight_steer_to_point(GameObject* object, GameObject** obstacle_out, const ZtVector* target) {
  return flight_steer(object, obstacle_out, target, nullptr, -1.0f, -1.0f);
}
