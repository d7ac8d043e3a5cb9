// The colour model: packing, HSV, ramps, the matchable set and the matching
// tree, the shade tables, the default palette, image conversion and the
// perspective spans' tables.

#include "zt/dos/colour.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/raster.h"
#include "zt/dos/palette.h"

// Turns colours into device values for the current depth and, at 8 bits, into palette indices
// through a nearest-colour search over the linearised palette. ZtPaletteMatchRebuild fills the
// gamma tables, snapshots the palette and leaves a one-leaf tree, which ZtPaletteMatchColor then
// splits while it searches, so even a lookup changes shared state. The shade tables, the float
// colours and most 8-bit image conversion go through that search and fall back to index 255 when
// there is no tree. Changes to gamma, the palette or the matchable set therefore reach the search
// after the next rebuild. Table memory is owned by private block pointers, while the public
// pointers may be shifted views into those blocks.
uint8_t* zt_shade_table = nullptr;
uint8_t* zt_lit_texture_table = nullptr;
uint8_t zt_persp_log_table[512] = {};
uint32_t* zt_persp_exp_table = nullptr;
uint8_t zt_linearise[256] = {};
uint8_t zt_encode[256] = {};

namespace {

constexpr float kPi = 3.14159265358979f;

int32_t g_depth = 8;
float g_gamma = 2.22222f;
int32_t g_curve = 0;
float g_white = 0.75f;
// One bit per palette index, 32 to a word: index 37 is bit 5 of word 1. It starts all clear, so a
// rebuild finds no candidates until entries are switched on.
uint32_t g_matchable[8] = {};

// The library's own table blocks (the current pointers may point elsewhere).
uint8_t* g_shade_block = nullptr;
uint8_t* g_lit_block = nullptr;
uint32_t* g_exp_block = nullptr;

// ---------------------------------------------------------------------------
// The matching tree.

// A leaf holds count > 0 candidates (palette indices in palette order); an
// inner node has count 0 and eight children, child bit 0 the upper red half,
// bit 1 green, bit 2 blue.
struct MatchNode {
  int32_t count;
  uint8_t* candidates;
  MatchNode* children[8];
};

// A cube of colour space, in red, green, blue order. The search starts at 0..256 on each axis and
// halves it per level, so after kMaxLevels = 8 splits a box holds a single colour and cannot be
// divided again.
struct Box {
  int32_t low[3];
  int32_t high[3];  // exclusive
};

constexpr int32_t kMaxLevels = 8;
constexpr int32_t kLeafMax = 8;

MatchNode* g_root = nullptr;
int32_t g_nodes = 0;
// Linearised colour of every palette entry as of the last rebuild.
int32_t g_colour[256][3] = {};

// The zeroed node has count 0 and null children, so it looks like an inner node until the caller
// gives it candidates. g_nodes tracks live nodes, so code that frees a node directly must also
// decrement it.
MatchNode* node_new() {
  auto* n = static_cast<MatchNode*>(std::calloc(1, sizeof(MatchNode)));
  if (n) ++g_nodes;
  return n;
}

void node_free(MatchNode* n) {
  if (!n) return;
  // The count decides which member is owned: a leaf owns its candidate list, an inner node its
  // children. Null children are accepted by the recursive call.
  if (n->count > 0) {
    std::free(n->candidates);
  } else {
    for (MatchNode* c : n->children) node_free(c);
  }
  std::free(n);
  --g_nodes;
}

int32_t distance(const int32_t* a, const uint8_t* p) {
  int32_t d0 = a[0] - p[0], d1 = a[1] - p[1], d2 = a[2] - p[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

// True when candidate a is at least as near as candidate b at every colour
// of the box. |x - a|^2 - |x - b|^2 is linear in x, so its largest value
// over the box is at the corner that leans towards b.
bool as_near_everywhere(int32_t a, int32_t b, const Box& box) {
  const int32_t* ca = g_colour[a];
  const int32_t* cb = g_colour[b];
  // Example on one axis, the others equal: a = 10, b = 20, box 0..16. The corner nearest b is x =
  // 15, giving 100 - 400 + 300 = 0, so b can be dropped. With box 0..32 the corner is 31 and the
  // sum is 320, so b must stay.
  int64_t worst = 0;
  for (int c = 0; c < 3; ++c) {
    int64_t diff = ca[c] - cb[c];
    // The upper edge is exclusive, so the last colour in the box is high - 1.
    int64_t x = diff > 0 ? box.low[c] : box.high[c] - 1;
    worst += int64_t{ca[c]} * ca[c] - int64_t{cb[c]} * cb[c] - 2 * x * diff;
  }
  return worst <= 0;
}

Box child_box(const Box& box, int32_t k) {
  Box b = box;
  for (int c = 0; c < 3; ++c) {
    // The midpoint belongs to the upper half. ZtPaletteMatchColor picks the child with the same
    // midpoint and a >= test, and the two must agree or a colour would be looked up in the wrong
    // box.
    int32_t mid = (box.low[c] + box.high[c]) >> 1;
    if (k & (1 << c)) {
      b.low[c] = mid;
    } else {
      b.high[c] = mid;
    }
  }
  return b;
}

// Replaces a leaf by an inner node with eight leaves. A child keeps the
// candidates that no other remaining candidate is at least as near as
// everywhere in its box, whatever their palette order, so at a colour where
// two candidates tie the leaf search may find the later one. Two
// candidates exactly as near as each other over the whole box (a box inside
// the plane between them) would remove each other: the later one goes
// first, so a child never loses every candidate. False (the leaf kept)
// when memory runs out.
bool split(MatchNode* leaf, const Box box) {
  MatchNode* made[8] = {};
  uint8_t keep[256];
  for (int32_t k = 0; k < 8; ++k) {
    Box b = child_box(box, k);
    bool removed[256] = {};
    for (int32_t i = leaf->count - 1; i >= 0; --i) {
      for (int32_t j = 0; j < leaf->count; ++j) {
        // Only candidates not yet removed may remove another. Otherwise a candidate could be
        // dropped on the strength of one that is itself gone.
        if (j != i && !removed[j] && as_near_everywhere(leaf->candidates[j], leaf->candidates[i], b)) {
          removed[i] = true;
          break;
        }
      }
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < leaf->count; ++i)
      if (!removed[i]) keep[kept++] = leaf->candidates[i];
    MatchNode* n = node_new();
    uint8_t* list = n ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(kept))) : nullptr;
    if (!n || !list) {
      std::free(list);
      if (n) {
        std::free(n);
        --g_nodes;
      }
      // The leaf has not been touched yet, so undoing the finished children is enough. Slots not
      // reached are null and node_free skips them.
      for (MatchNode* m : made) node_free(m);
      return false;
    }
    std::memcpy(list, keep, static_cast<size_t>(kept));
    n->count = kept;
    n->candidates = list;
    made[k] = n;
  }
  // All eight children exist by now, so nothing below can fail. Setting count to 0 is what turns
  // the leaf into an inner node for the search and for node_free.
  std::free(leaf->candidates);
  leaf->candidates = nullptr;
  leaf->count = 0;
  std::memcpy(leaf->children, made, sizeof made);
  return true;
}

bool matchable(int32_t index) { return (g_matchable[index >> 5] >> (index & 31)) & 1u; }

// ---------------------------------------------------------------------------
// Small helpers.

uint8_t to_byte(float x) {
  if (!(x > 0.0f)) return 0;  // also NaN
  // Rounds to nearest, and the clamp brings values above 1 down to 255.
  long v = std::lrint(x * 255.0f);
  return static_cast<uint8_t>(std::clamp<long>(v, 0, 255));
}

// A float channel as 0..0xFFFF: 0 below 0, 0xFFFF from 1 up.
int32_t channel16(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= 1.0f) return 0xFFFF;
  // The clamp is still needed below 1: the largest float under 1 times 65536 rounds to 65536, one
  // more than 16 bits hold.
  return static_cast<int32_t>(std::clamp<long>(std::lrint(x * 65536.0f), 0, 0xFFFF));
}

