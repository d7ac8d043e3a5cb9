// Raft: the route, seats, drawing, messages and saved record.
#include "game/objects/raft.h"

#include <cmath>
#include <cstring>

#include "game/core/launch.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/type_frame.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/matrix.h"
#include "zt/core/vertex.h"

// Both tables are filled and freed together by load_set. raft_reset points each raft's models at
// raft_model, while raft_second_model is drawn separately by raft_passengers_draw.
ModelTable raft_model;
ModelTable raft_second_model;
ZtVector raft_second_point;

namespace {

int32_t use_count = 0;
// Stored in approach_distance whenever a new point is taken up, so the first squared distance
// measured is smaller and cannot be read as an overshoot.
constexpr float kFarAway = 10000000.0f;
// Distance per time unit. At the rate of 0.00005 used in raft_drive, going from top speed down to
// the creep takes (0.01 - 0.001) / 0.00005 = 180 time units.
constexpr float kTopSpeed = 0.01f;
constexpr float kCreepSpeed = 0.001f;
// Seat offsets in the raft's own axes.
constexpr float kSeats[3][3] = {{-0.02f, 0.02f, 0.03f}, {0.0f, 0.02f, 0.05f}, {0.02f, 0.02f, 0.03f}};
// One route per pool record under the same index, so a raft's path needs no allocation and nothing
// has to free it.
LevelPath path_store[kRaftPoolSize];
// Written by each raft's pre-render, read by its post-render.
bool draw_first = false;

// An unchecked cast: the caller must pass a record that really is a Raft.
Raft* of(GameObject* o) { return static_cast<Raft*>(o); }

ZtVector position_of(const GameObject* o) { return {o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]}; }
ZtVector row(const float* r) { return {r[0], r[1], r[2]}; }

// Keeps a count outside 0..kPathPointMax from driving an index past the route arrays; a raft
// without a path counts as having no points.
int32_t point_count(const Raft* r) {
  int32_t n = r->path ? r->path->count : 0;
  return n < 0 ? 0 : (n > kPathPointMax ? kPathPointMax : n);
}

ZtVector normalised(ZtVector v) {
  ZtVectorNormalizeSelf(&v);
  return v;
}

ZtVector cross(const ZtVector& a, const ZtVector& b) {
  ZtVector out;
  ZtVectorCrossProduct(&a, &b, &out);
  return out;
}

ZtVector on_terrain(ZtVector p) {
  terrain_snap(&p);
  return p;
}

}  // namespace

// Tests each point at most once, beginning with start itself, and takes a nonzero value as a stop.
int32_t path_next_stop(const LevelPath* path, int32_t start) {
  int32_t n = path ? path->count : 0;
  if (n <= 0 || n > kPathPointMax) return -1;
  // The second modulo brings negative starts into range: with 5 points, -1 becomes 4 and 7 becomes
  // 2.
  start = ((start % n) + n) % n;
  int32_t i = start;
  do {
    if (path->values[i] != 0) return i;
    i = i + 1 >= n ? 0 : i + 1;
  } while (i != start);
  return -1;
}

// The first leg is measured on x and z only, from the position to point i + 1; after that the
// stored lengths[j], the leg leaving point j, are added. With 4 points, i = 2 and target 1, the
// sum is the distance to point 3 plus lengths[3] plus lengths[0].
double path_remaining_length(const LevelPath* path, int32_t i, int32_t target, const ZtVector& position) {
  int32_t n = path ? path->count : 0;
  if (n <= 0 || n > kPathPointMax) return 0.0;
  int32_t j = i + 1 >= n || i + 1 < 0 ? 0 : i + 1;
  double dx = path->points[j][0] - position.x, dz = path->points[j][2] - position.z;
  double d = std::sqrt(dx * dx + dz * dz);
  // At most once round the route (a target outside it ends the walk there).
  for (int32_t steps = 0; j != target && steps < n; ++steps) {
    d += path->lengths[j];
    j = j + 1 >= n ? 0 : j + 1;
  }
  return d;
}

