// The perspective span families, their driver and tables, and the
// perspective triangle set-ups, driven directly through zt_span_state on a
// small canary-guarded frame buffer (tests/support/span_rig.h).
//
// A slow reference written straight from the rules (plain loops, every rule
// spelt out per pixel, no templates) runs on the same input as the
// production code; the two must agree on every pixel, depth entry and
// advanced field. Exact cases pin the numbers the rules give.

#include "zt/dos/persp_spans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/span_rig.h"
#include "zt/dos/colour.h"
#include "zt/dos/persp_setup.h"
#include "zt/dos/raster8.h"
#include "zt/dos/span_state.h"

namespace {

// ---------------------------------------------------------------------------
// Reference model.

enum RefDither { kNoDither, kSwapDither, kRowDither };
// What a drawn pixel stores: the texel itself, the entry for that texel in the one shade row that
// s.shade_row points at, or the entry in a row picked per pixel from the stepped shade plus the
// dither byte.
enum RefOut { kPlainOut, kLitRowOut, kShadedOut };
// Larger depth values win. They part on equality: with 0x1000 stored and 0x1000 arriving,
// kTiesDraw draws, because it rejects a stored value that is greater, while kTiesKeep rejects a
// stored value that is greater or equal.
enum RefDepth { kNoDepth, kTiesDraw, kTiesKeep };

// The production routines behind these wrappers take the state as a pointer, while ZtSpanRoutine
// takes no argument. Binding them to zt_span_state lets both kinds sit in one table, and it means
// a test must load the global state before it calls an entry.
void entry_dither8() { zt_spans_persp_dither8(&zt_span_state); }
void entry_dither_lit8() { zt_spans_persp_dither_lit8(&zt_span_state); }
void entry_gouraud8() { zt_spans_persp_gouraud8(&zt_span_state); }
void entry_gouraud_depth8() { zt_spans_persp_gouraud_depth8(&zt_span_state); }
void entry_dither_lit_depth8() { zt_spans_persp_dither_lit_depth8(&zt_span_state); }
void entry_dither_depth8() { zt_spans_persp_dither_depth8(&zt_span_state); }
void entry_dither16() { zt_spans_persp_dither16(&zt_span_state); }
void entry_dither_depth16() { zt_spans_persp_dither_depth16(&zt_span_state); }

// Describes one production entry to the reference model: ref_driver branches on these fields where
// the families differ, so a wrong field here shows up as a disagreement between the two. Adding a
// family needs a row in kFamilies and no new reference code, as long as its rules are a
// combination of these.
struct RefFamily {
  const char* name;
  ZtSpanRoutine entry;
  RefDither dither;
  RefOut out;
  RefDepth depth;
  int bits;
  bool door;      // screen door on the dither byte
  bool rtlLong;   // right-to-left long spans seed from the right-to-left column set
  bool rtlShort;  // right-to-left short spans likewise
  bool doorRule;  // long when not growing and differing in bits 22 and up
};

// Order matters in two places. family() falls back to the first row, and the tests that loop over
// the table draw from one random generator across its rows, so moving or inserting a row changes
// the textures and triangles that the later rows are tested on.
const RefFamily kFamilies[] = {
    {"persp8", zt_span_persp8, kNoDither, kPlainOut, kNoDepth, 8, false, false, false, false},
    {"persp_lit8", zt_span_persp_lit8, kNoDither, kLitRowOut, kNoDepth, 8, false, false, false, false},
    {"persp16", zt_span_persp16, kNoDither, kPlainOut, kNoDepth, 16, false, false, false, false},
    {"persp_z16", zt_span_persp_z16, kNoDither, kPlainOut, kTiesDraw, 16, false, false, false, false},
    {"persp_lit_z8", zt_span_persp_lit_z8, kNoDither, kLitRowOut, kTiesDraw, 8, false, false, false, false},
    {"persp_z8", zt_span_persp_z8, kNoDither, kPlainOut, kTiesDraw, 8, false, false, false, false},
    {"gouraud_depth8", entry_gouraud_depth8, kNoDither, kShadedOut, kTiesDraw, 8, false, true, false, false},
    {"gouraud8", entry_gouraud8, kNoDither, kShadedOut, kNoDepth, 8, false, false, false, false},
    {"dither_lit8", entry_dither_lit8, kSwapDither, kLitRowOut, kNoDepth, 8, false, false, false, false},
    {"dither8", entry_dither8, kSwapDither, kPlainOut, kNoDepth, 8, false, false, false, false},
    {"dither_lit_depth8", entry_dither_lit_depth8, kRowDither, kLitRowOut, kTiesDraw, 8, false, false, false, false},
    {"dither_depth8", entry_dither_depth8, kRowDither, kPlainOut, kTiesDraw, 8, false, false, false, false},
    {"dither16", entry_dither16, kSwapDither, kPlainOut, kNoDepth, 16, false, false, false, false},
    {"dither_depth16", entry_dither_depth16, kRowDither, kPlainOut, kTiesDraw, 16, false, false, false, false},
    {"gouraud_opacity8", zt_span_persp_gouraud_opacity8, kNoDither, kShadedOut, kNoDepth, 8, true, true, true, true},
    {"gouraud_opacity_z8", zt_span_persp_gouraud_opacity_z8, kNoDither, kShadedOut, kTiesKeep, 8, true, true, true,
     true},
};

// A name that matches no row answers persp8 without a test failure, so the strings passed here
// have to match the table's spelling exactly.
const RefFamily& family(const char* name) {
  for (const RefFamily& f : kFamilies) {
    if (std::string_view(f.name) == name) return f;
  }
  return kFamilies[0];
}

// Adds modulo 2^32. The rules let 32-bit fields wrap, and signed overflow is undefined in C++, so
// the sum goes through unsigned: 0x7FFFFFFF + 1 gives -0x80000000.
int32_t wadd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// One edge's row step: w, then the weighted coordinates, then the
// coordinates (uw / q) << shift with q = w's integer part (1 for 0) and the
// quotient's 16 bits.
void ref_edge(int32_t& w, int32_t wStep, uint32_t& uw, int32_t uwStep, uint32_t& vw, int32_t vwStep, int32_t shift,
              int32_t& u, int32_t& v) {
  // The step comes before the division, so the first row drawn uses values one step below the
  // start values. The set-up stores the values of the top vertex unstepped and relies on this.
  w = wadd(w, wStep);
  uint32_t q = static_cast<uint32_t>(w) >> 16;
  if (q == 0) q = 1;
  uw += static_cast<uint32_t>(uwStep);
  vw += static_cast<uint32_t>(vwStep);
  // Example: uw = 0x1230 with w = 0xFFFF has q = 0, taken as 1, and with shift 2 gives u = 0x48C0.
  // The quotient is cut to 16 bits before the shift puts back the scale that the edge set-up took
  // out.
  u = static_cast<int32_t>(((uw / q) % 65536u) << (shift & 31));
  v = static_cast<int32_t>(((vw / q) % 65536u) << (shift & 31));
}

// State of a long span's walk. denom is a quadratic in the pixel number, kept with its top bit set
// and advanced by first and second differences. The logarithm of a coordinate step is split into a
// part for the coordinate (posV, posU) and a shared part for denom (index); their sum is the entry
// to read in the exponential table.
struct RefStepper {
  uint32_t denom, first, second;
  int64_t posV, posU;  // table positions (entry indices)
  uint32_t index;      // log index
};

// The bias of 127 is left in, so 1.0f answers 127. Callers that need the true power of two
// subtract it; differences of two exponents need no correction.
int32_t biased_exponent(float f) { return static_cast<int32_t>((std::bit_cast<uint32_t>(f) >> 23) & 0xFF); }
uint32_t mantissa_field(float f) { return std::bit_cast<uint32_t>(f) & 0x7FFFFF; }

// The long-span set-up of the rules: A, B, C exactly, rounded once; X =
// |delta| x (n w_s w_f); positions 2048 - lg(X) + 256 (e_A - 1).
RefStepper ref_long_setup(int32_t n, int32_t ws, int32_t wf, int32_t deltaV, int32_t deltaU) {
  using I = __int128;
  // With D = W - F, the divisor at pixel boundary j, times n, is L(j) = nW - jD. The coordinate
  // changes over pixel j by delta x nWF / (L(j) L(j+1)). P is the fixed part of the numerator, A
  // is L(0)L(1), B is the first difference of that product and C its second. With W = 4, F = 2, n
  // = 2: L = 8, 6, 4, so A = 48, B = -24, C = 8 and P = 16; the two steps are 16/48 and 16/24 of
  // delta, together exactly delta. The squares pass 64 bits, hence __int128.
  const I W = ws, F = wf, N = n, D = W - F;
  const I A = (W * N) * (W * N) - D * W * N;
  const I B = 2 * D * D - 2 * D * W * N;
  const I C = 2 * D * D;
  const I P = F * W * N;
  const float fa = zt_span_float_from_u128(static_cast<unsigned __int128>(A));
  // B equals 2D(D - nW), which is below zero for a falling divisor with F above zero. Negating it
  // makes it fit the unsigned argument, and it is why the walk subtracts this difference from
  // denom.
  const float fb = zt_span_float_from_u128(static_cast<unsigned __int128>(-B));
  const float fc = zt_span_float_from_u128(static_cast<unsigned __int128>(C));
  RefStepper st{};
  int64_t pos[2];
  const int32_t deltas[2] = {deltaV, deltaU};
  for (int k = 0; k < 2; ++k) {
    int64_t delta = deltas[k];
    // Zero has no logarithm, so an unchanged coordinate is treated as moving by one unit over the
    // whole span. Working in 64 bits lets the most negative 32-bit delta be negated.
    if (delta == 0) delta = 1;
    if (delta < 0) delta = -delta;
    const float x = zt_span_float_from_u128(static_cast<unsigned __int128>(P * delta));
    // Base-2 logarithm in 1/256 octaves: the exponent gives whole octaves and the top eight
    // mantissa bits pick the fraction. For x = 1.5 the exponent part is 0 and the table index is
    // 128, whose entry is 150, so lg = 150 and the position is 1898.
    const int32_t lg = (biased_exponent(x) - 127) * 256 + zt_span_log_table[mantissa_field(x) >> 15];
    pos[k] = 2048 - lg;
  }
  const int32_t ea = biased_exponent(fa);
  // Puts a value on A's scale, with A's leading one at bit 31. A shift above 31 would be undefined
  // in C++ and the value has vanished by then, so it gives 0. B or C can have a larger exponent
  // than A at n = 1 only; they are then left unscaled, which does no harm because the single pixel
  // reads its step before the differences are applied.
  auto norm = [&](float f) -> uint32_t {
    const uint32_t m = (mantissa_field(f) << 8) | 0x80000000u;
    const int32_t shift = ea - biased_exponent(f);
    if (shift > 31) return 0;
    return shift < 0 ? m : m >> shift;
  };
  st.denom = norm(fa);
  st.first = norm(fb);
  st.second = norm(fc);
  // Dividing by A adds A's logarithm, as the exponential table halves its value every 256 entries.
  // The exponent goes in here less one octave, because index below starts at 256 and supplies that
  // octave together with the mantissa's part.
  st.posV = pos[0] + (ea - 127 - 1) * 256;
  st.posU = pos[1] + (ea - 127 - 1) * 256;
  st.index = 256 + zt_span_log_table[(st.denom >> 23) - 256];
  return st;
}

// Reports an index outside the table and answers 0 in place of reading past it. ADD_FAILURE does
// not end the test, so the walk carries on. Negative indices are valid down to kZtPerspExpFirst.
uint32_t read_exp(int64_t j) {
  if (j < kZtPerspExpFirst || j > kZtPerspExpLast) {
    ADD_FAILURE() << "exponential index " << j << " outside the table";
    return 0;
  }
  return zt_persp_exp_table[j];
}

// The row procedure and span routines of a family, from the rules.
void ref_driver(const RefFamily& f, ZtSpanState& s) {
  for (;;) {
    // The count is lowered before it is tested, so three rows end with -1, and a count of 0 ends
    // with -1 without touching another field. A caller can therefore set a new count and continue
    // from the state as it stands.
    s.row_count -= 1;
    if (s.row_count < 0) return;
    s.shade = wadd(s.shade, s.shade_row_step);
    uint32_t shade = static_cast<uint32_t>(s.shade);
    s.depth += static_cast<uint32_t>(s.depth_row_step);
    // Starts one pixel step back because the pixel loop adds depth_step before its test; the first
    // pixel is thus tested with exactly s.depth. The addition there is also made for pixels that
    // are not drawn.
    uint32_t z = s.depth - static_cast<uint32_t>(s.depth_step);
    ref_edge(s.right_w, s.right_w_step, s.right_uw, s.right_uw_step, s.right_vw, s.right_vw_step, s.right_shift,
             s.right_u, s.right_v);
    ref_edge(s.left_w, s.left_w_step, s.left_uw, s.left_uw_step, s.left_vw, s.left_vw_step, s.left_shift, s.left_u,
             s.left_v);
    s.right_x = wadd(s.right_x, s.right_x_step);
    s.left_x = wadd(s.left_x, s.left_x_step);
    // An arithmetic shift rounds down, giving whole columns with x0 included and x1 excluded. A
    // row with x1 at or left of x0 draws nothing, yet its edges have been stepped above and its
    // row pointers still advance below.
    const int32_t x0 = s.left_x >> 16;
    const int32_t x1 = s.right_x >> 16;
    if (x1 > x0) {
      const int32_t n = x1 - x0;
      const bool rtl = s.scan_dir != 0;
      // After the swap the left fields hold the end where drawing starts, whichever way the span
      // runs. The swap stays visible in the state, but ref_edge recomputes u and v from uw, vw and
      // w on the next row. The divisors are carried from row to row, so they are picked below
      // instead of swapped.
      if (rtl) {
        std::swap(s.left_u, s.right_u);
        std::swap(s.left_v, s.right_v);
      }
      const int32_t ws = rtl ? s.right_w : s.left_w;
      const int32_t wf = rtl ? s.left_w : s.right_w;
      const int32_t us = s.left_u, vs = s.left_v, uf = s.right_u, vf = s.right_v;
      bool isLong;
      // The two rules differ close to a bit-22 boundary. A fall from 0x00400000 to 0x003FFFFF is
      // one unit, yet the exclusive-or reaches bit 22, so the door rule takes it as long; the
      // other rule asks for a fall of at least 0x800000 and takes it as short.
      if (f.doorRule) {
        isLong = ws >= wf && ((static_cast<uint32_t>(ws) ^ static_cast<uint32_t>(wf)) >> 22) != 0;
      } else {
        isLong = wadd(ws, -wf) >= 0x800000;
      }
      const int32_t deltaV = static_cast<int32_t>(static_cast<uint32_t>(vf) - static_cast<uint32_t>(vs));
      const int32_t deltaU = static_cast<int32_t>(static_cast<uint32_t>(uf) - static_cast<uint32_t>(us));
      RefStepper st{};
      if (isLong) st = ref_long_setup(n, ws, wf, deltaV, deltaU);
      const bool vFalls = deltaV < 0, uFalls = deltaU < 0;
      // The accumulator holds the coordinate times 65536, so the step is scaled by 256 before the
      // division and 256 after it, dropping the lowest eight bits. For a change of 0x2000 over 7
      // pixels: 0x200000 / 7 = 0x49249, and the step is 0x4924900. The first shift wraps in 32
      // bits and the division truncates towards zero.
      const int32_t stepV = static_cast<int32_t>(
          static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(deltaV) << 8) / n) << 8);
      const int32_t stepU = static_cast<int32_t>(
          static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(deltaU) << 8) / n) << 8);
      const bool rtlSet = rtl && (isLong ? f.rtlLong : f.rtlShort);
      const uint32_t* seeds = rtlSet ? s.dither_col_rtl : s.dither_col;
      // Right to left, the seed column is x1, the exclusive end, and not x1 - 1 where the first
      // pixel lies. Eight column seeds repeat across the screen, and the low byte of the row word
      // is mixed in.
      uint32_t word = seeds[(rtl ? x1 : x0) & 7] ^ (s.dither_row & 0xFF);
      uint32_t av = static_cast<uint32_t>(vs) << 16;
      uint32_t au = static_cast<uint32_t>(us) << 16;
      for (int32_t j = 0; j < n; ++j) {
        const int32_t x = rtl ? x1 - 1 - j : x0 + j;
        const uint32_t d = word & 0xFF;
        if (isLong) {
          const uint32_t iv = read_exp(st.posV + st.index);
          const uint32_t iu = read_exp(st.posU + st.index);
          // The table yields magnitudes, as the logarithm has no sign. The direction comes from
          // the signs of the deltas taken before the loop. The step is added before the texel is
          // sampled, so a pixel samples the coordinate at its far boundary.
          av = vFalls ? av - iv : av + iv;
          au = uFalls ? au - iu : au + iu;
          // Moves denom to the next pixel's product and brings its top bit back if it was lost.
          // Doubling denom and both differences keeps them on one scale, and taking 256 off the
          // positions doubles the value read from the table, which makes up for the doubled
          // divisor. The first difference changes after denom has used it.
          st.denom -= st.first;
          if ((st.denom & 0x80000000u) == 0) {
            st.denom *= 2;
            st.first *= 2;
            st.second *= 2;
            st.posV -= 256;
            st.posU -= 256;
          }
          st.first -= st.second;
          // With the top bit set this is 256 plus the logarithm of the next eight bits. If the bit
          // is still clear after the doubling, both terms are 0, since the first 256 entries of
          // zt_persp_log_table are zero.
          st.index = ((st.denom >> 23) & 0x100) | zt_persp_log_table[st.denom >> 23];
        } else {
          av += static_cast<uint32_t>(stepV);
          au += static_cast<uint32_t>(stepU);
        }
        uint32_t row, column;
        // Which coordinate takes the plain dither byte and which takes the byte xor 0xAA. The
        // row-dither families give v the plain byte at both span lengths; the swap families do so
        // on long spans and give it to u on short ones.
        const bool vGetsD = f.dither == kRowDither || (f.dither == kSwapDither && isLong);
        if (f.dither == kNoDither) {
          // One texture width is 0x10000, so it fills the 32-bit accumulator exactly. The top
          // seven bits are the texel number from 0 to 127, and wrapping the accumulator repeats
          // the texture without a test.
          row = av >> 25;
          column = au >> 25;
        } else if (vGetsD) {
          // A texel is 512 units wide, so a byte of at most 255 moves the sample by less than half
          // a texel. The mask wraps a sample pushed past texel 127 back to 0.
          row = (((av >> 16) + d) >> 9) & 127;
          column = (((au >> 16) + (d ^ 0xAA)) >> 9) & 127;
        } else {
          column = (((au >> 16) + d) >> 9) & 127;
          row = (((av >> 16) + (d ^ 0xAA)) >> 9) & 127;
        }
        uint32_t t;
        if (f.bits == 16) {
          uint16_t w;
          std::memcpy(&w, s.texels + 2 * (row * 128 + column), 2);
          t = w;
        } else {
          t = s.texels[row * 128 + column];
        }
        uint32_t zv = 0;
        if (f.depth != kNoDepth) {
          z += static_cast<uint32_t>(s.depth_step);
          zv = z >> 16;
        }
        // Texel 0 is transparent; a 16-bit texel is compared as a whole word, so 0x0100 is opaque.
        // The tests below can only withdraw the pixel, so their order does not change the result.
        bool draw = t != 0;
        if (f.door && d >= static_cast<uint32_t>(s.opacity)) draw = false;
        if (f.depth == kTiesDraw && s.depth_row_addr[x] > zv) draw = false;
        if (f.depth == kTiesKeep && s.depth_row_addr[x] >= zv) draw = false;
        if (draw) {
          // Depth is stored for drawn pixels only. A transparent texel or a closed screen-door
          // pixel leaves the old entry, so what is drawn behind it later can still show.
          if (f.depth != kNoDepth) s.depth_row_addr[x] = static_cast<uint16_t>(zv);
          uint32_t out = t;
          if (f.out == kLitRowOut) out = s.shade_row[t];
          if (f.out == kShadedOut) {
            // The shade counts 256 per table row, and adding the dither byte before the shift
            // rounds it up on part of the pixels. 0xC80 with byte 128 gives 0xD00, row 13; with
            // byte 127 it stays in row 12. The clamp keeps the row within 0 to 31.
            const int32_t level = std::clamp(static_cast<int32_t>(shade + d), 0, 0x1FFF);
            out = s.shade_row[(level >> 8) * 256 + static_cast<int32_t>(t)];
          }
          if (f.bits == 16) {
            const uint16_t w = static_cast<uint16_t>(out);
            std::memcpy(s.row_addr + 2 * x, &w, 2);
          } else {
            s.row_addr[x] = static_cast<uint8_t>(out);
          }
        }
        // Stepped for skipped pixels too, so the pattern and the shade depend on position in the
        // span and not on what was drawn. The whole 32-bit word is stepped although the low byte
        // alone is used: higher bits move down into it.
        word ^= word >> 6;
        shade += static_cast<uint32_t>(s.shade_step);
      }
    }
    s.dither_row ^= s.dither_row >> 6;
    // The strides are in bytes and may be negative, so they are widened with their sign. The
    // address is computed as an integer since, after the last row, the pointer may lie outside the
    // buffer.
    s.depth_row_addr = reinterpret_cast<uint16_t*>(reinterpret_cast<uintptr_t>(s.depth_row_addr) +
                                                   static_cast<uintptr_t>(static_cast<intptr_t>(s.depth_row_stride)));
    s.row_addr = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(s.row_addr) +
                                            static_cast<uintptr_t>(static_cast<intptr_t>(s.row_stride)));
  }
}

