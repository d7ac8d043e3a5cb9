// Lizard: the type module (walk, render hook, models, behaviours, handlers,
// messages and the saved record).
#include "game/creatures/lizard.h"

#include <cmath>
#include <cstring>

#include "game/core/collision.h"
#include "game/core/damage.h"
#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/core/random.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/ground_monster.h"
#include "game/net/net_state.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "zt/core/binary.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"

// Runs ground creatures that hunt, fight, follow one kind of lure and flee another, all sharing
// the models, poses and scratch matrix in this one record. Each record's update handler, chosen by
// its mode, reads the state and phase words, sets a goal and moves through lizard_chase or
// lizard_move_toward, which pick the animation frame that lizard_pre_render later shows. Mode
// changes go through lizard_set_mode, which swaps the handler and then enters a state through
// lizard_set_state. Choices of prey, state and mode are made where obj_decides() holds, and the
// host of a net game sends them on as messages. Prey and goal must be set before a state change,
// since the state message carries both.
LizardType lizard_type;

namespace {

// Records in use that share lizard_type. lizard_pool_init builds the shared part while this is 0,
// and lizard_destroy releases it when the count is back at 0.
int32_t use_count = 0;

constexpr int32_t kSoundMonster = 32;
constexpr int32_t kSoundRoar = 41;
// Bits of a message's field mask. Bit 0 is not among them because it stands for all fields at
// once, as lizard_net_send and lizard_message_read test it.
constexpr uint32_t kFieldGoal = 4, kFieldPrey = 8, kFieldWalk = kCityWalkBlockBit;

Lizard* lizard_of(GameObject* o) { return static_cast<Lizard*>(o); }
ZtVector position_of(const GameObject* o) { return {o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]}; }
ZtVector forward_of(const GameObject* o) { return {o->frame->at[0], o->frame->at[1], o->frame->at[2]}; }
float dot(const ZtVector& a, const ZtVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float clock_now() { return static_cast<float>(game_clock.clock); }
bool host_sends() { return session.net_game && session.host; }
// Remainder in 0..n-1 even for a negative a, so it can index a frame table: modulo(-1, 12) is (-1
// + 12) % 12 = 11. n must be above 0.
int32_t modulo(int32_t a, int32_t n) { return (a % n + n) % n; }

void send(Lizard* l, int32_t kind, int32_t a1, int32_t a2, uint32_t flags, uint32_t mask) {
  if (host_sends()) lizard_net_send(l, kind, a1, a2, flags, mask);
}

// Whole time units since the current animation step began.
int32_t step_count(const Lizard* l) { return game_floor(game_clock.clock - l->phase_start); }

// Restarts the clock that step_count reads, so the next phase counts from 0. A step count the
// caller already holds still belongs to the old phase and must be taken again if the new phase is
// to run in the same call.
void next_phase(Lizard* l, int32_t phase) {
  l->phase = phase;
  l->phase_start = clock_now();
}

// Humans a lizard may not take: free, aboard, carried, held or caught by
// another creature, rescued, cocooned or frozen; or riding in a vehicle.
bool human_taken(const GameObject* o) {
  const Human* h = static_cast<const Human*>(o);
  switch (h->sub_state) {
    case 0: case 4: case 6: case 9: case 11: case 13: case 15: case 16:
      return true;
    default:
      return h->vehicle != nullptr;
  }
}

bool is_craft(const GameObject* o) { return o && o->type == kTypePlayer; }

// A lying lure of a kind, spent or not.
bool lure_lying(const GameObject* o, uint32_t kind) {
  if (!o || o->type != kTypeCollectable) return false;
  const Collectable* c = static_cast<const Collectable*>(o);
  return c->kind == kind && c->state == kCollectableLying;
}

void set_position(GameObject* o, const ZtVector& p) {
  zt_matrix_set_position(o->frame, p.x, p.y, p.z);
}

void (*const kModeUpdates[4])(GameObject*) = {lizard_update_hunt, lizard_update_attack, lizard_update_attracted,
                                              lizard_update_repelled};

// A mode outside 0..3, which a saved record could hold, gives the handler obj_handler_none and not
// a read past the table.
void (*update_of(int32_t mode))(GameObject*) {
  return mode >= 0 && mode < 4 ? kModeUpdates[mode] : obj_handler_none;
}

// The polygon table is emptied first for both directions. On unload its pointers would outlive the
// models they point into, and on load lizard_polygon_sort fills only null slots, so old entries
// would block new ones. If the models fail to load, the poses stay marked as not ready and no
// sounds are loaded.
void load_set(int32_t, int32_t load) {
  lizard_type.poses_ready = false;
  std::memset(lizard_type.groups, 0, sizeof(lizard_type.groups));
  if (!load) {
    model_table_free(&lizard_type.models);
    if (session.sound_on) {
      sound_unload(kSoundMonster);
      sound_unload(kSoundRoar);
    }
    return;
  }
  if (!model_table_load(data_stream, &lizard_type.models)) return;
  // The vectors are read only if the seek finds the section. A failure of either leaves the flag
  // false, and lizard_pre_render and lizard_hold_prey then do without poses.
  lizard_type.poses_ready = geometry_section_seek(data_stream, kZtChunkGameBase + 33) &&
                            asset_read_vectors(data_stream, lizard_type.poses, kLizardFrames * kLizardVertices);
  ZtClumpForAllPolygons(lizard_type.models.clumps[0], lizard_polygon_sort);
  int32_t volume = game_settings.effects_volume;
  sound_effect_load("monster1.sb", kSoundMonster, volume, 11025, 1, 64, 1);
  sound_effect_load("roar1.sb", kSoundRoar, volume, 11025, 1, 64, 1);
}

// One routine for both saving and loading, so the order of these calls is the layout of the file.
// Moving, adding or dropping a field makes existing saves read wrongly.
void save_corner(ObjSave* s, PathCorner* c) {
  obj_save_vector(s, &c->from);
  obj_save_vector(s, &c->corner);
  obj_save_vector(s, &c->next);
  obj_save_vector(s, &c->chord);
  obj_save_vector(s, &c->centre);
  obj_save_f32(s, &c->progress_offset);
  obj_save_f32(s, &c->progress_scale);
  obj_save_f32(s, &c->quad_a4);
  obj_save_f32(s, &c->quad_inv2a);
  obj_save_f32(s, &c->quad_lin);
  obj_save_f32(s, &c->quad_const);
  obj_save_f32(s, &c->quad_dterm);
  obj_save_i32(s, &c->solve_for_x);
  obj_save_vector(s, &c->offset);
  obj_save_f32(s, &c->centre_dot);
  obj_save_i32(s, &c->inner_side);
  obj_save_i32(s, &c->straight);
  obj_save_i32(s, &c->passed_half);
}

}  // namespace

