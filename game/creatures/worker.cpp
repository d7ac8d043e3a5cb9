// Worker: the flying creatures that carry people off to the factory ships.
#include "game/creatures/worker.h"

#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/factoryship.h"
#include "game/objects/human.h"
#include "game/objects/flight.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "zt/core/matrix.h"

namespace {

// Flies the workers that hunt people, carry them to a factory ship, swarm round player craft and
// follow or flee lures. The behaviour number picks one of six update functions, and the state says
// how that behaviour flies: beating, gliding or choosing a new lure point. An update typically
// steers one step, deals with any obstacle, lets the deciding machine change behaviour, then may
// shoot and relinks the map cell. Behaviour changes pass through worker_behaviour_set, which ends
// in worker_state_set, and in a net game the host reports both. One scratch matrix is shared by
// all workers.
const FlyerSet kSets[6] = {
    {kFlyerPter, 17, 61, 21, 11, "flap.sb", "death1.sb", kFarWing, 0},
    {kFlyerWasp, 4, 151, 129, 53, "wasp.sb", "splat1a.sb", kFarBox, 200},
    {kFlyerBat, 10, 78, 21, 11, "flap.sb", "death1.sb", kFarWing, 0},
    {kFlyerMosq, 4, 58, 129, 53, "wasp.sb", "splat1a.sb", kFarNone, 0},
    {kFlyerEagle, 12, 101, 21, 11, "flap.sb", "death1.sb", kFarNone, 0},
    {kFlyerDragon, 19, 80, 21, 11, "flap.sb", "death1.sb", kFarNone, 0},
};

// Sounds of the bird and insect kinds: flight, death.
constexpr int32_t kBirdSounds[2] = {21, 11};
constexpr int32_t kInsectSounds[2] = {129, 53};

constexpr float kMuzzle[3] = {0.0f, 0.0f, 0.025f};
constexpr uint32_t kAttractor = 0x10000;
constexpr uint32_t kRepeller = 0x20000;

int32_t use_count = 0;
// It holds one worker's frame at a time, so it is good only from flight_start to the obstacle
// check of the same update.
ZtMatrix* scratch = nullptr;  // the frame before the current flight step

Worker* of(GameObject* o) { return static_cast<Worker*>(o); }

// A worker of the fighter kind, which has no set of its own, is a pter.
int32_t model_kind(const Worker* w) {
  int32_t k = flyer_kind_valid(w->kind);
  return k == kFlyerFighter ? kFlyerPter : k;
}

const WorkerKindValues& values(const Worker* w) { return worker_kind_values[model_kind(w)]; }

bool insect(const Worker* w) { return model_kind(w) == kFlyerWasp || model_kind(w) == kFlyerMosq; }

float clock_now() { return static_cast<float>(game_clock.clock); }

bool host_sends() { return session.net_game && session.host; }

bool enough_saved() { return mission.humans_saved >= level_params.min_save; }

// The behaviour number is the index here, so the order must match the kWorker behaviour constants.
void (*const kUpdates[6])(GameObject*) = {worker_update_hunt,  worker_update_climb,     worker_update_carry,
                                          worker_update_swarm, worker_update_attracted, worker_update_repelled};

// A number outside 0 to 5 leaves the present handler in place, so a caller that must replace it
// has to handle that case itself.
void install_update(Worker* w, int32_t behaviour) {
  if (behaviour >= 0 && behaviour < 6) w->handlers.update = kUpdates[behaviour];
}

// The kind's model table; the polygon groups of the type as debris.
void own_models(Worker* w) {
  w->models = &worker_models.tables[model_kind(w)];
  w->debris = worker_models.groups;
}

// A point near the worker: x and z scattered by up to 4, y between the
// ground and 0.6 above the worker's height.
void climb_point(Worker* w) {
  w->point = flyer_position(w);
  // The old height is kept because the scatter changes the point. With h at 1.0 and y0 at 3.0, a
  // draw of 0.5 gives 1.0 + 1.0 + 0.6 = 2.6.
  float y0 = w->point.y;
  world_scatter_position(&w->point, 8.0f);
  float h = w->point.y;
  w->point.y = h + rand_unit() * (y0 - h) + 0.6f;
}

void animate(Worker* w) { w->animation_frame = flyer_phase(obj_pool_index(w)) % values(w).frames; }

void flight_sound(Worker* w) {
  if (rand_unit() < 0.01f) flyer_sound(w, insect(w) ? kInsectSounds[0] : kBirdSounds[0], 32);
}

// The flap and glide cycle of the hunt and the climb (deciding machine).
void glide_cycle(Worker* w) {
  // A glide can start only on the kind's glide picture, with a chance of 0.1 per update. That
  // picture then stands still, as fly animates in state 1 only. The way back waits for the time
  // limit and for the running phase to reach the same picture, so the beat resumes without a jump.
  if (!obj_decides()) return;
  const WorkerKindValues& v = values(w);
  if (w->state == 1) {
    if (w->animation_frame == v.glide_frame && rand_unit() < 0.1f) worker_state_set(w, 2);
  } else if (w->state == 2) {
    if (w->glide_end < clock_now() && flyer_phase(obj_pool_index(w)) % v.frames == v.glide_frame)
      worker_state_set(w, 1);
  }
}

bool takeable(const GameObject* o) {
  if (!o || o->type != kTypeHuman) return false;
  const Human* h = static_cast<const Human*>(o);
  // People riding in a vehicle are left alone; of the others, those in sub-states 1, 2 and 17 may
  // be taken.
  return !h->vehicle && (h->sub_state == 1 || h->sub_state == 2 || h->sub_state == 17);
}

void human_state(GameObject* h, int32_t state) {
  if (h && h->handlers.set_state) h->handlers.set_state(h, state);
}

// Drops the carried person: it falls.
void drop_person(Worker* w) {
  // The target can also be a player craft or a lure, so the type is checked before the cast. The
  // target itself stays set; a caller that goes on flying clears it.
  if (!w->target || w->target->type != kTypeHuman) return;
  static_cast<Human*>(w->target)->carrier = nullptr;
  human_state(w->target, 12);
}

// The first player craft whose squared flat distance (not wrapped) is below
// the limit; its distance in *d2.
GameObject* craft_within(const GameObject* o, float limit, float* d2) {
  // Pool order decides, not distance: the search stops at the first craft in range even if a later
  // one is nearer. When none is found, *d2 is not written.
  for (PlayerCraft& c : player_pool) {
    if (c.state == 0 || !c.frame) continue;
    float dx = c.frame->pos[0] - o->frame->pos[0], dz = c.frame->pos[2] - o->frame->pos[2];
    float d = dx * dx + dz * dz;
    if (d < limit) {
      *d2 = d;
      return &c;
    }
  }
  return nullptr;
}

void flight_start(Worker* w) { ZtMatrixCopy(w->frame, scratch); }

// One flying step with the beat (state 1 only) and the flight sound: the
// frame kept for the collision response, then the steering; the distance.
float fly(Worker* w, const ZtVector* point, GameObject* moving, GameObject** hit) {
  if (w->state == 1) animate(w);
  flight_sound(w);
  // The copy must come before the steering moves the worker, because the obstacle check needs the
  // frame from before the step.
  flight_start(w);
  return worker_steer(w, hit, point, moving);
}

// The shared ending of the flying updates: the obstacle of the step; true
// when the worker died of it.
bool obstacle(Worker* w, GameObject* hit) { return worker_obstacle_hit(w, hit, scratch); }

}  // namespace

