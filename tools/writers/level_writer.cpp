/*
 * Turns in-memory level text, briefings, textures, terrain, palettes and pictures into the bytes
 * of chunk files. A file function typically fills its own ChunkWriter, opens a numbered outer
 * chunk with begin, adds the children, closes it with end and returns the collected bytes. The
 * mark from begin must go back to the matching end, inner chunks first. The texture, palette and
 * raster helpers append to the caller's writer, so several file layouts share them. Nothing is
 * kept between calls.
 */
#include "tools/writers/level_writer.h"

#include "game/core/level_file.h"
#include "tools/writers/chunk_writer.h"

namespace {

constexpr uint32_t kGame = 0x5A5A5A5A;

// Chunk numbers are offsets from kGame: number 33 becomes the tag 0x5A5A5A7B.
uint32_t game_tag(uint32_t n) { return kGame + n; }

}  // namespace

std::vector<uint8_t> level_line_scramble(const std::string& line) {
  std::vector<uint8_t> out;
  out.reserve(line.size() + 1);
  for (char c : line) out.push_back(static_cast<uint8_t>(static_cast<uint8_t>(c) ^ kLevelLineKey));
  // Zero XOR the key is the key itself, so this byte turns back into the NUL when the line is
  // unscrambled.
  out.push_back(kLevelLineKey);
  return out;
}

