// The 3D view: the frame's drawing and its tint.
#pragma once

#include <cstdint>

// Polygons drawn this frame (cleared by the game frame before drawing).
extern int32_t view_polygon_count;
// Tint after damage (1) or a pickup (2) until the end time (game clock).
extern int32_t tint_kind;
extern float tint_end_time;

void view_render();