FlyerModels worker_models = {kSets, 6, {100, 200}, {}, {}, {}, {}, {}, -1};

const WorkerKindValues worker_kind_values[kFlyerKinds] = {
    {0.03f, 128, 5, 5, 0.06f, 30.0f, 17, 9},   {0.05f, 64, 10, 10, 0.1f, 40.0f, 4, 1},
    {0.03f, 128, 15, 15, 0.15f, 45.0f, 10, 5}, {0.05f, 128, 20, 20, 0.2f, 50.0f, 4, 1},
    {0.03f, 128, 25, 25, 0.25f, 55.0f, 12, 1}, {0.03f, 160, 30, 30, 0.3f, 60.0f, 19, 1},
    {0.03f, 128, 5, 5, 0.06f, 30.0f, 17, 9},
};

int32_t worker_pre_render(GameObject* object, int32_t) {
  Worker* w = of(object);
  return flyer_pose(&worker_models, w, model_kind(w), w->animation_frame);
}

GameObject* worker_free_slot_find() {
  return obj_type_first_free(worker_pool, sizeof(Worker), 0, kWorkerPoolSize, kStateWordSecond);
}

ZtPolygon* worker_polys_by_tag(ZtPolygon* polygon) { return flyer_polygon_group(&worker_models, polygon); }

