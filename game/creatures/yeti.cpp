// Yeti: a ground monster that throws missiles.
#include "game/creatures/yeti.h"

#include <cmath>

#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/core/random.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/core/world_math.h"
#include "game/creatures/vehicle.h"
#include "game/net/net_state.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/type_frame.h"
#include "zt/core/clump.h"
#include "zt/core/matrix.h"

using namespace world_math;

// Runs a ground monster as a frame-driven state machine, from spawning to network messages and
// saving. Each update checks the prey or lure, advances the animation, moves only in stretches
// that allow it, then settles on the ground. The animation drives the rest: when a stretch ends,
// its event fires (a missile gained or thrown) and the next state is chosen, by yeti_decide_hook
// if set, else by yeti_next_state. Behaviour 0 hunts, 1 follows a lure and 2 flees one; entering a
// state also picks the goal for that behaviour. Choices are made only where obj_decides() holds,
// and the host of a net game sends them out.
int32_t (*yeti_decide_hook)(GameObject* yeti) = nullptr;

namespace {

constexpr int32_t kSoundRoar = 41;
constexpr int32_t kSoundScream = 42;
const int32_t kSounds[] = {kSoundRoar, kSoundScream, -1};
const char* const kSoundNames[] = {"roar1.sb", "scream3.sb"};
// Every stretch ends at or before 42, so a valid anim_frame is at least 0 and below this.
// Rendering, received messages and loaded saves all rely on that range.
constexpr int32_t kFrames = 42;

// A run of animation frames, first included and end excluded. Rate scales the clock step: negative
// plays backwards, 0 holds the frame. Frame 0 belongs to no stretch; it is the lead-in that each
// new state starts from.
struct Stretch {
  float first, end;
  bool moves;
  float rate;
};
// By state.
constexpr Stretch kStretch[kYetiRoll + 1] = {
    {-1.0f, -1.0f, false, 1.0f}, {24.0f, 37.0f, true, 1.0f},  {1.0f, 7.0f, false, 1.0f},
    {7.0f, 15.0f, false, 1.0f},  {15.0f, 24.0f, false, 1.0f}, {37.0f, 42.0f, true, 1.0f},
    {24.0f, 37.0f, true, 1.0f},  {1.0f, 7.0f, false, -1.0f},  {37.0f, 42.0f, true, -1.0f},
    {37.0f, 42.0f, true, 0.0f},
};
constexpr float kTwoPi = 6.2831853f;
constexpr uint32_t kPreyMask = kTypePlayer | kTypeHuman | kTypeVehicle;

int32_t use_count = 0;
ZtMatrix* previous_frame = nullptr;
ZtMatrix* roll_matrix = nullptr;
// Shared by visit calls, so it must be set to the search limit before each walk of the pools; it
// then shrinks with every nearer candidate.
float best_d2 = 0.0f;  // of the prey search under way

Yeti* as_yeti(GameObject* o) { return static_cast<Yeti*>(o); }

// A state outside the table gets the free entry, which never moves and whose empty range contains
// no frame.
const Stretch& stretch(int32_t s) { return kStretch[s >= kYetiFree && s <= kYetiRoll ? s : kYetiFree]; }

void send(GameObject* o, int32_t kind, uint32_t flags, uint32_t mask, int32_t a1 = 0, int32_t a2 = 0) {
  if (session.net_game && session.host) yeti_net_send(o, kind, a1, a2, flags, mask);
}

void send_walk(GameObject* o) { send(o, 0, 0, kCityWalkBlockBit); }

void load_missile() { model_table_load(data_stream, &yeti_missile_models); }

void load_set(int32_t, int32_t load) {
  if (load) {
    monster_set_load(&yeti_set, load_missile);
  } else {
    model_table_free(&yeti_missile_models);
    monster_set_free(&yeti_set);
  }
}

void random_goal(Yeti* y) { y->goal = ground_random_point(y, 1.5f * 1.414f, 0.2f, 1.0f); }

// On a city walk the target is the current node, not the goal, so the caller's large walking_dist
// is returned instead. This keeps tests for reaching the goal from passing at every node.
float move(Yeti* y, float walking_dist) {
  if (y->walk.city) {
    monster_move_toward(y, city_node_position(y->walk.node), &y->walk, &y->turning, previous_frame, 0x1391);
    return walking_dist;
  }
  return monster_move_toward(y, y->goal, &y->walk, &y->turning, previous_frame, 0x1391);
}

// The lead-in counts as standing: a yeti starts to travel only once its frame has reached the
// stretch itself.
bool moving(const Yeti* y) { return stretch(y->state).moves && game_floor(y->anim_frame) != 0; }

void settle(Yeti* y) {
  ground_settle(y);
  monster_walk_step(y, &y->walk, &y->goal, send_walk);
}

int32_t visit(GameObject* candidate, void* user) {
  GameObject* yeti = static_cast<GameObject*>(user);
  float d2;
  if (yeti_target_test(yeti, candidate, &d2, best_d2)) {
    best_d2 = d2;
    as_yeti(yeti)->prey = candidate;
  }
  return 1;
}

// A machine that does not decide gets client_value back, normally the state it is already in, so
// it keeps cycling there until a message changes it.
int32_t decide(GameObject* o, int32_t client_value) {
  if (!obj_decides()) return client_value;
  return yeti_decide_hook ? yeti_decide_hook(o) : yeti_next_state(o);
}

// Behaviours outside 0 to 2 get a handler that is not one of the yeti updates. Loading uses this
// too, because the save holds the behaviour number and not the handler.
void install(GameObject* object, int32_t mode) {
  object->handlers.update = mode == 0   ? yeti_update_hunt
                            : mode == 1 ? yeti_update_attracted
                            : mode == 2 ? yeti_update_repelled
                                        : obj_handler_none;
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

ZtVector forward_of(const GameObject* o) { return {o->frame->at[0], o->frame->at[1], o->frame->at[2]}; }

}  // namespace

MonsterSet yeti_set = {{}, nullptr, kFrames, 93, {}, kSounds, kSoundNames};

int32_t yeti_pre_render(GameObject* object, int32_t) {
  Yeti* y = as_yeti(object);
  int32_t frame = game_floor(y->anim_frame);
  if (!monster_model_shown(object)) return 0;
  anim_frame_show(object, yeti_set.anim, kFrames, yeti_set.vertices, frame);
  // Frame 41 is the curled pose held while rolling, so the turn is applied to the model here and
  // not through animation frames.
  if (frame == 41 && y->roll_angle != 0.0f && roll_matrix && object->lod >= 0 && object->lod <= 2 &&
      object->models && object->models->clumps[object->lod]) {
    ZtClump* clump = object->models->clumps[object->lod];
    float c = std::cos(y->roll_angle), s = std::sin(y->roll_angle);
    // Both transforms are pre-concatenated, so the later one acts first on the model: shift by (0,
    // -0.05, -0.02), turn about x, shift back. The ball thus spins about (0, 0.05, 0.02) and not
    // about the model's origin.
    const float e[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0.05f, 0.02f, 1};
    ZtMatrixSetElements(roll_matrix, e);
    ZtClumpTransform(clump, roll_matrix, kZtCombinePreConcat);
    ZtMatrixTranslate(roll_matrix, 0.0f, -0.05f, -0.02f, kZtCombineReplace);
    ZtClumpTransform(clump, roll_matrix, kZtCombinePreConcat);
  }
  return 1;
}

GameObject* yeti_free_slot() {
  return obj_type_first_free(yeti_pool, sizeof(Yeti), 0, kYetiPoolSize, kStateWordSecond);
}

int32_t yeti_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryYetis, wanted1, wanted2, load, load_set);
}

