// The 8-bit triangle rasterisers: triangles of about 4, 32, 512 and 5000
// pixels per render type, into 320 x 200 and 640 x 400 frame buffers,
// beside a memset of the same pixel count in the same number of calls.
// Every round hashes the frame buffer and checks it against the hash of
// the first round, and the first round against a recorded hash, so that
// speed work cannot change pixels unnoticed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "zt/core/camera.h"
#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/raster.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"
#include "zt/dos/colour.h"
#include "zt/dos/raster8.h"
#include "zt/dos/renderers.h"
#include "zt/dos/span_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// The values index kKindNames and the rows of kHashes, so the three must keep one order. kKinds is
// the count, not a kind to draw.
enum Kind : int32_t { kFlat, kStipple, kGouraud, kTexture, kTextureLit, kKinds };
const char* const kKindNames[kKinds] = {"flat", "stipple", "gouraud", "texture", "texture_lit"};

double ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

// Each byte is mixed in before the multiply, so the result depends on where a pixel lies as well
// as on its value. The product wraps at 64 bits. Changing either constant makes every recorded
// hash useless.
uint64_t fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// A zeroed table of n bytes starting on a 256-byte boundary. The 256 spare bytes leave room for
// the shift, and table points into block, which owns the memory.
struct Aligned {
  std::vector<uint8_t> block;
  uint8_t* table;
  explicit Aligned(size_t n) : block(n + 256) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(block.data());
    // An address ending in 0x10 moves up by 240 bytes. One already on the boundary gives 256,
    // which the outer mask turns into 0.
    table = block.data() + ((256 - (p & 255)) & 255);
  }
};

// One triangle polygon with its own three vertices.
struct Triangle {
  // The polygon points at these vertices, so a filled Triangle must stay where it is in memory.
  ZtVertex v[3];
  // Owns the bytes the polygon is built in; polygon itself is a plain pointer into them.
  std::unique_ptr<unsigned char[]> storage;
  ZtPolygon* polygon = nullptr;
  int32_t pixels = 0;  // covered pixels
  size_t offset = 0;   // where the memset baseline writes
};

// The frame buffer, tables and camera-update state of one benchmark.
struct Scene {
  // The constructor points global tables at this object's own memory, so only one Scene may exist
  // at a time and it must outlive every draw.
  int32_t width, height;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t*> rows;
  std::vector<int32_t> slope;
  Aligned shade{kZtShadeTableEntries};
  Aligned lit{kZtLitTableEntries};
  std::vector<uint8_t> texels;
  ZtTexture texture{};
  ZtMaterial material{};
  ZtRaster raster{};
  ZtCamera camera{};
  std::vector<Triangle> triangles;

  // rows has one entry more than the height; the last one points just past the final row.
  Scene(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h), rows(h + 1) {
    for (int32_t y = 0; y <= h; ++y) rows[y] = pixels.data() + static_cast<size_t>(y) * w;
    slope.assign(kZtSlopeTableBytes / 4, 0);
    // The global must point at the memory before the build call, which takes no argument to say
    // where the table goes.
    zt_slope_table = slope.data();
    zt_slope_table_build();
    // Entries run from 1 to 251 here and from 1 to 253 in the lit table. None is 0, so a looked-up
    // colour always differs from the cleared frame.
    for (int32_t i = 0; i < kZtShadeTableEntries; ++i) shade.table[i] = static_cast<uint8_t>(1 + i % 251);
    for (int32_t i = 0; i < kZtLitTableEntries; ++i) lit.table[i] = static_cast<uint8_t>(1 + (i * 7) % 253);
    zt_shade_table = shade.table;
    zt_lit_texture_table = lit.table;
    // A fixed seed gives the same texels in every run, which the recorded hashes rely on. About
    // one texel in sixteen is 0, the rest are 1 to 250.
    std::mt19937 random(99);
    texels.resize(128 * 128);
    for (uint8_t& t : texels) t = (random() % 16 == 0) ? 0 : static_cast<uint8_t>(1 + random() % 250);
    texture.framePixels = texels.data();
    material.texture = &texture;
    material.colour = 0x0140;
    material.opacity = 128;
    raster.width = w;
    raster.height = h;
    raster.depth = 8;
    raster.stride = w;
    camera.raster = &raster;
    // The camera gets the row pointers, not the pixels, as its device data. Everything the camera
    // refers to is filled in before zt_dos_begin_update reads it.
    camera.deviceData = reinterpret_cast<ZtUserData>(rows.data());
    camera.viewportWidth = w;
    camera.viewportHeight = h;
    camera.projection = kZtProjectionPerspective;
    zt_dos_begin_update(&camera);
  }
  // Clears the globals before the members they point to are freed, so the next Scene starts
  // without stale pointers.
  ~Scene() {
    zt_shade_table = nullptr;
    zt_lit_texture_table = nullptr;
    zt_slope_table = nullptr;
    zt_row_table = nullptr;
  }

