// Procedural fire and water textures.
#include "game/core/proctex.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/core/display.h"
#include "game/core/game_frame.h"
#include "game/core/random.h"
#include "zt/core/raster.h"

// Animates fire and water textures as byte intensities that are mapped to colours and copied onto
// a raster. proctex_create seeds the last column, proctex_step carries intensities leftwards while
// they fade and stray between rows, and proctex_blit draws the result through the colour map. The
// random words form one ring shared by all textures and refilled by each proctex_create call.
// proctex_list and proctex_marks run in parallel, so an index must mean the same texture in both.
ProcTexture* proctex_list[kProcTexMax];
int32_t proctex_count = 0;
uint32_t proctex_random[256];
uint32_t proctex_random_counter = 0;

namespace {

const RampKey kWaterKeys[3] = {
    {0.984375f, 0.984375f, 0.984375f, 0}, {0.0f, 0.984375f, 0.984375f, 64}, {0.0f, 0.0f, 0.984375f, 255}};

// The counter runs on freely and the mask wraps it, so the words repeat after 256 draws.
uint32_t next_random() { return proctex_random[proctex_random_counter++ & 255u]; }

uint32_t rotr2(uint32_t v) { return (v >> 2) | (v << 30); }
uint32_t rotl2(uint32_t v) { return (v << 2) | (v >> 30); }

int32_t raster_depth(ZtRaster* r) { return r ? ZtRasterGetDepth(r) : 8; }

}  // namespace

// The three sines lie a third of a turn apart, so a picks the hue. s scales the colour strength:
// at 0 all channels equal v / 2, and up to 1 they stay within 0 and v.
void fire_ramp_colour(float a, float s, float v, RampColour* out) {
  const float K = 2.094393333333333f;
  out->r = (1.0f + s * std::sin(a - K)) * v / 2.0f;
  out->g = (1.0f + s * std::sin(a)) * v / 2.0f;
  out->b = (1.0f + s * std::sin(a + K)) * v / 2.0f;
}

void colour_ramp_interpolate(RampColour* out, const RampKey* keys, int32_t n) {
  for (int32_t k = 0; k + 1 < n; ++k) {
    const RampKey& P = keys[k];
    const RampKey& N = keys[k + 1];
    const int32_t a = P.intensity, b = N.intensity;
    // Keys must rise in intensity; a pair that does not is skipped, which also avoids a division
    // by zero.
    if (b <= a) continue;
    for (int32_t i = a; i <= b && i < 256; ++i) {
      if (i < 0) continue;
      const float fa = static_cast<float>(i - a), fb = static_cast<float>(b - i), d = static_cast<float>(b - a);
      // Between the water keys at 0 and 64, entry 16 has fa = 16 and fb = 48, so red is 48 / 64 of
      // 0.984375, about 0.738.
      out[i] = RampColour{(fa * N.r + fb * P.r) / d, (fa * N.g + fb * P.g) / d, (fa * N.b + fb * P.b) / d};
    }
  }
}

void proctex_ramp_colours(int32_t kind, RampColour c[256]) {
  // Clearing first matters for fire, whose loops stop at 254 and leave entry 255 black.
  for (int32_t i = 0; i < 256; ++i) c[i] = RampColour{0, 0, 0};
  if (kind == kProcWater) {
    colour_ramp_interpolate(c, kWaterKeys, 3);
    return;
  }
  for (int32_t k = 0; k <= 108; ++k) {
    const int32_t i = k + 1;
    const float t = static_cast<float>(i) / 110.0f;
    // Brightness and colour strength rise together from 1/110 to 109/110 while the hue angle falls
    // from about 4.59 to 3.11.
    fire_ramp_colour(4.6f - 1.5f * static_cast<float>(i) / 110.0f, t, t, &c[k]);
  }
  const float top = 0.984375f, step = 0.015625f;
  for (int32_t k = 109; k <= 254; ++k) {
    // Each entry builds on the one before. Red gains up to two steps per entry, green and blue one
    // step at odd entries, so the ramp heads towards white.
    c[k] = c[k - 1];
    if (c[k].r < top) c[k].r += step;
    if (c[k].r < top) c[k].r += step;
    if (k & 1) {
      if (c[k].g < top) c[k].g += step;
      if (c[k].b < top) c[k].b += step;
    }
  }
}

