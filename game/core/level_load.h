// Level loading: the data file set, the world that lives across levels, and
// the load of a level by comparing it with the one loaded (world textures
// and palette per world, model sets by their geometry bits, terrain and
// backdrop per level, the level description), with its work count and the
// loading screen.
//
// Levels 0..17 are six worlds of three stages; level 18 is the final level,
// a world of its own. The game's chunks are kZtChunkGameBase + n.
#pragma once

#include <cstdint>

struct ZtLight;
struct ZtMaterial;
struct ZtScene;
struct ZtStream;

// level_load flags.
enum : int32_t {
  LEVEL_LOAD_CARRY = 1,          // the local craft's items and score go on to the next level
  LEVEL_LOAD_KEEP_POSITION = 2,  // the craft keeps its frame and state
  LEVEL_LOAD_RESET = 4,          // the objects are set up again even for the loaded level
  LEVEL_LOAD_SCREEN = 8,         // the loading screen and the continue prompt are shown
};
// Loads of at least this many work units show the loading screen.
constexpr int32_t LOAD_SCREEN_MIN_UNITS = 20;

constexpr int32_t kLevelCount = 19;

struct LevelTableEntry {
  uint32_t geometry1, geometry2;  // model sets the level needs
  int32_t first_level;            // first level of the level's world
};
extern const LevelTableEntry level_table[kLevelCount];

// The model sets loaded now (two geometry words).
extern uint32_t geometry_loaded[2];

// One model set: a bit of geometry word 1 or 2.
struct GeometrySet {
  int32_t word;  // 1 or 2
  uint32_t bit;
  int32_t units = 1;  // work units of the set's load
};
// The sets of one type loader in file order, and whether each set begins
// with a chunk 32 in "GEOMETRY.ZTB".
struct GeometryTypeSets {
  const GeometrySet* sets;
  int32_t count;
  bool marker;
};
// The 19 type loaders in file order.
enum : int32_t {
  kGeometryWorkers, kGeometryStructures, kGeometryProjectiles, kGeometryCollectables, kGeometryHumans,
  kGeometryLizards, kGeometryPlayer, kGeometryRafts, kGeometrySoldiers, kGeometrySpiders,
  kGeometryFactoryShips, kGeometryWaterfalls, kGeometryLightning, kGeometryVehicles, kGeometryMammoths,
  kGeometryYetis, kGeometryScorpions, kGeometryTriceratops, kGeometryBoss, kGeometryTypeCount
};
extern const GeometryTypeSets geometry_type_sets[kGeometryTypeCount];
// The end of the current GEOMETRY.ZTB section (stream offset), set by the
// set walk when it enters a section; -1 when unknown. The type frame's finds
// stay inside it.
extern int64_t geometry_section_end;
// The stream's read offset; -1 when it cannot be told.
int64_t geometry_stream_tell(ZtStream* stream);
// The set walk every type loader makes: for each of its sets in file order,
// in phase 1 find the next chunk 32 (types with markers); where the set's bit
// differs between wanted and geometry_loaded, a wanted set is loaded (phase
// 1: its bit set) and counts its work units in both phases (in phase 1 those
// that load_set did not report itself through load_progress), an unwanted
// one is freed (phase 1: its bit cleared). load_set (may be null) is called with
// (set index, 1 load / 0 free) in phase 1. Returns 1.
int32_t geometry_sets_step(int32_t type, uint32_t wanted1, uint32_t wanted2, int32_t phase,
                           void (*load_set)(int32_t set, int32_t load));
// A type loader that loads nothing yet keeps the walk's contract with this.
inline int32_t geometry_stub_sets(int32_t type, uint32_t wanted1, uint32_t wanted2, int32_t phase) {
  return geometry_sets_step(type, wanted1, wanted2, phase, nullptr);
}

// The fixed drawing colours as device pixel values, as the display answers
// the nearest colour: at 8 bits per pixel palette indices (matched in entry
// 0 and 10..137), at 16 bits per pixel 16-bit pixels.
struct StandardColours {
  uint16_t magenta, white, grey, dark_grey, black, green, yellow, red, blue, red_orange, cyan, purple, orange;
};
extern StandardColours standard_colours;

// Load state.
extern int32_t loaded_level;      // -1 before the first load
extern int32_t load_work_units;   // work counted by load_progress
extern int32_t load_bar_total;    // 0 while no loading screen is shown
extern uint8_t free_save_flag;
// The hangar texture, looked up by name at every level load (found in the
// dictionaries, else loaded along the search path); null when neither has
// it and once the level is released.
constexpr const char* kHangarTextureName = "HANGAR";
extern struct ZtTexture* hangar_texture;
// A texture of the loaded dictionaries by name, or else loaded from its
// image file into the top dictionary; null when neither has it, and then the
// library's error status is left as it was (a data set without the texture
// draws untextured).
struct ZtTexture* texture_find_or_load(const char* name);

// World state.
extern ZtScene* game_scene;
extern ZtLight* world_light;
extern ZtMaterial* terrain_material;
// The usable (256-aligned) starts of the two colour-table buffers: the lit
// texture table (8,192 bytes) and the shade table (4,640 bytes); and the
// library's own two table pointers in the same order, saved at world
// creation.
extern uint8_t* world_shade_tables[2];
extern uint8_t* world_library_shade_tables[2];
extern float water_wave_table[64];
// Humans rescued beyond the minimum in the earlier levels of the world.
extern int32_t surplus_humans;
// The game clock when the level started (0: not yet).
extern float level_start_time;
// The open data stream: each data loader opens, reads and closes it in turn.
extern struct ZtStream* data_stream;

int32_t level_load(int32_t level, int32_t flags);
int32_t level_start();
void level_release();
int32_t world_create();
void world_destroy();
int32_t geometry_sets_load(const uint32_t wanted[2], int32_t phase);
int32_t geometry_sets_free();
int32_t level_media_load(int32_t level, int32_t phase);
// Adds the textures of the world whose first level is given from the open
// texture file to the top dictionary: 1, or 0 when the file holds no
// section for that world (nothing is added).
int32_t texture_dictionary_load(int32_t first_level);
int32_t palette_standard_indices();
int32_t city_node_heights();
int32_t cities_populate();
int32_t level_objects_release();
int32_t level_world_number(int32_t level);
int32_t level_stage_number(int32_t level);
int32_t language_available(int32_t n);
int32_t sound_effect_load(const char* name, int32_t id, int32_t volume, int32_t rate, int32_t format, int32_t pan,
                          int32_t loop_count);
// Runs a started palette fade to its end (frame clock restarted, then steps
// with the measured frame time, each step after waiting for the next tick).
void palette_fade_run();
