// The craft in motion and its update on a flat test world: ground
// sub-steps, settling, self-righting, floating, the hover step, the
// destroyed timeline, fuel, top speeds, the flight floor, hoop runs, the exit
// flight, and the craft's message and saved record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/net/net.h"
#include "game/core/objects.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/terrain.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/objects/particle_cloud.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "tests/support/message_world.h"
#include "tests/support/saved_record.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"

namespace {

constexpr float kG = 0.0204375f;

class CraftMotionTest : public MessageWorldTest {
 protected:
  void SetUp() override {
    MessageWorldTest::SetUp();
    game_settings.difficulty = 1;
    game_settings.net_game_kind = 0;
    level_start_time = 0.0f;
  }
  void TearDown() override {
    game_clock.dt = 1.0f;
    MessageWorldTest::TearDown();
  }
  // Craft 0 at (x, y, z), level, heading +z, in a state, at rest.
  PlayerCraft* craft(float x, float y, float z, int32_t state) {
    PlayerCraft* c = craft_at(0, x, y, z);
    player_set_state(c, state);
    c->velocity = {0, 0, 0};
    c->angular_velocity = {0, 0, 0};
    return c;
  }
};

// A craft in the air falls freely through the sub-steps: after n of dt/n
// its height has dropped by g dt^2 (n + 1) / (2 n); with dt below 0.12 no
// sub-step runs.
TEST_F(CraftMotionTest, SubStepCounts) {
  struct Row {
    float dt;
    int32_t n;
  } rows[] = {{0.06f, 0}, {0.12f, 1}, {1.0f, 8}};
  for (const Row& r : rows) {
    PlayerCraft* c = craft(10.5f, 3.0f, 10.5f, kCraftGround);
    game_clock.dt = r.dt;
    EXPECT_EQ(player_ground_physics(c), 0);
    EXPECT_EQ(game_clock.dt, r.dt);  // given back exactly
    const float drop = r.n == 0 ? 0.0f : kG * r.dt * r.dt * (r.n + 1) / (2.0f * r.n);
    EXPECT_NEAR(3.0f - c->frame->pos[1], drop, 1e-6f) << r.dt;
    EXPECT_NEAR(c->velocity.y, r.n == 0 ? 0.0f : -kG * r.dt, 1e-6f) << r.dt;
  }
}

TEST_F(CraftMotionTest, ADroppedCraftSettlesOnAllFourPoints) {
  PlayerCraft* c = craft(10.5f, 0.23f, 10.5f, kCraftGround);
  int32_t mask = 0;
  for (int32_t i = 0; i < 200; ++i) {
    c->speed = std::sqrt(c->velocity.x * c->velocity.x + c->velocity.y * c->velocity.y + c->velocity.z * c->velocity.z);
    mask = player_ground_physics(c);
  }
  EXPECT_EQ(mask, 15);
  EXPECT_LT(std::fabs(c->velocity.y), 0.01f);
  EXPECT_NEAR(c->frame->up[1], 1.0f, 1e-3f);
  // Resting on the bottom points: 0.03 below the frame's origin.
  EXPECT_NEAR(c->frame->pos[1], 0.03f, 0.01f);
}

TEST_F(CraftMotionTest, ACraftOnItsBackHopsAndRolls) {
  PlayerCraft* c = craft(10.5f, 0.0f, 10.5f, kCraftGround);
  // Upside down (rolled 180 degrees about its nose), its upper back points
  // just above the ground, still.
  ZtMatrixRotate(c->frame, 0, 0, 1, 180.0f, kZtCombineReplace);
  ZtMatrixTranslate(c->frame, 10.5f, 0.091f, 10.5f, kZtCombinePostConcat);
  c->speed = 0.0f;
  game_clock.dt = 0.12f;
  player_ground_physics(c);
  EXPECT_NEAR(c->velocity.y, 0.08175f - kG * 0.12f, 1e-5f);
  EXPECT_NEAR(c->angular_velocity.z, 0.261799f, 1e-5f);  // about the nose (+z)
}

TEST_F(CraftMotionTest, RestingOnWaterFloatsAndLeavesWaterOnLand) {
  PlayerCraft* c = craft(10.5f, 0.03f, 10.5f, kCraftGround);
  world_cell(10, 10)->edge |= kEdgeWaterCorner;
  c->speed = 0.0f;
  int32_t mask = 0;
  for (int32_t i = 0; i < 40 && !c->floating; ++i) mask = player_ground_physics(c);
  EXPECT_EQ(mask, 15);
  EXPECT_EQ(c->floating, 1);
  // Floating follows the surface and answers 15 at once.
  c->velocity = {0.0f, 0.0f, 0.2f};
  const float z = c->frame->pos[2];
  EXPECT_EQ(player_ground_physics(c), 15);
  EXPECT_NEAR(c->frame->pos[2], z + 0.2f, 1e-5f);
  EXPECT_EQ(c->frame->pos[1], 0.0f);
  c->velocity = {0.0f, 0.0f, 1.0f};
  player_ground_physics(c);  // into cell (11, 10): land
  EXPECT_EQ(c->floating, 0);
}

int32_t owned(const uint32_t* mask) {
  int32_t n = 0;
  for (int32_t i = 0; i < 8; ++i)
    for (uint32_t w = mask[i]; w; w &= w - 1) ++n;
  return n;
}

// On land the drive lays rows of four particle pairs by the distance
// driven; standing on an object or floating it lays none.
TEST_F(CraftMotionTest, TrackDustByDistanceOnLandOnly) {
  PlayerCraft* c = craft(10.5f, 0.03f, 10.5f, kCraftGround);
  game_clock.dt = 1.0f;
  c->track_odometer = 0.0f;
  c->speed = 0.05f;  // frac 0 + 0.05 x 1 x 40 = 2 rows
  c->thrust = 0.0f;
  player_ground_drive(c);
  EXPECT_EQ(owned(c->particle_mask), 2 * 4 * 2);
  particles_free_all(c->particle_mask);
  c->carrier = &structure_pool[0];
  player_ground_drive(c);
  EXPECT_EQ(owned(c->particle_mask), 0);
  c->carrier = nullptr;
  c->floating = 1;
  player_ground_drive(c);
  EXPECT_EQ(owned(c->particle_mask), 0);
  EXPECT_EQ(c->velocity.y, 0.0f);
}

// The dust takes the ground tile's samples, device pixels (here 16-bit
// ones): one row (frac 0 + 0.025 x 1 x 40) lays the pairs of samples 3, 2,
// 1, 0 in turn.
TEST_F(CraftMotionTest, TrackDustTakesTheGroundTilesSamplesWhole) {
  PlayerCraft* c = craft(10.5f, 0.03f, 10.5f, kCraftGround);
  ASSERT_NE(c->cell, nullptr);
  ZtTexture* tile = ZtTextureCreate();
  ZtTextureSetUserData(tile, 5);
  c->cell->tile_texture = tile;
  uint16_t kept[4];
  std::copy(tile_samples[5], tile_samples[5] + 4, kept);
  const uint16_t samples[4] = {0xC000, 0x0600, 0x0018, 0xC618};
  std::copy(samples, samples + 4, tile_samples[5]);
  game_clock.dt = 1.0f;
  c->track_odometer = 0.0f;
  c->speed = 0.025f;
  c->thrust = 0.0f;
  player_ground_drive(c);
  std::vector<int32_t> colours;
  for (int32_t k = 0; k < kParticleCount; ++k)
    if (c->particle_mask[k / 32] & (1u << (k % 32))) colours.push_back(particle_cloud.colour[k]);
  const std::vector<int32_t> want = {0xC618, 0xC618, 0x0018, 0x0018, 0x0600, 0x0600, 0xC000, 0xC000};
  EXPECT_EQ(colours, want);
  particles_free_all(c->particle_mask);
  std::copy(kept, kept + 4, tile_samples[5]);
  c->cell->tile_texture = nullptr;
  ZtTextureDestroy(tile);
}

TEST_F(CraftMotionTest, HeadingTurnsFourDegreesTimesTheTurnValuePerUpdateAtAnyDt) {
  for (float dt : {0.5f, 2.0f, 8.0f}) {
    PlayerCraft* c = craft(10.5f, 2.0f, 10.5f, kCraftFlying);
    // A steady input keeps the smoothed value where it is.
    c->turn_value = 0.25f;
    c->turn_input = 0.5f;
    c->pitch_value = 0.0f;
    game_clock.dt = dt;
    player_hover_step(c);
    // The frame keeps its bank tilt; the heading is the level forward.
    const float yaw = std::atan2(c->frame->at[0], c->frame->at[2]) * 57.2957795f;
    EXPECT_NEAR(yaw, -1.0f, 0.05f) << dt;  // 0.25 x 4 degrees about -y
  }
}

// On the ground the heading turns about +y by input^2 x 5 degrees per time
// unit with the input's sign (2.5 on water), and the odometer counts the
// degrees; in flight the same input turns the other way (about -y).
TEST_F(CraftMotionTest, OnTheGroundAPositiveTurnTurnsAboutPlusY) {
  const struct {
    float input;
    uint8_t floating;
    float degrees;  // about +y: forward (0, 0, 1) becomes (sin, 0, cos)
  } rows[] = {{1.0f, 0, 5.0f}, {0.5f, 0, 1.25f}, {-0.5f, 0, -1.25f}, {1.0f, 1, 2.5f}, {-1.0f, 1, -2.5f}};
  for (const auto& r : rows) {
    PlayerCraft* c = craft(10.5f, 0.03f, 10.5f, kCraftGround);
    game_clock.dt = 1.0f;
    c->speed = 0.0f;
    c->thrust = 0.0f;
    c->track_odometer = 0.25f;
    c->turn_input = r.input;
    c->floating = r.floating;
    player_ground_drive(c);
    const float a = r.degrees * 3.14159265f / 180.0f;
    EXPECT_NEAR(c->frame->at[0], std::sin(a), 1e-5f) << r.input << " " << int(r.floating);
    EXPECT_NEAR(c->frame->at[2], std::cos(a), 1e-5f) << r.input << " " << int(r.floating);
    EXPECT_NEAR(c->track_odometer, 0.25f + r.degrees, 1e-5f) << r.input;
  }
  // In flight a positive turn value turns the heading toward -x.
  PlayerCraft* c = craft(10.5f, 2.0f, 10.5f, kCraftFlying);
  c->turn_value = 1.0f;
  c->turn_input = 1.0f;
  c->pitch_value = 0.0f;
  player_hover_step(c);
  EXPECT_LT(c->frame->at[0], 0.0f);
}

TEST_F(CraftMotionTest, StrafeSlidesAndBanksTenDegrees) {
  PlayerCraft* c = craft(10.5f, 2.0f, 10.5f, kCraftFlying);
  c->strafe = 1;
  c->turn_value = 1.0f;
  c->turn_input = 1.0f;
  game_clock.dt = 1.0f;
  player_hover_step(c);
  // Right is +x: the slide goes -x at 0.3 per time unit (then damped).
  EXPECT_NEAR(c->velocity.x, -0.3f, 1e-4f);
  EXPECT_NEAR(std::asin(-c->frame->right[1]) * 57.2957795f, -10.0f, 0.2f);
  EXPECT_NEAR(c->frame->at[2], 1.0f, 1e-4f);  // no heading change
}

TEST_F(CraftMotionTest, DampingAlongTheCraftsAxes) {
  PlayerCraft* c = craft(10.5f, 2.0f, 10.5f, kCraftFlying);
  c->velocity = {0.1f, 0.1f, 0.1f};  // right, up, forward components
  game_clock.dt = 2.0f;
  player_hover_step(c);
  EXPECT_NEAR(c->velocity.x, 0.1f * 0.01f, 1e-6f);
  EXPECT_NEAR(c->velocity.y, 0.1f * 0.25f, 1e-6f);
  EXPECT_NEAR(c->velocity.z, 0.1f * 0.9025f, 1e-6f);
}

TEST_F(CraftMotionTest, DestroyedTimeline) {
  PlayerCraft* c = craft(20.5f, 0.5f, 20.5f, kCraftFlying);
  game_clock.clock = 1000.0;
  player_set_state(c, kCraftDestroyed);
  EXPECT_EQ(c->respawn_countdown, 32);
  int32_t first = 0, end = 0;
  projectile_run(0, &first, &end);
  int32_t debris_units = 0, fade_unit = -1;
  game_clock.dt = 1.0f;
  for (int32_t unit = 1; unit <= 60 && c->state == kCraftDestroyed; ++unit) {
    game_clock.clock = 1000.0 + unit;
    int32_t before = 0;
    for (int32_t i = first; i < end; ++i) before += projectile_pool[i].state != 0;
    player_update(c);
    int32_t after = 0;
    for (int32_t i = first; i < end; ++i) after += projectile_pool[i].state != 0;
    if (after > before) ++debris_units;
    if (c->respawn_countdown == 0 && fade_unit < 0) fade_unit = unit;
    for (int32_t i = first; i < end; ++i)
      if (projectile_pool[i].state != 0) projectile_set_state(&projectile_pool[i], 0);
  }
  EXPECT_EQ(debris_units, 24);
  EXPECT_EQ(fade_unit, 32);
  EXPECT_EQ(c->state, kCraftRemoved);  // single play, once 56 units passed
  EXPECT_GE(game_clock.clock, 1056.0);
}

struct FuelRow {
  int32_t state;
  uint8_t leak;
  int32_t difficulty;
  float fuel, speed, invulnerable;
  float expected;
};

TEST_F(CraftMotionTest, FuelTable) {
  const FuelRow rows[] = {
      {kCraftFlying, 0, 1, 0.5f, 0.2f, 0.0f, 0.5f - 0.04f * 0.05f},
      {kCraftFlying, 0, 0, 0.5f, 0.2f, 0.0f, 0.5f - 0.04f * 0.05f * 0.2f},
      {kCraftFlying, 1, 1, 0.5f, 0.0f, 0.0f, 0.5f - 0.0055555556f},
      {kCraftGround, 0, 1, 0.1f, 0.0f, 0.0f, 0.1f + 0.00017361111f},
      {kCraftGround, 0, 1, 0.2f, 0.0f, 0.0f, 0.2f},   // refills only below 0.125
      {kCraftFlying, 0, 1, 0.5f, 0.2f, 1e9f, 0.5f},   // invulnerable
  };
  for (const FuelRow& r : rows) {
    PlayerCraft* c = craft(10.5f, 2.0f, 10.5f, r.state);
    c->fuel_leak = r.leak;
    game_settings.difficulty = r.difficulty;
    c->items->fuel = r.fuel;
    c->velocity = {0, 0, r.speed};
    c->speed = r.speed;
    c->invulnerable_time = r.invulnerable;
    c->top_speed = 0.0f;  // no thrust change
    game_clock.dt = 1.0f;
    player_update(c);
    EXPECT_NEAR(c->items->fuel, r.expected, 1e-6f) << r.state << " " << int(r.leak) << " " << r.difficulty;
  }
  session.current_level = 18;
  PlayerCraft* c = craft(10.5f, 2.0f, 10.5f, kCraftFlying);
  c->items->fuel = 0.5f;
  c->velocity = {0, 0, 0.2f};
  c->speed = 0.2f;
  player_update(c);
  EXPECT_EQ(c->items->fuel, 0.5f);
}

TEST_F(CraftMotionTest, BoostedTopSpeeds) {
  PlayerCraft* c = craft(10.5f, 2.0f, 10.5f, kCraftFlying);
  c->thrust_held = 1;
  c->thrust = 0.0f;
  c->velocity = {0, 0, 0.2f};  // faster than 0.15 at the press
  c->speed = 0.2f;
  player_update(c);
  EXPECT_EQ(c->top_speed, 0.45f);
  EXPECT_TRUE(player_speed_boosted(c));
  c->velocity = {0, 0, 0.1f};
  c->speed = 0.1f;
  c->thrust = 0.0f;
  player_update(c);
  EXPECT_EQ(c->top_speed, 0.3f);
  PlayerCraft* g = craft(20.5f, 0.03f, 20.5f, kCraftGround);
  g->thrust_held = 1;
  g->thrust = 0.0f;
  g->velocity = {0, 0, 0.01f};
  g->speed = 0.01f;
  player_update(g);
  EXPECT_EQ(g->top_speed, 0.15f);
}

TEST_F(CraftMotionTest, TheFlightFloorBounces) {
  PlayerCraft* c = craft(10.5f, 0.1f, 10.5f, kCraftFlying);
  c->velocity = {0, -0.5f, 0};
  game_clock.dt = 0.1f;
  player_update(c);
  EXPECT_NEAR(c->frame->pos[1], 0.15f, 1e-5f);
  EXPECT_NEAR(c->velocity.y, 0.5f * std::pow(0.5f, 0.1f) * 0.2f, 1e-5f);
}

class HoopRunTest : public CraftMotionTest {
 protected:
  void SetUp() override {
    CraftMotionTest::SetUp();
    five_hoops(30.5f);
    for (int32_t i = 0; i < 5; ++i) {
      Structure* h = static_cast<Structure*>(level_hoops.hoops[i]);
      h->model_number = 0;
      h->state = 1;
    }
    c_ = craft(5.5f, 0.5f, 5.5f, kCraftFlying);
    c_->items->fuel = 1.0f;
  }
  // The craft flies through hoop i (1-based): placed in it for one update.
  void pass(int32_t i) {
    Structure* h = static_cast<Structure*>(level_hoops.hoops[i - 1]);
    zt_matrix_set_position(c_->frame, h->frame->pos[0], 0.5f, h->frame->pos[2]);
    obj_relink_cell(c_);
    c_->velocity = {0, 0, 0};
    player_update(c_);
  }
  PlayerCraft* c_ = nullptr;
};

TEST_F(HoopRunTest, RunsBothWaysAndBreaksOutOfOrder) {
  c_->items->slot_counts[3] = 0;
  pass(1);
  EXPECT_EQ(c_->hoop_index, 2);
  EXPECT_EQ(c_->hoop_direction, 1);
  pass(1);  // the hoop just passed keeps the run
  EXPECT_EQ(c_->hoop_index, 2);
  pass(2);
  pass(3);
  EXPECT_EQ(c_->hoop_index, 4);
  pass(5);  // out of order, an end hoop: a new run backwards
  EXPECT_EQ(c_->hoop_index, 4);
  EXPECT_EQ(c_->hoop_direction, -1);
  pass(3);  // out of order in the middle: broken
  EXPECT_EQ(c_->hoop_direction, 0);
  for (int32_t i = 5; i >= 1; --i) pass(i);
  // Hoop 1 ended the backward run (a delivery of no humans).
  EXPECT_EQ(c_->hoop_direction, 0);
  EXPECT_EQ(c_->hoop_index, 0);
}

TEST_F(HoopRunTest, OneHoopStartsNoRun) {
  level_hoops.count = 1;
  pass(1);
  EXPECT_EQ(c_->hoop_direction, 0);
  EXPECT_EQ(c_->hoop_index, 0);
}

TEST_F(HoopRunTest, AnOpenedEndHoopStartsTheExitClimbAndRoll) {
  for (int32_t i = 0; i < 5; ++i) static_cast<Structure*>(level_hoops.hoops[i])->state = 5;
  pass(5);
  for (int32_t i = 4; i >= 1; --i) pass(i);
  ASSERT_EQ(c_->exit_flight, 1);
  EXPECT_FLOAT_EQ(c_->speed, 0.07f);
  EXPECT_FLOAT_EQ(c_->pitch_value, 0.5f);
  // The climb: the slope grows for 15 units, then falls; the roll starts at
  // turn value 300 (20 units) and is round at 660 (44 units).
  game_clock.dt = 1.0f;
  float slope_at_15 = 0.0f;
  for (int32_t t = 1; t <= 44; ++t) {
    player_update(c_);
    if (t == 15) slope_at_15 = c_->pitch_value;
    if (t == 30) EXPECT_NEAR(c_->turn_value, 450.0f, 1e-3f);
  }
  EXPECT_NEAR(slope_at_15, 0.5f + 1.4f - 0.1f, 1e-4f);  // falls from turn value 225 on
  EXPECT_FLOAT_EQ(c_->turn_value, 660.0f);
  EXPECT_GT(c_->frame->up[1], 0.9f);  // a whole roll: upright again
}

// The message of each field bit, and where it goes on the host and on a
// client.
TEST_F(CraftMotionTest, MessageGoldenBytesAndDestinations) {
  session.net_game = 1;
  session.host = 1;
  session.local_player = 0;
  PlayerCraft* c = &player_pool[2];
  c->shake_frames = 3;
  c->velocity = {1.0f, 0.0f, -2.0f};
  c->health = 50.0f;
  c->items->fuel = 0.5f;
  c->pickup_request = 1;
  c->frames->times[2] = 2.0f;
  struct Row {
    int32_t kind;
    uint32_t mask;
    int32_t host;
    uint8_t destination;
    std::vector<uint8_t> fields;
  } rows[] = {
      {4, 0x8, 1, 0x04, {3, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0x48, 0x42}},
      {0, 0x10, 1, 0x04, {0, 0, 0, 0x3F}},
      {0, 0x10, 0, 0xFB, {0, 0, 0, 0x3F}},
      {0, 0x20, 1, 0x04, {1}},
      {0, 0x20, 0, 0x01, {1}},
      {0, 0x100, 1, 0xFB, {0, 0, 0, 0x40}},
      {0, 0x200, 1, 0xFB, {}},
      {0, 0x40, 1, 0xFF, {0, 0}},
      {1, 0, 1, 0xFB, {}},
      {3, 0, 0, 0xFF, {}},
  };
  for (const Row& r : rows) {
    session.host = r.host;
    sent.clear();
    player_net_send(c, r.kind, r.kind == 1 ? 4 : 0, 0, 0, r.mask);
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t>& m = sent[0];
    EXPECT_EQ(m[2], r.destination) << r.kind << " " << r.mask;
    EXPECT_EQ(m[3], 6);
    EXPECT_EQ(m[4], 2);
    EXPECT_EQ(net_destination, 255);
    std::vector<uint8_t> want = {static_cast<uint8_t>(r.mask), static_cast<uint8_t>(r.mask >> 8), 0, 0};
    want.insert(want.end(), r.fields.begin(), r.fields.end());
    if (r.kind == 1) want.push_back(4);
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 10, m.end()), want) << r.kind << " " << r.mask;
  }
  // State 0 and 5 go to every player.
  sent.clear();
  player_net_send(c, 1, kCraftDestroyed, 0, 0, 0);
  EXPECT_EQ(sent[0][2], 0xFF);
}

