// Factory ship: paths, the conquer and patrol cycles, waves and the
// all-out attack, idle shots, the boss request.
#include "game/creatures/factoryship.h"

#include <algorithm>
#include <cmath>

#include "game/core/collision.h"
#include "game/core/damage.h"
#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/core/random.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/boss.h"
#include "game/creatures/flyer.h"
#include "game/creatures/lizard.h"
#include "game/creatures/soldier.h"
#include "game/creatures/worker.h"
#include "game/net/net.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"

// Runs the ship that sends out a level's waves: it travels a path, shoots at structures, people
// and craft, and launches workers, soldiers and the boss. The installed update, conquer or patrol,
// steps states 1 to 3 and finishes in update_end, which runs the wave timer, the idle shot and the
// collision test. Changes of state go through factoryship_state_set, where entering a state picks
// the target or the next waypoint. The deciding machine makes these choices, and a network host
// sends them to the others as messages. State 0 means out of play.
ModelTable factoryship_models;
// Three runs of kDebrisGroup slots, for polygon tags 100, 200 and 300 upward. The entries point
// into the loaded clump, so they are cleared whenever the model is loaded or freed.
ZtPolygon* factoryship_groups[3 * kDebrisGroup];

namespace {

constexpr uint32_t kBeaconKind = 0x40000;
constexpr uint32_t kShotMask = kTypePlayer | kTypeHuman | kTypeBuilding | kTypeBridge | kTypeVehicle;

// Shared by factoryship_pool_init and factoryship_destroy; while it is 0, the next pool init sets
// up the type's data first.
int32_t use_count = 0;
float muzzle[3] = {0.0f, 0.0f, 0.0f};

FactoryShip* of(GameObject* o) { return static_cast<FactoryShip*>(o); }

float clock_now() { return static_cast<float>(game_clock.clock); }

bool host_sends() { return session.net_game && session.host; }

// Clamped to the point array, so an index below this count can be used on the path's points. A
// missing path counts as empty.
int32_t path_count(const FactoryShip* f) {
  if (!f->path) return 0;
  return std::clamp(f->path->count, 0, kPathPointMax);
}

// The handler is derived from the behaviour, so a mode change, a received message and a load each
// call this after the behaviour is known. Any other behaviour gets the empty handler.
void install_update(FactoryShip* f, int32_t behaviour) {
  f->handlers.update = behaviour == kShipConquer  ? factoryship_update_conquer
                       : behaviour == kShipPatrol ? factoryship_update_patrol
                                                  : obj_handler_none;
}

void own_models(FactoryShip* f) {
  f->models = &factoryship_models;
  f->debris = factoryship_groups;
}

// Accepts the same two states as structure_choice. If the two differed, a freshly chosen target
// could be rejected on the next update and chosen again. The type is tested before the cast
// because the target may also be a person.
bool structure_standing(const GameObject* o) {
  if (!o || !(o->type & kTypeStructures)) return false;
  int32_t state = static_cast<const Structure*>(o)->state;
  return state == 1 || state == 4;
}

// Null and objects of other types give false, so callers can pass the ship's current target as it
// is. A person inside a vehicle does not count.
bool person_in_reach(const GameObject* o) {
  if (!o || o->type != kTypeHuman) return false;
  const Human* h = static_cast<const Human*>(o);
  return h->sub_state != 0 && h->sub_state != 13 && !h->vehicle;
}

// The first structure the ship may shoot from here.
GameObject* structure_choice(FactoryShip* f) {
  ZtVector at = flyer_position(f);
  for (Structure& s : structure_pool) {
    // Model 0 is a target only on levels that set shoot_gate.
    if (s.model_number == 0 && !level_params.shoot_gate) continue;
    switch (s.model_number) {
      case 28: case 29: case 50: case 51: case 52: case 53: case 54: case 55:
        continue;
      default:
        break;
    }
    if (s.type == kTypeTurret || s.type == kTypeVolcano || s.type == kTypeSplitBuilding) continue;
    if (s.state != 1 && s.state != 4) continue;
    if (!s.frame) continue;
    ZtVector d{s.frame->pos[0] - at.x, s.frame->pos[1] - at.y, s.frame->pos[2] - at.z};
    world_wrap_delta(&d);
    // The reach is the sum of the three axis distances, not the straight line: an offset of
    // (4,3,4) sums to 11 and is refused, although it is only about 6.4 units away.
    if (!(std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) < 10.0f)) continue;
    ZtVector to = flyer_position(&s);
    if (!terrain_line_of_sight(&at, &to, 1, 1)) continue;
    // The first match in pool order wins, not the nearest one.
    return &s;
  }
  return nullptr;
}

