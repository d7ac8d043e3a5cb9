// Soldier: the flying creatures that attack the player craft.
#include "game/creatures/soldier.h"

#include "game/core/collision.h"
#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/core/random.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/factoryship.h"
#include "game/objects/flight.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "zt/core/matrix.h"

// Flies the soldiers through per-frame handlers that steer, shoot and follow or flee lures.
// soldier_behaviour_set installs the handler and enters a state; in the attack, entering state 1
// makes next_step choose the following pattern step, so soldier_fly asks for a new step by setting
// state 1 again. Choices are made where obj_decides() holds, and the host of a net game sends them
// as masked fields. One scratch matrix serves all soldiers and must be filled before each move. A
// launch reads kind and ship, so both must be set before a soldier leaves state 0.
const AttackPattern attack_patterns[kAttackPatterns] = {
    {{{0.25f, 0.0f, 0.4f, 0.5f, 0},
      {0.15f, 0.0f, -0.1f, 0.02f, 1},
      {-0.15f, 0.0f, -0.1f, 0.02f, 0},
      {0.25f, 0.0f, 0.35f, 0.5f, 1},
      {0.25f, 0.1f, 0.15f, 0.25f, 0},
      {-0.25f, 0.0f, -0.15f, 0.25f, 3}}},
    {{{-0.15f, 0.0f, 0.35f, 0.5f, 0},
      {0.15f, 0.0f, -0.15f, 0.02f, 1},
      {-0.15f, 0.0f, 0.0f, 0.02f, 0},
      {-0.15f, 0.0f, 0.35f, 0.5f, 1},
      {0.25f, 0.0f, 0.15f, 0.25f, 0},
      {0.05f, 0.2f, -0.15f, 0.25f, 3}}},
    {{{0.05f, 0.0f, 0.1f, 0.05f, 0},
      {-0.15f, 0.0f, 0.2f, 0.05f, 0},
      {-0.05f, 0.0f, 0.35f, 0.05f, 0},
      {0.05f, 0.0f, 0.05f, 0.05f, 1},
      {-0.05f, 0.0f, 0.1f, 0.05f, 0},
      {0.15f, 0.0f, 0.2f, 0.05f, 0},
      {0.05f, 0.0f, 0.35f, 0.05f, 0},
      {-0.05f, 0.0f, 0.05f, 0.05f, 3}}},
    {{{-0.1f, 0.0f, 0.5f, 0.35f, 0}, {0.1f, 0.1f, 0.25f, 0.15f, 1}, {-0.1f, 0.0f, 0.05f, 0.05f, 3}}},
    {{{0.0f, 0.5f, 2.0f, 1.0f, 0}, {-2.0f, 0.0f, 0.0f, 1.0f, 0}, {0.0f, 0.5f, -2.0f, 1.0f, 0}, {2.0f, 0.0f, 0.0f, 1.0f, 2}}},
    {{{0.0f, 0.5f, -2.0f, 1.0f, 0}, {-2.0f, 0.0f, 0.0f, 1.0f, 0}, {0.0f, 0.5f, 2.0f, 1.0f, 0}, {2.0f, 0.0f, 0.0f, 1.0f, 2}}},
};

const SoldierKindValues soldier_kind_values[kFlyerKinds] = {
    {128, 10, 0.04f, 0.1f, 0.1f, 100.0f, 10, 0.06f, 50.0f, 16},
    {64, 15, 0.1f, 0.2f, 0.1f, 100.0f, 20, 0.1f, 60.0f, 4},
    {128, 20, 0.04f, 0.1f, 0.1f, 100.0f, 30, 0.15f, 65.0f, 10},
    {128, 10, 0.2f, 0.4f, 0.05f, 50.0f, 40, 0.2f, 70.0f, 4},
    {128, 30, 0.04f, 0.1f, 0.1f, 100.0f, 60, 0.25f, 75.0f, 12},
    {160, 35, 0.04f, 0.1f, 0.1f, 100.0f, 80, 0.3f, 80.0f, 19},
    {160, 50, 0.08f, 0.1f, 0.1f, 100.0f, 100, 0.3f, 80.0f, 0},
};

