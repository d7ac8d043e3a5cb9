// Perspective span families: one scanline driver and the span routines of
// every family, generated from one routine template per span kind and a
// compile-time description of how a family turns a texel into a pixel.

#include "zt/dos/persp_spans.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "zt/core/numeric.h"
#include "zt/dos/colour.h"
#include "zt/dos/span_walk.h"

namespace {

// Where the texel dither goes.
enum class TexDither {
  kNone,      // no texel dither
  kSwap,      // short spans: u + d, v + (d ^ 0xAA); long spans: v + d, u + (d ^ 0xAA)
  kRowFirst,  // both span kinds: v + d, u + (d ^ 0xAA)
};

enum class Output {
  kTexel,   // the texel itself
  kLitRow,  // shade_row[texel]: one row of the lit-texture table
  kShaded,  // lit table (at shade_row) row ((running shade + d) >> 8), column texel
};

enum class DepthTest {
  kNone,
  kNotBelow,  // drawn when the stored entry <= the new depth (ties draw)
  kAbove,     // drawn when the stored entry < the new depth (ties keep)
};

template <TexDither kD, Output kO, DepthTest kZ, int kBitsPerPixel, bool kScreenDoor, bool kRtlSeedLong,
          bool kRtlSeedShort>
struct Family {
  static constexpr TexDither kDither = kD;
  static constexpr Output kOutput = kO;
  static constexpr DepthTest kDepth = kZ;
  static constexpr int kBits = kBitsPerPixel;
  static constexpr bool kDoor = kScreenDoor;
  static constexpr bool kRtlLong = kRtlSeedLong;
  static constexpr bool kRtlShort = kRtlSeedShort;
  static constexpr bool kUsesDither = kD != TexDither::kNone || kO == Output::kShaded || kScreenDoor;
};

using TD = TexDither;
using OU = Output;
using DT = DepthTest;

using FPersp8 = Family<TD::kNone, OU::kTexel, DT::kNone, 8, false, false, false>;
using FPerspLit8 = Family<TD::kNone, OU::kLitRow, DT::kNone, 8, false, false, false>;
using FPersp16 = Family<TD::kNone, OU::kTexel, DT::kNone, 16, false, false, false>;
using FPerspZ16 = Family<TD::kNone, OU::kTexel, DT::kNotBelow, 16, false, false, false>;
using FPerspLitZ8 = Family<TD::kNone, OU::kLitRow, DT::kNotBelow, 8, false, false, false>;
using FPerspZ8 = Family<TD::kNone, OU::kTexel, DT::kNotBelow, 8, false, false, false>;
using FGouraudDepth8 = Family<TD::kNone, OU::kShaded, DT::kNotBelow, 8, false, true, false>;
using FGouraud8 = Family<TD::kNone, OU::kShaded, DT::kNone, 8, false, false, false>;
using FDitherLit8 = Family<TD::kSwap, OU::kLitRow, DT::kNone, 8, false, false, false>;
using FDither8 = Family<TD::kSwap, OU::kTexel, DT::kNone, 8, false, false, false>;
using FDitherLitDepth8 = Family<TD::kRowFirst, OU::kLitRow, DT::kNotBelow, 8, false, false, false>;
using FDitherDepth8 = Family<TD::kRowFirst, OU::kTexel, DT::kNotBelow, 8, false, false, false>;
using FDither16 = Family<TD::kSwap, OU::kTexel, DT::kNone, 16, false, false, false>;
using FDitherDepth16 = Family<TD::kRowFirst, OU::kTexel, DT::kNotBelow, 16, false, false, false>;
using FGouraudOpacity8 = Family<TD::kNone, OU::kShaded, DT::kNone, 8, true, true, true>;
using FGouraudOpacityZ8 = Family<TD::kNone, OU::kShaded, DT::kAbove, 8, true, true, true>;

inline uint32_t load16(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
inline void store16(uint8_t* p, uint32_t w) {
  const uint16_t h = static_cast<uint16_t>(w);
  std::memcpy(p, &h, 2);
}

inline uint8_t* advance(uint8_t* p, int32_t bytes) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(static_cast<intptr_t>(bytes)));
}
inline uint16_t* advance(uint16_t* p, int32_t bytes) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(static_cast<intptr_t>(bytes)));
}