// Writes distance_sq only when the candidate's type and state allow it to be prey, so callers must
// not read it after an early 0. The limit is a squared distance and is itself excluded.
int32_t yeti_target_test(GameObject* yeti, GameObject* candidate, float* distance_sq, float maximum) {
  if (!candidate) return 0;
  switch (candidate->type) {
    case kTypePlayer: {
      int32_t st = static_cast<PlayerCraft*>(candidate)->state;
      if (st == 0 || st == 5) return 0;
      break;
    }
    case kTypeHuman: {
      const Human* h = static_cast<const Human*>(candidate);
      switch (h->sub_state) {
        case 0: case 4: case 6: case 10: case 11: case 13: case 16: return 0;
        default: break;
      }
      if (h->behaviour == 8) return 0;
      break;
    }
    case kTypeVehicle:
      if (static_cast<Vehicle*>(candidate)->state == 0) return 0;
      break;
    default:
      return 0;
  }
  ZtVector d = wrapped_delta(position_of(candidate), position_of(yeti));
  *distance_sq = dot(d, d);
  return *distance_sq < maximum ? 1 : 0;
}

void yeti_choose_target(GameObject* object, int32_t changed) {
  Yeti* y = as_yeti(object);
  float now = beast_clock();
  if (obj_decides()) {
    float d2;
    // Prey is dropped 180 clock units after it was chosen, or at 20 units' distance (400 squared).
    // The search below runs in the same call, so the same prey may be taken again if it is still
    // the nearest.
    if (y->prey && (now - y->last_hit_time > 180.0f || !yeti_target_test(object, y->prey, &d2, 400.0f))) {
      y->prey = nullptr;
      random_goal(y);
      changed = 1;
    }
    if (!y->prey) {
      best_d2 = 400.0f;
      obj_pools_walk(kPreyMask, visit, object);
      if (y->prey) {
        y->last_hit_time = now;
        changed = 1;
      }
    }
    if (changed) send(object, 0, kStateFrame, kYetiFieldGoal | kYetiFieldPrey);
  }
  // Runs on every machine, so clients follow the prey's position without a message for each step.
  if (y->prey && !(y->next_chase_time > now)) {
    y->goal = position_of(y->prey);
    if (y->prey->type == kTypeHuman) y->goal.y += 0.03f;
    ZtVector d = wrapped_delta(y->goal, position_of(object));
    // Within 0.15 of the prey (0.0225 squared) the yeti heads for a random point, and
    // next_chase_time keeps the goal off the prey for 18 clock units. The prey itself is kept.
    if (dot(d, d) < 0.0225f) {
      random_goal(y);
      send(object, 0, kStateFrame, kYetiFieldGoal);
      y->next_chase_time = now + 18.0f;
    }
  }
}

