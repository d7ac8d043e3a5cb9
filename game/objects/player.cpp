// The player craft: the pool of eight records, the type's models and
// materials, the state machine, the render hooks and the geometry sets.
#include "game/objects/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "game/core/collision.h"
#include "game/core/damage.h"
#include "game/core/game_frame.h"
#include "game/core/hud.h"
#include "game/core/launch.h"
#include "game/core/level_file.h"
#include "game/core/palette.h"
#include "game/core/random.h"
#include "game/core/terrain.h"
#include "game/core/view.h"
#include "game/objects/human.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "game/core/camera_modes.h"
#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/core/world_math.h"
#include "game/net/net.h"
#include "game/objects/particle_cloud.h"
#include "game/objects/type_frame.h"
#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/numeric.h"
#include "zt/core/polygon.h"
#include "zt/core/texture.h"
#include "zt/core/types.h"
#include "zt/core/vertex.h"

using world_math::add;
using world_math::cross;
using world_math::dot;
using world_math::scale;
using world_math::sub;

// Runs the player craft: loading its models, moving it, drawing it, and exchanging and saving its
// record. The geometry sets fill the shared player_type with models, shadows and materials, which
// the records of the pool then point to. State changes go through player_set_state, which sends
// the network message, leaves the old state and enters the new one. player_update steers, moves
// and collides the craft in that state, and the render hooks then pose and colour the shared
// models for it. The first pool init creates the shared matrices and materials, and the last
// destroy releases them.
PlayerTypeState player_type;

namespace {

// Passed by address to the common pool init and destroy. Zero tells player_pool_init to create the
// shared type resources and player_destroy to release them.
int32_t use_count = 0;
// Each craft's item block and frame history, made with the pool.
PlayerItems item_blocks[kPlayerCount];
// The matrices inside are created by player_pool_init and destroyed by player_destroy, so a level
// reset must keep them.
PlayerFrames frame_blocks[kPlayerCount];

constexpr int32_t kEngineGround = 14, kEngineFlight = 43;
constexpr int32_t kSoundDestroyed = 20, kSoundLost = 70;
constexpr int32_t kStringCraftLost = 222;

constexpr ZtColor kTeamColours[8] = {{1, 1, 1}, {1, 0, 0},    {0, 1, 0},    {0, 0, 1},
                                     {1, 1, 0}, {0.5f, 0, 0.5f}, {1, 0.5f, 0}, {1, 0, 1}};

// The voice sets: sound ids and sample names.
struct VoiceSet {
  // How many entries are used. The last set has one, and its padding is not read because the loops
  // stop at the count.
  int32_t count;
  int32_t ids[2];
  const char* names[2];
};
constexpr VoiceSet kVoiceSets[3] = {{2, {124, 125}, {"vo_59.sb", "vo_60.sb"}},
                                    {2, {127, 128}, {"vo_62.sb", "vo_63.sb"}},
                                    {1, {126, 0}, {"vo_61.sb", nullptr}}};

PlayerCraft* craft_of(GameObject* object) { return static_cast<PlayerCraft*>(object); }

int32_t craft_index(const GameObject* object) {
  // Pointer arithmetic against the pool: the result has meaning only for an object that is a
  // record of player_pool.
  return static_cast<int32_t>(static_cast<const PlayerCraft*>(object) - player_pool);
}

const ZtVector* craft_position(GameObject* object) { return reinterpret_cast<const ZtVector*>(object->frame->pos); }

// The shadow of the model table shown: the flying footprint for the flying
// and transforming models, the tracked one for the tracked model.
void shadow_for_models(PlayerCraft* craft) {
  // Compares table addresses. A craft whose models are null, as in the views from inside it, gets
  // no shadow either.
  if (craft->models == &player_type.tracked)
    craft->shadow_model = player_type.tracked_shadow;
  else if (craft->models == &player_type.flying || craft->models == &player_type.transforming)
    craft->shadow_model = player_type.flying_shadow;
  else
    craft->shadow_model = nullptr;
}

// The model table a state shows: 1 tracked; 2 and 3 transforming; 4
// flying; 5 none; 6 flying from level 18 on, else tracked. Another state
// keeps the table it has.
ModelTable* state_models(int32_t state, ModelTable* kept) {
  switch (state) {
    case kCraftGround: return &player_type.tracked;
    case kCraftFlyingTransform:
    case kCraftTakeOff: return &player_type.transforming;
    case kCraftFlying: return &player_type.flying;
    case kCraftDestroyed: return nullptr;
    case kCraftStart: return session.current_level >= 18 ? &player_type.flying : &player_type.tracked;
    default: return kept;
  }
}

// Craft keep no pointer to a shadow about to be freed.
void drop_shadow(ZtClump* shadow) {
  // Must run before the footprint is freed. Craft showing another shadow keep it, and a null
  // shadow matches nothing.
  for (PlayerCraft& c : player_pool)
    if (shadow && c.shadow_model == shadow) c.shadow_model = nullptr;
}

void clear_groups() {
  for (auto& group : player_type.groups)
    for (ZtPolygon*& p : group) p = nullptr;
}

ZtPolygon* take_body_material(ZtPolygon* polygon) {
  // Keeps the material of the first polygon tagged 100; later ones are ignored because body is
  // then set. The material still belongs to the model, so body must be cleared when the model
  // goes.
  if (!player_type.body && ZtPolygonGetTag(polygon) == 100) player_type.body = ZtPolygonGetMaterial(polygon);
  return polygon;
}

void load_flying_set() {
  if (!model_table_load(data_stream, &player_type.flying)) return;
  player_type.flying_shadow = model_footprint(player_type.flying.clumps[0]);
  // player_polygon_group fills the first free entries, so old pointers have to go before the new
  // model's polygons are collected.
  clear_groups();
  player_type.body = nullptr;
  ZtClumpForAllPolygons(player_type.flying.clumps[0], player_polygon_group);
  ZtClumpForAllPolygons(player_type.flying.clumps[0], take_body_material);
  if (!model_table_load(data_stream, &player_type.transforming)) return;
  // Frames lie back to back, so frame k starts at k * kCraftTransformVertices. The set is ready
  // only if the chunk is found, all the vectors are read and the model has enough vertices, tested
  // in that order.
  int32_t total = kCraftTransformFrames * kCraftTransformVertices;
  // A model with fewer vertices than a frame is never posed.
  player_type.transform_ready =
      geometry_section_seek(data_stream, kZtChunkGameBase + 33) &&
      asset_read_vectors(data_stream, player_type.transform, total) &&
      ZtClumpGetVertexCount(player_type.transforming.clumps[0]) >= kCraftTransformVertices;
}

void free_flying_set() {
  // The craft let go of the shadow first, then it is freed. The groups and the body material point
  // into the flying model, so they are cleared along with it.
  drop_shadow(player_type.flying_shadow);
  model_footprint_free(&player_type.flying_shadow);
  model_table_free(&player_type.flying);
  model_table_free(&player_type.transforming);
  clear_groups();
  player_type.body = nullptr;
  player_type.transform_ready = false;
}

void load_tracked_set() {
  if (!model_table_load(data_stream, &player_type.tracked)) return;
  ZtClump* clump = player_type.tracked.clumps[0];
  int32_t n = ZtClumpGetVertexCount(clump);
  // Vertex numbers start at 1. The shift is written into the loaded model itself: a vertex at (0,
  // 0.05, 0.1) ends at (0, 0.02, 0.14).
  for (int32_t i = 1; i <= n; ++i) {
    ZtVector v;
    if (!ZtClumpGetVertex(clump, i, &v)) continue;
    v.y -= 0.03f;
    v.z += 0.04f;
    ZtClumpSetVertex(clump, i, &v);
  }
  player_type.tracks = texture_find_or_load("traks");
  // Made after the shift so that the shadow matches the moved vertices.
  player_type.tracked_shadow = model_footprint(clump);
}

void load_voice_set(const VoiceSet& set) {
  // With sound off nothing is loaded, and free_voice_set has the same test so that the two stay
  // paired.
  if (!session.sound_on || !voices_container_enter(data_stream)) return;
  for (int32_t i = 0; i < set.count; ++i)
    sound_effect_load(set.names[i], set.ids[i], game_settings.effects_volume, 11025, 1, 64, 1);
}

void free_voice_set(const VoiceSet& set) {
  if (!session.sound_on) return;
  for (int32_t i = 0; i < set.count; ++i) sound_unload(set.ids[i]);
}

void load_set(int32_t set, int32_t load) {
  // Set 0 is the flying geometry, set 1 the tracked geometry, and sets 2 to 4 are the voice sets 0
  // to 2. Other numbers do nothing.
  switch (set) {
    case 0:
      load ? load_flying_set() : free_flying_set();
      break;
    case 1:
      if (load) {
        load_tracked_set();
      } else {
        drop_shadow(player_type.tracked_shadow);
        model_footprint_free(&player_type.tracked_shadow);
        model_table_free(&player_type.tracked);
        // Only the pointer is dropped here; the render hook tests it before setting a frame.
        player_type.tracks = nullptr;
      }
      break;
    default:
      if (set >= 2 && set <= 4) load ? load_voice_set(kVoiceSets[set - 2]) : free_voice_set(kVoiceSets[set - 2]);
      break;
  }
}

void apply_materials() {
  // Either set may be absent, so a table without a first clump is passed over.
  for (ModelTable* table : {&player_type.flying, &player_type.tracked})
    if (table->clumps[0]) ZtClumpForAllPolygons(table->clumps[0], player_polygon_material);
}

// Stops the old engine loop and starts the loop of a sound at the craft.
void engine_loop(PlayerCraft* craft, int32_t sound) {
  if (!session.sound_on) return;
  // The old loop stops before its handle is overwritten, so that a craft holds one loop at a time.
  // A handle of -1 means there is none.
  if (craft->engine_sound >= 0) sound_event_stop(craft->engine_sound);
  craft->engine_sound = sound_event_play(sound, 5, craft_position(craft));
  // These are the views in which the local craft's own model is hidden; the loop gets half the
  // effects volume there.
  if (session.view_mode == 0 || session.view_mode == 7)
    sound_event_set(craft->engine_sound, 2, game_settings.effects_volume / 2);
}

void team_colours(PlayerCraft* craft) {
  ZtColor c{};
  // The two materials are shared by the craft, so they are recoloured just before each craft is
  // drawn. Reading the present colour first means an index outside the table leaves it as it was.
  if (player_type.team1) {
    ZtMaterialGetColor(player_type.team1, &c);
    player_colour(craft->team, &c);
    ZtMaterialSetColor(player_type.team1, c.red, c.green, c.blue);
  }
  if (player_type.team2) {
    ZtMaterialGetColor(player_type.team2, &c);
    player_colour(craft->colour, &c);
    ZtMaterialSetColor(player_type.team2, c.red, c.green, c.blue);
  }
}

// The sign of the craft's forward row against the main camera's look.
float facing_camera(GameObject* object) {
  ZtMatrix* view = screen_info.camera ? ZtCameraGetMatrix(screen_info.camera) : nullptr;
  // Without a camera the result counts as positive, which puts the particles after the craft in
  // player_post_render.
  if (!view) return 1.0f;
  const float* f = object->frame->at;
  return f[0] * view->at[0] + f[1] * view->at[1] + f[2] * view->at[2];
}

ZtMaterial* make_material(float ambient, float diffuse, float specular) {
  ZtMaterial* m = ZtMaterialCreate();
  // Creation can fail, and the null is passed on; the users of these materials test for it.
  if (m) {
    ZtMaterialSetSurface(m, ambient, diffuse, specular);
    ZtMaterialSetTexture(m, nullptr);
  }
  return m;
}

}  // namespace

