// The player craft: the pool of eight records, the type's models and
// materials, the state machine, the render hooks and the geometry sets.
#include "game/objects/player.h"

#include "game/core/camera_modes.h"
#include "game/core/level_load.h"
#include "game/core/object_stub.h"
#include "game/core/objects.h"
#include "game/core/pending_stubs.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/objects/particle_cloud.h"
#include "game/objects/type_frame.h"
#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/texture.h"
#include "zt/core/types.h"
#include "zt/core/vertex.h"

PlayerCraft player_pool[kPlayerCount];
PlayerTypeState player_type;

namespace {

int32_t use_count = 0;
// Each craft's item block and frame history, made with the pool.
PlayerItems item_blocks[kPlayerCount];
PlayerFrames frame_blocks[kPlayerCount];

constexpr int32_t kMessageType = 6;
constexpr int32_t kEngineGround = 14, kEngineFlight = 43;
constexpr int32_t kSoundDestroyed = 20, kSoundLost = 70;
constexpr int32_t kStringCraftLost = 222;

constexpr ZtColor kTeamColours[8] = {{1, 1, 1}, {1, 0, 0},    {0, 1, 0},    {0, 0, 1},
                                     {1, 1, 0}, {0.5f, 0, 0.5f}, {1, 0.5f, 0}, {1, 0, 1}};

// The voice sets: sound ids and sample names.
struct VoiceSet {
  int32_t count;
  int32_t ids[2];
  const char* names[2];
};
constexpr VoiceSet kVoiceSets[3] = {{2, {124, 125}, {"vo_59.sb", "vo_60.sb"}},
                                    {2, {127, 128}, {"vo_62.sb", "vo_63.sb"}},
                                    {1, {126, 0}, {"vo_61.sb", nullptr}}};

PlayerCraft* craft_of(GameObject* object) { return static_cast<PlayerCraft*>(object); }

int32_t craft_index(const GameObject* object) {
  return static_cast<int32_t>(static_cast<const PlayerCraft*>(object) - player_pool);
}

const ZtVector* craft_position(GameObject* object) { return reinterpret_cast<const ZtVector*>(object->frame->pos); }

// The shadow of the model table shown: the flying footprint for the flying
// and transforming models, the tracked one for the tracked model.
void shadow_for_models(PlayerCraft* craft) {
  if (craft->models == &player_type.tracked)
    craft->shadow_model = player_type.tracked_shadow;
  else if (craft->models == &player_type.flying || craft->models == &player_type.transforming)
    craft->shadow_model = player_type.flying_shadow;
  else
    craft->shadow_model = nullptr;
}

// Craft keep no pointer to a shadow about to be freed.
void drop_shadow(ZtClump* shadow) {
  for (PlayerCraft& c : player_pool)
    if (shadow && c.shadow_model == shadow) c.shadow_model = nullptr;
}

void clear_groups() {
  for (auto& group : player_type.groups)
    for (ZtPolygon*& p : group) p = nullptr;
}

ZtPolygon* take_body_material(ZtPolygon* polygon) {
  if (!player_type.body && ZtPolygonGetTag(polygon) == 100) player_type.body = ZtPolygonGetMaterial(polygon);
  return polygon;
}

void load_flying_set() {
  if (!model_table_load(data_stream, &player_type.flying)) return;
  player_type.flying_shadow = model_footprint(player_type.flying.clumps[0]);
  clear_groups();
  player_type.body = nullptr;
  ZtClumpForAllPolygons(player_type.flying.clumps[0], player_polygon_group);
  ZtClumpForAllPolygons(player_type.flying.clumps[0], take_body_material);
  if (!model_table_load(data_stream, &player_type.transforming)) return;
  int32_t total = kCraftTransformFrames * kCraftTransformVertices;
  // A model with fewer vertices than a frame is never posed.
  player_type.transform_ready =
      geometry_section_seek(data_stream, kZtChunkGameBase + 33) &&
      asset_read_vectors(data_stream, player_type.transform, total) &&
      ZtClumpGetVertexCount(player_type.transforming.clumps[0]) >= kCraftTransformVertices;
}

void free_flying_set() {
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
  for (int32_t i = 1; i <= n; ++i) {
    ZtVector v;
    if (!ZtClumpGetVertex(clump, i, &v)) continue;
    v.y -= 0.03f;
    v.z += 0.04f;
    ZtClumpSetVertex(clump, i, &v);
  }
  // The world texture files hold the track texture when the world uses it.
  player_type.tracks = ZtTextureFindInTop("traks");
  player_type.tracked_shadow = model_footprint(clump);
}

void load_voice_set(const VoiceSet& set) {
  if (!session.sound_on || !voices_container_enter(data_stream)) return;
  for (int32_t i = 0; i < set.count; ++i)
    sound_effect_load(set.names[i], set.ids[i], game_settings.effects_volume, 11025, 1, 64, 1);
}

void free_voice_set(const VoiceSet& set) {
  if (!session.sound_on) return;
  for (int32_t i = 0; i < set.count; ++i) sound_unload(set.ids[i]);
}

void load_set(int32_t set, int32_t load) {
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
        player_type.tracks = nullptr;
      }
      break;
    default:
      if (set >= 2 && set <= 4) load ? load_voice_set(kVoiceSets[set - 2]) : free_voice_set(kVoiceSets[set - 2]);
      break;
  }
}