// The coordinate accumulators of a short span: both step linearly.
struct ShortCoordinates {
  uint32_t v, u;
  uint32_t step_v, step_u;
  explicit ShortCoordinates(const ZtSpanState& s)
      : v(s.acc_v), u(s.acc_u), step_v(static_cast<uint32_t>(s.step_v)), step_u(static_cast<uint32_t>(s.step_u)) {}
  [[gnu::always_inline]] void step() {
    v += step_v;
    u += step_u;
  }
};

// The coordinate accumulators of a long span: each increment is read from
// the exponential table at the log of the running denominator, which steps
// by its second-order differences.
template <bool kVFalls, bool kUFalls>
struct LongCoordinates {
  uint32_t v, u;
  uint32_t denom, diff1, diff2;
  const uint32_t* exp_v;
  const uint32_t* exp_u;
  uint32_t log_index;
  // Lowest table position an octave step may move to: every read is at the
  // position plus a log index of 0..511, so it never leaves the table.
  const uint32_t* floor = zt_persp_exp_table + (kZtPerspExpFirst + 256);
  explicit LongCoordinates(const ZtSpanState& s)
      : v(s.acc_v),
        u(s.acc_u),
        denom(s.denom),
        diff1(s.diff1),
        diff2(s.diff2),
        exp_v(s.exp_v),
        exp_u(s.exp_u),
        log_index(static_cast<uint32_t>(s.log_index)) {}
  [[gnu::always_inline]] void step() {
    const uint32_t iv = exp_v[log_index];
    const uint32_t iu = exp_u[log_index];
    v = kVFalls ? v - iv : v + iv;
    u = kUFalls ? u - iu : u + iu;
    denom -= diff1;
    if (!(denom & 0x80000000u)) {
      // The denominator lost an octave: renormalise and read one octave
      // further down the exponential table.
      denom <<= 1;
      diff1 <<= 1;
      diff2 <<= 1;
      if (exp_v >= floor) exp_v -= 256;
      if (exp_u >= floor) exp_u -= 256;
    }
    diff1 -= diff2;
    log_index = ((denom >> 23) & 0x100u) | zt_persp_log_table[denom >> 23];
  }
};

// The texel under the accumulators (coordinate x 65536, the texel in the
// top 7 bits), moved by the dither byte d where the family dithers texels:
// d on one coordinate and d ^ 0xAA on the other, in 1/512 texels.
template <class F, bool kLong>
[[gnu::always_inline]] inline uint32_t texel_index(uint32_t v, uint32_t u, uint32_t d) {
  if constexpr (F::kDither == TexDither::kNone) {
    return zt_texel_index(u >> 25, v >> 25);
  } else {
    constexpr bool kVGetsD = F::kDither == TexDither::kRowFirst || kLong;
    const uint32_t dv = kVGetsD ? d : d ^ 0xAAu;
    const uint32_t du = kVGetsD ? d ^ 0xAAu : d;
    return zt_texel_index((((u >> 16) + du) >> 9) & 127u, (((v >> 16) + dv) >> 9) & 127u);
  }
}

// Texel at `index`: one byte, or a 16-bit word for the 16-bit families.
template <class F>
[[gnu::always_inline]] inline uint32_t texel_at(const uint8_t* texels, uint32_t index) {
  if constexpr (F::kBits == 16) {
    return load16(texels + 2 * index);
  } else {
    return texels[index];
  }
}

// Whether a texel t is drawn: not transparent, its dither byte d below the
// opacity (screen door), and its depth key not below (or above) the stored
// entry (depth test).
template <class F>
[[gnu::always_inline]] inline bool passes(uint32_t t, uint32_t d, uint32_t opacity, uint32_t stored, uint32_t key) {
  bool draw = t != 0;
  if constexpr (F::kDoor) draw = draw && d < opacity;
  if constexpr (F::kDepth == DepthTest::kNotBelow) draw = draw && stored <= key;
  if constexpr (F::kDepth == DepthTest::kAbove) draw = draw && stored < key;
  return draw;
}

