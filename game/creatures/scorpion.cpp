// Scorpion: a ground monster with claws and a sting.
#include "game/creatures/scorpion.h"

#include <cmath>

#include "game/core/camera_modes.h"
#include "game/core/damage.h"
#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/objects/collectable.h"
#include "game/core/random.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/core/world_math.h"
#include "game/net/net_state.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "zt/core/clump.h"
#include "zt/core/matrix.h"
#include "zt/core/vertex.h"

using namespace world_math;

namespace {

// Runs a ground monster as a state machine paced by its animation. Each mode has an update handler
// that moves the record toward a goal and settles it on the ground. While hunting, the tracker
// supplies a target, scorpion_strike_check notes a wanted strike, and scorpion_next_state turns it
// into a state when the current stretch of frames ends. Strike states 2 and 3 lead to 4 and 5 and
// then back to 1, while 0 marks an inactive record. A net game's host sends changes out, and the
// records share one scratch matrix.
constexpr int32_t kSoundScream = 42;
const int32_t kSounds[] = {kSoundScream, -1};
const char* const kSoundNames[] = {"scream3.sb"};

// First and end frame of each state's stretch of the animation.
constexpr float kFirst[6] = {-1.0f, 0.0f, 10.0f, 18.0f, 14.0f, 22.0f};
// The end frame is exclusive. State 2 runs 10 to 14 and its follower 4 runs 14 to 18; state 3 runs
// 18 to 22 and its follower 5 runs 22 to 26, so a strike flows into its recovery without a jump.
constexpr float kEnd[6] = {-1.0f, 10.0f, 14.0f, 22.0f, 18.0f, 26.0f};
constexpr int32_t kFrames = 26;

constexpr float kSpeed = 0.03f;
// The square of kSpeed (0.03 * 0.03), handed to the tracker; change the two together.
constexpr float kLeadSpeedSq = 0.0009f;

int32_t use_count = 0;
// Scratch matrix shared by the whole pool, so its contents mean nothing from one scorpion's move
// to the next.
ZtMatrix* previous_frame = nullptr;

Scorpion* as_scorpion(GameObject* o) { return static_cast<Scorpion*>(o); }

// Keeps the frame tables from being indexed out of bounds: a state outside 0 to 5 counts as 0,
// which scorpion_animate leaves alone.
int32_t state_index(int32_t s) { return s >= 0 && s <= 5 ? s : 0; }

// Does nothing outside a net game or on a machine that is not the host, so callers need no test of
// their own.
void send(GameObject* o, int32_t kind, uint32_t flags, uint32_t mask, int32_t a1 = 0, int32_t a2 = 0) {
  if (session.net_game && session.host) scorpion_net_send(o, kind, a1, a2, flags, mask);
}

void send_walk(GameObject* o) { send(o, 0, 0, 16); }

void load_set(int32_t, int32_t load) {
  if (load)
    monster_set_load(&scorpion_set, nullptr);
  else
    monster_set_free(&scorpion_set);
}

ZtVector forward_of(const GameObject* o) { return {o->frame->at[0], o->frame->at[1], o->frame->at[2]}; }

float move_toward(Scorpion* s, const ZtVector& point) {
  float dist = monster_move_toward(s, point, &s->walk, &s->turning, previous_frame, kTypeStructures);
  // Without a target the scorpion slows over the last half unit: at 0.25 the factor is about
  // 0.667, giving 0.02, and at 0 it is a third. At 0.5 the formula gives almost exactly 1, so
  // there is no visible step in speed.
  s->speed = (s->tracker.target || dist >= 0.5f) ? kSpeed : (dist * 1.333f + 0.333f) * kSpeed;
  return dist;
}

// Moves toward the walk's node when walking, else toward the goal (the
// distance to the goal, or `walking_dist` while walking).
float move(Scorpion* s, float walking_dist) {
  if (s->walk.city) {
    move_toward(s, city_node_position(s->walk.node));
    return walking_dist;
  }
  return move_toward(s, s->goal);
}

void settle(Scorpion* s) {
  ground_settle(s);
  monster_walk_step(s, &s->walk, &s->goal, send_walk);
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

MonsterSet scorpion_set = {{}, nullptr, kFrames, 103, {}, kSounds, kSoundNames};
TargetTrackerDef scorpion_tracker_def = {kTypePlayer | kTypeHuman, scorpion_target_accept, 25.0f, 0.0f};

void scorpion_target_filter_register() { target_filter_register(scorpion_target_accept); }

// A craft is refused in states 4 and 5. A person must be in one of four sub-states, outside a
// vehicle and not of kind 2. Null and every other type are refused.
int32_t scorpion_target_accept(GameObject*, GameObject* candidate) {
  if (!candidate) return 0;
  if (candidate->type == kTypePlayer) {
    int32_t st = static_cast<PlayerCraft*>(candidate)->state;
    return st != 4 && st != 5 ? 1 : 0;
  }
  if (candidate->type == kTypeHuman) {
    const Human* h = static_cast<const Human*>(candidate);
    bool free_state = h->sub_state == 1 || h->sub_state == 2 || h->sub_state == 17 || h->sub_state == 21;
    return free_state && !h->vehicle && h->kind != 2 ? 1 : 0;
  }
  return 0;
}

int32_t scorpion_pre_render(GameObject* object, int32_t) {
  Scorpion* s = as_scorpion(object);
  if (!monster_model_shown(object)) return 0;
  // The frame counter is fractional; rounding down shows frame 13 for 13.9.
  anim_frame_show(object, scorpion_set.anim, kFrames, scorpion_set.vertices, game_floor(s->anim_frame));
  return 1;
}

GameObject* scorpion_free_slot() {
  return obj_type_first_free(scorpion_pool, sizeof(Scorpion), 0, kScorpionPoolSize, kStateWordSecond);
}

int32_t scorpion_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryScorpions, wanted1, wanted2, load, load_set);
}