// Avoids trigonometry by taking the share of z in |x| + |z|: (1, 1) gives 45, (-1, 1) gives 135
// and (-1, -1) gives 225. Between the axes it only approximates the true angle, (2, 1) giving 30.
// Results run from -90 up to nearly 270, so a difference of two must be wrapped, as raft_drive
// does. A zero vector gives 0.
double raft_heading_angle(double x, double z) {
  double r = z == 0.0 ? 0.0 : z * 90.0 / (std::fabs(x) + std::fabs(z));
  return x < 0.0 ? 180.0 - r : r;
}

int32_t raft_seat_take(GameObject* object, GameObject* passenger) {
  Raft* r = of(object);
  if (r->passenger_count >= 3) return 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (r->seats[i]) continue;
    r->seats[i] = passenger;
    ZtMatrixCopy(r->frame, passenger->frame);
    // Pre-concatenation applies the offset in the raft's own axes, so a seat stays in its place on
    // the raft whichever way the raft points.
    ZtMatrixTranslate(passenger->frame, kSeats[i][0], kSeats[i][1], kSeats[i][2], kZtCombinePreConcat);
    ++r->passenger_count;
    return 1;
  }
  return 0;
}

int32_t raft_seat_leave(GameObject* object, GameObject* passenger) {
  Raft* r = of(object);
  if (r->passenger_count <= 0) return 0;
  int32_t passed = 0;
  // Goes from the last seat down and gives up once passenger_count occupied seats have been
  // passed. The passenger's frame is left as it is; placing the person ashore is up to the caller.
  for (int32_t i = 2; i >= 0 && passed < r->passenger_count; --i) {
    if (!r->seats[i]) continue;
    if (r->seats[i] == passenger) {
      r->seats[i] = nullptr;
      --r->passenger_count;
      return 1;
    }
    ++passed;
  }
  return 0;
}

// Every change of state goes through here on the deciding machine, and clients repeat it when the
// message arrives. Setting out from free also puts the raft at the start of its route.
void raft_state_set(GameObject* object, int32_t n) {
  Raft* r = of(object);
  bool host = session.net_game && session.host;
  // The mask leaves out bit 0 (everything) and 0x2 (state), because the new state travels as the
  // first argument. It is sent before the set-up below, so the fields carry their values from
  // before the change.
  if (host) raft_net_send(r, 1, n, 0, 1, 0xFFFFFFFC);
  if (r->state == kRaftFree && n != kRaftFree) {
    int32_t count = point_count(r);
    // A route without points never sets off (the raft stays at point 0).
    r->current_point = count > 0 ? 1 % count : 0;
    r->approach_distance = kFarAway;
    // The search starts at the point ahead, so a stop at point 0 is found last, after the raft has
    // gone round.
    r->target_stop = path_next_stop(r->path, r->current_point);
    // The message above went out before this stop was chosen, so the stop follows in a message of
    // its own.
    if (host) raft_net_send(r, 0, 0, 0, 0, 0x8);
    r->braking = 0;
    r->passenger_count = 0;
    r->overshoot = 0;
    const float* p0 = count > 0 ? r->path->points[0] : nullptr;
    ZtMatrixTranslate(r->frame, p0 ? p0[0] : 0.0f, p0 ? p0[1] : 0.0f, p0 ? p0[2] : 0.0f, kZtCombineReplace);
    r->speed = kTopSpeed;
    r->steer_rate = 0.0f;
    obj_relink_cell(r);
  }
  r->state = n;
  if (n == kRaftFree) cell_unlink_object(r->cell, r);
  // A raft that begins boarding at clock 1000 sets off on the first update after 1150.
  if (n == kRaftBoarding) r->departure_time = static_cast<float>(game_clock.clock + 150.0);
  obj_state_entered(r, n);
}

