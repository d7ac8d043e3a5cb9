// Raster records: creation over heap or caller memory, duplication,
// destruction, and the field accessors. The reading of raster files is in
// raster_file.cpp.

#include "zt/core/raster.h"

#include <cstdlib>
#include <cstring>

#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/modules.h"
#include "zt/core/texture.h"

namespace {

// Hands out raster records from one free list and pairs each with pixels from the heap, the caller
// or the device. The flags remember where the pixels came from, and ZtRasterDestroy picks the way
// to release them from those bits. zt_raster_open must succeed before a raster can be created, and
// rasters should be destroyed before zt_raster_close. While a raster's texture field is set, it
// cannot be destroyed or given another stride.
ZtFreeList* raster_pool = nullptr;

// Before zt_raster_open has run there is no pool, and the call fails just as if memory had run
// out.
ZtRaster* raster_alloc() {
  auto* r = static_cast<ZtRaster*>(raster_pool ? ZtFreeListAlloc(raster_pool) : nullptr);
  if (!r) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtRaster)));
    return nullptr;
  }
  // Creators fill in only some of the fields and rely on this for null palette, texture and
  // deviceRecord pointers.
  std::memset(r, 0, sizeof *r);
  r->flags = ZT_RASTER_HANDED_OUT | ZT_RASTER_ROWS_CHANGED;
  return r;
}

}  // namespace

// Width 5 at depth 15 counts 16 bits a pixel: (80 + 7) / 8 = 10 bytes, rounded up to 12. The
// 64-bit arithmetic lets callers detect a stride too large for int32.
int64_t zt_raster_stride(int32_t width, int32_t depth) {
  int64_t bits = depth == 15 ? 16 : depth;
  int64_t bytes = (int64_t{width} * bits + 7) / 8;
  return (bytes + 3) & ~int64_t{3};
}

ZtRaster* ZtRasterCreate(int32_t width, int32_t height) {
  return zt_raster_create_depth(width, height, zt_globals->device.depth);
}

// A width of 0 skips the pixel allocation whatever the height, which gives the empty raster that
// image reading and device conversion start from.
ZtRaster* zt_raster_create_depth(int32_t width, int32_t height, int32_t depth) {
  ZtRaster* r = raster_alloc();
  if (!r) return nullptr;
  int64_t stride = zt_raster_stride(width, depth);
  // The width test is needed because a small negative width can round to stride 0: -1 at depth 8
  // gives (-8 + 7) / 8 = 0.
  if (stride != 0 || width < 0) {
    // A negative size, one past what an int32 stride or the image limit can
    // describe, or a height of 0 (which the heap refused) all fail as the
    // heap refusing.
    bool fits = stride > 0 && stride <= INT32_MAX && height > 0 && stride * height <= INT32_MAX;
    // Both factors are at most INT32_MAX here, so the product fits 64 bits. A size that does not
    // fit reports -1 as the error detail.
    int64_t bytes = fits ? stride * height : -1;
    void* pixels = fits ? std::malloc(static_cast<size_t>(bytes)) : nullptr;
    if (!pixels) {
      ZtFreeListFree(raster_pool, r);
      ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
      return nullptr;
    }
    r->pixels = static_cast<uint8_t*>(pixels);
  }
  r->width = width;
  r->height = height;
  r->depth = depth;
  // The cast loses nothing: the stride is either 0 or has passed the range test above.
  r->stride = static_cast<int32_t>(stride);
  return r;
}

// The pixels must be laid out at the device's current depth, since the caller cannot give another.
ZtRaster* ZtRasterCreateFromMemory(int32_t width, int32_t height, int32_t stride, void* pixels) {
  ZtRaster* r = raster_alloc();
  if (!r) return nullptr;
  r->pixels = static_cast<uint8_t*>(pixels);
  r->width = width;
  r->height = height;
  r->depth = zt_globals->device.depth;
  r->stride = stride;
  // This bit keeps ZtRasterDestroy from freeing the pixels and lets ZtRasterSetPixels replace
  // them.
  r->flags |= ZT_RASTER_CALLER_MEMORY;
  return r;
}

int32_t ZtRasterSetPixels(ZtRaster* raster, int32_t stride, void* pixels) {
  if (!raster) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (!(raster->flags & ZT_RASTER_CALLER_MEMORY)) {
    ZtErrorSet(ZT_ERR_RASTER_NOT_CALLER_MEMORY);
    return 0;
  }
  if (raster->texture && stride != raster->stride) {
    ZtErrorSet(ZT_ERR_RASTER_WIDTH, stride);
    return 0;
  }
  // The previous pixels are not freed; they remain the caller's to release.
  raster->pixels = static_cast<uint8_t*>(pixels);
  raster->stride = stride;
  raster->flags |= ZT_RASTER_ROWS_CHANGED;
  // The texture's frame pointer lies inside the pixels: select the current
  // frame again so that it follows them.
  if (raster->texture) ZtTextureSetFrame(raster->texture, raster->texture->frame);
  return 1;
}

