// Textured polygon renderers: the fan dispatch through the texture-mode
// table, and the affine rasterisers with texel dither and vertex shades.

#include "zt/dos/textured.h"

#include <algorithm>

#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"
#include "zt/dos/colour.h"
#include "zt/dos/persp_setup.h"
#include "zt/dos/span_state.h"
#include "zt/dos/tex_span.h"
#include "zt/dos/textured_variants.h"

namespace {

using zt_tex_span::affine_span;
using zt_tex_span::Out;

// Fills the combinations without a rasteriser. zt_poly_textured_row8 hands an entry on without
// testing it, so an empty slot has to be a callable function, not null.
constexpr ZtTriangleRasteriser kNone = zt_tri_tex_none;

}  // namespace

// Row numbers are fixed by the callers: rows 0 and 2 are passed in this file, rows 1, 3, 4 and 5
// by the renderers of textured_variants.cpp. Moving a row means changing its caller as well.
const ZtTriangleRasteriser zt_tex_mode_table[6][8] = {
    // Row 0: facet lighting (render type 20).
    {zt_tri_tex_affine8, zt_tri_tex_affine_lit8, zt_tri_tex_persp8, zt_tri_tex_persp_lit8, zt_tri_tex_dither8,
     zt_tri_tex_dither_lit8, zt_tri_tex_persp_dither8, zt_tri_tex_persp_dither_lit8},
    // Row 1: depth-tested, facet lighting.
    {kNone, zt_tri_tex_affine_lit_z8, kNone, kNone, kNone, kNone, kNone, kNone},
    // Row 2: vertex lighting (render type 21); with the lit bit the filter
    // bit is ignored.
    {zt_tri_tex_affine8, zt_tri_tex_affine_gouraud8, zt_tri_tex_persp8, zt_tri_tex_persp_gouraud8,
     zt_tri_tex_dither8, zt_tri_tex_affine_gouraud8, zt_tri_tex_persp_dither8, zt_tri_tex_persp_gouraud8},
    // Row 3: depth-tested, vertex lighting.
    {kNone, zt_tri_tex_affine_gouraud_z8, kNone, kNone, kNone, zt_tri_tex_affine_gouraud_z8, kNone, kNone},
    // Row 4: screen door, vertex lighting.
    {kNone, zt_tri_tex_affine_gouraud_opacity8, kNone, kNone, kNone, zt_tri_tex_affine_gouraud_opacity8, kNone,
     kNone},
    // Row 5: screen door and depth-tested, vertex lighting.
    {kNone, zt_tri_tex_affine_gouraud_opacity_z8, kNone, kNone, kNone, zt_tri_tex_affine_gouraud_opacity_z8,
     kNone, kNone},
};

int32_t zt_poly_textured_row8(ZtPolygon* polygon, int32_t side, int32_t row) {
  if (!polygon || !polygon->material || row < 0 || row > 5) return 0;
  // The final & 7 keeps the index inside the eight columns whatever the mask holds. Masked modes
  // of 5 (lit and filter) pick zt_tri_tex_dither_lit8 in row 0, but zt_tri_tex_affine_gouraud8 in
  // row 2.
  const int32_t column = polygon->material->modes & zt_tex_mode_mask & 7;
  zt_fan_draw(polygon, side, zt_tex_mode_table[row][column]);
  return 0;
}

int32_t zt_poly_textured_facet8(ZtPolygon* polygon, int32_t side) { return zt_poly_textured_row8(polygon, side, 0); }

int32_t zt_poly_textured_vertex8(ZtPolygon* polygon, int32_t side) {
  return zt_poly_textured_row8(polygon, side, 2);
}

// The span routines take no arguments, so this must fill zt_span_state before the triangle is
// walked. On 0 the caller has to give up: texels may already be changed while shade_row and
// opacity still belong to an earlier polygon.
int32_t zt_tex_affine_begin(ZtPolygon* polygon, int32_t lit) {
  if (!polygon || !polygon->material) return 0;
  const ZtTexture* texture = polygon->material->texture;
  if (!texture || !texture->framePixels) return 0;
  ZtSpanState& st = zt_span_state;
  st.texels = texture->framePixels;
  if (lit != kZtTexUnlit) {
    uint8_t* const table = zt_lit_texture_table;
    if (!table) return 0;
    // A facet shade of 0xC8000 (12.5) gives row 12, at byte 3072; 40.0 is held to row 31 and a
    // negative shade to row 0. With kZtTexLitTable the pointer stays at row 0, because the level
    // then changes along the span.
    st.shade_row = lit == kZtTexLitTable ? table : table + std::clamp(polygon->shade[0] >> 16, 0, 31) * 256;
  }
  st.opacity = polygon->material->opacity;
  return 1;
}

// Vertices are read without a null test, so callers check them first. A shade of 10.5 (0xA8000)
// becomes 0xA80.
void zt_tex_vertex_shades(const ZtVertex* a, const ZtVertex* b, const ZtVertex* c, int32_t shades[3]) {
  shades[0] = a->shade[0] >> 8;
  shades[1] = b->shade[0] >> 8;
  shades[2] = c->shade[0] >> 8;
}

void zt_tri_tex_dither8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  if (!zt_tex_affine_begin(polygon, kZtTexUnlit)) return;
  zt_tri_walk(a, b, c, nullptr, kZtWalkTexture | kZtWalkDither, zt_span_tex_dither8);
}

void zt_tri_tex_dither_lit8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  if (!zt_tex_affine_begin(polygon, kZtTexLitRow)) return;
  zt_tri_walk(a, b, c, nullptr, kZtWalkTexture | kZtWalkDither, zt_span_tex_dither_lit8);
}

void zt_tri_tex_affine_gouraud8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  // The vertex tests come first because the shades are read here, before the walk.
  if (!a || !b || !c || !zt_tex_affine_begin(polygon, kZtTexLitTable)) return;
  int32_t shades[3];
  zt_tex_vertex_shades(a, b, c, shades);
  // The dither term serves the shade here, since this span is instantiated without texel dither.
  zt_tri_walk(a, b, c, shades, kZtWalkTexture | kZtWalkShade | kZtWalkDither, zt_span_tex_gouraud8);
}

void zt_span_tex_gouraud8() { affine_span<false, Out::kShaded, false, false>(); }
void zt_span_tex_dither8() { affine_span<true, Out::kTexel, false, false>(); }
void zt_span_tex_dither_lit8() { affine_span<true, Out::kLitRow, false, false>(); }

void zt_tri_tex_none(ZtPolygon*, ZtVertex*, ZtVertex*, ZtVertex*) {}
void zt_span_none() {}