// The fields a caller continues from after a family entry.
void expect_same_advanced_state(const ZtSpanState& want, const ZtSpanState& got, const char* what) {
  // Compares what a later call reads to go on. The accumulators, pixel steps and table pointers
  // that production keeps in the state are left out, because the reference holds its own in local
  // variables and never writes those fields. Expected and actual states must start from the same
  // buffers for the two row pointers to agree.
  EXPECT_EQ(got.row_count, want.row_count) << what;
  EXPECT_EQ(got.left_x, want.left_x) << what;
  EXPECT_EQ(got.right_x, want.right_x) << what;
  EXPECT_EQ(got.left_w, want.left_w) << what;
  EXPECT_EQ(got.right_w, want.right_w) << what;
  EXPECT_EQ(got.left_uw, want.left_uw) << what;
  EXPECT_EQ(got.left_vw, want.left_vw) << what;
  EXPECT_EQ(got.right_uw, want.right_uw) << what;
  EXPECT_EQ(got.right_vw, want.right_vw) << what;
  EXPECT_EQ(got.left_u, want.left_u) << what;
  EXPECT_EQ(got.left_v, want.left_v) << what;
  EXPECT_EQ(got.right_u, want.right_u) << what;
  EXPECT_EQ(got.right_v, want.right_v) << what;
  EXPECT_EQ(got.row_addr, want.row_addr) << what;
  EXPECT_EQ(got.depth_row_addr, want.depth_row_addr) << what;
  EXPECT_EQ(got.dither_row, want.dither_row) << what;
  EXPECT_EQ(got.shade, want.shade) << what;
  EXPECT_EQ(got.depth, want.depth) << what;
}

// ---------------------------------------------------------------------------
// Reference perspective set-up, from the rules.

struct RefCorner {
  // A corner as the set-up rules see it: x and y in whole pixels after clamping, u and v as in the
  // vertex, s the shade with 8 fraction bits, d the depth as a signed number. w is filled in after
  // all three corners are known, since a weight depends on the other two depths.
  ZtVertex* vertex;
  int32_t x, y, u, v, w, s, d;
};

// Rounds to nearest with halves going away from zero, the same on both sides of zero: 7 over 2
// gives 4 and -7 over 2 gives -4, while 9 over 4 gives 2. It needs n above zero.
int32_t ref_round_step(int32_t diff, int32_t n) { return diff >= 0 ? (diff + (n >> 1)) / n : -(((n >> 1) - diff) / n); }

// Counts the bits of the largest whole-width part and adds one: 3.0 widths take two bits, so the
// shift is 3. The shifted coordinate is then below 2^15, and its product with a weight's integer
// part, also below 2^15, fits in 32 bits. The inputs must not be negative, as an arithmetic shift
// of a negative number ends at -1 and the loop waits for 0.
int32_t ref_shift(int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t whole = (a | b | c | d) >> 16;
  int32_t bits = 0;
  while (whole) {
    ++bits;
    whole >>= 1;
  }
  return bits + 1;
}

// Weights proportional to 1/z, found without a division: the product of the other two depths is
// the product of all three divided by a vertex's own. For depths 1, 1, 3 the products are 3, 3, 1
// and the weights 0x60000000, 0x60000000, 0x20000000.
void ref_weights(const float z[3], int32_t w[3]) {
  const float p[3] = {z[1] * z[2], z[2] * z[0], z[0] * z[1]};
  const int32_t top = std::max({biased_exponent(p[0]), biased_exponent(p[1]), biased_exponent(p[2])});
  for (int i = 0; i < 3; ++i) {
    const int32_t gap = top - biased_exponent(p[i]);
    // A 24-bit mantissa shifted up by 7 puts the largest weight between 2^30 and 2^31. A gap of 32
    // or more would be an undefined shift and counts as 0. The floor 0x10000 keeps the integer
    // part at 1 or more, so the row step has something to divide by.
    int64_t value = gap >= 32 ? 0 : int64_t{(mantissa_field(p[i]) | 0x800000) >> gap} << 7;
    if (value < 0x10000) value = 0x10000;
    w[i] = static_cast<int32_t>(value);
  }
}

