// GEOMETRY.ZTB's model sets of structures, bridges and rafts: simple box
// buildings per world, turrets with their barrels, the volcano, exit hoop
// rings, rubble and flames, rope bridge ends and pieces, the two animated
// world-2 models with their vertex frames, the last world's ship parts and
// drifting blocks, and the raft with its second model.
#include <cmath>

#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"

namespace {

constexpr int32_t kSectionFirst = 6;  // the structure loader's 13 sets follow the workers' 6
constexpr int32_t kSectionRafts = 37;

const int32_t kPlain[6] = {0, 0, 0, 0, 0, 0};

struct Colour {
  float r, g, b;
};

void box_model(ChunkWriter& w, Colour c, float x0, float y0, float z0, float x1, float y1, float z1) {
  geometry_begin_model(c.r, c.g, c.b);
  geometry_box(x0, y0, z0, x1, y1, z1, kPlain);
  geometry_end_model(w);
}

// A building: a block with a smaller block on its roof.
void building(ChunkWriter& w, Colour c, float half_x, float half_z, float height) {
  geometry_begin_model(c.r, c.g, c.b);
  geometry_box(-half_x, 0.0f, -half_z, half_x, height, half_z, kPlain);
  geometry_box(-half_x * 0.4f, height, -half_z * 0.4f, half_x * 0.4f, height * 1.15f, half_z * 0.4f, kPlain);
  geometry_end_model(w);
}

// A ring in the model's x-y plane standing on y = 0, of the given outer
// radius, one quad per segment on each face.
void ring(ChunkWriter& w, Colour c, float radius) {
  geometry_begin_model(c.r, c.g, c.b);
  constexpr int32_t kSegments = 16;
  const float inner = radius * 0.8f, depth = 0.03f;
  int32_t v[kSegments][4];
  for (int32_t i = 0; i < kSegments; ++i) {
    float a = static_cast<float>(i) * 6.2831853f / kSegments;
    float s = std::sin(a), k = std::cos(a);
    v[i][0] = ZtBuildVertex(radius * k, radius + radius * s, -depth);
    v[i][1] = ZtBuildVertex(inner * k, radius + inner * s, -depth);
    v[i][2] = ZtBuildVertex(radius * k, radius + radius * s, depth);
    v[i][3] = ZtBuildVertex(inner * k, radius + inner * s, depth);
  }
  for (int32_t i = 0; i < kSegments; ++i) {
    int32_t j = (i + 1) % kSegments;
    int32_t front[4] = {v[i][0], v[j][0], v[j][1], v[i][1]};
    int32_t back[4] = {v[i][2], v[i][3], v[j][3], v[j][2]};
    int32_t outside[4] = {v[i][0], v[i][2], v[j][2], v[j][0]};
    int32_t inside[4] = {v[i][1], v[j][1], v[j][3], v[i][3]};
    ZtBuildPolygonExt(4, front, 0);
    ZtBuildPolygonExt(4, back, 0);
    ZtBuildPolygonExt(4, outside, 0);
    ZtBuildPolygonExt(4, inside, 0);
  }
  geometry_end_model(w);
}

// A turret body with its barrel pairs: left and right, then (field turret
// only) the recoiled pair drawn back along the barrel.
void turret_set(ChunkWriter& w, float scale, bool recoil_pair) {
  box_model(w, {0.45f, 0.5f, 0.4f}, -0.06f * scale, 0.0f, -0.06f * scale, 0.06f * scale, 0.1f * scale, 0.06f * scale);
  int32_t pairs = recoil_pair ? 2 : 1;
  for (int32_t r = 0; r < pairs; ++r)
    for (int32_t side = 0; side < 2; ++side) {
      float x = (side == 0 ? -0.03f : 0.02f) * scale;
      float back = r ? 0.03f * scale : 0.0f;
      box_model(w, {0.3f, 0.3f, 0.3f}, x, -0.01f * scale, -back, x + 0.01f * scale, 0.01f * scale, 0.15f * scale - back);
    }
}

// The world-2 animated models: a ribbon of vertex pairs along x whose
// frames wave it up and down; written as the model (frame 0) and then its
// vertex frames.
void ribbon_point(int32_t i, int32_t pairs, int32_t frame, int32_t frames, float height, float out[3]) {
  int32_t column = i / 2;
  float t = static_cast<float>(column) / static_cast<float>(pairs - 1);
  float phase = 6.2831853f * (t + static_cast<float>(frame) / static_cast<float>(frames));
  out[0] = (t - 0.5f) * 0.6f;
  out[1] = height + 0.05f * std::sin(phase) + (i & 1 ? 0.1f : 0.0f);
  out[2] = 0.0f;
}

void animated(ChunkWriter& w, Colour c, int32_t vertices, int32_t frames, float height) {
  int32_t pairs = vertices / 2;
  geometry_begin_model(c.r, c.g, c.b);
  geometry_box(-0.02f, 0.0f, -0.02f, 0.02f, height, 0.02f, kPlain);  // the pole: 8 vertices
  int32_t base = -1;
  for (int32_t i = 0; i < vertices - 8; ++i) {
    float p[3];
    ribbon_point(i, (vertices - 8) / 2, 0, frames, height, p);
    int32_t v = ZtBuildVertex(p[0], p[1], p[2]);
    if (i == 0) base = v;
  }
  for (int32_t k = 0; k + 1 < (vertices - 8) / 2; ++k) {
    int32_t a = base + 2 * k;
    int32_t quad[4] = {a, a + 2, a + 3, a + 1};
    ZtBuildPolygonExt(4, quad, 0);
  }
  geometry_end_model(w);
  (void)pairs;
  size_t mark = w.begin(kZtChunkGameBase + 33);
  w.u32(static_cast<uint32_t>(frames)).u32(static_cast<uint32_t>(vertices));
  for (int32_t f = 0; f < frames; ++f) {
    // The pole's eight corners stay; the ribbon waves.
    for (int32_t i = 0; i < 8; ++i)
      w.real(i & 1 ? 0.02f : -0.02f).real(i & 2 ? height : 0.0f).real(i & 4 ? 0.02f : -0.02f);
    for (int32_t i = 0; i < vertices - 8; ++i) {
      float p[3];
      ribbon_point(i, (vertices - 8) / 2, f, frames, height, p);
      w.real(p[0]).real(p[1]).real(p[2]);
    }
  }
  w.end(mark);
}

// Rope bridge end (a ramp up to the deck along x) and piece (the deck).
void rope_models(ChunkWriter& w) {
  Colour wood{0.55f, 0.4f, 0.2f};
  box_model(w, wood, -0.5f, 0.0f, -0.15f, 0.5f, 0.44f, 0.15f);
  geometry_begin_model(wood.r, wood.g, wood.b);
  geometry_box(-0.5f, 0.39f, -0.15f, 0.5f, 0.44f, 0.15f, kPlain);
  geometry_box(-0.5f, 0.44f, -0.16f, 0.5f, 0.5f, -0.15f, kPlain);
  geometry_box(-0.5f, 0.44f, 0.15f, 0.5f, 0.5f, 0.16f, kPlain);
  geometry_end_model(w);
}

void world_buildings(ChunkWriter& w, Colour c, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    float s = 0.15f + 0.03f * static_cast<float>(i % 4);
    float h = 0.2f + 0.08f * static_cast<float>(i % 5);
    Colour shade{c.r * (0.8f + 0.04f * i), c.g * (0.8f + 0.04f * i), c.b * (0.8f + 0.04f * i)};
    building(w, shade, s, s * 0.8f, h);
  }
}