std::vector<uint8_t> level_lines_scramble(const std::vector<std::string>& lines) {
  std::vector<uint8_t> out;
  for (const std::string& l : lines) {
    std::vector<uint8_t> b = level_line_scramble(l);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

std::vector<uint8_t> level_file_bytes(const std::vector<LevelDescription>& descriptions) {
  ChunkWriter w;
  for (const LevelDescription& d : descriptions) {
    // The number stays unique only while difficulty is 0 to 3: level 3, difficulty 2 gives 14, but
    // level 3, difficulty 4 would give 16, the same as level 4, difficulty 0.
    size_t outer = w.begin(game_tag(static_cast<uint32_t>(d.level * 4 + d.difficulty)));
    std::vector<uint8_t> text = level_lines_scramble(d.lines);
    w.game_chunk(kLevelChunkLines, text);
    w.end(outer);
  }
  return w.out();
}

std::vector<uint8_t> brief_file_bytes(const std::vector<Briefing>& briefings) {
  ChunkWriter w;
  for (const Briefing& b : briefings) {
    std::vector<uint8_t> payload;
    for (const std::string& line : b.lines) {
      uint8_t bytes[50] = {};
      // Longer text is cut at 50 bytes, and a line of 50 or more has no NUL. The zero padding is
      // scrambled too, so it appears as key bytes.
      for (size_t i = 0; i < line.size() && i < 50; ++i) bytes[i] = static_cast<uint8_t>(line[i]);
      for (uint8_t c : bytes) payload.push_back(static_cast<uint8_t>(c ^ kLevelLineKey));
    }
    w.game_chunk(static_cast<uint32_t>(b.level), payload);
  }
  return w.out();
}

void texture_chunk(ChunkWriter& w, const TextureImage& t) {
  size_t mark = w.begin("TEXU");
  // A one-frame texture cannot step (the library accepts steps below the
  // frame count only).
  w.strt({1, t.frames, 0, t.frames > 1 ? 1 : 0});
  w.stng(t.name.c_str());
  int32_t stride = 128 * (t.depth / 8);
  // The frames form one tall raster: 4 frames at 16 bits make 512 rows with a stride of 256 bytes.
  w.rast(128, 128 * t.frames, t.depth, stride, t.pixels);
  w.end(mark);
}

std::vector<uint8_t> texture_file_bytes(const std::vector<WorldTextures>& worlds) {
  ChunkWriter w;
  for (const WorldTextures& world : worlds) {
    size_t outer = w.begin(game_tag(static_cast<uint32_t>(world.first_level)));
    w.word(static_cast<int32_t>(world.textures.size()));
    for (const TextureImage& t : world.textures) {
      size_t name = w.begin(game_tag(999));
      // The length counts the NUL, so "ROCK" writes 5 and then five bytes.
      w.word(static_cast<int32_t>(t.name.size() + 1));
      w.bytes(t.name.c_str(), t.name.size() + 1);
      w.end(name);
      texture_chunk(w, t);
    }
    w.end(outer);
  }
  return w.out();
}

std::vector<uint8_t> terrain_file_bytes(const std::vector<TerrainLevel>& levels) {
  ChunkWriter w;
  for (const TerrainLevel& l : levels) {
    size_t outer = w.begin(game_tag(static_cast<uint32_t>(l.level)));
    if (!l.backdrop_only) {
      size_t h = w.begin(game_tag(33));
      for (float v : l.heights) w.real(v);
      w.end(h);
      w.game_chunk(81, l.types);
    }
    // This chunk has the same number as the heights chunk, so only their order tells them apart. A
    // backdrop-only level has just this one.
    size_t t = w.begin(game_tag(33));
    for (const TextureImage& b : l.backdrops) texture_chunk(w, b);
    if (!l.backdrop_only) {
      // A tile_count of 0 or more is written as given even when it disagrees with the tiles that
      // follow; a negative one gives the real count.
      w.word(l.tile_count >= 0 ? l.tile_count : static_cast<int32_t>(l.tiles.size()));
      for (const TextureImage& tile : l.tiles) texture_chunk(w, tile);
      w.bytes(l.tile_numbers.data(), l.tile_numbers.size());
    }
    w.end(t);
    w.end(outer);
  }
  return w.out();
}

void palette_chunk(ChunkWriter& w, const Palette& palette) {
  std::vector<uint8_t> bytes(1024, 0);
  // Spreads triples into groups of four, so entry 2 moves from bytes 6..8 to bytes 8..10 and the
  // fourth byte stays 0. The bound accepts whole triples only; a short palette leaves its
  // remaining entries black.
  for (size_t i = 0; i < 256 && 3 * i + 2 < palette.size(); ++i)
    for (size_t c = 0; c < 3; ++c) bytes[4 * i + c] = palette[3 * i + c];
  w.game_chunk(35, bytes);
}

std::vector<uint8_t> palette_file_bytes(const std::vector<std::pair<int32_t, Palette>>& worlds) {
  ChunkWriter w;
  for (const auto& [first, palette] : worlds) {
    size_t outer = w.begin(game_tag(static_cast<uint32_t>(first)));
    palette_chunk(w, palette);
    w.end(outer);
  }
  return w.out();
}

void raster_chunk(ChunkWriter& w, const Picture& p) {
  int32_t bytes_per = p.depth / 8;
  // Rounds the row up to a multiple of 4 bytes: 7 pixels at 8 bits take 8 bytes, at 16 bits 16.
  int32_t row = (p.width * bytes_per + 3) & ~3;
  std::vector<uint8_t> payload;
  auto le32 = [&](int32_t v) {
    for (int32_t i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  le32(p.width);
  le32(p.height);
  le32(0);
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width * bytes_per; ++x) {
      // Source rows are not padded, so the index uses the plain row length, not the rounded one.
      // Pixels beyond the end of a short vector become 0.
      size_t i = static_cast<size_t>(y) * static_cast<size_t>(p.width * bytes_per) + static_cast<size_t>(x);
      payload.push_back(i < p.pixels.size() ? p.pixels[i] : 0);
    }
    for (int32_t x = p.width * bytes_per; x < row; ++x) payload.push_back(0);
  }
  w.game_chunk(1000, payload);
}

std::vector<uint8_t> static_file_bytes(const StaticFile& f) {
  ChunkWriter w;
  if (f.palette_present) palette_chunk(w, f.palette);
  const StaticSize* sizes[2] = {&f.small, &f.tall};
  for (int32_t s = 0; s < 2; ++s) {
    const StaticSize& z = *sizes[s];
    // The first pass writes the small screen as chunks 50 and 51, the second the tall one as 100
    // and 101.
    size_t pic = w.begin(game_tag(s == 0 ? 50 : 100));
    raster_chunk(w, z.background);
    raster_chunk(w, z.bar);
    w.rect(z.bar_rect[0], z.bar_rect[1], z.bar_rect[2], z.bar_rect[3]);
    w.end(pic);
    size_t font = w.begin(game_tag(s == 0 ? 51 : 101));
    raster_chunk(w, z.font);
    w.end(font);
  }
  return w.out();
}

std::vector<uint8_t> overlay_file_bytes(const OverlayFile& f) {
  ChunkWriter w;
  const std::vector<Picture>* sizes[2] = {&f.small, &f.tall};
  for (int32_t s = 0; s < 2; ++s) {
    size_t mark = w.begin(game_tag(s == 0 ? 50 : 100));
    // The pictures all carry the same raster chunk number, so their place in the vector is what
    // identifies them, with the font last.
    for (const Picture& p : *sizes[s]) raster_chunk(w, p);
    w.end(mark);
  }
  return w.out();
}

std::vector<uint8_t> geometry_file_bytes(int32_t sections) {
  ChunkWriter w;
  // An empty chunk is a header alone, so no begin and end pair is needed; a count of 0 gives an
  // empty file.
  for (int32_t i = 0; i < sections; ++i) w.header(game_tag(32), 0);
  return w.out();
}