namespace {

// The rows stand in the same order as soldier_kind_values. The sound numbers 39, 4, 129 and 54 are
// the ones kind_sound returns, so a change in one place needs the same change in the other.
const FlyerSet kSets[7] = {
    {kFlyerPter, 16, 51, 39, 4, "otherbir.sb", "birdhit.sb", kFarWing, 200},
    {kFlyerWasp, 4, 151, 129, 54, "wasp.sb", "splat4.sb", kFarBox, 200},
    {kFlyerBat, 10, 78, 39, 4, "otherbir.sb", "birdhit.sb", kFarWing, 200},
    {kFlyerMosq, 4, 42, 129, 54, "wasp.sb", "splat4.sb", kFarNone, 0},
    {kFlyerEagle, 12, 101, 39, 4, "otherbir.sb", "birdhit.sb", kFarNone, 0},
    {kFlyerDragon, 19, 80, 39, 4, "otherbir.sb", "birdhit.sb", kFarNone, 0},
    {kFlyerFighter, 0, 0, -1, -1, nullptr, nullptr, kFarNone, 0},
};

constexpr float kMuzzle[3] = {0.0f, 0.0f, 0.0f};
constexpr uint32_t kAttractor = 0x10000;
constexpr uint32_t kRepeller = 0x20000;
constexpr int32_t kLaunchSound = 22;

// Shared by soldier_pool_init and soldier_destroy: the scratch matrix is made while the count is 0
// and released when it gets back to 0.
int32_t use_count = 0;
ZtMatrix* scratch = nullptr;

Soldier* of(GameObject* o) { return static_cast<Soldier*>(o); }

int32_t kind_of(const Soldier* s) { return flyer_kind_valid(s->kind); }

const SoldierKindValues& values(const Soldier* s) { return soldier_kind_values[kind_of(s)]; }

// Flight and death sounds of the kind; -1 for the fighter.
int32_t kind_sound(const Soldier* s, bool death) {
  // A wasp or mosq gives 129 in flight and 54 at death, the other creatures 39 and 4.
  int32_t k = kind_of(s);
  if (k == kFlyerFighter) return -1;
  bool insect = k == kFlyerWasp || k == kFlyerMosq;
  return death ? (insect ? 54 : 4) : (insect ? 129 : 39);
}

float clock_now() { return static_cast<float>(game_clock.clock); }

bool host_sends() { return session.net_game && session.host; }

// The close patterns fill indexes 0 to 31, so index 32, the first step of pattern 4, is already a
// circling step. No step counts as not close.
bool close_step(const AttackStep* step) { return step && soldier_step_index(step) < kClosePatterns * 8; }

void (*const kUpdates[3])(GameObject*) = {soldier_update_attack, soldier_update_attracted, soldier_update_repelled};

// A behaviour outside 0 to 2, which a message or a saved game could bring, gets the empty handler
// instead of an index past the table.
void install_update(Soldier* s, int32_t behaviour) {
  s->handlers.update = behaviour >= 0 && behaviour < 3 ? kUpdates[behaviour] : obj_handler_none;
}

// The table is picked by kind, so this has to run again whenever the kind changes; launch, reset,
// message and load each do so.
void own_models(Soldier* s) {
  s->models = &soldier_models.tables[kind_of(s)];
  s->debris = soldier_models.groups;
}

// The frame follows from the flyer phase of the pool slot, not from a counter of its own, and the
// remainder keeps it below the kind's frame count.
void animate(Soldier* s) {
  int32_t frames = values(s).frames;
  if (frames > 0) s->animation_frame = flyer_phase(obj_pool_index(s)) % frames;
}

// The reaction to an obstacle (deciding machine); true when it killed.
bool obstacle(Soldier* s, GameObject* hit) {
  // The scratch matrix must hold the frame from before the move when this is called. Where
  // obj_decides() is false the test stops there and the hit is ignored.
  return obj_decides() && flyer_obstacle_hit(s, &s->strength, hit, scratch);
}

// The next step of the attack: the pattern's next one, or a new pattern
// when there is none or the last was flown (close while the craft has
// room, circling otherwise); then its jittered point and leg and speed.
void next_step(Soldier* s) {
  // A craft chosen here starts a fresh pattern, because the old step belonged to the craft that
  // was lost.
  if (!s->target) {
    s->target = flyer_random_live_player();
    s->pattern_step = nullptr;
  }
  if (!s->target) {
    // Nothing to attack: the soldier flies to its point and holds no count.
    flyer_count_move(&s->counted, nullptr);
    return;
  }
  // Moving the pointer on stays inside the pattern because each row of the table ends with a step
  // that carries kStepLast, even the one that fills all 8 slots.
  if (s->pattern_step && !(s->pattern_step->flags & kStepLast)) {
    ++s->pattern_step;
  } else {
    // The soldier gives up its own place before the attackers are counted. With eight counted on
    // the craft and this one among them, seven remain and it may fly close again; otherwise it
    // would shut itself out.
    flyer_count_move(&s->counted, nullptr);
    int32_t pattern;
    if (flyer_attackers(s->target) < 8) {
      flyer_count_move(&s->counted, s->target);
      // The mask gives patterns 0 to 3, the close ones; the other branch gives 4 or 5 and holds no
      // count.
      pattern = random_next() & 3;
    } else {
      pattern = 4 + (random_next() & 1);
    }
    s->pattern_step = &attack_patterns[pattern].steps[0];
  }
  const AttackStep& step = *s->pattern_step;
  // The offset is scaled by 4 and then shifted by up to the jitter either way. For x 0.25 and
  // jitter 0.5, a draw of 0.5 gives 1.0 and a draw of 0.75 gives 1.25.
  float j = step.jitter;
  float r1 = rand_unit(), r2 = rand_unit(), r3 = rand_unit();
  s->point = {step.x * 4.0f + (r1 * 2.0f * j - j), step.y * 4.0f + (r2 * 2.0f * j - j),
              step.z * 4.0f + (r3 * 2.0f * j - j)};
  // The point field must be set first, since soldier_pattern_point reads it. The leg is fixed here
  // for the whole step; soldier_fly uses its direction to tell when the point has been passed.
  ZtVector p = soldier_pattern_point(s);
  s->leg = {p.x - s->frame->pos[0], p.y - s->frame->pos[1], p.z - s->frame->pos[2]};
  // Set anew for each step, so a fast step does not carry its speed into the next one. The fighter
  // flies at 0.12 or 0.24.
  s->speed = step.flags & kStepFast ? 0.08f : 0.04f;
  if (kind_of(s) == kFlyerFighter) s->speed *= 3.0f;
  // The mask 0x1c14 is 0x1000, 0x800, 0x400, 0x10 and 0x4: pattern step, dart phase, leg, point
  // and target.
  if (host_sends()) soldier_net_send(s, 0, 0, 0, 0x12, 0x1c14);
}

}  // namespace

