// Pieces the benchmarks share: the library opened on the null device for
// the length of a run, and the time between two clock readings.

#pragma once

#include <chrono>

#include "zt/core/device.h"
#include "zt/core/library.h"

// Opens the library and the null device; closes both at the end of scope.
// `device` stays null when the null device cannot be had.
struct BenchLibrary {
  ZtDevice* device = nullptr;
  BenchLibrary() {
    ZtLibraryOpen();
    device = ZtDeviceLoad("NullDevice", nullptr);
    if (device) ZtDeviceOpen(device, nullptr);
  }
  ~BenchLibrary() {
    if (device) {
      ZtDeviceClose(device);
      ZtDeviceRelease(device);
    }
    ZtLibraryClose();
  }
  BenchLibrary(const BenchLibrary&) = delete;
  BenchLibrary& operator=(const BenchLibrary&) = delete;
};

// Nanoseconds from `a` to `b`.
inline double bench_ns(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}
