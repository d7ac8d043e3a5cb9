// HUD panels on solid-colour images: the bytes the gauges leave in the panel
// pictures, redraw only on change, slides, and the radar's plots.
#include <gtest/gtest.h>

#include <cmath>

#include "game/core/game_frame.h"
#include "game/core/game_input.h"
#include "game/core/hud.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/overlay.h"
#include "game/core/random.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/objects/player.h"
#include "tests/support/game_fixture.h"
#include "tests/support/level_fixture.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"
#include "zt/dos/blit.h"

namespace {

// Colours of the test images.
constexpr uint8_t kDigit0 = 10;    // small digit d: 10 + d; the dash 30
constexpr uint8_t kDash = 30;
constexpr uint8_t kHealthBar = 50; // only the bar's last row is opaque
constexpr uint8_t kRescued = 60, kLost = 70, kBarFrame = 80;
constexpr uint8_t kScore0 = 100;   // score digit d: 100 + d
constexpr uint8_t kBackground = 5;

ZtRaster* solid(int32_t w, int32_t h, uint8_t colour) {
  ZtRaster* r = zt_raster_create_depth(w, h, 8);
  uint8_t* p = ZtRasterLockPixels(r);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) p[y * ZtRasterGetStride(r) + x] = colour;
  ZtRasterUnlockPixels(r);
  return r;
}

void fill(ZtRaster* r, int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t colour) {
  uint8_t* p = ZtRasterLockPixels(r);
  for (int32_t y = y0; y < y0 + h; ++y)
    for (int32_t x = x0; x < x0 + w; ++x) p[y * ZtRasterGetStride(r) + x] = colour;
  ZtRasterUnlockPixels(r);
}

uint8_t at(ZtRaster* r, int32_t x, int32_t y) {
  uint8_t* p = ZtRasterLockPixels(r);
  const uint8_t v = p[y * ZtRasterGetStride(r) + x];
  ZtRasterUnlockPixels(r);
  return v;
}

class HudTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    saved_ = screen_info;
    zt_blit_init();  // memory-to-memory blits without a display device
    zt_blit_mode_linear(0, 8, 0);
    screen_info.width = 320;
    screen_info.height = 200;
    screen_info.depth = 8;
    screen_info.window_x = screen_info.window_y = 0;
    screen_info.raster = solid(320, 200, 0);
    const int32_t sizes[kHudImages][2] = {{320, 196}, {110, 324}, {125, 324}, {234, 64}, {220, 34},
                                          {480, 52},  {80, 7},    {22, 14},   {63, 7},   {63, 7},
                                          {63, 7},    {32, 64},   {54, 12},   {35, 32},  {552, 10},
                                          {5, 6},     {137, 18},  {80, 7},    {18, 9}};
    for (int32_t i = 0; i < kHudImages; ++i) hud_images[i] = solid(sizes[i][0], sizes[i][1], 0);
    for (int32_t d = 0; d < 10; ++d) fill(hud_images[6], 7 * d + 1, 1, 4, 5, static_cast<uint8_t>(kDigit0 + d));
    fill(hud_images[6], 71, 1, 4, 5, kDash);
    fill(hud_images[13], 0, 31, 35, 1, kHealthBar);
    fill(hud_images[9], 0, 0, 63, 7, kRescued);
    fill(hud_images[10], 0, 0, 63, 7, kLost);
    fill(hud_images[8], 0, 0, 63, 7, kBarFrame);
    for (int32_t d = 0; d < 10; ++d) fill(hud_images[14], 432 + 12 * d, 0, 10, 10, static_cast<uint8_t>(kScore0 + d));
    hud_score_background = solid(66, 10, kBackground);
    craft_ = craft_at(0, 32, 1, 32);
    craft_->top_speed = 1.0f;
    session.view_mode = 0;
    hud_option = 1;
    radar_zoom = kRadarZoomMin;
    level_params.total_humans = 40;
    level_params.min_save = 0;
    standard_colours.white = 15;
    hud_panels_build();
  }
  void TearDown() override {
    for (ZtRaster*& r : hud_images) {
      if (r) ZtRasterDestroy(r);
      r = nullptr;
    }
    ZtRasterDestroy(hud_score_background);
    hud_score_background = nullptr;
    ZtRasterDestroy(screen_info.raster);
    screen_info = saved_;
    WorldTest::TearDown();
  }
  // Panel 2's picture and its place at the current variant.
  ZtRaster* top() { return hud_images[0]; }
  int32_t top_y() { return hud_panels[2].header.source_y; }
  ZtRaster* people() { return hud_images[2]; }
  int32_t people_y() { return hud_panels[11].header.source_y; }
  int32_t health_bar_pixels() {
    int32_t n = 0;
    for (int32_t x = 0; x < 40; ++x) n += at(top(), 124 + 21 + x, top_y() + 12 + 15) == kHealthBar;
    return n;
  }
  ScreenInfo saved_;
  PlayerCraft* craft_ = nullptr;
};

