// Collision response and damage.
#include "game/core/damage.h"

#include <cmath>

#include "game/core/collision.h"
#include "game/core/launch.h"
#include "game/core/object_type.h"
#include "game/core/orient.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/view_objects.h"
#include "game/core/world.h"
#include "game/creatures/boss_record.h"
#include "game/creatures/soldier_record.h"
#include "game/creatures/worker_record.h"
#include "game/creatures/yeti_record.h"
#include "game/objects/human_record.h"
#include "game/objects/player_record.h"
#include "game/objects/projectile_record.h"
#include "game/objects/structure_record.h"
#include "zt/core/matrix.h"
#include "zt/core/vector.h"

namespace {

constexpr int32_t kSoundHit = 6;
// Squared, so the alarm reaches 5 units.
constexpr float kAlarmRadiusSq = 25.0f;
constexpr float kAlarmTime = 180.0f;
// Structures at or above this strength lose none of it to shots.
constexpr int32_t kIndestructible = 10000;

bool is_player(const GameObject* o) { return o && o->type == kTypePlayer; }

float clock_now() { return static_cast<float>(game_clock.clock); }

ZtVector row(const float* r) { return {r[0], r[1], r[2]}; }

// The creature's hit points, by its row (null for types the rules below
// handle themselves).
int32_t* creature_strength(GameObject* o) {
  const ObjectType* row = obj_row_of_type(o->type);
  return row && row->strength ? row->strength(o) : nullptr;
}

void killed(GameObject* o) {
  if (o->handlers.killed) o->handlers.killed(o);
}

// Stands the human upright facing against the direction d.
void stand_against(GameObject* human, const float* d) {
  // Dropping the y part keeps the human upright. A purely vertical direction leaves no heading,
  // and the old facing stays.
  const ZtVector forward{-d[0], 0.0f, -d[2]};
  if (!human->frame || (forward.x == 0.0f && forward.z == 0.0f)) return;
  frame_point_along(human->frame, forward);
}

// A kill by a shot: the killed slot and the score to a shooting craft.
void kill_and_score(GameObject* b, GameObject* w, bool* sound) {
  // The cleared sound flag keeps obj_collision_respond from playing the hit sound over a kill. The
  // shooter may be null or no craft; then nobody scores.
  killed(b);
  if (is_player(w)) static_cast<PlayerCraft*>(w)->level_score += b->score_value;
  *sound = false;
}

// The shooter of a human loses a kill, and every craft of its team a point
// of team score (each change sent).
void team_penalty(PlayerCraft* w) {
  --w->frags;
  const int32_t players = session.player_count < kPlayerCount ? session.player_count : kPlayerCount;
  for (int32_t i = 0; i < players; ++i) {
    PlayerCraft& c = player_pool[i];
    // The shooter's own craft passes this test as well, so it loses a team point along with its
    // mates.
    if (c.team != w->team) continue;
    --c.team_frags;
    obj_send(&c, 0, 0, 0, 0, 0x40);
  }
}

void humans_alarm(GameObject* centre, GameObject* w) {
  if (!centre->frame) return;
  const float cx = centre->frame->pos[0], cz = centre->frame->pos[2];
  for (int32_t i = 0; i < kHumanPoolSize; ++i) {
    Human& h = human_pool[i];
    // Humans in these sub-states are left out of the alarm. The human at the centre gets no
    // special treatment and is alarmed like its neighbours.
    switch (h.sub_state) {
      case 0: case 4: case 11: case 13: case 15: case 16: continue;
      default: break;
    }
    if (!h.frame) continue;
    // Height is ignored and the difference is wrapped, so the alarm also crosses the world's edge.
    ZtVector d{h.frame->pos[0] - cx, 0.0f, h.frame->pos[2] - cz};
    world_wrap_delta(&d);
    if (d.x * d.x + d.z * d.z >= kAlarmRadiusSq) continue;
    h.alarm_until = clock_now() + kAlarmTime;
    h.attacker = w;
    if (session.net_game && session.host) obj_send(&h, 0, 0, 0, 8, 0);
  }
}

// The worker's attacker field must be set before this call, because a surviving worker changes
// mode only when it has one. projectile_hit does so for the object it struck, if the shooter is a
// craft.
void worker_hit(Worker* b, Projectile* p, GameObject* w, bool* sound) {
  b->strength -= projectile_damage(p);
  if (b->strength <= 0) {
    kill_and_score(b, w, sound);
  } else if (b->attacker && b->behaviour != 2 && b->behaviour != 3 && b->handlers.set_mode) {
    b->handlers.set_mode(b, 3, 1);
  }
}

// Returns false when the whole response ends at once.
bool human_hit(Human* b, Projectile* p, GameObject* w, bool* sound) {
  *sound = false;
  // The human's carrier field holds the worker that has seized it, or the
  // released mark a leader leaves in a follower it let go: not an object.
  GameObject* holder = b->carrier == kHumanReleased ? nullptr : b->carrier;
  // While a worker holds the human, the shot hurts the worker and the human goes unharmed. A
  // holder of another type takes nothing. The result is still true, so the shot goes on to its own
  // reaction.
  if (holder) {
    if (holder->type == kTypeWorker) worker_hit(static_cast<Worker*>(holder), p, w, sound);
    return true;
  }
  // In these two sub-states a kind 12 shot puts the human into state 2, except on a net client.
  // Other shots fall through to the rules below.
  if (b->sub_state == 15 || b->sub_state == 16) {
    if (p->kind == 12) {
      if (!(session.net_game && !session.host) && b->handlers.set_state) b->handlers.set_state(b, 2);
      return true;
    }
  } else if (b->sub_state == 9) {
    return true;
  }
  if (p->kind == 34) {
    if (b->handlers.set_state) b->handlers.set_state(b, 16);
    return true;
  }
  // False makes the whole response stop here: the shot goes to state 0, with no explosion state
  // and no hit sound.
  if (p->kind == 12) {
    if (p->handlers.set_state) p->handlers.set_state(p, 0);
    return false;
  }
  b->strength -= projectile_damage(p);
  if (b->strength <= 0) {
    // The team penalty applies on the host of a net game of kind 0, when a craft was the shooter
    // and the human was not in sub-state 13.
    if (is_player(w) && b->sub_state != 13 && session.net_game && session.host && game_settings.net_game_kind == 0)
      team_penalty(static_cast<PlayerCraft*>(w));
    if (p->frame) stand_against(b, p->frame->at);
    killed(b);
    // A strong shot runs the killed handler a second time. This looks at the raw damage, so a
    // 20-point shot doubled to 40 by the difficulty does not count.
    if (p->damage >= 30) killed(b);
  }
  if (is_player(w)) humans_alarm(b, w);
  return true;
}

// Each group keeps its hit points in its own record, so the type must be checked before the cast.
// Types not named here count as alive while their state is not 0.
bool still_alive(GameObject* b) {
  if (b->type & kTypeStructures) return static_cast<Structure*>(b)->strength > 0;
  if (b->type == kTypeHuman) return static_cast<Human*>(b)->strength > 0;
  if (b->type == kTypePlayer) return static_cast<PlayerCraft*>(b)->health > 0.0f;
  return obj_state(b) != 0;
}

// Returns false when the whole response ends at once.
bool projectile_hit(Projectile* p, GameObject* b, bool* sound) {
  GameObject* w = p->owner;
  if (w) {
    // Has to come before the switch, where worker_hit reads the attacker. Shooters other than
    // craft leave the old value in place.
    if (is_player(w)) b->attacker = w;
    if (w->type == kTypeYeti) static_cast<Yeti*>(w)->last_hit_time = clock_now();
    if (w->type == kTypeTurret) static_cast<Structure*>(w)->target_time = clock_now();
    if (w->type == kTypeBoss) static_cast<Boss*>(w)->last_hit = b;
  }
  switch (b->type) {
    case kTypeHuman:
      if (!human_hit(static_cast<Human*>(b), p, w, sound)) return false;
      break;
    case kTypeWorker:
      worker_hit(static_cast<Worker*>(b), p, w, sound);
      break;
    case kTypeSoldier: {
      Soldier* s = static_cast<Soldier*>(b);
      s->strength -= projectile_damage(p);
      if (s->strength <= 0)
        kill_and_score(s, w, sound);
      else if (const ObjectType* row = obj_row_of_type(b->type); row && row->shot)
        row->shot(s);
      break;
    }
    case kTypeTurret:
    case kTypeBuilding:
    case kTypeBridge:
    case kTypeSplitBuilding: {
      Structure* s = static_cast<Structure*>(b);
      // Structures in other states ignore the damage, so one that has left states 1 and 4 can't be
      // killed and scored again by later shots.
      if ((s->state == 1 || s->state == 4) && s->strength < kIndestructible) {
        s->strength -= projectile_damage(p);
        if (s->strength <= 0) kill_and_score(s, w, sound);
      }
      break;
    }
    case kTypePlayer: {
      PlayerCraft* c = static_cast<PlayerCraft*>(b);
      ZtVector impulse{};
      if (p->frame) {
        // A kind 20 shot spins the craft by a quarter of its right row and pushes along its up
        // row; other kinds push along their flight at a tenth. player_damage scales this push
        // again by the damage.
        if (p->kind == 20) {
          const ZtVector r = row(p->frame->right);
          c->angular_velocity.x += r.x * 0.25f;
          c->angular_velocity.y += r.y * 0.25f;
          c->angular_velocity.z += r.z * 0.25f;
          impulse = row(p->frame->up);
        } else {
          const ZtVector f = row(p->frame->at);
          impulse = {f.x * 0.1f, f.y * 0.1f, f.z * 0.1f};
        }
      }
      if (w) player_damage(c, w, static_cast<float>(projectile_damage(p)), &impulse);
      break;
    }
    default:
      // The pointer leads to the creature's own counter, so the subtraction changes it in place.
      // Types without one take no damage.
      if (int32_t* hp = creature_strength(b)) {
        *hp -= projectile_damage(p);
        if (*hp <= 0) kill_and_score(b, w, sound);
      }
      break;
  }
  // A kind 21 shot is not sent to state 7 on a hit. It takes over its owner's target and turns
  // toward it, while the owner gets the current view target for 720 clock units.
  if (p->kind == 21) {
    PlayerCraft* owner = is_player(w) ? static_cast<PlayerCraft*>(w) : nullptr;
    p->target = owner ? owner->target : nullptr;
    if (p->target && p->target->frame && p->frame) {
      const ZtVector t = row(p->target->frame->pos);
      frame_turn_toward(&p->frame, &t, 10.0f, 0);
    }
    if (owner) {
      owner->target = view_target();
      owner->target_time = clock_now() + 720.0f;
    }
  } else if (p->kind == 19) {
    // Tested after the damage was dealt, so a kind 19 shot bounces straight back from a survivor
    // but flies on through what it destroyed.
    if (still_alive(b)) {
      p->velocity = {-p->velocity.x, -p->velocity.y, -p->velocity.z};
      if (session.net_game && session.host) obj_send(p, 0, 0, 0, 0, 0x2000);
    }
  } else if (p->state != 7) {
    // Stored before the state change, so that the search already skips this object while the shot
    // explodes. A shot in state 7 keeps the first object it struck.
    p->struck_object = b;
    if (p->handlers.set_state) p->handlers.set_state(p, 7);
  }
  return true;
}

// Follows each body point from the previous frame to the current one in the structure's local
// space. A point that ended inside the volume last hit is moved to its slide position on the
// surface, and the whole object shifts with it.
void push_out(GameObject* a, Structure* b, const ZtVector* points, int32_t count, const ZtMatrix* previous) {
  if (!points || !previous || !a->frame || !b->inverse_frame || !b->frame || !b->volumes) return;
  if (b->last_hit_volume < 0 || b->last_hit_volume >= b->volume_count) return;
  const CollisionVolume* v = &b->volumes[b->last_hit_volume];
  for (int32_t i = 0; i < count; ++i) {
    ZtVector p0 = points[i], p1 = points[i];
    ZtMatrixTransformPoint(&p0, previous);
    ZtMatrixTransformPoint(&p1, a->frame);
    // A point that did not move gives no direction to cross a face with.
    if (p0.x == p1.x && p0.y == p1.y && p0.z == p1.z) continue;
    ZtMatrixTransformPoint(&p0, b->inverse_frame);
    ZtMatrixTransformPoint(&p1, b->inverse_frame);
    if (!volume_contains_point(v, &p1, 0.01f)) continue;
    ZtVector hit{}, slide{};
    if (!volume_intersect_segment(v, &p0, &p1, &hit, &slide, nullptr, nullptr)) continue;
    // The slide point lies on the plane of the face, perhaps beyond its edge; in that case this
    // point makes no correction.
    if (!volume_contains_point(v, &slide, 0.01f)) continue;
    ZtMatrixTransformPoint(&slide, b->frame);
    const ZtMatrix* f = a->frame;
    // Rotates the body point without the translation and subtracts it, so that the point itself
    // lands on the slide position. With a rotated offset of (0, 0, 2) and a slide of (10, 1, 5)
    // the object goes to (10, 1, 3). Later points are then tested against this corrected frame.
    const ZtVector q = points[i];
    const float rx = q.x * f->right[0] + q.y * f->up[0] + q.z * f->at[0];
    const float ry = q.x * f->right[1] + q.y * f->up[1] + q.z * f->at[1];
    const float rz = q.x * f->right[2] + q.y * f->up[2] + q.z * f->at[2];
    ZtVector np{slide.x - rx, slide.y - ry, slide.z - rz};
    world_wrap_position(&np);
    a->frame->pos[0] = np.x;
    a->frame->pos[1] = np.y;
    a->frame->pos[2] = np.z;
    a->frame->identity = 0;
    a->frame->changed = 1;
  }
}

}  // namespace

