// The game frame: the level's goal, pause, warnings, lightning and a won
// single-player level run through game_frame (0) in a tiny world.
#include <gtest/gtest.h>

#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/palette.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/factoryship.h"
#include "game/creatures/lightning.h"
#include "game/creatures/boss.h"
#include "game/creatures/scorpion.h"
#include "game/creatures/target_tracker.h"
#include "game/objects/collectable.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "tests/support/world_fixture.h"
#include "zt/core/error.h"
#include "zt/core/matrix.h"

#include <cmath>
#include <vector>

namespace {

class GameFrameTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(1.0f);
    hill(20, 20, 3.0f);
    craft = craft_at(0, 12.5f, 2.0f, 12.5f);
    level_params.total_humans = 10;
    level_params.min_save = 5;
    palette_fade.remaining = 0.0f;
  }
  // Runs frames of dt 1 until the condition holds or n frames have run.
  template <typename Fn>
  int32_t run_until(int32_t n, Fn done) {
    for (int32_t i = 0; i < n; ++i) {
      game_frame(0);
      game_clock.clock += game_clock.dt;
      if (done()) return i + 1;
    }
    return -1;
  }
  // A won level 1 whose craft has reached the exit, and one frame.
  void enter_exit_view() {
    session.current_level = 1;
    mission.level_done = 1;
    craft->exit_flight = 1;
    factoryship_pool[0].state = 1;
    game_frame(0);
  }
  PlayerCraft* craft = nullptr;
};

TEST_F(GameFrameTest, LevelGoalDecisionTable) {
  struct Case {
    int32_t net, phase, saved, lost, enemies;
    bool ship_alive;
    int32_t done, phase_after;
  } cases[] = {
      {0, 0, 5, 0, 0, true, 1, 0},   // the minimum saved, ships still flying: done
      {0, 0, 4, 0, 0, true, 0, 0},
      {0, 0, 0, 0, 0, false, 1, 0},  // every ship gone
      {0, 2, 9, 0, 3, true, 0, 2},   // all-out attack running: not done by rescues
      {0, 3, 0, 0, 0, true, 1, 0},   // the last wave launched and no enemies left
      {0, 3, 0, 0, 1, true, 0, 3},
      {1, 0, 6, 4, 0, true, 1, 0},   // network: every human saved or lost
      {1, 0, 6, 3, 0, true, 0, 0},
      {1, 0, 0, 0, 0, false, 0, 0},  // network: ships gone are not enough
  };
  for (const Case& c : cases) {
    mission = MissionState{};
    session.net_game = c.net;
    mission.mission_phase = c.phase;
    mission.humans_saved = c.saved;
    mission.humans_lost = c.lost;
    mission.active_enemies = c.enemies;
    factoryship_pool[2].state = c.ship_alive ? 1 : 0;
    craft->exit_flight = 0;
    game_frame(0);
    SCOPED_TRACE(testing::Message() << c.net << " " << c.phase << " " << c.saved << " " << c.lost);
    EXPECT_EQ(mission.level_done, c.done);
    EXPECT_EQ(mission.mission_phase, c.phase_after);
  }
}

TEST_F(GameFrameTest, FinalLevelIsDoneWhenNoTargetBuildingStands) {
  session.current_level = 18;
  Structure* s = box_structure(3, kTypeBuilding, 30.5f, 30.5f, 0.5f, 1.0f);
  s->model_number = 74;
  game_frame(0);
  EXPECT_EQ(mission.level_done, 0);
  s->handlers.set_state(s, 3);  // rubble
  game_frame(0);
  EXPECT_EQ(mission.level_done, 1);
}

TEST_F(GameFrameTest, RescueWarningOnceWhenTheMinimumIsOutOfReach) {
  level_params.total_humans = 10;
  level_params.min_save = 10;
  factoryship_pool[0].state = 1;
  // The ship stands still: its waves would take the requested attack up.
  factoryship_pool[0].handlers.update = obj_handler_none;
  mission.humans_lost = 1;
  game_frame(0);
  EXPECT_EQ(mission.mission_phase, 1);
  mission.mission_phase = 1;
  game_frame(0);
  EXPECT_EQ(mission.mission_phase, 1);
  EXPECT_EQ(mission.level_done, 0);  // only the ships' end can finish it now
  factoryship_pool[0].state = 0;
  game_frame(0);
  EXPECT_EQ(mission.level_done, 1);
}

