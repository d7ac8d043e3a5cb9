// Points, lines, flat, screen-door, Gouraud and affine textured triangles
// into the 8-bit frame buffer, and their depth-tested twins.
//
// Every triangle goes through one edge walk (walk_triangle): vertices to
// whole pixels and rotated so that A is the top vertex (zt_corners_order),
// the winding tests, at most two trapezoids, each handed to a span routine
// that reads zt_span_state. The span routines share one row walk
// (zt_walk_rows): they copy the record's fields into locals, draw their
// rows and store the advanced edges and accumulators back. A twin is its
// plain counterpart generated with the depth test switched on.

#include "zt/dos/raster8.h"

#include <algorithm>
#include <cstring>

#include "zt/core/material.h"
#include "zt/core/numeric.h"
#include "zt/core/polygon.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"
#include "zt/dos/colour.h"
#include "zt/dos/dos_device.h"
#include "zt/dos/renderers.h"
#include "zt/dos/span_state.h"
#include "zt/dos/span_walk.h"
#include "zt/dos/tex_span.h"
#include "zt/dos/textured.h"

namespace {

constexpr int32_t kShadeBrightest = 0x1F0000;  // 31.0: the top level of a row
constexpr int32_t kShadeRange88 = 0x1F00;      // 31.0 in 8.8

// Shifts of signed fixed-point values through uint32: the bits of a
// two's-complement shift without signed overflow.
inline int32_t shl(int32_t value, int32_t bits) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) << bits);
}

inline bool two_sided(const ZtMaterial* material) {
  return (material->modes & kZtMaterialModeDouble) != 0;
}

// Start of a colour's 32-level row in the shade table (row x 32), kept
// inside the table: indices past the grey row are not colours.
inline uint32_t shade_row_start(uint32_t colour) {
  return std::min<uint32_t>(colour & 0xFFE0, static_cast<uint32_t>(kZtGreyRow));
}

// One packed half: a 16.16 texture coordinate (or step) in 7.8 texels,
// 15 bits two's complement.
inline uint32_t tex_half(int32_t c) { return static_cast<uint32_t>(c >> 1) & 0x7FFF; }
inline uint32_t tex_pack(int32_t u, int32_t v) { return tex_half(u) | (tex_half(v) << 16); }

// The interpolation step (zt_interp_step), inlined into the walk.
[[gnu::always_inline]] inline int32_t interp_step(int32_t diff, int32_t n) {
  if (diff == 0 || n <= 0) return 0;
  if (n == 1) return diff;
  if (n == 2) return diff >> 1;
  return diff / n;
}

// The x step of an edge (zt_edge_x_step), inlined into the walk.
[[gnu::always_inline]] inline int32_t edge_x_step(int32_t dx, int32_t dy) {
  if (dy <= 0) return 0;
  if (dy == 1) return shl(dx, 16);
  if (dy == 2) return shl(dx, 15);
  if (dy < 32 && dx > -32 && dx < 32 && zt_slope_table) return zt_slope_table[(dx + 32) * 32 + dy];
  const int64_t magnitude = (dx < 0 ? -static_cast<int64_t>(dx) : dx) * 65536 / dy;
  return static_cast<int32_t>(dx < 0 ? -magnitude : magnitude);
}

// Shade steps are 16-bit values, sign-extended.
inline int32_t shade_step(int32_t diff, int32_t n) {
  return static_cast<int16_t>(interp_step(diff, n));
}

