// The flying creatures' kinds, model sets, posing and shared flight steps.
#include "game/creatures/flyer.h"

#include <cmath>
#include <cstdlib>

#include "game/core/damage.h"
#include "game/core/display.h"
#include "game/core/game_frame.h"
#include "game/core/level_load.h"
#include "game/core/random.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/collectable.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/scene.h"
#include "zt/core/vertex.h"

namespace {

// Section of the geometry data holding a set's vertex animation: frames times vertices vectors,
// one whole frame after another, which is the layout flyer_pose indexes.
constexpr uint32_t kAnimationChunk = kGameChunkBase + 33;
// Touch points of a flying creature in its own frame, for the collision
// response against structures.
const ZtVector kContactPoints[4] = {{0.1f, 0.05f, 0.1f}, {-0.1f, 0.05f, 0.1f}, {0.1f, 0.05f, -0.1f}, {-0.1f, 0.05f, -0.1f}};

// The polygon-group pass has no user word: the models being filled.
FlyerModels* grouping = nullptr;

// Adapts flyer_polygon_group to the callback form. flyer_set_load sets the models pointer just
// around the pass; while it is null the polygon is handed back untouched.
ZtPolygon* group_pass(ZtPolygon* polygon) { return flyer_polygon_group(grouping, polygon); }

void scene_add(ZtClump* clump) {
  if (clump && game_scene) ZtSceneAddClump(game_scene, clump);
}

// The clump is taken out of its scene before it is destroyed, so the scene keeps no pointer to it;
// one that sits in the default scene is destroyed directly.
void scene_drop(ZtClump* clump) {
  if (!clump) return;
  ZtScene* scene = ZtClumpGetScene(clump);
  if (scene && scene != ZtSceneGetDefault()) ZtSceneRemoveClump(clump);
  ZtClumpDestroy(clump);
}

// The far models' one material: grey, facet-lit, the texture of the model's
// polygon of the tag when there is one.
void far_material(ZtClump* model, int32_t tag) {
  ZtBuildHints(0);
  ZtBuildSurface(0.2f, 0.6f, 0.0f);
  ZtBuildColor(0.5f, 0.5f, 0.5f);
  ZtBuildLightSampling(1);
  ZtPolygon* p = ZtClumpFindPolygonByTag(model, tag);
  ZtTexture* texture = p ? ZtPolygonGetTexture(p) : nullptr;
  if (texture) ZtMaterialSetTexture(ZtMaterialStackTop(), texture);
}

// Closes the clump and then the model, the reverse of the order in which the two far model
// builders open them.
ZtClump* far_end() {
  ZtClump* clump = nullptr;
  ZtClumpEnd(&clump);
  ZtModelEnd();
  return clump;
}

float clock_now() { return static_cast<float>(game_clock.clock); }

}  // namespace

ZtVector flyer_position(const GameObject* o) { return {o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]}; }

// Files a polygon under each group whose 100 tags include its own: with a group tag of 200, tags
// 200 to 299 match. It takes the first empty slot, so the slots must be cleared before a new pass,
// and polygons beyond kDebrisGroup are left out.
ZtPolygon* flyer_polygon_group(FlyerModels* m, ZtPolygon* polygon) {
  if (!m || !polygon) return polygon;
  int32_t tag = ZtPolygonGetTag(polygon);
  for (int32_t g = 0; g < 2; ++g) {
    if (tag < m->group_tags[g] || tag > m->group_tags[g] + 99) continue;
    ZtPolygon** group = m->groups + g * kDebrisGroup;
    for (int32_t i = 0; i < kDebrisGroup; ++i)
      if (!group[i]) {
        group[i] = polygon;
        break;
      }
  }
  return polygon;
}

