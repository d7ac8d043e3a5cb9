// GEOMETRY.ZTB's model sets of scorpions, yetis, mammoths, triceratops and
// vehicles. The monsters are built of boxes; their vertex animations move
// the boxes (legs swing, heads dip, a yeti curls into a ball), and vertices
// past the model's own are padding the animation block still carries.
#include <cmath>
#include <vector>

#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"
#include "tools/writers/sound_writer.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"

namespace {

constexpr int32_t kSectionVehicle = 47;
constexpr int32_t kSectionMammoth = 48;
constexpr int32_t kSectionYeti = 49;
constexpr int32_t kSectionScorpion = 50;
constexpr int32_t kSectionTriceratops = 51;
constexpr float kPi = 3.14159265f;

// One box of a monster: its corners, the tag of its faces and how the
// animation moves it (a leg's swing phase, 0 none; a head that dips).
struct Part {
  float x0, y0, z0, x1, y1, z1;
  int32_t tag;
  float swing;
  bool head;
};

// What frame k does to a monster: walking frames swing the legs, striking
// or stamping frames dip the head, curling frames pull every vertex toward a
// ball round `ball` (fully at the curl's last frames).
struct Motion {
  int32_t walk_frames;    // frames 0..walk_frames-1 are the walk cycle
  int32_t strike_first;   // first frame of the strike or stamp, -1 none
  int32_t curl_first;     // first frame of the curl, -1 none
  float ball[3];
};

void corner(const Part& p, int32_t i, float out[3]) {
  out[0] = i & 1 ? p.x1 : p.x0;
  out[1] = i & 2 ? p.y1 : p.y0;
  out[2] = i & 4 ? p.z1 : p.z0;
}

void animated(const Part& p, int32_t i, int32_t k, const Motion& m, float out[3]) {
  corner(p, i, out);
  if (k < m.walk_frames && p.swing != 0.0f) {
    float a = std::sin(2.0f * kPi * static_cast<float>(k) / static_cast<float>(m.walk_frames));
    if (!(i & 2)) out[2] += 0.03f * p.swing * a;  // the foot end swings
  }
  if (m.strike_first >= 0 && k >= m.strike_first && p.head) out[1] -= 0.02f * static_cast<float>((k - m.strike_first) % 4);
  if (m.curl_first >= 0 && k >= m.curl_first) {
    float t = std::fmin(1.0f, static_cast<float>(k - m.curl_first) / 4.0f);
    float d[3] = {out[0] - m.ball[0], out[1] - m.ball[1], out[2] - m.ball[2]};
    float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float s = l > 0.0f ? 0.06f / l : 0.0f;
    for (int32_t c = 0; c < 3; ++c) out[c] += ((m.ball[c] + d[c] * s) - out[c]) * t;
  }
}

void monster_set(ChunkWriter& w, const std::vector<Part>& parts, float r, float g, float b, int32_t frames,
                 int32_t vertices, const Motion& motion) {
  geometry_begin_model(r, g, b);
  for (const Part& p : parts) {
    const int32_t tags[6] = {p.tag, p.tag, p.tag, p.tag, p.tag, p.tag};
    geometry_box(p.x0, p.y0, p.z0, p.x1, p.y1, p.z1, tags);
  }
  geometry_end_model(w);
  size_t mark = w.begin(kZtChunkGameBase + 33);
  w.u32(static_cast<uint32_t>(frames)).u32(static_cast<uint32_t>(vertices));
  for (int32_t k = 0; k < frames; ++k)
    for (int32_t v = 0; v < vertices; ++v) {
      float out[3] = {0.0f, 0.0f, 0.0f};
      size_t part = static_cast<size_t>(v / 8);
      if (part < parts.size()) animated(parts[part], v % 8, k, motion, out);
      w.real(out[0]).real(out[1]).real(out[2]);
    }
  w.end(mark);
}

// Four legs at (+-x, +-z), swinging in opposite pairs.
void legs(std::vector<Part>& parts, float x, float z, float w, float h) {
  for (int32_t i = 0; i < 4; ++i) {
    float sx = i & 1 ? x : -x, sz = i & 2 ? z : -z;
    parts.push_back({sx - w, 0.0f, sz - w, sx + w, h, sz + w, 200, (i == 0 || i == 3) ? 1.0f : -1.0f, false});
  }
}

void scorpion_set(ChunkWriter& w) {
  // Low body, claws ahead (maximum z), the tail curled up behind (minimum z).
  std::vector<Part> parts = {{-0.07f, 0.02f, -0.09f, 0.07f, 0.06f, 0.09f, 100, 0.0f, false}};
  legs(parts, 0.09f, 0.06f, 0.012f, 0.03f);
  parts.push_back({-0.09f, 0.02f, 0.09f, -0.04f, 0.05f, 0.17f, 300, 0.0f, true});  // claws
  parts.push_back({0.04f, 0.02f, 0.09f, 0.09f, 0.05f, 0.17f, 300, 0.0f, true});
  parts.push_back({-0.015f, 0.04f, -0.17f, 0.015f, 0.07f, -0.09f, 300, 0.0f, false});  // tail
  parts.push_back({-0.015f, 0.07f, -0.17f, 0.015f, 0.13f, -0.14f, 300, 0.0f, false});  // sting
  monster_set(w, parts, 0.55f, 0.35f, 0.1f, 26, 103, {10, 10, -1, {0, 0, 0}});
}

void yeti_set(ChunkWriter& w) {
  std::vector<Part> parts = {
      {-0.05f, 0.06f, -0.04f, 0.05f, 0.16f, 0.04f, 100, 0.0f, false},  // body
      {-0.035f, 0.16f, -0.03f, 0.035f, 0.21f, 0.035f, 100, 0.0f, true},  // head
      {-0.045f, 0.0f, -0.02f, -0.01f, 0.06f, 0.02f, 200, 1.0f, false},  // legs
      {0.01f, 0.0f, -0.02f, 0.045f, 0.06f, 0.02f, 200, -1.0f, false},
      {-0.08f, 0.07f, -0.015f, -0.05f, 0.15f, 0.015f, 300, -1.0f, false},  // arms
      {0.05f, 0.07f, -0.015f, 0.08f, 0.15f, 0.015f, 300, 1.0f, false},
  };
  // Walking frames 24..36 swing the legs; frame 41 is a ball about (0, 0.05, 0.02).
  Motion m{0, 7, 37, {0.0f, 0.05f, 0.02f}};
  geometry_begin_model(0.9f, 0.9f, 0.95f);
  for (const Part& p : parts) {
    const int32_t tags[6] = {p.tag, p.tag, p.tag, p.tag, p.tag, p.tag};
    geometry_box(p.x0, p.y0, p.z0, p.x1, p.y1, p.z1, tags);
  }
  geometry_end_model(w);
  size_t mark = w.begin(kZtChunkGameBase + 33);
  w.u32(42).u32(93);
  for (int32_t k = 0; k < 42; ++k)
    for (int32_t v = 0; v < 93; ++v) {
      float out[3] = {0.0f, 0.0f, 0.0f};
      size_t part = static_cast<size_t>(v / 8);
      if (part < parts.size()) {
        Motion frame = m;
        // The walk cycle lies on frames 24..36.
        int32_t walk = k >= 24 && k < 37 ? k - 24 : -1;
        frame.walk_frames = walk >= 0 ? 13 : 0;
        animated(parts[part], v % 8, walk >= 0 ? walk : k, frame, out);
        if (walk < 0 && k >= 37) animated(parts[part], v % 8, k, m, out);
      }
      w.real(out[0]).real(out[1]).real(out[2]);
    }
  w.end(mark);
  // The missile: a snowball.
  geometry_begin_model(0.95f, 0.95f, 1.0f);
  const int32_t tags[6] = {100, 100, 100, 100, 100, 100};
  geometry_box(-0.015f, -0.015f, -0.015f, 0.015f, 0.015f, 0.015f, tags);
  geometry_end_model(w);
}

void mammoth_set(ChunkWriter& w) {
  std::vector<Part> parts = {
      {-0.1f, 0.1f, -0.16f, 0.1f, 0.26f, 0.14f, 100, 0.0f, false},      // body
      {-0.06f, 0.14f, 0.14f, 0.06f, 0.25f, 0.22f, 100, 0.0f, true},     // head
      {-0.015f, 0.02f, 0.2f, 0.015f, 0.14f, 0.24f, 300, 0.0f, true},    // trunk
      {-0.07f, 0.1f, 0.19f, -0.055f, 0.13f, 0.28f, 300, 0.0f, true},    // tusks
      {0.055f, 0.1f, 0.19f, 0.07f, 0.13f, 0.28f, 300, 0.0f, true},
  };
  legs(parts, 0.07f, 0.1f, 0.03f, 0.1f);
  monster_set(w, parts, 0.45f, 0.3f, 0.2f, 11, 199, {8, 8, -1, {0, 0, 0}});
}

void triceratops_set(ChunkWriter& w) {
  std::vector<Part> parts = {
      {-0.08f, 0.07f, -0.15f, 0.08f, 0.18f, 0.12f, 100, 0.0f, false},   // body
      {-0.07f, 0.08f, 0.12f, 0.07f, 0.2f, 0.15f, 100, 0.0f, true},      // frill
      {-0.04f, 0.07f, 0.15f, 0.04f, 0.13f, 0.24f, 100, 0.0f, true},     // head
      {-0.035f, 0.12f, 0.2f, -0.025f, 0.14f, 0.3f, 300, 0.0f, true},    // horns
      {0.025f, 0.12f, 0.2f, 0.035f, 0.14f, 0.3f, 300, 0.0f, true},
      {-0.005f, 0.09f, 0.24f, 0.005f, 0.11f, 0.28f, 300, 0.0f, true},
      {-0.03f, 0.09f, -0.27f, 0.03f, 0.13f, -0.15f, 300, 0.0f, false},  // tail
  };
  legs(parts, 0.06f, 0.09f, 0.025f, 0.07f);
  monster_set(w, parts, 0.3f, 0.5f, 0.3f, 20, 106, {10, 10, -1, {0, 0, 0}});
}

void vehicle_set(ChunkWriter& w) {
  geometry_begin_model(0.6f, 0.45f, 0.25f);
  const int32_t body[6] = {100, 100, 100, 100, 100, 100};
  geometry_box(-0.09f, 0.03f, -0.15f, 0.09f, 0.1f, 0.15f, body);  // cart
  const int32_t wheels[6] = {200, 200, 200, 200, 200, 200};
  geometry_box(-0.11f, 0.0f, -0.12f, -0.09f, 0.06f, -0.06f, wheels);
  geometry_box(0.09f, 0.0f, -0.12f, 0.11f, 0.06f, -0.06f, wheels);
  geometry_box(-0.11f, 0.0f, 0.06f, -0.09f, 0.06f, 0.12f, wheels);
  geometry_box(0.09f, 0.0f, 0.06f, 0.11f, 0.06f, 0.12f, wheels);
  geometry_end_model(w);
}

// The set's sounds after its models, in the loader's order.
void sounds(ChunkWriter& w, std::initializer_list<int32_t> ids) {
  for (int32_t id : ids) sample_chunk(w, 300 + static_cast<uint32_t>(id), sound_data_sample(id));
}

}  // namespace

bool geometry_beasts_section(int32_t section, ChunkWriter& w) {
  switch (section) {
    case kSectionVehicle: vehicle_set(w); return true;
    case kSectionMammoth: mammoth_set(w), sounds(w, {32, 41}); return true;
    case kSectionYeti: yeti_set(w), sounds(w, {41, 42}); return true;
    case kSectionScorpion: scorpion_set(w), sounds(w, {42}); return true;
    case kSectionTriceratops: triceratops_set(w), sounds(w, {32, 41}); return true;
    default: return false;
  }
}