// The pixel of texel t at running shade `shade` (8.8) and dither byte d.
template <class F>
[[gnu::always_inline]] inline uint32_t texel_colour(uint32_t t, const uint8_t* shades, uint32_t shade, uint32_t d) {
  if constexpr (F::kOutput == Output::kLitRow) {
    return shades[t];
  } else if constexpr (F::kOutput == Output::kShaded) {
    // Clamped into the table's 32 rows: rounding of the shade steps can
    // carry the running shade a little past either end.
    int32_t level = static_cast<int32_t>(shade + d);
    level = level < 0 ? 0 : (level > 0x1FFF ? 0x1FFF : level);
    return shades[(static_cast<uint32_t>(level) & 0x1F00u) + t];
  } else {
    return t;
  }
}

template <class F>
[[gnu::always_inline]] inline void store_pixel(uint8_t* row, int32_t x, uint32_t colour) {
  if constexpr (F::kBits == 16) {
    store16(row + 2 * x, colour);
  } else {
    row[x] = static_cast<uint8_t>(colour);
  }
}

// One span: n = -span_count pixels of the current row, from the start end.
// Pixel j of the walk samples the coordinates after j + 1 steps and the
// shade and depth after j steps.
template <class F, int kSlot>
void span_routine() {
  ZtSpanState* const s = &zt_span_state;
  constexpr bool kLong = kSlot < kZtSpanSlotShort;
  constexpr int kDir = kLong ? (kSlot & 1) : (kSlot - kZtSpanSlotShort);
  constexpr bool kDepth = F::kDepth != DepthTest::kNone;
  constexpr int32_t kStep = kDir ? -1 : 1;
  using Coordinates = std::conditional_t<kLong, LongCoordinates<(kSlot & 2) != 0, (kSlot & 4) != 0>, ShortCoordinates>;

  const int32_t n = -s->span_count;
  const int32_t x0 = s->left_x >> 16;
  const int32_t x1 = s->right_x >> 16;
  int32_t x = kDir ? x1 - 1 : x0;
  uint8_t* const row = s->row_addr;
  uint16_t* const depths = s->depth_row_addr;
  const uint8_t* const texels = s->texels;
  const uint8_t* const shades = s->shade_row;
  const uint32_t opacity = static_cast<uint32_t>(s->opacity);
  uint32_t shade = static_cast<uint32_t>(s->run_shade);
  const uint32_t shade_step = static_cast<uint32_t>(s->shade_step);
  uint32_t z = s->run_depth;
  const uint32_t z_step = static_cast<uint32_t>(s->depth_step);
  Coordinates coordinates(*s);
  // Dither word of the start pixel: the column word at the start end (the
  // exclusive right end for right-to-left spans) xor the row word.
  uint32_t word = 0;
  if constexpr (F::kUsesDither) {
    constexpr bool kRtlSet = kDir == 1 && (kLong ? F::kRtlLong : F::kRtlShort);
    const uint32_t* seeds = kRtlSet ? s->dither_col_rtl : s->dither_col;
    word = seeds[(kDir ? x1 : x0) & 7] ^ (s->dither_row & 0xFFu);
  }

  for (int32_t j = 0; j < n; ++j, x += kStep) {
    const uint32_t d = word & 0xFFu;
    // Next texture position; the texel there.
    coordinates.step();
    const uint32_t t = texel_at<F>(texels, texel_index<F, kLong>(coordinates.v, coordinates.u, d));
    // Depth key of the pixel.
    if constexpr (kDepth) z += z_step;
    const uint32_t key = z >> 16;
    // Drawn when it passes: the pixel, and the key into the depth buffer.
    if (passes<F>(t, d, opacity, kDepth ? depths[x] : 0u, key)) {
      if constexpr (kDepth) depths[x] = static_cast<uint16_t>(key);
      store_pixel<F>(row, x, texel_colour<F>(t, shades, shade, d));
    }
    // Next dither word and shade.
    if constexpr (F::kUsesDither) word ^= word >> 6;
    if constexpr (F::kOutput == Output::kShaded) shade += shade_step;
  }
}

template <class F>
constexpr ZtSpanFamily make_family() {
  return ZtSpanFamily{{&span_routine<F, 0>, &span_routine<F, 1>, &span_routine<F, 2>, &span_routine<F, 3>,
                       &span_routine<F, 4>, &span_routine<F, 5>, &span_routine<F, 6>, &span_routine<F, 7>,
                       &span_routine<F, 8>, &span_routine<F, 9>}};
}

// Texture coordinate at an edge: the 16-bit quotient of the weighted
// coordinate by the divisor's integer part, shifted back by the edge shift.
inline int32_t edge_coordinate(uint32_t numerator, uint32_t q, int32_t shift) {
  return static_cast<int32_t>(((numerator / q) & 0xFFFFu) << (static_cast<uint32_t>(shift) & 31u));
}