GameObject* person_choice(FactoryShip* f) {
  for (Human& h : human_pool) {
    if (!person_in_reach(&h) || !h.frame) continue;
    float dx = h.frame->pos[0] - f->frame->pos[0], dz = h.frame->pos[2] - f->frame->pos[2];
    // 36 is six units squared, measured on the ground plane: an offset of 3 and 4 gives 25 and is
    // in reach.
    if (dx * dx + dz * dz < 36.0f) return &h;
  }
  return nullptr;
}

void next_waypoint(FactoryShip* f) {
  int32_t count = path_count(f);
  if (count == 0) {
    // A path without points: the ship stays where it is.
    f->waypoint_index = 0;
    f->waypoint = flyer_position(f);
    return;
  }
  // A single point has to wrap, because turning back would compute index count - 2, which is -1.
  bool wraps = f->path->loop || count == 1;
  int32_t i = f->waypoint_index;
  if (f->direction == 0) {
    if (++i >= count) {
      if (wraps) {
        i = 0;
      } else {
        // A path that is not a loop is run back and forth without repeating its end point. With
        // four points the index goes 2, 3, 2, 1, 0, 1.
        i = count - 2;
        f->direction = 1;
      }
    }
  } else if (--i < 0) {
    if (wraps) {
      i = count - 1;
    } else {
      i = 1;
      f->direction = 0;
    }
  }
  // A received index is checked only against the array size, so it can lie beyond this path's own
  // count; running backwards from there would otherwise read past the last point.
  i = std::clamp(i, 0, count - 1);
  f->waypoint_index = static_cast<int16_t>(i);
  f->waypoint = {f->path->points[i][0], f->path->points[i][1], f->path->points[i][2]};
}

// The all-out attack begins: every person dies, the craft lose the people
// they carry, carriers hunt, pickups stop coming back and every creature
// shoots twice as often.
void all_out_start(FactoryShip* f) {
  for (Human& h : human_pool) {
    if (!h.handlers.killed) continue;
    if (h.sub_state == 4) h.handlers.killed(&h);
    h.handlers.killed(&h);
  }
  for (PlayerCraft& c : player_pool)
    if (c.items) c.items->slot_counts[3] = 0;
  for (Worker& w : worker_pool)
    if (w.behaviour == kWorkerCarry && w.state != 0) worker_behaviour_set(&w, kWorkerHunt, 1);
  for (Lizard& l : lizard_pool)
    if (l.behaviour == 0 && l.state == 3 && l.handlers.set_mode) l.handlers.set_mode(&l, 0, 1);
  for (Collectable& c : collectable_pool) c.time_out = -1.0f;
  level_params.idle_shoot *= 2.0f;
  level_params.soldier_shoot *= 2.0f;
  // A zero timer runs out on the same update, since factoryship_waves_update subtracts the time
  // step right after this. The counter then gives 36 launch steps, 12 clock units apart.
  f->wave_timer = 0.0f;
  f->wave_counter = 36;
  // Leaving phase 1 makes this run once; a second run would double the shooting rates again.
  mission.mission_phase = 2;
}

// The boss belongs to single play only, so in a network game ordinary waves go on after the level
// is done.
bool boss_due(const FactoryShip* f) {
  return !session.net_game && mission.level_done && f->bosses_spawned < f->bosses_allowed;
}

