// Spider: the type module (render hooks, models, behaviours, handlers,
// messages and the saved record).
#include "game/creatures/spider.h"

#include <cmath>
#include <cstring>

#include "game/core/collision.h"
#include "game/core/damage.h"
#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_file.h"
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
#include "game/objects/type_frame.h"
#include "zt/core/clump.h"
#include "zt/core/binary.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

// Runs the spiders, which crawl along pack paths or city walks, hunt humans, cling to craft and
// answer lures. Each frame the mode's handler moves the spider with walk_or_goal, tests for
// arrival and ends with spider_settle. Changes go through spider_set_mode and spider_set_state,
// which choose the goal and the timer for the new state. Spiders of a pack share its path point
// and deadline through level_spider_packs. Models, poses and the matrix of the frame before a move
// are shared in spider_type, so spider_type_init must run before the first move.
SpiderType spider_type;

namespace {

int32_t use_count = 0;

constexpr int32_t kSoundScream = 42;
constexpr int32_t kSoundChatter = 52;
// Bits of the message mask, used alike by sender and reader; bit 0 stands for all fields.
constexpr uint32_t kFieldGoal = 4, kFieldPrey = 8, kFieldWalk = kCityWalkBlockBit, kFieldPack = 32;

Spider* spider_of(GameObject* o) { return static_cast<Spider*>(o); }
ZtVector position_of(const GameObject* o) { return {o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]}; }
ZtVector forward_of(const GameObject* o) { return {o->frame->at[0], o->frame->at[1], o->frame->at[2]}; }
float dot(const ZtVector& a, const ZtVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float clock_now() { return static_cast<float>(game_clock.clock); }
bool host_sends() { return session.net_game && session.host; }

// Keeps the animations of a pack out of step.
int32_t phase_of(const Spider* s) { return obj_pool_index(s) * 11 / 8; }

// Does nothing outside a net game or on a machine that is not the host, so callers need no test of
// their own.
void send(Spider* s, int32_t kind, int32_t a1, int32_t a2, uint32_t flags, uint32_t mask) {
  if (host_sends()) spider_net_send(s, kind, a1, a2, flags, mask);
}

// A human a spider may take: standing, walking or waiting about, not in a
// vehicle and not infected.
bool prey_qualifies(const GameObject* o) {
  // Null and objects of other types are refused before the cast to Human.
  if (!o || o->type != kTypeHuman) return false;
  const Human* h = static_cast<const Human*>(o);
  int32_t s = h->sub_state;
  return (s == 1 || s == 2 || s == 17 || s == 21) && !h->vehicle && h->kind != 2;
}

// The pack's current path point, or null for a spider without a pack path.
const float* pack_point(const Spider* s) {
  // An index outside the path falls back to point 0, so a pack with at least one point gives a
  // usable one.
  const SpiderPack* p = s->pack;
  if (!p || p->path.count <= 0) return nullptr;
  int32_t i = p->counters[1];
  if (i < 0 || i >= p->path.count || i >= kPathPointMax) i = 0;
  return p->path.points[i];
}

// Called each frame while chasing, so the goal follows moving prey. Without prey the old goal
// stays.
void goal_to_prey(Spider* s) {
  if (s->prey) s->goal = position_of(s->prey);
}

void pause_step(Spider* s) {
  if (obj_decides() && s->timer < clock_now()) spider_set_state(s, 1);
}

// The mode depends on the pack: 1 (hunt) while its first counter is 1, otherwise 0 (go to the pack
// point). A spider without a pack gets 0.
void to_pack_mode(Spider* s) { spider_set_mode(s, spider_pack_mode(s), 1); }

// A shot from a craft turns the spider on it.
void take_attacker(Spider* s) {
  // The attacker is cleared once used, so one shot causes one change. The spider keeps after the
  // craft for 200 clock units before spider_update_attack considers giving up.
  if (!obj_decides() || !s->attacker) return;
  s->prey = s->attacker;
  s->attacker = nullptr;
  s->give_up_time = clock_now() + 200.0f;
  spider_set_mode(s, 2, 1);
}

// Moves toward the walk's node while walking; else toward the goal.
float walk_or_goal(Spider* s) {
  // The -1 says that no distance to the goal was measured; callers test for zero or more so that
  // reaching a walk node is not taken for reaching the goal.
  if (s->walk.city) {
    ZtVector node = city_node_position(s->walk.node);
    spider_move_toward(s, &node);
    return -1.0f;
  }
  return spider_move_toward(s, &s->goal);
}

bool busy_states(const Spider* s) { return s->state >= 1 && s->state <= 3; }

void (*const kModeUpdates[5])(GameObject*) = {spider_update_pack, spider_update_hunt, spider_update_attack,
                                              spider_update_attracted, spider_update_repelled};

// A mode outside 0 to 4, as a message or saved game might hold, gets the empty handler.
void (*update_of(int32_t mode))(GameObject*) {
  return mode >= 0 && mode < 5 ? kModeUpdates[mode] : obj_handler_none;
}

void groups_clear() { std::memset(spider_type.groups, 0, sizeof(spider_type.groups)); }

void load_set(int32_t, int32_t load) {
  // Cleared before anything is loaded or freed: poses must not be shown on a model that failed to
  // load, and the groups hold pointers into the old model. spider_polygon_sort also relies on
  // finding empty slots.
  spider_type.poses_ready = false;
  groups_clear();
  if (!load) {
    model_table_free(&spider_type.models);
    spider_type.stripes = nullptr;
    if (session.sound_on) {
      sound_unload(kSoundScream);
      sound_unload(kSoundChatter);
    }
    return;
  }
  if (!model_table_load(data_stream, &spider_type.models)) return;
  // Both the seek and the read must succeed. If either fails the spiders are still drawn, but
  // without pose changes.
  spider_type.poses_ready = geometry_section_seek(data_stream, kZtChunkGameBase + 33) &&
                            asset_read_vectors(data_stream, spider_type.poses, kSpiderFrames * kSpiderVertices);
  // Fills the groups that spider_reset hands out as debris, from the first clump only.
  ZtClumpForAllPolygons(spider_type.models.clumps[0], spider_polygon_sort);
  spider_type.stripes = ZtTextureFindOrLoad("REDSTRIP");
  int32_t volume = game_settings.effects_volume;
  sound_effect_load("scream3.sb", kSoundScream, volume, 11025, 1, 64, 1);
  sound_effect_load("spider.sb", kSoundChatter, volume, 11025, 1, 64, 1);
}

}  // namespace

