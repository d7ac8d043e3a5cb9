// Depth-tested and screen-door variants of the textured rasterisers.

#include "zt/dos/textured_variants.h"

#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/vertex.h"
#include "zt/dos/dos_device.h"
#include "zt/dos/persp_setup.h"
#include "zt/dos/persp_spans.h"
#include "zt/dos/raster8.h"
#include "zt/dos/span_state.h"
#include "zt/dos/tex_span.h"
#include "zt/dos/textured.h"

namespace {

using zt_tex_span::affine_span;
using zt_tex_span::Out;

// Common body of the three affine vertex-shaded variants. The depth flag must agree with the span
// passed in: a span that tests depth relies on the depth terms that only kZtWalkDepth requests.
void gouraud_variant(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c, bool depth, ZtSpanRoutine span) {
  if (!a || !b || !c || !zt_tex_affine_begin(polygon, kZtTexLitTable)) return;
  // Only a depth-tested triangle is dropped when the depth set-up fails; the plain screen-door
  // variant passes false and never asks for it.
  if (depth && !zt_tri_walk_depth_begin()) return;
  int32_t shades[3];
  zt_tex_vertex_shades(a, b, c, shades);
  const uint32_t terms = kZtWalkTexture | kZtWalkShade | kZtWalkDither | (depth ? kZtWalkDepth : 0u);
  zt_tri_walk(a, b, c, shades, terms, span);
}

}  // namespace

int32_t zt_poly_textured_facet_z8(ZtPolygon* polygon, int32_t side) {
  return zt_poly_textured_row8(polygon, side, 1);
}
// Row 3 has rasterisers in columns 1 and 5 only, so a material draws here only when it is lit and
// not foreshortened; the filter bit makes no difference.
int32_t zt_poly_textured_vertex_z8(ZtPolygon* polygon, int32_t side) {
  return zt_poly_textured_row8(polygon, side, 3);
}
// Opacity needs no argument: zt_tex_affine_begin copies it from the material into the span state
// for each triangle.
int32_t zt_poly_textured_vertex_opacity8(ZtPolygon* polygon, int32_t side) {
  return zt_poly_textured_row8(polygon, side, 4);
}
int32_t zt_poly_textured_vertex_opacity_z8(ZtPolygon* polygon, int32_t side) {
  return zt_poly_textured_row8(polygon, side, 5);
}

void zt_tri_tex_affine_lit_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  if (!zt_tex_affine_begin(polygon, kZtTexLitRow) || !zt_tri_walk_depth_begin()) return;
  zt_tri_walk(a, b, c, nullptr, kZtWalkTexture | kZtWalkDepth, zt_span_none);
}

void zt_tri_tex_affine_gouraud_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  gouraud_variant(polygon, a, b, c, true, zt_span_tex_gouraud_z8);
}
void zt_tri_tex_affine_gouraud_opacity8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  gouraud_variant(polygon, a, b, c, false, zt_span_tex_gouraud_opacity8);
}
void zt_tri_tex_affine_gouraud_opacity_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  gouraud_variant(polygon, a, b, c, true, zt_span_tex_gouraud_opacity_z8);
}

// Texture set-up runs before depth set-up, and a failure of either skips the walk. No shades are
// passed because kZtWalkShade is not among the terms.
void zt_tri_tex_dither_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  if (!zt_tex_affine_begin(polygon, kZtTexUnlit) || !zt_tri_walk_depth_begin()) return;
  zt_tri_walk(a, b, c, nullptr, kZtWalkTexture | kZtWalkDither | kZtWalkDepth, zt_span_tex_dither_z8);
}
// Differs from the unlit form in two places that must change together: kZtTexLitRow makes the
// set-up choose shade_row, and the span is the one that looks its texels up through that row.
void zt_tri_tex_dither_lit_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  if (!zt_tex_affine_begin(polygon, kZtTexLitRow) || !zt_tri_walk_depth_begin()) return;
  zt_tri_walk(a, b, c, nullptr, kZtWalkTexture | kZtWalkDither | kZtWalkDepth, zt_span_tex_dither_lit_z8);
}

// The perspective variants call no affine set-up themselves; polygon, vertices and a set of flags
// go straight to zt_tri_tex_persp_setup, and the flags alone tell these five apart.
void zt_tri_tex_persp_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  zt_tri_tex_persp_setup(polygon, a, b, c, kZtPerspDepth, zt_span_none);
}
void zt_tri_tex_persp_lit_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  zt_tri_tex_persp_setup(polygon, a, b, c, kZtPerspDepth | kZtPerspLitRow, zt_span_none);
}
void zt_tri_tex_persp_dither_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  zt_tri_tex_persp_setup(polygon, a, b, c, kZtPerspDepth | kZtPerspDither, zt_span_none);
}
void zt_tri_tex_persp_dither_lit_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  zt_tri_tex_persp_setup(polygon, a, b, c, kZtPerspDepth | kZtPerspDither | kZtPerspLitRow, zt_span_none);
}
// Takes kZtPerspGouraud in place of kZtPerspLitRow, as the level comes from the vertices and not
// from one facet row.
void zt_tri_tex_persp_gouraud_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  zt_tri_tex_persp_setup(polygon, a, b, c, kZtPerspDepth | kZtPerspDither | kZtPerspGouraud, zt_span_none);
}

// Flags and span routine form a pair: without kZtPerspDepth the span must be the one that leaves
// the depth buffer alone.
void zt_tri_tex_persp_gouraud_opacity8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  zt_tri_tex_persp_setup(polygon, a, b, c, kZtPerspDither | kZtPerspGouraud | kZtPerspOpacity,
                         zt_span_persp_gouraud_opacity8);
}
// Adds kZtPerspDepth and changes to the _z8 span in the same step, so the depth terms are prepared
// for the span that reads them.
void zt_tri_tex_persp_gouraud_opacity_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  zt_tri_tex_persp_setup(polygon, a, b, c, kZtPerspDither | kZtPerspGouraud | kZtPerspOpacity | kZtPerspDepth,
                         zt_span_persp_gouraud_opacity_z8);
}

// The template arguments are, in order, texel dither, what is written, depth test and screen door.
// They are fixed at compile time, so each combination is a separate routine with the plain
// signature the walker expects.
void zt_span_tex_gouraud_z8() { affine_span<false, Out::kShaded, true, false>(); }
void zt_span_tex_gouraud_opacity8() { affine_span<false, Out::kShaded, false, true>(); }
void zt_span_tex_gouraud_opacity_z8() { affine_span<false, Out::kShaded, true, true>(); }
void zt_span_tex_dither_z8() { affine_span<true, Out::kTexel, true, false>(); }
void zt_span_tex_dither_lit_z8() { affine_span<true, Out::kLitRow, true, false>(); }
