// The game's bitmap font: one row of square glyphs (8 x 8 on 200-line
// screens, 16 x 16 otherwise), glyph k at x = k x size, and the text drawer
// that the briefing, the prompts and the message lines use.
#pragma once

#include <cstdint>

struct ZtRaster;

enum : int32_t {
  kTextKeyed = 1,    // glyph colour 0 is transparent
  kTextMeasure = 2,  // only the width is worked out
};
// Glyph numbers: -1 no glyph (a full advance), -2 a narrow space (three
// quarters of an advance).
constexpr int8_t kGlyphNone = -1;
constexpr int8_t kGlyphNarrowSpace = -2;
extern const int8_t text_glyphs[256];

// Draws the text at (x, y) into the destination raster (null: the display)
// with the font raster; the width in pixels.
int32_t text_draw(const char* text, int32_t x, int32_t y, ZtRaster* font, ZtRaster* destination, int32_t flags);
// Draws the text keyed at y, centred on the screen by its measured width
// (nothing drawn without a font); the width in pixels.
int32_t text_draw_centred(const char* text, int32_t y, ZtRaster* font, ZtRaster* destination);
// The glyph size of the current screen.
int32_t text_glyph_size();
