// The clump render path over a frame of 300 clumps of 200 triangles each,
// one directional light, through counting renderers (no rasteriser), with
// the camera turning a little every frame so that every clump is projected
// again. A fifth of the clumps straddle the near or the left plane and go
// through the clip chain.
//
// Figures per polygon: the whole frame (ZtClumpRender), and its parts timed
// apart on the same data: cull, projection, relighting (forced, since a
// turning camera does not call for it) and dispatch (facing test and
// renderer calls, or the clip chain). The baseline, from the same process,
// is a plain loop putting the same vertices through the same 3 x 4
// transform. Every round checks that the frame and the dispatch pass hand
// the renderers the same number of polygons, and that the count for each
// camera position stays the same.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zt/core/camera.h"
#include "zt/core/clip.h"
#include "zt/core/clump.h"
#include "zt/core/device.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/matrix.h"
#include "zt/core/render.h"
#include "zt/core/vertex.h"
#include "zt/dos/projection.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kClumps = 300;
constexpr int32_t kGrid = 10;  // 10 x 10 quads: 121 vertices, 200 triangles
constexpr int32_t kTriangles = 2 * kGrid * kGrid;

int64_t g_polygons = 0;

int32_t count_renderer(ZtPolygon*, int32_t) {
  ++g_polygons;
  return 0;
}

double ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

struct Library {
  ZtDevice* device = nullptr;
  Library() {
    ZtLibraryOpen();
    device = ZtDeviceLoad("NullDevice", nullptr);
    if (device) ZtDeviceOpen(device, nullptr);
    ZtDevice& d = zt_globals->device;
    d.verticesProject = zt_vertices_project;
    for (int32_t t = 0; t < kZtRenderTypeCount; ++t) {
      d.renderers[t] = count_renderer;
      d.depthRenderers[t] = count_renderer;
    }
  }
  ~Library() {
    if (device) {
      ZtDeviceClose(device);
      ZtDeviceRelease(device);
    }
    ZtLibraryClose();
  }
};

// A shallow dome of 200 triangles facing +z, 2 units across.
ZtClump* dome() {
  ZtClump* c = ZtClumpCreate((kGrid + 1) * (kGrid + 1), kTriangles);
  for (int32_t j = 0; j <= kGrid; ++j) {
    for (int32_t i = 0; i <= kGrid; ++i) {
      float x = -1.0f + 2.0f * static_cast<float>(i) / kGrid;
      float y = -1.0f + 2.0f * static_cast<float>(j) / kGrid;
      ZtClumpAddVertex(c, x, y, 0.3f * (1.0f - 0.5f * (x * x + y * y)));
    }
  }
  for (int32_t j = 0; j < kGrid; ++j) {
    for (int32_t i = 0; i < kGrid; ++i) {
      int32_t a = j * (kGrid + 1) + i + 1;
      int32_t b = a + 1;
      int32_t d = a + kGrid + 1;
      int32_t e = d + 1;
      const int32_t t1[3] = {a, b, e};
      const int32_t t2[3] = {a, e, d};
      ZtClumpAddPolygon(c, 3, t1);
      ZtClumpAddPolygon(c, 3, t2);
    }
  }
  ZtClumpSetHints(c, 0);
  return c;
}

struct Scene {
  Library library;
  ZtCamera* camera = nullptr;
  ZtLight* light = nullptr;
  std::vector<ZtClump*> clumps;

  Scene() {
    camera = ZtCameraCreate(320, 200, nullptr);
    ZtCameraSetViewport(camera, 0, 0, 320, 200);
    ZtCameraSetFarClip(camera, 1000.0f);
    ZtCameraSetNearClip(camera, 1.0f);
    light = ZtLightCreate(1, 0.3f, -0.5f, -1.0f, 1.0f);
    for (int32_t k = 0; k < kClumps; ++k) {
      ZtClump* c = dome();
      ZtMatrix m;
      ZtMatrixSetIdentity(&m);
      float x, y, z;
      if (k % 5 == 4) {
        // Straddlers: every other one across the near plane, the others
        // across the left plane.
        if (k % 10 == 4) {
          x = static_cast<float>(k % 7) * 0.2f - 0.6f;
          y = static_cast<float>(k % 3) * 0.2f - 0.2f;
          z = -1.2f;
        } else {
          z = -10.0f - static_cast<float>(k % 11);
          x = z;  // on the left edge of the view
          y = 0.0f;
        }
      } else {
        int32_t col = k % 16, row = (k / 16) % 10;
        z = -30.0f - static_cast<float>(k % 4) * 5.0f;
        x = (static_cast<float>(col) - 7.5f) * 0.1f * -z / 8.0f;
        y = (static_cast<float>(row) - 4.5f) * 0.1f * -z / 5.0f;
      }
      ZtMatrixTranslate(&m, x, y, z, kZtCombineReplace);
      ZtClumpTransform(c, &m, kZtCombineReplace);
      zt_clump_update_world(c);
      clumps.push_back(c);
    }
  }
  ~Scene() {
    for (ZtClump* c : clumps) ZtClumpDestroy(c);
    ZtLightDestroy(light);
    ZtCameraDestroy(camera);
  }
};

