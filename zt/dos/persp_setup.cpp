// Perspective textured triangle set-up: the edge walk with the perspective
// terms of each edge, handing every trapezoid to a span family.

#include "zt/dos/persp_setup.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "zt/core/material.h"
#include "zt/core/numeric.h"
#include "zt/core/polygon.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"
#include "zt/dos/colour.h"
#include "zt/dos/dos_device.h"
#include "zt/dos/raster8.h"
#include "zt/dos/span_state.h"
#include "zt/dos/span_walk.h"

namespace {

constexpr int32_t kWidth = 0x10000;       // one texture width in 16.16
constexpr int64_t kCoordLimit = 0xFFFFFF;  // just below 256.0

using Corner = ZtCorner;

inline int32_t shl16(int32_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x) << 16); }

// Shade steps are signed 16-bit values, sign-extended.
inline int32_t shade_step(int32_t diff, int32_t n) { return static_cast<int16_t>(zt_interp_step(diff, n)); }

// Pixel step of the general case: the per-row change of the span's value
// range spread over the per-row widening (> 0) of the span.
inline int32_t spread_step(int32_t other, int32_t row, int32_t spread) {
  if (other == row) return 0;
  return static_cast<int32_t>((static_cast<int64_t>(other) - row) * 65536 / spread);
}

// Depth pixel step of the general case: (difference of the row steps) /
// (widening >> 6), then << 10; 0 when either operand is 0.
inline int32_t depth_spread_step(int32_t other, int32_t row, int32_t spread) {
  const int64_t diff = static_cast<int64_t>(other) - row;
  const int32_t divisor = spread >> 6;
  if (diff == 0 || divisor == 0) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(diff / divisor)) << 10);
}

// Moves one coordinate of the three corners by a common whole number of
// texture widths when any lies outside 0 .. below 256.0, then clamps.
void rebase(int32_t* c0, int32_t* c1, int32_t* c2) {
  const int64_t lo = std::min({int64_t{*c0}, int64_t{*c1}, int64_t{*c2}});
  const int64_t hi = std::max({int64_t{*c0}, int64_t{*c1}, int64_t{*c2}});
  if (lo >= 0 && hi <= kCoordLimit) return;
  const int64_t base = lo >= 0 ? (lo / kWidth) * kWidth : -((-lo + kWidth - 1) / kWidth) * kWidth;
  for (int32_t* c : {c0, c1, c2}) *c = static_cast<int32_t>(std::clamp(int64_t{*c} - base, int64_t{0}, kCoordLimit));
}

// Perspective terms of an edge from S to T over n rows.
struct EdgeTerms {
  int32_t w, w_step;
  uint32_t uw, vw;
  int32_t uw_step, vw_step;
  int32_t shift;
};

EdgeTerms edge_terms(const Corner& S, const Corner& T, int32_t n) {
  EdgeTerms e;
  e.w = S.w;
  e.w_step = zt_persp_round_step(T.w - S.w, n);
  e.shift = zt_persp_edge_shift(S.u, T.u, S.v, T.v);
  const int32_t qs = S.w >> 16;
  const int32_t qt = T.w >> 16;
  const int32_t us = (S.u >> e.shift) * qs;
  const int32_t vs = (S.v >> e.shift) * qs;
  const int32_t ut = (T.u >> e.shift) * qt;
  const int32_t vt = (T.v >> e.shift) * qt;
  e.uw = static_cast<uint32_t>(us);
  e.vw = static_cast<uint32_t>(vs);
  e.uw_step = (ut - us) / n;
  e.vw_step = (vt - vs) / n;
  return e;
}

// The span record's fields of one edge.
struct EdgeFields {
  int32_t& x;
  int32_t& x_step;
  int32_t& w;
  int32_t& w_step;
  uint32_t& uw;
  uint32_t& vw;
  int32_t& uw_step;
  int32_t& vw_step;
  int32_t& shift;
};

EdgeFields left_edge(ZtSpanState& st) {
  return {st.left_x,  st.left_x_step,  st.left_w,       st.left_w_step, st.left_uw,
          st.left_vw, st.left_uw_step, st.left_vw_step, st.left_shift};
}

EdgeFields right_edge(ZtSpanState& st) {
  return {st.right_x,  st.right_x_step,  st.right_w,       st.right_w_step, st.right_uw,
          st.right_vw, st.right_uw_step, st.right_vw_step, st.right_shift};
}

// An edge from S to T over n rows: its x and perspective terms.
void set_edge(EdgeFields edge, const Corner& S, const Corner& T, int32_t n) {
  edge.x = shl16(S.x);
  edge.x_step = zt_edge_x_step(T.x - S.x, n);
  const EdgeTerms e = edge_terms(S, T, n);
  edge.w = e.w;
  edge.w_step = e.w_step;
  edge.uw = e.uw;
  edge.vw = e.vw;
  edge.uw_step = e.uw_step;
  edge.vw_step = e.vw_step;
  edge.shift = e.shift;
}

}  // namespace