FlyerModels soldier_models = {kSets, 7, {200, 100}, {}, {}, {}, {}, {}, -1};

// The difference counts across patterns because a pattern is nothing but its 8 steps, laid end to
// end in the table.
int32_t soldier_step_index(const AttackStep* step) {
  if (!step) return -1;
  const AttackStep* first = &attack_patterns[0].steps[0];
  return static_cast<int32_t>(step - first);
}

const AttackStep* soldier_step_at(int32_t index) {
  // Index 27 is pattern 3, slot 3; that pattern ends at slot 2, so the answer is null. Index 20 is
  // pattern 2, slot 4, a real step.
  if (index < 0 || index >= kAttackPatterns * 8) return nullptr;
  const AttackPattern& p = attack_patterns[index / 8];
  // A slot after the pattern's last step names no step.
  for (int32_t k = 0; k < index % 8; ++k)
    if (p.steps[k].flags & kStepLast) return nullptr;
  return &p.steps[index % 8];
}

int32_t soldier_pre_render(GameObject* object, int32_t) {
  Soldier* s = of(object);
  return flyer_pose(&soldier_models, s, kind_of(s), s->animation_frame);
}

GameObject* soldier_free_slot_find() {
  return obj_type_first_free(soldier_pool, sizeof(Soldier), 0, kSoldierPoolSize, kStateWordSecond);
}