// Render hooks.

int32_t spider_pre_render(GameObject* object, int32_t) {
  Spider* s = spider_of(object);
  // Beyond the second level of detail, or without models, no pose or scale is applied.
  if (object->lod > 1 || !object->models) return 1;
  if (spider_type.poses_ready)
    anim_frame_show(object, spider_type.poses, kSpiderFrames, kSpiderVertices, s->anim_frame & 15);
  ZtClump* model = object->models->clumps[object->lod];
  if (s->fast && model) {
    // Fast spiders use the same model as the others, doubled in size by the matrix from
    // spider_type_init.
    if (spider_type.scale) ZtClumpTransform(model, spider_type.scale, kZtCombinePreConcat);
    if (spider_type.stripes) ZtTextureSetFrame(spider_type.stripes, 1);
  }
  return 1;
}

void spider_post_render(GameObject* object) {
  // The striped texture is shared, so its frame goes back to 0 after a fast spider is drawn;
  // otherwise the next spider would show the stripes too.
  if (spider_of(object)->fast && spider_type.stripes) ZtTextureSetFrame(spider_type.stripes, 0);
}

GameObject* spider_free_slot() {
  return obj_type_first_free(spider_pool, sizeof(Spider), 0, kSpiderPoolSize, kStateWordSecond);
}