int32_t yeti_next_state(GameObject* object) {
  Yeti* y = as_yeti(object);
  if (y->behaviour == 1 || y->behaviour == 2) return kYetiWalk;
  // The forward vector points down by more than 30 degrees: the slope is steep enough to roll.
  if (object->frame->at[1] < -0.5f) return kYetiCurl;
  if (!y->prey) return kYetiWalk;
  ZtVector d = wrapped_delta(position_of(y->prey), position_of(object));
  // Positive only within about 2.24 units. Farther prey gives an even chance of standing or
  // walking.
  float r = 5.0f - dot(d, d);
  if (r <= 0.0f) return (random_next() & 1) == 0 ? kYetiStand : kYetiWalk;
  // The offset is not normalised, so this asks for prey more than 0.866 units ahead along the
  // forward axis.
  if (dot(forward_of(object), d) <= 0.866f) return kYetiWalk;
  if (y->ammo > 0) return kYetiThrow;
  // Nearer prey makes gathering likelier: at distance 1, r is 4 and the chance 0.9; at distance 2,
  // r is 1 and the chance 0.6.
  return rand_unit() < 0.5f + 0.1f * r ? kYetiGather : kYetiWalk;
}

// Called as a stretch ends, before the next state is chosen, so a missile just gathered already
// counts when yeti_next_state looks at ammo.
void yeti_anim_event(GameObject* object, int32_t ended) {
  Yeti* y = as_yeti(object);
  if (ended == kYetiGather) {
    ++y->ammo;
    return;
  }
  if (ended != kYetiThrow || !y->prey || y->ammo <= 0) return;
  GameObject* p = projectile_alloc(0, 20);
  // With no projectile slot free the throw is lost but the missile is kept, since ammo is lowered
  // only afterwards.
  if (!p) return;
  --y->ammo;
  Projectile* missile = static_cast<Projectile*>(p);
  missile->kind = 34;
  missile->hit_mask = kPreyMask;
  p->speed = 0.15f;
  missile->damage = 9;
  missile->life = 100.0f;
  missile->spin = 30.0f;
  missile->owner = object;
  const float offset[3] = {0.0f, 0.05f, 0.02f};
  obj_launch_aimed(p, object, y->prey, offset);
  if (obj_decides() && p->handlers.set_mode) p->handlers.set_mode(p, 0, 1);
}

