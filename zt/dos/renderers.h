// The 8-bit renderers' side of the DOS device: the renderer table install,
// the camera-update entry, the edge-slope table, and the no-op that stands
// in every renderer slot without a routine.
//
// Renderer table (depth 8), by a material's render type:
//   0 points (facet shade)        zt_draw_points_facet8
//   1 points (vertex shades)      zt_draw_points_vertex8
//   4 wireframe                   zt_draw_outline8 (closed outline)
//   8 outline                     zt_draw_polyline8 (open outline)
//  12 solid, facet lighting       zt_poly_flat8
//  13 solid, vertex lighting      zt_poly_gouraud8
//  14 solid, opacity below 255    zt_poly_stipple8 (screen door)
//  20 textured, facet lighting    zt_poly_textured_facet8
//  21 textured, vertex lighting   zt_poly_textured_vertex8
//   5, 9, 15, 22, 23              null_routine (nothing is drawn)
// Every other slot is left as it was. The second bank gets the same
// renderers while the depth buffer is off and null_routine in all of these
// slots while it is on.
#pragma once

#include <cstdint>

struct ZtCamera;
struct ZtDevice;
struct ZtPolygon;

// Edge-slope table: 65 rows of 32 int32 (8320 bytes), allocated by the DOS
// device's raster layer and filled by zt_slope_table_build. Row r stands for
// dx = r - 32, entry i (1..31) for i rows: (dx * 65536) / i truncated toward
// zero, the 16.16 x step of an edge moving dx columns over i rows. Entry 0
// of each row is not used. While it is null the edge walk divides instead
// (the same values).
constexpr int32_t kZtSlopeTableBytes = 65 * 32 * 4;
extern int32_t* zt_slope_table;

// Does nothing; every renderer slot without a routine holds it.
int32_t null_routine(ZtPolygon* polygon, int32_t side);

// Fills both renderer banks of `device` for the depth in device->depth
// (8: the table above, 1; 1: nothing, 1; others: nothing, 0) and its
// depthClearRect slot: the device's depth clear while depthBufferOn is
// non-zero, else a no-op.
int32_t zt_dos_device_renderers_install(ZtDevice* device, int32_t depthBufferOn);
// The raster layer's begin-update: sets the camera-update state of
// span_state.h from the camera (row table = its deviceData, stride of its
// raster, viewport limits, texture-mode mask, dither positions at the
// viewport's phase) and copies the two column dither positions and the
// stride into the span record.
void zt_dos_begin_update(ZtCamera* camera);
// Fills zt_slope_table (nothing while it is null).
void zt_slope_table_build();
