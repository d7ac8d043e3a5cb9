// The 3D view of the game screen: one frame composed back to front without a
// depth buffer. The frame works out the part of the wrapping world the
// camera can see (the footprint), draws the sky and a far-edge strip, walks
// the visible terrain cells row by row (or column by column, by where the
// camera looks) from the far side towards the eye, interleaving the objects
// that stand on them, then lays the overlays and text over the picture and
// presents the screen raster.
//
// Cells are in unwrapped units: a rectangle may reach below 0 or above 63,
// and the cell drawn there is the one at (x AND 63, z AND 63), seen with the
// camera moved by whole multiples of 64.
#pragma once

#include <cstdint>

#include "zt/core/immediate.h"
#include "zt/core/vector.h"

struct MapCell;
struct SecretArea;
struct ZtTexture;

// Polygons drawn this frame (cleared by the game frame before drawing).
extern int32_t view_polygon_count;
// Tint after damage (1) or a pickup (2) until the end time (game clock).
extern int32_t tint_kind;
extern float tint_end_time;
// While above 0 (and the view is smaller than the screen) the frame fills
// the screen outside the view with the border colour and counts down.
extern int32_t view_border_repaint;
// The eye cell of the last frame (saved games keep it).
extern int32_t view_eye_column, view_eye_row;
// The texture of the terrain inside a secret area (null: the cells' own).
extern ZtTexture* secret_area_texture;

// A rectangle of cells: first column, first row, columns, rows.
struct CellRect {
  int32_t x, z, w, h;
};

// Traversal kinds: bit 2 walks columns (looking along x); the direction bit
// (bit 1 for rows, bit 0 for columns) starts at the high end.
enum : int32_t { kWalkRowsUp = 0, kWalkRowsDown = 2, kWalkColumnsUp = 4, kWalkColumnsDown = 5 };

void view_render();
void terrain_draw(int32_t eye_column, int32_t eye_row, const CellRect& rect, int32_t kind);
int32_t terrain_cell_draw(ZtImmTriangle* record, int32_t x, int32_t z, MapCell* cell, const ZtVector& eye);
int32_t terrain_cell_culled(int32_t x, int32_t z, MapCell* cell);
// Lid test: 0 normal drawing, 1 inside the area (true terrain, the area's
// texture), 2 a flat lid at the area's height; *area the deciding box.
enum : int32_t { kLidNone = 0, kLidInside = 1, kLidFlat = 2 };
int32_t secret_area_lid(const SecretArea** area, int32_t x, int32_t z, const ZtVector& eye);

// The footprint of the current camera and its eye cell; the traversal kind.
CellRect view_footprint(int32_t* eye_column, int32_t* eye_row);
int32_t view_traversal_kind(const ZtVector& look);

// Rectangle helpers.
CellRect view_rect_clip(const CellRect& rect, const CellRect& bounds);
CellRect view_rect_sanitise(const CellRect& rect);
CellRect view_mid_zone(const CellRect& full, const CellRect& near_zone, int32_t middle_radius);
// Visits the rectangle in parts that lie inside [0, 64) on both axes, the
// camera moved by the multiples of 64 that bring each part there.
void view_rect_visit(const CellRect& rect, void (*fn)(const CellRect& part));
void view_rect_visit_z(const CellRect& rect, void (*fn)(const CellRect& part));
// Visits outer minus inner as up to four strips (left, above, right, below);
// split: each strip through the seam splitter.
void view_rect_visit_ring(const CellRect& outer, const CellRect& inner, void (*fn)(const CellRect& part),
                          int32_t split);

// Per-rectangle visitors (rectangles inside [0, 64)).
void terrain_water_animate(const CellRect& rect);
void terrain_fog_compute(const CellRect& rect);
void terrain_shadow_prepare(const CellRect& rect);

void view_sky_draw();
void view_far_strip_draw(float near_distance, float far_distance);
void view_far_clip_set();
// Debugging aid, off: with the switch on the terrain walk stops after every
// cell, shows the screen raster and waits for a click (left or right button
// down, then both up).
extern const int32_t view_debug_pause_on;
void view_debug_pause();

// Test hook: called for every cell that reaches terrain_cell_draw's
// decision (unwrapped column and row, zone record 0 far, 1 mid, 2 near, the
// camera's x and z shift from the real eye); null in the game.
extern void (*view_cell_trace)(int32_t column, int32_t row, int32_t zone, float shift_x, float shift_z);