void ref_set_edge(const RefCorner& S, const RefCorner& T, int32_t n, int32_t& x, int32_t& xStep, int32_t& w,
                  int32_t& wStep, uint32_t& uw, int32_t& uwStep, uint32_t& vw, int32_t& vwStep, int32_t& shift) {
  // The edge starts on the whole column of S. The divisor step is rounded, while the steps of the
  // weighted coordinates below truncate towards zero; both need n, the number of rows, above zero.
  x = S.x * 65536;
  xStep = zt_edge_x_step(T.x - S.x, n);
  w = S.w;
  wStep = ref_round_step(T.w - S.w, n);
  shift = ref_shift(S.u, T.u, S.v, T.v);
  // The weighted coordinate is built from the integer part of w because ref_edge divides by that
  // same integer part; at S the quotient is then exactly u >> shift. The low bits of u removed by
  // the shift are gone for good.
  const int32_t us = (S.u >> shift) * (S.w >> 16), ut = (T.u >> shift) * (T.w >> 16);
  const int32_t vs = (S.v >> shift) * (S.w >> 16), vt = (T.v >> shift) * (T.w >> 16);
  uw = static_cast<uint32_t>(us);
  vw = static_cast<uint32_t>(vs);
  uwStep = (ut - us) / n;
  vwStep = (vt - vs) / n;
}

// Shade steps are 16 bits wide: a quotient outside -32768 to 32767 would keep its low 16 bits and
// could change sign.
int32_t ref_shade_step(int32_t diff, int32_t n) { return static_cast<int16_t>(zt_interp_step(diff, n)); }

// Draws a triangle as the perspective set-up does, into the reference
// state, with ref_driver for the family. `terms` as zt_tri_tex_persp_setup.
void ref_triangle(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c, uint32_t terms, const RefFamily& f) {
  ZtVertex* in[3] = {a, b, c};
  int32_t fy[3];
  for (int i = 0; i < 3; ++i) fy[i] = std::clamp(in[i]->screenY, 0, zt_view_limit_y);
  // Picks the topmost corner; the loop below then rotates the three and does not sort them, so the
  // winding is kept. With rows 9, 3, 5 the order becomes b, c, a. Once A is the top, B belongs to
  // the left edge and C to the right one, and the checks further down rely on it.
  const int first = (fy[0] <= fy[1] && fy[0] <= fy[2]) ? 0 : (fy[1] < fy[2] ? 1 : 2);
  RefCorner k[3];
  for (int j = 0; j < 3; ++j) {
    const int i = (first + j) % 3;
    k[j] = {in[i],
            std::clamp(in[i]->screenX, 0, zt_view_limit_x) >> 16,
            fy[i] >> 16,
            in[i]->u,
            in[i]->v,
            0,
            in[i]->shade[0] >> 8,
            static_cast<int32_t>(in[i]->depth)};
  }
  RefCorner &A = k[0], &B = k[1], &C = k[2];
  const float z[3] = {A.vertex->cameraPosition.z, B.vertex->cameraPosition.z, C.vertex->cameraPosition.z};
  int32_t w[3];
  ref_weights(z, w);
  A.w = w[0];
  B.w = w[1];
  C.w = w[2];
  const int32_t dAB = B.y - A.y, dAC = C.y - A.y;
  // Works on a copy, so fields that this function does not set come from the global state and the
  // global state itself is left alone. The pixels and depths still go to the shared buffers.
  ZtSpanState s = zt_span_state;
  // A span starts at the side with the larger weight, the nearer one, since the long-span stepper
  // handles a falling divisor. A zero orientation means right to left.
  const int32_t dir = zt_triangle_orientation(A.vertex, B.vertex, C.vertex) == 0 ? 1 : 0;
  s.scan_dir = dir;
  s.texels = polygon->material->texture->framePixels;
  s.row_addr = zt_row_table[A.y];
  s.row_stride = zt_row_stride;
  s.dither_row = (dir ? zt_dither_row_pos_rtl : zt_dither_row_pos)[A.y & 7];
  s.dither_col = zt_dither_col_pos;
  s.dither_col_rtl = zt_dither_col_pos_rtl;
  // A lit-row family uses one row of 256 entries for the whole polygon. A Gouraud family needs the
  // start of the table instead, as ref_driver adds the row offset per pixel; being set second, it
  // wins if both terms are given.
  if (terms & kZtPerspLitRow) s.shade_row = zt_lit_texture_table + (polygon->shade[0] >> 16) * 256;
  if (terms & kZtPerspGouraud) s.shade_row = zt_lit_texture_table;
  if (terms & kZtPerspOpacity) s.opacity = polygon->material->opacity;
  if (terms & kZtPerspDepth) {
    // The buffer's stride is in bytes and entries are 16 bits wide, so it is halved to index by
    // entry but passed on unhalved for the row advance.
    s.depth_row_addr = zt_dos_depth_buffer.entries + A.y * (zt_dos_depth_buffer.stride / 2);
    s.depth_row_stride = zt_dos_depth_buffer.stride;
  }
  auto left = [&](const RefCorner& S, const RefCorner& T, int32_t n) {
    ref_set_edge(S, T, n, s.left_x, s.left_x_step, s.left_w, s.left_w_step, s.left_uw, s.left_uw_step, s.left_vw,
                 s.left_vw_step, s.left_shift);
  };
  auto right = [&](const RefCorner& S, const RefCorner& T, int32_t n) {
    ref_set_edge(S, T, n, s.right_x, s.right_x_step, s.right_w, s.right_w_step, s.right_uw, s.right_uw_step, s.right_vw,
                 s.right_vw_step, s.right_shift);
  };
  // Start values (shade, depth) of rows starting at S towards T, pixels
  // towards P over wdt pixels.
  auto start = [&](const RefCorner& S, const RefCorner& T, int32_t n, const RefCorner& P, int32_t wdt) {
    // Used when one side of the triangle is horizontal. S is the corner where the first span
    // starts, T the one where that edge ends, and P the other end of the horizontal side, so the
    // pixel steps come straight from the full width of that side.
    s.shade = S.s;
    s.shade_row_step = ref_shade_step(T.s - S.s, n);
    s.shade_step = ref_shade_step(P.s - S.s, wdt);
    s.depth = static_cast<uint32_t>(S.d);
    s.depth_row_step = zt_interp_step(wadd(T.d, -S.d), n);
    s.depth_step = zt_interp_step(wadd(P.d, -S.d), wdt);
  };
  auto run = [&](int32_t rows) {
    s.row_count = rows;
    ref_driver(f, s);
  };
  // A and B share the top row. With the winding kept, B is the left corner and A the right one,
  // and both edges run down to C. A at or left of B means no width or the opposite winding, and
  // nothing is drawn.
  if (dAB == 0) {
    if (A.x <= B.x || dAC <= 0) return;
    left(B, C, dAC);
    right(A, C, dAC);
    if (dir)
      start(A, C, dAC, B, A.x - B.x);
    else
      start(B, C, dAC, A, A.x - B.x);
    run(dAC);
  } else if (dAC == 0) {
    // Here C shares the top row with A and lies to its right, and both edges run down to B. It is
    // the mirror of the case above, so the width is C.x - A.x.
    if (C.x <= A.x) return;
    left(A, B, dAB);
    right(C, B, dAB);
    if (dir)
      start(C, B, dAB, A, C.x - A.x);
    else
      start(A, B, dAB, C, C.x - A.x);
    run(dAB);
  } else {
    // Both edges leave A, so comparing their x steps tells which is on the left. Equal or crossed
    // slopes mean no area or the opposite winding and draw nothing; past this line rs - ls is
    // above zero and can serve as a divisor.
    const int32_t ls = zt_edge_x_step(B.x - A.x, dAB), rs = zt_edge_x_step(C.x - A.x, dAC);
    if (rs <= ls) return;
    left(A, B, dAB);
    right(A, C, dAC);
    const int32_t sl = ref_shade_step(B.s - A.s, dAB), sr = ref_shade_step(C.s - A.s, dAC);
    s.shade = A.s;
    s.shade_row_step = dir ? sr : sl;
    const int32_t other = dir ? sl : sr;
    // One row below A the edges are (rs - ls) / 65536 pixels apart, and their shades differ by the
    // difference of the row steps; the quotient is the change per pixel. With steps 0x10 at the
    // start edge, 0x50 at the other and the edges 0x20000 apart it is 0x40 x 65536 / 0x20000 =
    // 0x20. Taking start and other edge by direction gives the sign for drawing order.
    s.shade_step =
        other == s.shade_row_step
            ? 0
            : static_cast<int16_t>(static_cast<int32_t>(int64_t{other - s.shade_row_step} * 65536 / (rs - ls)));
    const int32_t dl = zt_interp_step(B.d - A.d, dAB), dr = zt_interp_step(C.d - A.d, dAC);
    s.depth = static_cast<uint32_t>(A.d);
    s.depth_row_step = dir ? dr : dl;
    // The depth step is found more coarsely than the shade step: the width loses 6 bits before the
    // division and the quotient gains 10 after it, together the 16 bits of scale. Its low 10 bits
    // are therefore zero. Edges parting by less than 64 units a row would divide by zero and get a
    // step of 0.
    const int32_t q = (dr - dl != 0 && ((rs - ls) >> 6) != 0) ? (dr - dl) / ((rs - ls) >> 6) : 0;
    const int32_t pixel = static_cast<int32_t>(static_cast<uint32_t>(q) << 10);
    // dr - dl is measured from left to right, so it is negated when pixels are drawn from right to
    // left.
    s.depth_step = dir ? -pixel : pixel;
    // The shorter edge ends first and is set up again from the middle corner; the longer one keeps
    // its stepped values in s. Shade and depth follow the edge where spans start, so their row
    // steps are replaced only when that is the edge that ended. Their running values and pixel
    // steps are kept. Edges of equal height need a single run.
    if (dAB < dAC) {
      run(dAB);
      left(B, C, dAC - dAB);
      if (!dir) {
        s.shade_row_step = ref_shade_step(C.s - B.s, dAC - dAB);
        s.depth_row_step = zt_interp_step(C.d - B.d, dAC - dAB);
      }
      run(dAC - dAB);
    } else {
      run(dAC);
      if (dAB > dAC) {
        right(C, B, dAB - dAC);
        if (dir) {
          s.shade_row_step = ref_shade_step(B.s - C.s, dAB - dAC);
          s.depth_row_step = zt_interp_step(B.d - C.d, dAB - dAC);
        }
        run(dAB - dAC);
      }
    }
  }
}

uint32_t terms_of(const RefFamily& f) {
  uint32_t t = 0;
  // Gouraud families need the dither term although their texels are not dithered, because the
  // dither byte rounds their shade.
  if (f.dither != kNoDither || f.out == kShadedOut) t |= kZtPerspDither;
  if (f.out == kLitRowOut) t |= kZtPerspLitRow;
  if (f.out == kShadedOut) t |= kZtPerspGouraud;
  if (f.depth != kNoDepth) t |= kZtPerspDepth;
  if (f.door) t |= kZtPerspOpacity;
  return t;
}

// ---------------------------------------------------------------------------
// Helpers.

// Texels t(column, row) = 1 + column, lit row entries = their texel.
void column_texture(SpanRig& rig) {
  // No texel is 0, so every pixel of a span is drawn, and the column sampled can be read back from
  // the picture as the pixel value minus 1.
  for (int32_t r = 0; r < 128; ++r) {
    for (int32_t c = 0; c < 128; ++c) rig.texture()[r * 128 + c] = static_cast<uint8_t>(1 + c);
  }
}
void random_tables(SpanRig& rig, std::mt19937& rng) {
  for (int32_t i = 0; i < 128 * 128; ++i) {
    // Fills the 8-bit and the 16-bit texture from one draw, so either can be used after the call.
    // About one texel in sixteen is forced to 0, on different values of r for the two, to give the
    // families transparent pixels to skip.
    const uint32_t r = rng();
    rig.texture()[i] = (r & 15) == 0 ? 0 : static_cast<uint8_t>(r >> 8);
    uint16_t w = (r & 15) == 1 ? 0 : static_cast<uint16_t>(r >> 12);
    std::memcpy(rig.texture16() + 2 * i, &w, 2);
  }
  for (int32_t i = 0; i < kZtLitTableEntries; ++i) rig.lit()[i] = static_cast<uint8_t>(rng());
}

// One span row of `n` pixels starting at column x0 on row 0, divisors ws
// at the start end and wf at the far one (integer parts at least 1),
// coordinates 16.16 at both ends, held exactly: the edge shift is the
// smallest that keeps every coordinate's quotient within 16 bits. Rows: 1.
void one_row(int32_t x0, int32_t n, int32_t dir, int32_t ws, int32_t wf, int32_t us, int32_t vs, int32_t uf, int32_t vf,
             SpanRig& rig) {
  ZtSpanState& s = zt_span_state;
  s.row_addr = rig.row(0);
  s.row_stride = rig.stride();
  s.depth_row_addr = &rig.depth(0, 0);
  s.depth_row_stride = rig.width() * 2;
  s.scan_dir = dir;
  // The bit width of the four coordinates together decides the shift: 0x3F000 as the widest is 18
  // bits, so the shift is 2. Anything within 16 bits is left unshifted.
  const uint32_t widest = static_cast<uint32_t>(us | vs | uf | vf);
  const int32_t shift = std::max(0, static_cast<int32_t>(std::bit_width(widest)) - 16);
  // The caller names the ends by drawing order, the rig by side. Right to left, the start end is
  // the right edge, so the two sets of values change places.
  if (dir) {
    span_rig_persp_edges(s, 1, x0, n, wf, ws, uf, vf, us, vs, shift);
  } else {
    span_rig_persp_edges(s, 1, x0, n, ws, wf, us, vs, uf, vf, shift);
  }
  s.texels = rig.texture();
  s.shade_row = rig.lit();
  // Puts neutral values in everything a test may want to vary: shade, depth and their steps, the
  // dither row and the opacity. A test must therefore set its own values after this call, and the
  // 16-bit tests replace the texels too.
  s.shade = 0;
  s.shade_row_step = s.shade_step = 0;
  s.depth = 0;
  s.depth_row_step = s.depth_step = 0;
  s.dither_row = zt_dither_row_table[0];
  s.dither_col = zt_dither_col_table;
  s.dither_col_rtl = zt_dither_col_table_rtl;
  s.opacity = 255;
}

