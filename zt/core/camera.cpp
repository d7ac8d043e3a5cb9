// Cameras: creation, the view matrix, viewport and clipping, background and
// backdrop, tile damage with clearing and showing, the device palette and
// the pixel ray.

#include "zt/core/camera.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/metarect.h"
#include "zt/core/numeric.h"
#include "zt/core/raster.h"
#include "zt/core/userdraw.h"

namespace {

ZtFreeList* g_camera_pool = nullptr;

// Start stamp of the next camera: 0, -1, -2, ... for the life of the
// program (library close does not reset it). Changes count stamps upward,
// so a new camera starts below every older camera's start value.
int32_t g_next_stamp = 0;

// The depth value span: 0x7EFFFF00 from the far plane to the near plane, on
// top of the 0x1000000 bias the projection adds.
constexpr double kDepthSpan = 2130706176.0;
// A depth range this short or shorter counts as 1.0.
constexpr double kDepthRangeMin = 1.0 / 16384.0;

// Tiles per side of a damage map and the pixels of a tile at tileShift 0.
constexpr int32_t kTiles = 32;
constexpr int32_t kTileSize = 32;
// The largest viewport side covered at tileShift 0.
constexpr int32_t kTileCover = kTiles * kTileSize;

ZtCamera* null_camera() {
  ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
  return nullptr;
}

void stamp_bump(ZtCamera* c) { c->stamp = zt_wrap_add(c->stamp, 1); }

ZtVector row3(const float* r) { return {r[0], r[1], r[2]}; }

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Sets (or clears) the mask in the rows r0..r1 of `damage`, and of
// `damageShown` on a double-buffered camera.
void mark_rows(ZtCamera* c, int32_t r0, int32_t r1, uint32_t mask, bool set) {
  bool both = (c->flags & kZtCameraDoubleBuffered) != 0;
  for (int32_t r = r0; r <= r1; ++r) {
    if (set) {
      c->damage[r] |= mask;
      if (both) c->damageShown[r] |= mask;
    } else {
      c->damage[r] &= ~mask;
      if (both) c->damageShown[r] &= ~mask;
    }
  }
}

// Bits c0..c1 of a row word (0 <= c0 <= c1 <= 31); 2u << 31 wraps to 0,
// which gives the full word for c1 = 31.
uint32_t column_mask(int32_t c0, int32_t c1) {
  return (2u << c1) - (1u << c0);
}

// One axis of a rectangle in tile units, cut at 0 and at `limit` (the
// viewport side in tile units). Computed in 64 bits: callers pass whatever
// they like. Returns false when nothing is left.
bool cut_axis(int64_t& start, int64_t& length, int64_t limit) {
  if (start < 0) {
    length += start;
    start = 0;
  }
  if (start + length > limit) length = limit - start;
  return length > 0;
}

// Fills through the device when the rectangle is not empty.
void fill(ZtCamera* c, const ZtRect& r) {
  if (r.width <= 0 || r.height <= 0) return;
  if (auto fn = zt_globals->device.fillRect) fn(c, &r);
}

// Position in an image axis of `size` texels: brought into 0..size-1.
int32_t wrap_into(int64_t v, int32_t size) {
  int64_t m = v % size;
  if (m < 0) m += size;
  return static_cast<int32_t>(m);
}

// Tiles the destination area `d` from image position (sx, sy) of the
// backdrop: pieces run to the image's right or bottom edge or to the end of
// the area, whichever comes first, and each is handed to backdropTileCopy.
void tile_area(ZtCamera* c, const ZtRect& d, int64_t sx, int64_t sy) {
  if (d.width <= 0 || d.height <= 0) return;
  const ZtRaster* image = c->backdrop;
  int32_t iw = image->width;
  int32_t ih = image->height;
  auto copy = zt_globals->device.backdropTileCopy;
  if (iw <= 0 || ih <= 0 || !copy) {
    // An image without pixels has nothing to tile: the area gets the
    // background instead.
    fill(c, d);
    return;
  }
  int32_t srcY = wrap_into(sy, ih);
  int32_t startX = wrap_into(sx, iw);
  for (int32_t y = 0; y < d.height;) {
    int32_t h = ih - srcY;
    if (h > d.height - y) h = d.height - y;
    int32_t srcX = startX;
    for (int32_t x = 0; x < d.width;) {
      int32_t w = iw - srcX;
      if (w > d.width - x) w = d.width - x;
      ZtRect source = {srcX, srcY, w, h};
      copy(c, &source, d.x + x, d.y + y);
      x += w;
      srcX = 0;
    }
    y += h;
    srcY = 0;
  }
}

// Clears rectangle q (viewport pixels) to the backdrop where the backdrop
// rectangle covers it and to the background elsewhere.
void clear_with_backdrop(ZtCamera* c, const ZtRect& q) {
  const ZtRaster* image = c->backdrop;
  ZtRect b = {c->backdropX, c->backdropY, c->backdropWidth, c->backdropHeight};
  if (b.width <= 0 || b.height <= 0) {
    // An empty backdrop rectangle shows no backdrop.
    fill(c, q);
    return;
  }
  // A negative offset is brought into range first; the tiling wraps the
  // rest.
  int64_t bx = c->backdropOffsetX;
  int64_t by = c->backdropOffsetY;
  if (bx < 0 && image->width > 0) bx = image->width - ((-bx) % image->width);
  if (by < 0 && image->height > 0) by = image->height - ((-by) % image->height);
  ZtRect pieces[4];
  switch (zt_metarect_classify(&b, &q)) {
    case kZtRectDisjoint:
      fill(c, q);
      return;
    case kZtRectBInsideA:  // q inside the backdrop rectangle
      tile_area(c, q, int64_t{q.x} - b.x + bx, int64_t{q.y} - b.y + by);
      return;
    case kZtRectAInsideB: {  // the backdrop rectangle inside q
      int32_t n = zt_metarect_split(&b, &q, pieces);
      for (int32_t i = 0; i < n; ++i) fill(c, pieces[i]);
      tile_area(c, b, bx, by);
      return;
    }
    default: {
      int32_t n = zt_metarect_split(&b, &q, pieces);
      for (int32_t i = 0; i < n; ++i) fill(c, pieces[i]);
      int32_t x0 = q.x > b.x ? q.x : b.x;
      int32_t y0 = q.y > b.y ? q.y : b.y;
      int64_t x1 = std::min(int64_t{q.x} + q.width, int64_t{b.x} + b.width);
      int64_t y1 = std::min(int64_t{q.y} + q.height, int64_t{b.y} + b.height);
      ZtRect i = {x0, y0, static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)};
      tile_area(c, i, int64_t{i.x} - b.x + bx, int64_t{i.y} - b.y + by);
      return;
    }
  }
}