// Turns the tracker's aim, an offset from the scorpion, into a wrapped goal point, then tests for
// a strike against the target just chosen.
void scorpion_chase(GameObject* object) {
  Scorpion* s = as_scorpion(object);
  GameObject* previous = s->tracker.target;
  ZtVector aim{};
  float d2 = 0.0f;
  if (target_tracker_update(&s->tracker, object, &aim, &d2, kLeadSpeedSq) == 1) {
    GameObject* t = s->tracker.target;
    // Squared distances: 0.15 for a person and 0.25 for a craft.
    float reach = t->type == kTypeHuman ? 0.0225f : 0.0625f;
    ZtVector here = position_of(object);
    ZtVector d = wrapped_delta(position_of(t), here);
    if (dot(d, d) < reach) {
      ZtVector up{object->frame->up[0], object->frame->up[1], object->frame->up[2]};
      // Too close, so the aim becomes a sideways step plus twice the way back. With up (0,1,0),
      // side 1 and the target at d = (0.1,0,0), the aim is (-0.2,0,0.1). The other side value
      // mirrors the sideways part.
      aim = sub(s->side == 1 ? cross(d, up) : cross(up, d), scale(d, 2.0f));
    }
    s->goal = add(here, aim);
    world_wrap_position(&s->goal);
  }
  // Bit 32 makes scorpion_net_send add the target reference; it goes out only when the target has
  // changed.
  if (s->tracker.target != previous) send(object, 0, 0, 32);
  scorpion_strike_check(object);
}

// Only records a wish in strike, whose values 2 and 3 are the state numbers to enter. The state
// itself waits for scorpion_next_state.
void scorpion_strike_check(GameObject* object) {
  Scorpion* s = as_scorpion(object);
  GameObject* t = s->tracker.target;
  if (s->state != 1 || !t) return;
  ZtVector lo{}, hi{};
  if (scorpion_set.models.clumps[0]) ZtClumpGetBoundingBox(scorpion_set.models.clumps[0], &lo, &hi);
  bool human = t->type == kTypeHuman;
  // The striking point is the middle of one end of the model's box: the low z end for a person,
  // the high z end for a craft. With no model loaded the box is zero and the record's own origin
  // serves.
  ZtVector c{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, human ? lo.z : hi.z};
  ZtVector q = position_of(t);
  frame_point_to_local(object->frame, &q);
  q = sub(q, c);
  // Squared again: within 0.1 of that point for a person, 0.2 for a craft.
  if (dot(q, q) < (human ? 0.01f : 0.04f)) {
    s->strike = human ? 3 : 2;
    target_tracker_research_delay(&s->tracker);
  }
}

// Writes the cosine only when it returns true.
bool scorpion_target_bearing(GameObject* object, float* c) {
  Scorpion* s = as_scorpion(object);
  if (!s->tracker.target) return false;
  ZtVector d = sub(position_of(s->tracker.target), position_of(object));
  ZtVectorNormalizeSelf(&d);
  *c = dot(d, forward_of(object));
  return true;
}

