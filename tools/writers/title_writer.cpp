#include "tools/writers/title_writer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "frontend/frontend_layout.h"
#include "image/image_writer.h"
#include "tools/writers/chunk_writer.h"
#include "tools/writers/data_set.h"
#include "tools/writers/geometry_writer.h"
#include "tools/writers/level_data.h"
#include "tools/writers/level_writer.h"
#include "tools/writers/sound_writer.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/raster.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"

namespace {

// The title palette: 0 black, 1..9 greys, the standard colours from 10,
// then eight ramps of 29 entries (dark, the pure colour at 20, on towards
// white) from 23, and white at 255. The menu's models are shaded along them.
constexpr int32_t kTitleRampFirst = 23;
constexpr int32_t kTitleRampLength = 29;
constexpr uint8_t kTitleHues[8][3] = {{200, 40, 30},  {40, 170, 50},  {40, 80, 200},  {230, 200, 40},
                                      {150, 60, 180}, {40, 170, 190}, {230, 120, 30}, {140, 95, 55}};
enum : int32_t { kRampRed, kRampGreen, kRampBlue, kRampYellow, kRampPurple, kRampCyan, kRampOrange, kRampBrown };

constexpr uint8_t kWhite = kDataStandardFirst + 1;
constexpr uint8_t kGreyIndex = kDataStandardFirst + 2;
constexpr uint8_t kBlack = 1;  // the darkest grey: 0 is transparent in pointers
constexpr uint8_t kYellowIndex = kDataStandardFirst + 6;
constexpr uint8_t kRedIndex = kDataStandardFirst + 7;
uint8_t ramp(int32_t r, int32_t s) {
  return static_cast<uint8_t>(kTitleRampFirst + kTitleRampLength * r + (s < 0 ? 0 : s > 28 ? 28 : s));
}

uint16_t pixel16(uint8_t index) {
  static const std::vector<uint8_t> palette = title_palette();
  const uint8_t* c = &palette[static_cast<size_t>(3 * index)];
  return static_cast<uint16_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | (c[2] >> 3));
}

// A picture of palette indices at a depth (16 bits: world 1's pixel values).
Picture picture(int32_t w, int32_t h, int32_t depth, const std::vector<uint8_t>& idx) {
  Picture p;
  p.width = w, p.height = h, p.depth = depth;
  if (depth == 8) {
    p.pixels = idx;
    return p;
  }
  p.pixels.reserve(idx.size() * 2);
  for (uint8_t i : idx) {
    uint16_t v = i == 0 ? 0 : pixel16(i);
    p.pixels.push_back(static_cast<uint8_t>(v));
    p.pixels.push_back(static_cast<uint8_t>(v >> 8));
  }
  return p;
}

// The font cell of a character for the backdrop's words (the title font's
// table for digits, capitals and a few signs); -1 none.
int32_t font_cell(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return 12 + (c - 'A');
  if (c >= 'a' && c <= 'z') return 12 + (c - 'a');
  switch (c) {
    case '-': return 38;
    case '.': return 39;
    case '/': return 45;
    case ':': return 66;
    default: return -1;
  }
}

// Words painted into a picture of palette indices: the title font's glyphs
// at `scale`, each lit pixel in `colour` with a dark shadow one pixel below
// and to the right, so that they read on sky and hills alike.
void paint_text(std::vector<uint8_t>& idx, int32_t w, int32_t h, const std::string& text, int32_t x, int32_t y,
                int32_t scale) {
  static const Picture font = level_data_font(8, 8);
  const uint8_t lit = static_cast<uint8_t>(kDataStandardFirst + 1);
  for (int32_t pass = 0; pass < 2; ++pass)
    for (size_t k = 0; k < text.size(); ++k) {
      const int32_t cell = font_cell(text[k]);
      if (cell < 0) continue;
      for (int32_t gy = 0; gy < 8; ++gy)
        for (int32_t gx = 0; gx < 8; ++gx) {
          if (font.pixels[static_cast<size_t>(gy * font.width + cell * 8 + gx)] == 0) continue;
          for (int32_t sy = 0; sy < scale; ++sy)
            for (int32_t sx = 0; sx < scale; ++sx) {
              const int32_t px = x + (8 * static_cast<int32_t>(k) + gx) * scale + sx + (pass == 0 ? scale : 0);
              const int32_t py = y + gy * scale + sy + (pass == 0 ? scale : 0);
              if (px < 0 || py < 0 || px >= w || py >= h) continue;
              idx[static_cast<size_t>(py * w + px)] = pass == 0 ? kBlack : lit;
            }
        }
    }
}