// The walk.

void lizard_walk_start(GameObject* object) {
  Lizard* l = lizard_of(object);
  // When no walk can be started, the corner state and the segment start stay as they were and
  // nothing is sent.
  if (!city_walk_start(l, &l->walk, &l->goal)) return;
  l->corner.passed_half = 0;
  // The first leg has no node behind it, so its arc is measured from where the lizard stands now.
  l->segment_start = position_of(l);
  send(l, 0, 0, 0, 0, kFieldWalk);
}

int32_t lizard_walk_arrived(GameObject* object) {
  Lizard* l = lizard_of(object);
  // The leg counts as done once the corner steering has flagged half of the arc, or when the
  // walk's own arrival test passes. Without the flag, a lizard cutting the corner might not come
  // close enough to the node to move on.
  return l->corner.passed_half || city_walk_arrived(l, &l->walk) ? 1 : 0;
}

void lizard_walk_advance(GameObject* object) {
  Lizard* l = lizard_of(object);
  if (!obj_decides() || !l->walk.city || !lizard_walk_arrived(l)) return;
  // Must come before city_walk_next_leg, which moves the walk on: the node just reached becomes
  // the start of the next segment.
  l->segment_start = city_node_position(l->walk.node);
  // The half-way flag is cleared only when there is another leg, and the message goes out in
  // either case so that clients learn of the walk's end too.
  if (city_walk_next_leg(l, &l->walk, &l->goal)) l->corner.passed_half = 0;
  send(l, 0, 0, 0, 0, kFieldWalk);
}

// Render hook and models.

int32_t lizard_pre_render(GameObject* object, int32_t) {
  // Without poses the model is left in the shape it has. The modulo keeps the frame in 0..27,
  // whatever a message or a saved record put in anim_frame.
  if (lizard_type.poses_ready)
    anim_frame_show(object, lizard_type.poses, kLizardFrames, kLizardVertices,
                    modulo(lizard_of(object)->anim_frame, kLizardFrames));
  return 1;
}

// Files a polygon under its tag's hundred: tag 250 gives 250 / 100 - 1 = 1, the second table. It
// takes the first empty slot, and once the 30 slots of a table are full further polygons are left
// out of it.
ZtPolygon* lizard_polygon_sort(ZtPolygon* polygon) {
  int32_t tag = ZtPolygonGetTag(polygon);
  if (tag < 100 || tag > 399) return polygon;
  ZtPolygon** group = lizard_type.groups[tag / 100 - 1];
  for (int32_t i = 0; i < kLizardGroupSize; ++i)
    if (!group[i]) {
      group[i] = polygon;
      break;
    }
  return polygon;
}

int32_t lizard_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryLizards, wanted1, wanted2, load, load_set);
}

void lizard_type_init() {
  // Four corners of a square 0.2 on a side, 0.05 above the origin, given to the collision response
  // when the lizard touches a structure.
  lizard_type.contacts[0] = {0.1f, 0.05f, 0.1f};
  lizard_type.contacts[1] = {-0.1f, 0.05f, 0.1f};
  lizard_type.contacts[2] = {0.1f, 0.05f, -0.1f};
  lizard_type.contacts[3] = {-0.1f, 0.05f, -0.1f};
  lizard_type.contact_count = 4;
  lizard_type.previous = ZtMatrixCreate();
}

