// The clump render path.

#include "zt/core/render.h"

#include <cfloat>
#include <cstdint>
#include <new>

#include "zt/core/camera.h"
#include "zt/core/clip.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/metarect.h"
#include "zt/core/numeric.h"
#include "zt/core/plane.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/userdraw.h"
#include "zt/core/vertex.h"

namespace {

// Renderer for the clipped path. zt_order_draw_clipped reads it to choose its renderer pair for
// the plane tree, so zt_polygon_hook_set has to run before a clipped draw.
ZtRenderer g_hook = nullptr;
int32_t g_depth_buffer = 0;
// Starts inverted, minimum above maximum, so the first point widened in sets both bounds. Until
// then the inversion itself marks the box as empty, which zt_clump_transform_cull tests.
ZtViewBox g_view_box = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};

// Order mode of a render: the depth buffer forces stored order through the
// second bank.
int32_t order_mode(const ZtClump* clump) {
  // While the switch is on the hints are ignored, so the plane-tree order is never chosen either.
  return g_depth_buffer ? kZtOrderSecondBank : zt_order_mode_of(clump->hints);
}

// The mask equals a modulo only while kZtRenderTypeCount is a power of two. With such a count, a
// type beyond the tables wraps to a valid slot instead of indexing past the end.
inline uint32_t type_slot(uint32_t renderType) { return renderType & (kZtRenderTypeCount - 1); }

void depth_clear(const ZtRect* rect) {
  if (zt_globals->device.depthClearRect) zt_globals->device.depthClearRect(rect);
}

bool two_sided(const ZtPolygon* polygon) { return (polygon->material->modes & kZtMaterialModeDouble) != 0; }

// The renderer a render without callback uses, clearing the depth buffer in
// the rectangle when the hints ask for depth-buffered drawing.
ZtRenderer choose_renderer(ZtClump* clump, const ZtRect* rect, int32_t mode) {
  const ZtDevice& device = zt_globals->device;
  bool secondBank = g_depth_buffer != 0;
  // Only a clump that asks for the second bank through its hints clears the rectangle here. With
  // the global switch on nothing is cleared, so depth written by earlier clumps stays. Because of
  // this side effect, call the function once per render and before drawing.
  if (!secondBank && mode == kZtOrderSecondBank) {
    depth_clear(rect);
    secondBank = true;
  }
  // With one material for the whole clump the device renderer is called directly, which saves a
  // material lookup per polygon. uniformMaterial and uniformType must be current, hence the
  // summary refresh before this call.
  if (clump->uniformMaterial) {
    uint32_t slot = type_slot(static_cast<uint32_t>(clump->uniformType));
    return secondBank ? device.depthRenderers[slot] : device.renderers[slot];
  }
  return secondBank ? zt_polygon_render_back : zt_polygon_render_front;
}

// The rectangle of a box wholly inside, from its projected corner slots.
ZtRect corner_rect(const ZtVertex* corners) {
  int32_t minX = corners[0].screenX, maxX = minX;
  int32_t minY = corners[0].screenY, maxY = minY;
  for (int32_t k = 1; k < kZtVertexCorners; ++k) {
    const ZtVertex& c = corners[k];
    if (c.screenX < minX) minX = c.screenX;
    if (c.screenX > maxX) maxX = c.screenX;
    if (c.screenY < minY) minY = c.screenY;
    if (c.screenY > maxY) maxY = c.screenY;
  }
  ZtRect r;
  // Screen coordinates are 16.16 fixed point. Both edges are truncated before subtracting: 10.75
  // to 20.25 gives x 10 and width 20 - 10 = 10, whereas truncating the difference 9.5 would give
  // 9.
  r.x = minX >> 16;
  r.width = (maxX >> 16) - r.x;
  r.y = minY >> 16;
  r.height = (maxY >> 16) - r.y;
  return r;
}

