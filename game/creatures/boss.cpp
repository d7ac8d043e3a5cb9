// Boss: one record, launched by a factory ship, with its turrets.
#include "game/creatures/boss.h"

#include <cmath>
#include <cstdlib>

#include "game/core/collision.h"
#include "game/core/damage.h"
#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/core/world_math.h"
#include "game/creatures/factoryship.h"
#include "game/creatures/ground_monster.h"
#include "game/creatures/turret.h"
#include "game/net/net.h"
#include "game/net/net_state.h"
#include "game/objects/collectable.h"
#include "game/objects/flight.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "zt/core/binary.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/polygon.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"
#include "zt/core/vector.h"

using namespace world_math;

// The first index is the variant minus 1, since variants 1 to 3 carry turrets; the second is the
// part, in the order variant_load reads them.
ModelTable boss_turret_models[3][3];

namespace {

constexpr int32_t kAnimFrames = 21;
constexpr int32_t kAnimVertices = 68;
constexpr float kEngageDistance = 1.0f;
// A wrapped offset is at most 32 on x and on z, so the largest horizontal square is 32 x 32 + 32 x
// 32 = 2048 and the bound turns away no live craft.
constexpr float kPreySearchBound = 8192.0f;  // horizontal squared distance
constexpr float kSpinRate = 30.0f;           // degrees per time unit, variant 0
constexpr int32_t kRandomGoalTries = 64;

struct VariantRow {
  int32_t strength;
  int32_t score;
  const TurretDef* turret;  // null: flies without one
};
// Indexed by variant. The rows with a turret, 1 to 3, are the variants for which flies() is false,
// and variant_load and load_set count on the same range, so giving another row a turret means
// changing those as well.
const VariantRow kVariants[kBossVariants] = {
    {500, 500, nullptr}, {600, 1500, &turret_def_b}, {700, 2000, &turret_def_a},
    {800, 2500, &turret_def_c}, {900, 3000, nullptr}, {1000, 4000, nullptr},
};

// The body sets; variant 2's carries its animation.
MonsterSet sets[kBossVariants] = {
    {{}, nullptr, 0, 0, {}, nullptr, nullptr},
    {{}, nullptr, 0, 0, {}, nullptr, nullptr},
    {{}, nullptr, kAnimFrames, kAnimVertices, {}, nullptr, nullptr},
    {{}, nullptr, 0, 0, {}, nullptr, nullptr},
    {{}, nullptr, 0, 0, {}, nullptr, nullptr},
    {{}, nullptr, 0, 0, {}, nullptr, nullptr},
};
ZtTexture* tracks_texture = nullptr;  // "TRAKS", variant 3's four track frames

const ZtVector kContactPoints[4] = {{0.5f, 0.05f, 0.5f}, {-0.5f, 0.05f, 0.5f}, {0.5f, 0.05f, -0.5f},
                                    {-0.5f, 0.05f, -0.5f}};
constexpr int32_t kContactCount = 4;
// Scratch frame shared by the module. boss_drive copies the boss's frame here before the move, so
// that the collision response is given the pose from before it.
ZtMatrix* previous_frame = nullptr;
const float kLaunchOffset[3] = {0.0f, 0.0f, 0.5f};
// The game clock as a whole number, set at the start of boss_update; variant 2's animation frame
// is derived from it.
int32_t animation_tick = 0;
int32_t use_count = 0;

Boss* boss_of(GameObject* object) { return static_cast<Boss*>(object); }

// The variant as an index: a value from outside reads as variant 0.
int32_t variant_of(const Boss* b) { return b->variant >= 0 && b->variant < kBossVariants ? b->variant : 0; }
// The split that steers the update: flyers choose the nearest player and fire their own shots,
// while the others drive on the ground and leave both aim and choice of prey to the turret.
bool flies(const Boss* b) {
  int32_t v = variant_of(b);
  return v == 0 || v == 4 || v == 5;
}
bool turreted(const Boss* b) { return kVariants[variant_of(b)].turret != nullptr; }
bool sends() { return session.net_game && session.host; }
// Narrowed to float because the fire, spin and combat times it is compared with or stored in are
// kept as floats.
float clock_now() { return static_cast<float>(game_clock.clock); }

void boss_type_init() {
  previous_frame = ZtMatrixCreate();
}

void boss_type_release() {
  if (previous_frame) ZtMatrixDestroy(previous_frame);
  previous_frame = nullptr;
}

// A mount for the boss's variant, replacing one made for another variant
// (the record never holds two).
void turret_take(Boss* b) {
  // The two mounts are told apart by their base model table. An old mount is destroyed before the
  // new one is made, and if creation fails b->turret stays null, which callers must allow for.
  const TurretDef* def = kVariants[variant_of(b)].turret;
  if (b->turret && (!def || b->turret->definition.base_models != def->base_models)) {
    turret_destroy(b->turret);
    b->turret = nullptr;
  }
  if (def && !b->turret) b->turret = turret_create(b, def);
}

// The pointer must be cleared here, because turret_take, boss_turret_step and boss_serialize judge
// by it alone whether there is a mount.
void turret_drop(Boss* b) {
  turret_destroy(b->turret);
  b->turret = nullptr;
}

// Sorts a body polygon into the list of its tag's hundred (100..399); a full
// list of 30 drops it.
ZtPolygon* polygon_sort(ZtPolygon* polygon, void* data) {
  MonsterSet* set = static_cast<MonsterSet*>(data);
  const int32_t tag = ZtPolygonGetTag(polygon);
  if (tag < 100 || tag > 399) return polygon;
  // The tag's hundred picks the list: tag 250 gives 250 / 100 - 1 = 1, the second one. The first
  // null slot is taken, so a list stays packed from its start.
  for (ZtPolygon*& slot : set->lists[tag / 100 - 1])
    if (!slot) {
      slot = polygon;
      break;
    }
  return polygon;
}

// A variant's section: the body, variant 2's animation, then the turret's
// base, left and right parts; the polygon lists from the body.
void variant_load(int32_t v) {
  MonsterSet& set = sets[v];
  model_table_load(data_stream, &set.models);
  if (set.frames > 0) {
    // For variant 2 this is 21 x 68 = 1428 vectors, frame after frame in one block.
    const int32_t n = set.frames * set.vertices;
    set.anim = static_cast<ZtVector*>(std::calloc(static_cast<size_t>(n), sizeof(ZtVector)));
    if (set.anim && geometry_section_seek(data_stream, kZtChunkGameBase + 33)) asset_read_vectors(data_stream, set.anim, n);
  }
  if (v >= 1 && v <= 3)
    for (ModelTable& t : boss_turret_models[v - 1]) model_table_load(data_stream, &t);
  // Emptied before the sort, since polygon_sort fills the first null slot: pointers left from an
  // earlier load would keep their slots and refer to freed polygons.
  for (auto& list : set.lists)
    for (ZtPolygon*& p : list) p = nullptr;
  if (set.models.clumps[0]) ZtClumpForAllPolygonsPtr(set.models.clumps[0], polygon_sort, &set);
}

// Loads or frees one variant's set; boss_geometry_load hands it to geometry_sets_step as the
// callback. Turret parts are freed in the reverse of their load order, before the body.
void load_set(int32_t v, int32_t load) {
  if (load) {
    variant_load(v);
    if (v == 3) tracks_texture = ZtTextureFindOrLoad("TRAKS");
    return;
  }
  if (v >= 1 && v <= 3)
    for (int32_t part = 2; part >= 0; --part) model_table_free(&boss_turret_models[v - 1][part]);
  monster_set_free(&sets[v]);
  if (v == 3) tracks_texture = nullptr;
}

void wrap_into_world(ZtVector* p) { world_wrap_position(p); }

}  // namespace

