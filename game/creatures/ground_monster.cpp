// Steps the ground monsters share.
#include "game/creatures/ground_monster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/core/collision.h"
#include "game/core/damage.h"
#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/objects/flight.h"
#include "game/core/level_load.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/core/world_math.h"
#include "game/creatures/city_walk.h"
#include "game/objects/collectable.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "zt/core/binary.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/polygon.h"
#include "zt/core/clump.h"
#include "zt/core/matrix.h"
#include "zt/core/vertex.h"

using namespace world_math;

namespace {

// Draws of a random point before the object's own position is taken.
constexpr int32_t kRandomPointTries = 64;

// Returns a unit copy and leaves the argument as it was. ground_settle uses it to turn differences
// between probe points into frame rows.
ZtVector unit(const ZtVector& v) {
  ZtVector out;
  ZtVectorNormalize(&out, &v);
  return out;
}

}  // namespace

// The world repeats in x and z, so a difference is taken the short way round: with a.x = 31 and
// b.x = -31 the plain difference is 62 and the wrapped one -2. Height does not repeat and stays
// plain.
ZtVector wrapped_delta(const ZtVector& a, const ZtVector& b) {
  return {wrap_offset(a.x - b.x), a.y - b.y, wrap_offset(a.z - b.z)};
}

// world_cell takes the row first, so z comes before x.
int32_t cell_terrain_type(const ZtVector& p) {
  const MapCell* cell = world_cell(game_floor(p.z), game_floor(p.x));
  return (cell->flags & kCellTerrainTypeMask) >> kCellTerrainTypeShift;
}

void ground_settle(GameObject* o) {
  ZtMatrix* m = o->frame;
  float r = o->radius;
  ZtVector p = position_of(o);
  p.y += 0.05f;
  o->carrier = ground_probe(&p);
  ZtVector right{m->right[0], m->right[1], m->right[2]};
  ZtVector forward{m->at[0], m->at[1], m->at[2]};
  // c serves only the pitch: the height comes from the two side probes alone.
  ZtVector a = add(p, scale(right, r)), b = sub(p, scale(right, r)), c = add(p, scale(forward, r));
  a.y = b.y = c.y = p.y + 0.05f;
  ground_probe(&a);
  ground_probe(&b);
  ground_probe(&c);
  // With a.y = 1.2 and b.y = 1.0 the object stands at 1.1. This makes p the midpoint of a and b,
  // so a - p below follows the slope between the two sides.
  p.y = (a.y + b.y) * 0.5f;
  ZtVector f = unit(sub(c, p));
  ZtVector rt = unit(sub(a, p));
  ZtVector up = unit(cross(f, rt));
  // The probed right and forward directions need not be perpendicular on uneven ground. Forward is
  // kept, and right is rebuilt from up and forward so that the three rows are orthonormal.
  rt = unit(cross(up, f));
  m->right[0] = rt.x, m->right[1] = rt.y, m->right[2] = rt.z;
  m->up[0] = up.x, m->up[1] = up.y, m->up[2] = up.z;
  m->at[0] = f.x, m->at[1] = f.y, m->at[2] = f.z;
  zt_matrix_set_position(m, p.x, p.y, p.z);
  obj_relink_cell(o);
}

ZtVector ground_random_point(const GameObject* o, float r, float grow, float min_d2) {
  ZtVector here = position_of(o);
  for (int32_t k = 0; k < kRandomPointTries; ++k) {
    ZtVector p = here;
    world_scatter_position(&p, r);
    ZtVector d = wrapped_delta(p, here);
    if (dot(d, d) < min_d2) continue;
    // The radius grows before the terrain test, so a draw on terrain type 1 widens the next one,
    // while a draw that was too near does not. With r = 4 and grow = 1, two far draws on type 1
    // make the next radius 6.
    r += grow;
    if (cell_terrain_type(p) == 1) continue;
    return p;
  }
  return here;
}

ZtVector ground_flee_point(const GameObject* o, const ZtVector& lure) {
  ZtVector d = wrapped_delta(position_of(o), lure);
  float l = std::sqrt(dot(d, d));
  ZtVector goal = lure;
  // At zero distance there is no direction to flee in and k / l would divide by zero, so the goal
  // stays at the lure.
  if (l > 0.0f) {
    // The goal is measured from the lure, not from the object: at distance 20 the factor is 32 /
    // 20 = 1.6, at distance 40 it is 44 / 40 = 1.1.
    float k = std::max(1.1f * l, 32.0f);
    goal = add(lure, scale(d, k / l));
    world_wrap_position(&goal);
  }
  ground_probe(&goal);
  return goal;
}

