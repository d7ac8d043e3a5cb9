// The clump render path: one clump through the current camera into the
// device's polygon renderers.
//
// Camera space. A render maps object-space positions (row vectors) through
// clump worldMatrix x camera viewMatrix. The view volume there is
//   perspective: 0 <= x <= z, 0 <= y <= z, nearClip <= z <= farClip;
//   parallel:    0 <= x <= 1, 0 <= y <= 1, nearClip <= z <= farClip;
// x grows to the right of the viewport, y downwards.
//
// Outcodes. A vertex keeps one bit per plane it lies outside of in the low
// six bits of its flags (kZtOut* in vertex.h; 0 = inside and projected). A
// clump's outcode word (clump->outcodes after each render) holds in its low
// byte the planes its box straddles and in its second byte (bit << 8) a
// plane the whole box lies outside of, which rejects the clump.
//
// Projected vertex fields, written by the device's verticesProject and by
// the clip chain's projection step: cameraPosition (camera space), screenX
// and screenY (16.16 pixels from the viewport's top-left corner), depth
// (0x1000000 at the depth range's far end up to 0x7FFFFF00 at its near end:
// larger is nearer).
//
// Depth range. Without the depth buffer every clump sets the camera's depth
// range to its own camera-space z range before it is projected, so that its
// vertices use the whole span of depth values; while the depth buffer is on
// (zt_depth_buffer_enable, used by scene rendering for groups of clumps that
// cannot be sorted) the range is the caller's and every clump is drawn in
// stored order through the second renderer bank.
//
// Renderers get (polygon, side) with side 0 (faces the viewer, or not
// tested) or 0x10000 (faces away: only for a two-sided material). Every
// vertex of a polygon that reaches a renderer is inside the view volume.
//
// Single instance state: the polygon hook, the depth-buffer flag and the
// render fields of zt_globals. The module has no open or close.
#pragma once

#include <cstdint>

#include "zt/core/device.h"
#include "zt/core/matrix.h"
#include "zt/core/types.h"
#include "zt/core/vector.h"

struct ZtCamera;
struct ZtClump;
struct ZtMatrix;
struct ZtMetaRect;
struct ZtPolygon;
struct ZtVertex;

// Renderer sides.
constexpr int32_t kZtSideFront = 0;
constexpr int32_t kZtSideBack = 0x10000;

// Clump outcode words: straddled planes (low byte, same values as the
// vertex outcodes) and the reject bits (second byte).
constexpr int32_t kZtClipLeft = 0x01;
constexpr int32_t kZtClipRight = 0x02;
constexpr int32_t kZtClipTop = 0x04;
constexpr int32_t kZtClipBottom = 0x08;
constexpr int32_t kZtClipNear = 0x10;
constexpr int32_t kZtClipFar = 0x20;
constexpr int32_t kZtClipAll = 0x3F;
constexpr int32_t kZtRejectLeft = 0x100;
constexpr int32_t kZtRejectRight = 0x200;
constexpr int32_t kZtRejectTop = 0x400;
constexpr int32_t kZtRejectBottom = 0x800;
constexpr int32_t kZtRejectNear = 0x1000;
constexpr int32_t kZtRejectFar = 0x2000;
constexpr int32_t kZtRejectMask = 0x3F00;

// Depth values at the two ends of the depth range.
constexpr uint32_t kZtDepthNearValue = 0x7FFFFF00u;
constexpr uint32_t kZtDepthFarValue = 0x1000000u;

// The depth range a cull runs under (unless the depth buffer is on).
constexpr float kZtCullDepthNear = 0.015f;
constexpr float kZtCullDepthFar = 2147483648.0f;

// ---------------------------------------------------------------------------
// Rendering clumps.

// Renders the clump (not its children) with the current camera: cull,
// damage, projection (cached), material summary, relighting, then the render
// callback or the polygons in the clump's order, then the user draws. 1 when
// it was drawn; 0 when it is off or rejected, or when no camera is under
// update (error 1; nothing is touched then). The render fields of
// zt_globals describe the render only while its callback runs; afterwards
// they are what they were before.
int32_t zt_clump_render_one(ZtClump* clump);
// From a render callback: draws the polygons of zt_globals->renderClump in
// its default order with the bank and clip chain of that render. Does
// nothing outside a render (renderClump null).
void ZtClumpRenderPolygons();
// The clump's screen rectangle through the camera (viewport-relative pixels;
// (0, 0, 0, 0) when rejected). Brings the camera's matrices and the clump's
// world matrix up to date; the clump's state is not looked at; an axis
// alignment does not stay in the world matrix. Any null argument: error 1,
// null, nothing written. Returns the clump.
ZtClump* ZtClumpGetScreenRect(ZtClump* clump, ZtCamera* camera, int32_t* x, int32_t* y, int32_t* width,
                              int32_t* height);

// ---------------------------------------------------------------------------
// Culling.

// The cull of one clump: transform = clump world x camera view (written to
// `transform`), box outcodes, the screen rectangle (written to `rect`) and
// the clamped camera-space z range (to zRange when not null; left alone for
// a rejected clump). Runs under the cull depth range unless the depth
// buffer is on, and restores the camera's range. Applies the clump's axis
// alignment to its world matrix: the caller undoes it (zt_clump_world_save
// before, zt_clump_world_restore after) when axisAlignment is not 1. A clump
// with no user vertices is rejected (0x1000). Returns the outcode word.
int32_t zt_clump_cull(ZtClump* clump, ZtMatrix* transform, ZtCamera* camera, ZtRect* rect,
                      float zRange[2]);