// The edge walk. `terms` says which interpolated values to set up beside
// the edges; `span` runs once per trapezoid with row_count >= 1.
template <typename Span>
[[gnu::always_inline]] inline void walk_triangle(ZtVertex* a, ZtVertex* b, ZtVertex* c,
                                                 const int32_t* shades, uint32_t terms, Span span) {
  uint8_t** const rows = zt_row_table;
  if (!rows) return;
  ZtCorner k[3];
  zt_corners_order(a, b, c, k, [&](ZtCorner& corner) __attribute__((always_inline)) {
    const ZtVertex* vertex = corner.vertex;
    if (terms & kZtWalkTexture) {
      corner.u = vertex->u;
      corner.v = vertex->v;
    }
    if (terms & kZtWalkShade) corner.s = shades[corner.source];
    if (terms & kZtWalkDepth) corner.d = static_cast<int32_t>(vertex->depth);
  });
  const ZtCorner& A = k[0];
  const ZtCorner& B = k[1];
  const ZtCorner& C = k[2];
  const int32_t dAB = B.y - A.y;
  const int32_t dAC = C.y - A.y;
  ZtSpanState& st = zt_span_state;

  // Per-triangle fields, once the triangle is known to have rows (so the row
  // table is read only for a row that is drawn).
  auto begin = [&]() __attribute__((always_inline)) {
    st.row_addr = rows[A.y];
    st.row_stride = zt_row_stride;
    if (terms & kZtWalkDither) {
      st.dither_row = zt_dither_row_pos[A.y & 7];
      st.dither_col = zt_dither_col_pos;
      st.dither_col_rtl = zt_dither_col_pos_rtl;
    }
    if (terms & kZtWalkDepth) {
      st.depth_row_addr = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(st.depth_row_addr) +
                                                      static_cast<intptr_t>(A.y) * st.depth_row_stride);
    }
  };
  // Terms of a start vertex S whose rows run towards T over n rows, and
  // whose pixel values run towards P over w pixels.
  auto terms_flat = [&](const ZtCorner& S, const ZtCorner& T, int32_t n, const ZtCorner& P, int32_t w)
                        __attribute__((always_inline)) {
    if (terms & kZtWalkTexture) {
      st.tex_pos = tex_pack(S.u, S.v);
      st.tex_pos_row_step = tex_pack(interp_step(zt_wrap_sub(T.u, S.u), n),
                                     interp_step(zt_wrap_sub(T.v, S.v), n));
      st.tex_pos_step = tex_pack(interp_step(zt_wrap_sub(P.u, S.u), w),
                                 interp_step(zt_wrap_sub(P.v, S.v), w));
    }
    if (terms & kZtWalkShade) {
      st.shade = S.s;
      st.shade_row_step = shade_step(T.s - S.s, n);
      st.shade_step = shade_step(P.s - S.s, w);
    }
    if (terms & kZtWalkDepth) {
      st.depth = static_cast<uint32_t>(S.d);
      st.depth_row_step = interp_step(zt_wrap_sub(T.d, S.d), n);
      st.depth_step = interp_step(zt_wrap_sub(P.d, S.d), w);
    }
  };

  // Two corners on the top row, L left of R, and both edges running down n
  // rows to V: one trapezoid.
  auto flat_top = [&](const ZtCorner& L, const ZtCorner& R, const ZtCorner& V, int32_t n) __attribute__((always_inline)) {
    begin();
    st.left_x = shl(L.x, 16);
    st.left_x_step = edge_x_step(V.x - L.x, n);
    st.right_x = shl(R.x, 16);
    st.right_x_step = edge_x_step(V.x - R.x, n);
    terms_flat(L, V, n, R, R.x - L.x);
    st.row_count = n;
    span();
  };

  if (dAB == 0) {
    // Flat top: A right of B on the top row.
    if (A.x <= B.x || dAC <= 0) return;
    flat_top(B, A, C, dAC);
    return;
  }
  if (dAC == 0) {
    // A and C on the top row, C to the right.
    if (C.x <= A.x) return;
    flat_top(A, C, B, dAB);
    return;
  }

  // General case: left edge A to B, right edge A to C.
  const int32_t left_step = edge_x_step(B.x - A.x, dAB);
  const int32_t right_step = edge_x_step(C.x - A.x, dAC);
  if (right_step <= left_step) return;
  begin();
  const int32_t spread = right_step - left_step;  // > 0: the x widening per row
  st.left_x = shl(A.x, 16);
  st.right_x = st.left_x;
  st.left_x_step = left_step;
  st.right_x_step = right_step;
  if (terms & kZtWalkTexture) {
    const int32_t dul = interp_step(zt_wrap_sub(B.u, A.u), dAB);
    const int32_t dvl = interp_step(zt_wrap_sub(B.v, A.v), dAB);
    const int32_t dur = interp_step(zt_wrap_sub(C.u, A.u), dAC);
    const int32_t dvr = interp_step(zt_wrap_sub(C.v, A.v), dAC);
    st.tex_pos = tex_pack(A.u, A.v);
    st.tex_pos_row_step = tex_pack(dul, dvl);
    st.tex_pos_step = tex_pack(zt_fixdiv(zt_wrap_sub(dur, dul), spread),
                               zt_fixdiv(zt_wrap_sub(dvr, dvl), spread));
  }
  if (terms & kZtWalkShade) {
    const int32_t row_step = shade_step(B.s - A.s, dAB);
    const int32_t right = shade_step(C.s - A.s, dAC);
    st.shade = A.s;
    st.shade_row_step = row_step;
    // The per-row change of the span's shade range spread over the x
    // widening; shades are 8.8 within 0..0xFFFF, so the 16.16 numerator
    // stays within 32 bits.
    st.shade_step = right == row_step
                        ? 0
                        : static_cast<int16_t>(static_cast<int32_t>(
                              (static_cast<int64_t>(right - row_step) * 65536) / spread));
  }
  if (terms & kZtWalkDepth) {
    const int32_t left_row = interp_step(zt_wrap_sub(B.d, A.d), dAB);
    const int32_t right_row = interp_step(zt_wrap_sub(C.d, A.d), dAC);
    const int32_t numerator = zt_wrap_sub(right_row, left_row);
    const int32_t divisor = spread >> 6;
    st.depth = static_cast<uint32_t>(A.d);
    st.depth_row_step = left_row;
    st.depth_step = (numerator == 0 || divisor == 0) ? 0 : shl(numerator / divisor, 10);
  }
  if (dAB < dAC) {
    st.row_count = dAB;
    span();
    // The left edge goes on from B to C; the right edge keeps its values.
    const int32_t rest = dAC - dAB;
    st.left_x = shl(B.x, 16);
    st.left_x_step = edge_x_step(C.x - B.x, rest);
    if (terms & kZtWalkTexture) {
      st.tex_pos_row_step = tex_pack(interp_step(zt_wrap_sub(C.u, B.u), rest),
                                     interp_step(zt_wrap_sub(C.v, B.v), rest));
    }
    if (terms & kZtWalkShade) st.shade_row_step = shade_step(C.s - B.s, rest);
    if (terms & kZtWalkDepth) st.depth_row_step = interp_step(zt_wrap_sub(C.d, B.d), rest);
    st.row_count = rest;
    span();
  } else {
    st.row_count = dAC;
    span();
    if (dAB > dAC) {
      // The right edge goes on from C to B.
      const int32_t rest = dAB - dAC;
      st.right_x = shl(C.x, 16);
      st.right_x_step = edge_x_step(B.x - C.x, rest);
      st.row_count = rest;
      span();
    }
  }
}

