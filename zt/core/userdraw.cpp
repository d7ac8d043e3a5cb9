// User draws: creation, attachment to clumps, settings, iterators, and the
// queue a camera runs at the end of its update.

#include "zt/core/userdraw.h"

#include <cstdlib>

#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/matrix.h"
#include "zt/core/numeric.h"
#include "zt/core/vertex.h"

namespace {

ZtFreeList* g_userdraw_pool = nullptr;

// Shared null-argument exit for the calls that return a user draw, so that each can set the error
// and answer null in one statement.
ZtUserDraw* null_draw() {
  ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
  return nullptr;
}

// A range test, so it relies on the type constants being consecutive, with clump origin first and
// viewport last; a new type has to go between them.
bool type_valid(int32_t type) { return type >= kZtUserDrawClumpOrigin && type <= kZtUserDrawViewport; }

// Rejects only opposite bits set together, such as top with bottom. Neither bit of a pair means
// centred on that axis, so 0 is valid and centres both ways.
bool alignment_valid(int32_t a) {
  return (a & (kZtAlignTop | kZtAlignBottom)) != (kZtAlignTop | kZtAlignBottom) &&
         (a & (kZtAlignLeft | kZtAlignRight)) != (kZtAlignLeft | kZtAlignRight);
}

// Only these two types use vertexOrAnchor as anchor bits; the vertex type keeps a vertex number in
// the same field.
bool has_anchor(int32_t type) { return type == kZtUserDrawClumpRect || type == kZtUserDrawViewport; }

// Takes the draw out of its clump's singly linked list and does nothing when it has no clump.
// Walking the address of each link lets the head and a middle entry be removed by the same
// assignment. The camera queue is a separate list and is not touched.
void clump_unlink(ZtUserDraw* u) {
  ZtClump* clump = u->clump;
  if (!clump) return;
  for (ZtUserDraw** p = &clump->userDraws; *p; p = &(*p)->nextInClump) {
    if (*p == u) {
      *p = u->nextInClump;
      break;
    }
  }
  // Cleared because a non-null clump is what marks a draw as attached; ZtClumpAddUserDraw and
  // ZtUserDrawDuplicate both test it.
  u->clump = nullptr;
  u->nextInClump = nullptr;
}

// The same removal for the camera's queue. A null camera means the draw is not waiting to be run.
void camera_unlink(ZtUserDraw* u) {
  ZtCamera* camera = u->camera;
  if (!camera) return;
  for (ZtUserDraw** p = &camera->userDraws; *p; p = &(*p)->nextInCamera) {
    if (*p == u) {
      *p = u->nextInCamera;
      break;
    }
  }
  u->camera = nullptr;
  u->nextInCamera = nullptr;
}

// The rectangle of `width` x `height` placed on (px, py) by the alignment
// bits; halves by arithmetic shift.
void align_on(ZtUserDraw* u, int32_t px, int32_t py) {
  int32_t a = u->alignment;
  // Left puts the rectangle's left edge on px, right puts its right edge there, and no bit centres
  // it. With px = 100 and width = 5 the three give 100, 95 and 98, since 5 >> 1 is 2.
  int32_t x = (a & kZtAlignLeft) ? px : (a & kZtAlignRight) ? px - u->width : px - (u->width >> 1);
  int32_t y = (a & kZtAlignTop) ? py : (a & kZtAlignBottom) ? py - u->height : py - (u->height >> 1);
  u->rect.x = x;
  u->rect.y = y;
}

// The point of a w x h rectangle at (x0, y0) that the anchor bits choose.
void anchor_point(int32_t anchor, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t* px, int32_t* py) {
  *px = (anchor & kZtAlignLeft) ? x0 : (anchor & kZtAlignRight) ? x0 + w : x0 + w / 2;
  *py = (anchor & kZtAlignTop) ? y0 : (anchor & kZtAlignBottom) ? y0 + h : y0 + h / 2;
}

// The screen position of the clump's origin, or false when it lies nearer
// than the near plane (where the projection would divide by a depth at or
// behind the eye).
bool origin_position(ZtClump* clump, ZtCamera* camera, int32_t* x, int32_t* y) {
  // The projection belongs to the current device; without one the origin has no position and the
  // draw is skipped.
  auto project = zt_globals->device.verticesProject;
  if (!project) return false;
  // Both updates must come before the multiply, which reads the clump's world matrix and the
  // camera's view matrix directly.
  zt_clump_update_world(clump);
  ZtCameraUpdateMatrices(camera);
  ZtMatrix transform;
  zt_matrix_multiply(&clump->worldMatrix, &camera->viewMatrix, &transform);
  // Zero-initialised, so the vertex is the origin of the clump's own space and the transform
  // carries it into the camera's view.
  ZtVertex v{};
  // The outcode flags decide whether the screen fields can be used. Those fields carry 16
  // fractional bits, dropped by the shifts at the end: 6586368, which is 100.5, gives 100.
  project(&v, 1, &transform, camera, kZtProjectClipped);
  if (v.flags & kZtOutNear) return false;
  if (v.flags & kZtOutcodeMask) {
    // Outside a side or the far plane the clipping projection leaves the
    // screen fields alone; the origin is in front of the eye, so the plain
    // projection is safe.
    project(&v, 1, &transform, camera, 1);
  }
  *x = v.screenX >> 16;
  *y = v.screenY >> 16;
  return true;
}

// Lets a callback without a data argument use the same walk: the callback itself travels as the
// data.
ZtUserDraw* call_plain(ZtUserDraw* u, ZtUserDrawFn fn) { return fn(u); }

// The shared walk of the iterators: a snapshot of the clump's list, then the
// library's iterator protocol.
template <typename Fn, typename Data>
ZtClump* for_all(ZtClump* clump, Fn fn, Data data, bool have_fn) {
  // have_fn is passed separately because for the plain iterator fn is call_plain, which is never
  // null; the caller's own pointer is then in data.
  if (!clump || !have_fn) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  int32_t count = 0;
  for (ZtUserDraw* u = clump->userDraws; u; u = u->nextInClump) ++count;
  // An empty clump is a success. Leaving here also avoids malloc(0), which may return null and
  // would look like a failed allocation.
  if (count == 0) return clump;
  auto** snapshot = static_cast<ZtUserDraw**>(std::malloc(sizeof(ZtUserDraw*) * static_cast<size_t>(count)));
  if (!snapshot) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtUserDraw*) * count));
    return nullptr;
  }
  int32_t i = 0;
  // Copies the pointers, not the records. Once the callbacks start, the nextInClump links are no
  // longer read, so a callback may detach the draw it is given without breaking the walk.
  for (ZtUserDraw* u = clump->userDraws; u; u = u->nextInClump) snapshot[i++] = u;
  int32_t complete = zt_for_all(snapshot, count, fn, data);
  std::free(snapshot);
  // Null here means that the walk did not complete; this function sets no error for it.
  return complete ? clump : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Module.