void boss_request(FactoryShip* f) {
  if (f != &factoryship_pool[0]) return;
  // With the boss still in play nothing is counted, so the request stays due and is tried again at
  // a later wave step.
  GameObject* o = boss_slot_if_free();
  if (!o) return;
  Boss* boss = static_cast<Boss*>(o);
  // The ship and the variant are filled in before the handler puts the boss into state 1.
  boss->factory_ship = f;
  boss->variant = level_params.boss_kind;
  if (boss->handlers.set_mode) boss->handlers.set_mode(boss, 0, 1);
  // boss_list has three slots, while the counter may come from a save or a message, so it is
  // checked before use as an index.
  if (f->bosses_spawned >= 0 && f->bosses_spawned < 3) f->boss_list[f->bosses_spawned] = boss;
  ++f->bosses_spawned;
  ++mission.bosses_launched;
  net_message_line_show(-1, language_string(kStringBoss), 24.0f, kSoundBoss);
}

void wave_step(FactoryShip* f) {
  // A due boss takes the whole step: no worker or soldier is launched with it.
  if (boss_due(f)) {
    boss_request(f);
    return;
  }
  if (!obj_decides()) return;
  bool all_out = mission.mission_phase == 2;
  // The counter runs down to 1, so the smaller group joins at the end of the wave. With 3 workers
  // and 5 soldiers, steps 5 and 4 launch soldiers only, and steps 3, 2 and 1 launch both. The
  // all-out attack launches both at each step while the pools have free slots.
  if (level_params.workers_per_wave >= f->wave_counter || all_out) {
    if (GameObject* o = worker_free_slot_find()) {
      Worker* w = static_cast<Worker*>(o);
      w->kind = level_params.worker_kind;
      w->ship = f;
      worker_behaviour_set(w, kWorkerClimb, 1);
    }
  }
  if (level_params.soldiers_per_wave >= f->wave_counter || all_out) {
    if (GameObject* o = soldier_free_slot_find()) {
      Soldier* s = static_cast<Soldier*>(o);
      s->ship = f;
      s->kind = level_params.soldier_kind;
      s->handlers.set_mode(s, kSoldierAttack, 1);
    }
  }
}

// The first live craft within 2 units (x and z wrapped) during the first
// quarter of every 8-second period; otherwise the player that last hit the
// ship (once); otherwise the default target.
GameObject* idle_target(FactoryShip* f) {
  double t = game_clock.clock / 96.0;
  // True while the fraction of t is below a quarter: t = 5.1 compares 5 with 4 and passes, t = 5.3
  // compares 5 with 5 and does not.
  if (game_floor(t) > game_floor(t - 0.25)) {
    for (PlayerCraft& c : player_pool)
      if (c.state != 0 && c.frame && flyer_distance_sq_wrapped(f, &c, false) < 4.0f) return &c;
  }
  if (f->attacker) {
    GameObject* t2 = f->attacker;
    // Cleared before the shot is tried, so the attacker's turn is used up even when the launch
    // then fails.
    f->attacker = nullptr;
    return t2;
  }
  return f->default_target;
}

void idle_shot(FactoryShip* f) {
  if (!obj_decides() || !(f->next_idle_shot < clock_now())) return;
  GameObject* target = idle_target(f);
  if (!target || !target->frame) return;
  // A failed launch leaves next_idle_shot alone, so the ship tries again on the next update.
  if (!flyer_launch(f, target, muzzle, 4, kShotMask, 50, 0.21f, 50.0f, 0.0f)) return;
  // One shot in four is followed by a pause of 24, the others by 6, which averages 10.5 clock
  // units.
  f->next_idle_shot = clock_now() + ((random_next() & 3) == 0 ? 24.0f : 6.0f);
}

// The shared end of both updates in states 1..3.
void update_end(FactoryShip* f) {
  factoryship_waves_update(f);
  // The ship may have moved in this update, so its cell is brought up to date last.
  obj_relink_cell(f);
}

}  // namespace