// Turns a 32-row map into rectangles: each row's runs of marked columns,
// a row with a single run merged with the following rows of the same word.
// Rectangles are converted to pixels and cut at the viewport's right and
// bottom edges; one that reaches the bottom edge ends the scan after its
// row. `emit` receives each non-empty rectangle.
template <typename Emit>
void map_rects(const ZtCamera* c, const uint32_t* map, Emit emit) {
  int32_t s = c->tileShift;
  int64_t vw = c->viewportWidth;
  int64_t vh = c->viewportHeight;
  for (int32_t r = 0; r < kTiles;) {
    uint32_t word = map[r];
    if (word == 0) {
      ++r;
      continue;
    }
    int32_t rows = 1;
    bool reached_bottom = false;
    for (int32_t col = 0; col < kTiles;) {
      if (!(word >> col & 1u)) {
        ++col;
        continue;
      }
      int32_t first = col;
      while (col < kTiles && (word >> col & 1u)) ++col;
      bool only_run = first == std::countr_zero(word) && (col == kTiles || (word >> col) == 0);
      if (only_run) {
        while (r + rows < kTiles && map[r + rows] == word) ++rows;
      }
      int64_t x = int64_t{first} * kTileSize << s;
      int64_t w = int64_t{col - first} * kTileSize << s;
      int64_t y = int64_t{r} * kTileSize << s;
      int64_t h = int64_t{rows} * kTileSize << s;
      if (x + w > vw) w = vw - x;
      if (y + h >= vh) {
        h = vh - y;
        reached_bottom = true;
      }
      if (w > 0 && h > 0) {
        emit(ZtRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                    static_cast<int32_t>(h)});
      }
    }
    if (reached_bottom) break;
    r += rows;
  }
}

void depth_range_reset(ZtCamera* c) {
  float range[2] = {c->nearClip, c->farClip};
  zt_depth_range_set(c, range);
  c->ownDepthScale = c->depthScale;
}

// Frees a camera record (already out of the list) and its own raster.
void camera_discard(ZtCamera* c) {
  if (c->ownsRaster && c->raster) ZtRasterDestroy(c->raster);
  ZtFreeListFree(g_camera_pool, c);
}

