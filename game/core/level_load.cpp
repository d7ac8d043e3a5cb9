// Level loading, the world, the model-set walk and the level start.

#include "game/core/level_load.h"
#include "game/core/object_type.h"
#include "game/core/overlay.h"
#include "game/core/shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/core/camera_modes.h"
#include "game/core/data_files.h"
#include "game/core/display.h"
#include "game/core/game_input.h"
#include "game/core/hud.h"
#include "game/core/level_file.h"
#include "game/core/level_place.h"
#include "game/core/loading_screen.h"
#include "game/core/objects.h"
#include "game/core/palette.h"
#include "game/core/game_frame.h"
#include "game/core/proctex.h"
#include "game/core/sound.h"
#include "game/net/ipx.h"
#include "game/core/random.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/terrain.h"
#include "game/core/world.h"
#include "game/objects/collectable_record.h"
#include "game/objects/human_record.h"
#include "game/objects/player_record.h"
#include "platform/platform.h"
#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/error.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/scene.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"
#include "zt/dos/colour.h"

// Each row holds the two words of model-set bits the level needs and the first level of its world.
// Levels with the same third number share a world: levels 3, 4 and 5 all carry 3, so level_load
// keeps the textures when moving between them. Rows are indexed by level number, so their order
// matters.
const LevelTableEntry level_table[kLevelCount] = {
    {0x3840CF91, 0x00040009, 0},  {0x3944CF99, 0x00000009, 0},  {0x3D44DF99, 0x02040009, 0},
    {0x3A08CFB2, 0x00000011, 3},  {0x3A08CFB2, 0x00000011, 3},  {0xBA28DFB2, 0x04000011, 3},
    {0x390CCFD4, 0x01300023, 6},  {0x390CCFD4, 0x01300023, 6},  {0x390CDFD4, 0x09300023, 6},
    {0x3C04DF90, 0x0000D045, 9},  {0x3C04DF90, 0x0000D045, 9},  {0x3D04DF90, 0x1000D045, 9},
    {0x3805EF90, 0x00031081, 12}, {0x3805EF90, 0x00031081, 12}, {0x3C05FF90, 0x20031281, 12},
    {0x3C10DF90, 0x00C00F01, 15}, {0x3C10DF90, 0x40C00F01, 15}, {0x3C10DF90, 0x40C00F01, 15},
    {0x3C80DF90, 0x00480001, 18},
};

// Bits of the model sets now in memory, [0] for word 1 and [1] for word 2. geometry_sets_step
// changes them in phase 1 only; the counting pass must leave them alone, or the loading pass would
// find nothing to do.
uint32_t geometry_loaded[2] = {0, 0};
StandardColours standard_colours;
// -1 means that no world exists. level_load then creates one, and level_release returns to this
// value.
int32_t loaded_level = -1;
int32_t load_work_units = 0;
int32_t load_bar_total = 0;
uint8_t free_save_flag = 0;
ZtTexture* hangar_texture = nullptr;
ZtScene* game_scene = nullptr;
ZtLight* world_light = nullptr;
ZtMaterial* terrain_material = nullptr;
uint8_t* world_shade_tables[2] = {nullptr, nullptr};
// The library's own table pointers, kept by world_create so that world_destroy can put them back.
uint8_t* world_library_shade_tables[2] = {nullptr, nullptr};
float water_wave_table[64];
int32_t surplus_humans = 0;
// 0.0 counts as not stamped yet: level_start writes the time only then.
float level_start_time = 0.0f;
ZtStream* data_stream = nullptr;