// The limit is a squared distance on the ground plane: the 1000000 passed by the wave update means
// 1000 units. Null when nothing of that kind lies closer than the limit.
GameObject* collectable_nearest_of_kind(const ZtVector* point, uint32_t kind, float limit) {
  GameObject* best = nullptr;
  float best_d = limit;
  for (Collectable& c : collectable_pool) {
    if (c.state != kCollectableLying || c.kind != kind || !c.frame) continue;
    float dx = c.frame->pos[0] - point->x, dz = c.frame->pos[2] - point->z;
    float d = dx * dx + dz * dz;
    if (d < best_d) {
      best = &c;
      best_d = d;
    }
  }
  return best;
}

ZtPolygon* factoryship_polys_by_tag(ZtPolygon* polygon) {
  int32_t tag = ZtPolygonGetTag(polygon);
  if (tag < 100 || tag > 399) return polygon;
  // The hundreds digit picks the group: tag 250 gives 2 - 1 = 1, the second run of slots. Once a
  // group is full, further polygons are left out of it.
  ZtPolygon** group = factoryship_groups + (tag / 100 - 1) * kDebrisGroup;
  for (int32_t i = 0; i < kDebrisGroup; ++i)
    if (!group[i]) {
      group[i] = polygon;
      break;
    }
  return polygon;
}

int32_t factoryship_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryFactoryShips, wanted1, wanted2, load, [](int32_t, int32_t l) {
    // Has to happen on loading as well as freeing: old entries would point into a freed clump and
    // would make the slots look taken to factoryship_polys_by_tag.
    for (ZtPolygon*& p : factoryship_groups) p = nullptr;
    if (!l) {
      model_table_free(&factoryship_models);
      return;
    }
    if (model_table_load(data_stream, &factoryship_models))
      ZtClumpForAllPolygons(factoryship_models.clumps[0], factoryship_polys_by_tag);
  });
}

void factoryship_type_init() {
  muzzle[0] = 0.0f;
  muzzle[1] = -0.05f;
  muzzle[2] = -0.3f;
}

void factoryship_waves_update(GameObject* object) {
  FactoryShip* f = of(object);
  ++f->update_count;
  // Phase 1 is the request for the all-out attack; all_out_start moves it on to phase 2.
  if (mission.mission_phase == 1 && obj_decides()) all_out_start(f);
  // With the level done and a boss still owed, a long pause between waves is cut to 12 at most.
  if (mission.level_done && f->bosses_spawned < f->bosses_allowed && f->wave_timer > 12.0f) f->wave_timer = 12.0f;
  f->wave_timer -= game_clock.dt;
  if (f->wave_timer < 0.0f) {
    // A counter of 0 with an expired timer means the pause is over and a new wave begins;
    // otherwise this is one more step of the running wave.
    if (f->wave_counter == 0 && obj_decides()) {
      if (boss_due(f)) {
        // The counter becomes the number of steps reserved for bosses: with one allowed, the boss
        // goes out in this step and the counter falls to 0 at once.
        f->wave_counter = f->bosses_allowed;
      } else {
        net_message_line_show(-1, language_string(kStringWave), 24.0f, kSoundWave);
        f->wave_counter = std::max(level_params.workers_per_wave, level_params.soldiers_per_wave);
      }
    }
    wave_step(f);
    // Within a wave the steps are 12 apart, and the full wave_time pause follows the last one.
    if (--f->wave_counter == 0) {
      if (mission.mission_phase == 2) {
        // The all-out attack is the last wave, and this delay holds off another. The level_done
        // test above can still shorten it for a boss that is owed.
        f->wave_timer = 1000000.0f;
        mission.mission_phase = 3;
      } else {
        f->wave_timer = level_params.wave_time;
      }
    } else {
      f->wave_timer = 12.0f;
    }
  }
  idle_shot(f);
  if (GameObject* craft = obj_find_collision(f, kTypePlayer)) obj_collision_respond(f, craft, nullptr, 0, nullptr);
  ZtVector at = flyer_position(f);
  // Looked up afresh on each update, so the pointer does not outlive a beacon that has been picked
  // up.
  f->beacon = collectable_nearest_of_kind(&at, kBeaconKind, 1000000.0f);
}

