// GEOMETRY.ZTB's model sets of factory ships, flying creatures, workers and
// soldiers. A creature is a body box (tags 100, its top 200) with a pair of
// wing ribbons (tag 200) and a tail fin (tag 0 for the workers' far models)
// and exactly the kind's vertex count; its animation beats the wings. Each
// set's section holds the model, the animation and the kind's two samples.
#include <cmath>

#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"
#include "tools/writers/sound_writer.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"

namespace {

constexpr int32_t kSectionWorkers = 0;    // six sets
constexpr int32_t kSectionSoldiers = 38;  // seven sets
constexpr int32_t kSectionShip = 46;

struct CreatureSet {
  int32_t frames, vertices;
  int32_t sounds[2];  // -1: none
  float r, g, b;
  float span;  // half wing span
};

constexpr CreatureSet kWorkerSets[6] = {
    {17, 61, {21, 11}, 0.6f, 0.45f, 0.3f, 0.09f},  {4, 151, {129, 53}, 0.9f, 0.8f, 0.1f, 0.05f},
    {10, 78, {21, 11}, 0.3f, 0.25f, 0.3f, 0.08f},  {4, 58, {129, 53}, 0.5f, 0.5f, 0.45f, 0.05f},
    {12, 101, {21, 11}, 0.5f, 0.35f, 0.2f, 0.1f},  {19, 80, {21, 11}, 0.2f, 0.55f, 0.2f, 0.12f},
};
constexpr CreatureSet kSoldierSets[6] = {
    {16, 51, {39, 4}, 0.7f, 0.3f, 0.2f, 0.08f},   {4, 151, {129, 54}, 0.95f, 0.6f, 0.1f, 0.05f},
    {10, 78, {39, 4}, 0.35f, 0.2f, 0.35f, 0.08f}, {4, 42, {129, 54}, 0.6f, 0.4f, 0.4f, 0.045f},
    {12, 101, {39, 4}, 0.55f, 0.3f, 0.15f, 0.1f}, {19, 80, {39, 4}, 0.6f, 0.15f, 0.1f, 0.12f},
};

constexpr float kBody[6] = {-0.02f, 0.0f, -0.05f, 0.02f, 0.03f, 0.05f};

// Vertex n (0-based) of a creature of v vertices in frame f of frames:
// the body box's 8 corners, then wing pairs along x (left and right wing in
// turn), the fin's 3, and spare vertices at the body's centre.
void creature_vertex(const CreatureSet& s, int32_t n, int32_t f, float out[3]) {
  if (n < 8) {
    out[0] = n & 1 ? kBody[3] : kBody[0];
    out[1] = n & 2 ? kBody[4] : kBody[1];
    out[2] = n & 4 ? kBody[5] : kBody[2];
    return;
  }
  int32_t wing_vertices = (s.vertices - 11) / 4 * 4;
  int32_t k = n - 8;
  if (k < wing_vertices) {
    int32_t columns = wing_vertices / 4;  // pairs per wing
    int32_t side = (k / 2) % 2;           // 0 left, 1 right
    int32_t column = k / 4;
    float t = static_cast<float>(column + 1) / static_cast<float>(columns);
    float beat = s.frames > 0 ? std::sin(6.2831853f * static_cast<float>(f) / static_cast<float>(s.frames)) : 0.0f;
    out[0] = (side ? 1.0f : -1.0f) * (kBody[3] + t * s.span);
    out[1] = 0.025f + beat * 0.6f * t * s.span;
    out[2] = (k & 1 ? 0.03f : -0.02f) * (1.0f - 0.5f * t);
    return;
  }
  k -= wing_vertices;
  if (k < 3) {
    static const float kFin[3][3] = {{0.0f, 0.03f, -0.05f}, {0.0f, 0.06f, -0.07f}, {0.0f, 0.03f, -0.02f}};
    for (int32_t i = 0; i < 3; ++i) out[i] = kFin[k][i];
    return;
  }
  out[0] = 0.0f;
  out[1] = 0.015f;
  out[2] = 0.0f;
}

void creature_model(ChunkWriter& w, const CreatureSet& s, int32_t fin_tag) {
  geometry_begin_model(s.r, s.g, s.b);
  float p[3];
  for (int32_t n = 0; n < s.vertices; ++n) {
    creature_vertex(s, n, 0, p);
    ZtBuildVertex(p[0], p[1], p[2]);
  }
  // The body: vertex n + 1 of corner bits (x, y, z).
  const int32_t faces[6][4] = {{2, 4, 8, 6}, {1, 5, 7, 3}, {3, 7, 8, 4}, {1, 2, 6, 5}, {5, 6, 8, 7}, {1, 3, 4, 2}};
  const int32_t face_tags[6] = {100, 100, 200, 100, 100, 100};
  for (int32_t f = 0; f < 6; ++f)
    ZtBuildQuadExt(faces[f][0], faces[f][1], faces[f][2], faces[f][3], face_tags[f]);
  int32_t columns = (s.vertices - 11) / 4;
  for (int32_t side = 0; side < 2; ++side) {
    // Root pair: the body's top edge on that side.
    int32_t ra = side ? 4 : 3, rb = side ? 8 : 7;
    for (int32_t c = 0; c < columns; ++c) {
      int32_t a = 9 + c * 4 + side * 2, b = a + 1;
      ZtBuildQuadExt(ra, rb, b, a, 200);
      ZtBuildQuadExt(a, b, rb, ra, 200);
      ra = a;
      rb = b;
    }
  }
  int32_t fin = 9 + columns * 4;
  ZtBuildTriangleExt(fin, fin + 1, fin + 2, fin_tag);
  ZtBuildTriangleExt(fin + 2, fin + 1, fin, fin_tag);
  geometry_end_model(w);
}

void creature_set(ChunkWriter& w, const CreatureSet& s, int32_t fin_tag) {
  creature_model(w, s, fin_tag);
  size_t mark = w.begin(kZtChunkGameBase + 33);
  w.u32(static_cast<uint32_t>(s.frames)).u32(static_cast<uint32_t>(s.vertices));
  float p[3];
  for (int32_t f = 0; f < s.frames; ++f)
    for (int32_t n = 0; n < s.vertices; ++n) {
      creature_vertex(s, n, f, p);
      w.real(p[0]).real(p[1]).real(p[2]);
    }
  w.end(mark);
  for (int32_t id : s.sounds)
    if (id >= 0) sample_chunk(w, 300 + static_cast<uint32_t>(id), sound_data_sample(id));
}

// The fighter: a flat grey dart without animation.
void fighter_set(ChunkWriter& w) {
  geometry_begin_model(0.55f, 0.55f, 0.6f);
  const int32_t body[6] = {100, 100, 200, 100, 100, 100};
  geometry_box(-0.02f, 0.0f, -0.08f, 0.02f, 0.025f, 0.06f, body);
  const int32_t wings[6] = {200, 200, 200, 200, 200, 200};
  geometry_box(-0.1f, 0.008f, -0.05f, 0.1f, 0.014f, 0.0f, wings);
  geometry_end_model(w);
}

// The factory ship: a wide hull (100), its deck (200) and the launch tower
// with its guns (300).
void ship_set(ChunkWriter& w) {
  geometry_begin_model(0.45f, 0.45f, 0.5f);
  const int32_t hull[6] = {100, 100, 200, 100, 100, 100};
  geometry_box(-0.45f, -0.15f, -0.5f, 0.45f, 0.1f, 0.5f, hull);
  const int32_t deck[6] = {200, 200, 200, 200, 200, 200};
  geometry_box(-0.3f, 0.1f, -0.35f, 0.3f, 0.18f, 0.35f, deck);
  const int32_t tower[6] = {300, 300, 300, 300, 300, 300};
  geometry_box(-0.08f, 0.18f, -0.1f, 0.08f, 0.4f, 0.1f, tower);
  geometry_box(-0.03f, -0.1f, -0.6f, 0.03f, -0.02f, -0.3f, tower);
  geometry_end_model(w);
}

}  // namespace

bool geometry_flyers_section(int32_t section, ChunkWriter& w) {
  if (section >= kSectionWorkers && section < kSectionWorkers + 6) {
    int32_t k = section - kSectionWorkers;
    // The workers' pter and bat take their far model's texture from tag 0.
    creature_set(w, kWorkerSets[k], k == 0 || k == 2 ? 0 : 200);
    return true;
  }
  if (section >= kSectionSoldiers && section < kSectionSoldiers + 6) {
    creature_set(w, kSoldierSets[section - kSectionSoldiers], 200);
    return true;
  }
  if (section == kSectionSoldiers + 6) {
    fighter_set(w);
    return true;
  }
  if (section == kSectionShip) {
    ship_set(w);
    return true;
  }
  return false;
}