int32_t clamp16(int32_t c) { return std::clamp(c, 0, 0xFFFF); }

// Maps level 0..31 to 0..1. The sine curve keeps both ends but raises the middle levels.
float lightness(int32_t k) {
  float l = static_cast<float>(k) / 31.0f;
  return g_curve ? std::sin(l * (kPi / 2.0f)) : l;
}

// The part of the way from the white point to white.
float whiteward(float l) {
  float span = 1.0f - g_white;
  // A white point of 1 or more leaves no span to divide by, so any level that gets here counts as
  // fully white.
  if (!(span > 0.0f)) return 1.0f;
  return (l - g_white) / span;
}

// Takes 16.16 ambient light to a scale where 256 is full. The upper clamp keeps the products in
// towards within 32 bits.
int32_t ambient_term(int32_t ambient) { return (std::clamp(ambient, 0, 0x1000000) + 128) >> 8; }

int32_t lround16(float x) { return static_cast<int32_t>(std::clamp<long>(std::lrint(x * 65536.0f), -0x1000000, 0x1000000)); }

// Between ambient and a colour c (a byte) by the 16.16 weight t of c.
uint8_t towards(int32_t ambient, int32_t c, int32_t t) {
  // 65664 is 65536 + 128, so both weights are rounded to 8 bits. At t = 65536 they are 0 and 256,
  // giving exactly c; at t = 0 they are 256 and 0, giving the ambient term. Rounding can make them
  // add up to 257, and full ambient comes out as 256, hence the clamp.
  int32_t v = (ambient_term(ambient) * ((65664 - t) >> 8) + c * ((t + 128) >> 8)) >> 8;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

int32_t match_or_255(const uint8_t* rgb) {
  int32_t m = ZtPaletteMatchColor(rgb);
  return m < 0 ? 255 : m;
}

// Returns one shared static array refreshed from the globals on each call, so a pointer kept
// across calls sees the newest values.
const int32_t* ambient() {
  static int32_t a[3];
  a[0] = zt_globals->ambientRed;
  a[1] = zt_globals->ambientGreen;
  a[2] = zt_globals->ambientBlue;
  return a;
}

// ---------------------------------------------------------------------------
// Image conversion helpers.

bool prepare_destination(const ZtRaster* source, ZtRaster* destination, int32_t depth, int32_t bytes_per_pixel) {
  // Works in 64 bits so that a large width times height is caught by the INT32_MAX test instead of
  // wrapping. Rows are padded to 4 bytes: 5 pixels of 2 bytes take 10, rounded up to 12.
  int64_t width = source->width, height = source->height;
  int64_t stride = (width * bytes_per_pixel + 3) & ~int64_t{3};
  int64_t bytes = stride * height;
  // The old pixels go before the converter reads the source, so source and destination must be
  // different rasters. Memory marked as the caller's is let go without being freed.
  if (destination->pixels && !(destination->flags & ZT_RASTER_CALLER_MEMORY)) std::free(destination->pixels);
  destination->pixels = nullptr;
  void* pixels = nullptr;
  // An empty image succeeds with null pixels; the converters' loops then have nothing to write.
  if (bytes > 0) {
    pixels = bytes <= INT32_MAX ? std::malloc(static_cast<size_t>(bytes)) : nullptr;
    if (!pixels) {
      ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX)));
      return false;
    }
  }
  destination->pixels = static_cast<uint8_t*>(pixels);
  destination->width = source->width;
  destination->height = source->height;
  destination->depth = depth;
  destination->stride = static_cast<int32_t>(stride);
  return true;
}