// Clearing the pointer makes a second call do nothing, and lizard_move_toward checks it for null
// before copying into it.
void lizard_type_release() {
  if (lizard_type.previous) ZtMatrixDestroy(lizard_type.previous);
  lizard_type.previous = nullptr;
}

// Behaviour helpers.

GameObject* lizard_pick_target(Lizard* l) {
  // A machine that does not decide keeps the prey it was told about, so it cannot drift apart from
  // the host through its own random scan.
  if (!obj_decides()) return l->prey;
  l->prey = nullptr;
  ZtVector here = position_of(l);
  // Compared with squared distances in x and z, so humans beyond about 90.5 units are not seen
  // (the square root of 8192). Height plays no part.
  float best = 8192.0f;
  // A random start for the scan varies which of several equally near humans wins. The cast to
  // unsigned keeps the index in range even if the random number is negative.
  uint32_t r = static_cast<uint32_t>(random_next());
  for (uint32_t i = 0; i < static_cast<uint32_t>(kHumanPoolSize); ++i) {
    Human* h = &human_pool[(r + i) % kHumanPoolSize];
    if (human_taken(h)) continue;
    ZtVector d = wrapped_delta(position_of(h), here);
    float d2 = d.x * d.x + d.z * d.z;
    if (d2 < best) {
      best = d2;
      l->prey = h;
    }
  }
  if (!l->prey) {
    r = static_cast<uint32_t>(random_next());
    // There is no break, so the last match in the rotated order wins. With beacons in slots 2 and
    // 5, a scan starting at slot 0 ends with 5, while one starting at slot 3 meets 5 first and
    // ends with 2. The structure scan below works the same way.
    for (uint32_t i = 0; i < static_cast<uint32_t>(kCollectablePoolSize); ++i) {
      Collectable* c = &collectable_pool[(r + i) % kCollectablePoolSize];
      if (c->state == kCollectableLying && c->kind == kCollectableBeacon) l->prey = c;
    }
  }
  if (!l->prey) {
    r = static_cast<uint32_t>(random_next());
    for (uint32_t i = 0; i < static_cast<uint32_t>(kStructurePoolSize); ++i) {
      Structure* s = &structure_pool[(r + i) % kStructurePoolSize];
      if (obj_state(s) != 0) l->prey = s;
    }
  }
  // With nothing to hunt the prey stays null and only the goal is set, so callers must be ready
  // for a null result.
  if (!l->prey) l->goal = ground_random_point(l, 4.0f, 0.5f, 0.0f);
  send(l, 0, 0, 0, kStateFrame, kFieldGoal | kFieldPrey);
  return l->prey;
}

int32_t lizard_move_toward(Lizard* l, const ZtVector* point, int32_t n, GameObject* target) {
  ZtMatrix* m = l->frame;
  // Taken before the move, because obj_collision_respond below needs the placement from before
  // this step.
  if (lizard_type.previous) ZtMatrixCopy(m, lizard_type.previous);
  if (rand_unit() < 0.01f && session.sound_on) sound_event_play(kSoundRoar, 32, reinterpret_cast<ZtVector*>(m->pos));
  // The timer can put the lizard into its pause in the middle of a step. The rest of the step
  // still runs, and a caller may find state 2 afterwards.
  if (obj_decides() && l->timer < clock_now()) lizard_set_state(l, 2);
  // The target's own type joins the mask, since otherwise a target that is neither structure nor
  // craft could not be reported as hit and would not count as reached.
  uint32_t mask = kTypeStructures | kTypePlayer | (target ? target->type : 0);
  GameObject* hit = obj_move_collide(l, 1, mask);
  ZtVector pos = position_of(l);
  ZtVector d = wrapped_delta(*point, pos);
  float dist = ZtVectorNormalize(&d, &d);
  int32_t reached = target ? (hit == target ? 1 : 0) : (dist < 0.2f ? 1 : 0);
  if (l->walk.city && l->walk.node) {
    // The arc needs the point after the node to know which way to bend. At the walk's last node
    // that point is the goal itself.
    ZtVector node = city_node_position(l->walk.node);
    const CityNode* after = city_walk_next_node(&l->walk);
    ZtVector following = after && l->walk.node != l->walk.goal_node ? city_node_position(after) : l->goal;
    path_corner_heading(&l->corner, &pos, m->at, &l->segment_start, &node, &following);
  } else {
    // Blends the heading toward the wanted direction by this share. With a turn rate of 0.05 and a
    // frame of 2 time units t is 0.1, a tenth of the way; from 20 units on it is held at 1, as
    // more would swing past the target.
    float t = l->turn_rate * game_clock.dt;
    if (t > 1.0f) t = 1.0f;
    ZtVector f{m->at[0] + (d.x - m->at[0]) * t, m->at[1] + (d.y - m->at[1]) * t, m->at[2] + (d.z - m->at[2]) * t};
    ZtVectorNormalize(&f, &f);
    m->at[0] = f.x, m->at[1] = f.y, m->at[2] = f.z;
  }
  // Up (0, 1, 0); right = up x forward; up = forward x right.
  ZtVector f = forward_of(l);
  // For a forward of (0, 0, 1) this gives right (1, 0, 0) and up (0, 1, 0).
  ZtVector right{f.z, 0.0f, -f.x};
  ZtVector up{f.y * right.z - f.z * right.y, f.z * right.x - f.x * right.z, f.x * right.y - f.y * right.x};
  m->right[0] = right.x, m->right[1] = right.y, m->right[2] = right.z;
  m->up[0] = up.x, m->up[1] = up.y, m->up[2] = up.z;
  // The axes were written directly into the matrix, so its flags have to be set by hand to show
  // that it is no identity and has changed.
  m->identity = 0;
  m->changed = 1;
  // Only off the road graph: a turn about the y axis before the response gives a blocked lizard a
  // new heading along which to get round the structure. On a walk the heading comes from the
  // corner steering.
  if (!l->walk.city && hit && (hit->type & kTypeStructures)) {
    ZtMatrixRotate(m, 0.0f, 1.0f, 0.0f, 10.0f, kZtCombinePreConcat);
    obj_collision_respond(l, hit, lizard_type.contacts, lizard_type.contact_count, lizard_type.previous);
  }
  l->anim_frame = modulo(n, 12);
  ground_settle(l);
  return reached;
}