inline uint32_t edge_divisor(int32_t w) {
  const uint32_t q = static_cast<uint32_t>(w) >> 16;
  return q ? q : 1u;
}

// Linear step of a short span in accumulator units per pixel.
inline int32_t short_step(int32_t start, int32_t far, int32_t n) {
  const int32_t scaled = static_cast<int32_t>((static_cast<uint32_t>(far) - static_cast<uint32_t>(start)) << 8);
  return static_cast<int32_t>(static_cast<uint32_t>(scaled / n) << 8);
}

struct FloatParts {
  int32_t exponent;   // biased
  uint32_t mantissa;  // the 23 stored bits
};

inline FloatParts parts(float f) {
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  return {static_cast<int32_t>((bits >> 23) & 0xFFu), bits & 0x7FFFFFu};
}

// The mantissa with its leading one at bit 31, moved down by `shift`
// octaves (0 past 31). A negative shift only occurs for a one-pixel span
// whose stepper state is never read after its pixel; it is left unshifted.
inline uint32_t normalised(FloatParts p, int32_t shift) {
  const uint32_t m = (p.mantissa << 8) | 0x80000000u;
  if (shift > 31) return 0;
  if (shift < 0) return m;
  return m >> shift;
}

// 8.8 base-2 logarithm of a positive float.
inline int32_t log8_8(FloatParts p) { return (p.exponent - 127) * 256 + zt_persp_log_table[256 + (p.mantissa >> 15)]; }

// Long-span set-up; returns the routine slot, or -1 when the span must be
// drawn short (divisors outside what the tables can serve).
int32_t long_setup(ZtSpanState* s, int32_t n, int32_t ws, int32_t wf, int32_t us, int32_t uf, int32_t vs,
                   int32_t vf) {
  if (wf <= 0 || ws <= wf) return -1;
  using I128 = __int128;
  using U128 = unsigned __int128;
  const I128 dw = static_cast<I128>(ws) - wf;
  const I128 start = static_cast<I128>(ws) * n;  // n x the start divisor
  const I128 a = start * start - dw * start;     // D(0) = W(0) W(1)
  const I128 b = 2 * dw * (start - dw);          // |first difference|
  const I128 c = 2 * dw * dw;                    // second difference
  const U128 p = static_cast<U128>(static_cast<I128>(wf) * ws * n);
  const FloatParts pa = parts(zt_span_float_from_u128(static_cast<U128>(a)));
  const FloatParts pb = parts(zt_span_float_from_u128(static_cast<U128>(b)));
  const FloatParts pc = parts(zt_span_float_from_u128(static_cast<U128>(c)));

  int32_t slot = s->scan_dir ? 1 : 0;
  int32_t offset[2];  // v, u
  const int32_t starts[2] = {vs, us};
  const int32_t fars[2] = {vf, uf};
  for (int k = 0; k < 2; ++k) {
    const int32_t delta = static_cast<int32_t>(static_cast<uint32_t>(fars[k]) - static_cast<uint32_t>(starts[k]));
    uint64_t magnitude;
    if (delta < 0) {
      slot |= k == 0 ? 2 : 4;
      magnitude = static_cast<uint64_t>(-static_cast<int64_t>(delta));
    } else {
      magnitude = delta == 0 ? 1u : static_cast<uint64_t>(delta);
    }
    const FloatParts px = parts(zt_span_float_from_u128(p * magnitude));
    offset[k] = 2048 - log8_8(px) + (pa.exponent - 127 - 1) * 256;
    // Reads stay at the position plus 0..511 and the position only moves
    // down, by the octave steps, which stop at the table's first entry.
    if (offset[k] < kZtPerspExpFirst || offset[k] + 511 > kZtPerspExpLast) return -1;
  }

  const uint32_t md = normalised(pa, 0);
  s->denom = md;
  s->diff1 = normalised(pb, pa.exponent - pb.exponent);
  s->diff2 = normalised(pc, pa.exponent - pc.exponent);
  s->exp_v = zt_persp_exp_table + offset[0];
  s->exp_u = zt_persp_exp_table + offset[1];
  s->log_index = static_cast<int32_t>(256u + zt_persp_log_table[md >> 23]);
  s->acc_v = static_cast<uint32_t>(vs) << 16;
  s->acc_u = static_cast<uint32_t>(us) << 16;
  s->span_count = -n;
  return slot;
}

