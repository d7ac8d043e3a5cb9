// Internal to the 8-bit rasterisers (raster8.cpp, textured*.cpp,
// persp_setup.cpp): the pieces every triangle walk and span routine shares,
// so that each job is done by one piece of code: the vertex ordering of the
// edge walk, the row walk of the affine span routines and the texel index.
#pragma once

#include <algorithm>
#include <cstdint>

#include "zt/core/numeric.h"
#include "zt/core/vertex.h"
#include "zt/dos/span_state.h"

// A vertex as the edge walks use it. The ordering fills vertex, source, x
// and y; each walk fills the terms it interpolates.
struct ZtCorner {
  ZtVertex* vertex;
  int32_t source;  // 0, 1 or 2: which of the walk's arguments a, b, c it is
  int32_t x;       // whole pixels
  int32_t y;
  int32_t u;  // 16.16 texture coordinates
  int32_t v;
  int32_t s;  // 8.8 shade
  int32_t d;  // depth, as the bits of the unsigned value
  int32_t w;  // perspective weight, proportional to 1/z
};

// The triangle a, b, c rotated, keeping its cyclic order, so that corner 0
// (A) has the smallest screenY at full 16.16 precision (the first vertex
// wins a tie, then the second when it is above the third); B and C follow.
// Positions are clamped to the viewport (0 .. zt_view_limit_x / _y) and
// taken to whole pixels; fill(corner) then sets the walk's own terms of
// each corner.
template <class Fill>
[[gnu::always_inline]] inline void zt_corners_order(ZtVertex* a, ZtVertex* b, ZtVertex* c, ZtCorner corners[3],
                                                    Fill&& fill) {
  ZtVertex* const in[3] = {a, b, c};
  const int32_t limit_x = zt_view_limit_x;
  const int32_t limit_y = zt_view_limit_y;
  int32_t fy[3];
  for (int32_t i = 0; i < 3; ++i) fy[i] = std::clamp(in[i]->screenY, 0, limit_y);
  const int32_t first = (fy[0] <= fy[1] && fy[0] <= fy[2]) ? 0 : (fy[1] < fy[2] ? 1 : 2);
  static constexpr int32_t kCyclic[5] = {0, 1, 2, 0, 1};
  for (int32_t j = 0; j < 3; ++j) {
    const int32_t i = kCyclic[first + j];
    ZtCorner& corner = corners[j];
    corner.vertex = in[i];
    corner.source = i;
    corner.x = std::clamp(in[i]->screenX, 0, limit_x) >> 16;
    corner.y = fy[i] >> 16;
    fill(corner);
  }
}

// The row walk of every affine span routine: per row, both edges step, then
// draw_row(row, x0, x1) handles columns x0 up to, not including, x1 (it
// also steps the routine's own per-row terms, so it runs for empty rows
// too); the row address then moves down a row. The advanced edges and row
// address are stored back.
template <class DrawRow>
[[gnu::always_inline]] inline void zt_walk_rows(ZtSpanState& st, DrawRow&& draw_row) {
  int32_t left = st.left_x;
  int32_t right = st.right_x;
  const int32_t left_step = st.left_x_step;
  const int32_t right_step = st.right_x_step;
  uint8_t* row = st.row_addr;
  const int32_t stride = st.row_stride;
  for (int32_t n = st.row_count; n > 0; --n) {
    left = zt_wrap_add(left, left_step);
    right = zt_wrap_add(right, right_step);
    draw_row(row, left >> 16, right >> 16);
    row += stride;
  }
  st.left_x = left;
  st.right_x = right;
  st.row_addr = row;
}

// Index of texel (column, row) of a 128 x 128 texture frame.
constexpr uint32_t zt_texel_index(uint32_t column, uint32_t row) { return (row << 7) | column; }

// The texel under a packed affine position: u from bits 8..14, v from bits
// 24..30.
constexpr uint32_t zt_texel_at(uint32_t position) {
  return zt_texel_index((position >> 8) & 0x7F, (position >> 24) & 0x7F);
}
