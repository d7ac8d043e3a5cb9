// Structure: kinds, models and drawing, placement, volumes, states, the
// behaviour of the active kinds, messages and saved records.
#include "game/objects/structure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/core/proctex.h"
#include "game/core/random.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/terrain.h"
#include "game/core/view_objects.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/creatures/vehicle_record.h"
#include "game/objects/collectable.h"
#include "game/objects/flight.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/type_frame.h"
#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/immediate.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/raster.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"
#include "zt/dos/dos_device.h"

// Runs a fixed pool of structures from placement to ruin. The creator fills a free record's type,
// model number, position in box_min and heading in box_max.y, then structure_state_set takes it
// out of the free state, which places it and builds its collision volumes. structure_update then
// acts on the state, and structure_killed leads to collapse and rubble or, from level 18 on,
// straight back to the free state. Models are shared per kind, so drawing adjusts a shared clump
// or texture just before use. The host sends state changes and kills as messages, and one routine
// both saves and loads a record.
StructureModels structure_models;

// Row 1 serves turret model 1 and row 0 any other number, as turret_model decides. Range is held
// squared, so a target's squared distance is compared with it and no root is needed.
const StructureTurretDef structure_turret_defs[2] = {
    {0.1f, 4.0f, 16.0f, 20, 0.32f},
    {0.46f, 15.0f, 225.0f, 50, 0.48f},
};