// The row procedure. kDoorRule selects the long-span rule of the
// screen-door families (start divisor not below the far one, the two
// differing in bits 22 and up) instead of the fall threshold.
template <bool kDoorRule>
void span_driver(const ZtSpanFamily* family) {
  ZtSpanState* const s = &zt_span_state;
  s->family = family;
  const bool tables = zt_persp_exp_table != nullptr;
  int32_t rows = s->row_count;
  if (rows <= 0) {
    s->row_count = rows > INT32_MIN ? rows - 1 : rows;
    return;
  }
  for (; rows > 0; --rows) {
    s->row_count = rows - 1;
    s->shade = zt_wrap_add(s->shade, s->shade_row_step);
    s->run_shade = s->shade;
    s->depth += static_cast<uint32_t>(s->depth_row_step);
    s->run_depth = s->depth - static_cast<uint32_t>(s->depth_step);

    s->right_w = zt_wrap_add(s->right_w, s->right_w_step);
    const uint32_t qr = edge_divisor(s->right_w);
    s->right_uw += static_cast<uint32_t>(s->right_uw_step);
    s->right_vw += static_cast<uint32_t>(s->right_vw_step);
    s->right_u = edge_coordinate(s->right_uw, qr, s->right_shift);
    s->right_v = edge_coordinate(s->right_vw, qr, s->right_shift);

    s->left_w = zt_wrap_add(s->left_w, s->left_w_step);
    const uint32_t ql = edge_divisor(s->left_w);
    s->left_uw += static_cast<uint32_t>(s->left_uw_step);
    s->left_vw += static_cast<uint32_t>(s->left_vw_step);
    s->left_u = edge_coordinate(s->left_uw, ql, s->left_shift);
    s->left_v = edge_coordinate(s->left_vw, ql, s->left_shift);

    s->right_x = zt_wrap_add(s->right_x, s->right_x_step);
    s->left_x = zt_wrap_add(s->left_x, s->left_x_step);
    const int32_t n = (s->right_x >> 16) - (s->left_x >> 16);
    if (n > 0) {
      int32_t ws = s->left_w;
      int32_t wf = s->right_w;
      if (s->scan_dir) {
        std::swap(s->left_u, s->right_u);
        std::swap(s->left_v, s->right_v);
        std::swap(ws, wf);
      }
      const int32_t us = s->left_u, vs = s->left_v, uf = s->right_u, vf = s->right_v;
      bool is_long;
      if constexpr (kDoorRule) {
        is_long = ws >= wf && ((static_cast<uint32_t>(ws) ^ static_cast<uint32_t>(wf)) >> 22) != 0;
      } else {
        is_long = static_cast<int32_t>(static_cast<uint32_t>(ws) - static_cast<uint32_t>(wf)) >= kZtSpanLongThreshold;
      }
      int32_t slot = -1;
      if (is_long && tables) slot = long_setup(s, n, ws, wf, us, uf, vs, vf);
      if (slot < 0) {
        s->step_v = short_step(vs, vf, n);
        s->step_u = short_step(us, uf, n);
        s->acc_v = static_cast<uint32_t>(vs) << 16;
        s->acc_u = static_cast<uint32_t>(us) << 16;
        s->span_count = -n;
        slot = kZtSpanSlotShort + (s->scan_dir ? 1 : 0);
      }
      family->routine[slot]();
    }

    s->dither_row ^= s->dither_row >> 6;
    s->depth_row_addr = advance(s->depth_row_addr, s->depth_row_stride);
    s->row_addr = advance(s->row_addr, s->row_stride);
  }
  s->row_count = -1;
}

}  // namespace