// An index outside the table gives variant 0's table, so the result is never null.
ModelTable* boss_model_table(int32_t variant) {
  return &sets[variant >= 0 && variant < kBossVariants ? variant : 0].models;
}

void boss_target_filter_register() { target_filter_register(boss_target_accept); }

// A turret may choose any player craft the tracker offers.
int32_t boss_target_accept(GameObject*, GameObject*) { return 1; }

// The pool's record 0 is the one boss, and state 0 marks it free; null means a boss is already in
// play.
GameObject* boss_slot_if_free() { return boss_pool[0].state == 0 ? &boss_pool[0] : nullptr; }

int32_t boss_model_animate(GameObject* object) {
  Boss* b = boss_of(object);
  // Only detail levels 0 and 1 are animated; the others are left as they are.
  if (object->lod < 0 || object->lod > 1) return 1;
  int32_t v = variant_of(b);
  if (v == 2) {
    anim_frame_show(object, sets[2].anim, kAnimFrames, kAnimVertices, b->anim_frame);
  } else if (v == 3 && tracks_texture) {
    // The track frame follows the distance driven, not time, so the tracks stand still with the
    // boss. A frame lasts 0.0025 units: an odometer of 0.0125 gives 400 x 0.0125 = 5, and 5 & 3 =
    // 1.
    ZtTextureSetFrame(tracks_texture, game_floor(400.0 * b->odometer) & 3);
  }
  return 1;
}

