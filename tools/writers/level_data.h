// The game's level data made from code: palettes, world textures, terrain,
// level descriptions, briefings, loading pictures, HUD placeholders and the
// model-set file. Everything is a pure function of its arguments, so every
// run writes the same bytes. The data set steps and the tests share them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/level_writer.h"

// The palette of a world (1..7): entry 0 black, the standard colours at
// 10..22, texture ramps in 23..245, greys in 1..9 and 246..255.
Palette level_data_palette(int32_t world);
// The standard colours' entries in every palette.
constexpr int32_t kDataStandardFirst = 10;

// A pixel value at a depth from a palette index of a world's palette.
uint16_t level_data_pixel16(int32_t world, uint8_t index);

std::vector<WorldTextures> level_data_textures(int32_t depth);
TerrainLevel level_data_terrain(int32_t level, int32_t depth);
std::vector<std::string> level_data_description(int32_t level, int32_t difficulty);
std::vector<std::string> level_data_briefing(int32_t level);
// The game font: one row of 70 square glyphs of `size` pixels.
Picture level_data_font(int32_t size, int32_t depth);
StaticFile level_data_static(int32_t depth);
OverlayFile level_data_overlay(int32_t depth);
// Model sets with a chunk 32 (every set but the waterfalls' and the
// lightning's).
constexpr int32_t kDataGeometrySections = 58;

// Data set steps: each writes its files into dir; false on a failed write.
bool level_data_write_palettes(const std::string& dir);
bool level_data_write_textures(const std::string& dir);
bool level_data_write_terrain(const std::string& dir);
bool level_data_write_levels(const std::string& dir);
bool level_data_write_briefings(const std::string& dir);
bool level_data_write_static(const std::string& dir);
bool level_data_write_overlays(const std::string& dir);
bool level_data_write_geometry(const std::string& dir);
