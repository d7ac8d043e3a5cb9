// Human behaviours: the nine update handlers over the shared sub-state
// steps, the fighter's shots, boarding the craft and the hoop course.
#include <cmath>
#include <cstdio>

#include "game/core/collision.h"
#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/object_type.h"
#include "game/core/orient.h"
#include "game/core/random.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/vehicle_record.h"
#include "game/net/net.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/human_shared.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "zt/core/matrix.h"

namespace {

constexpr uint32_t kKindGlider = 0x400000;
constexpr uint32_t kKindTurret = 0x200000;
constexpr uint32_t kKindNuke = 0x100;
constexpr uint32_t kHumanShotMask = kTypePlayer | kTypeWorker | kTypeSoldier | kTypeSpider | kTypeStructures |
                                    kTypeLizard | kTypeFactoryShip | kTypeMammoth | kTypeYeti | kTypeScorpion |
                                    kTypeTriceratops;
static_assert(kHumanShotMask == 0xB953F3);

// Guards the choices that the deciding machine makes for everyone, such as changes of behaviour
// and sub-state. Animation and movement run outside this test, so a client keeps showing the human
// while it waits for the host's decision.
bool decides() { return obj_decides(); }

// Two ranges played in turn by the step counter.
void two_ranges(Human* h, int32_t a0, int32_t a1, float sa, int32_t b0, int32_t b1, float sb) {
  // The step moves on only when human_anim_set accepts a range, so a refused start is tried again
  // next frame. For walking, frames 96 to 98 lead in at step 0, then 99 to 106 run from step 1. At
  // step 2 nothing more is requested, and the second range stays the running one.
  if (h->step == 0) {
    if (human_anim_set(h, a0, a1, 1, sa)) h->step = 1;
  } else if (h->step == 1) {
    if (human_anim_set(h, b0, b1, 1, sb)) h->step = 2;
  }
}

void walking_anim(Human* h) { two_ranges(h, 96, 98, 0.0f, 99, 106, 0.01f); }
void infected_anim(Human* h) { two_ranges(h, 113, 115, 0.005f, 116, 129, 0.02f); }
void strolling_anim(Human* h) { two_ranges(h, 2, 4, 0.0f, 5, 18, 0.005f); }
void kind_walk_anim(Human* h) { h->kind == 2 ? infected_anim(h) : walking_anim(h); }

bool is_pickup(const GameObject* o) { return o && o->type == kTypeCollectable; }
Collectable* pickup(GameObject* o) { return static_cast<Collectable*>(o); }

// Tests the position of the object, not of the human, against the human's own home beacon.
bool inside_home(const Human* h, const GameObject* o) {
  ZtVector p = human_pos(o);
  return human_in_home_beacon(h, &p) != 0;
}

// The attacker is required as well as the alarm, because fighter_walk takes it as the first
// target.
bool armed_alarm(const Human* h) { return h->kind == 1 && human_alarmed(h) && h->attacker; }

// The handler frame: the animation, the sub-state's step, then the relink
// and the nearest choice. A step answers false to end the frame there; the
// walking step does so only when human_walk changed the sub-state. A
// behaviour's own set_mode or set_state ends its step, not the frame: the
// relink and the nearest choice still run.
struct Steps {
  bool (*walking)(Human*);   // sub-state 2
  bool (*arrived)(Human*);   // sub-state 21
  // The answer here means "handled", unlike the two steps above: false passes the sub-state on to
  // human_shared_step.
  bool (*other)(Human*);     // any other sub-state it handles itself (null: shared)
  bool nearest;
};

void run(GameObject* object, const Steps& s) {
  Human* h = static_cast<Human*>(object);
  if (h->sub_state == 0) return;
  human_anim_step(h);
  bool go_on = true;
  if (h->sub_state == 2) {
    go_on = s.walking(h);
  } else if (h->sub_state == 21) {
    go_on = s.arrived(h);
  } else if (s.other && s.other(h)) {
    // A step that handled the sub-state may have left the human in 0, and the frame then ends
    // before the relink.
    go_on = h->sub_state != 0;
  } else {
    go_on = human_shared_step(h);
  }
  if (!go_on) return;
  obj_relink_cell(h);
  if (s.nearest) human_nearest_update(h);
}

// ---- gatherer ----

bool gatherer_walk(Human* h) {
  // The result of human_walk is handed on to the searches as their home_circle argument. At 1, a
  // target outside the home beacon is given up; at 0 its place does not matter.
  int32_t c = human_walk(h, 0.05f);
  if (h->sub_state != 2) return false;
  walking_anim(h);
  GameObject* t = human_goal(h);
  // The pickup may have changed since it was chosen: its first own word is no longer 3, somebody
  // else holds it, or it lies outside a home circle that now binds. Clearing the target lets the
  // search below run in the same frame.
  if (t && (obj_own_words(t)[0] != 3 || human_follower_held(t) || (c == 1 && !inside_home(h, t))))
    h->target = nullptr;
  if (!h->target && decides() && !human_find_pickup(h, c)) {
    // This is the exact opposite of the test by which wanderer_walk sends people homeward, so with
    // the same walk result and beacon state a new wanderer is not turned back at once.
    if (c == 0 || human_beacon_state(h) == 4)
      human_behaviour_set(h, kHumanWanderer, 2);
    else
      human_behaviour_set(h, kHumanHomeward, 2);
  } else if (h->target && decides() && c == 0 && human_beacon_state(h) == 5) {
    // A target kept, or a pickup just found.
    human_behaviour_set(h, kHumanHomeward, 2);
  }
  return true;
}

// Adds the reached pickup to the line if there is room, then chooses between another search and
// the way home. With a capacity of 3, the first two pickups lead back to sub-state 2 and the third
// makes the human homeward.
bool gatherer_arrived(Human* h) {
  GameObject* t = human_goal(h);
  if (t && h->follower_count < h->follower_capacity && h->follower_count < 5) {
    human_follower_flags(t, 1, 0);
    h->followers[h->follower_count++] = t;
    human_net_fields(h, 0x200);
  }
  // The target is cleared even when the pickup was not taken, so the next walking frame must
  // choose afresh.
  if (t) h->target = nullptr;
  if (decides()) {
    if (h->follower_count < h->follower_capacity)
      human_state_set(h, 2);
    else
      human_behaviour_set(h, kHumanHomeward, 2);
  }
  return true;
}

// ---- fighter ----

bool active_turret_pickup(const GameObject* o) {
  return is_pickup(o) && static_cast<const Collectable*>(o)->kind == kKindTurret;
}

// Only turrets and buildings are judged by state 1; for an object of another type the answer is
// false, whatever its state.
bool structure_not_active(const GameObject* t) {
  return (t->type & (kTypeTurret | kTypeBuilding)) && obj_state(t) != 1;
}

bool fighter_walk(Human* h) {
  GameObject* t = human_goal(h);
  // A turret pickup has to be reached closely to be taken, while an enemy only has to come within
  // 1.0. That lies inside the 0.1 to 2.0 window in which fighter_arrived lets a fighter on foot
  // shoot, so a small retreat of the enemy does not restart the walk.
  float tolerance = active_turret_pickup(t) ? 0.05f : 1.0f;
  int32_t c = human_walk(h, tolerance);
  if (h->sub_state != 2) return false;
  walking_anim(h);
  // Read again because human_walk may have changed the target.
  t = human_goal(h);
  if (t) {
    // A player craft is a target only while the alarm lasts. A pickup stays one only if it is a
    // turret that still lies with spare at 0; any other pickup is dropped.
    bool drop = obj_state(t) == 0 || (c == 1 && !inside_home(h, t)) || structure_not_active(t) ||
                (t->type == kTypePlayer && !human_alarmed(h)) ||
                (is_pickup(t) && !(active_turret_pickup(t) && pickup(t)->state == kCollectableLying &&
                                   pickup(t)->spare == 0));
    if (drop) h->target = nullptr;
  }
  if (!h->target && decides()) {
    // The attacker comes before any enemy a search would find. Only if there is none, and the
    // human is not home with beacon state 4, is human_find_enemy asked.
    if (human_alarmed(h) && h->attacker) {
      h->target = h->attacker;
      human_net_fields(h, 0x100);
    }
    if (!(c == 1 && human_beacon_state(h) == 4)) {
      if (!h->target) human_find_enemy(h, c);
      // A fighter that already carries a turret goes straight to the arrived step, which aims and
      // fires from where it stands, without walking closer first.
      if (h->carried_turret) human_state_set(h, 21);
    }
    if (!h->target) {
      if (c == 1 && human_beacon_state(h) != 4)
        human_behaviour_set(h, kHumanHomeward, 2);
      else
        human_behaviour_set(h, kHumanWanderer, 2);
      return true;
    }
  }
  if (h->target && !h->carried_turret) human_find_turret_near_target(h, c);
  if (decides() && c == 0 && human_beacon_state(h) == 5) human_behaviour_set(h, kHumanHomeward, 2);
  return true;
}

// Launches one shot at the target from the range of people's shots.
void fighter_fire(Human* h, GameObject* t) {
  // When no projectile is free the shot is simply lost; fighter_arrived still sets the timer and
  // waits the full interval before the next one.
  Projectile* p = static_cast<Projectile*>(projectile_alloc(20, 40));
  if (!p) return;
  bool turret = h->carried_turret != nullptr;
  const float* f = h->frame->at;
  const float* right = h->frame->right;
  p->owner = h;
  p->hit_mask = kHumanShotMask;
  ZtVector muzzle;
  // A carried turret fires a faster and heavier shot than the human's own weapon. Doubled for a
  // strong human, damage goes from 20 to 40 with a turret and from 2 to 4 without, and speed from
  // 0.15 to 0.3 and from 0.05 to 0.1.
  if (turret) {
    p->kind = 32;
    p->damage = 20;
    p->speed = 0.15f;
    p->life = 60.0f;
    muzzle = {f[0] * 0.2f, 0.06f, f[2] * 0.2f};
  } else {
    p->kind = 33;
    p->damage = 2;
    p->speed = 0.05f;
    muzzle = {f[0] * 0.07f - right[0] * 0.01f, 0.07f, f[2] * 0.07f - right[2] * 0.01f};
    if (h->strong) muzzle = {muzzle.x * 1.5f, muzzle.y * 1.5f, muzzle.z * 1.5f};
  }
  if (h->strong) {
    p->speed *= 2.0f;
    p->damage *= 2;
  }
  ZtVector pos = human_pos(h);
  pos = {pos.x + muzzle.x, pos.y + muzzle.y, pos.z + muzzle.z};
  // The target's centre is in its own space and must go through its frame before it can be
  // compared with the muzzle.
  ZtVector centre = t->centre;
  ZtMatrixTransformPoint(&centre, t->frame);
  ZtVector d{centre.x - pos.x, centre.y - pos.y, centre.z - pos.z};
  // Takes the short way over the world's edge: from x 63 to x 1 the plain difference is -62, which
  // wraps to 2.
  world_wrap_delta(&d);
  float dd = d.x * d.x + d.z * d.z;
  ZtVector fw{f[0], 0.0f, f[2]};
  // The shot leaves in the direction the human faces, and the target supplies only the slope. With
  // a level forward of length 1 and a target 2 away and 0.5 higher, the rise is 0.25 before
  // normalising. A target exactly above or below has no horizontal distance to divide by, so the
  // shot stays level.
  fw.y = dd > 0.0f ? d.y * std::sqrt((f[0] * f[0] + f[2] * f[2]) / dd) : 0.0f;
  float n = std::sqrt(fw.x * fw.x + fw.y * fw.y + fw.z * fw.z);
  if (n > 0.0f) fw = {fw.x / n, fw.y / n, fw.z / n};
  // Right and up rebuilt from world up.
  ZtVector r{fw.z, 0.0f, -fw.x};
  float rn = std::sqrt(r.x * r.x + r.z * r.z);
  if (rn > 0.0f) r = {r.x / rn, 0.0f, r.z / rn};
  // Up is the cross product of forward and right. For a forward of (0, 0, 1), right is (1, 0, 0)
  // and up comes out as (0, 1, 0).
  ZtVector up{fw.y * r.z - fw.z * r.y, fw.z * r.x - fw.x * r.z, fw.x * r.y - fw.y * r.x};
  ZtMatrix* m = p->frame;
  m->right[0] = r.x, m->right[1] = r.y, m->right[2] = r.z;
  m->up[0] = up.x, m->up[1] = up.y, m->up[2] = up.z;
  m->at[0] = fw.x, m->at[1] = fw.y, m->at[2] = fw.z;
  pos.y += fw.y * (turret ? 0.1f : 0.01f);
  world_wrap_position(&pos);
  m->pos[0] = pos.x, m->pos[1] = pos.y, m->pos[2] = pos.z;
  // The axes and position were written straight into the matrix, so its flags have to be set by
  // hand too.
  m->identity = 0;
  m->changed = 1;
  // The mode is set last, once the owner, mask, damage, speed and frame are in place.
  if (p->handlers.set_mode) p->handlers.set_mode(p, 0, 1);
}

// Handles three arrivals: a turret to pick up, a target that is gone, and an enemy to shoot at.
// Only the last reaches the aiming and firing below, and it needs the alarm to be still on.
bool fighter_arrived(Human* h) {
  GameObject* t = human_goal(h);
  if (t && (obj_state(t) == 0 || structure_not_active(t) || !human_alarmed(h))) h->target = t = nullptr;
  if (t && is_pickup(t)) {
    // If somebody else took the turret first, the target is dropped and the human walks on without
    // it.
    if (!human_follower_held(t)) {
      h->carried_turret = t;
      human_follower_flags(t, 1, 0);
    }
    h->target = nullptr;
    if (decides()) human_state_set(h, 2);
    return true;
  }
  if (!t) {
    if (decides()) {
      human_say(h, 61);
      // human_anim_set waits for the running range to show its end frame, so that range is
      // finished first to let the new one start.
      human_anim_finish(h);
      human_anim_set(h, 151, 154, 1, 0.0f);
      human_state_set(h, 2);
    }
    return true;
  }
  ZtVector aim = human_pos(t);
  if (h->strong) {
    // Only strong people aim ahead of a moving target. On foot, at distance 1 and a target speed
    // of 0.01, the aim point lies about 0.33 in front of it.
    float lead = std::sqrt(human_flat_d2(h, t)) * (h->carried_turret ? 6.667f : 33.33f) * t->speed;
    aim = {aim.x + t->frame->at[0] * lead, aim.y + t->frame->at[1] * lead, aim.z + t->frame->at[2] * lead};
  }
  float r = frame_turn_toward(&h->frame, &aim, h->turn_rate, 1);
  bool turret = h->carried_turret != nullptr;
  if (!turret) {
    if (decides()) {
      ZtVector a = human_pos(h), b = human_pos(t);
      a.y += 0.05f;
      // A fighter on foot that is too near, too far or has no clear line lowers its weapon by
      // playing 26 to 31 backwards. It returns to walking only when that range is accepted, and
      // does not fire in the meantime. The line starts 0.05 above its feet.
      if (!(r >= 0.1f && r <= 2.0f && terrain_line_of_sight(&a, &b, 0, 0))) {
        if (human_anim_set(h, 26, 31, -1, 0.0f)) human_state_set(h, 2);
        return true;
      }
    }
  } else {
    GameObject* c = h->carried_turret;
    // A turret that is no longer a live pickup is let go, and the human continues with its own
    // weapon.
    if (!(is_pickup(c) && pickup(c)->kind == kKindTurret && pickup(c)->state != 0)) {
      h->carried_turret = nullptr;
      turret = false;
    } else {
      // The turret copies the human's frame and is set 0.05 in front of it. It needs its own
      // relink, since the handler's tail relinks only the human.
      ZtMatrixCopy(h->frame, c->frame);
      ZtVector p = human_pos(c);
      p = {p.x + h->frame->at[0] * 0.05f, p.y + h->frame->at[1] * 0.05f, p.z + h->frame->at[2] * 0.05f};
      world_wrap_position(&p);
      human_put(c, p);
      obj_relink_cell(c);
    }
  }
  if (h->step == 0) {
    if (turret ? human_anim_set(h, 113, 114, 1, 0.0f) : human_anim_set(h, 26, 31, 1, 0.0f)) h->step = 1;
  } else if (h->step == 1) {
    if (turret ? human_anim_set(h, 115, 115, 0, 0.0f) : human_anim_set(h, 32, 32, 0, 0.0f)) h->step = 2;
  } else if (game_clock.clock > h->timer && decides()) {
    if (!turret && human_anim_set(h, 33, 33, 1, 0.0f)) h->step = 1;
    fighter_fire(h, t);
    h->timer = static_cast<float>(game_clock.clock + 8.0);
  }
  return true;
}

// ---- wanderer ----

bool wandering_partner(const Human* h, const GameObject* t, int32_t c) {
  // The type is tested before the cast, as a target can be any object.
  return t && t->type == kTypeHuman && static_cast<const Human*>(t)->behaviour == kHumanWanderer && human_usable(t) &&
         (c != 1 || inside_home(h, t));
}

bool wanderer_walk(Human* h) {
  int32_t c = human_walk(h, 0.05f);
  if (h->sub_state != 2) return false;
  strolling_anim(h);
  if (decides() && c == 1 && human_beacon_state(h) != 4) {
    human_behaviour_set(h, kHumanHomeward, 2);
    return true;
  }
  if (!wandering_partner(h, human_goal(h), c)) h->target = nullptr;
  // With no partner, a search is made on about one frame in sixteen, which spreads its cost and
  // lets people stroll for a while. A search that finds nobody ends the wandering.
  if (decides() && !h->target && (random_next() & 15) == 1 && !human_find_human(h, c, 1, 1, 0)) {
    human_behaviour_set(h, kHumanHomeward, 2);
    return true;
  }
  if (armed_alarm(h)) human_behaviour_set(h, kHumanFighter, 2);
  return true;
}

bool wanderer_arrived(Human* h) {
  human_anim_set(h, 86, 90, 1, 0.0f);
  if (decides()) {
    GameObject* t = human_goal(h);
    if (t && t->type == kTypeHuman && static_cast<Human*>(t)->behaviour == kHumanWanderer && human_usable(t)) {
      // Both people stand idle for 48 units, four seconds. The partner remains a wanderer, while
      // this human takes up the behaviour of its kind again and starts it in the idle sub-state.
      static_cast<Human*>(t)->timer = static_cast<float>(game_clock.clock + 48.0);
      human_state_set(t, 1);
    } else {
      h->target = nullptr;
    }
    h->timer = static_cast<float>(game_clock.clock + 48.0);
    human_behaviour_set(h, human_kind_behaviour(h), 1);
  }
  return true;
}

// ---- homeward ----

void drive(Human* h) {
  if (h->vehicle && h->vehicle->frame) ZtMatrixCopy(h->frame, h->vehicle->frame);
}

bool homeward_idle(Human* h) {
  if (h->sub_state != 1) return false;
  human_idle(h);
  drive(h);
  // The idle time has just ended. A driver with fewer than 10 passengers waits another 60 units,
  // five seconds, as long as some homeward human is still walking to this vehicle; the first one
  // found is enough.
  if (h->sub_state != 1 && h->vehicle && static_cast<Vehicle*>(h->vehicle)->passenger_count < 10 && decides()) {
    for (Human& o : human_pool)
      if (o.behaviour == kHumanHomeward && o.sub_state == 2 && o.target == h->vehicle) {
        h->timer = static_cast<float>(game_clock.clock + 60.0);
        human_state_set(h, 1);
        break;
      }
  }
  return true;
}

// The search a homeward human makes from home, by kind.
GameObject* home_search(Human* h) {
  switch (h->kind) {
    case 0: return human_find_pickup(h, 1);
    case 1: return human_find_enemy(h, 1);
    default: return human_find_human(h, 1, 0, 0, 1);
  }
}

bool homeward_walk(Human* h) {
  // With beacon state 0 the human waits four seconds in place and then tries again.
  if (decides() && human_beacon_state(h) == 0) {
    h->timer = static_cast<float>(game_clock.clock + 48.0);
    human_state_set(h, 1);
    return true;
  }
  // A vehicle stops farther from its goal than a walker. Beacon state 5 widens both limits, to
  // 0.285 and 0.135.
  float tolerance = h->vehicle ? 0.2f : 0.05f;
  if (human_beacon_state(h) == 5) tolerance += 0.085f;
  int32_t c = human_walk(h, tolerance);
  if (h->sub_state != 2) return false;
  if (h->vehicle) {
    // The driver moves its vehicle; the tail does not relink a human that
    // rides one.
    h->speed = 0.06f;
    drive(h);
    return true;
  }
  GameObject* beacon = human_beacon(h);
  // A ride is worth looking for only beyond 2 units from the beacon, compared as a square of 4.
  // People who lead followers do not look for one.
  if (beacon && beacon->frame && human_flat_d2(h, beacon) > 4.0f && h->follower_count == 0) human_find_ride(h, c);
  if (decides() && c == 1 && h->follower_count == 0) {
    const int32_t modes[3] = {kHumanGatherer, kHumanFighter, kHumanInfected};
    if (home_search(h)) {
      human_behaviour_set(h, modes[h->kind < 3 ? h->kind : 2], 2);
      return true;
    }
  }
  kind_walk_anim(h);
  if (decides() && armed_alarm(h)) human_behaviour_set(h, kHumanFighter, 2);
  return true;
}

// The kind of target decides what arriving means: board a vehicle, take off with a glider, or end
// the journey. A driver at its destination unloads everybody first and then goes on as an arrived
// walker.
bool homeward_arrived(Human* h) {
  GameObject* t = human_goal(h);
  if (t && t->type == kTypeVehicle) {
    // The followers are released before boarding, because the line does not come along.
    for (int32_t i = 0; i < h->follower_count && i < 5; ++i) human_follower_flags(h->followers[i], 0, 1);
    h->follower_count = 0;
    const ObjectType* seats = obj_row_of_type(kTypeVehicle);
    int32_t place = seats && seats->passenger_push ? seats->passenger_push(t, h) : -1;
    if (place >= 0) {
      h->turn_rate = 0.2f;
      h->vehicle = t;
      // Place 0 is the driver. It leaves its map cell here, and human_update_homeward skips the
      // relink while vehicle is set, so it stays out of the cell lists during the ride. It then
      // waits five seconds for passengers.
      if (place == 0) {
        cell_unlink_object(h->cell, h);
        h->timer = static_cast<float>(game_clock.clock + 60.0);
        if (decides()) human_state_set(h, 1);
      } else if (decides()) {
        human_state_set(h, 6);
      }
    }
    h->target = human_beacon(h);
    human_net_fields(h, 0x100);
    return true;
  }
  if (t && is_pickup(t) && pickup(t)->kind == kKindGlider) {
    if (decides()) {
      // The glider pickup is put into state 0 as the human changes to the gliding sub-state.
      t->handlers.set_state(t, 0);
      h->target = human_beacon(h);
      human_state_set(h, 3);
    }
    return true;
  }
  if (h->vehicle) {
    drive(h);
    if (human_beacon_state(h) != 3) {
      if (decides()) human_state_set(h, 2);
      return true;
    }
    const ObjectType* seats = obj_row_of_type(h->vehicle->type);
    // Popping goes on until the vehicle is empty. Each passenger takes the vehicle's frame and is
    // scattered by 0.2 so that they do not stand in one spot. The driver may be among them, so its
    // own vehicle pointer is cleared only after the loop, which still reads it.
    while (GameObject* p = seats && seats->passenger_pop ? seats->passenger_pop(h->vehicle) : nullptr) {
      if (h->vehicle->frame && p->frame) ZtMatrixCopy(h->vehicle->frame, p->frame);
      ZtVector q = human_pos(p);
      world_scatter_position(&q, 0.2f);
      human_put(p, q);
      if (p != h && p->type == kTypeHuman) {
        Human* o = static_cast<Human*>(p);
        o->vehicle = nullptr;
        o->turn_rate = 0.5f;
        if (decides()) human_state_set(o, 21);
      }
    }
    h->vehicle = nullptr;
  }
  human_anim_set(h, 61, 84, 1, 0.0f);
  // The line is handed over: people are marked as released, and pickups become expendable.
  for (int32_t i = 0; i < h->follower_count && i < 5; ++i) {
    GameObject* f = h->followers[i];
    if (f && f->type == kTypeHuman) static_cast<Human*>(f)->carrier = kHumanReleased;
    else if (is_pickup(f)) pickup(f)->expendable = 1;
  }
  h->follower_count = 0;
  h->target = nullptr;
  GameObject* found = home_search(h);
  if (decides()) {
    ZtVector here = human_pos(h);
    bool home = human_in_home_beacon(h, &here) != 0;
    GameObject* beacon = human_beacon(h);
    // With nothing to do at home and no alarm the human stays homeward. Too far from the beacon it
    // walks closer; otherwise it remains in sub-state 21 and repeats the search next frame.
    if (!found && home && !human_alarmed(h)) {
      if (beacon && std::sqrt(human_flat_d2(h, beacon)) > beacon->radius + 0.05f) {
        h->target = beacon;
        human_state_set(h, 2);
      }
    } else {
      human_behaviour_set(h, human_kind_behaviour(h), 2);
    }
  }
  return true;
}

// ---- infected and cure seeker ----

bool infection_tail(Human* h) {
  if (h->sub_state == 0 || h->sub_state == 4 || h->sub_state == 10) return false;
  // False after the kill also keeps the caller from relinking the dead human.
  if (decides() && game_clock.clock > h->infection_deadline) {
    human_killed(h);
    return false;
  }
  return true;
}

void twitch_near_deadline(Human* h) {
  // The twitching covers the last 120 units, ten seconds, before the deadline.
  if (h->infection_deadline - game_clock.clock < 120.0) human_twitch(h);
}

bool infected_walk(Human* h) {
  human_walk(h, 0.05f);
  if (h->sub_state != 2) return false;
  infected_anim(h);
  GameObject* t = human_goal(h);
  // Somebody already infected is no use as a target, so another is looked for.
  if (t && (!human_usable(t) || static_cast<Human*>(t)->kind == 2)) h->target = nullptr;
  if (decides()) {
    // Serum goes before new victims. If neither is found, the human idles for four seconds before
    // it tries again.
    if (human_find_serum(h, 0)) {
      human_behaviour_set(h, kHumanCureSeeker, 2);
      return true;
    }
    if (!h->target && !human_find_human(h, 0, 0, 0, 1)) {
      h->timer = static_cast<float>(game_clock.clock + 48.0);
      human_state_set(h, 1);
      return true;
    }
  }
  twitch_near_deadline(h);
  return true;
}

bool infected_arrived(Human* h) {
  if (decides()) {
    // The victim becomes infected and enters sub-state 8; this human then walks on to find the
    // next one.
    if (GameObject* t = human_goal(h); t && t->type == kTypeHuman) human_behaviour_set(t, kHumanInfected, 8);
    h->target = nullptr;
    human_state_set(h, 2);
  }
  return true;
}

// The infected and cure-seeking frame: the steps, then the infection test.
void run_infected(GameObject* object, bool (*walking)(Human*), bool (*arrived)(Human*)) {
  // Unlike run, this ignores the answer of the arrived step and leaves it to infection_tail to end
  // the frame for sub-states 0, 4 and 10.
  Human* h = static_cast<Human*>(object);
  if (h->sub_state == 0) return;
  human_anim_step(h);
  if (h->sub_state == 2) {
    if (!walking(h)) return;
  } else if (h->sub_state == 21) {
    arrived(h);
  } else if (!human_shared_step(h)) {
    return;
  }
  if (!infection_tail(h)) return;
  obj_relink_cell(h);
  human_nearest_update(h);
}

bool cure_walk(Human* h) {
  human_walk(h, 0.05f);
  if (h->sub_state != 2) return false;
  infected_anim(h);
  twitch_near_deadline(h);
  return true;
}

bool cure_arrived(Human* h) {
  if (decides()) {
    h->target = nullptr;
    // The kind held before the infection picks the behaviour to return to.
    if (h->kind_before_infection == 0) human_behaviour_set(h, kHumanGatherer, 7);
    else if (h->kind_before_infection == 1) human_behaviour_set(h, kHumanFighter, 7);
  }
  return true;
}

// ---- summoned ----

PlayerCraft* calling_craft(const Human* h) {
  GameObject* t = human_goal(h);
  return t && t->type == kTypePlayer ? static_cast<PlayerCraft*>(t) : nullptr;
}

bool summoned_walk(Human* h) {
  human_walk(h, 0.05f);
  if (h->sub_state != 2) return false;
  kind_walk_anim(h);
  PlayerCraft* p = calling_craft(h);
  // The call ends when the craft is gone, has withdrawn its request, or is itself the attacker the
  // human is alarmed about.
  if (decides() && (!p || !p->pickup_request || (human_alarmed(h) && h->attacker == p)))
    human_behaviour_set(h, human_kind_behaviour(h), 2);
  return true;
}

// Passengers sit in held slots 5 to 9, counted by slot_counts[3]. The new behaviour is set with
// argument 4, the sub-state of people aboard, so they are infected without leaving their seats.
void infect_passengers(PlayerCraft* p, Human* except) {
  if (!p || !p->items) return;
  int32_t n = p->items->slot_counts[3];
  for (int32_t i = 0; i < n && i < 5; ++i) {
    GameObject* o = p->items->held[5 + i];
    if (o && o != except && o->type == kTypeHuman && static_cast<Human*>(o)->kind != 2)
      human_behaviour_set(o, kHumanInfected, 4);
  }
}

bool summoned_arrived(Human* h) {
  PlayerCraft* p = calling_craft(h);
  if (!p || !p->items) {
    if (decides()) human_behaviour_set(h, human_kind_behaviour(h), 2);
    return true;
  }
  int32_t player = obj_pool_index(p);
  // A reference, so the increment below changes the craft's own count. With two aboard, the
  // newcomer goes to held[7] and the count becomes 3, which is full in a network game but leaves
  // two places otherwise.
  int16_t& n = p->items->slot_counts[3];
  int32_t room = session.net_game ? 3 : 5;
  if (n < room) {
    p->selected_item = 3;
    if (!decides()) return true;
    if (h->kind == 2) infect_passengers(p, h);
    p->items->held[5 + n] = h;
    n = static_cast<int16_t>(n + 1);
    if (human_hosting()) net_player_items_send(p, 6, 0x10);
    human_state_set(h, 4);
    const int32_t texts[3] = {33, 34, 35}, sounds[3] = {72, 73, 71};
    int32_t k = h->kind < 3 ? h->kind : 2;
    net_message_line_show(player, language_string(texts[k]), 24.0f, sounds[k]);
  } else if (decides()) {
    int32_t k = h->kind < 3 ? h->kind : 2;
    net_message_line_show(player, language_string(36 + k), 24.0f, 99);
    human_behaviour_set(h, human_kind_behaviour(h), 2);
    // Withdrawing the request makes summoned_walk send the other people on their way back to their
    // usual behaviour as well.
    p->pickup_request = 0;
    if (human_hosting()) player_net_send(p, 0, 0, 0, 0, 0x20);
  }
  return true;
}

bool summoned_other(Human* h) {
  if (h->sub_state == 1) {
    human_idle(h);
    // human_update_summoned returns as soon as this step answers true, so the relink has to happen
    // here.
    obj_relink_cell(h);
    return true;
  }
  if (h->sub_state == 4) {
    // Repeated each frame aboard, so passengers who get in later are infected too.
    if (decides() && h->kind == 2) infect_passengers(calling_craft(h), h);
    return true;
  }
  return false;
}

// ---- hoop flyer ----

bool hoops_walk(Human* h) {
  int32_t c = human_walk(h, 0.05f);
  if (h->sub_state != 2) return false;
  walking_anim(h);
  if (decides() && c == 0 && human_beacon_state(h) == 5) human_behaviour_set(h, kHumanHomeward, 2);
  return true;
}

// Counts the human as saved and removes it. False then ends the frame, so a human in sub-state 0
// is not relinked.
bool hoops_arrived(Human* h) {
  if (!decides()) return true;
  human_state_set(h, 0);
  mission.humans_saved += 1;
  // The delivery line of one human: "%d" takes the count, "%s" the noun.
  char line[160];
  std::snprintf(line, sizeof line, language_string(44), 1, language_string(45));
  net_message_line_show(-1, line, 24.0f, 77);
  return false;
}

bool hoops_other(Human* h) {
  if (h->sub_state != 3) return false;
  human_glide(h);
  // The glide itself may have ended the flight, and then no hoop is tested.
  if (h->sub_state != 3) return true;
  GameObject* hoop = human_goal(h);
  if (hoop && human_hoop_passed(h, hoop)) {
    // The hoops must be passed in order. With four of them, passing index 2 makes hoop 3 the
    // target, and passing index 3 ends the course as an arrival.
    if (h->hoop_index == level_hoops.count - 1) {
      if (decides()) human_state_set(h, 21);
    } else if (h->hoop_index + 1 < level_hoops.count && h->hoop_index + 1 < kHoopMax) {
      h->hoop_index = static_cast<int8_t>(h->hoop_index + 1);
      h->target = level_hoops.hoops[h->hoop_index];
    }
  }
  return true;
}

// ---- bomb maker ----

void bombmaker_walk(Human* h) {
  // Without a part to fetch, the bomb maker heads for home. It moves itself here instead of
  // calling human_walk, and the ground probe settles its height and support before the followers
  // are updated.
  if (!h->target) h->target = h->home;
  human_move_forward(h);
  ZtVector p = human_pos(h);
  human_support(h) = ground_probe(&p);
  human_put(h, p);
  human_followers_update(h);
  if (GameObject* t = human_goal(h); t && t->frame) {
    ZtVector goal = human_pos(t);
    float d = frame_turn_toward(&h->frame, &goal, h->turn_rate, 1);
    if (decides() && d < 0.05f) {
      human_state_set(h, 21);
      return;
    }
  }
  strolling_anim(h);
}

bool bombmaker_arrived(Human* h) {
  GameObject* t = human_goal(h);
  if (t && is_pickup(t)) {
    if (decides()) {
      human_follower_flags(t, 1, 0);
      h->followers[0] = t;
      if (h->follower_count < 5) h->follower_count += 1;
      human_net_fields(h, 0x200);
      h->target = h->home;
      human_state_set(h, 2);
    }
    return true;
  }
  h->target = nullptr;
  if (decides()) {
    if (h->follower_count > 0) {
      // Back home, the carried part is added to the total and its object put into state 0.
      // Sub-state 10 then decides whether another trip is needed.
      h->bomb_parts += h->follower_count;
      if (GameObject* f = h->followers[0]; f && f->handlers.set_state) f->handlers.set_state(f, 0);
      h->follower_count = 0;
      human_net_fields(h, 0x200);
    }
    human_state_set(h, 10);
  }
  return true;
}

bool bombmaker_other(Human* h) {
  if (h->sub_state == 1) {
    human_idle(h);
    obj_relink_cell(h);
    return true;
  }
  if (h->sub_state != 10) return false;
  // Two delivered parts make one bomb. At 0 or 1 a new part is searched for each frame, and
  // finding one starts the next trip.
  if (h->bomb_parts < 2) {
    if (human_find_bomb_part(h, 0) && decides()) human_state_set(h, 2);
    return true;
  }
  if (GameObject* c = collectable_alloc()) {
    ZtVector p = human_pos(h);
    // The bomb starts at height 4, one unit along x from its maker, and the probe then finds the
    // ground below. It is placed and given its kind before the state change.
    ZtMatrixTranslate(c->frame, p.x + 1.0f, 4.0f, p.z, kZtCombineReplace);
    ZtVector q = human_pos(c);
    c->carrier = ground_probe(&q);
    human_put(c, q);
    pickup(c)->kind = kKindNuke;
    pickup(c)->expendable = 0;
    if (decides()) c->handlers.set_state(c, 2);
  }
  h->bomb_parts = 0;
  return true;
}

}  // namespace