int32_t zt_userdraw_open() {
  g_userdraw_pool = ZtFreeListCreate("userdrawlist", static_cast<int32_t>(sizeof(ZtUserDraw)));
  return g_userdraw_pool ? 1 : 0;
}

int32_t zt_userdraw_close() {
  if (g_userdraw_pool) ZtFreeListDestroy(g_userdraw_pool);
  // With the pointer cleared, a later ZtUserDrawCreate fails with the no-memory error instead of
  // allocating from a destroyed pool, and a second close does nothing.
  g_userdraw_pool = nullptr;
  return 1;
}

// ---------------------------------------------------------------------------
// Creation and attachment.

ZtUserDraw* ZtUserDrawCreate(int32_t type, int32_t alignment, int32_t xOffset, int32_t yOffset,
                             int32_t width, int32_t height, ZtUserDrawCallback callback) {
  if (!type_valid(type)) {
    ZtErrorSet(ZT_ERR_USER_DRAW_KIND);
    return nullptr;
  }
  if (!alignment_valid(alignment)) {
    ZtErrorSet(ZT_ERR_USER_DRAW_ALIGNMENT);
    return nullptr;
  }
  // A module that is not open is treated like an exhausted pool: both end in the no-memory error.
  auto* u = static_cast<ZtUserDraw*>(g_userdraw_pool ? ZtFreeListAlloc(g_userdraw_pool) : nullptr);
  if (!u) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtUserDraw)));
    return nullptr;
  }
  *u = ZtUserDraw{};
  // A null callback is accepted here, though ZtUserDrawSetCallback refuses one; zt_userdraw_run
  // tests for it before calling.
  u->callback = callback;
  u->xOffset = xOffset;
  u->yOffset = yOffset;
  u->width = width;
  u->height = height;
  u->type = type;
  u->alignment = alignment;
  // The field's meaning follows the type: vertex number 1 to start with for a vertex draw,
  // otherwise 0, which as anchor bits means the centre.
  u->vertexOrAnchor = type == kZtUserDrawClumpVertex ? 1 : 0;
  return u;
}