// While the walk has a node, the arrival result is ignored, so the stop flag takes effect only on
// the straight run to the goal. There, each step that does not arrive tries to start a walk, which
// lets a lizard pick up the roads as soon as a city walk is possible.
void lizard_chase(Lizard* l, int32_t n, int32_t stop, GameObject* target) {
  if (l->walk.city && l->walk.node) {
    ZtVector node = city_node_position(l->walk.node);
    lizard_move_toward(l, &node, n, target);
    lizard_walk_advance(l);
    return;
  }
  int32_t reached = lizard_move_toward(l, &l->goal, n, target);
  if (reached && stop && obj_decides()) lizard_set_state(l, 3);
  if (!reached) lizard_walk_start(l);
}

// Phase 0 finishes the walk cycle at frame 11. Phases 1 to 4 then play frames 15 to 17, 17 to 15,
// 12 to 14 and 14 to 12, each ending when m is 2, for example at n = 4. The loop goes back to
// phase 1 until the timer has passed, so the pause ends at the end of a loop and not at the exact
// time. A machine that does not decide keeps looping until told of the new state.
void lizard_idle_step(Lizard* l, int32_t n) {
  if (obj_move_collide(l, 0, kTypePlayer)) {
    ZtVector p = position_of(l);
    l->carrier = ground_probe(&p);
  }
  int32_t m = modulo(n / 2, 3);  // each chewing frame lasts two time units
  switch (l->phase) {
    case 0:
      l->anim_frame = modulo(n, 12);
      if (l->anim_frame == 11) next_phase(l, 1);
      break;
    case 1:
      l->anim_frame = 15 + m;
      if (l->anim_frame == 17) next_phase(l, 2);
      break;
    case 2:
      l->anim_frame = 17 - m;
      if (l->anim_frame == 15) next_phase(l, 3);
      break;
    case 3:
      l->anim_frame = 12 + m;
      if (l->anim_frame == 14) next_phase(l, 4);
      break;
    case 4:
      l->anim_frame = 14 - m;
      if (l->anim_frame == 12) {
        if (obj_decides() && l->timer < clock_now())
          lizard_set_state(l, 1);
        else
          next_phase(l, 1);
      }
      break;
    default:
      break;
  }
  obj_relink_cell(l);
}

// Takes the jaw vertex of the current pose from model space to the world: for frame 18 the index
// is 18 * 104 + 3 = 1875. Without poses the prey is put at the lizard's origin, also lowered by
// 0.05. It depends on anim_frame, so it must run after the frame is chosen.
void lizard_hold_prey(Lizard* l) {
  GameObject* prey = l->prey;
  if (!prey) return;
  ZtVector p{0.0f, 0.0f, 0.0f};
  if (lizard_type.poses_ready)
    p = lizard_type.poses[modulo(l->anim_frame, kLizardFrames) * kLizardVertices + kLizardJawVertex];
  ZtMatrixTransformPoint(&p, l->frame);
  set_position(prey, {p.x, p.y - 0.05f, p.z});
}

void lizard_relink(GameObject* object) { obj_relink_cell(object); }

// The update handlers, one per mode.

