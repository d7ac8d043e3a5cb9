// A terrain frame through the whole "DOS" device on the headless host at
// 640 x 400: a 64 x 64 grid of cells (two triangles each) over a gently
// hilly height field, textured perspective-correct and lit per facet, seen
// from a chase-camera pose behind and above its near edge, looking forward
// and down. One frame is clear, render, show (the copy to the display).
//
// The figure is frames per second beside the time to copy the same frame
// buffer (a memcpy of 640 x 400 bytes) in the same process. Every round
// hashes the camera raster and checks it against the first round's hash, so
// the frame is known to be the same each time.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "platform/platform.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/device.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/raster.h"
#include "zt/core/scene.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"
#include "zt/dos/dos_device.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 400;
constexpr int32_t kCells = 64;          // cells along each side
constexpr float kCellSize = 1.0f;       // world units per cell
constexpr int32_t kTextureRepeat = 4;   // cells per texture repeat

// The CRC-32 register carried over n more bytes, a byte at a time.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t c) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int32_t k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[i] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
  return c;
}

uint32_t raster_crc(const ZtRaster* r) {
  uint32_t c = 0xFFFFFFFFu;
  for (int32_t y = 0; y < r->height; ++y) c = crc32(r->pixels + y * r->stride, static_cast<size_t>(r->width), c);
  return ~c;
}

// Gentle hills: a few long sine waves, about a unit high.
float height_at(float x, float z) {
  return 0.6f * std::sin(0.21f * x) * std::cos(0.17f * z) + 0.35f * std::sin(0.09f * (x + z) + 1.0f) +
         0.15f * std::cos(0.43f * x - 0.31f * z);
}

// The index of the 8-bit mode of that size, -1 when there is none.
int32_t mode_index(int32_t width, int32_t height) {
  int32_t modes = 0;
  ZtDeviceGetInfo(kZtDosQueryModeCount, &modes, sizeof modes);
  for (int32_t i = 0; i < modes; ++i) {
    int32_t info[5];
    if (ZtDeviceControl(kZtDosControlModeInfo, i, info, sizeof info) && info[0] == width && info[1] == height &&
        info[2] == 8)
      return i;
  }
  return -1;
}

struct Terrain {
  ZtDevice* device = nullptr;
  ZtCamera* camera = nullptr;
  ZtLight* light = nullptr;
  ZtClump* clump = nullptr;
  ZtMaterial* material = nullptr;
  ZtTexture* texture = nullptr;
  const char* failure = nullptr;

  Terrain() {
    setenv("THALWICK_HOST", "headless", 1);
    host_reset();
    host_video_profile(HOST_VIDEO_VESA20_LINEAR);
    zt_dos_driver_register();
    if (!ZtLibraryOpen()) {
      failure = "the library did not open";
      return;
    }
    device = ZtDeviceLoad("DOS", "DOS");
    if (!device || !ZtDeviceOpen(device, nullptr)) {
      failure = "the DOS device did not open";
      return;
    }
    // The depth buffer off, as the game runs.
    ZtDeviceControl(kZtDosControlDepthBuffer, 0, nullptr, 0);
    const int32_t mode = mode_index(kWidth, kHeight);
    if (mode < 0 || !ZtDeviceControl(kZtDosControlModeSet, mode, nullptr, 0)) {
      failure = "no 640 x 400 x 8 mode";
      return;
    }
    if (!make_texture() || !make_clump() || !make_camera()) {
      if (!failure) failure = "the scene could not be made";
      return;
    }
    const ZtColor ambient{0.15f, 0.15f, 0.15f};
    ZtAmbientLightSet(&ambient);
    light = ZtLightCreate(kZtLightDirectional, 0.4f, -0.8f, -0.5f, 0.55f);
    if (!light) failure = "the light could not be made";
  }

  ~Terrain() {
    if (light) ZtLightDestroy(light);
    if (clump) ZtClumpDestroy(clump);
    if (material) ZtMaterialDestroy(material);
    if (texture) ZtTextureDestroy(texture);
    if (camera) ZtCameraDestroy(camera);
    if (device) {
      ZtDeviceClose(device);
      ZtDeviceRelease(device);
    }
    ZtLibraryClose();
    zt_display_driver_register(nullptr);
  }
  Terrain(const Terrain&) = delete;
  Terrain& operator=(const Terrain&) = delete;