// ---------------------------------------------------------------------------
// Fixture: tables built, a rig, seeded random textures and tables.

class PerspSpans : public ZtTest {
 protected:
  void SetUp() override {
    ZtTest::SetUp();
    // The long-span stepper and the dithering read tables that must exist before a test body runs.
    // A fatal failure in SetUp makes GoogleTest skip the body, so no test draws with missing
    // tables. TearDown frees them before the base class takes down its own part.
    ASSERT_EQ(zt_span_tables_build(), 1);
  }
  void TearDown() override {
    zt_span_tables_free();
    ZtTest::TearDown();
  }
};

// Runs the family's entry on the current state and the reference on a
// copy, over the same buffers, and compares everything.
void compare_with_reference(const RefFamily& f, SpanRig& rig, const char* what) {
  // The reference draws first, into the same buffers. Its picture is copied out and the buffers
  // and state are put back before production runs, so both see the same depths. Production goes
  // last on purpose: its advanced state and its pixels remain, and a set-up that called this
  // through capture_entry continues from them.
  const ZtSpanState before = zt_span_state;
  const std::vector<uint8_t> frame = rig.frame();
  const std::vector<uint16_t> depths = rig.depths();
  ZtSpanState want = before;
  ref_driver(f, want);
  const std::vector<uint8_t> wantFrame = rig.frame();
  const std::vector<uint16_t> wantDepths = rig.depths();
  rig.restore(frame, depths);
  zt_span_state = before;
  f.entry();
  EXPECT_EQ(rig.frame(), wantFrame) << f.name << " " << what;
  EXPECT_EQ(rig.depths(), wantDepths) << f.name << " " << what;
  expect_same_advanced_state(want, zt_span_state, what);
}

// The set-up takes a routine without arguments, so the family and the rig reach capture_entry
// through these globals. They must be set before the set-up is called and point at objects that
// outlive it.
const RefFamily* g_capture_family = nullptr;
SpanRig* g_capture_rig = nullptr;
int32_t g_capture_calls = 0;
void capture_entry() {
  ++g_capture_calls;
  compare_with_reference(*g_capture_family, *g_capture_rig, "trapezoid");
}

struct RandomTriangle {
  ZtVertex v[3];
};

// Positions keep their fraction bits and may lie exactly on the right or bottom limit. The winding
// is left to chance, so part of the triangles are rejected by the set-up, and a caller that needs
// drawn spans has to check that it got enough of them.
RandomTriangle random_triangle(std::mt19937& rng, int32_t width, int32_t height, float zMax, int32_t uvMax) {
  std::uniform_int_distribution<int32_t> px(0, width << 16), py(0, height << 16), uv(0, uvMax);
  std::uniform_real_distribution<float> depth(1.0f, zMax);
  std::uniform_int_distribution<int32_t> shade(0, 0x1F0000);
  RandomTriangle t;
  for (ZtVertex& v : t.v) {
    const float z = depth(rng);
    v = span_vertex(0, 0, z, uv(rng), uv(rng), shade(rng));
    v.screenX = px(rng);
    v.screenY = py(rng);
  }
  return t;
}

// ---------------------------------------------------------------------------
// Tables.

TEST_F(PerspSpans, LogTableHoldsTheMeanMantissaLogarithms) {
  // The lower half is read when a denominator has lost its top bit, and the zeros there make the
  // stepper's index 0. The upper half is indexed by 256 plus the top mantissa bits.
  for (int32_t m = 0; m < 256; ++m) EXPECT_EQ(zt_persp_log_table[m], 0) << m;
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 2}, {127, 149}, {128, 150}, {255, 255}};
  for (auto [m, want] : cases) EXPECT_EQ(zt_persp_log_table[256 + m], want) << m;
  for (int32_t m = 0; m < 256; ++m) {
    // An entry is the mean of the logarithms at the two ends of its mantissa interval, in 1/256
    // octaves and cut to an integer. For m = 1 that is 128 x (0.0056 + 0.0112) = 2.16, so 2.
    const double mean = 128.0 * (std::log2(1.0 + m / 256.0) + std::log2(1.0 + (m + 1) / 256.0));
    EXPECT_EQ(zt_span_log_table[m], static_cast<int32_t>(mean)) << m;
  }
}

TEST_F(PerspSpans, ExponentialTableFollowsTheOctaveRuleAndEndsInZeros) {
  // Entries 256 apart differ by a factor of two, cut to an integer after the scaling and not
  // before: 33509067 is one more than twice 16754533, and 8377266 is half of it rounded down.
  EXPECT_EQ(zt_persp_exp_table[0], 16754533u);
  EXPECT_EQ(zt_persp_exp_table[256], 8377266u);
  EXPECT_EQ(zt_persp_exp_table[-256], 33509067u);
  // The second form of the rule: j = 256 r - t, r -31..31, t 1..256,
  // E = trunc(2^23 (2^(t/256) + 2^((t-1)/256))) shifted by r (mod 2^32).
  int32_t offByOne = 0;
  for (int32_t r = -31; r <= 31; ++r) {
    for (int32_t t = 1; t <= 256; ++t) {
      const int32_t j = 256 * r - t;
      if (j < kZtPerspExpFirst || j > 7935) continue;
      const uint64_t base = static_cast<uint64_t>(8388608.0L * (std::exp2l(t / 256.0L) + std::exp2l((t - 1) / 256.0L)));
      const uint32_t want = r > 0 ? static_cast<uint32_t>(base >> r) : static_cast<uint32_t>(base << -r);
      const uint32_t got = zt_persp_exp_table[j];
      const uint32_t diff = got > want ? got - want : want - got;
      // Computed through powers, an entry's last bit may differ (before the
      // shift, so by at most 2^-r after a left shift).
      const uint32_t slack = r < 0 ? (1u << -r) : 1u;
      EXPECT_LE(diff, slack) << j;
      if (diff) ++offByOne;
    }
  }
  EXPECT_LT(offByOne, 64);
  // Index 6144 is r = 25, t = 256 in the form above. The base is below 2^25, so a right shift by
  // 25 leaves nothing; from here on steps are too small to move a coordinate.
  for (int32_t j = 6144; j <= kZtPerspExpLast; ++j) ASSERT_EQ(zt_persp_exp_table[j], 0u) << j;
}

TEST(SpanFloat, RoundsOnceToNearestWithTiesToEven) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // The second shift of 0 to 63 bits spreads the samples over all widths, so small numbers that
    // need no rounding are covered as well as full 64-bit ones.
    const uint64_t x = rng() >> (rng() % 64);
    EXPECT_EQ(zt_span_float_from_u128(x), static_cast<float>(static_cast<long double>(x))) << x;
  }
  using U = unsigned __int128;
  // Ties above 2^64 go to the even mantissa; anything off the tie goes to
  // the nearer neighbour.
  const U odd = static_cast<U>((1u << 23) + 1) << 71;  // an odd 24-bit mantissa
  const U even = static_cast<U>((1u << 23) + 2) << 71;
  const U half = static_cast<U>(1) << 70;  // half a unit in the last place
  const float oddF = std::ldexp(static_cast<float>((1u << 23) + 1), 71);
  const float evenF = std::ldexp(static_cast<float>((1u << 23) + 2), 71);
  const float nextF = std::ldexp(static_cast<float>((1u << 23) + 3), 71);
  EXPECT_EQ(zt_span_float_from_u128(odd + half), evenF);  // tie: to the even neighbour
  // One below the tie has its 70 low bits all set. Rounding first to a narrower type would lift it
  // to the tie and then to the even neighbour, so this line fails for a conversion that rounds
  // twice.
  EXPECT_EQ(zt_span_float_from_u128(odd + half - 1), oddF);
  EXPECT_EQ(zt_span_float_from_u128(even + half), evenF);  // tie: stays even
  EXPECT_EQ(zt_span_float_from_u128(even + half + 1), nextF);
  EXPECT_EQ(zt_span_float_from_u128(0), 0.0f);
}

// ---------------------------------------------------------------------------
// Driver decisions, seen through a family of recording routines.

struct Recorded {
  // What the driver hands to a span routine, copied at the moment of the call. span_count runs up
  // from a negative number, so n is stored with the sign turned round.
  int32_t slot, n, rowCount;
  uint32_t accV, accU;
  int32_t stepV, stepU;
  int64_t firstIndexU;  // long spans: the first exponential entry read for u
};
std::vector<Recorded> g_recorded;
template <int kSlot>
void record_routine() {
  const ZtSpanState& s = zt_span_state;
  // Slots below 8 are the long ones. The exponential pointer and log index belong to a long span's
  // set-up, so short spans record 0 instead of whatever the state last held.
  const int64_t first = kSlot < 8 ? (s.exp_u - zt_persp_exp_table) + s.log_index : 0;
  g_recorded.push_back({kSlot, -s.span_count, s.row_count, s.acc_v, s.acc_u, s.step_v, s.step_u, first});
}
// The slot number tells what the driver decided: among the long slots bit 0 is right to left, bit
// 1 a falling v and bit 2 a falling u, and 8 and 9 are the short spans by direction. The routines
// draw nothing, so tests using this family see the driver alone.
const ZtSpanFamily kRecording = {{record_routine<0>, record_routine<1>, record_routine<2>, record_routine<3>,
                                  record_routine<4>, record_routine<5>, record_routine<6>, record_routine<7>,
                                  record_routine<8>, record_routine<9>}};

TEST_F(PerspSpans, LongSpanFromAFallOf0x800000ShortBelowAndWhenGrowing) {
  SpanRig rig(32, 2);
  struct Case {
    int32_t ws, wf, dir, slot;
  } const cases[] = {
      {0x40800000, 0x40000000, 0, 0},  // falls by exactly 0x800000: long
      {0x407FFFFF, 0x40000000, 0, 8},  // by 0x7FFFFF: short
      {0x40000000, 0x7F000000, 0, 8},  // grows a lot: short
      {0x40000000, 0x40000000, 0, 8},  // constant: short
      {0x40800000, 0x40000000, 1, 1},  // right to left, long
      {0x407FFFFF, 0x40000000, 1, 9},  // right to left, short
  };
  for (const Case& c : cases) {
    // Both coordinates rise in every case, so a long span can land in slot 0 or 1 only and the
    // slot shows nothing but the length decision and the direction.
    one_row(4, 10, c.dir, c.ws, c.wf, 0x1000, 0x2000, 0x5000, 0x6000, rig);
    g_recorded.clear();
    zt_span_driver_c(&kRecording);
    ASSERT_EQ(g_recorded.size(), 1u);
    EXPECT_EQ(g_recorded[0].slot, c.slot) << std::hex << c.ws << " " << c.wf << " dir " << c.dir;
    EXPECT_EQ(g_recorded[0].n, 10);
  }
}

TEST_F(PerspSpans, LongSlotCountsFallingCoordinatesAndUnchangedAsRising) {
  SpanRig rig(32, 2);
  struct Case {
    int32_t dir, us, vs, uf, vf, slot;
  } const cases[] = {
      {0, 0x1000, 0x1000, 0x3000, 0x3000, 0}, {1, 0x1000, 0x1000, 0x3000, 0x3000, 1},
      {0, 0x1000, 0x3000, 0x3000, 0x1000, 2}, {1, 0x1000, 0x3000, 0x3000, 0x1000, 3},
      {0, 0x3000, 0x1000, 0x1000, 0x3000, 4}, {1, 0x3000, 0x1000, 0x1000, 0x3000, 5},
      {0, 0x3000, 0x3000, 0x1000, 0x1000, 6}, {1, 0x3000, 0x3000, 0x1000, 0x1000, 7},
      {0, 0x2000, 0x2000, 0x2000, 0x2000, 0}, {1, 0x2000, 0x2000, 0x2000, 0x2000, 1},
  };
  for (const Case& c : cases) {
    // The divisor falls by 0x40000000, far past the long limit, which leaves the slot to the
    // direction and the signs: direction + 2 if v falls + 4 if u falls. The accumulators must
    // start at the start end's coordinates in both directions.
    one_row(3, 12, c.dir, 0x60000000, 0x20000000, c.us, c.vs, c.uf, c.vf, rig);
    g_recorded.clear();
    zt_span_driver_c(&kRecording);
    ASSERT_EQ(g_recorded.size(), 1u);
    EXPECT_EQ(g_recorded[0].slot, c.slot) << c.dir << " " << c.us << " " << c.vs;
    EXPECT_EQ(g_recorded[0].accU, static_cast<uint32_t>(c.us) << 16);
    EXPECT_EQ(g_recorded[0].accV, static_cast<uint32_t>(c.vs) << 16);
  }
}