void human_update_gatherer(GameObject* o) { run(o, {gatherer_walk, gatherer_arrived, nullptr, true}); }
void human_update_fighter(GameObject* o) { run(o, {fighter_walk, fighter_arrived, nullptr, true}); }
void human_update_wanderer(GameObject* o) { run(o, {wanderer_walk, wanderer_arrived, nullptr, true}); }

void human_update_homeward(GameObject* o) {
  Human* h = static_cast<Human*>(o);
  if (h->sub_state == 0) return;
  human_anim_step(h);
  bool go_on;
  if (h->sub_state == 1) go_on = homeward_idle(h);
  else if (h->sub_state == 2) go_on = homeward_walk(h);
  else if (h->sub_state == 21) go_on = homeward_arrived(h);
  else go_on = human_shared_step(h);
  if (!go_on) return;
  // Tested after the step, so a driver that has just unloaded is linked into its cell again in
  // this same frame.
  if (!h->vehicle) obj_relink_cell(h);
  human_nearest_update(h);
}

void human_update_infected(GameObject* o) { run_infected(o, infected_walk, infected_arrived); }

void human_update_seeking_cure(GameObject* o) {
  Human* h = static_cast<Human*>(o);
  if (h->sub_state == 0) return;
  if (decides()) {
    GameObject* t = human_goal(h);
    // The serum is checked before each frame, since somebody else may take it during the walk.
    // Once it no longer lies there, the human goes back to being infected and searches again.
    if (!(is_pickup(t) && pickup(t)->kind == kCollectableSerum && pickup(t)->state == kCollectableLying)) {
      h->target = nullptr;
      human_behaviour_set(h, kHumanInfected, 2);
      return;
    }
  }
  run_infected(o, cure_walk, cure_arrived);
}