ZtPolygon* player_polygon_group(ZtPolygon* polygon) {
  int32_t tag = ZtPolygonGetTag(polygon);
  if (tag < 100 || tag >= 500) return polygon;
  // The hundreds digit picks the group: tag 250 goes to group 1. When a group is full, further
  // polygons are left out of it.
  ZtPolygon** group = player_type.groups[tag / 100 - 1];
  for (int32_t i = 0; i < kCraftGroupSize; ++i)
    if (!group[i]) {
      group[i] = polygon;
      break;
    }
  return polygon;
}

ZtPolygon* player_polygon_material(ZtPolygon* polygon) {
  int32_t tag = ZtPolygonGetTag(polygon);
  // The last two digits pick the role. In a net game 99 takes the first team material and 98 the
  // second. Otherwise tags 700 to 799 turn dark before the digits are looked at, so 798 is dark
  // rather than body coloured.
  int32_t c = tag % 100;
  if (session.net_game) {
    if (c == 99 && player_type.team1) ZtPolygonSetMaterial(polygon, player_type.team1);
    if (c == 98 && player_type.team2) ZtPolygonSetMaterial(polygon, player_type.team2);
  } else if (tag >= 700 && tag <= 799) {
    if (player_type.dark) ZtPolygonSetMaterial(polygon, player_type.dark);
  } else if ((c == 99 || c == 98) && player_type.body) {
    ZtPolygonSetMaterial(polygon, player_type.body);
  }
  return polygon;
}

void player_colour(int32_t index, ZtColor* out) {
  // Any other index leaves the caller's colour unchanged, which team_colours relies on.
  if (index >= 0 && index < 8) *out = kTeamColours[index];
}

int32_t player_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  // load_set is the callback that loads or frees one numbered set.
  return geometry_sets_step(kGeometryPlayer, wanted1, wanted2, load, load_set);
}

void player_type_init() {
  // Prepares random tilts that player_update cycles through. The first rotation replaces the new
  // matrix and the second is added to it, so each entry combines a tilt about x with a wider one
  // about z.
  for (ZtMatrix*& m : player_type.shake) {
    m = ZtMatrixCreate();
    ZtMatrixRotate(m, 1.0f, 0.0f, 0.0f, rand_unit() * 4.0f, kZtCombineReplace);
    ZtMatrixRotate(m, 0.0f, 0.0f, 1.0f, rand_unit() * 8.0f, kZtCombinePostConcat);
  }
  player_type.shake_counter = 0;
  // Points for the response to other objects, in the craft's frame at one height: four corners,
  // then the middles of the front, rear and two sides.
  constexpr ZtVector kPoints[8] = {{0.085f, 0.05f, 0.1f}, {-0.085f, 0.05f, 0.1f}, {0.085f, 0.05f, -0.1f},
                                   {-0.085f, 0.05f, -0.1f}, {0.0f, 0.05f, 0.1f},   {0.0f, 0.05f, -0.1f},
                                   {0.085f, 0.05f, 0.0f},  {-0.085f, 0.05f, 0.0f}};
  for (int32_t i = 0; i < 8; ++i) player_type.collision_points[i] = kPoints[i];
  player_type.collision_point_count = 8;
  player_type.previous_frame = ZtMatrixCreate();
  player_type.team1 = make_material(0.4f, 0.4f, 0.0f);
  player_type.team2 = make_material(0.4f, 0.4f, 0.0f);
  player_type.dark = make_material(0.0f, 0.0f, 0.6f);
  // Black with no ambient or diffuse part, so only the specular term of 0.6 can light it.
  if (player_type.dark) {
    ZtMaterialSetColor(player_type.dark, 0.0f, 0.0f, 0.0f);
    ZtMaterialSetLightSampling(player_type.dark, kZtLightVertex);
  }
}

void player_type_release() {
  // Pointers are nulled as their objects go, so a repeated release finds nothing to destroy and
  // the next pool init can start afresh.
  for (ZtMatrix*& m : player_type.shake) {
    if (m) ZtMatrixDestroy(m);
    m = nullptr;
  }
  if (player_type.previous_frame) ZtMatrixDestroy(player_type.previous_frame);
  player_type.previous_frame = nullptr;
  for (ZtMaterial** m : {&player_type.team1, &player_type.team2, &player_type.dark}) {
    if (*m) ZtMaterialDestroy(*m);
    *m = nullptr;
  }
}

void player_handling_ground(PlayerCraft* craft) {
  craft->top_speed = 0.05f;
  craft->thrust_limit = 0.040875f;
  // One twelfth of the limit, so thrust held from zero is full after 12 time units.
  craft->thrust_rate = 0.00340625f;
}

void player_handling_flight(PlayerCraft* craft) {
  // Six times the ground's top speed, with a thrust limit 1.25 times as high. The rate is again a
  // twelfth of the limit.
  craft->top_speed = 0.3f;
  craft->thrust_limit = 0.05109375f;
  craft->thrust_rate = 0.0042578125f;
}

void player_frames_clear(PlayerCraft* craft) {
  PlayerFrames* f = craft->frames;
  // Only the counters and times are cleared; the matrices stay allocated for reuse.
  if (!f) return;
  f->received = 0;
  f->count = 0;
  for (float& t : f->times) t = 0.0f;
}

int32_t player_track_frame(float odometer) {
  // Turning left at a standstill drives the odometer below 0: the frame
  // wraps into 0..3 there too.
  const int32_t n = zt_trunc_sat(static_cast<double>(odometer * 4.0f * 5.0f)) % 4;
  return n < 0 ? n + 4 : n;
}

int32_t player_pre_render(GameObject* object, int32_t) {
  PlayerCraft* craft = craft_of(object);
  bool transforming = object->models == &player_type.transforming;
  if ((object->lod == 0 || object->lod == 1) && transforming) {
    // -1 means no pose applies. The counter is halved, so each pose lasts two renders: counter 5
    // shows frame 2. Taking off plays the same frames from the last to the first.
    int32_t k = -1;
    if (craft->state == kCraftFlyingTransform)
      k = std::clamp(craft->transform_counter / 2, 0, kCraftTransformFrames - 1);
    else if (craft->state == kCraftTakeOff)
      k = std::clamp(kCraftTransformFrames - 1 - craft->transform_counter / 2, 0, kCraftTransformFrames - 1);
    if (k >= 0) {
      // Advances per render rather than by clock time, and only at the two nearest detail levels.
      ++craft->transform_counter;
      ZtClump* model = object->models->clumps[object->lod];
      // Loading checked only the first clump, so the clump of the present detail level is checked
      // again before its vertices are overwritten.
      if (player_type.transform_ready && model && ZtClumpGetVertexCount(model) >= kCraftTransformVertices)
        ZtClumpSetVertexPositions(
            model, 0, reinterpret_cast<const float(*)[3]>(&player_type.transform[k * kCraftTransformVertices]),
            kCraftTransformVertices);
    }
  } else if (session.net_game) {
    // Must happen per craft, because the next one drawn may need other colours in the same
    // materials.
    team_colours(craft);
  }
  // The track texture is shared too, so its frame is set from this craft's odometer right before
  // drawing.
  if (craft->state == kCraftGround && player_type.tracks)
    ZtTextureSetFrame(player_type.tracks, player_track_frame(craft->track_odometer));
  // With the nose against the camera's look the particles are drawn first and the craft over them;
  // with it along the look they follow in player_post_render. View mode 6 always draws them here,
  // and the other hook skips that mode, so they are not drawn twice.
  if (session.view_mode == 6 || facing_camera(object) < 0.0f) particles_render(craft->particle_mask);
  return 1;
}

void player_post_render(GameObject* object) {
  if (session.view_mode != 6 && facing_camera(object) > 0.0f) particles_render(craft_of(object)->particle_mask);
}

void player_pool_init(GameObject* object) {
  // Tested before the count is handed to the common init, so only the first craft creates the
  // shared resources.
  if (use_count == 0) player_type_init();
  obj_type_pool_init(object, &use_count,
                     {player_set_mode, player_set_state, player_update, player_reset, player_destroy, player_killed,
                      player_pre_render, player_post_render});
  int32_t index = craft_index(object);
  // An index outside the pool would have no block of its own, so nothing is attached.
  if (index >= 0 && index < kPlayerCount) {
    PlayerCraft* craft = craft_of(object);
    craft->items = &item_blocks[index];
    craft->frames = &frame_blocks[index];
    for (ZtMatrix*& m : craft->frames->frames) m = ZtMatrixCreate();
  }
}

void player_set_mode(GameObject* object, int32_t mode, int32_t argument) {
  obj_event(object, kObjEventSetMode, mode, argument);
  // In a net game the event is raised for a remote craft too, but only the local one goes on to
  // change state here.
  if (session.net_game && craft_index(object) != session.local_player) return;
  player_set_state(object, argument);
}