int32_t boss_pre_render(GameObject* object, int32_t) {
  Boss* b = boss_of(object);
  boss_model_animate(object);
  // The angle is set by variant 0's update and reset to 0, so other variants skip the turn.
  if (b->spin_angle != 0.0f && object->models && object->models->clumps[0]) {
    ZtMatrix* scratch = ZtMatrixStackTop();
    // The top of the matrix stack serves as scratch space and is overwritten by the rotation about
    // y.
    ZtMatrixRotate(scratch, 0.0f, 1.0f, 0.0f, b->spin_angle, kZtCombineReplace);
    ZtClumpTransform(object->models->clumps[0], scratch, kZtCombinePreConcat);
  }
  if (turreted(b)) turret_parts_show(b->turret, 0, 0);
  return 1;
}

void boss_post_render(GameObject* object) {
  Boss* b = boss_of(object);
  if (turreted(b)) turret_parts_show(b->turret, 2, 0);
}

int32_t boss_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  // The track texture is looked up in the counting phase too.
  const uint32_t bit3 = 0x2000000u << 3;
  if (load == 0 && (wanted2 & bit3) && !(geometry_loaded[1] & bit3)) tracks_texture = ZtTextureFindOrLoad("TRAKS");
  return geometry_sets_step(kGeometryBoss, wanted1, wanted2, load, load_set);
}

void boss_random_goal(Boss* b) {
  float r = 4.0f;
  const ZtVector here = position_of(b);
  // A map region without a cell of terrain type 0 must not hang the frame:
  // after the last try the boss stays where it is.
  for (int32_t attempt = 0; attempt < kRandomGoalTries; ++attempt) {
    // Each try starts again from the boss's own position, so failed tries do not add up to a
    // drift. The radius grows by 0.5 a try, from 4 to 4 + 63 x 0.5 = 35.5 on the last.
    ZtVector p = here;
    world_scatter_position(&p, r);
    r += 0.5f;
    if (cell_terrain_type(p) == 0) {
      b->goal = p;
      return;
    }
  }
  b->goal = here;
}

// Picks the nearest live player craft on the deciding machine; elsewhere the prey last received
// stands. When no craft is alive the old prey is kept, which is why the update clears a dead one
// before calling.
GameObject* boss_choose_player(Boss* b) {
  if (!obj_decides()) return b->prey;
  float best = kPreySearchBound;
  // A random starting index: with the strict comparison below, the first of two equally distant
  // craft wins, and this keeps that from always being the lower index.
  uint32_t k = static_cast<uint32_t>(random_next());
  // At least 1, because the count is the divisor of the index below, and at most the size of the
  // player pool.
  int32_t players = session.player_count > 0 ? session.player_count : 1;
  if (players > kPlayerCount) players = kPlayerCount;
  const ZtVector here = position_of(b);
  for (int32_t i = 0; i < players; ++i) {
    PlayerCraft* craft = &player_pool[(k + static_cast<uint32_t>(i)) % static_cast<uint32_t>(players)];
    if (obj_state(craft) == 0) continue;
    ZtVector d = wrapped_delta(here, position_of(craft));
    float h = d.x * d.x + d.z * d.z;
    if (h < best) {
      best = h;
      b->prey = craft;
    }
  }
  if (!b->prey) boss_random_goal(b);
  // Sends the goal (4) and the prey (8).
  if (sends()) boss_net_send(b, 0, 0, 0, 0, 4 + 8);
  return b->prey;
}

