// Cameras: the library's view onto the world and onto a raster.
//
// A camera holds the eye (its `matrix`, camera to world), the projection
// (perspective or parallel) shaped by a view window and a view offset, near
// and far clip distances, the viewport (the part of its raster it draws
// into), a background colour or a tiled backdrop image, and two 32 x 32 tile
// maps recording which parts of the viewport need clearing and showing.
//
// An update is bracketed by ZtCameraBeginUpdate and ZtCameraEndUpdate; in
// between the caller clears the damaged tiles (ZtCameraClear) and renders
// clumps through the camera, and at the end the user draws queued on the
// camera run. The library keeps every camera in one list (its first field
// is the link; code that walks zt_globals->cameraList relies on that) and
// knows the camera under update (zt_globals->currentCamera).
//
// Camera space and the view matrix. With R, U, A, P the rows right, up, at
// and pos of `matrix`, a world point p (row vector, w = 1) gives
// (X, Y, Z) = p viewMatrix. Z is the depth along `at`. For a perspective
// camera X/Z and Y/Z, for a parallel camera X and Y, run from 0 to 1 across
// the view window; screen x grows along -R and screen y along -U (rows grow
// downwards). A reset camera looks along -z with +x to the right and +y up.
// The render path multiplies those ratios by viewportWidthFixed and
// viewportHeightFixed to get 16.16 viewport coordinates.
//
// Damage. A tile is 32 << tileShift pixels square; 32 x 32 tiles cover at
// least the whole viewport. Damage coordinates are relative to the
// viewport's top-left corner: word r, bit c of `damage` is tile row r,
// column c.
//
// Errors: every public call sets error 1 and answers null, 0 or (the float
// getters) -1.0 for a null camera or a null required output pointer. Calls
// that change what the camera sees mark it dirty: the view matrix is flagged
// out of date and `stamp` increases by one. Unless said otherwise a setter
// returns the camera.
#pragma once

#include <cstdint>

#include "zt/core/matrix.h"
#include "zt/core/types.h"
#include "zt/core/vector.h"

struct ZtRaster;
struct ZtUserDraw;

// Projection kinds.
constexpr int32_t kZtProjectionPerspective = 1;
constexpr int32_t kZtProjectionParallel = 2;

// Default clip distances and the smallest near or far distance accepted.
constexpr float kZtCameraDefaultNear = 0.05f;
constexpr float kZtCameraDefaultFar = 2147483648.0f;
constexpr float kZtCameraMinClip = 0.015f;

// Camera flags bit 0: the device is double-buffered (page-flipped).
constexpr int32_t kZtCameraDoubleBuffered = 1;

struct ZtCamera {
  ZtCamera* next;                // next camera in the library's camera list
  ZtMatrix matrix;               // camera to world: right, up, at (viewing direction), pos (eye)
  ZtVector viewOffset;           // eye offset in the camera's x and y; z always 0
  int32_t viewportX;             // the viewport inside the raster, in pixels
  int32_t viewportY;
  int32_t viewportWidth;
  int32_t viewportHeight;
  float viewportWidthFixed;      // viewport width x 65536 (16.16 screen scale)
  float viewportHeightFixed;     // viewport height x 65536
  float nearClip;                // default 0.05
  float farClip;                 // default 2^31
  float ownDepthScale;           // depth scale of the camera's own near and far distances
  float depthNear;               // the current depth range and its scale (zt_depth_range_set)
  float depthFar;
  float depthScale;
  float viewWindowWidthInv;      // 1 / view window width
  float viewWindowHeightInv;     // 1 / view window height
  uint32_t backColor;            // background as a device colour value
  int32_t backPixel;             // background as a pixel value (low byte of rgbToPixel)
  ZtRaster* backdrop;            // image tiled behind the scene, or null
  int32_t backdropX;             // viewport rectangle in which the backdrop is drawn;
  int32_t backdropY;             // outside it the background colour is used
  int32_t backdropWidth;
  int32_t backdropHeight;
  int32_t backdropOffsetX;       // backdrop image position at the rectangle's top-left
  int32_t backdropOffsetY;
  ZtMatrix viewMatrix;           // world to projection; `changed` means out of date
  ZtRaster* raster;              // the camera's image
  ZtRaster* drawRaster;          // where drawing goes; the device may redirect it
  int32_t ownsRaster;            // 1 when the camera created `raster` itself
  ZtUserDraw* userDraws;         // user draws queued for the current update (last queued first)
  int32_t tileShift;             // halvings that bring the viewport's larger side to at most 1024
  uint32_t damage[32];           // tiles to clear and redraw: word r, bit c = tile row r, column c
  uint32_t damageShown[32];      // tiles to show (single-buffered), or the other page's damage
  int32_t projection;            // kZtProjectionPerspective or kZtProjectionParallel
  ZtUserData userData;           // the application's word
  ZtUserData deviceData;         // the device's own per-camera word; 0 at creation
  int32_t stamp;                 // change stamp; see ZtCameraCreate
  int32_t flags;                 // kZtCameraDoubleBuffered
};