TEST_F(GameFrameTest, PauseStopsTheClockOnlyWithoutAFade) {
  game_set_paused(1);
  factoryship_pool[0].state = 1;
  double before = game_clock.clock;
  game_frame(0);
  EXPECT_EQ(game_clock.clock, before - game_clock.dt);
  // With a fade running the frame goes on to the camera but not the world.
  game_clock.clock = before;
  palette_fade.remaining = 10.0f;
  mission.humans_saved = 9;
  game_frame(0);
  EXPECT_EQ(game_clock.clock, before);
  EXPECT_EQ(mission.level_done, 0);  // the goal is not looked at while paused
  palette_fade.remaining = 0.0f;
  ZtErrorGetAndClear();
  game_set_paused(0);
  game_frame(0);
  EXPECT_EQ(mission.level_done, 1);
}

TEST_F(GameFrameTest, WarningSoundCadence) {
  session.sound_on = 1;
  factoryship_pool[0].state = 1;
  struct Case {
    float health;
    int32_t state;
    float fuel;
    float next;  // the next warning time after a frame at clock 100
  } cases[] = {{3.0f, 2, 1.0f, 160.0f}, {20.0f, 2, 1.0f, 340.0f}, {50.0f, 4, 0.05f, 280.0f},
               {50.0f, 4, 0.5f, 0.0f}, {50.0f, 2, 0.05f, 0.0f}};
  for (const Case& c : cases) {
    mission.next_warning_time = 0.0f;
    game_clock.clock = 100.0;
    craft->health = c.health;
    craft->state = c.state;
    craft->items->fuel = c.fuel;
    game_frame(0);
    EXPECT_EQ(mission.next_warning_time, c.next) << c.health;
    // The next one waits until that time has passed.
    game_clock.clock = c.next;
    game_frame(0);
    EXPECT_EQ(mission.next_warning_time, c.next) << c.health;
  }
}

TEST_F(GameFrameTest, LightningNeverAtZeroAndEveryFreeFrameAtOne) {
  factoryship_pool[0].state = 1;
  level_params.lightning = 0.0f;
  for (int32_t i = 0; i < 20; ++i) game_frame(0);
  EXPECT_EQ(lightning_pool[0].state, 0);
  level_params.lightning = 1.0f;
  for (int32_t i = 0; i < 5; ++i) {
    lightning_pool[0].handlers.set_state(&lightning_pool[0], 0);
    game_frame(0);
    EXPECT_EQ(lightning_pool[0].state, 1);
    // Within 32 of the craft on x and z (wrapped).
    ZtVector d = {lightning_pool[0].strike_x - craft->frame->pos[0], 0,
                  lightning_pool[0].strike_z - craft->frame->pos[2]};
    world_wrap_delta(&d);
    EXPECT_LE(std::abs(d.x), 32.0f);
    EXPECT_LE(std::abs(d.z), 32.0f);
  }
}

