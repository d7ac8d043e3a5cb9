// The objects of the 3D view and the overlays laid over it.
//
// The terrain walk draws the world back to front without a depth buffer, so
// each object must be drawn between the right cells: once per frame the
// visible objects are put into 65 buckets (one per row or column of the
// walk, and bucket 64 for a steep view, drawn after the terrain), each with
// its extent across the walk relative to the eye. While a row is walked from
// its ends towards the eye, a window of that extent decides which objects
// lie wholly beyond the cell being drawn; those are collected, sorted by
// depth and drawn either before the cell's terrain (depth key >= 100) or
// after it. An object standing on a structure (its `carrier`) is not
// bucketed: it goes onto the structure's standing list, which the
// structure's render hooks draw far to near (view_objects_draw_sorted)
// before or after the structure itself.
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

struct GameObject;

constexpr int32_t kViewBuckets = 65;
constexpr int32_t kViewSteepBucket = 64;
constexpr int32_t kViewDrawMax = 439;

// Per-frame state of the walk that the terrain pass sets.
extern int32_t view_steep;          // all objects in bucket 64, drawn after the terrain
extern float view_eye_line_offset;  // (m + 1) - eye across the walk
extern GameObject* view_buckets[kViewBuckets];

// The frame's target choice.
extern float view_target_best;
extern GameObject* view_target_chosen;
extern int32_t view_target_drawn;
extern int32_t view_target_rect[4];  // x, y, w, h of the locked target drawn

// across_axis 0: x (row walk), 2: z (column walk).
void view_objects_bucket(int32_t rx, int32_t rz, int32_t rw, int32_t rh, const ZtVector& eye, int32_t across_axis,
                         int32_t upward);
void view_objects_row_reset();
void view_objects_collect_draw(const ZtVector& eye, const ZtVector& look, int32_t bucket, int32_t side, float edge);
void view_objects_draw_rest(const ZtVector* eye);
void view_object_draw(GameObject* object, const ZtVector* eye);
void view_objects_draw_sorted(GameObject* head, const ZtVector* eye);
// Sorts n indices into keys by ascending key (bubble sort, stable).
void objects_sort_by_distance(const float* keys, int32_t* indices, int32_t n);
float wrap_copy_offset(float object, float viewer);
bool secret_area_hides(const ZtVector& position, const ZtVector& eye);
// Empties the 65 buckets and the carried lists the bucketing filled.
void view_buckets_clear();
// The model's extent along a world axis after the frame's rotation.
void view_box_axis_extent(const float* rows[3], int32_t axis, const ZtVector& box_min, const ZtVector& box_max,
                          float* low, float* high);

// The level of detail for a screen area (w x h x lod_scale, halved on
// screens not 200 lines high).
int32_t view_lod_for_area(int64_t area, int32_t screen_height);

void view_target_reset();
void view_target_choose(GameObject* object);
// The object the last frame drawn chose (the next target to take); null
// when that frame chose none or the object has been freed since.
GameObject* view_target();

// Overlays.
void view_crosshair_draw();
void view_target_brackets_draw();
void view_tint(int32_t kind);
struct CellRect;
void view_border_fill(const CellRect& rect);
void view_hline(int32_t x, int32_t y, int32_t n, int32_t colour);
void view_vline(int32_t x, int32_t y, int32_t n, int32_t colour);
void view_frame_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour);
bool obj_faces_point(GameObject* object, const ZtVector& point);
