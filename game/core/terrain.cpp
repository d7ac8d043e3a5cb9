// Terrain loading, water corners, tile colour samples, animated textures and
// the sky backdrop.

#include "game/core/terrain.h"

#include <cmath>
#include <cstring>

#include "game/core/data_files.h"
#include "game/core/display.h"
#include "game/core/level_load.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/material.h"
#include "zt/core/raster.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"

// Fills the 64 by 64 map cells and the tile and backdrop texture slots from a terrain file, and
// builds the sky backdrop model from those slots. terrain_load writes heights, types and tile
// pointers into world_grid, then samples the colours of the tiles; terrain_water_mark works from
// the types it stored. The slots own their textures, while grid cells and animtex_list only point
// at them, so terrain_free drops those references as well. backdrop_build reads terrain_backdrops
// and so has to follow a load.
ZtTexture* terrain_tiles[kTileSlots];
ZtTexture* terrain_backdrops[kBackdropSlots];
uint16_t tile_samples[kTileSlots][4];
ZtTexture* animtex_list[kAnimTexMax];
int32_t animtex_count = 0;
ZtClump* backdrop_model = nullptr;
int32_t backdrop_screen_height = -1;

namespace {

MapCell& cell(int32_t row, int32_t column) { return world_grid[row * kGridStride + column]; }

ZtTexture* read_texture(ZtStream* s) {
  ZtTexture* t = nullptr;
  if (!ZtChunkFind(s, kZtChunkTexture)) return nullptr;
  if (!ZtChunkRead(s, kZtChunkTexture, &t, kZtChunkNewTextures)) return nullptr;
  return t;
}

// The device pixel value nearest to three quarters of a texel's colour, 0
// outside the raster.
uint16_t texel_sample(ZtRaster* raster, int32_t column, int32_t row, const uint8_t* palette) {
  if (!raster || column >= ZtRasterGetWidth(raster) || row >= ZtRasterGetHeight(raster)) return 0;
  const uint8_t* pixels = ZtRasterLockPixels(raster);
  if (!pixels) return 0;
  const uint8_t* p = pixels + static_cast<size_t>(row) * static_cast<size_t>(ZtRasterGetStride(raster));
  float r, g, b;
  // An 8-bit texel is an index into 4-byte palette entries; any other depth is read as a
  // little-endian 5-6-5 pixel. Full intensity gives 0.75 either way.
  if (ZtRasterGetDepth(raster) == 8) {
    const uint8_t* e = palette + 4 * p[column];
    r = e[0] * (0.75f / 255.0f);
    g = e[1] * (0.75f / 255.0f);
    b = e[2] * (0.75f / 255.0f);
  } else {
    uint16_t v = static_cast<uint16_t>(p[2 * column] | (p[2 * column + 1] << 8));
    r = ((v >> 11) & 31) * (0.75f / 31.0f);
    g = ((v >> 5) & 63) * (0.75f / 63.0f);
    b = (v & 31) * (0.75f / 31.0f);
  }
  ZtRasterUnlockPixels(raster);
  return static_cast<uint16_t>(palette_nearest_index(r, g, b));
}

void samples_make() {
  uint8_t palette[1024] = {};
  if (screen_info.depth == 8) ZtDeviceGetPalette(0, 256, palette);
  // The centres of the four quarters of a 128 by 128 tile. A 64 by 64 tile contains only (32, 32),
  // so its other three samples are 0.
  static const int32_t kTexels[4][2] = {{32, 32}, {96, 32}, {32, 96}, {96, 96}};
  for (int32_t s = 0; s < kTileSlots; ++s) {
    ZtTexture* t = terrain_tiles[s];
    if (!t) continue;
    // The texture carries its slot number, which leads from a cell's tile_texture back to its row
    // in tile_samples.
    ZtTextureSetUserData(t, s);
    for (int32_t k = 0; k < 4; ++k)
      tile_samples[s][k] = texel_sample(ZtTextureGetRaster(t), kTexels[k][0], kTexels[k][1], palette);
  }
}

}  // namespace

// Forgets the pointers without destroying anything; textures still held must go through
// terrain_free first.
void terrain_slots_clear() {
  std::memset(terrain_tiles, 0, sizeof terrain_tiles);
  std::memset(terrain_backdrops, 0, sizeof terrain_backdrops);
  std::memset(tile_samples, 0, sizeof tile_samples);
  animtex_count = 0;
}

int32_t animtex_append(ZtTexture* texture) {
  if (!texture || animtex_count >= kAnimTexMax) return -1;
  animtex_list[animtex_count] = texture;
  return animtex_count++;
}

// Takes out the last match and closes the gap, keeping the order: removing A from A, B, C returns
// 0 and leaves B at index 0. Returns -1 when the texture is not listed.
int32_t animtex_remove(ZtTexture* texture) {
  for (int32_t i = animtex_count - 1; i >= 0; --i) {
    if (animtex_list[i] != texture) continue;
    for (int32_t j = i; j + 1 < animtex_count; ++j) animtex_list[j] = animtex_list[j + 1];
    --animtex_count;
    return i;
  }
  return -1;
}