struct HealthRow {
  float health;
  int32_t tens, units;
  int32_t bar;
};

TEST_F(HudTest, HealthNumberAndBar) {
  const HealthRow rows[] = {{150.0f, 9, 9, 35}, {100.0f, 9, 9, 34}, {42.9f, 4, 2, 15}, {-3.0f, 0, 0, 0}};
  for (const HealthRow& r : rows) {
    fill(top(), 0, 0, 320, 196, 0);
    craft_->health = r.health;
    hud_gauges_draw(1);
    EXPECT_EQ(hud_panels[2].items[3].width, r.bar) << r.health;
    EXPECT_EQ(hud_panels[2].items[3].kind, r.bar ? 2 : 0) << r.health;
    EXPECT_EQ(health_bar_pixels(), r.bar) << r.health;
    EXPECT_EQ(at(top(), 124 + 22, top_y() + 13), kDigit0 + r.tens) << r.health;
    EXPECT_EQ(at(top(), 124 + 27, top_y() + 13), kDigit0 + r.units) << r.health;
  }
}

TEST_F(HudTest, PeopleBarsAndRemainingNumber) {
  mission.humans_saved = 10;
  mission.humans_lost = 5;
  hud_gauges_draw(1);
  EXPECT_EQ(hud_panels[11].items[2].width, 16);
  EXPECT_EQ(hud_panels[11].items[3].width, 8);
  const int32_t row = people_y() + 52;  // the bars' last row
  int32_t rescued = 0, lost_first = -1, lost_last = -1;
  for (int32_t x = 0; x < 125; ++x) {
    const uint8_t v = at(people(), x, row);
    rescued += v == kRescued;
    if (v == kLost) {
      if (lost_first < 0) lost_first = x;
      lost_last = x;
    }
  }
  EXPECT_EQ(rescued, 16);
  EXPECT_EQ(lost_first, 70);
  EXPECT_EQ(lost_last + 1, 78);
  EXPECT_EQ(at(people(), 49, people_y() + 54), kDigit0 + 2);  // 40 - 10 - 5 = 25
  EXPECT_EQ(at(people(), 54, people_y() + 54), kDigit0 + 5);
  EXPECT_EQ(at(people(), 24, people_y() + 54), kDigit0 + 1);
  EXPECT_EQ(at(people(), 29, people_y() + 54), kDigit0 + 0);
}

TEST_F(HudTest, ScoreHasSixDigits) {
  craft_->banked_score = 1000;
  craft_->level_score = 234;
  hud_gauges_draw(1);
  const int32_t digits[6] = {0, 0, 1, 2, 3, 4};
  for (int32_t k = 0; k < 6; ++k)
    EXPECT_EQ(at(people(), 14 + 11 * k + 2, people_y() + 31 + 2), kScore0 + digits[k]) << k;
  EXPECT_EQ(at(people(), 14 + 11 * 6 + 2, people_y() + 31 + 2), 0);  // no seventh glyph, no background there
}

TEST_F(HudTest, UnchangedSecondPassBlitsNothing) {
  craft_->health = 60.0f;
  craft_->items->ammunition[2] = 7;
  hud_gauges_draw(0);
  hud_blit_count = 0;
  hud_gauges_draw(0);
  EXPECT_EQ(hud_blit_count, 0);
  craft_->health = 59.0f;
  hud_gauges_draw(0);
  EXPECT_GT(hud_blit_count, 0);
}

