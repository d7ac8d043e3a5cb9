// The player craft's states, render hooks and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/startup.h"
#include "game/net/net.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "tests/support/world_fixture.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/raster.h"
#include "zt/core/texture.h"
#include "zt/core/error.h"
#include "zt/core/types.h"
#include "zt/core/vertex.h"

namespace {

// Fixture for the craft tests that adds a transforming model whose vertices encode the frame being
// shown. transform_model builds the model and its pose table, player_pre_render poses it, and
// shown reads the frame number back from one vertex. player_type and session are globals shared by
// all tests, so whatever a test puts there has to be undone in TearDown.
class CraftTest : public WorldTest {
 protected:
  void TearDown() override {
    // Only tests that called transform_model have a model. The type record pointed at the clump,
    // so its table and ready flag are cleared along with it; otherwise the next test could draw a
    // destroyed clump.
    if (model_) {
      ZtClumpDestroy(model_);
      player_type.transforming = ModelTable{};
      player_type.transform_ready = false;
    }
    zt_material_stack_trim();
    zt_matrix_stack_trim(zt_modelling_stack());
    zt_matrix_stack_trim(zt_joint_stack());
    // Several tests switch network play on and leave it on, so it is switched off here for the
    // next one.
    session.net_game = 0;
    WorldTest::TearDown();
  }
  // A transforming model of `vertices` vertices; frame k puts vertex i at
  // (k, i, 0).
  void transform_model(int32_t vertices) {
    ZtModelBegin();
    ZtClumpBegin();
    // Unposed vertices lie along z with y at 0. A pose gives vertex i the height y = i, which is
    // how shown tells a posed model from an untouched one.
    for (int32_t i = 0; i < vertices; ++i) ZtBuildVertex(0.0f, 0.0f, static_cast<float>(i));
    ZtBuildTriangle(1, 2, 3);
    ZtClumpEnd(&model_);
    ZtModelEnd();
    ASSERT_NE(model_, nullptr);
    // The same clump fills all three entries, so shown reads the right model whichever entry is
    // drawn.
    player_type.transforming = {{model_, model_, model_}};
    for (int32_t k = 0; k < kCraftTransformFrames; ++k)
      for (int32_t i = 0; i < kCraftTransformVertices; ++i)
        player_type.transform[k * kCraftTransformVertices + i] = {static_cast<float>(k), static_cast<float>(i), 0};
    // The ready flag is set only when the clump has at least as many vertices as one frame of the
    // table.
    player_type.transform_ready = vertices >= kCraftTransformVertices;
  }
  // The frame now shown by the model (vertex 1's x), -1 when not posed.
  float shown() {
    ZtVector v{};
    // The library counts vertices from 1 and the table from 0, so vertex 2 here is entry 1 of a
    // frame. Posed with frame 3 it reads (3, 1, 0) and the result is 3; unposed its y is 0 and the
    // result is -1.
    ZtClumpGetVertex(model_, 2, &v);
    return v.y == 1.0f ? v.x : -1.0f;
  }
  ZtClump* model_ = nullptr;
};

// What player_set_state should give for one state: the model table and three handling values.
struct StateRow {
  int32_t state;
  ModelTable* models;
  float top_speed, thrust_limit, thrust_rate;
};

TEST_F(CraftTest, SetStateGivesEachStateItsModelAndHandling) {
  // In each moving state the thrust rate is a twelfth of the limit: 0.040875 / 12 = 0.00340625.
  // State 2 already has the handling of state 4, and state 3 that of state 1, so handling changes
  // when the transformation starts, not when it ends.
  const StateRow rows[] = {
      {1, &player_type.tracked, 0.05f, 0.040875f, 0.00340625f},
      {2, &player_type.transforming, 0.3f, 0.05109375f, 0.0042578125f},
      {3, &player_type.transforming, 0.05f, 0.040875f, 0.00340625f},
      {4, &player_type.flying, 0.3f, 0.05109375f, 0.0042578125f},
      {6, &player_type.tracked, 0.0f, 0.0f, 0.0f},
  };
  for (const StateRow& row : rows) {
    PlayerCraft* c = &player_pool[0];
    player_reset(c);
    // These fields get values other than their cleared ones, so the checks below can tell a field
    // the state clears from one it leaves alone.
    c->turn_input = 0.5f;
    c->pitch_input = -0.5f;
    c->transform_counter = 7;
    c->angular_velocity = {1, 2, 3};
    c->floating = 1;
    player_set_state(c, row.state);
    SCOPED_TRACE(row.state);
    EXPECT_EQ(c->state, row.state);
    EXPECT_EQ(c->models, row.models);
    EXPECT_FLOAT_EQ(c->top_speed, row.top_speed);
    EXPECT_FLOAT_EQ(c->thrust_limit, row.thrust_limit);
    EXPECT_FLOAT_EQ(c->thrust_rate, row.thrust_rate);
    // State 1 clears the turn input, states 2 and 3 restart the transform counter, and state 3
    // alone also stops the floating and the spin.
    EXPECT_EQ(c->turn_input, row.state == 1 ? 0.0f : 0.5f);
    EXPECT_EQ(c->transform_counter, row.state == 2 || row.state == 3 ? 0 : 7);
    EXPECT_EQ(c->floating, row.state == 3 ? 0 : 1);
    EXPECT_EQ(c->angular_velocity.x, row.state == 3 ? 0.0f : 1.0f);
  }
}

TEST_F(CraftTest, DestroyedStateHidesTheCraftAndTimesTheRespawn) {
  PlayerCraft* c = &player_pool[0];
  player_set_state(c, 4);
  player_set_state(c, 5);
  EXPECT_EQ(c->models, nullptr);
  // Two separate timers start together: a count of 32 and an absolute time on the game clock.
  EXPECT_EQ(c->respawn_countdown, 32);
  EXPECT_FLOAT_EQ(c->respawn_time, 156.0f);  // clock 100 + 56
}

TEST_F(CraftTest, StartStateShowsTheFlyingModelFromLevel18) {
  // The level picks the model of state 6, which was the tracked one in the table test above.
  session.current_level = 18;
  player_set_state(&player_pool[0], 6);
  EXPECT_EQ(player_pool[0].models, &player_type.flying);
}

TEST_F(CraftTest, EnteringPlayOnLevels4And5LeaksFuel) {
  // Levels 3 and 6 check both edges of the range. Level 6 must read 0 straight after level 5 read
  // 1, so a leak does not carry over.
  for (int32_t level : {3, 4, 5, 6}) {
    session.current_level = level;
    player_reset(&player_pool[0]);
    player_set_state(&player_pool[0], 1);
    EXPECT_EQ(player_pool[0].fuel_leak, level == 4 || level == 5 ? 1 : 0) << level;
  }
}

TEST_F(CraftTest, LeavingGroundCancelsThePickUpRequest) {
  PlayerCraft* c = &player_pool[0];
  player_set_state(c, 1);
  // Raised after state 1 is entered, so only the change to state 3 can be what clears it.
  c->pickup_request = 1;
  player_set_state(c, 3);
  EXPECT_EQ(c->pickup_request, 0);
}

TEST_F(CraftTest, UnfoldsThroughFramesInState2AndFoldsBackInState3) {
  transform_model(kCraftTransformVertices);
  PlayerCraft* c = &player_pool[0];
  player_set_state(c, 2);
  // Each frame is held for two renders, so render n, counted from 0, shows n / 2, limited to 5.
  // Render 7 shows frame 3, and the last two renders check that frame 5 stays.
  const float unfold[] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 5, 5};
  for (float want : unfold) {
    player_pre_render(c, 0);
    EXPECT_EQ(shown(), want);
  }
  player_set_state(c, 3);
  // The same steps counted down, 5 - n / 2 and not below 0: render 7 shows frame 2.
  const float fold[] = {5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0, 0};
  for (float want : fold) {
    player_pre_render(c, 0);
    EXPECT_EQ(shown(), want);
  }
}

