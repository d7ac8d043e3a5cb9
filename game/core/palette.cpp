// Palette fades, palette files, world lighting, tint tables and shading
// presets.

#include "game/core/palette.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/core/data_files.h"
#include "game/core/display.h"
#include "game/core/gamma.h"
#include "game/core/level_load.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "platform/platform.h"
#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/scene.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"
#include "zt/dos/colour.h"

// Fades the palette over time, loads palettes from files, sets the lighting of a world and applies
// shading presets to the models of a scene. Starting a fade turns a target into per-entry steps in
// palette_fade, and palette_fade_step then advances the colours and sends them to the display.
// world_lighting_set reads the palette back from the device when it rebuilds the tint tables, so
// the palette must be in place first. material_mode_apply can record the textured materials of
// each clump, which lets material_mode_apply_clump switch their texture modes later without
// walking polygons.
PaletteFade palette_fade;
uint8_t unlit_world = 0;
uint8_t tint_tables[kTintTables][256];

const WorldLighting world_lighting_table[7] = {
    {{0, 0, 0}, {149, 87, 63}, 1},       {{84, 100, 191}, {84, 100, 191}, 0},
    {{81, 81, 87}, {81, 81, 87}, 0},     {{0, 0, 0}, {253, 190, 51}, 1},
    {{248, 205, 77}, {248, 205, 77}, 0}, {{156, 156, 238}, {156, 156, 238}, 0},
    {{0, 0, 0}, {0, 0, 0}, 1},
};

namespace {

// A zero or negative duration would make every step infinite; the shortest
// fade is then one that ends within the next step.
float fade_duration(float duration) { return duration > 0.001f ? duration : 0.001f; }

}  // namespace

void palette_fade_to_colour(float duration, float r, float g, float b) {
  duration = fade_duration(duration);
  // The arguments run from 0 to 1 and the fade state from 0 to 255. A component at 55 going to 1.0
  // over 2 time units gets a step of 100 per unit. Steps start from the current colour, so a new
  // fade can take over from a running one without a jump.
  const float target[3] = {255.0f * r, 255.0f * g, 255.0f * b};
  for (int32_t i = 0; i < 256; ++i)
    for (int32_t c = 0; c < 3; ++c)
      palette_fade.step[i][c] = (target[c] - palette_fade.colour[i][c]) / duration;
  palette_fade.remaining = duration;
}

void palette_fade_black() {
  // With the current colours at zero the steps to black are zero too, so the single full-length
  // step below just writes black to all entries and leaves no fade time.
  std::memset(palette_fade.colour, 0, sizeof palette_fade.colour);
  palette_fade_to_colour(1.0f, 0.0f, 0.0f, 0.0f);
  palette_fade_step(1.0f);
}

namespace {

// The stride selects the layout, 4 bytes per entry or 3. Null entries leave a running fade as it
// is.
void fade_start(float duration, const uint8_t* entries, int32_t stride, int32_t set_now) {
  if (!entries) return;
  duration = fade_duration(duration);
  for (int32_t i = 0; i < 256; ++i)
    for (int32_t c = 0; c < 3; ++c)
      palette_fade.step[i][c] = (entries[i * stride + c] - palette_fade.colour[i][c]) / duration;
  // The steps were worked out above, before the target entries are installed here, so the fade
  // still leads from the old colours.
  if (set_now) {
    for (int32_t i = 0; i < 256; ++i) {
      const uint8_t entry[4] = {entries[i * stride], entries[i * stride + 1], entries[i * stride + 2], 0};
      palette_set_entry(i, entry);
    }
    display_palette_rebuild();
    frame_time_update(0);
  }
  palette_fade.remaining = duration;
}

}  // namespace

void palette_fade_start(float duration, const uint8_t* entries, int32_t set_now) {
  fade_start(duration, entries, 4, set_now);
}

void palette_fade_start_rgb(float duration, const uint8_t* entries, int32_t set_now) {
  fade_start(duration, entries, 3, set_now);
}

