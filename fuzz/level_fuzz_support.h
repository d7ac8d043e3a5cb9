// Shared by the level data fuzz targets: the library on the null device with
// 128-pixel textures, the game's pools set up once, and a scratch directory
// that is the working directory, where each input is written as the file
// its reader opens.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/material.h"

inline bool level_fuzz_ready() {
  static bool ready = [] {
    if (!ZtLibraryOpen()) return false;
    ZtDevice* device = ZtDeviceLoad("NullDevice", nullptr);
    if (!device || !ZtDeviceOpen(device, nullptr)) return false;
    ZtMaterialStackPush();
    ZtMaterialStackPop();
    zt_globals->device.textureWidth = 128;
    zt_globals->device.frameHeight = 128;
    const std::string dir = fuzz_scratch_dir("thalwick-level-fuzz");
    if (dir.empty()) return false;
    std::filesystem::current_path(dir);
    screen_info.width = 320;
    screen_info.height = 200;
    screen_info.depth = 8;
    obj_pools_init_all();
    ZtErrorGetAndClear();
    return true;
  }();
  return ready;
}

inline void level_fuzz_file(const char* name, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(name, "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}