ZtClump* flyer_far_wing(ZtClump* model, int32_t tag) {
  if (!model) return nullptr;
  ZtVector lo{}, hi{};
  ZtClumpGetBoundingBox(model, &lo, &hi);
  ZtVector h{(hi.x - lo.x) / 2.0f, (hi.y - lo.y) / 2.0f, (hi.z - lo.z) / 2.0f};
  ZtModelBegin();
  ZtClumpBegin();
  far_material(model, tag);
  // The shape below is written in coordinates from -1 to 1; half the box as scale and its centre
  // as offset fit it to the model. A box from -2 to 4 on x has half size 3 and centre 1, so 1
  // lands on 4 and -1 on -2.
  ZtBuildTranslate(lo.x + h.x, lo.y + h.y, lo.z + h.z);
  ZtBuildScale(h.x, h.y, h.z);
  const float uv[4][2] = {{0.0f, 0.5f}, {0.5f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.5f}};
  ZtBuildVertexExt(1.0f, 1.0f, 0.0f, uv[0], nullptr);
  ZtBuildVertexExt(0.0f, 0.0f, -0.5f, uv[1], nullptr);
  ZtBuildVertexExt(0.0f, 0.0f, 1.0f, uv[2], nullptr);
  ZtBuildVertexExt(-1.0f, 1.0f, 0.0f, uv[3], nullptr);
  // No triangle uses this fifth vertex. It reaches the low y and z ends, which the other four
  // miss, so the vertices together span the loaded model's box.
  ZtBuildVertex(0.0f, -1.0f, -1.0f);
  // Two wings, each seen from both sides.
  ZtBuildTriangle(1, 2, 3);
  ZtBuildTriangle(3, 2, 1);
  ZtBuildTriangle(4, 3, 2);
  ZtBuildTriangle(2, 3, 4);
  return far_end();
}

ZtClump* flyer_far_box(ZtClump* model, int32_t tag) {
  if (!model) return nullptr;
  ZtVector lo{}, hi{};
  ZtClumpGetBoundingBox(model, &lo, &hi);
  ZtModelBegin();
  ZtClumpBegin();
  far_material(model, tag);
  ZtTransformBegin();
  // Narrows the sides about the model's origin, not the box's centre: x from -2 to 4 becomes -0.5
  // to 1.
  ZtBuildScale(0.25f, 0.5f, 1.0f);
  for (int32_t i = 0; i < 8; ++i) {
    bool x1 = i & 4, y1 = i & 2, z1 = i & 1;
    const float uv[2] = {x1 ? 1.0f : 0.0f, y1 ? 0.0f : 1.0f};
    ZtBuildVertexExt(x1 ? hi.x : lo.x, y1 ? hi.y : lo.y, z1 ? hi.z : lo.z, uv, nullptr);
  }
  // The four sides; no top or bottom.
  ZtBuildQuad(1, 3, 7, 5);
  // Vertex numbers count from 1, so number n is loop step n - 1. Here 4, 2, 6, 8 are steps 3, 1,
  // 5, 7, those with bit 0 set: the high z side.
  ZtBuildQuad(4, 2, 6, 8);
  ZtBuildQuad(3, 1, 2, 4);
  ZtBuildQuad(8, 6, 5, 7);
  // The transform must end before the corners are added, or they would be scaled down with the
  // sides.
  ZtTransformEnd();
  // Two loose corners give the far model the loaded model's box.
  ZtBuildVertex(lo.x, lo.y, lo.z);
  ZtBuildVertex(hi.x, hi.y, hi.z);
  return far_end();
}

