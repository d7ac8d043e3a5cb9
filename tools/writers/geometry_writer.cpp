#include "tools/writers/geometry_writer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/creatures/lightning.h"
#include "game/creatures/waterfall.h"
#include "tools/writers/chunk_writer.h"
#include "tools/writers/sound_writer.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/device.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/raster.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"

// The six faces of a box over its corners v[i] (bit 0 of i: x1, bit 1: y1,
// bit 2: z1), with a tag per face (+x, -x, +y, -y, +z, -z).
static void box_faces(const int32_t v[8], const int32_t tags[6]) {
  const int32_t faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
  for (int32_t f = 0; f < 6; ++f) {
    int32_t n[4] = {v[faces[f][0]], v[faces[f][1]], v[faces[f][2]], v[faces[f][3]]};
    ZtBuildPolygonExt(4, n, tags[f]);
  }
}

// A box from (x0, y0, z0) to (x1, y1, z1) with a tag per face (+x, -x, +y,
// -y, +z, -z), in the current colour.
void geometry_box(float x0, float y0, float z0, float x1, float y1, float z1, const int32_t tags[6]) {
  int32_t v[8];
  for (int32_t i = 0; i < 8; ++i) v[i] = ZtBuildVertex(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0);
  box_faces(v, tags);
}

void geometry_box_mapped(float x0, float y0, float z0, float x1, float y1, float z1, const int32_t tags[6],
                         int32_t u_axis, int32_t v_axis) {
  const float lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
  int32_t v[8];
  for (int32_t i = 0; i < 8; ++i) {
    const float p[3] = {i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0};
    const float uv[2] = {(p[u_axis] - lo[u_axis]) / (hi[u_axis] - lo[u_axis]),
                         (p[v_axis] - lo[v_axis]) / (hi[v_axis] - lo[v_axis])};
    v[i] = ZtBuildVertexExt(p[0], p[1], p[2], uv, nullptr);
  }
  box_faces(v, tags);
}

GeometryNamedTexture::GeometryNamedTexture(const char* name) {
  pushed_ = ZtTextureDictPush() != 0;
  if (!pushed_) return;
  // The stand-in is one 128 x 128 frame at 8 bits whatever device is loaded
  // (the generator may run with none), so the file comes out the same
  // everywhere; the device's texture shape is lent for the making only.
  ZtDevice& device = zt_globals->device;
  const int32_t width = device.textureWidth, height = device.frameHeight, depth = device.depth;
  device.textureWidth = 128;
  device.frameHeight = 128;
  device.depth = 8;
  ZtRaster* raster = zt_raster_create_depth(128, 128, 8);
  if (raster) std::memset(raster->pixels, 0, static_cast<size_t>(raster->stride) * 128u);
  ZtTexture* texture = raster ? ZtTextureCreateFromRaster(raster) : nullptr;
  device.textureWidth = width;
  device.frameHeight = height;
  device.depth = depth;
  if (!raster) return;
  if (!texture) {
    ZtRasterDestroy(raster);
    return;
  }
  if (!ZtTextureDictAdd(name, texture)) {
    ZtTextureDestroy(texture);
    return;
  }
  ok_ = true;
}

GeometryNamedTexture::~GeometryNamedTexture() {
  if (pushed_) ZtTextureDictPop();
}

static std::vector<uint8_t> clump_bytes(ZtClump* clump, bool with_uvs) {
  std::vector<uint8_t> bytes;
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  if (!s) return bytes;
  ZtChunkWrite(s, kZtChunkClump, clump, kZtChunkTags | (with_uvs ? kZtChunkUVs : 0));
  ZtMemoryBlock block{};
  ZtStreamClose(s, &block);
  if (block.data) {
    bytes.assign(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.size);
    std::free(block.data);
  }
  return bytes;
}

// Ends the open model and appends its CLUM chunk.
void geometry_end_model(ChunkWriter& w, bool with_uvs) {
  ZtClump* clump = nullptr;
  ZtClumpEnd(&clump);
  ZtModelEnd();
  if (!clump) return;
  std::vector<uint8_t> bytes = clump_bytes(clump, with_uvs);
  w.bytes(bytes.data(), bytes.size());
  ZtClumpDestroy(clump);
}

void geometry_begin_model(float r, float g, float b) {
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildColor(r, g, b);
  ZtBuildSurface(0.4f, 0.6f, 0.0f);
}