template <typename Rasteriser>
[[gnu::always_inline]] inline void fan(ZtPolygon* polygon, int32_t side, Rasteriser rasteriser) {
  ZtVertex* const* v = polygon->vertices;
  ZtVertex* const v0 = v[0];
  if (side == 0) {
    for (int32_t k = polygon->vertexCount - 2; k >= 1; --k) rasteriser(polygon, v0, v[k], v[k + 1]);
  } else {
    for (int32_t k = polygon->vertexCount - 2; k >= 1; --k) rasteriser(polygon, v0, v[k + 1], v[k]);
  }
}

inline bool drawable(const ZtPolygon* polygon) { return polygon && polygon->material; }

// Fills n >= 1 bytes: short runs byte by byte, long runs through memset,
// which writes them as aligned words.
inline void fill_run(uint8_t* p, uint8_t colour, int32_t n) {
  if (n > 16) {
    std::memset(p, colour, static_cast<size_t>(n));
    return;
  }
  for (int32_t i = 0; i < n; ++i) p[i] = colour;
}

// Entry (x, y) of the depth buffer; the buffer covers the viewport.
inline uint16_t& depth_entry(int32_t x, int32_t y) {
  return *reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(zt_dos_depth_buffer.entries) +
                                      static_cast<intptr_t>(y) * zt_dos_depth_buffer.stride + 2 * x);
}

// kDepth: the twin, which plots a point only where its key (depth >> 16)
// is strictly above the stored entry, and stores the key.
template <bool kPerVertex, bool kDepth>
int32_t draw_points(ZtPolygon* polygon, int32_t side) {
  if (!drawable(polygon)) return 0;
  const ZtMaterial* material = polygon->material;
  if (side != 0 && !two_sided(material)) return 0;
  uint8_t** const rows = zt_row_table;
  if (!rows || !zt_shade_table) return 0;
  if (kDepth && !zt_dos_depth_buffer.entries) return 0;
  // A vertex on the right or bottom plane projects one past the viewport:
  // such points are skipped.
  const uint32_t width = static_cast<uint32_t>(zt_view_limit_x >> 16);
  const uint32_t height = static_cast<uint32_t>(zt_view_limit_y >> 16);
  const uint8_t flat = kPerVertex ? 0 : zt_flat_colour(material->colour, polygon->shade[0]);
  for (int32_t i = 0; i < polygon->vertexCount; ++i) {
    const ZtVertex* v = polygon->vertices[i];
    if (v->flags & kZtOutcodeMask) continue;
    const uint32_t x = static_cast<uint32_t>(v->screenX >> 16);
    const uint32_t y = static_cast<uint32_t>(v->screenY >> 16);
    if (x >= width || y >= height) continue;
    if constexpr (kDepth) {
      uint16_t& stored = depth_entry(static_cast<int32_t>(x), static_cast<int32_t>(y));
      const uint32_t key = v->depth >> 16;
      if (key <= stored) continue;
      stored = static_cast<uint16_t>(key);
    }
    rows[y][x] = kPerVertex ? zt_flat_colour(material->colour, v->shade[0]) : flat;
  }
  return 0;
}