void lizard_update_hunt(GameObject* object) {
  Lizard* l = lizard_of(object);
  int32_t n = step_count(l);
  if (l->state == 1) {
    if (obj_decides()) {
      // Another creature or a vehicle may have got the human since he was picked. He is dropped
      // here and a new prey is chosen in the same update.
      if (l->prey && l->prey->type == kTypeHuman && human_taken(l->prey)) l->prey = nullptr;
      if (!l->prey) lizard_pick_target(l);
    }
    // The goal follows a moving prey on every machine, without waiting for a message.
    if (l->prey) l->goal = position_of(l->prey);
    if (l->walk.city && l->walk.node) {
      ZtVector node = city_node_position(l->walk.node);
      lizard_move_toward(l, &node, n, nullptr);
      lizard_walk_advance(l);
    } else if (lizard_move_toward(l, &l->goal, n, nullptr)) {
      if (obj_decides()) {
        // A beacon or structure gets the same set_state 9 as a human.
        if (l->prey) l->prey->handlers.set_state(l->prey, 9);
        // Sets how long the eating lasts. It can be set before the state change because state 3
        // leaves the timer alone, while states 1 and 2 would overwrite it.
        l->timer = clock_now() + 50.0f;
        lizard_set_state(l, 3);
      }
    } else {
      lizard_walk_start(l);
    }
    // The state is tested again because the movement above may have changed it. An attacker that
    // is not a craft is forgotten; a craft is answered by going to mode 1.
    if (l->attacker && l->state != 0) {
      if (is_craft(l->attacker)) {
        if (obj_decides() && l->behaviour == 0) lizard_set_mode(l, 1, 1);  // the reference stays for mode 1
      } else {
        l->attacker = nullptr;
      }
    }
  } else if (l->state == 2) {
    lizard_idle_step(l, n);
  } else if (l->state == 3) {
    // Beacons, structures and bare random points also lead to state 3, and they end here: there is
    // nothing to eat, so the hunt resumes on the next update.
    if (!l->prey || l->prey->type != kTypeHuman) {
      l->prey = nullptr;
      if (obj_decides()) lizard_set_state(l, 1);
      return;
    }
    bool hold = true;
    switch (l->phase) {
      // Phases 0 to 2 run once, then 3 to 6 repeat until the timer passes. The hold flag is
      // cleared where the prey must not be put in the jaws after the switch.
      case 0:  // drag
        l->anim_frame = n;
        if (n >= 11) {
          l->anim_frame = 11;
          next_phase(l, 1);
        }
        lizard_hold_prey(l);
        // The jaw position is computed first and then brought down to the ground, so the human is
        // dragged along and not carried.
        terrain_snap(reinterpret_cast<ZtVector*>(l->prey->frame->pos));
        hold = false;
        break;
      case 1:  // rear
        // Frames 18 to 25, ending when n & 7 is 7. If a slow frame jumps over that count, the
        // cycle runs again until it is met.
        l->anim_frame = 18 + (n & 7);
        if (l->anim_frame == 25) next_phase(l, 2);
        hold = false;
        break;
      case 2:  // shake
        l->anim_frame = 26 + (n & 1);
        if (l->anim_frame == 27) next_phase(l, 3);
        break;
      case 3:
        l->anim_frame = 15 + modulo(n, 3);
        if (l->anim_frame == 17) next_phase(l, 4);
        break;
      case 4:
        l->anim_frame = 17 - modulo(n, 3);
        if (l->anim_frame == 15) next_phase(l, 5);
        break;
      case 5:
        l->anim_frame = 12 + modulo(n, 3);
        if (l->anim_frame == 14) next_phase(l, 6);
        break;
      case 6:
        l->anim_frame = 14 - modulo(n, 3);
        if (l->anim_frame == 12) {
          // Eating ends only at the end of a chewing loop. Otherwise phase 3 starts the loop again
          // without the drag, rear and shake.
          if (l->timer < clock_now()) {
            if (obj_decides()) {
              GameObject* eaten = l->prey;
              eaten->handlers.killed(eaten);
              // Cleared before the state change, so the message sent by lizard_set_state already
              // says that there is no prey.
              l->prey = nullptr;
              lizard_set_state(l, 1);
              hold = false;
            }
          } else {
            next_phase(l, 3);
          }
        }
        break;
      default:
        break;
    }
    if (hold) lizard_hold_prey(l);
  }
}