// The order matters: the raft moves and is fitted to the terrain first, then the new position is
// tested against the current point, and speed is settled last for the next call. Without points it
// does nothing.
void raft_drive(Raft* r) {
  int32_t count = point_count(r);
  if (count <= 0) return;
  if (r->current_point < 0 || r->current_point >= count) r->current_point = 0;
  ZtMatrix* f = r->frame;
  float dt = game_clock.dt;
  float s = r->speed * dt;
  f->pos[0] += f->at[0] * s;
  f->pos[2] += f->at[2] * s;
  ZtMatrixRotate(f, 0.0f, -1.0f, 0.0f, r->steer_rate * dt, kZtCombinePreConcat);
  ZtVector p = position_of(r);
  ZtVector right = row(f->right), forward = row(f->at);
  // Three terrain samples carry the raft: 0.075 to either side and 0.25 ahead. The side pair gives
  // the height and the roll, the front one the pitch.
  ZtVector a = on_terrain({p.x + 0.075f * right.x, 0.0f, p.z + 0.075f * right.z});
  ZtVector b = on_terrain({p.x - 0.075f * right.x, 0.0f, p.z - 0.075f * right.z});
  ZtVector c = on_terrain({p.x + 0.25f * forward.x, 0.0f, p.z + 0.25f * forward.z});
  p.y = (a.y + b.y) * 0.5f;
  forward = normalised({c.x - p.x, c.y - p.y, c.z - p.z});
  right = normalised({a.x - p.x, a.y - p.y, a.z - p.z});
  ZtVector up = normalised(cross(forward, right));
  // The sampled right and forward need not be perpendicular on uneven ground. Rebuilding right
  // from up and forward makes the three axes orthogonal, with forward kept exact.
  right = normalised(cross(up, forward));
  const float rows[16] = {right.x, right.y, right.z, 0.0f, up.x, up.y, up.z, 0.0f,
                          forward.x, forward.y, forward.z, 0.0f, p.x, p.y, p.z, 1.0f};
  ZtMatrixSetElements(f, rows);
  const float* target = r->path->points[r->current_point];
  float dx = target[0] - p.x, dz = target[2] - p.z;
  float d2 = dx * dx + dz * dz;
  bool steer = true;
  // After running past its point the raft goes straight on until it is more than sqrt(12), about
  // 3.46, away, then steers back. Turning at once could leave it circling a point inside its
  // turning circle, since it turns at most one degree per time unit.
  if (r->overshoot) {
    if (d2 > 12.0f) {
      r->overshoot = 0;
      r->approach_distance = kFarAway;
    } else {
      steer = false;
    }
  } else if (d2 > r->approach_distance && d2 <= 12.0f) {
    r->overshoot = 1;
    r->steer_rate = 0.0f;
    steer = false;
  } else {
    r->approach_distance = d2;
  }
  if (steer) {
    // Squared distance: the point counts as reached within 0.005.
    if (d2 < 0.000025f) {
      bool was_stop = r->current_point == r->target_stop;
      r->current_point = r->current_point + 1 >= count ? 0 : r->current_point + 1;
      r->approach_distance = kFarAway;
      if (was_stop && obj_decides()) {
        // current_point has already moved on, so the stop just reached is found again only when it
        // is the only one. With stops 2 and 5 of 8 points, arriving at 2 searches from 3 and finds
        // 5.
        r->target_stop = path_next_stop(r->path, r->current_point);
        r->speed = 0.0f;
        r->braking = 0;
        r->steer_rate = 0.0f;
        raft_state_set(r, kRaftAtStop);
        return;
      }
      // The raft now heads for the next point, so the offset must be taken again before the
      // steering below uses it.
      target = r->path->points[r->current_point];
      dx = target[0] - p.x;
      dz = target[2] - p.z;
    }
    double angle = raft_heading_angle(dx, dz) - raft_heading_angle(f->at[0], f->at[2]);
    // Takes the shorter way round: a target at 225 seen from heading 0 becomes -135, which is then
    // limited to a rate of -1.
    if (angle > 180.0)
      angle -= 360.0;
    else if (angle < -180.0)
      angle += 360.0;
    r->steer_rate = static_cast<float>(angle > 1.0 ? 1.0 : (angle < -1.0 ? -1.0 : angle));
  }
  // A route without stops skips all speed control, so the raft keeps the speed it has.
  if (r->target_stop >= 0) {
    // path_remaining_length starts at the point after the one given, so the previous point is
    // passed to make current_point its first leg.
    int32_t before = r->current_point == 0 ? count - 1 : r->current_point - 1;
    double left = path_remaining_length(r->path, before, r->target_stop, p);
    // This is the stopping distance v * v / (2 * 0.00005): at the top speed of 0.01 braking begins
    // 1.0 before the stop. Once set, braking holds until the stop is reached, and the creep speed
    // keeps the raft from halting short of it.
    if (left <= static_cast<double>(r->speed) * 10000.0 * r->speed) r->braking = 1;
    float k = dt * 0.00005f;
    if (r->braking) {
      r->speed -= k;
      if (r->speed < kCreepSpeed) r->speed = kCreepSpeed;
    } else if (r->speed < kTopSpeed) {
      r->speed += k;
      if (r->speed > kTopSpeed) r->speed = kTopSpeed;
    }
  }
}