void factoryship_path_move(GameObject* object) {
  FactoryShip* f = of(object);
  // With fewer than two points there is nowhere to travel, so the ship hovers in place.
  if (path_count(f) < 2) return;
  ZtVector p = flyer_position(f);
  float step = f->speed * game_clock.dt;
  p.x += f->frame->at[0] * step;
  p.y += f->frame->at[1] * step;
  p.z += f->frame->at[2] * step;
  world_wrap_position(&p);
  terrain_snap(&p);
  // Height is taken from the terrain each time and not accumulated, so the ship stays two units
  // above the ground it is over.
  p.y += 2.0f;
  // Over cells with this flag pattern the height is a fixed 2, whatever the snap returned.
  if (f->cell && (f->cell->flags & 0x60) == 0x20) p.y = 2.0f;
  zt_matrix_set_position(f->frame, p.x, p.y, p.z);
  float d = frame_turn_toward(&f->frame, &f->waypoint, f->turn_rate, 1);
  // Arrival puts the ship back into state 1, which looks for a structure to shoot before the next
  // waypoint is chosen.
  if (d < 0.1f && obj_decides()) factoryship_state_set(f, 1);
}

void factoryship_behaviour_set(GameObject* object, int32_t behaviour, int32_t argument) {
  FactoryShip* f = of(object);
  // Sent first, so the others hear of the mode change before the state message that
  // factoryship_state_set sends below.
  if (host_sends()) factoryship_net_send(f, 2, argument, behaviour, 0, 0);
  install_update(f, behaviour);
  if (behaviour == kShipConquer) f->speed = 0.02f;
  if (behaviour == kShipPatrol) f->speed = 0.04f;
  f->behaviour = behaviour;
  obj_event(f, kObjEventSetMode, behaviour, argument);
  // A machine that does not decide changes only the behaviour here and leaves the state to the
  // host.
  if (obj_decides()) factoryship_state_set(f, argument);
}

void factoryship_state_set(GameObject* object, int32_t state) {
  FactoryShip* f = of(object);
  int32_t old = f->state;
  // The mask has each bit except 1 and 2, so the separate field groups go along without the state
  // and mode pair; the new state travels as the argument. The fields still hold their values from
  // before the change.
  if (host_sends()) factoryship_net_send(f, 1, state, 0, 1, 0xFFFFFFFCu);
  // Entering play from state 0: the ship is put on its first path point and linked into that cell
  // before any targets are chosen from its position.
  if (old == 0 && state != 0) {
    flyer_sound(f, 37, 5);
    own_models(f);
    if (path_count(f) > 0)
      ZtMatrixTranslate(f->frame, f->path->points[0][0], f->path->points[0][1], f->path->points[0][2],
                        kZtCombineReplace);
    obj_relink_cell(f);
    f->update_count = 0;
    // The first next_waypoint call steps before it reads, so -1 makes it land on point 0.
    f->waypoint_index = path_count(f) > 0 ? -1 : 0;
    f->direction = 0;
    f->beacon = nullptr;
    f->wave_timer = level_params.initial_wave_time;
  }
  // Comes before the switch, so that entering state 2 again starts without the old person and can
  // then store a new one.
  if (old == 2) f->default_target = nullptr;
  f->state = state;
  switch (state) {
    case 0:
      cell_unlink_object(f->cell, f);
      break;
    case 1:
      // The target found here is kept when state 3 follows, so a patrolling ship goes on shooting
      // at it while it moves.
      f->default_target = structure_choice(f);
      break;
    case 2:
      if (obj_decides()) {
        f->default_target = person_choice(f);
        // The person is chosen after the state message went out, so the target field is sent on
        // its own.
        if (host_sends()) factoryship_net_send(f, 0, 0, 0, 0, 0x4);
      }
      break;
    case 3:
      next_waypoint(f);
      break;
    default:
      break;
  }
  obj_state_entered(f, state);
}