// A source the converters can read: 8-bit or 24-bit, a non-negative size
// and rows that hold the pixels.
bool readable(const ZtRaster* s) {
  if (!s || (s->depth != 8 && s->depth != 24) || s->width < 0 || s->height < 0) return false;
  // An empty raster needs no pixels or valid stride, because no row of it is read.
  if (s->width == 0 || s->height == 0) return true;
  int64_t row = int64_t{s->width} * (s->depth / 8);
  return s->pixels && s->stride >= row;
}

// The {r, g, b} of a source pixel; palette entries past the source's
// palette read as black.
void source_colour(const ZtRaster* s, int32_t x, int32_t y, uint8_t out[3]) {
  const uint8_t* row = s->pixels + static_cast<size_t>(y) * static_cast<size_t>(s->stride);
  if (s->depth == 24) {
    std::memcpy(out, row + 3 * static_cast<size_t>(x), 3);
    return;
  }
  int32_t index = row[x];
  // paletteSize counts bytes, so entry 255 needs 768 of them.
  if (s->palette && (index + 1) * 3 <= s->paletteSize) {
    std::memcpy(out, s->palette + 3 * index, 3);
  } else {
    out[0] = out[1] = out[2] = 0;
  }
}

uint16_t pack565(const uint8_t c[3]) {
  // Rounds to nearest, with a cap where rounding would overflow the field: red 251 gives 255 >> 3
  // = 31, but 252 would give 256 >> 3 = 32 and spill out of its five bits. Green has six bits and
  // so its limit is 254.
  uint32_t r = (c[0] < 252 ? c[0] + 4 : 255) >> 3;
  uint32_t g = c[1] < 254 ? (c[1] + 2) >> 2 : 63;
  uint32_t b = (c[2] < 252 ? c[2] + 4 : 255) >> 3;
  uint32_t v = r << 11 | g << 5 | b;
  return static_cast<uint16_t>(v ? v : 1);  // 0 is the transparent colour
}

uint16_t pack555(const uint8_t c[3]) {
  auto five = [](uint32_t x) { return x < 252 ? (x + 4) >> 3 : 31u; };
  uint32_t v = five(c[0]) << 10 | five(c[1]) << 5 | five(c[2]);
  // As in pack565, black becomes 1, the darkest blue, so that it is not taken for the transparent
  // value 0.
  return static_cast<uint16_t>(v ? v : 1);
}

