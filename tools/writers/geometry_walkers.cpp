// GEOMETRY.ZTB's model sets of spiders and lizards: each a model of boxes
// and plates with tagged polygons (the debris groups), its poses (every
// vertex in every frame, frame-major) and its two sounds. The spider's
// abdomen wears the "REDSTRIP" stripes (frame 1 marks a fast spider).
//
// A pose moves whole parts: legs swing, the tail wags, the head rises and
// the jaw opens. The model is the first pose.
#include <cmath>
#include <optional>
#include <vector>

#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"
#include "tools/writers/sound_writer.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"

namespace {

constexpr int32_t kSpiderSection = 45;
constexpr int32_t kLizardSection = 31;
constexpr int32_t kSpiderFrames = 16, kSpiderVertices = 132;
constexpr int32_t kLizardFrames = 28, kLizardVertices = 104;
constexpr float kPi = 3.14159265f;

struct V3 {
  float x, y, z;
};
struct V2 {
  float u, v;
};

// A model under construction: vertex positions of one pose with their
// texture coordinates, and the polygons (vertex indices from 0, tag, whether
// textured) that every pose shares.
struct Shape {
  std::vector<V3> v;
  std::vector<V2> uv;  // (0, 0) for the vertices of untextured parts
  struct Face {
    std::vector<int32_t> n;
    int32_t tag;
    bool textured;
  };
  std::vector<Face> faces;
  bool faces_done = false;