ZtPolygon* spider_polygon_sort(ZtPolygon* polygon) {
  int32_t tag = ZtPolygonGetTag(polygon);
  // Tags 100 to 199 go to group 0 and 200 to 299 to group 1: tag 250 gives 250 / 100 - 1 = 1. Once
  // a group is full, further polygons are left out of it.
  if (tag < 100 || tag > 299) return polygon;
  ZtPolygon** group = spider_type.groups[tag / 100 - 1];
  for (int32_t i = 0; i < kSpiderGroupSize; ++i)
    if (!group[i]) {
      group[i] = polygon;
      break;
    }
  return polygon;
}

int32_t spider_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometrySpiders, wanted1, wanted2, load, load_set);
}

void spider_type_init() {
  spider_type.scale = ZtMatrixCreate();
  if (spider_type.scale) ZtMatrixScale(spider_type.scale, 2.0f, 2.0f, 2.0f, kZtCombineReplace);
  // Four points at the corners of a square, 0.05 up, passed to obj_collision_respond when the
  // spider runs into a structure.
  spider_type.contacts[0] = {0.1f, 0.05f, 0.1f};
  spider_type.contacts[1] = {-0.1f, 0.05f, 0.1f};
  spider_type.contacts[2] = {0.1f, 0.05f, -0.1f};
  spider_type.contacts[3] = {-0.1f, 0.05f, -0.1f};
  spider_type.contact_count = 4;
  spider_type.previous = ZtMatrixCreate();
}

void spider_type_release() {
  if (spider_type.scale) ZtMatrixDestroy(spider_type.scale);
  if (spider_type.previous) ZtMatrixDestroy(spider_type.previous);
  spider_type.scale = spider_type.previous = nullptr;
}

// The walk.

void spider_walk_start(GameObject* object) {
  Spider* s = spider_of(object);
  // The walk is sent only when the call reports a change, not in each frame that spider_settle
  // tries to start one.
  if (city_walk_start(s, &s->walk, &s->goal)) send(s, 0, 0, 0, 0, kFieldWalk);
}

int32_t spider_walk_arrived(GameObject* object) {
  Spider* s = spider_of(object);
  return city_walk_arrived(s, &s->walk);
}

void spider_walk_advance(GameObject* object) {
  Spider* s = spider_of(object);
  if (city_walk_advance(s, &s->walk, &s->goal)) send(s, 0, 0, 0, 0, kFieldWalk);
}

// Behaviour helpers.

int32_t spider_pack_mode(const Spider* s) { return s->pack && s->pack->counters[0] == 1 ? 1 : 0; }

GameObject* spider_pick_prey(Spider* s) {
  // Cleared before the search, so a failed search leaves the spider without prey. Where
  // obj_decides() is false the function stops here and the goal stays as it was.
  s->prey = nullptr;
  if (!obj_decides()) return nullptr;
  ZtVector here = position_of(s);
  // The scan starts at a random slot and goes once round the pool, so low slots are not favoured.
  // It takes the first human that fits, not the nearest. Unsigned numbers keep the remainder from
  // going negative.
  uint32_t r = static_cast<uint32_t>(random_next());
  for (uint32_t i = 0; i < static_cast<uint32_t>(kHumanPoolSize); ++i) {
    Human* h = &human_pool[(r + i) % kHumanPoolSize];
    if (!prey_qualifies(h)) continue;
    // Plain differences: a human across the wrap seam is not seen.
    float dx = h->frame->pos[0] - here.x, dz = h->frame->pos[2] - here.z;
    // Within 1 unit on the ground plane; height plays no part.
    if (dx * dx + dz * dz < 1.0f) {
      s->prey = h;
      s->goal = position_of(h);
      break;
    }
  }
  if (!s->prey) {
    const CityNode* linked = nullptr;
    if (s->walk.city && s->walk.node) {
      // A linked node at random; a node without links gives none.
      int32_t k = random_next() & 3;
      // The four links are tried in a ring from a random start: from 2 the order is 2, 3, 0, 1,
      // and the first one present is taken.
      for (int32_t tries = 0; tries < 4 && !linked; ++tries, k = (k + 1) & 3) linked = s->walk.node->neighbour[k];
    }
    // Without prey the spider still needs somewhere to go, so it wanders to the linked node or to
    // a random ground point.
    s->goal = linked ? city_node_position(linked) : ground_random_point(s, 1.0f, 0.2f, 0.0f);
  }
  send(s, 0, 0, 0, kStateFrame, kFieldGoal | kFieldPrey);
  return s->prey;
}

