// Aimed launch, the random drop and the pieces of a destroyed object.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_file.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/creatures/worker.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"

namespace {

// One call of a projectile's set-mode handler as start_piece saw it. The tests read the launched
// pieces from this list in launch order.
struct Started {
  Projectile* p;
  int32_t mode, argument;
};
// Global because the handler is a plain function pointer and cannot carry a reference to the test.
std::vector<Started> started;

// Takes the place of the projectiles' own set-mode handler: it logs the call and does no more than
// set state 4. The state matters, since it marks the slot as taken before the next piece looks for
// one.
void start_piece(GameObject* o, int32_t mode, int32_t argument) {
  Projectile* p = static_cast<Projectile*>(o);
  started.push_back({p, mode, argument});
  p->state = 4;
}

class LaunchTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    started.clear();
    for (Projectile& p : projectile_pool) p.handlers.set_mode = start_piece;
    level_params.gen_collects = 0x1CF31FFF;
  }
};

// The drop choice by a plain reference: the (r mod k)-th set bit.
uint32_t reference_drop(uint32_t m, uint32_t r) {
  // Bits 0 to 30 are collected from the lowest up, then indexed by the draw. For m = 0x5 the list
  // is {0x1, 0x4}, and r = 3 gives 3 mod 2 = 1, so 0x4.
  std::vector<uint32_t> bits;
  for (int32_t b = 0; b < 31; ++b)
    if (m & (1u << b)) bits.push_back(1u << b);
  return bits.empty() ? 0 : bits[(r & 31) % bits.size()];
}

TEST_F(LaunchTest, DropKindRandomWalksTheAllowedBits) {
  level_params.gen_collects = 0x5;
  // r = 3 -> 0x4; r = 0 -> 0x1, driven through the generator's own draws.
  for (uint32_t seed = 1; seed < 40; ++seed) {
    // The first seeding lets the test see the draw; the second rewinds the generator so that
    // drop_kind_random gets the same number. The mask 0x7 is cut by gen_collects to 0x5.
    random_seed(seed);
    const uint32_t r = static_cast<uint32_t>(random_next()) & 31;
    random_seed(seed);
    EXPECT_EQ(drop_kind_random(0x7), reference_drop(0x5, r)) << seed;
    if (r == 3) EXPECT_EQ(reference_drop(0x5, r), 0x4u);
    if (r == 0) EXPECT_EQ(reference_drop(0x5, r), 0x1u);
  }
  EXPECT_EQ(drop_kind_random(0x2), 0u);  // nothing allowed: no draw either
}

TEST_F(LaunchTest, WorkerPiecesAndTheDropCarrier) {
  Worker* w = &worker_pool[0];
  place(w, 20, 0, 20, 1);
  // Only the addresses are compared, so the entries can stay null. The array is static because the
  // worker in the global pool still points to it after the test.
  static void* debris[4 * kDebrisGroup] = {};
  w->debris = debris;
  random_seed(7);
  obj_explode(w, 4);
  ASSERT_EQ(started.size(), 4u);
  EXPECT_EQ(started[0].p->kind, kProjectileKindCarrier);
  EXPECT_EQ(started[0].mode, 1);
  EXPECT_EQ(started[0].p->life, 65535.0f);
  EXPECT_EQ(started[0].p->hit_mask, 0u);
  // This is the mask from SetUp without its lowest nine bits, so the worker's drop is one of the
  // higher kinds.
  EXPECT_NE(started[0].p->carried_kind & 0x1CF31E00u, 0u);
  EXPECT_EQ(started[0].p->carried_index, -1);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(started[i].p->kind, kProjectileKindPiece) << i;
    EXPECT_EQ(started[i].p->hit_mask, 0x4062u);
    EXPECT_EQ(started[i].mode, 0);
    EXPECT_EQ(started[i].argument, 2);
    EXPECT_EQ(started[i].p->owner, w);
    const int32_t p = static_cast<int32_t>(started[i].p - projectile_pool);
    EXPECT_GE(p, 40);
    EXPECT_LT(p, 60);
  }
  // The first plain piece uses the first group of polygon lists, while the two after it share the
  // second group.
  EXPECT_EQ(started[1].p->polygon_list, &debris[0]);
  EXPECT_EQ(started[2].p->polygon_list, &debris[kDebrisGroup]);
  EXPECT_EQ(started[3].p->polygon_list, &debris[kDebrisGroup]);
}

TEST_F(LaunchTest, AllOutWaveSkipsThePickup) {
  Worker* w = &worker_pool[0];
  place(w, 20, 0, 20, 1);
  mission.mission_phase = 2;
  obj_explode(w, 4);
  // Four pieces are asked for and three start: the carrier is left out and no plain piece replaces
  // it.
  ASSERT_EQ(started.size(), 3u);
  for (const Started& s : started) EXPECT_NE(s.p->kind, kProjectileKindCarrier);
}