int32_t zt_persp_round_step(int32_t diff, int32_t n) {
  const int64_t d = diff;
  const int64_t half = n >> 1;
  return static_cast<int32_t>(d >= 0 ? (d + half) / n : -((half - d) / n));
}

int32_t zt_persp_edge_shift(int32_t uS, int32_t uT, int32_t vS, int32_t vT) {
  const uint32_t whole = static_cast<uint32_t>(uS | uT | vS | vT) >> 16;
  return static_cast<int32_t>(std::bit_width(whole)) + 1;
}

void zt_persp_vertex_weights(float zA, float zB, float zC, int32_t weights[3]) {
  const float products[3] = {zB * zC, zC * zA, zA * zB};
  int32_t exponent[3];
  uint32_t mantissa[3];
  for (int32_t i = 0; i < 3; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(products[i]);
    exponent[i] = static_cast<int32_t>((bits >> 23) & 0xFF);
    mantissa[i] = (bits & 0x7FFFFF) | 0x800000;
  }
  const int32_t top = std::max({exponent[0], exponent[1], exponent[2]});
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t gap = top - exponent[i];
    const uint32_t w = gap >= 32 ? 0u : (mantissa[i] >> gap) << 7;
    weights[i] = static_cast<int32_t>(std::max(w, 0x10000u));
  }
}