void factoryship_update_conquer(GameObject* object) {
  FactoryShip* f = of(object);
  switch (f->state) {
    case 1:
      // The ship stays in state 1 as long as its structure stands. When it falls, entering the
      // state again picks the next one, and with none left the turn passes to people with a time
      // limit.
      if (obj_decides() && !structure_standing(f->default_target)) {
        factoryship_state_set(f, 1);
        if (!f->default_target) {
          f->person_shooting_end = clock_now() + level_params.human_shoot_time;
          factoryship_state_set(f, 2);
        }
      }
      break;
    case 2:
      if (!obj_decides()) {
        factoryship_path_move(f);
      } else if (level_params.human_shoot_time < 0.0f || f->person_shooting_end > clock_now()) {
        if (!person_in_reach(f->default_target)) {
          factoryship_state_set(f, 2);
          if (!f->default_target) {
            factoryship_state_set(f, 3);
            factoryship_path_move(f);
          }
        }
      } else {
        factoryship_state_set(f, 3);
        factoryship_path_move(f);
      }
      break;
    case 3:
      factoryship_path_move(f);
      break;
    default:
      // A ship out of play skips update_end, so it launches no waves and fires no shots.
      return;
  }
  update_end(f);
}

void factoryship_update_patrol(GameObject* object) {
  FactoryShip* f = of(object);
  switch (f->state) {
    case 1:
      // State 1 lasts a single update in patrol: entering it has already chosen a structure, and
      // state 3 picks the next waypoint.
      if (obj_decides()) factoryship_state_set(f, 3);
      break;
    case 2:
      break;
    case 3:
      factoryship_path_move(f);
      // Without this, idle_target would go on handing out a structure that has already fallen.
      // People and craft are not tested here.
      if (f->default_target && (f->default_target->type & kTypeStructures) && !structure_standing(f->default_target))
        f->default_target = nullptr;
      break;
    default:
      return;
  }
  update_end(f);
}

void factoryship_reset(GameObject* object) {
  FactoryShip* f = of(object);
  obj_type_reset(object, kTypeFactoryShip);
  f->speed = 0.02f;
  f->turn_rate = 0.1f;
  f->radius = 0.5f;
  f->mass = 1000.0f;
  own_models(f);
  f->score_value = 5000;
  f->kill_pending = 0;
  f->behaviour = 0;
  f->state = 0;
  f->update_count = random_next() & 15;
  // The path is emptied but its storage kept; factoryship_pool_init allocates it and
  // factoryship_destroy frees it.
  if (f->path) {
    f->path->count = 0;
    f->path->loop = 0;
  }
  f->waypoint = {0.0f, 0.0f, 0.0f};
  f->waypoint_index = 0;
  f->direction = 0;
  f->strength = 10000;
  f->next_idle_shot = 0.0f;
  for (GameObject*& b : f->boss_list) b = nullptr;
  f->bosses_allowed = 1;
  f->bosses_spawned = 0;
  f->wave_counter = 0;
  f->wave_timer = 0.0f;
  f->default_target = nullptr;
  f->beacon = nullptr;
  f->person_shooting_end = 0.0f;
  f->handlers.update = factoryship_update_conquer;
}

void factoryship_destroy(GameObject* object) {
  FactoryShip* f = of(object);
  delete f->path;
  // Null makes path_count return 0 and lets a later pool init allocate a new path.
  f->path = nullptr;
  obj_type_destroy(object, &use_count);
}

void factoryship_killed(GameObject* object) {
  FactoryShip* f = of(object);
  if (!obj_killed_begin(f, f->state)) return;
  if (host_sends()) factoryship_net_send(f, 3, 0, 0, 0, 0);
  flyer_sound(f, 20, 16);
  obj_explode(f, 20);
  // The explosion is played on each machine that gets here, but only the deciding one takes the
  // ship out of play. It comes after obj_explode because state 0 unlinks the ship from its cell.
  if (obj_decides()) factoryship_state_set(f, 0);
}

void factoryship_pool_init(GameObject* object) {
  // Tested before obj_type_pool_init, which is handed the same counter.
  if (use_count == 0) factoryship_type_init();
  obj_type_pool_init(object, &use_count,
                     {factoryship_behaviour_set, factoryship_state_set, factoryship_update_conquer,
                      factoryship_reset, factoryship_destroy, factoryship_killed, nullptr, nullptr});
  FactoryShip* f = of(object);
  // Allocated only when missing, so initialising the pool again reuses the path.
  if (!f->path) f->path = new LevelPath{};
}