int32_t worker_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryWorkers, wanted1, wanted2, load,
                            [](int32_t set, int32_t l) { flyer_set_load(&worker_models, set, l); });
}

void worker_type_init() {
  if (!scratch) scratch = ZtMatrixCreate();
}

void worker_type_release() {
  // The pointer is cleared after the matrix is freed, so that a later worker_type_init creates a
  // new one.
  if (scratch) ZtMatrixDestroy(scratch);
  scratch = nullptr;
}

float worker_base_speed(const GameObject* worker) { return values(static_cast<const Worker*>(worker)).base_speed; }

void worker_pick_human(GameObject* object, const ZtVector* centre, float radius_sq) {
  if (!obj_decides()) return;
  Worker* w = of(object);
  // Clearing first makes a null target mean that nobody was found, which the hunt relies on to try
  // its next search centre. A machine that does not decide has returned already and keeps its
  // target.
  w->target = nullptr;
  float best = 100000.0f;
  for (Human& h : human_pool) {
    if (!takeable(&h) || !h.frame) continue;
    float dx = h.frame->pos[0] - centre->x, dy = h.frame->pos[1] - centre->y, dz = h.frame->pos[2] - centre->z;
    // Two distances are used: this one, in three dimensions from the centre, admits a person,
    // while the flat one from the worker picks the nearest. A radius_sq of 36 reaches 6 units.
    if (!(dx * dx + dy * dy + dz * dz < radius_sq)) continue;
    float fx = h.frame->pos[0] - w->frame->pos[0], fz = h.frame->pos[2] - w->frame->pos[2];
    float d = fx * fx + fz * fz;
    if (d < best) {
      w->target = &h;
      best = d;
    }
  }
  if (w->target && host_sends()) worker_net_send(w, 0, 0, 0, 0, 0x4);
}

bool worker_obstacle_hit(GameObject* worker, GameObject* hit, const ZtMatrix* before) {
  return flyer_obstacle_hit(worker, &of(worker)->strength, hit, before);
}

float worker_steer(GameObject* worker, GameObject** hit, const ZtVector* point, GameObject* moving) {
  ZtVector v{};
  const ZtVector* velocity = nullptr;
  // The target's velocity is its forward row times its speed. In a net game a player craft gets
  // none, and the steering receives a null velocity.
  if (moving && moving->frame && !(session.net_game && moving->type == kTypePlayer)) {
    v = {moving->frame->at[0] * moving->speed, moving->frame->at[1] * moving->speed,
         moving->frame->at[2] * moving->speed};
    velocity = &v;
  }
  return flight_steer(worker, hit, point, velocity, 0.1f, worker->speed * worker->speed);
}

void worker_shoot(GameObject* object, float probability) {
  Worker* w = of(object);
  if (!obj_decides() || !(w->next_shot < clock_now())) return;
  float d2 = 0.0f;
  // The limits are squared distances: 2.0 is about 1.4 units and 0.1 about 0.32, so a craft that
  // is too close is not shot at either.
  GameObject* craft = craft_within(w, 2.0f, &d2);
  if (craft && d2 > 0.1f && rand_unit() < probability) {
    const WorkerKindValues& v = values(w);
    flyer_launch(w, craft, kMuzzle, 1, kTypePlayer, 12, v.shot_speed, v.shot_life, 90.0f);
  }
  // The next time is set whether or not a shot was fired, so the probability is drawn at most once
  // per interval and not at every update.
  w->next_shot = clock_now() + level_params.worker_shoot_interval;
}