TEST_F(CraftMotionTest, ReceivedDamageReportPushesAndBadMessagesDrop) {
  session.net_game = 1;
  session.host = 1;
  PlayerCraft* c = &player_pool[3];
  c->velocity = {0.25f, 0, 0};
  c->health = 40.0f;
  player_net_send(c, 0, 0, 0, 0, 0x8 | 0x10);
  std::vector<uint8_t> m = sent[0];
  session.host = 0;
  c->velocity = {1.0f, 0, 0};
  c->health = 100.0f;
  c->items->fuel = 0.9f;
  std::vector<uint8_t> shorter(m.begin(), m.end() - 2);
  shorter[0] = static_cast<uint8_t>(shorter.size());
  shorter.resize(m.size() + 8, 0xEE);
  player_net_recv(shorter.data() + 6, 0, 3);
  EXPECT_EQ(c->health, 100.0f);
  player_net_recv(m.data() + 6, 0, 8);  // no craft 8
  EXPECT_EQ(c->health, 100.0f);
  player_net_recv(m.data() + 6, 0, 3);
  EXPECT_EQ(c->health, 40.0f);
  EXPECT_FLOAT_EQ(c->velocity.x, 1.25f);  // added
  EXPECT_FLOAT_EQ(c->items->fuel, 1.0f);
}