// Range of p . c + t over the box, c the column (c0, c1, c2).
inline void interval(const float c[3], float t, const ZtVector& lo, const ZtVector& hi, float out[2]) {
  const float l[3] = {lo.x, lo.y, lo.z};
  const float h[3] = {hi.x, hi.y, hi.z};
  float mn = 0.0f, mx = 0.0f;
  for (int i = 0; i < 3; ++i) {
    // A negative coefficient swaps which end of the box gives the minimum, so each axis adds its
    // smaller product to mn and its larger one to mx. With c = (2, -1, 0), a box from (0, 0, 0) to
    // (1, 3, 5) and t = 4, the minimum is 0 - 3 + 0 + 4 = 1 and the maximum 2 + 0 + 0 + 4 = 6.
    float a = c[i] * l[i];
    float b = c[i] * h[i];
    if (i == 0) {
      mn = a < b ? a : b;
      mx = a < b ? b : a;
    } else {
      mn += a < b ? a : b;
      mx += a < b ? b : a;
    }
  }
  out[0] = mn + t;
  out[1] = mx + t;
}

// The six faces of a box as corner numbers (corner k: bit 0 maximum x, bit 1
// minimum y, bit 2 minimum z).
constexpr int32_t kBoxFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                     {0, 4, 6, 2}, {2, 6, 7, 3}, {1, 3, 7, 5}};

// A box face polygon: the header and four vertex slots.
struct FacePolygon {
  // The pointer space behind the header takes the four vertices that the cull writes by index.
  // header points into this same object, so a copied FacePolygon would still refer to the bytes of
  // its source.
  alignas(ZtPolygon) unsigned char bytes[sizeof(ZtPolygon) + 4 * sizeof(ZtVertex*)];
  ZtPolygon* header;
  FacePolygon() : header(new (bytes) ZtPolygon()) {}
  ZtPolygon* polygon() { return header; }
};

// The fields of zt_globals a render with a callback sets.
struct RenderFields {
  int32_t outcode;
  ZtClipStage firstClipper;
  ZtClump* clump;
  const ZtMatrix* transform;
  ZtRect* rect;
  int32_t bankB;
};

RenderFields render_fields_get() {
  const ZtGlobals* g = zt_globals;
  return RenderFields{g->renderOutcode, g->renderFirstClipper, g->renderClump,
                      g->renderTransform, g->renderRect, g->renderBankB};
}

void render_fields_set(const RenderFields& f) {
  ZtGlobals* g = zt_globals;
  g->renderOutcode = f.outcode;
  g->renderFirstClipper = f.firstClipper;
  g->renderClump = f.clump;
  g->renderTransform = f.transform;
  g->renderRect = f.rect;
  g->renderBankB = f.bankB;
}

}  // namespace

// ---------------------------------------------------------------------------
// Culling.

