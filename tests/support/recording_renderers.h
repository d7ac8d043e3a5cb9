// Renderer banks that log every polygon they receive, for the recording test
// device, and a fixture with a camera under update.
//
// Slot s of the first bank (renderers) logs bank 0, slot s; of the second
// bank (depthRenderers) bank 1, slot s. Each entry keeps what a renderer may
// read: the side, the polygon's tag and shade, and per vertex the screen
// position, depth, flags, shades, texture coordinates and camera z. In
// counting mode nothing is stored, only the number of calls per bank.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/recording_device.h"
#include "zt/core/device.h"

struct ZtCamera;
struct ZtClump;
struct ZtPolygon;

struct ZtRecVertex {
  int32_t x;        // screenX, 16.16
  int32_t y;        // screenY, 16.16
  uint32_t depth;
  uint8_t flags;
  int32_t shade[3];
  int32_t u;
  int32_t v;
  float z;          // camera z
};

struct ZtRecPolygon {
  int32_t bank;     // 0 renderers, 1 depthRenderers
  int32_t slot;     // render type slot
  int32_t side;     // 0 or 0x10000
  ZtPolygon* polygon;
  ZtPolygon* leader;  // its groupLeader
  int32_t tag;
  int32_t shade[3];
  std::vector<ZtRecVertex> vertices;
};

// The polygons logged since the last clear, oldest first.
std::vector<ZtRecPolygon>& zt_recording_polygons();
void zt_recording_polygons_clear();
// Calls per bank since the last clear (also counted in counting mode).
int64_t zt_recording_polygon_calls(int32_t bank);
// Counting mode: calls are counted, nothing is stored.
void zt_recording_counting(bool on);
// The logging renderer of a bank and slot.
ZtRenderer zt_recording_renderer(int32_t bank, int32_t slot);
// Puts the logging renderers into both banks of the device.
void zt_recording_renderers_install(ZtDevice* device);

// A clump of the given vertices (numbered from 1) and polygons (vertex
// numbers), with the given hints set after building (the building calls set
// the editable hint). Polygon k gets tag k (from 1). Null on failure.
ZtClump* zt_test_clump(std::initializer_list<std::initializer_list<float>> vertices,
                       std::initializer_list<std::initializer_list<int32_t>> polygons, int32_t hints);

// The recording device with logging renderer banks and a 320 x 200
// perspective camera (near 1, far 100, whole viewport) under update. The
// camera is made after the pool baseline and destroyed before the check.
class ZtRenderTest : public ZtRecordingTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  ZtCamera* camera_ = nullptr;
};