// The names of the pages, shown over or under each closed page.
const char* const kPageNames[8] = {"NEW GAME", "SAVES",   "CONTROLS", "LANGUAGE",
                                   "NETWORK",  "OPTIONS", "VOLUME",   "QUIT"};

// Night sky over hills: the sky a ramp of the first base colour, stars,
// the hills in the second. Over it the words a player needs before any page
// is open: how to choose a page, and each page's name over the top row and
// under the bottom row, centred on where the closed page stands (the menu
// camera sees the page covers 2.37 units away through a view window of
// half-width 1).
std::vector<uint8_t> backdrop(int32_t w, int32_t h) {
  std::vector<uint8_t> idx(static_cast<size_t>(w * h));
  uint32_t seed = 12345;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      float fx = static_cast<float>(x) / w, fy = static_cast<float>(y) / h;
      float hill = 0.72f + 0.06f * std::sin(fx * 9.0f) + 0.03f * std::sin(fx * 23.0f + 1.0f);
      uint8_t v;
      if (fy > hill)
        v = ramp(kRampBrown, static_cast<int32_t>(3 + (fy - hill) * 30));
      else
        v = ramp(kRampBlue, static_cast<int32_t>(1 + fy * 12));
      seed = seed * 1103515245u + 12345u;
      if (fy < hill - 0.05f && (seed >> 16) % 97 == 0) v = kWhite;
      idx[static_cast<size_t>(y * w + x)] = v;
    }
  const int32_t scale = h >= 400 ? 2 : 1, glyph = 8 * scale;
  const std::string hint = "F1 TO F8 OR CLICK A PAGE";
  paint_text(idx, w, h, hint, (w - static_cast<int32_t>(hint.size()) * glyph) / 2, 2 * scale, scale);
  constexpr float kDistance = 2.37f;
  for (int32_t page = 0; page < 8; ++page) {
    const FrontendPagePlace& p = frontend_page_places[page];
    const float half_w = w / 2.0f;
    const float cx = half_w + p.rest[0] / kDistance * half_w;
    const bool top = p.rest[1] > 0.0f;
    const float edge = p.rest[1] + (top ? kFrontendPageHalf : -kFrontendPageHalf);
    const float ey = h / 2.0f - edge / kDistance * half_w;
    const std::string name = kPageNames[page];
    const int32_t x = static_cast<int32_t>(cx) - static_cast<int32_t>(name.size()) * glyph / 2;
    const int32_t y = top ? static_cast<int32_t>(ey) - glyph - 2 * scale : static_cast<int32_t>(ey) + 2 * scale;
    paint_text(idx, w, h, name, x, y, scale);
  }
  return idx;
}

// The pointer: an arrow; busy: an hourglass; the disabled mark: a red cross.
// Scaled to `size` (16 or 32); 0 outside the shape.
std::vector<uint8_t> cursor(int32_t kind, int32_t size) {
  std::vector<uint8_t> idx(static_cast<size_t>(size * size), 0);
  const int32_t k = size / 16;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      int32_t u = x / k, v = y / k;
      uint8_t c = 0;
      if (kind == 0) {
        if (u <= v && u + v / 2 < 12 && v < 14) c = (u == 0 || u == v || u + v / 2 == 11) ? kBlack : kWhite;
      } else if (kind == 1) {
        int32_t half = v < 8 ? 7 - v : v - 8;
        if (u >= 7 - half && u <= 8 + half) c = (v == 0 || v == 15 || u == 7 - half || u == 8 + half) ? kBlack : kYellowIndex;
      } else {
        if (std::abs(u - v) <= 1 || std::abs(u + v - 15) <= 1) c = kRedIndex;
      }
      idx[static_cast<size_t>(y * size + x)] = c;
    }
  return idx;
}

// The button base: the clean caption surface, a dark blue panel with a
// grey border, on which the font's white captions stand out.
std::vector<uint8_t> button_base() {
  std::vector<uint8_t> idx(128 * 128);
  for (int32_t y = 0; y < 128; ++y)
    for (int32_t x = 0; x < 128; ++x)
      idx[static_cast<size_t>(y * 128 + x)] = (x < 2 || y < 2 || x > 125 || y > 125) ? kGreyIndex : ramp(kRampBlue, 7);
  return idx;
}