// The copy's pixels come from malloc whatever the source's came from, so the source's device and
// caller-memory bits are not carried over and ZtRasterDestroy will free them.
ZtRaster* ZtRasterDuplicate(const ZtRaster* raster) {
  if (!raster) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtRaster* r = raster_alloc();
  if (!r) return nullptr;
  if (raster->stride == 0) return r;
  int64_t bytes = int64_t{raster->stride} * raster->height;
  void* pixels = nullptr;
  // A source without pixels still passes on its size and palette, and the copy's pixels stay null.
  if (bytes > 0 && raster->pixels) {
    pixels = std::malloc(static_cast<size_t>(bytes));
    if (!pixels) {
      ZtFreeListFree(raster_pool, r);
      ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
      return nullptr;
    }
    std::memcpy(pixels, raster->pixels, static_cast<size_t>(bytes));
  }
  if (raster->palette && raster->paletteSize > 0) {
    void* palette = std::malloc(static_cast<size_t>(raster->paletteSize));
    if (!palette) {
      // The pixels are not yet attached to the record, so they have to be freed separately.
      std::free(pixels);
      ZtFreeListFree(raster_pool, r);
      ZtErrorSet(ZT_ERR_NO_MEMORY, raster->paletteSize);
      return nullptr;
    }
    std::memcpy(palette, raster->palette, static_cast<size_t>(raster->paletteSize));
    r->palette = static_cast<uint8_t*>(palette);
    r->paletteSize = raster->paletteSize;
  }
  r->pixels = static_cast<uint8_t*>(pixels);
  r->width = raster->width;
  r->height = raster->height;
  r->depth = raster->depth;
  r->stride = raster->stride;
  r->userData = raster->userData;
  return r;
}

int32_t ZtRasterDestroy(ZtRaster* raster) {
  if (!raster) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (raster->texture) {
    ZtErrorSet(ZT_ERR_RASTER_IN_USE);
    return 0;
  }
  if (raster->palette && raster->paletteSize) std::free(raster->palette);
  // The palette is gone: the device's own release must not see it again.
  raster->palette = nullptr;
  raster->paletteSize = 0;
  ZtDevice& device = zt_globals->device;
  // Device-made pixels go back through the device's slot. Otherwise they are freed here, unless
  // they belong to the caller.
  if ((raster->flags & ZT_RASTER_DEVICE_PIXELS) && device.rasterDestroy)
    device.rasterDestroy(raster);
  else if (!(raster->flags & ZT_RASTER_CALLER_MEMORY) && raster->pixels)
    std::free(raster->pixels);
  raster->pixels = nullptr;
  ZtFreeListFree(raster_pool, raster);
  return 1;
}

// The comma expression records the error and then yields the fallback value; the accessors below
// use the same form.
int32_t ZtRasterGetWidth(const ZtRaster* raster) {
  if (!raster) return ZtErrorSet(ZT_ERR_NULL_ARGUMENT), -1;
  return raster->width;
}

int32_t ZtRasterGetHeight(const ZtRaster* raster) {
  if (!raster) return ZtErrorSet(ZT_ERR_NULL_ARGUMENT), -1;
  return raster->height;
}

int32_t ZtRasterGetDepth(const ZtRaster* raster) {
  if (!raster) return ZtErrorSet(ZT_ERR_NULL_ARGUMENT), -1;
  return raster->depth;
}

int32_t ZtRasterGetStride(const ZtRaster* raster) {
  if (!raster) return ZtErrorSet(ZT_ERR_NULL_ARGUMENT), -1;
  return raster->stride;
}

ZtRaster* ZtRasterSetUserData(ZtRaster* raster, ZtUserData data) {
  if (!raster) return ZtErrorSet(ZT_ERR_NULL_ARGUMENT), nullptr;
  raster->userData = data;
  return raster;
}

// The 0 for a null raster can equal a stored value, so only the error code tells them apart.
ZtUserData ZtRasterGetUserData(const ZtRaster* raster) {
  if (!raster) return ZtErrorSet(ZT_ERR_NULL_ARGUMENT), 0;
  return raster->userData;
}

// Nothing here clears the bit again, and unlocking changes no state.
uint8_t* ZtRasterLockPixels(ZtRaster* raster) {
  if (!raster) return ZtErrorSet(ZT_ERR_NULL_ARGUMENT), nullptr;
  raster->flags |= ZT_RASTER_HANDED_OUT;
  return raster->pixels;
}

ZtRaster* ZtRasterUnlockPixels(ZtRaster* raster) { return raster; }

int32_t zt_raster_open() {
  raster_pool = ZtFreeListCreate("rasterlist", static_cast<int32_t>(sizeof(ZtRaster)));
  return raster_pool ? 1 : 0;
}

int32_t zt_raster_close() {
  ZtFreeListDestroy(raster_pool);
  // A later creation then fails with an error instead of using the destroyed list.
  raster_pool = nullptr;
  return 1;
}
