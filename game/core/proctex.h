// Procedural fire and water textures: a byte buffer of intensities laid
// over a rectangle of a raster, a colour map from intensity to pixel value,
// and a seed column at the buffer's right edge that feeds a small cellular
// simulation. Each step moves every intensity one column towards x = 0,
// drifting it up or down a row at random and fading it by 0..7; below 8 it
// vanishes.
#pragma once

#include <cstdint>

struct ZtRaster;

struct ProcTexture {
  ZtRaster* raster;      // the raster whose pixels the texture writes
  uint8_t* intensities;  // width x height, row after row
  int32_t width, height, stride;  // stride: bytes between rows of intensities (the width)
  void* colour_map;      // 256 bytes at 8 bits per pixel, else 256 16-bit words; entry 0 is 0
  int32_t x, y;          // the rectangle's corner in the raster
};

struct ProcRect {
  int32_t x, y, w, h;
};

enum : int32_t { kProcFire = 0, kProcWater = 1 };

constexpr int32_t kProcTexMax = 10;
// The active list (creators append; removal closes the gap).
extern ProcTexture* proctex_list[kProcTexMax];
extern int32_t proctex_count;
// The random table shared by all the textures and its running counter.
extern uint32_t proctex_random[256];
extern uint32_t proctex_random_counter;

// A new texture over the rectangle of the raster (kind kProcFire or
// kProcWater), not yet in the list; null when memory is short.
ProcTexture* proctex_create(ZtRaster* raster, const ProcRect& rect, int32_t kind);
// Appends to the active list: the slot, or -1 when the list is full.
int32_t proctex_list_append(ProcTexture* texture);
void proctex_step(uint8_t* intensities, int32_t width, int32_t height, int32_t stride);
// One row of the generic step (any stride but 128).
void proctex_step_row(uint8_t* intensities, int32_t width, int32_t height, int32_t stride, int32_t row);
void proctex_blit(ProcTexture* texture);
// Finds the record of the raster from the last slot down, frees it and
// closes the gap: its slot, or -1 (nothing changed) when none has it.
int32_t proctex_remove(ZtRaster* raster);
void proctex_free(ProcTexture* texture);
int32_t proctex_ramp_build(ProcTexture* texture, int32_t kind);

struct RampColour {
  float r, g, b;
};
struct RampKey {
  float r, g, b;
  int32_t intensity;
};
void fire_ramp_colour(float angle, float saturation, float value, RampColour* out);
// Fills 256 colours between the keys (the last key at intensity 255).
void colour_ramp_interpolate(RampColour* out, const RampKey* keys, int32_t key_count);
// Adds the amount to every pixel value of an 8-bit raster, modulo 256, row
// by row over its width (the padding up to the stride is left); other
// depths are left as they are.
void raster_brighten(ZtRaster* raster, int32_t amount);
// The ramp of a kind as colours (tests and the colour map).
void proctex_ramp_colours(int32_t kind, RampColour out[256]);