void factoryship_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
                          uint32_t state_flags, uint32_t field_mask) {
  FactoryShip* f = of(object);
  ObjMessage m;
  obj_message_begin(&m, kNetFactoryShip, f, kind, state_flags, field_mask);
  // Bit 1 stands for all fields. The groups must be written in the order and widths that
  // factoryship_message_read expects, since nothing in the data marks where one begins.
  auto has = [field_mask](uint32_t bit) { return (field_mask & 1) || (field_mask & bit); };
  if (has(0x2)) flyer_put_state_mode(&m, f->state, f->behaviour);
  if (has(0x4)) obj_message_put_ref(&m, f->default_target);
  if (has(0x8)) flyer_put_index(&m, f->beacon);
  if (has(0x10)) {
    obj_message_putf(&m, f->waypoint.x);
    obj_message_putf(&m, f->waypoint.y);
    obj_message_putf(&m, f->waypoint.z);
  }
  if (has(0x20)) {
    // Sent low byte first: 300 goes out as 44 and 1, and the starting value -1 as 255 and 255.
    obj_message_put8(&m, static_cast<uint16_t>(f->waypoint_index) & 0xFFu);
    obj_message_put8(&m, static_cast<uint16_t>(f->waypoint_index) >> 8);
    obj_message_put8(&m, f->direction);
  }
  if (has(0x100))
    for (GameObject* b : f->boss_list) flyer_put_index(&m, b);
  if (has(0x400)) {
    obj_message_put32(&m, static_cast<uint32_t>(f->bosses_allowed));
    obj_message_put32(&m, static_cast<uint32_t>(f->bosses_spawned));
    obj_message_put32(&m, static_cast<uint32_t>(f->wave_counter));
    obj_message_putf(&m, f->wave_timer);
    obj_message_putf(&m, f->person_shooting_end);
  }
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received factory ship message, read and checked.
struct FactoryShipMessage {
  // Says which of the groups below were filled; the others must not be copied into the ship.
  uint32_t mask;
  int32_t state, behaviour;
  ObjMessageRef default_target;
  uint8_t beacon;  // collectable pool index, 255 none
  ZtVector waypoint;
  int16_t waypoint_index;
  uint8_t direction;
  uint8_t bosses[3];  // boss pool indices, 255 none
  int32_t bosses_allowed, bosses_spawned, wave_counter;
  float wave_timer, person_shooting_end;
  ObjTrailer trailer;
};

void factoryship_message_read(ObjReader* r, const FactoryShip*, int32_t kind, FactoryShipMessage* m) {
  const uint32_t mask = m->mask = obj_message_get32(r);
  auto has = [mask](uint32_t bit) { return (mask & 1) || (mask & bit); };
  if (has(0x2)) flyer_get_state_mode(r, &m->state, &m->behaviour, 3, 1);
  if (has(0x4)) m->default_target = obj_message_get_ref(r);
  if (has(0x8)) m->beacon = obj_message_get_index(r, kCollectablePoolSize);
  if (has(0x10)) m->waypoint = obj_message_get_vector(r);
  if (has(0x20)) {
    uint32_t lo = obj_message_get8(r), hi = obj_message_get8(r);
    // The cast to 16 bits restores the sign: 255 and 255 make 65535, which becomes -1.
    m->waypoint_index = static_cast<int16_t>(lo | hi << 8);
    m->direction = static_cast<uint8_t>(obj_message_get8(r));
    // -1 is valid because a ship has no waypoint index before its first next_waypoint call.
    if (m->waypoint_index < -1 || m->waypoint_index >= kPathPointMax || m->direction > 1) r->bad = true;
  }
  if (has(0x100))
    for (uint8_t& b : m->bosses) b = obj_message_get_index(r, kBossPoolSize);
  if (has(0x400)) {
    m->bosses_allowed = static_cast<int32_t>(obj_message_get32(r));
    m->bosses_spawned = static_cast<int32_t>(obj_message_get32(r));
    m->wave_counter = static_cast<int32_t>(obj_message_get32(r));
    m->wave_timer = obj_message_getf(r);
    m->person_shooting_end = obj_message_getf(r);
  }
  m->trailer = flyer_trailer_read(r, kind, 3, 1);
}

void factoryship_message_apply(FactoryShip* f, const FactoryShipMessage& m) {
  auto has = [&m](uint32_t bit) { return (m.mask & 1) || (m.mask & bit); };
  if (has(0x2)) {
    f->state = m.state;
    f->behaviour = m.behaviour;
  }
  if (has(0x4)) f->default_target = obj_message_ref(m.default_target);
  if (has(0x8)) f->beacon = obj_message_index(kTypeCollectable, m.beacon);
  if (has(0x10)) f->waypoint = m.waypoint;
  if (has(0x20)) {
    f->waypoint_index = m.waypoint_index;
    f->direction = m.direction;
  }
  if (has(0x100))
    for (int32_t i = 0; i < 3; ++i) f->boss_list[i] = obj_message_index(kTypeBoss, m.bosses[i]);
  if (has(0x400)) {
    f->bosses_allowed = m.bosses_allowed;
    f->bosses_spawned = m.bosses_spawned;
    f->wave_counter = m.wave_counter;
    f->wave_timer = m.wave_timer;
    f->person_shooting_end = m.person_shooting_end;
  }
  // Needed even when the message brought no behaviour, so that handler and behaviour cannot drift
  // apart. The trailer is applied last, on top of the updated fields.
  install_update(f, f->behaviour);
  obj_message_trailer_apply(f, m.trailer);
}

}  // namespace