inline bool on_same_boundary(const ZtVertex* p, const ZtVertex* q) {
  return (p->flags & q->flags & kZtOutcodeMask) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building blocks.

int32_t zt_edge_x_step(int32_t dx, int32_t dy) { return edge_x_step(dx, dy); }

int32_t zt_interp_step(int32_t diff, int32_t n) { return interp_step(diff, n); }

int32_t zt_fixdiv(int32_t a, int32_t b) {
  if (a == 0) return 0;
  const int64_t ua = a < 0 ? -static_cast<int64_t>(a) : a;
  const int64_t ub = b < 0 ? -static_cast<int64_t>(b) : b;
  if ((ua >> 15) >= ub) return (a < 0) == (b < 0) ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(static_cast<int64_t>(a) * 65536 / b);
}

uint8_t zt_flat_colour(uint32_t colour, int32_t shade) {
  const uint32_t start = shade_row_start(colour);
  int32_t s = std::clamp(shade, 0, kShadeBrightest);
  if (start & 0x20) s = kShadeBrightest - s;  // odd rows are stored in reverse
  return zt_shade_table[start + static_cast<uint32_t>(s >> 16)];
}

void zt_tri_walk(ZtVertex* a, ZtVertex* b, ZtVertex* c, const int32_t shades[3], uint32_t terms,
                 ZtSpanRoutine span) {
  if (!a || !b || !c || !span) return;
  walk_triangle(a, b, c, shades, terms, span);
}

int32_t zt_tri_walk_depth_begin() {
  if (!zt_dos_depth_buffer.entries) return 0;
  zt_span_state.depth_row_addr = zt_dos_depth_buffer.entries;
  zt_span_state.depth_row_stride = zt_dos_depth_buffer.stride;
  return 1;
}

void zt_fan_draw(ZtPolygon* polygon, int32_t side, ZtTriangleRasteriser rasteriser) {
  if (!polygon || !rasteriser) return;
  fan(polygon, side, rasteriser);
}

int32_t zt_triangle_orientation(ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  const int64_t rows_bc = zt_wrap_sub(c->screenY, b->screenY);
  const int64_t rows_ab = zt_wrap_sub(b->screenY, a->screenY);
  const int64_t depth_ab = zt_wrap_sub(static_cast<int32_t>(b->depth), static_cast<int32_t>(a->depth));
  const int64_t depth_bc = zt_wrap_sub(static_cast<int32_t>(c->depth), static_cast<int32_t>(b->depth));
  return rows_bc * depth_ab >= rows_ab * depth_bc ? 1 : 0;
}

int32_t zt_polygon_facing_test(ZtPolygon* polygon) {
  const ZtVertex* p = polygon->vertices[0];
  const ZtVertex* q = polygon->vertices[1];
  const ZtVertex* r = polygon->vertices[2];
  const int64_t ax = int64_t{q->screenX} - p->screenX;
  const int64_t ay = int64_t{q->screenY} - p->screenY;
  const int64_t bx = int64_t{q->screenX} - r->screenX;
  const int64_t by = int64_t{q->screenY} - r->screenY;
  // Exact products: the sign of the cross product is never lost to rounding.
  return static_cast<__int128>(ax) * by - static_cast<__int128>(bx) * ay >= 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Span routines.

namespace {

using zt_tex_span::affine_span;
using zt_tex_span::Out;

}  // namespace

void zt_span_flat8() {
  ZtSpanState& st = zt_span_state;
  const uint8_t colour = static_cast<uint8_t>(st.colour);
  zt_walk_rows(st, [&](uint8_t* row, int32_t x0, int32_t x1) __attribute__((always_inline)) {
    if (x0 < x1) fill_run(row + x0, colour, x1 - x0);
  });
}

namespace {

// The depth terms of a span routine's twin: the running depth of the row's
// start, stepped per row and per pixel, and the depth buffer's rows. Every
// twin keys a pixel by depth >> 16.
struct DepthRun {
  uint32_t depth;
  uint32_t row_step;
  uint32_t step;
  uintptr_t row;
  intptr_t stride;
  explicit DepthRun(const ZtSpanState& st)
      : depth(st.depth),
        row_step(static_cast<uint32_t>(st.depth_row_step)),
        step(static_cast<uint32_t>(st.depth_step)),
        row(reinterpret_cast<uintptr_t>(st.depth_row_addr)),
        stride(st.depth_row_stride) {}
  uint16_t* entries() const { return reinterpret_cast<uint16_t*>(row); }
  void store(ZtSpanState& st) const {
    st.depth = depth;
    st.depth_row_addr = entries();
  }
};

// The screen-door span; kDepth: its twin, which also needs the key not
// below the stored entry.
template <bool kDepth>
[[gnu::always_inline]] inline void span_stipple() {
  ZtSpanState& st = zt_span_state;
  const uint8_t colour = static_cast<uint8_t>(st.colour);
  const uint32_t opacity = static_cast<uint32_t>(st.opacity);
  const uint32_t* const column_words = st.dither_col;
  uint32_t row_word = st.dither_row;
  DepthRun z(st);
  zt_walk_rows(st, [&](uint8_t* row, int32_t x0, int32_t x1) __attribute__((always_inline)) {
    if constexpr (kDepth) z.depth += z.row_step;
    if (x0 < x1) {
      uint32_t d = column_words[x0 & 7] ^ (row_word & 0xFF);
      uint8_t* p = row + x0;
      uint8_t* const end = row + x1;
      if constexpr (kDepth) {
        uint16_t* depths = z.entries() + x0;
        uint32_t depth = z.depth;
        do {
          if ((d & 0xFF) < opacity && *depths <= (depth >> 16)) {
            *depths = static_cast<uint16_t>(depth >> 16);
            *p = colour;
          }
          d ^= d >> 6;
          ++depths;
          depth += z.step;
        } while (++p != end);
      } else {
        do {
          if ((d & 0xFF) < opacity) *p = colour;
          d ^= d >> 6;
        } while (++p != end);
      }
    }
    if constexpr (kDepth) z.row += static_cast<uintptr_t>(z.stride);
    row_word ^= row_word >> 6;
  });
  st.dither_row = row_word;
  if constexpr (kDepth) z.store(st);
}

// The Gouraud span; kDoor: the screen-door Gouraud span, which writes a
// pixel only where its dither byte is below the opacity; kDepth: that
// span's twin, which also needs the key strictly above the stored entry.
template <bool kDoor, bool kDepth>
[[gnu::always_inline]] inline void span_gouraud() {
  ZtSpanState& st = zt_span_state;
  const uint8_t* const block = st.shade_row;
  int32_t shade = st.shade;
  const int32_t shade_row_step = st.shade_row_step;
  const int32_t step = st.shade_step;
  const int32_t low = st.shade_min;
  const int32_t high = st.shade_max;
  const uint32_t opacity = static_cast<uint32_t>(st.opacity);
  const uint32_t* const column_words = st.dither_col;
  uint32_t row_word = st.dither_row;
  DepthRun z(st);
  zt_walk_rows(st, [&](uint8_t* row, int32_t x0, int32_t x1) __attribute__((always_inline)) {
    shade = zt_wrap_add(shade, shade_row_step);
    if constexpr (kDepth) z.depth += z.row_step;
    if (x0 < x1) {
      uint32_t d = column_words[x0 & 7] ^ (row_word & 0xFF);
      uint8_t* p = row + x0;
      uint8_t* const end = row + x1;
      int32_t t = shade;
      const int64_t last = int64_t{t} + int64_t{x1 - x0 - 1} * step;
      if (!kDoor && std::min<int64_t>(t, last) >= low && std::max<int64_t>(t, last) <= high) {
        // The shade is linear along the row: both ends in range means every
        // pixel is, so this row needs no clamp.
        do {
          *p = block[((t + static_cast<int32_t>(d & 0xFF)) >> 8) & 0xFF];
          d ^= d >> 6;
          t += step;
        } while (++p != end);
      } else {
        [[maybe_unused]] uint16_t* depths = z.entries() + x0;
        [[maybe_unused]] uint32_t depth = z.depth;
        do {
          bool draw = true;
          if constexpr (kDoor) draw = (d & 0xFF) < opacity;
          if constexpr (kDepth) {
            draw = draw && *depths < (depth >> 16);
            if (draw) *depths = static_cast<uint16_t>(depth >> 16);
            ++depths;
            depth += z.step;
          }
          if (draw) {
            const int32_t level = std::clamp(t, low, high);
            *p = block[((level + static_cast<int32_t>(d & 0xFF)) >> 8) & 0xFF];
          }
          d ^= d >> 6;
          t = zt_wrap_add(t, step);
        } while (++p != end);
      }
    }
    if constexpr (kDepth) z.row += static_cast<uintptr_t>(z.stride);
    row_word ^= row_word >> 6;
  });
  st.shade = shade;
  st.dither_row = row_word;
  if constexpr (kDepth) z.store(st);
}

// Flat set-up: the colour from the polygon's shade; kDoor: also the
// material's opacity (screen door).
template <bool kDoor>
bool flat_begin(const ZtPolygon* polygon) {
  if (!zt_shade_table) return false;
  const ZtMaterial* material = polygon->material;
  zt_span_state.colour = zt_flat_colour(material->colour, polygon->shade[0]);
  if constexpr (kDoor) zt_span_state.opacity = material->opacity;
  return true;
}

// Gouraud set-up: the 8.8 vertex shades as byte offsets into the 256-byte
// block of eight rows that holds the colour's row (the row's place in the
// block, plus the level), the block and the shade bounds; kDoor: also the
// material's opacity.
template <bool kDoor>
bool gouraud_begin(const ZtPolygon* polygon, const ZtVertex* a, const ZtVertex* b, const ZtVertex* c,
                   int32_t shades[3]) {
  const uint8_t* const table = zt_shade_table;
  if (!table) return false;
  const uint32_t start = shade_row_start(polygon->material->colour);
  const bool reversed = (start & 0x20) != 0;
  const int32_t offset = static_cast<int32_t>(start & 0xE0) << 8;
  auto vertex_shade = [&](const ZtVertex* v) {
    int32_t s = std::clamp(v->shade[0], 0, kShadeBrightest);
    if (reversed) s = kShadeBrightest - s;
    return (s >> 8) + offset;
  };
  shades[0] = vertex_shade(a);
  shades[1] = vertex_shade(b);
  shades[2] = vertex_shade(c);
  ZtSpanState& st = zt_span_state;
  st.shade_row = table + (start & 0xFF00);
  st.shade_min = offset;
  st.shade_max = offset + kShadeRange88;
  if constexpr (kDoor) st.opacity = polygon->material->opacity;
  return true;
}

}  // namespace

void zt_span_stipple8() { span_stipple<false>(); }
void zt_span_stipple_z8() { span_stipple<true>(); }
void zt_span_gouraud8() { span_gouraud<false, false>(); }
void zt_span_gouraud_stipple8() { span_gouraud<true, false>(); }
void zt_span_gouraud_stipple_z8() { span_gouraud<true, true>(); }
void zt_span_tex8() { affine_span<false, Out::kTexel, false, false>(); }
void zt_span_tex_lit8() { affine_span<false, Out::kLitRow, false, false>(); }

// ---------------------------------------------------------------------------
// Triangle rasterisers.

void zt_tri_flat8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  if (!flat_begin<false>(polygon)) return;
  walk_triangle(a, b, c, nullptr, 0, zt_span_flat8);
}

void zt_tri_stipple8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  if (!flat_begin<true>(polygon)) return;
  walk_triangle(a, b, c, nullptr, kZtWalkDither, zt_span_stipple8);
}

