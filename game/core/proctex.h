// Procedural fire and water textures.
#pragma once

#include <cstdint>

struct ZtRaster;

struct ProcTexture {
  ZtRaster* raster;
  uint8_t* intensities;
  int32_t width, height, stride;
};

constexpr int32_t kProcTexMax = 10;
// The active list.
extern ProcTexture* proctex_list[kProcTexMax];
extern int32_t proctex_count;

void proctex_step(uint8_t* intensities, int32_t width, int32_t height, int32_t stride);
void proctex_blit(ProcTexture* texture);