void raft_update(GameObject* object) {
  Raft* r = of(object);
  switch (r->state) {
    case kRaftUnderWay: {
      ZtVector before = position_of(r);
      raft_drive(r);
      if (r->passenger_count > 0) {
        ZtVector now = position_of(r);
        for (GameObject* p : r->seats) {
          if (!p) continue;
          // Passengers are shifted by the raft's movement only; its turning is not passed on to
          // them. As pos is written directly, the frame has to be marked changed by hand.
          p->frame->pos[0] += now.x - before.x;
          p->frame->pos[1] += now.y - before.y;
          p->frame->pos[2] += now.z - before.z;
          p->frame->changed = 1;
        }
      }
      obj_relink_cell(r);
      break;
    }
    case kRaftAtStop:
      // Only the deciding machine ends the wait; a client stays in this state until the message
      // comes.
      if (obj_decides() && r->passenger_count <= 0) {
        r->passenger_count = 0;
        raft_state_set(r, kRaftBoarding);
      }
      obj_relink_cell(r);
      break;
    case kRaftBoarding:
      if (obj_decides() && game_clock.clock > r->departure_time) raft_state_set(r, kRaftUnderWay);
      obj_relink_cell(r);
      break;
    default:
      break;
  }
}

namespace {

ZtVector camera_position() {
  ZtVector c{};
  if (screen_info.camera) ZtCameraGetPosition(screen_info.camera, &c);
  return c;
}

}  // namespace

// An insertion sort on squared distance. The array needs four places: three seats and the second
// model, whose entry is null.
int32_t raft_passengers_order(Raft* r, const ZtVector& camera, GameObject* order[4]) {
  float keys[4];
  int32_t n = 0;
  auto insert = [&](GameObject* who, ZtVector at) {
    float dx = at.x - camera.x, dy = at.y - camera.y, dz = at.z - camera.z;
    float key = dx * dx + dy * dy + dz * dz;
    // Farthest first; an entry goes behind those at an equal distance.
    int32_t i = n;
    while (i > 0 && keys[i - 1] < key) {
      keys[i] = keys[i - 1];
      order[i] = order[i - 1];
      --i;
    }
    keys[i] = key;
    order[i] = who;
    ++n;
  };
  // A copy is transformed, so the shared point stays in model coordinates for the other rafts.
  ZtVector second = raft_second_point;
  ZtMatrixTransformPoint(&second, r->frame);
  insert(nullptr, second);
  for (GameObject* p : r->seats)
    if (p) insert(p, position_of(p));
  return n;
}