int32_t zt_box_outcodes(const ZtCamera* camera, const ZtMatrix* transform, const ZtVector box[2],
                        float ranges[5][2]) {
  // Fills ranges in the order z, x, y, right margin, bottom margin. The last four are zero on
  // their side plane and negative outside it: an interval wholly below zero rejects the box, one
  // that only starts below zero sets the clip bit. An x range of -1 to 2 clips left, one of -3 to
  // -1 rejects left.
  const ZtMatrix& m = *transform;
  const ZtVector& lo = box[0];
  const ZtVector& hi = box[1];
  // Points are row vectors, so a transformed coordinate takes one element from each of right, up
  // and at, plus the same element of pos.
  const float cx[3] = {m.right[0], m.up[0], m.at[0]};
  const float cy[3] = {m.right[1], m.up[1], m.at[1]};
  const float cz[3] = {m.right[2], m.up[2], m.at[2]};
  interval(cz, m.pos[2], lo, hi, ranges[0]);
  interval(cx, m.pos[0], lo, hi, ranges[1]);
  interval(cy, m.pos[1], lo, hi, ranges[2]);
  if (camera->projection == kZtProjectionPerspective) {
    // In perspective a point is inside the right plane while x <= z. Bounding z - x as one linear
    // function is tighter than subtracting two ranges: where x and z are both equal to a value
    // running from 0 to 1, it gives exactly 0, while separate ranges would give -1 to 1.
    const float cr[3] = {cz[0] - cx[0], cz[1] - cx[1], cz[2] - cx[2]};
    const float cb[3] = {cz[0] - cy[0], cz[1] - cy[1], cz[2] - cy[2]};
    interval(cr, m.pos[2] - m.pos[0], lo, hi, ranges[3]);
    interval(cb, m.pos[2] - m.pos[1], lo, hi, ranges[4]);
  } else {
    // Without perspective the volume is one unit wide and high, so the margins are 1 - x and 1 - y
    // and do not depend on depth.
    const float cr[3] = {-cx[0], -cx[1], -cx[2]};
    const float cb[3] = {-cy[0], -cy[1], -cy[2]};
    interval(cr, 1.0f - m.pos[0], lo, hi, ranges[3]);
    interval(cb, 1.0f - m.pos[1], lo, hi, ranges[4]);
  }
  int32_t outcode = 0;
  const float* z = ranges[0];
  // A reject returns at once and drops the clip bits gathered so far, so the order of the tests
  // decides which plane is reported for a box outside several. The ranges are complete by then in
  // either case.
  if (z[1] < camera->nearClip) return kZtRejectNear;
  if (z[0] < camera->nearClip) outcode |= kZtClipNear;
  if (z[0] > camera->farClip) return kZtRejectFar;
  if (z[1] > camera->farClip) outcode |= kZtClipFar;
  if (ranges[1][1] < 0.0f) return kZtRejectLeft;
  if (ranges[1][0] < 0.0f) outcode |= kZtClipLeft;
  if (ranges[2][1] < 0.0f) return kZtRejectTop;
  if (ranges[2][0] < 0.0f) outcode |= kZtClipTop;
  if (ranges[3][1] < 0.0f) return kZtRejectRight;
  if (ranges[3][0] < 0.0f) outcode |= kZtClipRight;
  if (ranges[4][1] < 0.0f) return kZtRejectBottom;
  if (ranges[4][0] < 0.0f) outcode |= kZtClipBottom;
  return outcode;
}

void zt_view_box_reset() {
  for (int i = 0; i < 3; ++i) {
    g_view_box.min[i] = FLT_MAX;
    g_view_box.max[i] = -FLT_MAX;
  }
}

void zt_view_box_widen(const float min[3], const float max[3]) {
  for (int i = 0; i < 3; ++i) {
    // The two tests are independent, not an else pair, because the first point after a reset has
    // to set minimum and maximum together.
    if (min[i] < g_view_box.min[i]) g_view_box.min[i] = min[i];
    if (max[i] > g_view_box.max[i]) g_view_box.max[i] = max[i];
  }
}

// Returns the live box, not a snapshot: the next reset or widening, including one done by a cull,
// changes what the pointer shows.
const ZtViewBox* zt_view_box_get() { return &g_view_box; }