TEST_F(HudTest, WeaponCountsAndDashes) {
  craft_->items->ammunition[3] = 7;
  craft_->selected_weapon = 3;
  hud_gauges_draw(1);
  // The count is drawn into the weapon's picture, then composed at (28, 3).
  EXPECT_EQ(at(hud_images[5], 40 * 3 + 30, 13), kDigit0 + 0);
  EXPECT_EQ(at(hud_images[5], 40 * 3 + 35, 13), kDigit0 + 7);
  EXPECT_EQ(hud_panels[1].items[3].source_y, 23);  // selected
  EXPECT_EQ(hud_panels[1].items[4].source_y, 1);   // empty
  EXPECT_EQ(hud_panels[1].items[0].source_y, 12);  // the gun is never empty
  craft_->selected_weapon = 5;
  hud_gauges_draw(0);
  EXPECT_EQ(at(hud_images[5], 40 * 5 + 30, 13), kDash);
  EXPECT_EQ(at(hud_images[5], 40 * 5 + 35, 13), kDash);
}

void settle() {
  for (int32_t i = 0; i < 40; ++i) hud_draw(0);
}

TEST_F(HudTest, HideAndShowEndOnTheirTargets) {
  hud_panels_hide(0);
  settle();
  EXPECT_EQ(hud_panels[0].offset_y, -60);
  EXPECT_EQ(hud_panels[0].header.kind, 0);
  EXPECT_EQ(hud_panels[7].offset_y, 64);
  EXPECT_EQ(hud_panels[7].header.kind, 0);
  EXPECT_EQ(hud_panels[10].offset_x, -60);
  EXPECT_EQ(hud_panels[10].offset_y, 60);
  EXPECT_EQ(hud_panels[10].header.kind, 0);
  EXPECT_EQ(hud_panels[11].offset_x, 60);
  EXPECT_EQ(hud_panels[11].header.kind, 0);
  hud_panels_show(1);
  settle();
  const int32_t kinds[12] = {2, 1, 2, 1, 2, 0, 2, 2, 0, 2, 2, 2};
  for (int32_t p = 0; p < 12; ++p) {
    EXPECT_EQ(hud_panels[p].offset_x, 0) << p;
    EXPECT_EQ(hud_panels[p].offset_y, 0) << p;
    EXPECT_EQ(hud_panels[p].header.kind, kinds[p]) << p;
    EXPECT_EQ(hud_panels[p].slide_state, 0) << p;
  }
  hud_panels_hide(2);
  settle();
  EXPECT_EQ(hud_panels[10].offset_x, 0);
  EXPECT_EQ(hud_panels[10].header.kind, 2);
  EXPECT_EQ(hud_panels[11].offset_y, 60);
}

TEST_F(HudTest, ShakeMovesPanelsForOneFrame) {
  for (int32_t i = 0; i < 16; ++i) {
    hud_shake();
    const int32_t v = hud_panels[11].jitter_x;
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 2);
    EXPECT_EQ(hud_panels[0].jitter_y, -v);
    EXPECT_EQ(hud_panels[5].jitter_y, v);
    EXPECT_EQ(hud_panels[10].jitter_x, -v);
    EXPECT_EQ(hud_panels[12].jitter_x, 0);
    hud_draw(0);
    EXPECT_EQ(hud_panels[11].jitter_x, 0);
  }
}

TEST_F(HudTest, RadarPlotsTheNearestCopy) {
  // The craft at (32, 32) facing +z: an object 33 units east lies 31 west.
  ZtRaster* target = solid(120, 120, 0);
  GameObject* h = obj_from_index(kTypeHuman, 0);
  place(h, 65.0f - 64.0f, 0.0f, 32.0f, 1);  // x = 1: 33 east of 32 on the wrapped world is 31 west
  radar_zoom = 0.84375f;
  radar_draw(target, 60, 60);
  // 31 west at 0.84375: i = floor(-26.15625 + 0.5) = -26; drawn at cx - i.
  EXPECT_NE(at(target, 60 + 26, 60), 0);
  EXPECT_EQ(at(target, 60 - 26, 60), 0);
  ZtRasterDestroy(target);
}

TEST_F(HudTest, RadarRadiusCutsFarObjects) {
  ZtRaster* target = solid(200, 200, 0);
  GameObject* h = obj_from_index(kTypeHuman, 0);
  place(h, 32.0f, 0.0f, 62.0f, 1);  // 30 ahead
  radar_zoom = 0.84375f;
  radar_draw(target, 100, 100);
  EXPECT_NE(at(target, 100, 100 - 25), 0);  // 25 pixels out: inside radius 28
  fill(target, 0, 0, 200, 200, 0);
  radar_zoom = 1.6875f;
  radar_draw(target, 100, 100);
  EXPECT_EQ(at(target, 100, 100 - 51), 0);
  ZtRasterDestroy(target);
}

