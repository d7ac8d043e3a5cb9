// The colour model of the DOS device: device colours, palette matching,
// the shade tables, the default palette, image conversion to device pixels,
// and the logarithm and exponential tables of the perspective spans.
//
// 8-bit device colour (what colourToPixel answers and a material's colour
// holds): high 16 bits the colour as RGB 5:6:5, low 16 bits a shade-table
// index, row x 32 + level. Rows 0..143 are chromatic (row = hue sector x 4
// + saturation index; sector 0..35 in steps of 10 degrees from red;
// saturations 0.25, 0.5, 0.75, 1.0), row 144 (4608..4639) the grey ramp.
// Rows with an odd saturation index are stored in reverse: entry 31 - k
// holds level k, so bit 5 of the index tells a renderer to mirror the
// level. Level 0 is the ambient colour, about 23 the pure colour, 31 white.
//
// Matching works on linearised colours: palette colours go through the
// linearise table of the matching gamma before distances are measured;
// colours asked for are taken as linear already. An eight-way partition of
// the colour cube, refined lazily where colours are asked for, narrows the
// candidates. The answer is the candidate nearest in squared distance, the
// lowest palette index on ties.
#pragma once

#include <cstdint>

#include "zt/core/device.h"

struct ZtRaster;

// ---------------------------------------------------------------------------
// Tables the renderers read.

constexpr int32_t kZtShadeTableEntries = 4640;     // 145 rows of 32
constexpr int32_t kZtShadeTableBlockBytes = 4896;  // the table from its first 256-aligned address
constexpr int32_t kZtLitTableEntries = 8192;       // 32 light levels x 256 texel values
constexpr int32_t kZtLitTableBlockBytes = 8448;
constexpr int32_t kZtGreyRow = 4608;

// The current tables: every 8-bit renderer reads them at each primitive and
// the shade-table build writes through them. An application may point them
// at 256-aligned tables of its own of the same layout and put them back
// later; the device's release frees only its own blocks.
extern uint8_t* zt_shade_table;
extern uint8_t* zt_lit_texture_table;

// The perspective spans' tables. zt_persp_log_table: entries 0..255 are 0,
// entry 256 + m (m = 0..255) is trunc(128 x (log2(1 + m/256) +
// log2(1 + (m+1)/256))), the logarithm of a float's mantissa in 1/256
// units. zt_persp_exp_table points at entry 0 of a table addressed from
// -8192 up to kZtPerspExpLast: entry j is about 2^(24 - (j + 0.5)/256),
// kept modulo 2^32, and 0 from 6144 up. Built at device open, the
// exponential table freed at close.
extern uint8_t zt_persp_log_table[512];
extern uint32_t* zt_persp_exp_table;
constexpr int32_t kZtPerspExpFirst = -8192;
// Entries past 8191 are 0 by the rule; they are kept so that the longest
// span of the widest mode cannot index past the table.
constexpr int32_t kZtPerspExpLast = 10239;
// The same tables under the names the span driver uses: the 256-byte
// logarithm table (after its 256 zero bytes) and the exponential table's
// entry 0.
inline constexpr uint8_t* zt_span_log_table = zt_persp_log_table + 256;
inline uint32_t*& zt_span_exp_table = zt_persp_exp_table;

// 1 when built, 0 when the exponential table cannot be allocated.
int32_t zt_span_tables_build();
void zt_span_tables_free();

// ---------------------------------------------------------------------------
// Settings of the colour model.

// The raster-layer depth the colour calls work at (8, 15, 16, ...).
void zt_colour_depth_set(int32_t depth);
int32_t zt_colour_depth_get();
// The matching gamma (2.22222 before any open); values of 0 and below are
// ignored. Takes effect at the next ZtPaletteMatchRebuild.
void zt_gamma_set(float g);
float zt_gamma_get();
// Shade-curve flag (0: evenly spaced levels, else a sine quarter) and the
// white point (the lightness at which a ramp reaches its pure colour).
void zt_shade_curve_set(int32_t sine);
int32_t zt_shade_curve_get();
void zt_white_point_set(float w);
float zt_white_point_get();
// The gamma tables of the last rebuild.
extern uint8_t zt_linearise[256];
extern uint8_t zt_encode[256];

// ---------------------------------------------------------------------------
// Device colours.