ZtPolygon* soldier_polys_by_tag(ZtPolygon* polygon) { return flyer_polygon_group(&soldier_models, polygon); }

// The lambda ties the shared flyer loader to the soldier models, and geometry_sets_step decides
// from the wanted bits which sets it is called for.
int32_t soldier_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometrySoldiers, wanted1, wanted2, load,
                            [](int32_t set, int32_t l) { flyer_set_load(&soldier_models, set, l); });
}

void soldier_type_init() {
  if (!scratch) scratch = ZtMatrixCreate();
}

// Clearing the pointer lets soldier_type_init make a new matrix when the pool is set up again.
void soldier_type_release() {
  if (scratch) ZtMatrixDestroy(scratch);
  scratch = nullptr;
}

// The point field has three meanings: an offset turned with the target's frame, an offset along
// the world axes, or, with no target, a place in the world. A target without a step is treated
// like a close one.
ZtVector soldier_pattern_point(GameObject* object) {
  Soldier* s = of(object);
  ZtVector p = s->point;
  if (s->target && s->target->frame) {
    if (!s->pattern_step || close_step(s->pattern_step)) {
      ZtMatrixTransformPoint(&p, s->target->frame);
    } else {
      p.x += s->target->frame->pos[0];
      p.y += s->target->frame->pos[1];
      p.z += s->target->frame->pos[2];
    }
  }
  // The height is looked up at a wrapped copy, while the returned point keeps its unwrapped
  // coordinates. Only a point below the limit is lifted: over ground at 1.0, a y of 0.9 becomes
  // 1.2.
  ZtVector at = p;
  world_wrap_position(&at);
  float h = 0.0f;
  terrain_height_at(&at, &h, nullptr, nullptr, nullptr);
  h += 0.2f;
  if (p.y < h) p.y = h;
  return p;
}

float soldier_fly(GameObject* object, int32_t use_pattern) {
  Soldier* s = of(object);
  // Taken before the steering call moves the soldier, because obstacle hands this matrix on as the
  // earlier frame.
  ZtMatrixCopy(s->frame, scratch);
  ZtVector point = use_pattern ? soldier_pattern_point(s) : s->point;
  GameObject* hit = nullptr;
  float d = flight_steer_to_point(s, &hit, &point);
  // After a deadly hit the soldier is already in state 0 and out of its cell, so it must not
  // choose a step or be linked again.
  if (obstacle(s, hit)) return d;
  if (use_pattern) {
    // Negative while the point lies ahead along the leg, zero or more once passed, even if missed
    // to the side. With leg (2, 0, 0) and the point at x 5, a soldier at 4 gives -2 and one at 5.5
    // gives 1, which starts the next step.
    float along = (s->frame->pos[0] - point.x) * s->leg.x + (s->frame->pos[1] - point.y) * s->leg.y +
                  (s->frame->pos[2] - point.z) * s->leg.z;
    if (along >= 0.0f && obj_decides()) soldier_state_set(s, 1);
  }
  obj_relink_cell(s);
  return d;
}

float soldier_dart(GameObject* object) {
  Soldier* s = of(object);
  ZtMatrixCopy(s->frame, scratch);
  // The point is the craft's own position, renewed each frame; without a target the last point
  // stays.
  if (s->target && s->target->frame) s->point = flyer_position(s->target);
  float d;
  if (s->dart_phase == 0) {
    GameObject* ignored = nullptr;
    d = flight_steer_to_point(s, &ignored, &s->point);
    // Doubling here and halving at the end of the dart belong together: 0.04 becomes 0.08 and then
    // 0.04 again. At exactly 2.0 neither phase switches.
    if (d < 2.0f) {
      s->speed *= 2.0f;
      s->dart_phase = 1;
    }
  } else {
    // In the dart the soldier only turns by its turn rate and is moved straight along its forward
    // row, so it can overshoot the craft and leave the range of 2.
    d = frame_turn_toward(&s->frame, &s->point, s->turn_rate, 0);
    ZtVector p = flyer_position(s);
    float step = s->speed * game_clock.dt;
    p.x += s->frame->at[0] * step;
    p.y += s->frame->at[1] * step;
    p.z += s->frame->at[2] * step;
    world_wrap_position(&p);
    zt_matrix_set_position(s->frame, p.x, p.y, p.z);
    if (d > 2.0f) {
      s->speed *= 0.5f;
      s->dart_phase = 0;
    }
  }
  // Both phases take their obstacle from this search after the move; the one reported by the
  // steering call in phase 0 is dropped.
  GameObject* hit = obj_find_collision(s, 0x1391);
  if (obstacle(s, hit)) return d;
  obj_relink_cell(s);
  return d;
}