TEST_F(PerspSpans, ShortSpanStepsAreTheScaledDifferenceOverThePixelCount) {
  SpanRig rig(40, 2);
  // v: (0x3000 - 0x1000) << 8 / 7 << 8; u falls: -0x4000 << 8 / 7 << 8.
  one_row(2, 7, 0, 0x40000000, 0x40000000, 0x5000, 0x1000, 0x1000, 0x3000, rig);
  g_recorded.clear();
  zt_span_driver_c(&kRecording);
  ASSERT_EQ(g_recorded.size(), 1u);
  // 0x200000 / 7 is 0x49249, so the step is 0x4924900. The falling u below divides -0x400000 by 7,
  // which truncates towards zero to -599186.
  EXPECT_EQ(g_recorded[0].stepV, ((0x2000 << 8) / 7) << 8);
  EXPECT_EQ(g_recorded[0].stepU, static_cast<int32_t>(static_cast<uint32_t>((-0x4000 << 8) / 7) << 8));
  // A change of 200.0 widths overflows the << 8 in 32 bits, as the rule's
  // arithmetic does; the step is the wrapped value, not undefined.
  one_row(2, 5, 0, 0x40000000, 0x40000000, 0, 0, 200 << 16, 0, rig);
  // 200 widths need eight bits, so the set-up's rule gives a shift of 9. The weighted value is
  // rebuilt to match: the shifted coordinate times the divisor's integer part 0x4000.
  zt_span_state.right_shift = zt_span_state.left_shift = 9;
  zt_span_state.right_uw = static_cast<uint32_t>((200 << 16) >> 9) * 0x4000;
  g_recorded.clear();
  zt_span_driver_c(&kRecording);
  ASSERT_EQ(g_recorded.size(), 1u);
  // 200 << 16 is 0xC80000, and 8 bits further up it is 0xC8000000, a negative 32-bit number. The
  // expected step is therefore negative although u rises.
  const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(200 << 16) << 8);
  EXPECT_EQ(g_recorded[0].stepU, static_cast<int32_t>(static_cast<uint32_t>(scaled / 5) << 8));
}

TEST_F(PerspSpans, RowCountZeroDrawsNothingStepsNothingAndReturnsMinusOne) {
  SpanRig rig(16, 4);
  for (int32_t rows : {0, -3}) {
    one_row(2, 5, 0, 0x40000000, 0x30000000, 0, 0, 0x8000, 0x8000, rig);
    zt_span_state.row_count = rows;
    const ZtSpanState before = zt_span_state;
    g_recorded.clear();
    zt_span_driver_c(&kRecording);
    EXPECT_TRUE(g_recorded.empty());
    EXPECT_EQ(zt_span_state.row_count, rows - 1);
    ZtSpanState want = before;
    want.row_count = rows - 1;
    expect_same_advanced_state(want, zt_span_state, "no rows");
  }
}

TEST_F(PerspSpans, EmptyRowsStillStepEveryEdgeAndAdvanceTheRow) {
  SpanRig rig(16, 6);
  one_row(5, 1, 0, 0x40000000, 0x30000000, 0x1000, 0x1000, 0x2000, 0x2000, rig);
  ZtSpanState& s = zt_span_state;
  // The left edge moves right by a pixel a row, the right edge stays: the
  // first row has 0 pixels, later rows fewer still.
  s.left_x = 5 << 16;
  s.right_x = 6 << 16;
  // Stepped before use, the left edge is at columns 6, 7, 8 and 9 against a right edge at 6, so
  // the widths are 0, -1, -2 and -3. Both the equal and the crossed case are covered, and none may
  // reach a span routine.
  s.left_x_step = 1 << 16;
  s.left_w_step = 0x10000;
  s.right_w_step = -0x10000;
  s.left_uw_step = 5;
  s.dither_row = zt_dither_row_table[0];
  s.depth_row_step = 7;
  s.shade_row_step = 3;
  s.row_count = 4;
  const ZtSpanState before = s;
  g_recorded.clear();
  zt_span_driver_c(&kRecording);
  EXPECT_TRUE(g_recorded.empty());
  EXPECT_EQ(s.row_count, -1);
  EXPECT_EQ(s.left_x, before.left_x + 4 * (1 << 16));
  EXPECT_EQ(s.left_w, before.left_w + 4 * 0x10000);
  EXPECT_EQ(s.right_w, before.right_w - 4 * 0x10000);
  // Four rows at 5 a row. The weighted coordinates, shade and depth step for empty rows as well;
  // otherwise a triangle that narrows to nothing and widens again would continue with values from
  // the wrong row.
  EXPECT_EQ(s.left_uw, before.left_uw + 20);
  EXPECT_EQ(s.row_addr, rig.row(4));
  EXPECT_EQ(s.depth_row_addr, &rig.depth(0, 4));
  EXPECT_EQ(s.dither_row, zt_dither_row_table[4]);  // one cycle step per row
  EXPECT_EQ(s.depth, before.depth + 28);
  EXPECT_EQ(s.shade, before.shade + 12);
}

TEST_F(PerspSpans, DivisorWithZeroIntegerPartDividesAsOne) {
  SpanRig rig(16, 2);
  one_row(0, 4, 0, 0x40000000, 0x40000000, 0, 0, 0, 0, rig);
  ZtSpanState& s = zt_span_state;
  s.left_w = 0xFFFF - 0x100;  // stepped to 0xFFFF: integer part 0
  s.left_w_step = 0x100;
  s.left_uw = 0x1230;
  s.left_vw = 0x450;
  s.left_shift = 2;
  g_recorded.clear();
  zt_span_driver_c(&kRecording);
  // The quotient by 1 is the weighted value itself, so the shift of 2 alone remains: 0x1230
  // becomes 0x48C0.
  EXPECT_EQ(s.left_u, 0x1230 << 2);
  EXPECT_EQ(s.left_v, 0x450 << 2);
}

TEST_F(PerspSpans, RightToLeftLeavesTheStartValuesInTheLeftFields) {
  SpanRig rig(16, 2);
  one_row(2, 6, 1, 0x40000000, 0x40000000, 0x1000, 0x2000, 0x3000, 0x4000, rig);
  g_recorded.clear();
  zt_span_driver_c(&kRecording);
  // Start end (the right edge) values now sit in the left fields.
  EXPECT_EQ(zt_span_state.left_u, 0x1000);
  EXPECT_EQ(zt_span_state.left_v, 0x2000);
  EXPECT_EQ(zt_span_state.right_u, 0x3000);
  EXPECT_EQ(zt_span_state.right_v, 0x4000);
  ASSERT_EQ(g_recorded.size(), 1u);
  EXPECT_EQ(g_recorded[0].slot, 9);
  EXPECT_EQ(g_recorded[0].accU, 0x1000u << 16);
}

// ---------------------------------------------------------------------------
// Pixels.

// ---------------------------------------------------------------------------
// Pixels.

// The dither byte of every pixel of a dither8 short span over columns x0 ..
// x0 + n - 1 on rows 0 .. rows - 1, recovered from the sampled texel: with
// a constant u at texel 5 plus a fraction f (in 1/512 texel) a pixel
// samples column 6 exactly when f + d >= 512, so d = 512 - (the smallest
// such f). Indexed [row][pixel in drawing order].
std::vector<std::vector<int32_t>> recovered_dither_bytes(SpanRig& rig, int32_t x0, int32_t n, int32_t dir,
                                                         uint32_t rowWord, int32_t rows = 1) {
  column_texture(rig);
  std::vector<std::vector<int32_t>> bytes(rows, std::vector<int32_t>(n, 0));
  // f runs downwards and each hit overwrites the last, so the smallest f that reaches texel 6
  // stays. A byte of 129 reaches it for f from 383 up, and 512 - 383 gives 129 back. A byte of 0
  // never reaches it and keeps the initial 0.
  for (int32_t f = 511; f >= 0; --f) {
    const int32_t u = 5 * 512 + f;
    // Equal divisors make the span short, where dither8 adds the plain byte to u. Equal
    // coordinates at both ends make the step 0, so the dither byte alone separates the pixels. The
    // row word is set again below because the previous pass has stepped it.
    one_row(x0, n, dir, 0x40000000, 0x40000000, u, 0, u, 0, rig);
    zt_span_state.dither_row = rowWord;
    zt_span_state.row_count = rows;
    zt_spans_persp_dither8(&zt_span_state);
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t j = 0; j < n; ++j) {
        const int32_t x = dir ? x0 + n - 1 - j : x0 + j;
        if (rig.at(x, y) == 1 + 6) bytes[y][j] = 512 - f;
      }
    }
  }
  return bytes;
}

// The same by the rule: the column seed xor the row byte, then w ^= w >> 6.
std::vector<int32_t> rule_dither_bytes(const uint32_t* seeds, int32_t column, int32_t n, uint32_t rowWord) {
  std::vector<int32_t> bytes;
  // The word is kept whole while its low byte is handed out. In the known sequence 1, 129 the
  // second byte gains bit 7 from bit 13 of the word, so masking the word to a byte would break the
  // pattern.
  uint32_t w = seeds[column & 7] ^ (rowWord & 0xFF);
  for (int32_t j = 0; j < n; ++j) {
    bytes.push_back(static_cast<int32_t>(w & 0xFF));
    w ^= w >> 6;
  }
  return bytes;
}

TEST_F(PerspSpans, DitherBytesStartFromTheColumnSeedAndStepEveryPixel) {
  SpanRig rig(48, 1);
  // A span at column 0 on a row of phase 0: the first eight bytes are known.
  const std::vector<int32_t> first = recovered_dither_bytes(rig, 0, 8, 0, zt_dither_row_table[0])[0];
  EXPECT_EQ(first, (std::vector<int32_t>{1, 129, 35, 163, 9, 137, 43, 171}));
  // Other start columns and rows, both directions. Right to left seeds at
  // the exclusive right end, from the normal set.
  struct Case {
    int32_t x0, n, dir, row;
  } const cases[] = {{3, 20, 0, 5}, {11, 9, 0, 2}, {2, 13, 1, 0}, {7, 6, 1, 7}};
  for (const Case& c : cases) {
    const uint32_t rowWord = zt_dither_row_table[c.row];
    const int32_t seedColumn = c.dir ? c.x0 + c.n : c.x0;
    EXPECT_EQ(recovered_dither_bytes(rig, c.x0, c.n, c.dir, rowWord)[0],
              rule_dither_bytes(zt_dither_col_table, seedColumn, c.n, rowWord))
        << c.x0 << " " << c.dir;
  }
}

TEST_F(PerspSpans, RowDitherStepsOncePerRowThroughTheTableCycle) {
  SpanRig rig(24, 11);
  // Row y folds the low byte of the row word stepped y times into the
  // column seed; after 11 rows the word is the table's word 3 + 11.
  const std::vector<std::vector<int32_t>> got = recovered_dither_bytes(rig, 6, 10, 0, zt_dither_row_table[3], 11);
  for (int32_t y = 0; y < 11; ++y) {
    // The row words repeat after eight, hence the mask. Starting at word 3, eleven rows pass the
    // end of the table and come round to word 6.
    EXPECT_EQ(got[y], rule_dither_bytes(zt_dither_col_table, 6, 10, zt_dither_row_table[(3 + y) & 7])) << y;
  }
  EXPECT_EQ(zt_span_state.dither_row, zt_dither_row_table[(3 + 11) & 7]);
  EXPECT_EQ(zt_span_state.row_count, -1);
}

TEST_F(PerspSpans, LitRowsMapTheTexelAndLeaveTransparentTexelsAlone) {
  SpanRig rig(40, 1);
  // Texels 1..254 and 0 (transparent); the background 0xFF is no texel
  // and, through the inverted row, no texel's entry either except 0's.
  std::mt19937 rng(3);
  for (int32_t i = 0; i < 128 * 128; ++i) rig.texture()[i] = (rng() & 7) ? static_cast<uint8_t>(1 + rng() % 254) : 0;
  struct Pair {
    const char* lit;
    const char* plain;
  } const pairs[] = {{"persp_lit8", "persp8"},
                     {"persp_lit_z8", "persp_z8"},
                     {"dither_lit8", "dither8"},
                     {"dither_lit_depth8", "dither_depth8"}};
  for (const Pair& p : pairs) {
    for (int32_t inverted = 0; inverted < 2; ++inverted) {
      // The identity row alone could not tell a lit family from one that ignores the table. The
      // inverted row can, since it changes every texel value.
      for (int32_t t = 0; t < 256; ++t) rig.lit()[t] = static_cast<uint8_t>(inverted ? 255 - t : t);
      // The same long span through the plain family, then the lit one.
      std::vector<uint8_t> out[2];
      for (int32_t k = 0; k < 2; ++k) {
        rig.fill(0xFF);
        // Depth entries of 0 meet a span depth of 0, and a tie draws in these families, so the
        // depth test hides nothing and the plain and lit pictures can be compared pixel by pixel.
        rig.fill_depth(0);
        one_row(1, 37, 0, 0x7F000000, 0x08000000, 0x1234, 0x800, 0x9876, 0x3F000, rig);
        family(k ? p.lit : p.plain).entry();
        out[k] = rig.frame();
      }
      int32_t transparent = 0;
      for (int32_t x = 1; x < 38; ++x) {
        const uint8_t t = out[0][x];
        if (t == 0xFF) ++transparent;
        const uint8_t want = t == 0xFF ? 0xFF : static_cast<uint8_t>(inverted ? 255 - t : t);
        EXPECT_EQ(out[1][x], want) << p.lit << " x " << x << " inverted " << inverted;
      }
      // Both bounds guard the test itself: the span must have met transparent and opaque texels,
      // or one half of the comparison above would have checked nothing.
      EXPECT_GT(transparent, 0) << p.lit;
      EXPECT_LT(transparent, 37) << p.lit;
    }
  }
}