void zt_tri_gouraud8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  int32_t shades[3];
  if (!gouraud_begin<false>(polygon, a, b, c, shades)) return;
  walk_triangle(a, b, c, shades, kZtWalkShade | kZtWalkDither, zt_span_gouraud8);
}

void zt_tri_gouraud_stipple8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  int32_t shades[3];
  if (!gouraud_begin<true>(polygon, a, b, c, shades)) return;
  walk_triangle(a, b, c, shades, kZtWalkShade | kZtWalkDither, zt_span_gouraud_stipple8);
}

void zt_tri_tex_affine8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  const ZtTexture* texture = polygon->material->texture;
  if (!texture || !texture->framePixels) return;
  zt_span_state.texels = texture->framePixels;
  walk_triangle(a, b, c, nullptr, kZtWalkTexture, zt_span_tex8);
}

void zt_tri_tex_affine_lit8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  const ZtTexture* texture = polygon->material->texture;
  const uint8_t* const lit = zt_lit_texture_table;
  if (!texture || !texture->framePixels || !lit) return;
  ZtSpanState& st = zt_span_state;
  st.texels = texture->framePixels;
  st.shade_row = lit + std::clamp(polygon->shade[0] >> 16, 0, 31) * 256;
  walk_triangle(a, b, c, nullptr, kZtWalkTexture, zt_span_tex_lit8);
}