float spider_move_toward(Spider* s, const ZtVector* point) {
  ZtMatrix* m = s->frame;
  // Must come before the move, because the collision response below compares against the frame the
  // spider had.
  if (spider_type.previous) ZtMatrixCopy(m, spider_type.previous);
  if (rand_unit() < 0.01f && session.sound_on) sound_event_play(kSoundChatter, 32, reinterpret_cast<ZtVector*>(m->pos));
  // The walking cycle has eight frames, 0 to 7, and stands still while the spider turns toward a
  // node.
  if (!s->turning) s->anim_frame = (game_floor(game_clock.clock * 2.0) + phase_of(s)) & 7;
  // A walk that has lasted its time ends in the pause of state 2; the rest of this step is still
  // carried out.
  if (obj_decides() && s->timer < clock_now()) spider_set_state(s, 2);
  // The flag comes from the turning value left by the previous frame; the new value is worked out
  // further down.
  GameObject* hit = obj_move_collide(s, s->turning == 0, kTypeStructures);
  // Measured after the move and across the world's seam, so the returned distance is the one that
  // remains.
  ZtVector d = wrapped_delta(*point, position_of(s));
  float dist = ZtVectorNormalize(&d, &d);
  ZtVector f = forward_of(s);
  // On a city walk the spider counts as turning while the angle on the ground to its node has a
  // cosine below 0.9, about 26 degrees. Multiplying by the lengths avoids a division: with a zero
  // length the test is 0 < 0 and gives no turn.
  if (s->walk.city)
    s->turning = f.x * d.x + f.z * d.z < 0.9f * std::sqrt((f.x * f.x + f.z * f.z) * (d.x * d.x + d.z * d.z)) ? 1 : 0;
  else
    s->turning = 0;
  // Right and forward rows drawn toward (0, 1, 0) x D and D.
  const float rs[3] = {d.z, 0.0f, -d.x}, ds[3] = {d.x, d.y, d.z};
  // The share of the way turned this frame. With turn_rate 0.2 and dt 1 it is 0.2, or 0.4 while
  // turning; the limit of 1 keeps a long frame from swinging past the direction.
  float t = s->turn_rate * game_clock.dt * (s->turning ? 2.0f : 1.0f);
  if (t > 1.0f) t = 1.0f;
  for (int32_t i = 0; i < 3; ++i) {
    m->right[i] += (rs[i] - m->right[i]) * t;
    m->at[i] += (ds[i] - m->at[i]) * t;
  }
  // The rows were written directly, so the matrix flags have to be set by hand.
  m->identity = 0;
  m->changed = 1;
  // Off the city walk a structure turns the spider a little more in each frame it is hit, which
  // lets it work its way round.
  if (!s->walk.city && hit && (hit->type & kTypeStructures)) {
    ZtMatrixRotate(m, 0.0f, 1.0f, 0.0f, 10.0f, kZtCombinePreConcat);
    obj_collision_respond(s, hit, spider_type.contacts, spider_type.contact_count, spider_type.previous);
  }
  // Blending the rows one by one leaves them neither of unit length nor at right angles, so they
  // are put right before the frame is used again.
  ZtMatrixOrthoNormalize(m, m);
  return dist;
}

void spider_settle(Spider* s) {
  ground_settle(s);
  // A spider on a walk goes on with it, one without tries to start one; this is how each moving
  // spider gets onto the city nodes.
  if (s->walk.city)
    spider_walk_advance(s);
  else
    spider_walk_start(s);
}

// The update handlers, one per mode.