// The part of zt_clump_cull that runs under the temporary depth range
// (alignment, transform, outcodes, rectangle, z range).
int32_t zt_clump_transform_cull(ZtClump* clump, ZtMatrix* transform, ZtCamera* camera, ZtRect* rect,
                                float zRange[2]);
// The projection cache: unless the clump's vertices were last projected
// with this camera, at its current stamp and depth range, sets the depth
// range to zRange (not while the depth buffer is on) and projects the
// clump's user vertices through the transform (kZtProjectClipped when the
// outcode word is not 0, else kZtProjectInside), then records the key in
// the clump.
void zt_clump_projection_update(ZtClump* clump, const ZtMatrix* transform, ZtCamera* camera,
                                int32_t outcode, const float zRange[2]);

// The steps a clump render and a clump pick share before they draw or test
// polygons: the camera's matrices brought up to date, an aligned clump's
// world matrix saved (zt_clump_view_end puts it back) and the cull.
// Returns non-zero when the clump is seen (not rejected, a rectangle of
// some width and height); the caller then projects its vertices
// (zt_clump_projection_update with the view's transform and z range).
struct ZtClumpView {
  ZtMatrix transform;  // clump to camera space
  ZtRect rect;         // screen rectangle, pixels
  float z_range[2];    // camera-space z range of the clump's box
  int32_t outcode;     // the cull's outcode word
  bool aligned;        // saved_world must be put back
  ZtMatrix saved_world;
};
int32_t zt_clump_view_begin(ZtClump* clump, ZtCamera* camera, ZtClumpView* view);
void zt_clump_view_end(ZtClump* clump, const ZtClumpView* view);

// Box outcodes by interval arithmetic over the box box[0] (minimum corner)
// .. box[1] (maximum corner) through the transform, with the camera's clip
// distances and projection. Writes the camera-space ranges {min, max} of z,
// x, y, the right distance (z - x, or 1 - x) and the bottom distance (z - y,
// or 1 - y) into ranges[0..4]. Returns the outcode word: the first reject
// found alone, or the straddled planes.
int32_t zt_box_outcodes(const ZtCamera* camera, const ZtMatrix* transform, const ZtVector box[2],
                        float ranges[5][2]);

// The library-wide view box that zt_polygon_view_bounds widens: minimum and
// maximum of (x/z, y/z, z) (perspective) or (x, y, z) (parallel).
struct ZtViewBox {
  float min[3];
  float max[3];
};
// Sets the view box empty.
void zt_view_box_reset();
// Widens the view box by a point range.
void zt_view_box_widen(const float min[3], const float max[3]);
// The view box.
const ZtViewBox* zt_view_box_get();

// ---------------------------------------------------------------------------
// Drawing polygons.

// Draws every polygon of the clump without clipping in the clump's order
// (depth-buffer flag, then hints): stored order with the facing rule, or the
// plane-tree order (which first clears the depth buffer in `rect` when it
// starts in the second bank or has more than one run).
void zt_order_draw(ZtRenderer renderer, ZtClump* clump, const ZtRect* rect);
// The same through the clip chain starting at `first`; the polygon hook is
// the renderer (the caller sets it).
void zt_order_draw_clipped(ZtClipStage first, ZtClump* clump, const ZtRect* rect);
// Stored order: every polygon of drawPolygons, first to last; facing tested
// here (unclipped) or by the clip chain's projection step (clipped).
void zt_order_stored_draw(ZtRenderer renderer, ZtClump* clump);
void zt_order_stored_clipped(ZtClipStage first, ZtClump* clump);
// The renderer pair of the plane-tree order for a renderer: the
// material-dispatch pair (zt_polygon_render_front, zt_polygon_render_back),
// or, for the first-bank slot of the clump's uniform type, that slot and the
// second-bank slot of the same type.
void zt_order_renderer_pair(ZtRenderer renderer, const ZtClump* clump, ZtRenderer* first,
                            ZtRenderer* second);

// Material dispatch: the renderers (front) or depthRenderers (back) slot of
// the polygon material's render type, called with (polygon, side); 0.
int32_t zt_polygon_render_front(ZtPolygon* polygon, int32_t side);
int32_t zt_polygon_render_back(ZtPolygon* polygon, int32_t side);

// The polygon hook: where the clip chain's projection step hands finished
// polygons. May be null (then clipped polygons reach nothing).
void zt_polygon_hook_set(ZtRenderer hook);
ZtRenderer zt_polygon_hook_get();

// A clip stage that does nothing; returns 0.
int32_t zt_clip_stage_none(ZtPolygon* polygon);

// ---------------------------------------------------------------------------
// Depth buffer and depth values.

// The library's depth-buffer flag (0 at load). Enable sets it to 1 and
// returns 1; disable sets it to 0 and returns its argument.
int32_t zt_depth_buffer_enable();
int32_t zt_depth_buffer_disable(int32_t value);
int32_t zt_depth_buffer_active();
// Clears the depth buffer in each rectangle of the list, in list order; a
// null head does nothing.
void zt_depth_clear_rects(const ZtMetaRect* head);

// ---------------------------------------------------------------------------
// Orientation tests.

// 1 when the polygon's first three vertices run counter-clockwise on the
// screen (rows growing downwards): it faces the viewer. Exact with 64-bit
// products; decided from the sign bits alone when the two products'
// signs differ (a zero factor counts as positive there).
int32_t zt_polygon_faces_viewer(const ZtPolygon* polygon);
// The same test on (screenY, depth) of three vertices.
int32_t zt_vertex_triple_orientation(const ZtVertex* a, const ZtVertex* b, const ZtVertex* c);
