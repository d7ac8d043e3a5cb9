// The game font's character table and the text drawer.

#include "game/core/text.h"

#include "game/core/display.h"
#include "game/core/startup.h"
#include "zt/core/raster.h"
#include "zt/core/types.h"

namespace {

// Maps 8-bit character codes to glyph numbers in a one-row font and draws strings with them.
// glyph_of runs at compile time to fill kTable, whose entries are copied into text_glyphs, the
// table that text_draw reads for each character. text_draw serves for both measuring and drawing,
// so a width and the drawn text cannot disagree; text_draw_centred calls it once for each.
constexpr int8_t glyph_of(int32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<int8_t>(12 + c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int8_t>(12 + c - 'a');
  switch (c) {
    case '-': return 38;
    case '.': return 39;
    case ',': return 40;
    case '?': return 41;
    case '!': return 42;
    case '"': case '\'': case '`': return 43;
    case '\\': return 44;
    case '/': return 45;
    case ';': return 46;
    case '#': return 47;
    case '[': return 48;
    case ']': return 49;
    case '=': return 50;
    case '*': return 55;
    case '+': return 57;
    case '_': return 58;
    case '(': return 59;
    case ')': return 60;
    case '^': return 61;
    case '{': return 62;
    case '}': return 63;
    case '<': return 64;
    case '>': return 65;
    case ':': return 66;
    case '|': return 67;
    case '@': return 68;
    case '$': return 69;
    case ' ': return kGlyphNarrowSpace;
    case 168: return 41;  // inverted question mark
    case 173: return 42;  // inverted exclamation mark
    default: break;
  }
  // Accented letters of code page 850 take their base letter's glyph.
  constexpr struct { int32_t code; char base; } kAccented[] = {
      {128, 'C'}, {129, 'U'}, {130, 'E'}, {131, 'A'}, {132, 'A'}, {133, 'A'}, {134, 'A'}, {135, 'C'},
      {136, 'E'}, {137, 'E'}, {138, 'E'}, {139, 'I'}, {140, 'I'}, {141, 'I'}, {142, 'A'}, {143, 'A'},
      {144, 'E'}, {146, 'A'}, {147, 'O'}, {148, 'O'}, {149, 'O'}, {150, 'U'}, {151, 'U'}, {152, 'Y'},
      {153, 'O'}, {154, 'U'}, {160, 'A'}, {161, 'I'}, {162, 'O'}, {163, 'U'}, {164, 'N'}, {165, 'N'},
      {166, 'A'}, {167, 'O'}, {181, 'A'}, {214, 'I'}, {224, 'O'}, {233, 'U'},
  };
  // Code 130 finds base E and gives 12 + 4 = 16, the same glyph as a plain E. Codes that match
  // nothing fall through to kGlyphNone.
  for (const auto& a : kAccented)
    if (a.code == c) return static_cast<int8_t>(12 + a.base - 'A');
  return kGlyphNone;
}

constexpr auto make_table() {
  struct Table { int8_t g[256]; } t{};
  for (int32_t c = 0; c < 256; ++c) t.g[c] = glyph_of(c);
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

// A plain array cannot be initialised from another array, so the macros spell out the 256
// elements: G64(64) expands to kTable.g[64] up to kTable.g[127].
const int8_t text_glyphs[256] = {
#define G(i) kTable.g[i]
#define G8(i) G(i), G(i + 1), G(i + 2), G(i + 3), G(i + 4), G(i + 5), G(i + 6), G(i + 7)
#define G64(i) G8(i), G8(i + 8), G8(i + 16), G8(i + 24), G8(i + 32), G8(i + 40), G8(i + 48), G8(i + 56)
    G64(0), G64(64), G64(128), G64(192)
#undef G64
#undef G8
#undef G
};

int32_t text_draw_centred(const char* text, int32_t y, ZtRaster* font, ZtRaster* destination) {
  // The measuring pass needs no font and touches no pixels. On a 640 wide screen at glyph size 16,
  // "AB C" measures 16 + 16 + 12 + 16 = 60 and starts at x = 320 - 30 = 290.
  const int32_t w = text_draw(text, 0, 0, font, destination, kTextMeasure);
  if (font) text_draw(text, screen_info.width / 2 - w / 2, y, font, destination, kTextKeyed);
  return w;
}

int32_t text_glyph_size() { return screen_info.height == 200 ? 8 : 16; }

int32_t text_draw(const char* text, int32_t x, int32_t y, ZtRaster* font, ZtRaster* destination, int32_t flags) {
  if (!text) return 0;
  int32_t size = text_glyph_size();
  bool draw = !(flags & kTextMeasure) && font;
  if (draw) {
    ZtRect source{0, 0, ZtRasterGetWidth(font), ZtRasterGetHeight(font)};
    ZtRect target = destination ? ZtRect{0, 0, ZtRasterGetWidth(destination), ZtRasterGetHeight(destination)}
                                : ZtRect{0, 0, screen_info.width, screen_info.height};
    blit_setup(screen_info.depth, font, destination, &source, &target, destination ? 0 : 2);
  }
  int32_t start = x;
  for (const char* p = text; *p; ++p) {
    // The cast matters where char is signed: codes from 128 up would otherwise index before the
    // table.
    int32_t k = text_glyphs[static_cast<unsigned char>(*p)];
    if (k >= 0 && draw) {
      if (flags & kTextKeyed) {
        blit_copy_keyed(k * size, 0, x, y, size, size);
      } else {
        blit_copy(k * size, 0, x, y, size, size);
      }
    }
    // A space takes back a quarter of the advance added below: 16 - 4 = 12 pixels, or 8 - 2 = 6. A
    // character without a glyph leaves a full blank advance.
    if (k == kGlyphNarrowSpace) x -= size / 4;
    x += size;
  }
  if (draw) blit_finish();
  return x - start;
}