void spider_update_pack(GameObject* object) {
  Spider* s = spider_of(object);
  if (s->state == 1) {
    float dist = walk_or_goal(s);
    if (dist >= 0.0f && dist < 0.08f && obj_decides()) {
      SpiderPack* pack = s->pack;
      const float* point = pack_point(s);
      // The goal was copied from the path point, so exact comparison works. It fails when the pack
      // has moved on meanwhile; then the spider only heads for the new point. The first to arrive
      // sets the counter and the deadline, and later ones find the counter at 1 and join the hunt.
      if (pack && point && pack->counters[0] == 0 && s->goal.x == point[0] && s->goal.z == point[2]) {
        pack->counters[0] = 1;
        pack->time = clock_now() + pack->regroup_time;
      }
      to_pack_mode(s);
    }
    take_attacker(s);
  } else if (s->state == 2) {
    pause_step(s);
  }
  if (busy_states(s)) spider_settle(s);
}

void spider_update_hunt(GameObject* object) {
  Spider* s = spider_of(object);
  if (s->state == 1) {
    // Entering state 1 again in this mode calls spider_pick_prey, so prey that no longer qualifies
    // is replaced before the goal is taken from it.
    if (obj_decides() && s->prey && !prey_qualifies(s->prey)) spider_set_state(s, 1);
    goal_to_prey(s);
    float dist = walk_or_goal(s);
    if (dist >= 0.0f && dist < 0.08f && obj_decides()) {
      if (s->prey) {
        s->prey->handlers.set_state(s->prey, 15);  // wrapped in a cocoon
        spider_set_state(s, 3);
      } else {
        spider_set_state(s, 1);
      }
      spider_settle(s);
      // Returns early so that the pack deadline cannot pull the spider out of the state it has
      // just entered.
      return;
    }
    SpiderPack* pack = s->pack;
    if (obj_decides() && pack && pack->time <= clock_now()) {
      // The first spider to see the deadline moves the pack on.
      if (pack->counters[0]) {
        // The path is followed in a ring: with 4 points, index 3 goes back to 0. An empty path
        // counts as 1 to keep the remainder from dividing by zero. Clearing the first counter
        // keeps later spiders from moving the pack on again.
        int32_t count = pack->path.count > 0 ? pack->path.count : 1;
        pack->counters[1] = (pack->counters[1] + 1) % count;
        pack->counters[0] = 0;
      }
      to_pack_mode(s);
    }
    // The deadline above may have changed mode or state, so both are tested again before a shot is
    // answered.
    if (s->behaviour == 1 && s->state == 1) take_attacker(s);
  } else if (s->state == 2) {
    pause_step(s);
  } else if (s->state == 3) {
    // The frame runs with the clock until it shows 15 and is then held until the state ends.
    if (s->anim_frame < 15) s->anim_frame = (game_floor(game_clock.clock) + phase_of(s)) & 15;
    pause_step(s);
  }
  if (busy_states(s)) spider_settle(s);
}

void spider_update_attack(GameObject* object) {
  Spider* s = spider_of(object);
  if (s->state == 1 && s->prey) {
    goal_to_prey(s);
    float dist = walk_or_goal(s);
    // The spider grabs only when it and the prey face against each other, within 0.25 units.
    if (dist >= 0.0f && dist < 0.25f && obj_decides() && dot(forward_of(s->prey), forward_of(s)) < 0.0f)
      spider_set_state(s, 3);
    if (obj_decides()) {
      if (s->attacker) {
        // A new shot changes the prey and renews the time, but the mode stays, so only the prey
        // field is sent.
        s->prey = s->attacker;
        s->attacker = nullptr;
        s->give_up_time = clock_now() + 200.0f;
        send(s, 0, 0, 0, kStateFrame, kFieldPrey);
      } else if (s->give_up_time < clock_now()) {
        ZtVector a = position_of(s), b = position_of(s->prey);
        ZtVector d{b.x - a.x, b.y - a.y, b.z - a.z};
        // Once the time is up, prey more than 2 units away or out of sight is given up; near and
        // visible prey earns another 200.
        if (dot(d, d) > 4.0f || !terrain_line_of_sight(&a, &b, 1, 1))
          to_pack_mode(s);
        else
          s->give_up_time = clock_now() + 200.0f;
      }
    }
  } else if (s->state == 2) {
    pause_step(s);
  } else if (s->state == 3) {
    if (s->anim_frame < 15) s->anim_frame = (game_floor(game_clock.clock) + phase_of(s)) & 15;
    // Only a player craft can be clung to. Other prey leaves this null, and the test below then
    // sends the spider back to its pack mode.
    GameObject* craft = s->prey && s->prey->type == kTypePlayer ? s->prey : nullptr;
    // The clinging damage runs on every machine, in the frames where the
    // whole clock is a multiple of 4.
    if (craft && (game_floor(game_clock.clock) & 3) == 0 && obj_state(craft) == 1)
      player_damage(static_cast<PlayerCraft*>(craft), s, s->fast ? 20.0f : 8.0f, nullptr);
    if (obj_decides()) {
      ZtVector d = craft ? wrapped_delta(position_of(craft), position_of(s)) : ZtVector{};
      // It lets go when the craft is 0.3 units away (0.09 is the square) or when the 64 units set
      // on entering state 3 have passed.
      if (!craft || dot(d, d) >= 0.09f || s->timer < clock_now()) to_pack_mode(s);
    }
  }
  if (busy_states(s)) spider_settle(s);
  if (s->state != 0) combat_hold(s, s->prey);
}

