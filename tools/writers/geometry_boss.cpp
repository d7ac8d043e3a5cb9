// GEOMETRY.ZTB's model sets of the boss and its turrets: one section per
// variant, in the loader's order. A section holds the body; variant 2's
// adds its vertex animation (21 poses of its 68 vertices); variants 1, 2
// and 3 add the turret's base, left gun and right gun, each modelled about
// its own pivot (the mount places them with its yaw and pitch frames).
// Variant 3's tracks wear the four "TRAKS" frames, which roll along them as
// the boss drives. Waterfalls and lightning have no section: their models
// are built in code.
#include <cmath>
#include <optional>

#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"

namespace {

constexpr int32_t kBossSectionFirst = 52;  // variant 0; variants 1..5 follow
constexpr int32_t kBossVariants = 6;
constexpr int32_t kCrawlerRings = 17;      // variant 2: 17 rings of 4 vertices
constexpr int32_t kCrawlerVertices = kCrawlerRings * 4;
constexpr int32_t kCrawlerPoses = 21;

// Debris groups by tag: 100 the top, 200 the sides, 300 underneath.
constexpr int32_t kHull[6] = {200, 200, 100, 300, 200, 200};

// A flying body: a wide disc with a raised cabin and a keel.
void flyer_body(ChunkWriter& w, float r, float g, float b, float span) {
  geometry_begin_model(r, g, b);
  geometry_box(-span, 0.0f, -span, span, 0.08f, span, kHull);
  geometry_box(-0.2f, 0.08f, -0.2f, 0.2f, 0.22f, 0.15f, kHull);
  geometry_box(-0.06f, -0.1f, -0.3f, 0.06f, 0.0f, 0.3f, kHull);
  geometry_end_model(w);
}

// A ground body: a hull on two tracks. Tracks in a texture take it with u
// along their length (z) and v up their height.
void tank_body(ChunkWriter& w, float r, float g, float b, float width, float height, const char* track_texture) {
  std::optional<GeometryNamedTexture> named;
  if (track_texture) named.emplace(track_texture);
  const bool mapped = named && named->ok();
  geometry_begin_model(r, g, b);
  geometry_box(-width, 0.06f, -0.45f, width, height, 0.45f, kHull);
  const int32_t tracks[6] = {300, 300, 300, 300, 300, 300};
  if (mapped) {
    ZtMaterialBegin();
    ZtBuildTexture(track_texture);
    geometry_box_mapped(-width - 0.08f, 0.0f, -0.5f, -width, 0.12f, 0.5f, tracks, 2, 1);
    geometry_box_mapped(width, 0.0f, -0.5f, width + 0.08f, 0.12f, 0.5f, tracks, 2, 1);
    ZtMaterialEnd();
  } else {
    geometry_box(-width - 0.08f, 0.0f, -0.5f, -width, 0.12f, 0.5f, tracks);
    geometry_box(width, 0.0f, -0.5f, width + 0.08f, 0.12f, 0.5f, tracks);
  }
  geometry_end_model(w, mapped);
}

// Ring k of the crawler in pose f: four corners of a square section whose
// height bobs in a wave that runs along the body as f advances.
void crawler_vertex(int32_t index, int32_t pose, float out[3]) {
  const int32_t ring = index / 4, corner = index % 4;
  const float z = -0.48f + 0.06f * static_cast<float>(ring);
  const float phase = static_cast<float>(ring) * 0.7f - static_cast<float>(pose) * (6.2831853f / kCrawlerPoses);
  const float lift = 0.03f * (1.0f + std::sin(phase));
  const float half = 0.18f + 0.04f * std::cos(static_cast<float>(ring) * 0.4f);
  out[0] = corner == 0 || corner == 3 ? -half : half;
  out[1] = (corner < 2 ? 0.04f : 0.26f) + lift;
  out[2] = z;
}

void crawler_body(ChunkWriter& w) {
  geometry_begin_model(0.55f, 0.45f, 0.3f);
  for (int32_t i = 0; i < kCrawlerVertices; ++i) {
    float p[3];
    crawler_vertex(i, 0, p);
    ZtBuildVertex(p[0], p[1], p[2]);
  }
  // Corners 0 bottom-left, 1 bottom-right, 2 top-right, 3 top-left; the
  // four sides between neighbouring rings, wound outwards.
  const int32_t side_tags[4] = {300, 200, 100, 200};  // bottom, right, top, left
  for (int32_t k = 0; k + 1 < kCrawlerRings; ++k)
    for (int32_t s = 0; s < 4; ++s) {
      const int32_t a = 4 * k + s + 1, b = 4 * k + (s + 1) % 4 + 1;
      ZtBuildQuadExt(a, b, b + 4, a + 4, side_tags[s]);
    }
  ZtBuildQuadExt(4, 3, 2, 1, 200);
  const int32_t l = 4 * (kCrawlerRings - 1);
  ZtBuildQuadExt(l + 1, l + 2, l + 3, l + 4, 200);
  geometry_end_model(w);
  const size_t mark = w.begin(kZtChunkGameBase + 33);
  w.u32(kCrawlerPoses).u32(kCrawlerVertices);
  for (int32_t f = 0; f < kCrawlerPoses; ++f)
    for (int32_t i = 0; i < kCrawlerVertices; ++i) {
      float p[3];
      crawler_vertex(i, f, p);
      w.real(p[0]).real(p[1]).real(p[2]);
    }
  w.end(mark);
}

// The turret's three parts about their pivots: the base turns about the
// yaw pivot (its origin), the guns tilt about the pitch pivot; the left gun
// lies on -x, the right on +x, the barrels along +z.
void turret_parts(ChunkWriter& w, float size, float r, float g, float b) {
  const int32_t plain[6] = {100, 100, 100, 100, 100, 100};
  geometry_begin_model(r, g, b);
  geometry_box(-1.2f * size, 0.0f, -1.2f * size, 1.2f * size, 0.5f * size, 1.2f * size, plain);
  geometry_end_model(w);
  for (float side : {-1.0f, 1.0f}) {
    geometry_begin_model(r * 0.6f, g * 0.6f, b * 0.6f);
    const float x0 = side < 0 ? -0.9f * size : 0.5f * size, x1 = side < 0 ? -0.5f * size : 0.9f * size;
    geometry_box(x0, -0.2f * size, -0.3f * size, x1, 0.2f * size, 3.0f * size, plain);
    geometry_end_model(w);
  }
}

}  // namespace

bool geometry_boss_section(int32_t section, ChunkWriter& w) {
  const int32_t v = section - kBossSectionFirst;
  if (v < 0 || v >= kBossVariants) return false;
  switch (v) {
    case 0: flyer_body(w, 0.7f, 0.2f, 0.2f, 0.45f); break;
    case 1:
      tank_body(w, 0.45f, 0.5f, 0.35f, 0.35f, 0.13f, nullptr);
      turret_parts(w, 0.08f, 0.5f, 0.55f, 0.4f);
      break;
    case 2:
      crawler_body(w);
      turret_parts(w, 0.1f, 0.6f, 0.5f, 0.3f);
      break;
    case 3:
      tank_body(w, 0.35f, 0.35f, 0.4f, 0.38f, 0.24f, "TRAKS");
      turret_parts(w, 0.09f, 0.4f, 0.4f, 0.5f);
      break;
    case 4: flyer_body(w, 0.3f, 0.6f, 0.3f, 0.5f); break;
    default: flyer_body(w, 0.6f, 0.3f, 0.7f, 0.55f); break;
  }
  return true;
}