void raft_passengers_draw(Raft* r) {
  GameObject* order[4];
  int32_t n = raft_passengers_order(r, camera_position(), order);
  for (int32_t i = 0; i < n; ++i) {
    GameObject* p = order[i];
    if (!p) {
      if (ZtClump* m = raft_second_model.clumps[0]) {
        ZtClumpTransform(m, r->frame, kZtCombineReplace);
        ZtClumpRender(m);
      }
      continue;
    }
    ZtClump* m = p->models ? p->models->clumps[0] : nullptr;
    if (!m) continue;
    ZtClumpTransform(m, p->frame, kZtCombineReplace);
    // The passenger's own handlers must surround its render, as it is drawn here and not as an
    // object in its own right.
    if (p->handlers.pre_render) p->handlers.pre_render(p, 1);
    ZtClumpRender(m);
    if (p->handlers.post_render) p->handlers.post_render(p);
  }
}

// Measures the camera's height along the raft's up axis against the top of the model's box. With a
// top at 0.04, a camera at 0.03 has the passengers drawn before the raft, one at 0.05 after it.
// The choice is shared by all rafts, so each pre-render must be followed by the same raft's
// post-render.
int32_t raft_pre_render(GameObject* object, int32_t) {
  Raft* r = of(object);
  ZtVector c = camera_position(), p = position_of(r), up = row(r->frame->up);
  float h = (c.x - p.x) * up.x + (c.y - p.y) * up.y + (c.z - p.z) * up.z;
  ZtVector lo{}, hi{};
  if (raft_model.clumps[0]) ZtClumpGetBoundingBox(raft_model.clumps[0], &lo, &hi);
  draw_first = h < hi.y;
  if (draw_first) raft_passengers_draw(r);
  return 1;
}

void raft_post_render(GameObject* object) {
  if (!draw_first) raft_passengers_draw(of(object));
}

// Clients run this too when message 3 arrives, which gives them the sound and explosion; freeing
// the record is left to the deciding machine.
void raft_killed(GameObject* object) {
  Raft* r = of(object);
  if (!obj_killed_begin(object, r->state)) return;
  if (session.net_game && session.host) raft_net_send(r, 3, 0, 0, 0, 0);
  if (session.sound_on) sound_event_play(20, 16, reinterpret_cast<const ZtVector*>(r->frame->pos));
  obj_explode(r, 5);
  if (obj_decides()) raft_state_set(r, kRaftFree);
}

void raft_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {nullptr, raft_state_set, raft_update, raft_reset, raft_destroy, raft_killed, raft_pre_render,
                      raft_post_render});
  Raft* r = of(object);
  // The pool index picks the route slot, so the object must lie in raft_pool.
  r->path = &path_store[r - raft_pool];
  std::memset(r->path, 0, sizeof(LevelPath));
}

void raft_reset(GameObject* object) {
  Raft* r = of(object);
  obj_type_reset(object, kTypeRaft);
  ZtMatrixTranslate(r->frame, 0.0f, 0.0f, 1.0f, kZtCombineReplace);
  r->speed = 0.0f;
  r->radius = 0.05f;
  r->models = &raft_model;
  obj_centre_from_model(r);
  // Written directly, not through raft_state_set, so a reset sends no message and starts no
  // transition.
  r->state = 0;
  r->current_point = 0;
  r->target_stop = -1;
  r->passenger_count = 0;
  r->braking = 0;
  r->approach_distance = kFarAway;
  r->overshoot = 0;
  r->steer_rate = 0.0f;
  for (GameObject*& s : r->seats) s = nullptr;
  // Clears the route as well: it has to be filled again before the raft leaves the free state, or
  // the raft has no points to follow.
  if (r->path) std::memset(r->path, 0, sizeof(LevelPath));
}