void player_set_state(GameObject* object, int32_t s) {
  PlayerCraft* craft = craft_of(object);
  // Saved first, since both the message and the leaving step depend on it.
  int32_t old = craft->state;
  int32_t index = craft_index(object);
  // 1. The state message: each machine sends its own craft; only the host
  // sends destruction.
  if (session.net_game && (index == session.local_player || session.host) && (s != kCraftDestroyed || session.host)) {
    // A craft coming back from removal sends an extra flag and its time field. Entering the ground
    // state adds the fuel, and the start state adds shake, velocity and health. The message goes
    // out before craft->state changes, so the new state travels as the argument.
    uint32_t flags = old == kCraftRemoved ? 0x10 : 0;
    uint32_t mask = old == kCraftRemoved ? 0x100 : 0;
    if (s == kCraftGround) mask |= 0x10;
    if (s == kCraftStart) mask |= 0x8;
    player_net_send(object, 1, s, 0, flags, mask);
  }
  // 2. Leaving the old state.
  if (old == kCraftRemoved) {
    // One bit per craft: index 3 sets 0x08. Entering the removed state clears the same bit.
    if (session.net_game) net_connected_mask = static_cast<uint8_t>(net_connected_mask | (1u << (index & 7)));
    // On these two levels the leak is there from the start; fuel_and_events does the draining.
    if (session.current_level == 4 || session.current_level == 5) craft->fuel_leak = 1;
    // Repeated on entry because the choice of materials depends on whether this is a net game.
    apply_materials();
    player_frames_clear(craft);
  } else if (old == kCraftDestroyed) {
    player_frames_clear(craft);
  } else if (old == kCraftGround) {
    // A pickup request does not outlive the ground state.
    craft->pickup_request = 0;
  }
  // 3, 4. Entering the new one.
  craft->state = s;
  // An unlisted state gets back the table passed in, so the model does not change.
  object->models = state_models(s, object->models);
  switch (s) {
    case kCraftRemoved:
      if (session.net_game) net_connected_mask = static_cast<uint8_t>(net_connected_mask & ~(1u << (index & 7)));
      // The craft leaves the map's cells, so searches by cell no longer meet it.
      cell_unlink_object(object->cell, object);
      if (session.sound_on) {
        if (craft->engine_sound >= 0) sound_event_stop(craft->engine_sound);
        // The handle is forgotten once stopped, so that a later engine_loop does not stop it
        // again.
        craft->engine_sound = -1;
      }
      break;
    case kCraftGround:
      engine_loop(craft, kEngineGround);
      craft->turn_input = 0.0f;
      craft->pitch_input = 0.0f;
      player_handling_ground(craft);
      break;
    case kCraftFlyingTransform:
      craft->transform_counter = 0;
      // Each transformation keeps the handling of the mode it comes from: flight values on the way
      // to the ground, ground values while taking off. The new mode sets its own on entry.
      player_handling_flight(craft);
      break;
    case kCraftTakeOff:
      // Restarts the pose sequence, which player_pre_render advances.
      craft->transform_counter = 0;
      craft->angular_velocity = {0.0f, 0.0f, 0.0f};
      craft->floating = 0;
      player_handling_ground(craft);
      break;
    case kCraftFlying:
      engine_loop(craft, kEngineFlight);
      player_handling_flight(craft);
      break;
    case kCraftDestroyed:
      // The countdown falls by one per whole clock unit while respawn_time lies 56 units ahead, so
      // about 24 units remain once it reaches zero.
      craft->respawn_countdown = 32;
      craft->respawn_time = static_cast<float>(game_clock.clock + 56.0);
      break;
    default:
      break;
  }
  // Comes after the table is chosen, because the shadow is derived from it.
  shadow_for_models(craft);
  obj_state_entered(object, s);
}

void player_reset(GameObject* object) {
  PlayerCraft* craft = craft_of(object);
  // Own fields to their defaults; the lobby's team and colour and the
  // craft's two blocks outlive the level's reset.
  GameObject header = *object;
  // Everything needed later is copied out before the record is overwritten with defaults. The base
  // part goes back as a whole, which keeps its frame and handlers.
  uint8_t team = craft->team;
  int8_t colour = craft->colour;
  PlayerItems* items = craft->items;
  PlayerFrames* frames = craft->frames;
  *craft = PlayerCraft{};
  static_cast<GameObject&>(*craft) = header;
  obj_type_reset(object, kTypePlayer);
  object->speed = 0.0f;
  object->turn_rate = 0.0f;
  object->radius = 0.085f;
  object->centre = {0.0f, 0.06f, 0.05f};
  object->mass = 25.0f;
  object->score_value = 1000;
  object->models = &player_type.tracked;
  // The pieces thrown by an explosion come from the polygon groups of the flying model.
  object->debris = player_type.groups;
  object->kill_pending = 0;
  shadow_for_models(craft);
  craft->spare = 2;
  craft->team = team;
  craft->colour = colour;
  craft->items = items;
  craft->frames = frames;
  craft->health = 100.0f;
  // Zero would count as a handle, so "no loop" has to be set explicitly.
  craft->engine_sound = -1;
  if (items) {
    *items = PlayerItems{};
    // A net game starts with 40 rounds in two ammunition slots; otherwise they start empty.
    if (session.net_game) {
      items->ammunition[1] = 40;
      items->ammunition[2] = 40;
    }
    // A full tank is 1.
    items->fuel = 1.0f;
  }
  player_frames_clear(craft);
}

void player_destroy(GameObject* object) {
  PlayerCraft* craft = craft_of(object);
  if (craft->items) *craft->items = PlayerItems{};
  if (craft->frames)
    for (ZtMatrix*& m : craft->frames->frames) {
      if (m) ZtMatrixDestroy(m);
      m = nullptr;
    }
  obj_type_destroy(object, &use_count);
  craft->items = nullptr;
  craft->frames = nullptr;
  // Tested after the common destroy has had the count, so the shared resources outlast the last
  // craft that uses them.
  if (use_count == 0) player_type_release();
}

void player_killed(GameObject* object) {
  PlayerCraft* craft = craft_of(object);
  // Nothing below runs unless obj_killed_begin accepts the craft in its present state.
  if (!obj_killed_begin(object, craft->state)) return;
  // The host announces the death; on the receiving machines the message ends in this same method.
  if (session.net_game && session.host) player_net_send(object, 3, 0, 0, 0, 0);
  if (session.sound_on) sound_event_play(kSoundDestroyed, 16, craft_position(object));
  // The debris comes from the flying model, and a craft seen from inside has no table at all, so
  // the table is set before the explosion.
  object->models = &player_type.flying;
  obj_explode(object, 20);
  // Only the machine that decides changes the state. Elsewhere the change arrives as a state
  // message, which the host alone sends for destruction.
  if (obj_decides()) player_set_state(object, kCraftDestroyed);
  int32_t index = craft_index(object);
  if (index == session.local_player) {
    // Modes 0 and 7 hide the craft's own model, so the view moves to mode 1 for the local player.
    if (session.view_mode == 0 || session.view_mode == 7) view_set_mode(1);
    player_drop_items(index);
    if (!session.net_game) {
      sound_stop_all();
      net_message_line_show(session.local_player, language_string(kStringCraftLost), 500000.0f, kSoundLost);
    }
  }
}

// ---------------------------------------------------------------------------
// Motion.

namespace {

// Ground-model constants.
constexpr float kGravity = 0.0204375f;
// One sub-step per 0.12 time units (rate 8.3333): the exact reciprocal, so that
// the game's floor gives dt 0.12 its one sub-step.
constexpr double kSubStepRate = 1.0 / 0.12;
constexpr float kRestitution = 1.2f;
// Divided by a squared lever arm, this is weighed against kLinearWeight to split an impulse
// between velocity and spin.
constexpr float kContactStiffness = 380.647f;
constexpr float kLinearWeight = 26112.0f;
// A point up to this far above the surface still counts as touching, so a resting craft does not
// lose contact through tiny gaps.
constexpr float kContactTolerance = 0.0025f;
// Overlap up to this depth is left alone; only the excess is pushed out.
constexpr float kPenetrationSlack = 0.00125f;
// Probes start this far above a point, so that ground the point has already sunk through lies
// below the probe.
constexpr float kProbeLift = 0.05f;
constexpr float kRadiansToDegrees = 57.2957795f;
constexpr int32_t kSoundLanding = 10, kSoundFloating = 17, kSoundScrape = 45;

// Contact points in the craft's frame: four bottom points, then four upper.
constexpr ZtVector kContactPoints[8] = {{0.085f, -0.03f, 0.14f},   {-0.085f, -0.03f, 0.14f},
                                        {0.085f, -0.03f, -0.06f},  {-0.085f, -0.03f, -0.06f},
                                        {0.085f, 0.03f, 0.19f},    {-0.085f, 0.03f, 0.19f},
                                        {0.085f, 0.09f, -0.085f},  {-0.085f, 0.09f, -0.085f}};

ZtVector* pos_of(GameObject* o) { return reinterpret_cast<ZtVector*>(o->frame->pos); }
ZtVector row3(const float* r) { return {r[0], r[1], r[2]}; }
void set_row(float* r, const ZtVector& v) {
  r[0] = v.x;
  r[1] = v.y;
  r[2] = v.z;
}
float length3(const ZtVector& v) { return std::sqrt(dot(v, v)); }
// v / |v|; a zero vector stays zero.
ZtVector unit(const ZtVector& v) {
  const float l = length3(v);
  return l > 0.0f ? scale(v, 1.0f / l) : ZtVector{0.0f, 0.0f, 0.0f};
}
// Keeps the sign: -0.5 becomes -0.25. Small inputs are softened while full deflection keeps its
// strength.
float signed_square(float v) { return v < 0.0f ? -v * v : v * v; }
void matrix_touched(ZtMatrix* m) {
  // Needed after rows are written by hand; otherwise the library could go on treating the matrix
  // as an identity or as unchanged.
  m->identity = 0;
  m->changed = 1;
}

// Thrust along the nose while below the top speed.
void thrust_step(PlayerCraft* craft) {
  const float top2 = craft->top_speed * craft->top_speed;
  // The squared share of the top speed already reached. At half the top speed it is 0.25, leaving
  // three quarters of the thrust. A top speed of 0 counts as reached, so a craft without handling
  // values does not accelerate.
  const float r = top2 > 0.0f ? dot(craft->velocity, craft->velocity) / top2 : 1.0f;
  if (r < 1.0f) {
    const ZtVector f = row3(craft->frame->at);
    craft->velocity = add(craft->velocity, scale(f, (1.0f - r) * craft->thrust * game_clock.dt));
  }
}

bool water_cell_under(const ZtVector& p) {
  // Takes z before x. floor rather than a plain cast keeps positions just below zero in cell -1.
  MapCell* cell = world_cell(static_cast<int32_t>(std::floor(p.z)), static_cast<int32_t>(std::floor(p.x)));
  return cell && (cell->edge & kEdgeWaterCorner);
}

}  // namespace

// For a pure rotation the transpose is the inverse, so it turns world directions into the craft's
// frame. The position row is left alone.
void matrix_transpose_rotation(ZtMatrix* m) {
  std::swap(m->right[1], m->up[0]);
  std::swap(m->right[2], m->at[0]);
  std::swap(m->up[2], m->at[1]);
  matrix_touched(m);
}

