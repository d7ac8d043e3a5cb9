// Small types shared by every module of the library.
#pragma once

#include <cstdint>

// The application's (and the devices') own word in a library record. It is
// pointer-wide so that a record's user data can hold a pointer.
using ZtUserData = intptr_t;

// An RGB colour of three floats, nominally 0..1, in the caller's memory.
struct ZtColor {
  float red;
  float green;
  float blue;
};

// A rectangle in whole pixels: the screen rectangles of the render path, the
// rectangles the device fills, copies and shows. Relative to the viewport's
// top-left corner unless a call says otherwise.
struct ZtRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The library's on/off words: 1 is off, 2 is on; other values are refused.
constexpr int32_t kZtOff = 1;
constexpr int32_t kZtOn = 2;