void raft_destroy(GameObject* object) {
  of(object)->path = nullptr;
  obj_type_destroy(object, &use_count);
}

namespace {

void load_set(int32_t, int32_t load) {
  if (load) {
    model_table_load(data_stream, &raft_model);
    model_table_load(data_stream, &raft_second_model);
    // Stays at the model origin when the second model has no clump.
    raft_second_point = {0.0f, 0.0f, 0.0f};
    if (ZtClump* m = raft_second_model.clumps[0]) {
      ZtVector lo{}, hi{};
      ZtClumpGetBoundingBox(m, &lo, &hi);
      raft_second_point = {(lo.x + hi.x) * 0.5f, lo.y, (lo.z + hi.z) * 0.5f};
    }
  } else {
    model_table_free(&raft_second_model);
    model_table_free(&raft_model);
  }
}

}  // namespace

int32_t raft_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryRafts, wanted1, wanted2, load, load_set);
}

// The order and width of the fields must match raft_message_read exactly, as only the mask tells
// which are present. Bit 0 selects all of them. Speed, passengers and seats are not carried.
void raft_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
                   uint32_t state_flags, uint32_t field_mask) {
  Raft* r = of(object);
  ObjMessage m;
  obj_message_begin(&m, kNetRaft, object, kind, state_flags, field_mask);
  bool all = field_mask & 1;
  if (all || (field_mask & 0x2)) obj_message_put8(&m, static_cast<uint32_t>(r->state));
  if (all || (field_mask & 0x4)) obj_message_put32(&m, static_cast<uint32_t>(r->current_point));
  if (all || (field_mask & 0x8)) obj_message_put32(&m, static_cast<uint32_t>(r->target_stop));
  if (all || (field_mask & 0x20)) obj_message_putf(&m, r->departure_time);
  if (all || (field_mask & 0x40)) obj_message_put32(&m, static_cast<uint32_t>(r->braking));
  if (all || (field_mask & 0x80)) obj_message_putf(&m, r->approach_distance);
  if (all || (field_mask & 0x100)) obj_message_put32(&m, static_cast<uint32_t>(r->overshoot));
  if (all || (field_mask & 0x200)) obj_message_putf(&m, r->steer_rate);
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received raft message, read and checked.
struct RaftMessage {
  uint32_t mask;
  int32_t state, current_point, target_stop;
  float departure_time;
  int32_t braking;
  float approach_distance;
  int32_t overshoot;
  float steer_rate;
  ObjTrailer trailer;
};

void raft_message_read(ObjReader* r, const Raft* raft, int32_t kind, RaftMessage* m) {
  const uint32_t mask = m->mask = obj_message_get32(r);
  auto has = [mask](uint32_t bit) { return (mask & 1) || (mask & bit); };
  // Starting from the raft's present values lets the range checks below pass for fields the
  // message leaves out.
  m->current_point = raft->current_point;
  m->target_stop = raft->target_stop;
  if (has(0x2)) m->state = static_cast<int8_t>(obj_message_get8(r));
  if (has(0x4)) m->current_point = static_cast<int32_t>(obj_message_get32(r));
  if (has(0x8)) m->target_stop = static_cast<int32_t>(obj_message_get32(r));
  if (has(0x20)) m->departure_time = obj_message_getf(r);
  if (has(0x40)) m->braking = static_cast<int32_t>(obj_message_get32(r));
  if (has(0x80)) m->approach_distance = obj_message_getf(r);
  if (has(0x100)) m->overshoot = static_cast<int32_t>(obj_message_get32(r));
  if (has(0x200)) m->steer_rate = obj_message_getf(r);
  m->trailer = obj_message_get_trailer(r, kind, false);
  // A point or stop outside the route drops the message.
  const int32_t count = point_count(raft);
  // Point 0 is accepted even on an empty route, where it is the resting value. With 5 points,
  // point 5 is refused, and stop -1 is valid as meaning none.
  const bool point_ok = m->current_point >= 0 && (m->current_point < count || m->current_point == 0);
  const bool stop_ok = m->target_stop >= -1 && m->target_stop < count;
  if (!point_ok || !stop_ok) r->bad = true;
}

void raft_message_apply(Raft* raft, const RaftMessage& m) {
  auto has = [&m](uint32_t bit) { return (m.mask & 1) || (m.mask & bit); };
  if (has(0x2)) raft->state = m.state;
  if (has(0x4)) raft->current_point = m.current_point;
  if (has(0x8)) raft->target_stop = m.target_stop;
  if (has(0x20)) raft->departure_time = m.departure_time;
  if (has(0x40)) raft->braking = m.braking;
  if (has(0x80)) raft->approach_distance = m.approach_distance;
  if (has(0x100)) raft->overshoot = m.overshoot;
  if (has(0x200)) raft->steer_rate = m.steer_rate;
  // The fields go in first because raft_state_set works from them; on leaving the free state it
  // then overwrites several with its own starting values.
  if (m.trailer.kind == 1)
    raft_state_set(raft, static_cast<int8_t>(m.trailer.first));
  else if (m.trailer.kind == 3)
    raft_killed(raft);
}

}  // namespace