void lizard_update_attack(GameObject* object) {
  Lizard* l = lizard_of(object);
  int32_t n = step_count(l);
  if (l->state == 1) {
    if (obj_decides()) {
      // The latest craft to hit the lizard becomes its prey and gets a fresh 200 time units. The
      // attacker field is emptied afterwards, so a later hit is noticed as new and extends the
      // chase again.
      if (is_craft(l->attacker)) {
        l->prey = l->attacker;
        l->give_up_time = clock_now() + 200.0f;
        send(l, 0, 0, 0, kStateFrame, kFieldPrey);
      }
      l->attacker = nullptr;
      // The chase ends when the time runs out, when the prey is not a craft, or when the craft is
      // in state 0 or 5. Back in mode 0 the lizard hunts again.
      if (l->prey && (!(l->give_up_time > clock_now()) || !is_craft(l->prey) || obj_state(l->prey) == 0 ||
                      obj_state(l->prey) == 5))
        l->prey = nullptr;
      if (!l->prey) {
        lizard_set_mode(l, 0, 1);
        return;
      }
    }
    if (!l->prey) return;
    l->goal = position_of(l->prey);
    l->timer = clock_now() + 100.0f;  // no pause while charging
    lizard_chase(l, n, 1, l->prey);
  } else if (l->state == 2) {
    lizard_idle_step(l, n);
  } else if (l->state == 3) {
    if (!is_craft(l->prey)) {
      l->prey = nullptr;
      if (obj_decides()) lizard_set_mode(l, 0, 1);
      return;
    }
    ZtVector d = wrapped_delta(position_of(l->prey), position_of(l));
    ZtVectorNormalize(&d, &d);
    if (l->phase == 0) {
      // Both vectors have length 1, so the product is the cosine of the angle between them: the
      // lizard lunges only at a craft within about 45 degrees of its heading.
      if (dot(d, forward_of(l)) > 0.707f) {
        next_phase(l, 1);
        // The phase clock was just restarted, so the count is taken again for the lunge that runs
        // in this same call.
        n = step_count(l);
      } else {
        l->timer = clock_now() + 20.0f;
        next_phase(l, 3);  // back off without biting
      }
    }
    switch (l->phase) {
      case 1:  // lunge
        l->anim_frame = n;
        if (n >= 11) {
          l->anim_frame = 11;
          next_phase(l, 2);
        }
        break;
      case 2:  // bite
        l->anim_frame = 18 + (n & 7);
        // The bite lands on the last frame of the cycle, and the phase changes in the same step,
        // so one bite does its damage once. The push is a tenth of the forward vector, and landing
        // it also renews the chase time.
        if (l->anim_frame == 25) {
          ZtVector impulse = forward_of(l);
          impulse = {0.1f * impulse.x, 0.1f * impulse.y, 0.1f * impulse.z};
          player_damage(static_cast<PlayerCraft*>(l->prey), l, 15.0f, &impulse);
          l->give_up_time = clock_now() + 200.0f;
          next_phase(l, 3);
          l->timer = clock_now() + 20.0f;
        }
        break;
      case 3:  // back off
        l->anim_frame = modulo(n, 12);
        // While the timer still lies ahead, the pause test in lizard_move_toward cannot fire, so
        // the retreat is not cut short by the idle state.
        if (!(l->timer > clock_now())) {
          if (obj_decides()) lizard_set_state(l, 1);  // charge again
        } else {
          // Off to the side and back: S = up x D, goal = position + S - 2D.
          const float* u = l->frame->up;
          // With up (0, 1, 0) and the craft along (0, 0, 1), S is (1, 0, 0) and the goal lies at
          // (1, 0, -2) from the lizard. It is worked out anew each frame from the craft's current
          // direction, and then wrapped since it may fall over the world's edge.
          ZtVector s{u[1] * d.z - u[2] * d.y, u[2] * d.x - u[0] * d.z, u[0] * d.y - u[1] * d.x};
          ZtVector p = position_of(l);
          l->goal = {p.x + s.x - 2.0f * d.x, p.y + s.y - 2.0f * d.y, p.z + s.z - 2.0f * d.z};
          world_wrap_position(&l->goal);
          lizard_chase(l, n, 0, nullptr);
        }
        break;
      default:
        break;
    }
  }
  if (l->state >= 1 && l->state <= 3) combat_hold(l, l->prey);
}

void lizard_update_attracted(GameObject* object) {
  Lizard* l = lizard_of(object);
  int32_t n = step_count(l);
  if (l->state == 1) {
    // A lure that is missing, of another kind or no longer lying sends the lizard back to hunting.
    // Its position is not read again here: the goal is the one lizard_set_mode stored.
    if (!lure_lying(l->prey, kCollectableAtron) && obj_decides()) {
      l->prey = nullptr;
      lizard_set_mode(l, 0, 1);
      return;
    }
    lizard_chase(l, n, 0, nullptr);  // reaching the lure changes nothing
  } else if (l->state == 2) {
    lizard_idle_step(l, n);
  }
}