namespace {

constexpr char kGeometryFile[] = "GEOMETRY.ZTB";

// The world textures' file for the display depth.
const char* world_texture_file() { return screen_info.depth == 8 ? "TEXTURE8.ZTB" : "TEXTURE6.ZTB"; }

uint8_t* shade_blocks[2] = {nullptr, nullptr};  // the heap blocks behind world_shade_tables
CellShadowLists* shadow_block = nullptr;

// In these lists an entry gives the word (1 or 2), the bit in that word and, where present, the
// work units of the set. An entry's position is the index passed to load_set. For types with
// markers it must also match the order of the sections in the geometry file, because one section
// is searched for per entry.
constexpr GeometrySet kWorkerSets[] = {{1, 0x1}, {1, 0x2}, {2, 0x100000}, {2, 0x4000}, {2, 0x10000}, {2, 0x400000}};
constexpr GeometrySet kStructureSets[] = {{1, 0x4, 1},     {1, 0x4000000, 1}, {1, 0x8, 1},   {1, 0x10, 9},
                                          {2, 0x8, 10},    {2, 0x40000, 2},   {2, 0x10, 10}, {2, 0x20, 6},
                                          {2, 0x40, 5},    {2, 0x80, 6},      {2, 0x100, 5}, {2, 0x200, 7},
                                          {2, 0x80000, 10}};
constexpr GeometrySet kProjectileSets[] = {{1, 0x80, 3}, {1, 0x100},  {1, 0x200},       {1, 0x400},
                                           {1, 0x800, 9}, {1, 0x1000}, {1, 0x20000000, 3}};
constexpr GeometrySet kCollectableSets[] = {{1, 0x4000, 5}};
constexpr GeometrySet kHumanSets[] = {{1, 0x8000, 2}, {1, 0x10000}, {1, 0x40000}, {1, 0x100000}};
constexpr GeometrySet kLizardSets[] = {{1, 0x80000}};
constexpr GeometrySet kPlayerSets[] = {{1, 0x8000000}, {1, 0x10000000}, {1, 0x20}, {1, 0x40}, {1, 0x2000}};
constexpr GeometrySet kRaftSets[] = {{1, 0x200000}};
constexpr GeometrySet kSoldierSets[] = {{1, 0x400000}, {1, 0x2000000}, {2, 0x200000}, {2, 0x8000},
                                        {2, 0x20000},  {2, 0x800000},  {1, 0x800000}};
constexpr GeometrySet kSpiderSets[] = {{1, 0x1000000}};
constexpr GeometrySet kFactoryShipSets[] = {{2, 0x1}};
constexpr GeometrySet kWaterfallSets[] = {{1, 0x80000000}};
constexpr GeometrySet kLightningSets[] = {{2, 0x2}};
constexpr GeometrySet kVehicleSets[] = {{2, 0x4}};
constexpr GeometrySet kMammothSets[] = {{2, 0x400}};
constexpr GeometrySet kYetiSets[] = {{2, 0x800}};
constexpr GeometrySet kScorpionSets[] = {{2, 0x1000}};
constexpr GeometrySet kTriceratopsSets[] = {{2, 0x1000000}};
constexpr GeometrySet kBossSets[] = {{2, 0x2000000}, {2, 0x4000000}, {2, 0x8000000},
                                     {2, 0x10000000}, {2, 0x20000000}, {2, 0x40000000}};

// The count comes from the array's own size, so a set added to a list needs no second edit. A
// false marker means that the file has no section to look for, as for the waterfall and lightning
// sets.
template <size_t N>
constexpr GeometryTypeSets sets_of(const GeometrySet (&s)[N], bool marker = true) {
  return {s, static_cast<int32_t>(N), marker};
}

}  // namespace

// Indexed directly by object type in geometry_sets_step, so the rows must stay in the order of the
// type numbers.
const GeometryTypeSets geometry_type_sets[kGeometryTypeCount] = {
    sets_of(kWorkerSets),      sets_of(kStructureSets),   sets_of(kProjectileSets),     sets_of(kCollectableSets),
    sets_of(kHumanSets),       sets_of(kLizardSets),      sets_of(kPlayerSets),         sets_of(kRaftSets),
    sets_of(kSoldierSets),     sets_of(kSpiderSets),      sets_of(kFactoryShipSets),    sets_of(kWaterfallSets, false),
    sets_of(kLightningSets, false), sets_of(kVehicleSets), sets_of(kMammothSets),       sets_of(kYetiSets),
    sets_of(kScorpionSets),    sets_of(kTriceratopsSets), sets_of(kBossSets),
};

// Stream position just past the current set's section, or -1 when it is unknown. It is set anew
// for each set that has a marker.
int64_t geometry_section_end = -1;

// Gives -1 when there is no stream, or when a stream not held in memory has no file, so that
// callers can tell "unknown" from position 0.
int64_t geometry_stream_tell(ZtStream* stream) {
  if (!stream) return -1;
  if (stream->kind == ZT_STREAM_MEMORY) return stream->position;
  return stream->file ? static_cast<int64_t>(std::ftell(stream->file)) : -1;
}

