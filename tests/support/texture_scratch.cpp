/*
 * Swaps the shared device's texture size and the shape path for a test's own, keeping the old
 * values for restore().
 */
#include "tests/support/texture_scratch.h"

#include <gtest/gtest.h>

#include "zt/core/library.h"
#include "zt/core/texture.h"

void TextureScratch::enter(int32_t size, const std::string& dir) {
  // The whole record is kept, so restore() also undoes other device fields changed meanwhile.
  saved_device_ = zt_globals->device;
  zt_globals->device.textureWidth = size;
  zt_globals->device.frameHeight = size;
  ZtShapePathGet(saved_path_);
  ASSERT_EQ(ZtShapePathSet(dir.c_str(), ZT_PATH_REPLACE), 1);
  ASSERT_EQ(ZtTextureDictPush(), 1);
}

void TextureScratch::restore() const {
  zt_globals->device = saved_device_;
  ZtShapePathSet(saved_path_, ZT_PATH_REPLACE);
}