void soldier_shot(GameObject* object) {
  if (!object->attacker) return;
  soldier_retarget(object, object->attacker);
  object->attacker = nullptr;
}

void soldier_retarget(GameObject* object, GameObject* craft) {
  Soldier* s = of(object);
  s->target = craft;
  // The pattern step stays as it is, so the soldier flies on with the same step round the new
  // craft. A circling soldier holds no count and gains none here.
  if (s->counted) flyer_count_move(&s->counted, craft);
}

void soldier_behaviour_set(GameObject* object, int32_t behaviour, int32_t argument) {
  Soldier* s = of(object);
  bool lure = behaviour == kSoldierAttracted || behaviour == kSoldierRepelled;
  // A lure message also carries the target field, since the receivers need to know which object
  // lures the soldier.
  if (host_sends()) soldier_net_send(s, 2, argument, behaviour, lure ? 0x10u : 0u, lure ? 0x4u : 0u);
  // A lure has replaced the target by now: the count is lowered on the
  // craft that holds it.
  if (lure) flyer_count_move(&s->counted, nullptr);
  install_update(s, behaviour);
  // Must be stored before the state is entered, because soldier_state_set chooses between a
  // pattern step and a lure point by it.
  s->behaviour = behaviour;
  obj_event(s, kObjEventSetMode, behaviour, argument);
  if (obj_decides()) soldier_state_set(s, argument);
}

void soldier_state_set(GameObject* object, int32_t state) {
  Soldier* s = of(object);
  int32_t old = s->state;
  // The mask leaves out bits 0 and 1, so every field but state and behaviour is sent; the new
  // state travels as the argument. This goes out before the launch changes anything.
  if (host_sends()) soldier_net_send(s, 1, state, 0, 0x10, 0xFFFFFFFCu);
  if (old == 0 && state != 0) {
    if (session.sound_on) {
      obj_event(s, kObjEventSound, kLaunchSound, 32);
      sound_event_play(kLaunchSound, 32, nullptr);
    }
    // The soldier comes out at its ship's position. Without a ship, or with one that has no frame,
    // it starts where its own frame stands.
    GameObject* ship = s->ship;
    if (ship && ship->frame)
      ZtMatrixTranslate(s->frame, ship->frame->pos[0], ship->frame->pos[1], ship->frame->pos[2], kZtCombineReplace);
    s->dart_phase = 0;
    if (obj_decides()) s->target = flyer_random_live_player();
    s->pattern_step = nullptr;
    if (host_sends()) soldier_net_send(s, 0, 0, 0, 0x10, 0x804);
    const SoldierKindValues& v = values(s);
    own_models(s);
    s->lod_scale = v.lod_scale;
    s->strength = v.strength;
    s->speed = v.speed;
    s->turn_rate = v.turn_rate;
    s->radius = v.radius;
    s->mass = v.mass;
    s->score_value = v.score;
    // With no target the point is read as a place in the world, so the soldier's own position
    // replaces whatever offset was there.
    if (!s->target) s->point = flyer_position(s);
    // Raised only on leaving state 0 and lowered only on returning to it, so setting the same
    // state twice does not shift the count.
    ++mission.active_enemies;
  }
  s->state = state;
  if (state == 0) {
    flyer_count_move(&s->counted, nullptr);
    if (old != 0) --mission.active_enemies;
    cell_unlink_object(s->cell, s);
  } else if (state == 1) {
    if (s->behaviour == kSoldierAttack) {
      if (obj_decides()) next_step(s);
    } else if ((s->behaviour == kSoldierAttracted || s->behaviour == kSoldierRepelled) && s->target &&
               s->target->frame) {
      // The same call gives a point toward the lure or away from it, by its last argument.
      // Entering state 1 again therefore renews the point as the lure moves.
      s->point = flyer_lure_point(s, s->target, s->behaviour == kSoldierRepelled);
      if (host_sends()) soldier_net_send(s, 0, 0, 0, 0x10, 0x10);
    }
  }
  obj_state_entered(s, state);
}

