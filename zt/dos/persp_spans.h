// Perspective span families: the row procedure that fills the rows of a
// perspective-textured triangle part, and the span routines it calls.
//
// A perspective rasteriser (persp_setup.h) writes both edges of one part of
// a triangle into `zt_span_state` and calls a family entry. The entry runs
// the scanline driver over `row_count` rows. Per row the driver:
//   1. decrements row_count and returns when it falls below 0;
//   2. steps the start shade (running shade = start shade) and the start
//      depth (running depth = start depth - depth step);
//   3. steps the right edge, then the left edge: w, uw, vw by their steps;
//      q = (w >> 16) unsigned, 1 when 0; u = (uw / q) << shift and v alike,
//      the quotient kept to 16 bits, giving right_u/right_v, left_u/left_v;
//   4. steps right_x and left_x; the row covers columns left_x >> 16 up to,
//      not including, right_x >> 16, and has no pixels when that is empty;
//   5. with scan_dir 1 swaps left_u/left_v with right_u/right_v, so the left
//      fields hold the start end's values (the right end is then the start);
//   6. draws the row long when the divisor falls by at least 0x800000 from
//      the start end to the far end (D = w_start - w_far, signed), short
//      otherwise; a divisor that grows along the span is always short;
//   7. after every row, drawn or empty: dither_row ^= dither_row >> 6,
//      depth_row_addr += depth_row_stride, row_addr += row_stride.
// Every family steps every one of these fields; a family that does not read
// shade, depth or dither simply ignores them. On return row_count is -1 and
// every edge value, both row addresses and dither_row have advanced one
// step per row drawn (empty rows included): the rasteriser draws the second
// part of a triangle by replacing only the edge that ends at the middle
// vertex, setting row_count and calling the same entry again.
//
// Coordinates are 16.16 in texture widths (1.0 = 128 texels); the span
// accumulators hold coordinate x 65536 (mod 2^32), so the top seven bits
// are the texel and texture repeat costs nothing.
//
// Short span (n pixels): step = (((far - start) << 8) / n) << 8 per
// coordinate (32-bit, division truncating), accumulator = start << 16, and
// each pixel first adds its step: pixel j samples the coordinate after
// j + 1 steps, the last pixel the far end's.
//
// Long span: with W(k) = n w_start - k D, the change of a coordinate across
// pixel k is d n w_start w_far / (W(k) W(k + 1)). The driver stores the
// products D(k) = W(k) W(k + 1) as a normalised mantissa stepped by second
// order forward differences, and reads the quotient from the exponential
// table at 2048 + 256 log2(D(k) / (|d| n w_start w_far)): no division or
// multiplication per pixel. A, B, C (D(0), its first and second
// differences) and X = |d| n w_start w_far are computed exactly and rounded
// once to single precision; their exponents and mantissas drive the
// stepper.
//
// Dithered families: the pixel dither word starts as the column seed of
// column left_x >> 16 (left to right) or right_x >> 16, the exclusive right
// end (right to left), from `dither_col` (the right-to-left set
// `dither_col_rtl` only where a family says so), with its low byte xored by
// dither_row's; the dither byte d is its low byte, and after every pixel,
// drawn or not, word ^= word >> 6. A texel-dithered sample adds d to one
// coordinate's 9-bit texel fraction and d ^ 0xAA to the other's before the
// texel is taken; which one gets which depends on the family and the span
// kind. The shaded families add d to the 8.8 running shade instead, an
// ordered dither between two light levels.
//
// Texel 0 is transparent everywhere: the pixel (and the depth entry) stays.
// The depth-tested families step the running depth before every pixel,
// drawn or not, and compare its upper 16 bits with the stored entry as
// unsigned 16-bit values; the new pixel wins ties.
//
// The tables must exist (zt_span_tables_build, colour.h) for long spans;
// without them every span is drawn short.
#pragma once

#include <cstdint>

#include "zt/dos/span_state.h"

// A span routine takes no arguments. A family's routine draws one row of
// n = -span_count pixels from the driver's working values in the record.
using ZtSpanRoutine = void (*)();

// The ten routines of a family. Slots 0..7 are long spans, slot = scan_dir
// + 2 x (v falls from the start end to the far end) + 4 x (u falls); an
// unchanged coordinate counts as rising (and as a change of one unit).
// Slot 8 is the short span left to right, slot 9 right to left.
struct ZtSpanFamily {
  ZtSpanRoutine routine[10];
};

constexpr int32_t kZtSpanSlotShort = 8;
// Divisor fall (16.16) from which a span is drawn perspective-correct.
constexpr int32_t kZtSpanLongThreshold = 0x800000;