// One driving step: move, turn toward the point, settle collisions, then settle on the ground. The
// distance to the point comes from the turning call.
float boss_drive(Boss* b, const ZtVector* point) {
  if (previous_frame) ZtMatrixCopy(b->frame, previous_frame);
  obj_move_collide(b, b->turning == 0, 0);
  b->odometer += b->speed * game_clock.dt;
  float dist = frame_turn_toward(&b->frame, point, b->turn_rate, 1);
  if (obj_decides()) {
    GameObject* hit = obj_find_collision(b, kTypePlayer | kTypeBuilding);
    if (hit && hit->type == kTypeBuilding) {
      // Buildings are flattened; exit hoops (model 0) are not.
      const Structure* s = static_cast<const Structure*>(hit);
      if (s->state == 1 && s->model_number != 0 && hit->handlers.killed) hit->handlers.killed(hit);
    } else if (hit && hit->type == kTypePlayer) {
      obj_collision_respond(b, hit, kContactPoints, kContactCount, previous_frame);
    }
  }
  // Comes after the collision response, so that the boss is settled where that response leaves it.
  ground_settle(b);
  return dist;
}

// One flying step. Unlike boss_drive it makes no collision search of its own: the steering call
// reports the obstacle, and only a player craft gets a response.
float boss_fly(Boss* b) {
  GameObject* obstacle = nullptr;
  float dist = flight_steer_to_point(b, &obstacle, &b->goal);
  if (obj_decides() && obstacle && obstacle->type == kTypePlayer)
    obj_collision_respond(b, obstacle, kContactPoints, kContactCount, previous_frame);
  // The boss has moved, so its entry in the cell lists must follow; otherwise searches by cell
  // would look for it in the old one.
  obj_relink_cell(b);
  return dist;
}

void boss_turret_step(Boss* b) {
  // Without a mount (its creation failed) the turret calls are skipped.
  if (b->turret) {
    // Being hit by the craft the turret already aims at puts off its next search for a target. The
    // hit counts for one step, since last_hit is cleared right after.
    if (b->last_hit && b->last_hit == turret_target_get(b->turret)) turret_research_delay(b->turret);
  }
  b->last_hit = nullptr;
  if (!b->turret) return;
  turret_aim_fire(b->turret, 1);
  // The turret decides whom a driving boss follows. Without a target the prey becomes null, and
  // the next update gives the boss a random goal.
  b->prey = turret_target_get(b->turret);
}

void boss_fire(Boss* b) {
  if (!obj_decides() || !(b->next_fire_time < clock_now())) return;
  // A shot is aimed at the prey; without one there is nothing to aim at.
  if (!b->prey) return;
  // When no projectile is free the fire time and shot count stay unchanged, so the boss tries
  // again on its next update.
  GameObject* shot = projectile_alloc(0, 20);
  if (!shot) return;
  Projectile* p = static_cast<Projectile*>(shot);
  // Variant 5 makes shots 0, 4, 8 and so on homing ones; shot_count starts at 0 on entry, so the
  // first shot is homing.
  const bool homing = variant_of(b) == 5 && (b->shot_count & 3) == 0;
  if (homing) {
    p->kind = kBossHomingShotKind;
    p->speed = b->speed;
    p->life = 160.0f;
    p->spin = 0.0f;
    p->target = b->prey;
  } else {
    p->kind = kBossShotKind;
    p->speed = 0.3f;
    p->life = 100.0f;
    p->spin = 30.0f;
  }
  p->damage = 20;
  p->hit_mask = kTypePlayer;
  p->owner = b;
  obj_launch_aimed(p, b, b->prey, kLaunchOffset);
  if (p->handlers.set_mode) p->handlers.set_mode(p, 0, homing ? 4 : 1);
  obj_event(b, kObjEventShot, p->kind, obj_pool_index(p));
  // One draw in four brings a long pause of 48 time units, the rest a short one of 6: (48 + 3 x 6)
  // / 4 = 16.5 on average.
  b->next_fire_time = clock_now() + ((random_next() & 3) == 0 ? 48.0f : 6.0f);
  b->shot_count += 1;
}