// ---------------------------------------------------------------------------
// Creation and lifetime.

// A new camera at the head of the camera list. Without a raster the camera
// makes its own, empty, at the device depth, and the device's
// cameraBuffersCreate sizes it; with one it draws into the caller's. The
// stamp of a new camera comes from a library-wide counter that starts at 0
// and decreases by one per camera made. Defaults: reset matrix, clip
// distances 0.05 and 2^31, perspective, viewport (0, 0, 0, 0), view window
// 1 x 1, black background. Null (error 3) when the pool cannot grow, null
// when the device refuses the buffers.
ZtCamera* ZtCameraCreate(int32_t width, int32_t height, ZtRaster* raster);
// A camera of the size of the source's raster, drawing into `raster` (or its
// own), with the source's settings.
ZtCamera* ZtCameraDuplicate(ZtCamera* source, ZtRaster* raster);
// Releases the device buffers, destroys the camera's own raster, unlinks it
// from the camera list (and from the update when it is current), takes back
// the user draws still queued on it and frees it. Returns 1.
int32_t ZtCameraDestroy(ZtCamera* camera);
ZtCamera* ZtCameraBeginUpdate(ZtCamera* camera);
// For the camera under update: runs the queued user draws, then the device's
// endUpdate. In every case no camera is under update afterwards.
ZtCamera* ZtCameraEndUpdate(ZtCamera* camera);
ZtRaster* ZtCameraGetRaster(ZtCamera* camera);
ZtRaster* ZtCameraGetDrawRaster(ZtCamera* camera);
// Copies the viewport image into the raster through the device. An empty
// viewport returns the raster untouched; a viewport larger than the raster
// is error 63, a raster of another depth error 106 (both null).
ZtRaster* ZtCameraCopyImage(ZtCamera* camera, ZtRaster* raster);
ZtCamera* ZtCameraSetUserData(ZtCamera* camera, ZtUserData data);
ZtUserData ZtCameraGetUserData(ZtCamera* camera);

// ---------------------------------------------------------------------------
// Damage, clearing and showing (viewport-relative pixels).

// Marks every tile the rectangle touches (cut at the viewport's edges).
ZtCamera* ZtCameraDamageRect(ZtCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height);
// Clears `damage` (and `damageShown` when double-buffered), then marks the
// whole viewport.
ZtCamera* ZtCameraDamageAll(ZtCamera* camera);
// Clears the marks of the tiles lying wholly inside the rectangle.
ZtCamera* ZtCameraUndamageRect(ZtCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height);
// Clears every marked tile to the backdrop or the background. Each row's
// runs of marked tiles become rectangles; a row holding a single run takes
// along the following rows whose words are equal. Afterwards, when
// single-buffered, the marks move to `damageShown`.
ZtCamera* ZtCameraClear(ZtCamera* camera);
// Shows the tiles marked for showing through the device's cameraShow, then
// calls it once more with the empty rectangle (a page flip on page-flipped
// cameras). Double-buffered: no rectangles, and the two maps are exchanged
// afterwards. A raster over caller memory shows nothing (result null).
ZtCamera* ZtCameraShowRaster(ZtCamera* camera, void* target);

