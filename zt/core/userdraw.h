// User draws: application callbacks that draw into a camera's raster in
// screen space, placed relative to a clump (its origin, a vertex or its
// screen rectangle) or to the viewport, with an offset, a size and alignment
// rules.
//
// A user draw hangs from at most one clump (the clump's list is newest
// first). When the render path draws a clump through a camera, the clump's
// user draws whose rectangles overlap the viewport are queued on that camera
// (a stack: last queued first); when the camera's update ends the queued
// callbacks run, in queue order, and the rectangles they cover are damaged.
// So the user draws of one clump run in the order they were attached, and
// the clumps' groups in the reverse order of rendering.
//
// Alignment bits (how the rectangle sits on its anchor point): 1 top edge on
// the anchor, 2 bottom edge, neither: centred vertically; 4 left edge, 8
// right edge, neither: centred horizontally. 1 with 2, or 4 with 8, is
// invalid (error 52). Anchor bits (types 3 and 4) choose the point of the
// clump's screen rectangle or of the viewport with the same meaning: 1 top,
// 2 bottom, 4 left, 8 right, else the centre.
//
// Errors: null user draw, clump, function or callback: 1; a type outside
// 1..4, or a vertex number or anchor on a type that has none: 51; invalid
// alignment: 52; no memory: 3; queuing a user draw still queued: 95.
#pragma once

#include <cstdint>

#include "zt/core/types.h"

struct ZtCamera;
struct ZtClump;
struct ZtRaster;
struct ZtUserDraw;

// callback(user draw, the camera's draw raster, its screen rectangle
// (viewport-relative pixels), its user data).
using ZtUserDrawCallback = void (*)(ZtUserDraw* userDraw, ZtRaster* raster, ZtRect* rect,
                                    ZtUserData data);

// Placement kinds.
constexpr int32_t kZtUserDrawClumpOrigin = 1;
constexpr int32_t kZtUserDrawClumpVertex = 2;
constexpr int32_t kZtUserDrawClumpRect = 3;
constexpr int32_t kZtUserDrawViewport = 4;

// Alignment and anchor bits.
constexpr int32_t kZtAlignTop = 1;
constexpr int32_t kZtAlignBottom = 2;
constexpr int32_t kZtAlignLeft = 4;
constexpr int32_t kZtAlignRight = 8;

struct ZtUserDraw {
  ZtUserDrawCallback callback;
  ZtUserData userData;      // 0 at creation
  int32_t xOffset;          // added to the computed position
  int32_t yOffset;
  int32_t width;            // size of the drawn area
  int32_t height;
  ZtRect rect;              // screen rectangle, computed when queued (viewport-relative)
  int32_t type;             // kZtUserDraw*
  int32_t alignment;        // kZtAlign* bits
  int32_t vertexOrAnchor;   // type 2: vertex number (1 at creation); types 3, 4: anchor bits
  ZtClump* clump;           // the clump it is attached to, or null
  ZtUserDraw* nextInClump;
  ZtCamera* camera;         // the camera it is queued on for the current update, or null
  ZtUserDraw* nextInCamera;
};

using ZtUserDrawFn = ZtUserDraw* (*)(ZtUserDraw* userDraw);
using ZtUserDrawPtrFn = ZtUserDraw* (*)(ZtUserDraw* userDraw, void* data);
using ZtUserDrawIntFn = ZtUserDraw* (*)(ZtUserDraw* userDraw, int32_t data);
using ZtUserDrawDataFn = ZtUserDraw* (*)(ZtUserDraw* userDraw, ZtUserData data);
using ZtUserDrawRealFn = ZtUserDraw* (*)(ZtUserDraw* userDraw, float data);

int32_t zt_userdraw_open();
int32_t zt_userdraw_close();

ZtUserDraw* ZtUserDrawCreate(int32_t type, int32_t alignment, int32_t xOffset, int32_t yOffset,
                             int32_t width, int32_t height, ZtUserDrawCallback callback);