// Mode 0 runs the boss and clears its prey; other modes park it by swapping the update handler for
// one that does nothing. The argument is the state to enter, taken up only on the deciding
// machine.
void boss_set_mode(GameObject* object, int32_t mode, int32_t argument) {
  Boss* b = boss_of(object);
  obj_event(object, kObjEventSetMode, mode, argument);
  if (sends()) boss_net_send(object, 2, argument, mode, 0, 0);
  if (mode == 0) {
    object->handlers.update = boss_update;
    b->prey = nullptr;
  } else {
    object->handlers.update = obj_handler_none;
  }
  b->behaviour = mode;
  if (obj_decides()) boss_set_state(object, argument);
}

// All changes of state during play go through here, because it keeps the enemy count, the mount,
// the cell link and the models in step with the state.
void boss_set_state(GameObject* object, int32_t state) {
  Boss* b = boss_of(object);
  // Sent before anything changes here. The mask leaves out bits 1 and 2, so the state and
  // behaviour fields are not sent: the receiver still holds its old state and makes the same
  // transition itself from the trailer.
  if (sends()) boss_net_send(object, 1, state, 0, kStateAll, 0xFFFFFFFCu);
  const int32_t old = b->state;
  if (old == 0 && state != 0) {
    // Into play at the ship that launched it.
    ZtVector at = b->factory_ship ? position_of(b->factory_ship) : position_of(b);
    ZtMatrixTranslate(b->frame, at.x, at.y, at.z, kZtCombineReplace);
    obj_relink_cell(b);  // so that the first update's collision search finds it in its cell
    b->walk.city = nullptr;
    b->turning = 0;
    b->last_hit = nullptr;
    b->shot_count = 0;
    b->carrier = nullptr;
    // Paired with the decrement on entering state 0. Both test the old state, so repeating a state
    // does not count the boss twice.
    ++mission.active_enemies;
    // The message at the top went out before the boss was moved to the ship, so its frame is sent
    // again now.
    if (sends()) boss_net_send(object, 0, 0, 0, kStateFrame, 0);
    // No pickup taken from now on reappears.
    for (Collectable& c : collectable_pool) c.time_out = -1.0f;
    // Brought into range first, because the row is then read by the raw variant.
    if (b->variant < 0 || b->variant >= kBossVariants) b->variant = 0;
    const VariantRow& row = kVariants[b->variant];
    b->strength = row.strength;
    b->score_value = row.score;
    // Driving variants go slower than the 0.1 set by boss_reset.
    if (row.turret) b->speed = 0.04f;
    turret_take(b);
  }
  if (old == 2) b->turning = 0;
  b->state = state;
  obj_state_entered(object, state);
  if (state == 0) {
    if (old != 0) --mission.active_enemies;
    turret_drop(b);
    cell_unlink_object(b->cell, b);
    return;
  }
  // Set again on each call with a live state, after the variant is settled, so a variant that came
  // by message gets its own models and debris.
  b->models = boss_model_table(b->variant);
  b->debris = sets[variant_of(b)].lists;
}

