// GEOMETRY.ZTB's model sets of projectiles and explosions: small boxes for
// the shots, the plasma shot and the spinner with their vertex frames, the
// explosion frames (growing orange, dusty and white bursts), the five rocks
// and the people's two shots.
#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"
#include "zt/core/binary.h"

namespace {

// The projectile loader's seven sets follow the workers' 6 and the
// structures' 13 sections.
constexpr int32_t kSectionFirst = 19;
constexpr int32_t kSetCount = 7;

const int32_t kPlain[6] = {0, 0, 0, 0, 0, 0};

struct Colour {
  float r, g, b;
};

// A box of half size h (longer along z by `stretch`) centred on the origin.
void shot(ChunkWriter& w, Colour c, float h, float stretch = 1.0f) {
  geometry_begin_model(c.r, c.g, c.b);
  geometry_box(-h, -h, -h * stretch, h, h, h * stretch, kPlain);
  geometry_end_model(w);
}

// The vertex frames of a box model of half size h: frame k stretches it
// along z by 1 + k/2; `vertices` of the box's eight corners per frame.
void box_frames(ChunkWriter& w, float h, int32_t vertices) {
  size_t mark = w.begin(kZtChunkGameBase + 33);
  w.u32(4).u32(static_cast<uint32_t>(vertices));
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t i = 0; i < vertices; ++i) {
      const float s = 1.0f + 0.5f * static_cast<float>(k);
      w.real(i & 1 ? h : -h).real(i & 2 ? h : -h).real((i & 4 ? h : -h) * s);
    }
  w.end(mark);
}

void set_shots_0_to_4(ChunkWriter& w) {
  shot(w, {1.0f, 0.5f, 0.1f}, 0.02f);        // 0: burning debris
  shot(w, {0.9f, 0.9f, 0.2f}, 0.012f, 2.0f);  // 1: workers
  shot(w, {0.9f, 0.3f, 0.9f}, 0.012f, 2.0f);  // 2: soldiers
  shot(w, {0.5f, 0.9f, 0.9f}, 0.012f, 2.0f);  // 3
  shot(w, {1.0f, 0.2f, 0.2f}, 0.02f, 2.0f);   // 4: ships and the boss
}

void set_player_shots(ChunkWriter& w) {
  for (int32_t k = 0; k < 4; ++k) shot(w, {0.3f + 0.2f * k, 0.3f, 1.0f}, 0.015f);  // 13's four
  shot(w, {0.9f, 0.9f, 0.9f}, 0.012f, 3.0f);  // 14: homing missile
  shot(w, {0.8f, 0.8f, 0.3f}, 0.01f, 3.0f);   // 15: seeker
  shot(w, {0.3f, 1.0f, 0.3f}, 0.01f, 2.0f);   // 16: sonic shot
  box_frames(w, 0.01f, 4);
  shot(w, {0.3f, 0.9f, 0.5f}, 0.015f);        // 17
  shot(w, {1.0f, 0.6f, 0.2f}, 0.02f);         // 18
  shot(w, {0.7f, 0.7f, 0.7f}, 0.03f, 0.3f);   // 19: the returning weapon, flat
  shot(w, {0.4f, 0.4f, 0.4f}, 0.025f, 1.0f);  // 20: mine
  shot(w, {1.0f, 1.0f, 1.0f}, 0.05f);         // 22
}

void set_explosions(ChunkWriter& w) {
  // Type 0: an orange burst growing over eight frames; type 1: grey dust;
  // type 2: a white flash.
  for (int32_t f = 0; f < 8; ++f) shot(w, {1.0f, 0.7f - 0.06f * f, 0.1f}, 0.02f + 0.01f * f);
  for (int32_t f = 0; f < 4; ++f) shot(w, {0.6f, 0.55f, 0.5f}, 0.02f + 0.015f * f);
  for (int32_t f = 0; f < 4; ++f) shot(w, {1.0f, 1.0f, 0.9f}, 0.1f + 0.15f * f);
  // The rocks, kinds 50..54.
  for (int32_t r = 0; r < 5; ++r) shot(w, {0.45f + 0.05f * r, 0.35f, 0.25f}, 0.015f + 0.004f * r);
  shot(w, {0.9f, 0.9f, 0.1f}, 0.008f, 2.0f);  // 33: people
  shot(w, {1.0f, 0.4f, 0.1f}, 0.01f, 2.0f);   // 32: people with a turret
}

}  // namespace

bool geometry_weapons_section(int32_t section, ChunkWriter& w) {
  if (section < kSectionFirst || section >= kSectionFirst + kSetCount) return false;
  switch (section - kSectionFirst) {
    case 0:
      set_shots_0_to_4(w);
      break;
    case 1:
      shot(w, {0.2f, 0.8f, 1.0f}, 0.012f, 2.0f);  // 10: plasma shot in flight
      box_frames(w, 0.012f, 8);
      break;
    case 2:
      shot(w, {1.0f, 0.9f, 0.3f}, 0.015f);  // 11: plasma shot on the ground
      break;
    case 3:
      shot(w, {0.9f, 0.2f, 0.2f}, 0.015f, 1.5f);  // 12
      break;
    case 4:
      set_player_shots(w);
      break;
    case 5:
      shot(w, {1.0f, 0.3f, 0.3f}, 0.012f, 2.0f);  // 30: turrets
      shot(w, {1.0f, 0.5f, 0.2f}, 0.015f, 2.0f);  // 31: base guns
      break;
    default:
      set_explosions(w);
      break;
  }
  return true;
}
