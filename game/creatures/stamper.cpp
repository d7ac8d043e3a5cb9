// The stamping monsters' engine.
#include "game/creatures/stamper.h"

#include <cmath>

#include "game/core/collision.h"
#include "game/core/damage.h"
#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/core/random.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/core/world_math.h"
#include "game/net/net_state.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "zt/core/matrix.h"

using namespace world_math;

namespace {

constexpr int32_t kSoundDeath = 32;
constexpr int32_t kSoundRoar = 41;
const int32_t kSounds[] = {kSoundDeath, kSoundRoar, -1};
const char* const kSoundNames[] = {"monster1.sb", "roar1.sb"};
constexpr float kStampTime = 50.0f;
constexpr float kReach = 0.2f;

// Both kinds share this count and the one saved-frame matrix below. stamper_pool_init creates the
// matrix while the count is zero, and stamper_destroy frees it once the count is back at zero.
int32_t use_count = 0;
ZtMatrix* previous_frame = nullptr;

Stamper* as_stamper(GameObject* o) { return static_cast<Stamper*>(o); }

void send(GameObject* o, int32_t kind, uint32_t flags, uint32_t mask, int32_t a1 = 0, int32_t a2 = 0) {
  // Only the host of a net game sends, so the shared mode and state code can call this on any
  // machine without a check of its own.
  if (session.net_game && session.host) stamper_net_send(o, kind, a1, a2, flags, mask);
}

void send_walk(GameObject* o) { send(o, 0, 0, kCityWalkBlockBit); }

// The step counter: the clock plus a per-record term that keeps a herd out of step.
int32_t step_counter(GameObject* o) { return game_floor(game_clock.clock) + obj_pool_index(o) * 11 / 8; }

void mammoth_load_set(int32_t, int32_t load) {
  if (load) monster_set_load(&mammoth_set, nullptr);
  else monster_set_free(&mammoth_set);
}

void triceratops_load_set(int32_t, int32_t load) {
  if (load) monster_set_load(&triceratops_set, nullptr);
  else monster_set_free(&triceratops_set);
}

void random_point(Stamper* s) { s->goal = ground_random_point(s, 4.0f, 0.5f, 0.0f); }

// Squared ground distance: height is ignored and the delta is not wrapped, unlike the one used for
// movement. Limits compared with it must be squared too.
float plain_d2(const GameObject* a, const GameObject* b) {
  float dx = a->frame->pos[0] - b->frame->pos[0], dz = a->frame->pos[2] - b->frame->pos[2];
  return dx * dx + dz * dz;
}

// Walk or head for the goal; reaching the goal point (not walking) gives
// true.
bool walk_or_move(Stamper* s, int32_t c) {
  // On a city walk the steering target is the current node, not the goal. The result is false
  // there, so a stamp can start only once the walk has ended.
  if (s->walk.city) {
    stamper_move_toward(s, city_node_position(s->walk.node), c);
    monster_walk_step(s, &s->walk, &s->goal, send_walk);
    return false;
  }
  bool reached = stamper_move_toward(s, s->goal, c);
  if (!reached) monster_walk_step(s, &s->walk, &s->goal, send_walk);
  return reached;
}

// The approach shared by the hunt and the trample: reaching the goal starts
// a stamp.
void approach(Stamper* s, int32_t c) {
  // The goal is refreshed from the prey on every call, so moving prey is followed. Without prey
  // the goal set earlier, such as a random point, stays in force.
  if (s->prey) s->goal = position_of(s->prey);
  if (walk_or_move(s, c) && obj_decides()) {
    s->timer = beast_clock() + kStampTime;
    stamper_set_state(s, 3);
  }
}

void pause_step(Stamper* s) {
  const StamperKind* k = stamper_kind(s);
  if ((k->tramples || obj_decides()) && s->timer < beast_clock()) stamper_set_state(s, 1);
}

// The stamp's frame for this update; true when the last is shown.
bool stamp_frame(Stamper* s, int32_t c) {
  const StamperKind* k = stamper_kind(s);
  // The frame comes from the running step counter, not from the moment the stamp began, so a stamp
  // can open on any of its frames. With first frame 8 and 3 frames, a counter of 9 shows 8, 10
  // shows 9, and 11 shows 10, the last.
  s->anim_frame = k->stamp_first + c % k->stamp_count;
  return s->anim_frame == k->stamp_first + k->stamp_count - 1;
}

void install(GameObject* o, int32_t mode) {
  const StamperKind* k = stamper_kind(o);
  // A mode outside the kind's table gets the empty handler. This matters after a load, where the
  // mode comes from the file, and it keeps the unused null entry of a three-mode kind from being
  // installed.
  o->handlers.update = mode >= 0 && mode < k->modes ? k->updates[mode] : obj_handler_none;
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

ZtVector forward_of(const GameObject* o) { return {o->frame->at[0], o->frame->at[1], o->frame->at[2]}; }

// The mode numbers of the lure modes.
int32_t attract_mode(const StamperKind* k) { return k->tramples ? 2 : 1; }

}  // namespace

MonsterSet mammoth_set = {{}, nullptr, 11, 199, {}, kSounds, kSoundNames};
MonsterSet triceratops_set = {{}, nullptr, 20, 106, {}, kSounds, kSoundNames};

// A handler's place in the table is its mode number: here 0 hunts, 1 tramples, 2 is attracted and
// 3 repelled. The triceratops has no trample, so its lure modes are 1 and 2. attract_mode must
// agree with both tables.
const StamperKind mammoth_kind = {
    kTypeMammoth, kNetMammoth, kGeometryMammoths, &mammoth_set, 11, 8, 8, 3, 0.02f, 500.0f, 300, true,
    {stamper_update_hunt, stamper_update_trample, stamper_update_attracted, stamper_update_repelled}, 4};
const StamperKind triceratops_kind = {
    kTypeTriceratops, kNetTriceratops, kGeometryTriceratops, &triceratops_set, 20, 10, 10, 10, 0.01f, 400.0f, 200, false,
    {stamper_update_hunt, stamper_update_attracted, stamper_update_repelled, nullptr}, 3};

// By the pool the record lies in (its type bit is written by the reset).
const StamperKind* stamper_kind(const GameObject* o) {
  const auto* p = reinterpret_cast<const char*>(o);
  // Compares addresses rather than the type bit, so it already works inside stamper_reset, which
  // needs the kind to write that bit. A record outside the triceratops pool counts as a mammoth,
  // so pass only records of these two pools.
  bool tricer = p >= reinterpret_cast<const char*>(triceratops_pool) &&
                p < reinterpret_cast<const char*>(triceratops_pool + kTriceratopsPoolSize);
  return tricer ? &triceratops_kind : &mammoth_kind;
}

int32_t stamper_geometry_load(const StamperKind* k, uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(k->geometry, wanted1, wanted2, load,
                            k->tramples ? mammoth_load_set : triceratops_load_set);
}

int32_t stamper_pre_render(GameObject* o, int32_t) {
  const StamperKind* k = stamper_kind(o);
  if (!monster_model_shown(o)) return 0;
  // The reset may pick a start frame up to 11, which can lie past the kind's last frame. The
  // remainder folds it back: with 11 frames shown, 11 becomes 0.
  int32_t f = as_stamper(o)->anim_frame % k->shown;
  anim_frame_show(o, k->set->anim, k->set->frames, k->set->vertices, f);
  return 1;
}

GameObject* stamper_pick_player(GameObject* o) {
  Stamper* s = as_stamper(o);
  // Only the deciding machine chooses and draws a random number. The others keep the prey they
  // already have.
  if (!obj_decides()) return s->prey;
  const StamperKind* k = stamper_kind(o);
  // At least one player slot is searched, even when the session counts none, and the remainder
  // below never divides by zero.
  int32_t n = session.player_count < 1 ? 1 : session.player_count;
  uint32_t r = static_cast<uint32_t>(random_next());
  if (k->tramples) {
    // A squared limit, so players beyond about 90.5 units are not chosen. If none is nearer, the
    // earlier prey stays, since this branch does not clear it.
    float best = 8192.0f;
    for (int32_t i = 0; i < n; ++i) {
      PlayerCraft* p = &player_pool[(r + static_cast<uint32_t>(i)) % static_cast<uint32_t>(n)];
      if (p->state == 0) continue;
      float d2 = plain_d2(p, o);
      if (d2 < best) best = d2, s->prey = p;
    }
  } else {
    s->prey = nullptr;
    // Takes the first player in play, counting from a random slot, whatever the distance. With 4
    // players and a draw of 6 the order is 2, 3, 0, 1.
    for (int32_t i = 0; i < n && !s->prey; ++i) {
      PlayerCraft* p = &player_pool[(r + static_cast<uint32_t>(i)) % static_cast<uint32_t>(n)];
      if (p->state != 0) s->prey = p;
    }
  }
  if (!s->prey) random_point(s);
  send(o, 0, kStateFrame, 4 + 8);
  return s->prey;
}

GameObject* stamper_pick_human(GameObject* o) {
  Stamper* s = as_stamper(o);
  if (!obj_decides()) return s->prey;
  uint32_t r = static_cast<uint32_t>(random_next());
  float best = 8192.0f;
  GameObject* found = nullptr;
  for (int32_t i = 0; i < kHumanPoolSize; ++i) {
    Human* h = &human_pool[(r + static_cast<uint32_t>(i)) % kHumanPoolSize];
    if (h->sub_state != 16) continue;
    float d2 = plain_d2(h, o);
    if (d2 < best) best = d2, found = h;
  }
  // Earlier prey is replaced only when a human was found within the limit. A random goal is drawn
  // only when there is still no prey at all.
  if (found) s->prey = found;
  if (!s->prey) random_point(s);
  send(o, 0, kStateFrame, 4 + 8);
  return s->prey;
}

void stamper_set_mode(GameObject* o, int32_t mode, int32_t argument) {
  Stamper* s = as_stamper(o);
  const StamperKind* k = stamper_kind(o);
  obj_event(o, kObjEventSetMode, mode, argument);
  int32_t attract = attract_mode(k);
  bool lure_mode = mode == attract || mode == attract + 1;
  // The message leaves before the record changes, so the new mode and state travel as its
  // arguments while the record's own fields still hold the old values.
  if (lure_mode)
    send(o, 2, kStateFrame, 8, argument, mode);
  else
    send(o, 2, 0, 0, argument, mode);
  // An ordinary mode starts without prey, and its update picks again. For a lure mode the caller
  // must have stored the lure in prey beforehand, because the goal is worked out from it here,
  // once.
  if (!lure_mode && mode >= 0 && mode < k->modes) {
    s->prey = nullptr;
  } else if (mode == attract && s->prey) {
    s->goal = position_of(s->prey);
    ground_probe(&s->goal);
  } else if (mode == attract + 1 && s->prey) {
    s->goal = ground_flee_point(o, position_of(s->prey));
  }
  install(o, mode);
  s->behaviour = mode;
  // The argument is the state to enter. It is applied only on the deciding machine, after the new
  // mode and its handler are in place.
  if (obj_decides()) stamper_set_state(o, argument);
}

void stamper_set_state(GameObject* o, int32_t state) {
  Stamper* s = as_stamper(o);
  const StamperKind* k = stamper_kind(o);
  send(o, 1, 0, 4 + 8, state);
  int32_t old = s->state;
  // Leaving state 0 is the creature's entry into the level. The goal must already hold the place
  // to appear; a copy of it is scattered, so the goal itself stays unchanged. Any old walk, turn
  // or carrier is dropped.
  if (old == 0 && state != 0) {
    ZtVector p = s->goal;
    world_scatter_position(&p, s->goal.y);
    ZtMatrixTranslate(o->frame, p.x, p.y, p.z, kZtCombineReplace);
    s->walk.city = nullptr;
    s->turning = 0;
    o->carrier = nullptr;
    ++mission.active_enemies;
    send(o, 0, kStatePosition, k->tramples ? 4 : 0);
  }
  s->state = state;
  obj_state_entered(o, state);
  if (state == 0) {
    // The enemy count rises only on a change from 0 and falls only on a change to 0, so entering
    // the same state twice does not count the creature twice.
    if (old != 0) --mission.active_enemies;
    if (o->cell) cell_unlink_object(o->cell, o);
    return;
  }
  o->models = &k->set->models;
  s->phase = 0;
  if (state == 1) s->timer = beast_clock() + static_cast<float>(random_next() & 0x7F);
  // A pause lasts 10 units of the beast clock; pause_step then returns the creature to state 1.
  if (state == 2) s->timer = beast_clock() + 10.0f;
}

int32_t stamper_move_toward(GameObject* o, const ZtVector& point, int32_t c) {
  Stamper* s = as_stamper(o);
  const StamperKind* k = stamper_kind(o);
  ZtMatrix* m = o->frame;
  // Must be saved before the move, since the collision response below is given this earlier frame.
  // The buffer is shared by all stampers and holds good only within this call.
  if (previous_frame) ZtMatrixCopy(m, previous_frame);
  ZtVector here = position_of(o);
  if (rand_unit() < 0.01f && session.sound_on) sound_event_play(kSoundRoar, 32, &here);
  // The turning flag here is the one worked out by the previous call. The direction and distance
  // to the point are measured after this move.
  obj_move_collide(o, s->turning == 0, 0);
  ZtVector d = wrapped_delta(point, position_of(o));
  float dist = std::sqrt(dot(d, d));
  ZtVectorNormalizeSelf(&d);
  bool reached = dist < kReach;
  bool walking = s->walk.city != nullptr;
  float fx = m->at[0], fz = m->at[2];
  // True when the heading is more than about 26 degrees off the node, that is, when the cosine is
  // under 0.9. Heading (1, 0) with the node toward (0.8, 0.6) gives 0.8, so it turns. Multiplying
  // by the lengths avoids a division by zero.
  s->turning = walking && (fx * d.x + fz * d.z < 0.9f * std::sqrt((fx * fx + fz * fz) * (d.x * d.x + d.z * d.z)));
  // Share of the gap between heading and target closed in this update. At the reset's rate of 0.05
  // and a dt of 1 it is 0.05, or 0.2 while turning. The cap at 1 stops a long frame from swinging
  // past the target.
  float t = o->turn_rate * game_clock.dt * (s->turning ? 4.0f : 1.0f);
  if (t > 1.0f) t = 1.0f;
  ZtVector f = forward_of(o);
  f = add(f, scale(sub(d, f), t));
  ZtVectorNormalizeSelf(&f);
  ZtVector up{0.0f, 1.0f, 0.0f};
  ZtVector right = cross(up, f);
  up = cross(f, right);
  m->right[0] = right.x, m->right[1] = right.y, m->right[2] = right.z;
  m->up[0] = up.x, m->up[1] = up.y, m->up[2] = up.z;
  m->at[0] = f.x, m->at[1] = f.y, m->at[2] = f.z;
  // On a city walk only players are looked for; off it a wider set of types counts.
  GameObject* hit = obj_find_collision(o, walking ? kTypePlayer : 0x1391u);
  if (hit) {
    // Turning aside from a structure changes the heading, so that the creature does not keep
    // pushing straight at it.
    if (hit->type & kTypeStructures) ZtMatrixRotate(m, 0.0f, 1.0f, 0.0f, 10.0f, kZtCombinePreConcat);
    obj_collision_respond(o, hit, monster_contact_points, 4, previous_frame);
  }
  // The walking pose is held while it turns.
  if (!s->turning) s->anim_frame = k->walk_frames == 8 ? (c & 7) : c % k->walk_frames;
  ground_settle(o);
  return reached ? 1 : 0;
}

void stamper_update_hunt(GameObject* o) {
  Stamper* s = as_stamper(o);
  const StamperKind* k = stamper_kind(o);
  if (s->state == 0) return;
  int32_t c = step_counter(o);
  // The kind that does not trample turns on a player who attacked it, even during a pause or a
  // stamp. Clearing the attacker makes each attack count once.
  if (!k->tramples && obj_decides() && o->attacker && o->attacker->type == kTypePlayer) {
    s->prey = o->attacker;
    o->attacker = nullptr;
    send(o, 0, 0, 8);
  }
  if (s->state == 1) {
    if (obj_decides()) {
      if (s->prey && obj_state(s->prey) == 0) s->prey = nullptr;
      if (k->tramples) {
        // A trampler looks for a nearer human on every update and settles for a player only when
        // it has no prey. The other kind keeps its prey until that prey's state is 0.
        stamper_pick_human(o);
        if (!s->prey) stamper_pick_player(o);
        if (s->prey && s->prey->type == kTypeHuman) {
          // The mode change clears the prey, so the trample update picks its human afresh.
          // Returning at once keeps the rest of the hunt from running in the new mode.
          stamper_set_mode(o, 1, 1);
          return;
        }
      } else if (!s->prey) {
        stamper_pick_player(o);
      }
    }
    approach(s, c);
  } else if (s->state == 2) {
    pause_step(s);
  } else if (s->state == 3) {
    bool last = stamp_frame(s, c);
    if (s->prey && s->prey->type == kTypePlayer) {
      PlayerCraft* p = static_cast<PlayerCraft*>(s->prey);
      // The push is added on every update of the stamp, on every machine, so a longer stamp moves
      // the craft more.
      p->velocity = add(p->velocity, scale(forward_of(o), o->speed));
    }
    if (last && obj_decides()) stamper_set_state(o, 1);
  }
  if (s->state >= 1 && s->state <= 3) combat_hold(o, s->prey);
}

void stamper_update_trample(GameObject* o) {
  Stamper* s = as_stamper(o);
  if (s->state == 0) return;
  int32_t c = step_counter(o);
  if (s->state == 1) {
    if (obj_decides()) {
      if (s->prey && (s->prey->type != kTypeHuman || static_cast<Human*>(s->prey)->sub_state != 16))
        s->prey = nullptr;
      if (!s->prey) stamper_pick_human(o);
      // The pick can come back empty, in which case the creature returns to hunting in state 1.
      if (!s->prey || s->prey->type != kTypeHuman) {
        s->prey = nullptr;
        stamper_set_mode(o, 0, 1);
        return;
      }
    }
    approach(s, c);
  } else if (s->state == 2) {
    pause_step(s);
  } else if (s->state == 3) {
    if (stamp_frame(s, c) && obj_decides()) {
      GameObject* h = s->prey;
      // The kill falls on the stamp's last frame and only on the deciding machine. Prey is cleared
      // afterwards so that the next update looks for another human.
      if (h && h->handlers.killed) h->handlers.killed(h);
      s->prey = nullptr;
      stamper_set_state(o, 1);
    }
  }
}

void stamper_update_attracted(GameObject* o) {
  Stamper* s = as_stamper(o);
  if (s->state == 0) return;
  if (s->state == 2) return pause_step(s);
  if (s->state != 1) return;
  if (obj_decides() && !lure_live(s->prey, kCollectableAtron)) {
    s->prey = nullptr;
    stamper_set_mode(o, 0, 1);
    return;
  }
  // Arrival is ignored: the creature stays in this mode until the lure is no longer live.
  walk_or_move(s, step_counter(o));
}

void stamper_update_repelled(GameObject* o) {
  Stamper* s = as_stamper(o);
  if (s->state == 0) return;
  if (s->state == 2) return pause_step(s);
  if (s->state != 1) return;
  if (obj_decides() && !lure_live(s->prey, kCollectableRtron)) {
    s->prey = nullptr;
    stamper_set_mode(o, 0, 1);
    return;
  }
  bool reached = walk_or_move(s, step_counter(o));
  if (!s->prey || !obj_decides()) return;
  ZtVector d = wrapped_delta(position_of(s->prey), position_of(o));
  // 225 is 15 units squared. A lure offset of (12, 0, 9) gives exactly 225 and the creature keeps
  // fleeing; (12, 0, 10) gives 244 and it goes back to hunting.
  if (dot(d, d) > 225.0f)
    stamper_set_mode(o, 0, 1);
  else if (reached || dot(forward_of(o), d) >= 0.0f)
    stamper_set_state(o, 1);
}

void stamper_reset(GameObject* o) {
  Stamper* s = as_stamper(o);
  const StamperKind* k = stamper_kind(o);
  obj_type_reset(o, k->type);
  o->speed = k->speed;
  o->turn_rate = 0.05f;
  o->radius = 0.2f;
  o->mass = k->mass;
  o->models = &k->set->models;
  o->debris = k->set->lists;
  obj_centre_from_model(o);
  o->score_value = k->score;
  s->behaviour = 0;
  // Written directly rather than through stamper_set_state, so a reset sends no state message and
  // leaves the enemy count alone.
  s->state = 0;
  s->anim_frame = random_next() % 12;
  s->phase = 0;
  s->strength = 300;
  s->timer = 0.0f;
  o->handlers.update = k->updates[0];
}

void stamper_destroy(GameObject* o) {
  obj_type_destroy(o, &use_count);
  if (use_count == 0 && previous_frame) {
    ZtMatrixDestroy(previous_frame);
    previous_frame = nullptr;
  }
}

void stamper_killed(GameObject* o) { monster_killed(o, as_stamper(o)->state, kSoundDeath, stamper_net_send); }

void stamper_pool_init(GameObject* o) {
  if (use_count == 0 && !previous_frame) previous_frame = ZtMatrixCreate();
  obj_type_pool_init(o, &use_count, kStamperHandlers);
}

void stamper_net_send(GameObject* o, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
                      uint32_t field_mask) {
  Stamper* s = as_stamper(o);
  ObjMessage m;
  obj_message_begin(&m, stamper_kind(o)->message_type, o, kind, state_flags, field_mask);
  monster_fields_put(&m, field_mask, {s->state, s->behaviour, s->goal, s->prey, &s->walk});
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received mammoth or triceratops message, read and checked.
struct StamperMessage {
  WalkerMessage head;
  ObjTrailer trailer;
};

// Fills the message and leaves the record untouched, as the const pointer shows;
// stamper_message_apply does the writing. The fields are read before the trailer, in the order
// stamper_net_send puts them.
void stamper_message_read(ObjReader* r, const Stamper* s, int32_t kind, StamperMessage* m) {
  walker_message_get(r, obj_message_get32(r), s->walk, &m->head);
  m->trailer = obj_message_get_trailer(r, kind);
}

void stamper_message_apply(Stamper* s, const StamperMessage& m) {
  walker_message_apply(m.head, &s->state, &s->behaviour, &s->goal, &s->prey, &s->walk);
  obj_message_trailer_apply(s, m.trailer);
}

}  // namespace

void stamper_net_recv(uint32_t type, const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, as_stamper(obj_from_index(type, index)), stamper_message_read, stamper_message_apply);
}