// Two states with one distance between them: the boss approaches until its prey is nearer than
// 1.0, then engages until it is that far away again. The prey step comes first, as the goal is
// taken from the prey.
void boss_update(GameObject* object) {
  Boss* b = boss_of(object);
  if (b->state == 0) return;
  animation_tick = game_floor(game_clock.clock);
  const int32_t v = variant_of(b);
  const float now = clock_now();
  auto prey_step = [&] {
    if (flies(b)) {
      if (b->prey && obj_state(b->prey) == 0) b->prey = nullptr;
      boss_choose_player(b);
    } else if (!b->prey) {
      boss_random_goal(b);
    }
  };
  if (b->state == kBossStateApproach) {
    prey_step();
    if (b->prey) b->goal = position_of(b->prey);
    float dist = 0.0f;
    if (v == 0) {
      // Taken from the clock instead of being added up, so it does not depend on frame length; at
      // 30 degrees per time unit a turn takes 12.
      b->spin_angle = now * kSpinRate;
      dist = boss_fly(b);
    } else if (v == 4 || v == 5) {
      dist = boss_fly(b);
    } else {
      // The second modulo keeps the frame in 0..20 for a negative tick too: -1 gives (-1 + 21) %
      // 21 = 20.
      if (v == 2) b->anim_frame = ((animation_tick % kAnimFrames) + kAnimFrames) % kAnimFrames;
      dist = boss_drive(b, &b->goal);
      boss_turret_step(b);
    }
    if (flies(b)) boss_fire(b);
    // Variants 4 and 5 do not engage: they keep flying at the prey and firing from the approach
    // state.
    if (obj_decides() && b->prey && dist < kEngageDistance && v < 4) boss_set_state(b, kBossStateEngage);
  } else if (b->state == kBossStateEngage) {
    if (v == 0) b->spin_angle = now * kSpinRate;
    prey_step();
    if (!b->prey) {
      // Made on every machine.
      boss_set_state(b, kBossStateApproach);
      if (!flies(b)) boss_turret_step(b);
    } else {
      b->goal = position_of(b->prey);
      float dist = 0.0f;
      if (v == 3) {
        dist = boss_drive(b, &b->goal);  // drives straight at its prey
      } else {
        const ZtVector here = position_of(b);
        ZtVector d = wrapped_delta(b->goal, here);
        // Measured to the prey before the goal is replaced by the circling point, so the range
        // test below is about the prey; the distances returned by the moves below are ignored for
        // that reason.
        dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A point beside the boss, square to the prey: it circles.
        const ZtVector up{b->frame->up[0], b->frame->up[1], b->frame->up[2]};
        ZtVector side;
        // With up = (0, 1, 0) and d = (0.5, 0, 0) this gives (0, 0, -0.5): a point as far to the
        // side as the prey is away.
        ZtVectorCrossProduct(&up, &d, &side);
        ZtVector g{here.x + side.x, here.y + side.y, here.z + side.z};
        // The side step may cross the world's edge: x = 63.8 plus 0.5 is 64.3, which wraps to 0.3.
        wrap_into_world(&g);
        b->goal = g;
        if (v == 1) {
          boss_drive(b, &b->goal);
        } else if (v == 2) {
          b->anim_frame = ((animation_tick % kAnimFrames) + kAnimFrames) % kAnimFrames;
          boss_drive(b, &b->goal);
        } else {
          boss_fly(b);
        }
      }
      if (dist >= kEngageDistance)
        boss_set_state(b, kBossStateApproach);
      else if (flies(b))
        boss_fire(b);
      if (!flies(b)) boss_turret_step(b);
    }
  }
  // Raises the time to at least 12 units from now and never lowers a later one.
  if (b->state != 0 && combat_time < now + 12.0f) combat_time = now + 12.0f;
}

void boss_killed(GameObject* object) {
  Boss* b = boss_of(object);
  // An answer of 0 ends the call before anything is counted, sent or exploded.
  if (!obj_killed_begin(object, b->state)) return;
  if (sends()) boss_net_send(object, 3, 0, 0, 0, 0);
  ++mission.bosses_destroyed;
  obj_explode(object, 5);
  // Only the deciding machine leaves play here; on the host of a net game boss_set_state then
  // sends the change to the others.
  if (obj_decides()) boss_set_state(object, 0);
  ++mission.creatures_killed;
}

void boss_pool_init(GameObject* object) {
  // Tested before obj_type_pool_init is given the counter, so the shared scratch frame is made
  // once, for the first record.
  if (use_count == 0) boss_type_init();
  obj_type_pool_init(object, &use_count,
                     {boss_set_mode, boss_set_state, boss_update, boss_reset, boss_destroy, boss_killed,
                      boss_pre_render, boss_post_render});
}