float zt_span_float_from_u128(unsigned __int128 x) {
  const uint64_t hi = static_cast<uint64_t>(x >> 64);
  const uint64_t lo = static_cast<uint64_t>(x);
  // Below 2^64 the machine's conversion rounds the same way (to nearest,
  // ties to even) and is much cheaper.
  if (hi == 0) return static_cast<float>(lo);
  const int32_t top = hi ? 127 - std::countl_zero(hi) : 63 - std::countl_zero(lo);
  uint32_t mantissa;
  int32_t exponent = top;
  if (top <= 23) {
    mantissa = static_cast<uint32_t>(lo) << (23 - top);
  } else {
    const int32_t drop = top - 23;
    mantissa = static_cast<uint32_t>(x >> drop);
    const unsigned __int128 rest = x & ((static_cast<unsigned __int128>(1) << drop) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
    if (rest > half || (rest == half && (mantissa & 1u))) {
      ++mantissa;
      if (mantissa == (1u << 24)) {
        mantissa >>= 1;
        ++exponent;
      }
    }
  }
  const uint32_t bits = (static_cast<uint32_t>(exponent + 127) << 23) | (mantissa & 0x7FFFFFu);
  return std::bit_cast<float>(bits);
}

const ZtSpanFamily zt_span_family_persp8 = make_family<FPersp8>();
const ZtSpanFamily zt_span_family_persp_lit8 = make_family<FPerspLit8>();
const ZtSpanFamily zt_span_family_persp16 = make_family<FPersp16>();
const ZtSpanFamily zt_span_family_persp_z16 = make_family<FPerspZ16>();
const ZtSpanFamily zt_span_family_persp_lit_z8 = make_family<FPerspLitZ8>();
const ZtSpanFamily zt_span_family_persp_z8 = make_family<FPerspZ8>();
const ZtSpanFamily zt_span_family_gouraud_opacity8 = make_family<FGouraudOpacity8>();
const ZtSpanFamily zt_span_family_gouraud_opacity_z8 = make_family<FGouraudOpacityZ8>();
const ZtSpanFamily zt_spans_families[8] = {
    make_family<FGouraudDepth8>(),   make_family<FGouraud8>(),     make_family<FDitherLit8>(),
    make_family<FDither8>(),         make_family<FDitherLitDepth8>(), make_family<FDitherDepth8>(),
    make_family<FDither16>(),        make_family<FDitherDepth16>(),
};

void zt_span_driver_c(const ZtSpanFamily* family) { span_driver<false>(family); }
void zt_span_driver_a(const ZtSpanFamily* family) { span_driver<false>(family); }
void zt_span_driver_b(const ZtSpanFamily* family) { span_driver<false>(family); }

void zt_span_persp8() { span_driver<false>(&zt_span_family_persp8); }
void zt_span_persp_lit8() { span_driver<false>(&zt_span_family_persp_lit8); }
void zt_span_persp16() { span_driver<false>(&zt_span_family_persp16); }
void zt_span_persp_z16() { span_driver<false>(&zt_span_family_persp_z16); }
void zt_span_persp_lit_z8() { span_driver<false>(&zt_span_family_persp_lit_z8); }
void zt_span_persp_z8() { span_driver<false>(&zt_span_family_persp_z8); }

void zt_spans_persp_gouraud_depth8(ZtSpanSetup*) { span_driver<false>(&zt_spans_families[0]); }
void zt_spans_persp_gouraud8(ZtSpanSetup*) { span_driver<false>(&zt_spans_families[1]); }
void zt_spans_persp_dither_lit8(ZtSpanSetup*) { span_driver<false>(&zt_spans_families[2]); }
void zt_spans_persp_dither8(ZtSpanSetup*) { span_driver<false>(&zt_spans_families[3]); }
void zt_spans_persp_dither_lit_depth8(ZtSpanSetup*) { span_driver<false>(&zt_spans_families[4]); }
void zt_spans_persp_dither_depth8(ZtSpanSetup*) { span_driver<false>(&zt_spans_families[5]); }
void zt_spans_persp_dither16(ZtSpanSetup*) { span_driver<false>(&zt_spans_families[6]); }
void zt_spans_persp_dither_depth16(ZtSpanSetup*) { span_driver<false>(&zt_spans_families[7]); }

void zt_span_persp_dither8() { zt_spans_persp_dither8(&zt_span_state); }
void zt_span_persp_dither_lit8() { zt_spans_persp_dither_lit8(&zt_span_state); }
void zt_span_persp_gouraud8() { zt_spans_persp_gouraud8(&zt_span_state); }

void zt_span_persp_gouraud_opacity8() { span_driver<true>(&zt_span_family_gouraud_opacity8); }
void zt_span_persp_gouraud_opacity_z8() { span_driver<true>(&zt_span_family_gouraud_opacity_z8); }