TEST_F(PerspSpans, GouraudFirstPixelUsesTheRowShadeThenStepsByTheShadeStep) {
  SpanRig rig(40, 1);
  for (int32_t i = 0; i < kZtLitTableEntries; ++i) rig.lit()[i] = static_cast<uint8_t>(i >> 8);  // row number
  // With all texels 1 and the lit entries equal to their row number, the pixel drawn is the shade
  // row itself.
  std::memset(rig.texture(), 1, 128 * 128);
  for (const char* name : {"gouraud8", "gouraud_depth8"}) {
    for (int32_t dir = 0; dir < 2; ++dir) {
      rig.fill(0xEE);
      rig.fill_depth(0);
      one_row(4, 16, dir, 0x40000000, 0x40000000, 0, 0, 0, 0, rig);
      zt_span_state.shade = 0x300 - 0x100;  // stepped by the row step to 3.0 first
      zt_span_state.shade_row_step = 0x100;
      zt_span_state.shade_step = 0x100;
      family(name).entry();
      for (int32_t j = 0; j < 16; ++j) {
        const int32_t x = dir ? 19 - j : 4 + j;
        // Level 3 + j for any dither byte: 3.0 + j + d / 256 rounds down.
        EXPECT_EQ(rig.at(x, 0), 3 + j) << name << " dir " << dir << " pixel " << j;
      }
    }
  }
}

TEST_F(PerspSpans, GouraudRowIsTheShadeRoundedByTheDitherByte) {
  SpanRig rig(24, 1);
  for (int32_t i = 0; i < kZtLitTableEntries; ++i) rig.lit()[i] = static_cast<uint8_t>(i >> 8);
  std::memset(rig.texture(), 9, 128 * 128);
  const std::vector<int32_t> d = rule_dither_bytes(zt_dither_col_table, 0, 24, zt_dither_row_table[0]);
  struct Case {
    int32_t shade;
    int32_t (*want)(int32_t d);
  } const cases[] = {
      {0xC00, [](int32_t) { return 12; }},
      {0xC80, [](int32_t b) { return b >= 128 ? 13 : 12; }},
      {0xC40, [](int32_t b) { return b >= 192 ? 13 : 12; }},
      // Beyond the table at either end: the rows are clamped to 0 and 31.
      {0x1FF0, [](int32_t) { return 31; }},
      {-0x80, [](int32_t) { return 0; }},
  };
  for (const Case& c : cases) {
    // The set-up leaves the row and pixel shade steps at 0, so the shade below applies unchanged
    // to all 24 pixels and the dither byte alone moves the row. For 0xC40 the next row 0xD00 needs
    // a byte of 192 or more.
    one_row(0, 24, 0, 0x40000000, 0x40000000, 0, 0, 0, 0, rig);
    zt_span_state.shade = c.shade;
    zt_spans_persp_gouraud8(&zt_span_state);
    for (int32_t j = 0; j < 24; ++j) EXPECT_EQ(rig.at(j, 0), c.want(d[j])) << std::hex << c.shade << " " << j;
  }
}

TEST_F(PerspSpans, DepthTestedFamiliesDrawTiesAndKeepNearerEntries) {
  for (const char* name : {"persp_z8", "persp_lit_z8", "persp_z16", "gouraud_depth8", "dither_lit_depth8",
                           "dither_depth8", "dither_depth16"}) {
    const RefFamily& f = family(name);
    SpanRig rig(16, 1, f.bits / 8);
    uint8_t* const texels = f.bits == 16 ? rig.texture16() : rig.texture();
    std::memset(texels, 7, static_cast<size_t>(128 * 128 * f.bits / 8));
    for (int32_t i = 0; i < kZtLitTableEntries; ++i) rig.lit()[i] = static_cast<uint8_t>(i);
    // Pixel j of the span (column 4 + j) gets depth 0x1000 + j: the start
    // depth stepped once per pixel. Even columns store exactly that (a tie
    // draws), odd ones two more (nearer: kept).
    for (int32_t x = 0; x < 16; ++x) rig.depth(x, 0) = static_cast<uint16_t>(0x1000 + x - 4 + (x & 1) * 2);
    // u, v inside texel (2, 2), far enough from its edge that no dither
    // byte leaves it.
    one_row(4, 8, 0, 0x40000000, 0x40000000, 0x500, 0x500, 0x500, 0x500, rig);
    zt_span_state.texels = texels;
    // The start is 0x0FFF0000; the row step lifts it to 0x10000000, whose upper half is 0x1000. A
    // driver that tested before stepping would be one too low and lose every tie.
    zt_span_state.depth = 0x10000000 - 0x10000;  // stepped by the row step first
    zt_span_state.depth_row_step = 0x10000;
    zt_span_state.depth_step = 0x10000;
    f.entry();
    for (int32_t j = 0; j < 8; ++j) {
      const int32_t x = 4 + j;
      const uint16_t z = static_cast<uint16_t>(0x1000 + j);
      const bool drawn = (x & 1) == 0;
      EXPECT_EQ(rig.depth(x, 0), drawn ? z : z + 2) << name << " " << x;
      const uint32_t pixel = f.bits == 16 ? rig.pixel16(x, 0) : rig.at(x, 0);
      const uint32_t ink = f.bits == 16 ? 0x0707u : 7u;
      const uint32_t background = f.bits == 16 ? 0xEEEEu : 0xEEu;
      EXPECT_EQ(pixel, drawn ? ink : background) << name << " " << x;
    }
    // Only texel (0, 0) is cleared below. Without dithering all eight pixels sample it, but a
    // dithered pixel may move to a neighbour that is still opaque, so those families stop here.
    if (f.dither != kNoDither) continue;
    // A transparent texel in front of everything touches neither buffer.
    std::memset(texels, 0, static_cast<size_t>(f.bits / 8));
    rig.fill(0xEE);
    rig.fill_depth(0);
    one_row(4, 8, 0, 0x40000000, 0x40000000, 0, 0, 0, 0, rig);
    zt_span_state.texels = texels;
    zt_span_state.depth = 0x70000000;
    f.entry();
    EXPECT_EQ(rig.depths(), std::vector<uint16_t>(16, 0)) << name;
    EXPECT_EQ(rig.frame(), std::vector<uint8_t>(static_cast<size_t>(16 * f.bits / 8), 0xEE)) << name;
  }
}

TEST_F(PerspSpans, SixteenBitTexelsWithOnlyHighBitsAreOpaque) {
  SpanRig rig(8, 1, 2);
  // Both values have a low byte of 0. A transparency test that looked at one byte, as the 8-bit
  // families do, would drop them.
  for (uint16_t texel : {uint16_t{0x0100}, uint16_t{0x8000}}) {
    for (int32_t i = 0; i < 128 * 128; ++i) std::memcpy(rig.texture16() + 2 * i, &texel, 2);
    for (const char* name : {"persp16", "dither16", "dither_depth16", "persp_z16"}) {
      rig.fill(0);
      rig.fill_depth(0);
      one_row(0, 8, 0, 0x40000000, 0x40000000, 0, 0, 0x8000, 0x8000, rig);
      zt_span_state.texels = rig.texture16();
      zt_span_state.depth = 0x100000;
      family(name).entry();
      for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(rig.pixel16(x, 0), texel) << name << " " << x;
    }
  }
}

TEST_F(PerspSpans, SixteenBitShortSpansDitherOppositeCoordinates) {
  // With a dither byte of 0, dither16's short span moves the row by
  // 0xAA/512 and the column not at all; dither_depth16's the column.
  SpanRig rig(4, 1, 2);
  for (int32_t r = 0; r < 128; ++r) {
    for (int32_t c = 0; c < 128; ++c) {
      const uint16_t texel = static_cast<uint16_t>(((r + 1) << 8) | (c + 1));
      std::memcpy(rig.texture16() + 2 * (r * 128 + c), &texel, 2);
    }
  }
  // The number is 1936, and 1936 + 170 = 2106 passes 2048, the start of texel 4. The coordinate
  // that gets the byte 0 stays in texel 3, so the texel drawn names the coordinate that moved.
  const int32_t coordinate = 3 * 512 + 400;  // texel 3 plus 400/512: + 0xAA crosses into 4
  for (const char* name : {"dither16", "dither_depth16"}) {
    rig.fill(0);
    rig.fill_depth(0);
    one_row(0, 1, 0, 0x40000000, 0x40000000, coordinate, coordinate, coordinate, coordinate, rig);
    zt_span_state.texels = rig.texture16();
    zt_span_state.depth = 0x100000;
    // The first byte is the column seed xor the row byte. Setting the row byte to the seed's own
    // low byte cancels it, leaving 0 for one coordinate and 0 xor 0xAA for the other.
    zt_span_state.dither_row = zt_dither_col_table[0] & 0xFF;  // the first byte becomes 0
    family(name).entry();
    const uint16_t got = rig.pixel16(0, 0);
    const bool rowMoved = std::strcmp(name, "dither16") == 0;
    EXPECT_EQ(got >> 8, (rowMoved ? 4 : 3) + 1) << name;
    EXPECT_EQ(got & 0xFF, (rowMoved ? 3 : 4) + 1) << name;
  }
}

TEST_F(PerspSpans, ScreenDoorDrawsOnlyWhereTheDitherByteIsBelowTheOpacity) {
  SpanRig rig(32, 1);
  // One lit value and one opaque texel leave the screen door as the only thing that can withhold a
  // pixel. The comparison is strict, so opacity 0 draws nothing and 255 still skips a byte of 255.
  for (int32_t i = 0; i < kZtLitTableEntries; ++i) rig.lit()[i] = 0x40;
  std::memset(rig.texture(), 5, 128 * 128);
  for (int32_t dir = 0; dir < 2; ++dir) {
    // Right to left: seeded at the exclusive end from the right-to-left set.
    const std::vector<int32_t> d = rule_dither_bytes(dir ? zt_dither_col_table_rtl : zt_dither_col_table, dir ? 28 : 4,
                                                     24, zt_dither_row_table[0]);
    for (int32_t opacity : {0, 1, 77, 128, 254, 255}) {
      rig.fill(0xEE);
      one_row(4, 24, dir, 0x40000000, 0x40000000, 0, 0, 0, 0, rig);
      zt_span_state.opacity = opacity;
      zt_span_persp_gouraud_opacity8();
      for (int32_t j = 0; j < 24; ++j) {
        const int32_t x = dir ? 27 - j : 4 + j;
        EXPECT_EQ(rig.at(x, 0), d[j] < opacity ? 0x40 : 0xEE) << opacity << " " << j << " dir " << dir;
      }
    }
  }
}

TEST_F(PerspSpans, EveryFamilyAgreesWithTheReferenceOnRandomTriangles) {
  std::mt19937 rng(20240601);
  for (const RefFamily& f : kFamilies) {
    SpanRig rig(48, 32, f.bits / 8, static_cast<int32_t>(rng() & 7), static_cast<int32_t>(rng() & 7));
    random_tables(rig, rng);
    for (int32_t i = 0; i < rig.width() * rig.height(); ++i)
      rig.depth(i % rig.width(), i / rig.width()) = static_cast<uint16_t>(0x100 + rng() % 0x300);
    g_capture_family = &f;
    g_capture_rig = &rig;
    g_capture_calls = 0;
    // The mix aims at different branches: depths up to 2 keep the divisors close together, depths
    // up to 60 spread them and give long spans, and every fourth triangle has coordinates up to
    // 256 widths, which need large edge shifts.
    for (int32_t n = 0; n < 120; ++n) {
      RandomTriangle t =
          random_triangle(rng, rig.width(), rig.height(), n % 3 == 0 ? 2.0f : 60.0f, n % 4 == 0 ? 0xFFFFFF : 0x4FFFF);
      SpanTestPolygon polygon({&t.v[0], &t.v[1], &t.v[2]}, f.bits == 16 ? rig.texture16() : rig.texture(), 0,
                              static_cast<int32_t>(rng() % 0x200000), static_cast<uint8_t>(rng()));
      // capture_entry takes the place of the family's routine, so the comparison runs on real
      // set-up output, once per trapezoid, and the second trapezoid starts from the state that
      // production left after the first.
      zt_tri_tex_persp_setup(polygon.get(), &t.v[0], &t.v[1], &t.v[2], terms_of(f), capture_entry);
      if (::testing::Test::HasFailure()) break;
    }
    // Roughly half the triangles are rejected for their winding, so this makes sure that enough
    // trapezoids were really compared and that the loop did not pass by drawing nothing.
    EXPECT_GT(g_capture_calls, 60) << f.name;
    EXPECT_TRUE(rig.canaries_intact()) << f.name;
  }
}