void player_hover_step(PlayerCraft* craft) {
  ZtMatrix* f = craft->frame;
  const float dt = game_clock.dt;
  // Thrust comes before levelling, so it still follows the nose as tilted by the last update. That
  // is how pitch makes the craft climb or dive.
  thrust_step(craft);
  // Damping along the craft's own axes: into the frame, scaled, back out.
  ZtMatrix damp = *f;
  matrix_transpose_rotation(&damp);
  // Velocity is a direction, so neither matrix may carry a translation.
  damp.pos[0] = damp.pos[1] = damp.pos[2] = 0.0f;
  // Per time unit the craft keeps a tenth of its sideways speed, half of its vertical and 95
  // percent of its forward speed. Powers of dt make two steps of 0.5 damp as much as one step of
  // 1.
  ZtMatrixScale(&damp, std::pow(0.1f, dt), std::pow(0.5f, dt), std::pow(0.95f, dt), kZtCombinePostConcat);
  ZtMatrix axes = *f;
  axes.pos[0] = axes.pos[1] = axes.pos[2] = 0.0f;
  ZtMatrix both{};
  ZtMatrixMultiply(&damp, &axes, &both);
  ZtMatrixTransformVector(&craft->velocity, &both);
  // Smoothed controls.
  const float k1 = std::exp(-0.25f * dt), k2 = std::exp(-0.1f * dt);
  // The smoothed value closes part of its gap to the squared input in each update: with dt 1
  // turning covers about 22 percent of it and pitch about 10 percent.
  craft->turn_value = k1 * craft->turn_value + (1.0f - k1) * signed_square(craft->turn_input);
  craft->pitch_value = k2 * craft->pitch_value + (1.0f - k2) * signed_square(craft->pitch_input);
  // Level the frame.
  ZtVector forward = row3(f->at);
  forward.y = 0.0f;
  forward = unit(forward);
  // A nose pointing straight up or down has no heading left, so +z stands in to keep the frame
  // valid.
  if (forward.x == 0.0f && forward.z == 0.0f) forward = {0.0f, 0.0f, 1.0f};
  const ZtVector up{0.0f, 1.0f, 0.0f};
  set_row(f->up, up);
  set_row(f->at, forward);
  // Built from two perpendicular unit vectors, which gives a proper rotation and removes drift
  // from earlier updates.
  set_row(f->right, cross(up, forward));
  matrix_touched(f);
  // Heading (per update) or a sideways slide.
  if (!craft->strafe) {
    ZtMatrixRotate(f, 0.0f, -1.0f, 0.0f, craft->turn_value * 4.0f, kZtCombinePreConcat);
  } else {
    // Bank has not been applied yet, so the right row is horizontal and the slide does not alter
    // height.
    const ZtVector r = row3(f->right);
    const float s = craft->turn_value * dt * -0.3f;
    craft->velocity.x += r.x * s;
    craft->velocity.z += r.z * s;
  }
  // Pitch and bank shown as tilts.
  ZtMatrixRotate(f, -1.0f, 0.0f, 0.0f, craft->pitch_value * 45.0f, kZtCombinePreConcat);
  ZtMatrixRotate(f, 0.0f, 0.0f, 1.0f, craft->turn_value * (craft->strafe ? 10.0f : 45.0f), kZtCombinePreConcat);
  ZtVector* p = pos_of(craft);
  *p = add(*p, scale(craft->velocity, dt));
  matrix_touched(f);
}

// Returns the bottom contacts as four bits; 15 means all four touch, which the caller needs before
// it allows driving. A floating craft reports 15 without any contact test.
int32_t player_ground_physics(PlayerCraft* craft) {
  ZtMatrix* f = craft->frame;
  ZtVector* pos = pos_of(craft);
  if (craft->floating) {
    *pos = add(*pos, scale(craft->velocity, game_clock.dt));
    ZtVector q = *pos;
    TerrainPlane plane{};
    ground_height_at(&q, q.y, &plane);
    // Afloat, the height comes straight from the surface, without gravity or impulses.
    pos->y = q.y;
    const ZtVector up = unit(plane.normal);
    // The frame is rebuilt on the surface normal while keeping the heading: right from up and the
    // old nose, then the nose from right and up.
    if (up.y != 0.0f) {
      const ZtVector right = unit(cross(up, row3(f->at)));
      set_row(f->up, up);
      set_row(f->right, right);
      set_row(f->at, cross(right, up));
    }
    matrix_touched(f);
    // Once the cell below has no water corner the craft is driven again, and the ground engine
    // loop replaces the floating one.
    if (!water_cell_under(*pos)) {
      craft->floating = 0;
      engine_loop(craft, kEngineGround);
    }
    return 15;
  }
  const float dt_saved = game_clock.dt;
  // A dt of 0.5 gives 4 sub-steps of 0.125. Below 0.12 the count is 0, and the sub-step loop and
  // the rear contacts are skipped.
  const int32_t n = game_floor(dt_saved * kSubStepRate);
  // The shared clock is changed for the length of the loop, so dt_saved has to be put back before
  // this method returns.
  if (n >= 1) game_clock.dt = dt_saved / static_cast<float>(n);
  // Levels 15 to 17 have a quarter of the usual friction.
  const float mu = (session.current_level >= 15 && session.current_level <= 17) ? 0.05f : 0.2f;
  // The velocity is kept for the landing sound and the nose direction for the pitch indicator,
  // both compared after the loop.
  const ZtVector velocity_before = craft->velocity;
  const ZtVector forward_before = row3(f->at);
  int32_t bottom = 0, upper = 0;
  GameObject* stood_on = nullptr;
  ZtVector points[8];
  for (int32_t step = 0; step < n; ++step) {
    const float dt = game_clock.dt;
    // Cleared per sub-step, so the contacts reported at the end are those of the last one.
    bottom = 0;
    upper = 0;
    stood_on = nullptr;
    craft->velocity.y -= kGravity * dt;
    // Rotation about the world axis of the angular velocity, through the
    // craft's position.
    const float w = length3(craft->angular_velocity);
    if (w > 0.0f) {
      // Moves the craft's position to the origin, turns, and moves back, so the turn does not
      // shift the craft. The angle is w * dt in radians, converted to the degrees the library
      // takes.
      ZtMatrix turn{};
      ZtMatrixTranslate(&turn, -pos->x, -pos->y, -pos->z, kZtCombineReplace);
      const ZtVector axis = scale(craft->angular_velocity, 1.0f / w);
      ZtMatrixRotate(&turn, axis.x, axis.y, axis.z, w * dt * kRadiansToDegrees, kZtCombinePostConcat);
      ZtMatrixTranslate(&turn, pos->x, pos->y, pos->z, kZtCombinePostConcat);
      ZtMatrix moved{};
      ZtMatrixMultiply(f, &turn, &moved);
      *f = moved;
    } else {
      craft->angular_velocity = {0.0f, 0.0f, 0.0f};
    }
    *pos = add(*pos, scale(craft->velocity, dt));
    matrix_touched(f);
    for (int32_t i = 0; i < 8; ++i) {
      // The points are placed in the world once per sub-step; corrections made to the position
      // while visiting them do not move them.
      points[i] = kContactPoints[i];
      ZtMatrixTransformPoint(&points[i], f);
    }
    // Contacts are solved one after another, so the order matters. A random first bottom point
    // keeps one corner from always being favoured: first = 2 visits 2, 3, 0, 1 and then 4 to 7.
    // The unsigned cast rules out a negative remainder.
    const int32_t first = static_cast<int32_t>(static_cast<uint32_t>(random_next()) % 4u);
    const ZtVector up_axis = row3(f->up);
    const ZtVector right_axis = row3(f->right);
    for (int32_t visit = 0; visit < 8; ++visit) {
      const int32_t i = visit < 4 ? (first + visit) % 4 : visit;
      const ZtVector c = points[i];
      ZtVector q{c.x, c.y + kProbeLift, c.z};
      // Only the probe is wrapped for the map lookup. The point c stays unwrapped, since the lever
      // arm to the craft's position is measured from it.
      world_wrap_position(&q);
      TerrainPlane plane{};
      GameObject* under = ground_height_at(&q, c.y, &plane);
      // Holds the object under the first bottom point found touching; once a bottom bit is set,
      // later points do not replace it.
      if (bottom == 0) stood_on = under;
      const ZtVector nrm = plane.normal;
      const float d = q.y - c.y;
      // A positive d is the depth below the surface. Point 2 sets bottom bit 4, point 5 sets upper
      // bit 2.
      if (d > -kContactTolerance) {
        if (i < 4)
          bottom |= 1 << i;
        else
          upper |= 1 << (i - 4);
      }
      if (d <= 0.0f) continue;
      const ZtVector r = sub(*pos, c);
      // Here r runs from the point to the craft's position, so the product is taken in this order
      // to get the point's own velocity from spin.
      const ZtVector vp = add(craft->velocity, cross(r, craft->angular_velocity));
      const float vn = dot(nrm, vp);
      // A point already moving away from the surface needs no impulse; pushing it again would add
      // energy.
      if (vn >= 0.0f) continue;
      // The depth was measured vertically; multiplied by the normal's y it becomes the distance
      // along the normal, so a slope is not pushed out too far.
      if (d > kPenetrationSlack) *pos = add(*pos, scale(nrm, (d - kPenetrationSlack) * nrm.y));
      // Normal impulse.
      const ZtVector pN = scale(nrm, vn);
      const ZtVector vN = scale(nrm, dot(nrm, craft->velocity));
      const ZtVector rn = scale(nrm, dot(nrm, r));
      const float rn2 = dot(rn, rn);
      const float rt2 = dot(r, r) - rn2;
      // A short arm gives a large weight, so more of the impulse goes into linear motion. With an
      // arm of 0.1 along the surface At is about 38065, and the velocity takes about 59 percent of
      // the change.
      const float At = rt2 > 0.0f ? kContactStiffness / rt2 : 0.0f;
      const float An = rn2 > 0.0f ? kContactStiffness / rn2 : 0.0f;
      // The weighted mean of the rebounding and the present normal velocity.
      const ZtVector vN2 =
          scale(add(scale(sub(vN, scale(pN, kRestitution)), At), scale(vN, kLinearWeight)), 1.0f / (At + kLinearWeight));
      // The part of the impulse not taken up by the velocity turns into spin about the axis across
      // the arm. A point with no arm along the surface cannot turn the craft and would divide by
      // zero.
      if (rt2 > 0.0f) {
        const float spin = length3(sub(scale(pN, -kRestitution), sub(vN2, vN))) / std::sqrt(rt2);
        craft->angular_velocity = add(craft->angular_velocity, scale(unit(cross(r, pN)), spin));
      }
      // Swaps only the normal part of the velocity; motion along the surface is dealt with below.
      craft->velocity = add(sub(craft->velocity, vN), vN2);
      // Friction and sideways grip.
      const ZtVector vt = sub(vp, pN);
      const float vt_len = length3(vt);
      const ZtVector t = vt_len > 0.0f ? scale(vt, 1.0f / vt_len) : ZtVector{0.0f, 0.0f, 0.0f};
      // Friction grows with the normal speed but is capped at the sliding speed, so it can stop
      // the slide and not reverse it.
      const float fr = std::min(mu * length3(pN), vt_len);
      const ZtVector g = sub(vt, scale(t, fr));
      // The craft's right axis laid onto the surface, the direction in which the tracks grip.
      const ZtVector s = unit(sub(right_axis, scale(nrm, dot(nrm, right_axis))));
      // The share of the sideways slide that is taken away: about 76 percent for a dt of 0.12.
      const float grip = dot(g, s) * std::pow(0.1f, dt);
      const ZtVector dp = sub(scale(t, -fr), scale(s, grip));
      // Taken from the velocity already corrected above, so the normal change is not undone.
      const ZtVector vbt = sub(craft->velocity, scale(nrm, dot(nrm, craft->velocity)));
      const ZtVector vT2 =
          scale(add(scale(add(vbt, dp), An), scale(vbt, kLinearWeight)), 1.0f / (An + kLinearWeight));
      if (rn2 > 0.0f) {
        const float spin = length3(sub(dp, sub(vT2, vbt))) / std::sqrt(rn2);
        craft->angular_velocity = add(craft->angular_velocity, scale(unit(cross(r, vt)), spin));
      }
      craft->velocity = add(sub(craft->velocity, vbt), vT2);
      // With all four bottom points down, spin about the craft's own up axis is dropped; heading
      // is then turned by player_ground_drive alone.
      if (bottom == 15)
        craft->angular_velocity = sub(craft->angular_velocity, scale(up_axis, dot(craft->angular_velocity, up_axis)));
    }
  }
  // dt divided and multiplied back may differ from what it was: restore it.
  game_clock.dt = dt_saved;
  const float dt = dt_saved;
  // Points 2 and 3 are the rear bottom corners, valid only if a sub-step ran. player_ground_drive
  // starts the track dust from them.
  if (n >= 1) {
    player_type.rear_contacts[0] = points[2];
    player_type.rear_contacts[1] = points[3];
  }
  // The pitch indicator follows the nose.
  const ZtVector forward_now = row3(f->at);
  if (!craft->strafe) {
    const float c = dot(forward_before, forward_now);
    // One minus the cosine between the old and new nose, times 50, is added when the nose drops
    // and taken off when it rises, within -1 to 1.
    if (c < 1.0f) {
      const float p = (1.0f - c) * 50.0f;
      craft->pitch_value += forward_before.y > forward_now.y ? p : -p;
      craft->pitch_value = std::clamp(craft->pitch_value, -1.0f, 1.0f);
    }
  }
  // Self-righting of a craft lying on its back.
  if (upper && f->up[1] < 0.0f && craft->speed < 0.002f) {
    craft->velocity.y += 0.08175f;
    craft->angular_velocity = add(craft->angular_velocity, scale(forward_now, 0.261799f));
  }
  // Floating needs level contact with the terrain itself: standing on an object above a water cell
  // does not count.
  if (bottom == 15 && !stood_on && water_cell_under(*pos)) {
    craft->floating = 1;
    engine_loop(craft, kSoundFloating);
  }
  if (stood_on) {
    // Driving over a structure in state 3 shakes the craft for one frame, renewed while it keeps
    // moving there.
    if ((stood_on->type & kTypeStructures) && obj_state(stood_on) == 3 && craft->speed > 0.01f)
      craft->shake_frames = 1;
    craft->carrier = stood_on;
  }
  if (session.sound_on && (bottom || upper)) {
    // Loudness follows the total change of velocity in this update. The threshold grows with dt,
    // so resting contact stays silent: with dt 0.5 a change must exceed about 0.017 to be heard.
    float m = length3(sub(craft->velocity, velocity_before)) * 15.0f;
    if (m > dt * 0.5f) {
      if (m > 1.0f) m = 1.0f;
      const int32_t e = sound_event_play(kSoundLanding, 32, pos);
      sound_event_set(e, kSoundVolume, static_cast<int32_t>(static_cast<float>(game_settings.effects_volume) * m));
    }
  }
  return bottom;
}

