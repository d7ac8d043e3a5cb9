// Polygon clipping in camera space, and picking.
//
// A clip chain is a run of stages, each a function stage(polygon) -> int32
// that handles one plane or a pair of opposite planes and passes what is
// left of the polygon to the next stage: near and far first, then top and
// bottom, then left and right, then the stage after clipping (the camera's
// projection step for drawing and picking, zt_polygon_view_bounds for the
// cull). Each stage looks only at the planes its polygon actually crosses
// and picks the next stage from the polygon's own outcodes. A stage's result
// is (AND of the vertex outcodes << 8) | (OR & its own plane bits), or'ed
// with whatever the rest of the chain returned; a polygon wholly outside one
// plane stops at the first stage that sees it.
//
// Vertices made by clipping live in the stage's own storage for the call;
// their low six flag bits mark the plane they were made on (16 near, 32 far,
// 4 top, 8 bottom, 1 left, 2 right) together with the side bits computed
// afresh, and the projection step gives them screen fields and a depth from
// those marks. The temporary polygon of a stage copies the input polygon's
// material, shade, normal, centre, tag, groupLeader and clump, has no
// nextInGroup, and its own vertex pointers (the input's survivors and the
// new records).
//
// Two clip tables of 16 stages, one per projection kind (the right and
// bottom planes are x = z, y = z for perspective and x = 1, y = 1 for
// parallel): slot 0 is the stage after clipping, slot k (1..15) the first
// side stage for the side bits k of an outcode. Selecting a chain makes the
// table of the current camera's projection current and writes its slot 0.
//
// Stage storage is sized for the largest polygon a record can hold (255
// vertices); a clipped polygon that would grow beyond that is dropped.
//
// Single instance state: the tables, the current table, the polygon hook
// (render.h) and the pick window and hit.
#pragma once

#include <cstdint>

#include "zt/core/device.h"
#include "zt/core/vector.h"

struct ZtCamera;
struct ZtClump;
struct ZtPolygon;

// Room of a stage's output polygon and of its new vertex records.
constexpr int32_t kZtClipStageRoom = 255;

// ---------------------------------------------------------------------------
// Chains.

// Makes the table of zt_globals->currentCamera's projection current, writes
// `after` into its slot 0 and returns the first stage for the outcode: near,
// far or near-and-far when it has 16 or 32, else the side stage of its side
// bits, else `after` itself.
ZtClipStage zt_clip_select(ZtClipStage after, int32_t outcode);
// Write or read slot 0 of the current table; without a current table the
// write does nothing and the read gives null.
void zt_clip_next_stage_set(ZtClipStage stage);
ZtClipStage zt_clip_next_stage_get();
// The current table and its slot 0, for code that runs a second chain in
// the middle of another (the cull inside a render callback).
struct ZtClipState {
  ZtClipStage* table;
  ZtClipStage next;
};
ZtClipState zt_clip_state_get();
void zt_clip_state_set(const ZtClipState* state);
// The projection step of the camera's projection kind.
ZtClipStage zt_clip_projection_step(const ZtCamera* camera);
// The first side stage of the table of a projection kind for side bits
// 1..15 (null for 0 or above 15); for tests and diagnostics.
ZtClipStage zt_clip_table_entry(int32_t projection, int32_t sideBits);

// The stages. Distances (inside when >= 0): near z - nearClip, far farClip -
// z, top y, bottom z - y (or 1 - y), left x, right z - x (or 1 - x).
int32_t zt_clip_near(ZtPolygon* polygon);
int32_t zt_clip_far(ZtPolygon* polygon);
int32_t zt_clip_near_far(ZtPolygon* polygon);
int32_t zt_clip_top(ZtPolygon* polygon);
int32_t zt_clip_bottom_perspective(ZtPolygon* polygon);
int32_t zt_clip_bottom_parallel(ZtPolygon* polygon);
int32_t zt_clip_top_bottom_perspective(ZtPolygon* polygon);
int32_t zt_clip_top_bottom_parallel(ZtPolygon* polygon);
int32_t zt_clip_left(ZtPolygon* polygon);
int32_t zt_clip_right_perspective(ZtPolygon* polygon);
int32_t zt_clip_right_parallel(ZtPolygon* polygon);
int32_t zt_clip_left_right_perspective(ZtPolygon* polygon);
int32_t zt_clip_left_right_parallel(ZtPolygon* polygon);

// Projection steps: screen fields and depth (truncated) for the vertices
// made by clipping (low six flag bits not 0), then the facing test (3 or
// more vertices); the polygon goes to the polygon hook with its side unless
// it faces away with a one-sided material. Returns the side.
int32_t zt_polygon_project_perspective(ZtPolygon* polygon);
int32_t zt_polygon_project_parallel(ZtPolygon* polygon);

// ---------------------------------------------------------------------------
// Picking.

// What a pick fills. On a miss only `hit` is written.
struct ZtPickRecord {
  int32_t hit;          // 1 when a polygon was found
  ZtClump* clump;
  ZtPolygon* polygon;   // the user polygon (groupLeader) found
  int32_t vertex;       // number of its vertex nearest to the pixel
  ZtVector point;       // world point under the pixel
  int32_t spare;        // not written by picking
};

// Picks the clump's polygon under viewport pixel (x, y) through the camera,
// which the caller has made current. Returns the record.
ZtPickRecord* zt_clump_pick(ZtClump* clump, int32_t x, int32_t y, ZtCamera* camera, ZtPickRecord* record);
// The same with the camera made current for the call (the previous current
// camera restored) and the clump's world matrix brought up to date. A null
// clump, camera or record: error 1 and null.
ZtPickRecord* ZtClumpPick(ZtClump* clump, int32_t x, int32_t y, ZtCamera* camera, ZtPickRecord* record);
// The polygon (groupLeader) of a culled and projected clump under the 16.16
// point (x16, y16): the last drawn in stored order, the nearest by the depth
// of its clipped first vertex in depth-buffered order (zt_globals->pickDepth
// keeps the best depth; on equal depth the later polygon wins). Null when
// none.
ZtPolygon* zt_clump_pick_polygon(int32_t outcode, ZtClump* clump, int32_t x16, int32_t y16);
// The pick stage of unclipped clumps: the facing test (fewer than 3
// vertices count as facing away), then zt_pick_clip_y when the polygon faces
// the viewer or is two-sided. Returns the side.
int32_t zt_pick_stage(ZtPolygon* polygon);
// The pixel-window clippers (renderer-shaped: the polygon hook while
// picking clipped clumps). zt_pick_clip_y clips at the window's top and
// bottom and hands on to zt_pick_clip_x, which clips at its left and right;
// a polygon left after both becomes the hit, with the depth of its first
// vertex. Return 0.
int32_t zt_pick_clip_y(ZtPolygon* polygon, int32_t side);
int32_t zt_pick_clip_x(ZtPolygon* polygon, int32_t side);
// Records the polygon's groupLeader and its first vertex's depth as the hit;
// returns 1.
int32_t zt_pick_record_any(ZtPolygon* polygon, int32_t side);
// Sets the pick window to the pixel square at (x16, y16) (16.16, both ends
// inside) and clears the hit.
void zt_pick_window_set(int32_t x16, int32_t y16);
// The pick hit (a groupLeader or null) and its depth.
ZtPolygon* zt_pick_hit_get(uint32_t* depth);
void zt_pick_hit_clear();