void section_structures(int32_t set, ChunkWriter& w) {
  switch (set) {
    case 0:  // bridge, along z
      box_model(w, {0.5f, 0.45f, 0.35f}, -0.3f, 0.0f, -0.5f, 0.3f, 0.15f, 0.5f);
      break;
    case 1:  // field turret body and four barrels
      turret_set(w, 1.0f, true);
      break;
    case 2: {  // volcano
      geometry_begin_model(0.35f, 0.25f, 0.2f);
      geometry_box(-0.8f, 0.0f, -0.8f, 0.8f, 0.3f, 0.8f, kPlain);
      geometry_box(-0.5f, 0.3f, -0.5f, 0.5f, 0.6f, 0.5f, kPlain);
      geometry_box(-0.25f, 0.6f, -0.25f, 0.25f, 0.8f, 0.25f, kPlain);
      geometry_end_model(w);
      break;
    }
    case 3: {  // exit hoop, rubble, eight flames
      ring(w, {0.9f, 0.8f, 0.2f}, 0.3f);
      box_model(w, {0.3f, 0.28f, 0.25f}, -0.15f, 0.0f, -0.15f, 0.15f, 0.03f, 0.15f);
      for (int32_t f = 0; f < 8; ++f) {
        float h = 0.06f + 0.012f * static_cast<float>(f);
        box_model(w, {1.0f, 0.45f + 0.05f * (f & 3), 0.05f}, -0.04f, 0.0f, -0.04f, 0.04f, h, 0.04f);
      }
      break;
    }
    case 4:  // world 1: 10..19
      world_buildings(w, {0.7f, 0.6f, 0.45f}, 6);
      for (int32_t i = 0; i < 4; ++i) box_model(w, {0.45f, 0.42f, 0.4f}, -0.2f, 0.0f, -0.2f, 0.2f, 0.15f + 0.05f * i, 0.2f);
      break;
    case 5:  // rigs 1..2
      for (int32_t i = 0; i < 2; ++i) {
        geometry_begin_model(0.5f, 0.5f, 0.55f);
        geometry_box(-1.0f, 0.0f, -1.0f, -0.9f, 1.3f, -0.9f, kPlain);
        geometry_box(0.9f, 0.0f, 0.9f, 1.0f, 1.3f, 1.0f, kPlain);
        geometry_box(-0.5f, 0.7f, -0.5f, 0.5f, 1.37f, 0.5f, kPlain);
        geometry_end_model(w);
      }
      break;
    case 6:  // world 2: 20..23, 25, 26, 28, 29, then 24 and 27 with frames
      world_buildings(w, {0.6f, 0.65f, 0.5f}, 4);
      box_model(w, {0.45f, 0.42f, 0.4f}, -0.25f, 0.0f, -0.2f, 0.25f, 0.2f, 0.2f);
      box_model(w, {0.42f, 0.4f, 0.38f}, -0.2f, 0.0f, -0.25f, 0.2f, 0.25f, 0.25f);
      rope_models(w);
      animated(w, {0.8f, 0.2f, 0.2f}, 28, 6, 0.3f);
      animated(w, {0.2f, 0.6f, 0.2f}, 162, 8, 0.35f);
      break;
    case 7:  // world 3: 30..35 (35 the pump)
      world_buildings(w, {0.65f, 0.55f, 0.5f}, 5);
      geometry_begin_model(0.4f, 0.4f, 0.45f);
      geometry_box(-0.2f, 0.0f, -0.2f, 0.2f, 0.05f, 0.2f, kPlain);
      geometry_box(0.1f, 0.05f, -0.05f, 0.2f, 0.4f, 0.05f, kPlain);
      geometry_end_model(w);
      break;
    case 8:  // world 4: 40..44
      world_buildings(w, {0.8f, 0.7f, 0.45f}, 5);
      break;
    case 9:  // world 5: 50..53 rocks, 54, 55 rope
      for (int32_t i = 0; i < 4; ++i) box_model(w, {0.5f, 0.5f, 0.55f}, -0.25f, 0.0f, -0.2f, 0.25f, 0.2f + 0.06f * i, 0.2f);
      rope_models(w);
      break;
    case 10:  // world 6: 60..64
      world_buildings(w, {0.55f, 0.6f, 0.65f}, 5);
      break;
    case 11:  // base: gun body, its two barrels, buildings 80..83
      turret_set(w, 2.0f, false);
      world_buildings(w, {0.5f, 0.5f, 0.4f}, 4);
      break;
    case 12: {  // world 7: 70 hoop, 71..74 ship parts, 75..79 blocks
      ring(w, {0.8f, 0.3f, 0.8f}, 0.4f);
      for (int32_t i = 0; i < 4; ++i) box_model(w, {0.4f, 0.4f, 0.5f}, -0.4f, 0.0f, -0.3f, 0.4f, 0.3f, 0.3f);
      for (int32_t i = 0; i < 5; ++i) {
        float s = 0.25f - 0.04f * static_cast<float>(i);
        box_model(w, {0.45f, 0.35f, 0.3f}, -s, -s, -s, s, s, s);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

bool geometry_structures_section(int32_t section, ChunkWriter& w) {
  if (section >= kSectionFirst && section < kSectionFirst + 13) {
    section_structures(section - kSectionFirst, w);
    return true;
  }
  if (section == kSectionRafts) {
    box_model(w, {0.55f, 0.4f, 0.25f}, -0.05f, 0.0f, -0.08f, 0.05f, 0.02f, 0.08f);
    box_model(w, {0.6f, 0.3f, 0.2f}, -0.005f, 0.02f, -0.06f, 0.005f, 0.08f, -0.05f);
    return true;
  }
  return false;
}
