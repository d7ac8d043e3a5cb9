// Turret mounts: frames, aim, the burst rhythm, blocked and unallocated
// shots, the fixed-yaw turret, a target straight above, the part drawing
// order, and the saved record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/core/startup.h"
#include "game/creatures/boss.h"
#include "game/creatures/turret.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "tests/support/saved_record.h"
#include "tests/support/world_fixture.h"
#include "zt/core/camera.h"
#include "zt/core/error.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

namespace {

std::vector<const ModelTable*> drawn;
void trace(const ModelTable* models, const ZtMatrix*) { drawn.push_back(models); }

class TurretTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    owner = &boss_pool[0];
    ZtMatrixTranslate(owner->frame, 10.0f, 1.0f, 20.0f, kZtCombineReplace);
  }
  void TearDown() override {
    turret_destroy(mount);
    turret_draw_trace = nullptr;
    free_shots();
    if (camera) {
      screen_info.camera = saved_camera;
      ZtCameraDestroy(camera);
    }
    zt_material_stack_trim();  // the slot a camera's set-up leaves for reuse
    WorldTest::TearDown();
  }
  // Updates at dt 1 until the mount has fired `shots` shots (or 400 frames
  // passed); the clock of each shot.
  std::vector<double> fire_times(int32_t shots) {
    std::vector<double> at;
    for (int32_t frame = 0; frame < 400 && static_cast<int32_t>(at.size()) < shots; ++frame) {
      int32_t before = mount->shot_count;
      turret_aim_fire(mount, 1);
      if (mount->shot_count != before) at.push_back(game_clock.clock);
      // Shots leave the range free again (their flight is not run here).
      free_shots();
      game_clock.clock += 1.0;
    }
    return at;
  }
  // Updates of the mount at dt 1.
  void run(int32_t frames) {
    for (int32_t frame = 0; frame < frames; ++frame) {
      turret_aim_fire(mount, 1);
      game_clock.clock += 1.0;
    }
  }
  static void free_shots() {
    for (Projectile& p : projectile_pool)
      if (p.state != 0) p.handlers.set_state(&p, 0);
  }
  static void expect_row(const float* row, float x, float y, float z) {
    EXPECT_NEAR(row[0], x, 1e-6f);
    EXPECT_NEAR(row[1], y, 1e-6f);
    EXPECT_NEAR(row[2], z, 1e-6f);
  }
  GameObject* owner = nullptr;
  TurretMount* mount = nullptr;
  ZtCamera* camera = nullptr;
  ZtCamera* saved_camera = nullptr;
};

TEST_F(TurretTest, CreateStartsStraightAheadAndDestroyChecksTheTag) {
  mount = turret_create(owner, &turret_def_b);
  ASSERT_NE(mount, nullptr);
  EXPECT_EQ(mount->tag, kTurretTag);
  EXPECT_EQ(mount->yaw_x, 0.0f);
  EXPECT_EQ(mount->yaw_z, 1.0f);
  EXPECT_EQ(mount->pitch, 0.0f);
  EXPECT_EQ(mount->tracker.definition, &mount->tracker_definition);
  EXPECT_FLOAT_EQ(mount->tracker_definition.aim_height, 0.13f + 0.08f);
  EXPECT_EQ(mount->tracker_definition.max_range_sq, 324.0f);
  EXPECT_GE(mount->tracker.research_countdown, 0);
  EXPECT_LE(mount->tracker.research_countdown, 15);
  EXPECT_EQ(turret_destroy(nullptr), 0);
  TurretMount fake{};
  EXPECT_EQ(turret_destroy(&fake), 0) << "no tag";
  EXPECT_EQ(turret_destroy(mount), 1);
  mount = nullptr;
}