void human_update_summoned(GameObject* o) {
  Human* h = static_cast<Human*>(o);
  if (h->sub_state == 0) return;
  human_anim_step(h);
  // These sub-states are complete in themselves, including the relink where it is needed. Summoned
  // people also skip the nearest choice that the other walkers end with.
  if (summoned_other(h)) return;
  if (h->sub_state == 2) {
    if (!summoned_walk(h)) return;
  } else if (h->sub_state == 21) {
    summoned_arrived(h);
  } else if (!human_shared_step(h)) {
    return;
  }
  obj_relink_cell(h);
}

void human_update_hoops(GameObject* o) { run(o, {hoops_walk, hoops_arrived, hoops_other, true}); }

void human_update_bombmaker(GameObject* o) {
  Human* h = static_cast<Human*>(o);
  if (h->sub_state == 0) return;
  human_anim_step(h);
  if (bombmaker_other(h)) return;
  if (h->sub_state == 2) {
    bombmaker_walk(h);
  } else if (h->sub_state == 21) {
    bombmaker_arrived(h);
  } else if (!human_shared_step(h)) {
    return;
  }
  obj_relink_cell(h);
}

void human_twitch(Human* h) {
  float s = 1.0f + rand_unit();
  float angle = rand_unit() * 360.0f;
  float ax = rand_unit(), ay = rand_unit(), az = rand_unit();
  // A zero axis gives no direction to turn about, so this frame has no twitch.
  if (ax == 0.0f && ay == 0.0f && az == 0.0f) return;
  // Turning, stretching and turning back stretches the body along a random slanted axis without
  // leaving it rotated. The last rotation must use the same axis and the opposite angle.
  ZtMatrixRotate(h->frame, ax, ay, az, angle, kZtCombinePreConcat);
  ZtMatrixScale(h->frame, s, 1.0f, 1.0f, kZtCombinePreConcat);
  ZtMatrixRotate(h->frame, ax, ay, az, -angle, kZtCombinePreConcat);
}