namespace {

constexpr int32_t kCollectableModels = 29;
constexpr int32_t kTransformFrames = 6;
constexpr int32_t kTransformVertices = 134;

// The ribbon of the transforming model: vertex pairs along x; frame k of
// the animation lifts and spreads the wing tips (k = 5 fully unfolded).
void ribbon_position(int32_t i, int32_t k, float out[3]) {
  int32_t column = i / 2;
  float t = static_cast<float>(column) / (kTransformVertices / 2 - 1) * 2.0f - 1.0f;  // -1..1
  float spread = 0.05f + 0.035f * static_cast<float>(k);
  out[0] = t * spread;
  out[1] = 0.04f + 0.02f * std::fabs(t) * static_cast<float>(k) / 5.0f;
  out[2] = (i & 1 ? 0.1f : -0.1f) * (1.0f - 0.3f * std::fabs(t));
}

void collectable_set(ChunkWriter& w) {
  const int32_t plain[6] = {0, 0, 0, 0, 0, 0};
  for (int32_t i = 0; i < kCollectableModels; ++i) {
    // A colour wheel over the kinds; the waiting model is grey.
    float h = static_cast<float>(i) / (kCollectableModels - 1) * 6.0f;
    float r = std::fabs(h - 3.0f) - 1.0f, g = 2.0f - std::fabs(h - 2.0f), b = 2.0f - std::fabs(h - 4.0f);
    auto clamp = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    bool waiting = i == kCollectableModels - 1;
    geometry_begin_model(waiting ? 0.5f : clamp(r), waiting ? 0.5f : clamp(g), waiting ? 0.5f : clamp(b));
    float s = 0.04f + 0.002f * static_cast<float>(i % 5);
    geometry_box(-s, 0.0f, -s, s, 2.0f * s, s, plain);
    geometry_end_model(w);
  }
}

void craft_flying_set(ChunkWriter& w) {
  // The flying model: body (tag 100), team panels (199, 198), the groups'
  // fins (200, 300, 400) and a dark canopy (700).
  geometry_begin_model(0.7f, 0.7f, 0.75f);
  const int32_t body[6] = {100, 100, 199, 100, 198, 100};
  geometry_box(-0.06f, 0.02f, -0.1f, 0.06f, 0.07f, 0.1f, body);
  const int32_t fins[6] = {200, 200, 300, 300, 400, 400};
  geometry_box(-0.085f, 0.04f, -0.05f, 0.085f, 0.05f, 0.02f, fins);
  const int32_t canopy[6] = {700, 700, 700, 700, 700, 700};
  geometry_box(-0.02f, 0.07f, 0.0f, 0.02f, 0.09f, 0.06f, canopy);
  geometry_end_model(w);
  // The transforming model: a ribbon of 134 vertices in frame 0.
  geometry_begin_model(0.7f, 0.7f, 0.75f);
  for (int32_t i = 0; i < kTransformVertices; ++i) {
    float p[3];
    ribbon_position(i, 0, p);
    ZtBuildVertex(p[0], p[1], p[2]);
  }
  for (int32_t c = 0; c + 1 < kTransformVertices / 2; ++c) {
    int32_t a = 2 * c + 1;
    ZtBuildTriangleExt(a, a + 1, a + 3, 100);
    ZtBuildTriangleExt(a, a + 3, a + 2, 100);
  }
  geometry_end_model(w);
  // The animation: frames x vertices of three reals.
  size_t mark = w.begin(kZtChunkGameBase + 33);
  w.u32(kTransformFrames).u32(kTransformVertices);
  for (int32_t k = 0; k < kTransformFrames; ++k)
    for (int32_t i = 0; i < kTransformVertices; ++i) {
      float p[3];
      ribbon_position(i, k, p);
      w.real(p[0]).real(p[1]).real(p[2]);
    }
  w.end(mark);
}

void craft_tracked_set(ChunkWriter& w) {
  geometry_begin_model(0.6f, 0.6f, 0.65f);
  const int32_t body[6] = {100, 100, 199, 100, 198, 100};
  geometry_box(-0.06f, 0.03f, -0.1f, 0.06f, 0.08f, 0.1f, body);
  const int32_t tracks[6] = {700, 700, 700, 700, 700, 700};
  geometry_box(-0.085f, 0.0f, -0.11f, -0.06f, 0.04f, 0.11f, tracks);
  geometry_box(0.06f, 0.0f, -0.11f, 0.085f, 0.04f, 0.11f, tracks);
  geometry_end_model(w);
}

}  // namespace

void geometry_voice_set(ChunkWriter& w, std::initializer_list<int32_t> ids) {
  for (uint32_t language = 1; language <= 5; ++language) {
    size_t mark = w.begin(kZtChunkGameBase + language);
    for (int32_t id : ids) sample_chunk(w, 300 + static_cast<uint32_t>(id), sound_data_sample(id));
    w.end(mark);
  }
}

std::vector<uint8_t> geometry_section_payload(int32_t section) {
  bool opened = !zt_library_is_open();
  if (opened && !ZtLibraryOpen()) return {};
  ChunkWriter w;
  if (section == kGeometrySectionCollectables) collectable_set(w);
  if (section == kGeometrySectionCraftFlying) craft_flying_set(w);
  if (section == kGeometrySectionCraftTracked) craft_tracked_set(w);
  if (section == kGeometrySectionCraftVoices) geometry_voice_set(w, {124, 125});
  if (section == kGeometrySectionCraftVoices + 1) geometry_voice_set(w, {127, 128});
  if (section == kGeometrySectionCraftVoices + 2) geometry_voice_set(w, {126});
  // Each group of types writes the sections it owns and passes over others.
  geometry_weapons_section(section, w) || geometry_structures_section(section, w) ||
      geometry_people_section(section, w) || geometry_flyers_section(section, w) ||
      geometry_walkers_section(section, w) || geometry_beasts_section(section, w) ||
      geometry_boss_section(section, w);
  zt_material_stack_trim();
  zt_matrix_stack_trim(zt_modelling_stack());
  zt_matrix_stack_trim(zt_joint_stack());
  if (opened) ZtLibraryClose();
  return w.out();
}

std::vector<uint8_t> geometry_model_file_bytes(int32_t sections) {
  ChunkWriter w;
  for (int32_t i = 0; i < sections; ++i) {
    std::vector<uint8_t> payload = geometry_section_payload(i);
    size_t mark = w.begin(kZtChunkGameBase + 32);
    w.bytes(payload.data(), payload.size());
    w.end(mark);
    // The waterfalls' and the lightning's loaders come between the factory
    // ships' and the vehicles' and have no section: each reads only its
    // sample, searching on from where the walk stands. Without them here
    // the search would run to the file's end, past every later section.
    if (i == kGeometrySectionFactoryShip) {
      sample_chunk(w, 300 + kWaterfallSound, sound_data_sample(kWaterfallSound));
      sample_chunk(w, 300 + kThunderSound, sound_data_sample(kThunderSound));
    }
  }
  return w.out();
}