int32_t proctex_ramp_build(ProcTexture* t, int32_t kind) {
  static RampColour colours[256];
  proctex_ramp_colours(kind, colours);
  const bool bytes = raster_depth(t->raster) == 8;
  void* map = std::calloc(256, bytes ? 1 : 2);
  if (!map) return 0;
  // Entry 0 is left at the zero from calloc, so intensity 0 draws pixel value 0 whatever the ramp
  // says.
  for (int32_t i = 1; i < 256; ++i) {
    const int32_t v = palette_nearest_index(colours[i].r, colours[i].g, colours[i].b);
    if (bytes) static_cast<uint8_t*>(map)[i] = static_cast<uint8_t>(v);
    else static_cast<uint16_t*>(map)[i] = static_cast<uint16_t>(v);
  }
  t->colour_map = map;
  return 1;
}

ProcTexture* proctex_create(ZtRaster* raster, const ProcRect& rect, int32_t kind) {
  proctex_random_counter = 0;
  for (uint32_t& w : proctex_random) w = static_cast<uint32_t>(random_next());
  // Masked to 8 bits this is word 0, so the next draw starts at the beginning of the fresh ring.
  proctex_random_counter = 256;
  if (rect.w <= 0 || rect.h <= 0) return nullptr;
  auto* t = static_cast<ProcTexture*>(std::calloc(1, sizeof(ProcTexture)));
  if (!t) return nullptr;
  t->raster = raster;
  t->x = rect.x;
  t->y = rect.y;
  t->width = rect.w;
  t->height = rect.h;
  t->stride = rect.w;
  if (!proctex_ramp_build(t, kind)) {
    std::free(t);
    return nullptr;
  }
  t->intensities = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(rect.w) * rect.h, 1));
  if (!t->intensities) {
    std::free(t->colour_map);
    std::free(t);
    return nullptr;
  }
  const int32_t w = rect.w, h = rect.h;
  uint8_t* seed = t->intensities + (w - 1);
  if (kind == kProcWater) {
    for (int32_t r = 0; r <= h - 2; ++r) {
      // A hump that is highest mid-height: with h = 64, row 0 gets 0 and row 31 gets 965 >> 3 =
      // 120. Larger heights are capped at 220.
      const int32_t v = ((h - r - 2) * r + 4) >> 3;
      seed[r * w] = static_cast<uint8_t>(v < 220 ? v : 220);
    }
  } else if (h > 1) {
    // Fire rises from 128 to the middle and falls back: with h = 64, d is 4, row 31 holds 252 and
    // row 62 holds 128 again.
    int8_t d = static_cast<int8_t>(256 / h);
    uint8_t v = 128;
    for (int32_t r = 0; r <= h - 2; ++r) {
      seed[r * w] = v;
      if (r == h / 2 - 1) d = static_cast<int8_t>(-d);
      v = static_cast<uint8_t>(v + d);
    }
  }
  return t;
}

int32_t proctex_list_append(ProcTexture* t) {
  if (!t || proctex_count >= kProcTexMax) return -1;
  proctex_list[proctex_count] = t;
  // Clears whatever mark an earlier texture left in this slot.
  proctex_marks[proctex_count] = 0;
  return proctex_count++;
}

void proctex_step_row(uint8_t* buf, int32_t w, int32_t h, int32_t s, int32_t r) {
  uint32_t R = next_random();
  for (int32_t x = 0; x <= w - 2; ++x) {
    const uint8_t v = buf[r * s + x + 1];
    // The loss below is at most 7, so cutting values under 8 to zero keeps the subtraction from
    // wrapping.
    if (v < 8) {
      buf[r * s + x] = 0;
      continue;
    }
    R = rotr2(R);
    const int32_t d = static_cast<int32_t>(R & 7u);
    const uint32_t sel = R & 3u;
    // Loss and direction share bits: low bits 101 give a loss of 5 and the row below, turning 100
    // into 95. A value sent to another row leaves the old one at column x in place.
    const int32_t target = sel == 1 ? r + 1 : sel == 2 ? r - 1 : r;
    (void)h;
    buf[target * s + x] = static_cast<uint8_t>(v - d);
  }
}