ZtRaster* convert16(ZtRaster* source, ZtRaster* destination, bool six_green) {
  if (!readable(source) || !destination) return nullptr;
  if (!prepare_destination(source, destination, six_green ? 16 : 15, 2)) return nullptr;
  for (int32_t y = 0; y < source->height; ++y) {
    uint8_t* out = destination->pixels + static_cast<size_t>(y) * static_cast<size_t>(destination->stride);
    for (int32_t x = 0; x < source->width; ++x) {
      uint8_t c[3];
      source_colour(source, x, y, c);
      uint16_t v = six_green ? pack565(c) : pack555(c);
      // Copied as bytes because the pixel buffer is a byte array; the value lands in the machine's
      // own byte order.
      std::memcpy(out + 2 * static_cast<size_t>(x), &v, 2);
    }
  }
  return destination;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings.

void zt_colour_depth_set(int32_t depth) { g_depth = depth; }
int32_t zt_colour_depth_get() { return g_depth; }

// Zero, negative and NaN values are ignored, since the rebuild divides by gamma. The conversion
// tables keep the old gamma until ZtPaletteMatchRebuild runs.
void zt_gamma_set(float g) {
  if (g > 0.0f) g_gamma = g;
}
float zt_gamma_get() { return g_gamma; }

void zt_shade_curve_set(int32_t sine) { g_curve = sine ? 1 : 0; }
int32_t zt_shade_curve_get() { return g_curve; }
// Existing shade and lit tables keep the old white point until zt_shade_tables_build runs again;
// zt_shade_ramp reads it directly.
void zt_white_point_set(float w) { g_white = w; }
float zt_white_point_get() { return g_white; }

// ---------------------------------------------------------------------------
// Device colours.

ZtHsv zt_rgb_to_hsv(int32_t red, int32_t green, int32_t blue) {
  int32_t r = clamp16(red), g = clamp16(green), b = clamp16(blue);
  int32_t max = std::max({r, g, b});
  int32_t min = std::min({r, g, b});
  // A hue of -1 marks a grey, which shade_index sends to the grey row.
  ZtHsv hsv{-1, 0, max};
  // Besides deciding what counts as grey, about 5% of full range, this keeps the divisors below at
  // 13 or more, so neither can be zero.
  if (max - min < 3276) return hsv;  // achromatic
  hsv.saturation = ((max - min) << 8) / ((max + 128) >> 8);
  int32_t f = (max - min + 128) >> 8;
  // Hue is 16.16 in units of a sixth of the circle: red at 0, green at 0x20000, blue at 0x40000.
  // Full cyan gives 65535 * 256 / 256 + 0x20000 = 0x2FFFF.
  int32_t hue;
  if (r == max) {
    hue = ((g - b) * 256) / f;
  } else if (g == max) {
    hue = ((b - r) * 256) / f + 0x20000;
  } else {
    hue = ((r - g) * 256) / f + 0x40000;
  }
  // Reds that lean to blue come out negative and wrap to the top of the circle: full magenta gives
  // -65535 + 0x60000 = 0x50001.
  if (hue < 0) hue += 0x60000;
  if (hue > 0x5FFFF) hue -= 0x60000;
  hsv.hue = hue;
  return hsv;
}

namespace {

// The shade-table index of a colour, with `level` (0..31) or, for -1, the
// colour's own level: value x 24 >> 16 on a chromatic row, which puts an
// unlit colour just below the top of its ramp.
int32_t shade_index(int32_t r, int32_t g, int32_t b, int32_t level) {
  ZtHsv hsv = zt_rgb_to_hsv(r, g, b);
  // Rounds saturation to the nearest quarter and numbers the quarters from 0. Below one eighth the
  // result is -1, which is treated as grey.
  int32_t sat_index = ((hsv.saturation * 4 + 0x8000) >> 16) - 1;
  if (hsv.hue < 0 || sat_index < 0) return kZtGreyRow + (level >= 0 ? level : (hsv.value * 31) >> 16);
  int32_t sector = ((hsv.hue * 6) >> 16) % 36;
  int32_t l = level >= 0 ? level : (hsv.value * 24) >> 16;
  // Odd saturation rows run from bright to dark, as zt_shade_tables_build stores them; the two
  // must change together. Full red: sector 0, saturation row 3, level 23 becomes 8, index 3 * 32 +
  // 8 = 104.
  if (sat_index & 1) l = 31 - l;
  return (sector * 4 + sat_index) * 32 + l;
}

}  // namespace

uint32_t zt_colour_pack(int32_t red, int32_t green, int32_t blue) {
  uint32_t r = static_cast<uint32_t>(clamp16(red));
  uint32_t g = static_cast<uint32_t>(clamp16(green));
  uint32_t b = static_cast<uint32_t>(clamp16(blue));
  switch (g_depth) {
    case 8: {
      uint32_t index = static_cast<uint32_t>(shade_index(static_cast<int32_t>(r), static_cast<int32_t>(g),
                                                         static_cast<int32_t>(b), -1));
      // The low half is the shade-table index and the high half the colour in 5-6-5 form, which
      // zt_colour_unpack reads back. Full red packs to 0xF8000068.
      return index | (r >> 11) << 27 | (g >> 10) << 21 | (b >> 11) << 16;
    }
    case 15:
      return (r >> 11) << 10 | (g >> 11) << 5 | b >> 11;
    case 16:
      return (r >> 11) << 11 | (g >> 10) << 5 | b >> 11;
    case 1:
    case 2:
    case 4:
      return (r >> 8) << 24 | (g >> 8) << 16 | (b >> 8) << 8;
    default:
      return 0;
  }
}

void zt_colour_unpack(uint32_t colour, int32_t* rgb) {
  if (!rgb) return;
  uint32_t v;
  switch (g_depth) {
    case 8:
    case 16:
      v = g_depth == 8 ? colour >> 16 : colour & 0xFFFF;
      // The low bits lost in packing come back as zero, so a red of 0xFFFF returns as 0xF800.
      rgb[0] = static_cast<int32_t>(v & 0xF800);
      rgb[1] = static_cast<int32_t>((v << 5) & 0xFC00);
      rgb[2] = static_cast<int32_t>((v << 11) & 0xF800);
      break;
    case 15:
      v = colour & 0x7FFF;
      rgb[0] = static_cast<int32_t>((v << 1) & 0xF800);
      rgb[1] = static_cast<int32_t>((v << 6) & 0xF800);
      rgb[2] = static_cast<int32_t>((v << 11) & 0xF800);
      break;
    // At other depths rgb is left as the caller had it.
    default:
      break;
  }
}

uint32_t zt_colour_from_floats(float red, float green, float blue) {
  // At 8 bits this returns a plain palette index, unlike zt_colour_pack, whose 8-bit result
  // carries a shade-table index and colour bits.
  if (g_depth == 8) {
    uint8_t rgb[3] = {to_byte(red), to_byte(green), to_byte(blue)};
    return static_cast<uint32_t>(match_or_255(rgb));
  }
  uint32_t c = zt_colour_pack(channel16(red), channel16(green), channel16(blue));
  // Keeps black from becoming 0, the value that transparent copies skip.
  return c ? c : 1;
}

int32_t zt_colour_shade_index(int32_t red, int32_t green, int32_t blue, int32_t level) {
  // The clamp also keeps a negative level from selecting the colour's own level inside
  // shade_index.
  return shade_index(red, green, blue, std::clamp(level, 0, 31));
}

void zt_hsv_to_rgb(float hue, float saturation, float value, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (!(hue > 0.0f)) hue = 0.0f;
  float h6 = hue * 6.0f;
  // The cap at 5 lets hue 1.0 close the circle: i = 5 and f = 1 make q equal p, which is the same
  // red as hue 0. Negative hues were set to 0 above.
  int32_t i = static_cast<int32_t>(std::min(h6, 5.0f));
  float f = h6 - static_cast<float>(i);
  float v = value, s = saturation;
  float p = v * (1.0f - s);
  float q = v * (1.0f - s * f);
  float t = v * (1.0f - s * (1.0f - f));
  float r, g, b;
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  *red = to_byte(r);
  *green = to_byte(g);
  *blue = to_byte(b);
}

void zt_shade_ramp(uint8_t out[32][3], float hue, float saturation) {
  const int32_t* amb = ambient();
  for (int32_t k = 0; k < 32; ++k) {
    float l = lightness(k);
    // Below the white point the colour fades in from the ambient light at up to 0.8 of full value;
    // from there on it loses saturation and gains value until it is white. With the default 0.75
    // and a straight curve, levels 0..23 take the first branch and 24..31 the second.
    if (l < g_white) {
      uint8_t c[3];
      zt_hsv_to_rgb(hue, saturation, 0.8f * l / g_white, &c[0], &c[1], &c[2]);
      int32_t t = lround16(l / g_white);
      for (int ch = 0; ch < 3; ++ch) out[k][ch] = towards(amb[ch], c[ch], t);
    } else {
      float f = whiteward(l);
      zt_hsv_to_rgb(hue, saturation - saturation * f, 0.8f + 0.2f * f, &out[k][0], &out[k][1], &out[k][2]);
    }
  }
}

int32_t zt_palette_ramp(uint8_t out[23][3], float hue, float saturation) {
  for (int32_t k = 0; k < 17; ++k)
    zt_hsv_to_rgb(hue, saturation, static_cast<float>(k) * 0.8f / 17.0f, &out[k][0], &out[k][1], &out[k][2]);
  for (int32_t j = 0; j < 6; ++j) {
    float s = saturation - static_cast<float>(j) * saturation / 6.0f;
    float v = 0.8f + static_cast<float>(j) * 0.2f / 6.0f;
    zt_hsv_to_rgb(hue, s, v, &out[17 + j][0], &out[17 + j][1], &out[17 + j][2]);
  }
  // The ramp is computed in linear light and encoded for display here. zt_encode is all zero until
  // ZtPaletteMatchRebuild has run, so a call before that yields a black ramp.
  for (int32_t k = 0; k < 23; ++k)
    for (int ch = 0; ch < 3; ++ch) out[k][ch] = zt_encode[out[k][ch]];
  return 23;
}

// ---------------------------------------------------------------------------
// Matching.

int32_t ZtPaletteSetMatchable(int32_t index, int32_t state) {
  if (state != kZtOn && state != kZtOff) {
    ZtErrorSet(ZT_ERR_ON_OFF, state);
    return -1;
  }
  // The index wraps modulo 256, so 300 addresses entry 44; the wrapped index is returned. The tree
  // does not notice the change until it is rebuilt.
  int32_t i = index & 0xFF;
  if (state == kZtOn) {
    g_matchable[i >> 5] |= 1u << (i & 31);
  } else {
    g_matchable[i >> 5] &= ~(1u << (i & 31));
  }
  return i;
}

int32_t ZtPaletteGetMatchable(int32_t index) { return matchable(index & 0xFF) ? kZtOn : kZtOff; }

void zt_palette_matchable_all(bool on) {
  for (uint32_t& w : g_matchable) w = on ? 0xFFFFFFFFu : 0u;
}

// Returns 0 with a tree in place, or 1 when no entry is matchable or memory runs out. In both
// failure cases the gamma tables are still valid, but matching answers -1.
int32_t ZtPaletteMatchRebuild() {
  for (int32_t i = 0; i < 256; ++i) {
    if (i == 0) {
      zt_linearise[0] = 0;
      zt_encode[0] = 0;
      continue;
    }
    double x = i / 255.0;
    // With the default gamma 128 linearises to 55, and 55 encodes back to 128. Dark values share
    // results, so the round trip is not exact everywhere.
    zt_linearise[i] = static_cast<uint8_t>(0.5 + 255.0 * std::pow(x, static_cast<double>(g_gamma)));
    zt_encode[i] = static_cast<uint8_t>(0.5 + 255.0 * std::pow(x, 1.0 / static_cast<double>(g_gamma)));
  }
  ZtPaletteMatchFree();
  uint8_t kept[256];
  int32_t count = 0;
  for (int32_t i = 0; i < 256; ++i) {
    g_colour[i][0] = zt_linearise[zt_palette.red[i]];
    g_colour[i][1] = zt_linearise[zt_palette.green[i]];
    g_colour[i][2] = zt_linearise[zt_palette.blue[i]];
    if (!matchable(i)) continue;
    bool same = false;
    // Of several entries with the same linearised colour the lowest index is kept and the others
    // can never be matched. This also keeps every candidate's colour distinct.
    for (int32_t k = 0; k < count && !same; ++k) {
      const int32_t* c = g_colour[kept[k]];
      same = c[0] == g_colour[i][0] && c[1] == g_colour[i][1] && c[2] == g_colour[i][2];
    }
    if (!same) kept[count++] = static_cast<uint8_t>(i);
  }
  if (count == 0) return 1;
  MatchNode* root = node_new();
  uint8_t* list = root ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count))) : nullptr;
  if (!root || !list) {
    std::free(list);
    if (root) {
      std::free(root);
      --g_nodes;
    }
    return 1;
  }
  std::memcpy(list, kept, static_cast<size_t>(count));
  root->count = count;
  root->candidates = list;
  g_root = root;
  return 0;
}