// A save slot texture: four dark quarters with a frame.
TextureImage slot_texture(int32_t n, int32_t depth) {
  std::vector<uint8_t> idx(128 * 128);
  for (int32_t y = 0; y < 128; ++y)
    for (int32_t x = 0; x < 128; ++x)
      idx[static_cast<size_t>(y * 128 + x)] = (x % 64 < 2 || y % 64 < 2) ? kGreyIndex : ramp(kRampCyan, 4 + 3 * n);
  TextureImage t;
  t.name = n == 0 ? "slots0" : "slots1";
  t.depth = depth;
  t.pixels = picture(128, 128, depth, idx).pixels;
  return t;
}

std::vector<uint8_t> pictures_chunk(int32_t n, int32_t w, int32_t h, int32_t depth) {
  const int32_t c = w >= 640 ? 32 : 16;
  ChunkWriter inner;
  raster_chunk(inner, picture(w, h, depth, backdrop(w, h)));
  for (int32_t kind = 0; kind < 3; ++kind) raster_chunk(inner, picture(c, c, depth, cursor(kind, c)));
  (void)n;
  return inner.out();
}

// Model building: boxes whose corners are given in open-page axes and
// carried into the page's own axes.
void box_local(const float centre[3], const float half[3], float scale, int32_t tag) {
  int32_t v[8];
  for (int32_t i = 0; i < 8; ++i) {
    float open[3] = {centre[0] + (i & 1 ? half[0] : -half[0]), centre[1] + (i & 2 ? half[1] : -half[1]),
                     centre[2] + (i & 4 ? half[2] : -half[2])};
    float local[3];
    frontend_open_to_local(open, local);
    v[i] = ZtBuildVertex(local[0] * scale, local[1] * scale, local[2] * scale);
  }
  // The map to page axes mirrors z, so every face is wound the other way.
  const int32_t faces[6][4] = {{5, 7, 3, 1}, {2, 6, 4, 0}, {3, 7, 6, 2}, {4, 5, 1, 0}, {6, 7, 5, 4}, {1, 3, 2, 0}};
  for (int32_t f = 0; f < 6; ++f) {
    int32_t q[4] = {v[faces[f][0]], v[faces[f][1]], v[faces[f][2]], v[faces[f][3]]};
    ZtBuildPolygonExt(4, q, tag);
  }
}

// Ends the open model and appends its CLUM chunk with tags and texture
// coordinates.
void end_model(ChunkWriter& w) {
  ZtClump* clump = nullptr;
  ZtClumpEnd(&clump);
  ZtModelEnd();
  if (!clump) return;
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  if (s) {
    ZtChunkWrite(s, kZtChunkClump, clump, kZtChunkTags | kZtChunkUVs);
    ZtMemoryBlock block{};
    ZtStreamClose(s, &block);
    if (block.data) {
      w.bytes(block.data, block.size);
      std::free(block.data);
    }
  }
  ZtClumpDestroy(clump);
}

// A page: the cover box, and its first child the face (texture coordinates
// over the whole button texture, which the front end gives it), looking at
// the viewer once the page is open.
void page_model(ChunkWriter& w, int32_t page) {
  const FrontendPagePlace& p = frontend_page_places[page];
  geometry_begin_model(p.colour[0], p.colour[1], p.colour[2]);
  ZtBuildSurface(0.3f, 0.3f, 0.0f);
  const float centre[3] = {0, 0, 0};
  const float half[3] = {kFrontendPageHalf, kFrontendPageHalf, kFrontendPageHalfDepth};
  box_local(centre, half, 1.0f, 0);
  ZtClumpBegin();
  ZtMaterialBegin();
  ZtBuildColor(1.0f, 1.0f, 1.0f);
  ZtBuildTextureModes(kZtTextureModeLit | kZtTextureModeForeshorten);
  ZtBuildSurface(0.3f, 0.3f, 0.0f);
  const float z = -kFrontendPageHalfDepth - 0.001f;
  const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  int32_t n[4];
  for (int32_t i = 0; i < 4; ++i) {
    float open[3] = {corners[i][0] * kFrontendPageHalf, corners[i][1] * kFrontendPageHalf, z}, local[3];
    frontend_open_to_local(open, local);
    float uv[2] = {corners[i][0] < 0 ? 0.0f : 1.0f, corners[i][1] > 0 ? 0.0f : 1.0f};
    n[i] = ZtBuildVertexExt(local[0], local[1], local[2], uv, nullptr);
  }
  // Wound to face the viewer once open (the map to page axes mirrors z).
  int32_t q[4] = {n[0], n[3], n[2], n[1]};
  ZtBuildPolygonExt(4, q, 0);
  ZtMaterialEnd();
  ZtClumpEnd(nullptr);
  end_model(w);
  // The rest place and the offset that brings the page to its open place.
  size_t mark = w.begin(kZtChunkGameBase);
  for (int32_t i = 0; i < 3; ++i) w.real(p.rest[i]);
  for (int32_t i = 0; i < 3; ++i) w.real(kFrontendOpenPosition[i] - p.rest[i]);
  w.end(mark);
}