void player_ground_drive(PlayerCraft* craft) {
  ZtMatrix* f = craft->frame;
  const float dt = game_clock.dt;
  thrust_step(craft);
  // Counts distance plus turning angle, so the tracks also run when the craft turns on the spot.
  craft->track_odometer += craft->speed * dt;
  if (craft->floating) {
    // Water halves the horizontal speed per time unit, and turning is half as quick as on land.
    // Returning here leaves out the dust.
    const float k = std::pow(0.5f, dt);
    craft->velocity.x *= k;
    craft->velocity.z *= k;
    craft->velocity.y = 0.0f;
    const float a = signed_square(craft->turn_input) * 2.5f * dt;
    ZtMatrixRotate(f, 0.0f, 1.0f, 0.0f, a, kZtCombinePreConcat);
    craft->track_odometer += a;
    return;
  }
  const float a = signed_square(craft->turn_input) * 5.0f * dt;
  ZtMatrixRotate(f, 0.0f, 1.0f, 0.0f, a, kZtCombinePreConcat);
  craft->track_odometer += a;
  // player_ground_physics sets the carrier when the craft stands on an object, where no dust is
  // raised.
  if (craft->carrier) return;
  // Track dust: rows of four particle pairs behind the tracks, in the
  // colours of the ground texture under the craft.
  const uint16_t* set = nullptr;
  if (craft->cell && craft->cell->tile_texture) {
    // The texture's user data is a slot number of tile_samples. One outside the table falls back
    // to four zero colours.
    const intptr_t slot = ZtTextureGetUserData(craft->cell->tile_texture);
    if (slot >= 0 && slot < kTileSlots) set = tile_samples[slot];
  }
  static const uint16_t kNoSet[4] = {0, 0, 0, 0};
  if (!set) set = kNoSet;
  const ZtVector fw = row3(f->at), rt = row3(f->right);
  // Four steps of 0.010625 cover 0.0425. Starting the second group 0.1275 along makes both groups
  // span 0.17, the distance between the two rear contacts.
  const ZtVector a_step = scale(fw, 0.025f), b_step = scale(rt, 0.010625f), width = scale(rt, 0.1275f);
  ZtVector start = player_type.rear_contacts[1];
  const float frac = craft->track_odometer - std::floor(craft->track_odometer);
  // Forty rows per unit travelled match the row spacing of 0.025. The odometer's fraction is added
  // before flooring: speed 0.1, dt 0.5 and a fraction of 0.3 give 2 rows.
  const int32_t rows = game_floor(frac + craft->speed * dt * 40.0f);
  for (int32_t k = rows - 1; k >= 0; --k) {
    ZtVector left = start, right = add(start, width);
    // The colour index shifts by one from row to row: row 1 uses 0, 3, 2, 1 and row 0 uses 3, 2,
    // 1, 0.
    for (int32_t j = k + 3; j >= k; --j) {
      // Copies are passed because a spawn may move the point it is given.
      ZtVector l = left, r = right;
      particles_spawn(craft->particle_mask, &l, 1, kParticleRising, set[j % 4]);
      particles_spawn(craft->particle_mask, &r, 1, kParticleRising, set[j % 4]);
      left = add(left, b_step);
      right = add(right, b_step);
    }
    start = sub(start, a_step);
  }
}

// ---------------------------------------------------------------------------
// Update.