// Brings one object type's sets from the loaded state to the wanted state. Phase 0 only reports
// the units that loading would take; phase 1 calls load_set with 1 to load or 0 to free, and
// updates the bits. Going from level 0 to level 1, word 1 gains bit 0x8, so that structure set is
// loaded, while word 2 loses 0x40000, so that one is freed.
int32_t geometry_sets_step(int32_t type, uint32_t wanted1, uint32_t wanted2, int32_t phase,
                           void (*load_set)(int32_t set, int32_t load)) {
  if (type < 0 || type >= kGeometryTypeCount) return 1;
  const GeometryTypeSets& t = geometry_type_sets[type];
  for (int32_t i = 0; i < t.count; ++i) {
    const GeometrySet& set = t.sets[i];
    // The marker is looked up before the test for a change, even for a set that stays as it is or
    // is freed. Each lookup consumes one section; skipping one would hand the next set the wrong
    // models.
    if (phase == 1 && t.marker) {
      geometry_section_end = -1;
      if (data_stream && ZtChunkFind(data_stream, kZtChunkGameBase + 32)) {
        uint32_t length = static_cast<uint32_t>(ZtStreamReadInt(data_stream));
        int64_t at = geometry_stream_tell(data_stream);
        if (at >= 0) geometry_section_end = at + length;
      } else if (data_stream) {
        data_file_fault(kGeometryFile, "holds fewer model sets than the game's object types have");
      }
    }
    uint32_t wanted = (set.word == 1 ? wanted1 : wanted2) & set.bit;
    uint32_t& loaded = geometry_loaded[set.word - 1];
    // Both sides are masked to the same bit, so equal values mean that the set is already in the
    // wanted state.
    if (wanted == (loaded & set.bit)) continue;
    if (wanted) {
      int32_t units = set.units;
      if (phase == 1) {
        // A loader may report units itself as each of its models comes in;
        // what it has not reported is counted once the set is loaded.
        const int32_t before = load_work_units;
        if (load_set) load_set(i, 1);
        loaded |= set.bit;
        // Takes off what the loader reported during the call. If a set of 9 units reported 4
        // itself, 5 are left to add, which keeps this pass in step with the total counted in phase
        // 0; if it reported 9 or more, nothing is added.
        units -= load_work_units - before;
      }
      if (units > 0) load_progress(units, phase);
    } else if (phase == 1) {
      if (load_set) load_set(i, 0);
      loaded &= ~set.bit;
    }
  }
  return 1;
}

// Runs the geometry_load of each object type over both words. With nothing to change it returns at
// once, so the file is not opened and no units are counted. The loaders read from the global
// data_stream, which is open only during phase 1 and null again afterwards.
int32_t geometry_sets_load(const uint32_t wanted[2], int32_t phase) {
  if (wanted[0] == geometry_loaded[0] && wanted[1] == geometry_loaded[1]) return 1;
  if (phase == 1) data_stream = data_file_open(kGeometryFile);
  for (const ObjectType* row : obj_types().geometry) row->geometry_load(wanted[0], wanted[1], phase);
  if (phase == 1) {
    if (data_stream) ZtStreamClose(data_stream, nullptr);
    data_stream = nullptr;
  }
  return 1;
}

// Wanting no bits at all makes the phase 1 walk free each set that is still loaded.
int32_t geometry_sets_free() {
  const uint32_t none[2] = {0, 0};
  return geometry_sets_load(none, 1);
}

// Level 7 gives world 3 here (7 / 3 + 1) and stage 2 below (7 % 3 + 1).
int32_t level_world_number(int32_t level) { return level / 3 + 1; }
int32_t level_stage_number(int32_t level) { return level % 3 + 1; }
int32_t language_available(int32_t n) { return n == 1 ? 1 : 0; }

// The parameter record has its own order (rate, pan, volume, loop count, format), which differs
// from the order of the arguments. With sound off nothing is loaded and the result is 0.
int32_t sound_effect_load(const char* name, int32_t id, int32_t volume, int32_t rate, int32_t format, int32_t pan,
                          int32_t loop_count) {
  if (!session.sound_on) return 0;
  int32_t result = sound_load(name, id);
  const int32_t record[5] = {rate, pan, volume, loop_count, format};
  sound_set_param(9, id, record);
  return result;
}

void palette_fade_run() { palette_fade_run_clock(frame_time_update); }

// Adds the textures of one world to the current dictionary, reading from data_stream, which the
// caller opens and closes. The result is 0 only when the stream or the world's section is missing;
// a section that breaks off early keeps the textures read so far and still gives 1.
int32_t texture_dictionary_load(int32_t first_level) {
  ZtStream* s = data_stream;
  // Without the world's section nothing is added; the caller says so.
  if (!s || !ZtChunkFind(s, kZtChunkGameBase + static_cast<uint32_t>(first_level))) return 0;
  ZtStreamReadInt(s);
  int32_t count = ZtStreamReadInt(s);
  for (int32_t i = 0; i < count; ++i) {
    if (!ZtChunkFind(s, kZtChunkGameBase + 999)) break;
    ZtStreamReadInt(s);
    int32_t n = ZtStreamReadInt(s);
    // A name is at most 64 bytes with its NUL; a longer one is cut, and its
    // remaining bytes are still stepped over so the next search starts
    // after the name.
    char name[64] = {};
    if (n < 0) break;
    // A name of 70 bytes has 64 read and 6 skipped. The forced NUL below then ends the text even
    // when all 64 bytes were characters.
    int32_t take = n < 64 ? n : 64;
    if (take > 0 && !ZtStreamRead(s, name, take)) break;
    if (n > take && !ZtStreamSkip(s, static_cast<uint32_t>(n - take))) break;
    name[63] = 0;
    if (!ZtChunkFind(s, kZtChunkTexture)) break;
    ZtTexture* t = nullptr;
    // A texture that cannot be read costs only its own entry; the loop goes on with the next name.
    if (!ZtChunkRead(s, kZtChunkTexture, &t, kZtChunkNewTextures) || !t) continue;
    // A texture the dictionary did not take has no other owner here, so it is destroyed.
    if (!ZtTextureDictAdd(name, t)) ZtTextureDestroy(t);
  }
  return 1;
}