TEST_F(GameFrameTest, WonLevelEndsWithTheStageScreen) {
  five_hoops(12.5f);
  session.current_level = 1;
  mission.humans_saved = 6;  // over the minimum of 5
  factoryship_pool[0].state = 1;
  game_clock.clock = 100.0;

  // The exit message is shown at once and then again on the first frame
  // past each end time, which it puts 24 units ahead.
  std::vector<float> ends, shown_at;
  for (int32_t i = 0; i < 60; ++i) {
    game_frame(0);
    if (ends.empty() || ends.back() != mission.end_time) {
      ends.push_back(mission.end_time);
      shown_at.push_back(static_cast<float>(game_clock.clock));
    }
    game_clock.clock += 1.0;
  }
  EXPECT_EQ(mission.level_done, 1);
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_EQ(shown_at[0], 100.0f);
  for (size_t i = 0; i < ends.size(); ++i) {
    EXPECT_EQ(ends[i], shown_at[i] + 24.0f);
    if (i > 0) EXPECT_EQ(shown_at[i], ends[i - 1] + 1.0f);  // the first frame past it
  }
  EXPECT_EQ(session.screen_state, kStateGame);

  // The craft reaches the exit: the exit view, then the stage screen 60
  // units later.
  craft->exit_flight = 1;
  double left = game_clock.clock;
  int32_t frames = run_until(100, [] { return session.screen_state == kStateStage; });
  EXPECT_EQ(session.view_mode, 11);
  // end time := clock on the first frame; t > 60 first holds 61 frames later.
  EXPECT_EQ(frames, 62);
  EXPECT_EQ(game_clock.clock - left, 62.0);
  EXPECT_EQ(mission.surplus_humans, 1);
  // The exit view looks between two hoops, raised by the first hoop's centre.
  EXPECT_EQ(mission.exit_camera_point.z, 12.5f);
}

// The exit view is set up with the whole screen, as the level start is: on
// 640 x 480 both views are (0, 0, 640, 480), not the centred window's (0,
// 80, 640, 400).
TEST_F(GameFrameTest, TheExitViewsRectangleIsTheLevelStarts) {
  screen_info.width = 640;
  screen_info.height = 480;
  session.screen_state = kStateLevelStart;
  auto rect = [] { return std::vector<int32_t>{view_rect.x, view_rect.y, view_rect.width, view_rect.height}; };
  level_start_press();
  ASSERT_EQ(session.screen_state, kStateGame);
  const std::vector<int32_t> start = rect();
  const int32_t changes = view_rect.changes;
  EXPECT_EQ(start, (std::vector<int32_t>{0, 0, 640, 480}));
  enter_exit_view();
  ASSERT_EQ(session.view_mode, 11);
  EXPECT_EQ(view_rect.changes, changes + 1);
  EXPECT_EQ(rect(), start);
}

TEST_F(GameFrameTest, ExitViewWithoutHoopsLooksAtTheCraft) {
  enter_exit_view();
  EXPECT_EQ(session.view_mode, 11);
  EXPECT_EQ(mission.exit_camera_point.x, 12.5f);
  EXPECT_EQ(mission.exit_camera_point.z, 12.5f);
}

TEST_F(GameFrameTest, CraftRemovedInSinglePlayEndsTheLevel) {
  factoryship_pool[0].state = 1;
  craft->handlers.set_state(craft, 0);
  game_frame(0);
  EXPECT_EQ(session.screen_state, kStateStage);
}

TEST_F(GameFrameTest, LevelResetClearsCountersAndCellsAndSetsEdges) {
  mission.humans_saved = 4;
  mission.level_done = 1;
  mission.last_texture_step = 500.0f;  // a clock that a loaded game set back is behind it
  level_hoops.count = 3;
  session.pause = 1;
  world_cell(3, 3)->flags = 0xFF;
  world_cell(3, 3)->objects = &player_pool[1];
  world_cell(0, 63)->edge = 0x41;
  level_reset();
  EXPECT_EQ(mission.humans_saved, 0);
  EXPECT_EQ(mission.level_done, 0);
  EXPECT_EQ(mission.last_texture_step, 0.0f);
  EXPECT_EQ(level_hoops.count, 0);
  EXPECT_EQ(session.pause, 0);
  EXPECT_EQ(world_cell(3, 3)->flags, 0x60);
  EXPECT_EQ(world_cell(3, 3)->objects, nullptr);
  EXPECT_EQ(world_cell(0, 63)->edge, 0x41 | kEdgeRow0 | kEdgeColumn63);
  EXPECT_EQ(world_cell(63, 0)->edge, kEdgeRow63 | kEdgeColumn0);
  EXPECT_EQ(world_grid[64 * 65 + 3].edge & kEdgeOutside, kEdgeOutside);
  EXPECT_EQ(world_grid[3 * 65 + 64].edge & kEdgeOutside, kEdgeOutside);
  EXPECT_EQ(world_cell(5, 5)->edge & kEdgeOutside, 0);
}

}  // namespace