void scorpion_next_state(GameObject* object) {
  Scorpion* s = as_scorpion(object);
  int32_t next = 1;
  if (s->state == 3) {
    next = 5;
  } else if (s->state == 2) {
    next = 4;
  } else {
    float c = 0.0f;
    bool found = scorpion_target_bearing(object, &c);
    // 0.707 is the cosine of 45 degrees: a person must lie within 45 degrees of straight behind, a
    // craft within 45 degrees of straight ahead. With strike 3 and a cosine of 0.2 the next state
    // is 1.
    if (s->strike == 3 && found && c < -0.707f) next = 3;
    if (s->strike == 2 && found && c > 0.707f) next = 2;
    // The wish is used up even when the bearing was wrong, so it must be earned again by a new
    // strike check. The circling side is redrawn at the same time.
    s->strike = 1;
    s->side = random_next() & 1;
  }
  if (obj_decides()) scorpion_set_state(object, next);
}

void scorpion_animate(GameObject* object) {
  Scorpion* s = as_scorpion(object);
  int32_t st = state_index(s->state);
  if (st == 0) return;
  s->anim_frame += game_clock.dt * 1.0f;
  if (s->anim_frame < kEnd[st]) return;
  GameObject* t = s->tracker.target;
  // The blow lands when the strike's stretch ends, on whatever target is tracked then. This must
  // come before scorpion_next_state, which leaves the strike state.
  if (st == 2 && t && t->type == kTypePlayer) {
    ZtVector push = scale(forward_of(object), 0.1f);
    player_damage(static_cast<PlayerCraft*>(t), object, 18.0f, &push);
  }
  if (st == 3 && t && t->type == kTypeHuman && t->handlers.set_state) t->handlers.set_state(t, 15);
  // Keeps only the overshoot and adds it to the next stretch's first frame: 10.3 at the end of
  // state 1 becomes 0.3, then 10.3 in state 2 or 18.3 in state 3.
  s->anim_frame -= kEnd[st];
  scorpion_next_state(object);
  int32_t now_state = state_index(s->state);
  if (now_state == 0) return;
  s->anim_frame += kFirst[now_state];
  // A long frame could overshoot the whole new stretch; holding the counter just below its end
  // lets that stretch finish on a later update, with its own effects.
  if (!(s->anim_frame < kEnd[now_state])) s->anim_frame = kEnd[now_state] - 0.001f;
}

// The argument is the state to enter. The behaviour has to be stored before scorpion_set_state
// runs, because that picks the goal by it. A mode other than 0, 1 or 2 gets a handler that does
// nothing.
void scorpion_set_mode(GameObject* object, int32_t mode, int32_t argument) {
  Scorpion* s = as_scorpion(object);
  obj_event(object, kObjEventSetMode, mode, argument);
  if (mode == 1 || mode == 2)
    send(object, 2, kStateFrame, 8, argument, mode);
  else
    send(object, 2, 0, 0, argument, mode);
  object->handlers.update = mode == 0   ? scorpion_update_hunt
                            : mode == 1 ? scorpion_update_attracted
                            : mode == 2 ? scorpion_update_repelled
                                        : obj_handler_none;
  s->behaviour = mode;
  if (obj_decides()) scorpion_set_state(object, argument);
}

void scorpion_set_state(GameObject* object, int32_t state) {
  Scorpion* s = as_scorpion(object);
  send(object, 1, 0, 4 + 8, state);
  // Waking an inactive record: it is placed at its goal, so the goal must hold the starting point
  // before this call. The tracker, walk and strike fields are cleared of what an earlier life left
  // there.
  if (s->state == 0 && state != 0) {
    object->carrier = ground_probe(&s->goal);
    ZtMatrixTranslate(object->frame, s->goal.x, s->goal.y, s->goal.z, kZtCombineReplace);
    object->speed = kSpeed;
    object->radius = 0.2f;
    s->walk.city = nullptr;
    s->turning = 0;
    s->tracker.target = nullptr;
    s->strike = 1;
    s->side = 1;
    s->tracker.research_countdown = random_next() & 15;
    ++mission.active_enemies;
  }
  int32_t old = s->state;
  s->state = state;
  obj_state_entered(object, state);
  if (state == 0) {
    // Matches the increment on waking; testing the old state keeps a repeated call with 0 from
    // counting the same scorpion down twice.
    if (old != 0) --mission.active_enemies;
    if (object->cell) cell_unlink_object(object->cell, object);
    return;
  }
  if (state < 1 || state > 5) return;
  if (s->behaviour == 0) {
    s->goal = ground_random_point(object, 1.5f * 1.414f, 0.2f, 1.0f);
    // The message at the top of the method went out before this random goal was drawn, so the goal
    // is sent separately.
    send(object, 0, 0, 4);
  } else if (s->behaviour == 1 && s->lure) {
    s->goal = position_of(s->lure);
    ground_probe(&s->goal);
  } else if (s->behaviour == 2 && s->lure) {
    s->goal = ground_flee_point(object, position_of(s->lure));
  }
}