// Loads or unloads one set. Model table, animation and counts are kept per kind, while the debris
// groups are shared by all kinds and belong to the set loaded last, as group_kind records.
void flyer_set_load(FlyerModels* m, int32_t set, int32_t load) {
  if (!m || set < 0 || set >= m->set_count) return;
  const FlyerSet& s = m->sets[set];
  ModelTable& table = m->tables[s.kind];
  if (load) {
    int32_t count = s.frames * s.vertices;
    // A buffer already there is reused, so loading the set again does not leak one.
    if (count > 0 && !m->animation[s.kind]) m->animation[s.kind] = new ZtVector[count]();
    m->frames[s.kind] = s.frames;
    m->vertices[s.kind] = s.vertices;
    model_table_load(data_stream, &table);
    if (count > 0 && geometry_section_seek(data_stream, kAnimationChunk))
      asset_read_vectors(data_stream, m->animation[s.kind], count);
    // Emptied first because flyer_polygon_group fills only empty slots; polygons of the previous
    // set would otherwise stay in the groups.
    for (ZtPolygon*& p : m->groups) p = nullptr;
    m->group_kind = s.kind;
    if (table.clumps[0]) {
      grouping = m;
      ZtClumpForAllPolygons(table.clumps[0], group_pass);
      grouping = nullptr;
    }
    // A negative flight sound means the set has neither sound; the death sound is not tested by
    // itself.
    if (s.flight_sound >= 0) {
      sound_effect_load(s.flight_name, s.flight_sound, game_settings.effects_volume, 11025, 1, 64, 1);
      sound_effect_load(s.death_name, s.death_sound, game_settings.effects_volume, 11025, 1, 64, 1);
    }
    ZtClump* far = s.far_model == kFarWing  ? flyer_far_wing(table.clumps[0], s.far_tag)
                   : s.far_model == kFarBox ? flyer_far_box(table.clumps[0], s.far_tag)
                                            : nullptr;
    // Slot 2 is the detail level that flyer_pose leaves alone. Without a built far model the slot
    // keeps what the table load put there.
    if (far) {
      scene_add(far);
      table.clumps[2] = far;
    }
    return;
  }
  // The built far model is not the table's own, so it is destroyed here. Pointing the slot back at
  // the near model then keeps model_table_free from meeting a destroyed clump.
  if (table.clumps[2] && table.clumps[2] != table.clumps[0]) scene_drop(table.clumps[2]);
  table.clumps[2] = table.clumps[0];
  model_table_free(&table);
  // The debris groups hold the last loaded set's polygons: they go with it.
  if (m->group_kind == s.kind) {
    for (ZtPolygon*& p : m->groups) p = nullptr;
    m->group_kind = -1;
  }
  if (session.sound_on && s.flight_sound >= 0) {
    sound_unload(s.flight_sound);
    sound_unload(s.death_sound);
  }
  // With the pointer null and the counts zero, flyer_pose leaves this kind's model as it is until
  // the next load.
  delete[] m->animation[s.kind];
  m->animation[s.kind] = nullptr;
  m->frames[s.kind] = m->vertices[s.kind] = 0;
}

// Writes one animation frame into the model's vertices. The clump belongs to the model table, so
// objects pointing to the same table share the pose set last. Detail level 2 is skipped, since the
// far model has its own few vertices.
int32_t flyer_pose(const FlyerModels* m, GameObject* object, int32_t kind, int32_t frame) {
  if (object->lod == 2 || kind < 0 || kind >= kFlyerFighter) return 1;
  const ZtVector* animation = m->animation[kind];
  int32_t frames = m->frames[kind], n = m->vertices[kind];
  ZtClump* model = object->models ? object->models->clumps[object->lod < 0 || object->lod > 2 ? 0 : object->lod] : nullptr;
  if (!animation || frames <= 0 || n <= 0 || !model) return 1;
  // The remainder keeps the sign of the frame, so negative ones are lifted back into range: with 8
  // frames, -3 becomes 5. Frame 5 of a 40-vertex model then starts at vector 200.
  int32_t f = frame % frames;
  if (f < 0) f += frames;
  ZtClumpSetVertexPositions(model, 0, reinterpret_cast<const float(*)[3]>(animation + static_cast<size_t>(f) * n), n);
  return 1;
}

