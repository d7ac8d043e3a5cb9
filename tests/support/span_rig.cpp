/*
 * Builds a small frame and depth buffer in ordinary memory and points the global span drawing
 * state at them, so that drawing code can be run and its result compared. The constructor saves
 * the globals before it installs its own values, and the destructor writes them back, so rigs that
 * overlap must go in reverse order of creation. Frames can be copied out, restored, checksummed
 * and checked for stray writes. Polygon and vertex helpers supply matching input.
 */
#include "tests/support/span_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zt/dos/colour.h"
#include "zt/dos/span_state.h"

// The inversion on entry undoes the one on exit, so passing an earlier result as crc continues
// that run as if both byte runs were one.
uint32_t span_rig_crc32(const void* data, size_t bytes, uint32_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (size_t i = 0; i < bytes; ++i) {
    crc ^= p[i];
    // The bracket is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

SpanRig::SpanRig(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t phaseX, int32_t phaseY)
    : width_(width), height_(height), bytes_(bytesPerPixel), phase_x_(phaseX & 7), phase_y_(phaseY & 7) {
  // The stride is in bytes: 320 pixels of one byte give 336, of two bytes 656.
  stride_ = width_ * bytes_ + kMargin;
  // A canary row's worth before and after the rows.
  block_.assign(static_cast<size_t>(stride_) * (height_ + 2), kCanary);
  rows_.resize(height_ + 1);
  // Row 0 starts one stride into the block, after the leading canary row. With stride 336 and
  // height 200, row 0 is at offset 336 and the extra entry, row 200, at 67536, the trailing canary
  // row.
  for (int32_t y = 0; y <= height_; ++y) rows_[y] = block_.data() + static_cast<size_t>(stride_) * (y + 1);
  depth_.assign(static_cast<size_t>(width_) * height_, 0);
  fill(0xEE);
  lit_ = static_cast<uint8_t*>(std::aligned_alloc(256, kZtLitTableEntries));
  texture_ = static_cast<uint8_t*>(std::aligned_alloc(256, 128 * 128));
  texture16_ = static_cast<uint8_t*>(std::aligned_alloc(256, 128 * 128 * 2));
  std::memset(lit_, 0, kZtLitTableEntries);
  std::memset(texture_, 0, 128 * 128);
  std::memset(texture16_, 0, 128 * 128 * 2);

  // These copies must be taken before install() below overwrites the globals.
  saved_rows_ = zt_row_table;
  saved_stride_ = zt_row_stride;
  saved_limit_x_ = zt_view_limit_x;
  saved_limit_y_ = zt_view_limit_y;
  saved_mask_ = zt_tex_mode_mask;
  saved_pos_[0] = zt_dither_col_pos;
  saved_pos_[1] = zt_dither_row_pos;
  saved_pos_[2] = zt_dither_col_pos_rtl;
  saved_pos_[3] = zt_dither_row_pos_rtl;
  saved_span_cols_[0] = zt_span_state.dither_col;
  saved_span_cols_[1] = zt_span_state.dither_col_rtl;
  saved_lit_ = zt_lit_texture_table;
  saved_depth_ = zt_dos_depth_buffer;
  install();
}

SpanRig::~SpanRig() {
  zt_row_table = saved_rows_;
  zt_row_stride = saved_stride_;
  zt_view_limit_x = saved_limit_x_;
  zt_view_limit_y = saved_limit_y_;
  zt_tex_mode_mask = saved_mask_;
  zt_dither_col_pos = saved_pos_[0];
  zt_dither_row_pos = saved_pos_[1];
  zt_dither_col_pos_rtl = saved_pos_[2];
  zt_dither_row_pos_rtl = saved_pos_[3];
  zt_span_state.dither_col = saved_span_cols_[0];
  zt_span_state.dither_col_rtl = saved_span_cols_[1];
  zt_lit_texture_table = saved_lit_;
  zt_dos_depth_buffer = saved_depth_;
  std::free(lit_);
  std::free(texture_);
  std::free(texture16_);
}

void SpanRig::install() {
  zt_row_table = rows_.data();
  zt_row_stride = stride_;
  // The limits are 16.16 like the screen coordinates, so a width of 320 becomes 320 << 16.
  zt_view_limit_x = width_ << 16;
  zt_view_limit_y = height_ << 16;
  zt_tex_mode_mask = 7;
  zt_dither_col_pos = zt_dither_col_table + phase_x_;
  zt_dither_row_pos = zt_dither_row_table + phase_y_;
  zt_dither_col_pos_rtl = zt_dither_col_table_rtl + phase_x_;
  zt_dither_row_pos_rtl = zt_dither_row_table_rtl + phase_y_;
  // The span state holds its own copies of the column positions, so they are set after the globals
  // they come from.
  zt_span_state.dither_col = zt_dither_col_pos;
  zt_span_state.dither_col_rtl = zt_dither_col_pos_rtl;
  zt_lit_texture_table = lit_;
  zt_dos_depth_buffer.entries = depth_.data();
  // Twice the width: the bytes in one row of 16-bit entries, with no margin between rows.
  zt_dos_depth_buffer.stride = width_ * 2;
  zt_dos_depth_buffer.width = width_;
  zt_dos_depth_buffer.height = height_;
}

uint16_t SpanRig::pixel16(int32_t x, int32_t y) const {
  uint16_t w;
  std::memcpy(&w, rows_[y] + 2 * x, 2);
  return w;
}

void SpanRig::fill(uint8_t value) {
  for (int32_t y = 0; y < height_; ++y) std::memset(rows_[y], value, static_cast<size_t>(width_) * bytes_);
}

void SpanRig::fill_depth(uint16_t value) { depth_.assign(depth_.size(), value); }

std::vector<uint8_t> SpanRig::frame() const {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(width_) * bytes_ * height_);
  for (int32_t y = 0; y < height_; ++y) out.insert(out.end(), rows_[y], rows_[y] + width_ * bytes_);
  return out;
}

// The frame must hold at least width x height x bytes per pixel, as frame() returns it, and depths
// no more entries than the depth buffer has.
void SpanRig::restore(const std::vector<uint8_t>& frame, const std::vector<uint16_t>& depths) {
  const size_t line = static_cast<size_t>(width_) * bytes_;
  for (int32_t y = 0; y < height_; ++y) std::memcpy(rows_[y], frame.data() + line * y, line);
  std::copy(depths.begin(), depths.end(), depth_.begin());
}

// Turns each block offset into a row and column; only rows 1 to height, left of the margin, may
// differ from the canary. With width 320, one byte per pixel, offset 656 is row 1, column 320: the
// first margin byte.
bool SpanRig::canaries_intact() const {
  const size_t line = static_cast<size_t>(width_) * bytes_;
  for (size_t i = 0; i < block_.size(); ++i) {
    const size_t r = i / stride_;
    const size_t c = i % stride_;
    const bool inside = r >= 1 && r <= static_cast<size_t>(height_) && c < line;
    if (!inside && block_[i] != kCanary) return false;
  }
  return true;
}

// The frame's CRC seeds the depth run, so one number covers both.
uint32_t SpanRig::crc() const {
  const std::vector<uint8_t> f = frame();
  const uint32_t c = span_rig_crc32(f.data(), f.size());
  return span_rig_crc32(depth_.data(), depth_.size() * sizeof(uint16_t), c);
}

// The vertex pointers lie at the end of the polygon record, so the storage is enlarged by one
// pointer per vertex. The vertices and texels are only pointed at and must outlive this object;
// the count is kept in a byte, so at most 255 vertices fit.
SpanTestPolygon::SpanTestPolygon(std::vector<ZtVertex*> vertices, uint8_t* texels, uint8_t modes, int32_t facetShade,
                                 uint8_t opacity)
    : storage_(new unsigned char[sizeof(ZtPolygon) + vertices.size() * sizeof(ZtVertex*)]) {
  texture_.framePixels = texels;
  texture_.frameCount = 1;
  material_.renderType = 20;
  material_.opacity = opacity;
  material_.modes = modes;
  material_.texture = &texture_;
  polygon_ = new (storage_.get()) ZtPolygon();
  polygon_->material = &material_;
  polygon_->shade[0] = facetShade;
  polygon_->vertexCount = static_cast<uint8_t>(vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) polygon_->vertices[i] = vertices[i];
}

ZtVertex span_vertex(double x, double y, float z, int32_t u, int32_t v, int32_t shade) {
  ZtVertex vertex{};
  vertex.screenX = static_cast<int32_t>(std::lrint(x * 65536.0));
  vertex.screenY = static_cast<int32_t>(std::lrint(y * 65536.0));
  vertex.cameraPosition = {0.0f, 0.0f, z};
  // z must not be 0. A z of 1 gives 0x11000000 and a z of 2 gives 0x9000000, so nearer points have
  // larger depth words.
  vertex.depth = 0x1000000u + static_cast<uint32_t>(std::lrint(0x10000000 / static_cast<double>(z)));
  vertex.u = u;
  vertex.v = v;
  vertex.shade[0] = shade;
  return vertex;
}
