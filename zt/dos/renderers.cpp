// The renderer table and camera-update state of the 8-bit renderers.

#include "zt/dos/renderers.h"

#include <algorithm>
#include <cstdlib>

#include "zt/core/camera.h"
#include "zt/core/device.h"
#include "zt/core/raster.h"
#include "zt/dos/dos_device.h"
#include "zt/dos/raster8.h"
#include "zt/dos/span_state.h"
#include "zt/dos/textured.h"

// Holds the globals that the 8-bit rasterisers read, and fills them. Installing writes one routine
// per render type into the device's two renderer banks, the second depending on the depth buffer.
// Each camera update then publishes row table, limits and dither phase, and copies part of that
// into the span record, so it has to run before triangles are drawn for that camera. The slope
// table is filled separately, once its memory has been assigned.
int32_t* zt_slope_table = nullptr;

ZtSpanState zt_span_state;

uint8_t** zt_row_table = nullptr;
int32_t zt_row_stride = 0;
// While both limits are still zero, zt_corners_order clamps each corner to (0, 0), so triangles
// have no extent before the first camera update.
int32_t zt_view_limit_x = 0;
int32_t zt_view_limit_y = 0;
int32_t zt_tex_mode_mask = 7;

// Each left-to-right table is one cycle of d = d ^ (d >> 6): word k steps to
// word k + 1 and word 7 to word 0, so a row word stepped once per row stays
// the table word of that row's phase.
const uint32_t zt_dither_col_table[16] = {
    0x08022002, 0x08222882, 0x0802A020, 0x0822AAA0, 0x0802200A, 0x0822288A, 0x0802A028, 0x0822AAA8,
    0x08022002, 0x08222882, 0x0802A020, 0x0822AAA0, 0x0802200A, 0x0822288A, 0x0802A028, 0x0822AAA8,
};
// A span xors only the low byte of the row word into its column word: at phase 0, 0x08022002 with
// 0x03 gives 0x08022001, a first dither byte of 1.
const uint32_t zt_dither_row_table[16] = {
    0x0C033003, 0x0C333CC3, 0x0C03F030, 0x0C33FFF0, 0x0C03300F, 0x0C333CCF, 0x0C03F03C, 0x0C33FFFC,
    0x0C033003, 0x0C333CC3, 0x0C03F030, 0x0C33FFF0, 0x0C03300F, 0x0C333CCF, 0x0C03F03C, 0x0C33FFFC,
};
const uint32_t zt_dither_col_table_rtl[16] = {
    0x080220A8, 0x0822AA02, 0x0802A082, 0x08222820, 0x080220A0, 0x0822AA0A, 0x0802A08A, 0x08222828,
    0x080220A8, 0x0822AA02, 0x0802A082, 0x08222820, 0x080220A0, 0x0822AA0A, 0x0802A08A, 0x08222828,
};
const uint32_t zt_dither_row_table_rtl[16] = {
    0x0C033003, 0x0C333CC3, 0x0C03F030, 0x0C33FFF0, 0x0C03300F, 0x0C333CCF, 0x0C03F03C, 0x0C33FFFC,
    0x0C033003, 0x0C333CC3, 0x0C03F030, 0x0C33FFF0, 0x0C03300F, 0x0C333CCF, 0x0C03F03C, 0x0C33FFFC,
};

const uint32_t* zt_dither_col_pos = zt_dither_col_table;
const uint32_t* zt_dither_row_pos = zt_dither_row_table;
const uint32_t* zt_dither_col_pos_rtl = zt_dither_col_table_rtl;
const uint32_t* zt_dither_row_pos_rtl = zt_dither_row_table_rtl;

namespace {

void depth_clear_nothing(const ZtRect*) {}

// Render types of the table and their renderers at depth 8.
struct RendererSlot {
  // Used directly as the index into both banks, so each bank must reach the highest type listed.
  int32_t type;
  ZtRenderer renderer;
};

const RendererSlot kRendererTable[] = {
    {0, zt_draw_points_facet8},
    {1, zt_draw_points_vertex8},
    {4, zt_draw_outline8},
    {5, null_routine},
    {8, zt_draw_polyline8},
    {9, null_routine},
    {12, zt_poly_flat8},
    {13, zt_poly_gouraud8},
    {14, zt_poly_stipple8},
    {15, null_routine},
    {20, zt_poly_textured_facet8},
    {21, zt_poly_textured_vertex8},
    {22, null_routine},
    {23, null_routine},
};

}  // namespace

int32_t null_routine(ZtPolygon*, int32_t) { return 0; }

int32_t zt_dos_device_renderers_install(ZtDevice* device, int32_t depthBufferOn) {
  if (!device) return 0;
  // Depth 1 counts as success but leaves every slot and depthClearRect untouched.
  if (device->depth == 1) return 1;
  if (device->depth != 8) return 0;
  for (const RendererSlot& slot : kRendererTable) {
    device->renderers[slot.type] = slot.renderer;
    // The depth choice is baked into the slots here, so a changed depthBufferOn takes effect only
    // after another install.
    device->depthRenderers[slot.type] = depthBufferOn ? null_routine : slot.renderer;
  }
  device->depthClearRect = depthBufferOn ? zt_dos_depth_clear_rect : depth_clear_nothing;
  return 1;
}

void zt_dos_begin_update(ZtCamera* camera) {
  // A null camera keeps the previous camera's state in force.
  if (!camera) return;
  zt_row_table = reinterpret_cast<uint8_t**>(camera->deviceData);
  zt_row_stride = camera->raster ? camera->raster->stride : 0;
  // 16.16 limits: a viewport side is kept below 32768 pixels so that its
  // limit fits.
  zt_view_limit_x = std::clamp(camera->viewportWidth, 0, 0x7FFF) << 16;
  zt_view_limit_y = std::clamp(camera->viewportHeight, 0, 0x7FFF) << 16;
  // Clears bit 1 when the projection has it set: 2 gives 5, 0 gives 7.
  zt_tex_mode_mask = ~(camera->projection & 2) & 7;
  // With viewportX 13 the phase is 5; index 7 then reads word 12, a repeat of word 4, which
  // matches raster column 20 & 7.
  const int32_t column_phase = camera->viewportX & 7;
  const int32_t row_phase = camera->viewportY & 7;
  zt_dither_col_pos = zt_dither_col_table + column_phase;
  zt_dither_row_pos = zt_dither_row_table + row_phase;
  zt_dither_col_pos_rtl = zt_dither_col_table_rtl + column_phase;
  zt_dither_row_pos_rtl = zt_dither_row_table_rtl + row_phase;
  // Copied after the positions are moved, or spans would use the old phase. The row word is not
  // copied because it is seeded per triangle.
  zt_span_state.dither_col = zt_dither_col_pos;
  zt_span_state.dither_col_rtl = zt_dither_col_pos_rtl;
  zt_span_state.row_stride = zt_row_stride;
}

void zt_slope_table_build() {
  if (!zt_slope_table) return;
  for (int32_t r = 0; r <= 64; ++r) {
    // Dividing the magnitude and restoring the sign afterwards keeps both directions symmetric: r
    // = 35, i = 2 gives 98304 (1.5 columns per row), r = 29 gives -98304.
    const int32_t magnitude = std::abs(r - 32) * 65536;
    // Starting at 1 avoids a division by zero and leaves entry 0 of the row unwritten.
    for (int32_t i = 1; i < 32; ++i) {
      const int32_t q = magnitude / i;
      zt_slope_table[r * 32 + i] = r < 32 ? -q : q;
    }
  }
}