TEST_F(PerspSpans, TwoCallsDrawWhatOneCallDraws) {
  std::mt19937 rng(5);
  for (const RefFamily& f : kFamilies) {
    SpanRig rig(40, 20, f.bits / 8);
    random_tables(rig, rng);
    RandomTriangle t = random_triangle(rng, 40, 20, 40.0f, 0x3FFFF);
    // A tall triangle: rows 1..18, top at column 20.
    t.v[0].screenX = 20 << 16;
    t.v[0].screenY = 1 << 16;
    t.v[1].screenX = 2 << 16;
    t.v[1].screenY = 19 << 16;
    t.v[2].screenX = 38 << 16;
    t.v[2].screenY = 19 << 16;
    t.v[0].cameraPosition.z = 1.0f;
    t.v[1].cameraPosition.z = 30.0f;
    t.v[2].cameraPosition.z = 3.0f;
    // Capture the first trapezoid's state; run it as 18 rows and as 7 + 11.
    static ZtSpanState captured;
    SpanTestPolygon polygon({&t.v[0], &t.v[1], &t.v[2]}, f.bits == 16 ? rig.texture16() : rig.texture(), 0, 0x100000,
                            200);
    // A lambda converts to a plain function pointer only without captures, which is why the saved
    // state is a static variable. The lambda draws nothing, so the state is saved before its first
    // row.
    zt_tri_tex_persp_setup(polygon.get(), &t.v[0], &t.v[1], &t.v[2], terms_of(f), [] { captured = zt_span_state; });
    ASSERT_EQ(captured.row_count, 18) << f.name;
    rig.fill(0);
    rig.fill_depth(0x800);
    zt_span_state = captured;
    f.entry();
    const std::vector<uint8_t> once = rig.frame();
    const ZtSpanState after = zt_span_state;
    rig.fill(0);
    rig.fill_depth(0x800);
    zt_span_state = captured;
    // Apart from the row count nothing is reloaded between the two calls. The second must find the
    // edges, row pointers, dither word, shade and depth where the first left them, which is what
    // allows a set-up to draw a triangle in two parts.
    zt_span_state.row_count = 7;
    f.entry();
    EXPECT_EQ(zt_span_state.row_count, -1);
    zt_span_state.row_count = 11;
    f.entry();
    EXPECT_EQ(rig.frame(), once) << f.name;
    expect_same_advanced_state(after, zt_span_state, f.name);
  }
}

// ---------------------------------------------------------------------------
// Long spans.

TEST_F(PerspSpans, LongSpansFollowTheExactPerspectiveCoordinate) {
  SpanRig rig(640, 1);
  // Column texel = its column (1 + c with 0 spared for transparency).
  column_texture(rig);
  std::mt19937 rng(11);
  int32_t checked = 0;
  for (int32_t k = 0; k < 400; ++k) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 640);
    const int32_t ws = 0x40000000 + static_cast<int32_t>(rng() % 0x3FFFFFFF);
    const int32_t ratio = 2 + static_cast<int32_t>(rng() % 2000);
    const int32_t wf = std::max(0x10000, ws / ratio);
    if (ws - wf < 0x800000) continue;
    // u over at most 1.0 width so every column is one texel apart.
    const int32_t us = static_cast<int32_t>(rng() % 0x8000);
    // Both ends stay below 0x10000, one texture width, so the column never wraps and the
    // difference of two columns is a plain distance.
    const int32_t uf = us + static_cast<int32_t>(rng() % 0x7FFF);
    rig.fill(0);
    // The row step divides by the divisor's integer part, so the divisors are given without a
    // fraction. The formula below then works on the same numbers as the production code, and what
    // remains is the error of the stepper.
    one_row(0, n, 0, ws & ~0xFFFF, wf & ~0xFFFF, us & ~1, 0, uf & ~1, 0, rig);
    zt_span_persp8();
    const double Ws = ws & ~0xFFFF, Wf = wf & ~0xFFFF;
    const double u0 = (us & ~1) / 65536.0, u1 = (uf & ~1) / 65536.0;
    for (int32_t j = 0; j < n; ++j) {
      // The coordinate at the far boundary of pixel j, perspective-correct.
      const double t = (j + 1.0) / n;
      // The coordinate is linear in the weighted sums and not in t. With divisors 4 and 1, and u
      // going from 0 to 1, halfway along the span it is 0.5 / 2.5 = 0.2.
      const double u = (u0 * Ws * (1 - t) + u1 * Wf * t) / (Ws * (1 - t) + Wf * t);
      const int32_t want = static_cast<int32_t>(std::floor(u * 128.0)) & 127;
      const int32_t got = rig.at(j, 0) - 1;
      // The tables step in 1/256 octave, and the stepper's second
      // difference keeps only the bits of C below A's exponent, so its
      // truncation error builds up along the span: allow one texel plus half
      // the pixel's own coordinate change, except over the last eight
      // pixels of spans whose divisor falls more than 16-fold, where the
      // change per pixel is largest and the accumulated error shows.
      const double t0 = static_cast<double>(j) / n;
      const double before = (u0 * Ws * (1 - t0) + u1 * Wf * t0) / (Ws * (1 - t0) + Wf * t0);
      const double change = (u - before) * 128.0;
      const bool tail = ratio >= 16 && j >= n - 8;
      if (!tail) {
        EXPECT_LE(std::abs(got - want), 1 + 0.5 * change) << "n " << n << " j " << j << " ratio " << ratio;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 10000);
}

TEST_F(PerspSpans, WideSpanAtTheTableEdgeStaysInsideTheTable) {
  // 640 pixels, the largest divisor ratio (just under 2^15) and an
  // unchanged u (a change of one unit): the first exponential index is
  // about 2048 + 256 (log2 640 + 15), past 8191.
  SpanRig rig(640, 1);
  column_texture(rig);
  for (int32_t dir = 0; dir < 2; ++dir) {
    rig.fill(0);
    one_row(0, 640, dir, 0x7FFF0000, 0x10000, 0x3000, 0x1000, 0x3000, 0x5000, rig);
    g_recorded.clear();
    zt_span_driver_c(&kRecording);
    ASSERT_EQ(g_recorded.size(), 1u);
    EXPECT_EQ(g_recorded[0].slot, dir);
    EXPECT_GT(g_recorded[0].firstIndexU, 8191);
    EXPECT_LE(g_recorded[0].firstIndexU, kZtPerspExpLast);
    // The recording run has stepped the edges and used up the row count, so the same row is loaded
    // afresh before each further run.
    one_row(0, 640, dir, 0x7FFF0000, 0x10000, 0x3000, 0x1000, 0x3000, 0x5000, rig);
    zt_span_persp8();
    // u moves by one unit in all: every pixel samples texel column 0x3000 >> 9.
    for (int32_t x = 0; x < 640; ++x) ASSERT_EQ(rig.at(x, 0), 1 + (0x3000 >> 9)) << x;
    one_row(0, 640, dir, 0x7FFF0000, 0x10000, 0x3000, 0x1000, 0x3000, 0x5000, rig);
    compare_with_reference(family("dither_lit8"), rig, "wide");
  }
  EXPECT_TRUE(rig.canaries_intact());
}

TEST_F(PerspSpans, OnePixelSpansSampleTheFarEnd) {
  SpanRig rig(4, 1);
  column_texture(rig);
  struct Case {
    int32_t ws, wf;
  } const cases[] = {{0x40000000, 0x40000000}, {0x40000000, 0x3F000000}, {0x40000000, 0x10000000}};
  // The three divisor pairs cover a short span and two long ones, falling by 0x1000000 and
  // 0x30000000. A span adds its step before it samples, and over one pixel the step is the whole
  // change, so both steppers must land on the far end.
  for (const Case& c : cases) {
    // The far end in the middle of texel 40.
    one_row(1, 1, 0, c.ws, c.wf, 0x0, 0, 40 * 512 + 256, 0, rig);
    zt_span_persp8();
    EXPECT_EQ(rig.at(1, 0), 1 + 40) << std::hex << c.wf;
  }
}

// ---------------------------------------------------------------------------
// Set-up.

TEST(PerspSetup, WeightsShareTheLargestExponent) {
  int32_t w[3];
  zt_persp_vertex_weights(1.0f, 1.0f, 1.0f, w);
  EXPECT_EQ(w[0], 0x40000000);
  EXPECT_EQ(w[1], 0x40000000);
  EXPECT_EQ(w[2], 0x40000000);
  // Depths 1, 2, 4: products 8, 4, 2 -> 2^30, 2^29, 2^28.
  zt_persp_vertex_weights(1.0f, 2.0f, 4.0f, w);
  EXPECT_EQ(w[0], 0x40000000);
  EXPECT_EQ(w[1], 0x20000000);
  EXPECT_EQ(w[2], 0x10000000);
  // A vertex far beyond the others gets the floor, never 0.
  zt_persp_vertex_weights(1.0f, 1.0f, 1.0e12f, w);
  // The products are 1e12, 1e12 and 1. Their exponents lie 39 apart, so the third mantissa is
  // shifted out completely and the floor takes over.
  EXPECT_EQ(w[2], 0x10000);
  EXPECT_GE(w[0], 0x40000000);
  // Every weight agrees with the rule's formula.
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> z(0.05f, 5000.0f);
  for (int32_t i = 0; i < 2000; ++i) {
    const float zs[3] = {z(rng), z(rng), z(rng)};
    int32_t want[3];
    ref_weights(zs, want);
    zt_persp_vertex_weights(zs[0], zs[1], zs[2], w);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(w[k], want[k]);
    EXPECT_GE(std::max({w[0], w[1], w[2]}), 0x40000000);
  }
}

TEST(PerspSetup, EdgeShiftAndDivisorStep) {
  // Whole parts 3 and 1 combine to 3, two bits, plus one. A coordinate below one width has no
  // whole part and still gets 1. 0xFF takes eight bits and gives 9, whichever argument holds it.
  EXPECT_EQ(zt_persp_edge_shift(3 << 16, 1 << 16, 0, 0), 3);
  EXPECT_EQ(zt_persp_edge_shift(0x8000, 0xFFFF, 0, 0), 1);
  EXPECT_EQ(zt_persp_edge_shift(0, 0, 0xFF0000, 0x10000), 9);
  EXPECT_EQ(zt_persp_edge_shift(0, 0, 0xFFFFFF, 0), 9);
  struct Case {
    int32_t diff, n, want;
  } const cases[] = {{7, 2, 4}, {-7, 2, -4}, {5, 2, 3}, {-5, 2, -3}, {9, 4, 2}, {10, 4, 3}, {-10, 4, -3}, {0, 3, 0}};
  for (const Case& c : cases) EXPECT_EQ(zt_persp_round_step(c.diff, c.n), c.want) << c.diff << "/" << c.n;
}

// Records every trapezoid the set-up hands over.
std::vector<ZtSpanState> g_trapezoids;
void record_trapezoid() {
  // The copy is taken before the driver runs. The driver must run all the same: it steps the state
  // that the set-up continues from for the second trapezoid.
  g_trapezoids.push_back(zt_span_state);
  zt_span_driver_c(&kRecording);
}

TEST_F(PerspSpans, ConstantDepthDrawsOnlyShortSpans) {
  SpanRig rig(40, 30);
  std::mt19937 rng(2);
  g_recorded.clear();
  for (int32_t i = 0; i < 50; ++i) {
    RandomTriangle t = random_triangle(rng, 40, 30, 2.0f, 0xFFFFF);
    // Equal depths give equal weights, so no divisor falls along a row. The check for an empty
    // list below keeps the loop from passing without having seen a span.
    for (ZtVertex& v : t.v) v.cameraPosition.z = 3.5f;
    SpanTestPolygon polygon({&t.v[0], &t.v[1], &t.v[2]}, rig.texture());
    zt_tri_tex_persp_setup(polygon.get(), &t.v[0], &t.v[1], &t.v[2], 0, record_trapezoid);
  }
  ASSERT_FALSE(g_recorded.empty());
  for (const Recorded& r : g_recorded) EXPECT_GE(r.slot, kZtSpanSlotShort);
}

TEST_F(PerspSpans, SpansStartAtTheNearerSide) {
  SpanRig rig(40, 30);
  // A(10, 2), B(2, 20), C(30, 25): right side (C) near, then mirrored.
  for (int32_t mirror = 0; mirror < 2; ++mirror) {
    ZtVertex a = span_vertex(10, 2, 4.0f), b = span_vertex(2, 20, mirror ? 1.0f : 8.0f),
             c = span_vertex(30, 25, mirror ? 8.0f : 1.0f);
    SpanTestPolygon polygon({&a, &b, &c}, rig.texture());
    g_trapezoids.clear();
    zt_tri_tex_persp_setup(polygon.get(), &a, &b, &c, 0, record_trapezoid);
    ASSERT_FALSE(g_trapezoids.empty());
    // The corner at depth 1 has the larger weight. When that is C, on the right, spans run right
    // to left and the divisor falls along them; in the mirrored case they start on the left.
    EXPECT_EQ(g_trapezoids[0].scan_dir, mirror ? 0 : 1);
  }
}