void soldier_update_attack(GameObject* object) {
  Soldier* s = of(object);
  if (s->state == 0) return;
  if (rand_unit() < 0.01f) flyer_sound(s, kind_sound(s, false), 32);
  if (kind_of(s) == kFlyerMosq)
    soldier_dart(s);
  else
    soldier_fly(s, s->target != nullptr);
  // The move may have killed the soldier, so the state is tested again before it is animated or
  // shoots.
  if (s->state == 0) return;
  animate(s);
  if (obj_decides() && s->next_shot < clock_now()) {
    if (s->target && s->target->frame) {
      float dx = s->target->frame->pos[0] - s->frame->pos[0], dy = s->target->frame->pos[1] - s->frame->pos[1],
            dz = s->target->frame->pos[2] - s->frame->pos[2];
      // A fast step allows a shot at any distance; otherwise the craft must be within about 1.4
      // units, the root of 2.
      bool fast = s->pattern_step && (s->pattern_step->flags & kStepFast);
      if ((dx * dx + dy * dy + dz * dz < 2.0f || fast) && rand_unit() < level_params.soldier_shoot) {
        const SoldierKindValues& v = values(s);
        flyer_launch(s, s->target, kMuzzle, 2, 0x281, 24, v.shot_speed, v.shot_life, 90.0f);
      }
    }
    // Moved on whether or not a shot was fired, so the chance soldier_shoot is drawn at most once
    // per interval and not in each frame.
    s->next_shot = clock_now() + level_params.soldier_shoot_interval;
  }
  flyer_combat_time(s, s->target);
}

namespace {

// The lure behaviours: fly to the point; back to the attack when the lure
// is gone; true while it still lures.
bool lured(Soldier* s, uint32_t kind) {
  if (s->state == 0 || !s->target) return false;
  soldier_fly(s, 0);
  if (s->state == 0) return false;
  animate(s);
  if (flyer_lure_live(s->target, kind)) return true;
  if (obj_decides()) {
    // The target is cleared first so that next_step, reached through the behaviour change, picks a
    // live craft instead of attacking the old lure.
    s->target = nullptr;
    soldier_behaviour_set(s, kSoldierAttack, 1);
  }
  return false;
}

}  // namespace

void soldier_update_attracted(GameObject* object) { lured(of(object), kAttractor); }

void soldier_update_repelled(GameObject* object) {
  Soldier* s = of(object);
  // After a false result the target may be null, so nothing below may run.
  if (!lured(s, kRepeller)) return;
  // 225 is 15 squared: beyond 15 units the soldier counts as driven off and attacks again.
  if (flyer_distance_sq_wrapped(s, s->target, true) > 225.0f) {
    if (obj_decides()) {
      s->target = nullptr;
      soldier_behaviour_set(s, kSoldierAttack, 1);
    }
    return;
  }
  ZtVector to{s->target->frame->pos[0] - s->frame->pos[0], s->target->frame->pos[1] - s->frame->pos[1],
              s->target->frame->pos[2] - s->frame->pos[2]};
  world_wrap_delta(&to);
  // A soldier that still heads toward the lure gets a new point away from it.
  if (s->frame->at[0] * to.x + s->frame->at[1] * to.y + s->frame->at[2] * to.z >= 0.0f && obj_decides())
    soldier_state_set(s, 1);
}

