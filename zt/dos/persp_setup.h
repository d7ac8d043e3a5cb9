// Perspective textured triangle set-up: the rasterisers that the texture
// mode table picks for a foreshortened material under a perspective camera.
//
// Each walks the triangle's edges exactly as the affine rasterisers do
// (vertices clamped to the viewport and truncated to whole pixels, A the top
// vertex, the winding tests, at most two trapezoids; raster8.h) and also
// prepares, per edge, the terms from which a span family recovers the true
// texture coordinates at each row end (persp_spans.h):
//
// - Vertex weights W, proportional to 1/z: the products of the other two
//   vertices' camera depths (PA = zB zC, PB = zC zA, PC = zA zB, single
//   precision), put on the exponent of the largest: W = ((mantissa |
//   0x800000) >> (E - own exponent)) << 7 (0 for a gap of 32 or more), then
//   at least 0x10000. The largest lies in [2^30, 2^31).
// - Per edge from S to T over n rows: w = WS with the step (WT - WS) / n
//   rounded to nearest, halves away from zero; shift = bit length of the
//   integer parts of uS | uT | vS | vT, plus one (1..9); uw = (uS >> shift) x
//   (WS >> 16) with the step ((uT >> shift) x (WT >> 16) - uw) / n
//   truncated; vw alike. Edge values are stored at the top vertex and the
//   family steps them before each row.
// - scan_dir = 1 when zt_triangle_orientation(A, B, C) is 0 (the right end
//   of every span is the nearer one), else 0: spans start at the nearer end,
//   which the long-span rule needs.
//
// Texture coordinates are expected non-negative and below 256.0. A triangle
// with a coordinate outside moves all three of that coordinate by the same
// whole number of texture widths (the image repeats every width), and
// clamps what is still outside, so the 16-bit edge quotients always hold.
// A triangle with a camera depth that is not positive draws nothing; so
// does one without a texture frame, without a row table or (where a family
// reads it) without the lit-texture table.
#pragma once

#include <cstdint>

#include "zt/dos/persp_spans.h"

struct ZtPolygon;
struct ZtVertex;

// Terms beyond the edges that a set-up prepares for its family.
constexpr uint32_t kZtPerspLitRow = 1;    // shade_row = lit-texture row of the facet shade
constexpr uint32_t kZtPerspGouraud = 2;   // shade_row = lit-texture table; vertex shade terms
constexpr uint32_t kZtPerspDither = 4;    // dither_row (and the column positions)
constexpr uint32_t kZtPerspDepth = 8;     // depth terms and the depth-buffer row
constexpr uint32_t kZtPerspOpacity = 16;  // opacity = the material's opacity

// The five rasterisers of the texture-mode table (polygon, a, b, c in
// front winding; nothing returned):
//   zt_tri_tex_persp8             -> zt_span_persp8
//   zt_tri_tex_persp_lit8         -> zt_span_persp_lit8 (facet row)
//   zt_tri_tex_persp_dither8      -> zt_spans_persp_dither8
//   zt_tri_tex_persp_dither_lit8  -> zt_spans_persp_dither_lit8 (facet row)
//   zt_tri_tex_persp_gouraud8     -> zt_spans_persp_gouraud8 (vertex shades)
void zt_tri_tex_persp8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_persp_lit8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_persp_dither8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_persp_dither_lit8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_persp_gouraud8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);

// The common set-up: walks the triangle, fills zt_span_state with the edge
// terms and `terms`, and calls `entry` once per trapezoid (after setting
// row_count), relying on the entry to leave the continuing edge advanced.
void zt_tri_tex_persp_setup(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c, uint32_t terms,
                            ZtSpanRoutine entry);

// The vertex weights of camera depths zA, zB, zC (all positive).
void zt_persp_vertex_weights(float zA, float zB, float zC, int32_t weights[3]);
// The edge shift of two vertices' coordinates (16.16, non-negative).
int32_t zt_persp_edge_shift(int32_t uS, int32_t uT, int32_t vS, int32_t vT);
// The divisor step of an edge: diff / n rounded to nearest, halves away
// from zero (n > 0).
int32_t zt_persp_round_step(int32_t diff, int32_t n);