// On difficulties below 1 a craft's shots count double. player_damage halves its amount there, so
// between two craft 20 becomes 40 and then 20 again, while another shooter's 20 becomes 10.
int32_t projectile_damage(const GameObject* projectile) {
  const Projectile* p = static_cast<const Projectile*>(projectile);
  const bool doubled = game_settings.difficulty < 1 && is_player(p->owner);
  return doubled ? p->damage * 2 : p->damage;
}

int32_t projectile_damage_apply(int32_t hit_points, const GameObject* projectile) {
  return hit_points - projectile_damage(projectile);
}

// Handles one direction: a is the object that moved into b. The points are in a's local frame and
// previous is its matrix before the move; both serve push_out alone and may be null, which skips
// the push.
void obj_collision_respond(GameObject* a, GameObject* b, const ZtVector* points, int32_t count,
                           const ZtMatrix* previous) {
  if (!a || !b) return;
  bool sound = true;
  if (a->type == kTypeProjectile) {
    if (!projectile_hit(static_cast<Projectile*>(a), b, &sound)) return;
  }
  if (a->type == kTypePlayer && b->type == kTypePlayer) {
    PlayerCraft* c = static_cast<PlayerCraft*>(a);
    // The shove grows with the other craft's speed and mass: speed 2 and mass 50 give 100, so 100
    // shake frames and one forward row of velocity. In state 1 a quarter of that remains.
    float f = b->speed * b->mass;
    if (c->state == 1) f *= 0.25f;
    c->shake_frames = static_cast<int32_t>(std::floor(f));
    if (b->frame) {
      c->velocity.x += b->frame->at[0] * f * 0.01f;
      c->velocity.y += b->frame->at[1] * f * 0.01f;
      c->velocity.z += b->frame->at[2] * f * 0.01f;
    }
  }
  if (a->type != kTypeProjectile && a->type != kTypeWaterfall && a->type != kTypeLightning) {
    switch (b->type) {
      case kTypeTurret:
      case kTypeBuilding:
      case kTypeVolcano:
      case kTypeBridge: {
        Structure* s = static_cast<Structure*>(b);
        // Matches the search, which tests the first volume of these buildings for craft alone: the
        // hit is reported, but the craft is not pushed out and can fly in.
        const bool exempt =
            b->type == kTypeBuilding && (s->model_number == 0 || s->model_number == 70) && s->last_hit_volume == 0;
        if (!exempt) push_out(a, s, points, count, previous);
        break;
      }
      case kTypePlayer: {
        PlayerCraft* c = static_cast<PlayerCraft*>(b);
        // Ramming hurts a craft outside net games. Speed 2 and mass 40 cost 10 points before the
        // reductions in player_damage.
        if (session.net_game || c->invulnerable_time >= clock_now() || !a->frame) break;
        ZtVector impulse = row(a->frame->at);
        player_damage(c, a, a->speed * a->mass * 0.125f, &impulse);
        break;
      }
      case kTypeHuman:
        if (a->frame) stand_against(b, a->frame->at);
        // Contact kills at once, without looking at the human's strength.
        killed(b);
        break;
      default:
        break;
    }
  }
  if (session.sound_on && sound && a->frame) {
    const ZtVector pos = row(a->frame->pos);
    sound_event_play(kSoundHit, 24, &pos);
  }
}