void list_unlink(ZtCamera* c) {
  for (ZtCamera** p = &zt_globals->cameraList; *p; p = &(*p)->next) {
    if (*p == c) {
      *p = c->next;
      break;
    }
  }
  c->next = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Module.

int32_t zt_camera_open() {
  zt_globals->cameraList = nullptr;
  zt_globals->currentCamera = nullptr;
  g_camera_pool = ZtFreeListCreate("cameralist", static_cast<int32_t>(sizeof(ZtCamera)));
  return g_camera_pool ? 1 : 0;
}

int32_t zt_camera_close() {
  while (ZtCamera* c = zt_globals->cameraList) ZtCameraDestroy(c);
  zt_globals->currentCamera = nullptr;
  if (g_camera_pool) ZtFreeListDestroy(g_camera_pool);
  g_camera_pool = nullptr;
  return 1;
}

// ---------------------------------------------------------------------------
// Helpers.

void zt_camera_mark_dirty(ZtCamera* camera) {
  camera->viewMatrix.changed = 1;
  stamp_bump(camera);
}

ZtCamera* zt_depth_range_set(ZtCamera* camera, const float range[2]) {
  float nearValue = range[0];
  float farValue = range[1];
  camera->depthNear = nearValue;
  camera->depthFar = farValue;
  double r = static_cast<double>(farValue) - static_cast<double>(nearValue);
  if (r <= kDepthRangeMin) r = 1.0;
  double scale = camera->projection == kZtProjectionPerspective
                     ? kDepthSpan * static_cast<double>(nearValue) / r
                     : kDepthSpan / r;
  camera->depthScale = static_cast<float>(scale);
  zt_globals->pickDepth = 0;
  return camera;
}

ZtCamera* zt_camera_update_depth_scale(ZtCamera* camera) {
  if (!camera) return null_camera();
  depth_range_reset(camera);
  return camera;
}

ZtVector* zt_camera_pixel_ray(ZtCamera* camera, int32_t x, int32_t y, ZtVector* origin,
                              ZtVector* direction) {
  if (!camera || !origin || !direction) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  const ZtMatrix& m = camera->matrix;
  float w = static_cast<float>(camera->viewportWidth);
  float h = static_cast<float>(camera->viewportHeight);
  // The pixel centre's offset from the viewport centre in view-window units,
  // positive toward the left and the top.
  float sx = w != 0.0f ? (w - 1.0f - 2.0f * static_cast<float>(x)) / (w * camera->viewWindowWidthInv) : 0.0f;
  float sy = h != 0.0f ? (h - 1.0f - 2.0f * static_cast<float>(y)) / (h * camera->viewWindowHeightInv) : 0.0f;
  float ox = camera->viewOffset.x;
  float oy = camera->viewOffset.y;
  // The eye: moved by -ox along right and +oy along up.
  float e[3];
  for (int i = 0; i < 3; ++i) e[i] = m.pos[i] - ox * m.right[i] + oy * m.up[i];
  float* o = &origin->x;
  float* d = &direction->x;
  switch (camera->projection) {
    case kZtProjectionPerspective: {
      float a = ox + sx;
      float b = sy - oy;
      for (int i = 0; i < 3; ++i) {
        o[i] = e[i];
        d[i] = m.at[i] + a * m.right[i] + b * m.up[i];
      }
      return direction;
    }
    case kZtProjectionParallel:
      for (int i = 0; i < 3; ++i) {
        o[i] = e[i] + sx * m.right[i] + sy * m.up[i];
        d[i] = m.at[i] + ox * m.right[i] - oy * m.up[i];
      }
      return direction;
    default:
      ZtErrorSet(ZT_ERR_UNKNOWN_MODE);
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Creation and lifetime.

ZtCamera* ZtCameraCreate(int32_t width, int32_t height, ZtRaster* raster) {
  auto* c = static_cast<ZtCamera*>(g_camera_pool ? ZtFreeListAlloc(g_camera_pool) : nullptr);
  if (!c) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtCamera)));
    return nullptr;
  }
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  ZtDevice& device = zt_globals->device;
  c->stamp = g_next_stamp;
  g_next_stamp = zt_wrap_sub(g_next_stamp, 1);
  c->flags = device.flags & kZtCameraDoubleBuffered;

  c->ownsRaster = raster ? 0 : 1;
  if (!raster) {
    // Empty: the device sizes it (and may give it pixels) when it makes the
    // camera's buffers.
    raster = zt_raster_create_depth(0, 0, device.depth);
    if (!raster) {
      ZtFreeListFree(g_camera_pool, c);
      return nullptr;
    }
  }
  c->raster = raster;
  c->drawRaster = raster;

  if (!device.cameraBuffersCreate || !device.cameraBuffersCreate(c, width, height)) {
    camera_discard(c);
    return nullptr;
  }

  ZtCameraReset(c);
  c->nearClip = kZtCameraDefaultNear;
  c->farClip = kZtCameraDefaultFar;
  ZtCameraSetProjection(c, kZtProjectionPerspective);
  ZtCameraSetViewport(c, 0, 0, 0, 0);
  c->viewWindowWidthInv = 1.0f;
  c->viewWindowHeightInv = 1.0f;
  depth_range_reset(c);
  ZtCameraSetBackColor(c, 0.0f, 0.0f, 0.0f);
  c->userData = 0;
  c->viewOffset = {0.0f, 0.0f, 0.0f};
  zt_camera_mark_dirty(c);

  c->next = zt_globals->cameraList;
  zt_globals->cameraList = c;
  return c;
}