void lizard_update_repelled(GameObject* object) {
  Lizard* l = lizard_of(object);
  int32_t n = step_count(l);
  if (l->state == 1) {
    if (!lure_lying(l->prey, kCollectableRtron) && obj_decides()) {
      l->prey = nullptr;
      lizard_set_mode(l, 0, 1);
      return;
    }
    int32_t reached = 0;
    if (l->walk.city && l->walk.node) {
      lizard_chase(l, n, 0, nullptr);
    } else {
      reached = lizard_move_toward(l, &l->goal, n, nullptr);
      if (!reached) lizard_walk_start(l);
    }
    if (l->prey && obj_decides()) {
      ZtVector d = wrapped_delta(position_of(l->prey), position_of(l));
      // Squared distance, so the lizard has escaped beyond 15 units, height included. The other
      // test needs only the sign of the product: zero or more means the lizard is not heading away
      // from the lure.
      if (dot(d, d) > 225.0f)
        lizard_set_mode(l, 0, 1);  // escaped
      else if (reached || dot(forward_of(l), d) >= 0.0f)
        lizard_set_state(l, 1);  // a new timer, the same flee point
    }
  } else if (l->state == 2) {
    lizard_idle_step(l, n);
  }
}

// Slot handlers.

void lizard_set_mode(GameObject* object, int32_t mode, int32_t argument) {
  Lizard* l = lizard_of(object);
  // Modes 2 and 3 send the lure along in the prey field, so the caller must have stored it there
  // before this call. Mode 0 clears the prey below.
  if (mode == 2 || mode == 3)
    send(l, 2, argument, mode, kStateFrame, kFieldPrey);
  else
    send(l, 2, argument, mode, 0, 0);
  obj_event(object, kObjEventSetMode, mode, argument);
  if (mode == 0) {
    l->prey = nullptr;
  } else if (mode == 2 && l->prey) {
    l->goal = position_of(l->prey);
    ground_probe(&l->goal);
  } else if (mode == 3 && l->prey) {
    l->goal = ground_flee_point(l, position_of(l->prey));
  }
  // Handler and behaviour word must change together, and before the state is entered, since the
  // state's first update already runs through the new handler.
  l->handlers.update = update_of(mode);
  l->behaviour = mode;
  if (obj_decides()) lizard_set_state(object, argument);
}

void lizard_set_state(GameObject* object, int32_t state) {
  Lizard* l = lizard_of(object);
  // Sent while the record still holds its old state; the new one travels as an argument. Goal and
  // prey go out as they are now, so changes made after this call are not in the message.
  send(l, 1, state, 0, 0, kFieldGoal | kFieldPrey);
  int32_t old = l->state;
  if (old == 0 && state != 0) {
    // Into play at a random point round the goal, spread by its y.
    ZtVector p = l->goal;
    // Until the lizard is in play, goal.y holds a spread and not a height: a goal of (10, 3, 20)
    // puts it round x 10, z 20 with a spread of 3.
    world_scatter_position(&p, l->goal.y);
    ZtMatrixTranslate(l->frame, p.x, p.y, p.z, kZtCombineReplace);
    l->attacker = nullptr;
    l->carrier = nullptr;
    // A reused record may still hold its last walk, which would steer the lizard toward a node far
    // from its new place.
    l->walk.city = nullptr;
    ++mission.active_enemies;
    send(l, 0, 0, 0, kStatePosition, 0);
  }
  l->state = state;
  obj_state_entered(object, state);
  switch (state) {
    case 0:
      if (old != 0) --mission.active_enemies;  // a record freed twice is counted once
      cell_unlink_object(l->cell, l);
      break;
    case 1:
      l->models = &lizard_type.models;
      l->phase = 0;
      // Between 0 and 127 time units of walking before the first pause, so lizards started
      // together do not all stop at once.
      l->timer = clock_now() + static_cast<float>(random_next() & 0x7F);
      break;
    case 2:
      l->models = &lizard_type.models;
      l->phase = 0;
      l->timer = clock_now() + 10.0f;
      break;
    case 3:
      // Eating and biting measure their first phase from 0 to 11, so an old start time would skip
      // it. States 1 and 2 keep the old start, which lets the walk cycle run on without a jump.
      l->phase_start = clock_now();
      l->models = &lizard_type.models;
      l->phase = 0;
      break;
    default:
      break;
  }
}

void lizard_reset(GameObject* object) {
  Lizard* l = lizard_of(object);
  obj_type_reset(object, kTypeLizard);
  l->speed = 0.015f;
  l->turn_rate = 0.05f;
  l->radius = 0.1f;
  l->mass = 300.0f;
  l->models = &lizard_type.models;
  l->debris = lizard_type.groups;
  if (!obj_centre_from_model(l)) l->centre = {0.0f, 0.0f, 0.0f};
  l->score_value = 100;
  l->behaviour = 0;
  // Written directly and not through lizard_set_state, so the count of active enemies is not
  // touched and nothing is sent.
  l->state = 0;
  l->anim_frame = random_next() % 12;
  l->phase = 0;
  l->phase_start = 0.0f;
  l->strength = 100;
  l->timer = 0.0f;
  l->handlers.update = lizard_update_hunt;
}

void lizard_destroy(GameObject* object) {
  obj_type_destroy(object, &use_count);
  if (use_count == 0) lizard_type_release();
}