namespace {

// Shared by pool init and destroy. A value of 1 in structure_destroy means the last record is
// going, which is when the common flame frame is freed.
int32_t use_count = 0;
// Each record's volumes live in its own row (nothing is allocated while a
// level runs); a record's pointer is null while it has none. Only a saved
// game can bring a record more volumes than any kind builds: those live in
// a block of the record's own until its volumes are freed.
CollisionVolume volume_store[kStructurePoolSize][kStructureVolumeMax];
std::vector<CollisionVolume> volume_overflow[kStructurePoolSize];
// Eight points per record in pairs: point i lies on the terrain straight below base corner i + 4.
// The wall quads of foundation_draw rely on this pairing.
ZtVector ground_store[kStructurePoolSize][8];
// Barrel matrices are created on first use and kept through resets, so a slot that becomes a
// turret again reuses its matrix. A record has a barrel while its barrel_frame is set, not merely
// because a matrix is stored here.
ZtMatrix* barrel_store[kStructurePoolSize];
// Scratch frame of the flame drawing.
ZtMatrix* flame_frame = nullptr;
// The list structure_polygon_collect fills.
ZtPolygon** collect_list = nullptr;
// The standing list was drawn by the pre-render (the view draws one
// structure between its two hooks).
bool standing_drawn = false;

Structure* of(GameObject* o) { return static_cast<Structure*>(o); }
// Works by pointer subtraction, so the record must be an element of structure_pool. The result
// indexes the side stores, which have one row per pool slot.
int32_t index_of(const Structure* s) { return static_cast<int32_t>(s - structure_pool); }

ZtVector position_of(const GameObject* o) { return {o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]}; }
ZtVector row(const float* r) { return {r[0], r[1], r[2]}; }
ZtVector add(ZtVector a, ZtVector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
ZtVector sub(ZtVector a, ZtVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
ZtVector scale(ZtVector a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(ZtVector a, ZtVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZtVector cross(ZtVector a, ZtVector b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged, which avoids a division by zero.
ZtVector normalised(ZtVector v) {
  float n = std::sqrt(dot(v, v));
  return n > 0.0f ? scale(v, 1.0f / n) : v;
}
void set_row(float* r, ZtVector v) {
  r[0] = v.x;
  r[1] = v.y;
  r[2] = v.z;
}
// Needed after rows are written directly: the matrix functions are bypassed then, so the identity
// and changed flags have to be brought up to date by hand.
void mark(ZtMatrix* m) {
  m->identity = 0;
  m->changed = 1;
}
ZtVector wrapped(ZtVector d) { return *world_wrap_delta(&d); }

bool is_building(const Structure* s) { return s->type == kTypeBuilding; }
bool is_hoop(const Structure* s) { return is_building(s) && (s->model_number == 0 || s->model_number == 70); }
// These four models get a thin surface at a fixed height in structure_volumes_build, and they
// leave no collision volume behind when they collapse.
bool is_rope(const Structure* s) {
  return is_building(s) && (s->model_number == 28 || s->model_number == 29 || s->model_number == 54 ||
                            s->model_number == 55);
}
// Keeps the index into the buildings table in range: -3 becomes 0, and kStructureModelCount
// becomes the last slot.
int32_t clamp_model(int32_t m) { return m < 0 ? 0 : (m >= kStructureModelCount ? kStructureModelCount - 1 : m); }
int32_t turret_model(const Structure* s) { return s->model_number == 1 ? 1 : 0; }
// From level 18 a killed structure skips collapse and rubble and its record is freed, and an
// opened one drops no fuel. structure_killed, enter_rubble and structure_model_table must agree on
// this test.
bool high_level() { return session.current_level >= 18; }

void set_state(GameObject* o, int32_t n) {
  if (o && o->handlers.set_state) o->handlers.set_state(o, n);
}

// The table of the structure's kind, whatever its state.
ModelTable* kind_table(const Structure* s) {
  switch (s->type) {
    case kTypeTurret:
      return &structure_models.turrets[turret_model(s)];
    case kTypeBuilding:
    case kTypeSplitBuilding:
      return &structure_models.buildings[clamp_model(s->model_number)];
    case kTypeVolcano:
      return &structure_models.volcano;
    case kTypeBridge:
      return &structure_models.bridge;
    default:
      return nullptr;
  }
}

// Takes the first clump whatever level of detail is being drawn, so boxes and collision volumes do
// not change with the distance to the camera.
ZtClump* kind_model(const Structure* s) {
  ModelTable* t = kind_table(s);
  return t ? t->clumps[0] : nullptr;
}

// The model's local box; zero for a structure without a model.
void local_box(const Structure* s, ZtVector* min, ZtVector* max) {
  *min = {0, 0, 0};
  *max = {0, 0, 0};
  if (ZtClump* c = kind_model(s)) ZtClumpGetBoundingBox(c, min, max);
}

// The model's world box under the frame; the position for no model.
void world_box(Structure* s, ZtVector* min, ZtVector* max) {
  ZtClump* c = kind_model(s);
  if (c) {
    // The clump is shared by structures of the same model, so this replaces whatever transform the
    // last user left. The box has to be read before another structure transforms it.
    ZtClumpTransform(c, s->frame, kZtCombineReplace);
    ZtClumpGetWorldBoundingBox(c, min, max);
  } else {
    *min = *max = position_of(s);
  }
}

void volumes_free(Structure* s) {
  s->volumes = nullptr;
  s->volume_count = 0;
  // Swapping with an empty temporary gives the memory back, where clear() would keep the capacity.
  // The record's row in volume_store is left as it is.
  std::vector<CollisionVolume>().swap(volume_overflow[index_of(s)]);
}

}  // namespace

// Drops the record's old volumes, then returns room for n, or null for n of zero or less. Counts
// up to kStructureVolumeMax use the record's fixed row, which still holds old contents, so the
// caller must set each volume it took. A larger count gets a zeroed block. The pointer is good
// until the next take or free for the same record.
CollisionVolume* structure_volumes_take(Structure* s, int32_t n) {
  volumes_free(s);
  if (n <= 0) return nullptr;
  if (n <= kStructureVolumeMax) {
    s->volumes = volume_store[index_of(s)];
  } else {
    std::vector<CollisionVolume>& block = volume_overflow[index_of(s)];
    block.assign(static_cast<size_t>(n), CollisionVolume{});
    s->volumes = block.data();
  }
  s->volume_count = n;
  return s->volumes;
}

namespace {

CollisionVolume* volumes_take(Structure* s, int32_t n) { return structure_volumes_take(s, n); }

// Leaves a slab one unit deep whose top is the model's foot: a model reaching from y 0 to 3 leaves
// a box from -1 to 0. The box comes from the kind's own model, since kind_table ignores the state.
void rubble_box(Structure* s) {
  ZtVector a, b;
  local_box(s, &a, &b);
  structure_volume_box(s, volumes_take(s, 1), {a.x, a.y - 1.0f, a.z}, {b.x, a.y, b.z});
}

void barrel_frame_destroy(Structure* s) {
  s->barrel_frame = nullptr;  // the record's own matrix stays for the next use
}

ZtMatrix* barrel_frame_make(Structure* s) {
  ZtMatrix*& m = barrel_store[index_of(s)];
  if (!m) m = ZtMatrixCreate();
  s->barrel_frame = m;
  return m;
}

int32_t shooting_interval(int32_t model) {
  return model == 1 ? level_params.turret_shoot_interval2 : level_params.turret_shoot_interval1;
}

float turn_rate(int32_t model) { return model == 1 ? level_params.turret_turn_rate2 : level_params.turret_turn_rate1; }

ZtVector aim_point(const Structure* t) {
  ZtVector e = position_of(t);
  e.y += structure_turret_defs[turret_model(t)].aim_height;
  return e;
}

// The object must be a Human, as the cast is unchecked. The same test keeps a turret from choosing
// such a human and makes it drop one already chosen.
bool human_unavailable(const GameObject* o) {
  const Human* h = static_cast<const Human*>(o);
  int32_t st = h->sub_state;
  return h->kind != 0 || st == 0 || st == 4 || st == 6 || st == 10 || st == 11 || st == 13;
}

// Re-grounds what lies in the base area once the base centre falls.
void base_area_lower() {
  const LevelParams& l = level_params;
  // Heights change before anything is probed, so the probes below find the lowered ground. The
  // rectangle is half open: x1 and z1 themselves are outside, here and in the test on
  // collectables.
  for (int32_t z = l.base_z0; z < l.base_z1; ++z)
    for (int32_t x = l.base_x0; x < l.base_x1; ++x) world_cell(z, x)->height = l.base_value;
  for (Collectable& c : collectable_pool) {
    if (c.state != kCollectableLying && c.state != kCollectableWaiting) continue;
    int32_t x = game_floor(c.frame->pos[0]), z = game_floor(c.frame->pos[2]);
    if (x < l.base_x0 || x >= l.base_x1 || z < l.base_z0 || z >= l.base_z1) continue;
    ZtVector p = position_of(&c);
    // The probe moves p to the ground, and its carrier is kept while the frame is set.
    // obj_align_to_ground then needs the new position and gives the final carrier.
    c.carrier = ground_probe(&p);
    zt_matrix_set_position(c.frame, p.x, p.y, p.z);
    c.carrier = obj_align_to_ground(&c);
  }
  for (int32_t i = 0; i < kHumanPoolSize; ++i) {
    GameObject* h = obj_from_index(kTypeHuman, i);
    // Humans are picked by state 10, not by their cell, and go to state 2 once they stand on the
    // new ground.
    if (!h || obj_state(h) != 10) continue;
    ZtVector p = position_of(h);
    ground_probe(&p);
    zt_matrix_set_position(h->frame, p.x, p.y, p.z);
    set_state(h, 2);
  }
}

void fuel_drop(Structure* s) {
  GameObject* o = collectable_alloc();
  if (!o) return;
  Collectable* c = static_cast<Collectable*>(o);
  ZtMatrixCopy(s->frame, c->frame);
  // The centre is an offset in the structure's own axes. Translating in front of the copied frame
  // turns it with the structure, so the pickup starts at the real centre before it is snapped to
  // the terrain.
  ZtMatrixTranslate(c->frame, s->centre.x, s->centre.y, s->centre.z, kZtCombinePreConcat);
  ZtVector p = position_of(c);
  terrain_snap(&p);
  zt_matrix_set_position(c->frame, p.x, p.y, p.z);
  c->kind = kPickupFuel;
  c->expendable = 0;
  c->spent = 1;
  c->owner = nullptr;
  c->time_out = 720.0f;
  set_state(c, kCollectableLanding);
}

// Runs on entry to the collapsing state, not the rubble state. It swaps the standing volumes for
// what remains, flattens the world box and selects the rubble model. Ropes and the high levels are
// left with no volume at all.
void enter_rubble(Structure* s) {
  if (s->model_number == 82 && is_building(s)) base_area_lower();
  if (is_rope(s)) {
    volumes_free(s);
  } else {
    volumes_free(s);
    if (!high_level()) {
      rubble_box(s);
      ZtVector a, b;
      // The world box is taken under the standing frame, before the frame is moved to the terrain.
      // It keeps the building's width and depth, but its height shrinks to 0.01 above the foot.
      world_box(s, &a, &b);
      s->box_min = a;
      s->box_max = b;
      s->box_max.y = a.y + 0.01f;
      ZtVector p = position_of(s);
      terrain_snap(&p);
      zt_matrix_set_position(s->frame, p.x, p.y, p.z);
      obj_align_to_ground(s);
    }
    // Ends the foundation and the hoop, fire and vertex effects. The burning flag is not lost by
    // this, because it is set later, when the state becomes rubble.
    s->render_flags = 0;
  }
  s->collapse_counter = 0;
  if (!high_level()) s->models = &structure_models.rubble;
}

GameObject* first_projectile(int32_t first, int32_t end) { return projectile_alloc(first, end); }

void projectile_mode(GameObject* p, int32_t mode, int32_t argument) {
  if (p->handlers.set_mode) p->handlers.set_mode(p, mode, argument);
}

// Throws one projectile from the top of the world box, then sets the next wait whether or not a
// projectile was free. A wait of 0 to 7 counted down to below zero means 1 to 8 updates.
void volcano_throw(Structure* s) {
  if (GameObject* o = first_projectile(0, 20)) {
    Projectile* p = static_cast<Projectile*>(o);
    p->kind = 50;
    p->hit_mask = 99;
    p->damage = 10;
    p->life = 30.0f;
    p->owner = s;
    // One random number sets both speed and spin. With r = 0.25 the speed is 0.0625 and the spin
    // -10, which becomes -20. The extra 10 in the spin's own direction keeps a rock from hanging
    // almost unturned.
    float r = rand_unit();
    p->speed = 0.05f + 0.05f * r;
    float spin = (r - 0.5f) * 40.0f;
    p->spin = spin < 0.0f ? spin - 10.0f : spin + 10.0f;
    ZtMatrixTranslate(p->frame, s->frame->pos[0], s->box_max.y, s->frame->pos[2], kZtCombineReplace);
    float r1 = rand_unit();
    ZtMatrixRotate(p->frame, 0.0f, 0.0f, 1.0f, 360.0f * r1, kZtCombinePreConcat);
    float r2 = rand_unit();
    ZtMatrixRotate(p->frame, 0.0f, 1.0f, 0.0f, 60.0f * r2, kZtCombinePreConcat);
    projectile_mode(p, 0, 2);
  }
  s->countdown = random_next() & 7;
}

// Launches a shot along the barrel, starting 0.2 ahead on the barrel's own z axis, so barrel_frame
// must be set. The countdown restarts even when no projectile is free, and structure_barrel_model
// reads that fresh value as recoil.
void turret_fire(Structure* s) {
  int32_t model = turret_model(s);
  const StructureTurretDef& d = structure_turret_defs[model];
  if (GameObject* o = first_projectile(0, 20)) {
    Projectile* p = static_cast<Projectile*>(o);
    p->speed = d.shot_speed;
    p->hit_mask = kTypePlayer | kTypeHuman | kTypeVehicle;
    p->owner = s;
    p->kind = model == 0 ? 30 : 31;
    p->damage = d.shot_damage;
    p->life = d.shot_life_factor * 8.0f;
    ZtMatrixCopy(s->barrel_frame, p->frame);
    ZtMatrixTranslate(p->frame, 0.0f, 0.0f, 0.2f, kZtCombinePreConcat);
    projectile_mode(p, 0, 1);
  }
  s->countdown = shooting_interval(model);
}

// The target must not be null. A target is given up 180 clock units after it was chosen, even if
// it is still in range. d is filled by the range test, which comes last, so it is meaningful when
// the result is false.
bool target_dropped(Structure* s, ZtVector* d) {
  GameObject* t = s->target;
  if (game_clock.clock > s->target_time + 180.0) return true;
  if (t->type == kTypePlayer && obj_state(t) == 0) return true;
  if (t->type == kTypeVehicle && obj_state(t) == 0) return true;
  if (t->type == kTypeHuman && human_unavailable(t)) return true;
  return !turret_target_in_range(s, d);
}

// Holds or seeks a target, turns body and barrel towards it, then fires. The offset d from the aim
// point to the target is passed from the search or range test to turret_aim, which may shift it
// ahead of a moving target, and then steers the turn.
void turret_update(Structure* s) {
  int32_t model = turret_model(s);
  // The countdown drops on each update, and the right to decide is asked for once it is below
  // zero. It stays below zero, and so ready, until turret_fire restarts it.
  bool may_fire = --s->countdown < 0 && obj_decides();
  ZtVector d{};
  if (s->target) {
    if (target_dropped(s, &d)) s->target = nullptr;
  } else if (--s->search_countdown < 0) {
    // The pools are searched on every eighth update without a target, since a wait of 7 has to
    // fall below zero. On the update that drops a target no search is made.
    s->target = turret_target_find(s, &d);
    if (s->target) s->target_time = static_cast<float>(game_clock.clock);
    s->search_countdown = 7;
  }
  if (!s->target) return;
  float f = turn_rate(model) * game_clock.dt;
  // The cap stops a long frame from turning past the target. A rate of 0.1 with dt = 2 covers a
  // fifth of the remaining difference, while anything reaching 1 lands exactly on it.
  if (f > 1.0f) f = 1.0f;
  int32_t fire = 0;
  // Passing null while the turret may not fire spares the terrain sight test.
  turret_aim(s, &d, may_fire ? &fire : nullptr);
  float hh = d.x * d.x + d.z * d.z;
  // A target straight above or below gives no heading, and dividing by h would blow up. Body and
  // barrel then keep their direction.
  if (hh > 0.000001f) {
    float h = std::sqrt(hh);
    ZtVector dir{d.x / h, 0.0f, d.z / h};
    ZtVector forward = row(s->frame->at);
    // Blends towards the target direction and restores unit length. From (0, 0, 1) towards (1, 0,
    // 0) with f = 0.5, the blend (0.5, 0, 0.5) becomes about (0.71, 0, 0.71).
    forward = normalised(add(forward, scale(sub(dir, forward), f)));
    ZtVector up{0.0f, 1.0f, 0.0f};
    set_row(s->frame->at, forward);
    set_row(s->frame->up, up);
    set_row(s->frame->right, cross(up, forward));
    mark(s->frame);
    // The pitch is a slope, rise over horizontal distance, not an angle: 1 up at 2 away aims for
    // 0.5. It can therefore serve directly as the y of the barrel's direction beside a horizontal
    // forward of length one.
    s->barrel_pitch += (d.y / h - s->barrel_pitch) * f;
    if (s->barrel_frame) {
      ZtVector bf = normalised({forward.x, s->barrel_pitch, forward.z});
      ZtVector br = normalised(cross(up, bf));
      ZtVector bu = normalised(cross(bf, br));
      ZtMatrix* m = s->barrel_frame;
      set_row(m->at, bf);
      set_row(m->right, br);
      set_row(m->up, bu);
      ZtVector e = aim_point(s);
      set_row(m->pos, e);
      mark(m);
    }
  }
  if (fire && s->barrel_frame) turret_fire(s);
  GameObject* local = &player_pool[session.local_player & 7];
  if (s->target == local) {
    ZtVector w = wrapped(sub(position_of(local), position_of(s)));
    // When the local player is the target and nearer than 5 units, combat_time is pushed to 12
    // clock units from now. The comparison keeps a later time from being cut short.
    if (dot(w, w) < 25.0f) {
      float until = static_cast<float>(game_clock.clock + 12.0);
      if (combat_time < until) combat_time = until;
    }
  }
}

// Turns clock units into whole frames, in effect rounding down: 48 units at dt = 5 give 9.6, less
// 0.499999 is 9.100001, so 9. A zero dt gives 0 instead of a division by zero.
int32_t frames_of(float units) {
  float dt = game_clock.dt;
  return dt > 0.0f ? static_cast<int32_t>(std::nearbyint(units / dt - 0.499999f)) : 0;
}

void ship_gun_update(Structure* s) {
  if (--s->countdown >= 0 || !obj_decides()) return;
  GameObject* o = first_projectile(0, 20);
  // With no free projectile the countdown is left below zero, so the gun tries again on the next
  // update. This differs from the turret and the volcano, which wait a full pause.
  if (!o) return;
  Projectile* p = static_cast<Projectile*>(o);
  p->kind = 4;
  p->spin = 90.0f;
  p->hit_mask = 1;
  p->damage = 5;
  p->speed = 0.3f;
  p->life = 30.0f;
  p->owner = s;
  const float offset[3] = {0.0f, 0.0f, 0.0f};
  obj_launch_aimed(p, s, &player_pool[session.local_player & 7], offset);
  projectile_mode(p, 0, 1);
  // One pause in four is long, 48 clock units, and the others are 12. Converting to frames keeps
  // the pauses about equal in time at different frame rates.
  s->countdown = (random_next() & 3) == 0 ? frames_of(48.0f) : frames_of(12.0f);
}

// Odd indexes turn one way and even ones the other, so hoops with consecutive indexes spin in
// opposite directions.
float hoop_sign(const Structure* s) { return (s->hoop_index & 1) ? 1.0f : -1.0f; }

bool local_carries_humans() {
  const PlayerCraft& c = player_pool[session.local_player & 7];
  return c.items && c.items->slot_counts[3] > 0;
}

// Spins and moves a split piece, faster for higher model numbers: 75 turns 2 degrees per clock
// unit and 79 turns 6. The cell is relinked after the move so that lookups find the piece where it
// now is. Hitting another structure kills it.
void drifting_update(Structure* s) {
  static const float rates[5] = {2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
  int32_t k = s->model_number - 75;
  if (k < 0) k = 0;
  if (k > 4) k = 4;
  structure_spin(s, game_clock.dt * rates[k]);
  GameObject* hit = obj_move_collide(s, 1, 0x1391);
  obj_relink_cell(s);
  if (hit && (hit->type & kTypeStructures)) s->handlers.killed(s);
}

// State 1 in the order the kinds need.
void update_active(Structure* s) {
  if (obj_decides()) {
    // A linked structure lives as long as one of its run is active. The run is linked_count pool
    // slots in a row from the linked one, so slot 12 with a count of 3 means slots 12, 13 and 14.
    if (s->linked_count > 0 && s->linked) {
      int32_t first = obj_pool_index(s->linked);
      bool standing = false;
      // The run stops at the pool's end.
      for (int32_t i = first; i >= 0 && i < first + s->linked_count && i < kStructurePoolSize; ++i)
        if (structure_pool[i].state == kStructureActive) standing = true;
      if (!standing) {
        s->handlers.killed(s);
        return;
      }
    }
    // A negative gate_exhausted_time means this hoop does not run out. Model 70 also spins as a
    // hoop but has no deadline.
    if (is_building(s) && s->model_number == 0 && level_params.gate_exhausted_time >= 0.0f &&
        game_clock.clock >= s->hoop_deadline) {
      structure_state_set(s, kStructureClosed);
      return;
    }
  }
  switch (s->type) {
    case kTypeVolcano:
      if (--s->countdown < 0 && obj_decides()) volcano_throw(s);
      return;
    case kTypeTurret:
      turret_update(s);
      return;
    case kTypeSplitBuilding:
      drifting_update(s);
      return;
    default:
      break;
  }
  if (!is_building(s)) return;
  if (s->model_number >= 71 && s->model_number <= 74) ship_gun_update(s);
  if (is_hoop(s)) structure_spin(s, game_clock.dt * 2.0f * hoop_sign(s));
}

// Rubble of building 70 keeps giving off projectiles, one per update while the local player's
// range has a free one. Each starts at a random point around the structure, shifted on every axis
// and wrapped back into the world.
void update_rubble(Structure* s) {
  if (!is_building(s) || s->model_number != 70) return;
  int32_t first = 0, end = 0;
  projectile_run(session.local_player, &first, &end);
  GameObject* p = projectile_alloc(first, end);
  if (!p) return;
  ZtVector at = position_of(s);
  at.x += (rand_unit() - 0.5f) * 2.0f;
  at.y += (rand_unit() - 0.5f) * 2.0f;
  at.z += (rand_unit() - 0.5f) * 2.0f;
  world_wrap_position(&at);
  ZtMatrixTranslate(p->frame, at.x, at.y, at.z, kZtCombineReplace);
  static_cast<Projectile*>(p)->owner = s;
  projectile_mode(p, 0, 7);
}

// Model numbers each kind's tables hold.
bool model_fits(uint32_t type, int32_t model) {
  switch (type) {
    case kTypeTurret:
      return model >= 0 && model < 2;
    case kTypeSplitBuilding:
      return model >= 75 && model <= 79;
    default:
      return model >= 0 && model < kStructureModelCount;
  }
}

// The polygon callback receives nothing but a polygon, so the list to fill is handed over through
// collect_list. It is null outside this call, which makes the callback do nothing then. The list
// is emptied first, so unused entries stay null.
void polygons_collect(ZtClump* clump, int32_t model) {
  for (ZtPolygon*& p : structure_models.polygons[model]) p = nullptr;
  if (!clump) return;
  collect_list = structure_models.polygons[model];
  ZtClumpForAllPolygons(clump, structure_polygon_collect);
  collect_list = nullptr;
}

// The building models of one set, by model number; -1 is a slot without a
// model. Loading adds one work unit per slot.
void buildings_load(const int32_t* models, int32_t n, int32_t load) {
  // The load call takes no name or id, so which model lands in which slot depends on the order of
  // this list and of the calls around it. The polygon list is cleared before loading, so a failed
  // load leaves no old pointers.
  for (int32_t i = 0; i < n; ++i) {
    int32_t m = models[i];
    if (m < 0) continue;
    if (load) {
      for (ZtPolygon*& p : structure_models.polygons[m]) p = nullptr;
      if (model_table_load(data_stream, &structure_models.buildings[m]))
        polygons_collect(structure_models.buildings[m].clumps[0], m);
    }
  }
  if (!load)
    for (int32_t i = n - 1; i >= 0; --i)
      if (models[i] >= 0) {
        // Models are freed in the reverse order of loading. Their polygon lists are emptied too,
        // because the entries point into the freed clumps.
        model_table_free(&structure_models.buildings[models[i]]);
        for (ZtPolygon*& p : structure_models.polygons[models[i]]) p = nullptr;
      }
}

void clump_load(ZtClump** out) {
  ModelTable t{};
  *out = model_table_load(data_stream, &t) ? t.clumps[0] : nullptr;
}

void clump_free(ZtClump** c) {
  ModelTable t{{*c, *c, *c}};
  if (*c) model_table_free(&t);
  *c = nullptr;
}

// The vertex animation of a model: frames x vertices, read whole and kept
// only when the model has as many vertices.
bool animation_load(int32_t model, ZtVector* frames, int32_t count, int32_t vertices) {
  if (!model_table_load(data_stream, &structure_models.buildings[model])) return false;
  polygons_collect(structure_models.buildings[model].clumps[0], model);
  if (!geometry_section_seek(data_stream, kZtChunkGameBase + 33)) return false;
  if (!asset_read_vectors(data_stream, frames, count * vertices)) return false;
  return ZtClumpGetVertexCount(structure_models.buildings[model].clumps[0]) >= vertices;
}

// A texture of the loaded dictionaries by name; a missing one is none and
// leaves the library's error status as it was.
ZtTexture* texture_named(const char* name) {
  int32_t saved = ZtErrorGetAndClear();
  ZtTexture* t = ZtTextureFind(name);
  ZtErrorGetAndClear();
  ZtErrorRestore(saved);
  return t;
}

void hoop_set(int32_t load) {
  StructureModels& m = structure_models;
  if (load) {
    const int32_t hoop[1] = {0};
    buildings_load(hoop, 1, 1);
    m.hoop_texture = texture_named("hoop");
    model_table_load(data_stream, &m.rubble);
    for (ZtClump*& f : m.flames) clump_load(&f);
    m.fire_texture = texture_named("FLAME");
    ZtRaster* raster = m.fire_texture ? ZtTextureGetRaster(m.fire_texture) : nullptr;
    if (raster) {
      // The fire is drawn by the procedural texture list into this raster. Freeing the set takes
      // the raster off that list first, so the list is not left writing to it.
      if (ProcTexture* t = proctex_create(raster, ProcRect{0, 0, 128, 128}, kProcFire)) proctex_list_append(t);
    }
  } else {
    if (m.fire_texture) {
      if (ZtRaster* raster = ZtTextureGetRaster(m.fire_texture)) proctex_remove(raster);
    }
    for (int32_t i = 7; i >= 0; --i) clump_free(&m.flames[i]);
    model_table_free(&m.rubble);
    const int32_t hoop[1] = {0};
    buildings_load(hoop, 1, 0);
    m.hoop_texture = m.fire_texture = nullptr;
  }
}

// Loads or frees one numbered set of models. Freeing undoes the load in reverse within the larger
// sets, and at the end debris pointers of records whose model is gone are cleared.
void load_set(int32_t set, int32_t load) {
  StructureModels& m = structure_models;
  static const int32_t world1[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  static const int32_t rigs[] = {1, 2};
  static const int32_t world2[] = {20, 21, 22, 23, -1, 25, 26, -1, 28, 29};
  static const int32_t world3[] = {30, 31, 32, 33, 34, 35};
  static const int32_t world4[] = {40, 41, 42, 43, 44};
  static const int32_t world5[] = {50, 51, 52, 53, 54, 55};
  static const int32_t world6[] = {60, 61, 62, 63, 64};
  static const int32_t base[] = {80, 81, 82, 83};
  static const int32_t world7[] = {70, 71, 72, 73, 74, 75, 76, 77, 78, 79};
  switch (set) {
    case 0:
      if (load)
        model_table_load(data_stream, &m.bridge);
      else
        model_table_free(&m.bridge);
      break;
    case 1:
      if (load) {
        model_table_load(data_stream, &m.turrets[0]);
        clump_load(&m.barrels[0][0][0]);
        clump_load(&m.barrels[0][0][1]);
        clump_load(&m.barrels[0][1][0]);
        clump_load(&m.barrels[0][1][1]);
      } else {
        clump_free(&m.barrels[0][1][1]);
        clump_free(&m.barrels[0][1][0]);
        clump_free(&m.barrels[0][0][1]);
        clump_free(&m.barrels[0][0][0]);
        model_table_free(&m.turrets[0]);
      }
      break;
    case 2:
      if (load)
        model_table_load(data_stream, &m.volcano);
      else
        model_table_free(&m.volcano);
      break;
    case 3:
      hoop_set(load);
      break;
    case 4:
      buildings_load(world1, 10, load);
      break;
    case 5:
      buildings_load(rigs, 2, load);
      break;
    case 6:
      if (load) {
        buildings_load(world2, 10, 1);
        m.animation24_ready = animation_load(24, m.animation24, 6, 28);
        m.animation27_ready = animation_load(27, m.animation27, 8, 162);
      } else {
        // Models 24 and 27 have -1 in the world2 list because they load together with their
        // frames. They need a list of their own here, and the ready flags go off so that no frame
        // is applied to a freed model.
        const int32_t animated[2] = {24, 27};
        buildings_load(animated, 2, 0);
        m.animation24_ready = m.animation27_ready = false;
        buildings_load(world2, 10, 0);
      }
      break;
    case 7:
      buildings_load(world3, 6, load);
      break;
    case 8:
      buildings_load(world4, 5, load);
      break;
    case 9:
      buildings_load(world5, 6, load);
      break;
    case 10:
      buildings_load(world6, 5, load);
      break;
    case 11:
      if (load) {
        model_table_load(data_stream, &m.turrets[1]);
        clump_load(&m.barrels[1][0][0]);
        clump_load(&m.barrels[1][0][1]);
        // The second turret shows the same barrels at rest and in recoil, so these entries are
        // aliases of the resting pair.
        m.barrels[1][1][0] = m.barrels[1][0][0];
        m.barrels[1][1][1] = m.barrels[1][0][1];
        buildings_load(base, 4, 1);
      } else {
        buildings_load(base, 4, 0);
        // The aliases are cleared rather than freed, because each clump must be released once,
        // through its resting entry.
        m.barrels[1][1][0] = m.barrels[1][1][1] = nullptr;
        clump_free(&m.barrels[1][0][1]);
        clump_free(&m.barrels[1][0][0]);
        model_table_free(&m.turrets[1]);
      }
      break;
    case 12:
      if (load) {
        buildings_load(world7, 10, 1);
        m.fact_texture = texture_named("fact");
        m.badhoop_texture = texture_named("badhoop");
        if (m.fact_texture) animtex_append(m.fact_texture);
        if (m.badhoop_texture) animtex_append(m.badhoop_texture);
      } else {
        if (m.badhoop_texture) animtex_remove(m.badhoop_texture);
        if (m.fact_texture) animtex_remove(m.fact_texture);
        m.fact_texture = m.badhoop_texture = nullptr;
        buildings_load(world7, 10, 0);
      }
      break;
    default:
      break;
  }
  // Records keep no pointer into a polygon list of a freed set.
  if (!load)
    for (Structure& s : structure_pool)
      if (s.debris && !kind_model(&s)) s.debris = nullptr;
}

ZtVector camera_position() {
  ZtVector c{};
  if (screen_info.camera) ZtCameraGetPosition(screen_info.camera, &c);
  return c;
}

// Called before the body for the barrel on the far side and after it for the near one, so the body
// covers the first and is covered by the second.
void barrel_draw(Structure* s, bool far_side) {
  if (!s->barrel_frame) return;
  ZtClump* b = structure_barrel_model(s, camera_position(), far_side ? 1 : 0);
  if (!b) return;
  ZtClumpTransform(b, s->barrel_frame, kZtCombineReplace);
  ZtClumpRender(b);
}

// One texture serves all hoops, so its frame has to be set right before each hoop is drawn.
void hoop_texture_frame(Structure* s) {
  if (ZtTexture* t = structure_models.hoop_texture) ZtTextureSetFrame(t, structure_hoop_frame(s));
}

// The clump is shared, so the pose is written just before this structure is drawn. Frames lie one
// after another in the array: for model 24, frame 2 starts at vector 56. structure_animation_frame
// has already limited lod to 0 or 1.
void vertex_animate(Structure* s) {
  int32_t n = structure_animation_frame(s);
  if (n < 0 || !s->models) return;
  ZtClump* c = s->models->clumps[s->lod];
  if (!c) return;
  const StructureModels& m = structure_models;
  if (s->model_number == 24)
    ZtClumpSetVertexPositions(c, 0, reinterpret_cast<const float(*)[3]>(&m.animation24[n * 28]), 28);
  else
    ZtClumpSetVertexPositions(c, 0, reinterpret_cast<const float(*)[3]>(&m.animation27[n * 162]), 162);
}

// The grey foundation under a structure placed on its footprint: the floor
// at the base (points 4..7) or the four walls from the terrain (0..3) up to
// it, each quad as two triangles.
void foundation_draw(const Structure* s, bool floor) {
  const ZtVector* g = s->ground_points;
  if (!g) return;
  ZtMaterial* m = ZtMaterialStackPush();
  if (!m) return;
  ZtMaterialSetColor(m, 0.5f, 0.5f, 0.5f);
  ZtMaterialSetLightSampling(m, kZtLightFacet);
  ZtMaterialSetTexture(m, nullptr);
  // Outside a camera's update there is nothing to draw into.
  int32_t saved = ZtErrorGetAndClear();
  if (ZtImmBegin(nullptr)) {
    ZtImmTriangle t;
    ZtImmTriangleInit(&t);
    // A flat shade at 0.6 of the device's top shade level.
    float top = 0.0f;
    if (!ZtDeviceGetInfo(kZtDosQueryShadeTop, &top, sizeof top)) top = 0.0f;
    // The shade is fixed point with 16 fraction bits: a top level of 10 gives 6, stored as 393216.
    int32_t shade = static_cast<int32_t>(top * 0.6f * 65536.0f);
    t.polygon()->shade[0] = t.polygon()->shade[1] = t.polygon()->shade[2] = shade;
    auto triangle = [&](int32_t a, int32_t b, int32_t c) {
      t.vertices[0].position = g[a];
      t.vertices[1].position = g[b];
      t.vertices[2].position = g[c];
      ZtImmTriangleRender(&t);
    };
    if (floor) {
      triangle(4, 5, 6);
      triangle(4, 6, 7);
    } else {
      // Each wall runs along a terrain edge and back along the base edge above it: 0, 1 on the
      // ground, then 5, 4 on the base.
      const int32_t quads[4][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
      for (const auto& q : quads) {
        triangle(q[0], q[1], q[2]);
        triangle(q[0], q[2], q[3]);
      }
    }
    ZtImmEnd();
  }
  ZtErrorGetAndClear();
  ZtErrorRestore(saved);
  ZtMaterialStackPop();
}

// Draws the fire at the structure's centre and runs down its time, by one dt per draw. The frame
// is the whole part of the time modulo 8, so 180 shows frame 4 and the frames run backwards as
// time falls.
void flames_draw(Structure* s) {
  ZtClump* f = structure_models.flames[static_cast<int32_t>(std::floor(s->burn_time)) & 7];
  if (f && flame_frame) {
    ZtMatrixCopy(s->frame, flame_frame);
    ZtVector c = s->centre;
    ZtMatrixTransformPoint(&c, s->frame);
    zt_matrix_set_position(flame_frame, c.x, c.y, c.z);
    // During the last 36 clock units the flame shrinks in proportion: at 18 it has half its size.
    // At zero the burning flag is cleared and drawing stops.
    if (s->burn_time < 36.0f) {
      float k = s->burn_time / 36.0f;
      ZtMatrixScale(flame_frame, k, k, k, kZtCombinePreConcat);
    }
    ZtClumpTransform(f, flame_frame, kZtCombineReplace);
    ZtClumpRender(f);
  }
  s->burn_time -= game_clock.dt;
  if (s->burn_time <= 0.0f) s->render_flags &= static_cast<uint8_t>(~kStructureBurning);
}

}  // namespace

// ---- Kinds, models and drawing ----

GameObject* structure_alloc() {
  return obj_type_first_free(structure_pool, sizeof(Structure), 0, kStructurePoolSize, kStateWordFirst);
}

// Puts the polygon in the first empty entry of the current list. Polygons beyond
// kStructurePolygonMax are left out.
ZtPolygon* structure_polygon_collect(ZtPolygon* polygon) {
  if (!collect_list) return polygon;
  for (int32_t i = 0; i < kStructurePolygonMax; ++i)
    if (!collect_list[i]) {
      collect_list[i] = polygon;
      break;
    }
  return polygon;
}

void structure_model_set_load(int32_t set, int32_t load) { load_set(set, load); }

int32_t structure_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryStructures, wanted1, wanted2, load, load_set);
}

// Collapsing and rubble share one rubble table for every kind, or none from level 18. The other
// states, closed and opened included, use the kind's own table, so models has to be refreshed when
// the state changes.
ModelTable* structure_model_table(const Structure* s) {
  if (s->state == kStructureCollapsing || s->state == kStructureRubble)
    return high_level() ? nullptr : &structure_models.rubble;
  return kind_table(s);
}

ZtClump* structure_barrel_model(const Structure* s, const ZtVector& camera, int32_t far_side) {
  if (s->state != kStructureActive || s->type != kTypeTurret) return nullptr;
  int32_t model = turret_model(s);
  // Fired within the last 5 frames: the recoiled pair.
  int32_t recoil = s->countdown >= shooting_interval(model) - 5 ? 1 : 0;
  ZtVector p = position_of(s);
  // Tells on which side of the turret's facing line the camera is. Facing along +z with the camera
  // at x + 2, the test is 2 >= 0, so the side is 1. That index is used for the far barrel and the
  // other for the near one.
  int32_t side = (camera.x - p.x) * s->frame->at[2] >= (camera.z - p.z) * s->frame->at[0] ? 1 : 0;
  if (!far_side) side = 1 - side;
  return structure_models.barrels[model][recoil][side];
}

// The picture changes every 4 clock units, shifted by the hoop's index so that neighbours blink
// out of step. A closed hoop holds picture 1. An opened one alternates 1 and 2, except that in a
// single game with humans aboard it blinks 0 and 1 like an active hoop.
int32_t structure_hoop_frame(const Structure* s) {
  int32_t k = static_cast<int32_t>(std::floor(game_clock.clock)) - s->hoop_index;
  int32_t blink = (k & 4) ? 0 : 1;
  if (s->state == kStructureClosed) return 1;
  if (s->state == kStructureOpened && (session.net_game || !local_carries_humans())) return (k & 4) ? 2 : 1;
  return blink;
}

// Returns -1 when the model should be drawn still. The pool index shifts the phase so that equal
// models do not move in step: slot 8 adds 11, so at clock 100 model 24 shows 111 % 6 = 3. The sign
// is flipped first because a negative remainder would index before the array.
int32_t structure_animation_frame(const Structure* s) {
  if (s->state != kStructureActive || s->lod < 0 || s->lod > 1 || !is_building(s)) return -1;
  int32_t n = static_cast<int32_t>(std::floor(game_clock.clock)) + (11 * index_of(s)) / 8;
  if (n < 0) n = -n;
  const StructureModels& m = structure_models;
  if (s->model_number == 24 && m.animation24_ready) return n % 6;
  if (s->model_number == 27 && m.animation27_ready) return n % 8;
  return -1;
}

int32_t structure_pre_render(GameObject* object, int32_t) {
  Structure* s = of(object);
  standing_drawn = false;
  if (s->standing) {
    ZtVector c = camera_position();
    // A camera below the structure's top plane sees the structure in front of what stands on it,
    // so those objects are drawn first. From above they are drawn in the post-render, over the
    // structure. standing_drawn carries that choice between the two hooks.
    if (dot(c, s->top_normal) < s->top_offset) {
      view_objects_draw_sorted(s->standing, &c);
      standing_drawn = true;
    }
  }
  if (s->render_flags & kStructureFoundation) foundation_draw(s, true);
  if (s->render_flags & kStructureBarrels) barrel_draw(s, true);
  if ((s->render_flags & kStructureFireTexture) && structure_models.fire_texture)
    proctex_mark_visible(ZtTextureGetRaster(structure_models.fire_texture));
  if (s->render_flags & kStructureHoopTexture) hoop_texture_frame(s);
  if (s->render_flags & kStructureVertexAnimation) vertex_animate(s);
  return 1;
}

void structure_post_render(GameObject* object) {
  Structure* s = of(object);
  if (s->render_flags & kStructureFoundation) foundation_draw(s, false);
  if (s->render_flags & kStructureBurning) flames_draw(s);
  if (s->render_flags & kStructureBarrels) barrel_draw(s, false);
  if (s->standing && !standing_drawn) {
    ZtVector c = camera_position();
    view_objects_draw_sorted(s->standing, &c);
  }
  standing_drawn = false;
}

// ---- Placement, volumes and states ----

int32_t structure_height_code(float y) { return game_floor(0.5 - static_cast<double>(y)) - 1; }

// Expects box_min to hold the wanted position and box_max.y the heading in degrees. Both are
// replaced by the world box near the end, so placing a record again needs them filled in anew. The
// height code chooses level on the highest corner, tilted with the slope, or exactly as given.
void structure_place(Structure* s) {
  ZtVector p = s->box_min;
  float heading = s->box_max.y;
  int32_t m = structure_height_code(p.y);
  obj_centre_from_model(s);
  ZtVector a, b;
  local_box(s, &a, &b);
  if (m == 0 || m == 1) {
    // Searches for the highest terrain under the corners, starting from a low value, so that the
    // level base is not sunk at the higher ones.
    p.y = -100.0f;
    const float corners[4][2] = {{a.x, a.z}, {b.x, a.z}, {b.x, b.z}, {a.x, b.z}};
    for (const auto& c : corners) {
      ZtVector q{p.x + c[0], 0.0f, p.z + c[1]};
      world_wrap_position(&q);
      terrain_snap(&q);
      if (q.y > p.y) p.y = q.y;
    }
    if (m == 0) p.y += 0.01f;
    ZtMatrixTranslate(s->frame, p.x, p.y, p.z, kZtCombineReplace);
    ZtMatrixRotate(s->frame, 0.0f, 1.0f, 0.0f, heading, kZtCombinePreConcat);
    if (m == 0) ZtMatrixTranslate(s->frame, 0.0f, 0.01f, 0.0f, kZtCombinePreConcat);
  } else if (m == 2 || m == 3) {
    terrain_snap(&p);
    ZtMatrixTranslate(s->frame, p.x, p.y, p.z, kZtCombineReplace);
    ZtMatrixRotate(s->frame, 0.0f, 1.0f, 0.0f, heading, kZtCombinePreConcat);
    // Terrain is sampled 0.1 ahead and 0.1 to the right, and the slopes found become the new axes.
    // The heading must be turned in before this, because the two samples follow the frame's rows.
    ZtVector fp = add(p, scale(row(s->frame->at), 0.1f));
    terrain_snap(&fp);
    ZtVector forward = normalised(sub(fp, p));
    ZtVector rp = add(p, scale(row(s->frame->right), 0.1f));
    terrain_snap(&rp);
    ZtVector right = normalised(sub(rp, p));
    ZtVector up = normalised(cross(forward, right));
    set_row(s->frame->at, forward);
    set_row(s->frame->right, right);
    set_row(s->frame->up, up);
    mark(s->frame);
    if (m == 2) ZtMatrixTranslate(s->frame, 0.0f, 0.01f, 0.0f, kZtCombinePreConcat);
  } else {
    ZtMatrixTranslate(s->frame, p.x, p.y, p.z, kZtCombineReplace);
    ZtMatrixRotate(s->frame, 0.0f, 1.0f, 0.0f, heading, kZtCombinePreConcat);
  }
  if ((m == 0 || m == 2) && s->ground_points) {
    // Base corners are taken to world space first and then copied down to the terrain. Codes 1 and
    // 3 skip this and get no foundation.
    const ZtVector corners[4] = {{a.x, a.y, a.z}, {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, a.y, a.z}};
    for (int32_t i = 0; i < 4; ++i) {
      ZtVector q = corners[i];
      ZtMatrixTransformPoint(&q, s->frame);
      s->ground_points[i + 4] = q;
      terrain_snap(&q);
      s->ground_points[i] = q;
    }
    s->render_flags |= kStructureFoundation;
  }
  obj_relink_cell(s);
  if (s->inverse_frame) ZtMatrixInvert(s->frame, s->inverse_frame);
  ZtVector wa, wb;
  world_box(s, &wa, &wb);
  s->box_min = wa;
  s->box_max = wb;
  // Reaches one unit below the model, as the usual collision box does, so the world box still
  // covers that box on uneven ground.
  s->box_min.y -= 1.0f;
  // Has to follow the final frame, because the top plane is worked out from the frame's position
  // and axes.
  structure_volumes_build(s);
  if (is_building(s) && (s->model_number == 24 || s->model_number == 27))
    s->render_flags |= kStructureVertexAnimation;
  if (is_building(s) || s->type == kTypeSplitBuilding)
    s->debris = structure_models.polygons[clamp_model(s->model_number)];
  if (s->type == kTypeSplitBuilding) {
    int32_t k = s->model_number - 75;
    // Smaller pieces drift faster: 75 gets 0.01 and 79 gets 0.05. With a zero centre the piece
    // spins about its own origin, and the radius is half the model's width.
    s->speed = 0.01f * static_cast<float>((k < 0 ? 0 : (k > 4 ? 4 : k)) + 1);
    s->centre = {0.0f, 0.0f, 0.0f};
    s->radius = (b.x - a.x) * 0.5f;
  }
}

// Sets a volume and also the plane through its top face. The up row has unit length, so the height
// max.y simply adds to the frame's own distance: an upright frame at height 5 with a top at 2
// gives 7. A later call for the same structure replaces the plane.
void structure_volume_box(Structure* s, CollisionVolume* v, const ZtVector& min, const ZtVector& max) {
  volume_set_box(v, &min, &max);
  ZtVector n = row(s->frame->up);
  s->top_normal = n;
  s->top_offset = dot(position_of(s), n) + max.y;
}

namespace {

// The top plane of a ramp: through its low edge at the minimum y, turned by
// the frame. (low.x, low.y) is the low edge and (dx, dy) the rise along the
// ramp's axis (x or z).
void ramp_plane(Structure* s, ZtVector low, ZtVector normal) {
  normal = normalised(normal);
  ZtMatrixTransformVector(&normal, s->frame);
  ZtMatrixTransformPoint(&low, s->frame);
  s->top_normal = normal;
  s->top_offset = dot(low, normal);
}

}  // namespace

// A non-zero k rises towards +x and zero towards -x, which decides the low edge and the way the
// normal leans. A rise of 3 over a run of 4 with k = 1 gives the normal (-0.6, 0.8, 0).
void structure_volume_ramp_x(Structure* s, CollisionVolume* v, const ZtVector& min, const ZtVector& max, int32_t k) {
  volume_set_ramp_x(v, &min, &max, k);
  float rise = max.y - min.y, run = max.x - min.x;
  if (k)
    ramp_plane(s, {min.x, min.y, min.z}, {-rise, run, 0.0f});
  else
    ramp_plane(s, {max.x, min.y, min.z}, {rise, run, 0.0f});
}

// The same along z: a non-zero k puts the low edge at min.z and zero puts it at max.z. The normal
// leans back towards the low edge.
void structure_volume_ramp_z(Structure* s, CollisionVolume* v, const ZtVector& min, const ZtVector& max, int32_t k) {
  volume_set_ramp_z(v, &min, &max, k);
  float rise = max.y - min.y, run = max.z - min.z;
  if (k)
    ramp_plane(s, {min.x, min.y, min.z}, {0.0f, run, -rise});
  else
    ramp_plane(s, {min.x, min.y, max.z}, {0.0f, run, rise});
}

// Builds volumes in the model's own space from its local box, by kind and model number. Each box
// or ramp helper also sets the top plane, so the last call in a branch decides which plane drawing
// uses. Keep that in mind when reordering the calls.
void structure_volumes_build(Structure* s) {
  ZtVector a, b;
  local_box(s, &a, &b);
  float cx = (a.x + b.x) * 0.5f, cz = (a.z + b.z) * 0.5f;
  int32_t model = s->model_number;
  if (s->type == kTypeBridge) {
    CollisionVolume* v = volumes_take(s, 4);
    structure_volume_ramp_z(s, &v[0], {a.x, a.y, a.z}, {b.x, b.y - 0.01f, a.z + 0.07f}, 1);
    structure_volume_ramp_z(s, &v[1], {a.x, a.y, b.z - 0.07f}, {b.x, b.y - 0.01f, b.z}, 0);
    structure_volume_box(s, &v[2], {a.x, a.y + 0.04f, a.z + 0.07f}, {b.x, b.y - 0.01f, b.z - 0.07f});
    structure_volume_box(s, &v[3], {a.x, a.y - 1.0f, a.z}, {b.x, a.y, b.z});
  } else if (s->type == kTypeVolcano) {
    // Its z extent is the model's own, like every other kind.
    structure_volume_box(s, volumes_take(s, 1), a, b);
    // Effect flags are set along with the volumes, so leaving rubble, which rebuilds them, also
    // brings back the flags that enter_rubble cleared.
    s->render_flags |= kStructureFireTexture;
  } else if (is_hoop(s)) {
    CollisionVolume* v = volumes_take(s, 2);
    float r = (b.y - a.y) * 0.5f;
    ZtVector c{0.0f, a.y + r, 0.0f};
    volume_set_cylinder(&v[0], &c, r - 0.02f, r - 0.02f, 0.5f);
    volume_set_cylinder(&v[1], &c, r, 0.02f, 0.2f);
    // The cylinder setter is given no structure, so the hoop has to state its top plane itself.
    s->top_normal = {0.0f, 1.0f, 0.0f};
    s->top_offset = c.y + r - 0.02f;
    s->render_flags |= kStructureHoopTexture;
  } else if (is_building(s) && (model == 1 || model == 2)) {
    CollisionVolume* v = volumes_take(s, 6);
    structure_volume_ramp_x(s, &v[0], {a.x, a.y, cz - 0.2f}, {a.x + 0.5f, a.y + 1.3f, cz + 0.2f}, 1);
    structure_volume_ramp_x(s, &v[1], {b.x - 0.5f, a.y, cz - 0.2f}, {b.x, a.y + 1.3f, cz + 0.2f}, 0);
    structure_volume_ramp_z(s, &v[2], {cx - 0.2f, a.y, a.z}, {cx + 0.2f, a.y + 1.3f, a.z + 0.5f}, 1);
    structure_volume_ramp_z(s, &v[3], {cx - 0.2f, a.y, b.z - 0.5f}, {cx + 0.2f, a.y + 1.3f, b.z}, 0);
    structure_volume_box(s, &v[4], {cx - 0.02f, a.y, cz - 0.02f}, {cx + 0.02f, a.y + 0.7f, cz + 0.02f});
    structure_volume_box(s, &v[5], {a.x + 0.5f, a.y + 0.7f, a.z + 0.5f}, {b.x - 0.5f, a.y + 1.37f, b.z - 0.5f});
    if (model == 2) s->render_flags |= kStructureFireTexture;
  } else if (is_building(s) && (model == 28 || model == 54)) {
    // The surface height 0.44 is fixed in the model's space instead of being read from the box.
    // Models 28 and 54 slope down to their foot along x, while 29 and 55 are flat at that height.
    structure_volume_ramp_x(s, volumes_take(s, 1), {a.x - 0.01f, a.y, a.z}, {b.x + 0.01f, 0.44f, b.z}, 0);
  } else if (is_building(s) && (model == 29 || model == 55)) {
    structure_volume_box(s, volumes_take(s, 1), {a.x - 0.01f, 0.39f, a.z - 0.01f}, {b.x + 0.01f, 0.44f, b.z + 0.01f});
  } else if (is_building(s) && model == 35) {
    CollisionVolume* v = volumes_take(s, 2);
    structure_volume_box(s, &v[0], {b.x - 0.1f, a.y - 1.0f, cz - 0.05f}, {b.x, b.y, cz + 0.05f});
    structure_volume_box(s, &v[1], {a.x, a.y - 1.0f, a.z}, {b.x, a.y + 0.05f, b.z});
  } else if (is_building(s) && (model == 71 || model == 72)) {
    // These two models have no volumes, and any left from before are dropped.
    volumes_free(s);
  } else {
    structure_volume_box(s, volumes_take(s, 1), {a.x, a.y - 1.0f, a.z}, b);
  }
}

// The one way to change state: it does the work of leaving the old state, stores the new one and
// then does the work of entering it. Leaving the free state is what places a structure, so type,
// model number and placement values must be set before the call.
void structure_state_set(GameObject* object, int32_t n) {
  Structure* s = of(object);
  int32_t old = s->state;
  // Sent before anything changes. A structure leaving the free state sends box and model number as
  // well (mask 0x3C), and at this point the box still holds the raw position and heading. The
  // receiver can therefore run the same placement. Other changes send burn time and flags alone
  // (0xC).
  if (session.net_game && session.host)
    structure_net_send(s, 1, n, 0, s->speed != 0.0f ? 0x12 : 0x10, old == kStructureFree ? 0x3C : 0xC);
  if (old == kStructureFree) {
    s->models = structure_model_table(s);
    structure_place(s);
    if (s->type == kTypeTurret) {
      ZtMatrixSetIdentity(barrel_frame_make(s));
      s->barrel_pitch = 0.0f;
      s->render_flags |= kStructureBarrels;
      // A random first wait of 0 to 7 spreads the target searches of turrets placed together over
      // different updates.
      s->search_countdown = random_next() & 7;
      s->target = nullptr;
      s->score_value = turret_model(s) == 0 ? 100 : 500;
    } else if (is_building(s) && s->model_number >= 80 && s->model_number <= 83) {
      static const int32_t scores[4] = {200, 500, 1000, 500};
      s->score_value = scores[s->model_number - 80];
    } else if (s->type == kTypeSplitBuilding && s->model_number >= 75 && s->model_number <= 79) {
      static const int32_t scores[5] = {300, 250, 200, 100, 50};
      s->score_value = scores[s->model_number - 75];
    }
  } else if (old == kStructureRubble) {
    // Leaving rubble restores the standing model and its volumes, which enter_rubble had replaced
    // by a slab or nothing.
    s->models = &structure_models.buildings[clamp_model(s->model_number)];
    structure_volumes_build(s);
  }
  s->state = n;
  switch (n) {
    case kStructureFree:
      cell_unlink_object(s->cell, s);
      if (s->type == kTypeTurret) {
        s->render_flags &= static_cast<uint8_t>(~kStructureBarrels);
        barrel_frame_destroy(s);
      }
      break;
    case kStructureActive:
      s->models = structure_model_table(s);
      if (is_building(s) && s->model_number == 0) {
        float g = level_params.gate_exhausted_time;
        // The deadline is absolute, counted from this entry, so becoming active again starts a new
        // full period.
        s->hoop_deadline = g < 0.0f ? -1.0f : static_cast<float>(game_clock.clock + g);
      }
      break;
    case kStructureCollapsing:
      enter_rubble(s);
      break;
    case kStructureRubble:
      // About one ruin in three burns, for 180 clock units, and models from 70 up are excluded.
      if ((is_building(s) || s->type == kTypeSplitBuilding) && s->model_number < 70 && rand_unit() < 0.33333334f) {
        s->burn_time = 180.0f;
        s->render_flags |= kStructureBurning;
      }
      break;
    case kStructureClosed:
      s->models = structure_model_table(s);
      break;
    case kStructureOpened:
      s->models = structure_model_table(s);
      if (!high_level()) fuel_drop(s);
      break;
    default:
      break;
  }
  obj_state_entered(s, n);
}

// Dispatches on the state once per frame. The standing list is dropped first, so that a list from
// the last frame is not drawn again.
void structure_update(GameObject* object) {
  Structure* s = of(object);
  s->standing = nullptr;
  switch (s->state) {
    case kStructureActive:
      update_active(s);
      break;
    case kStructureCollapsing:
      ++s->collapse_counter;
      s->models = structure_model_table(s);
      // The counter runs on each machine, but the step to rubble is taken where obj_decides allows
      // it. Elsewhere the counter may pass the limit while the state stays collapsing.
      if (obj_decides() && s->collapse_counter >= kStructureCollapseFrames) structure_state_set(s, kStructureRubble);
      break;
    case kStructureRubble:
      update_rubble(s);
      break;
    case kStructureOpened:
      if (is_hoop(s)) {
        // An opened hoop spins at 20 degrees per clock unit, ten times the active rate. It slows
        // to the active rate when the local player of a single game carries humans.
        float rate = !session.net_game && local_carries_humans() ? 2.0f : 20.0f;
        structure_spin(s, game_clock.dt * rate * hoop_sign(s));
      }
      break;
    default:
      break;
  }
}

// The sound and explosion happen on each machine that gets past the first test, while the change
// of state is left to the one that decides. Lower levels go on to collapse. On high levels the
// record is freed, and a split building below model 79 first gives way to two pieces of the next
// model number.
void structure_killed(GameObject* object) {
  Structure* s = of(object);
  if (!obj_killed_begin(object, s->state)) return;
  if (session.net_game && session.host) structure_net_send(s, 3, 0, 0, 0, 0);
  if (session.sound_on) sound_event_play(20, 16, reinterpret_cast<const ZtVector*>(s->frame->pos));
  obj_explode(s, 10);
  if (!obj_decides()) return;
  if (!high_level()) {
    structure_state_set(s, kStructureCollapsing);
    return;
  }
  if (s->type == kTypeSplitBuilding && s->model_number < 79) {
    // Position and model number are saved before the record is freed, because one of the pieces
    // may be given this very slot.
    ZtVector at = position_of(s);
    int32_t model = s->model_number;
    structure_state_set(s, kStructureFree);
    structure_reset(s);
    static const int32_t strengths[5] = {100, 80, 60, 40, 20};
    for (int32_t i = 0; i < 2; ++i) {
      GameObject* o = structure_alloc();
      if (!o) continue;
      Structure* piece = of(o);
      ZtVector p = at;
      world_scatter_position(&p, 0.5f);
      // Fills in the values structure_place reads. Heights from 2 up give a negative height code,
      // so the piece stays in the air at that height instead of being set on the terrain.
      piece->box_min = {p.x, 2.0f + 2.0f * rand_unit(), p.z};
      piece->box_max.y = 360.0f * rand_unit();
      piece->type = kTypeSplitBuilding;
      piece->model_number = model + 1;
      // The table starts at model 75, so a piece of model 76 has k = 1 and gets strength 80. A
      // full pool yields fewer pieces.
      int32_t k = model + 1 - 75;
      piece->strength = strengths[k < 0 ? 0 : (k > 4 ? 4 : k)];
      structure_state_set(piece, kStructureActive);
    }
    return;
  }
  structure_state_set(s, kStructureFree);
  structure_reset(s);
}

// ---- Behaviour ----

void structure_spin(Structure* s, float degrees) {
  ZtMatrixTranslate(s->frame, s->centre.x, s->centre.y, s->centre.z, kZtCombinePreConcat);
  ZtMatrixRotate(s->frame, 0.0f, 0.0f, 1.0f, degrees, kZtCombinePreConcat);
  ZtMatrixTranslate(s->frame, -s->centre.x, -s->centre.y, -s->centre.z, kZtCombinePreConcat);
}

// Looks for players first, then vehicles, then humans, and goes on to the next group when the one
// before gave nothing. Among players the nearest wins, while for the other two the first in pool
// order within range is taken. d is left alone when nothing is found.
GameObject* turret_target_find(Structure* t, ZtVector* d) {
  ZtVector e = aim_point(t);
  float best = structure_turret_defs[turret_model(t)].range_sq;
  GameObject* found = nullptr;
  ZtVector found_d{};
  int32_t players = session.player_count < 1 ? 1 : (session.player_count > kPlayerCount ? kPlayerCount : session.player_count);
  for (int32_t i = 0; i < players; ++i) {
    PlayerCraft* c = &player_pool[i];
    if (c->state == 0) continue;
    ZtVector w = wrapped(sub(position_of(c), e));
    float dd = dot(w, w);
    if (dd < best) {
      best = dd;
      found = c;
      found_d = w;
    }
  }
  if (!found)
    for (int32_t i = 0; i < kVehiclePoolSize && !found; ++i) {
      GameObject* v = obj_from_index(kTypeVehicle, i);
      if (!v || obj_state(v) == 0) continue;
      ZtVector w = wrapped(sub(position_of(v), e));
      if (dot(w, w) < best) {
        found = v;
        found_d = w;
      }
    }
  if (!found)
    for (int32_t i = 0; i < kHumanPoolSize && !found; ++i) {
      GameObject* h = obj_from_index(kTypeHuman, i);
      if (!h || human_unavailable(h)) continue;
      ZtVector w = wrapped(sub(position_of(h), e));
      // Aims slightly above the human's origin. turret_target_in_range adds the same 0.03, so the
      // offset does not jump between choosing and following.
      w.y += 0.03f;
      if (dot(w, w) < best) {
        found = h;
        found_d = w;
      }
    }
  if (found) *d = found_d;
  return found;
}

int32_t turret_target_in_range(Structure* t, ZtVector* d) {
  if (!t->target) return 0;
  *d = wrapped(sub(position_of(t->target), aim_point(t)));
  if (t->target->type == kTypeHuman) d->y += 0.03f;
  return dot(*d, *d) < structure_turret_defs[turret_model(t)].range_sq ? 1 : 0;
}

// Replaces the direct offset in d by the point where shot and target meet, if aim_intercept finds
// one, and otherwise keeps it. Players in a network game are aimed at directly. A non-null fire
// asks in addition whether terrain blocks the way.
void turret_aim(Structure* t, ZtVector* d, int32_t* fire) {
  GameObject* target = t->target;
  if (target && !(session.net_game && target->type == kTypePlayer)) {
    ZtVector v = scale(row(target->frame->at), target->speed);
    float speed = structure_turret_defs[turret_model(t)].shot_speed;
    ZtVector p = *d, out{};
    if (aim_intercept(&p, speed * speed, &v, &out)) *d = out;
  }
  if (fire) {
    ZtVector e = aim_point(t);
    ZtVector f = add(e, *d);
    // The aim point plus the offset may lie past the world's edge, so it is wrapped before the
    // terrain is looked up.
    world_wrap_position(&f);
    *fire = terrain_line_of_sight(&e, &f, 1, 1) ? 1 : 0;
  }
}

// ---- Pool handlers, messages and saved records ----

void structure_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {nullptr, structure_state_set, structure_update, structure_reset, structure_destroy,
                      structure_killed, structure_pre_render, structure_post_render});
  Structure* s = of(object);
  // The flame frame is scratch space shared by the pool, so the first record initialised creates
  // it and the others find it present.
  if (!flame_frame) flame_frame = ZtMatrixCreate();
  s->render_flags = 0;
  s->ground_points = ground_store[index_of(s)];
  std::memset(s->ground_points, 0, sizeof(ground_store[0]));
  s->volumes = nullptr;
  s->volume_count = 0;
  s->inverse_frame = ZtMatrixCreate();
}

void structure_reset(GameObject* object) {
  Structure* s = of(object);
  // The frame, centre offset, radius and model number are left for the
  // placement (a name the level loader does not know keeps the model number).
  object->cell_next = object->cell_prev = nullptr;
  object->cell = nullptr;
  object->draw_next = nullptr;
  object->attacker = nullptr;
  object->carrier = nullptr;
  object->lod = 0;
  object->lod_scale = 256;
  object->type = kTypeBuilding;
  s->speed = 0.0f;
  s->debris = nullptr;
  s->score_value = 0;
  s->handlers.pre_render = structure_pre_render;
  s->handlers.post_render = structure_post_render;
  s->render_flags = 0;
  s->state = 0;
  s->strength = 1000;
  s->collapse_counter = 0;
  // The random start keeps turrets, ships' guns and volcanoes placed together from firing on the
  // same update.
  s->countdown = random_next() & 15;
  volumes_free(s);
  s->hoop_index = 0;
  s->linked_count = 0;
  s->linked = nullptr;
  s->target = nullptr;
  s->standing = nullptr;
  barrel_frame_destroy(s);
}

void structure_destroy(GameObject* object) {
  Structure* s = of(object);
  volumes_free(s);
  s->ground_points = nullptr;
  if (s->inverse_frame) ZtMatrixDestroy(s->inverse_frame);
  s->inverse_frame = nullptr;
  ZtMatrix*& barrel = barrel_store[index_of(s)];
  if (barrel) ZtMatrixDestroy(barrel);
  barrel = nullptr;
  s->barrel_frame = nullptr;
  // Must be tested before obj_type_destroy is handed the counter. With one user left this is the
  // last record, and no other can still need the flame frame.
  if (use_count == 1 && flame_frame) {
    ZtMatrixDestroy(flame_frame);
    flame_frame = nullptr;
  }
  obj_type_destroy(object, &use_count);
}

// Writes the fields chosen by field_mask, where bit 0 stands for all of them.
// structure_message_read takes them in this same order, so a change here needs the same change
// there. State and model number travel as one byte each.
void structure_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
                        uint32_t state_flags, uint32_t field_mask) {
  Structure* s = of(object);
  ObjMessage m;
  obj_message_begin(&m, kNetStructure, object, kind, state_flags, field_mask);
  bool all = field_mask & 1;
  if (all || (field_mask & 0x2)) obj_message_put8(&m, static_cast<uint32_t>(s->state));
  if (all || (field_mask & 0x4)) obj_message_putf(&m, s->burn_time);
  if (all || (field_mask & 0x8)) obj_message_put8(&m, s->render_flags);
  if (all || (field_mask & 0x10)) {
    for (float v : {s->box_min.x, s->box_min.y, s->box_min.z, s->box_max.x, s->box_max.y, s->box_max.z})
      obj_message_putf(&m, v);
  }
  if (all || (field_mask & 0x20)) obj_message_put8(&m, static_cast<uint32_t>(s->model_number));
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received structure message, read and checked.
struct StructureMessage {
  uint32_t mask;
  int32_t state;
  float burn_time;
  uint8_t render_flags;
  ZtVector box_min, box_max;
  int32_t model_number;
  ObjTrailer trailer;
};

void structure_message_read(ObjReader* r, const Structure* s, int32_t kind, StructureMessage* m) {
  const uint32_t mask = m->mask = obj_message_get32(r);
  auto has = [mask](uint32_t bit) { return (mask & 1) || (mask & bit); };
  // Starting from the record's own values lets the checks below pass for fields that were not
  // sent.
  m->state = s->state;
  m->model_number = s->model_number;
  if (has(0x2)) m->state = static_cast<int32_t>(obj_message_get8(r));
  if (has(0x4)) m->burn_time = obj_message_getf(r);
  if (has(0x8)) m->render_flags = static_cast<uint8_t>(obj_message_get8(r));
  if (has(0x10)) {
    m->box_min = obj_message_get_vector(r);
    m->box_max = obj_message_get_vector(r);
  }
  if (has(0x20)) m->model_number = static_cast<int32_t>(obj_message_get8(r));
  m->trailer = obj_message_get_trailer(r, kind, false);
  // A model number outside the kind's tables, or a state no structure has,
  // drops the message.
  const int32_t state = static_cast<int32_t>(m->trailer.first);
  if (!model_fits(s->type, m->model_number) || m->state < 0 || m->state > kStructureOpened || state > kStructureOpened)
    r->bad = true;
}

// Fields go in before the action, because placing a structure reads the box and model number just
// received. State changes do not send the state field, so the record still has its old state and
// structure_state_set can tell that it is leaving the free state.
void structure_message_apply(Structure* s, const StructureMessage& m) {
  auto has = [&m](uint32_t bit) { return (m.mask & 1) || (m.mask & bit); };
  if (has(0x2)) s->state = m.state;
  if (has(0x4)) s->burn_time = m.burn_time;
  if (has(0x8)) s->render_flags = m.render_flags;
  if (has(0x10)) {
    s->box_min = m.box_min;
    s->box_max = m.box_max;
  }
  if (has(0x20)) s->model_number = m.model_number;
  if (m.trailer.kind == 1)
    structure_state_set(s, static_cast<int32_t>(m.trailer.first));
  else if (m.trailer.kind == 3)
    structure_killed(s);
}

}  // namespace

void structure_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Structure*>(obj_from_index(kTypeBuilding, index)),
                      structure_message_read, structure_message_apply);
}