// A counter outside what the states reach (a saved one) still shows a
// frame of the six: state 3 at -100 would ask for frame 55, state 2 for -50.
TEST_F(CraftTest, ACounterOutOfRangeShowsTheNearestEndFrame) {
  transform_model(kCraftTransformVertices);
  PlayerCraft* c = &player_pool[0];
  const struct {
    int32_t state, counter;
    float frame;
  } rows[] = {{3, -100, 5}, {2, -100, 0}, {3, -1, 5}, {3, 40, 0}, {2, 40, 5}};
  for (const auto& r : rows) {
    player_set_state(c, r.state);
    // Set after player_set_state, which restarts the counter in states 2 and 3. Counter 40 asks
    // for step 20: state 2 stops at frame 5, while state 3 gets 5 - 20 = -15 and stops at 0.
    c->transform_counter = r.counter;
    player_pre_render(c, 0);
    EXPECT_EQ(shown(), r.frame) << r.state << " " << r.counter;
  }
}

// The track texture's frame: the odometer x 20 truncated, wrapped into 0..3
// (the odometer falls below 0 turning left at a standstill).
TEST_F(CraftTest, TrackFrameWrapsBelowZero) {
  // For example 0.26 gives 5.2, cut to 5 and wrapped to 1; -0.06 gives -1.2, cut to -1 and wrapped
  // to 3. Truncation goes toward zero, so -0.01 is still frame 0. NaN has no integer value and
  // must give 0.
  const struct {
    float odometer;
    int32_t frame;
  } rows[] = {{0.0f, 0},   {0.06f, 1},  {0.11f, 2},  {0.17f, 3},  {0.26f, 1},  {-0.01f, 0},
              {-0.06f, 3}, {-0.11f, 2}, {-0.17f, 1}, {-0.26f, 3}, {-1.01f, 0}, {NAN, 0}};
  for (const auto& r : rows) EXPECT_EQ(player_track_frame(r.odometer), r.frame) << r.odometer;
  // Drawn on the ground below 0: frame 3, and the library's error status
  // stays clear.
  const ZtDevice& device = zt_globals->device;
  // A raster four frames high makes a texture of four frames, matching the range 0..3.
  ZtTexture* tracks = ZtTextureCreateFromRaster(ZtRasterCreate(device.textureWidth, 4 * device.frameHeight));
  ASSERT_NE(tracks, nullptr);
  ASSERT_EQ(ZtTextureGetFrameCount(tracks), 4);
  player_type.tracks = tracks;
  PlayerCraft* c = &player_pool[0];
  player_set_state(c, kCraftGround);
  c->track_odometer = -0.06f;
  player_pre_render(c, 0);
  EXPECT_EQ(ZtTextureGetFrame(tracks), 3);
  EXPECT_EQ(ZtErrorGetAndClear(), 0);
  // Detached before it is destroyed, so the type record never holds a dead texture.
  player_type.tracks = nullptr;
  ZtTextureDestroy(tracks);
}

