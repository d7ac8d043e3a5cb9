// The 8-bit rasterisers' shared state: the span record and the camera-update
// state.
//
// Every triangle rasteriser of the DOS device (flat, screen door, Gouraud,
// affine and perspective textured) walks its triangle's edges in whole pixel
// rows and hands each trapezoid to a span routine that takes no arguments:
// the rasteriser fills `zt_span_state`, the span routine (or the perspective
// scanline driver) reads it and advances it. There is exactly one record;
// the rasterisers are not re-entrant and never run at interrupt time.
//
// Conventions of the record:
// - "16.16" is a signed 32-bit value with 16 fraction bits; "8.8" likewise
//   with 8 (a shade: light level in the high byte, fraction in the low one).
// - Edge values are stored as their value at the trapezoid's top vertex; the
//   span routine steps every edge value (and every per-row accumulator)
//   BEFORE it draws a row, so the first row drawn uses the top values plus
//   one step. A row covers columns (left_x >> 16) up to but not including
//   (right_x >> 16); a row whose left column is not below its right one has
//   no pixels, but all its steps still happen and row_addr still advances.
// - On return a span routine leaves every edge value, row_addr (and
//   depth_row_addr), the per-row accumulators and dither_row advanced past
//   the last row, so the rasteriser can draw the second trapezoid of a
//   triangle by replacing only the edge that ends at the middle vertex.
//
// The camera-update state below is written once per camera update by
// zt_dos_begin_update (and the device's begin-update) and read by every
// rasteriser; rasterisers called outside an update draw with the last
// camera's values.
#pragma once

#include <cstdint>

struct ZtCamera;
struct ZtSpanFamily;  // a perspective span family: its ten span routines

struct ZtSpanState {
  // --- Edge walk (every rasteriser) -------------------------------------
  int32_t left_x;        // 16.16 x of the left edge
  int32_t right_x;       // 16.16 x of the right edge
  int32_t left_x_step;   // 16.16 change of left_x per row
  int32_t right_x_step;  // 16.16 change of right_x per row
  int32_t row_count;     // rows of this trapezoid (at least 1 for the affine spans;
                         // the perspective drivers decrement it and return at -1)
  uint8_t* row_addr;     // column 0 of the current frame-buffer row (a row-table entry)
  int32_t row_stride;    // bytes from one frame-buffer row to the next
  uint16_t* depth_row_addr;  // entry 0 of the current depth-buffer row (depth-tested spans)
  int32_t depth_row_stride;  // bytes from one depth-buffer row to the next

  // --- Flat and screen door ---------------------------------------------
  int32_t colour;   // palette index of a flat or screen-door triangle (low byte used)
  int32_t opacity;  // screen-door threshold 0..255: a pixel is drawn when its
                    // dither byte is below it

  // --- Dither --------------------------------------------------------------
  // Row dither word of the current row: seeded per triangle from a row dither
  // table at (top row & 7) and stepped d ^= d >> 6 after every row.
  uint32_t dither_row;
  // Column dither tables at the current viewport phase (copies of the
  // camera-update positions): index (column & 7) gives the column word of
  // that raster column. `dither_col` serves left-to-right spans,
  // `dither_col_rtl` right-to-left ones.
  const uint32_t* dither_col;
  const uint32_t* dither_col_rtl;

  // --- Shades ----------------------------------------------------------------
  // A 256-byte block, 256-aligned: for Gouraud the shade-table block that
  // holds the polygon colour's row; for facet-lit textures one row of the
  // lit-texture table; for vertex-lit textures the lit-texture table itself.
  const uint8_t* shade_row;
  int32_t shade;           // 8.8 shade at the start end of the current row
  int32_t shade_row_step;  // 8.8 change of `shade` per row (sign-extended 16-bit)
  int32_t shade_step;      // 8.8 change per pixel in drawing order (sign-extended 16-bit)
  // Bounds of the running shade (8.8): truncated steps can carry a shade a
  // little past its vertices' range at the far edge of a triangle, so the
  // spans keep it within [shade_min, shade_max], which keeps every level
  // (shade plus a dither byte of at most 255, >> 8) inside its 32-level row.
  int32_t shade_min;
  int32_t shade_max;

  // --- Textures --------------------------------------------------------------
  // The texels of the material texture's current frame: 128 rows of 128
  // texels, texel (u, v) at v * 128 + u; one byte each (16 bits for the
  // 16-bit families). Texel 0 is transparent.
  const uint8_t* texels;
  // Affine texture position, packed: bits 0..14 u in 7.8 texels, bit 15 zero,
  // bits 16..30 v in 7.8 texels, bit 31 zero. Stepped by one 32-bit add
  // followed by & 0x7FFF7FFF, so u and v wrap modulo 128 texels apart.
  uint32_t tex_pos;           // at the current row's left end
  uint32_t tex_pos_row_step;  // per row along the left edge
  uint32_t tex_pos_step;      // per pixel to the right