int32_t ZtUserDrawDestroy(ZtUserDraw* userDraw) {
  if (!userDraw) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  // Both lists must let go before the record returns to the pool, or the clump or the camera would
  // keep a pointer to freed memory.
  clump_unlink(userDraw);
  camera_unlink(userDraw);
  ZtFreeListFree(g_userdraw_pool, userDraw);
  return 1;
}

ZtUserDraw* ZtUserDrawDuplicate(ZtUserDraw* userDraw) {
  if (!userDraw) return null_draw();
  ZtUserDraw* copy = ZtUserDrawCreate(userDraw->type, userDraw->alignment, userDraw->xOffset,
                                      userDraw->yOffset, userDraw->width, userDraw->height,
                                      userDraw->callback);
  if (!copy) return nullptr;
  // Creation takes neither of these two values. The second assignment replaces the default that
  // creation chose for the type.
  copy->userData = userDraw->userData;
  copy->vertexOrAnchor = userDraw->vertexOrAnchor;
  // The copy joins the same clump at the head of its list, but it is not queued on a camera even
  // if the original is waiting on one.
  if (userDraw->clump) ZtClumpAddUserDraw(userDraw->clump, copy);
  return copy;
}

ZtClump* ZtClumpAddUserDraw(ZtClump* clump, ZtUserDraw* userDraw) {
  if (!clump || !userDraw) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  // Adding a draw to the clump it is already in keeps its place in the list; going on would move
  // it to the head.
  if (userDraw->clump == clump) return clump;
  // A draw has one nextInClump link and so can be in one clump at a time; adding it to another
  // moves it.
  clump_unlink(userDraw);
  userDraw->clump = clump;
  userDraw->nextInClump = clump->userDraws;
  clump->userDraws = userDraw;
  return clump;
}

ZtUserDraw* ZtUserDrawRemoveFromClump(ZtUserDraw* userDraw) {
  if (!userDraw) return null_draw();
  // Only the clump list is changed: a draw already queued on a camera stays queued and will still
  // run.
  clump_unlink(userDraw);
  return userDraw;
}

ZtClump* ZtUserDrawGetClump(ZtUserDraw* userDraw) {
  if (!userDraw) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return userDraw->clump;
}

int32_t ZtClumpGetNumUserDraws(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    // An error answers -1, because 0 is the valid count of an empty clump.
    return -1;
  }
  int32_t n = 0;
  for (ZtUserDraw* u = clump->userDraws; u; u = u->nextInClump) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Settings.

ZtUserDraw* ZtUserDrawGetOffset(ZtUserDraw* userDraw, int32_t* x, int32_t* y) {
  if (!userDraw) return null_draw();
  // Either output pointer may be null when the caller wants only one of the values.
  if (x) *x = userDraw->xOffset;
  if (y) *y = userDraw->yOffset;
  return userDraw;
}

ZtUserDraw* ZtUserDrawSetOffset(ZtUserDraw* userDraw, int32_t x, int32_t y) {
  if (!userDraw) return null_draw();
  // Read when the rectangle is next worked out; a draw already queued keeps the rectangle it was
  // queued with. The same goes for the size, alignment, type and anchor setters.
  userDraw->xOffset = x;
  userDraw->yOffset = y;
  return userDraw;
}

ZtUserDraw* ZtUserDrawGetSize(ZtUserDraw* userDraw, int32_t* width, int32_t* height) {
  if (!userDraw) return null_draw();
  if (width) *width = userDraw->width;
  if (height) *height = userDraw->height;
  return userDraw;
}

ZtUserDraw* ZtUserDrawSetSize(ZtUserDraw* userDraw, int32_t width, int32_t height) {
  if (!userDraw) return null_draw();
  userDraw->width = width;
  userDraw->height = height;
  return userDraw;
}

ZtUserDrawCallback ZtUserDrawGetCallback(ZtUserDraw* userDraw) {
  if (!userDraw) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return userDraw->callback;
}

ZtUserDraw* ZtUserDrawSetCallback(ZtUserDraw* userDraw, ZtUserDrawCallback callback) {
  if (!userDraw || !callback) return null_draw();
  userDraw->callback = callback;
  return userDraw;
}

ZtUserData ZtUserDrawGetData(ZtUserDraw* userDraw) {
  if (!userDraw) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return userDraw->userData;
}