void boss_reset(GameObject* object) {
  Boss* b = boss_of(object);
  obj_type_reset(object, kTypeBoss);
  // A boss alive when its level ended still holds its mount: it goes now,
  // so that the next level's boss never gets a second one.
  turret_drop(b);
  object->speed = 0.1f;
  object->turn_rate = 0.05f;
  object->radius = 0.5f;
  object->mass = 1000.0f;
  object->models = boss_model_table(0);
  object->debris = sets[0].lists;
  obj_centre_from_model(object);
  object->score_value = 0;
  object->handlers.update = boss_update;
  b->behaviour = 0;
  // Written directly, not through boss_set_state, so the active enemy count and the cell lists are
  // not touched by a reset.
  b->state = 0;
  b->anim_frame = 0;
  b->odometer = 0.0f;
  b->goal = {0.0f, 0.0f, 0.0f};
  b->strength = 500;
  b->prey = nullptr;
  b->walk = CityWalk{};
  b->next_fire_time = 0.0f;
  b->turning = 0;
  b->variant = 0;
  b->factory_ship = nullptr;
  b->spin_angle = 0.0f;
  b->last_hit = nullptr;
  b->shot_count = 0;
}

// The mount goes first, while the record is still whole; the shared frame goes once the counter
// has reached 0.
void boss_destroy(GameObject* object) {
  turret_drop(boss_of(object));
  obj_type_destroy(object, &use_count);
  if (use_count == 0) boss_type_release();
}

// Writes the fields chosen by field_mask, and boss_message_read must take them in the same order.
// Bit 1 stands for all of 2, 4, 8 and 16: a mask of 12 sends the goal and the prey only.
void boss_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
                   uint32_t field_mask) {
  Boss* b = boss_of(object);
  ObjMessage m;
  obj_message_begin(&m, kNetBoss, object, kind, state_flags, field_mask);
  const bool all = field_mask & 1;
  if (all || (field_mask & 2)) {
    obj_message_put8(&m, static_cast<uint32_t>(b->state));
    obj_message_put8(&m, static_cast<uint32_t>(b->behaviour));
  }
  if (all || (field_mask & 4)) {
    obj_message_putf(&m, b->goal.x);
    obj_message_putf(&m, b->goal.y);
    obj_message_putf(&m, b->goal.z);
  }
  if (all || (field_mask & 8)) obj_message_put_ref(&m, b->prey);
  if (all || (field_mask & 16)) city_walk_net_put(&m, &b->walk);
  // Values 64 and 128 go only by their own bits.
  if (field_mask & 64) {
    int32_t ship = obj_pool_index(b->factory_ship);
    // 255 stands for no ship, as the index goes out in one unsigned byte.
    obj_message_put8(&m, ship < 0 ? 255u : static_cast<uint32_t>(ship));
    obj_message_put32(&m, static_cast<uint32_t>(b->variant));
  }
  if (field_mask & 128) obj_message_put32(&m, static_cast<uint32_t>(b->turning));
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received boss message, read and checked.
struct BossMessage {
  WalkerMessage head;
  uint8_t ship;  // factory ship pool index, 255 none
  int32_t variant, turning;
  ObjTrailer trailer;
};

// Fills only the message and leaves the boss untouched.
void boss_message_read(ObjReader* r, const Boss* b, int32_t kind, BossMessage* m) {
  const uint32_t mask = obj_message_get32(r);
  walker_message_get(r, mask, b->walk, &m->head);
  // Values 64 and 128 come only by their own bits.
  if (mask & 64) {
    m->ship = obj_message_get_index(r, kFactoryShipPoolSize);
    m->variant = static_cast<int32_t>(obj_message_get32(r));
    // Refused here because boss_message_apply stores the variant without checking it.
    if (m->variant < 0 || m->variant >= kBossVariants) r->bad = true;
  }
  if (mask & 128) m->turning = static_cast<int32_t>(obj_message_get32(r));
  m->trailer = obj_message_get_trailer(r, kind);
}

void boss_message_apply(Boss* b, const BossMessage& m) {
  // The fields go in before the trailer is acted on: entering play reads the factory ship and the
  // variant, so both must be in place by then.
  walker_message_apply(m.head, &b->state, &b->behaviour, &b->goal, &b->prey, &b->walk);
  // A variant change is settled by set_state (a live record keeps the mount
  // it has).
  if (m.head.mask & 64) {
    b->factory_ship = obj_message_index(kTypeFactoryShip, m.ship);
    b->variant = m.variant;
  }
  if (m.head.mask & 128) b->turning = m.turning;
  const ObjTrailer& t = m.trailer;
  if (t.kind == 1)
    boss_set_state(b, static_cast<int8_t>(t.first));
  else if (t.kind == 2)
    boss_set_mode(b, static_cast<int8_t>(t.first), static_cast<int8_t>(t.second));
  else if (t.kind == 3)
    boss_killed(b);
}

}  // namespace