// Owner turned a quarter about its up axis: right (0, 0, -1), forward
// (1, 0, 0). Yaw (0.6, 0.8), pitch 0.5, turret A (pivots 0.3 and 0.03).
TEST_F(TurretTest, FramesForAYawAndAPitch) {
  ZtMatrix* o = owner->frame;
  const float right[3] = {0, 0, -1}, up[3] = {0, 1, 0}, at[3] = {1, 0, 0};
  for (int k = 0; k < 3; ++k) o->right[k] = right[k], o->up[k] = up[k], o->at[k] = at[k];
  mount = turret_create(owner, &turret_def_a);
  mount->yaw_x = 0.6f;
  mount->yaw_z = 0.8f;
  mount->pitch = 0.5f;
  turret_frames_update(mount);
  const ZtMatrix* y = mount->yaw_frame;
  // right = R z - F x; forward = R x + F z.
  expect_row(y->right, -0.6f, 0.0f, -0.8f);
  expect_row(y->up, 0.0f, 1.0f, 0.0f);
  expect_row(y->at, 0.8f, 0.0f, -0.6f);
  expect_row(y->pos, 10.0f, 1.3f, 20.0f);
  // c = 1 / sqrt(1.25) = 0.8944272, s = 0.4472136.
  const ZtMatrix* p = mount->pitch_frame;
  expect_row(p->right, -0.6f, 0.0f, -0.8f);
  expect_row(p->up, -0.8f * 0.4472136f, 0.8944272f, 0.6f * 0.4472136f);
  expect_row(p->at, 0.8f * 0.8944272f, 0.4472136f, -0.6f * 0.8944272f);
  expect_row(p->pos, 10.0f, 1.33f, 20.0f);
  // Valid frames are not rebuilt.
  mount->pitch = 0.0f;
  turret_frames_update(mount);
  EXPECT_NEAR(mount->pitch_frame->at[1], 0.4472136f, 1e-6f);
}

TEST_F(TurretTest, FixedYawKeepsTheOwnersAxes) {
  mount = turret_create(owner, &turret_def_c);
  mount->yaw_x = 0.6f;
  mount->yaw_z = 0.8f;
  turret_frames_update(mount);
  expect_row(mount->yaw_frame->right, 1.0f, 0.0f, 0.0f);
  expect_row(mount->yaw_frame->at, 0.0f, 0.0f, 1.0f);
}

TEST_F(TurretTest, WithoutATargetTheAimStaysAndNothingFires) {
  mount = turret_create(owner, &turret_def_a);
  run(40);
  EXPECT_EQ(mount->shot_count, 0);
  EXPECT_EQ(mount->yaw_x, 0.0f);
  EXPECT_EQ(mount->yaw_z, 1.0f);
  EXPECT_EQ(turret_target_get(mount), nullptr);
}

// Turret A fires every 3 time units (0.25 s x 12), the fourth interval of
// each burst five times as long.
TEST_F(TurretTest, BurstsOfFourWithTheFourthIntervalFiveTimesAsLong) {
  craft_at(0, 14.0f, 1.0f, 20.0f);
  mount = turret_create(owner, &turret_def_a);
  std::vector<double> at = fire_times(9);
  ASSERT_EQ(at.size(), 9u);
  const double expected[] = {3, 3, 3, 15, 3, 3, 3, 15};
  for (size_t i = 0; i + 1 < at.size(); ++i) EXPECT_DOUBLE_EQ(at[i + 1] - at[i], expected[i]) << i;
  // The shot: kind 30 with turret A's speed, life, damage and hit mask.
  EXPECT_EQ(turret_target_get(mount), &player_pool[0]);
  // The turret faces the craft (+x of an unturned owner).
  EXPECT_NEAR(mount->yaw_x, 1.0f, 1e-5f);
  EXPECT_NEAR(mount->yaw_z, 0.0f, 1e-5f);
}

TEST_F(TurretTest, ShotFieldsComeFromTheDefinition) {
  craft_at(0, 14.0f, 1.0f, 20.0f);
  mount = turret_create(owner, &turret_def_c);
  for (int32_t frame = 0; frame < 40 && mount->shot_count == 0; ++frame) {
    turret_aim_fire(mount, 1);
    game_clock.clock += 1.0;
  }
  ASSERT_EQ(mount->shot_count, 1);
  const Projectile* shot = nullptr;
  for (int32_t i = 0; i < 20; ++i)
    if (projectile_pool[i].owner == owner) shot = &projectile_pool[i];
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->kind, kTurretShotKind);
  EXPECT_EQ(shot->speed, 0.45f);
  EXPECT_EQ(shot->life, 150.0f);
  EXPECT_EQ(shot->damage, 10);
  EXPECT_EQ(shot->hit_mask, kTypePlayer);
  // It leaves from the pitch pivot along the barrel.
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(shot->frame->pos[k], mount->pitch_frame->pos[k]);
    EXPECT_FLOAT_EQ(shot->frame->at[k], mount->pitch_frame->at[k]);
  }
  // Turret C never turns its base.
  EXPECT_EQ(mount->yaw_x, 0.0f);
  EXPECT_EQ(mount->yaw_z, 1.0f);
}