// Advances the frame and changes state at the ends of stretches. The new frame is stored before
// yeti_set_state is called, because that function checks it against the new state's stretch.
void yeti_animate(GameObject* object) {
  Yeti* y = as_yeti(object);
  int32_t s = y->state;
  if (s < kYetiWalk || s > kYetiRoll) return;
  float a = y->anim_frame;
  int32_t i = game_floor(a);
  a += game_clock.dt * stretch(s).rate;
  int32_t s2 = s;
  if (i == 0 && a < 1.0f) {
    // Still in the lead-in from frame 0.
  } else {
    // Leaves the lead-in for the stretch: for walking, 1.1 becomes 24.1.
    if (i == 0) a += stretch(s).first - 1.0f;
    int32_t next = -1;
    switch (s) {
      case kYetiWalk:
        // The walk loops over frames 27 to 34, so 34.2 goes back to 27.2. Any other decision only
        // lets the stride run out to 37, where the next state is normally decided afresh.
        if (a >= 34.0f) {
          next = decide(object, kYetiWalk);
          if (next == kYetiWalk)
            while (a >= 34.0f) a -= 7.0f;
          else
            s2 = kYetiStrideOut;
        }
        break;
      case kYetiStand:
        if (a >= 7.0f) {
          // Reflects the frame so the stand plays backwards: 7.2 becomes 5.8.
          a = 13.0f - a;
          s2 = kYetiStandBack;
          if (a < 1.0f) a = 8.0f - a, s2 = kYetiStand;
        }
        break;
      case kYetiStandBack:
        // Back at the start, 0.8 becomes 7.2. That lies past the stand's end of 7, so the check
        // below ends the stretch in this same call and a new state is chosen.
        if (a < 1.0f) a = 8.0f - a, s2 = kYetiStand;
        break;
      case kYetiCurl:
        if (a < 41.0f) break;
        s2 = kYetiRoll;
        y->roll_angle = 0.0f;
        [[fallthrough]];
      case kYetiRoll:
        y->roll_angle += 0.63f * game_clock.dt;
        a = 41.0f;
        // Whole turns: the slope is looked at again only when a turn is done.
        if (y->roll_angle >= kTwoPi) {
          y->roll_angle -= kTwoPi;
          next = decide(object, kYetiCurl);
          if (next != kYetiCurl) s2 = kYetiUncurl;
        }
        break;
      case kYetiUncurl:
        // Uncurling ends below 37, which is mapped past 42 (36.8 becomes 42.2) so that the check
        // below ends the stretch and a new state is chosen.
        if (a < 37.0f) a = 79.0f - a, s2 = kYetiCurl;
        break;
      default:
        break;
    }
    if (a >= stretch(s2).end) {
      yeti_anim_event(object, s2);
      a -= stretch(s2).end;
      if (next == -1) next = decide(object, s2);
      s2 = next >= kYetiWalk && next <= kYetiRoll ? next : kYetiWalk;
      // A long step can overshoot the whole lead-in. 38.5 at the end of a stride leaves 1.5, which
      // becomes 24.5 if walking follows; the clamp keeps the frame inside the new stretch.
      if (a >= 1.0f) {
        a += stretch(s2).first - 1.0f;
        if (!(a < stretch(s2).end)) a = stretch(s2).end - 0.001f;
      }
    }
  }
  if (a < 0.0f || a >= 42.0f) a = 0.0f;
  y->anim_frame = a;
  if (s2 != s) yeti_set_state(object, s2);
}

// For behaviours 1 and 2 the caller must set prey to the lure first: it is sent here and used for
// the goal. The behaviour is stored before the state is set, since yeti_set_state picks the goal
// by it.
void yeti_set_mode(GameObject* object, int32_t mode, int32_t argument) {
  Yeti* y = as_yeti(object);
  obj_event(object, kObjEventSetMode, mode, argument);
  if (mode == 1 || mode == 2)
    send(object, 2, kStateFrame, kYetiFieldPrey, argument, mode);
  else
    send(object, 2, 0, 0, argument, mode);
  install(object, mode);
  y->behaviour = mode;
  if (obj_decides()) yeti_set_state(object, argument);
}