namespace {

void save_volume(ObjSave* f, CollisionVolume* v) {
  obj_save_i32(f, &v->kind);
  for (float& x : v->v) obj_save_f32(f, &x);
}

}  // namespace

// One pass serves both directions: each call writes the field or fills it from the file. The order
// of the calls is the file format, so moving one makes older saves unreadable.
int32_t structure_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Structure* s = of(object);
  obj_links_serialize(object, file, writing);
  ObjSave f{file, writing, true};
  obj_save_i32(&f, &s->state);
  obj_save_i32(&f, &s->model_number);
  obj_save_i32(&f, &s->strength);
  obj_save_vector(&f, &s->box_min);
  obj_save_vector(&f, &s->box_max);
  ZtVector* ground = ground_store[index_of(s)];
  s->ground_points = ground;
  for (int32_t i = 0; i < 8; ++i) obj_save_vector(&f, &ground[i]);
  obj_save_i32(&f, &s->collapse_counter);
  obj_save_i32(&f, &s->countdown);
  int32_t n = s->volumes ? s->volume_count : 0;
  obj_save_i32(&f, &n);
  if (writing) {
    for (int32_t i = 0; i < n; ++i) save_volume(&f, &s->volumes[i]);
  } else if (f.ok) {
    // All n volumes are read, however many: the fields behind them follow
    // them in the file. They are gathered as they come, so a count larger
    // than the file holds takes no more memory than the file does; the file
    // ending among them ends the record there.
    std::vector<CollisionVolume> read;
    for (int32_t i = 0; i < n && f.ok; ++i) {
      CollisionVolume v{};
      save_volume(&f, &v);
      if (f.ok) read.push_back(v);
    }
    // The count is what was really read, not what the file claimed. Zero gives null, which leaves
    // the record without volumes.
    if (CollisionVolume* to = structure_volumes_take(s, static_cast<int32_t>(read.size())))
      std::copy(read.begin(), read.end(), to);
  }
  obj_save_i32(&f, &s->reserved);
  // A record without an inverse frame writes sixteen zeros, so the fields behind it stay at the
  // same distance.
  float inverse[16] = {};
  if (s->inverse_frame) ZtMatrixGetElements(s->inverse_frame, inverse);
  for (float& x : inverse) obj_save_f32(&f, &x);
  if (!writing && s->inverse_frame) ZtMatrixSetElements(s->inverse_frame, inverse);
  obj_save_i32(&f, &s->hoop_index);
  obj_save_f32(&f, &s->burn_time);
  obj_save_u8(&f, &s->render_flags);
  obj_save_f32(&f, &s->hoop_deadline);
  obj_save_f32(&f, &s->barrel_pitch);
  // The barrel matrix is in the file only if this flag is non-zero. On loading, the flag read
  // replaces the record's own, and the barrel frame is made or dropped to match.
  int32_t has_barrel = s->barrel_frame ? 1 : 0;
  obj_save_i32(&f, &has_barrel);
  if (has_barrel) {
    float barrel[16] = {};
    if (s->barrel_frame) ZtMatrixGetElements(s->barrel_frame, barrel);
    for (float& x : barrel) obj_save_f32(&f, &x);
    if (!writing) ZtMatrixSetElements(barrel_frame_make(s), barrel);
  } else if (!writing) {
    barrel_frame_destroy(s);
  }
  obj_save_i32(&f, &s->search_countdown);
  obj_save_ref(&f, &s->target);
  obj_save_f32(&f, &s->target_time);
  obj_save_ref(&f, &s->linked);
  obj_save_i32(&f, &s->linked_count);
  if (!writing) {
    // The loaded number indexes the model tables, so it is limited before structure_model_table is
    // called. The models pointer itself is not saved and is found again from the loaded state and
    // number.
    s->model_number = clamp_model(s->model_number);
    if (s->linked_count < 0) s->linked_count = 0;
    if (s->linked_count > kStructurePoolSize) s->linked_count = kStructurePoolSize;
    s->models = structure_model_table(s);
  }
  return 0;
}