TEST_F(TurretTest, ABlockedShotIsTriedAgainWithoutAdvancingTheRhythm) {
  craft_at(0, 16.0f, 0.4f, 20.0f);
  mount = turret_create(owner, &turret_def_a);
  // A ridge between the gun and the craft.
  for (int32_t row = 18; row <= 22; ++row) hill(row, 13, 5.0f);
  run(30);
  ASSERT_NE(turret_target_get(mount), nullptr);
  EXPECT_EQ(mount->shot_count, 0);
  EXPECT_EQ(mount->next_fire_time, 0.0f);
  for (int32_t row = 18; row <= 22; ++row) hill(row, 13, 0.0f);
  turret_aim_fire(mount, 1);
  EXPECT_EQ(mount->shot_count, 1) << "the very next update fires";
  EXPECT_DOUBLE_EQ(mount->next_fire_time, game_clock.clock + 3.0);
}

// The line of fire is height-tested at its far end, the test point on the
// barrel, and not at the pitch pivot. Turret A on an owner at (10.5, 1,
// 20.5), a craft at (11, 1, 20.5): the pivot is at (10.5, 1.33, 20.5), the
// aim (0.5, -0.33, 0) gives the slope -0.66 and D = 0.3589, so the test point
// lies 0.8 sqrt(D) along the barrel at (10.9, 1.066, 20.5), in the same cell
// (column 10, row 20; no cell line between). Raising the cell's corners at
// x = 11 to 2.0 puts the ground under the test point at 1.8 (under the pivot
// at 1.0); raising those at x = 10 to 3.0 puts it under the pivot at 1.5
// (under the test point at 0.3).
TEST_F(TurretTest, TheLineOfFireTestsTheBarrelPointNotThePivot) {
  struct Row {
    const char* name;
    int32_t column;
    float height;
    bool fires;
  } rows[] = {{"test point under the ground", 11, 2.0f, false}, {"pivot under the ground", 10, 3.0f, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    flat(0.0f);
    hill(20, r.column, r.height);
    hill(21, r.column, r.height);
    ZtMatrixTranslate(owner->frame, 10.5f, 1.0f, 20.5f, kZtCombineReplace);
    craft_at(0, 11.0f, 1.0f, 20.5f);
    game_clock.clock = 0.0;
    mount = turret_create(owner, &turret_def_a);
    run(20);
    ASSERT_EQ(turret_target_get(mount), &player_pool[0]);
    turret_frames_update(mount);
    const ZtMatrix* f = mount->pitch_frame;
    expect_row(f->pos, 10.5f, 1.33f, 20.5f);
    EXPECT_NEAR(mount->pitch, -0.66f, 1e-5f);
    const float reach = 0.8f * std::sqrt(0.3589f);
    EXPECT_NEAR(f->pos[0] + f->at[0] * reach, 10.9f, 1e-4f);
    EXPECT_NEAR(f->pos[1] + f->at[1] * reach, 1.066f, 1e-4f);
    EXPECT_EQ(mount->shot_count > 0, r.fires);
    if (!r.fires) EXPECT_EQ(mount->next_fire_time, 0.0f);
    free_shots();
    turret_destroy(mount);
    mount = nullptr;
  }
}

TEST_F(TurretTest, AFullProjectileRangeLeavesTheNextFireTime) {
  craft_at(0, 14.0f, 1.0f, 20.0f);
  mount = turret_create(owner, &turret_def_b);
  for (int32_t i = 0; i < 20; ++i) projectile_pool[i].state = 1;
  run(30);
  ASSERT_NE(turret_target_get(mount), nullptr);
  EXPECT_EQ(mount->shot_count, 0);
  EXPECT_EQ(mount->next_fire_time, 0.0f);
  projectile_pool[7].state = 0;
  turret_aim_fire(mount, 1);
  EXPECT_EQ(mount->shot_count, 1);
  EXPECT_DOUBLE_EQ(mount->next_fire_time, game_clock.clock + 12.0);
  for (int32_t i = 0; i < 20; ++i)
    if (i != 7) projectile_pool[i].state = 0;  // never linked
  free_shots();
}

TEST_F(TurretTest, ATargetStraightAboveScalesByAMillion) {
  EXPECT_EQ(turret_inverse_length(0.0f), 1000000.0f);
  EXPECT_EQ(turret_inverse_length(-1.0f), 1000000.0f);
  EXPECT_EQ(turret_inverse_length(4.0f), 0.5f);
  craft_at(0, 10.0f, 6.0f, 20.0f);
  mount = turret_create(owner, &turret_def_a);
  run(20);
  ASSERT_NE(turret_target_get(mount), nullptr);
  EXPECT_TRUE(std::isfinite(mount->yaw_x) && std::isfinite(mount->yaw_z));
  EXPECT_TRUE(std::isfinite(mount->pitch));
  EXPECT_GT(mount->pitch, 1000.0f) << "the gun points up";
}

// Gun parts: the one on the camera's side last; the whole turret before the
// body seen from below, after it from above.
TEST_F(TurretTest, DrawOrderFollowsTheCamera) {
  camera = ZtCameraCreate(64, 64, nullptr);
  ASSERT_NE(camera, nullptr);
  saved_camera = screen_info.camera;
  screen_info.camera = camera;
  turret_draw_trace = trace;
  mount = turret_create(owner, &turret_def_a);
  const ModelTable* base = turret_def_a.base_models;
  const ModelTable* left = turret_def_a.left_models;
  const ModelTable* right = turret_def_a.right_models;
  struct Row {
    float x, y, z;
    bool before_body;
    const ModelTable* first;
    const ModelTable* last;
  } rows[] = {
      {10.5f, 0.0f, 23.0f, true, left, right},          // below and right
      {9.0f, 0.5f, 20.0f, true, right, left},           // below and left
      {13.0f, 4.0f, 20.0f, false, left, right},         // above and right
      {7.0f, 4.0f, 20.0f, false, right, left},          // above and left
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    ZtCameraSetPosition(camera, r.x, r.y, r.z);
    drawn.clear();
    turret_parts_show(mount, 0, 0);
    std::vector<const ModelTable*> before = drawn;
    drawn.clear();
    turret_parts_show(mount, 2, 0);
    std::vector<const ModelTable*> after = drawn;
    const std::vector<const ModelTable*> order = {r.first, base, r.last};
    EXPECT_EQ(r.before_body ? before : after, order);
    EXPECT_TRUE((r.before_body ? after : before).empty());
  }
}

TEST_F(TurretTest, SavedRecordIs76BytesAndReadingRebuildsTheFrames) {
  mount = turret_create(owner, &turret_def_b);
  mount->next_fire_time = 33.5f;
  mount->shot_count = 6;
  mount->yaw_x = 0.6f;
  mount->yaw_z = -0.8f;
  mount->pitch = -0.25f;
  turret_frames_update(mount);
  // The mount's record through the saved-record helper: a serializer of
  // the boss record's shape over this test's mounts.
  static TurretMount* current = nullptr;
  RecordSerializer through = [](GameObject*, ZtStream* file, int32_t writing) {
    return turret_serialize(current, file, writing);
  };
  current = mount;
  const std::vector<uint8_t> b = saved_record_bytes(through, owner);
  ASSERT_EQ(b.size(), static_cast<size_t>(kTurretRecordSize));
  float f;
  std::memcpy(&f, b.data() + 0, 4);
  EXPECT_EQ(f, 33.5f);
  EXPECT_EQ(b[4], 6);
  std::memcpy(&f, b.data() + 12, 4);
  EXPECT_EQ(f, -0.8f);
  TurretMount* other = turret_create(owner, &turret_def_b);
  current = other;
  saved_record_read(through, owner, b);
  EXPECT_EQ(other->shot_count, 6);
  EXPECT_EQ(other->pitch, -0.25f);
  EXPECT_EQ(other->frames_valid, 0u);
  turret_frames_update(other);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(other->pitch_frame->at[k], mount->pitch_frame->at[k]);
  turret_destroy(other);
}

}  // namespace