int32_t terrain_load(int32_t level) {
  const char* name = screen_info.depth == 8 ? "TERRAIN8.ZTB" : "TERRAIN6.ZTB";
  data_stream = data_file_open(name);
  ZtStream* s = data_stream;
  if (s && ZtChunkFind(s, kZtChunkGameBase + static_cast<uint32_t>(level))) {
    ZtStreamReadInt(s);
  } else if (s) {
    // With the stream dropped, the load still runs to its end on defaults: zero heights, type 0
    // and no textures for an ordinary level.
    data_file_fault(name, "holds no terrain for level %d", level);
    data_file_close(s);
    s = data_stream = nullptr;
  }

  // The level already in the grid keeps its cells and textures; only the marked water corners go
  // back to height 0.
  if (level == loaded_level) {
    for (int32_t r = 0; r < 63; ++r)
      for (int32_t c = 0; c < 63; ++c)
        if (cell(r, c).edge & kEdgeWaterCorner) cell(r, c).height = 0.0f;
  } else {
    // Levels from 18 up take no heights, types or tiles from the file: every height is 2, every
    // type 3, and no cell has a tile. Their backdrops are still read.
    bool flat = level > 17;
    static float heights[4096];
    static uint8_t bytes[4096];
    if (flat) {
      for (float& h : heights) h = 2.0f;
    } else {
      // The buffers are static and still hold the previous level's values, so they are cleared
      // before a read that may not happen.
      std::memset(heights, 0, sizeof heights);
      if (s && ZtChunkFind(s, kZtChunkGameBase + kTerrainChunkHeights)) {
        ZtStreamReadInt(s);
        ZtStreamReadReals(s, heights, static_cast<int32_t>(sizeof heights));
      } else if (s) {
        data_file_fault(name, "the terrain of level %d has no heights", level);
      }
    }
    for (int32_t i = 0; i < 4096; ++i) {
      float h = heights[i];
      // A height from the file that is not finite would poison every query.
      cell(i / 64, i % 64).height = std::isfinite(h) ? h : 0.0f;
    }
    if (flat) {
      std::memset(bytes, 3, sizeof bytes);
    } else {
      std::memset(bytes, 0, sizeof bytes);
      if (s && ZtChunkFind(s, kZtChunkGameBase + kTerrainChunkTypes)) {
        ZtStreamReadInt(s);
        ZtStreamRead(s, bytes, sizeof bytes);
      } else if (s) {
        data_file_fault(name, "the terrain of level %d has no cell types", level);
      }
    }
    for (int32_t i = 0; i < 4096; ++i) {
      MapCell& m = cell(i / 64, i % 64);
      m.flags = static_cast<uint8_t>((m.flags & ~kCellTerrainTypeMask) | ((bytes[i] & 3) << kCellTerrainTypeShift));
    }

    bool textures = s && ZtChunkFind(s, kZtChunkGameBase + kTerrainChunkHeights);
    if (textures) ZtStreamReadInt(s);
    if (s && !textures) data_file_fault(name, "the terrain of level %d has no textures", level);
    // Slots are overwritten without destroying what they held, so the previous level's textures
    // must be freed before a new level is loaded.
    for (int32_t b = 0; b < kBackdropSlots; ++b) terrain_backdrops[b] = textures ? read_texture(s) : nullptr;
    int32_t count = 0;
    if (!flat && textures) {
      count = ZtStreamReadInt(s);
      if (count < 0) count = 0;
      for (int32_t t = 0; t < count; ++t) {
        ZtTexture* tex = read_texture(s);
        if (!tex) break;
        // Surplus tiles are still read, then destroyed, because the cells' tile indexes follow the
        // last texture in the stream.
        if (t >= kTileSlots) {
          ZtTextureDestroy(tex);
          continue;
        }
        terrain_tiles[t] = tex;
        if (ZtTextureGetFrameCount(tex) > 1) animtex_append(tex);
      }
      // The buffer still holds the cell types; the fill keeps them from being taken for tile
      // indexes.
      std::memset(bytes, 0xFF, sizeof bytes);
      ZtStreamRead(s, bytes, sizeof bytes);
    }
    for (int32_t i = 0; i < 4096; ++i) {
      int32_t t = flat ? -1 : bytes[i];
      cell(i / 64, i % 64).tile_texture = (t >= 0 && t < kTileSlots) ? terrain_tiles[t] : nullptr;
    }
    samples_make();
  }
  if (s) ZtStreamClose(s, nullptr);
  data_stream = nullptr;
  return 1;
}

int32_t terrain_free() {
  for (ZtTexture*& t : terrain_backdrops) {
    if (t) ZtTextureDestroy(t);
    t = nullptr;
  }
  for (ZtTexture*& t : terrain_tiles) {
    if (!t) continue;
    // Mirrors the append in terrain_load, and comes before the destroy so that the list never
    // keeps a dead pointer.
    if (ZtTextureGetFrameCount(t) > 1) animtex_remove(t);
    ZtTextureDestroy(t);
    t = nullptr;
  }
  for (int32_t i = 0; i < kGridCells; ++i) world_grid[i].tile_texture = nullptr;
  return 1;
}

