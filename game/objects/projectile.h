// Projectile: every short-lived moving thing that is not a creature (shots, missiles, mines,
// rocks, fragments, carriers of dropped items, explosions). One pool of 124
// records divided into ranges by owner: 0..19 creatures, structures and
// ships, 20..39 people, 40..59 explosion pieces, 60..123 one run per player.
//
// States: 0 free, 1 straight, 2 ballistic, 3 laying a bridge piece, 4
// homing, 5 lying (mines), 6 returning to its owner, 7 exploding (carriers:
// delivering). Mode 0 flies as a weapon or effect, mode 1 as a carrier.
// Kinds 50..55 and 100 (rocks, pieces, fragments) are local to each machine
// and never travel in messages.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/net/net.h"
#include "game/objects/projectile_record.h"

struct ZtClump;
struct ZtPolygon;
struct ZtTexture;

constexpr int32_t kExplosionFrames = 16;
constexpr int32_t kFragmentListSize = 30;

// The type's models: one table per kind row (kind 13 four), the explosion
// frames (0..7 type 0, 8..11 type 1, 12..15 type 2), the five rocks, the
// vertex animations of kinds 10 (4 x 8 positions) and 16 (4 x 4), the
// rock polygon list, the single-polygon list of fragments and the flat
// intensity fragments are drawn with.
struct ProjectileTypeState {
  ModelTable kinds[5];       // kinds 0..4
  ModelTable shots[13];      // kinds 10..22
  ModelTable kind13[4];
  ModelTable turret_shots[2];  // kinds 30, 31
  ModelTable people_shots[2];  // kinds 32, 33
  ModelTable rocks[5];         // kinds 50..54
  ModelTable explosions[kExplosionFrames];
  ZtVector animation10[4 * 8];
  ZtVector animation16[4 * 4];
  bool animation10_ready, animation16_ready;
  void* rock_polygons[kFragmentListSize + 1];
  void* single_polygon[kFragmentListSize];
  int32_t flat_intensity;
  intptr_t saved_user_data;
};
extern ProjectileTypeState projectile_type;
// The yeti's missile, which the projectiles draw for kind 34: the yeti's
// model set loads and frees it.
extern ModelTable yeti_missile_models;

// Projectiles of kinds 50..55 and 100: never sent, every machine its own.
bool projectile_local_only(int32_t kind);
// The model table a kind wears (kind 13 its first; kind 99 by the carried
// collectable kind); null for a kind without one.
ModelTable* projectile_kind_models(const Projectile* p);
// The blast radius given on entering state 7; negative for kinds without one.
float projectile_blast_radius(int32_t kind);
// The launch sound of a kind; -1 for none.
int32_t projectile_launch_sound(int32_t kind);

void projectile_type_init();
void projectile_type_release();
void projectile_update(GameObject* object);
void projectile_carrier_update(GameObject* object);
void projectile_straight_step(Projectile* p);
void projectile_homing_step(Projectile* p);
int32_t projectile_return_step(Projectile* p);
void projectile_ground_step(Projectile* p);
void projectile_flight_common(Projectile* p);
void projectile_trail_sparks(Projectile* p, float rate, float spacing);
void projectile_trail_smoke(Projectile* p, float rate, float spacing);
// The relative motion a - b of two spheres, started o apart, passes within
// sqrt(r2) of each other while they approach.
bool swept_sphere_hit(const ZtVector* a, const ZtVector* o, const ZtVector* b, float r2);
int32_t projectile_pre_render(GameObject* object, int32_t zero);
void projectile_post_render(GameObject* object);
int32_t projectile_model_animate(Projectile* p);
void projectile_fragment_draw(ZtClump* clump);
ZtPolygon* projectile_polygon_collect(ZtPolygon* polygon);

void projectile_pool_init(GameObject* object);
void projectile_set_mode(GameObject* object, int32_t mode, int32_t argument);
void projectile_set_state(GameObject* object, int32_t state);
void projectile_reset(GameObject* object);
void projectile_destroy(GameObject* object);
void projectile_killed(GameObject* object);
// A record of the range [first, end): the first free one; else on the
// deciding machine a mine from a random start, freed; else on a client one
// whose life ran out 12 time units ago, freed; else null.
GameObject* projectile_alloc(int32_t first, int32_t end);
int32_t projectile_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void projectile_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void projectile_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t projectile_serialize(GameObject* object, ZtStream* file, int32_t writing);
// After a saved game's pools have all been read (the structures come after
// the projectiles): a carrier's rope that names no in-use rope structure
// reads as none.
void projectile_ropes_after_load();

// The projectile row.
inline constexpr ObjectType projectile_row = {
    .name = "projectile",
    .mask = kTypeProjectile,
    .pool = projectile_pool,
    .count = kProjectilePoolSize,
    .stride = sizeof(Projectile),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = projectile_set_mode,
            .set_state = projectile_set_state,
            .update = projectile_update,
            .reset = projectile_reset,
            .destroy = projectile_destroy,
            .killed = projectile_killed,
            .pre_render = nullptr,
            .post_render = nullptr,
        },
    .pool_init = projectile_pool_init,
    .geometry_load = projectile_geometry_load,
    .serialize = projectile_serialize,
    .after_load = projectile_ropes_after_load,
    .take = projectile_alloc,
    .message = kNetProjectile,
    .send = projectile_net_send,
    .receive = projectile_net_recv,
    .strength = nullptr,
    .flags = 0,
};