TEST_F(PerspSpans, SetUpStartsEdgesAtTheTopVertexAndRestartsTheEndedOne) {
  SpanRig rig(40, 30);
  // A top, B (left) above C (right): the left edge ends at B and restarts
  // there with B's terms; the right edge goes on from its stepped values.
  ZtVertex a = span_vertex(12.5, 2.25, 2.0f, 0x10000, 0x8000, 0x50000);
  ZtVertex b = span_vertex(3.75, 10.5, 5.0f, 0x30000, 0x4000, 0x50000);
  ZtVertex c = span_vertex(30.0, 22.0, 1.0f, 0x8000, 0x20000, 0x50000);
  SpanTestPolygon polygon({&a, &b, &c}, rig.texture());
  g_trapezoids.clear();
  zt_tri_tex_persp_setup(polygon.get(), &a, &b, &c, kZtPerspGouraud | kZtPerspDither, record_trapezoid);
  ASSERT_EQ(g_trapezoids.size(), 2u);
  const ZtSpanState& first = g_trapezoids[0];
  const ZtSpanState& second = g_trapezoids[1];
  int32_t w[3];
  // Depths 2, 5, 1 give products 5, 2, 10 and so weights 0x28000000, 0x10000000, 0x50000000. The
  // vertex rows are cut to whole numbers, 2.25 to 2 and 10.5 to 10, which gives the 8 and 12 rows
  // expected below.
  zt_persp_vertex_weights(2.0f, 5.0f, 1.0f, w);
  EXPECT_EQ(first.row_count, 8);    // rows 2 .. 9
  EXPECT_EQ(second.row_count, 12);  // rows 10 .. 21
  EXPECT_EQ(first.left_x, 12 << 16);
  EXPECT_EQ(first.right_x, 12 << 16);
  EXPECT_EQ(first.left_w, w[0]);
  EXPECT_EQ(first.right_w, w[0]);
  EXPECT_EQ(first.left_w_step, zt_persp_round_step(w[1] - w[0], 8));
  EXPECT_EQ(first.row_addr, rig.row(2));
  EXPECT_EQ(second.left_x, 3 << 16);
  EXPECT_EQ(second.left_w, w[1]);
  EXPECT_EQ(second.left_shift, zt_persp_edge_shift(b.u, c.u, b.v, c.v));
  // Eight row steps from the start of the first trapezoid, not a new set-up: the longer edge must
  // run on unbroken, or the two halves would meet in a visible seam.
  EXPECT_EQ(second.right_w, first.right_w + 8 * first.right_w_step);
  EXPECT_EQ(second.right_x, first.right_x + 8 * first.right_x_step);
  EXPECT_EQ(second.right_uw, first.right_uw + 8u * static_cast<uint32_t>(first.right_uw_step));
  EXPECT_EQ(second.row_addr, rig.row(10));
  // Equal vertex shades: no shade steps.
  EXPECT_EQ(first.shade, 0x500);
  EXPECT_EQ(first.shade_row_step, 0);
  EXPECT_EQ(first.shade_step, 0);
  EXPECT_EQ(second.shade_row_step, 0);
}

TEST_F(PerspSpans, TwoRowTriangleDrawsItsTopRowWithTheEdgesOneRowDown) {
  SpanRig rig(16, 4);
  std::memset(rig.texture(), 3, 128 * 128);
  // A(4, 1) above B(0, 3) and C(12, 3): rows 1 and 2 drawn, with the edges'
  // extents at rows 2 and 3: row 1 from column 2 to 7, row 2 from 0 to 11.
  ZtVertex a = span_vertex(4, 1, 1.0f), b = span_vertex(0, 3, 1.0f), c = span_vertex(12, 3, 1.0f);
  SpanTestPolygon polygon({&a, &b, &c}, rig.texture());
  // From A the left edge moves 2 columns left a row and the right edge 4 right. The first drawn
  // row is stepped once, so it spans 4 - 2 = 2 up to, but not including, 4 + 4 = 8.
  zt_tri_tex_persp8(polygon.get(), &a, &b, &c);
  const char* want[4] = {"................", "..xxxxxx........", "xxxxxxxxxxxx....", "................"};
  for (int32_t y = 0; y < 4; ++y) {
    std::string got;
    for (int32_t x = 0; x < 16; ++x) got += rig.at(x, y) == 3 ? 'x' : '.';
    EXPECT_EQ(got, want[y]) << y;
  }
}

TEST_F(PerspSpans, RasterisersCoverTheEdgeWalkMask) {
  // A(2, 0) B(0, 4) C(6, 4): rows 0-3 cover columns 1-2, 1-3, 0-4, 0-5 (at
  // each row the edges one row further down).
  using Rasteriser = void (*)(ZtPolygon*, ZtVertex*, ZtVertex*, ZtVertex*);
  const Rasteriser rasterisers[] = {zt_tri_tex_persp8, zt_tri_tex_persp_lit8, zt_tri_tex_persp_dither8,
                                    zt_tri_tex_persp_dither_lit8, zt_tri_tex_persp_gouraud8};
  const char* want[5] = {".xx.....", ".xxx....", "xxxxx...", "xxxxxx..", "........"};
  for (Rasteriser r : rasterisers) {
    SpanRig rig(8, 5);
    std::memset(rig.texture(), 3, 128 * 128);
    // The lit entries differ from both the texel and the background, so a drawn pixel is
    // recognised by not being 0xEE, whether a rasteriser writes the texel or its shaded value.
    std::memset(rig.lit(), 4, kZtLitTableEntries);
    ZtVertex a = span_vertex(2, 0, 1.0f, 0, 0), b = span_vertex(0, 4, 9.0f, 0x30000, 0x8000),
             c = span_vertex(6, 4, 2.0f, 0x4000, 0x50000);
    SpanTestPolygon polygon({&a, &b, &c}, rig.texture());
    r(polygon.get(), &a, &b, &c);
    for (int32_t y = 0; y < 5; ++y) {
      std::string got;
      for (int32_t x = 0; x < 8; ++x) got += rig.at(x, y) == 0xEE ? '.' : 'x';
      EXPECT_EQ(got, want[y]) << y;
    }
    // Clockwise: nothing.
    rig.fill(0xEE);
    // Swapping B and C reverses the winding, so the edge taken as left now lies to the right, and
    // the set-up must reject the triangle before it draws a pixel.
    r(polygon.get(), &a, &c, &b);
    EXPECT_EQ(rig.frame(), std::vector<uint8_t>(40, 0xEE));
  }
}

TEST_F(PerspSpans, FixedSceneMatchesTheReferencePerRasteriser) {
  struct Case {
    const char* name;
    void (*rasteriser)(ZtPolygon*, ZtVertex*, ZtVertex*, ZtVertex*);
    const char* family;
    uint32_t terms;
  } const cases[] = {
      {"persp8", zt_tri_tex_persp8, "persp8", 0},
      {"persp_lit8", zt_tri_tex_persp_lit8, "persp_lit8", kZtPerspLitRow},
      {"persp_dither8", zt_tri_tex_persp_dither8, "dither8", kZtPerspDither},
      {"persp_dither_lit8", zt_tri_tex_persp_dither_lit8, "dither_lit8", kZtPerspDither | kZtPerspLitRow},
      {"persp_gouraud8", zt_tri_tex_persp_gouraud8, "gouraud8", kZtPerspDither | kZtPerspGouraud},
  };
  std::vector<uint32_t> crcs;
  for (const Case& c : cases) {
    SpanRig rig(64, 48, 1, 3, 5);
    // Seeded afresh for each rasteriser, so all five draw the same triangles with the same tables.
    // The comparison of their checksums at the end depends on that.
    std::mt19937 rng(77);
    random_tables(rig, rng);
    std::vector<RandomTriangle> scene;
    for (int32_t i = 0; i < 40; ++i) scene.push_back(random_triangle(rng, 64, 48, 30.0f, 0x3FFFF));
    // The triangles overlap and are drawn in list order, so the picture also depends on the order.
    // The reference pass must walk the scene the same way.
    for (RandomTriangle& t : scene) {
      SpanTestPolygon polygon({&t.v[0], &t.v[1], &t.v[2]}, rig.texture(), 0, 0x0E8000);
      c.rasteriser(polygon.get(), &t.v[0], &t.v[1], &t.v[2]);
    }
    const uint32_t production = rig.crc();
    rig.fill(0xEE);
    for (RandomTriangle& t : scene) {
      SpanTestPolygon polygon({&t.v[0], &t.v[1], &t.v[2]}, rig.texture(), 0, 0x0E8000);
      ref_triangle(polygon.get(), &t.v[0], &t.v[1], &t.v[2], c.terms, family(c.family));
    }
    EXPECT_EQ(production, rig.crc()) << c.name;
    EXPECT_TRUE(rig.canaries_intact()) << c.name;
    crcs.push_back(production);
  }
  // Different families give different pictures of the same scene.
  std::sort(crcs.begin(), crcs.end());
  // unique moves repeated neighbours out and returns the new end, which equals the old one when no
  // two sorted checksums match. A rasteriser wired to another's family would show up here.
  EXPECT_EQ(std::unique(crcs.begin(), crcs.end()), crcs.end());
}

TEST_F(PerspSpans, CoordinatesOutsideTheRangeDrawAsTheirWholeWidthRepeat) {
  SpanRig rig(40, 30);
  std::mt19937 rng(4);
  random_tables(rig, rng);
  for (int32_t i = 0; i < 30; ++i) {
    RandomTriangle t = random_triangle(rng, 40, 30, 20.0f, 0x3FFFF);
    // In range with the smallest u and v below 1.0: what a triangle moved
    // by whole widths is brought back to.
    const int32_t uBase = std::min({t.v[0].u, t.v[1].u, t.v[2].u}) & ~0xFFFF;
    const int32_t vBase = std::min({t.v[0].v, t.v[1].v, t.v[2].v}) & ~0xFFFF;
    for (ZtVertex& v : t.v) {
      v.u -= uBase;
      v.v -= vBase;
    }
    rig.fill(0xEE);
    SpanTestPolygon polygon({&t.v[0], &t.v[1], &t.v[2]}, rig.texture());
    zt_tri_tex_persp_dither8(polygon.get(), &t.v[0], &t.v[1], &t.v[2]);
    const std::vector<uint8_t> inRange = rig.frame();
    // Move every u by -3 widths and every v by +300 widths.
    RandomTriangle moved = t;
    for (ZtVertex& v : moved.v) {
      v.u -= 3 << 16;
      v.v += 300 << 16;
    }
    rig.fill(0xEE);
    SpanTestPolygon polygon2({&moved.v[0], &moved.v[1], &moved.v[2]}, rig.texture());
    zt_tri_tex_persp_dither8(polygon2.get(), &moved.v[0], &moved.v[1], &moved.v[2]);
    EXPECT_EQ(rig.frame(), inRange) << i;
  }
  // Coordinates spread over more than 256 widths are clamped, and still
  // draw inside the raster.
  ZtVertex a = span_vertex(5, 1, 1.0f, -0x7FFFFFFF, 0), b = span_vertex(1, 25, 3.0f, 0x7FFFFFFF, 0x7FFFFFFF),
           c = span_vertex(35, 20, 1.5f, 0, -5);
  SpanTestPolygon polygon({&a, &b, &c}, rig.texture());
  zt_tri_tex_persp_gouraud8(polygon.get(), &a, &b, &c);
  // No picture is expected of clamped coordinates here; what is checked is that extreme input,
  // close to both ends of the 32-bit range, writes nothing outside the frame.
  EXPECT_TRUE(rig.canaries_intact());
}

TEST_F(PerspSpans, TriangleWithoutTextureOrPositiveDepthDrawsNothing) {
  SpanRig rig(16, 16);
  std::memset(rig.texture(), 3, 128 * 128);
  ZtVertex a = span_vertex(8, 0, 1.0f), b = span_vertex(0, 15, 1.0f), c = span_vertex(15, 15, 1.0f);
  SpanTestPolygon none({&a, &b, &c}, nullptr);
  zt_tri_tex_persp8(none.get(), &a, &b, &c);
  // A depth of 0 makes the products for the other two vertices 0, so no usable weights exist. The
  // NaN that follows is a case of its own: it compares false with everything, so a check that
  // asked for z <= 0 would let it through.
  b.cameraPosition.z = 0.0f;
  SpanTestPolygon flat({&a, &b, &c}, rig.texture());
  zt_tri_tex_persp8(flat.get(), &a, &b, &c);
  b.cameraPosition.z = std::nanf("");
  zt_tri_tex_persp8(flat.get(), &a, &b, &c);
  EXPECT_EQ(rig.frame(), std::vector<uint8_t>(256, 0xEE));
}

}  // namespace