int32_t palette_fade_step(float dt) {
  // A smaller dt moves nothing and just reports the state; for a finished fade that gives -1,
  // because the return of 0 lies inside this branch.
  if (dt > 0.0001f) {
    if (palette_fade.remaining <= 0.0f) return 0;
    // With 0.3 left and a dt of 0.5, only 0.3 is applied, so the colours stop at the target and
    // remaining ends at exactly zero.
    if (dt > palette_fade.remaining) dt = palette_fade.remaining;
    for (int32_t i = 0; i < 256; ++i) {
      uint8_t entry[4] = {0, 0, 0, 0};
      for (int32_t c = 0; c < 3; ++c) {
        float v = palette_fade.colour[i][c] + palette_fade.step[i][c] * dt;
        if (v < 0.0f) v = 0.0f;
        // The fraction is kept and gamma is left out of the stored colour; otherwise rounding and
        // gamma would build up from step to step.
        palette_fade.colour[i][c] = v;
        int32_t k = game_floor(v);
        // Rounding can carry a component slightly past 255, so the index is held inside the gamma
        // table.
        entry[c] = gamma_table[k < 0 ? 0 : (k > 255 ? 255 : k)];
      }
      display_dac_entry(i, entry);
    }
    palette_fade.remaining -= dt;
  }
  return palette_fade.remaining >= 0.001f ? 1 : -1;
}

void palette_fade_run_clock(void (*update)(int32_t reset)) {
  update(1);
  // idle is not reset by a step that moves, so it counts still steps over the whole run.
  for (int32_t idle = 0; palette_fade.remaining > 0.0f && idle < 1000;) {
    if (game_clock.dt <= 0.0001f) ++idle;
    if (palette_fade_step(game_clock.dt) == 0) break;
    update(0);
  }
}

int32_t palette_chunk_read(ZtStream* stream, uint8_t* buffer) {
  if (!stream || !buffer || !ZtChunkFind(stream, kZtChunkGameBase + kPaletteChunk)) return 0;
  ZtStreamReadInt(stream);
  return ZtStreamRead(stream, buffer, kPaletteBytes);
}

int32_t palette_load_world(int32_t first_level) {
  data_stream = data_file_open("PALETTE.ZTB");
  if (!data_stream) return 0;
  uint8_t palette[kPaletteBytes];
  int32_t ok = 0;
  // The chunk of the world is found first, and the palette chunk is then searched for from inside
  // it, so the order of the two searches picks the palette of this world.
  if (ZtChunkFind(data_stream, kZtChunkGameBase + static_cast<uint32_t>(first_level))) {
    ZtStreamReadInt(data_stream);
    ok = palette_chunk_read(data_stream, palette);
  }
  if (ok) {
    // The local buffer may go out of scope afterwards: the entries are turned into steps before
    // the call returns, and no pointer to them is kept.
    palette_fade_start(1.0f, palette, 1);
  } else {
    data_file_fault("PALETTE.ZTB", "holds no palette for world %d", level_world_number(first_level));
  }
  ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
  return ok;
}

namespace {

bool read_line(FILE* f, char* line, int32_t size) { return std::fgets(line, size, f) != nullptr; }

// Moves p past the number it read, so three calls in a row take red, green and blue from one line.
// p and the output stay unchanged on failure, apart from skipped blanks.
bool read_byte_value(const char*& p, uint8_t* out) {
  while (*p == ' ' || *p == '\t') ++p;
  // strtoul would also accept a sign and skip line ends, so the first character must be a digit.
  if (*p < '0' || *p > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(p, &end, 10);
  if (end == p || errno == ERANGE || v > 255) return false;
  *out = static_cast<uint8_t>(v);
  p = end;
  return true;
}

}  // namespace

// Checks two header lines, takes the count from the third and then reads one colour per line. A
// null result may leave the buffer partly filled, since entries are stored as they are read.
TextPalette* palette_read_jasc(const char* name, TextPalette* buffer) {
  if (!buffer || !name) return nullptr;
  FILE* f = host_fopen(name, "r");
  if (!f) return nullptr;
  char line[81];
  bool ok = read_line(f, line, sizeof line) && std::strncmp(line, "JASC-PAL", 8) == 0 &&
            read_line(f, line, sizeof line) && std::strncmp(line, "0100", 4) == 0 && read_line(f, line, sizeof line);
  int32_t count = 0;
  if (ok) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(line, &end, 10);
    ok = end != line && errno != ERANGE && v >= 0 && v <= 256;
    count = static_cast<int32_t>(v);
  }
  if (ok) {
    buffer->count = count;
    std::memset(buffer->entries, 0, sizeof buffer->entries);
    // The first colour line of the file goes to entry 10, and entries 0 to 9 stay zero. A count of
    // 20 fills entries 10 to 29, while a count of 256 stops after 246 lines at the end of the
    // table.
    int32_t last = 10 + count < 256 ? 10 + count : 256;
    for (int32_t i = 10; i < last && ok; ++i) {
      ok = read_line(f, line, sizeof line);
      const char* p = line;
      for (int32_t c = 0; c < 3 && ok; ++c) ok = read_byte_value(p, &buffer->entries[i][c]);
    }
  }
  std::fclose(f);
  return ok ? buffer : nullptr;
}