void proctex_step(uint8_t* buf, int32_t w, int32_t h, int32_t s) {
  if (!buf || w <= 0 || h <= 0) return;
  // Intensities that strayed into the edge rows are wiped here. As rows 1 to h - 2 alone are
  // worked, the rows above and below stay inside the buffer.
  std::memset(buf, 0, static_cast<size_t>(w));
  std::memset(buf + static_cast<size_t>(h - 1) * s, 0, static_cast<size_t>(w));
  // Rows are updated in place from the top, so an intensity moved down a row can be read and moved
  // again in the same step.
  for (int32_t r = 1; r <= h - 2; ++r) {
    if (s != 128) {
      proctex_step_row(buf, w, h, s, r);
      continue;
    }
    uint32_t R = next_random();
    uint8_t* row = buf + r * 128;
    for (int32_t x = 0; x <= w - 2; ++x) {
      const uint8_t v = row[x + 1];
      if (v < 8) {
        row[x] = 0;
        continue;
      }
      const int32_t d = static_cast<int32_t>((R >> 8) & 7u);
      const bool b7 = (R & 0x80u) != 0, b6 = (R & 0x40u) != 0;
      // Bit 7 alone moves down and bit 6 alone moves up; both or neither keep the row. This path
      // uses other bits than proctex_step_row and rotates the other way, so the two give different
      // patterns from the same words.
      uint8_t* target = (b7 && !b6) ? row + 128 : (b6 && !b7) ? row - 128 : row;
      target[x] = static_cast<uint8_t>(v - d);
      R = rotl2(R);
    }
  }
}

void proctex_blit(ProcTexture* t) {
  if (!t || !t->raster || !t->intensities || !t->colour_map) return;
  uint8_t* pixels = ZtRasterLockPixels(t->raster);
  if (!pixels) return;
  const int32_t stride = ZtRasterGetStride(t->raster);
  const int32_t rw = ZtRasterGetWidth(t->raster), rh = ZtRasterGetHeight(t->raster);
  const bool bytes = raster_depth(t->raster) == 8;
  // Only the part of the rectangle that lies on the raster is written.
  for (int32_t i = 0; i < t->height; ++i) {
    const int32_t y = t->y + i;
    if (y < 0 || y >= rh) continue;
    for (int32_t j = 0; j < t->width; ++j) {
      const int32_t x = t->x + j;
      if (x < 0 || x >= rw) continue;
      const uint8_t v = t->intensities[i * t->stride + j];
      if (bytes) pixels[y * stride + x] = static_cast<const uint8_t*>(t->colour_map)[v];
      else {
        const uint16_t c = static_cast<const uint16_t*>(t->colour_map)[v];
        // Two bytes per pixel, low byte first; the stride counts bytes, so x alone is doubled.
        pixels[y * stride + 2 * x] = static_cast<uint8_t>(c);
        pixels[y * stride + 2 * x + 1] = static_cast<uint8_t>(c >> 8);
      }
    }
  }
  ZtRasterUnlockPixels(t->raster);
}

// The raster is not freed here, and a listed texture must go through proctex_remove so that no
// stale pointer stays in the list.
void proctex_free(ProcTexture* t) {
  if (!t) return;
  std::free(t->colour_map);
  std::free(t->intensities);
  std::free(t);
}

int32_t proctex_remove(ZtRaster* raster) {
  const int32_t n = proctex_count < kProcTexMax ? proctex_count : kProcTexMax;
  // Searches from the end and removes one match per call. The return value is its old index;
  // textures after it move down by one.
  for (int32_t i = n - 1; i >= 0; --i) {
    if (!proctex_list[i] || proctex_list[i]->raster != raster) continue;
    proctex_free(proctex_list[i]);
    for (int32_t k = i; k + 1 < n; ++k) {
      proctex_list[k] = proctex_list[k + 1];
      proctex_marks[k] = proctex_marks[k + 1];
    }
    proctex_list[n - 1] = nullptr;
    proctex_marks[n - 1] = 0;
    --proctex_count;
    return i;
  }
  return -1;
}

void raster_brighten(ZtRaster* raster, int32_t amount) {
  if (!raster || ZtRasterGetDepth(raster) != 8) return;
  uint8_t* pixels = ZtRasterLockPixels(raster);
  if (!pixels) return;
  const int32_t width = ZtRasterGetWidth(raster), height = ZtRasterGetHeight(raster);
  const int32_t stride = ZtRasterGetStride(raster);
  // A negative amount darkens: -1 becomes 255, which takes 1 off each pixel. Sums wrap as well, so
  // 250 plus 10 gives 4.
  const uint8_t add = static_cast<uint8_t>(amount);  // modulo 256
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<int64_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(row[x] + add);
  }
  ZtRasterUnlockPixels(raster);
}