// Offsets the clock by pool index so that neighbours do not move in step. The division drops
// fractions: indexes 0 to 4 add 0, 1, 2, 4 and 5.
int32_t flyer_phase(int32_t pool_index) {
  return static_cast<int32_t>(std::floor(game_clock.clock)) + (11 * pool_index) / 8;
}

int32_t flyer_kind_valid(int32_t kind) { return kind >= 0 && kind < kFlyerKinds ? kind : 0; }

// Starts at a random player and walks round to the first whose state is not 0; null when there is
// none. The choice is not even: of four players with only 1 and 2 live, starts 0, 1 and 3 all end
// at 1.
GameObject* flyer_random_live_player() {
  int32_t n = session.player_count;
  if (n < 1 || n > kPlayerCount) n = 1;
  int32_t r = static_cast<int32_t>(static_cast<uint32_t>(random_next()) % static_cast<uint32_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    PlayerCraft& c = player_pool[(r + k) % n];
    if (c.state != 0) return &c;
  }
  return nullptr;
}

int32_t flyer_attackers(const GameObject* craft) {
  return craft && craft->type == kTypePlayer ? static_cast<const PlayerCraft*>(craft)->attacker_count : 0;
}

// Moves one attacker's count from the craft remembered in the slot to the new one. The early
// return makes repeated calls harmless; passing null, or anything but a player, gives the count
// back. The slot must only ever hold null or a player's craft.
void flyer_count_move(GameObject** counted, GameObject* craft) {
  if (craft && craft->type != kTypePlayer) craft = nullptr;
  if (*counted == craft) return;
  if (*counted) --static_cast<PlayerCraft*>(*counted)->attacker_count;
  *counted = craft;
  if (craft) ++static_cast<PlayerCraft*>(craft)->attacker_count;
}

// To attract, the point is the pickup itself. To repel, it lies beyond the object on the line from
// the pickup, at 1.1 times the distance but at least 32: from 10 away it is 32 out, from 40 away
// 44.
ZtVector flyer_lure_point(const GameObject* object, const GameObject* pickup, bool repel) {
  ZtVector target = flyer_position(pickup);
  ZtVector point = target;
  if (repel) {
    ZtVector d{object->frame->pos[0] - target.x, object->frame->pos[1] - target.y, object->frame->pos[2] - target.z};
    world_wrap_delta(&d);
    ZtVector n{};
    float l = ZtVectorNormalize(&n, &d);
    float k = 1.1f * l;
    if (k < 32.0f) k = 32.0f;
    point = {target.x + n.x * k, target.y + n.y * k, target.z + n.z * k};
    world_wrap_position(&point);
  }
  ground_probe(&point);
  // The random height is drawn only where obj_decides() holds; summing two draws favours middle
  // values.
  if (obj_decides()) point.y += (rand_unit() + rand_unit()) * 0.5f;
  return point;
}

// The type is tested before the cast, and kind and state are read anew because a remembered pickup
// may no longer be lying there.
bool flyer_lure_live(const GameObject* target, uint32_t kind) {
  if (!target || target->type != kTypeCollectable) return false;
  const Collectable* c = static_cast<const Collectable*>(target);
  return c->kind == kind && c->state == kCollectableLying && c->spare == 0;
}

// The result is squared, so limits compared with it must be too: 25 stands for 5 units.
float flyer_distance_sq_wrapped(const GameObject* a, const GameObject* b, bool with_y) {
  ZtVector d{b->frame->pos[0] - a->frame->pos[0], b->frame->pos[1] - a->frame->pos[1],
             b->frame->pos[2] - a->frame->pos[2]};
  world_wrap_delta(&d);
  return d.x * d.x + (with_y ? d.y * d.y : 0.0f) + d.z * d.z;
}