int32_t human_hoop_passed(Human* h, GameObject* hoop) {
  if (!hoop || !(hoop->type & kTypeStructures) || !hoop->frame) return 0;
  Structure* s = static_cast<Structure*>(hoop);
  if (s->state != 1 && s->state != 5) return 0;
  // A cheap distance test first: farther than 1 unit horizontally, the volume test is not worth
  // making.
  ZtVector v{h->frame->pos[0] - hoop->frame->pos[0], 0.0f, h->frame->pos[2] - hoop->frame->pos[2]};
  if (v.x * v.x + v.z * v.z >= 1.0f) return 0;
  if (!s->inverse_frame || !s->volumes || s->volume_count <= 0) return 0;
  ZtVector end = human_pos(h);
  // Steps back by one frame's movement to get the path just flown. Testing that segment instead of
  // a single point catches a hoop crossed between two frames. Both ends go into the hoop's space,
  // where its volume is defined.
  ZtVector start{end.x - h->frame->at[0] * h->speed, end.y - h->frame->at[1] * h->speed,
                 end.z - h->frame->at[2] * h->speed};
  ZtMatrixTransformPoint(&start, s->inverse_frame);
  ZtMatrixTransformPoint(&end, s->inverse_frame);
  float t = -1.0f;
  ZtVector hit{};
  if (!volume_intersect_segment(&s->volumes[0], &start, &end, &hit, nullptr, &t, nullptr)) return 0;
  // Only a crossing between the two ends counts, not one on the line's extension.
  return t >= 0.0f && t <= 1.0f ? 1 : 0;
}
