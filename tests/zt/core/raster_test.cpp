/*
 * Checks how rasters are sized, created, repointed, copied, locked and destroyed, mostly by making
 * one, comparing its fields and then destroying it. Failing calls are followed by
 * ZtErrorGetAndClear, which also resets the error for the next check. Several tests write fields
 * such as texture, palette or flags directly to reach a state without going through a texture or a
 * device. RasterTest keeps a copy of the global device, so a test may swap its callbacks freely.
 */
#include "zt/core/raster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/texture.h"

namespace {

class RasterTest : public ZtTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, so the copy taken next holds the device as the base left it.
    ZtTest::SetUp();
    saved_device_ = zt_globals->device;
  }
  void TearDown() override {
    // Restored before the base tear-down, which must not run with a callback that a test
    // installed.
    zt_globals->device = saved_device_;
    ZtTest::TearDown();
  }
  ZtDevice saved_device_{};
};

int device_destroy_calls = 0;
// Frees the pixels but not the ZtRaster, which stays with the caller. The counter is global, so a
// test has to zero it before counting.
void counting_raster_destroy(ZtRaster* raster) {
  ++device_destroy_calls;
  std::free(raster->pixels);
}

// Each expected stride is the row's bits rounded up to whole 32-bit words: 33 pixels of 1 bit need
// 33 bits and take 8 bytes, while 7 pixels of 4 bits need 28 and take 4.
TEST(RasterStride, RowsArePaddedToFourBytesAndFifteenBitsCountAsSixteen) {
  struct Case {
    int32_t width, depth;
    int64_t stride;
  } cases[] = {
      {3, 8, 4},  {3, 15, 8}, {3, 16, 8},  {3, 24, 12}, {3, 32, 12}, {4, 8, 4},
      {5, 8, 8},  {1, 1, 4},  {33, 1, 8},  {0, 24, 0},  {7, 4, 4},   {9, 4, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zt_raster_stride(c.width, c.depth), c.stride) << c.width << " x " << c.depth;
}

TEST_F(RasterTest, CreateTakesTheDeviceDepthAndFlagsNine) {
  ZtRaster* r = ZtRasterCreate(3, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->depth, zt_globals->device.depth);
  // Three 8-bit pixels pad to 4 bytes; a 16-bit device would give 8, so this value depends on the
  // fixture's device depth.
  EXPECT_EQ(r->stride, 4);
  EXPECT_EQ(r->flags, 9);
  EXPECT_NE(r->pixels, nullptr);
  EXPECT_EQ(r->palette, nullptr);
  EXPECT_EQ(r->texture, nullptr);
  EXPECT_EQ(r->deviceRecord, nullptr);
  EXPECT_EQ(r->userData, 0);
  std::memset(r->pixels, 0xAB, 8);  // the whole stride x height is ours
  EXPECT_EQ(ZtRasterDestroy(r), 1);
}

// A zero stride needs no pixel memory, so null pixels are a valid result here, not a failure, and
// destroy has to accept them.
TEST_F(RasterTest, CreateWithoutWidthHasNoPixelsAndSucceeds) {
  ZtRaster* r = zt_raster_create_depth(0, 7, 8);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->pixels, nullptr);
  EXPECT_EQ(r->stride, 0);
  EXPECT_EQ(r->height, 7);
  EXPECT_EQ(ZtRasterDestroy(r), 1);
}

TEST_F(RasterTest, CreateWithStrideButNoRowsFailsAsRefusedMemory) {
  for (int32_t height : {0, -1}) {
    EXPECT_EQ(zt_raster_create_depth(4, height, 8), nullptr);
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_MEMORY);
  }
  EXPECT_EQ(zt_raster_create_depth(-4, 4, 8), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_MEMORY);
  // The stride alone is 8589934588 bytes, and multiplied by the height it exceeds a signed 64-bit
  // value. The size must not wrap into a small allocation that appears to succeed.
  EXPECT_EQ(zt_raster_create_depth(0x7FFFFFFF, 0x7FFFFFFF, 32), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_MEMORY);
}

