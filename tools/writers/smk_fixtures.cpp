// Named SMK2 fixtures and the game's videos, all made from code.

#include <cstring>
#include <filesystem>

#include "tools/writers/smk_writer.h"
#include "video/smk_format.h"

namespace {

struct Rng {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
};

SmkPalette ramp_palette(uint32_t seed) {
  SmkPalette p;
  for (uint32_t i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<uint8_t>((i + seed) & 63);
    p[3 * i + 1] = static_cast<uint8_t>((i * 3 + seed) & 63);
    p[3 * i + 2] = static_cast<uint8_t>((i * 7 + 2 * seed) & 63);
  }
  return p;
}

struct Painter {
  uint32_t w, h;
  std::vector<uint8_t> px;
  Painter(uint32_t width, uint32_t height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0) {}
  uint8_t& at(uint32_t x, uint32_t y) { return px[static_cast<size_t>(y) * w + x]; }
  void rect(uint32_t x0, uint32_t y0, uint32_t rw, uint32_t rh, uint8_t c) {
    for (uint32_t y = y0; y < y0 + rh && y < h; ++y)
      for (uint32_t x = x0; x < x0 + rw && x < w; ++x) at(x, y) = c;
  }
  // Block i (in block order) painted by kind.
  void block_solid(uint32_t i, uint8_t c) { rect(4 * (i % (w / 4)), 4 * (i / (w / 4)), 4, 4, c); }
  void block_two(uint32_t i, uint8_t c0, uint8_t c1, uint32_t pattern) {
    uint32_t bx = 4 * (i % (w / 4)), by = 4 * (i / (w / 4));
    for (uint32_t b = 0; b < 16; ++b) at(bx + b % 4, by + b / 4) = (pattern >> b & 1) ? c1 : c0;
  }
  void block_noise(uint32_t i, Rng& rng, uint32_t spread) {
    uint32_t bx = 4 * (i % (w / 4)), by = 4 * (i / (w / 4));
    for (uint32_t b = 0; b < 16; ++b) at(bx + b % 4, by + b / 4) = static_cast<uint8_t>(100 + rng.next() % spread);
  }
};

// PCM of n sample frames in the track's format: a saw per channel with the
// given step, starting at `start` (wrapping).
std::vector<uint8_t> saw(const SmkTrackSource& t, uint32_t n, uint32_t start, uint32_t step) {
  std::vector<uint8_t> out;
  uint32_t channels = t.stereo ? 2 : 1;
  for (uint32_t f = 0; f < n; ++f) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      uint32_t v = start + f * step + ch * 77 + (f * f % 7) * (ch + 1);
      if (t.wide) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
      } else {
        out.push_back(static_cast<uint8_t>(v));
      }
    }
  }
  return out;
}

SmkTrackSource track(bool compressed, bool wide, bool stereo, uint32_t rate) {
  SmkTrackSource t;
  t.present = true;
  t.compressed = compressed;
  t.wide = wide;
  t.stereo = stereo;
  t.rate = rate;
  return t;
}