// One item model (100 times its drawn size), centred on its own origin; a
// switch's faces sit half their depth before and behind it; the joystick
// has its stick (tag 1) and two buttons (tags 3, 4) as children.
void item_model(ChunkWriter& w, const FrontendItemPlace& it, int32_t face) {
  geometry_begin_model(it.colour[0], it.colour[1], it.colour[2]);
  ZtBuildSurface(0.3f, 0.3f, 0.0f);
  float half[3] = {it.size[0] / 2, it.size[1] / 2, it.size[2] / 2};
  float centre[3] = {0, 0, 0};
  if (it.carried == kItemSwitch) centre[2] = face == 0 ? -half[2] - 0.002f : half[2] + 0.002f;
  box_local(centre, half, 100.0f, 0);
  if (it.parts) {
    const struct {
      float c[3], h[3];
      int32_t tag;
      float colour[3];
    } parts[3] = {{{0, half[1] + 0.03f, 0}, {0.008f, 0.03f, 0.008f}, 1, {0.2f, 0.2f, 0.2f}},
                  {{-half[0] * 0.6f, half[1] + 0.004f, -half[2] * 0.6f}, {0.01f, 0.004f, 0.01f}, 3, {0.9f, 0.8f, 0.2f}},
                  {{half[0] * 0.6f, half[1] + 0.004f, -half[2] * 0.6f}, {0.01f, 0.004f, 0.01f}, 4, {0.9f, 0.8f, 0.2f}}};
    for (const auto& part : parts) {
      ZtClumpBegin();
      ZtMaterialBegin();
      ZtBuildTag(part.tag);
      ZtBuildColor(part.colour[0], part.colour[1], part.colour[2]);
      box_local(part.c, part.h, 100.0f, 0);
      ZtMaterialEnd();
      ZtClumpEnd(nullptr);
    }
  }
  geometry_end_model(w);
}

}  // namespace

std::vector<uint8_t> title_palette() {
  std::vector<uint8_t> p = level_data_palette(1);
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t s = 0; s < kTitleRampLength; ++s) {
      const int32_t i = kTitleRampFirst + kTitleRampLength * r + s;
      for (int32_t c = 0; c < 3; ++c) {
        const double base = kTitleHues[r][c];
        const double v = s <= 20 ? base * (0.15 + 0.85 * s / 20.0) : base + (255.0 - base) * (s - 20) / 10.0;
        p[static_cast<size_t>(3 * i + c)] = static_cast<uint8_t>(v > 255.0 ? 255.0 : v);
      }
    }
  for (int32_t c = 0; c < 3; ++c) p[3 * 255 + c] = 255;
  return p;
}

std::vector<uint8_t> title_file_bytes(int32_t depth) {
  ChunkWriter w;
  if (depth == 8) palette_chunk(w, title_palette());
  // The world-0 textures: two of world 1's under the same names.
  std::vector<WorldTextures> worlds = level_data_textures(depth);
  WorldTextures world0;
  world0.first_level = 0;
  for (size_t i = 0; i < 2 && !worlds.empty() && i < worlds[0].textures.size(); ++i)
    world0.textures.push_back(worlds[0].textures[i]);
  std::vector<uint8_t> textures = texture_file_bytes({world0});
  w.bytes(textures.data(), textures.size());
  w.game_chunk(50, pictures_chunk(50, 320, 200, depth));
  w.game_chunk(100, pictures_chunk(100, 640, 400, depth));
  ChunkWriter fonts;
  raster_chunk(fonts, level_data_font(8, depth));
  raster_chunk(fonts, picture(128, 128, depth, button_base()));
  w.game_chunk(10, fonts.out());
  texture_chunk(w, slot_texture(0, depth));
  texture_chunk(w, slot_texture(1, depth));
  return w.out();
}