void apply_materials() {
  for (ModelTable* table : {&player_type.flying, &player_type.tracked})
    if (table->clumps[0]) ZtClumpForAllPolygons(table->clumps[0], player_polygon_material);
}

// Stops the old engine loop and starts the loop of a sound at the craft.
void engine_loop(PlayerCraft* craft, int32_t sound) {
  if (!session.sound_on) return;
  if (craft->engine_sound >= 0) sound_event_stop(craft->engine_sound);
  craft->engine_sound = sound_event_play(sound, 5, craft_position(craft));
  if (session.view_mode == 0 || session.view_mode == 7)
    sound_event_set(craft->engine_sound, 2, game_settings.effects_volume / 2);
}

void team_colours(PlayerCraft* craft) {
  ZtColor c{};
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
  if (!view) return 1.0f;
  const float* f = object->frame->at;
  return f[0] * view->at[0] + f[1] * view->at[1] + f[2] * view->at[2];
}

ZtMaterial* make_material(float ambient, float diffuse, float specular) {
  ZtMaterial* m = ZtMaterialCreate();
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
  if (index >= 0 && index < 8) *out = kTeamColours[index];
}

int32_t player_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryPlayer, wanted1, wanted2, load, load_set);
}

void player_type_init() {
  for (ZtMatrix*& m : player_type.shake) {
    m = ZtMatrixCreate();
    ZtMatrixRotate(m, 1.0f, 0.0f, 0.0f, rand_unit() * 4.0f, kZtCombineReplace);
    ZtMatrixRotate(m, 0.0f, 0.0f, 1.0f, rand_unit() * 8.0f, kZtCombinePostConcat);
  }
  player_type.shake_counter = 0;
  constexpr ZtVector kPoints[8] = {{0.085f, 0.05f, 0.1f}, {-0.085f, 0.05f, 0.1f}, {0.085f, 0.05f, -0.1f},
                                   {-0.085f, 0.05f, -0.1f}, {0.0f, 0.05f, 0.1f},   {0.0f, 0.05f, -0.1f},
                                   {0.085f, 0.05f, 0.0f},  {-0.085f, 0.05f, 0.0f}};
  for (int32_t i = 0; i < 8; ++i) player_type.collision_points[i] = kPoints[i];
  player_type.collision_point_count = 8;
  player_type.previous_frame = ZtMatrixCreate();
  player_type.team1 = make_material(0.4f, 0.4f, 0.0f);
  player_type.team2 = make_material(0.4f, 0.4f, 0.0f);
  player_type.dark = make_material(0.0f, 0.0f, 0.6f);
  if (player_type.dark) {
    ZtMaterialSetColor(player_type.dark, 0.0f, 0.0f, 0.0f);
    ZtMaterialSetLightSampling(player_type.dark, kZtLightVertex);
  }
}