// Walks down to the leaf whose box holds rgb, splitting crowded leaves on the way, then compares
// the few candidates left. The distance is measured against linearised palette colours. Returns -1
// when there is no tree.
int32_t ZtPaletteMatchColor(const uint8_t* rgb) {
  if (!g_root || !rgb) return -1;
  MatchNode* node = g_root;
  Box box = {{0, 0, 0}, {256, 256, 256}};
  int32_t level = 0;
  for (;;) {
    if (node->count == 0) {
      int32_t k = 0;
      // For {200, 10, 130} at the root the midpoint is 128, so red and blue set bits 0 and 2 and
      // child 5 is taken.
      for (int c = 0; c < 3; ++c)
        if (rgb[c] >= ((box.low[c] + box.high[c]) >> 1)) k |= 1 << c;
      box = child_box(box, k);
      node = node->children[k];
      ++level;
      continue;
    }
    // A successful split turns this node into an inner one, so the loop goes round and descends.
    // When memory runs out the leaf is searched whole, which is slower but gives a valid answer.
    if (node->count > kLeafMax && level < kMaxLevels && split(node, box)) continue;
    break;
  }
  int32_t best = node->candidates[0];
  int32_t best_distance = distance(g_colour[best], rgb);
  for (int32_t i = 1; i < node->count; ++i) {
    int32_t c = node->candidates[i];
    int32_t d = distance(g_colour[c], rgb);
    // The strict test keeps the earlier candidate of the leaf on a tie.
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

void ZtPaletteMatchFree() {
  node_free(g_root);
  g_root = nullptr;
}

int32_t zt_palette_match_node_count() { return g_nodes; }

// ---------------------------------------------------------------------------
// Shade tables.

int32_t zt_shade_tables_alloc() {
  zt_shade_tables_free();
  g_shade_block = static_cast<uint8_t*>(std::calloc(1, kZtShadeTableBlockBytes));
  g_lit_block = static_cast<uint8_t*>(std::calloc(1, kZtLitTableBlockBytes));
  if (!g_shade_block || !g_lit_block) {
    zt_shade_tables_free();
    return 0;
  }
  // Rounds the start up to a multiple of 256, which moves it by up to 255 bytes, so the block
  // sizes must include that slack. The blocks' own pointers are kept because only those may be
  // freed.
  auto aligned = [](uint8_t* p) {
    uintptr_t a = (reinterpret_cast<uintptr_t>(p) + 255) & ~uintptr_t{255};
    return p + (a - reinterpret_cast<uintptr_t>(p));
  };
  zt_shade_table = aligned(g_shade_block);
  zt_lit_texture_table = aligned(g_lit_block);
  return 1;
}

void zt_shade_tables_free() {
  std::free(g_shade_block);
  std::free(g_lit_block);
  g_shade_block = nullptr;
  g_lit_block = nullptr;
  zt_shade_table = nullptr;
  zt_lit_texture_table = nullptr;
}

void zt_shade_tables_build() {
  if (g_depth != 8) return;
  uint8_t* shade = zt_shade_table;
  uint8_t* lit = zt_lit_texture_table;
  // Must come first: matching and the lit table both depend on the linearised palette. Without a
  // tree the entries would become 255.
  ZtPaletteMatchRebuild();
  uint8_t ramp[32][3];
  if (shade) {
    for (int32_t sector = 0; sector < 36; ++sector) {
      for (int32_t j = 0; j < 4; ++j) {
        zt_shade_ramp(ramp, static_cast<float>(sector) / 36.0f, static_cast<float>(j + 1) * 0.25f);
        uint8_t* row = shade + (sector * 4 + j) * 32;
        for (int32_t k = 0; k < 32; ++k)
          row[(j & 1) ? 31 - k : k] = static_cast<uint8_t>(match_or_255(ramp[k]));
      }
    }
    zt_shade_ramp(ramp, -1.0f, 0.0f);
    for (int32_t k = 0; k < 32; ++k) shade[kZtGreyRow + k] = static_cast<uint8_t>(match_or_255(ramp[k]));
  }
  if (lit) {
    const int32_t* amb = ambient();
    for (int32_t k = 0; k < 32; ++k) {
      float l = lightness(k);
      bool below = l < g_white;
      // Below the white point t is the texel's weight against the ambient light; from there on it
      // is the weight of white.
      int32_t t = below ? lround16(l / g_white) : lround16(whiteward(l));
      int32_t u = 65536 - t;
      for (int32_t texel = 0; texel < 256; ++texel) {
        int32_t c[3] = {zt_linearise[zt_palette.red[texel]], zt_linearise[zt_palette.green[texel]],
                        zt_linearise[zt_palette.blue[texel]]};
        uint8_t colour[3];
        for (int ch = 0; ch < 3; ++ch) {
          if (below) {
            colour[ch] = towards(amb[ch], c[ch], t);
          } else {
            // At t = 0 this is the texel unchanged. At t = 65536 the white term alone is 65536,
            // which the cap turns into 0xFFFF and so 255.
            int32_t v = std::min(0xFFFF, c[ch] * ((u + 128) >> 8) + (((t + 128) >> 8) << 8)) >> 8;
            colour[ch] = static_cast<uint8_t>(std::clamp(v, 0, 255));
          }
        }
        lit[k * 256 + texel] = static_cast<uint8_t>(match_or_255(colour));
      }
    }
  }
  // The tree grew while the tables were matched; start it fresh.
  ZtPaletteMatchRebuild();
}

int32_t zt_default_palette_build(uint8_t palette[256][3]) {
  static constexpr float kRamps[10][2] = {{0.8333f, 1.0f}, {0.6667f, 1.0f}, {0.5f, 1.0f},   {0.3333f, 0.5f},
                                          {0.3333f, 1.0f}, {0.1667f, 1.0f}, {0.0833f, 1.0f}, {0.0f, 0.5f},
                                          {0.0f, 1.0f},    {-1.0f, 0.0f}};
  // Run for zt_encode, which zt_palette_ramp needs. The tree it builds describes the palette in
  // force, not the one being made here.
  ZtPaletteMatchRebuild();
  std::memset(palette, 0, 256 * 3);
  // Top down with one entry of overlap: each ramp's first colour (black) is
  // covered by the next ramp's last; ramp 10 ends at entry 0, black.
  for (int32_t n = 0; n < 10; ++n) {
    uint8_t ramp[23][3];
    zt_palette_ramp(ramp, kRamps[n][0], kRamps[n][1]);
    std::memcpy(palette[198 - 22 * n], ramp, sizeof ramp);
  }
  // The top ramp ends at 198 + 22 = 220, so 221 entries are in use and the rest stay black.
  return 221;
}

void zt_default_palette_load() {
  uint8_t palette[256][3];
  zt_default_palette_build(palette);
  for (int32_t i = 0; i < 256; ++i) zt_palette_entry_set(i, palette[i][0], palette[i][1], palette[i][2]);
}

// ---------------------------------------------------------------------------
// Image conversion.

ZtRaster* zt_raster_convert(ZtRaster* source, ZtRaster* destination, int32_t flags) {
  if (!source || !destination) return nullptr;
  destination->flags |= ZT_RASTER_DEVICE_PIXELS;
  switch (g_depth) {
    case 8:
      return ZtImageConvertTo8(source, destination, flags);
    case 16:
      return ZtImageConvertTo565(source, destination, flags);
    case 15:
      return ZtImageConvertTo555(source, destination, flags);
    default:
      return nullptr;
  }
}

ZtRaster* ZtImageConvertTo8(ZtRaster* source, ZtRaster* destination, int32_t flags) {
  if (!readable(source) || !destination) return nullptr;
  if (!prepare_destination(source, destination, 8, 1)) return nullptr;
  const int32_t w = source->width, h = source->height;
  auto out_row = [&](int32_t y) {
    return destination->pixels + static_cast<size_t>(y) * static_cast<size_t>(destination->stride);
  };
  const bool gamma = (flags & kZtConvertGamma) != 0;
  if (flags & kZtConvertPlainCopy) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t c[3];
        source_colour(source, x, y, c);
        // No matching here: the third channel is stored as the index. For an 8-bit source that is
        // the third byte of its palette entry, not the source index itself.
        out_row(y)[x] = c[2];
      }
    return destination;
  }
  if (source->depth == 8 && !(flags & kZtConvertDiffuse)) {
    // Without diffusion a pixel's result depends on its index alone, so 256 matches serve the
    // whole image.
    uint8_t map[256];
    for (int32_t i = 0; i < 256; ++i) {
      uint8_t c[3] = {0, 0, 0};
      if (source->palette && (i + 1) * 3 <= source->paletteSize) std::memcpy(c, source->palette + 3 * i, 3);
      if (gamma)
        for (uint8_t& ch : c) ch = zt_linearise[ch];
      map[i] = static_cast<uint8_t>(match_or_255(c));
    }
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* in = source->pixels + static_cast<size_t>(y) * static_cast<size_t>(source->stride);
      for (int32_t x = 0; x < w; ++x) out_row(y)[x] = map[in[x]];
    }
    return destination;
  }
  const bool diffuse = (flags & kZtConvertDiffuse) != 0;
  // Two error rows of width + 2 entries (a spare column at each end), used
  // alternately; the one for the next row is cleared as each row starts.
  const size_t row_entries = static_cast<size_t>(w) + 2;
  int32_t* errors = nullptr;
  if (diffuse && w > 0) {
    // Zeroed because the first row reads its errors before any row has written them.
    errors = static_cast<int32_t*>(std::calloc(2 * row_entries * 3, sizeof(int32_t)));
    if (!errors) {
      std::free(destination->pixels);
      destination->pixels = nullptr;
      ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(2 * row_entries * 3 * sizeof(int32_t)));
      return nullptr;
    }
  }
  for (int32_t y = 0; y < h; ++y) {
    const int32_t dir = (y & 1) ? -1 : 1;  // even rows left to right, odd rows right to left
    int32_t* cur = errors ? errors + (y & 1) * row_entries * 3 : nullptr;
    int32_t* next = errors ? errors + ((y + 1) & 1) * row_entries * 3 : nullptr;
    if (next) std::memset(next, 0, row_entries * 3 * sizeof(int32_t));
    int32_t carry[3] = {0, 0, 0};
    for (int32_t n = 0; n < w; ++n) {
      const int32_t x = dir > 0 ? n : w - 1 - n;
      uint8_t px[3];
      source_colour(source, x, y, px);
      int32_t c[3];
      uint8_t query[3];
      for (int ch = 0; ch < 3; ++ch) {
        c[ch] = px[ch] * 256;
        // Columns are shifted by one so that the writes at x + 1 - dir and x + 1 + dir stay within
        // 0..w + 1. Clamping to 0xFFFF keeps the top byte in range when errors pile up.
        if (diffuse) c[ch] = std::clamp(c[ch] + cur[(x + 1) * 3 + ch] + carry[ch], 0, 0xFFFF);
        uint8_t top = static_cast<uint8_t>(c[ch] >> 8);
        query[ch] = gamma ? zt_linearise[top] : top;
      }
      int32_t index = match_or_255(query);
      out_row(y)[x] = static_cast<uint8_t>(index);
      if (!diffuse) continue;
      uint8_t pal[3] = {zt_palette.red[index], zt_palette.green[index], zt_palette.blue[index]};
      for (int ch = 0; ch < 3; ++ch) {
        int32_t p = gamma ? zt_linearise[pal[ch]] : pal[ch];
        // Colours carry 8 fraction bits here, and the shares 7, 3, 5 and 1 add up to 16. A channel
        // at 128 matched to 120 leaves 2048, so e is 128 and 896, 384, 640 and 128 are passed on.
        int32_t e = (c[ch] - p * 256) >> 4;
        // Assigned, not added, because the carry belongs to the next pixel alone.
        carry[ch] = 7 * e;                              // the next pixel in scan order
        next[(x + 1 + dir) * 3 + ch] += 3 * e;          // below and ahead
        next[(x + 1) * 3 + ch] += 5 * e;                // below
        next[(x + 1 - dir) * 3 + ch] += e;              // below and behind
      }
    }
  }
  std::free(errors);
  return destination;
}