int32_t zt_clump_transform_cull(ZtClump* clump, ZtMatrix* transform, ZtCamera* camera, ZtRect* rect,
                                float zRange[2]) {
  *rect = ZtRect{0, 0, 0, 0};
  // Alignment has to come before the multiplication so that the transform includes it. Callers
  // save the world matrix beforehand and restore it once they are done.
  if (clump->axisAlignment != kZtAlignNone) zt_clump_align(clump, camera);
  zt_matrix_multiply(&clump->worldMatrix, &camera->viewMatrix, transform);
  ZtVertexArray* array = clump->vertices;
  // A clump without vertices has nothing to show; its corner slots hold the
  // empty-box sentinels, which no interval arithmetic can use.
  if (!array || array->count <= kZtVertexCorners) return kZtRejectNear;
  ZtVertex* corners = array->entries;
  ZtVector box[2];
  zt_vertex_array_box_get(array, &box[0], &box[1]);
  float ranges[5][2];
  int32_t outcode = zt_box_outcodes(camera, transform, box, ranges);
  if (outcode & kZtRejectMask) return outcode;
  float zmin = ranges[0][0];
  float zmax = ranges[0][1];
  ZtCamera* previous = zt_globals->currentCamera;
  // Switched only after the early returns above, so the one restore near the end covers every path
  // that gets here.
  zt_globals->currentCamera = camera;
  const ZtDevice& device = zt_globals->device;
  if (outcode == 0) {
    // With no clip bits set the whole box is inside, and the bounds of its projected corners are
    // already the screen rectangle; no face needs clipping.
    device.verticesProject(corners, kZtVertexCorners, transform, camera, kZtProjectInside);
    *rect = corner_rect(corners);
  } else {
    // The reported depth range is cut to the clip planes, since nothing beyond them is drawn. With
    // a near plane at 1, a box from 0.5 to 4 reports 1 to 4.
    if (outcode & (kZtClipNear | kZtClipFar)) {
      if (zmin < camera->nearClip) zmin = camera->nearClip;
      if (zmax > camera->farClip) zmax = camera->farClip;
    }
    device.verticesProject(corners, kZtVertexCorners, transform, camera, kZtProjectClipped);
    // A cull may run inside another render's callback: keep its chain.
    const ZtClipState saved = zt_clip_state_get();
    ZtClipStage first = zt_clip_select(zt_polygon_view_bounds, outcode);
    // The rectangle is read from this shared box after the faces have run, so bounds left by an
    // earlier cull have to be emptied first.
    zt_view_box_reset();
    FacePolygon face;
    ZtPolygon* p = face.polygon();
    p->vertexCount = 4;
    bool allRejected = true;
    int32_t faces = 0;
    for (const auto& f : kBoxFaces) {
      for (int k = 0; k < 4; ++k) p->vertices[k] = &corners[f[k]];
      p->groupLeader = p;
      int32_t r = first(p);
      if (!(r & kZtRejectMask)) allRejected = false;
      // Bits eight places above the clip bits are folded down onto them, so 0x0100 becomes 0x01,
      // and the mask drops whatever is not a clip bit. The union over the six faces replaces the
      // coarser interval outcode below.
      faces |= (r | (r >> 8)) & kZtClipAll;
    }
    zt_clip_state_set(&saved);
    if (allRejected) {
      // No face meets the view volume: the box holds it whole, or misses it.
      if (ranges[1][0] > 0.0f) outcode |= kZtRejectRight;
      if (ranges[3][0] > 0.0f) outcode |= kZtRejectLeft;
      if (ranges[2][0] > 0.0f) outcode |= kZtRejectBottom;
      if (ranges[4][0] > 0.0f) outcode |= kZtRejectTop;
      if (zmin > camera->nearClip) outcode |= kZtRejectFar;
      if (zmax < camera->farClip) outcode |= kZtRejectNear;
    } else {
      outcode = faces;
    }
    if (!(outcode & kZtRejectMask)) {
      const ZtViewBox& vb = g_view_box;
      // Still inverted when no face added a point, as when the box encloses the view; the
      // rectangle then falls back to the full 0 to 1 extent.
      const bool empty = vb.min[0] > vb.max[0] || vb.min[1] > vb.max[1];
      // A side that was clipped extends to the viewport edge, the others use the gathered bounds.
      // With only the left side clipped, a right bound of 0.5 and a viewport 640 pixels wide, x is
      // 0 and the width 320.
      float left = (outcode & kZtClipLeft) || empty ? 0.0f : vb.min[0];
      float right = (outcode & kZtClipRight) || empty ? 1.0f : vb.max[0];
      float top = (outcode & kZtClipTop) || empty ? 0.0f : vb.min[1];
      float bottom = (outcode & kZtClipBottom) || empty ? 1.0f : vb.max[1];
      int32_t l = zt_trunc_sat(left * camera->viewportWidthFixed);
      int32_t r = zt_trunc_sat(right * camera->viewportWidthFixed);
      int32_t t = zt_trunc_sat(top * camera->viewportHeightFixed);
      int32_t b = zt_trunc_sat(bottom * camera->viewportHeightFixed);
      rect->x = l >> 16;
      rect->width = (r >> 16) - rect->x;
      rect->y = t >> 16;
      rect->height = (b >> 16) - rect->y;
    }
  }
  zt_globals->currentCamera = previous;
  if (outcode & kZtRejectMask) {
    *rect = ZtRect{0, 0, 0, 0};
  } else if (zRange) {
    // Written only for a clump that is not rejected, so a caller that reads the range regardless
    // must initialise it, as zt_clump_view_begin does.
    zRange[0] = zmin;
    zRange[1] = zmax;
  }
  return outcode;
}