ZtCamera* ZtCameraDuplicate(ZtCamera* source, ZtRaster* raster) {
  if (!source) return null_camera();
  ZtCamera* c = ZtCameraCreate(source->raster->width, source->raster->height, raster);
  if (!c) return nullptr;
  ZtCameraSetNearClip(c, source->nearClip);
  c->farClip = source->farClip;
  ZtCameraSetProjection(c, source->projection);
  c->userData = source->userData;
  zt_matrix_copy(&source->matrix, &c->matrix);
  zt_matrix_set_position(&c->matrix, source->matrix.pos[0], source->matrix.pos[1], source->matrix.pos[2]);
  ZtCameraSetViewport(c, source->viewportX, source->viewportY, source->viewportWidth,
                      source->viewportHeight);
  c->viewWindowWidthInv = source->viewWindowWidthInv;
  c->viewWindowHeightInv = source->viewWindowHeightInv;
  ZtColor colour;
  if (ZtCameraGetBackColor(source, &colour)) ZtCameraSetBackColorStruct(c, &colour);
  ZtCameraSetBackdrop(c, source->backdrop);
  ZtCameraSetBackdropOffset(c, source->backdropOffsetX, source->backdropOffsetY);
  ZtCameraSetBackdropRect(c, source->backdropX, source->backdropY, source->backdropWidth,
                          source->backdropHeight);
  c->depthNear = source->depthNear;
  c->depthFar = source->depthFar;
  c->depthScale = source->depthScale;
  c->viewOffset = source->viewOffset;
  zt_camera_mark_dirty(c);
  return c;
}

int32_t ZtCameraDestroy(ZtCamera* camera) {
  if (!camera) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (auto fn = zt_globals->device.cameraBuffersDestroy) fn(camera);
  // User draws still queued would keep pointing at the camera, and would be
  // refused by every later queue as queued twice.
  zt_userdraw_unqueue_all(camera);
  if (zt_globals->currentCamera == camera) zt_globals->currentCamera = nullptr;
  list_unlink(camera);
  camera_discard(camera);
  return 1;
}

ZtCamera* ZtCameraBeginUpdate(ZtCamera* camera) {
  if (!camera) return null_camera();
  zt_globals->currentCamera = camera;
  if (auto fn = zt_globals->device.beginUpdate) fn(camera);
  return camera;
}

ZtCamera* ZtCameraEndUpdate(ZtCamera* camera) {
  if (!camera) return null_camera();
  if (zt_globals->currentCamera == camera) {
    zt_userdraw_run(camera);
    if (auto fn = zt_globals->device.endUpdate) fn(camera);
  }
  zt_globals->currentCamera = nullptr;
  return camera;
}

ZtRaster* ZtCameraGetRaster(ZtCamera* camera) {
  if (!camera) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return camera->raster;
}

ZtRaster* ZtCameraGetDrawRaster(ZtCamera* camera) {
  if (!camera) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return camera->drawRaster;
}

ZtRaster* ZtCameraCopyImage(ZtCamera* camera, ZtRaster* raster) {
  if (!camera || !raster) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (camera->viewportWidth <= 0 || camera->viewportHeight <= 0) return raster;
  if (camera->viewportWidth > raster->width || camera->viewportHeight > raster->height) {
    ZtErrorSet(ZT_ERR_DOES_NOT_FIT);
    return nullptr;
  }
  if (raster->depth != camera->raster->depth) {
    ZtErrorSet(ZT_ERR_DEPTH_MISMATCH);
    return nullptr;
  }
  auto fn = zt_globals->device.cameraImageCopy;
  return fn ? fn(camera, raster) : nullptr;
}

ZtCamera* ZtCameraSetUserData(ZtCamera* camera, ZtUserData data) {
  if (!camera) return null_camera();
  camera->userData = data;
  return camera;
}

ZtUserData ZtCameraGetUserData(ZtCamera* camera) {
  if (!camera) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return camera->userData;
}

// ---------------------------------------------------------------------------
// Damage, clearing and showing.

ZtCamera* ZtCameraDamageRect(ZtCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!camera) return null_camera();
  if (width <= 0 || height <= 0) return camera;
  // In tile units (pixels >> tileShift). The end is taken from the last
  // pixel rather than from the shifted width, and the viewport limit is
  // rounded up, so that with tiles larger than 32 pixels a rectangle that
  // crosses a tile boundary, or reaches the last column or row of an
  // odd-sized viewport, still marks every tile it touches. With tileShift 0
  // this is the plain cut at the viewport's edges.
  int32_t s = camera->tileShift;
  int64_t tx = x >> s, ty = y >> s;
  int64_t tw = ((int64_t{x} + width - 1) >> s) - tx + 1;
  int64_t th = ((int64_t{y} + height - 1) >> s) - ty + 1;
  int64_t limitX = camera->viewportWidth > 0 ? ((int64_t{camera->viewportWidth} - 1) >> s) + 1 : 0;
  int64_t limitY = camera->viewportHeight > 0 ? ((int64_t{camera->viewportHeight} - 1) >> s) + 1 : 0;
  if (!cut_axis(tx, tw, limitX)) return camera;
  if (!cut_axis(ty, th, limitY)) return camera;
  auto c0 = static_cast<int32_t>(tx / kTileSize);
  auto c1 = static_cast<int32_t>((tx + tw - 1) / kTileSize);
  auto r0 = static_cast<int32_t>(ty / kTileSize);
  auto r1 = static_cast<int32_t>((ty + th - 1) / kTileSize);
  mark_rows(camera, r0, r1, column_mask(c0, c1), true);
  return camera;
}