void spider_update_attracted(GameObject* object) {
  Spider* s = spider_of(object);
  if (s->state == 1) {
    if (obj_decides() && !lure_live(s->prey, kCollectableAtron)) {
      // Cleared first, so the spider does not carry the finished lure into its pack mode as prey.
      s->prey = nullptr;
      to_pack_mode(s);
      return;
    }
    float dist = walk_or_goal(s);
    if (dist >= 0.0f && dist <= 0.02f && s->prey && obj_decides()) {
      ZtVector d = wrapped_delta(position_of(s->prey), position_of(s));
      if (dot(d, d) > 0.02f * 0.02f) spider_set_state(s, 1);  // aim at the lure where it is now
    }
    s->attacker = nullptr;  // shots are ignored
  } else if (s->state == 2) {
    pause_step(s);
  }
  if (busy_states(s)) spider_settle(s);
}

void spider_update_repelled(GameObject* object) {
  Spider* s = spider_of(object);
  if (s->state == 1) {
    if (obj_decides() && !lure_live(s->prey, kCollectableRtron)) {
      s->prey = nullptr;
      to_pack_mode(s);
      return;
    }
    float dist = walk_or_goal(s);
    // While on a city walk no goal distance is known; the large value keeps the -1 from passing
    // the test for arrival, which has no lower limit here.
    if (dist < 0.0f) dist = 10000.0f;
    if (s->prey && obj_decides()) {
      ZtVector d = wrapped_delta(position_of(s->prey), position_of(s));
      // 225 is 15 squared, so the lure loses its hold beyond 15 units. Nearer than that, a spider
      // that has arrived or still faces the lure picks another point.
      if (dot(d, d) > 225.0f)
        to_pack_mode(s);  // escaped
      else if (dist <= 0.02f || dot(forward_of(s), d) >= 0.0f)
        spider_set_state(s, 1);  // a new flee point
    }
    s->attacker = nullptr;
  } else if (s->state == 2) {
    pause_step(s);
  }
  if (busy_states(s)) spider_settle(s);
}

// Slot handlers.

void spider_set_mode(GameObject* object, int32_t mode, int32_t argument) {
  Spider* s = spider_of(object);
  // The two lure modes send the prey field along, since it holds the lure.
  if (mode == 3 || mode == 4)
    send(s, 2, argument, mode, kStateFrame, kFieldPrey);
  else
    send(s, 2, argument, mode, 0, 0);
  obj_event(object, kObjEventSetMode, mode, argument);
  s->handlers.update = update_of(mode);
  // Stored before the state is entered, because spider_set_state picks the goal by behaviour.
  s->behaviour = mode;
  if (obj_decides()) spider_set_state(object, argument);
}