void soldier_reset(GameObject* object) {
  Soldier* s = of(object);
  obj_type_reset(object, kTypeSoldier);
  s->speed = 0.04f;
  s->turn_rate = 0.1f;
  s->radius = 0.1f;
  s->mass = 100.0f;
  s->kind = 0;
  // Needs the kind set just above, and has to come before the centre is taken from the model.
  own_models(s);
  obj_centre_from_model(s);
  s->score_value = 0;
  s->kill_pending = 0;
  s->behaviour = 0;
  s->state = 0;
  s->point = {0.0f, 0.0f, 0.0f};
  s->strength = 4;
  s->next_shot = 0.0f;
  s->target = nullptr;
  s->pattern_step = nullptr;
  s->leg = {0.0f, 0.0f, 0.0f};
  s->ship = nullptr;
  s->dart_phase = 0;
  s->counted = nullptr;
  s->animation_frame = random_next() & 15;
  s->handlers.update = soldier_update_attack;
}

void soldier_destroy(GameObject* object) {
  obj_type_destroy(object, &use_count);
  if (use_count == 0) soldier_type_release();
}

void soldier_killed(GameObject* object) {
  Soldier* s = of(object);
  // A false result means there is no death to carry out, so the effects, the message and the kill
  // count are all skipped.
  if (!obj_killed_begin(s, s->state)) return;
  if (host_sends()) soldier_net_send(s, 3, 0, 0, 0, 0);
  flyer_sound(s, kind_sound(s, true), 16);
  obj_explode(s, 5);
  // Comes after the sound and the explosion because state 0 takes the soldier out of its cell.
  if (obj_decides()) soldier_state_set(s, 0);
  ++mission.creatures_killed;
}

void soldier_pool_init(GameObject* object) {
  // Tested before obj_type_pool_init, which is handed the count, so the first record to be set up
  // makes the scratch matrix.
  if (use_count == 0) soldier_type_init();
  obj_type_pool_init(object, &use_count,
                     {soldier_behaviour_set, soldier_state_set, soldier_update_attack, soldier_reset,
                      soldier_destroy, soldier_killed, soldier_pre_render, nullptr});
}

namespace {

void put_vector(ObjMessage* m, const ZtVector& v) {
  obj_message_putf(m, v.x);
  obj_message_putf(m, v.y);
  obj_message_putf(m, v.z);
}

}  // namespace