void factoryship_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  // Reading and applying are separate callbacks, so the ship's fields are written only from an
  // unpacked message.
  obj_message_receive(body, kind, static_cast<FactoryShip*>(obj_from_index(kTypeFactoryShip, index)),
                      factoryship_message_read, factoryship_message_apply);
}

int32_t factoryship_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  FactoryShip* f = of(object);
  obj_links_serialize(object, file, writing);
  ObjSave s{file, writing, true};
  obj_save_i32(&s, &f->behaviour);
  obj_save_i32(&s, &f->state);
  obj_save_i32(&s, &f->update_count);
  obj_save_vector(&s, &f->waypoint);
  // Stands in for a missing path, so the record keeps its layout when written and the path's data
  // is still consumed when read.
  LevelPath none{};
  obj_save_path(&s, f->path ? f->path : &none);
  obj_save_i16(&s, &f->waypoint_index);
  obj_save_u8(&s, &f->direction);
  obj_save_i32(&s, &f->strength);
  obj_save_f32(&s, &f->next_idle_shot);
  for (GameObject*& b : f->boss_list) obj_save_ref(&s, &b);
  obj_save_i32(&s, &f->bosses_allowed);
  obj_save_i32(&s, &f->bosses_spawned);
  obj_save_i32(&s, &f->wave_counter);
  obj_save_f32(&s, &f->wave_timer);
  obj_save_ref(&s, &f->default_target);
  obj_save_ref(&s, &f->beacon);
  obj_save_f32(&s, &f->person_shooting_end);
  // Loaded values are brought back into range before use, and the model and handler pointers are
  // set again from this run's own data.
  if (!writing) {
    for (GameObject*& b : f->boss_list)
      if (b && b->type != kTypeBoss) b = nullptr;
    if (f->beacon && f->beacon->type != kTypeCollectable) f->beacon = nullptr;
    int32_t count = path_count(f);
    // With five points -1 to 4 are kept; with none the limit is 1, so index 0 stays valid for an
    // empty path.
    if (f->waypoint_index < -1 || f->waypoint_index >= (count > 0 ? count : 1)) f->waypoint_index = 0;
    if (f->direction > 1) f->direction = 0;
    if (f->state < 0 || f->state > 3) f->state = 0;
    own_models(f);
    install_update(f, f->behaviour);
  }
  return 0;
}