TEST_F(CraftTest, NoFrameAtFarDetailOrOnAModelTooSmall) {
  transform_model(kCraftTransformVertices);
  PlayerCraft* c = &player_pool[0];
  player_set_state(c, 2);
  // At detail 2 the model is not posed and the counter stands still, even over two renders, so the
  // transformation does not advance unseen.
  c->lod = 2;
  player_pre_render(c, 0);
  player_pre_render(c, 0);
  EXPECT_EQ(shown(), -1.0f);
  EXPECT_EQ(c->transform_counter, 0);
}

TEST_F(CraftTest, ModelWithFewerVerticesThanAFrameIsNotPosed) {
  // With 20 vertices transform_model leaves the ready flag off, and the vertex read by shown must
  // stay where it was built.
  transform_model(20);
  PlayerCraft* c = &player_pool[0];
  player_set_state(c, 2);
  player_pre_render(c, 0);
  EXPECT_EQ(shown(), -1.0f);
}

TEST_F(CraftTest, TeamColoursOnlyInNetworkPlay) {
  PlayerCraft* c = &player_pool[0];
  c->team = 1;   // red
  c->colour = 3; // blue
  // Grey is none of the table's colours, so any write by the render hook shows up.
  ZtMaterialSetColor(player_type.team1, 0.2f, 0.2f, 0.2f);
  ZtMaterialSetColor(player_type.team2, 0.2f, 0.2f, 0.2f);
  player_set_state(c, 1);
  player_pre_render(c, 0);
  ZtColor one{}, two{};
  ZtMaterialGetColor(player_type.team1, &one);
  EXPECT_NEAR(one.red, 0.2f, 1.0f / 128);
  // No state change follows, so the colours must be applied by the render hook itself. The team
  // index colours the first material and the colour index the second.
  session.net_game = 1;
  player_pre_render(c, 0);
  ZtMaterialGetColor(player_type.team1, &one);
  ZtMaterialGetColor(player_type.team2, &two);
  EXPECT_NEAR(one.red, 1.0f, 1.0f / 128);
  EXPECT_NEAR(one.green, 0.0f, 1.0f / 128);
  EXPECT_NEAR(two.red, 0.0f, 1.0f / 128);
  EXPECT_NEAR(two.blue, 1.0f, 1.0f / 128);
  c->team = 9;  // outside 0..7: left as it is
  ZtMaterialSetColor(player_type.team1, 0.3f, 0.3f, 0.3f);
  player_pre_render(c, 0);
  ZtMaterialGetColor(player_type.team1, &one);
  EXPECT_NEAR(one.red, 0.3f, 1.0f / 128);
}