namespace {

constexpr float kFlightFloor = 0.15f;
constexpr float kCeiling = 5.0f;
constexpr int32_t kDebrisUnits = 8;  // the countdown above this many units makes debris
constexpr uint32_t kCollisionMask = kTypePlayer | kTypeHuman | kTypeStructures;
constexpr int32_t kSoundEvent = 20;
constexpr int32_t kItemSlotHeldGlider = 2, kItemSlotHumans = 3, kItemSlotKeys = 5;
constexpr int32_t kHumanInfected = 2;

// The target check's live test: the state word of the listed types is not
// 0, and a craft counts only while flying.
bool target_live(GameObject* t) {
  constexpr uint32_t kListed = 0x1 | 0x80 | 0x100 | 0x200 | 0x800 | 0x2000 | 0x8000 | 0x20000 | 0x2 | 0x4 | 0x8 |
                               0x20 | 0x40 | 0x4000 | 0x10000 | 0x80000 | 0x100000 | 0x200000 | 0x800000 | 0x400;
  if (!t || !(t->type & kListed)) return false;
  if (t->type == kTypePlayer) return static_cast<PlayerCraft*>(t)->state == kCraftFlying;
  return obj_state(t) != 0;
}

bool is_exit_hoop(GameObject* s) {
  if (!s || s->type != kTypeBuilding) return false;
  Structure* st = static_cast<Structure*>(s);
  // A structure that passes this test is flown through and advances the hoop run; other structures
  // push the craft back.
  return (st->model_number == 0 || st->model_number == 70) && st->reserved == 0;
}

// Guards changes that a net game leaves to the craft's own machine; others receive them by
// message.
bool local_or_single(PlayerCraft* craft) { return !session.net_game || craft_index(craft) == session.local_player; }

void end_hoop_run(PlayerCraft* craft) {
  // Direction 0 means no run is under way; 1 and -1 are its two directions.
  craft->hoop_index = 0;
  craft->hoop_direction = 0;
}

void show_line(PlayerCraft* craft, const char* text, int32_t sound) {
  net_message_line_show(craft_index(craft), text, 24.0f, sound);
}

// "n human(s)" messages: string 43 or 44 formatted with the count and the
// singular or plural word.
void show_count_line(PlayerCraft* craft, int32_t string, int32_t count, int32_t sound) {
  char text[256];
  // Only a count of exactly 1 takes the singular word, so 0 reads as a plural. Longer text is cut
  // to the buffer.
  std::snprintf(text, sizeof text, language_string(string), count, language_string(count == 1 ? 45 : 46));
  show_line(craft, text, sound);
}

// The end hoops of a run: deliver, open the closed hoops, or leave.
void hoop_end(PlayerCraft* craft, Structure* hoop) {
  PlayerItems* items = craft->items;
  const int32_t humans = items ? items->slot_counts[kItemSlotHumans] : 0;
  if (hoop->state == 4) {
    if (items && items->slot_counts[kItemSlotKeys] >= 1) {
      int16_t& count = items->slot_counts[kItemSlotKeys];
      // The key added last is used up: its object goes to state 0, then the entry is emptied and
      // the count lowered, keeping the held list without gaps.
      GameObject*& last = items->held[kItemSlotFirst[kItemSlotKeys] + count - 1];
      if (last && last->handlers.set_state) last->handlers.set_state(last, 0);
      last = nullptr;
      --count;
      // The craft's own machine opens the level's hoops.
      if (local_or_single(craft))
        for (int32_t i = 0; i < level_hoops.count && i < kHoopMax; ++i)
          if (GameObject* h = level_hoops.hoops[i]; h && h->handlers.set_state) h->handlers.set_state(h, 1);
      show_line(craft, language_string(41), 127);
    } else {
      show_line(craft, language_string(42), 128);
    }
  } else if (hoop->state == 1 || (hoop->state == 5 && !session.net_game && humans > 0)) {
    GameObject* first = items && humans > 0 ? items->held[kItemSlotFirst[kItemSlotHumans]] : nullptr;
    // An infected human in the first place blocks the delivery: only the message appears, and the
    // humans stay aboard.
    if (humans > 0 && first && first->type == kTypeHuman && static_cast<Human*>(first)->kind == kHumanInfected) {
      show_count_line(craft, 43, humans, 98);
    } else if (session.current_level >= 18) {
      show_line(craft, language_string(203), -1);
    } else {
      static const int32_t kDeliverySounds[6] = {98, 77, 78, 79, 80, 81};
      // The sound follows the count: 3 humans play 79, and a count above 5 plays none.
      show_count_line(craft, 44, humans, humans >= 0 && humans <= 5 ? kDeliverySounds[humans] : -1);
      if (session.net_game && craft_index(craft) == session.local_player) net_humans_delivered_send(craft);
      // Only the deciding machine releases the humans and counts them as saved; the slot count is
      // cleared on the others as well.
      if (obj_decides() && items) {
        for (int32_t i = 0; i < humans && i < 5; ++i) {
          GameObject*& h = items->held[kItemSlotFirst[kItemSlotHumans] + i];
          if (h && h->handlers.set_state) h->handlers.set_state(h, 0);
          h = nullptr;
          ++mission.humans_saved;
        }
      }
      if (items) items->slot_counts[kItemSlotHumans] = 0;
    }
  } else if (hoop->state == 5) {
    // From the next update on, player_update runs only exit_flight_step for this craft.
    craft->exit_flight = 1;
    player_reset_handling(craft);
  }
  end_hoop_run(craft);
}

void hoop_run(PlayerCraft* craft, Structure* hoop) {
  const int32_t i = hoop->hoop_index;
  const int32_t c = level_hoops.count;
  // hoop_index is the number expected next. With four hoops, passing 1 expects 2, then 3, then 4;
  // passing 4 calls hoop_end. Starting at 4 runs down to 1.
  if (craft->hoop_direction != 0 && i == craft->hoop_index) {
    craft->hoop_index = static_cast<int8_t>(craft->hoop_index + craft->hoop_direction);
    // Each correct hoop gives full thrust and at least 0.05 of fuel.
    craft->thrust = craft->thrust_limit;
    if (craft->items && craft->items->fuel < 0.05f) craft->items->fuel = 0.05f;
    if (i == 1 || i == c) hoop_end(craft, hoop);
    // The expected number stays a hoop of the list.
    if (craft->hoop_index < 1 || craft->hoop_index > c) end_hoop_run(craft);
    return;
  }
  // The hoop just passed may still be touched in the following updates; it must not break the run.
  if (craft->hoop_direction != 0 && i == craft->hoop_index - craft->hoop_direction) return;
  // A run needs two hoops at least.
  if (c >= 2 && i == 1) {
    craft->hoop_index = 2;
    craft->hoop_direction = 1;
  } else if (c >= 2 && i == c) {
    craft->hoop_index = static_cast<int8_t>(c - 1);
    craft->hoop_direction = -1;
  } else {
    end_hoop_run(craft);
  }
}

GameObject* hoop_numbered(int32_t n) {
  // Hoops are numbered from 1. Numbers outside the list give null, which player_hoop_check
  // accepts.
  if (n < 1 || n > level_hoops.count || n > kHoopMax) return nullptr;
  return level_hoops.hoops[n - 1];
}

void exit_flight_step(PlayerCraft* craft) {
  ZtMatrix* f = craft->frame;
  const float dt = game_clock.dt;
  ZtVector* p = pos_of(craft);
  *p = add(*p, scale(row3(f->at), craft->speed * dt));
  world_wrap_position(p);
  ZtVector forward = row3(f->at);
  forward.y = 0.0f;
  forward = unit(forward);
  if (forward.x == 0.0f && forward.z == 0.0f) forward = {0.0f, 0.0f, 1.0f};
  // The pitch value serves as the slope of the nose; dividing by the root of its square plus one
  // brings the vector back to length 1.
  forward.y = craft->pitch_value;
  forward = scale(forward, 1.0f / std::sqrt(craft->pitch_value * craft->pitch_value + 1.0f));
  const ZtVector right = unit(cross({0.0f, 1.0f, 0.0f}, forward));
  set_row(f->at, forward);
  set_row(f->right, right);
  set_row(f->up, cross(forward, right));
  matrix_touched(f);
  // Here turn_value is a timer, growing by 15 per time unit. From 300 on the excess is the roll
  // angle, and the cap of 660 ends it after one full turn of 360 degrees.
  if (craft->turn_value >= 300.0f)
    ZtMatrixRotate(f, 0.0f, 0.0f, 1.0f, craft->turn_value - 300.0f, kZtCombinePreConcat);
  craft->turn_value = std::min(craft->turn_value + dt * 15.0f, 660.0f);
  // The nose rises until the timer reaches 225, then sinks back to level and stays there.
  if (craft->turn_value < 225.0f)
    craft->pitch_value += dt * 0.1f;
  else
    craft->pitch_value = std::max(craft->pitch_value - dt * 0.1f, 0.0f);
  craft->models = &player_type.flying;
}

void respawn(PlayerCraft* craft) {
  craft->health = 100.0f;
  craft->pitch_value = craft->pitch_input = craft->turn_value = craft->turn_input = 0.0f;
  // Without handling values thrust has no effect until a later state sets them.
  craft->thrust = craft->thrust_rate = craft->thrust_limit = craft->top_speed = craft->track_odometer = 0.0f;
  craft->thrust_held = craft->pickup_request = craft->floating = 0;
  craft->shake_frames = 0;
  craft->velocity = craft->angular_velocity = {0.0f, 0.0f, 0.0f};
  craft->freeze_time = craft->invulnerable_time = 0.0f;
  craft->target = nullptr;
  craft->spare = 2;
  craft->attacker_count = 0;
  if (level_start_position_count > 0) {
    const StartPosition& s =
        level_start_positions[static_cast<uint32_t>(random_next()) % static_cast<uint32_t>(level_start_position_count)];
    // The translation replaces the whole matrix, which also clears the old rotation. The heading
    // is applied last and in the craft's own frame, so it does not move the snapped position.
    ZtMatrixTranslate(craft->frame, s.x, 0.0f, s.z, kZtCombineReplace);
    terrain_snap(pos_of(craft));
    ZtMatrixRotate(craft->frame, 0.0f, 1.0f, 0.0f, s.heading, kZtCombinePreConcat);
  }
  // Called last, so the state message carries the new health and velocity.
  player_set_state(craft, kCraftStart);
}

void destroyed_step(PlayerCraft* craft) {
  const double clock = game_clock.clock;
  // True once per whole clock unit: clock 10.02 with dt 0.05 crosses from 9 to 10.
  if (game_floor(clock) != game_floor(clock - game_clock.dt) && craft->respawn_countdown != 0) {
    const int32_t before = craft->respawn_countdown--;
    // Counts 32 down to 9 throw debris, which makes 24 pieces at most; the last eight units are
    // quiet.
    if (before > kDebrisUnits) {
      int32_t first = 0, end = 0;
      projectile_run(session.local_player, &first, &end);
      Projectile* p = static_cast<Projectile*>(projectile_alloc(first, end));
      PlayerCraft* local = &player_pool[session.local_player & 7];
      // The projectile pool may have nothing free, and then this unit makes no debris.
      if (p && p->frame && local->frame) {
        ZtVector at = *pos_of(local);
        // Spreads the pieces up to 0.125 to each side; wrapping follows, since this can cross the
        // map's edge.
        at.x += (rand_unit() - 0.5f) * 0.25f;
        at.y += (rand_unit() - 0.5f) * 0.25f;
        at.z += (rand_unit() - 0.5f) * 0.25f;
        world_wrap_position(&at);
        zt_matrix_set_position(p->frame, at.x, at.y, at.z);
        // The craft's own debris: its launch links it into its cell.
        p->owner = local;
        p->handlers.set_mode(p, 0, 7);
      }
    }
    // The fade is timed to end when the craft is removed.
    if (!session.net_game && craft->respawn_countdown == 0)
      palette_fade_to_colour(static_cast<float>(craft->respawn_time - clock), 0.0f, 0.0f, 0.0f);
  }
  if (craft->respawn_time >= clock) return;
  // A net game puts the craft back at a start position; single play removes it.
  if (session.net_game)
    respawn(craft);
  else
    player_set_state(craft, kCraftRemoved);
}

void fuel_and_events(PlayerCraft* craft) {
  const double since = game_clock.clock - level_start_time;
  const int32_t level = session.current_level;
  // The flag is both the effect and the mark that the event has happened, so the sound and message
  // come once.
  if (level == 3 && !craft->fuel_leak && since > 120.0) {
    craft->fuel_leak = 1;
    if (session.sound_on) sound_event_play(kSoundEvent, 8, pos_of(craft));
    net_message_line_show(craft_index(craft), language_string(39), 24.0f, 125);
  }
  if (level == 12 && !craft->pickup_disabled && since > 120.0) {
    craft->pickup_disabled = 1;
    if (session.sound_on) sound_event_play(kSoundEvent, 8, pos_of(craft));
    net_message_line_show(craft_index(craft), language_string(40), 24.0f, 126);
  }
  PlayerItems* items = craft->items;
  // No fuel is used or regained while the craft is invulnerable, leaving the level, or on level 18
  // and later.
  if (!items || craft->invulnerable_time >= game_clock.clock || craft->exit_flight || level >= 18) return;
  const float dt = game_clock.dt;
  // The lowest difficulty uses fuel at a fifth of the rate. Regaining it on the ground goes by the
  // plain dt.
  const float d = game_settings.difficulty < 1 ? dt * 0.2f : dt;
  // The factor is 1/180, so the leak alone empties a full tank in 180 time units.
  if (craft->fuel_leak && items->fuel > 0.0f) items->fuel = std::max(items->fuel - d * 0.0055555556f, 0.0f);
  if (craft->state == kCraftGround) {
    // On the ground the tank refills slowly to an eighth, about 720 time units from empty. In
    // other states use grows with the square of the speed: at 0.3 a full tank lasts about 222 time
    // units.
    if (items->fuel < 0.125f) items->fuel += dt * 0.00017361111f;
  } else {
    items->fuel = std::max(items->fuel - craft->speed * craft->speed * 0.05f * d, 0.0f);
  }
}

void thrust_control(PlayerCraft* craft) {
  if (craft->thrust_held) {
    // The rate runs from 8000 at rest to 16000 at full thrust. A zero limit, as after a respawn,
    // is kept out of the division.
    if (session.sound_on && craft->thrust_limit > 0.0f)
      sound_event_set(craft->engine_sound, kSoundRate, static_cast<int32_t>(craft->thrust / craft->thrust_limit * 8000.0f) + 8000);
    if (craft->state == kCraftGround) {
      // Zero thrust here means the control was just pressed, so this must be read before thrust
      // grows below. Pressing from a standstill allows 0.05; letting go and pressing again while
      // rolling raises it to 0.15. Flight does the same with 0.3 and 0.45.
      if (craft->speed <= 0.005f)
        craft->top_speed = 0.05f;
      else if (craft->thrust == 0.0f)
        craft->top_speed = 0.15f;
    } else if (craft->state == kCraftFlying) {
      if (craft->speed <= 0.15f)
        craft->top_speed = 0.3f;
      else if (craft->thrust == 0.0f)
        craft->top_speed = 0.45f;
    }
    craft->thrust = std::min(craft->thrust + craft->thrust_rate * game_clock.dt, craft->thrust_limit);
  } else {
    if (session.sound_on) sound_event_set(craft->engine_sound, kSoundRate, 8000);
    craft->thrust = 0.0f;
  }
}

}  // namespace