void lizard_killed(GameObject* object) {
  Lizard* l = lizard_of(object);
  // When obj_killed_begin returns 0, nothing below happens: no message, no sound, no count and no
  // explosion.
  if (!obj_killed_begin(object, l->state)) return;
  send(l, 3, 0, 0, 0, 0);
  if (session.sound_on) sound_event_play(kSoundMonster, 16, reinterpret_cast<ZtVector*>(l->frame->pos));
  if (obj_decides()) {
    GameObject* prey = l->prey;
    // A human held in the jaws falls.
    if (l->behaviour == 0 && l->state == 3 && prey && prey->type == kTypeHuman &&
        static_cast<Human*>(prey)->sub_state == 9)
      prey->handlers.set_state(prey, 12);
    // Comes after the prey has been let go, because the test above needs the state the lizard died
    // in.
    lizard_set_state(l, 0);
  }
  ++mission.creatures_killed;
  obj_explode(l, 5);
}

void lizard_pool_init(GameObject* object) {
  // Done for the first record only; the shared matrix would otherwise be created again for each
  // record of the pool.
  if (use_count == 0) lizard_type_init();
  obj_type_pool_init(object, &use_count,
                     {lizard_set_mode, lizard_set_state, lizard_update_hunt, lizard_reset, lizard_destroy,
                      lizard_killed, lizard_pre_render, nullptr});
}

// Message 10.

void lizard_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
                     uint32_t state_flags, uint32_t field_mask) {
  Lizard* l = lizard_of(object);
  ObjMessage m;
  obj_message_begin(&m, kNetLizard, object, kind, state_flags, field_mask);
  bool all = field_mask & 1;
  // The order of the fields here is the order in which lizard_message_read takes them. The segment
  // start and corner flag follow the walk block only if it names a city, a condition the reader
  // can check from what it has already read.
  walker_fields_put(&m, field_mask, {&l->state, &l->behaviour, &l->goal, &l->prey});
  if (all || (field_mask & kFieldWalk)) {
    city_walk_net_put(&m, &l->walk);
    if (l->walk.city) {
      obj_message_putf(&m, l->segment_start.x);
      obj_message_putf(&m, l->segment_start.y);
      obj_message_putf(&m, l->segment_start.z);
      obj_message_put32(&m, static_cast<uint32_t>(l->corner.passed_half));
    }
  }
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received lizard message, read and checked.
struct LizardMessage {
  WalkerMessage head;
  // This and the corner flag are filled only when a walk block names a city, so
  // lizard_message_apply tests the mask and the city again before copying them.
  ZtVector segment_start;
  int32_t passed_half;
  ObjTrailer trailer;
};

void lizard_message_read(ObjReader* r, const Lizard* l, int32_t kind, LizardMessage* m) {
  const uint32_t mask = obj_message_get32(r);
  walker_message_get(r, mask, l->walk, &m->head);
  // A walk block naming a city goes on with the segment's start and the
  // corner flag.
  if (((mask & 1) || (mask & kFieldWalk)) && !r->bad && m->head.walk.city) {
    m->segment_start = obj_message_get_vector(r);
    m->passed_half = static_cast<int32_t>(obj_message_get32(r));
  }
  m->trailer = obj_message_get_trailer(r, kind);
}

void lizard_message_apply(Lizard* l, const LizardMessage& m) {
  walker_message_apply(m.head, &l->state, &l->behaviour, &l->goal, &l->prey, &l->walk);
  if (((m.head.mask & 1) || (m.head.mask & kFieldWalk)) && m.head.walk.city) {
    l->segment_start = m.segment_start;
    l->corner.passed_half = m.passed_half;
  }
  obj_message_trailer_apply(l, m.trailer);
}

}  // namespace

void lizard_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Lizard*>(obj_from_index(kTypeLizard, index)),
                      lizard_message_read, lizard_message_apply);
}

// The saved record.

int32_t lizard_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  // The same calls save and load, depending on the writing argument, so their order is the file's
  // layout and has to stay as it is.
  Lizard* l = lizard_of(object);
  obj_links_serialize(object, file, writing);
  ObjSave s{file, writing, true};
  obj_save_i32(&s, &l->behaviour);
  obj_save_i32(&s, &l->state);
  obj_save_i32(&s, &l->anim_frame);
  obj_save_i32(&s, &l->phase);
  obj_save_f32(&s, &l->phase_start);
  obj_save_vector(&s, &l->goal);
  obj_save_i32(&s, &l->strength);
  obj_save_ref(&s, &l->prey);
  city_walk_serialize(&l->walk, file, writing);
  save_corner(&s, &l->corner);
  obj_save_f32(&s, &l->timer);
  obj_save_vector(&s, &l->segment_start);
  obj_save_f32(&s, &l->give_up_time);
  // Handler, models and debris are addresses that mean nothing in a later run, so they are not
  // stored. After loading they are set again, with the handler found from the behaviour word just
  // read.
  if (!writing) {
    l->handlers.update = update_of(l->behaviour);
    l->models = &lizard_type.models;
    l->debris = lizard_type.groups;
  }
  return 0;
}