ZtUserDraw* ZtUserDrawSetData(ZtUserDraw* userDraw, ZtUserData data) {
  if (!userDraw) return null_draw();
  userDraw->userData = data;
  return userDraw;
}

int32_t ZtUserDrawGetType(ZtUserDraw* userDraw) {
  if (!userDraw) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return userDraw->type;
}

ZtUserDraw* ZtUserDrawSetType(ZtUserDraw* userDraw, int32_t type) {
  if (!userDraw) return null_draw();
  if (!type_valid(type)) {
    ZtErrorSet(ZT_ERR_USER_DRAW_KIND);
    return nullptr;
  }
  userDraw->type = type;
  // The old value would be misread under the new type, so it returns to the default, even when the
  // type set is the one the draw already had. Set the vertex or the anchor after the type.
  userDraw->vertexOrAnchor = type == kZtUserDrawClumpVertex ? 1 : 0;
  return userDraw;
}

int32_t ZtUserDrawGetAlignment(ZtUserDraw* userDraw) {
  if (!userDraw) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return userDraw->alignment;
}

ZtUserDraw* ZtUserDrawSetAlignment(ZtUserDraw* userDraw, int32_t alignment) {
  if (!userDraw) return null_draw();
  if (!alignment_valid(alignment)) {
    ZtErrorSet(ZT_ERR_USER_DRAW_ALIGNMENT);
    return nullptr;
  }
  userDraw->alignment = alignment;
  return userDraw;
}

int32_t ZtUserDrawGetVertex(ZtUserDraw* userDraw) {
  if (!userDraw) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (userDraw->type != kZtUserDrawClumpVertex) {
    ZtErrorSet(ZT_ERR_USER_DRAW_KIND);
    return 0;
  }
  return userDraw->vertexOrAnchor;
}

ZtUserDraw* ZtUserDrawSetVertex(ZtUserDraw* userDraw, int32_t vertex) {
  if (!userDraw) return null_draw();
  if (userDraw->type != kZtUserDrawClumpVertex) {
    ZtErrorSet(ZT_ERR_USER_DRAW_KIND);
    return nullptr;
  }
  // Stored without a range check; the number is first used when zt_userdraw_rect asks the clump
  // for that vertex's position.
  userDraw->vertexOrAnchor = vertex;
  return userDraw;
}

int32_t ZtUserDrawGetParentAlignment(ZtUserDraw* userDraw) {
  if (!userDraw) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (!has_anchor(userDraw->type)) {
    ZtErrorSet(ZT_ERR_USER_DRAW_KIND);
    // 0 is also the valid centred anchor, so the result alone does not tell an error from a
    // setting.
    return 0;
  }
  return userDraw->vertexOrAnchor;
}

ZtUserDraw* ZtUserDrawSetParentAlignment(ZtUserDraw* userDraw, int32_t anchor) {
  if (!userDraw) return null_draw();
  if (!has_anchor(userDraw->type)) {
    ZtErrorSet(ZT_ERR_USER_DRAW_KIND);
    return nullptr;
  }
  // Not passed through alignment_valid. If opposite bits are both set, anchor_point takes left
  // over right and top over bottom.
  userDraw->vertexOrAnchor = anchor;
  return userDraw;
}

// ---------------------------------------------------------------------------
// Iterators.

ZtClump* ZtClumpForAllUserDraws(ZtClump* clump, ZtUserDrawFn fn) {
  // The caller's function goes in as the data and call_plain as the function, so the null test has
  // to be made on fn here.
  return for_all(clump, call_plain, fn, fn != nullptr);
}

ZtClump* ZtClumpForAllUserDrawsPointer(ZtClump* clump, ZtUserDrawPtrFn fn, void* data) {
  return for_all(clump, fn, data, fn != nullptr);
}

ZtClump* ZtClumpForAllUserDrawsInt(ZtClump* clump, ZtUserDrawIntFn fn, int32_t data) {
  return for_all(clump, fn, data, fn != nullptr);
}

ZtClump* ZtClumpForAllUserDrawsData(ZtClump* clump, ZtUserDrawDataFn fn, ZtUserData data) {
  return for_all(clump, fn, data, fn != nullptr);
}

ZtClump* ZtClumpForAllUserDrawsReal(ZtClump* clump, ZtUserDrawRealFn fn, float data) {
  return for_all(clump, fn, data, fn != nullptr);
}

// ---------------------------------------------------------------------------
// Queue.

