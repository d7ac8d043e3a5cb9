// The player craft's type module: its shared state (models, transform
// animation, polygon groups, materials), the handling presets, the handlers,
// the motion steps, the saved blocks and the player row. The record is in
// player_record.h.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/net/net.h"
#include "game/objects/player_record.h"
#include "zt/core/vector.h"

// The transform animation: frames of the transforming model's vertices.
constexpr int32_t kCraftTransformFrames = 6;
constexpr int32_t kCraftTransformVertices = 134;
// The transform counter shows frame counter / 2; from 2 x 6 on it shows
// the last frame (state 2) or the first (state 3) for good, so a saved
// counter is read into 0..this.
constexpr int32_t kCraftTransformCounterMax = 2 * kCraftTransformFrames;
constexpr int32_t kCraftGroupCount = 4;
constexpr int32_t kCraftGroupSize = 30;

struct ZtMaterial;
struct ZtPolygon;
struct ZtTexture;
struct ZtColor;

// The type's shared state: its three model tables (the flying model and the
// transforming model of set A, the tracked model of set B), the transform
// animation, the four polygon groups of tags 100..499 (null-ended), the
// track texture and the materials.
struct PlayerTypeState {
  ModelTable flying, transforming, tracked;
  ZtVector transform[kCraftTransformFrames * kCraftTransformVertices];
  bool transform_ready;  // read whole and the model has the frame's vertices
  ZtPolygon* groups[kCraftGroupCount][kCraftGroupSize + 1];
  ZtTexture* tracks;
  ZtMaterial* body;      // the flying model's polygon tagged 100
  ZtMaterial* team1;
  ZtMaterial* team2;
  ZtMaterial* dark;
  ZtMatrix* shake[16];
  int32_t shake_counter;
  ZtVector collision_points[8];
  int32_t collision_point_count;
  ZtMatrix* previous_frame;  // the frame before the current update's move
  ZtVector rear_contacts[2];
  // Flat footprint shadows of the flying and the tracked model.
  ZtClump* flying_shadow;
  ZtClump* tracked_shadow;
};
extern PlayerTypeState player_type;

// Handling presets: (top speed, thrust limit, thrust rate).
void player_handling_ground(PlayerCraft* craft);
void player_handling_flight(PlayerCraft* craft);

// Pool set-up, handlers and the per-type functions of the craft.
void player_pool_init(GameObject* object);
void player_type_init();
void player_type_release();
void player_set_mode(GameObject* object, int32_t mode, int32_t argument);  // forwards to set_state
void player_set_state(GameObject* object, int32_t state);
void player_update(GameObject* object);
void player_reset(GameObject* object);
void player_destroy(GameObject* object);
void player_killed(GameObject* object);
int32_t player_pre_render(GameObject* object, int32_t zero);
// The frame of the "traks" texture shown at a track odometer: the truncated
// odometer x 20, wrapped into 0..3.
int32_t player_track_frame(float odometer);
void player_post_render(GameObject* object);
int32_t player_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
// Sorts a polygon of the flying model into the group of its tag's hundred.
ZtPolygon* player_polygon_group(ZtPolygon* polygon);
// Replaces materials by tag when a craft enters play: in network play tags
// ending 99 and 98 take team materials 1 and 2; in single play tags
// 700..799 take the dark material and tags ending 99 or 98 the body's.
ZtPolygon* player_polygon_material(ZtPolygon* polygon);
// Team colour of an index 0..7 into out; another index leaves out as it is.
void player_colour(int32_t index, ZtColor* out);
void player_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
                     uint32_t state_flags, uint32_t field_mask);
void player_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t player_serialize(GameObject* object, ZtStream* file, int32_t writing);
// Clears the frame history's received flag, count and times.
void player_frames_clear(PlayerCraft* craft);

// Motion. The hover step flies states 3 and 4: thrust along the nose,
// damping along the craft's own axes, levelled frame, heading turned by up
// to 4 degrees per update, pitch and bank shown as tilts. The ground model
// (states 1 and 2) runs sub-steps of 0.12 time units over eight contact
// points and answers the mask of the four bottom points touching (15 all;
// 15 at once while floating). The drive turns and thrusts on the ground or
// water and lays track dust.
void player_hover_step(PlayerCraft* craft);
int32_t player_ground_physics(PlayerCraft* craft);
void player_ground_drive(PlayerCraft* craft);
// Transposes the 3 x 3 rotation of a matrix in place (position untouched).
void matrix_transpose_rotation(ZtMatrix* m);
// The hoop when the craft touches it (the collision search's structure
// test against that one hoop), else null.
GameObject* player_hoop_check(GameObject* craft, GameObject* hoop);
// The saved blocks of a craft: its items (200 bytes) and frame history
// (212 bytes). Counts read back are clamped to the blocks' bounds.
int32_t player_items_serialize(PlayerItems* items, ZtStream* file, int32_t writing);
int32_t player_frames_serialize(PlayerFrames* frames, ZtStream* file, int32_t writing);

// The player row.
inline constexpr ObjectType player_row = {
    .name = "player",
    .mask = kTypePlayer,
    .pool = player_pool,
    .count = kPlayerPoolSize,
    .stride = sizeof(PlayerCraft),
    .state_word = kStateWordFirst,
    .handlers =
        {
            .set_mode = player_set_mode,
            .set_state = player_set_state,
            .update = player_update,
            .reset = player_reset,
            .destroy = player_destroy,
            .killed = player_killed,
            .pre_render = player_pre_render,
            .post_render = player_post_render,
        },
    .pool_init = player_pool_init,
    .geometry_load = player_geometry_load,
    .serialize = player_serialize,
    .message = kNetPlayer,
    .send = player_net_send,
    .receive = player_net_recv,
    .strength = nullptr,
    .flags = kObjectTypeMessagesFromStart,
};