  void clear() {
    v.clear();
    uv.clear();
  }
  void face(std::vector<int32_t> n, int32_t tag, bool textured = false) {
    if (!faces_done) faces.push_back({std::move(n), tag, textured});
  }
  // A box from its centre and half sizes, moved by an offset. A textured box
  // spans the texture once, u across x and v along z.
  void box(V3 c, V3 h, int32_t tag, bool textured = false) {
    int32_t b = static_cast<int32_t>(v.size());
    for (int32_t i = 0; i < 8; ++i) {
      v.push_back({c.x + (i & 1 ? h.x : -h.x), c.y + (i & 2 ? h.y : -h.y), c.z + (i & 4 ? h.z : -h.z)});
      uv.push_back(textured ? V2{i & 1 ? 1.0f : 0.0f, i & 4 ? 1.0f : 0.0f} : V2{0.0f, 0.0f});
    }
    const int32_t q[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    for (const auto& f : q) face({b + f[0], b + f[1], b + f[2], b + f[3]}, tag, textured);
  }
  // A flat plate in y at a centre, half sizes on x and z.
  void plate(V3 c, float hx, float hz, int32_t tag) {
    int32_t b = static_cast<int32_t>(v.size());
    v.push_back({c.x - hx, c.y, c.z - hz});
    v.push_back({c.x - hx, c.y, c.z + hz});
    v.push_back({c.x + hx, c.y, c.z + hz});
    v.push_back({c.x + hx, c.y, c.z - hz});
    uv.insert(uv.end(), 4, V2{0.0f, 0.0f});
    face({b, b + 1, b + 2, b + 3}, tag);
  }
};

// The spider: body, the striped abdomen, head, eight legs with their feet,
// two fangs and the eyes. Frames 0..7 walk (legs in two alternating sets);
// 8..15 curl the legs in over a cocoon or a craft.
void spider_pose(Shape& s, int32_t frame) {
  s.clear();
  float walk = frame < 8 ? std::sin(2.0f * kPi * static_cast<float>(frame) / 8.0f) : 0.0f;
  float curl = frame < 8 ? 0.0f : static_cast<float>(frame - 7) / 8.0f;
  s.box({0, 0.05f, 0.01f}, {0.035f, 0.02f, 0.035f}, 100);
  s.box({0, 0.06f, -0.06f}, {0.04f, 0.03f, 0.045f}, 100, true);
  s.box({0, 0.05f, 0.055f}, {0.02f, 0.015f, 0.015f}, 200);
  V3 feet[8];
  for (int32_t k = 0; k < 8; ++k) {
    float side = k < 4 ? 1.0f : -1.0f;
    int32_t row = k % 4;
    float swing = ((row + (k < 4 ? 0 : 1)) & 1 ? walk : -walk) * 0.02f;
    float reach = 0.075f * (1.0f - 0.5f * curl);
    V3 c{side * reach, 0.035f + 0.02f * curl, 0.045f - 0.03f * static_cast<float>(row) + swing};
    s.box(c, {0.035f * (1.0f - 0.4f * curl), 0.006f, 0.006f}, k & 1 ? 200 : 100);
    feet[k] = {side * (reach + 0.03f), 0.002f + 0.02f * curl, c.z};
  }
  for (const V3& f : feet) s.plate(f, 0.008f, 0.008f, 100);
  s.plate({0.01f, 0.03f, 0.07f + 0.005f * curl}, 0.004f, 0.008f, 200);
  s.plate({-0.01f, 0.03f, 0.07f + 0.005f * curl}, 0.004f, 0.008f, 200);
  s.plate({0, 0.066f, 0.06f}, 0.012f, 0.004f, 200);
  s.faces_done = true;
}

// The lizard's pose parameters by frame: 0..11 walk (and lunge), 12..17
// chew and idle, 18..25 rear and bite, 26..27 shake.
struct LizardPose {
  float swing, wag, raise, open, shake;
};
LizardPose lizard_pose_of(int32_t frame) {
  LizardPose p{0, 0, 0, 0, 0};
  if (frame < 12) {
    float a = 2.0f * kPi * static_cast<float>(frame) / 12.0f;
    p.swing = std::sin(a);
    p.wag = std::cos(a);
  } else if (frame < 18) {
    p.open = 0.3f + 0.2f * static_cast<float>(frame % 3);
  } else if (frame < 26) {
    p.raise = static_cast<float>(frame - 17) / 8.0f;
    p.open = frame >= 24 ? 1.0f : 0.5f;
  } else {
    p.raise = 0.6f;
    p.shake = frame == 26 ? 1.0f : -1.0f;
    p.open = 0.8f;
  }
  return p;
}

// The lizard: the jaw point first (vertex 3, where a held prey is put) with
// its tongue, then body, neck, head, three tail parts, four legs, two eyes,
// a spine ridge and the belly plate.
void lizard_pose(Shape& s, int32_t frame) {
  s.clear();
  LizardPose p = lizard_pose_of(frame);
  float head_y = 0.09f + 0.08f * p.raise, head_z = 0.2f - 0.03f * p.raise, head_x = 0.02f * p.shake;
  float jaw_y = head_y - 0.02f - 0.02f * p.open;
  // Tongue (two triangles) and the jaw point.
  s.v.push_back({head_x - 0.015f, jaw_y, head_z + 0.045f});
  s.v.push_back({head_x + 0.015f, jaw_y, head_z + 0.045f});
  s.v.push_back({head_x, jaw_y + 0.005f, head_z + 0.03f});
  s.v.push_back({head_x, jaw_y, head_z + 0.075f});
  s.uv.insert(s.uv.end(), 4, V2{0.0f, 0.0f});
  s.face({0, 1, 3}, 300);
  s.face({0, 2, 1}, 300);
  s.box({0, 0.07f, 0}, {0.05f, 0.03f, 0.09f}, 100);
  s.box({head_x * 0.5f, 0.08f + 0.04f * p.raise, 0.12f}, {0.025f, 0.02f, 0.03f}, 100);
  s.box({head_x, head_y, head_z + 0.02f}, {0.03f, 0.02f, 0.045f}, 200);
  for (int32_t k = 0; k < 3; ++k) {
    float t = static_cast<float>(k + 1);
    s.box({0.02f * p.wag * t, 0.06f - 0.01f * t, -0.09f - 0.06f * t}, {0.03f - 0.007f * t, 0.015f, 0.035f}, 300);
  }
  for (int32_t k = 0; k < 4; ++k) {
    float side = k & 1 ? 1.0f : -1.0f, end = k < 2 ? 1.0f : -1.0f;
    float swing = (k == 0 || k == 3 ? p.swing : -p.swing) * 0.025f;
    s.box({side * 0.065f, 0.03f, end * 0.06f + swing}, {0.015f, 0.03f, 0.015f}, 200);
  }
  s.box({head_x, head_y + 0.02f, head_z + 0.03f}, {0.026f, 0.006f, 0.006f}, 200);
  s.box({0, 0.105f, -0.02f}, {0.008f, 0.008f, 0.07f}, 100);
  s.plate({0, 0.039f, 0}, 0.045f, 0.08f, 100);
  s.faces_done = true;
}

// One set: the model of pose 0 (its textured faces in the named texture,
// when there is one), the poses and the two sounds.
void model_set(ChunkWriter& w, void (*pose)(Shape&, int32_t), int32_t frames, int32_t vertices, float r, float g,
               float b, const char* texture, int32_t sound1, int32_t sound2) {
  Shape s;
  pose(s, 0);
  std::optional<GeometryNamedTexture> named;
  if (texture) named.emplace(texture);
  geometry_begin_model(r, g, b);
  for (size_t i = 0; i < s.v.size(); ++i) {
    const float uv[2] = {s.uv[i].u, s.uv[i].v};
    ZtBuildVertexExt(s.v[i].x, s.v[i].y, s.v[i].z, uv, nullptr);
  }
  for (const Shape::Face& f : s.faces) {
    std::vector<int32_t> n;
    for (int32_t i : f.n) n.push_back(i + 1);
    const bool textured = f.textured && named && named->ok();
    if (textured) {
      ZtMaterialBegin();
      ZtBuildTexture(texture);
    }
    ZtBuildPolygonExt(static_cast<int32_t>(n.size()), n.data(), f.tag);
    if (textured) ZtMaterialEnd();
  }
  geometry_end_model(w, texture != nullptr);
  size_t mark = w.begin(kZtChunkGameBase + 33);
  w.u32(static_cast<uint32_t>(frames)).u32(static_cast<uint32_t>(vertices));
  for (int32_t k = 0; k < frames; ++k) {
    pose(s, k);
    for (int32_t i = 0; i < vertices; ++i) {
      V3 p = i < static_cast<int32_t>(s.v.size()) ? s.v[static_cast<size_t>(i)] : V3{0, 0, 0};
      w.real(p.x).real(p.y).real(p.z);
    }
  }
  w.end(mark);
  for (int32_t id : {sound1, sound2})
    sample_chunk(w, 300 + static_cast<uint32_t>(id), sound_data_sample(id));
}

}  // namespace

bool geometry_walkers_section(int32_t section, ChunkWriter& w) {
  if (section == kSpiderSection) {
    model_set(w, spider_pose, kSpiderFrames, kSpiderVertices, 0.35f, 0.3f, 0.3f, "REDSTRIP", 42, 52);
    return true;
  }
  if (section == kLizardSection) {
    model_set(w, lizard_pose, kLizardFrames, kLizardVertices, 0.3f, 0.5f, 0.25f, nullptr, 32, 41);
    return true;
  }
  return false;
}