GameObject* player_hoop_check(GameObject* craft, GameObject* hoop) {
  // Returns the hoop itself when it is active and touched, so that the caller can try several in
  // turn.
  return hoop && obj_state(hoop) != 0 && obj_touches_structure(craft, hoop) ? hoop : nullptr;
}

void player_update(GameObject* object) {
  PlayerCraft* craft = craft_of(object);
  if (craft->state == kCraftRemoved || !object->frame) return;
  const int32_t index = craft_index(object);
  // Cleared per update, ahead of the early returns below.
  if (session.net_game && craft->frames) craft->frames->received = 0;
  if (craft->exit_flight) {
    exit_flight_step(craft);
    obj_relink_cell(object);
    return;
  }
  // A remote craft is not simulated here; it is only filed under the cell of its present position.
  if (session.net_game && index != session.local_player) {
    obj_relink_cell(object);
    return;
  }
  if (craft->state == kCraftDestroyed) {
    destroyed_step(craft);
    return;
  }
  // The start state lasts until the chase camera is within 0.6 of the craft, the root of 0.36;
  // then the view moves inside.
  if (craft->state == kCraftStart && chase_camera_distance_sq(object) < 0.36f) {
    player_switch_mode(session.current_level >= 18 ? 0 : 1, index);
    view_set_mode(0);
  }
  // Must come before the summon below, or a craft barred from pickups could still call a human.
  if (craft->pickup_disabled) craft->pickup_request = 0;
  if (nearest_human && craft->pickup_request) human_summon(object);
  PlayerItems* items = craft->items;
  if (items && items->slot_counts[kItemSlotHeldGlider] >= 1) {
    // A carried glider is placed at the craft's position anew in each update.
    GameObject* held = items->held[kItemSlotFirst[kItemSlotHeldGlider]];
    if (held && held->frame) zt_matrix_set_position(held->frame, object->frame->pos[0], object->frame->pos[1], object->frame->pos[2]);
  }
  // A negative time means the target does not expire. Otherwise it is dropped once the clock
  // passes it, or earlier if it is no longer live.
  if (craft->target_time < 0.0f || craft->target_time >= game_clock.clock) {
    if (!target_live(craft->target)) craft->target = nullptr;
  } else {
    craft->target = nullptr;
  }
  // Taken before the craft moves, because the collision response needs the frame from before the
  // step.
  if (player_type.previous_frame) ZtMatrixCopy(object->frame, player_type.previous_frame);
  if (!session.net_game || game_settings.net_game_kind == 0) fuel_and_events(craft);
  thrust_control(craft);
  // Measured before the physics, which use it for self-righting, shaking and dust.
  object->speed = length3(craft->velocity);
  // An eighth of the ground model's gravity, so the particles fall slowly.
  particles_update(craft->particle_mask, game_clock.dt * -0.0025546875f);
  // Cleared in each update; player_ground_physics sets it again while the craft still stands on
  // something.
  object->carrier = nullptr;
  int32_t contacts = 0;
  switch (craft->state) {
    case kCraftGround: {
      if (player_ground_physics(craft) == 15) player_ground_drive(craft);
      const float dt = game_clock.dt;
      if (craft->strafe) {
        const float k = std::exp(-0.3f * dt);
        // While strafing the indicator follows the pitch input; otherwise it fades towards level
        // after the changes made by the physics.
        craft->pitch_value = (1.0f - k) * craft->pitch_input + k * craft->pitch_value;
      } else {
        craft->pitch_value *= std::exp(-0.2f * dt);
      }
      object->models = &player_type.tracked;
      break;
    }
    case kCraftFlyingTransform:
      // The contact bits are kept for the check after the move: a single bottom point touching
      // completes the landing.
      contacts = player_ground_physics(craft);
      object->models = &player_type.transforming;
      break;
    case kCraftTakeOff:
      craft->velocity.y += game_clock.dt * -0.0025546875f;
      object->models = &player_type.transforming;
      player_hover_step(craft);
      break;
    case kCraftFlying:
      player_hover_step(craft);
      object->models = &player_type.flying;
      break;
    default:
      break;
  }
  ZtVector* p = pos_of(object);
  world_wrap_position(p);
  if (p->y > kCeiling) p->y = kCeiling;
  // The probe starts above the craft so that the ground is found even when the craft is slightly
  // below it.
  ZtVector probe{p->x, p->y + kProbeLift, p->z};
  ground_probe(&probe);
  const float g = probe.y;
  switch (craft->state) {
    case kCraftFlyingTransform:
      if (contacts != 0 && local_or_single(craft)) player_set_state(object, kCraftGround);
      break;
    case kCraftTakeOff:
      // Flight begins 0.15 above the ground; until then the craft is merely kept from sinking into
      // it.
      if (p->y > g + kFlightFloor) {
        if (local_or_single(craft)) player_set_state(object, kCraftFlying);
      } else if (p->y < g) {
        p->y = g;
      }
      break;
    case kCraftFlying:
      if (p->y < g + kFlightFloor) {
        // The sound needs the craft to be below the ground itself; coming within 0.15 of it only
        // lifts the craft and turns a fifth of the vertical speed back.
        if (p->y < g && session.sound_on) sound_event_play(kSoundScrape, 32, p);
        p->y = g + kFlightFloor;
        craft->velocity.y *= -0.2f;
      }
      break;
    default:
      break;
  }
  matrix_touched(object->frame);
  // The switch above sets the table again in the moving states, so the model returns when the view
  // changes. Hiding must come before the shadow is chosen, so that the shadow goes too.
  if ((session.view_mode == 0 || session.view_mode == 7) && index == session.local_player) object->models = nullptr;
  shadow_for_models(craft);
  if (craft->shake_frames > 0) {
    if (index == session.local_player) hud_shake();
    ZtMatrix* shake = player_type.shake[player_type.shake_counter & 15];
    // The tilt goes into the craft's own frame, and the index wraps after 16 entries.
    if (shake) ZtMatrixTransform(object->frame, shake, kZtCombinePreConcat);
    player_type.shake_counter = (player_type.shake_counter + 1) % 16;
    --craft->shake_frames;
  }
  GameObject* s = obj_find_collision(object, kCollisionMask);
  // During a run, if the search found nothing, the expected hoop and the two end hoops are tested
  // directly.
  if (!s && craft->hoop_direction != 0) {
    s = player_hoop_check(object, hoop_numbered(craft->hoop_index));
    if (!s) s = player_hoop_check(object, hoop_numbered(1));
    if (!s) s = player_hoop_check(object, hoop_numbered(level_hoops.count));
  }
  if (s) {
    if (s->type == kTypePlayer) {
      obj_collision_respond(object, s, player_type.collision_points, 8, player_type.previous_frame);
    } else if (s->type == kTypeVolcano) {
      // Up to 0.2 above the bottom of its box a volcano acts as a solid body; higher up it does 5
      // points of damage instead.
      if (static_cast<Structure*>(s)->box_min.y + 0.2f >= p->y)
        obj_collision_respond(object, s, player_type.collision_points, 8, player_type.previous_frame);
      else
        player_damage(craft, s, 5.0f, nullptr);
      obj_relink_cell(object);
      return;
    } else if ((s->type & kTypeStructures) && !is_exit_hoop(s)) {
      obj_collision_respond(object, s, player_type.collision_points, 8, player_type.previous_frame);
      obj_relink_cell(object);
      return;
    } else if (is_exit_hoop(s)) {
      hoop_run(craft, static_cast<Structure*>(s));
    }
  }
  // Done after the position is final, so that the cell matches it.
  obj_relink_cell(object);
}

// ---------------------------------------------------------------------------
// Message and saved record.