// True means the killed handler has already run. Above the volcano's base by more than 0.2 there
// is no collision response: the object flies on and loses 5 strength per call, so 12 goes to 7, 2,
// -3 and it dies on the third. Lower down the volcano is an ordinary obstacle.
bool flyer_obstacle_hit(GameObject* object, int32_t* strength, GameObject* obstacle, const ZtMatrix* before) {
  if (!obstacle) return false;
  if (obstacle->type == kTypeVolcano &&
      object->frame->pos[1] > static_cast<Structure*>(obstacle)->box_min.y + 0.2f) {
    if (!obj_decides()) return false;
    *strength -= 5;
    if (*strength <= 0) {
      object->handlers.killed(object);
      return true;
    }
    return false;
  }
  obj_collision_respond(object, obstacle, kContactPoints, 4, before);
  return false;
}

// Only the local player's craft counts, within 5 units. The end time is pushed later but never
// brought forward.
void flyer_combat_time(const GameObject* object, const GameObject* target) {
  if (!target || target != &player_pool[session.local_player & 7]) return;
  if (flyer_distance_sq_wrapped(object, target, true) < 25.0f) {
    float until = clock_now() + 12.0f;
    if (combat_time < until) combat_time = until;
  }
}

void flyer_sound(GameObject* object, int32_t id, int32_t priority) {
  if (!session.sound_on || id < 0) return;
  obj_event(object, kObjEventSound, id, priority);
  sound_event_play(id, priority, reinterpret_cast<const ZtVector*>(object->frame->pos));
}

// Returns null, with no shot event sent, when no projectile can be had. The event comes last
// because it carries the new projectile's pool index.
GameObject* flyer_launch(GameObject* shooter, GameObject* target, const float muzzle[3], int32_t kind, uint32_t mask,
                         int32_t damage, float speed, float life, float spin) {
  GameObject* o = projectile_alloc(0, 20);
  if (!o) return nullptr;
  Projectile* p = static_cast<Projectile*>(o);
  p->speed = speed;
  p->kind = kind;
  p->spin = spin;
  p->hit_mask = mask;
  p->damage = damage;
  p->life = life;
  p->owner = shooter;
  obj_launch_aimed(p, shooter, target, muzzle);
  if (p->handlers.set_mode) p->handlers.set_mode(p, 0, 1);
  obj_event(shooter, kObjEventShot, kind, obj_pool_index(p));
  return p;
}

// Kind 2 carries the mode first and the state second; other kinds carry the state first and the
// mode counts as 0. Values over the limits mark the reader bad but are still returned, so callers
// must check that mark before using them.
ObjTrailer flyer_trailer_read(ObjReader* r, int32_t kind, int32_t max_state, int32_t max_mode) {
  ObjTrailer t = obj_message_get_trailer(r, kind);
  const uint32_t state = kind == 2 ? t.second : t.first;
  const uint32_t mode = kind == 2 ? t.first : 0;
  if (state > static_cast<uint32_t>(max_state) || mode > static_cast<uint32_t>(max_mode)) r->bad = true;
  return t;
}

// 255 stands for an object without a pool index, so real indexes must stay below it.
void flyer_put_index(ObjMessage* m, const GameObject* o) {
  int32_t i = obj_pool_index(o);
  obj_message_put8(m, i < 0 ? 255u : static_cast<uint32_t>(i));
}

void flyer_put_state_mode(ObjMessage* m, int32_t state, int32_t mode) {
  obj_message_put8(m, static_cast<uint32_t>(state));
  obj_message_put8(m, static_cast<uint32_t>(mode));
}

// Reads in the order flyer_put_state_mode writes, one byte each. Both outputs are stored even when
// out of range; only the reader's bad mark tells.
void flyer_get_state_mode(ObjReader* r, int32_t* state, int32_t* mode, int32_t max_state, int32_t max_mode) {
  *state = static_cast<int32_t>(obj_message_get8(r));
  *mode = static_cast<int32_t>(obj_message_get8(r));
  if (*state > max_state || *mode > max_mode) r->bad = true;
}