void worker_behaviour_set(GameObject* object, int32_t behaviour, int32_t argument) {
  Worker* w = of(object);
  if (host_sends()) worker_net_send(w, 2, argument, behaviour, 0, 0);
  install_update(w, behaviour);
  switch (behaviour) {
    case kWorkerHunt:
      w->target = nullptr;
      break;
    case kWorkerClimb:
      if (obj_decides()) climb_point(w);
      break;
    case kWorkerSwarm:
      if (obj_decides()) {
        // The hunt and the climb leave the chosen craft in the attacker field before they ask for
        // the swarm; here it becomes the target.
        w->target = w->attacker;
        w->attacker = nullptr;
        float s = mission.mission_phase == 0 ? 1.0f : 2.0f;
        // The point is an offset from the craft, not a place on the map. With s at 2, a draw of
        // 0.75 gives 0.75 x 4 - 2 = 1, and x and z stay within 2 units either way.
        w->point.x = rand_unit() * 2.0f * s - s;
        w->point.y = rand_unit() * 0.5f - 0.25f;
        w->point.z = rand_unit() * 2.0f * s - s;
      }
      break;
    default:
      break;
  }
  // Only a swarming worker holds a count (a lure has replaced the target by
  // now, so the count is lowered on the craft that holds it).
  if (behaviour != kWorkerSwarm) flyer_count_move(&w->counted, nullptr);
  // The behaviour has to be stored before worker_state_set runs, because the speed and the lure
  // point chosen there depend on it.
  w->behaviour = behaviour;
  obj_event(w, kObjEventSetMode, behaviour, argument);
  if (obj_decides()) worker_state_set(w, argument);
}

void worker_state_set(GameObject* object, int32_t state) {
  Worker* w = of(object);
  int32_t old = w->state;
  // A worker leaving state 0 sends target, ship, point and kind (0x4 + 0x8 + 0x10 + 0x40 = 0x5c);
  // otherwise target and point suffice (0x14). This goes out before the point is chosen below,
  // which is why a second message carries the new point.
  if (host_sends()) worker_net_send(w, 1, state, 0, 0x10, old == 0 ? 0x5c : 0x14);
  // Coming into play: the worker starts at its ship, if it has one, and takes speed, strength,
  // score and models from its kind.
  if (old == 0 && state != 0) {
    GameObject* ship = w->ship;
    if (ship && ship->frame)
      ZtMatrixTranslate(w->frame, ship->frame->pos[0], ship->frame->pos[1], ship->frame->pos[2], kZtCombineReplace);
    const WorkerKindValues& v = values(w);
    w->speed = v.base_speed;
    own_models(w);
    w->lod_scale = v.lod_scale;
    w->strength = v.strength;
    w->score_value = v.score;
    if (obj_decides()) {
      climb_point(w);
      if (host_sends()) worker_net_send(w, 0, 0, 0, 0, 0x10);
    }
    // The count rises on leaving state 0 and falls on entering it from another state, so setting 0
    // twice does not lower it twice.
    ++mission.active_enemies;
  }
  w->state = state;
  float base = worker_base_speed(w);
  switch (state) {
    case 0:
      flyer_count_move(&w->counted, nullptr);
      if (old != 0) --mission.active_enemies;
      cell_unlink_object(w->cell, w);
      break;
    case 1:
      if (w->behaviour == kWorkerSwarm) {
        // The swarm flies at twice the base speed, and a carrier at twice its ship's speed so that
        // it can catch up. Entering state 1 also ends the slower pace of a glide.
        w->speed = base * 2.0f;
        flyer_count_move(&w->counted, w->target);
      } else if (w->behaviour == kWorkerCarry && w->ship) {
        w->speed = w->ship->speed * 2.0f;
      } else {
        w->speed = base;
      }
      break;
    case 2:
      w->glide_end = clock_now() + 10.0f;
      w->speed = base * 0.75f;
      break;
    case 3:
      // State 3 is the request for a new lure point. The behaviour stays as it is, and just the
      // deciding machine picks the point and sends it.
      if (obj_decides() && w->target && w->target->frame &&
          (w->behaviour == kWorkerAttracted || w->behaviour == kWorkerRepelled)) {
        w->point = flyer_lure_point(w, w->target, w->behaviour == kWorkerRepelled);
        if (host_sends()) worker_net_send(w, 0, 0, 0, 0, 0x10);
      }
      break;
    default:
      break;
  }
  obj_state_entered(w, state);
}