TEST_F(CraftTest, ColourTable) {
  const ZtColor want[8] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0.5f, 0, 0.5f}, {1, 0.5f, 0}, {1, 0, 1}};
  for (int32_t i = 0; i < 8; ++i) {
    // 9 is no valid channel value, so it marks a colour that was not written. Indices 8 and -1,
    // just outside the table, must leave it in place.
    ZtColor c{9, 9, 9};
    player_colour(i, &c);
    EXPECT_EQ(c.red, want[i].red);
    EXPECT_EQ(c.green, want[i].green);
    EXPECT_EQ(c.blue, want[i].blue);
  }
  ZtColor c{9, 9, 9};
  player_colour(8, &c);
  player_colour(-1, &c);
  EXPECT_EQ(c.red, 9.0f);
}

TEST_F(CraftTest, ResetValues) {
  // The first pass checks single play and the second network play; only the starting ammunition of
  // weapons 1 and 2 differs. The fields are dirtied on both passes so that a value left over from
  // before cannot pass.
  for (int32_t net : {0, 1}) {
    session.net_game = net;
    PlayerCraft* c = &player_pool[2];
    c->health = 3;
    c->level_score = 50;
    c->attacker_count = 4;
    c->items->ammunition[5] = 9;
    c->items->fuel = 0.2f;
    c->items->slot_counts[3] = 2;
    c->frames->count = 3;
    c->frames->times[2] = 9.0f;
    player_reset(c);
    SCOPED_TRACE(net);
    EXPECT_EQ(c->state, 0);
    EXPECT_EQ(c->spare, 2);
    EXPECT_EQ(c->health, 100.0f);
    EXPECT_EQ(c->level_score, 0);
    EXPECT_EQ(c->attacker_count, 0);
    EXPECT_EQ(c->engine_sound, -1);
    EXPECT_FLOAT_EQ(c->radius, 0.085f);
    EXPECT_FLOAT_EQ(c->centre.y, 0.06f);
    EXPECT_FLOAT_EQ(c->centre.z, 0.05f);
    EXPECT_EQ(c->mass, 25.0f);
    EXPECT_EQ(c->score_value, 1000);
    EXPECT_EQ(c->lod_scale, 256);
    EXPECT_EQ(c->models, &player_type.tracked);
    EXPECT_EQ(c->frame->pos[2], 1.0f);
    EXPECT_EQ(c->items->fuel, 1.0f);
    EXPECT_EQ(c->items->ammunition[1], net ? 40 : 0);
    EXPECT_EQ(c->items->ammunition[2], net ? 40 : 0);
    EXPECT_EQ(c->items->ammunition[5], 0);
    EXPECT_EQ(c->items->slot_counts[3], 0);
    EXPECT_EQ(c->frames->count, 0);
    EXPECT_EQ(c->frames->times[2], 0.0f);
    // Reset empties the list's count and times but keeps its frame objects.
    EXPECT_NE(c->frames->frames[0], nullptr);
  }
}