void scorpion_update_hunt(GameObject* object) {
  Scorpion* s = as_scorpion(object);
  if (s->state < 1 || s->state > 5) return;
  scorpion_chase(object);
  scorpion_animate(object);
  // Movement belongs to state 1 alone; the scorpion stands still while it strikes and recovers.
  if (s->state == 1) {
    float dist = move(s, 10000.0f);
    // A wanderer that has arrived re-enters state 1, which draws its next random goal.
    if (!s->walk.city && !s->tracker.target && dist < 0.08f && obj_decides()) scorpion_set_mode(object, 0, 1);
  }
  // A record that dropped to state 0 during this update is already out of its cell and must not be
  // settled.
  if (s->state == 0) return;
  settle(s);
  combat_hold(object, s->tracker.target);
}

void scorpion_update_attracted(GameObject* object) {
  Scorpion* s = as_scorpion(object);
  if (s->state < 1 || s->state > 5) return;
  if (obj_decides() && !lure_live(s->lure, kCollectableAtron)) {
    s->lure = nullptr;
    scorpion_set_mode(object, 0, 1);
    return;
  }
  float dist = move(s, 10000.0f);
  // The goal is where the lure was when state 1 was last entered. If the scorpion gets there and
  // the lure is more than 0.02 away, entering state 1 again aims at its present position.
  if (!s->walk.city && dist <= 0.02f && s->lure && obj_decides()) {
    ZtVector d = wrapped_delta(position_of(s->lure), position_of(object));
    if (dot(d, d) > 0.02f * 0.02f) scorpion_set_state(object, 1);
  }
  object->attacker = nullptr;
  settle(s);
}

void scorpion_update_repelled(GameObject* object) {
  Scorpion* s = as_scorpion(object);
  if (s->state < 1 || s->state > 5) return;
  if (obj_decides() && !lure_live(s->lure, kCollectableRtron)) {
    s->lure = nullptr;
    scorpion_set_mode(object, 0, 1);
    return;
  }
  float dist = move(s, 10000.0f);
  if (s->lure && obj_decides()) {
    ZtVector d = wrapped_delta(position_of(s->lure), position_of(object));
    // Beyond 15 units (225 squared) the lure no longer holds it and it hunts again. Nearer than
    // that, a new flee point is chosen once the old one is reached or when the lure is not behind
    // the scorpion.
    if (dot(d, d) > 225.0f)
      scorpion_set_mode(object, 0, 1);
    else if (dist <= 0.02f || dot(forward_of(object), d) >= 0.0f)
      scorpion_set_state(object, 1);
  }
  object->attacker = nullptr;
  settle(s);
}

// Leaves the record inactive in state 0, where the hunt handler returns at once, until
// scorpion_set_state wakes it.
void scorpion_reset(GameObject* object) {
  Scorpion* s = as_scorpion(object);
  obj_type_reset(object, kTypeScorpion);
  object->speed = kSpeed;
  object->turn_rate = 0.2f;
  object->radius = 0.2f;
  object->mass = 200.0f;
  object->models = &scorpion_set.models;
  object->debris = scorpion_set.lists;
  obj_centre_from_model(object);
  object->score_value = 50;
  s->behaviour = 0;
  s->state = 0;
  s->anim_frame = 0.0f;
  s->strength = 50;
  s->tracker.definition = &scorpion_tracker_def;
  object->handlers.update = scorpion_update_hunt;
}

void scorpion_destroy(GameObject* object) {
  obj_type_destroy(object, &use_count);
  // Tested after obj_type_destroy has updated the count, so the matrix lasts as long as any record
  // that may move with it.
  if (use_count == 0 && previous_frame) previous_frame = ZtMatrixDestroy(previous_frame), previous_frame = nullptr;
}