  // `count` equilateral triangles of about `area` pixels at random places
  // and angles, each wound to face the viewer.
  void make_triangles(int32_t count, int32_t area) {
    // The seed depends on area and width alone, so a case repeats its triangles however often it
    // is run. The order of the draws from random matters too: adding or moving one changes all
    // later triangles and the hashes.
    std::mt19937 random(static_cast<uint32_t>(area * 31 + width));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The area of an equilateral triangle is side squared times sqrt(3) / 4, solved here for the
    // side. For 512 pixels the side is about 34.4 and the radius of the circle through the corners
    // about 19.9.
    const double side = std::sqrt(4.0 * area / std::sqrt(3.0));
    const double radius = side / std::sqrt(3.0);
    triangles.clear();
    // Sized once before filling, since growing the vector later would move the vertices that the
    // polygons point at.
    triangles.resize(count);
    for (Triangle& t : triangles) {
      // The centre keeps one radius from each edge, so no corner leaves the frame at any angle.
      const double cx = radius + unit(random) * (width - 2 * radius);
      const double cy = radius + unit(random) * (height - 2 * radius);
      const double angle = unit(random) * 6.283185307179586;
      for (int32_t k = 0; k < 3; ++k) {
        // Counter-clockwise on the screen (y downwards).
        const double a = angle - k * 2.0943951023931953;
        ZtVertex& v = t.v[k];
        v = ZtVertex{};
        // Screen positions are 16.16 fixed point; covered() shifts by 16 to get back to whole
        // pixels.
        v.screenX = static_cast<int32_t>(std::lrint((cx + radius * std::cos(a)) * 65536.0));
        v.screenY = static_cast<int32_t>(std::lrint((cy + radius * std::sin(a)) * 65536.0));
        v.shade[0] = static_cast<int32_t>(random() % 0x1F0001);
        v.u = static_cast<int32_t>(random() % 0x10000);
        v.v = static_cast<int32_t>(random() % 0x10000);
      }
      // The polygon is followed by room for its three vertex pointers, so it is built in place in
      // a raw block of the full size.
      t.storage.reset(new unsigned char[sizeof(ZtPolygon) + 3 * sizeof(ZtVertex*)]);
      t.polygon = new (t.storage.get()) ZtPolygon();
      t.polygon->material = &material;
      t.polygon->shade[0] = static_cast<int32_t>(random() % 0x1F0001);
      t.polygon->vertexCount = 3;
      for (int32_t k = 0; k < 3; ++k) t.polygon->vertices[k] = &t.v[k];
      // Called only when material, shade and vertices are set, because it really draws the
      // triangle.
      t.pixels = covered(t);
      // The remainder leaves at least t.pixels bytes after the offset, so the memset in the timed
      // loop stays inside the target buffer.
      t.offset = static_cast<size_t>(random() % (pixels.size() - static_cast<size_t>(t.pixels)));
    }
  }