int32_t zt_clump_cull(ZtClump* clump, ZtMatrix* transform, ZtCamera* camera, ZtRect* rect, float zRange[2]) {
  const float savedNear = camera->depthNear;
  const float savedFar = camera->depthFar;
  const float savedScale = camera->depthScale;
  // The corners are projected with a fixed depth range of their own, because the clump's range is
  // known only after the cull. The camera's three depth values are put back afterwards whatever
  // the outcome. With the global switch on the camera keeps its range throughout.
  if (!g_depth_buffer) {
    const float range[2] = {kZtCullDepthNear, kZtCullDepthFar};
    zt_depth_range_set(camera, range);
  }
  int32_t outcode = zt_clump_transform_cull(clump, transform, camera, rect, zRange);
  camera->depthNear = savedNear;
  camera->depthFar = savedFar;
  camera->depthScale = savedScale;
  return outcode;
}

void zt_clump_projection_update(ZtClump* clump, const ZtMatrix* transform, ZtCamera* camera, int32_t outcode,
                                const float zRange[2]) {
  // Skips the projection when the vertices already hold the result for this camera, stamp and
  // depth range. The transform and outcode are not compared. Another clump that changes the
  // camera's depth range in between causes a new projection.
  if (clump->projCamera == camera && clump->projCameraStamp == camera->stamp &&
      clump->projDepthNear == camera->depthNear && clump->projDepthFar == camera->depthFar) {
    return;
  }
  if (!g_depth_buffer) zt_depth_range_set(camera, zRange);
  ZtVertexArray* array = clump->vertices;
  // The first kZtVertexCorners entries are the box corners, which the cull projects itself; only
  // the entries after them are projected here.
  const int32_t users = array ? array->count - kZtVertexCorners : 0;
  if (users > 0) {
    zt_globals->device.verticesProject(array->entries + kZtVertexCorners, users, transform, camera,
                                       outcode ? kZtProjectClipped : kZtProjectInside);
  }
  clump->projCamera = camera;
  clump->projCameraStamp = camera->stamp;
  // Taken after zt_depth_range_set, so the record holds the range the vertices were really
  // projected with, not the one found on entry.
  clump->projDepthNear = camera->depthNear;
  clump->projDepthFar = camera->depthFar;
  clump->projDepthScale = camera->depthScale;
}

int32_t zt_clump_view_begin(ZtClump* clump, ZtCamera* camera, ZtClumpView* view) {
  ZtCameraUpdateMatrices(camera);
  view->aligned = clump->axisAlignment != kZtAlignNone;
  // Saved before the cull, which aligns the clump. Each begin needs a zt_clump_view_end, even when
  // it returns 0, or an aligned clump would keep its camera-facing matrix.
  if (view->aligned) zt_clump_world_save(clump, &view->saved_world);
  view->z_range[0] = 0.0f;
  view->z_range[1] = 0.0f;
  view->outcode = zt_clump_cull(clump, &view->transform, camera, &view->rect, view->z_range);
  // A clump can pass the planes and still cover less than a pixel step in one direction; an empty
  // rectangle also counts as not visible.
  return !(view->outcode & kZtRejectMask) && view->rect.width > 0 && view->rect.height > 0;
}

void zt_clump_view_end(ZtClump* clump, const ZtClumpView* view) {
  if (view->aligned) zt_clump_world_restore(clump, &view->saved_world);
}

// ---------------------------------------------------------------------------
// Rendering clumps.