ZtCamera* ZtCameraDamageAll(ZtCamera* camera) {
  if (!camera) return null_camera();
  std::memset(camera->damage, 0, sizeof camera->damage);
  if (camera->flags & kZtCameraDoubleBuffered) std::memset(camera->damageShown, 0, sizeof camera->damageShown);
  return ZtCameraDamageRect(camera, 0, 0, camera->viewportWidth, camera->viewportHeight);
}

ZtCamera* ZtCameraUndamageRect(ZtCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!camera) return null_camera();
  if (width <= 0 || height <= 0) return camera;
  // Rounded inward at every step: the start up and the end down to tile
  // units, the viewport limit down, then to whole tiles, so that only
  // tiles lying wholly inside the rectangle lose their marks.
  int32_t s = camera->tileShift;
  int64_t unit = int64_t{1} << s;
  int64_t tx = (int64_t{x} + unit - 1) >> s, ty = (int64_t{y} + unit - 1) >> s;
  int64_t tw = ((int64_t{x} + width) >> s) - tx;
  int64_t th = ((int64_t{y} + height) >> s) - ty;
  if (!cut_axis(tx, tw, camera->viewportWidth >> s)) return camera;
  if (!cut_axis(ty, th, camera->viewportHeight >> s)) return camera;
  int64_t x0 = (tx + kTileSize - 1) / kTileSize, x1 = (tx + tw) / kTileSize;
  int64_t y0 = (ty + kTileSize - 1) / kTileSize, y1 = (ty + th) / kTileSize;
  if (x1 <= x0 || y1 <= y0) return camera;
  mark_rows(camera, static_cast<int32_t>(y0), static_cast<int32_t>(y1 - 1),
            column_mask(static_cast<int32_t>(x0), static_cast<int32_t>(x1 - 1)), false);
  return camera;
}

ZtCamera* ZtCameraClear(ZtCamera* camera) {
  if (!camera) return null_camera();
  map_rects(camera, camera->damage, [camera](const ZtRect& r) {
    if (camera->backdrop) {
      clear_with_backdrop(camera, r);
    } else {
      fill(camera, r);
    }
  });
  bool single = !(camera->flags & kZtCameraDoubleBuffered);
  for (int32_t r = 0; r < kTiles; ++r) {
    if (single) camera->damageShown[r] |= camera->damage[r];
    camera->damage[r] = 0;
  }
  return camera;
}

ZtCamera* ZtCameraShowRaster(ZtCamera* camera, void* target) {
  if (!camera) return null_camera();
  if (camera->raster && (camera->raster->flags & ZT_RASTER_CALLER_MEMORY)) return nullptr;
  auto show = zt_globals->device.cameraShow;
  bool doubled = (camera->flags & kZtCameraDoubleBuffered) != 0;
  uint32_t marks[kTiles] = {};
  if (zt_globals->currentCamera != camera && !doubled) {
    for (int32_t r = 0; r < kTiles; ++r) {
      marks[r] = camera->damage[r] | camera->damageShown[r];
      camera->damageShown[r] = 0;
    }
  }
  if (show) {
    map_rects(camera, marks, [camera, show, target](const ZtRect& r) { show(camera, &r, target); });
    ZtRect none = {0, 0, 0, 0};
    show(camera, &none, target);
  }
  if (doubled) {
    for (int32_t r = 0; r < kTiles; ++r) std::swap(camera->damage[r], camera->damageShown[r]);
  }
  return camera;
}

// ---------------------------------------------------------------------------
// Viewport, view window and clipping.

ZtCamera* ZtCameraSetViewport(ZtCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!camera) return null_camera();
  int32_t rw = camera->raster ? camera->raster->width : 0;
  int32_t rh = camera->raster ? camera->raster->height : 0;
  if (rw < 0) rw = 0;
  if (rh < 0) rh = 0;
  width = clamp32(width, 0, rw);
  height = clamp32(height, 0, rh);
  x = std::max(std::min(x, rw - 1), 0);
  y = std::max(std::min(y, rh - 1), 0);
  width = std::max(std::min(width, rw - x), 0);
  height = std::max(std::min(height, rh - y), 0);
  camera->viewportX = x;
  camera->viewportY = y;
  camera->viewportWidth = width;
  camera->viewportHeight = height;
  camera->viewportWidthFixed = static_cast<float>(width) * 65536.0f;
  camera->viewportHeightFixed = static_cast<float>(height) * 65536.0f;
  int32_t side = std::max(width, height);
  int32_t shift = 0;
  // A tile of 32 << shift pixels: the larger side, halved `shift` times,
  // is at most 1024 (1024 gives 0, 1025 gives 1, 2049 gives 2).
  while (side > (kTileCover << shift)) ++shift;
  camera->tileShift = shift;
  zt_camera_mark_dirty(camera);
  return ZtCameraDamageAll(camera);
}

