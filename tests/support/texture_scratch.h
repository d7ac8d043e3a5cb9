// The texture surroundings a test sets up over the shared fixture: the
// device's texture size, the shape path at the test's own directory and a
// scratch texture dictionary on top of the device's. restore() gives back
// the device record and the shape path; the test pops the dictionary itself
// first, at the point its own checks need.
#pragma once

#include <cstdint>
#include <string>

#include "zt/core/device.h"
#include "zt/core/shape_path.h"

class TextureScratch {
 public:
  // Textures of `size` x `size` frames, shapes found in `dir`. Fails the
  // test fatally when the path or the dictionary is refused.
  void enter(int32_t size, const std::string& dir);
  void restore() const;

 private:
  ZtDevice saved_device_{};
  char saved_path_[kZtShapePathBytes] = {};
};