namespace {

TEST_F(GameFrameTest, ViewRectangleFromTheSizeFactor) {
  screen_info.width = 320;
  screen_info.height = 200;
  struct Case {
    float factor;
    int32_t x, y, w, h;
  } cases[] = {{1.0f, 0, 0, 320, 200}, {0.5f, 80, 50, 160, 100}, {0.25f, 120, 75, 80, 50},
               {0.33f, 108, 67, 104, 65}};
  float saved = view_size_factor;
  for (const Case& c : cases) {
    view_size_factor = c.factor;
    int32_t changes = view_rect.changes;
    game_state_init(0, 0, 320, 200);
    EXPECT_EQ(view_rect.x, c.x) << c.factor;
    EXPECT_EQ(view_rect.y, c.y) << c.factor;
    EXPECT_EQ(view_rect.width, c.w) << c.factor;
    EXPECT_EQ(view_rect.height, c.h) << c.factor;
    EXPECT_EQ(view_rect.changes, changes + 1);
  }
  view_size_factor = saved;
  screen_info.width = screen_info.height = 0;
}

}  // namespace

namespace {

TEST_F(GameFrameTest, CraftRemovedInANetworkGameEndsTheLevel24UnitsLater) {
  session.net_game = 1;
  factoryship_pool[0].state = 1;
  craft->handlers.set_state(craft, 0);
  game_frame(0);
  EXPECT_EQ(craft->exit_flight, 1);
  EXPECT_EQ(mission.end_time, 124.0f);
  EXPECT_EQ(session.screen_state, kStateGame);
  game_clock.clock += 1.0;
  int32_t frames = run_until(40, [] { return session.screen_state == kStateStage; });
  // The clock must pass 124: frames at 101 .. 125, the last ends the level.
  EXPECT_EQ(frames, 25);
  session.net_game = 0;
}

TEST_F(GameFrameTest, ProceduralTextureMarksAreStepAndCleared) {
  ProcTexture fire = {};
  fire.raster = reinterpret_cast<ZtRaster*>(&fire);  // only compared
  proctex_list[0] = &fire;
  proctex_count = 1;
  factoryship_pool[0].state = 1;
  proctex_mark_visible(reinterpret_cast<ZtRaster*>(&fire));
  EXPECT_EQ(proctex_marks[0], 1);
  proctex_mark_visible(nullptr);
  game_frame(0);
  EXPECT_EQ(proctex_marks[0], 0);
  proctex_list[0] = nullptr;
  proctex_count = 0;
}

TEST_F(GameFrameTest, TargetFiltersAreRegisteredBossFirst) {
  target_filter_list.count = 4;
  hook_list_reset();
  EXPECT_EQ(target_filter_list.count, 2);
  EXPECT_EQ(target_filter_list.filters[0], &boss_target_accept);
  EXPECT_EQ(target_filter_list.filters[1], &scorpion_target_accept);
  for (int32_t i = 0; i < 5; ++i) scorpion_target_filter_register();
  EXPECT_EQ(target_filter_list.count, 5);
}

}  // namespace

namespace {

TEST_F(GameFrameTest, FinalLevelExitOpensEveryHoopAndStopsRespawns) {
  five_hoops(12.5f);
  session.current_level = 18;
  level_hoops.hoops[2]->handlers.set_state(level_hoops.hoops[2], 5);
  collectable_pool[7].time_out = 300.0f;
  game_frame(0);
  EXPECT_EQ(mission.level_done, 1);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(obj_state(level_hoops.hoops[i]), 5) << i;
  EXPECT_EQ(collectable_pool[7].time_out, -1.0f);
  EXPECT_EQ(mission.end_time, 124.0f);
  // With every hoop already open the respawns are left alone.
  collectable_pool[7].time_out = 300.0f;
  game_clock.clock = 125.0;
  game_frame(0);
  EXPECT_EQ(collectable_pool[7].time_out, 300.0f);
  EXPECT_EQ(mission.end_time, 149.0f);
}

}  // namespace