// The frames of the all-paths picture sequence (96 x 48: 24 x 12 blocks).
void all_paths_pictures(SmkVideoSource& v) {
  v.width = 96;
  v.height = 48;
  const uint32_t blocks = 24 * 12;
  Rng rng{7};
  Painter p(96, 48);
  uint32_t i = 0;
  for (; i < 48; ++i) p.block_solid(i, 10);  // two block rows of one solid run
  for (; i < 48 + 59; ++i) p.block_solid(i, 11);  // a run of 59
  // Two-colour blocks whose colour pairs repeat as a, a, b, a, c, a, b, ...
  const uint8_t pairs[][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 12}, {13, 14}, {15, 16}, {17, 18},
                              {19, 21}, {22, 23}, {24, 25}, {26, 27}, {28, 29}, {30, 31}};
  const uint32_t order[] = {0, 0, 1, 0, 2, 0, 1, 3, 2, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 3, 3, 2};
  for (uint32_t k = 0; k < 60; ++k, ++i) {
    const uint8_t* pr = pairs[order[k % 24]];
    uint32_t pattern = (k % 5 == 0) ? 0x0F0Fu : (rng.next() & 0xFFFF) | 1;
    if (pattern == 0xFFFF) pattern = 0x7FFF;
    p.block_two(i, pr[0], pr[1], k % 3 == 0 ? 0x0F0F : pattern);
  }
  for (uint32_t k = 0; k < 24; ++k, ++i) p.block_noise(i, rng, k < 12 ? 40 : 8);
  for (; i < blocks; ++i) p.block_solid(i, 12);
  v.pictures.push_back(p.px);
  // Frame 1: a few blocks change.
  p.block_two(120, 40, 41, 0x1234);
  p.block_two(121, 40, 41, 0x4321);
  p.block_noise(200, rng, 30);
  p.block_solid(287, 13);
  v.pictures.push_back(p.px);
  // Frame 2: a run of 130 solid blocks, then noise and two-colour blocks.
  Painter q(96, 48);
  for (i = 0; i < 130; ++i) q.block_solid(i, 20);
  for (; i < 200; ++i) q.block_noise(i, rng, 16);
  for (; i < blocks; ++i) q.block_two(i, 50, static_cast<uint8_t>(51 + i % 3), 0x8421u << (i % 2));
  v.pictures.push_back(q.px);
  // Frame 3: nothing changes.
  v.pictures.push_back(q.px);
  // Frame 4: a change across the row end (blocks 23 and 24).
  q.block_solid(23, 60);
  q.block_solid(24, 60);
  q.block_two(100, 61, 62, 0x00FF);
  v.pictures.push_back(q.px);
  // Palettes: frame 1 moves entries 16..79 up by one (a copy overlapping
  // entries the same chunk replaces); frame 2 new entries; the tail stays.
  SmkPalette p0 = ramp_palette(0);
  SmkPalette p1 = p0;
  for (uint32_t e = 17; e < 80; ++e) std::memcpy(&p1[3 * e], &p0[3 * (e - 1)], 3);
  SmkPalette p2 = p1;
  for (uint32_t e = 200; e < 210; ++e) p2[3 * e] = static_cast<uint8_t>((p2[3 * e] + 5) & 63);
  v.palettes = {p0, p1, p2, p2, p1};
}

SmkVideoSource all_paths() {
  SmkVideoSource v;
  all_paths_pictures(v);
  v.ring = true;
  v.frame_rate = 66;
  for (bool& c : v.switches.chain) c = true;
  v.switches.overrun_last_run = true;
  v.switches.palette_overrun = true;
  v.switches.tree_padding = 5;
  const uint32_t entries = 6;
  v.tracks[0] = track(true, true, true, 22050);    // 16-bit stereo packed
  v.tracks[1] = track(true, false, false, 11025);  // 8-bit mono packed
  v.tracks[2] = track(true, false, true, 11025);   // 8-bit stereo packed
  v.tracks[3] = track(true, true, false, 22050);   // 16-bit mono packed
  v.tracks[4] = track(false, false, false, 8000);  // 8-bit mono plain
  v.tracks[5] = track(false, true, false, 8000);   // 16-bit mono plain
  v.tracks[6] = track(false, true, true, 8000);    // 16-bit stereo plain
  for (uint32_t e = 0; e < entries; ++e) {
    for (uint32_t n = 0; n < 7; ++n) v.tracks[n].pcm.push_back(saw(v.tracks[n], 40 + 3 * e + n, 1000 * n + e, 3 + n));
  }
  v.tracks[0].chunk = {1, 1, 0, 1, 1, 1};  // frame 2 has no chunk of the first track
  v.tracks[1].pcm[0] = saw(v.tracks[1], 50, 4, 3);    // a constant slope: single-leaf tree
  v.tracks[1].pcm[1] = {240, 250, 4, 14, 24};         // 250 + 10 wraps to 4
  v.tracks[1].pcm[3].clear();
  v.tracks[1].empty_as_absent = true;                 // data-present bit 0
  v.tracks[2].pcm[3].clear();                         // trees, no samples
  v.tracks[3].pcm[1] = {0x34, 0x12};                  // one sample frame
  v.tracks[3].pcm[2] = {0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00};  // 65535 + 1 wraps to 0
  return v;
}

