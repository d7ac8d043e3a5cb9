// Writers of the map screen's files.
#include "tools/writers/map_writer.h"

#include <filesystem>

#include "tools/writers/chunk_writer.h"
#include "tools/writers/data_set.h"
#include "tools/writers/level_data.h"

namespace {

constexpr uint32_t kGame = 0x5A5A5A5Au;

// The outer number says which picture this is; the raster chunk inside holds its size and pixels.
void picture_chunk(ChunkWriter& w, uint32_t n, const Picture& p) {
  size_t mark = w.begin(kGame + n);
  raster_chunk(w, p);
  w.end(mark);
}

// Appends one pixel of a palette index at the picture's depth.
void push_index(Picture& p, int32_t world, uint8_t i) {
  // At 8 bits the index itself is the pixel and the world plays no part. Otherwise the world's
  // palette gives the colour, stored low byte first: 0x1234 becomes 34 12.
  if (p.depth == 8) {
    p.pixels.push_back(i);
    return;
  }
  const uint16_t v = level_data_pixel16(world, i);
  p.pixels.push_back(static_cast<uint8_t>(v));
  p.pixels.push_back(static_cast<uint8_t>(v >> 8));
}

// A picture of one palette index with a one-pixel frame of another.
Picture framed(int32_t w, int32_t h, int32_t depth, int32_t world, uint8_t fill, uint8_t frame) {
  Picture p;
  p.width = w;
  p.height = h;
  p.depth = depth;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The edge test wins over the fill, so a picture at most 2 pixels wide or high is all frame.
      push_index(p, world, (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? frame : fill);
    }
  return p;
}

std::string text_of(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

}  // namespace

std::vector<uint8_t> maps_language_bytes(const MapsLanguageFile& f) {
  ChunkWriter w;
  if (f.palette_present) palette_chunk(w, f.palette);
  picture_chunk(w, 50, f.title_small);
  // The four corners share one chunk number, so their order in the vector must be kept.
  for (const Picture& c : f.corners_small) picture_chunk(w, 51, c);
  picture_chunk(w, 100, f.title_tall);
  for (const Picture& c : f.corners_tall) picture_chunk(w, 101, c);
  return w.out();
}

std::vector<uint8_t> maps_data_bytes(const std::vector<MapPicture>& maps) {
  ChunkWriter w;
  // Levels 0 to 18 take 50..68 here and 100..118 below. A level of 50 or more would run into the
  // tall pictures' numbers.
  for (const MapPicture& m : maps) picture_chunk(w, 50 + static_cast<uint32_t>(m.level), m.small);
  for (const MapPicture& m : maps) picture_chunk(w, 100 + static_cast<uint32_t>(m.level), m.tall);
  return w.out();
}

MapsLanguageFile map_data_language(int32_t depth) {
  // Palette entries of the standard colours start at 10: 12 grey, 13 dark grey.
  MapsLanguageFile f;
  // The palette goes into the 16-bit file as well, since palette_present keeps its default of
  // true.
  f.palette = level_data_palette(1);
  f.title_small = framed(320, 200, depth, 1, 13, 12);
  f.title_tall = framed(640, 400, depth, 1, 13, 12);
  static const int32_t kSmall[4][2] = {{7, 11}, {6, 11}, {7, 10}, {6, 10}};
  for (const auto& s : kSmall) {
    f.corners_small.push_back(framed(s[0], s[1], depth, 1, 12, 0));
    // Tall corners are doubled both ways: 7 x 11 becomes 14 x 22.
    f.corners_tall.push_back(framed(2 * s[0], 2 * s[1], depth, 1, 12, 0));
  }
  return f;
}

std::vector<MapPicture> map_data_pictures(int32_t depth) {
  std::vector<MapPicture> maps;
  for (int32_t level = 0; level < 19; ++level) {
    // Depth 8 serves both outputs because only the types and heights are read here, never the tile
    // pixels.
    const TerrainLevel t = level_data_terrain(level, 8);
    // Three levels share a world: 0 to 2 give world 1, and level 18 gives world 7.
    const int32_t world = level / 3 + 1;
    MapPicture m;
    m.level = level;
    for (int32_t s = 0; s < 2; ++s) {
      const int32_t w = s == 0 ? 212 : 424, h = s == 0 ? 175 : 350;
      Picture p;
      p.width = w;
      p.height = h;
      p.depth = depth;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          // Scales the picture down to the 64 x 64 terrain cells. At width 212 the last column
          // gives 211 * 64 / 212 = 63, so k stays within 0..4095.
          const int32_t c = x * 64 / w, r = y * 64 / h, k = r * 64 + c;
          uint8_t i = 15;  // green
          // Water is tested first, so a water cell stays blue at any height. A level without types
          // and heights comes out all green.
          if (!t.types.empty() && t.types[static_cast<size_t>(k)] == 1) i = 18;  // blue water
          else if (!t.heights.empty() && t.heights[static_cast<size_t>(k)] > 1.0f) i = 12;  // grey hills
          push_index(p, world, i);
        }
      (s == 0 ? m.small : m.tall) = p;
    }
    maps.push_back(m);
  }
  return maps;
}

bool map_data_write(const std::string& dir) {
  std::error_code ec;
  // Passing ec keeps a folder error from throwing; its value is not looked at.
  std::filesystem::create_directories(dir + "/english", ec);
  bool ok = true;
  for (int32_t depth : {8, 16}) {
    const char* name = depth == 8 ? "MAPS8.ZTB" : "MAPS6.ZTB";
    // The write stands before "&& ok" so that an earlier failure does not skip it.
    ok = data_file_write(dir, std::string("english/") + name, text_of(maps_language_bytes(map_data_language(depth)))) && ok;
    ok = data_file_write(dir, name, text_of(maps_data_bytes(map_data_pictures(depth)))) && ok;
  }
  return ok;
}