void worker_update_hunt(GameObject* object) {
  Worker* w = of(object);
  if (w->state == 0) return;
  // The distance starts at 1 so that a state which does not fly cannot pass for an arrival in the
  // test below 0.1.
  float d = 1.0f;
  GameObject* hit = nullptr;
  if (w->state == 1 || w->state == 2) {
    ZtVector point;
    if (w->target && w->target->frame) {
      point = flyer_position(w->target);
      point.y += 0.07f;
      float dx = point.x - w->frame->pos[0], dz = point.z - w->frame->pos[2];
      // Beyond about 1.4 flat units (squared distance over 2) the aim is a further unit higher, so
      // the worker comes in above the person and descends at the end.
      if (dx * dx + dz * dz > 2.0f) point.y += 1.0f;
    } else {
      // Without a target the point lies one forward row ahead, which keeps the worker on its
      // course.
      point = {w->frame->pos[0] + w->frame->at[0], w->frame->pos[1] + w->frame->at[1],
               w->frame->pos[2] + w->frame->at[2]};
    }
    d = fly(w, &point, w->target, &hit);
  }
  glide_cycle(w);
  if (obstacle(w, hit)) return;
  // The person may have climbed into a vehicle or changed state since being chosen. The search
  // goes round the ship first, then round its beacon, then round the worker itself.
  if (!takeable(w->target)) {
    GameObject* ship = w->ship;
    if (ship && ship->frame) {
      ZtVector c = flyer_position(ship);
      worker_pick_human(w, &c, 36.0f);
      GameObject* beacon = ship->type == kTypeFactoryShip ? static_cast<FactoryShip*>(ship)->beacon : nullptr;
      if (!w->target && beacon && beacon->frame) {
        ZtVector b = flyer_position(beacon);
        worker_pick_human(w, &b, 36.0f);
      }
    }
    if (!w->target) {
      ZtVector own = flyer_position(w);
      // Its own search reaches 4 units, or 32 once enough people have been saved.
      worker_pick_human(w, &own, enough_saved() ? 1024.0f : 16.0f);
    }
    if (!w->target && obj_decides()) {
      w->attacker = flyer_random_live_player();
      if (w->attacker && flyer_attackers(w->attacker) < 8)
        worker_behaviour_set(w, kWorkerSwarm, 1);
      else
        worker_behaviour_set(w, kWorkerClimb, 1);
      // The distance belonged to the old flight point, so it is reset to keep the pickup below
      // from acting on it.
      d = 1.0f;
    }
  }
  if (d < 0.1f && w->target && obj_decides() && w->behaviour == kWorkerHunt) {
    // Once enough people are saved the pickup always succeeds; before that it is drawn against the
    // level's chance. On a failed draw the person gets this worker as attacker and the worker
    // looks for someone again at a later update.
    if (enough_saved() || rand_unit() < level_params.worker_pickup) {
      static_cast<Human*>(w->target)->carrier = w;
      human_state(w->target, 11);
      worker_behaviour_set(w, kWorkerCarry, 1);
    } else {
      w->target->attacker = w;
      w->target = nullptr;
    }
  }
  worker_shoot(w, level_params.idle_shoot);
  obj_relink_cell(w);
}

void worker_update_climb(GameObject* object) {
  Worker* w = of(object);
  if (w->state == 0) return;
  float d = 1.0f;
  GameObject* hit = nullptr;
  if (w->state == 1 || w->state == 2) d = fly(w, &w->point, nullptr, &hit);
  glide_cycle(w);
  if (obstacle(w, hit)) return;
  if (d < 0.15f && obj_decides()) worker_behaviour_set(w, kWorkerHunt, 1);
  GameObject* craft = flyer_random_live_player();
  // This can follow the arrival above in the same update. The swarm is then set last and replaces
  // the hunt.
  if (craft && flyer_attackers(craft) < 7 && obj_decides()) {
    w->attacker = craft;
    worker_behaviour_set(w, kWorkerSwarm, 1);
  }
  worker_shoot(w, level_params.idle_shoot);
  obj_relink_cell(w);
}