void player_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
                     uint32_t field_mask) {
  PlayerCraft* craft = craft_of(object);
  const int32_t p = craft_index(object) & 7;
  const uint8_t own = static_cast<uint8_t>(1u << p);
  // A destination has one bit per machine. Later tests override earlier ones: normally the craft's
  // own machine is left out, but a fuel report from the host goes only there, and frags,
  // destruction, removal and death go to all.
  uint8_t to = net_destination;
  if (kind == 4) {
    if (session.host) to = own;
  } else {
    to = static_cast<uint8_t>(~own);
  }
  if (kind == 0 && field_mask == 0x10 && session.host) to = own;
  if (kind == 0 && field_mask == 0x40 && session.host) to = 255;
  if (kind == 1 && (argument1 == kCraftDestroyed || argument1 == kCraftRemoved)) to = 255;
  if (kind == 3) to = 255;
  if (field_mask == 0x20) to = session.host ? own : 1;
  ObjMessage m;
  // obj_message_begin takes the destination from this global, so it is set just before and put
  // back to 255 right after.
  net_destination = to;
  obj_message_begin(&m, kNetPlayer, object, kind, state_flags, field_mask);
  net_destination = 255;
  // Bit 0 of the mask stands for all fields. The order of the fields below must stay the same as
  // in player_message_read.
  const bool all = field_mask & 1;
  auto has = [&](uint32_t bit) { return all || (field_mask & bit); };
  if (has(0x2)) obj_message_put8(&m, static_cast<uint32_t>(craft->state));
  if (has(0x4)) {
    obj_message_putf(&m, craft->pitch_value);
    obj_message_putf(&m, craft->turn_value);
  }
  if (has(0x8)) {
    // The velocity here is added as an impulse by the receiver, while the one under 0x80 replaces
    // its velocity.
    obj_message_put32(&m, static_cast<uint32_t>(craft->shake_frames));
    obj_message_putf(&m, craft->velocity.x);
    obj_message_putf(&m, craft->velocity.y);
    obj_message_putf(&m, craft->velocity.z);
    obj_message_putf(&m, craft->health);
  }
  if (has(0x10)) obj_message_putf(&m, craft->items ? craft->items->fuel : 0.0f);
  if (has(0x20)) obj_message_put8(&m, craft->pickup_request);
  if (has(0x40)) {
    obj_message_put8(&m, static_cast<uint8_t>(craft->frags));
    obj_message_put8(&m, static_cast<uint8_t>(craft->team_frags));
  }
  if (has(0x80)) {
    obj_message_putf(&m, craft->velocity.x);
    obj_message_putf(&m, craft->velocity.y);
    obj_message_putf(&m, craft->velocity.z);
  }
  if (has(0x100)) {
    float t = 0.0f;
    // The local craft sends the time since the level began; for another craft the newest time
    // received is passed on.
    if (craft_index(object) == session.local_player)
      t = static_cast<float>(game_clock.clock - level_start_time);
    else if (craft->frames)
      t = craft->frames->times[2];
    obj_message_putf(&m, t);
  }
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received craft message, read and checked.
struct PlayerMessage {
  uint32_t mask;
  int32_t state;
  float pitch_value, turn_value;
  int32_t shake_frames;
  ZtVector impulse;  // a damage report carries its impulse in the velocity
  float health, fuel;
  uint8_t pickup_request;
  int8_t frags, team_frags;
  ZtVector velocity;
  float time;
  ObjTrailer trailer;
};

void player_message_read(ObjReader* r, const PlayerCraft*, int32_t kind, PlayerMessage* m) {
  // Fields not named in the mask are not read from the message; player_message_apply tests the
  // same bits before it uses one.
  const uint32_t mask = m->mask = obj_message_get32(r);
  auto has = [mask](uint32_t bit) { return (mask & 1) || (mask & bit); };
  if (has(0x2)) m->state = static_cast<int32_t>(obj_message_get8(r));
  if (has(0x4)) {
    m->pitch_value = obj_message_getf(r);
    m->turn_value = obj_message_getf(r);
  }
  if (has(0x8)) {
    m->shake_frames = static_cast<int32_t>(obj_message_get32(r));
    m->impulse = obj_message_get_vector(r);
    m->health = obj_message_getf(r);
  }
  if (has(0x10)) m->fuel = obj_message_getf(r);
  if (has(0x20)) m->pickup_request = static_cast<uint8_t>(obj_message_get8(r));
  if (has(0x40)) {
    m->frags = static_cast<int8_t>(obj_message_get8(r));
    m->team_frags = static_cast<int8_t>(obj_message_get8(r));
  }
  if (has(0x80)) m->velocity = obj_message_get_vector(r);
  if (has(0x100)) m->time = obj_message_getf(r);
  // The trailer follows the fields, so it can be read only after exactly those in the mask.
  m->trailer = obj_message_get_trailer(r, kind, false);
}

void player_message_apply(PlayerCraft* craft, const PlayerMessage& m) {
  auto has = [&m](uint32_t bit) { return (m.mask & 1) || (m.mask & bit); };
  if (has(0x2)) craft->state = m.state;
  if (has(0x4)) {
    craft->pitch_value = m.pitch_value;
    craft->turn_value = m.turn_value;
  }
  if (has(0x8)) {
    craft->shake_frames = m.shake_frames;
    craft->velocity.x += m.impulse.x;
    craft->velocity.y += m.impulse.y;
    craft->velocity.z += m.impulse.z;
    craft->health = m.health;
  }
  if (has(0x10) && craft->items) craft->items->fuel = m.fuel;
  if (has(0x20)) craft->pickup_request = m.pickup_request;
  if (has(0x40)) {
    craft->frags = m.frags;
    craft->team_frags = m.team_frags;
  }
  if (has(0x80)) craft->velocity = m.velocity;
  if (PlayerFrames* f = craft->frames) {
    if (has(0x100)) {
      // Shifts the history so that index 2 holds the newest time.
      f->times[0] = f->times[1];
      f->times[1] = f->times[2];
      f->times[2] = m.time;
    }
    if (has(0x200)) player_frames_clear(craft);
  }
  const int32_t index = craft_index(craft);
  // Handled after the fields are stored, so the state change or death works on the received
  // values. On the host, player_set_state also sends the change on to the other machines.
  if (m.trailer.kind == 1)
    player_set_state(craft, static_cast<int32_t>(m.trailer.first));
  else if (m.trailer.kind == 3)
    player_killed(craft);
  else if (m.trailer.kind == 4 && index == session.local_player) {
    tint_kind = 1;
    tint_end_time = static_cast<float>(game_clock.clock + 3.0);
  }
}

}  // namespace

void player_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<PlayerCraft*>(obj_from_index(kTypePlayer, index)),
                      player_message_read, player_message_apply);
}

namespace {

// Objects each item slot holds at most.
constexpr int16_t kSlotCapacity[10] = {2, 2, 1, 5, 1, 2, 2, 5, 2, 2};

void save_matrix(ObjSave* s, ZtMatrix* m) {
  for (float* row : {m->right, m->up, m->at, m->pos})
    for (int32_t i = 0; i < 4; ++i) obj_save_f32(s, &row[i]);
  // Rows read from a file bypass the library, so the matrix flags must be refreshed.
  if (!s->writing) matrix_touched(m);
}

}  // namespace

int32_t player_items_serialize(PlayerItems* items, ZtStream* file, int32_t writing) {
  PlayerItems spare;
  // A craft without an item block still reads or writes the full record, which keeps the file
  // position right for what follows.
  if (!items) items = &spare;
  ObjSave s{file, writing, true};
  obj_save_f32(&s, &items->fuel);
  for (int16_t& a : items->ammunition) obj_save_i16(&s, &a);
  for (int16_t& c : items->slot_counts) obj_save_i16(&s, &c);
  for (GameObject*& h : items->held) obj_save_ref(&s, &h);
  // Counts read from a file are used to index the held objects, so they are limited to what each
  // slot holds.
  if (!writing)
    for (int32_t i = 0; i < 10; ++i) items->slot_counts[i] = std::clamp<int16_t>(items->slot_counts[i], 0, kSlotCapacity[i]);
  return 0;
}

int32_t player_frames_serialize(PlayerFrames* frames, ZtStream* file, int32_t writing) {
  ObjSave s{file, writing, true};
  PlayerFrames spare;
  ZtMatrix spare_matrix{};
  if (!frames) frames = &spare;
  obj_save_i32(&s, &frames->received);
  obj_save_i32(&s, &frames->count);
  // A missing matrix is replaced by a spare for the same reason: the record keeps its length.
  for (ZtMatrix* m : frames->frames) save_matrix(&s, m ? m : &spare_matrix);
  for (float& t : frames->times) obj_save_f32(&s, &t);
  if (!writing) frames->count = std::clamp(frames->count, 0, 3);
  return 0;
}

int32_t player_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  PlayerCraft* c = craft_of(object);
  // The loop has to stop before its handle is overwritten by the one in the file.
  if (!writing && session.sound_on && c->engine_sound >= 0) {
    sound_event_stop(c->engine_sound);
    c->engine_sound = -1;
  }
  // The same sequence of calls serves writing and reading, so the order and the widths define the
  // record's layout.
  obj_links_serialize(object, file, writing);
  player_items_serialize(c->items, file, writing);
  player_frames_serialize(c->frames, file, writing);
  ObjSave s{file, writing, true};
  obj_save_i32(&s, &c->state);
  obj_save_i32(&s, &c->spare);
  obj_save_i32(&s, &c->transform_counter);
  for (float* v : {&c->pitch_value, &c->pitch_input, &c->turn_value, &c->turn_input, &c->track_odometer, &c->thrust,
                   &c->thrust_rate, &c->thrust_limit, &c->top_speed})
    obj_save_f32(&s, v);
  obj_save_i32(&s, &c->selected_weapon);
  obj_save_i32(&s, &c->selected_item);
  for (uint8_t* v : {&c->thrust_held, &c->pickup_request, &c->floating, &c->strafe}) obj_save_u8(&s, v);
  obj_save_i32(&s, &c->level_score);
  obj_save_i32(&s, &c->banked_score);
  obj_save_f32(&s, &c->health);
  obj_save_i32(&s, &c->shake_frames);
  obj_save_i32(&s, &c->respawn_countdown);
  obj_save_vector(&s, &c->velocity);
  obj_save_vector(&s, &c->angular_velocity);
  obj_save_f32(&s, &c->freeze_time);
  obj_save_f32(&s, &c->invulnerable_time);
  obj_save_f32(&s, &c->respawn_time);
  obj_save_ref(&s, &c->target);
  obj_save_f32(&s, &c->target_time);
  obj_save_i8(&s, &c->hoop_index);
  obj_save_i8(&s, &c->hoop_direction);
  obj_save_i32(&s, &c->engine_sound);
  obj_save_i32(&s, &c->exit_flight);
  obj_save_u8(&s, &c->fuel_leak);
  obj_save_u8(&s, &c->pickup_disabled);
  obj_save_i8(&s, &c->frags);
  obj_save_i8(&s, &c->team_frags);
  obj_save_i32(&s, &c->attacker_count);
  if (!writing) {
    // Loaded indices are brought back into range before other code uses them.
    c->selected_weapon = std::clamp(c->selected_weapon, 0, 9);
    c->transform_counter = std::clamp(c->transform_counter, 0, kCraftTransformCounterMax);
    c->selected_item = std::clamp(c->selected_item, 0, 9);
    // Models and shadow are pointers derived from the state, so they are worked out again rather
    // than saved.
    c->models = state_models(c->state, c->models);
    shadow_for_models(c);
    // A handle from the file does not name a running sound. It is dropped before engine_loop,
    // which would otherwise try to stop it, and the loop of the restored state then starts.
    c->engine_sound = -1;
    if (c->state == kCraftGround) engine_loop(c, kEngineGround);
    if (c->state == kCraftFlying) engine_loop(c, kEngineFlight);
  }
  return 0;
}
