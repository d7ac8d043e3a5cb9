// GEOMETRY.ZTB's model sets of people: the walking figure with its vertex
// animation, the glider, the cocoon with its rocking frames and the frozen
// figure.
#include <cmath>

#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"

namespace {

constexpr int32_t kSectionWalking = 27;
constexpr int32_t kSectionGlider = 28;
constexpr int32_t kSectionCocoon = 29;
constexpr int32_t kSectionFrozen = 30;

constexpr int32_t kWalkFrames = 168;
constexpr int32_t kBoxes = 15;  // 8 vertices each: the 120 the animation moves
constexpr int32_t kCocoonFrames = 4;
constexpr int32_t kCocoonVertices = 12;

// One box of the figure, its tag group and the joint it swings about
// (limb: 0 none, 1 left leg, 2 right leg, 3 left arm, 4 right arm).
struct Part {
  float x0, y0, z0, x1, y1, z1;
  int32_t tag;
  int32_t limb;
};

constexpr Part kParts[kBoxes] = {
    {-0.007f, 0.056f, -0.007f, 0.007f, 0.068f, 0.007f, 100, 0},    // head
    {-0.008f, 0.068f, -0.008f, 0.008f, 0.071f, 0.008f, 100, 0},    // hair
    {-0.003f, 0.053f, -0.003f, 0.003f, 0.056f, 0.003f, 200, 0},    // neck
    {-0.011f, 0.042f, -0.006f, 0.011f, 0.053f, 0.006f, 200, 0},    // chest
    {-0.010f, 0.030f, -0.005f, 0.010f, 0.042f, 0.005f, 200, 0},    // hips
    {-0.016f, 0.040f, -0.003f, -0.011f, 0.053f, 0.003f, 300, 3},   // left upper arm
    {-0.016f, 0.028f, -0.003f, -0.011f, 0.040f, 0.003f, 300, 3},   // left lower arm
    {0.011f, 0.040f, -0.003f, 0.016f, 0.053f, 0.003f, 300, 4},     // right upper arm
    {0.011f, 0.028f, -0.003f, 0.016f, 0.040f, 0.003f, 300, 4},     // right lower arm
    {-0.009f, 0.015f, -0.004f, -0.002f, 0.030f, 0.004f, 400, 1},   // left thigh
    {-0.009f, 0.003f, -0.004f, -0.002f, 0.015f, 0.004f, 400, 1},   // left shin
    {0.002f, 0.015f, -0.004f, 0.009f, 0.030f, 0.004f, 400, 2},     // right thigh
    {0.002f, 0.003f, -0.004f, 0.009f, 0.015f, 0.004f, 400, 2},     // right shin
    {-0.009f, 0.000f, -0.004f, -0.002f, 0.003f, 0.009f, 400, 1},   // left foot
    {0.002f, 0.000f, -0.004f, 0.009f, 0.003f, 0.009f, 400, 2},     // right foot
};

// The swing of the limbs (radians about x; legs from the hip, arms from the
// shoulder) and the lean of the whole figure backwards in frame f.
void pose_of(int32_t f, float* legs, float* arms, float* lean) {
  *legs = *arms = *lean = 0.0f;
  bool walking = (f >= 5 && f <= 18) || (f >= 96 && f <= 129);
  bool waving = (f >= 61 && f <= 90) || (f >= 26 && f <= 33) || (f >= 151 && f <= 154);
  if (walking) *legs = 0.5f * std::sin(static_cast<float>(f) * 0.9f);
  if (walking) *arms = -*legs;
  if (waving) *arms = -1.2f - 0.4f * std::sin(static_cast<float>(f) * 0.7f);
  if (f >= 135 && f <= 149) *lean = 1.5f * static_cast<float>(f - 135) / 14.0f;
  if (f == 142) *lean = 3.14159f;  // carried head down
}

void figure_vertex(int32_t box, int32_t corner, int32_t f, float out[3]) {
  const Part& p = kParts[box];
  float x = corner & 1 ? p.x1 : p.x0, y = corner & 2 ? p.y1 : p.y0, z = corner & 4 ? p.z1 : p.z0;
  float legs, arms, lean;
  pose_of(f, &legs, &arms, &lean);
  float a = 0.0f, pivot = 0.0f;
  if (p.limb == 1 || p.limb == 2) {
    a = p.limb == 1 ? legs : -legs;
    pivot = 0.030f;
  } else if (p.limb == 3 || p.limb == 4) {
    a = p.limb == 3 ? arms : (f >= 61 && f <= 90 ? -arms * 0.2f : -arms);
    pivot = 0.053f;
  }
  if (a != 0.0f) {
    float dy = y - pivot, dz = z;
    y = pivot + dy * std::cos(a) - dz * std::sin(a);
    z = dy * std::sin(a) + dz * std::cos(a);
  }
  if (lean != 0.0f) {
    float yy = y * std::cos(lean) + z * std::sin(lean);
    float zz = -y * std::sin(lean) + z * std::cos(lean);
    y = yy;
    z = zz;
  }
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// The vertex animation chunk: frames x vertices positions of three reals,
// vertex i of frame f from position(i, f, out).
void frames_chunk(ChunkWriter& w, int32_t frames, int32_t vertices, void (*position)(int32_t, int32_t, float[3])) {
  size_t mark = w.begin(kZtChunkGameBase + 33);
  w.u32(static_cast<uint32_t>(frames)).u32(static_cast<uint32_t>(vertices));
  for (int32_t f = 0; f < frames; ++f)
    for (int32_t i = 0; i < vertices; ++i) {
      float v[3];
      position(i, f, v);
      w.real(v[0]).real(v[1]).real(v[2]);
    }
  w.end(mark);
}

void walking_set(ChunkWriter& w) {
  geometry_begin_model(0.85f, 0.65f, 0.45f);
  for (int32_t b = 0; b < kBoxes; ++b) {
    const Part& p = kParts[b];
    const int32_t tags[6] = {p.tag, p.tag, p.tag, p.tag, p.tag, p.tag};
    geometry_box(p.x0, p.y0, p.z0, p.x1, p.y1, p.z1, tags);
  }
  geometry_end_model(w);
  frames_chunk(w, kWalkFrames, kBoxes * 8, [](int32_t i, int32_t f, float v[3]) { figure_vertex(i / 8, i % 8, f, v); });
}

void glider_set(ChunkWriter& w) {
  geometry_begin_model(0.9f, 0.85f, 0.3f);
  const int32_t plain[6] = {0, 0, 0, 0, 0, 0};
  geometry_box(-0.008f, 0.0f, -0.02f, 0.008f, 0.02f, 0.02f, plain);
  int32_t a = ZtBuildVertex(0.0f, 0.04f, 0.06f);
  int32_t b = ZtBuildVertex(-0.12f, 0.035f, -0.04f);
  int32_t c = ZtBuildVertex(0.12f, 0.035f, -0.04f);
  ZtBuildTriangleExt(a, c, b, 0);
  ZtBuildTriangleExt(a, b, c, 0);
  geometry_end_model(w);
}

// The cocoon: a six-sided spindle whose waist swells frame by frame.
void cocoon_vertex(int32_t i, int32_t f, float out[3]) {
  float angle = static_cast<float>(i % 6) * 3.14159265f / 3.0f;
  float r = 0.018f + 0.002f * static_cast<float>(f);
  out[0] = r * std::cos(angle);
  out[1] = i < 6 ? 0.005f : 0.06f;
  out[2] = r * std::sin(angle);
}

void cocoon_set(ChunkWriter& w) {
  geometry_begin_model(0.9f, 0.9f, 0.85f);
  int32_t v[kCocoonVertices];
  for (int32_t i = 0; i < kCocoonVertices; ++i) {
    float p[3];
    cocoon_vertex(i, 0, p);
    v[i] = ZtBuildVertex(p[0], p[1], p[2]);
  }
  for (int32_t k = 0; k < 6; ++k) {
    int32_t n = (k + 1) % 6;
    int32_t quad[4] = {v[k], v[n], v[6 + n], v[6 + k]};
    ZtBuildPolygonExt(4, quad, 0);
  }
  int32_t bottom[6] = {v[5], v[4], v[3], v[2], v[1], v[0]};
  int32_t top[6] = {v[6], v[7], v[8], v[9], v[10], v[11]};
  ZtBuildPolygonExt(6, bottom, 0);
  ZtBuildPolygonExt(6, top, 0);
  geometry_end_model(w);
  frames_chunk(w, kCocoonFrames, kCocoonVertices, cocoon_vertex);
}

void frozen_set(ChunkWriter& w) {
  geometry_begin_model(0.6f, 0.8f, 1.0f);
  const int32_t plain[6] = {0, 0, 0, 0, 0, 0};
  geometry_box(-0.012f, 0.0f, -0.008f, 0.012f, 0.045f, 0.008f, plain);
  geometry_box(-0.008f, 0.045f, -0.007f, 0.008f, 0.07f, 0.007f, plain);
  geometry_end_model(w);
}

}  // namespace

bool geometry_people_section(int32_t section, ChunkWriter& w) {
  switch (section) {
    case kSectionWalking: walking_set(w); return true;
    case kSectionGlider: glider_set(w); return true;
    case kSectionCocoon: cocoon_set(w); return true;
    case kSectionFrozen: frozen_set(w); return true;
    default: return false;
  }
}