void scorpion_killed(GameObject* object) {
  monster_killed(object, as_scorpion(object)->state, kSoundScream, scorpion_net_send);
}

void scorpion_pool_init(GameObject* object) {
  if (use_count == 0 && !previous_frame) previous_frame = ZtMatrixCreate();
  obj_type_pool_init(object, &use_count,
                     {scorpion_set_mode, scorpion_set_state, scorpion_update_hunt, scorpion_reset, scorpion_destroy,
                      scorpion_killed, scorpion_pre_render, nullptr});
  as_scorpion(object)->tracker.definition = &scorpion_tracker_def;
}

// The order is fixed: monster fields, then the target when bit 1 or 32 is set, then the trailer.
// scorpion_message_read must take them in the same order and under the same bits.
void scorpion_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
                       uint32_t state_flags, uint32_t field_mask) {
  Scorpion* s = as_scorpion(object);
  ObjMessage m;
  obj_message_begin(&m, kNetScorpion, object, kind, state_flags, field_mask);
  monster_fields_put(&m, field_mask, {s->state, s->behaviour, s->goal, s->lure, &s->walk});
  if ((field_mask & 1) || (field_mask & 32)) obj_message_put_ref(&m, s->tracker.target);
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received scorpion message, read and checked.
struct ScorpionMessage {
  WalkerMessage head;  // its reference is the lure
  ObjMessageRef target;
  ObjTrailer trailer;
};

// Reads into the message only; the record is const here and is changed in scorpion_message_apply.
void scorpion_message_read(ObjReader* r, const Scorpion* s, int32_t kind, ScorpionMessage* m) {
  const uint32_t mask = obj_message_get32(r);
  walker_message_get(r, mask, s->walk, &m->head);
  if ((mask & 1) || (mask & 32)) m->target = obj_message_get_ref(r);
  m->trailer = obj_message_get_trailer(r, kind);
}

void scorpion_message_apply(Scorpion* s, const ScorpionMessage& m) {
  walker_message_apply(m.head, &s->state, &s->behaviour, &s->goal, &s->lure, &s->walk);
  if ((m.head.mask & 1) || (m.head.mask & 32)) target_tracker_target_set(&s->tracker, obj_message_ref(m.target));
  obj_message_trailer_apply(s, m.trailer);
}

}  // namespace

void scorpion_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Scorpion*>(obj_from_index(kTypeScorpion, index)),
                      scorpion_message_read, scorpion_message_apply);
}

// One sequence of calls serves both saving and loading, so their order is the save format.
int32_t scorpion_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Scorpion* s = as_scorpion(object);
  obj_links_serialize(object, file, writing);
  ObjSave v{file, writing, true};
  obj_save_i32(&v, &s->behaviour);
  obj_save_i32(&v, &s->state);
  obj_save_f32(&v, &s->anim_frame);
  obj_save_ref(&v, &s->lure);
  obj_save_vector(&v, &s->goal);
  obj_save_i32(&v, &s->strength);
  obj_save_i32(&v, &s->reserved);
  city_walk_serialize(&s->walk, file, writing);
  obj_save_i32(&v, &s->turning);
  // Tracker data exists in the file only for an active record, so the state must already have been
  // read when loading reaches this test.
  if (s->state != 0) {
    s->tracker.definition = &scorpion_tracker_def;
    target_tracker_serialize(&s->tracker, file, writing);
  }
  obj_save_i32(&v, &s->strike);
  obj_save_i32(&v, &s->side);
  // Loaded numbers are made usable: a frame that is not finite or lies outside 0 to 26 restarts at
  // 0, and bad goal coordinates become 0. The update handler is not stored, so it is chosen again
  // from the behaviour.
  if (!writing) {
    s->anim_frame = finite_or_zero(s->anim_frame);
    if (s->anim_frame < 0.0f || s->anim_frame >= static_cast<float>(kFrames)) s->anim_frame = 0.0f;
    s->goal = {finite_or_zero(s->goal.x), finite_or_zero(s->goal.y), finite_or_zero(s->goal.z)};
    int32_t mode = s->behaviour;
    object->handlers.update = mode == 0   ? scorpion_update_hunt
                              : mode == 1 ? scorpion_update_attracted
                              : mode == 2 ? scorpion_update_repelled
                                          : obj_handler_none;
  }
  return 1;
}
