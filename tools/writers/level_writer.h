// Writers of the game's level data files: scrambled text lines ("LEVEL.ZTB",
// "BRIEF.ZTB"), terrain ("TERRAIN8/6.ZTB"), world textures
// ("TEXTURE8/6.ZTB"), palettes ("PALETTE.ZTB"), loading pictures
// ("STATIC8/6.ZTB"), HUD overlays ("OVERLAY8/6.ZTB") and the model-set file
// ("GEOMETRY.ZTB"), each in the chunk layout its reader expects. They write
// what they are given, so damaged files are easy to make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ChunkWriter;

// A line scrambled with the level line key and ended by the scrambled NUL.
std::vector<uint8_t> level_line_scramble(const std::string& line);
// Lines joined: each scrambled and NUL-ended.
std::vector<uint8_t> level_lines_scramble(const std::vector<std::string>& lines);

// One level description: game chunk (level x 4 + difficulty) holding game
// chunk 80 with the scrambled lines.
struct LevelDescription {
  int32_t level = 0;
  int32_t difficulty = 0;
  std::vector<std::string> lines;
};
std::vector<uint8_t> level_file_bytes(const std::vector<LevelDescription>& descriptions);

// A briefing: game chunk (level) with lines of exactly 50 scrambled bytes
// (text, then zeros).
struct Briefing {
  int32_t level = 0;
  std::vector<std::string> lines;
};
std::vector<uint8_t> brief_file_bytes(const std::vector<Briefing>& briefings);

// A texture of the 128-pixel device width: frames of 128 rows stacked.
struct TextureImage {
  std::string name;
  int32_t frames = 1;
  int32_t depth = 8;              // 8 or 16
  std::vector<uint8_t> pixels;    // 128 x 128 x frames values (bytes at 8 bits, little-endian pairs at 16)
};
// A TEXU chunk with the raster inside.
void texture_chunk(ChunkWriter& w, const TextureImage& t);

// "TEXTURE8/6.ZTB": per world, chunk (first level) with the count and per
// texture chunk 999 {n, name and NUL} and its TEXU.
struct WorldTextures {
  int32_t first_level = 0;
  std::vector<TextureImage> textures;
};
std::vector<uint8_t> texture_file_bytes(const std::vector<WorldTextures>& worlds);

// "TERRAIN8/6.ZTB": per level, chunk (level) holding chunk 33 heights,
// chunk 81 types and chunk 33 {8 backdrop TEXU, count, tiles, 4096 tile
// numbers}; a level with `backdrop_only` has the last chunk's eight
// backdrops alone.
struct TerrainLevel {
  int32_t level = 0;
  bool backdrop_only = false;
  std::vector<float> heights;          // 4096, row by row
  std::vector<uint8_t> types;          // 4096
  std::vector<TextureImage> backdrops; // 8
  std::vector<TextureImage> tiles;
  int32_t tile_count = -1;             // the count written; -1: tiles.size()
  std::vector<uint8_t> tile_numbers;   // 4096
};
std::vector<uint8_t> terrain_file_bytes(const std::vector<TerrainLevel>& levels);

// A palette of 256 {r, g, b} entries, written as 1024 bytes {r, g, b, 0}.
using Palette = std::vector<uint8_t>;  // 768 bytes
// Game chunk 35 with the palette.
void palette_chunk(ChunkWriter& w, const Palette& palette);
// "PALETTE.ZTB": per world, chunk (first level) holding chunk 35.
std::vector<uint8_t> palette_file_bytes(const std::vector<std::pair<int32_t, Palette>>& worlds);

// A picture for a game raster chunk (chunk 1000): width, height and rows of
// values (bytes at 8 bits, little-endian pairs at 16).
struct Picture {
  int32_t width = 0, height = 0, depth = 8;
  std::vector<uint8_t> pixels;  // width x height values, top row first
};
void raster_chunk(ChunkWriter& w, const Picture& p);

// "STATIC8/6.ZTB": the loading palette (8 bits only), then for each screen
// size the picture chunk {background, bar image, bar RECT} and the font chunk.
struct StaticSize {
  Picture background, bar, font;
  int32_t bar_rect[4] = {0, 0, 0, 0};
};
struct StaticFile {
  bool palette_present = true;
  Palette palette;
  StaticSize small, tall;  // chunks 50/51 and 100/101
};
std::vector<uint8_t> static_file_bytes(const StaticFile& f);

// "OVERLAY8/6.ZTB": chunk 50 with the HUD pictures and the font, chunk 100
// the same for tall screens.
struct OverlayFile {
  std::vector<Picture> small, tall;  // the HUD pictures then the font
};
std::vector<uint8_t> overlay_file_bytes(const OverlayFile& f);

// "GEOMETRY.ZTB": one empty chunk 32 per model set.
std::vector<uint8_t> geometry_file_bytes(int32_t sections);