// Depth-tested triangle twins: the terms of their plain counterparts plus the depth.

void zt_tri_flat_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  if (!flat_begin<false>(polygon) || !zt_tri_walk_depth_begin()) return;
  walk_triangle(a, b, c, nullptr, kZtWalkDepth, zt_span_none);
}

void zt_tri_stipple_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  if (!flat_begin<true>(polygon) || !zt_tri_walk_depth_begin()) return;
  walk_triangle(a, b, c, nullptr, kZtWalkDither | kZtWalkDepth, zt_span_stipple_z8);
}

void zt_tri_gouraud_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  int32_t shades[3];
  if (!gouraud_begin<false>(polygon, a, b, c, shades) || !zt_tri_walk_depth_begin()) return;
  walk_triangle(a, b, c, shades, kZtWalkShade | kZtWalkDither | kZtWalkDepth, zt_span_none);
}

void zt_tri_gouraud_stipple_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  int32_t shades[3];
  if (!gouraud_begin<true>(polygon, a, b, c, shades) || !zt_tri_walk_depth_begin()) return;
  walk_triangle(a, b, c, shades, kZtWalkShade | kZtWalkDither | kZtWalkDepth, zt_span_gouraud_stipple_z8);
}

void zt_tri_tex_affine_z8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  const ZtTexture* texture = polygon->material->texture;
  if (!texture || !texture->framePixels || !zt_tri_walk_depth_begin()) return;
  zt_span_state.texels = texture->framePixels;
  walk_triangle(a, b, c, nullptr, kZtWalkTexture | kZtWalkDepth, zt_span_none);
}