void terrain_water_mark() {
  // Row and column 64 repeat row and column 0, as the map wraps. Columns go first, so that the row
  // copy also carries cell (0, 0) into (64, 64).
  for (int32_t r = 0; r <= 64; ++r) cell(r, 64) = cell(r, 0);
  for (int32_t c = 0; c <= 64; ++c) cell(64, c) = cell(0, c);
  auto water = [](int32_t r, int32_t c) {
    return ((cell(r & 63, c & 63).flags & kCellTerrainTypeMask) >> kCellTerrainTypeShift) == 1;
  };
  for (int32_t r = 0; r < 63; ++r)
    for (int32_t c = 0; c < 63; ++c) {
      MapCell& m = cell(r, c);
      // A corner is water only when all four cells meeting there have type 1. The mask wraps the
      // neighbours: corner (0, 0) checks cells (0, 0), (0, 63), (63, 0) and (63, 63).
      if (water(r, c) && water(r, c - 1) && water(r - 1, c) && water(r - 1, c - 1)) {
        m.edge |= kEdgeWaterCorner;
        m.height = 0.0f;
      } else {
        m.edge &= static_cast<uint8_t>(~kEdgeWaterCorner);
      }
    }
}

// Both resolutions span the same area, x from -6 to 6 and y from 0 to 8, or -8 to 8 for the levels
// terrain_load makes flat. A 200-line screen uses quads twice as wide and high.
BackdropLayout backdrop_layout(int32_t level, int32_t screen_height) {
  bool tall = level >= 18;
  if (screen_height == 200) return {7, 5, -6, 2, tall ? -8 : 0, tall ? 4 : 2, tall};
  return {13, 9, -6, 1, tall ? -8 : 0, tall ? 2 : 1, tall};
}

// Runs 1, 0.5, 0, 0.5 and repeats every four units, so neighbouring textures are mirrored and meet
// without a seam. Negative coordinates follow the same cycle: -6 gives 0, -4 gives 1.
float backdrop_texture_value(int32_t c) {
  if (c & 1) return 0.5f;
  return (c & 2) ? 0.0f : 1.0f;
}

// Slots 0 to 3 form one row of pictures and 4 to 7 the other. The finer grid spends two by two
// quads on a picture: its quad (2, 5) and the 200-line quad (1, 2) both give slot 6.
int32_t backdrop_quad_slot(int32_t screen_height, int32_t i, int32_t j) {
  static const int32_t kRows200[4] = {0, 1, 1, 0};
  static const int32_t kRowsTall[8] = {0, 0, 1, 1, 1, 1, 0, 0};
  if (screen_height == 200) return kRows200[i & 3] * 4 + (j & 3);
  return kRowsTall[i & 7] * 4 + ((j / 2) & 3);
}

void backdrop_build() {
  backdrop_free();
  int32_t level = session.current_level;
  int32_t height = screen_info.height;
  BackdropLayout l = backdrop_layout(level, height);
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildScale(1.0f, 0.5f, 1.0f);
  for (int32_t yi = 0; yi < l.rows; ++yi)
    for (int32_t xi = 0; xi < l.columns; ++xi) {
      int32_t x = l.x0 + xi * l.x_step, y = l.y0 + yi * l.y_step;
      // The tall layout squeezes y from -8..8 into 0..8, so the texture rows stretch over twice
      // the height.
      float uv[2] = {backdrop_texture_value(x), backdrop_texture_value(l.tall_v ? (y + 8) / 2 : y)};
      ZtBuildVertexExt(static_cast<float>(x), static_cast<float>(y), 0.0f, uv, nullptr);
    }
  // Vertices are numbered from 1 in the order they were added, row by row: with 7 columns, row 1
  // starts at 8. Changing the loops above means changing this too.
  auto vertex = [&](int32_t row, int32_t column) { return row * l.columns + column + 1; };
  for (int32_t i = 0; i + 1 < l.rows; ++i)
    for (int32_t j = 0; j + 1 < l.columns; ++j) {
      ZtMaterialBegin();
      ZtMaterial* m = ZtMaterialStackMakePrivate();
      ZtMaterialSetTexture(m, terrain_backdrops[backdrop_quad_slot(height, i, j)]);
      ZtBuildTextureModes(0);
      ZtBuildQuad(vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j + 1), vertex(i, j));
      ZtMaterialEnd();
    }
  ZtClumpEnd(&backdrop_model);
  ZtModelEnd();
  if (backdrop_model) ZtClumpSetLightingRate(backdrop_model, 0.0f);
  backdrop_screen_height = height;
}

// Clearing the pointer makes a second call harmless, and backdrop_build relies on that by calling
// this first. backdrop_screen_height keeps its old value.
void backdrop_free() {
  if (backdrop_model) ZtClumpDestroy(backdrop_model);
  backdrop_model = nullptr;
}