// Device colour of three channels 0..0xFFFF at the colour depth.
uint32_t zt_colour_pack(int32_t red, int32_t green, int32_t blue);
// The inverse: channels at the top of 16 bits with the lower bits 0; other
// depths leave rgb untouched.
void zt_colour_unpack(uint32_t colour, int32_t* rgb);
// Floats 0..1 to a device colour: at depth 8 the nearest palette index
// (255 when nothing matches), else the packed colour with 0 made 1.
uint32_t zt_colour_from_floats(float red, float green, float blue);
// Shade-table index of a colour at `level`, as zt_colour_pack makes it with
// the given level in place of the colour's own.
int32_t zt_colour_shade_index(int32_t red, int32_t green, int32_t blue, int32_t level);

struct ZtHsv {
  int32_t hue;         // 16.16 in units of 60 degrees, 0..0x5FFFF; -1 for achromatic
  int32_t saturation;  // 16.16, 1.0 = 0x10000
  int32_t value;       // 0..0xFFFF
};
ZtHsv zt_rgb_to_hsv(int32_t red, int32_t green, int32_t blue);
// hue a fraction of a turn (negative counts as 0), saturation and value
// 0..1; each channel round-to-nearest(x x 255).
void zt_hsv_to_rgb(float hue, float saturation, float value, uint8_t* red, uint8_t* green, uint8_t* blue);
// 32 colours from the ambient colour through the pure colour to white.
void zt_shade_ramp(uint8_t out[32][3], float hue, float saturation);
// 23 colours: 17 of rising value at the saturation, 6 towards white, each
// passed through the encode table. Returns 23.
int32_t zt_palette_ramp(uint8_t out[23][3], float hue, float saturation);

// ---------------------------------------------------------------------------
// Palette matching.

// 2 matchable or 1 not: the index (low byte), else -1 with error 46.
int32_t ZtPaletteSetMatchable(int32_t index, int32_t state);
// 2 or 1.
int32_t ZtPaletteGetMatchable(int32_t index);
// Marks every entry matchable or not (no error).
void zt_palette_matchable_all(bool matchable);
// Gamma tables from the gamma, a fresh tree whose root holds every
// matchable entry (an entry whose linearised colour equals an earlier
// candidate's is left out). 0, or 1 when no entry is matchable.
int32_t ZtPaletteMatchRebuild();
// Nearest candidate to {red, green, blue} (linear), -1 without a tree or
// without a colour.
int32_t ZtPaletteMatchColor(const uint8_t* rgb);
void ZtPaletteMatchFree();
// The number of tree nodes (tests and benchmarks).
int32_t zt_palette_match_node_count();

// ---------------------------------------------------------------------------
// Shade tables and the default palette.

// Allocates the library's two table blocks and points the current tables
// at them. 0 when the heap refuses.
int32_t zt_shade_tables_alloc();
// Frees the library's blocks and clears the block and current pointers.
void zt_shade_tables_free();
// Rebuilds the flat/Gouraud and the lit-texture table through the current
// pointers (depth 8 only; nothing at other depths or without tables).
void zt_shade_tables_build();
// The default palette: 221 entries (0..220) of ten ramps. Returns 221.
int32_t zt_default_palette_build(uint8_t palette[256][3]);
// Builds it and copies it into the palette shadow (entries 221..255 black).
void zt_default_palette_load();

// ---------------------------------------------------------------------------
// Image conversion (the device's rasterConvert).

// Convert flags: kZtConvert* (zt/core/device.h).
// Marks the destination's pixels as the device's, then converts at the
// colour depth: 8, 16 (5:6:5) or 15 (5:5:5); other depths give null.
ZtRaster* zt_raster_convert(ZtRaster* source, ZtRaster* destination, int32_t flags);
// Source: 8-bit indices with a palette of 256 {r, g, b}, or 24-bit {r, g, b}
// pixels. The destination gets the source's size, its own pixels (error 3
// when refused) and rows padded to 4 bytes. Null for another source depth.
ZtRaster* ZtImageConvertTo8(ZtRaster* source, ZtRaster* destination, int32_t flags);
ZtRaster* ZtImageConvertTo565(ZtRaster* source, ZtRaster* destination, int32_t flags);
ZtRaster* ZtImageConvertTo555(ZtRaster* source, ZtRaster* destination, int32_t flags);