// ---------------------------------------------------------------------------
// Viewport, view window and clipping.

// Clamps the rectangle into the raster, recomputes the tile size, marks the
// camera dirty and damages the whole viewport.
ZtCamera* ZtCameraSetViewport(ZtCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height);
ZtCamera* ZtCameraGetViewport(ZtCamera* camera, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// Both sides must be above 0 (else error 11 and null).
ZtCamera* ZtCameraSetViewWindow(ZtCamera* camera, float width, float height);
ZtCamera* ZtCameraGetViewWindow(ZtCamera* camera, float* width, float* height);
ZtCamera* ZtCameraSetViewOffset(ZtCamera* camera, float x, float y);
ZtVector* ZtCameraGetViewOffset(ZtCamera* camera, ZtVector* out);
// Accepted only for 0.015 <= d <= far clip; other values are ignored
// without an error. Accepting resets the depth range.
ZtCamera* ZtCameraSetNearClip(ZtCamera* camera, float d);
// Accepted only for d >= 0.015 and d >= near clip; otherwise ignored.
ZtCamera* ZtCameraSetFarClip(ZtCamera* camera, float d);
float ZtCameraGetNearClip(ZtCamera* camera);
float ZtCameraGetFarClip(ZtCamera* camera);
// kZtProjectionPerspective or kZtProjectionParallel, else error 45 and null.
ZtCamera* ZtCameraSetProjection(ZtCamera* camera, int32_t kind);
int32_t ZtCameraGetProjection(ZtCamera* camera);

// ---------------------------------------------------------------------------
// Background and backdrop.

// Components 0..1 (else error 11 and null). The background becomes both a
// pixel value (rgbToPixel of the bytes) and a device colour value (that of a
// material of the colour); the whole viewport is damaged.
ZtCamera* ZtCameraSetBackColor(ZtCamera* camera, float r, float g, float b);
ZtCamera* ZtCameraSetBackColorStruct(ZtCamera* camera, const ZtColor* colour);
ZtColor* ZtCameraGetBackColor(ZtCamera* camera, ZtColor* out);
// Null removes the backdrop. Damages the backdrop rectangle.
ZtCamera* ZtCameraSetBackdrop(ZtCamera* camera, ZtRaster* raster);
ZtRaster* ZtCameraGetBackdrop(ZtCamera* camera);
ZtCamera* ZtCameraSetBackdropOffset(ZtCamera* camera, int32_t x, int32_t y);
ZtCamera* ZtCameraGetBackdropOffset(ZtCamera* camera, int32_t* x, int32_t* y);
ZtCamera* ZtCameraSetBackdropRect(ZtCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height);
ZtCamera* ZtCameraGetBackdropRect(ZtCamera* camera, int32_t* x, int32_t* y, int32_t* width,
                                  int32_t* height);

// ---------------------------------------------------------------------------
// Position and orientation (on `matrix`; each marks the camera dirty when it
// succeeds).

ZtMatrix* ZtCameraGetMatrix(ZtCamera* camera);
// Copies `matrix` into `out`; returns the camera's own matrix.
ZtMatrix* ZtCameraGetMatrixCopy(ZtCamera* camera, ZtMatrix* out);
// Checked combine: orthonormalised; a degenerate result is error 7 with the
// camera unchanged.
ZtCamera* ZtCameraTransform(ZtCamera* camera, const ZtMatrix* m, int32_t op);
// The rotation block becomes camera rotation then m's rotation; pos kept;
// error 7 (null, unchanged) for a degenerate result.
ZtCamera* ZtCameraRotate(ZtCamera* camera, const ZtMatrix* m);
// matrix = scale (-1, 1, -1), no view offset, view window 1 x 1.
ZtCamera* ZtCameraReset(ZtCamera* camera);
ZtCamera* ZtCameraSetPosition(ZtCamera* camera, float x, float y, float z);
ZtVector* ZtCameraGetPosition(ZtCamera* camera, ZtVector* out);
// `at` along the direction, right and up rebuilt; a zero direction is
// error 32 and null.
ZtCamera* ZtCameraSetLookAt(ZtCamera* camera, float x, float y, float z);
ZtVector* ZtCameraGetLookAt(ZtCamera* camera, ZtVector* out);
ZtCamera* ZtCameraSetLookUp(ZtCamera* camera, float x, float y, float z);
ZtVector* ZtCameraGetLookUp(ZtCamera* camera, ZtVector* out);
// -right: the world direction in which screen x grows.
ZtVector* ZtCameraGetLookRight(ZtCamera* camera, ZtVector* out);
// Looks at the world point.
ZtCamera* ZtCameraPointAt(ZtCamera* camera, float x, float y, float z);
// Turns about the camera's own up, right or viewing axis.
ZtCamera* ZtCameraPan(ZtCamera* camera, float degrees);
ZtCamera* ZtCameraTilt(ZtCamera* camera, float degrees);
ZtCamera* ZtCameraRoll(ZtCamera* camera, float degrees);
// Moves the eye by x along screen right (-right), y along up, z along at.
ZtCamera* ZtCameraTranslateLocal(ZtCamera* camera, float x, float y, float z);
// Moves the eye by (x, y, z) in world space.
ZtCamera* ZtCameraTranslate(ZtCamera* camera, float x, float y, float z);
// Rebuilds viewMatrix when it is out of date (the stamp then increases).
ZtCamera* ZtCameraUpdateMatrices(ZtCamera* camera);

// ---------------------------------------------------------------------------
// Device palette. A palette change must refresh every camera, so it lives
// here.

// `count` entries of four bytes (red, green, blue, spare) from `first`.
// Null entries: error 1; count < 1: error 11. When the device accepts, every
// camera is damaged whole and refreshed by the device. Returns count, or 0.
int32_t ZtDeviceSetPalette(int32_t first, int32_t count, const uint8_t* entries);
// Reads entries into the buffer; null buffer: error 1. Returns the buffer,
// or null when the device refuses (a range outside its palette).
uint8_t* ZtDeviceGetPalette(int32_t first, int32_t count, uint8_t* buffer);

// ---------------------------------------------------------------------------
// Helpers for other modules.

// Marks the view matrix out of date and increases the stamp.
void zt_camera_mark_dirty(ZtCamera* camera);
// Resets the depth range to the camera's own clip distances and keeps the
// resulting scale in ownDepthScale.
ZtCamera* zt_camera_update_depth_scale(ZtCamera* camera);
// The world ray through the centre of viewport pixel (x, y): every point of
// it projects onto that pixel's centre. Writes origin and the (unnormalised)
// direction and returns the direction; error 100 and null for an unknown
// projection.
ZtVector* zt_camera_pixel_ray(ZtCamera* camera, int32_t x, int32_t y, ZtVector* origin,
                              ZtVector* direction);
// Sets the camera's depth range to range = {near, far}: depthScale =
// 2130706176 x near / R (perspective) or 2130706176 / R (parallel), with
// R = far - near taken as 1.0 when it is 2^-14 or less, so that a depth
// value runs from 0x1000000 at `far` to 0x7FFFFF00 at `near`. The quotient
// is formed in double and stored as a float. Also clears the library's pick
// depth.
ZtCamera* zt_depth_range_set(ZtCamera* camera, const float range[2]);