void zt_tri_tex_persp_setup(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c, uint32_t terms,
                            ZtSpanRoutine entry) {
  if (!polygon || !a || !b || !c || !entry) return;
  const ZtMaterial* material = polygon->material;
  if (!material || !material->texture || !material->texture->framePixels) return;
  uint8_t** const rows = zt_row_table;
  if (!rows) return;
  uint8_t* const lit = zt_lit_texture_table;
  if ((terms & (kZtPerspLitRow | kZtPerspGouraud)) && !lit) return;
  if ((terms & kZtPerspDepth) && !zt_dos_depth_buffer.entries) return;

  for (const ZtVertex* vertex : {a, b, c})
    if (!(vertex->cameraPosition.z > 0.0f)) return;
  Corner k[3];
  zt_corners_order(a, b, c, k, [](Corner& corner) {
    const ZtVertex* vertex = corner.vertex;
    corner.u = vertex->u;
    corner.v = vertex->v;
    corner.s = vertex->shade[0] >> 8;
    corner.d = static_cast<int32_t>(vertex->depth);
  });
  Corner& A = k[0];
  Corner& B = k[1];
  Corner& C = k[2];
  const int32_t dAB = B.y - A.y;
  const int32_t dAC = C.y - A.y;

  // Winding tests first: nothing below is needed for a triangle that is
  // not drawn.
  int32_t left_step = 0;
  int32_t right_step = 0;
  if (dAB == 0) {
    if (A.x <= B.x || dAC <= 0) return;
  } else if (dAC == 0) {
    if (C.x <= A.x) return;
  } else {
    left_step = zt_edge_x_step(B.x - A.x, dAB);
    right_step = zt_edge_x_step(C.x - A.x, dAC);
    if (right_step <= left_step) return;
  }

  int32_t weights[3];
  zt_persp_vertex_weights(A.vertex->cameraPosition.z, B.vertex->cameraPosition.z, C.vertex->cameraPosition.z,
                          weights);
  A.w = weights[0];
  B.w = weights[1];
  C.w = weights[2];
  rebase(&A.u, &B.u, &C.u);
  rebase(&A.v, &B.v, &C.v);
  const int32_t dir = zt_triangle_orientation(A.vertex, B.vertex, C.vertex) ? 0 : 1;
  const bool rtl = dir == 1;

  ZtSpanState& st = zt_span_state;
  st.scan_dir = dir;
  st.texels = material->texture->framePixels;
  st.row_addr = rows[A.y];
  st.row_stride = zt_row_stride;
  if (terms & (kZtPerspDither | kZtPerspGouraud | kZtPerspOpacity)) {
    const uint32_t* row_words = rtl ? zt_dither_row_pos_rtl : zt_dither_row_pos;
    if (!row_words) row_words = rtl ? zt_dither_row_table_rtl : zt_dither_row_table;
    st.dither_row = row_words[A.y & 7];
    st.dither_col = zt_dither_col_pos ? zt_dither_col_pos : zt_dither_col_table;
    st.dither_col_rtl = zt_dither_col_pos_rtl ? zt_dither_col_pos_rtl : zt_dither_col_table_rtl;
  }
  if (terms & kZtPerspLitRow) st.shade_row = lit + std::clamp(polygon->shade[0] >> 16, 0, 31) * 256;
  if (terms & kZtPerspGouraud) st.shade_row = lit;
  if (terms & kZtPerspOpacity) st.opacity = material->opacity;
  const bool shaded = (terms & kZtPerspGouraud) != 0;
  const bool depth = (terms & kZtPerspDepth) != 0;
  if (depth) {
    st.depth_row_stride = zt_dos_depth_buffer.stride;
    st.depth_row_addr = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(zt_dos_depth_buffer.entries) +
                                                    static_cast<intptr_t>(A.y) * zt_dos_depth_buffer.stride);
  }

  // Start-end values of a trapezoid whose rows start at S and run towards
  // T over n rows, and whose pixels run towards P over w pixels.
  auto start_terms = [&](const Corner& S, const Corner& T, int32_t n, const Corner& P, int32_t w) {
    if (shaded) {
      st.shade = S.s;
      st.shade_row_step = shade_step(T.s - S.s, n);
      st.shade_step = shade_step(P.s - S.s, w);
    }
    if (depth) {
      st.depth = static_cast<uint32_t>(S.d);
      st.depth_row_step = zt_interp_step(zt_wrap_sub(T.d, S.d), n);
      st.depth_step = zt_interp_step(zt_wrap_sub(P.d, S.d), w);
    }
  };

  // Two corners on the top row, L left of R, and both edges running down n
  // rows to V: one trapezoid whose terms start at the scan_dir side's corner.
  auto flat_top = [&](const Corner& L, const Corner& R, const Corner& V, int32_t n) __attribute__((always_inline)) {
    set_edge(left_edge(st), L, V, n);
    set_edge(right_edge(st), R, V, n);
    if (rtl) {
      start_terms(R, V, n, L, R.x - L.x);
    } else {
      start_terms(L, V, n, R, R.x - L.x);
    }
    st.row_count = n;
    entry();
  };

  if (dAB == 0) {
    // Flat top: left edge B to C, right edge A to C.
    flat_top(B, A, C, dAC);
    return;
  }
  if (dAC == 0) {
    // A and C on the top row: left edge A to B, right edge C to B.
    flat_top(A, C, B, dAB);
    return;
  }

  // General case: left edge A to B, right edge A to C; the edge on the
  // scan_dir side carries the shade and the depth.
  const int32_t spread = right_step - left_step;
  set_edge(left_edge(st), A, B, dAB);
  set_edge(right_edge(st), A, C, dAC);
  if (shaded) {
    const int32_t left = shade_step(B.s - A.s, dAB);
    const int32_t right = shade_step(C.s - A.s, dAC);
    const int32_t row = rtl ? right : left;
    st.shade = A.s;
    st.shade_row_step = row;
    st.shade_step = static_cast<int16_t>(spread_step(rtl ? left : right, row, spread));
  }
  if (depth) {
    const int32_t left = zt_interp_step(zt_wrap_sub(B.d, A.d), dAB);
    const int32_t right = zt_interp_step(zt_wrap_sub(C.d, A.d), dAC);
    const int32_t step = depth_spread_step(right, left, spread);
    st.depth = static_cast<uint32_t>(A.d);
    st.depth_row_step = rtl ? right : left;
    st.depth_step = rtl ? zt_wrap_sub(0, step) : step;
  }
  if (dAB < dAC) {
    st.row_count = dAB;
    entry();
    // The left edge ends at B; it restarts there towards C.
    const int32_t rest = dAC - dAB;
    set_edge(left_edge(st), B, C, rest);
    if (!rtl) {
      if (shaded) st.shade_row_step = shade_step(C.s - B.s, rest);
      if (depth) st.depth_row_step = zt_interp_step(zt_wrap_sub(C.d, B.d), rest);
    }
    st.row_count = rest;
    entry();
    return;
  }
  st.row_count = dAC;
  entry();
  if (dAB > dAC) {
    // The right edge ends at C; it restarts there towards B.
    const int32_t rest = dAB - dAC;
    set_edge(right_edge(st), C, B, rest);
    if (rtl) {
      if (shaded) st.shade_row_step = shade_step(B.s - C.s, rest);
      if (depth) st.depth_row_step = zt_interp_step(zt_wrap_sub(B.d, C.d), rest);
    }
    st.row_count = rest;
    entry();
  }
}

void zt_tri_tex_persp8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  zt_tri_tex_persp_setup(polygon, a, b, c, 0, zt_span_persp8);
}

void zt_tri_tex_persp_lit8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  zt_tri_tex_persp_setup(polygon, a, b, c, kZtPerspLitRow, zt_span_persp_lit8);
}

void zt_tri_tex_persp_dither8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  zt_tri_tex_persp_setup(polygon, a, b, c, kZtPerspDither, zt_span_persp_dither8);
}

void zt_tri_tex_persp_dither_lit8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  zt_tri_tex_persp_setup(polygon, a, b, c, kZtPerspDither | kZtPerspLitRow, zt_span_persp_dither_lit8);
}

void zt_tri_tex_persp_gouraud8(ZtPolygon* polygon, ZtVertex* a, ZtVertex* b, ZtVertex* c) {
  zt_tri_tex_persp_setup(polygon, a, b, c, kZtPerspDither | kZtPerspGouraud, zt_span_persp_gouraud8);
}