// The team panel is drawn again when the network game's mask of taking-part
// players changes; within it only players whose state word is not 0 get
// their score. Team digit d is drawn in colour 40 + d.
TEST_F(HudTest, TeamPanelRedrawsOnTheTakingPartMaskAndDrawsLivePlayers) {
  for (int32_t d = 0; d < 10; ++d) fill(hud_images[17], 7 * d + 1, 1, 4, 5, static_cast<uint8_t>(40 + d));
  const uint8_t mask = net_connected_mask;
  craft_->team = 0;
  player_pool[1].state = 1, player_pool[1].team = 1, player_pool[1].team_frags = 5;
  player_pool[2].state = 0, player_pool[2].team = 2, player_pool[2].team_frags = 7;
  net_connected_mask = 0x07;
  hud_team_panel_enable(1);
  hud_gauges_draw(1);
  ZtRaster* team = hud_images[16];
  // Player t's units digit at x = 17 t + 12, tens at 17 t + 7, row 2.
  EXPECT_EQ(at(team, 17 + 12, 2), 45);
  EXPECT_EQ(at(team, 17 + 7, 2), 40);
  EXPECT_EQ(at(team, 34 + 12, 2), 0) << "player 2 is out (state 0)";
  // A state word alone does not redraw the panel.
  player_pool[2].state = 1;
  hud_blit_count = 0;
  hud_gauges_draw(0);
  EXPECT_EQ(hud_blit_count, 0);
  EXPECT_EQ(at(team, 34 + 12, 2), 0);
  // The mask does: player 2 now has its score.
  net_connected_mask = 0x03;
  hud_gauges_draw(0);
  EXPECT_GT(hud_blit_count, 0);
  EXPECT_EQ(at(team, 34 + 12, 2), 47);
  EXPECT_EQ(at(team, 17 + 12, 2), 45);
  net_connected_mask = mask;
}

TEST_F(HudTest, PanelsDrawnToTheScreenClipToTheWindow) {
  // The people panel overhangs the right edge by 100 pixels and runs past
  // the bottom: the visible part lands, nothing outside the raster is
  // touched (the sanitizer build checks the writes).
  fill(people(), 0, 0, 125, 324, 3);
  hud_panels[11].offset_x = 100;
  hud_draw(1);
  EXPECT_EQ(at(screen_info.raster, 319, 199), 3);
  EXPECT_EQ(at(screen_info.raster, 294, 150), 0);
  EXPECT_EQ(at(screen_info.raster, 295, 150), 3);
}

// The level load builds the HUD when it reads the overlay, before the
// level description places anything: the jitter table holds the first 16
// random draws after the generator's reset, k = floor(draw x 3).
class HudLoadTest : public GameTest {};

TEST_F(HudLoadTest, TheOverlayReadBuildsTheHudWithTheFirstRandomDraws) {
  ASSERT_LT(start(), 0);
  ASSERT_EQ(screen_info.height, 200);
  ASSERT_NE(level_table[3].first_level, level_table[session.current_level].first_level);
  random_reset();
  int32_t expected[16];
  for (int32_t& v : expected) v = static_cast<int32_t>(std::floor(rand_unit() * 3.0f));
  random_reset();
  ASSERT_EQ(game_load_level(3, 1), kStateGame);  // another world: the overlay is read again
  ASSERT_NE(hud_images[0], nullptr);
  EXPECT_EQ(hud_panels[0].header.source, hud_images[0]) << "built without a frame drawn";
  EXPECT_EQ(hud_variant.current, 3);
  for (int32_t k = 0; k < 16; ++k) {
    hud_shake();
    EXPECT_EQ(hud_panels[11].jitter_x, expected[k]) << k;
  }
}

// Every level load shows the team panel in a network game and hides it
// otherwise, also when the overlay it has is kept.
TEST_F(HudLoadTest, EveryLevelLoadSetsTheTeamPanelByTheNetworkFlag) {
  ASSERT_LT(start(), 0);
  const int32_t level = session.current_level;
  for (int32_t net : {1, 0}) {
    session.net_game = net;
    ZtRaster* strip = hud_images[0];
    ASSERT_EQ(game_load_level(level, 1), kStateGame);
    EXPECT_EQ(hud_images[0], strip) << "the overlay was kept";
    EXPECT_EQ(hud_panels[12].header.kind, net);
  }
}

}  // namespace
