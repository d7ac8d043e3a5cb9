// Flat shadows of objects on the terrain. Each frame every casting object's
// shadow model is located on the terrain: each of its vertices is followed
// along the light direction L = (0.5, -1, 0.5) to the terrain triangle it
// falls on, and the object is listed on every triangle reached. When the
// view draws a terrain triangle it asks for the shadows listed there: the
// model is projected along L into the triangle's plane, clipped to the
// triangle (grown by 0.008) and drawn as immediate-mode triangles.
//
// Cell (c, r) is cut along its diagonal from (c, r) to (c + 1, r + 1):
// triangle 0 has the corners (c, r), (c + 1, r), (c + 1, r + 1); triangle 1
// (c, r), (c, r + 1), (c + 1, r + 1). Edge bits: 1 column edge, 2 diagonal,
// 4 row edge. A triangle code is row << 8 | 0x80 for triangle 1 | column.
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

struct GameObject;
struct MapCell;
struct ZtImmTriangle;
struct ZtMatrix;

// The shadow lists of one map cell (the cell's `shadow` block): the frame
// whose objects they hold (older lists read as empty), the codes of the
// cell's triangles 1 and 0, and for each triangle the last walk that
// listed an object there and the head of its list.
struct CellShadowLists {
  int32_t frame_stamp;
  uint16_t code1, code0;
  int32_t walk_stamp0;
  void* list0;
  int32_t walk_stamp1;
  void* list1;
};

constexpr int32_t kShadowEntries = 300;
constexpr int32_t kShadowCodes = 16384;
constexpr int32_t kShadowVertices = 511;
constexpr int32_t kShadowClipPoints = 10;
constexpr float kShadowLight[3] = {0.5f, -1.0f, 0.5f};

// Counters (statistics and tests).
extern int32_t shadow_frame_counter;
extern int32_t shadow_polygons_drawn;
extern int32_t shadow_code_count;

void shadow_frame_reset();
// Whether the object's type and state cast a shadow at all.
bool shadow_object_casts(const GameObject* object);
void shadow_cells_walk(GameObject* object);
bool shadow_triangle_has_shadows(const MapCell* cell, int32_t triangle);
void shadow_matrix_set(ZtMatrix* m, const ZtVector& point, const ZtVector& normal);
void shadow_draw(MapCell* cell, int32_t triangle, const ZtMatrix* m, ZtImmTriangle* record, int32_t x0, int32_t z0);
// The triangle code of a cell's triangle.
inline uint16_t shadow_triangle_code(int32_t column, int32_t row, int32_t triangle) {
  return static_cast<uint16_t>(((row & 63) << 8) | (triangle ? 0x80 : 0) | (column & 63));
}
// Test hook: every triangle shadow_draw hands on, with the number of the
// shadow model's polygon it comes from (null outside tests).
extern void (*shadow_triangle_trace)(int32_t polygon, const ZtVector* corners);
// The objects listed on a triangle this frame (tests).
int32_t shadow_triangle_objects(const MapCell* cell, int32_t triangle, GameObject** out, int32_t capacity);