void yeti_set_state(GameObject* object, int32_t state) {
  Yeti* y = as_yeti(object);
  // Sent before anything changes, so it carries the old goal, prey and frame. A new target chosen
  // below goes out in its own message.
  send(object, 1, 0, kYetiFieldGoal | kYetiFieldPrey | kYetiFieldFrame, state);
  int32_t old = y->state;
  // Leaving the free state is the spawn: the caller must already have put the starting point in
  // goal. The enemy count rises here and falls on the return to state 0, so each must happen
  // through this function.
  if (old == 0 && state != 0) {
    object->carrier = ground_probe(&y->goal);
    ZtMatrixTranslate(object->frame, y->goal.x, y->goal.y, y->goal.z, kZtCombineReplace);
    object->speed = 0.03f;
    object->radius = 0.2f;
    y->walk.city = nullptr;
    y->turning = 0;
    y->prey = nullptr;
    y->ammo = 0;
    y->next_chase_time = 0.0f;
    ++mission.active_enemies;
  }
  y->state = state;
  obj_state_entered(object, state);
  const Stretch& st = stretch(state);
  // Keeps the frame if the new stretch contains it, as when a walk at 34.2 becomes the stride out.
  // Otherwise the state starts from the lead-in.
  if (game_floor(y->anim_frame) != 0 && (y->anim_frame < st.first || !(y->anim_frame < st.end))) y->anim_frame = 0.0f;
  if (state == 0) {
    if (old != 0) --mission.active_enemies;
    if (object->cell) cell_unlink_object(object->cell, object);
    return;
  }
  if (state > kYetiRoll) return;
  if (y->behaviour == 0) {
    if (!y->prey) {
      random_goal(y);
      yeti_choose_target(object, 1);
    } else {
      yeti_choose_target(object, 0);
    }
  } else if (y->behaviour == 1 && y->prey) {
    y->goal = position_of(y->prey);
    ground_probe(&y->goal);
  } else if (y->behaviour == 2 && y->prey) {
    y->goal = ground_flee_point(object, position_of(y->prey));
  }
}

void yeti_update_hunt(GameObject* object) {
  Yeti* y = as_yeti(object);
  if (y->state == 0) return;
  ZtVector here = position_of(object);
  if (rand_unit() < 0.01f && session.sound_on) sound_event_play(kSoundRoar, 32, &here);
  // The target comes before the animation because the choice of the next state depends on the
  // prey.
  yeti_choose_target(object, 0);
  yeti_animate(object);
  if (moving(y)) {
    float dist = move(y, 10000.0f);
    // Re-entering the walk without prey picks a new random goal and searches again.
    if (!y->walk.city && !y->prey && dist < 0.08f && obj_decides()) yeti_set_state(object, kYetiWalk);
  }
  settle(y);
  combat_hold(object, y->prey);
}

void yeti_update_attracted(GameObject* object) {
  Yeti* y = as_yeti(object);
  if (y->state == 0) return;
  if (obj_decides() && !lure_live(y->prey, kCollectableAtron)) {
    y->prey = nullptr;
    yeti_set_mode(object, 0, 1);
    return;
  }
  yeti_animate(object);
  if (moving(y)) {
    float dist = move(y, 10000.0f);
    if (!y->walk.city && dist <= 0.02f && y->prey && obj_decides()) {
      ZtVector d = wrapped_delta(position_of(y->prey), position_of(object));
      // The goal was reached but the lure is elsewhere, so entering the walk again aims at its
      // present position. Beside the lure nothing is done and the yeti stays.
      if (dot(d, d) > 0.02f * 0.02f) yeti_set_state(object, kYetiWalk);
    }
  }
  settle(y);
}

void yeti_update_repelled(GameObject* object) {
  Yeti* y = as_yeti(object);
  if (y->state == 0) return;
  if (obj_decides() && !lure_live(y->prey, kCollectableRtron)) {
    y->prey = nullptr;
    yeti_set_mode(object, 0, 1);
    return;
  }
  yeti_animate(object);
  if (moving(y)) {
    float dist = move(y, 10000.0f);
    if (y->prey && obj_decides()) {
      ZtVector d = wrapped_delta(position_of(y->prey), position_of(object));
      // More than 15 units from the lure the hunt resumes. Nearer, a new flee point is chosen when
      // the old one is reached or the yeti is facing the lure.
      if (dot(d, d) > 225.0f)
        yeti_set_mode(object, 0, 1);
      else if (dist <= 0.02f || dot(forward_of(object), d) >= 0.0f)
        yeti_set_state(object, kYetiWalk);
    }
  }
  settle(y);
}

void yeti_reset(GameObject* object) {
  Yeti* y = as_yeti(object);
  obj_type_reset(object, kTypeYeti);
  object->speed = 0.03f;
  object->turn_rate = 0.2f;
  object->radius = 0.2f;
  object->mass = 200.0f;
  object->models = &yeti_set.models;
  object->debris = yeti_set.lists;
  obj_centre_from_model(object);
  y->behaviour = 0;
  // Set directly, not through yeti_set_state, so the count of active enemies is left alone.
  y->state = 0;
  y->anim_frame = 0.0f;
  y->strength = 50;
  y->prey = nullptr;
  object->handlers.update = yeti_update_hunt;
}