int32_t zt_userdraw_rect(ZtUserDraw* u, ZtClump* clump, const ZtRect* clumpRect, ZtCamera* camera) {
  int32_t px = 0;
  int32_t py = 0;
  switch (u->type) {
    case kZtUserDrawClumpOrigin:
      // Placed with its top-left corner on the origin: no alignment.
      if (!origin_position(clump, camera, &px, &py)) return 0;
      u->rect.x = px;
      u->rect.y = py;
      break;
    case kZtUserDrawClumpVertex:
      // No position for the vertex means no rectangle, and the queue leaves this draw out for the
      // update.
      if (!ZtClumpGetVertexScreenPos(clump, u->vertexOrAnchor, &px, &py)) return 0;
      align_on(u, px, py);
      break;
    case kZtUserDrawClumpRect:
      // Two placements are combined: the anchor bits choose a point on the clump's screen
      // rectangle, then the draw's own alignment places its rectangle on that point.
      anchor_point(u->vertexOrAnchor, clumpRect->x, clumpRect->y, clumpRect->width, clumpRect->height,
                   &px, &py);
      align_on(u, px, py);
      break;
    default:
      // The viewport type, the only one left, anchors to the whole viewport. In a 640 x 480
      // viewport, a 100 x 20 draw with right and bottom set for both anchor and alignment gets the
      // point (640, 480) and the corner (540, 460); an offset of (-8, -8) then makes it (532,
      // 452).
      anchor_point(u->vertexOrAnchor, 0, 0, camera->viewportWidth, camera->viewportHeight, &px, &py);
      align_on(u, px, py);
      break;
  }
  // The offset comes last, for every type, the clump origin included.
  u->rect.x = zt_wrap_add(u->rect.x, u->xOffset);
  u->rect.y = zt_wrap_add(u->rect.y, u->yOffset);
  u->rect.width = u->width;
  u->rect.height = u->height;
  return 1;
}

ZtClump* zt_userdraw_queue(ZtClump* clump, const ZtRect* rect, ZtCamera* camera) {
  if (!clump || !rect || !camera) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  // Works out each draw's rectangle and links those that touch the viewport into the camera's
  // queue. A draw still waiting on a camera ends the walk with null, and those linked before it
  // stay queued.
  for (ZtUserDraw* u = clump->userDraws; u; u = u->nextInClump) {
    if (u->camera) {
      // Rendered twice in one update: its draws are already waiting.
      ZtErrorSet(ZT_ERR_USER_DRAW_QUEUED);
      return nullptr;
    }
    if (!zt_userdraw_rect(u, clump, rect, camera)) continue;
    const ZtRect& r = u->rect;
    // Summed in 64 bits because the position may lie anywhere in the int32 range and adding the
    // size could overflow.
    int64_t right = int64_t{r.x} + r.width;
    int64_t bottom = int64_t{r.y} + r.height;
    // Edges that only touch do not count: with x = -10, a width of 10 gives right = 0 and is left
    // out, while 11 gives 1 and is queued.
    if (r.x < camera->viewportWidth && right > 0 && r.y < camera->viewportHeight && bottom > 0) {
      u->camera = camera;
      // Pushed at the head, which reverses the clump's newest-first list. Draws attached as A, B,
      // C are listed C, B, A and run as A, B, C; those of a clump queued later run before them.
      u->nextInCamera = camera->userDraws;
      camera->userDraws = u;
    }
  }
  return clump;
}

void zt_userdraw_run(ZtCamera* camera) {
  if (!camera) return;
  // Each user draw leaves the queue before its callback runs, and the
  // damage is marked from the rectangle it was queued with, so that a
  // callback may destroy its own user draw (or any other) safely.
  while (ZtUserDraw* u = camera->userDraws) {
    camera->userDraws = u->nextInCamera;
    u->camera = nullptr;
    u->nextInCamera = nullptr;
    // Copied because the callback receives a pointer to u->rect and may change it, or destroy the
    // record that holds it.
    ZtRect rect = u->rect;
    if (u->callback) u->callback(u, camera->drawRaster, &u->rect, u->userData);
    ZtCameraDamageRect(camera, rect.x, rect.y, rect.width, rect.height);
  }
}

// Empties the queue without running callbacks or marking damage. The draws stay attached to their
// clumps, and with camera cleared they can be queued again.
void zt_userdraw_unqueue_all(ZtCamera* camera) {
  if (!camera) return;
  while (ZtUserDraw* u = camera->userDraws) {
    camera->userDraws = u->nextInCamera;
    u->camera = nullptr;
    u->nextInCamera = nullptr;
  }
}