int32_t zt_clump_render_one(ZtClump* clump) {
  // A clump that is switched off is skipped quietly, while a null clump goes on to the error
  // below.
  if (clump && clump->state == kZtOff) return 0;
  ZtCamera* camera = zt_globals->currentCamera;
  if (!clump || !camera) {
    // Rendering needs a camera under update.
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  ZtClumpView view;
  const bool seen = zt_clump_view_begin(clump, camera, &view);
  // Stored before the visibility check, so a rejected clump also records why it was not drawn.
  clump->outcodes = view.outcode;
  if (!seen) {
    zt_clump_view_end(clump, &view);
    return 0;
  }
  ZtMatrix& transform = view.transform;
  ZtRect& rect = view.rect;
  const int32_t outcode = view.outcode;
  zt_clump_projection_update(clump, &transform, camera, outcode, view.z_range);
  // The width is the difference of two truncated edges and leaves out the last column: x 10 and
  // width 10 cover 10 to 19. Adding one includes column 20, and the same holds for the rows.
  ZtCameraDamageRect(camera, rect.x, rect.y, rect.width + 1, rect.height + 1);
  if (clump->summaryStale) zt_clump_material_summary(clump);
  zt_clump_relight(clump);
  const ZtDevice& device = zt_globals->device;
  if (device.clumpRenderHook) device.clumpRenderHook(clump);
  const int32_t mode = order_mode(clump);
  if (clump->renderCallback) {
    const RenderFields outer = render_fields_get();
    RenderFields f = outer;
    // Tested before the mode because order_mode also reports the second bank while the switch is
    // on; otherwise each clump with a callback would clear the depth of those before it.
    if (g_depth_buffer) {
      f.bankB = 1;
    } else if (mode == kZtOrderSecondBank) {
      f.bankB = 1;
      depth_clear(&rect);
    } else {
      f.bankB = 0;
    }
    f.transform = &transform;
    f.clump = clump;
    f.rect = &rect;
    if (outcode) {
      // The chain is chosen now, but the hook stays null until the callback calls
      // ZtClumpRenderPolygons, which sets the renderer. Without clipping firstClipper keeps the
      // outer value, which is not read while the outcode is 0.
      zt_polygon_hook_set(nullptr);
      f.firstClipper = zt_clip_select(zt_clip_projection_step(camera), outcode);
    }
    f.outcode = outcode;
    render_fields_set(f);
    clump->renderCallback(clump);
    // The transform and rectangle live in this call and must not outlive
    // it: whatever set the fields before (an outer render whose callback
    // rendered this clump, an immediate-mode begin) gets them back.
    render_fields_set(outer);
  } else {
    ZtRenderer renderer = choose_renderer(clump, &rect, mode);
    if (outcode) {
      // The hook has to be set first, since zt_order_draw_clipped takes its renderers from it and
      // not from an argument.
      zt_polygon_hook_set(renderer);
      zt_order_draw_clipped(zt_clip_select(zt_clip_projection_step(camera), outcode), clump, &rect);
    } else {
      zt_order_draw(renderer, clump, &rect);
    }
  }
  // Queued before the view ends, while an aligned clump still has its aligned world matrix.
  if (clump->userDraws) zt_userdraw_queue(clump, &rect, camera);
  zt_clump_view_end(clump, &view);
  return 1;
}

void ZtClumpRenderPolygons() {
  ZtClump* clump = zt_globals->renderClump;
  ZtRect* rect = zt_globals->renderRect;
  // Both fields are set while a render callback runs. Where either is null the call does nothing
  // and raises no error.
  if (!clump || !rect) return;
  if (clump->summaryStale) zt_clump_material_summary(clump);
  const ZtDevice& device = zt_globals->device;
  // Makes the same choice as choose_renderer but without a depth clear: the clear was done before
  // the callback started, so a callback may draw repeatedly without erasing its own depth.
  const bool secondBank = zt_globals->renderBankB != 0;
  ZtRenderer renderer;
  if (clump->uniformMaterial) {
    uint32_t slot = type_slot(static_cast<uint32_t>(clump->uniformType));
    renderer = secondBank ? device.depthRenderers[slot] : device.renderers[slot];
  } else {
    renderer = secondBank ? zt_polygon_render_back : zt_polygon_render_front;
  }
  if (zt_globals->renderOutcode) {
    zt_polygon_hook_set(renderer);
    zt_order_draw_clipped(zt_globals->renderFirstClipper, clump, rect);
  } else {
    zt_order_draw(renderer, clump, rect);
  }
}

ZtClump* ZtClumpGetScreenRect(ZtClump* clump, ZtCamera* camera, int32_t* x, int32_t* y, int32_t* width,
                              int32_t* height) {
  if (!clump || !camera || !x || !y || !width || !height) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtCameraUpdateMatrices(camera);
  zt_clump_update_world(clump);
  const bool aligned = clump->axisAlignment != kZtAlignNone;
  ZtMatrix savedWorld;
  if (aligned) zt_clump_world_save(clump, &savedWorld);
  ZtMatrix transform;
  ZtRect rect;
  // The outcode is not needed: a rejected clump has a zero rectangle, and the caller gets that
  // with the clump as a normal return. Null is returned only for a null argument.
  zt_clump_cull(clump, &transform, camera, &rect, nullptr);
  if (aligned) zt_clump_world_restore(clump, &savedWorld);
  *x = rect.x;
  *y = rect.y;
  *width = rect.width;
  *height = rect.height;
  return clump;
}

// ---------------------------------------------------------------------------
// Drawing polygons.

void zt_order_stored_draw(ZtRenderer renderer, ZtClump* clump) {
  const ZtPointerArray* drawn = clump->drawPolygons;
  if (!drawn) return;
  const int32_t count = drawn->count;
  // Polygon records come from pools spread over memory; fetching a few ahead
  // hides most of the wait for them.
  constexpr int32_t kAhead = 8;
  for (int32_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(drawn->entries[i + kAhead]);
    auto* polygon = static_cast<ZtPolygon*>(drawn->entries[i]);
    // Facing is computed from screen coordinates, so the vertices must be projected first. A
    // polygon facing away is drawn only if its material is two-sided, and the renderer is told
    // which side it gets.
    int32_t side = zt_polygon_faces_viewer(polygon) ? kZtSideFront : kZtSideBack;
    if (side == kZtSideFront || two_sided(polygon)) renderer(polygon, side);
  }
}

void zt_order_stored_clipped(ZtClipStage first, ZtClump* clump) {
  const ZtPointerArray* drawn = clump->drawPolygons;
  if (!drawn || !first) return;
  const int32_t count = drawn->count;
  // No facing test is made here; each polygon goes to the first stage whichever way it faces.
  for (int32_t i = 0; i < count; ++i) first(static_cast<ZtPolygon*>(drawn->entries[i]));
}

void zt_order_renderer_pair(ZtRenderer renderer, const ZtClump* clump, ZtRenderer* first, ZtRenderer* second) {
  const ZtDevice& device = zt_globals->device;
  const uint32_t slot = type_slot(static_cast<uint32_t>(clump->uniformType));
  // If the renderer is the device's own for the uniform type, both banks can be called directly.
  // Anything else, including a null hook, gets the pair that looks up the material of each
  // polygon.
  if (renderer != zt_polygon_render_front && renderer == device.renderers[slot]) {
    *first = device.renderers[slot];
    *second = device.depthRenderers[slot];
  } else {
    *first = zt_polygon_render_front;
    *second = zt_polygon_render_back;
  }
}

void zt_order_draw(ZtRenderer renderer, ZtClump* clump, const ZtRect* rect) {
  if (order_mode(clump) != kZtOrderPlaneTree) {
    zt_order_stored_draw(renderer, clump);
    return;
  }
  // The plane-tree order clears the depth buffer first when it draws
  // through the second bank at all.
  if (zt_plane_order_needs_depth_clear(clump)) depth_clear(rect);
  ZtRenderer first, second;
  zt_order_renderer_pair(renderer, clump, &first, &second);
  zt_plane_order_draw(first, second, clump);
}

void zt_order_draw_clipped(ZtClipStage first, ZtClump* clump, const ZtRect* rect) {
  if (order_mode(clump) != kZtOrderPlaneTree) {
    zt_order_stored_clipped(first, clump);
    return;
  }
  if (zt_plane_order_needs_depth_clear(clump)) depth_clear(rect);
  ZtRenderer r1, r2;
  // The stage passed in serves the stored order only. Plane-tree drawing starts from the hook,
  // expanded to one renderer per bank.
  zt_order_renderer_pair(g_hook, clump, &r1, &r2);
  zt_plane_order_clipped(r1, r2, clump);
}

int32_t zt_polygon_render_front(ZtPolygon* polygon, int32_t side) {
  zt_globals->device.renderers[type_slot(polygon->material->renderType)](polygon, side);
  return 0;
}

int32_t zt_polygon_render_back(ZtPolygon* polygon, int32_t side) {
  zt_globals->device.depthRenderers[type_slot(polygon->material->renderType)](polygon, side);
  return 0;
}

void zt_polygon_hook_set(ZtRenderer hook) { g_hook = hook; }

ZtRenderer zt_polygon_hook_get() { return g_hook; }

// Returns no reject bits, so a caller that tests the result sees the polygon as accepted.
int32_t zt_clip_stage_none(ZtPolygon*) { return 0; }

// ---------------------------------------------------------------------------
// Depth buffer.

int32_t zt_depth_buffer_enable() {
  g_depth_buffer = 1;
  return 1;
}

int32_t zt_depth_buffer_disable(int32_t value) {
  g_depth_buffer = 0;
  // The argument is handed back unchanged and has no influence on the switch.
  return value;
}

int32_t zt_depth_buffer_active() { return g_depth_buffer; }

void zt_depth_clear_rects(const ZtMetaRect* head) {
  for (const ZtMetaRect* r = head; r; r = r->next) depth_clear(&r->rect);
}

// ---------------------------------------------------------------------------
// Orientation tests.

namespace {

// a = q - p, b = q - r; 1 when a.x b.y - b.x a.y > 0. When the two products'
// signs (the xor of their factors' sign bits, so a zero factor counts as
// positive) differ the sign alone decides; otherwise the exact products do.
// The differences of two int32 need 33 bits, so the products take 128.
int32_t orientation(int64_t px, int64_t py, int64_t qx, int64_t qy, int64_t rx, int64_t ry) {
  const int64_t ax = qx - px, ay = qy - py;
  const int64_t bx = qx - rx, by = qy - ry;
  const bool firstNegative = (ax < 0) != (by < 0);
  const bool secondNegative = (bx < 0) != (ay < 0);
  // This is more than a shortcut. For p = (0, 0), q = (1, 0), r = (2, 0), a is (1, 0) and b is
  // (-1, 0): both products are 0, yet the second counts as negative, so the result is 1. Using the
  // exact products throughout would change such degenerate cases.
  if (firstNegative != secondNegative) return secondNegative ? 1 : 0;
  const __int128 first = static_cast<__int128>(ax) * by;
  const __int128 second = static_cast<__int128>(bx) * ay;
  // Reached when both signs agree. Equal products give 0, so zt_polygon_faces_viewer then reports
  // a polygon facing away.
  return first - second > 0 ? 1 : 0;
}

}  // namespace

int32_t zt_polygon_faces_viewer(const ZtPolygon* polygon) {
  // Only the first three vertices decide, so the polygon needs at least three, and any further
  // ones are taken to share their orientation.
  const ZtVertex* p = polygon->vertices[0];
  const ZtVertex* q = polygon->vertices[1];
  const ZtVertex* r = polygon->vertices[2];
  return orientation(p->screenX, p->screenY, q->screenX, q->screenY, r->screenX, r->screenY);
}

int32_t zt_vertex_triple_orientation(const ZtVertex* a, const ZtVertex* b, const ZtVertex* c) {
  // The same test in the plane of screen y and depth, so the result tells how the triple turns
  // when seen along the screen's x axis.
  return orientation(a->screenY, a->depth, b->screenY, b->depth, c->screenY, c->depth);
}