void tint_colour(int32_t table, float r, float g, float b, float out[3]) {
  // The weights add up to 1, so a grey keeps its brightness: 0.5 in all three gives y = 0.5.
  float y = 0.299f * r + 0.587f * g + 0.114f * b;
  switch (table) {
    // The first three tables close a quarter, a half or three quarters of the gap between red and
    // full: red 0.2 in table 1 becomes 0.6.
    case 0: out[0] = r + 0.25f * (1.0f - r), out[1] = g, out[2] = b; break;
    case 1: out[0] = r + 0.5f * (1.0f - r), out[1] = g, out[2] = b; break;
    case 2: out[0] = r + 0.75f * (1.0f - r), out[1] = g, out[2] = b; break;
    // Red is already full here, so the next stage lifts green instead.
    case 3: out[0] = 1.0f, out[1] = g + 0.25f * (1.0f - g), out[2] = b; break;
    case kTintBlueGrey: out[0] = 0.5f * y, out[1] = 0.75f * y, out[2] = y; break;
    default: out[0] = y, out[1] = 0.75f * y, out[2] = 0.0f; break;
  }
}

void world_lighting_set(int32_t level, int32_t rebuild_tables) {
  // Three levels share a world: level 7 gives w = 2. Levels outside the table use its first or
  // last row.
  int32_t w = level / 3;
  if (w < 0) w = 0;
  if (w > 6) w = 6;
  const WorldLighting& l = world_lighting_table[w];
  // Without a world the library's own tables stay current.
  bool world = world_shade_tables[0] && world_shade_tables[1];
  // The black ambient is set with the library tables current, and the world tables return before
  // the real ambient is set. Keep that order, with unlit_world changing between the two calls.
  if (world) {
    zt_lit_texture_table = world_library_shade_tables[0];
    zt_shade_table = world_library_shade_tables[1];
  }
  const ZtColor black{0.0f, 0.0f, 0.0f};
  ZtAmbientLightSet(&black);
  unlit_world = l.unlit;
  if (world) {
    zt_lit_texture_table = world_shade_tables[0];
    zt_shade_table = world_shade_tables[1];
  }
  const ZtColor ambient{l.ambient[0] / 255.0f, l.ambient[1] / 255.0f, l.ambient[2] / 255.0f};
  ZtAmbientLightSet(&ambient);
  if (game_scene) ZtSceneSetDepthCueStart(game_scene, static_cast<float>(view_detail.middle_radius));
  if (screen_info.camera)
    ZtCameraSetBackColor(screen_info.camera, l.background[0] / 255.0f, l.background[1] / 255.0f,
                         l.background[2] / 255.0f);
  if (terrain_material) {
    ZtMaterialSetColor(terrain_material, 0.0f, 0.0f, 0.0f);
    ZtMaterialSetOpacity(terrain_material, 1.0f);
    ZtMaterialSetSurface(terrain_material, 0.0f, 0.0f, 0.0f);
    ZtMaterialSetTexture(terrain_material, nullptr);
    ZtMaterialSetTextureModes(terrain_material, 0);
  }
  // The tint tables map palette indices to palette indices, so they are built just for 8-bit
  // screens.
  if (!rebuild_tables || screen_info.depth != 8) return;
  uint8_t palette[kPaletteBytes];
  ZtDeviceGetPalette(0, 256, palette);
  static const int32_t kOrder[kTintTables] = {3, 2, 1, 0, kTintBlueGrey, kTintAmberGrey};
  for (int32_t i = 0; i < 256; ++i) {
    float r = palette[4 * i] / 255.0f, g = palette[4 * i + 1] / 255.0f, b = palette[4 * i + 2] / 255.0f;
    for (int32_t t : kOrder) {
      float c[3];
      tint_colour(t, r, g, b, c);
      // Entry i of a table holds the index of the palette colour closest to the tinted colour i,
      // so a new palette makes the tables stale.
      tint_tables[t][i] = static_cast<uint8_t>(palette_nearest_index(c[0], c[1], c[2]));
    }
  }
}