SmkVideoSource small_sequence(uint32_t w, uint32_t h, uint32_t frames, uint32_t seed) {
  SmkVideoSource v;
  v.width = w;
  v.height = h;
  Rng rng{seed};
  Painter p(w, h);
  for (uint32_t f = 0; f < frames; ++f) {
    uint32_t blocks = (w / 4) * (h / 4);
    for (uint32_t i = 0; i < blocks; ++i) {
      uint32_t r = rng.next() % 8;
      if (f > 0 && r < 4) continue;
      if (r < 5) {
        p.block_solid(i, static_cast<uint8_t>(rng.next() % 4 + 1));
      } else if (r < 7) {
        p.block_two(i, static_cast<uint8_t>(rng.next() % 3 + 5), static_cast<uint8_t>(rng.next() % 3 + 9),
                    rng.next() & 0xFFFF);
      } else {
        p.block_noise(i, rng, 12);
      }
    }
    v.pictures.push_back(p.px);
    v.palettes.push_back(ramp_palette(f * 3));
  }
  return v;
}

// ---------------------------------------------------------------------------
// The game's videos.

// Letters of 5 x 7 cells, top row first, bit 4 leftmost: A to Z, the
// digits, a dash and a full stop, so any title the videos show can be drawn.
struct Glyph {
  char c;
  uint8_t rows[7];
};
const Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x1B, 0x11}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
};

void draw_text(Painter& p, const char* text, uint32_t x, uint32_t y, uint32_t scale, uint8_t colour) {
  for (; *text; ++text, x += 6 * scale) {
    for (const Glyph& g : kGlyphs) {
      if (g.c != *text) continue;
      for (uint32_t r = 0; r < 7; ++r)
        for (uint32_t c = 0; c < 5; ++c)
          if (g.rows[r] >> (4 - c) & 1) p.rect(x + c * scale, y + r * scale, scale, scale, colour);
    }
  }
}

struct GameVideo {
  const char* file;
  const char* title;
  uint32_t width, height;  // stored
  bool doubled;
  uint32_t seed;
};
const GameVideo kGameVideos[] = {
    {"MORDAX.SMK", "MORDAX", 320, 200, false, 1}, {"LOGO.SMK", "THALWICK", 320, 200, false, 2},
    {"THALWIK.SMK", "THALWICK", 320, 200, false, 3}, {"outro.smk", "THE END", 320, 200, false, 4},
    {"cut1.smk", "STAGE 1", 320, 200, false, 5},   {"m1st1.smk", "MISSION 1", 320, 200, false, 6},
    {"TEXT.SMK", "THALWICK", 640, 240, true, 7},
};
constexpr uint32_t kGameFrames = 45;  // 3 s at 66 ms
constexpr uint32_t kGameRate = 22050;
constexpr uint32_t kGameSamplesPerFrame = 1455;  // 22050 Hz x 66 ms
constexpr uint32_t kGameSoundLead = 15;          // frames of sound ahead of the pictures