TEST_F(CraftMotionTest, PackUnpackPack) {
  session.net_game = 1;
  session.host = 1;
  PlayerCraft* c = &player_pool[1];
  c->state = 4;
  c->pitch_value = 0.25f;
  c->turn_value = -0.5f;
  c->shake_frames = 2;
  c->health = 70.0f;
  c->items->fuel = 0.75f;
  c->pickup_request = 1;
  c->frags = 3;
  c->team_frags = -2;
  c->velocity = {0.1f, 0.2f, 0.3f};
  c->frames->times[2] = 5.0f;
  player_net_send(c, 0, 0, 0, 0x12, 0x1FE);
  const std::vector<uint8_t> first = sent[0];
  const PlayerCraft keep = *c;
  session.host = 0;
  c->state = 0;
  c->pitch_value = c->turn_value = 0.0f;
  c->frags = c->team_frags = 0;
  c->velocity = {0.1f, 0.2f, 0.3f};
  player_net_recv(first.data() + 6, 0, 1);
  EXPECT_EQ(c->state, 4);
  EXPECT_EQ(c->frames->times[2], 5.0f);
  c->frames->times[2] = 5.0f;
  session.host = 1;
  sent.clear();
  player_net_send(c, 0, 0, 0, 0x12, 0x1FE);
  EXPECT_EQ(sent[0], first);
  EXPECT_EQ(c->frags, keep.frags);
}

