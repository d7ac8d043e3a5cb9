// Writers of the map screen's files "MAPS8.ZTB" / "MAPS6.ZTB": the language
// folder's file (palette, title picture and the four corner pictures at
// both screen heights) and the data folder's file (one map picture per
// level at both heights), and the generated pictures of the data set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/level_writer.h"

// Language file: chunk 35 palette (when present), chunk 50 {title}, four
// chunks 51 {corner}, chunk 100 {title}, four chunks 101 {corner}.
struct MapsLanguageFile {
  bool palette_present = true;
  Palette palette;
  Picture title_small, title_tall;
  std::vector<Picture> corners_small, corners_tall;  // four each
};
std::vector<uint8_t> maps_language_bytes(const MapsLanguageFile& f);

// Data file: chunk 50 + level and chunk 100 + level, each {map picture}.
struct MapPicture {
  int32_t level = 0;
  Picture small, tall;
};
std::vector<uint8_t> maps_data_bytes(const std::vector<MapPicture>& maps);

// The generated set: the language file at a depth, and the level maps drawn
// from each level's terrain (water blue, land green to grey by height).
MapsLanguageFile map_data_language(int32_t depth);
std::vector<MapPicture> map_data_pictures(int32_t depth);
// Data set step: both files at both depths.
bool map_data_write(const std::string& dir);