void player_damage(PlayerCraft* p, GameObject* attacker, float amount, ZtVector* impulse) {
  if (!p || p->invulnerable_time >= clock_now() || p->state == 5 || p->exit_flight) return;
  if (game_settings.difficulty < 1) amount *= 0.5f;
  // Both reductions multiply: 40 points on a low difficulty in state 1 become 20 and then 5.
  // Shake, health and impulse below use the reduced amount.
  if (p->state == 1) amount *= 0.25f;
  p->shake_frames = static_cast<int32_t>(std::floor(amount)) >> 2;
  p->health -= amount;
  const bool local = p == &player_pool[session.local_player];
  if (local) {
    tint_kind = 1;
    tint_end_time = clock_now() + 3.0f;
  }
  if (session.net_game && session.host) kill_message(p, attacker);
  if (impulse) {
    // Scales the caller's vector in place, so it must not be reused afterwards as a direction. An
    // amount of 20 leaves a fifth of it.
    impulse->x *= amount * 0.01f;
    impulse->y *= amount * 0.01f;
    impulse->z *= amount * 0.01f;
    // The local craft adds the push to its motion, while another craft in a net game has its
    // velocity replaced by it.
    if (local) {
      p->velocity.x += impulse->x;
      p->velocity.y += impulse->y;
      p->velocity.z += impulse->z;
    } else if (session.net_game) {
      p->velocity = *impulse;
    }
  }
  if (p->health <= 0.0f) {
    if (is_player(attacker) && attacker != p) static_cast<PlayerCraft*>(attacker)->level_score += p->score_value;
    // In a net game the killed handler is not run from here, although the score is still given.
    if (!session.net_game) killed(p);
  }
  // Sent last, when health and velocity have their final values.
  if (session.net_game && session.host) obj_send(p, 4, 0, 0, 0, 8);
}
