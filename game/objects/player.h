// The player craft record: one per player, eight in a pool of their own.
// Record n belongs to player n; the local player's index is the session's
// local player number. The game core's input handlers write the control
// fields (turn_input, pitch_input, thrust_held, strafe, pickup_request,
// selected weapon and item); the craft's own update reads them.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/net/net.h"
#include "zt/core/vector.h"

struct ZtMatrix;

inline constexpr int kPlayerCount = 8;

// Carried by a craft across levels: fuel, ammunition and item slots.
struct PlayerItems {
  float fuel = 1.0f;                  // 0..1
  int16_t ammunition[10] = {};        // rounds of weapons 0..9
  int16_t slot_counts[10] = {};       // objects held in item slots 0..9
  GameObject *held[24] = {};          // slot after slot, capacities 2,2,1,5,1,2,2,5,2,2
};

// Received network frames of a remote craft (three newest samples); the
// network code's PlayerNetSync.
struct PlayerFrames {
  int32_t received = 0;
  int32_t count = 0;
  ZtMatrix *frames[3] = {};
  float times[3] = {};
};

using PlayerNetSync = PlayerFrames;

struct PlayerCraft : GameObject {
  int32_t state = 0;              // 0..6: removed, ground, flying transform, take-off, flying, destroyed, start
  int32_t spare = 0;              // 2 after a reset or respawn (control released)
  int32_t transform_counter = 0;  // frames since entering state 2 or 3
  float pitch_value = 0;          // smoothed pitch / ground pitch indicator / exit climb slope
  float pitch_input = 0;          // control input -1..1
  float turn_value = 0;           // smoothed turn / exit flight angle (degrees)
  float turn_input = 0;           // control input -1..1
  float track_odometer = 0;
  float thrust = 0;
  float thrust_rate = 0;
  float thrust_limit = 0;
  float top_speed = 0;
  int32_t selected_weapon = 0;    // 0..9
  int32_t selected_item = 0;      // item slot 0..9
  uint8_t thrust_held = 0;        // non-zero while thrust is held
  uint8_t pickup_request = 0;     // non-zero asks to take the offered human on board
  uint8_t floating = 0;           // tracked craft floating on water
  uint8_t strafe = 0;             // turning slides sideways (game actions 31 and 32)
  int32_t level_score = 0;
  int32_t banked_score = 0;
  float health = 0;               // 0..100
  int32_t shake_frames = 0;
  int32_t respawn_countdown = 0;
  ZtVector velocity{};            // world units per time unit
  ZtVector angular_velocity{};    // world axis times radians per time unit
  PlayerItems *items = nullptr;
  float freeze_time = 0;          // game time until which weapon and key handlers hold back
  float invulnerable_time = 0;
  float respawn_time = 0;
  GameObject *target = nullptr;
  float target_time = 0;
  int8_t hoop_index = 0;          // next hoop expected (1-based), 0 when none
  int8_t hoop_direction = 0;      // +1 or -1 along the hoop list, 0 when no run
  int32_t engine_sound = -1;      // sound event of the engine loop, -1 when none
  int32_t exit_flight = 0;
  uint8_t fuel_leak = 0;
  uint8_t pickup_disabled = 0;
  uint8_t team = 8;               // team number 0..7, 8 = no team
  int8_t colour = -1;             // colour number 0..7, -1 = no colour
  int8_t frags = 0;               // kills of other players
  int8_t team_frags = 0;          // kills of the craft's team
  uint8_t delivered_humans = 0;
  int32_t attacker_count = 0;
  PlayerFrames *frames = nullptr;
  uint32_t particle_mask[8] = {};
};

// The pool of the eight craft records, indexed by player number.
inline PlayerCraft player_pool[kPlayerCount];

// Craft states.
enum : int32_t {
  kCraftRemoved = 0,
  kCraftGround = 1,
  kCraftFlyingTransform = 2,
  kCraftTakeOff = 3,
  kCraftFlying = 4,
  kCraftDestroyed = 5,
  kCraftStart = 6,
};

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
// Speed 0.07, turn value 0 and pitch value 0.5: the exit flight's start.
inline void player_reset_handling(GameObject* object) {
  PlayerCraft* craft = static_cast<PlayerCraft*>(object);
  object->speed = 0.07f;
  craft->turn_value = 0.0f;
  craft->pitch_value = 0.5f;
}
// True when the top speed exceeds 0.375 in states 2 and 4, else 0.1.
inline bool player_speed_boosted(GameObject* object) {
  const PlayerCraft* craft = static_cast<const PlayerCraft*>(object);
  const bool flight = craft->state == kCraftFlyingTransform || craft->state == kCraftFlying;
  return craft->top_speed > (flight ? 0.375f : 0.1f);
}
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