void worker_update_carry(GameObject* object) {
  Worker* w = of(object);
  if (w->state == 0) return;
  if (w->state == 1) {
    GameObject* hit = nullptr;
    // Without a ship (a damaged save) the worker keeps its course.
    ZtVector p = w->ship && w->ship->frame ? flyer_position(w->ship) : flyer_position(w);
    float d = fly(w, &p, w->ship, &hit);
    // Without a ship the worker steers at its own position, and the tiny distance would look like
    // a delivery.
    if (!w->ship) d = 1.0f;
    if (obj_decides()) {
      const Human* person = w->target && w->target->type == kTypeHuman ? static_cast<const Human*>(w->target) : nullptr;
      // The pickup put the person into state 11. Anything else means the person is no longer being
      // carried, so the worker goes back to hunting.
      if (!person || person->sub_state != 11) {
        worker_behaviour_set(w, kWorkerHunt, 1);
        return;
      }
    }
    if (obstacle(w, hit)) return;
    if (d < 0.1f && obj_decides() && w->target) {
      GameObject* person = w->target;
      // Delivery kills the person through its own handler, then frees the record with state 0.
      if (person->handlers.killed) person->handlers.killed(person);
      human_state(person, 0);
      worker_behaviour_set(w, kWorkerClimb, 1);
      return;
    }
  }
  worker_shoot(w, level_params.idle_shoot * 2.0f);
  // A person of kind 2 is given up when someone of another kind in sub-state 1 or 2 is in the
  // worker's map cell. The worker drops its load and hunts again.
  if (obj_decides() && w->target && w->target->type == kTypeHuman && static_cast<Human*>(w->target)->kind == 2) {
    for (GameObject* o = w->cell ? w->cell->objects : nullptr; o; o = o->cell_next) {
      if (o->type != kTypeHuman) continue;
      const Human* h = static_cast<const Human*>(o);
      if (h->kind != 2 && (h->sub_state == 1 || h->sub_state == 2)) {
        // The drop reads the target, so it has to come before the target is cleared.
        drop_person(w);
        w->target = nullptr;
        worker_behaviour_set(w, kWorkerHunt, 1);
        break;
      }
    }
  }
  obj_relink_cell(w);
}

void worker_update_swarm(GameObject* object) {
  Worker* w = of(object);
  if (w->state == 0) return;
  if (w->state == 1) {
    // The craft's position is added to a local copy, so the stored point stays an offset while the
    // craft moves.
    ZtVector point = w->point;
    if (w->target && w->target->frame) {
      point.x += w->target->frame->pos[0];
      point.y += w->target->frame->pos[1];
      point.z += w->target->frame->pos[2];
    }
    GameObject* hit = nullptr;
    float d = fly(w, &point, w->target, &hit);
    if (obstacle(w, hit)) return;
    // One arrival at the offset point ends the swarm, and so does having saved enough people. The
    // craft's count is released on every machine, but the change of behaviour is left to the
    // deciding one.
    if (enough_saved() || d < 0.1f) {
      flyer_count_move(&w->counted, nullptr);
      if (obj_decides()) {
        w->target = nullptr;
        worker_behaviour_set(w, kWorkerClimb, 1);
      }
    }
  }
  worker_shoot(w, level_params.idle_shoot * 2.0f);
  obj_relink_cell(w);
  flyer_combat_time(w, w->target);
}

namespace {

// The lure behaviours' flight to the point; back to the climb when the lure
// is gone. False when the update ends here; *d the distance to the point.
bool lure_flight(Worker* w, uint32_t kind, float* d) {
  if (w->state == 0) return false;
  if (!flyer_lure_live(w->target, kind)) {
    if (obj_decides()) {
      w->target = nullptr;
      worker_behaviour_set(w, kWorkerClimb, 1);
    }
    return false;
  }
  animate(w);
  GameObject* hit = nullptr;
  flight_start(w);
  *d = worker_steer(w, &hit, &w->point, nullptr);
  // The answer is also false when the worker died of the obstacle, so the callers then touch it no
  // further.
  return !obstacle(w, hit);
}

}  // namespace