  // A chequer of grass-like and earth-like palette colours, with a line.
  bool make_texture() {
    const int32_t w = zt_globals->device.textureWidth, h = zt_globals->device.frameHeight;
    ZtRaster* raster = ZtRasterCreate(w, h);
    if (!raster) return false;
    auto index = [](float r, float g, float b) {
      float rgb[3] = {r, g, b};
      const uint8_t i = static_cast<uint8_t>(ZtDeviceControl(kZtDosControlColourFromFloats, 0, rgb, sizeof rgb) & 0xFF);
      return i ? i : static_cast<uint8_t>(1);  // texel 0 is transparent
    };
    const uint8_t grass = index(0.3f, 0.7f, 0.25f), earth = index(0.55f, 0.4f, 0.2f), line = index(0.1f, 0.2f, 0.1f);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t t = ((x / (w / 2) + y / (h / 2)) & 1) ? earth : grass;
        if (x % (w / 2) == 0 || y % (h / 2) == 0) t = line;
        raster->pixels[y * raster->stride + x] = t;
      }
    texture = ZtTextureCreateFromRaster(raster);
    if (!texture) ZtRasterDestroy(raster);
    return texture != nullptr;
  }

  bool make_clump() {
    const int32_t side = kCells + 1;
    clump = ZtClumpCreate(side * side, 2 * kCells * kCells);
    material = ZtMaterialCreate();
    if (!clump || !material) return false;
    ZtMaterialSetColor(material, 1.0f, 1.0f, 1.0f);
    ZtMaterialSetSurface(material, 0.4f, 0.8f, 0.0f);
    ZtMaterialSetGeometrySampling(material, kZtGeometrySolid);
    ZtMaterialSetLightSampling(material, kZtLightFacet);
    if (!ZtMaterialSetTexture(material, texture)) return false;
    ZtMaterialSetTextureModes(material, kZtTextureModeLit | kZtTextureModeForeshorten);
    // Vertex (i, j) is number j x side + i + 1; x runs right, z away from
    // the camera (towards -z), centred on x = 0.
    const float half = 0.5f * kCellSize * static_cast<float>(kCells);
    for (int32_t j = 0; j < side; ++j)
      for (int32_t i = 0; i < side; ++i) {
        const float x = kCellSize * static_cast<float>(i) - half, z = -kCellSize * static_cast<float>(j);
        if (!ZtClumpAddVertex(clump, x, height_at(x, z), z)) return false;
        ZtClumpSetVertexUV(clump, j * side + i + 1, static_cast<float>(i) / kTextureRepeat,
                           static_cast<float>(j) / kTextureRepeat);
      }
    for (int32_t j = 0; j < kCells; ++j)
      for (int32_t i = 0; i < kCells; ++i) {
        const int32_t a = j * side + i + 1, b = a + 1, c = a + side + 1, d = a + side;
        // Anticlockwise seen from above.
        const int32_t t1[3] = {a, b, c};
        const int32_t t2[3] = {a, c, d};
        ZtPolygon* p1 = ZtClumpAddPolygon(clump, 3, t1);
        ZtPolygon* p2 = ZtClumpAddPolygon(clump, 3, t2);
        if (!p1 || !p2 || !ZtPolygonSetMaterial(p1, material) || !ZtPolygonSetMaterial(p2, material)) return false;
      }
    return true;
  }

  // Behind and above the near edge, looking forward and down.
  bool make_camera() {
    camera = ZtCameraCreate(kWidth, kHeight, nullptr);
    if (!camera) return false;
    ZtCameraSetViewport(camera, 0, 0, kWidth, kHeight);
    ZtCameraSetViewWindow(camera, 0.5f, 0.5f * static_cast<float>(kHeight) / static_cast<float>(kWidth));
    ZtCameraSetNearClip(camera, 0.5f);
    ZtCameraSetFarClip(camera, 200.0f);
    ZtCameraSetBackColor(camera, 0.3f, 0.45f, 0.7f);
    ZtCameraSetPosition(camera, 0.0f, 6.0f, 6.0f);
    ZtCameraPointAt(camera, 0.0f, 0.0f, -14.0f);
    return true;
  }

  void frame() {
    ZtCameraDamageAll(camera);
    ZtCameraBeginUpdate(camera);
    ZtCameraClear(camera);
    ZtSceneRender(ZtSceneGetDefault());
    ZtCameraEndUpdate(camera);
    ZtCameraShowRaster(camera, nullptr);
  }
};

void BM_TerrainFrameOverFrameCopy(benchmark::State& state) {
  Terrain terrain;
  if (terrain.failure) {
    state.SkipWithError(terrain.failure);
    return;
  }
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight;
  std::vector<uint8_t> from(bytes), to(bytes);
  for (size_t i = 0; i < bytes; ++i) from[i] = static_cast<uint8_t>(i * 7u);
  double frame_ns = 0, copy_ns = 0;
  int64_t frames = 0;
  uint32_t first = 0;
  int64_t drawn = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    terrain.frame();
    auto t1 = Clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    frame_ns += bench_ns(t0, t1);
    copy_ns += bench_ns(t1, t2);
    ZtRaster* r = ZtCameraGetRaster(terrain.camera);
    const uint32_t crc = raster_crc(r);
    if (frames == 0) {
      first = crc;
      // The terrain must cover most of the frame: count pixels that are not
      // the background colour of the top-left corner (sky).
      for (int32_t y = 0; y < r->height; ++y)
        for (int32_t x = 0; x < r->width; ++x) drawn += r->pixels[y * r->stride + x] != r->pixels[0];
      if (drawn < static_cast<int64_t>(bytes / 2)) state.SkipWithError("the terrain covers less than half the frame");
    } else if (crc != first) {
      state.SkipWithError("the frame changed between rounds");
    }
    ++frames;
  }
  if (frames == 0) return;
  const double frame = frame_ns / static_cast<double>(frames), copy = copy_ns / static_cast<double>(frames);
  state.counters["frames_per_s"] = 1e9 / frame;
  state.counters["frame_us"] = frame / 1e3;
  state.counters["copy_us"] = copy / 1e3;
  state.counters["frame_over_copy"] = frame / copy;
  state.counters["terrain_pixels"] = static_cast<double>(drawn);
  state.counters["crc"] = static_cast<double>(first);
}
BENCHMARK(BM_TerrainFrameOverFrameCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