std::vector<uint8_t> save_craft(PlayerCraft* c) { return saved_record_bytes(player_serialize, c); }

TEST_F(CraftMotionTest, SavedRecordLayoutAndRoundTrip) {
  PlayerCraft* c = craft(10.5f, 1.0f, 10.5f, kCraftFlying);
  c->items->ammunition[9] = -3;
  c->items->slot_counts[3] = 2;
  c->velocity = {1.5f, 0, 0};
  c->attacker_count = 0x01020304;
  c->target = &player_pool[4];
  c->hoop_index = 3;
  c->hoop_direction = -1;
  const std::vector<uint8_t> first = save_craft(c);
  ASSERT_EQ(first.size(), 618u);
  EXPECT_EQ(first[476], kCraftFlying);                      // state
  EXPECT_EQ(first[558], 0xC0);                              // 1.5f = 0x3FC00000
  EXPECT_EQ(first[559], 0x3F);
  EXPECT_EQ(first[592], (4 << 5) | 0);                      // target: craft 4
  EXPECT_EQ(first[600], 3);
  EXPECT_EQ(first[601], 0xFF);
  EXPECT_EQ(first[614], 0x04);                              // attacker count
  EXPECT_EQ(first[617], 0x01);
  EXPECT_EQ(first[146], 0xFD);                              // ammunition 9 = -3
  EXPECT_EQ(first[147], 0xFF);
  // A corrupt count reads back clamped to its slot.
  std::vector<uint8_t> bad = first;
  bad[148 + 2 * 3] = 99;
  saved_record_read(player_serialize, c, bad);
  EXPECT_EQ(c->items->slot_counts[3], 5);
  c->items->slot_counts[3] = 2;
  EXPECT_EQ(c->engine_sound, -1);
  EXPECT_EQ(save_craft(c), first);
}

