// The 8-bit polygon renderers of the DOS device: points, outlines, flat,
// screen-door (opacity), Gouraud and plain affine textured triangles, the
// triangle edge walk and span routines beneath them, and the renderer
// install by render type.
//
// Units. Vertex positions are the projected 16.16 screenX / screenY (pixels
// from the viewport's top-left corner); a vertex is drawn at whole pixels
// (x >> 16, y >> 16). Shades are 16.16 light levels 0..31.0 (a polygon's or
// a vertex's shade[0]); spans carry them as 8.8. Texture coordinates are
// 16.16 texture widths (1.0 = 128 texels). All colours are palette indices
// read from the current shade table or lit-texture table (colour.h).
//
// Triangle rows (every triangle rasteriser of the library): the vertices are
// rotated so that A has the smallest screenY (B, C follow in cyclic order);
// rows yA .. max(yB, yC) - 1 are drawn, each from the edges' x one row
// further down, covering columns (left >> 16) up to but not including
// (right >> 16). Triangles that run clockwise on the screen (rows growing
// downwards) or have no area draw nothing. Polygons are cut into the fan
// (0, k, k + 1) for k = n - 2 down to 1; a back side reverses each fan
// triangle so it reaches the rasteriser with front winding.
//
// Safety. The render path only hands in vertices inside the viewport. For
// any other input every renderer here still stays inside the viewport and
// inside the shade tables: triangle and line end points are clamped to the
// viewport rectangle (0..width, 0..height in 16.16), points outside it are
// skipped, and shade levels are clamped to 0..31 within their row.
//
// Colour of a flat primitive: with s a 16.16 shade in 0..31.0, the pixel is
// shade table[(colour & 0xFFE0) + level], level = s >> 16, or 31 - level
// for the odd rows (colour & 0x20), which the table stores in reverse, so
// that level k always gives ramp colour k of the row.
#pragma once

#include <cstdint>

struct ZtMaterial;
struct ZtPolygon;
struct ZtVertex;

// A triangle rasteriser: (polygon, a, b, c) in front winding. The polygon
// supplies the material, its facet shade and texture.
using ZtTriangleRasteriser = void (*)(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
// A span routine: draws zt_span_state.row_count rows of one trapezoid.
using ZtSpanRoutine = void (*)();

// Polygon renderers (the renderer call: polygon, side; they return 0).
int32_t zt_draw_points_facet8(ZtPolygon* polygon, int32_t side);
int32_t zt_draw_points_vertex8(ZtPolygon* polygon, int32_t side);
int32_t zt_draw_outline8(ZtPolygon* polygon, int32_t side);   // closed outline
int32_t zt_draw_polyline8(ZtPolygon* polygon, int32_t side);  // open outline
int32_t zt_poly_flat8(ZtPolygon* polygon, int32_t side);
int32_t zt_poly_gouraud8(ZtPolygon* polygon, int32_t side);
int32_t zt_poly_stipple8(ZtPolygon* polygon, int32_t side);

// One line from a to b in the colour of `material` at the 16.16 shade
// *shade. The pixel of the end point farther right (b on a vertical line)
// is not drawn; a line lying on the right or bottom viewport edge draws
// nothing.
void zt_draw_line8(ZtVertex* a, ZtVertex* b, ZtMaterial* material, const int32_t* shade);

// Triangle rasterisers.
void zt_tri_flat8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_stipple8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_gouraud8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_affine8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_affine_lit8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);

// Span routines (everything in zt_span_state).
void zt_span_flat8();     // colour
void zt_span_stipple8();  // colour where the dither byte is below opacity
void zt_span_gouraud8();  // shade_row[((shade + dither byte) >> 8) & 0xFF]
void zt_span_tex8();      // texel, 0 transparent
void zt_span_tex_lit8();  // shade_row[texel], 0 transparent