  // Pixels a flat draw of the triangle covers, counted in its bounding box.
  int32_t covered(Triangle& t) {
    // The box starts inside out and grows with each vertex, with each corner clamped to the frame.
    int32_t x0 = width, x1 = 0, y0 = height, y1 = 0;
    for (const ZtVertex& v : t.v) {
      x0 = std::min(x0, std::max(0, v.screenX >> 16));
      x1 = std::max(x1, std::min(width - 1, v.screenX >> 16));
      y0 = std::min(y0, std::max(0, v.screenY >> 16));
      y1 = std::max(y1, std::min(height - 1, v.screenY >> 16));
    }
    // The box is cleared before the draw, so that only this triangle's pixels are counted, and
    // wiped again while counting, so that the next one finds it empty.
    for (int32_t y = y0; y <= y1; ++y) std::memset(rows[y] + x0, 0, x1 - x0 + 1);
    zt_poly_flat8(t.polygon, 0);
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y) {
      for (int32_t x = x0; x <= x1; ++x) {
        n += rows[y][x] != 0;
        rows[y][x] = 0;
      }
    }
    return n;
  }

  void draw(Kind kind) {
    // The kind is chosen once, outside the loops, so the timed part has no choice to make per
    // triangle.
    switch (kind) {
      case kFlat:
        for (Triangle& t : triangles) zt_poly_flat8(t.polygon, 0);
        break;
      case kStipple:
        for (Triangle& t : triangles) zt_poly_stipple8(t.polygon, 0);
        break;
      case kGouraud:
        for (Triangle& t : triangles) zt_poly_gouraud8(t.polygon, 0);
        break;
      case kTexture:
        for (Triangle& t : triangles) zt_tri_tex_affine8(t.polygon, &t.v[0], &t.v[1], &t.v[2]);
        break;
      case kTextureLit:
        for (Triangle& t : triangles) zt_tri_tex_affine_lit8(t.polygon, &t.v[0], &t.v[1], &t.v[2]);
        break;
      default:
        break;
    }
  }
};

// Recorded hashes of the first round, by kind, size index and resolution
// (0: 320 x 200, 1: 640 x 400); 0 where none is recorded yet.
const int32_t kSizes[4] = {4, 32, 512, 5000};
// Declared ahead because the table stands at the end of the file. A result of 0 turns the
// comparison off for that case.
uint64_t recorded_hash(int32_t kind, int32_t sizeIndex, int32_t resolution);

void BM_TriangleOverMemset(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const int32_t sizeIndex = static_cast<int32_t>(state.range(1));
  const int32_t resolution = static_cast<int32_t>(state.range(2));
  const int32_t width = resolution ? 640 : 320;
  const int32_t height = resolution ? 400 : 200;
  const int32_t area = kSizes[sizeIndex];
  Scene scene(width, height);
  // About 400,000 covered pixels per round (at most 20,000 triangles, so
  // that the vertex records stay in the cache), at least 40 triangles.
  const int32_t count = std::max(40, std::min(20000, 400000 / area));
  scene.make_triangles(count, area);
  int64_t pixels = 0;
  for (const Triangle& t : scene.triangles) pixels += t.pixels;
  std::vector<uint8_t> target(scene.pixels.size());
  double draw_ns = 0, memset_ns = 0;
  uint64_t first = 0;
  bool checked = false;
  for (auto _ : state) {
    // Each round starts from an empty frame, outside the timed part, so that its hash depends on
    // this round's drawing alone.
    std::memset(scene.pixels.data(), 0, scene.pixels.size());
    auto t0 = Clock::now();
    scene.draw(kind);
    auto t1 = Clock::now();
    // One call per triangle with its own pixel count, so the baseline pays the same call overhead
    // and the same spread of addresses.
    for (const Triangle& t : scene.triangles) std::memset(target.data() + t.offset, 7, static_cast<size_t>(t.pixels));
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
    draw_ns += ns(t0, t1);
    memset_ns += ns(t1, t2);
    // Hashed after the last clock reading, so the check costs neither side any time.
    const uint64_t hash = fnv1a(scene.pixels.data(), scene.pixels.size());
    if (!checked) {
      first = hash;
      checked = true;
      const uint64_t recorded = recorded_hash(kind, sizeIndex, resolution);
      if (recorded && recorded != hash) state.SkipWithError("the frame differs from the recorded frame");
    } else if (hash != first) {
      state.SkipWithError("the frame differs between rounds");
    }
  }
  const double rounds = static_cast<double>(state.iterations());
  // Pixels are those a flat draw covers, whatever the kind, so the rates of all kinds share one
  // measure.
  const double totalPixels = rounds * static_cast<double>(pixels);
  // One pixel per nanosecond is 1000 million per second, hence the factor 1e3; triangles per
  // second need the full 1e9.
  state.counters["Mpixel_per_s"] = draw_ns > 0 ? totalPixels / draw_ns * 1e3 : 0;
  state.counters["triangles_per_s"] = draw_ns > 0 ? rounds * count / draw_ns * 1e9 : 0;
  state.counters["memset_Mpixel_per_s"] = memset_ns > 0 ? totalPixels / memset_ns * 1e3 : 0;
  state.counters["draw_over_memset"] = memset_ns > 0 ? draw_ns / memset_ns : 0;
  state.counters["pixels_per_triangle"] = static_cast<double>(pixels) / count;
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(first));
  // The label shows the first round's hash in the form kHashes stores, so a new value can be
  // copied from the output.
  state.SetLabel(std::string(kKindNames[kind]) + " " + std::to_string(area) + "px " + std::to_string(width) +
                 "x" + std::to_string(height) + " hash " + text);
}