void raft_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Raft*>(obj_from_index(kTypeRaft, index)),
                      raft_message_read, raft_message_apply);
}

namespace {

// The route block, field by field in its stored layout (728 bytes).
void path_save(ObjSave* s, LevelPath* p) {
  obj_save_i32(s, &p->count);
  for (auto& point : p->points)
    for (float& v : point) obj_save_f32(s, &v);
  for (float& v : p->heights) obj_save_f32(s, &v);
  for (int32_t& v : p->values) obj_save_i32(s, &v);
  // Three filler bytes after the one-byte loop flag keep the stored lengths on a four-byte
  // boundary.
  uint8_t pad[3] = {0, 0, 0};
  obj_save_u8(s, &p->loop);
  for (uint8_t& b : pad) obj_save_u8(s, &b);
  for (float& v : p->lengths) obj_save_f32(s, &v);
}

}  // namespace

// The same sequence of calls serves reading and writing, so its order is the file layout and must
// not change.
int32_t raft_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Raft* r = of(object);
  obj_links_serialize(object, file, writing);
  ObjSave s{file, writing, true};
  obj_save_i32(&s, &r->state);
  obj_save_i32(&s, &r->current_point);
  obj_save_i32(&s, &r->target_stop);
  obj_save_i32(&s, &r->passenger_count);
  obj_save_f32(&s, &r->departure_time);
  // Without a path the block still passes through a scratch route, which keeps the fields after it
  // at the same place in the file.
  LevelPath scratch{};
  path_save(&s, r->path ? r->path : &scratch);
  obj_save_i32(&s, &r->braking);
  obj_save_f32(&s, &r->approach_distance);
  obj_save_i32(&s, &r->overshoot);
  obj_save_f32(&s, &r->steer_rate);
  for (GameObject*& seat : r->seats) obj_save_ref(&s, &seat);
  if (!writing && r->path) {
    // Counts and indexes outside the route are clamped before use.
    LevelPath* p = r->path;
    p->count = p->count < 0 ? 0 : (p->count > kPathPointMax ? kPathPointMax : p->count);
    int32_t n = p->count;
    // The point is corrected before the stop, because a replacement stop is searched for from
    // current_point.
    if (r->current_point < 0 || r->current_point >= n) r->current_point = 0;
    if (r->target_stop < -1 || r->target_stop >= n) r->target_stop = n > 0 ? path_next_stop(p, r->current_point) : -1;
    r->passenger_count = r->passenger_count < 0 ? 0 : (r->passenger_count > 3 ? 3 : r->passenger_count);
  }
  return 0;
}