// A read rebuilds the model table from the state: 1 tracked; 2 and 3
// transforming; 4 flying; 5 none; 6 flying from level 18, else tracked; 0
// keeps the table it has. The transform counter reads into 0..12.
TEST_F(CraftMotionTest, ALoadedCraftWearsTheModelOfItsState) {
  const struct {
    int32_t state, level;
    ModelTable* models;
  } rows[] = {{1, 5, &player_type.tracked},      {2, 5, &player_type.transforming},
              {3, 5, &player_type.transforming}, {4, 5, &player_type.flying},
              {5, 5, nullptr},                   {6, 17, &player_type.tracked},
              {6, 18, &player_type.flying},      {0, 5, &player_type.transforming}};
  const int32_t level = session.current_level;
  for (const auto& r : rows) {
    PlayerCraft* c = craft(10.5f, 1.0f, 10.5f, kCraftFlying);
    c->state = r.state;
    const std::vector<uint8_t> bytes = save_craft(c);
    session.current_level = r.level;
    c->models = &player_type.transforming;
    saved_record_read(player_serialize, c, bytes);
    EXPECT_EQ(c->models, r.models) << r.state << " on level " << r.level;
  }
  session.current_level = level;
  PlayerCraft* c = craft(10.5f, 1.0f, 10.5f, kCraftTakeOff);
  for (const auto& [saved, read] : {std::pair{-100, 0}, std::pair{7, 7}, std::pair{1000, 12}}) {
    c->transform_counter = saved;
    const std::vector<uint8_t> bytes = save_craft(c);
    saved_record_read(player_serialize, c, bytes);
    EXPECT_EQ(c->transform_counter, read) << saved;
  }
}

}  // namespace