// Looks a texture up without letting a miss show as a library error. An error pending before the
// call is set aside first and put back at the end, so it is not lost either.
ZtTexture* texture_find_or_load(const char* name) {
  const int32_t before = ZtErrorGetAndClear();
  ZtTexture* t = ZtTextureFindOrLoad(name);
  if (!t) ZtErrorGetAndClear();
  if (before) ZtErrorRestore(before);
  return t;
}

// At depth 8 the 108 entries 138 to 245 have their reserve setting at 0 while the colours are
// matched and at 1 afterwards, with a rebuild after each change. The matching has to stay between
// the two loops. At other depths the palette is left alone and only the matching runs.
int32_t palette_standard_indices() {
  bool eight = screen_info.depth == 8;
  if (eight) {
    for (int32_t i = 138; i <= 245; ++i) display_palette_reserve(i, 0);
    display_palette_rebuild();
  }
  // Runs parallel to kColours: entry 9, red_orange, takes the index found for {1, 0.25, 0}. An
  // insertion in one list needs the same place in the other.
  uint16_t* out[13] = {&standard_colours.magenta, &standard_colours.white,      &standard_colours.grey,
                      &standard_colours.dark_grey, &standard_colours.black,    &standard_colours.green,
                      &standard_colours.yellow,  &standard_colours.red,        &standard_colours.blue,
                      &standard_colours.red_orange, &standard_colours.cyan,    &standard_colours.purple,
                      &standard_colours.orange};
  static const float kColours[13][3] = {{1, 0, 1},     {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.25f},
                                        {0, 0, 0},     {0, 1, 0}, {1, 1, 0},          {1, 0, 0},
                                        {0, 0, 1},     {1, 0.25f, 0}, {0, 1, 1},      {0.5f, 0, 0.5f},
                                        {1, 0.5f, 0}};
  for (int32_t i = 0; i < 13; ++i)
    *out[i] = static_cast<uint16_t>(palette_nearest_index(kColours[i][0], kColours[i][1], kColours[i][2]));
  if (eight) {
    for (int32_t i = 138; i <= 245; ++i) display_palette_reserve(i, 1);
    display_palette_rebuild();
  }
  return 1;
}

// Fills in each node's y from the ground below it. The probe starts at height 4.0 on a wrapped
// copy, so the node's own x and z stay as the file gave them. It needs the level's terrain loaded
// and its description parsed.
int32_t city_node_heights() {
  for (City& city : level_cities)
    for (int32_t n = 0; n < city.node_count; ++n) {
      ZtVector p{city.nodes[n].x, 4.0f, city.nodes[n].z};
      world_wrap_position(&p);
      ground_probe(&p);
      city.nodes[n].y = p.y;
    }
  return 1;
}

namespace {

PlayerCraft* local_craft() {
  return static_cast<PlayerCraft*>(obj_from_index(kTypePlayer, session.local_player));
}

// Sets up one human from the pool; an index without an object is ignored. A null home leaves the
// human's present home untouched. A net client fills in the fields but does not set the mode. The
// network is polled after each human, as a level may hand out many.
void human_hand_out(int32_t index, uint8_t kind, Tribe* tribe, GameObject* home, int32_t mode, int32_t argument) {
  GameObject* o = obj_from_index(kTypeHuman, index);
  if (!o) return;
  Human* h = static_cast<Human*>(o);
  h->kind = kind;
  h->tribe = tribe;
  h->timer = 0.0f;
  if (home) h->home = home;
  if (!level_net_client() && o->handlers.set_mode) o->handlers.set_mode(o, mode, argument);
  level_net_poll();
}

}  // namespace

