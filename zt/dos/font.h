// The DOS device's text font: a glyph raster at the device depth and the
// glyph bits it is expanded from (one bit per pixel, most significant bit
// leftmost, rows of (width + 7) / 8 bytes). The built-in font is 8 x 8 and
// covers the codes 32 to 128; it is loaded when first used.
#pragma once

#include <cstdint>

struct ZtRaster;

// The record of a font change (control 1022). A null `bits` restores the
// built-in font.
struct ZtDosFontRecord {
  int32_t first;
  int32_t last;
  const uint8_t* bits;
  int32_t width;
  int32_t height;
};

struct ZtFont {
  ZtRaster* glyph;         // width x height at the device depth
  const uint8_t* bits;
  int32_t first;
  int32_t last;
  int32_t width;
  int32_t height;
  int32_t bytesPerGlyph;   // height x ((width + 7) / 8)
  int32_t loaded;
};

// Frees the glyph raster; the built-in font is loaded again when next used.
void zt_font_reset();
// Loads the built-in font (glyph raster at the device depth). 1 or 0.
int32_t zt_font_builtin_load();
// Sets a font. 0 when the glyph raster cannot be made (sizes of 0 or less,
// or no memory).
int32_t zt_font_set(const ZtDosFontRecord* record);
// The glyph of a character code (codes outside first..last give the first
// glyph) expanded in the two device colours; null without a glyph raster.
ZtRaster* zt_font_glyph(int32_t code, uint32_t foreground, uint32_t background);
// The built-in glyph bits: 97 glyphs of 8 bytes, code 32 first.
const uint8_t* zt_font_builtin_bits();