std::vector<uint8_t> title_model_file_bytes() {
  bool opened = !zt_library_is_open();
  if (opened && !ZtLibraryOpen()) return {};
  ChunkWriter w;
  for (int32_t page = 0; page < 8; ++page) page_model(w, page);
  // The menu sounds, read while this file is the data stream.
  SynthVoice click{0.06f, 1400.0f, 900.0f, 0.2f, 0.002f, 0.04f, 0.7f, 7, 1};
  SynthVoice test{0.25f, 660.0f, 660.0f, 0.0f, 0.01f, 0.1f, 0.8f, 9, 0};
  sample_chunk(w, kZtChunkGameBase + 307, synth_sample(click));
  sample_chunk(w, kZtChunkGameBase + 309, synth_sample(test));
  for (int32_t page = 0; page < 8; ++page) {
    size_t mark = w.begin(kZtChunkGameBase + 100 + page);
    const FrontendPageItems& list = frontend_page_items[page];
    int32_t run = 0;  // switch faces come in pairs: front, then back
    for (int32_t i = 0; i < list.count; ++i) {
      const FrontendItemPlace& it = list.items[i];
      run = it.carried == kItemSwitch ? run + 1 : 0;
      const int32_t face = it.carried == kItemSwitch ? (run + 1) % 2 : 0;
      item_model(w, it, face);
    }
    w.end(mark);
  }
  zt_material_stack_trim();
  zt_matrix_stack_trim(zt_modelling_stack());
  zt_matrix_stack_trim(zt_joint_stack());
  if (opened) ZtLibraryClose();
  return w.out();
}

std::vector<uint8_t> title_button_bmp() {
  BmpFile b;
  b.width = 128, b.height = 128, b.bits = 8;
  std::vector<uint8_t> pal = title_palette();
  for (int32_t i = 0; i < 256; ++i)
    b.palette.push_back({pal[static_cast<size_t>(3 * i)], pal[static_cast<size_t>(3 * i + 1)], pal[static_cast<size_t>(3 * i + 2)]});
  for (uint8_t v : button_base()) b.pixels.push_back(v);
  return bmp_file_bytes(b);
}

void title_texts_add(LanguageTexts& t) {
  t[111] = "Searching";
  t[112] = "Refused";
  t[113] = "Cancelled";
  t[114] = "Connected";
  t[116] = "EMPTY";
  t[117] = "Role";
  t[118] = "Teams";
  t[119] = "Level";
  t[120] = "Pilots";
  t[121] = "Sky";
  t[122] = "Shadows";
  t[123] = "Detail";
  t[124] = "Screen";
  t[125] = "Music  Effects";
  t[127] = "Quit Thalwick?";
  t[128] = "Asking host";
  t[129] = "Left game";
  t[130] = "Hosting";
  t[131] = "Host found";
  t[132] = "Easy flight";
  t[133] = "Normal flight";
  t[134] = "Hard flight";
  t[135] = "English";
  t[136] = "Francais";
  t[137] = "Deutsch";
  t[138] = "Italiano";
  t[139] = "Espanol";
  t[140] = "Kills";
  t[141] = "Rescue";
  t[142] = "Game running";
  t[163] = "Press Space to go on";
  t[185] = "Action";
  t[186] = "Key";
  const char* lines[15] = {"Fire", "Weapon", "Thrust", "Brake", "Land", "Left", "Right", "More",
                           "Map", "View", "Pause", "Drop", "Pickup", "Chat", "Camera"};
  // Lines 0..6 are strings 187, 188, 189, 166, 167, 164, 165; 166/167 and
  // 164/165 are the game's own key names.
  t[187] = lines[0];
  t[188] = lines[1];
  t[189] = lines[2];
  t[190] = "More";
  for (int32_t i = 0; i < 8; ++i) t[191 + i] = lines[7 + i];
  // The calibrate button's label stands at the page's left (x 16), the
  // key-list button's (x 64) before it.
  t[199] = "Keys";
  t[200] = "Calib";
  t[201] = "Back";
  const char* colours[9] = {"White", "Red", "Green", "Blue", "Yellow", "Purple", "Orange", "Magenta", "None"};
  for (int32_t i = 0; i < 9; ++i) t[204 + i] = colours[i];
  t[215] = "Keyboard";
  t[216] = "Joystick";
  t[217] = "Mouse";
  t[218] = "Escape returns to the game";
  t[228] = "The network is not ready";
}

bool title_data_write(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir + "/TITLE", ec);
  std::filesystem::create_directories(dir + "/AUDIO", ec);
  auto str = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  std::vector<uint8_t> models = title_model_file_bytes();
  SampleBytes music = synth_music(0);
  std::string loop(music.begin(), music.end());
  return !models.empty() && data_file_write(dir, "TITLE8.ZTB", str(title_file_bytes(8))) &&
         data_file_write(dir, "TITLE6.ZTB", str(title_file_bytes(16))) &&
         data_file_write(dir, "TITLEGEO.ZTB", str(models)) &&
         data_file_write(dir, "TITLE/BUTTON.BMP", str(title_button_bmp())) &&
         data_file_write(dir, "AUDIO/OPSCREEN.SB", loop);
}
