// Textured polygon renderers of the DOS device (render types 20 and 21) and
// the texture-mode dispatch beneath them.
//
// A renderer cuts its polygon into the fan (0, k, k + 1), k = n - 2 down to
// 1 (the back side of a two-sided polygon reverses each triangle, so both
// sides reach a rasteriser with the same screen winding), and hands every
// triangle to the rasteriser of its row of zt_tex_mode_table at column
// (material modes & zt_tex_mode_mask): bit 1 lit, bit 2 foreshorten
// (perspective correct; the mask drops it for a parallel camera), bit 4
// filter (texel dither). The two-sided bit never reaches the index.
//
//   column  row 0 (facet lighting, type 20)  row 2 (vertex lighting, type 21)
//   0       zt_tri_tex_affine8               zt_tri_tex_affine8
//   1       zt_tri_tex_affine_lit8           zt_tri_tex_affine_gouraud8
//   2       zt_tri_tex_persp8                zt_tri_tex_persp8
//   3       zt_tri_tex_persp_lit8            zt_tri_tex_persp_gouraud8
//   4       zt_tri_tex_dither8               zt_tri_tex_dither8
//   5       zt_tri_tex_dither_lit8           zt_tri_tex_affine_gouraud8
//   6       zt_tri_tex_persp_dither8         zt_tri_tex_persp_dither8
//   7       zt_tri_tex_persp_dither_lit8     zt_tri_tex_persp_gouraud8
// Rows 1, 3, 4 and 5 are the depth-tested and screen-door rows of
// textured_variants.h; no device installs their renderers.
//
// Units: vertex screenX/screenY 16.16 viewport pixels; u, v 16.16 where 1.0
// spans the 128-texel frame (only the position within the frame counts);
// shades 16.16 light levels 0..31.0 (a polygon's facet shade[0], a vertex's
// shade[0]), carried by the spans as 8.8. The texture frame is 128 rows of
// 128 8-bit texels (texel (u, v) at v x 128 + u); texel 0 is transparent.
// Facet-lit rasterisers read lit-texture row (facet shade >> 16), clamped
// to 0..31. A polygon without a material, texture frame, or (for the lit
// rasterisers) lit-texture table draws nothing.
#pragma once

#include <cstdint>

#include "zt/dos/raster8.h"

struct ZtPolygon;
struct ZtVertex;

// The dispatch table: 6 rows of 8 triangle rasterisers.
extern const ZtTriangleRasteriser zt_tex_mode_table[6][8];

// Renderers (the renderer call: polygon, side; they return 0).
int32_t zt_poly_textured_facet8(ZtPolygon* polygon, int32_t side);
int32_t zt_poly_textured_vertex8(ZtPolygon* polygon, int32_t side);
// The fan through row `row` of the table (the renderers above use rows 0
// and 2; the variants rows 1, 3, 4 and 5).
int32_t zt_poly_textured_row8(ZtPolygon* polygon, int32_t side, int32_t row);

// Affine rasterisers with texel dither, texel dither through the facet's
// lit row, and the vertex shade interpolated along the spans (through the
// lit-texture table, dithered between adjacent levels).
void zt_tri_tex_dither8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_dither_lit8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_affine_gouraud8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);

// Their span routines (everything in zt_span_state; see tex_span.h).
void zt_span_tex_gouraud8();
void zt_span_tex_dither8();
void zt_span_tex_dither_lit8();

// Shared by the textured rasterisers: sets texels (the material texture's
// current frame), opacity and, for `lit` kZtTexLitRow the facet's lit row,
// for kZtTexLitTable the lit-texture table itself. 0 (draw nothing) when
// the polygon has no material or texture frame, or a lit table is needed
// and there is none.
constexpr int32_t kZtTexUnlit = 0;
constexpr int32_t kZtTexLitRow = 1;
constexpr int32_t kZtTexLitTable = 2;
int32_t zt_tex_affine_begin(ZtPolygon* polygon, int32_t lit);
// 8.8 vertex shades (shade[0] >> 8) in the order a, b, c.
void zt_tex_vertex_shades(const ZtVertex* a, const ZtVertex* b, const ZtVertex* c, int32_t shades[3]);

// A triangle rasteriser that draws nothing (the table's empty entries).
void zt_tri_tex_none(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
// A span routine that draws nothing and advances nothing.
void zt_span_none();