SmkVideoSource game_video(const GameVideo& g) {
  SmkVideoSource v;
  v.width = g.width;
  v.height = g.height;
  v.doubled = g.doubled;
  v.frame_rate = 66;
  SmkPalette pal;
  for (uint32_t i = 0; i < 256; ++i) {
    // 0..63 a sky ramp, 64..127 a warm ramp, 128..255 greys and the text colour.
    uint32_t k = i & 63;
    uint8_t rgb[3];
    if (i < 64) {
      rgb[0] = static_cast<uint8_t>(k / 4);
      rgb[1] = static_cast<uint8_t>(k / 2);
      rgb[2] = static_cast<uint8_t>(20 + k * 43 / 63);
    } else if (i < 128) {
      rgb[0] = static_cast<uint8_t>(20 + k * 43 / 63);
      rgb[1] = static_cast<uint8_t>(k * 3 / 4);
      rgb[2] = static_cast<uint8_t>(k / 4);
    } else {
      rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>((i - 128) / 2);
    }
    std::memcpy(&pal[3 * i], rgb, 3);
  }
  pal[3 * 255] = 63;
  pal[3 * 255 + 1] = 60;
  pal[3 * 255 + 2] = 20;
  Rng rng{g.seed};
  const uint32_t scale = g.width / 64;
  const uint32_t text_w = static_cast<uint32_t>(std::strlen(g.title)) * 6 * scale;
  for (uint32_t f = 0; f < kGameFrames; ++f) {
    Painter p(g.width, g.height);
    for (uint32_t y = 0; y < g.height; ++y) p.rect(0, y, g.width, 1, static_cast<uint8_t>(y * 64 / g.height));
    p.rect(0, g.height * 3 / 4, g.width, g.height / 4, 70);  // ground
    // A sun that rises, and a craft that crosses.
    uint32_t sy = g.height / 2 - f * g.height / (4 * kGameFrames);
    p.rect(g.width * 3 / 4, sy, g.width / 16, g.width / 16, 120);
    p.rect((f * g.width) / kGameFrames, g.height / 3, g.width / 20, g.width / 40, 200);
    // Sparkles on the ground.
    for (int k = 0; k < 12; ++k) p.at(rng.next() % g.width, g.height * 3 / 4 + rng.next() % (g.height / 4)) = 90;
    uint32_t tx = text_w < g.width ? (g.width - text_w) / 2 : 0;
    if (f >= 8) draw_text(p, g.title, tx, g.height / 8, scale, 255);
    v.pictures.push_back(p.px);
    v.palettes.push_back(pal);
  }
  SmkTrackSource t = track(true, false, false, kGameRate);
  for (uint32_t f = 0; f < kGameFrames; ++f) {
    std::vector<uint8_t> pcm(kGameSamplesPerFrame);
    for (uint32_t i = 0; i < kGameSamplesPerFrame; ++i) {
      // A triangle tone whose period falls over the video.
      uint32_t n = f * kGameSamplesPerFrame + i;
      uint32_t period = 100 - f;
      uint32_t ph = n % period;
      uint32_t tri = ph < period / 2 ? ph * 2 * 60 / period : (period - ph) * 2 * 60 / period;
      pcm[i] = static_cast<uint8_t>(128 - 30 + tri);
    }
    t.pcm.push_back(pcm);
  }
  // The sound runs about a second ahead of the pictures, as players expect:
  // frame 0 carries the first kGameSoundLead + 1 frames' samples, each later
  // frame those of the frame kGameSoundLead on, the last frames none. The
  // sound device then never runs dry between frames.
  std::vector<std::vector<uint8_t>> ahead(kGameFrames);
  for (uint32_t f = 0; f <= kGameSoundLead && f < kGameFrames; ++f)
    ahead[0].insert(ahead[0].end(), t.pcm[f].begin(), t.pcm[f].end());
  for (uint32_t f = 1; f + kGameSoundLead < kGameFrames; ++f) ahead[f] = t.pcm[f + kGameSoundLead];
  t.pcm = ahead;
  v.tracks[0] = t;
  return v;
}

}  // namespace

std::vector<std::string> smk_fixture_names() {
  return {"all-paths", "huffman", "interlaced", "doubled", "equal-escapes", "orphan-escape", "no-escapes",
          "single-leaf", "absent-trees", "two-colour-as-full", "rate-negative", "rate-zero", "bench"};
}