int32_t stamper_serialize(GameObject* o, ZtStream* file, int32_t writing) {
  Stamper* s = as_stamper(o);
  obj_links_serialize(o, file, writing);
  // The same calls serve saving and loading, so their order is the file layout. Moving, adding or
  // removing one makes existing saves unreadable.
  ObjSave v{file, writing, true};
  obj_save_i32(&v, &s->behaviour);
  obj_save_i32(&v, &s->state);
  obj_save_i32(&v, &s->anim_frame);
  obj_save_i32(&v, &s->phase);
  obj_save_vector(&v, &s->goal);
  obj_save_i32(&v, &s->strength);
  obj_save_ref(&v, &s->prey);
  city_walk_serialize(&s->walk, file, writing);
  obj_save_f32(&v, &s->timer);
  obj_save_i32(&v, &s->turning);
  if (!writing) {
    const StamperKind* k = stamper_kind(o);
    // The frames the type itself writes: its animation's, and 0..11 from the reset.
    int32_t limit = k->shown > 12 ? k->shown : 12;
    if (s->anim_frame < 0 || s->anim_frame >= limit) s->anim_frame = 0;
    s->goal = {finite_or_zero(s->goal.x), finite_or_zero(s->goal.y), finite_or_zero(s->goal.z)};
    s->timer = finite_or_zero(s->timer);
    // The update handler is not among the saved fields, so it is rebuilt from the loaded mode.
    install(o, s->behaviour);
  }
  return 0;
}
