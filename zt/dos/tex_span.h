// Internal to the affine textured rasterisers (raster8.cpp, textured.cpp,
// textured_variants.cpp): the affine textured span routine, generated for
// each way a texel becomes a pixel.
//
// One call draws zt_span_state.row_count rows of a trapezoid from left to
// right. Per row, before drawing: left_x, right_x step; tex_pos = (tex_pos +
// tex_pos_row_step) & 0x7FFF7FFF; shade and depth step by their row steps.
// A row covers columns left_x >> 16 up to, not including, right_x >> 16.
// For a row with pixels the pixel dither word starts as the column word of
// its first column xor the low byte of dither_row; per pixel, with p the
// running packed position (bits 8..14 the u texel, 24..30 the v texel) and
// d the dither word's low byte:
//   plain:     texel at ((p >> 24) & 0x7F) x 128 + ((p >> 8) & 0x7F)
//   dithered:  with b = d as a signed byte, column ((p + b) >> 8) & 0x7F and
//              row (((p >> 16) + (b ^ 0xAA)) >> 8) & 0x7F: less than half a
//              texel either way, wrapping within the texture
// and a non-zero texel t is written as t, shade_row[t] (a lit row), or the
// lit table's row ((shade + d) >> 8) at column t (shade clamped into the
// table's 32 rows). Screen door: a pixel is considered only when d is below
// opacity. Depth test: drawn only when the stored entry is smaller than
// depth >> 16, which is then stored. After every pixel, drawn or not, the
// dither word steps (w ^= w >> 6), p steps by tex_pos_step (masked), the
// shade by shade_step and the depth by depth_step. After every row:
// row_addr += row_stride, depth_row_addr += depth_row_stride, dither_row ^=
// dither_row >> 6. The advanced edges, position and row address are stored
// back, and of shade, depth (with depth_row_addr) and dither_row those the
// span uses.
#pragma once

#include <algorithm>
#include <cstdint>

#include "zt/core/numeric.h"
#include "zt/dos/span_state.h"
#include "zt/dos/span_walk.h"

namespace zt_tex_span {

enum class Out {
  kTexel,   // the texel itself
  kLitRow,  // shade_row[texel]: one row of the lit-texture table
  kShaded,  // the lit-texture table's row ((shade + d) >> 8), column texel
};

constexpr uint32_t kWrap = 0x7FFF7FFF;  // keeps u and v apart in a packed position

// Index of the texel under packed position p; with the texel dither, moved
// by the dither byte d (as a signed byte on u, d ^ 0xAA on v).
template <bool kTexDither>
[[gnu::always_inline]] inline uint32_t texel_index(uint32_t p, uint32_t d) {
  if constexpr (kTexDither) {
    const int32_t b = static_cast<int8_t>(static_cast<uint8_t>(d));
    const uint32_t column = ((p + static_cast<uint32_t>(b)) >> 8) & 0x7Fu;
    const uint32_t row = (((p >> 16) + static_cast<uint32_t>(b ^ 0xAA)) >> 8) & 0x7Fu;
    return zt_texel_index(column, row);
  } else {
    return zt_texel_at(p);
  }
}

// The pixel of texel t at 8.8 shade s and dither byte d. The shade is
// clamped into the table's 32 rows: truncated steps can carry it a little
// past either end.
template <Out kOut>
[[gnu::always_inline]] inline uint8_t texel_colour(uint32_t t, const uint8_t* shades, uint32_t s, uint32_t d) {
  if constexpr (kOut == Out::kTexel) {
    return static_cast<uint8_t>(t);
  } else if constexpr (kOut == Out::kLitRow) {
    return shades[t];
  } else {
    const int32_t level = std::clamp(static_cast<int32_t>(s + d), 0, 0x1FFF);
    return shades[(static_cast<uint32_t>(level) & 0x1F00u) + t];
  }
}

template <bool kTexDither, Out kOut, bool kDepth, bool kDoor>
void affine_span() {
  constexpr bool kShaded = kOut == Out::kShaded;
  constexpr bool kDithered = kTexDither || kShaded || kDoor;
  ZtSpanState& st = zt_span_state;
  const uint8_t* const texels = st.texels;
  const uint8_t* const shades = st.shade_row;
  const uint32_t opacity = static_cast<uint32_t>(st.opacity);
  const uint32_t* const column_words = st.dither_col;
  uint32_t row_word = st.dither_row;
  uint32_t pos = st.tex_pos;
  const uint32_t pos_row_step = st.tex_pos_row_step;
  const uint32_t pos_step = st.tex_pos_step;
  int32_t shade = st.shade;
  const int32_t shade_row_step = st.shade_row_step;
  const uint32_t shade_step = static_cast<uint32_t>(st.shade_step);
  uint32_t depth = st.depth;
  const uint32_t depth_row_step = static_cast<uint32_t>(st.depth_row_step);
  const uint32_t depth_step = static_cast<uint32_t>(st.depth_step);
  uintptr_t depth_row = reinterpret_cast<uintptr_t>(st.depth_row_addr);
  const intptr_t depth_stride = st.depth_row_stride;

  zt_walk_rows(st, [&](uint8_t* row, int32_t x0, int32_t x1) __attribute__((always_inline)) {
    // Start values of the row, one step further down the left edge.
    pos = (pos + pos_row_step) & kWrap;
    if constexpr (kShaded) shade = zt_wrap_add(shade, shade_row_step);
    if constexpr (kDepth) depth += depth_row_step;
    if (x0 < x1) {
      uint32_t word = 0;
      if constexpr (kDithered) word = column_words[x0 & 7] ^ (row_word & 0xFFu);
      uint32_t p = pos;
      uint32_t s = static_cast<uint32_t>(shade);
      uint32_t z = depth;
      [[maybe_unused]] uint16_t* const depths = reinterpret_cast<uint16_t*>(depth_row);
      for (int32_t x = x0; x < x1; ++x) {
        const uint32_t d = word & 0xFFu;
        // The texel under the position; 0 is transparent.
        const uint32_t t = texels[texel_index<kTexDither>(p, d)];
        const uint8_t colour = texel_colour<kOut>(t, shades, s, d);
        if constexpr (kDoor || kDepth) {
          // Screen door, then the depth test: drawn only when the stored
          // entry is below the key, which is then stored.
          bool draw = t != 0;
          if constexpr (kDoor) draw = draw && d < opacity;
          if constexpr (kDepth) draw = draw && depths[x] < (z >> 16);
          if (draw) {
            if constexpr (kDepth) depths[x] = static_cast<uint16_t>(z >> 16);
            row[x] = colour;
          }
        } else {
          row[x] = t ? colour : row[x];
        }
        // Next pixel: dither word, position, shade, depth.
        if constexpr (kDithered) word ^= word >> 6;
        p = (p + pos_step) & kWrap;
        if constexpr (kShaded) s += shade_step;
        if constexpr (kDepth) z += depth_step;
      }
    }
    // Next row of the depth buffer and of the dither.
    if constexpr (kDepth) depth_row += static_cast<uintptr_t>(depth_stride);
    if constexpr (kDithered) row_word ^= row_word >> 6;
  });
  // The accumulators this span steps, advanced past its last row.
  st.tex_pos = pos;
  if constexpr (kShaded) st.shade = shade;
  if constexpr (kDepth) {
    st.depth = depth;
    st.depth_row_addr = reinterpret_cast<uint16_t*>(depth_row);
  }
  if constexpr (kDithered) st.dither_row = row_word;
}

}  // namespace zt_tex_span