  // --- Depth (depth-tested spans) --------------------------------------------
  uint32_t depth;          // 16.16 depth at the start end of the current row;
                           // its integer part is the 16-bit depth-buffer key
  int32_t depth_row_step;  // change of `depth` per row
  int32_t depth_step;      // change per pixel in drawing order

  // --- Perspective edges -----------------------------------------------------
  // Each edge interpolates linearly in screen space a divisor w proportional
  // to 1/z (kept between 2^16 and 2^31) and the products uw, vw of the
  // texture coordinates shifted right by the edge's shift and the integer
  // part of w. The coordinate at a row end is (uw / (w >> 16)) << shift.
  int32_t left_w;
  int32_t left_w_step;
  uint32_t left_uw;
  uint32_t left_vw;
  int32_t left_uw_step;
  int32_t left_vw_step;
  int32_t left_shift;  // low byte used
  int32_t right_w;
  int32_t right_w_step;
  uint32_t right_uw;
  uint32_t right_vw;
  int32_t right_uw_step;
  int32_t right_vw_step;
  int32_t right_shift;  // low byte used
  // 0: spans drawn left to right from the left edge; 1: right to left from
  // the right edge (the nearer end).
  int32_t scan_dir;
  // Texture coordinates (16.16 texture widths) at both row ends, recomputed
  // by the driver every row.
  int32_t left_u;
  int32_t left_v;
  int32_t right_u;
  int32_t right_v;

  // --- Rasteriser scratch (perspective set-ups only) --------------------------
  int32_t vertex_w[3];  // the vertices' weights, proportional to 1/z

  // --- Perspective driver working values (valid while one row is drawn) --------
  int32_t span_count;        // minus the pixel count of a long span
  uint32_t run_depth;        // running depth, key in the upper 16 bits
  int32_t run_shade;         // running shade, 8.8 in the low 16 bits
  uint32_t pixel_dither;     // dither word of the current pixel
  uint8_t* pixel_ptr;        // frame row + the routine's base column
  uint16_t* depth_ptr;       // depth row + the routine's base column
  uint32_t acc_v;            // coordinate x 65536 (the texel is the top 7 bits)
  uint32_t acc_u;
  int32_t step_v;            // short spans: linear steps in accumulator units
  int32_t step_u;
  uint32_t denom;            // long spans: denominator mantissa, bit 31 set when normalised
  uint32_t diff1;            // its first and second forward differences
  uint32_t diff2;
  const uint32_t* exp_v;     // where each coordinate's increments are read in
  const uint32_t* exp_u;     //   the exponential table
  int32_t log_index;         // current log index into both exponential positions
  const ZtSpanFamily* family;  // the family being drawn
};

// The perspective scanline driver's name for the same record.
using ZtSpanSetup = ZtSpanState;

// The one span record.
extern ZtSpanState zt_span_state;

// ---------------------------------------------------------------------------
// Camera-update state (written by zt_dos_begin_update).

// Row-address table of the camera being updated (its `deviceData` word):
// entry y is column 0 of viewport row y. Entries 0..viewportHeight - 1 are
// drawn; the rasterisers never draw outside the viewport.
extern uint8_t** zt_row_table;
extern int32_t zt_row_stride;     // bytes from one raster row to the next
extern int32_t zt_view_limit_x;   // viewport width << 16
extern int32_t zt_view_limit_y;   // viewport height << 16
extern int32_t zt_tex_mode_mask;  // 7 for a perspective camera, 5 for a parallel one

// Dither tables, 16 words each: the same eight words written twice, so that
// a position advanced by 0..7 words can be indexed 0..7 without wrapping.
extern const uint32_t zt_dither_col_table[16];      // column words, left-to-right spans
extern const uint32_t zt_dither_row_table[16];      // row words, left-to-right spans
extern const uint32_t zt_dither_col_table_rtl[16];  // column words, right-to-left spans
extern const uint32_t zt_dither_row_table_rtl[16];  // row words, right-to-left spans
// The tables' positions at the current viewport phase: each column position
// is its table + (viewportX & 7), each row position its table +
// (viewportY & 7), so that position[(column & 7)] is the word of raster
// column viewportX + column modulo 8 (likewise rows).
extern const uint32_t* zt_dither_col_pos;
extern const uint32_t* zt_dither_row_pos;
extern const uint32_t* zt_dither_col_pos_rtl;
extern const uint32_t* zt_dither_row_pos_rtl;

// The current shade table and lit-texture table the renderers read are
// zt_shade_table and zt_lit_texture_table of the colour model (colour.h).
// The camera-update entry, zt_dos_begin_update, is in renderers.h.
