// A frame buffer, depth buffer, texture and lit-texture table for driving
// the textured span routines and triangle rasterisers directly, without a
// device: it installs itself as the camera-update state (row table, stride,
// viewport limits, dither positions at a chosen phase), the current
// lit-texture table and the depth buffer, and puts the previous values back
// when it goes.
//
// Every frame row is followed by canary bytes, and the block has canary
// rows before and after it, so a write outside the viewport shows. The
// lit-texture table and the textures are allocated at exactly their size
// (256-aligned), so that a read past them trips the address sanitizer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"
#include "zt/dos/dos_device.h"
#include "zt/dos/span_state.h"

class SpanRig {
 public:
  static constexpr uint8_t kCanary = 0xCC;
  static constexpr int32_t kMargin = 16;  // canary bytes after each row

  // A width x height viewport of bytesPerPixel (1 or 2) bytes per pixel at
  // dither phase (phaseX, phaseY).
  SpanRig(int32_t width, int32_t height, int32_t bytesPerPixel = 1, int32_t phaseX = 0, int32_t phaseY = 0);
  ~SpanRig();
  SpanRig(const SpanRig&) = delete;
  SpanRig& operator=(const SpanRig&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return stride_; }
  uint8_t* row(int32_t y) { return rows_[y]; }
  uint8_t& at(int32_t x, int32_t y) { return rows_[y][x]; }
  uint16_t pixel16(int32_t x, int32_t y) const;
  uint16_t& depth(int32_t x, int32_t y) { return depth_[static_cast<size_t>(y) * width_ + x]; }

  void fill(uint8_t value);
  void fill_depth(uint16_t value);
  // The frame's viewport bytes (row by row) and the depth entries.
  std::vector<uint8_t> frame() const;
  std::vector<uint16_t> depths() const { return depth_; }
  void restore(const std::vector<uint8_t>& frame, const std::vector<uint16_t>& depths);
  bool canaries_intact() const;
  // CRC-32 of the viewport bytes and the depth entries.
  uint32_t crc() const;

  // 32 x 256 bytes, 256-aligned, exactly sized; installed as the current
  // lit-texture table.
  uint8_t* lit() { return lit_; }
  // 128 x 128 texels of one byte, or 32768 bytes of 16-bit texels.
  uint8_t* texture() { return texture_; }
  uint8_t* texture16() { return texture16_; }

  // Installs the camera-update state again (after a test changed it).
  void install();

 private:
  int32_t width_, height_, bytes_, stride_, phase_x_, phase_y_;
  std::vector<uint8_t> block_;
  std::vector<uint8_t*> rows_;
  std::vector<uint16_t> depth_;
  uint8_t* lit_ = nullptr;
  uint8_t* texture_ = nullptr;
  uint8_t* texture16_ = nullptr;

  // What install() replaced.
  uint8_t** saved_rows_;
  int32_t saved_stride_, saved_limit_x_, saved_limit_y_, saved_mask_;
  const uint32_t* saved_pos_[4];
  const uint32_t* saved_span_cols_[2];
  uint8_t* saved_lit_;
  ZtDosDepthBuffer saved_depth_;
};

// CRC-32 (the zip polynomial) of a byte run.
uint32_t span_rig_crc32(const void* data, size_t bytes, uint32_t crc = 0);

// A polygon record with room for its vertex pointers, over a material of
// its own whose texture frame is `texels`.
class SpanTestPolygon {
 public:
  SpanTestPolygon(std::vector<ZtVertex*> vertices, uint8_t* texels, uint8_t modes = 0, int32_t facetShade = 0,
                  uint8_t opacity = 255);
  ZtPolygon* get() { return polygon_; }
  ZtMaterial& material() { return material_; }

 private:
  ZtTexture texture_{};
  ZtMaterial material_{};
  std::unique_ptr<unsigned char[]> storage_;
  ZtPolygon* polygon_;
};

// A projected vertex: screen position in pixels (16.16 rounded), camera
// depth z (with a projected depth word that grows as 1/z), texture
// coordinates and shade as 16.16.
ZtVertex span_vertex(double x, double y, float z = 1.0f, int32_t u = 0, int32_t v = 0, int32_t shade = 0);

// One perspective trapezoid of `rows` rows over columns x0 .. x0 + n - 1
// whose edges stand still: divisors wl and wr and 16.16 texture
// coordinates (ul, vl) and (ur, vr) at the left and right ends, weighted
// through the edge shift `shift`, every edge step 0. Header-only, so that
// the span benchmarks set up their spans the same way.
inline void span_rig_persp_edges(ZtSpanState& s, int32_t rows, int32_t x0, int32_t n, int32_t wl, int32_t wr,
                                 int32_t ul, int32_t vl, int32_t ur, int32_t vr, int32_t shift) {
  s.row_count = rows;
  s.left_x = x0 << 16;
  s.right_x = (x0 + n) << 16;
  s.left_x_step = s.right_x_step = 0;
  s.left_w = wl;
  s.right_w = wr;
  s.left_w_step = s.right_w_step = 0;
  s.left_shift = s.right_shift = shift;
  s.left_uw = static_cast<uint32_t>(ul >> shift) * (static_cast<uint32_t>(wl) >> 16);
  s.left_vw = static_cast<uint32_t>(vl >> shift) * (static_cast<uint32_t>(wl) >> 16);
  s.right_uw = static_cast<uint32_t>(ur >> shift) * (static_cast<uint32_t>(wr) >> 16);
  s.right_vw = static_cast<uint32_t>(vr >> shift) * (static_cast<uint32_t>(wr) >> 16);
  s.left_uw_step = s.left_vw_step = s.right_uw_step = s.right_vw_step = 0;
}