void spider_set_state(GameObject* object, int32_t state) {
  Spider* s = spider_of(object);
  // Sent before the local change, with the new state as the argument.
  send(s, 1, state, 0, kStateFrame, kFieldGoal | kFieldPrey | kFieldPack);
  int32_t old = s->state;
  if (old == 0 && state != 0) {
    // Speed and size are settled at the moment the spider leaves state 0, so fast must be set
    // before that.
    s->speed = s->fast ? 0.045f : 0.03f;
    s->radius = s->fast ? 0.2f : 0.1f;
    s->walk.city = nullptr;
    s->turning = 0;
    s->carrier = nullptr;
    ++mission.active_enemies;
  }
  s->state = state;
  obj_state_entered(object, state);
  switch (state) {
    case 0:
      // A record freed twice is counted once.
      if (old != 0) --mission.active_enemies;
      cell_unlink_object(s->cell, s);
      break;
    case 1:
      switch (s->behaviour) {
        case 0:
          if (obj_decides()) {
            // A spider without a pack path keeps the goal it had.
            if (const float* p = pack_point(s)) s->goal = {p[0], p[1], p[2]};
            send(s, 0, 0, 0, kStateFrame, kFieldGoal);
          }
          break;
        case 1:
          spider_pick_prey(s);
          break;
        case 3:
          if (s->prey) s->goal = position_of(s->prey);
          break;
        case 4:
          if (s->prey) s->goal = ground_flee_point(s, position_of(s->prey));
          break;
        default:
          break;
      }
      // The mask 0x47 keeps bits 0, 1, 2 and 6, so the walk lasts either 0 to 7 or 64 to 71 units
      // before the next pause.
      s->timer = clock_now() + static_cast<float>(random_next() & 0x47);
      break;
    case 2:
      s->timer = clock_now() + 10.0f;
      break;
    case 3:
      // The time for wrapping a human or clinging to a craft. In other modes the old timer stays.
      if (s->behaviour == 1 || s->behaviour == 2) s->timer = clock_now() + 64.0f;
      break;
    default:
      break;
  }
}

void spider_reset(GameObject* object) {
  Spider* s = spider_of(object);
  obj_type_reset(object, kTypeSpider);
  s->speed = 0.03f;
  s->turn_rate = 0.2f;
  s->radius = 0.1f;
  s->mass = 50.0f;
  s->models = &spider_type.models;
  s->debris = spider_type.groups;
  // The models are set above so that the centre can be taken from them; if that fails the origin
  // is used.
  if (!obj_centre_from_model(s)) s->centre = {0.0f, 0.0f, 0.0f};
  s->score_value = 50;
  s->behaviour = 0;
  s->state = 0;
  s->anim_frame = 0;
  s->strength = 50;
  s->prey = nullptr;
  s->timer = 0.0f;
  s->fast = 0;
  s->handlers.update = spider_update_pack;
}

void spider_destroy(GameObject* object) {
  obj_type_destroy(object, &use_count);
  if (use_count == 0) spider_type_release();
}

void spider_killed(GameObject* object) {
  Spider* s = spider_of(object);
  // A false result skips all that follows, so the scream, the explosion and the kill count do not
  // happen.
  if (!obj_killed_begin(object, s->state)) return;
  send(s, 3, 0, 0, 0, 0);
  if (session.sound_on) sound_event_play(kSoundScream, 16, reinterpret_cast<ZtVector*>(s->frame->pos));
  obj_explode(s, 5);
  // State 0 comes after the effects because it takes the spider out of its cell.
  if (obj_decides()) spider_set_state(s, 0);
  ++mission.creatures_killed;
}

void spider_pool_init(GameObject* object) {
  // Has to be tested before the count is handed to obj_type_pool_init, so the shared matrices are
  // made for the first record.
  if (use_count == 0) spider_type_init();
  obj_type_pool_init(object, &use_count,
                     {spider_set_mode, spider_set_state, spider_update_pack, spider_reset, spider_destroy,
                      spider_killed, spider_pre_render, spider_post_render});
}

// Message 14.