// Hands the pool's humans to the tribes in consecutive slots: a first tribe with 3 humans of kind
// 0 and 2 of kind 1 gets slots 0 to 2 and 3 to 4, and the next tribe starts at 5. Some are then
// strengthened or concealed by random draw. In a net game of kind 1 all this is left out and only
// the camera is reset.
int32_t cities_populate() {
  if (!(level_net_game() && level_net_kind() == 1)) {
    int32_t next = 0;
    for (int32_t t = 0; t < level_params.tribe_count && t < kTribeMax; ++t) {
      Tribe& tribe = level_tribes[t];
      // The beacon keeps its x and z and is set down on the ground found from height 4.0.
      if (GameObject* b = tribe.beacon; b && b->frame) {
        ZtVector p;
        zt_matrix_get_position(b->frame, &p);
        p.y = 4.0f;
        ground_probe(&p);
        zt_matrix_set_position(b->frame, p.x, p.y, p.z);
      }
      for (int32_t k = 0; k < 2; ++k)
        for (int32_t i = 0; i < tribe.humans[k] && next < kHumanPoolSize; ++i)
          human_hand_out(next++, static_cast<uint8_t>(k), &tribe, nullptr, k, 2);
    }
    // Only the humans handed out can be drawn.
    int32_t drawn_from = next < level_params.total_humans ? next : level_params.total_humans;
    // Draws may repeat, so a human picked twice ends with nine times its strength.
    // follower_capacity rises only for kind 0 and stops at 4. The test of drawn_from also keeps
    // the remainder from dividing by zero when no human was handed out.
    for (int32_t s = 0; s < surplus_humans && drawn_from > 0; ++s) {
      Human* h = static_cast<Human*>(obj_from_index(kTypeHuman, random_next() % drawn_from));
      if (!h) continue;
      h->strong = 1;
      h->strength *= 3;
      if (h->kind == 0 && h->follower_capacity < 4) ++h->follower_capacity;
      if (level_net_game() && session.host) obj_send(h, 0, 0, 0, 0, 0x400);
    }
    // The laboratory's human takes the slot after the tribes' last one. drawn_from was fixed
    // before that, so this human is never drawn for strengthening or concealing.
    if (level_params.laboratory && next < kHumanPoolSize) {
      human_hand_out(next, 1, nullptr, level_params.laboratory, 8, 10);
      ++next;
    }
    // Picks a human not yet in state 10, moves it near the middle of the base and puts it in state
    // 10, which keeps later draws from choosing it again.
    for (int32_t c = 0; c < level_params.concealed_humans && drawn_from > 0; ++c) {
      Human* h = nullptr;
      // A search that could run forever stops once every human is concealed.
      for (int32_t tries = 0; tries < 64 * kHumanPoolSize; ++tries) {
        Human* candidate = static_cast<Human*>(obj_from_index(kTypeHuman, random_next() % drawn_from));
        if (candidate && obj_state(candidate) != 10) {
          h = candidate;
          break;
        }
      }
      if (!h) break;
      ZtVector p{(level_params.base_x0 + level_params.base_x1) / 2.0f, 0.0f,
                 (level_params.base_z0 + level_params.base_z1) / 2.0f};
      // The scatter distance is a quarter of the base's x extent: for x from 10 to 30 the centre
      // is 20 and the distance 5. The z extent affects only the centre.
      world_scatter_position(&p, (level_params.base_x1 - level_params.base_x0) / 4.0f);
      p.y += 1.0f;
      ground_probe(&p);
      if (h->frame) zt_matrix_set_position(h->frame, p.x, p.y, p.z);
      if (h->handlers.set_state) h->handlers.set_state(h, 10);
    }
  }
  chase_camera_reset(local_craft());
  return 1;
}

// Waterfalls are returned to state 0 first, while terrain and models still exist; both callers
// free the model sets only after this call.
int32_t level_objects_release() {
  for (int32_t i = 0; i < kWaterfallPoolSize; ++i) {
    GameObject* w = obj_from_index(kTypeWaterfall, i);
    if (w && obj_state(w) != 0 && w->handlers.set_state) w->handlers.set_state(w, 0);
  }
  level_secret_areas_free();
  backdrop_free();
  terrain_free();
  return 1;
}

// Builds what lasts across levels: scene, light, shade tables, shadow lists, terrain material and
// object pools. The result is 0 when the scene or the light cannot be made; the steps after that
// point are then not run, and game_scene is null.
int32_t world_create() {
  if (screen_info.camera) ZtCameraSetNearClip(screen_info.camera, 0.015f);
  chase_camera_create();
  game_scene = ZtSceneCreate();
  if (!game_scene) return 0;
  ZtSceneSetDepthCue(game_scene, 1);
  world_light = ZtLightCreate(kZtLightDirectional, 0.5f, -1.0f, 0.5f, 1.0f);
  if (!world_light) {
    ZtSceneDestroy(game_scene);
    game_scene = nullptr;
    return 0;
  }
  ZtSceneAddLight(game_scene, world_light);
  world_library_shade_tables[0] = zt_lit_texture_table;
  world_library_shade_tables[1] = zt_shade_table;
  const size_t sizes[2] = {static_cast<size_t>(kZtLitTableBlockBytes), static_cast<size_t>(kZtShadeTableBlockBytes)};
  for (int32_t i = 0; i < 2; ++i) {
    shade_blocks[i] = static_cast<uint8_t*>(std::calloc(1, sizes[i]));
    uintptr_t p = reinterpret_cast<uintptr_t>(shade_blocks[i]);
    // Rounds the block's address up to a multiple of 256: 0x1234 becomes 0x1300. Up to 255 bytes
    // at the front go unused, so the block size has to allow for them. Only the pointer in
    // shade_blocks may be given to free.
    world_shade_tables[i] =
        shade_blocks[i] ? reinterpret_cast<uint8_t*>((p + 255) & ~static_cast<uintptr_t>(255)) : nullptr;
  }
  terrain_slots_clear();
  // One full cosine wave over the 64 entries (0.015625 is 1/64): 0.1 at entry 0, about 0 at 16 and
  // -0.1 at 32.
  for (int32_t i = 0; i < 64; ++i)
    water_wave_table[i] = static_cast<float>(0.1 * std::cos(2.0 * 3.14159265358979323846 * 0.015625 * i));
  // One list for each cell of the 64 by 64 grid. Rows are 64 apart in this block but kGridStride
  // apart in world_grid, so the two indexes must not be mixed. If the allocation fails, the cells
  // hold null.
  shadow_block = static_cast<CellShadowLists*>(std::calloc(4096, sizeof(CellShadowLists)));
  for (int32_t r = 0; r < 64; ++r)
    for (int32_t c = 0; c < 64; ++c)
      world_grid[r * kGridStride + c].shadow = shadow_block ? &shadow_block[r * 64 + c] : nullptr;
  terrain_material = ZtMaterialCreate();
  obj_pools_init_all();
  // The camera follows the local player; the camera and HUD options and the
  // radar zoom start again with each world.
  view_player = session.local_player;
  view_camera_option = 0;
  radar_zoom = kRadarZoomMin;
  hud_option = 1;
  hook_list_reset();
  return 1;
}