void player_type_release() {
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
  craft->thrust_rate = 0.00340625f;
}

void player_handling_flight(PlayerCraft* craft) {
  craft->top_speed = 0.3f;
  craft->thrust_limit = 0.05109375f;
  craft->thrust_rate = 0.0042578125f;
}

void player_frames_clear(PlayerCraft* craft) {
  PlayerFrames* f = craft->frames;
  if (!f) return;
  f->received = 0;
  f->count = 0;
  for (float& t : f->times) t = 0.0f;
}

int32_t player_pre_render(GameObject* object, int32_t) {
  PlayerCraft* craft = craft_of(object);
  bool transforming = object->models == &player_type.transforming;
  if ((object->lod == 0 || object->lod == 1) && transforming) {
    int32_t k = -1;
    if (craft->state == kCraftFlyingTransform) {
      k = craft->transform_counter / 2;
      if (k > 5) k = 5;
    } else if (craft->state == kCraftTakeOff) {
      k = 5 - craft->transform_counter / 2;
      if (k < 0) k = 0;
    }
    if (k >= 0) {
      ++craft->transform_counter;
      ZtClump* model = object->models->clumps[object->lod];
      if (player_type.transform_ready && model && ZtClumpGetVertexCount(model) >= kCraftTransformVertices)
        ZtClumpSetVertexPositions(
            model, 0, reinterpret_cast<const float(*)[3]>(&player_type.transform[k * kCraftTransformVertices]),
            kCraftTransformVertices);
    }
  } else if (session.net_game) {
    team_colours(craft);
  }
  if (craft->state == kCraftGround && player_type.tracks)
    ZtTextureSetFrame(player_type.tracks, static_cast<int32_t>(craft->track_odometer * 4.0f * 5.0f) % 4);
  if (session.view_mode == 6 || facing_camera(object) < 0.0f) particles_render(craft->particle_mask);
  return 1;
}

void player_post_render(GameObject* object) {
  if (session.view_mode != 6 && facing_camera(object) > 0.0f) particles_render(craft_of(object)->particle_mask);
}

void player_pool_init(GameObject* object) {
  if (use_count == 0) player_type_init();
  obj_type_pool_init(object, &use_count,
                     {player_set_mode, player_set_state, player_update, player_reset, player_destroy, player_killed,
                      player_pre_render, player_post_render});
  int32_t index = craft_index(object);
  if (index >= 0 && index < kPlayerCount) {
    PlayerCraft* craft = craft_of(object);
    craft->items = &item_blocks[index];
    craft->frames = &frame_blocks[index];
    for (ZtMatrix*& m : craft->frames->frames) m = ZtMatrixCreate();
  }
}

void player_set_mode(GameObject* object, int32_t mode, int32_t argument) {
  obj_event(object, kObjEventSetMode, mode, argument);
  if (session.net_game && craft_index(object) != session.local_player) return;
  player_set_state(object, argument);
}