TEST_F(LaunchTest, FullExplosionRangeStartsNothing) {
  // Fills the whole slot range with busy projectiles whose kind is not that of a running
  // explosion, so none of them may be taken over.
  for (int32_t k = kExplosionFirst; k < kExplosionEnd; ++k) {
    projectile_pool[k].state = 4;
    projectile_pool[k].kind = 13;
  }
  Worker* w = &worker_pool[0];
  place(w, 20, 0, 20, 1);
  obj_explode(w, 4);
  EXPECT_TRUE(started.empty());
  projectile_pool[45].kind = 52;  // a running explosion: piece 0 takes it over
  level_params.gen_collects = 0;  // no drop: piece 0 is a skipped carrier
  obj_explode(w, 4);
  // The skipped carrier left slot 45 free: piece 1 takes it, the rest find none.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].p, &projectile_pool[45]);
}

TEST_F(LaunchTest, PlainPiecesRiseFromTheGround) {
  Structure* s = box_structure(0, kTypeVolcano, 30, 30, 1, 1);
  obj_explode(s, 3);
  ASSERT_EQ(started.size(), 3u);
  for (const Started& k : started) {
    EXPECT_GE(k.p->kind, 50);
    EXPECT_LE(k.p->kind, 54);
    EXPECT_GE(k.p->speed, 0.04087499901652336f);
    EXPECT_LT(k.p->speed, 0.04087499901652336f + 0.10218749940395355f);
    // Life follows from speed by a fixed factor: the slowest piece, at about 0.0409, lives about
    // 10.3, and the fastest stays just under 0.1431 x 251.64 = 36.
    EXPECT_FLOAT_EQ(k.p->life, k.p->speed * 251.63827514648438f);
    // The y part of the unit vector at is the cosine of the tilt from vertical. The extra half
    // degree leaves room for rounding.
    EXPECT_GT(k.p->frame->at[1], std::cos(20.5f * 3.14159265f / 180.0f));  // within 20 degrees of up
    EXPECT_GE(std::fabs(k.p->spin), 10.0f);
    EXPECT_FLOAT_EQ(k.p->frame->pos[1], 0.01f);
  }
}

TEST_F(LaunchTest, AimAcrossTheSeamAndAtAStillTarget) {
  GameObject* shooter = &worker_pool[0];
  GameObject* target = &worker_pool[1];
  GameObject* p = &projectile_pool[0];
  // Plain subtraction gives a distance of -63 in x, but across the edge of the 64-wide world the
  // target is only +1 away. The aim has to use the short way.
  place(shooter, 63.5f, 1.0f, 10.0f, 1);
  place(target, 0.5f, 1.0f, 10.0f, 1);
  target->speed = 0.0f;
  target->centre = {0.0f, 0.25f, 0.0f};
  p->speed = 0.5f;
  const float none[3] = {0, 0, 0};
  obj_launch_aimed(p, shooter, target, none);
  EXPECT_GT(p->frame->at[0], 0.9f);  // toward +x, over the edge
  // Still target: the aim is its centre, (0.5, 1.25, 10) from (63.5, 1, 10).
  const float dy = 0.25f, dx = 1.0f;
  EXPECT_NEAR(p->frame->at[1], dy / std::sqrt(dx * dx + dy * dy), 1e-5f);
  EXPECT_FLOAT_EQ(p->frame->pos[0], 63.5f);
}

TEST_F(LaunchTest, AimLeadsAMovingTargetAndWarnsTheLocalCraft) {
  PlayerCraft* craft = craft_at(0, 20.0f, 1.0f, 24.0f);  // forward +z
  craft->speed = 0.1f;
  craft->centre = {0.0f, 0.0f, 0.0f};
  GameObject* shooter = &worker_pool[0];
  place(shooter, 20.0f, 1.0f, 20.0f, 1);
  Projectile* p = &projectile_pool[0];
  p->speed = 0.2f;
  p->life = 48.0f;
  const float offset[3] = {0.0f, 0.0f, 0.0f};
  combat_time = 0.0f;
  obj_launch_aimed(p, shooter, craft, offset);
  // dist 4, lead 4 / 0.2 x 0.1 = 2: the aim is 2 further along +z.
  EXPECT_NEAR(p->frame->at[2], 1.0f, 1e-5f);
  // The warning lasts until the shot's life of 48 has run out, counted from the present clock.
  EXPECT_FLOAT_EQ(combat_time, static_cast<float>(game_clock.clock) + 48.0f);
  // A later end time already set must survive, so a new shot can extend combat_time but not
  // shorten it.
  combat_time = 1e6f;
  obj_launch_aimed(p, shooter, craft, offset);
  EXPECT_EQ(combat_time, 1e6f);
}

TEST_F(LaunchTest, NullObjectsDoNothing) {
  obj_explode(nullptr, 4);
  const float none[3] = {0, 0, 0};
  obj_launch_aimed(nullptr, &worker_pool[0], &worker_pool[1], none);
  EXPECT_TRUE(started.empty());
}

}  // namespace