// ---------------------------------------------------------------------------
// Beside the installed renderers, in no table: the Gouraud screen-door
// renderer (a candidate for render type 15, which gets the no-op), the
// outlines of render types 5 and 9, and the depth-tested twins.
//
// The screen-door Gouraud span is the Gouraud span writing a pixel only
// where its dither byte is below the material's opacity.
int32_t zt_poly_gouraud_stipple8(ZtPolygon* polygon, int32_t side);
void zt_tri_gouraud_stipple8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_span_gouraud_stipple8();
// Set the polygon's shade from its first vertex's, then draw the closed
// (render type 5) or the open (type 9) outline.
int32_t zt_draw_outline_vertex8(ZtPolygon* polygon, int32_t side);
int32_t zt_draw_polyline_vertex8(ZtPolygon* polygon, int32_t side);
//
// Depth-tested twins. Each carries the vertices' depth (larger is nearer)
// along its edges and spans like a shade, keys a pixel by depth >> 16 and
// compares the key with the depth buffer's entry at the pixel
// (zt_dos_depth_buffer, which covers the viewport): the pixel is written and
// the key stored only when the key is not below the entry (strictly above
// it for the point twins and the screen-door Gouraud twin); otherwise both
// stay. Without a depth buffer a twin draws nothing. The flat, Gouraud and
// affine textured triangle twins set up every term, depth included, and
// hand their trapezoids to zt_span_none: they draw nothing. A line's depth
// runs from its start end point by step(d1 - d0, n) per pixel.
int32_t zt_draw_points_facet_z8(ZtPolygon* polygon, int32_t side);
int32_t zt_draw_points_vertex_z8(ZtPolygon* polygon, int32_t side);
void zt_draw_line_z8(ZtVertex* a, ZtVertex* b, ZtMaterial* material, const int32_t* shade);
int32_t zt_draw_outline_z8(ZtPolygon* polygon, int32_t side);
int32_t zt_draw_polyline_z8(ZtPolygon* polygon, int32_t side);
int32_t zt_poly_flat_z8(ZtPolygon* polygon, int32_t side);
void zt_tri_flat_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
int32_t zt_poly_stipple_z8(ZtPolygon* polygon, int32_t side);
void zt_tri_stipple_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_span_stipple_z8();
int32_t zt_poly_gouraud_z8(ZtPolygon* polygon, int32_t side);
void zt_tri_gouraud_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
// The two affine textured triangle twins (zt_tri_tex_affine_lit_z8 is in
// textured_variants.h, its table row).
void zt_tri_tex_affine_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
int32_t zt_poly_gouraud_stipple_z8(ZtPolygon* polygon, int32_t side);
void zt_tri_gouraud_stipple_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_span_gouraud_stipple_z8();

// 1 when (yC - yB) * (dB - dA) >= (yB - yA) * (dC - dB) with y = screenY
// and d = depth, compared exactly; else 0.
int32_t zt_triangle_orientation(ZtVertex* a, ZtVertex* b, ZtVertex* c);
// 1 when the screen cross product of the polygon's first three vertices
// (the render path's facing test) is 0 or more, else 0. Nothing calls it.
int32_t zt_polygon_facing_test(ZtPolygon* polygon);

// ---------------------------------------------------------------------------
// Building blocks shared with the textured rasterisers.

// 16.16 x step of an edge that moves dx columns over dy > 0 rows.
int32_t zt_edge_x_step(int32_t dx, int32_t dy);
// Interpolation step of a shade or texture coordinate: 0 when diff is 0,
// diff when n is 1, diff >> 1 (arithmetic) when n is 2, else diff / n
// truncated toward zero.
int32_t zt_interp_step(int32_t diff, int32_t n);
// (a * 65536) / b truncated, 0 when a is 0, saturated to 0x7FFFFFFF (same
// signs) or 0x80000000 when (|a| >> 15) >= |b|.
int32_t zt_fixdiv(int32_t a, int32_t b);
// The palette index of a flat primitive of device colour `colour` at the
// 16.16 shade `shade` (clamped to 0..31.0), read from the current shade
// table (which must not be null).
uint8_t zt_flat_colour(uint32_t colour, int32_t shade);
// The first (the only) edge walk of every affine triangle rasteriser. The
// caller fills the per-triangle fields of zt_span_state that the span
// routine reads (colour, opacity, texels, shade_row, and depth_row_addr as
// the depth buffer's row 0 with depth_row_stride), then calls this with the
// terms to set up:
//   kZtWalkTexture  tex_pos and its steps from the vertices' u and v
//   kZtWalkShade    shade and its steps from shades[] (8.8, one per vertex
//                   in the order a, b, c)
//   kZtWalkDither   dither_row from the row dither position at the top row
//   kZtWalkDepth    depth and its steps from the vertices' depth, and
//                   depth_row_addr moved to the top row
// Vertices are clamped to the viewport; the span routine runs once per
// trapezoid.
constexpr uint32_t kZtWalkTexture = 1;
constexpr uint32_t kZtWalkShade = 2;
constexpr uint32_t kZtWalkDither = 4;
constexpr uint32_t kZtWalkDepth = 8;
void zt_tri_walk(ZtVertex* a, ZtVertex* b, ZtVertex* c, const int32_t shades[3], uint32_t terms,
                 ZtSpanRoutine span);
// Sets depth_row_addr to the depth buffer's row 0 and depth_row_stride to
// its stride, for a walk with kZtWalkDepth; 0 (draw nothing) without a
// depth buffer.
int32_t zt_tri_walk_depth_begin();
// The fan of a polygon through a triangle rasteriser: (0, k, k + 1) for k =
// n - 2 down to 1 on the front side (side 0), (0, k + 1, k) otherwise.
void zt_fan_draw(ZtPolygon* polygon, int32_t side, ZtTriangleRasteriser rasteriser);