void world_destroy() {
  obj_pools_destroy_all();
  if (terrain_material) ZtMaterialDestroy(terrain_material);
  terrain_material = nullptr;
  // The cells let go of their lists before the block behind them is freed.
  for (int32_t r = 0; r < 64; ++r)
    for (int32_t c = 0; c < 64; ++c) world_grid[r * kGridStride + c].shadow = nullptr;
  std::free(shadow_block);
  shadow_block = nullptr;
  // The library gets its own tables back before the world's blocks are freed, so these two globals
  // cannot be left pointing into freed memory.
  zt_lit_texture_table = world_library_shade_tables[0];
  zt_shade_table = world_library_shade_tables[1];
  for (int32_t i = 0; i < 2; ++i) {
    std::free(shade_blocks[i]);
    shade_blocks[i] = nullptr;
    world_shade_tables[i] = nullptr;
    world_library_shade_tables[i] = nullptr;
  }
  if (game_scene) ZtSceneDestroy(game_scene);
  game_scene = nullptr;
  world_light = nullptr;
  chase_camera_free();
}

// Called twice per load: phase 0 only counts, phase 1 does the work, and both must take the same
// branches for the bar to come out right. Terrain is loaded even when the level is unchanged (16
// units); backdrop and music belong to a change of level. It relies on loaded_level still naming
// the old level.
int32_t level_media_load(int32_t level, int32_t phase) {
  session.current_level = level;
  bool other = level != loaded_level;
  // After a change of world level_objects_release has already called both of these, so they run a
  // second time here and must accept that.
  if (phase == 1 && other && loaded_level != -1) {
    backdrop_free();
    terrain_free();
  }
  if (phase == 1) terrain_load(level);
  load_progress(16, phase);
  if (other) {
    if (phase == 1) backdrop_build();
    load_progress(1, phase);
  } else if (phase == 1 && backdrop_screen_height != screen_info.height) {
    // The same level at a new screen height needs only its backdrop rebuilt; this is not counted
    // as work.
    backdrop_build();
  }
  if (session.sound_on && other) {
    // Sound 135 is the music that level_load starts; the old piece goes before the new one is
    // read.
    if (phase == 1 && loaded_level != -1) sound_unload(135);
    soundbank_load_music(level, phase);
  }
  return 1;
}

namespace {

// The carried items' lists inside PlayerItems::held, by item kind.
constexpr int32_t kHeldStart[10] = {0, 2, 4, 5, 10, 11, 13, 15, 20, 22};
// Each list starts where the one before it ends (0 + 2 = 2, 2 + 2 = 4, 4 + 1 = 5), up to 24
// entries in all. Changing one room shifts the starts after it.
constexpr int32_t kHeldRoom[10] = {2, 2, 1, 5, 1, 2, 2, 5, 2, 2};

// Prepares the saved item record for the new level. It runs after the pools were reset, so each
// carried collectable gets its kind bit again and is put in state 5. Kinds 2 and 3 are not
// carried: their counts become 0 and they are missing from kKinds.
void carry_items(int32_t level, PlayerItems* copy) {
  copy->slot_counts[2] = 0;
  copy->slot_counts[3] = 0;
  static const int32_t kKinds[8] = {0, 1, 4, 5, 6, 7, 8, 9};
  static const uint32_t kBits[8] = {0x10000, 0x20000, 0x200000, 0x100000, 0x400000, 0x4000000, 0x80000, 0x800000};
  for (int32_t i = 0; i < 8; ++i) {
    int32_t kind = kKinds[i];
    // On levels 15 to 17 items of kind 9 are dropped before their count is read; give_specials
    // then fills that list afresh on 16 and 17.
    if (kind == 9 && level >= 15 && level <= 17) copy->slot_counts[9] = 0;
    int32_t count = copy->slot_counts[kind];
    for (int32_t e = 0; e < count && e < kHeldRoom[kind]; ++e) {
      GameObject* o = copy->held[kHeldStart[kind] + e];
      if (!o || o->type != kTypeCollectable) continue;
      static_cast<Collectable*>(o)->kind = kBits[i];
      if (o->handlers.set_state) o->handlers.set_state(o, 5);
    }
  }
}

// Level 16 gets the first special and level 17 both, which just fills the two places of kind 9's
// list. Places are written from the start of the list, so slot_counts[9] should be 0 on entry.
// When no collectable is available, the place becomes null and is not counted.
void give_specials(int32_t level, PlayerItems* items) {
  int32_t n = level == 16 ? 1 : (level == 17 ? 2 : 0);
  static const uint32_t kKinds[2] = {0x1000000, 0x2000000};
  for (int32_t i = 0; i < n; ++i) {
    GameObject* o = obj_take(kTypeCollectable, 0, kCollectablePoolSize);
    items->held[kHeldStart[9] + i] = o;
    if (!o) continue;
    static_cast<Collectable*>(o)->kind = kKinds[i];
    if (o->handlers.set_state) o->handlers.set_state(o, 5);
    ++items->slot_counts[9];
  }
}

}  // namespace