// ---------------------------------------------------------------------------
// Polygon renderers.

int32_t zt_draw_points_facet8(ZtPolygon* polygon, int32_t side) {
  return draw_points<false, false>(polygon, side);
}

int32_t zt_draw_points_vertex8(ZtPolygon* polygon, int32_t side) {
  return draw_points<true, false>(polygon, side);
}

int32_t zt_draw_points_facet_z8(ZtPolygon* polygon, int32_t side) { return draw_points<false, true>(polygon, side); }
int32_t zt_draw_points_vertex_z8(ZtPolygon* polygon, int32_t side) { return draw_points<true, true>(polygon, side); }

namespace {

// kDepth: the twin, which carries the end points' depth along the line and
// plots a pixel only where its key (depth >> 16) is not below the stored
// entry, and stores the key.
template <bool kDepth>
void draw_line(ZtVertex* a, ZtVertex* b, ZtMaterial* material, const int32_t* shade) {
  uint8_t** const rows = zt_row_table;
  if (!rows || !zt_shade_table || !a || !b || !material) return;
  if (kDepth && !zt_dos_depth_buffer.entries) return;
  const int32_t limit_x = zt_view_limit_x;
  const int32_t limit_y = zt_view_limit_y;
  if (limit_x <= 0 || limit_y <= 0) return;
  const uint8_t colour = zt_flat_colour(material->colour, shade ? *shade : 0);
  // End points at whole pixels, inside 0..limit (16.16).
  int32_t x0 = std::clamp(a->screenX, 0, limit_x) & ~0xFFFF;
  int32_t y0 = std::clamp(a->screenY, 0, limit_y) & ~0xFFFF;
  int32_t x1 = std::clamp(b->screenX, 0, limit_x) & ~0xFFFF;
  int32_t y1 = std::clamp(b->screenY, 0, limit_y) & ~0xFFFF;
  uint32_t d0 = a->depth;
  uint32_t d1 = b->depth;
  if (x1 < x0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    std::swap(d0, d1);
  }
  // An end on the right or bottom edge is pulled one 1/65536 inside, unless
  // the line lies along that edge, which draws nothing.
  if (x1 == limit_x) {
    if (x0 == limit_x) return;
    if (limit_x - x0 < std::abs(y1 - y0)) x1 = limit_x - 1;
  }
  if (y0 == limit_y || y1 == limit_y) {
    if (y0 == y1) return;
    if (y0 == limit_y) {
      y0 = limit_y - 1;
    } else if (y1 - y0 < x1 - x0) {
      y1 = limit_y - 1;
    }
  }
  const int32_t dx = x1 - x0;
  const int32_t dy = y1 - y0;
  const int32_t n = std::max(dx >> 16, std::abs(dy) >> 16);
  // One pixel at (x, y) whose depth is z.
  auto plot = [&](int32_t x, int32_t y, uint32_t z) {
    if constexpr (kDepth) {
      uint16_t& stored = depth_entry(x, y);
      if ((z >> 16) < stored) return;
      stored = static_cast<uint16_t>(z >> 16);
    }
    rows[y][x] = colour;
  };
  if (n == 0) {
    plot(x0 >> 16, y0 >> 16, d0);
    return;
  }
  // n pixels from (x0, y0); the far end is not drawn.
  const int32_t step_x = dx / n;
  const int32_t step_y = dy / n;
  const int32_t depth_diff = zt_wrap_sub(static_cast<int32_t>(d1), static_cast<int32_t>(d0));
  const uint32_t step_z = kDepth ? static_cast<uint32_t>(zt_interp_step(depth_diff, n)) : 0;
  int32_t x = x0;
  int32_t y = y0;
  uint32_t z = d0;
  for (int32_t i = 0; i < n; ++i) {
    plot(x >> 16, y >> 16, z);
    x += step_x;
    y += step_y;
    z += step_z;
  }
}

template <bool kDepth>
int32_t draw_outline(ZtPolygon* polygon, int32_t side) {
  if (!drawable(polygon)) return 0;
  ZtMaterial* material = polygon->material;
  if (side != 0 && !two_sided(material)) return 0;
  const int32_t n = polygon->vertexCount;
  ZtVertex* const* v = polygon->vertices;
  for (int32_t i = 0; i < n; ++i) {
    ZtVertex* previous = v[i == 0 ? n - 1 : i - 1];
    // Both ends on one clip boundary: a piece of the boundary, not an edge.
    if (on_same_boundary(previous, v[i])) continue;
    draw_line<kDepth>(v[i], previous, material, &polygon->shade[0]);
  }
  return 0;
}

template <bool kDepth>
int32_t draw_polyline(ZtPolygon* polygon) {
  if (!drawable(polygon)) return 0;
  ZtMaterial* material = polygon->material;
  const int32_t n = polygon->vertexCount;
  if (n < 2) return 0;
  ZtVertex* const* v = polygon->vertices;
  // Start after the run of boundary pieces that begins at the closing pair.
  int32_t start = 0;
  while (start < n - 1 && on_same_boundary(v[start == 0 ? n - 1 : start - 1], v[start])) ++start;
  for (int32_t i = start + 1; i < n; ++i) {
    if (on_same_boundary(v[i], v[i - 1])) continue;
    draw_line<kDepth>(v[i], v[i - 1], material, &polygon->shade[0]);
  }
  return 0;
}

}  // namespace