void boss_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Boss*>(obj_from_index(kTypeBoss, index)),
                      boss_message_read, boss_message_apply);
}

// One function for both directions, so the order of the calls is the file format. Loaded values
// are checked before the variant is used as an index.
int32_t boss_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Boss* b = boss_of(object);
  obj_links_serialize(object, file, writing);
  ObjSave s{file, writing, true};
  obj_save_i32(&s, &b->behaviour);
  obj_save_i32(&s, &b->state);
  obj_save_i32(&s, &b->anim_frame);
  obj_save_f32(&s, &b->odometer);
  obj_save_vector(&s, &b->goal);
  obj_save_i32(&s, &b->strength);
  obj_save_ref(&s, &b->prey);
  city_walk_serialize(&b->walk, file, writing);
  obj_save_f32(&s, &b->next_fire_time);
  obj_save_i32(&s, &b->turning);
  obj_save_i32(&s, &b->variant);
  obj_save_ref(&s, &b->factory_ship);
  obj_save_f32(&s, &b->spin_angle);
  if (!writing) {
    // A variant from outside the table reads as variant 0 (no mount).
    if (b->variant < 0 || b->variant >= kBossVariants) b->variant = 0;
    if (b->factory_ship && b->factory_ship->type != kTypeFactoryShip) b->factory_ship = nullptr;
    if (b->prey && b->prey->type != kTypePlayer) b->prey = nullptr;
    if (!std::isfinite(b->odometer)) b->odometer = 0.0f;
    if (!std::isfinite(b->spin_angle)) b->spin_angle = 0.0f;
    if (!std::isfinite(b->next_fire_time)) b->next_fire_time = 0.0f;
    if (!std::isfinite(b->goal.x) || !std::isfinite(b->goal.y) || !std::isfinite(b->goal.z)) b->goal = {};
  }
  // The mount's record lies in the file only for a live turreted boss. What
  // the record holds is told by its mount pointer, never by its variant and
  // state (a reset leaves those at 0).
  const bool saved_mount = turreted(b) && b->state != 0;
  if (writing) {
    if (saved_mount) {
      // A live turreted boss without a mount gets one made for the writing alone, or a block of
      // zeros if that fails, so the reader finds a record of the expected size either way.
      TurretMount* m = b->turret ? b->turret : turret_create(b, kVariants[b->variant].turret);
      if (m) {
        turret_serialize(m, file, 1);
      } else {
        const uint8_t zero[kTurretRecordSize] = {};
        ZtStreamWrite(file, zero, kTurretRecordSize);
      }
      if (m != b->turret) turret_destroy(m);
    }
  } else if (s.ok && saved_mount) {
    // The mount must exist before its record can be read into it. If it cannot be made the record
    // is skipped, or last_hit and shot_count would be read from the wrong place.
    turret_take(b);
    if (b->turret)
      turret_serialize(b->turret, file, 0);
    else
      ZtStreamSkip(file, kTurretRecordSize);
  } else {
    // Loading a boss that needs no mount, or a failed read, drops whatever mount the record held
    // before.
    turret_drop(b);
  }
  obj_save_ref(&s, &b->last_hit);
  obj_save_i32(&s, &b->shot_count);
  if (!writing) {
    // These pointers and the handler are not saved; they are derived again from the variant and
    // the behaviour, by the rule boss_set_mode uses.
    b->models = boss_model_table(b->variant);
    b->debris = sets[b->variant].lists;
    b->handlers.update = b->behaviour == 0 ? boss_update : obj_handler_none;
  }
  return 0;
}