void BM_RenderFrameOverTransformLoop(benchmark::State& state) {
  Scene scene;
  ZtCamera* camera = scene.camera;
  // The same vertices for the baseline, and its output.
  std::vector<ZtVector> positions;
  for (ZtClump* c : scene.clumps) {
    for (int32_t n = 1; n <= ZtClumpGetVertexCount(c); ++n) positions.push_back(ZtClumpGetVertexPtr(c, n)->position);
  }
  std::vector<float> out(positions.size() * 3);
  double frame_ns = 0, cull_ns = 0, project_ns = 0, relight_ns = 0, dispatch_ns = 0, baseline_ns = 0;
  int64_t counts[2] = {-1, -1};
  int64_t polygons_drawn = 0;
  // Two camera positions half a degree apart, alternating: every frame
  // changes the camera's stamp, and each position always sees the same.
  ZtMatrix positionA, positionB;
  ZtCameraGetMatrixCopy(camera, &positionA);
  ZtCameraPan(camera, 0.5f);
  ZtCameraGetMatrixCopy(camera, &positionB);
  int32_t f = 0;
  for (auto _ : state) {
    const int32_t side = f & 1;
    ZtCameraTransform(camera, side ? &positionB : &positionA, kZtCombineReplace);

    // The whole frame.
    ZtCameraBeginUpdate(camera);
    g_polygons = 0;
    auto t0 = Clock::now();
    for (ZtClump* c : scene.clumps) ZtClumpRender(c);
    auto t1 = Clock::now();
    ZtCameraEndUpdate(camera);
    frame_ns += ns(t0, t1);
    const int64_t frame_count = g_polygons;
    polygons_drawn += frame_count;
    if (counts[side] < 0) counts[side] = frame_count;
    if (frame_count != counts[side] || frame_count <= 0) state.SkipWithError("frame polygon count changed");

    // Its parts, on the same camera position, each over every clump.
    ZtCameraBeginUpdate(camera);
    static ZtMatrix transforms[kClumps];
    static ZtRect rects[kClumps];
    static float ranges[kClumps][2];
    static int32_t outcodes[kClumps];
    auto c0 = Clock::now();
    for (int32_t k = 0; k < kClumps; ++k) {
      outcodes[k] = zt_clump_cull(scene.clumps[k], &transforms[k], camera, &rects[k], ranges[k]);
    }
    auto c1 = Clock::now();
    for (int32_t k = 0; k < kClumps; ++k) {
      if ((outcodes[k] & kZtRejectMask) || rects[k].width <= 0 || rects[k].height <= 0) continue;
      scene.clumps[k]->projCamera = nullptr;
      zt_clump_projection_update(scene.clumps[k], &transforms[k], camera, outcodes[k], ranges[k]);
    }
    auto c2 = Clock::now();
    for (ZtClump* c : scene.clumps) {
      c->relightNow = 1;
      c->lightStamp = 0;  // as if the light had changed
      zt_clump_relight(c);
    }
    auto c3 = Clock::now();
    g_polygons = 0;
    for (int32_t k = 0; k < kClumps; ++k) {
      if ((outcodes[k] & kZtRejectMask) || rects[k].width <= 0 || rects[k].height <= 0) continue;
      ZtClump* c = scene.clumps[k];
      // The depth range of the clump's own projection, as the render had it.
      zt_depth_range_set(camera, ranges[k]);
      if (outcodes[k]) {
        zt_polygon_hook_set(count_renderer);
        zt_order_stored_clipped(zt_clip_select(zt_clip_projection_step(camera), outcodes[k]), c);
      } else {
        zt_order_stored_draw(count_renderer, c);
      }
    }
    auto c4 = Clock::now();
    ZtCameraEndUpdate(camera);
    if (g_polygons != frame_count) state.SkipWithError("dispatch pass and frame disagree");
    cull_ns += ns(c0, c1);
    project_ns += ns(c1, c2);
    relight_ns += ns(c2, c3);
    dispatch_ns += ns(c3, c4);

    // Baseline: the same vertices through a 3 x 4 transform.
    const ZtMatrix& m = transforms[0];
    auto b0 = Clock::now();
    for (size_t i = 0; i < positions.size(); ++i) {
      const ZtVector& p = positions[i];
      out[3 * i] = p.x * m.right[0] + p.y * m.up[0] + p.z * m.at[0] + m.pos[0];
      out[3 * i + 1] = p.x * m.right[1] + p.y * m.up[1] + p.z * m.at[1] + m.pos[1];
      out[3 * i + 2] = p.x * m.right[2] + p.y * m.up[2] + p.z * m.at[2] + m.pos[2];
    }
    auto b1 = Clock::now();
    benchmark::DoNotOptimize(out.data());
    baseline_ns += ns(b0, b1);
    ++f;
  }
  const double rounds = static_cast<double>(state.iterations());
  const double polygons = rounds * kClumps * kTriangles;
  state.counters["frame_us"] = frame_ns / rounds / 1000.0;
  state.counters["frame_ns_per_polygon"] = frame_ns / polygons;
  state.counters["cull_ns_per_polygon"] = cull_ns / polygons;
  state.counters["project_ns_per_polygon"] = project_ns / polygons;
  state.counters["relight_ns_per_polygon"] = relight_ns / polygons;
  state.counters["dispatch_ns_per_polygon"] = dispatch_ns / polygons;
  state.counters["baseline_ns_per_polygon"] = baseline_ns / polygons;
  state.counters["frame_over_baseline"] = baseline_ns > 0 ? frame_ns / baseline_ns : 0;
  state.counters["project_over_baseline"] = baseline_ns > 0 ? project_ns / baseline_ns : 0;
  state.counters["drawn_per_frame"] = static_cast<double>(polygons_drawn) / rounds;
}
BENCHMARK(BM_RenderFrameOverTransformLoop);

}  // namespace