// Brings in a level in two walks over the same steps: one counts the work, which decides on the
// loading screen, the other does it. Objects are then reset and the description read, but only for
// another level or with LEVEL_LOAD_RESET. An out-of-range level is moved to the nearest valid one.
// The result is the next program state.
int32_t level_load(int32_t level, int32_t flags) {
  if (level < 0) level = 0;
  if (level >= kLevelCount) level = kLevelCount - 1;
  const LevelTableEntry& row = level_table[level];
  int32_t first = row.first_level;
  PlayerCraft* craft = local_craft();
  static PlayerCraft craft_copy;
  static PlayerItems items_copy;
  float frame_copy[16] = {};
  bool have_copy = false;

  // 1.
  if (loaded_level == -1) {
    world_create();
    if (session.sound_on) soundbank_load_effects();
  } else if (craft) {
    // Copied by value, because the pool reset further down overwrites the craft that these
    // pointers lead to.
    craft_copy = *craft;
    if (craft->items) items_copy = *craft->items;
    if (craft->frame) ZtMatrixGetElements(craft->frame, frame_copy);
    have_copy = true;
  }
  // 2.
  if (level_net_game()) ipx_poll();
  bool eight = screen_info.depth == 8;
  // 3.
  if (eight && flags != LEVEL_LOAD_SCREEN) palette_load_world(first);
  // 4.
  bool same_world = loaded_level != -1 && level_table[loaded_level].first_level == first;
  // Going from level 3 to 5 stays in one world and changes only the lighting. Going from 2 to 3
  // releases the old world's objects, models and textures first. On the very first load there is
  // nothing to release, but the textures are still read.
  if (same_world) {
    world_lighting_set(level, 0);
  } else {
    if (loaded_level != -1) {
      level_objects_release();
      geometry_sets_free();
      overlay_release();
      // Takes off the old world's dictionary so that the push below leaves one per loaded world;
      // level_release pops the last.
      ZtTextureDictPop();
    }
    ZtTextureDictPush();
    world_lighting_set(level, 1);
    palette_standard_indices();
    data_stream = data_file_open(world_texture_file());
    if (data_stream && !texture_dictionary_load(first))
      data_file_fault(world_texture_file(), "holds no textures for world %d", level_world_number(first));
    if (data_stream) ZtStreamClose(data_stream, nullptr);
    data_stream = nullptr;
  }
  // 5. The sound manager keeps the one record of the loaded voices'
  // language: whatever freed them (the game screen's leave) cleared it.
  if (session.sound_on && language_current() != sound_voices_language) {
    // 0 means that no voices are loaded, so there is nothing to free.
    if (sound_voices_language != 0) soundbank_free_voices();
    soundbank_load_voices();
  }
  // 6. A missing hangar texture is no error of the load's.
  hangar_texture = texture_find_or_load(kHangarTextureName);
  // 7. Counting.
  const uint32_t wanted[2] = {row.geometry1, row.geometry2};
  load_work_units = 0;
  load_bar_total = 0;
  overlay_update(0);
  geometry_sets_load(wanted, 0);
  level_media_load(level, 0);
  // 8.
  bool screen = load_work_units >= LOAD_SCREEN_MIN_UNITS || (flags & LEVEL_LOAD_SCREEN);
  if (screen) {
    load_bar_total = load_work_units;
    if (eight) {
      palette_fade_to_colour(3.0f, 0.0f, 0.0f, 0.0f);
      palette_fade_run();
    }
    load_screen_show(level);
  }
  // 9. Loading.
  load_work_units = 0;
  // The network is polled between the long steps, so it is not left unattended for the whole load.
  if (level_net_game()) ipx_poll();
  overlay_update(1);
  if (level_net_game()) ipx_poll();
  geometry_sets_load(wanted, 1);
  if (level_net_game()) ipx_poll();
  level_media_load(level, 1);
  // 10.
  if (screen) load_screen_free();
  load_bar_total = 0;
  // 11.
  if (level == 0 && (flags & LEVEL_LOAD_RESET)) {
    // Starting level 0 with a reset is a new game, so what earlier levels left behind is cleared.
    surplus_humans = 0;
    mission.mission_phase = 0;
    chat_reset();
  }
  // 12.
  if (level != loaded_level || (flags & LEVEL_LOAD_RESET)) {
    if (session.sound_on) {
      sound_stop_all();
      music_event = sound_event_play(135, 0, nullptr);
      attack_event = sound_event_play(134, 0, nullptr);
      combat_time = 0.0f;
    }
    obj_pools_reset_all();
    level_reset();
    if (level == 18) surplus_humans = 0;
    // Fetched again, since the pointer from before the reset may no longer be the right one.
    craft = local_craft();
    if ((flags & LEVEL_LOAD_CARRY) && have_copy && craft) {
      craft->selected_weapon = craft_copy.selected_weapon;
      craft->selected_item = craft_copy.selected_item;
      craft->banked_score = craft_copy.banked_score;
      craft->health = craft_copy.health;
      carry_items(level, &items_copy);
      if (craft->items) *craft->items = items_copy;
    }
    if (craft && craft->items) {
      // Comes after the carried record is written back, which would otherwise overwrite the
      // specials.
      give_specials(level, craft->items);
      if (level == 18 && craft->items->ammunition[9] == 0) craft->items->ammunition[9] = 1;
    }
    if ((flags & LEVEL_LOAD_KEEP_POSITION) && have_copy && craft) {
      if (craft->frame) ZtMatrixSetElements(craft->frame, frame_copy);
      craft->state = craft_copy.state;
    }
    // The order is fixed: the description supplies the city nodes and tribes that the next two
    // calls work on.
    level_file_parse(level);
    city_node_heights();
    cities_populate();
    for (int32_t i = proctex_count - 1; i >= 0; --i) {
      ProcTexture* t = proctex_list[i];
      if (!t || !t->intensities) continue;
      // Runs each procedural texture 128 steps ahead, so the level does not open on its initial
      // pattern.
      for (int32_t step = 0; step < 128; ++step) proctex_step(t->intensities, t->width, t->height, t->width);
    }
  }
  // 13-15.
  if (!(flags & LEVEL_LOAD_CARRY)) free_save_flag = 0;
  // Set only now, because the steps above compare the new level with the old one.
  loaded_level = level;
  if (game_scene) material_mode_apply(game_scene, unlit_world ? 2 : 1);
  if (ZtScene* scene = ZtSceneGetDefault()) material_mode_apply(scene, 0);
  // A data file the load could not use has been named and ends the program:
  // the level is not started, so nothing is drawn from what was missing.
  if (data_file_fault_text()) return kStateLevelStart;
  // 16-17.
  if (flags & LEVEL_LOAD_SCREEN) {
    // A single game returns here and leaves level_start to the next state; a net game goes
    // straight on.
    load_screen_prompt();
    if (!level_net_game()) return kStateLevelStart;
  }
  return level_start();
}