// ---------------------------------------------------------------------------
// Undithered families. No arguments: every input is in zt_span_state.
//   zt_span_persp8       8-bit texel
//   zt_span_persp_lit8   shade_row[texel]
//   zt_span_persp16      16-bit texel word to a 16-bit pixel
//   zt_span_persp_z16    as persp16, depth-tested
//   zt_span_persp_lit_z8 as persp_lit8, depth-tested
//   zt_span_persp_z8     as persp8, depth-tested
void zt_span_persp8();
void zt_span_persp_lit8();
void zt_span_persp16();
void zt_span_persp_z16();
void zt_span_persp_lit_z8();
void zt_span_persp_z8();

// ---------------------------------------------------------------------------
// Dithered and shaded families. The argument names the span record and is
// ignored (there is one record).
//   dither8            texel; short spans u + d, v + (d ^ 0xAA), long spans
//                      v + d, u + (d ^ 0xAA)
//   dither_lit8        as dither8, output shade_row[texel]
//   gouraud8           undithered texel, output lit table (shade_row = its
//                      first row) at row ((running shade + d) >> 8), the
//                      running shade stepped by shade_step after every pixel
//   gouraud_depth8     as gouraud8, depth-tested; its right-to-left long
//                      routines seed from the right-to-left column set
//   dither_lit_depth8  v + d, u + (d ^ 0xAA) in both span kinds, lit row,
//                      depth-tested
//   dither_depth8      as dither_lit_depth8 with the plain texel
//   dither16           as dither8 with 16-bit texels and pixels
//   dither_depth16     as dither_depth8 with 16-bit texels and pixels
// The shade row is clamped into the lit table's 32 rows: a running shade
// that strays below 0 or past 31.996 by rounding of its steps reads row 0
// or row 31.
void zt_spans_persp_dither8(ZtSpanSetup* setup);
void zt_spans_persp_dither_lit8(ZtSpanSetup* setup);
void zt_spans_persp_gouraud8(ZtSpanSetup* setup);
void zt_spans_persp_gouraud_depth8(ZtSpanSetup* setup);
void zt_spans_persp_dither_lit_depth8(ZtSpanSetup* setup);
void zt_spans_persp_dither_depth8(ZtSpanSetup* setup);
void zt_spans_persp_dither16(ZtSpanSetup* setup);
void zt_spans_persp_dither_depth16(ZtSpanSetup* setup);

// The same three families under the names the 8-bit set-ups use.
void zt_span_persp_dither8();
void zt_span_persp_dither_lit8();
void zt_span_persp_gouraud8();

// ---------------------------------------------------------------------------
// Screen-door vertex-shaded families with a long-span rule of their own: a
// span is long when the start divisor is not below the far one and the two
// differ in bits 22 and up. Undithered texels; the pixel dither byte serves
// both the screen door (a pixel is considered only when d < opacity) and
// the shade; right-to-left spans seed from the right-to-left column set.
// The depth-tested one draws only where the stored entry is smaller than
// the new depth (ties keep the stored pixel).
void zt_span_persp_gouraud_opacity8();
void zt_span_persp_gouraud_opacity_z8();

// ---------------------------------------------------------------------------
// Family tables.
extern const ZtSpanFamily zt_span_family_persp8;
extern const ZtSpanFamily zt_span_family_persp_lit8;
extern const ZtSpanFamily zt_span_family_persp16;
extern const ZtSpanFamily zt_span_family_persp_z16;
extern const ZtSpanFamily zt_span_family_persp_lit_z8;
extern const ZtSpanFamily zt_span_family_persp_z8;
extern const ZtSpanFamily zt_span_family_gouraud_opacity8;
extern const ZtSpanFamily zt_span_family_gouraud_opacity_z8;
// The dithered driver's eight families, in this order: gouraud_depth8,
// gouraud8, dither_lit8, dither8, dither_lit_depth8, dither_depth8,
// dither16, dither_depth16.
extern const ZtSpanFamily zt_spans_families[8];

// The row procedure over row_count rows of zt_span_state with the given
// family (long-span rule: the 0x800000 threshold). The three names are one
// driver: families that do not read depth, shade or dither ignore what it
// steps for them.
void zt_span_driver_c(const ZtSpanFamily* family);
void zt_span_driver_a(const ZtSpanFamily* family);
void zt_span_driver_b(const ZtSpanFamily* family);

// Correctly rounded (to nearest, ties to even) conversion of an unsigned
// 128-bit integer to single precision, as the long-span set-up uses it.
float zt_span_float_from_u128(unsigned __int128 x);
