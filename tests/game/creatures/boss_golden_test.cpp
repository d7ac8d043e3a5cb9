// Golden frames of the boss's levels on the generated data set: each
// turreted boss seen from above and from below its turret's base (the parts
// drawn after or before the body), the waterfall of level 5 and a lightning
// strike on level 6. The frames go to THALWICK_VIEW_DUMP when it names a
// directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/core/camera_modes.h"
#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/palette.h"
#include "game/core/proctex.h"
#include "game/core/random.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/world.h"
#include "game/creatures/boss.h"
#include "game/objects/type_frame.h"
#include "game/creatures/lightning.h"
#include "game/creatures/turret.h"
#include "game/creatures/waterfall.h"
#include "game/objects/player.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "tests/support/level_fixture.h"
#include "tests/support/span_rig.h"
#include "zt/core/error.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"
#include "zt/core/texture.h"

namespace {

int32_t parts_drawn = 0;
void count_parts(const ModelTable*, const ZtMatrix*) { ++parts_drawn; }

float ground(float x, float z) {
  ZtVector p{x, 0.0f, z};
  float h = 0.0f;
  terrain_height_at(&p, &h, nullptr, nullptr, nullptr);
  return h;
}

class BossGoldenTest : public GameTest {
 protected:
  void TearDown() override {
    turret_draw_trace = nullptr;
    GameTest::TearDown();
  }
  void load(int32_t level) {
    random_reset();
    message_bottom = MessageLine{};
    message_top = MessageLine{};
    ASSERT_LT(start(), 0);
    ASSERT_EQ(game_load_level(level, 1), kStateGame);
    ZtErrorGetAndClear();  // textures other sets look for by name may be missing from the data set
    state_init(0, 0, screen_info.width, screen_info.height);
    for (int32_t i = 0; i < 20 && palette_fade_step(100.0f) != 0; ++i) {
    }
  }
  // The local craft at `eye`, looking at `at` (the cockpit view).
  static void look(const ZtVector& eye, const ZtVector& at) {
    PlayerCraft& c = player_pool[session.local_player];
    ZtMatrixTranslate(c.frame, eye.x, eye.y, eye.z, kZtCombineReplace);
    frame_point_along(c.frame, {at.x - eye.x, at.y - eye.y, at.z - eye.z});
    c.centre = {0.0f, 0.0f, 0.0f};
    chase_camera_reset(&c);
  }
  // The cockpit frame's CRC-32, dumped as `name` when asked.
  uint32_t frame(const char* name) { return frame_mode(0, name); }
  uint32_t frame_mode(int32_t mode, const char* name) {
    session.view_mode = mode;
    view_camera_update();
    view_render();
    if (const char* dir = std::getenv("THALWICK_VIEW_DUMP")) host_dump_ppm((std::string(dir) + "/" + name).c_str());
    ZtRaster* r = screen_info.raster;
    uint32_t crc = 0;
    for (int32_t y = 0; y < r->height; ++y)
      crc = span_rig_crc32(r->pixels + y * r->stride, static_cast<size_t>(r->width) * (screen_info.depth / 8), crc);
    return crc;
  }
};

struct TurretGolden {
  int32_t level;
  uint32_t above, below;
};

class TurretGoldens : public BossGoldenTest, public ::testing::WithParamInterface<TurretGolden> {};

TEST_P(TurretGoldens, TheTurretedBossFromAboveAndBelow) {
  const TurretGolden& g = GetParam();
  load(g.level);
  Boss* boss = &boss_pool[0];
  const float x = 30.5f, z = 33.5f, y = ground(x, z);
  ZtMatrixTranslate(boss->frame, x, y, z, kZtCombineReplace);
  boss->factory_ship = nullptr;
  boss->variant = level_params.boss_kind;
  boss->handlers.set_mode(boss, 0, 1);
  ASSERT_EQ(boss->state, 1);
  ASSERT_NE(boss->turret, nullptr);
  // The turret turned a little toward the viewer and its gun raised.
  boss->turret->yaw_x = 0.6f;
  boss->turret->yaw_z = -0.8f;
  boss->turret->pitch = 0.3f;
  boss->turret->frames_valid = 0;
  turret_draw_trace = count_parts;
  const std::string l = std::to_string(g.level);
  look({x - 1.1f, y + 1.2f, z - 1.4f}, {x, y + 0.1f, z});
  parts_drawn = 0;
  EXPECT_EQ(frame(("boss_above_" + l + ".ppm").c_str()), g.above);
  EXPECT_EQ(parts_drawn, 3);
  look({x - 1.6f, y + 0.06f, z - 1.2f}, {x, y + 0.2f, z});
  parts_drawn = 0;
  EXPECT_EQ(frame(("boss_below_" + l + ".ppm").c_str()), g.below);
  EXPECT_EQ(parts_drawn, 3);
  boss->handlers.set_state(boss, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels5_8_11, TurretGoldens,
                         ::testing::Values(TurretGolden{5, 1462517018u, 3883807811u},
                                           TurretGolden{8, 4282819003u, 3018868738u},
                                           TurretGolden{11, 2498864304u, 1404792469u}));

// Variant 3's tracks wear the four frames of "TRAKS", chosen by the
// distance driven (R(400 x odometer) AND 3): seen from the side, each frame
// gives its own picture, and the fifth step of 0.0025 units shows the first
// again.
TEST_F(BossGoldenTest, TheTrackedBossRollsItsTracks) {
  load(11);
  Boss* boss = &boss_pool[0];
  const float x = 30.5f, z = 33.5f, y = ground(x, z);
  ZtMatrixTranslate(boss->frame, x, y, z, kZtCombineReplace);
  boss->factory_ship = nullptr;
  boss->variant = 3;
  boss->handlers.set_mode(boss, 0, 1);
  ASSERT_EQ(boss->state, 1);
  ZtTexture* tracks = ZtTextureFind("TRAKS");
  ASSERT_NE(tracks, nullptr);
  look({x - 1.5f, y + 0.35f, z - 0.2f}, {x, y + 0.08f, z});
  struct Row {
    float odometer;  // the middle of a frame's 0.0025 units
    int32_t frame;
    uint32_t crc;
  } rows[] = {{0.00125f, 0, 2923489203u},
              {0.00375f, 1, 3709220688u},
              {0.00625f, 2, 915595192u},
              {0.00875f, 3, 3570387315u},
              {0.01125f, 0, 2923489203u}};
  std::vector<uint32_t> seen;
  for (const Row& r : rows) {
    boss->odometer = r.odometer;
    const std::string name = "boss_tracks_" + std::to_string(seen.size()) + ".ppm";
    seen.push_back(frame(name.c_str()));
    EXPECT_EQ(ZtTextureGetFrame(tracks), r.frame) << r.odometer;
    EXPECT_EQ(seen.back(), r.crc) << r.odometer;
  }
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = i + 1; j < 4; ++j) EXPECT_NE(seen[i], seen[j]) << i << " " << j;
  EXPECT_EQ(seen[4], seen[0]);
  boss->handlers.set_state(boss, 0);
}

TEST_F(BossGoldenTest, TheWaterfallOfLevelFive) {
  load(5);
  const Waterfall& w = waterfall_pool[0];
  ASSERT_EQ(w.state, 1);
  const float x = static_cast<float>(w.cell_x) + 1.0f, z = static_cast<float>(w.cell_z) + 0.5f;
  look({x - 2.0f, ground(x, z) + 1.5f, z - 2.5f}, {x, ground(x, z), z});
  // The water as the first game frame that draws it leaves it: the level
  // load's steps, then its picture written into the raster.
  ZtRaster* water = ZtTextureGetRaster(waterfall_water_texture());
  for (int32_t i = 0; i < proctex_count; ++i)
    if (proctex_list[i] && proctex_list[i]->raster == water) proctex_blit(proctex_list[i]);
  EXPECT_EQ(frame("waterfall_5.ppm"), 3566240373u);
}

TEST_F(BossGoldenTest, ALightningStrikeOnLevelSix) {
  load(6);
  const float x = 30.5f, z = 30.5f;
  look({x, ground(x, z) + 2.0f, z - 6.0f}, {x, ground(x, z) + 3.0f, z});
  Lightning& l = lightning_pool[0];
  ASSERT_NE(lightning_bolt(), nullptr);
  EXPECT_EQ(lightning_line_shade(), 0x1F0000) << "the DOS device's line brightness 31.0 as 16.16";
  l.strike_x = x;
  l.strike_z = z;
  l.handlers.set_state(&l, 1);
  l.handlers.update(&l);
  EXPECT_EQ(frame("lightning_6.ppm"), 62941039u);
  l.handlers.set_state(&l, 0);
}

// Level 2's objective met: the first factory ship launches the flying boss
// (variant 0) where it stands, the boss's entry is logged, and a few frames
// later the chase view shows it leaving the ship.
TEST_F(BossGoldenTest, MeetingLevelTwosObjectiveLaunchesTheBossAtTheFirstShip) {
  ASSERT_TRUE(start_level(2, 1));
  ZtErrorGetAndClear();  // textures other sets look for by name may be missing from the data set
  const GameObject* ship = obj_from_index(kTypeFactoryShip, 0);
  ASSERT_NE(obj_state(ship), 0);
  const float sx = ship->frame->pos[0], sz = ship->frame->pos[2];
  place_local_craft(sx - 3.0f, sz - 3.0f, 45.0f, 2, 1.5f);
  clear_events();
  mission.level_done = 1;
  Boss* boss = &boss_pool[0];
  int32_t passes = 0;
  float launch_x = 0.0f, launch_z = 0.0f;
  for (; passes < 400 && boss->state == 0; ++passes) {
    run_passes(1);
    launch_x = ship->frame->pos[0];
    launch_z = ship->frame->pos[2];
  }
  ASSERT_EQ(boss->state, 1) << "launched within " << passes << " passes";
  EXPECT_EQ(boss->variant, 0);
  EXPECT_EQ(boss->factory_ship, ship);
  EXPECT_EQ(mission.bosses_launched, 1);
  const int32_t boss_class = obj_type_number(kTypeBoss);
  std::vector<ObjEventEntry> log = events_of(boss_class);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].event, kObjEventSetMode);
  EXPECT_EQ(log[0].value, 0);
  EXPECT_EQ(log[0].argument, 1);
  EXPECT_EQ(log[1].event, kObjEventSetState);
  EXPECT_EQ(log[1].value, 1);
  // It entered play at the ship (and has flown its first step since).
  EXPECT_NEAR(boss->frame->pos[0], launch_x, 0.5f);
  EXPECT_NEAR(boss->frame->pos[2], launch_z, 0.5f);
  run_passes(20);
  ASSERT_NE(boss->state, 0);
  // Seen from above the ship, looking down at the boss. The frame is kept
  // (THALWICK_VIEW_DUMP) but not pinned: it follows the ship's and the
  // flight steering's motion, which other types own.
  const ZtVector b{boss->frame->pos[0], boss->frame->pos[1], boss->frame->pos[2]};
  look({b.x - 1.5f, b.y + 2.5f, b.z - 1.5f}, b);
  EXPECT_NE(frame("boss_launch_2.ppm"), 0u);
}

}  // namespace