void zt_draw_line8(ZtVertex* a, ZtVertex* b, ZtMaterial* material, const int32_t* shade) {
  draw_line<false>(a, b, material, shade);
}
void zt_draw_line_z8(ZtVertex* a, ZtVertex* b, ZtMaterial* material, const int32_t* shade) {
  draw_line<true>(a, b, material, shade);
}
int32_t zt_draw_outline8(ZtPolygon* polygon, int32_t side) { return draw_outline<false>(polygon, side); }
int32_t zt_draw_outline_z8(ZtPolygon* polygon, int32_t side) { return draw_outline<true>(polygon, side); }
int32_t zt_draw_polyline8(ZtPolygon* polygon, int32_t) { return draw_polyline<false>(polygon); }
int32_t zt_draw_polyline_z8(ZtPolygon* polygon, int32_t) { return draw_polyline<true>(polygon); }

// The outlines of render types 5 and 9: the polygon's shade from its first
// vertex, then the closed or the open outline.
int32_t zt_draw_outline_vertex8(ZtPolygon* polygon, int32_t side) {
  if (!drawable(polygon) || polygon->vertexCount == 0) return 0;
  polygon->shade[0] = polygon->vertices[0]->shade[0];
  return zt_draw_outline8(polygon, side);
}
int32_t zt_draw_polyline_vertex8(ZtPolygon* polygon, int32_t side) {
  if (!drawable(polygon) || polygon->vertexCount == 0) return 0;
  polygon->shade[0] = polygon->vertices[0]->shade[0];
  return zt_draw_polyline8(polygon, side);
}

namespace {

// A renderer that cuts its polygon into the fan through `Rasteriser`.
template <ZtTriangleRasteriser Rasteriser>
int32_t fan_renderer(ZtPolygon* polygon, int32_t side) {
  if (drawable(polygon)) fan(polygon, side, Rasteriser);
  return 0;
}

}  // namespace

int32_t zt_poly_flat8(ZtPolygon* polygon, int32_t side) { return fan_renderer<zt_tri_flat8>(polygon, side); }
int32_t zt_poly_gouraud8(ZtPolygon* polygon, int32_t side) { return fan_renderer<zt_tri_gouraud8>(polygon, side); }
int32_t zt_poly_stipple8(ZtPolygon* polygon, int32_t side) { return fan_renderer<zt_tri_stipple8>(polygon, side); }
int32_t zt_poly_gouraud_stipple8(ZtPolygon* polygon, int32_t side) {
  return fan_renderer<zt_tri_gouraud_stipple8>(polygon, side);
}
int32_t zt_poly_flat_z8(ZtPolygon* polygon, int32_t side) { return fan_renderer<zt_tri_flat_z8>(polygon, side); }
int32_t zt_poly_stipple_z8(ZtPolygon* polygon, int32_t side) {
  return fan_renderer<zt_tri_stipple_z8>(polygon, side);
}
int32_t zt_poly_gouraud_z8(ZtPolygon* polygon, int32_t side) {
  return fan_renderer<zt_tri_gouraud_z8>(polygon, side);
}
int32_t zt_poly_gouraud_stipple_z8(ZtPolygon* polygon, int32_t side) {
  return fan_renderer<zt_tri_gouraud_stipple_z8>(polygon, side);
}