ZtRaster* ZtImageConvertTo565(ZtRaster* source, ZtRaster* destination, int32_t) {
  return convert16(source, destination, true);
}

ZtRaster* ZtImageConvertTo555(ZtRaster* source, ZtRaster* destination, int32_t) {
  return convert16(source, destination, false);
}

// ---------------------------------------------------------------------------
// The perspective spans' tables.

int32_t zt_span_tables_build() {
  for (int32_t m = 0; m < 256; ++m) {
    // 256 times the mean of log2 at both ends of the step. The index is 256..511, a number with
    // its leading bit at 256: index 384, standing for 1.5, holds 150. The last entry is 255.6
    // before truncation, so it fits a byte.
    double v = 128.0 * (std::log2(1.0 + m / 256.0) + std::log2(1.0 + (m + 1) / 256.0));
    zt_persp_log_table[256 + m] = static_cast<uint8_t>(v);
  }
  std::memset(zt_persp_log_table, 0, 256);
  zt_span_tables_free();
  const size_t entries = static_cast<size_t>(kZtPerspExpLast - kZtPerspExpFirst + 1);
  g_exp_block = static_cast<uint32_t*>(std::malloc(entries * sizeof(uint32_t)));
  if (!g_exp_block) return 0;
  for (int32_t j = kZtPerspExpFirst; j <= kZtPerspExpLast; ++j) {
    // j = 256 e + k with -256 <= k <= -1.
    int32_t e = (j >= 0 ? j / 256 : -((-j + 255) / 256)) + 1;
    int32_t k = j - 256 * e;
    double mean = (std::exp2(-k / 256.0) + std::exp2(-(k + 1) / 256.0)) / 2.0;
    // After the shift by e the entry is 2^24 * 2^(-j / 256), averaged over j to j + 1. Going from
    // j = 0 to j = 256 halves it.
    uint64_t v = static_cast<uint64_t>(16777216.0 * mean);
    uint32_t entry;
    if (e > 0) {
      // Shifting a 64-bit value by 64 or more is undefined, so those entries are set to 0
      // directly; the shift would already have reached 0 well before that.
      entry = e >= 64 ? 0 : static_cast<uint32_t>(v >> e);
    } else {
      entry = static_cast<uint32_t>(v << -e);  // modulo 2^32
    }
    g_exp_block[j - kZtPerspExpFirst] = entry;
  }
  // Offset so that the table is indexed by j itself, starting at kZtPerspExpFirst. It is not the
  // start of the allocation, so g_exp_block is the pointer to free.
  zt_persp_exp_table = g_exp_block - kZtPerspExpFirst;
  return 1;
}

void zt_span_tables_free() {
  std::free(g_exp_block);
  g_exp_block = nullptr;
  zt_persp_exp_table = nullptr;
}