TEST_F(CraftTest, SpeedBoost) {
  struct Row {
    int32_t state;
    float top;
    bool boosted;
  } rows[] = {{4, 0.45f, true}, {4, 0.3f, false}, {2, 0.376f, true}, {1, 0.15f, true}, {1, 0.05f, false}, {3, 0.1f, false}};
  for (const Row& r : rows) {
    // Written directly, because player_set_state would replace the top speed with the state's own.
    // The normal speeds, 0.3 in state 4 and 0.05 in state 1, must not count as boosted.
    player_pool[0].state = r.state;
    player_pool[0].top_speed = r.top;
    EXPECT_EQ(player_speed_boosted(&player_pool[0]), r.boosted) << r.state << " " << r.top;
  }
}

TEST_F(CraftTest, SetModeOnAnotherCraftInNetworkPlayDoesNothing) {
  session.net_game = 1;
  session.local_player = 0;
  // Craft 1 is not the local player, so its state must stay 0; the same call on craft 0 takes
  // effect.
  player_set_mode(&player_pool[1], 0, 1);
  EXPECT_EQ(player_pool[1].state, 0);
  player_set_mode(&player_pool[0], 0, 1);
  EXPECT_EQ(player_pool[0].state, 1);
}

TEST_F(CraftTest, ConnectedMaskFollowsPlay) {
  session.net_game = 1;
  session.host = 1;
  std::vector<int32_t> sent;
  obj_message_sink = [](const uint8_t*, int32_t) {};
  net_connected_mask = 0;
  player_set_state(&player_pool[3], 1);
  // Slot 3 owns bit 3, 1 << 3 = 0x08. Entering play sets it and going back to state 0 clears it.
  EXPECT_EQ(net_connected_mask, 0x08);
  player_set_state(&player_pool[3], 0);
  EXPECT_EQ(net_connected_mask, 0x00);
  obj_message_sink = nullptr;
}

TEST_F(CraftTest, KilledIgnoresAFreeCraftAndARepeatOnAClient) {
  std::vector<int32_t> events;
  // Static so that the lambda below can reach it without a capture and still serve as a plain
  // callback.
  static std::vector<int32_t>* log;
  log = &events;
  // The craft's own events (its explosion's pieces report theirs).
  obj_event_trace = [](GameObject* o, int32_t event, int32_t value, int32_t) {
    if (o->type == kTypePlayer) log->push_back(event * 10 + value);
  };
  player_killed(&player_pool[1]);  // state 0
  EXPECT_TRUE(events.empty());
  // Outside network play the kill takes effect at once and the craft goes to state 5.
  player_set_state(&player_pool[1], 4);
  player_killed(&player_pool[1]);
  EXPECT_EQ(player_pool[1].state, 5);
  session.net_game = 1;  // a client: the host decides
  obj_message_sink = [](const uint8_t*, int32_t) {};
  // Assigned directly to put the craft back in flight without going through player_set_state. On a
  // client the first kill is reported once, the second adds nothing, and the state stays 4.
  player_pool[1].state = 4;
  events.clear();
  player_killed(&player_pool[1]);
  player_killed(&player_pool[1]);
  EXPECT_EQ(events, (std::vector<int32_t>{kObjEventKilled * 10 + 4}));
  EXPECT_EQ(player_pool[1].state, 4);
  // The trace writes to a local vector through the static pointer, so it must be unhooked before
  // the test returns.
  obj_event_trace = nullptr;
  obj_message_sink = nullptr;
}

}  // namespace