void worker_update_attracted(GameObject* object) {
  Worker* w = of(object);
  float d = 0.0f;
  if (lure_flight(w, kAttractor, &d)) obj_relink_cell(w);
}

void worker_update_repelled(GameObject* object) {
  Worker* w = of(object);
  float d = 0.0f;
  if (!lure_flight(w, kRepeller, &d)) return;
  // The limit is squared: 225 means that the worker hunts again once it is more than 15 units from
  // the repeller.
  if (flyer_distance_sq_wrapped(w, w->target, true) > 225.0f) {
    if (obj_decides()) worker_behaviour_set(w, kWorkerHunt, 1);
  } else {
    ZtVector to{w->target->frame->pos[0] - w->frame->pos[0], w->target->frame->pos[1] - w->frame->pos[1],
                w->target->frame->pos[2] - w->frame->pos[2]};
    // The difference is wrapped so that a repeller just across the map edge counts as near.
    world_wrap_delta(&to);
    float ahead = w->frame->at[0] * to.x + w->frame->at[1] * to.y + w->frame->at[2] * to.z;
    // The dot product is zero or more when the repeller is beside or in front. Facing (0, 0, 1)
    // with it at (0, 0, 3) gives 3 and asks for a new point; behind, at -3, the worker flies on
    // until within 0.2 of its point.
    if ((d < 0.2f || ahead >= 0.0f) && obj_decides()) worker_state_set(w, 3);
  }
  obj_relink_cell(w);
}

void worker_reset(GameObject* object) {
  Worker* w = of(object);
  obj_type_reset(object, kTypeWorker);
  w->speed = 0.03f;
  w->turn_rate = 0.1f;
  w->radius = 0.1f;
  w->mass = 100.0f;
  w->kind = 0;
  // The kind is set first because it selects the model table, and the centre below is taken from
  // those models.
  own_models(w);
  obj_centre_from_model(w);
  w->score_value = 0;
  w->kill_pending = 0;
  w->behaviour = 0;
  w->state = 0;
  w->target = nullptr;
  w->point = {0.0f, 0.0f, 0.0f};
  w->glide_end = 0.0f;
  w->strength = 1;
  w->next_shot = 0.0f;
  w->ship = nullptr;
  w->counted = nullptr;
  w->animation_frame = random_next() & 15;
  w->handlers.update = worker_update_hunt;
}

void worker_destroy(GameObject* object) {
  obj_type_destroy(object, &use_count);
  // The shared matrix goes with the last worker; worker_pool_init creates it again when the count
  // starts from 0.
  if (use_count == 0) worker_type_release();
}

void worker_killed(GameObject* object) {
  Worker* w = of(object);
  if (!obj_killed_begin(w, w->state)) return;
  if (host_sends()) worker_net_send(w, 3, 0, 0, 0, 0);
  flyer_sound(w, insect(w) ? kInsectSounds[1] : kBirdSounds[1], 16);
  // A carried person is released here, or it would stay in the carried state with a dead carrier.
  if (w->behaviour == kWorkerCarry && obj_decides()) drop_person(w);
  obj_explode(w, 5);
  if (obj_decides()) worker_state_set(w, 0);
  ++mission.creatures_killed;
}

void worker_pool_init(GameObject* object) {
  if (use_count == 0) worker_type_init();
  obj_type_pool_init(object, &use_count,
                     {worker_behaviour_set, worker_state_set, worker_update_hunt, worker_reset, worker_destroy,
                      worker_killed, worker_pre_render, nullptr});
}