namespace {

struct Preset {
  int32_t light_sampling, texture_modes;
  float ambient, diffuse, specular;
  // Set, it lists textured materials per clump and leaves untextured materials untouched; clear,
  // it gives both kinds the preset and lists nothing.
  bool recording;
};
const Preset kPresets[3] = {
    {1, 0, 0.8f, 0.0f, 0.0f, false},
    {1, 1, 0.6f, 0.2f, 0.0f, true},
    {1, 1, 0.3f, 0.5f, 0.0f, true},
};

// Holds one null-ended run per clump, back to back: a clump with materials A and B followed by one
// with C gives A, B, null, C, null. The user data of a clump points into this array.
ZtMaterial* material_record[kMaterialRecordSize];
int32_t material_record_used = 0;

struct ApplyState {
  const Preset* preset;
  ZtTexture* flame;
  // Index in material_record where the run of the current clump begins.
  int32_t run_start;
};
ApplyState apply;

void preset_set(ZtMaterial* m) {
  ZtMaterialSetLightSampling(m, apply.preset->light_sampling);
  ZtMaterialSetSurface(m, apply.preset->ambient, apply.preset->diffuse, apply.preset->specular);
}

ZtPolygon* apply_polygon(ZtPolygon* polygon, void*) {
  ZtMaterial* m = ZtPolygonGetMaterial(polygon);
  if (!m) return polygon;
  ZtTexture* texture = ZtMaterialGetTexture(m);
  if (!texture) {
    if (!apply.preset->recording) preset_set(m);
    return polygon;
  }
  if (!apply.preset->recording) {
    preset_set(m);
    ZtMaterialSetTextureModes(m, apply.preset->texture_modes);
    return polygon;
  }
  // Flame materials keep texture mode 0 and stay out of the record, so later mode switches pass
  // them by.
  if (apply.flame && texture == apply.flame) {
    ZtMaterialSetTextureModes(m, 0);
    return polygon;
  }
  // Polygons often share a material. The search covers the run of this clump alone, so a material
  // used by two clumps is listed in both runs.
  for (int32_t i = apply.run_start; i < material_record_used; ++i)
    if (material_record[i] == m) return polygon;
  // Room is kept for the run's closing null.
  if (material_record_used + 1 < kMaterialRecordSize) material_record[material_record_used++] = m;
  // Reached even when the record is full: the material gets the preset but is not listed for later
  // switches.
  preset_set(m);
  ZtMaterialSetTextureModes(m, apply.preset->texture_modes);
  return polygon;
}

ZtClump* apply_clump(ZtClump* clump, void*) {
  if (apply.preset->recording) {
    apply.run_start = material_record_used;
    ZtClumpSetUserData(clump, reinterpret_cast<ZtUserData>(&material_record[material_record_used]));
  }
  ZtClumpForAllPolygonsPtr(clump, apply_polygon, nullptr);
  if (apply.preset->recording) {
    if (material_record_used > apply.run_start) {
      material_record[material_record_used++] = nullptr;
    } else {
      // Without this, a clump with nothing recorded would point at the run of the next clump.
      ZtClumpSetUserData(clump, 0);
    }
  }
  ZtClumpSetHints(clump, 0);
  return clump;
}

}  // namespace

int32_t material_mode_apply(ZtScene* scene, int32_t preset) {
  if (!scene || preset < 0 || preset > 2) return 0;
  apply.preset = &kPresets[preset];
  apply.flame = apply.preset->recording ? ZtTextureFindOrLoad("FLAME") : nullptr;
  // A recording pass starts over and overwrites earlier runs. Preset 0 changes neither the record
  // nor the user data of the clumps.
  if (apply.preset->recording) material_record_used = 0;
  ZtSceneForAllClumpsPointer(scene, apply_clump, nullptr);
  return 1;
}

int32_t material_mode_apply_clump(ZtClump* model, int32_t texture_modes) {
  if (!model) return 0;
  // The user data must be zero or point to a null-ended run, as apply_clump leaves it.
  ZtMaterial** run = reinterpret_cast<ZtMaterial**>(model->userData);
  if (!run) return 0;
  for (; *run; ++run) ZtMaterialSetTextureModes(*run, texture_modes);
  return 1;
}