SmkVideoSource smk_fixture(const std::string& name) {
  if (name == "all-paths") return all_paths();
  if (name == "huffman" || name == "equal-escapes" || name == "orphan-escape" || name == "no-escapes" ||
      name == "two-colour-as-full") {
    SmkVideoSource v = all_paths();
    for (bool& c : v.switches.chain) c = false;
    v.ring = name == "huffman";
    if (name == "equal-escapes") v.switches.equal_escapes = true;
    if (name == "orphan-escape") v.switches.orphan_escape = true;
    if (name == "no-escapes")
      for (bool& e : v.switches.escapes) e = false;
    if (name == "two-colour-as-full") v.switches.two_colour_as_full = true;
    if (!v.ring)
      for (auto& t : v.tracks) {
        if (t.present) t.pcm.pop_back();
      }
    return v;
  }
  if (name == "interlaced" || name == "doubled" || name == "rate-negative" || name == "rate-zero") {
    SmkVideoSource v = small_sequence(32, 16, 3, name.size());
    v.interlaced = name == "interlaced";
    v.doubled = name == "doubled";
    v.frame_rate = name == "rate-negative" ? -6666 : name == "rate-zero" ? 0 : 100;
    v.tracks[0] = track(false, false, true, 11025);  // 8-bit stereo plain
    for (uint32_t f = 0; f < 3; ++f) v.tracks[0].pcm.push_back(saw(v.tracks[0], 20 + f, 0x80, 2));
    return v;
  }
  if (name == "single-leaf") {
    // Every block the same two-colour block, escapes off: the colour,
    // pattern and type trees are single leaves, the full tree absent.
    SmkVideoSource v;
    v.width = v.height = 16;
    Painter p(16, 16);
    for (uint32_t i = 0; i < 16; ++i) p.block_two(i, 3, 9, 0x6996);
    v.pictures = {p.px};
    v.palettes = {ramp_palette(1)};
    for (bool& e : v.switches.escapes) e = false;
    return v;
  }
  if (name == "absent-trees") {
    // All colour 0 as one-block two-colour runs: every tree absent, no video bits.
    SmkVideoSource v;
    v.width = 16;
    v.height = 8;
    v.pictures = {std::vector<uint8_t>(128, 0)};
    v.palettes = {ramp_palette(2)};
    v.switches.solid_as_two_colour = true;
    v.switches.one_block_runs = true;
    return v;
  }
  if (name == "bench") {
    // 640 x 480: a still background, flat areas, two-colour text, noisy
    // blocks, with the rare values on long codes.
    SmkVideoSource v;
    v.width = 640;
    v.height = 480;
    v.frame_rate = 0;
    Rng rng{99};
    Painter back(640, 480);
    for (uint32_t y = 0; y < 480; ++y) back.rect(0, y, 640, 1, static_cast<uint8_t>(y / 8));
    for (uint32_t f = 0; f < 24; ++f) {
      Painter p = back;
      p.rect(40 + 8 * f, 300, 160, 120, 70);                 // flat area that moves
      p.rect(400, 40 + 4 * f, 200, 80, static_cast<uint8_t>(80 + f % 4));
      for (uint32_t line = 0; line < 6; ++line) {
        for (uint32_t c = 0; c < 60; ++c) {
          uint32_t x = 16 + c * 10, y = 120 + line * 24 + (f % 2) * 4;
          uint32_t glyph = rng.next();
          for (uint32_t k = 0; k < 35; ++k)
            if (glyph >> (k % 24) & 1) p.at(x + k % 5, y + k / 5) = 255;  // text on its background
        }
      }
      for (uint32_t k = 0; k < 400; ++k) {
        uint32_t i = (rng.next() % (160 * 120));
        uint32_t bx = 4 * (i % 160), by = 4 * (i / 160);
        uint32_t spread = k < 380 ? 6 : 250;
        for (uint32_t b = 0; b < 16; ++b) p.at(bx + b % 4, by + b / 4) = static_cast<uint8_t>(140 + rng.next() % spread);
      }
      v.pictures.push_back(p.px);
      v.palettes.push_back(ramp_palette(0));
    }
    return v;
  }
  return SmkVideoSource{};
}

std::string smk_game_video_title(const std::string& name) {
  for (const GameVideo& g : kGameVideos)
    if (name == g.file) return g.title;
  return {};
}

bool smk_video_font_glyph(char c, uint8_t rows[7]) {
  for (const Glyph& g : kGlyphs) {
    if (g.c != c) continue;
    std::memcpy(rows, g.rows, 7);
    return true;
  }
  return false;
}

SmkVideoSource smk_game_video(const std::string& name) {
  for (const GameVideo& g : kGameVideos) {
    if (name == g.file) return game_video(g);
  }
  return SmkVideoSource{};
}

bool smk_write_game_videos(const std::string& dir) {
  std::filesystem::path out = std::filesystem::path(dir) / "video" / "english";
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) return false;
  for (const GameVideo& g : kGameVideos) {
    SmkEncoded e = smk_encode(game_video(g));
    FILE* f = std::fopen((out / g.file).string().c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(e.file.data(), 1, e.file.size(), f) == e.file.size();
    if (std::fclose(f) != 0 || !ok) return false;
  }
  return true;
}