bool lure_live(const GameObject* lure, uint32_t kind) {
  // The type must be tested before the cast below, because a reference may name an object of
  // another type.
  if (!lure || lure->type != kTypeCollectable) return false;
  const Collectable* c = static_cast<const Collectable*>(lure);
  return c->kind == kind && c->state == kCollectableLying && c->spent == 0;
}

void combat_hold(const GameObject* o, const GameObject* target) {
  if (!target || target != &player_pool[session.local_player]) return;
  ZtVector d = wrapped_delta(position_of(target), position_of(o));
  // 25 is the square of 5 units, height included. The maximum keeps a longer hold that is already
  // set from being cut short.
  if (d.x * d.x + d.y * d.y + d.z * d.z < 25.0f) combat_time = std::max(combat_time, beast_clock() + 12.0f);
}

float beast_clock() { return static_cast<float>(game_clock.clock); }

bool monster_model_shown(const GameObject* o) {
  // A level of detail outside 0..2 is tested against entry 0 instead of reading past the table.
  return o->models && o->models->clumps[o->lod < 0 || o->lod > 2 ? 0 : o->lod];
}

void anim_frame_show(GameObject* o, const ZtVector* block, int32_t frames, int32_t count, int32_t frame) {
  if (!block || !o->models || o->lod < 0 || o->lod > 1 || frames <= 0) return;
  ZtClump* clump = o->models->clumps[o->lod];
  if (!clump) return;
  frame = std::clamp(frame, 0, frames - 1);
  // n only limits how many vertices are written. The offset into the block below still uses count,
  // the length of a whole frame: with count 100, frame 3 starts at position 300 even if the model
  // has fewer vertices.
  int32_t n = std::min(count, ZtClumpGetVertexCount(clump));
  if (n <= 0) return;
  ZtClumpSetVertexPositions(clump, 0, reinterpret_cast<const float(*)[3]>(block + static_cast<ptrdiff_t>(frame) * count), n);
}

namespace {

ZtPolygon* sort_polygon(ZtPolygon* polygon, void* data) {
  MonsterSet* set = static_cast<MonsterSet*>(data);
  int32_t tag = ZtPolygonGetTag(polygon);
  if (tag < 100 || tag > 399) return polygon;
  // Tag 250 gives 250 / 100 - 1 = 1, the second list. A polygon that finds its list full is left
  // out of it but stays in the model.
  ZtPolygon** list = set->lists[tag / 100 - 1];
  for (int32_t i = 0; i < kMonsterPolygonList; ++i)
    if (!list[i]) {
      list[i] = polygon;
      break;
    }
  return polygon;
}

}  // namespace

void monster_set_load(MonsterSet* set, void (*extra)()) {
  ZtStream* s = data_stream;
  model_table_load(s, &set->models);
  int32_t n = set->frames * set->vertices;
  // Zeroed memory, so the block has defined contents even when the animation section is not found.
  // A failed allocation leaves anim null, which anim_frame_show accepts.
  set->anim = static_cast<ZtVector*>(std::calloc(static_cast<size_t>(n), sizeof(ZtVector)));
  if (set->anim && geometry_section_seek(s, kZtChunkGameBase + 33)) asset_read_vectors(s, set->anim, n);
  if (extra) extra();
  // sort_polygon fills only null entries, so the lists must be emptied before the polygons are
  // sorted in.
  for (auto& list : set->lists)
    for (ZtPolygon*& p : list) p = nullptr;
  if (set->models.clumps[0]) ZtClumpForAllPolygonsPtr(set->models.clumps[0], sort_polygon, set);
  for (int32_t i = 0; set->sounds && set->sounds[i] >= 0; ++i)
    sound_effect_load(set->sound_names[i], set->sounds[i], game_settings.effects_volume, 11025, 1, 64, 1);
}

void monster_set_free(MonsterSet* set) {
  model_table_free(&set->models);
  std::free(set->anim);
  set->anim = nullptr;
  // The lists only point at polygons of the model freed above, so they are cleared and not freed
  // one by one.
  for (auto& list : set->lists)
    for (ZtPolygon*& p : list) p = nullptr;
  if (session.sound_on)
    for (int32_t i = 0; set->sounds && set->sounds[i] >= 0; ++i) sound_unload(set->sounds[i]);
}