void worker_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
                     uint32_t field_mask) {
  Worker* w = of(object);
  ObjMessage m;
  obj_message_begin(&m, kNetWorker, w, kind, state_flags, field_mask);
  // Bit 0 stands for all fields. The tests and their order must match worker_message_read, since
  // nothing in the message marks where a field begins.
  bool all = field_mask & 1;
  if (all || (field_mask & 0x2)) flyer_put_state_mode(&m, w->state, w->behaviour);
  if (all || (field_mask & 0x4)) obj_message_put_ref(&m, w->target);
  if (all || (field_mask & 0x8)) flyer_put_index(&m, w->ship);
  if (all || (field_mask & 0x10)) {
    obj_message_putf(&m, w->point.x);
    obj_message_putf(&m, w->point.y);
    obj_message_putf(&m, w->point.z);
  }
  if (all || (field_mask & 0x40)) obj_message_put8(&m, static_cast<uint32_t>(w->kind));
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received worker message, read and checked.
struct WorkerMessage {
  uint32_t mask;
  int32_t state, behaviour, kind;
  ObjMessageRef target;
  uint8_t ship;  // factory ship pool index, 255 none
  ZtVector point;
  ObjTrailer trailer;
};

void worker_message_read(ObjReader* r, const Worker*, int32_t kind, WorkerMessage* m) {
  const uint32_t mask = m->mask = obj_message_get32(r);
  auto has = [mask](uint32_t bit) { return (mask & 1) || (mask & bit); };
  // The limits 3 and 5 are the highest state and behaviour numbers used here.
  if (has(0x2)) flyer_get_state_mode(r, &m->state, &m->behaviour, 3, 5);
  if (has(0x4)) m->target = obj_message_get_ref(r);
  if (has(0x8)) m->ship = obj_message_get_index(r, kFactoryShipPoolSize);
  if (has(0x10)) m->point = obj_message_get_vector(r);
  if (has(0x40)) {
    m->kind = static_cast<int32_t>(obj_message_get8(r));
    // The kind later indexes the values and model tables, so a number outside them marks the
    // message as bad.
    if (m->kind >= kFlyerKinds) r->bad = true;
  }
  m->trailer = flyer_trailer_read(r, kind, 3, 5);
}

void worker_message_apply(Worker* w, const WorkerMessage& m) {
  auto has = [&m](uint32_t bit) { return (m.mask & 1) || (m.mask & bit); };
  if (has(0x2)) {
    w->state = m.state;
    w->behaviour = m.behaviour;
  }
  if (has(0x4)) w->target = obj_message_ref(m.target);
  if (has(0x8)) w->ship = obj_message_index(kTypeFactoryShip, m.ship);
  if (has(0x10)) w->point = m.point;
  if (has(0x40)) w->kind = m.kind;
  install_update(w, w->behaviour);
  // The models depend on the kind, so they are chosen after a received kind has been stored.
  if (w->state != 0) own_models(w);
  obj_message_trailer_apply(w, m.trailer);
}

}  // namespace

void worker_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Worker*>(obj_from_index(kTypeWorker, index)),
                      worker_message_read, worker_message_apply);
}

int32_t worker_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Worker* w = of(object);
  obj_links_serialize(object, file, writing);
  ObjSave s{file, writing, true};
  obj_save_i32(&s, &w->behaviour);
  obj_save_i32(&s, &w->state);
  obj_save_i32(&s, &w->kind);
  obj_save_ref(&s, &w->target);
  obj_save_vector(&s, &w->point);
  obj_save_f32(&s, &w->glide_end);
  obj_save_i32(&s, &w->animation_frame);
  obj_save_i32(&s, &w->strength);
  obj_save_f32(&s, &w->next_shot);
  obj_save_ref(&s, &w->ship);
  if (!writing) {
    // Loaded numbers are brought back into range before use. The kind comes first because
    // own_models indexes a table with it.
    if (w->kind < 0 || w->kind >= kFlyerKinds) w->kind = 0;
    if (w->state < 0 || w->state > 3) w->state = 0;
    if (w->ship && w->ship->type != kTypeFactoryShip) w->ship = nullptr;
    own_models(w);
    // install_update would ignore a bad number and leave the old handler running, so that case
    // gets the empty handler.
    if (w->behaviour >= 0 && w->behaviour < 6)
      install_update(w, w->behaviour);
    else
      w->handlers.update = obj_handler_none;
    // The craft saved its own count; this worker holds a share of it while
    // it swarms round that craft.
    w->counted = w->behaviour == kWorkerSwarm && w->state == 1 && w->target && w->target->type == kTypePlayer
                     ? w->target
                     : nullptr;
  }
  return 0;
}
