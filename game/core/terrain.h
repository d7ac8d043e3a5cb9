// The terrain of a level and the sky backdrop: heights, cell types and tile
// textures of the 64 x 64 grid from "TERRAIN8.ZTB" / "TERRAIN6.ZTB", the
// water corners that the view animates, four plain colours per tile
// texture, the list of animated textures and the backdrop model.
#pragma once

#include <cstdint>

struct ZtClump;
struct ZtTexture;

constexpr int32_t kTileSlots = 64;
constexpr int32_t kBackdropSlots = 8;
constexpr int32_t kAnimTexMax = 10;

// Terrain chunks inside the level's chunk.
constexpr uint32_t kTerrainChunkHeights = 33;  // also the texture chunk that follows
constexpr uint32_t kTerrainChunkTypes = 81;

extern ZtTexture* terrain_tiles[kTileSlots];
extern ZtTexture* terrain_backdrops[kBackdropSlots];
// Per tile slot the device pixel values nearest to three quarters of the
// colours of texels (32, 32), (96, 32), (32, 96) and (96, 96): palette
// indices at 8 bits per pixel, 16-bit pixels at 16; 0 where the texel lies
// outside the raster.
extern uint16_t tile_samples[kTileSlots][4];
extern ZtTexture* animtex_list[kAnimTexMax];
extern int32_t animtex_count;
extern ZtClump* backdrop_model;
extern int32_t backdrop_screen_height;  // the height it was built for, -1 none

int32_t terrain_load(int32_t level);
int32_t terrain_free();
// Clears the tile and backdrop slots and empties the animated list (world
// creation).
void terrain_slots_clear();
// Builds the backdrop model for the current level and screen height.
void backdrop_build();
void backdrop_free();
// Appends a texture to the animated list; its index, or -1 when full.
int32_t animtex_append(ZtTexture* texture);
// Removes the texture (the last entry that holds it); its former index or -1.
int32_t animtex_remove(ZtTexture* texture);
// Copies column 0 into column 64 and row 0 into row 64, then marks the water
// corners of rows and columns 0..62 (edge bit 0) and flattens them to 0.
void terrain_water_mark();

// The layout of the backdrop grid, for the builder and its tests.
struct BackdropLayout {
  int32_t columns, rows;        // vertices per row, rows of vertices
  int32_t x0, x_step, y0, y_step;
  bool tall_v;                  // v from (y + 8) / 2 (level 18)
};
BackdropLayout backdrop_layout(int32_t level, int32_t screen_height);
// The texture coordinate of an integer grid coordinate.
float backdrop_texture_value(int32_t c);
// The backdrop slot of quad (row i, column j).
int32_t backdrop_quad_slot(int32_t screen_height, int32_t i, int32_t j);