// Detaches it from its clump and from a camera queue, then frees it; 1.
int32_t ZtUserDrawDestroy(ZtUserDraw* userDraw);
// A copy of every setting (not the queue state), attached to the same clump
// as the source when that one is attached.
ZtUserDraw* ZtUserDrawDuplicate(ZtUserDraw* userDraw);
// Attaches at the front of the clump's list, detaching it from another clump
// first; nothing happens when it is already on this clump.
ZtClump* ZtClumpAddUserDraw(ZtClump* clump, ZtUserDraw* userDraw);
ZtUserDraw* ZtUserDrawRemoveFromClump(ZtUserDraw* userDraw);
ZtClump* ZtUserDrawGetClump(ZtUserDraw* userDraw);
// -1 (error 1) for a null clump.
int32_t ZtClumpGetNumUserDraws(ZtClump* clump);

ZtUserDraw* ZtUserDrawGetOffset(ZtUserDraw* userDraw, int32_t* x, int32_t* y);
ZtUserDraw* ZtUserDrawSetOffset(ZtUserDraw* userDraw, int32_t x, int32_t y);
ZtUserDraw* ZtUserDrawGetSize(ZtUserDraw* userDraw, int32_t* width, int32_t* height);
ZtUserDraw* ZtUserDrawSetSize(ZtUserDraw* userDraw, int32_t width, int32_t height);
ZtUserDrawCallback ZtUserDrawGetCallback(ZtUserDraw* userDraw);
ZtUserDraw* ZtUserDrawSetCallback(ZtUserDraw* userDraw, ZtUserDrawCallback callback);
ZtUserData ZtUserDrawGetData(ZtUserDraw* userDraw);
ZtUserDraw* ZtUserDrawSetData(ZtUserDraw* userDraw, ZtUserData data);
int32_t ZtUserDrawGetType(ZtUserDraw* userDraw);
// Also resets the vertex number (1) or the anchor (0).
ZtUserDraw* ZtUserDrawSetType(ZtUserDraw* userDraw, int32_t type);
int32_t ZtUserDrawGetAlignment(ZtUserDraw* userDraw);
ZtUserDraw* ZtUserDrawSetAlignment(ZtUserDraw* userDraw, int32_t alignment);
// Type 2 only.
int32_t ZtUserDrawGetVertex(ZtUserDraw* userDraw);
ZtUserDraw* ZtUserDrawSetVertex(ZtUserDraw* userDraw, int32_t vertex);
// Types 3 and 4 only.
int32_t ZtUserDrawGetParentAlignment(ZtUserDraw* userDraw);
ZtUserDraw* ZtUserDrawSetParentAlignment(ZtUserDraw* userDraw, int32_t anchor);

// Calls fn on every user draw of the clump, in list order, over a snapshot
// (so fn may detach or destroy them), with the pending error set aside; the
// first call that leaves an error stops the walk (null, that error pending).
// Returns the clump.
ZtClump* ZtClumpForAllUserDraws(ZtClump* clump, ZtUserDrawFn fn);
ZtClump* ZtClumpForAllUserDrawsPointer(ZtClump* clump, ZtUserDrawPtrFn fn, void* data);
ZtClump* ZtClumpForAllUserDrawsInt(ZtClump* clump, ZtUserDrawIntFn fn, int32_t data);
ZtClump* ZtClumpForAllUserDrawsData(ZtClump* clump, ZtUserDrawDataFn fn, ZtUserData data);
ZtClump* ZtClumpForAllUserDrawsReal(ZtClump* clump, ZtUserDrawRealFn fn, float data);

// Queues the clump's user draws whose rectangles overlap the viewport on the
// camera; `rect` is the clump's screen rectangle of this render. A user draw
// still queued stops the walk with error 95 (null); the rest of the clump's
// user draws are then not queued.
ZtClump* zt_userdraw_queue(ZtClump* clump, const ZtRect* rect, ZtCamera* camera);
// Runs and empties the camera's queue: each callback, then its rectangle is
// damaged.
void zt_userdraw_run(ZtCamera* camera);
// Computes the user draw's screen rectangle into its `rect`; 1, or 0 when
// it has no position (a type 2 vertex without a screen position, or a
// type 1 clump origin nearer than the near plane).
int32_t zt_userdraw_rect(ZtUserDraw* userDraw, ZtClump* clump, const ZtRect* clumpRect,
                         ZtCamera* camera);
// Takes every user draw off the camera's queue without running it (camera
// destruction).
void zt_userdraw_unqueue_all(ZtCamera* camera);