void spider_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
                     uint32_t state_flags, uint32_t field_mask) {
  Spider* s = spider_of(object);
  ObjMessage m;
  obj_message_begin(&m, kNetSpider, object, kind, state_flags, field_mask);
  bool all = field_mask & 1;
  // The order of fields is walker fields, walk, pack; spider_message_read takes them in the same
  // order.
  walker_fields_put(&m, field_mask, {&s->state, &s->behaviour, &s->goal, &s->prey});
  if (all || (field_mask & kFieldWalk)) city_walk_net_put(&m, &s->walk);
  if (all || (field_mask & kFieldPack))
    obj_message_put8(&m, s->pack ? static_cast<uint32_t>(s->pack - level_spider_packs) : 255);
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received spider message, read and checked.
struct SpiderMessage {
  WalkerMessage head;
  SpiderPack* pack;
  ObjTrailer trailer;
};

void spider_message_read(ObjReader* r, const Spider* s, int32_t kind, SpiderMessage* m) {
  const uint32_t mask = obj_message_get32(r);
  walker_message_get(r, mask, s->walk, &m->head);
  // The pack travels as its index, with 255 for none. Any other number past the table marks the
  // message bad instead of giving a pointer outside it.
  if ((mask & 1) || (mask & kFieldPack)) {
    uint32_t p = obj_message_get8(r);
    if (p == 255)
      m->pack = nullptr;
    else if (p < static_cast<uint32_t>(kSpiderPackMax))
      m->pack = &level_spider_packs[p];
    else
      r->bad = true;
  }
  m->trailer = obj_message_get_trailer(r, kind);
}

void spider_message_apply(Spider* s, const SpiderMessage& m) {
  walker_message_apply(m.head, &s->state, &s->behaviour, &s->goal, &s->prey, &s->walk);
  // Without the pack bit the message holds no pack, so the present one is kept.
  if ((m.head.mask & 1) || (m.head.mask & kFieldPack)) s->pack = m.pack;
  obj_message_trailer_apply(s, m.trailer);
}

}  // namespace

void spider_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Spider*>(obj_from_index(kTypeSpider, index)),
                      spider_message_read, spider_message_apply);
}

// The saved record.

int32_t spider_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Spider* s = spider_of(object);
  obj_links_serialize(object, file, writing);
  ObjSave v{file, writing, true};
  // The packs belong to no single spider, so they are stored once, together with pool slot 0. A
  // save and a load must both pass through that slot, or the stream falls out of step.
  if (object == &spider_pool[0]) {
    for (SpiderPack& p : level_spider_packs) {
      obj_save_f32(&v, &p.regroup_time);
      obj_save_f32(&v, &p.time);
      obj_save_path(&v, &p.path);
      obj_save_i32(&v, &p.counters[0]);
      obj_save_i32(&v, &p.counters[1]);
      // The path has been read by now, so the index can be checked against its length; for an
      // empty path it becomes 0.
      if (!writing && (p.counters[1] < 0 || p.counters[1] >= p.path.count)) p.counters[1] = 0;
    }
  }
  obj_save_i32(&v, &s->behaviour);
  obj_save_i32(&v, &s->state);
  obj_save_i32(&v, &s->anim_frame);
  obj_save_ref(&v, &s->prey);
  obj_save_vector(&v, &s->goal);
  obj_save_i32(&v, &s->strength);
  obj_save_f32(&v, &s->timer);
  obj_save_i32(&v, &s->fast);
  obj_save_f32(&v, &s->give_up_time);
  // Saved as an index, -1 for none; on loading, a number outside the table also gives none.
  int32_t pack = s->pack ? static_cast<int32_t>(s->pack - level_spider_packs) : -1;
  obj_save_i32(&v, &pack);
  if (!writing) s->pack = pack >= 0 && pack < kSpiderPackMax ? &level_spider_packs[pack] : nullptr;
  city_walk_serialize(&s->walk, file, writing);
  obj_save_i32(&v, &s->turning);
  if (!writing) {
    // Handler, models and debris are pointers and are not in the record, so they are set again
    // from the loaded behaviour and the shared type data.
    s->handlers.update = update_of(s->behaviour);
    s->models = &spider_type.models;
    s->debris = spider_type.groups;
  }
  return 0;
}
