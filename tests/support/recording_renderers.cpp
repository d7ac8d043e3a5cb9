/*
 * Provides renderers that draw nothing and record the polygons handed to them, in two banks that
 * fill a device's renderers and depthRenderers tables. A renderer is not told its slot, so each
 * table entry is its own template instance, and all end in log_polygon with its shared list,
 * counters and counting switch. ZtRenderTest installs them over the recording device and keeps a
 * camera update open for the test, which can feed in clumps from zt_test_clump.
 */
#include "tests/support/recording_renderers.h"

#include <array>
#include <utility>

#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/library.h"
#include "zt/core/polygon.h"
#include "zt/core/render.h"
#include "zt/core/vertex.h"

namespace {

std::vector<ZtRecPolygon> g_polygons;
int64_t g_calls[2] = {0, 0};
bool g_counting = false;

// Counts before looking at the switch, so counting mode still totals calls while storing nothing.
// Vertex values are copied, so later changes to the vertices do not alter the record; polygon and
// leader remain plain pointers into the clump's data.
int32_t log_polygon(int32_t bank, int32_t slot, ZtPolygon* polygon, int32_t side) {
  ++g_calls[bank];
  if (g_counting) return 0;
  ZtRecPolygon p;
  p.bank = bank;
  p.slot = slot;
  p.side = side;
  p.polygon = polygon;
  p.leader = polygon->groupLeader;
  p.tag = polygon->tag;
  for (int k = 0; k < 3; ++k) p.shade[k] = polygon->shade[k];
  for (int32_t i = 0; i < polygon->vertexCount; ++i) {
    const ZtVertex* v = polygon->vertices[i];
    ZtRecVertex r;
    r.x = v->screenX;
    r.y = v->screenY;
    r.depth = v->depth;
    r.flags = v->flags;
    for (int k = 0; k < 3; ++k) r.shade[k] = v->shade[k];
    r.u = v->u;
    r.v = v->v;
    r.z = v->cameraPosition.z;
    p.vertices.push_back(r);
  }
  g_polygons.push_back(std::move(p));
  return 0;
}

template <int32_t Bank, int32_t Slot>
int32_t logger(ZtPolygon* polygon, int32_t side) {
  return log_polygon(Bank, Slot, polygon, side);
}

// Expands to one logger per slot, so entry 5 of bank 1 is logger<1, 5>.
template <int32_t Bank, size_t... Slots>
constexpr std::array<ZtRenderer, kZtRenderTypeCount> bank_of(std::index_sequence<Slots...>) {
  return {logger<Bank, static_cast<int32_t>(Slots)>...};
}

constexpr auto kFirstBank = bank_of<0>(std::make_index_sequence<kZtRenderTypeCount>());
constexpr auto kSecondBank = bank_of<1>(std::make_index_sequence<kZtRenderTypeCount>());

}  // namespace

std::vector<ZtRecPolygon>& zt_recording_polygons() { return g_polygons; }

void zt_recording_polygons_clear() {
  g_polygons.clear();
  g_calls[0] = g_calls[1] = 0;
}

// The mask keeps the index at 0 or 1.
int64_t zt_recording_polygon_calls(int32_t bank) { return g_calls[bank & 1]; }

void zt_recording_counting(bool on) { g_counting = on; }

ZtRenderer zt_recording_renderer(int32_t bank, int32_t slot) {
  return (bank ? kSecondBank : kFirstBank)[static_cast<size_t>(slot & (kZtRenderTypeCount - 1))];
}

void zt_recording_renderers_install(ZtDevice* device) {
  for (int32_t t = 0; t < kZtRenderTypeCount; ++t) {
    device->renderers[t] = kFirstBank[static_cast<size_t>(t)];
    device->depthRenderers[t] = kSecondBank[static_cast<size_t>(t)];
  }
}

ZtClump* zt_test_clump(std::initializer_list<std::initializer_list<float>> vertices,
                       std::initializer_list<std::initializer_list<int32_t>> polygons, int32_t hints) {
  ZtClump* clump = ZtClumpCreate(static_cast<int32_t>(vertices.size()), static_cast<int32_t>(polygons.size()));
  if (!clump) return nullptr;
  for (const auto& v : vertices) {
    // Each vertex needs at least three numbers; further ones are ignored.
    const float* p = v.begin();
    ZtClumpAddVertex(clump, p[0], p[1], p[2]);
  }
  // Tags run from 1 in list order, so the third polygon is recorded with tag 3.
  int32_t tag = 1;
  for (const auto& numbers : polygons) {
    std::vector<int32_t> n(numbers);
    ZtPolygon* polygon = ZtClumpAddPolygon(clump, static_cast<int32_t>(n.size()), n.data());
    if (!polygon) {
      // A polygon that fails takes the whole clump with it, so callers get a complete clump or
      // null.
      ZtClumpDestroy(clump);
      return nullptr;
    }
    ZtPolygonSetTag(polygon, tag++);
  }
  ZtClumpSetHints(clump, hints);
  return clump;
}

void ZtRenderTest::SetUp() {
  ZtRecordingTest::SetUp();
  if (HasFatalFailure()) return;
  // Must follow the base SetUp, which installs the device whose tables are filled here.
  zt_recording_renderers_install(&zt_globals->device);
  zt_recording_counting(false);
  camera_ = ZtCameraCreate(320, 200, nullptr);
  ASSERT_NE(camera_, nullptr);
  ZtCameraSetViewport(camera_, 0, 0, 320, 200);
  ZtCameraSetFarClip(camera_, 100.0f);
  ZtCameraSetNearClip(camera_, 1.0f);
  ZtCameraBeginUpdate(camera_);
  // Cleared last, so the camera's own creation and update events stay out of the test's log.
  zt_recording_clear();
  zt_recording_polygons_clear();
}

void ZtRenderTest::TearDown() {
  if (camera_) {
    // A test may have ended the update itself, so it is ended only while this camera is still
    // current.
    if (zt_globals->currentCamera == camera_) ZtCameraEndUpdate(camera_);
    ZtCameraDestroy(camera_);
    camera_ = nullptr;
  }
  zt_depth_buffer_disable(0);
  zt_polygon_hook_set(nullptr);
  zt_recording_polygons_clear();
  zt_recording_counting(false);
  // The base goes last, since destroying the camera needs the library and device still in place.
  ZtRecordingTest::TearDown();
}