void player_set_state(GameObject* object, int32_t s) {
  PlayerCraft* craft = craft_of(object);
  int32_t old = craft->state;
  int32_t index = craft_index(object);
  // 1. The state message: each machine sends its own craft; only the host
  // sends destruction.
  if (session.net_game && (index == session.local_player || session.host) && (s != kCraftDestroyed || session.host)) {
    uint32_t flags = old == kCraftRemoved ? 0x10 : 0;
    uint32_t mask = old == kCraftRemoved ? 0x100 : 0;
    if (s == kCraftGround) mask |= 0x10;
    if (s == kCraftStart) mask |= 0x8;
    player_net_send(object, 1, s, 0, flags, mask);
  }
  // 2. Leaving the old state.
  if (old == kCraftRemoved) {
    if (session.net_game) net_connected_mask = static_cast<uint8_t>(net_connected_mask | (1u << (index & 7)));
    if (session.current_level == 4 || session.current_level == 5) craft->fuel_leak = 1;
    apply_materials();
    player_frames_clear(craft);
  } else if (old == kCraftDestroyed) {
    player_frames_clear(craft);
  } else if (old == kCraftGround) {
    craft->pickup_request = 0;
  }
  // 3, 4. Entering the new one.
  craft->state = s;
  switch (s) {
    case kCraftRemoved:
      if (session.net_game) net_connected_mask = static_cast<uint8_t>(net_connected_mask & ~(1u << (index & 7)));
      cell_unlink_object(object->cell, object);
      if (session.sound_on) {
        if (craft->engine_sound >= 0) sound_event_stop(craft->engine_sound);
        craft->engine_sound = -1;
      }
      break;
    case kCraftGround:
      engine_loop(craft, kEngineGround);
      craft->turn_input = 0.0f;
      craft->pitch_input = 0.0f;
      player_handling_ground(craft);
      object->models = &player_type.tracked;
      break;
    case kCraftFlyingTransform:
      craft->transform_counter = 0;
      player_handling_flight(craft);
      object->models = &player_type.transforming;
      break;
    case kCraftTakeOff:
      craft->transform_counter = 0;
      craft->angular_velocity = {0.0f, 0.0f, 0.0f};
      craft->floating = 0;
      player_handling_ground(craft);
      object->models = &player_type.transforming;
      break;
    case kCraftFlying:
      engine_loop(craft, kEngineFlight);
      player_handling_flight(craft);
      object->models = &player_type.flying;
      break;
    case kCraftDestroyed:
      object->models = nullptr;
      craft->respawn_countdown = 32;
      craft->respawn_time = static_cast<float>(game_clock.clock + 56.0);
      break;
    case kCraftStart:
      object->models = session.current_level >= 18 ? &player_type.flying : &player_type.tracked;
      break;
    default:
      break;
  }
  shadow_for_models(craft);
  obj_state_entered(object, s);
}

// stub: the craft's per-frame update (motion, pick-ups, respawn).
void player_update(GameObject*) {}

void player_reset(GameObject* object) {
  PlayerCraft* craft = craft_of(object);
  // Own fields to their defaults; the lobby's team and colour and the
  // craft's two blocks outlive the level's reset.
  GameObject header = *object;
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
  object->debris = player_type.groups;
  object->kill_pending = 0;
  shadow_for_models(craft);
  craft->spare = 2;
  craft->team = team;
  craft->colour = colour;
  craft->items = items;
  craft->frames = frames;
  craft->health = 100.0f;
  craft->engine_sound = -1;
  if (items) {
    *items = PlayerItems{};
    if (session.net_game) {
      items->ammunition[1] = 40;
      items->ammunition[2] = 40;
    }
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
  if (use_count == 0) player_type_release();
}

void player_killed(GameObject* object) {
  PlayerCraft* craft = craft_of(object);
  if (!obj_killed_begin(object, craft->state)) return;
  if (session.net_game && session.host) player_net_send(object, 3, 0, 0, 0, 0);
  if (session.sound_on) sound_event_play(kSoundDestroyed, 16, craft_position(object));
  object->models = &player_type.flying;
  obj_explode(object, 20);
  if (obj_decides()) player_set_state(object, kCraftDestroyed);
  int32_t index = craft_index(object);
  if (index == session.local_player) {
    if (session.view_mode == 0 || session.view_mode == 7) view_set_mode(1);
    player_drop_items(index);
    if (!session.net_game) {
      sound_stop_all();
      net_message_line_show(session.local_player, language_string(kStringCraftLost), 500000.0f, kSoundLost);
    }
  }
}

// stub: the craft's messages come with its update.
void player_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the craft's messages come with its update.
void player_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the craft's own fields come with its update.
int32_t player_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}

void player_reset_handling(GameObject* object) {
  PlayerCraft* craft = craft_of(object);
  object->speed = 0.07f;
  craft->turn_value = 0.0f;
  craft->pitch_value = 0.5f;
}

bool player_speed_boosted(GameObject* object) {
  PlayerCraft* craft = craft_of(object);
  bool flight = craft->state == kCraftFlyingTransform || craft->state == kCraftFlying;
  return craft->top_speed > (flight ? 0.375f : 0.1f);
}