// Starts play. The clock and dt are saved and put back around the 8-bit fade, so the time it takes
// does not count as game time.
int32_t level_start() {
  double clock = game_clock.clock;
  float dt = game_clock.dt;
  if (screen_info.depth == 8) {
    palette_fade_to_colour(3.0f, 0.5f, 0.0f, 0.0f);
    palette_fade_run();
    uint8_t palette[kPaletteBytes];
    ZtDeviceGetPalette(0, 256, palette);
    palette_fade_start(3.0f, palette, 0);
  }
  game_clock.clock = clock;
  game_clock.dt = dt;
  if (level_start_time == 0.0f) {
    level_start_time = static_cast<float>(game_clock.clock);
    // A client sets its start back by half the mean round trip, about the time the host's message
    // travelled: a clock of 100.0 and a round trip of 0.2 give 99.9.
    if (level_net_game() && !session.host) level_start_time -= ipx_mean_round_trip() * 0.5f;
  }
  return kStateGame;
}

// Undoes everything level_load built, and does nothing when no level is loaded. Models and
// textures go before the world that used them; the final -1 makes the next level_load create a new
// world.
void level_release() {
  if (loaded_level < 0) return;
  level_objects_release();
  geometry_sets_free();
  hud_images_release();
  ZtTextureDictPop();
  hangar_texture = nullptr;
  if (session.sound_on) {
    sound_stop_all();
    sound_samples_free();
  }
  world_destroy();
  loaded_level = -1;
}
