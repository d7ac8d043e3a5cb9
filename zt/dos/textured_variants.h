// Depth-tested and screen-door variants of the textured rasterisers: rows
// 1, 3, 4 and 5 of zt_tex_mode_table (textured.h). No device installs their
// renderers; they exist beside the installed ones and differ from them only
// as stated here.
//
// Depth buffer (dos_device.h): one unsigned 16-bit entry per pixel, larger
// is nearer; the spans key a pixel by depth >> 16 of the interpolated
// projected depth. The affine depth-tested spans draw a non-zero texel only
// where the stored entry is smaller than the key (ties keep the stored
// pixel), and then store the key; a transparent texel touches neither.
// Screen door: a pixel is considered only when its dither byte is below the
// material's opacity (0 draws nothing); with both, the screen door comes
// first. Without a depth buffer the depth-tested rasterisers draw nothing.
//
// The five perspective depth-tested rasterisers prepare every term
// (including the depth terms along the start edge) and then hand each
// trapezoid to zt_span_none: they draw nothing and leave both buffers
// unchanged. The two screen-door perspective rasterisers draw through
// zt_span_persp_gouraud_opacity8 / _opacity_z8 (persp_spans.h).
#pragma once

#include <cstdint>

struct ZtPolygon;
struct ZtVertex;

// Renderers: the fan through table row 1 (depth-tested, facet lighting),
// 3 (depth-tested, vertex lighting), 4 (screen door, vertex lighting) and 5
// (both, vertex lighting). They return 0.
int32_t zt_poly_textured_facet_z8(ZtPolygon* polygon, int32_t side);
int32_t zt_poly_textured_vertex_z8(ZtPolygon* polygon, int32_t side);
int32_t zt_poly_textured_vertex_opacity8(ZtPolygon* polygon, int32_t side);
int32_t zt_poly_textured_vertex_opacity_z8(ZtPolygon* polygon, int32_t side);

// Row 1 column 1: the depth-tested twin of zt_tri_tex_affine_lit8. It sets
// up its depth terms and hands its trapezoids to zt_span_none.
void zt_tri_tex_affine_lit_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);

// Affine vertex-shaded variants (rows 3, 4, 5; columns 1 and 5).
void zt_tri_tex_affine_gouraud_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_affine_gouraud_opacity8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_affine_gouraud_opacity_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
// Affine texel-dithered depth-tested variants (in no table).
void zt_tri_tex_dither_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_dither_lit_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);

// Perspective depth-tested set-ups (in no table; they draw nothing).
void zt_tri_tex_persp_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_persp_lit_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_persp_dither_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_persp_dither_lit_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_persp_gouraud_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
// Perspective screen-door vertex-shaded set-ups (in no table).
void zt_tri_tex_persp_gouraud_opacity8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);
void zt_tri_tex_persp_gouraud_opacity_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c);

// Span routines of the affine variants (tex_span.h).
void zt_span_tex_gouraud_z8();
void zt_span_tex_gouraud_opacity8();
void zt_span_tex_gouraud_opacity_z8();
void zt_span_tex_dither_z8();
void zt_span_tex_dither_lit_z8();