void soldier_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
                      uint32_t field_mask) {
  Soldier* s = of(object);
  ObjMessage m;
  obj_message_begin(&m, kNetSoldier, s, kind, state_flags, field_mask);
  // Bit 0 asks for all fields. The order of the puts below is the message layout and must match
  // soldier_message_read line by line.
  auto has = [field_mask](uint32_t bit) { return (field_mask & 1) || (field_mask & bit); };
  if (has(0x2)) flyer_put_state_mode(&m, s->state, s->behaviour);
  if (has(0x200)) obj_message_put8(&m, static_cast<uint32_t>(s->kind));
  if (has(0x4)) obj_message_put_ref(&m, s->target);
  if (has(0x8)) flyer_put_index(&m, s->ship);
  if (has(0x10)) put_vector(&m, s->point);
  if (has(0x400)) put_vector(&m, s->leg);
  if (has(0x20)) obj_message_putf(&m, s->next_shot);
  if (has(0x800)) obj_message_put8(&m, static_cast<uint32_t>(s->dart_phase));
  if (has(0x1000)) {
    int32_t step = soldier_step_index(s->pattern_step);
    // Real indexes end at 47, so 255 is free to mean no step.
    obj_message_put8(&m, step < 0 ? 255u : static_cast<uint32_t>(step));
  }
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received soldier message, read and checked.
struct SoldierMessage {
  // Only the fields named by the mask are filled in; soldier_message_apply tests the same bits
  // before it uses one.
  uint32_t mask;
  int32_t state, behaviour, kind;
  ObjMessageRef target;
  uint8_t ship;  // factory ship pool index, 255 none
  ZtVector point, leg;
  float next_shot;
  int32_t dart_phase;
  const AttackStep* pattern_step;
  ObjTrailer trailer;
};

void soldier_message_read(ObjReader* r, const Soldier*, int32_t kind, SoldierMessage* m) {
  const uint32_t mask = m->mask = obj_message_get32(r);
  auto has = [mask](uint32_t bit) { return (mask & 1) || (mask & bit); };
  if (has(0x2)) flyer_get_state_mode(r, &m->state, &m->behaviour, 1, 2);
  if (has(0x200)) {
    m->kind = static_cast<int32_t>(obj_message_get8(r));
    // A kind past the tables marks the message bad, since it would index the models and the kind
    // values.
    if (m->kind >= kFlyerKinds) r->bad = true;
  }
  if (has(0x4)) m->target = obj_message_get_ref(r);
  if (has(0x8)) m->ship = obj_message_get_index(r, kFactoryShipPoolSize);
  if (has(0x10)) m->point = obj_message_get_vector(r);
  if (has(0x400)) m->leg = obj_message_get_vector(r);
  if (has(0x20)) m->next_shot = obj_message_getf(r);
  if (has(0x800)) m->dart_phase = static_cast<int32_t>(obj_message_get8(r));
  if (has(0x1000)) {
    uint32_t step = obj_message_get8(r);
    m->pattern_step = step == 255 ? nullptr : soldier_step_at(static_cast<int32_t>(step));
    // An index that names an empty slot also marks the message bad; only 255 stands for no step.
    if (step != 255 && !m->pattern_step) r->bad = true;
  }
  m->trailer = flyer_trailer_read(r, kind, 1, 2);
}

void soldier_message_apply(Soldier* s, const SoldierMessage& m) {
  auto has = [&m](uint32_t bit) { return (m.mask & 1) || (m.mask & bit); };
  if (has(0x2)) {
    s->state = m.state;
    s->behaviour = m.behaviour;
  }
  if (has(0x200)) s->kind = m.kind;
  if (has(0x4)) s->target = obj_message_ref(m.target);
  if (has(0x8)) s->ship = obj_message_index(kTypeFactoryShip, m.ship);
  if (has(0x10)) s->point = m.point;
  if (has(0x400)) s->leg = m.leg;
  if (has(0x20)) s->next_shot = m.next_shot;
  if (has(0x800)) s->dart_phase = m.dart_phase;
  if (has(0x1000)) s->pattern_step = m.pattern_step;
  // The handler and models are derived from behaviour and kind, so they are set after those
  // fields, and the trailer is applied to a record that is already up to date.
  install_update(s, s->behaviour);
  if (s->state != 0) own_models(s);
  obj_message_trailer_apply(s, m.trailer);
}

}  // namespace

void soldier_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Soldier*>(obj_from_index(kTypeSoldier, index)),
                      soldier_message_read, soldier_message_apply);
}

int32_t soldier_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Soldier* s = of(object);
  obj_links_serialize(object, file, writing);
  ObjSave save{file, writing, true};
  // The step is saved as an index, since a pointer means nothing in a later run; none is saved as
  // -1 and comes back as null.
  int32_t step = soldier_step_index(s->pattern_step);
  obj_save_i32(&save, &s->behaviour);
  obj_save_i32(&save, &s->state);
  obj_save_i32(&save, &s->kind);
  obj_save_vector(&save, &s->point);
  obj_save_i32(&save, &s->animation_frame);
  obj_save_i32(&save, &s->strength);
  obj_save_f32(&save, &s->next_shot);
  obj_save_ref(&save, &s->target);
  obj_save_i32(&save, &step);
  obj_save_vector(&save, &s->leg);
  obj_save_ref(&save, &s->ship);
  obj_save_i32(&save, &s->dart_phase);
  if (!writing) {
    // The kind is brought into range before own_models uses it as an index. A state other than 0
    // or 1 frees the soldier.
    if (s->kind < 0 || s->kind >= kFlyerKinds) s->kind = 0;
    if (s->state < 0 || s->state > 1) s->state = 0;
    if (s->ship && s->ship->type != kTypeFactoryShip) s->ship = nullptr;
    s->pattern_step = soldier_step_at(step);
    own_models(s);
    install_update(s, s->behaviour);
    // Not saved but worked out again: a place is held by an attacking, flying soldier on a close
    // step whose target is a player craft.
    s->counted = s->behaviour == kSoldierAttack && s->state == 1 && close_step(s->pattern_step) && s->target &&
                         s->target->type == kTypePlayer
                     ? s->target
                     : nullptr;
  }
  return 0;
}