void yeti_destroy(GameObject* object) {
  obj_type_destroy(object, &use_count);
  if (use_count == 0) {
    if (previous_frame) ZtMatrixDestroy(previous_frame);
    if (roll_matrix) ZtMatrixDestroy(roll_matrix);
    // Cleared because yeti_pool_init creates the shared matrices only when the pointer is null.
    previous_frame = roll_matrix = nullptr;
  }
}

void yeti_killed(GameObject* object) {
  monster_killed(object, as_yeti(object)->state, kSoundScream, yeti_net_send);
}

void yeti_pool_init(GameObject* object) {
  if (use_count == 0 && !previous_frame) {
    previous_frame = ZtMatrixCreate();
    roll_matrix = ZtMatrixCreate();
    ZtMatrixTranslate(roll_matrix, 0.0f, 0.0f, 0.0f, kZtCombineReplace);
  }
  obj_type_pool_init(object, &use_count,
                     {yeti_set_mode, yeti_set_state, yeti_update_hunt, yeti_reset, yeti_destroy, yeti_killed,
                      yeti_pre_render, nullptr});
}

// The order of the parts (walker fields, frame, trailer) must match yeti_message_read, and the
// mask decides which are present on both sides.
void yeti_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
                   uint32_t state_flags, uint32_t field_mask) {
  Yeti* y = as_yeti(object);
  ObjMessage m;
  obj_message_begin(&m, kNetYeti, object, kind, state_flags, field_mask);
  monster_fields_put(&m, field_mask, {y->state, y->behaviour, y->goal, y->prey, &y->walk});
  if ((field_mask & kYetiFieldAll) || (field_mask & kYetiFieldFrame)) obj_message_putf(&m, y->anim_frame);
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received yeti message, read and checked.
struct YetiMessage {
  WalkerMessage head;
  float anim_frame;
  ObjTrailer trailer;
};

void yeti_message_read(ObjReader* r, const Yeti* y, int32_t kind, YetiMessage* m) {
  const uint32_t mask = obj_message_get32(r);
  walker_message_get(r, mask, y->walk, &m->head);
  if ((mask & kYetiFieldAll) || (mask & kYetiFieldFrame)) {
    m->anim_frame = obj_message_getf(r);
    if (m->anim_frame < 0.0f || m->anim_frame >= static_cast<float>(kFrames)) m->anim_frame = 0.0f;
  }
  m->trailer = obj_message_get_trailer(r, kind);
}

// The frame is copied under the same mask test as in reading; without those bits m.anim_frame was
// never filled in.
void yeti_message_apply(Yeti* y, const YetiMessage& m) {
  walker_message_apply(m.head, &y->state, &y->behaviour, &y->goal, &y->prey, &y->walk);
  if ((m.head.mask & kYetiFieldAll) || (m.head.mask & kYetiFieldFrame)) y->anim_frame = m.anim_frame;
  obj_message_trailer_apply(y, m.trailer);
}

}  // namespace

void yeti_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Yeti*>(obj_from_index(kTypeYeti, index)),
                      yeti_message_read, yeti_message_apply);
}

// The same calls read and write, so their order is the save layout and both directions change
// together.
int32_t yeti_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Yeti* y = as_yeti(object);
  obj_links_serialize(object, file, writing);
  ObjSave v{file, writing, true};
  obj_save_i32(&v, &y->behaviour);
  obj_save_i32(&v, &y->state);
  obj_save_f32(&v, &y->anim_frame);
  obj_save_ref(&v, &y->prey);
  obj_save_vector(&v, &y->goal);
  obj_save_i32(&v, &y->strength);
  city_walk_serialize(&y->walk, file, writing);
  obj_save_i32(&v, &y->turning);
  obj_save_f32(&v, &y->roll_angle);
  obj_save_i32(&v, &y->ammo);
  obj_save_f32(&v, &y->last_hit_time);
  obj_save_f32(&v, &y->next_chase_time);
  if (!writing) {
    // Loaded floats may be NaN or infinite. Zeroing them comes before the range test, which a NaN
    // would pass because its comparisons are false.
    y->anim_frame = finite_or_zero(y->anim_frame);
    if (y->anim_frame < 0.0f || y->anim_frame >= static_cast<float>(kFrames)) y->anim_frame = 0.0f;
    y->goal = {finite_or_zero(y->goal.x), finite_or_zero(y->goal.y), finite_or_zero(y->goal.z)};
    y->roll_angle = finite_or_zero(y->roll_angle);
    y->last_hit_time = finite_or_zero(y->last_hit_time);
    y->next_chase_time = finite_or_zero(y->next_chase_time);
    install(object, y->behaviour);
  }
  return 1;
}