ZtCamera* ZtCameraGetViewport(ZtCamera* camera, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  if (!camera) return null_camera();
  if (x) *x = camera->viewportX;
  if (y) *y = camera->viewportY;
  if (width) *width = camera->viewportWidth;
  if (height) *height = camera->viewportHeight;
  return camera;
}

ZtCamera* ZtCameraSetViewWindow(ZtCamera* camera, float width, float height) {
  if (!camera) return null_camera();
  if (!(width > 0.0f) || !(height > 0.0f)) {
    ZtErrorSet(ZT_ERR_RANGE);
    return nullptr;
  }
  camera->viewWindowWidthInv = 1.0f / width;
  camera->viewWindowHeightInv = 1.0f / height;
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtCamera* ZtCameraGetViewWindow(ZtCamera* camera, float* width, float* height) {
  if (!camera) return null_camera();
  if (width) *width = 1.0f / camera->viewWindowWidthInv;
  if (height) *height = 1.0f / camera->viewWindowHeightInv;
  return camera;
}

ZtCamera* ZtCameraSetViewOffset(ZtCamera* camera, float x, float y) {
  if (!camera) return null_camera();
  camera->viewOffset = {x, y, 0.0f};
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtVector* ZtCameraGetViewOffset(ZtCamera* camera, ZtVector* out) {
  if (!camera || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  *out = camera->viewOffset;
  return out;
}

ZtCamera* ZtCameraSetNearClip(ZtCamera* camera, float d) {
  if (!camera) return null_camera();
  if (d >= kZtCameraMinClip && d <= camera->farClip) {
    camera->nearClip = d;
    zt_camera_mark_dirty(camera);
    depth_range_reset(camera);
  }
  return camera;
}

ZtCamera* ZtCameraSetFarClip(ZtCamera* camera, float d) {
  if (!camera) return null_camera();
  if (d >= kZtCameraMinClip && d >= camera->nearClip) {
    camera->farClip = d;
    zt_camera_mark_dirty(camera);
    depth_range_reset(camera);
  }
  return camera;
}

float ZtCameraGetNearClip(ZtCamera* camera) {
  if (!camera) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return -1.0f;
  }
  return camera->nearClip;
}

float ZtCameraGetFarClip(ZtCamera* camera) {
  if (!camera) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return -1.0f;
  }
  return camera->farClip;
}

ZtCamera* ZtCameraSetProjection(ZtCamera* camera, int32_t kind) {
  if (!camera) return null_camera();
  if (kind != kZtProjectionPerspective && kind != kZtProjectionParallel) {
    ZtErrorSet(ZT_ERR_PROJECTION);
    return nullptr;
  }
  camera->projection = kind;
  zt_camera_mark_dirty(camera);
  depth_range_reset(camera);
  return camera;
}

int32_t ZtCameraGetProjection(ZtCamera* camera) {
  if (!camera) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return camera->projection;
}

// ---------------------------------------------------------------------------
// Background and backdrop.

ZtCamera* ZtCameraSetBackColor(ZtCamera* camera, float r, float g, float b) {
  if (!camera) return null_camera();
  auto in_range = [](float v) { return v >= 0.0f && v <= 1.0f; };
  if (!in_range(r) || !in_range(g) || !in_range(b)) {
    ZtErrorSet(ZT_ERR_RANGE);
    return nullptr;
  }
  // The device colour value is whatever a material of this colour gets:
  // one is borrowed from the material stack.
  if (!ZtMaterialStackPush()) return nullptr;
  uint8_t bytes[3] = {
      static_cast<uint8_t>(std::lrint(r * 255.0f)),
      static_cast<uint8_t>(std::lrint(g * 255.0f)),
      static_cast<uint8_t>(std::lrint(b * 255.0f)),
  };
  auto to_pixel = zt_globals->device.rgbToPixel;
  camera->backPixel = static_cast<int32_t>((to_pixel ? to_pixel(bytes) : 0u) & 0xFFu);
  ZtMaterial* top = ZtMaterialStackTop();
  ZtMaterialSetColor(top, r, g, b);
  camera->backColor = top ? top->colour : 0;
  ZtMaterialStackPop();
  return ZtCameraDamageAll(camera);
}

ZtCamera* ZtCameraSetBackColorStruct(ZtCamera* camera, const ZtColor* colour) {
  if (!camera || !colour) return null_camera();
  return ZtCameraSetBackColor(camera, colour->red, colour->green, colour->blue);
}

ZtColor* ZtCameraGetBackColor(ZtCamera* camera, ZtColor* out) {
  if (!camera || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  int32_t rgb[3] = {0, 0, 0};
  if (auto fn = zt_globals->device.pixelToColour) fn(camera->backColor, rgb);
  out->red = static_cast<float>(rgb[0]) * (1.0f / 65536.0f);
  out->green = static_cast<float>(rgb[1]) * (1.0f / 65536.0f);
  out->blue = static_cast<float>(rgb[2]) * (1.0f / 65536.0f);
  return out;
}

ZtCamera* ZtCameraSetBackdrop(ZtCamera* camera, ZtRaster* raster) {
  if (!camera) return null_camera();
  camera->backdrop = raster;
  return ZtCameraDamageRect(camera, camera->backdropX, camera->backdropY, camera->backdropWidth,
                            camera->backdropHeight);
}

ZtRaster* ZtCameraGetBackdrop(ZtCamera* camera) {
  if (!camera) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return camera->backdrop;
}

ZtCamera* ZtCameraSetBackdropOffset(ZtCamera* camera, int32_t x, int32_t y) {
  if (!camera) return null_camera();
  camera->backdropOffsetX = x;
  camera->backdropOffsetY = y;
  if (camera->backdrop)
    ZtCameraDamageRect(camera, camera->backdropX, camera->backdropY, camera->backdropWidth,
                       camera->backdropHeight);
  return camera;
}

ZtCamera* ZtCameraGetBackdropOffset(ZtCamera* camera, int32_t* x, int32_t* y) {
  if (!camera) return null_camera();
  if (x) *x = camera->backdropOffsetX;
  if (y) *y = camera->backdropOffsetY;
  return camera;
}

ZtCamera* ZtCameraSetBackdropRect(ZtCamera* camera, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!camera) return null_camera();
  if (camera->backdrop)
    ZtCameraDamageRect(camera, camera->backdropX, camera->backdropY, camera->backdropWidth,
                       camera->backdropHeight);
  camera->backdropX = x;
  camera->backdropY = y;
  camera->backdropWidth = width;
  camera->backdropHeight = height;
  if (camera->backdrop) ZtCameraDamageRect(camera, x, y, width, height);
  return camera;
}

ZtCamera* ZtCameraGetBackdropRect(ZtCamera* camera, int32_t* x, int32_t* y, int32_t* width,
                                  int32_t* height) {
  if (!camera) return null_camera();
  if (x) *x = camera->backdropX;
  if (y) *y = camera->backdropY;
  if (width) *width = camera->backdropWidth;
  if (height) *height = camera->backdropHeight;
  return camera;
}

// ---------------------------------------------------------------------------
// Position and orientation.

ZtMatrix* ZtCameraGetMatrix(ZtCamera* camera) {
  if (!camera) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return &camera->matrix;
}

ZtMatrix* ZtCameraGetMatrixCopy(ZtCamera* camera, ZtMatrix* out) {
  if (!camera || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  zt_matrix_copy(&camera->matrix, out);
  return &camera->matrix;
}

ZtCamera* ZtCameraTransform(ZtCamera* camera, const ZtMatrix* m, int32_t op) {
  if (!camera || !m) return null_camera();
  if (!zt_matrix_combine_orthonormal(&camera->matrix, m, op)) return nullptr;
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtCamera* ZtCameraRotate(ZtCamera* camera, const ZtMatrix* m) {
  if (!camera || !m) return null_camera();
  ZtMatrix result;
  zt_matrix_copy(&camera->matrix, &result);
  // The rotation blocks multiply (camera first); pos stays. An identity
  // camera matrix takes m whole.
  zt_matrix_multiply_rotation(&camera->matrix, m, &result);
  ZtMatrixOrthoNormalize(&result, &result);
  if (!(zt_matrix_handedness(&result) > 0.9f)) {
    ZtErrorSet(ZT_ERR_NO_FRAME);
    return nullptr;
  }
  zt_matrix_copy(&result, &camera->matrix);
  zt_matrix_mark_changed(&camera->matrix);
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtCamera* ZtCameraReset(ZtCamera* camera) {
  if (!camera) return null_camera();
  ZtMatrixScale(&camera->matrix, -1.0f, 1.0f, -1.0f, kZtCombineReplace);
  camera->viewOffset = {0.0f, 0.0f, 0.0f};
  camera->viewWindowWidthInv = 1.0f;
  camera->viewWindowHeightInv = 1.0f;
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtCamera* ZtCameraSetPosition(ZtCamera* camera, float x, float y, float z) {
  if (!camera) return null_camera();
  zt_matrix_set_position(&camera->matrix, x, y, z);
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtVector* ZtCameraGetPosition(ZtCamera* camera, ZtVector* out) {
  if (!camera || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  *out = row3(camera->matrix.pos);
  return out;
}

ZtCamera* ZtCameraSetLookAt(ZtCamera* camera, float x, float y, float z) {
  if (!camera) return null_camera();
  if (!zt_matrix_set_at(&camera->matrix, x, y, z)) return nullptr;
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtVector* ZtCameraGetLookAt(ZtCamera* camera, ZtVector* out) {
  if (!camera || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  *out = row3(camera->matrix.at);
  return out;
}

ZtCamera* ZtCameraSetLookUp(ZtCamera* camera, float x, float y, float z) {
  if (!camera) return null_camera();
  if (!zt_matrix_set_up(&camera->matrix, x, y, z)) return nullptr;
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtVector* ZtCameraGetLookUp(ZtCamera* camera, ZtVector* out) {
  if (!camera || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  *out = row3(camera->matrix.up);
  return out;
}

ZtVector* ZtCameraGetLookRight(ZtCamera* camera, ZtVector* out) {
  if (!camera || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  *out = {-camera->matrix.right[0], -camera->matrix.right[1], -camera->matrix.right[2]};
  return out;
}

ZtCamera* ZtCameraPointAt(ZtCamera* camera, float x, float y, float z) {
  if (!camera) return null_camera();
  stamp_bump(camera);
  const float* p = camera->matrix.pos;
  return ZtCameraSetLookAt(camera, x - p[0], y - p[1], z - p[2]);
}

ZtCamera* ZtCameraPan(ZtCamera* camera, float degrees) {
  if (!camera) return null_camera();
  zt_matrix_turn_y(&camera->matrix, degrees);
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtCamera* ZtCameraTilt(ZtCamera* camera, float degrees) {
  if (!camera) return null_camera();
  zt_matrix_turn_x(&camera->matrix, degrees);
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtCamera* ZtCameraRoll(ZtCamera* camera, float degrees) {
  if (!camera) return null_camera();
  zt_matrix_turn_z(&camera->matrix, degrees);
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtCamera* ZtCameraTranslateLocal(ZtCamera* camera, float x, float y, float z) {
  if (!camera) return null_camera();
  // The camera's own x axis points to screen left: screen right is -x.
  zt_matrix_translate_pre(&camera->matrix, -x, y, z);
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtCamera* ZtCameraTranslate(ZtCamera* camera, float x, float y, float z) {
  if (!camera) return null_camera();
  zt_matrix_translate_post(&camera->matrix, x, y, z);
  zt_camera_mark_dirty(camera);
  return camera;
}

ZtCamera* ZtCameraUpdateMatrices(ZtCamera* camera) {
  if (!camera) return null_camera();
  if (!camera->viewMatrix.changed) return camera;
  stamp_bump(camera);
  const ZtMatrix& m = camera->matrix;
  ZtMatrix& v = camera->viewMatrix;
  float wx = camera->viewWindowWidthInv;
  float wy = camera->viewWindowHeightInv;
  float ox = camera->viewOffset.x;
  float oy = camera->viewOffset.y;
  float kx, ky;
  if (camera->projection == kZtProjectionPerspective) {
    kx = 0.5f + 0.5f * wx * ox;
    ky = 0.5f - 0.5f * wy * oy;
  } else {
    kx = 0.5f * wx * ox;
    ky = -0.5f * wy * oy;
  }
  float* rows[3] = {v.right, v.up, v.at};
  float c0[3], c1[3], c2[3];
  float hx = -0.5f * wx;
  float hy = -0.5f * wy;
  for (int i = 0; i < 3; ++i) {
    c0[i] = hx * m.right[i] + kx * m.at[i];
    c1[i] = hy * m.up[i] + ky * m.at[i];
    c2[i] = m.at[i];
  }
  for (int i = 0; i < 3; ++i) {
    rows[i][0] = c0[i];
    rows[i][1] = c1[i];
    rows[i][2] = c2[i];
    rows[i][3] = 0.0f;
  }
  v.pos[0] = 0.5f - kx - dot3(m.pos, c0);
  v.pos[1] = 0.5f - ky - dot3(m.pos, c1);
  v.pos[2] = -dot3(m.pos, c2);
  v.pos[3] = 1.0f;
  v.identity = 0;
  v.changed = 0;
  return camera;
}

// ---------------------------------------------------------------------------
// Device palette.

int32_t ZtDeviceSetPalette(int32_t first, int32_t count, const uint8_t* entries) {
  if (!entries) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (count < 1) {
    ZtErrorSet(ZT_ERR_RANGE);
    return 0;
  }
  ZtDevice& device = zt_globals->device;
  if (!device.paletteSet || !device.paletteSet(first, count, entries)) return 0;
  for (ZtCamera* c = zt_globals->cameraList; c; c = c->next) {
    ZtCameraDamageAll(c);
    if (device.cameraRefresh) device.cameraRefresh(c);
  }
  return count;
}

uint8_t* ZtDeviceGetPalette(int32_t first, int32_t count, uint8_t* buffer) {
  if (!buffer) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtDevice& device = zt_globals->device;
  if (!device.paletteGet || !device.paletteGet(first, count, buffer)) return nullptr;
  return buffer;
}