const ZtVector monster_contact_points[4] = {
    {0.2f, 0.05f, 0.2f}, {-0.2f, 0.05f, 0.2f}, {0.2f, 0.05f, -0.2f}, {-0.2f, 0.05f, -0.2f}};

float monster_move_toward(GameObject* o, const ZtVector& point, const CityWalk* walk, int32_t* turning,
                          ZtMatrix* previous, uint32_t mask) {
  ZtMatrix* m = o->frame;
  if (previous) ZtMatrixCopy(m, previous);
  // The turning flag still holds the previous step's answer here: a monster that was turning
  // stands still for this step, and the flag is renewed afterwards from its new position.
  GameObject* hit = obj_move_collide(o, *turning == 0, mask);
  ZtVector d = wrapped_delta(point, position_of(o));
  float dist = std::sqrt(dot(d, d));
  ZtVectorNormalizeSelf(&d);
  bool walking = walk->city != nullptr;
  // The heading test looks at x and z only, so a slope does not count as being off course. Both
  // lengths are multiplied in because neither vector has unit length in that plane.
  float fx = m->at[0], fz = m->at[2];
  *turning = walking && (fx * d.x + fz * d.z < 0.9f * std::sqrt((fx * fx + fz * fz) * (d.x * d.x + d.z * d.z)));
  ZtVector up{0.0f, 1.0f, 0.0f};
  ZtVector r_goal = cross(up, d);
  float t = o->turn_rate * game_clock.dt * (*turning ? 2.0f : 1.0f);
  // Above 1 the blend would swing past the goal direction on a long frame. A turn_rate of 2 with
  // dt 0.05 gives t = 0.1, or 0.2 while turning.
  if (t > 1.0f) t = 1.0f;
  for (int32_t k = 0; k < 3; ++k) {
    const float rg[3] = {r_goal.x, r_goal.y, r_goal.z}, dg[3] = {d.x, d.y, d.z};
    m->right[k] += (rg[k] - m->right[k]) * t;
    m->at[k] += (dg[k] - m->at[k]) * t;
  }
  if (!walking && hit && (hit->type & kTypeStructures)) {
    ZtMatrixRotate(m, 0.0f, 1.0f, 0.0f, 10.0f, kZtCombinePreConcat);
    obj_collision_respond(o, hit, monster_contact_points, 4, previous);
  }
  // Blending the rows changes their lengths and angles, so the frame is repaired before it is used
  // again.
  ZtMatrixOrthoNormalize(m, m);
  return dist;
}

void monster_walk_step(GameObject* o, CityWalk* walk, const ZtVector* goal, void (*send)(GameObject* o)) {
  if (!obj_decides()) return;
  // A walk without a city is not under way, so it is started; otherwise it is advanced. Either
  // call reports whether there is something new to send.
  int32_t changed = walk->city ? city_walk_advance(o, walk, goal) : city_walk_start(o, walk, goal);
  if (changed && session.net_game && session.host && send) send(o);
}

void monster_killed(GameObject* o, int32_t state, int32_t sound, MonsterNetSend send) {
  if (!obj_killed_begin(o, state)) return;
  if (session.net_game && session.host) send(o, 3, 0, 0, 0, 0);
  ZtVector here = position_of(o);
  if (session.sound_on) sound_event_play(sound, 16, &here);
  obj_explode(o, 5);
  if (obj_decides() && o->handlers.set_state) o->handlers.set_state(o, 0);
  // Counted on each machine that gets past the check for a repeated call, not only on the deciding
  // one.
  ++mission.creatures_killed;
}

// Fields go out in a fixed order without markers, so the reader must test the same bits in the
// same order. Mask 6, for example, writes state, mode and the three goal coordinates.
void monster_fields_put(ObjMessage* m, uint32_t mask, const MonsterFields& f) {
  bool all = mask & 1;
  if (all || (mask & 2)) {
    obj_message_put8(m, static_cast<uint32_t>(f.state));
    obj_message_put8(m, static_cast<uint32_t>(f.mode));
  }
  if (all || (mask & 4)) {
    obj_message_putf(m, f.goal.x);
    obj_message_putf(m, f.goal.y);
    obj_message_putf(m, f.goal.z);
  }
  if (all || (mask & 8)) obj_message_put_ref(m, f.ref);
  if (all || (mask & kCityWalkBlockBit)) city_walk_net_put(m, f.walk);
}

