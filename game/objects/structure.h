// Structure: the fixed things of the world that have a strength (turrets, buildings,
// volcanoes, bridges, drifting blocks). One pool of 110 records shared by the
// five structure type bits. The type bit says what a structure does; the
// model number (0..83) says which model it wears.
//
// Placement reads the box minimum's y as a height code (-1 .. -4) or an
// absolute height, the box maximum's y as the heading in degrees; afterwards
// the two hold the model's world bounding box (minimum y lowered by 1.0).
// Collision volumes are given in the structure's own coordinates (the
// inverse frame takes world points there).
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/net/net.h"
#include "game/core/collision.h"
#include "game/objects/structure_record.h"

struct ZtClump;
struct ZtPolygon;
struct ZtTexture;

// The most volumes any kind builds (the rigs).
constexpr int32_t kStructureVolumeMax = 6;
constexpr int32_t kStructureModelCount = 84;
constexpr int32_t kStructurePolygonMax = 30;
// Frames of collapse before rubble.
constexpr int32_t kStructureCollapseFrames = 4;

// Per turret model (0 field turret, 1 base gun).
struct StructureTurretDef {
  float aim_height;
  float shot_life_factor;
  float range_sq;
  int32_t shot_damage;
  float shot_speed;
};
extern const StructureTurretDef structure_turret_defs[2];

// The type's model sets.
struct StructureModels {
  ModelTable buildings[kStructureModelCount];
  ModelTable turrets[2];
  ModelTable volcano;
  ModelTable bridge;
  ModelTable rubble;
  // [model][recoil][side]: field turret left, right, recoil left, recoil
  // right; the base gun's recoil pair is its ordinary pair.
  ZtClump* barrels[2][2][2];
  ZtClump* flames[8];
  ZtTexture* hoop_texture;
  ZtTexture* fire_texture;
  ZtTexture* fact_texture;
  ZtTexture* badhoop_texture;
  // Polygons of each building model (the first 30 its polygon walk visits).
  ZtPolygon* polygons[kStructureModelCount][kStructurePolygonMax];
  // Vertex animations of buildings 24 (6 x 28) and 27 (8 x 162); ready
  // only when read whole and the model has that many vertices.
  ZtVector animation24[6 * 28];
  ZtVector animation27[8 * 162];
  bool animation24_ready;
  bool animation27_ready;
};
extern StructureModels structure_models;

void structure_pool_init(GameObject* object);
void structure_state_set(GameObject* object, int32_t state);
void structure_update(GameObject* object);
void structure_reset(GameObject* object);
void structure_destroy(GameObject* object);
void structure_killed(GameObject* object);
int32_t structure_pre_render(GameObject* object, int32_t zero);
void structure_post_render(GameObject* object);
// The first free record; null when the pool is full.
GameObject* structure_alloc();
int32_t structure_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
// Loads (load non-zero) or frees one of the type's 13 model sets.
void structure_model_set_load(int32_t set, int32_t load);
// Puts a polygon into the first empty entry of the list being collected.
ZtPolygon* structure_polygon_collect(ZtPolygon* polygon);
// The model table the structure wears in its state (null: none).
ModelTable* structure_model_table(const Structure* s);
// The barrel model a turret shows on the far (far_side 1) or near side from
// the camera: the recoiled pair for 5 frames after a shot; null for none.
ZtClump* structure_barrel_model(const Structure* s, const ZtVector& camera, int32_t far_side);
// The frame of the "hoop" texture an exit hoop shows now.
int32_t structure_hoop_frame(const Structure* s);
// The vertex frame an animated building (24, 27) takes now; -1 when it is
// not animated (not active, drawn at the farthest detail, or no frames).
int32_t structure_animation_frame(const Structure* s);
// The placement code of a box minimum y: 0..3 for the codes -1..-4, any
// other value for an absolute height.
int32_t structure_height_code(float y);
void structure_place(Structure* s);
void structure_volumes_build(Structure* s);
void structure_volume_box(Structure* s, CollisionVolume* v, const ZtVector& min, const ZtVector& max);
void structure_volume_ramp_x(Structure* s, CollisionVolume* v, const ZtVector& min, const ZtVector& max, int32_t k);
void structure_volume_ramp_z(Structure* s, CollisionVolume* v, const ZtVector& min, const ZtVector& max, int32_t k);
// Turns the frame by degrees about its own forward axis through the centre offset.
void structure_spin(Structure* s, float degrees);
// Turret targeting: d receives the wrapped vector from the aim point.
GameObject* turret_target_find(Structure* t, ZtVector* d);
int32_t turret_target_in_range(Structure* t, ZtVector* d);
void turret_aim(Structure* t, ZtVector* d, int32_t* fire);
void structure_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void structure_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t structure_serialize(GameObject* object, ZtStream* file, int32_t writing);
// The structure's volume array made n long (its volumes freed first; n of 0
// or less leaves none): the record's own row for up to six, beyond that (a
// saved game's count) a block of its own, freed with its volumes.
CollisionVolume* structure_volumes_take(Structure* s, int32_t n);

// The structure row.
inline constexpr ObjectType structure_row = {
    .name = "structure",
    .mask = kTypeStructures,
    .pool = structure_pool,
    .count = kStructurePoolSize,
    .stride = sizeof(Structure),
    .state_word = kStateWordFirst,
    .handlers =
        {
            .set_mode = nullptr,
            .set_state = structure_state_set,
            .update = structure_update,
            .reset = structure_reset,
            .destroy = structure_destroy,
            .killed = structure_killed,
            .pre_render = structure_pre_render,
            .post_render = structure_post_render,
        },
    .pool_init = structure_pool_init,
    .geometry_load = structure_geometry_load,
    .serialize = structure_serialize,
    .message = kNetStructure,
    .send = structure_net_send,
    .receive = structure_net_recv,
    .strength = nullptr,
    .flags = 0,
};
