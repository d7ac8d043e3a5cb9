// The palette: timed fades of all 256 entries (written to the DAC only, each
// component through the gamma table), the palettes of the data files and of
// text palette files, the per-world light, background, depth cue and tint
// tables, and the shading presets applied to a scene's models.
#pragma once

#include <cstdint>

struct ZtClump;
struct ZtScene;
struct ZtStream;

// Palettes travel as 256 entries of {red, green, blue, unused}.
constexpr int32_t kPaletteBytes = 1024;
constexpr uint32_t kPaletteChunk = 35;

// Fade state: the current colour of every entry (0..255 scale), its step
// per time unit and the fade time left (time units).
struct PaletteFade {
  float colour[256][3];
  float step[256][3];
  float remaining;
};
extern PaletteFade palette_fade;

void palette_fade_to_colour(float duration, float r, float g, float b);
void palette_fade_black();
void palette_fade_start(float duration, const uint8_t* entries, int32_t set_now);
void palette_fade_start_rgb(float duration, const uint8_t* entries, int32_t set_now);
// 0 when no fade time was left; else 1 while at least 0.001 remains after
// the step, -1 once less remains.
int32_t palette_fade_step(float dt);
// Runs the started fade to its end: update(1) restarts the frame clock, then
// steps of the measured frame time, the clock advanced (update(0), which
// waits for the next tick while the timer runs) before each further step.
// Without a timer the clock stands still: the run then gives up after a
// thousand steps that moved nothing.
void palette_fade_run_clock(void (*update)(int32_t reset));

int32_t palette_chunk_read(ZtStream* stream, uint8_t* buffer);
int32_t palette_load_world(int32_t first_level);

// A text palette: the count, then 256 entries of {red, green, blue}.
struct TextPalette {
  int32_t count;
  uint8_t entries[256][3];
};
TextPalette* palette_read_jasc(const char* name, TextPalette* buffer);

// Per world (level / 3 + 1): ambient light, camera background, unlit flag.
struct WorldLighting {
  uint8_t ambient[3];
  uint8_t background[3];
  uint8_t unlit;
};
extern const WorldLighting world_lighting_table[7];
extern uint8_t unlit_world;  // the flag of the world set last

// The six tint tables, one block: red 1..4 (red k at (k - 1) x 256), then
// blue grey, then amber grey.
enum : int32_t { kTintRed1 = 0, kTintBlueGrey = 4, kTintAmberGrey = 5, kTintTables = 6 };
extern uint8_t tint_tables[kTintTables][256];
// The colour a tint table maps entry colour (r, g, b) to.
void tint_colour(int32_t table, float r, float g, float b, float out[3]);

void world_lighting_set(int32_t level, int32_t rebuild_tables);

// Shading presets.
int32_t material_mode_apply(ZtScene* scene, int32_t preset);
int32_t material_mode_apply_clump(ZtClump* model, int32_t texture_modes);
constexpr int32_t kMaterialRecordSize = 1024;