TEST_F(RasterTest, CallerMemoryIsNeverFreed) {
  uint8_t pixels[64];
  ZtRaster* r = ZtRasterCreateFromMemory(4, 4, 16, pixels);
  ASSERT_NE(r, nullptr);
  // This is the 9 of an ordinary raster plus 4, so caller memory is marked by one extra bit.
  EXPECT_EQ(r->flags, 13);
  EXPECT_EQ(r->pixels, pixels);
  // The stride is stored as passed, not computed from the width.
  EXPECT_EQ(r->stride, 16);
  EXPECT_EQ(r->depth, zt_globals->device.depth);
  EXPECT_EQ(ZtRasterDestroy(r), 1);  // a free of stack memory would fail under the sanitizer
}

TEST_F(RasterTest, SetPixelsOnlyOnCallerMemory) {
  ZtRaster* own = ZtRasterCreate(4, 4);
  uint8_t a[64], b[128];
  EXPECT_EQ(ZtRasterSetPixels(own, 4, a), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RASTER_NOT_CALLER_MEMORY);

  ZtRaster* r = ZtRasterCreateFromMemory(4, 4, 16, a);
  // Cleared beforehand, so the later check passes only if ZtRasterSetPixels sets the bit itself.
  r->flags &= static_cast<uint8_t>(~ZT_RASTER_ROWS_CHANGED);
  EXPECT_EQ(ZtRasterSetPixels(r, 32, b), 1);
  EXPECT_EQ(r->pixels, b);
  EXPECT_EQ(r->stride, 32);
  EXPECT_TRUE(r->flags & ZT_RASTER_ROWS_CHANGED);
  EXPECT_EQ(ZtRasterSetPixels(nullptr, 4, a), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  ZtRasterDestroy(r);
  ZtRasterDestroy(own);
}

TEST_F(RasterTest, TextureRasterKeepsItsStride) {
  uint8_t a[64], b[128];
  ZtRaster* r = ZtRasterCreateFromMemory(4, 4, 16, a);
  ZtTexture texture{};
  texture.raster = r;
  r->texture = &texture;
  // The refused call must change neither field: a new pointer with the old stride would misplace
  // every row after the first.
  EXPECT_EQ(ZtRasterSetPixels(r, 32, b), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RASTER_WIDTH);
  EXPECT_EQ(r->pixels, a);
  EXPECT_EQ(r->stride, 16);
  // The link is cut by hand because destroy refuses a raster that still has a texture.
  r->texture = nullptr;
  ZtRasterDestroy(r);
}

TEST_F(RasterTest, DestroyIsRefusedWhileATextureUsesTheRaster) {
  ZtRaster* r = ZtRasterCreate(4, 4);
  ZtTexture texture{};
  texture.raster = r;
  r->texture = &texture;
  EXPECT_EQ(ZtRasterDestroy(r), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RASTER_IN_USE);
  // A refused destroy leaves the raster whole, so it can still be read, detached and destroyed
  // properly.
  EXPECT_EQ(r->texture, &texture);
  EXPECT_EQ(r->width, 4);
  r->texture = nullptr;
  EXPECT_EQ(ZtRasterDestroy(r), 1);
  EXPECT_EQ(ZtRasterDestroy(nullptr), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
}

TEST_F(RasterTest, DevicePixelsAreReleasedThroughTheDevice) {
  zt_globals->device.rasterDestroy = counting_raster_destroy;
  device_destroy_calls = 0;
  ZtRaster* made = ZtRasterCreate(4, 4);
  made->flags |= ZT_RASTER_DEVICE_PIXELS;
  // Ownership passes to the raster: neither this test nor counting_raster_destroy frees the
  // palette.
  made->palette = static_cast<uint8_t*>(std::malloc(768));
  made->paletteSize = 768;
  EXPECT_EQ(ZtRasterDestroy(made), 1);
  EXPECT_EQ(device_destroy_calls, 1);

  // Without a rasterDestroy slot the library frees them itself.
  zt_globals->device.rasterDestroy = nullptr;
  ZtRaster* other = ZtRasterCreate(4, 4);
  other->flags |= ZT_RASTER_DEVICE_PIXELS;
  EXPECT_EQ(ZtRasterDestroy(other), 1);
  // Still 1 from the first raster, which shows that the counting callback was not reached again.
  EXPECT_EQ(device_destroy_calls, 1);
}

TEST_F(RasterTest, DuplicateCopiesPixelsPaletteAndUserData) {
  ZtRaster* r = zt_raster_create_depth(3, 2, 24);
  // A row of three 24-bit pixels is 9 bytes padded to 12, so two rows make 24 bytes and the fill
  // covers the padding too.
  for (int i = 0; i < 24; ++i) r->pixels[i] = static_cast<uint8_t>(i * 7);
  r->palette = static_cast<uint8_t*>(std::malloc(768));
  for (int i = 0; i < 768; ++i) r->palette[i] = static_cast<uint8_t>(i);
  r->paletteSize = 768;
  r->userData = 77;
  int dummy = 0;
  // Points at a local variable; the duplicate must start with a null record instead of sharing
  // this one.
  r->deviceRecord = &dummy;

  ZtRaster* d = ZtRasterDuplicate(r);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->pixels, r->pixels);
  EXPECT_EQ(std::memcmp(d->pixels, r->pixels, 24), 0);
  EXPECT_NE(d->palette, r->palette);
  EXPECT_EQ(std::memcmp(d->palette, r->palette, 768), 0);
  EXPECT_EQ(d->paletteSize, 768);
  EXPECT_EQ(d->width, 3);
  EXPECT_EQ(d->height, 2);
  EXPECT_EQ(d->depth, 24);
  EXPECT_EQ(d->stride, 12);
  EXPECT_EQ(d->userData, 77);
  EXPECT_EQ(d->deviceRecord, nullptr);
  EXPECT_EQ(d->texture, nullptr);
  EXPECT_EQ(d->flags, 9);
  // Byte 0 was filled with 0 x 7 = 0, so the copy still reading 0 proves that the two pixel blocks
  // are separate.
  r->pixels[0] = 99;
  EXPECT_EQ(d->pixels[0], 0);
  ZtRasterDestroy(d);
  ZtRasterDestroy(r);
}

// With a stride of 0 the duplicate is a blank raster: the source's height of 5, depth of 8 and
// user data of 3 are not carried over.
TEST_F(RasterTest, DuplicateOfARasterWithoutStrideIsEmpty) {
  ZtRaster* r = zt_raster_create_depth(0, 5, 8);
  r->userData = 3;
  ZtRaster* d = ZtRasterDuplicate(r);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->width, 0);
  EXPECT_EQ(d->height, 0);
  EXPECT_EQ(d->depth, 0);
  EXPECT_EQ(d->userData, 0);
  EXPECT_EQ(d->flags, 9);
  ZtRasterDestroy(d);
  ZtRasterDestroy(r);
  EXPECT_EQ(ZtRasterDuplicate(nullptr), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
}

TEST_F(RasterTest, AccessorsAnswerMinusOneForNull) {
  EXPECT_EQ(ZtRasterGetWidth(nullptr), -1);
  EXPECT_EQ(ZtRasterGetHeight(nullptr), -1);
  EXPECT_EQ(ZtRasterGetDepth(nullptr), -1);
  EXPECT_EQ(ZtRasterGetStride(nullptr), -1);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtRasterLockPixels(nullptr), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);

  ZtRaster* r = zt_raster_create_depth(5, 3, 16);
  EXPECT_EQ(ZtRasterGetWidth(r), 5);
  EXPECT_EQ(ZtRasterGetHeight(r), 3);
  EXPECT_EQ(ZtRasterGetDepth(r), 16);
  // Five 16-bit pixels take 10 bytes, padded to 12.
  EXPECT_EQ(ZtRasterGetStride(r), 12);
  EXPECT_EQ(ZtRasterSetUserData(r, 42), r);
  EXPECT_EQ(ZtRasterGetUserData(r), 42);
  // Starting from no flags lets the exact comparison below show that locking sets
  // ZT_RASTER_HANDED_OUT and nothing else.
  r->flags = 0;
  EXPECT_EQ(ZtRasterLockPixels(r), r->pixels);
  EXPECT_EQ(r->flags, ZT_RASTER_HANDED_OUT);
  EXPECT_EQ(ZtRasterUnlockPixels(r), r);
  ZtRasterDestroy(r);
}

TEST_F(RasterTest, RastersComeFromThePoolAndGoBack) {
  ZtFreeList* pool = zt_freelist_find("rasterlist");
  ASSERT_NE(pool, nullptr);
  // Counts are compared with this starting value, so rasters already taken from the pool do not
  // disturb the test.
  int32_t before = pool->inUse;
  std::vector<ZtRaster*> made;
  for (int i = 0; i < 50; ++i) made.push_back(ZtRasterCreate(2, 2));
  EXPECT_EQ(pool->inUse, before + 50);
  for (ZtRaster* r : made) ZtRasterDestroy(r);
  EXPECT_EQ(pool->inUse, before);
}

}  // namespace