void register_all(benchmark::internal::Benchmark* b) {
  for (int32_t resolution = 0; resolution < 2; ++resolution) {
    for (int32_t kind = 0; kind < kKinds; ++kind) {
      // The order kind, size, resolution must match state.range(0) to state.range(2). This gives 2
      // x 5 x 4 = 40 cases.
      for (int32_t size = 0; size < 4; ++size) b->Args({kind, size, resolution});
    }
  }
}
BENCHMARK(BM_TriangleOverMemset)->Apply(register_all);

uint64_t recorded_hash(int32_t kind, int32_t sizeIndex, int32_t resolution) {
  static const uint64_t kHashes[2][kKinds][4] = {
      {
          {0x72fd1c027368e9feull, 0x0a4f5743f649fae1ull, 0x693fe05e63589453ull, 0x98b1e014210576e1ull},
          {0x33fa5b57dbfcfa37ull, 0x55bb1e2109835dc7ull, 0x61be3480499485ecull, 0x10f113a9113eb2d1ull},
          {0xba0a9d4f1f161974ull, 0x857d86eca28fb8b2ull, 0x54be2054fa958d65ull, 0x6ebe8d1961fb7930ull},
          {0x4f989d9dc24eec69ull, 0xf25184f61c111d6cull, 0xdcfd3bc59c88760dull, 0xa759b7fde74ef6c5ull},
          {0x0099188b84727005ull, 0x9ad7745fee218ff8ull, 0x546490d53892769full, 0x913777e5d5d82878ull},
      },
      {
          {0xbe0867bdc6f374edull, 0x29a349a8f5a5ebb4ull, 0x141f0c9078185d2dull, 0x36e152b8104873afull},
          {0xf0730b821b0c08c9ull, 0xdb66d8ac2de59d8cull, 0x41860999fc368e8bull, 0x8d016d7b6dcd258dull},
          {0xe84fbeabcb72bd74ull, 0x82f135c4eb6eb93eull, 0x6ea2c9198ae12ccdull, 0x6c88b1a695ef8926ull},
          {0x9aed349cd38a7cb6ull, 0xfb6e011d4fd66d6cull, 0x6c75e38d809bd8b6ull, 0xfcae080b07838f76ull},
          {0x561ed89ca79317bbull, 0xb80f177bf36d9516ull, 0xb3b9168e59cd2e9bull, 0x660d140fa771271cull},
      },
  };
  // The table is indexed by resolution first, unlike the parameters: kind 3, size 2, resolution 1
  // reads the third hash in the fourth row of the second block.
  return kHashes[resolution][kind][sizeIndex];
}

}  // namespace
