// Internal to the textured rasterisers (textured.cpp, textured_variants.cpp):
// the affine textured span routine, generated for each way a texel becomes
// a pixel.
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
// dither_row >> 6. The advanced edges, position, shade, depth, row
// addresses and dither_row are stored back.
#pragma once

#include <cstdint>

#include "zt/dos/span_state.h"

namespace zt_tex_span {

enum class Out {
  kTexel,
  kLitRow,
  kShaded,
};

inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

template <bool kTexDither, Out kOut, bool kDepth, bool kDoor>
void affine_span() {
  constexpr uint32_t kWrap = 0x7FFF7FFF;
  constexpr bool kDithered = kTexDither || kOut == Out::kShaded || kDoor;
  ZtSpanState& st = zt_span_state;
  int32_t left = st.left_x;
  int32_t right = st.right_x;
  const int32_t leftStep = st.left_x_step;
  const int32_t rightStep = st.right_x_step;
  uint8_t* row = st.row_addr;
  const int32_t stride = st.row_stride;
  const uint8_t* const texels = st.texels;
  const uint8_t* const shades = st.shade_row;
  uint32_t pos = st.tex_pos;
  const uint32_t posRowStep = st.tex_pos_row_step;
  const uint32_t posStep = st.tex_pos_step;
  int32_t shade = st.shade;
  const int32_t shadeRowStep = st.shade_row_step;
  const uint32_t shadeStep = static_cast<uint32_t>(st.shade_step);
  uint32_t depth = st.depth;
  const uint32_t depthRowStep = static_cast<uint32_t>(st.depth_row_step);
  const uint32_t depthStep = static_cast<uint32_t>(st.depth_step);
  uintptr_t zrow = reinterpret_cast<uintptr_t>(st.depth_row_addr);
  const intptr_t zstride = st.depth_row_stride;
  const uint32_t opacity = static_cast<uint32_t>(st.opacity);
  const uint32_t* const columnWords = st.dither_col;
  uint32_t rowWord = st.dither_row;

  for (int32_t n = st.row_count; n > 0; --n) {
    left = wrap_add(left, leftStep);
    right = wrap_add(right, rightStep);
    pos = (pos + posRowStep) & kWrap;
    if constexpr (kOut == Out::kShaded) shade = wrap_add(shade, shadeRowStep);
    if constexpr (kDepth) depth += depthRowStep;
    const int32_t x0 = left >> 16;
    const int32_t x1 = right >> 16;
    if (x0 < x1) {
      uint32_t word = 0;
      if constexpr (kDithered) word = columnWords[x0 & 7] ^ (rowWord & 0xFFu);
      uint32_t p = pos;
      uint32_t s = static_cast<uint32_t>(shade);
      uint32_t z = depth;
      [[maybe_unused]] uint16_t* const zp = reinterpret_cast<uint16_t*>(zrow);
      for (int32_t x = x0; x < x1; ++x) {
        const uint32_t d = word & 0xFFu;
        uint32_t index;
        if constexpr (kTexDither) {
          const int32_t b = static_cast<int8_t>(static_cast<uint8_t>(d));
          const uint32_t column = ((p + static_cast<uint32_t>(b)) >> 8) & 0x7Fu;
          const uint32_t line = (((p >> 16) + static_cast<uint32_t>(b ^ 0xAA)) >> 8) & 0x7Fu;
          index = (line << 7) | column;
        } else {
          index = (((p >> 24) & 0x7Fu) << 7) | ((p >> 8) & 0x7Fu);
        }
        const uint32_t t = texels[index];
        bool draw = t != 0;
        if constexpr (kDoor) draw = draw && d < opacity;
        if constexpr (kDepth) draw = draw && zp[x] < (z >> 16);
        if (draw) {
          if constexpr (kDepth) zp[x] = static_cast<uint16_t>(z >> 16);
          uint32_t out = t;
          if constexpr (kOut == Out::kLitRow) out = shades[t];
          if constexpr (kOut == Out::kShaded) {
            int32_t level = static_cast<int32_t>(s + d);
            level = level < 0 ? 0 : (level > 0x1FFF ? 0x1FFF : level);
            out = shades[(static_cast<uint32_t>(level) & 0x1F00u) + t];
          }
          row[x] = static_cast<uint8_t>(out);
        }
        if constexpr (kDithered) word ^= word >> 6;
        p = (p + posStep) & kWrap;
        if constexpr (kOut == Out::kShaded) s += shadeStep;
        if constexpr (kDepth) z += depthStep;
      }
    }
    row = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(row) + static_cast<uintptr_t>(static_cast<intptr_t>(stride)));
    zrow += static_cast<uintptr_t>(zstride);
    rowWord ^= rowWord >> 6;
  }
  st.left_x = left;
  st.right_x = right;
  st.row_addr = row;
  st.tex_pos = pos;
  st.shade = shade;
  st.depth = depth;
  st.depth_row_addr = reinterpret_cast<uint16_t*>(zrow);
  st.dither_row = rowWord;
}

}  // namespace zt_tex_span
