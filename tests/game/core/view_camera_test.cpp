// Camera modes, the walk order over the seam, fog values, targeting and the
// overlay pixels, with the game started on the generated data set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "game/core/camera_modes.h"
#include "game/core/display.h"
#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/palette.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/view_objects.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/creatures/spider.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "tests/support/game_fixture.h"
#include "tests/support/level_fixture.h"
#include "zt/core/camera.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"
#include "zt/dos/colour.h"
#include "platform/platform.h"

namespace {

class ViewCameraTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    ASSERT_LT(start(), 0);
    ASSERT_EQ(game_load_level(1, 1), kStateGame);
    state_init(0, 0, screen_info.width, screen_info.height);
    craft = &player_pool[session.local_player];
  }
  void craft_at(float x, float y, float z, float yaw) {
    ZtMatrixRotate(craft->frame, 0.0f, 1.0f, 0.0f, yaw, kZtCombineReplace);
    ZtMatrixTranslate(craft->frame, x, y, z, kZtCombinePostConcat);
  }
  ZtMatrix camera_matrix() {
    ZtMatrix m{};
    ZtCameraGetMatrixCopy(screen_info.camera, &m);
    return m;
  }
  PlayerCraft* craft = nullptr;
};

void expect_row(const float* row, float x, float y, float z) {
  EXPECT_NEAR(row[0], x, 1e-5f);
  EXPECT_NEAR(row[1], y, 1e-5f);
  EXPECT_NEAR(row[2], z, 1e-5f);
}

TEST_F(ViewCameraTest, OverheadAndInclinedMatrices) {
  craft_at(10.0f, 5.0f, 20.0f, 0.0f);
  session.view_mode = 6;
  view_camera_update();
  ZtMatrix m = camera_matrix();
  expect_row(m.right, -1, 0, 0);
  expect_row(m.up, 0, 0, -1);
  expect_row(m.at, 0, -1, 0);
  expect_row(m.pos, 10.0f, 6.5f, 20.0f);  // 1.5 back along the look axis
  session.view_mode = 9;
  view_camera_update();
  m = camera_matrix();
  expect_row(m.up, 0, 0.8660254f, -0.5f);
  expect_row(m.at, 0, -0.5f, -0.8660254f);
  expect_row(m.pos, 10.0f, 5.75f, 20.0f + 1.5f * 0.8660254f);
}

TEST_F(ViewCameraTest, HighChaseLooksThirtyDegreesDown) {
  craft_at(10.0f, 5.0f, 20.0f, 90.0f);  // forward (1, 0, 0)
  session.view_mode = 8;
  view_camera_update();
  ZtMatrix m = camera_matrix();
  const float at[3] = {m.at[0], m.at[1], m.at[2]};
  EXPECT_NEAR(at[1], -0.5f, 1e-5f);
  EXPECT_NEAR(std::fabs(at[0]), 0.8660254f, 1e-5f);
  EXPECT_NEAR(m.pos[0], 10.0f - 0.7f * at[0], 1e-4f);
  EXPECT_NEAR(m.pos[1], 5.0f + 0.35f, 1e-4f);
}

TEST_F(ViewCameraTest, ExitViewLooksAtTheCraftAcrossTheSeam) {
  craft_at(1.0f, 2.0f, 30.0f, 0.0f);
  mission.exit_camera_point = ZtVector{62.0f, 2.0f, 30.0f};
  session.view_mode = kViewModeExit;
  view_camera_update();
  ZtMatrix m = camera_matrix();
  // The short way round: +3 on x (wrapped), 0.1 up.
  const float l = std::sqrt(9.0f + 0.01f);
  expect_row(m.at, 3.0f / l, 0.1f / l, 0.0f);
  expect_row(m.pos, 62.0f, 2.0f, 30.0f);
}

TEST_F(ViewCameraTest, OrbitToTwoSeventyTurnsThroughThreeSixty) {
  craft_at(20.0f, 5.0f, 20.0f, 0.0f);
  view_orbit = OrbitState{0.0f, 0.0f, 0.0f};
  session.view_mode = 4;
  game_clock.dt = 1.0f;
  view_camera_update();
  EXPECT_FLOAT_EQ(view_orbit.angle, 0.0f);  // the first frame's acceleration applies next frame
  EXPECT_FLOAT_EQ(view_orbit.acceleration, 0.03f * -90.0f);
  bool wrapped = false;
  for (int32_t i = 0; i < 40; ++i) {
    view_camera_update();
    if (view_orbit.angle > 180.0f) wrapped = true;
    EXPECT_FALSE(view_orbit.angle > 5.0f && view_orbit.angle < 200.0f) << view_orbit.angle;
  }
  EXPECT_TRUE(wrapped);
}

TEST_F(ViewCameraTest, ACameraBelowTheGroundIsRaised) {
  ZtVector p{20.5f, 0.0f, 20.5f};
  float h = 0.0f;
  terrain_height_at(&p, &h, nullptr, nullptr, nullptr);
  craft_at(20.5f, h - 1.0f, 20.5f, 0.0f);
  session.view_mode = 6;  // the camera ends 1.5 above the craft: 0.5 above the ground
  view_camera_update();
  EXPECT_NEAR(camera_matrix().pos[1], h + 0.5f, 1e-4f);
  craft_at(20.5f, h - 3.0f, 20.5f, 0.0f);
  view_camera_update();
  EXPECT_NEAR(camera_matrix().pos[1], h + 0.05f, 1e-4f);
}

// With the camera option on, the cockpit views (modes 0 and 7) take the
// homing missile the craft has just fired: the camera takes the missile's
// frame, moved by its centre along its own axes (by (0, 0, -0.04) once it
// explodes) and tilted by 5 degrees about its right row; without the option,
// or once the missile is gone, the craft's frame again.
TEST_F(ViewCameraTest, CameraOptionFollowsTheFiredHomingMissile) {
  ZtVector ground{20.5f, 0.0f, 20.5f};
  float h = 0.0f;
  terrain_height_at(&ground, &h, nullptr, nullptr, nullptr);
  craft_at(20.5f, h + 3.0f, 20.5f, 0.0f);
  craft->state = 2;
  craft->speed = 0.0f;
  craft->freeze_time = 0.0f;
  craft->selected_weapon = 3;
  craft->items->ammunition[3] = 2;
  GameObject* target = &player_pool[(session.local_player + 1) % kPlayerCount];
  ZtMatrixTranslate(target->frame, 20.5f, h + 3.0f, 30.5f, kZtCombineReplace);
  craft->target = target;
  fire_ready_time = 0.0;
  view_camera_option = 1;
  player_fire(session.local_player);
  ASSERT_NE(view_followed_projectile, nullptr);
  Projectile* shot = static_cast<Projectile*>(view_followed_projectile);
  ASSERT_EQ(shot->state, 4) << "homing at the locked target";
  const ZtMatrix& f = *shot->frame;
  const float cos5 = std::cos(5.0f * 3.14159265f / 180.0f);
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  for (int32_t mode : {0, 7}) {
    session.view_mode = mode;
    shot->state = 4;
    view_camera_update();
    ZtMatrix m = camera_matrix();
    const ZtVector c = shot->centre;
    expect_row(m.pos, f.pos[0] + c.x * f.right[0] + c.y * f.up[0] + c.z * f.at[0],
               f.pos[1] + c.x * f.right[1] + c.y * f.up[1] + c.z * f.at[1],
               f.pos[2] + c.x * f.right[2] + c.y * f.up[2] + c.z * f.at[2]);
    EXPECT_NEAR(std::fabs(dot(m.at, f.at)), cos5, 1e-5f) << mode;
    EXPECT_NEAR(dot(m.at, f.right), 0.0f, 1e-5f) << mode;
    shot->state = 7;  // exploding: 0.04 behind its position instead
    view_camera_update();
    m = camera_matrix();
    expect_row(m.pos, f.pos[0] - 0.04f * f.at[0], f.pos[1] - 0.04f * f.at[1], f.pos[2] - 0.04f * f.at[2]);
  }
  EXPECT_EQ(view_followed_projectile, shot);
  view_camera_option = 0;  // off: the craft's cockpit, and the shot is let go
  session.view_mode = 0;
  view_camera_update();
  const ZtMatrix& k = *craft->frame;
  const ZtVector cc = craft->centre;
  expect_row(camera_matrix().pos, k.pos[0] + cc.x, k.pos[1] + cc.y, k.pos[2] + cc.z);
  EXPECT_EQ(view_followed_projectile, nullptr);
  view_camera_option = 1;
  view_camera_update();
  expect_row(camera_matrix().pos, k.pos[0] + cc.x, k.pos[1] + cc.y, k.pos[2] + cc.z);
  // A missile that is gone (state 0) is not followed either.
  view_followed_projectile = shot;
  shot->state = 0;
  view_camera_update();
  expect_row(camera_matrix().pos, k.pos[0] + cc.x, k.pos[1] + cc.y, k.pos[2] + cc.z);
  EXPECT_EQ(view_followed_projectile, nullptr);
  view_camera_option = 0;
}

std::vector<std::pair<int32_t, float>> columns_seen;
void trace(int32_t column, int32_t row, int32_t, float shift_x, float) {
  if (row == 20) columns_seen.push_back({column, shift_x});
}

TEST_F(ViewCameraTest, LookingMinusXFromXOneWalksColumns63Down) {
  craft_at(1.0f, 3.0f, 20.5f, -90.0f);  // forward (-1, 0, 0)
  session.view_mode = 0;
  view_camera_update();
  columns_seen.clear();
  view_cell_trace = trace;
  view_render();
  view_cell_trace = nullptr;
  ASSERT_FALSE(columns_seen.empty());
  // Column -1 is drawn as column 63 with the camera 64 along: the unwrapped
  // column is negative, its shift -64 (the cell at x AND 63 = 63).
  bool negative = false;
  for (auto [c, shift] : columns_seen) {
    if (c < 0) {
      negative = true;
      EXPECT_EQ(shift, -64.0f);
      EXPECT_EQ(c & 63, c + 64);
    }
  }
  EXPECT_TRUE(negative);
  EXPECT_EQ(view_traversal_kind(ZtVector{-1, 0, 0}), kWalkColumnsUp);
  // The walk goes along the line towards the eye from both ends; the far
  // columns (most negative) come before the near ones on that side.
  int32_t first_negative = 1000;
  for (auto [c, shift] : columns_seen)
    if (c < 0) {
      first_negative = c;
      break;
    }
  for (auto [c, shift] : columns_seen)
    if (c < 0) EXPECT_GE(c, first_negative);
}

TEST_F(ViewCameraTest, FogValuesAlongTheLook) {
  craft_at(20.0f, 3.0f, 20.0f, 0.0f);  // looking +z
  session.view_mode = 0;
  view_camera_update();
  const ViewDetail saved = view_detail;
  view_detail.view_distance = 8.0f;
  view_detail.middle_radius = 6;
  ZtVector p{};
  ZtCameraGetPosition(screen_info.camera, &p);
  ZtVector a{};
  ZtCameraGetLookAt(screen_info.camera, &a);
  const float fl = std::sqrt(a.x * a.x + a.z * a.z);
  terrain_fog_compute(CellRect{18, 18, 4, 12});
  for (int32_t r = 18; r <= 30; ++r) {
    const float d = ((20.0f - p.x) * a.x + (static_cast<float>(r) - p.z) * a.z) / fl;
    const float q = 8.0f - d;
    int32_t want = q < 0 ? 0 : q > 2.0f ? 0x170000 : static_cast<int32_t>(q * 23.0f / 2.0f * 65536.0f);
    EXPECT_NEAR(world_cell(r, 20)->corner_fog, want, 2) << r;
  }
  view_detail = saved;
}

TEST_F(ViewCameraTest, TargetCyclingPicksTheNextFarther) {
  craft_at(10.0f, 5.0f, 10.0f, 0.0f);
  GameObject* o[3];
  const float d2[3] = {4, 9, 25};
  for (int32_t i = 0; i < 3; ++i) {
    o[i] = &spider_pool[i];
    ZtMatrixTranslate(o[i]->frame, 10.0f + std::sqrt(d2[i]), 5.0f, 10.0f, kZtCombineReplace);
  }
  auto choose = [&](GameObject* locked) {
    craft->target = locked;
    craft->target_time = 100.0f;
    view_target_reset();
    for (GameObject* x : o) view_target_choose(x);
    return view_target_chosen;
  };
  EXPECT_EQ(choose(nullptr), o[0]);
  EXPECT_EQ(choose(o[1]), o[2]);
  EXPECT_EQ(choose(o[2]), o[0]);
  craft->target = nullptr;
}

TEST_F(ViewCameraTest, CrosshairBracketsAndTintPixels) {
  ASSERT_EQ(screen_info.height, 200);
  ZtRaster* r = screen_info.raster;
  std::memset(r->pixels, 0, static_cast<size_t>(r->stride) * r->height);
  view_crosshair_draw();
  const int32_t y = 100 - 15 * view_rect.height / 200;
  const uint8_t c = standard_colours.yellow;
  auto px = [&](int32_t x, int32_t yy) { return r->pixels[yy * r->stride + x]; };
  for (int32_t x = 153; x <= 156; ++x) EXPECT_EQ(px(x, y), c);
  for (int32_t x = 164; x <= 167; ++x) EXPECT_EQ(px(x, y), c);
  EXPECT_EQ(px(160, y), 0);
  for (int32_t d = -1; d <= 1; ++d) {
    EXPECT_EQ(px(157, y + d), c);
    EXPECT_EQ(px(163, y + d), c);
  }
  EXPECT_EQ(px(157, y - 2), 0);
  // A 10 x 10 target: arms of 4.
  std::memset(r->pixels, 0, static_cast<size_t>(r->stride) * r->height);
  view_target_rect[0] = 50;
  view_target_rect[1] = 40;
  view_target_rect[2] = 10;
  view_target_rect[3] = 10;
  craft->target_time = 10.0f;
  view_target_brackets_draw();
  const int32_t cx = view_rect.x + 55, cy = view_rect.y + 45, w = standard_colours.white;
  EXPECT_EQ(px(cx - 4, cy - 4), w);
  EXPECT_EQ(px(cx - 3, cy - 4), w);
  EXPECT_EQ(px(cx - 2, cy - 4), w);
  EXPECT_EQ(px(cx - 4, cy - 3), w);
  EXPECT_EQ(px(cx - 1, cy - 4), 0);
  EXPECT_EQ(px(cx + 4, cy + 4), w);
  EXPECT_EQ(px(cx + 4, cy + 3), w);
  // The damage tint far in the future stays within the four red tables.
  for (int32_t i = 0; i < r->width; ++i) r->pixels[view_rect.y * r->stride + view_rect.x + i % view_rect.width] = 77;
  tint_end_time = static_cast<float>(game_clock.clock + 1000.0);
  view_tint(1);
  EXPECT_EQ(px(view_rect.x, view_rect.y), tint_tables[kTintRed1 + 3][77]);
  tint_end_time = static_cast<float>(game_clock.clock + 0.2);
  r->pixels[view_rect.y * r->stride + view_rect.x] = 77;
  view_tint(1);
  EXPECT_EQ(px(view_rect.x, view_rect.y), tint_tables[kTintRed1][77]);
  tint_end_time = 0.0f;
}

TEST_F(ViewCameraTest, FixedIconPixels) {
  ASSERT_EQ(screen_info.height, 200);  // s = 1
  ZtRaster* r = screen_info.raster;
  std::memset(r->pixels, 0, static_cast<size_t>(r->stride) * r->height);
  ZtMatrix m{};
  ZtMatrixTranslate(&m, 32.0f, 0.0f, 32.0f, kZtCombineReplace);
  map_draw_icon(&m, nullptr, map_icons[kIconHoop], 99);
  const MapLayout l = map_layout();
  const int32_t cx = l.x + game_floor(l.w * 32.0f / 64.0f), cz = l.y + game_floor(l.h * 32.0f / 64.0f);
  auto px = [&](int32_t x, int32_t y) { return r->pixels[y * r->stride + x]; };
  // Row offset +5 is all set, the hole of rows +2..-2 columns -2..2 is clear.
  for (int32_t j = -5; j <= 5; ++j) EXPECT_EQ(px(cx + j, cz + 5), 99) << j;
  EXPECT_EQ(px(cx, cz), 0);
  EXPECT_EQ(px(cx + 3, cz), 99);
  EXPECT_EQ(px(cx + 6, cz), 0);
}

int32_t cells_traced = 0;
void count_cell(int32_t, int32_t, int32_t, float, float) { ++cells_traced; }

TEST_F(ViewCameraTest, CompositionByLevelAndMode) {
  craft_at(20.0f, 3.0f, 20.0f, 0.0f);
  view_cell_trace = count_cell;
  // Level 18: the walk visits its cells for the objects but draws none, and
  // no strip; the cells are still walked (objects of the rows are drawn).
  session.view_mode = 0;
  view_camera_update();
  cells_traced = 0;
  view_render();
  EXPECT_GT(cells_traced, 0);
  const int32_t level = session.current_level;
  session.current_level = 18;
  const int32_t before = view_polygon_count;
  view_polygon_count = 0;
  view_render();
  const int32_t polygons18 = view_polygon_count;
  session.current_level = level;
  view_polygon_count = 0;
  view_render();
  EXPECT_GT(view_polygon_count, polygons18);  // the strip's polygons are counted only below 18
  view_polygon_count = before;
  // View mode 6: far clip 64 instead of the view distance.
  session.view_mode = 6;
  view_camera_update();
  view_render();
  EXPECT_FLOAT_EQ(ZtCameraGetFarClip(screen_info.camera), 64.0f);
  session.view_mode = 0;
  view_camera_update();
  view_render();
  EXPECT_FLOAT_EQ(ZtCameraGetFarClip(screen_info.camera), view_detail.view_distance);
  view_cell_trace = nullptr;
}

TEST_F(ViewCameraTest, SecretAreaLidFromOutsideAndInside) {
  SecretArea area{10.0f, 10.0f, 14.0f, 13.0f, 0.5f};
  SecretArea* saved = level_secret_areas;
  const int32_t saved_count = level_secret_area_count;
  level_secret_areas = &area;
  level_secret_area_count = 1;
  const SecretArea* found = nullptr;
  EXPECT_EQ(secret_area_lid(&found, 12, 11, ZtVector{2.0f, 3.0f, 2.0f}), kLidFlat);
  EXPECT_EQ(found, &area);
  EXPECT_EQ(secret_area_lid(&found, 12, 11, ZtVector{11.0f, 0.59f, 12.0f}), kLidInside);  // within 0.1 above: inside
  EXPECT_EQ(secret_area_lid(&found, 12, 11, ZtVector{11.0f, 0.61f, 12.0f}), kLidFlat);
  EXPECT_EQ(secret_area_lid(&found, 14, 11, ZtVector{11.0f, 0.5f, 12.0f}), kLidNone);  // x1 is outside
  EXPECT_EQ(found, nullptr);
  // Objects: below the lid hidden from outside, shown from inside; above it never hidden.
  EXPECT_TRUE(secret_area_hides(ZtVector{12.0f, 0.2f, 11.0f}, ZtVector{2.0f, 3.0f, 2.0f}));
  EXPECT_FALSE(secret_area_hides(ZtVector{12.0f, 0.2f, 11.0f}, ZtVector{11.0f, 0.55f, 12.0f}));
  EXPECT_FALSE(secret_area_hides(ZtVector{12.0f, 0.7f, 11.0f}, ZtVector{2.0f, 3.0f, 2.0f}));
  level_secret_areas = saved;
  level_secret_area_count = saved_count;
}

}  // namespace

namespace {

std::vector<std::pair<int32_t, int32_t>> cells_walked;
void record_cell(int32_t column, int32_t row, int32_t, float, float) { cells_walked.push_back({column, row}); }

}  // namespace

// The four traversal kinds, with the eye on a grid line: the lines (rows,
// or columns when looking along x) come far side first; each line is walked
// in passes that end at the eye, the split lying on the eye's grid line.
TEST_F(ViewCameraTest, WalkOrderOfTheFourTraversalKinds) {
  const struct {
    float yaw;     // heading: 0 looks +z, 90 +x
    int32_t kind;  // the traversal kind of that look
  } looks[] = {{0.0f, 2}, {180.0f, 0}, {90.0f, 5}, {-90.0f, 4}};
  for (const auto& k : looks) {
    craft_at(30.0f, 4.0f, 30.0f, k.yaw);  // the eye on grid lines x = 30 and z = 30
    session.view_mode = 0;
    view_camera_update();
    ZtVector look{};
    ZtCameraGetLookAt(screen_info.camera, &look);
    ASSERT_EQ(view_traversal_kind(look), k.kind) << k.yaw;
    cells_walked.clear();
    view_cell_trace = record_cell;
    view_render();
    view_cell_trace = nullptr;
    ASSERT_GT(cells_walked.size(), 20u) << k.kind;
    const bool columns = (k.kind & 4) != 0;
    const bool down = columns ? (k.kind & 1) != 0 : (k.kind & 2) != 0;
    // Along the walk: the line number never goes back.
    for (size_t i = 1; i < cells_walked.size(); ++i) {
      const int32_t a = columns ? cells_walked[i - 1].first : cells_walked[i - 1].second;
      const int32_t b = columns ? cells_walked[i].first : cells_walked[i].second;
      EXPECT_TRUE(down ? b <= a : b >= a) << "kind " << k.kind << " at " << i;
    }
    // Across: within a line, cells below the eye line (< 30) step up toward
    // it and cells above step down toward it, each side ending next to it.
    std::vector<int32_t> line;
    auto check_line = [&] {
      int32_t last_low = -1000, last_high = 1000;
      for (int32_t c : line) {
        if (c < 30) {
          EXPECT_GT(c, last_low) << "kind " << k.kind;
          last_low = c;
        } else {
          EXPECT_LT(c, last_high) << "kind " << k.kind;
          last_high = c;
        }
      }
      if (last_low > -1000) EXPECT_EQ(last_low, 29) << "kind " << k.kind;
      if (last_high < 1000) EXPECT_EQ(last_high, 30) << "kind " << k.kind;
      line.clear();
    };
    for (size_t i = 0; i < cells_walked.size(); ++i) {
      const int32_t major = columns ? cells_walked[i].first : cells_walked[i].second;
      const int32_t minor = columns ? cells_walked[i].second : cells_walked[i].first;
      if (i > 0 && major != (columns ? cells_walked[i - 1].first : cells_walked[i - 1].second)) check_line();
      line.push_back(minor);
    }
    check_line();
  }
}

namespace {

// Objects made by the test, outside every pool, drawn from one bucket.
struct BucketObject {
  GameObject object{};
  ZtMatrix frame{};
};
std::vector<std::pair<GameObject*, int32_t>> drawn_objects;  // object, phase
int32_t draw_phase = 0;
int32_t note_drawn(GameObject* o, int32_t) {
  drawn_objects.push_back({o, draw_phase});
  return 0;  // nothing rendered
}

}  // namespace

class ViewBucketTest : public ViewCameraTest {
 protected:
  void SetUp() override {
    ViewCameraTest::SetUp();
    craft_at(30.5f, 6.0f, 30.5f, 0.0f);
    session.view_mode = 0;
    view_camera_update();
    ZtCameraGetPosition(screen_info.camera, &eye_);
    ZtCameraGetLookAt(screen_info.camera, &look_);
    camera_set_position_cached(eye_.x, eye_.y, eye_.z);
    model_.clumps[0] = model_.clumps[1] = model_.clumps[2] = craft->models ? craft->models->clumps[0] : nullptr;
    view_buckets_clear();
    view_objects_row_reset();
    view_eye_line_offset = 0.0f;
    drawn_objects.clear();
  }
  void TearDown() override {
    view_objects_draw_rest(&eye_);
    view_buckets_clear();
    ViewCameraTest::TearDown();
  }
  // An object `ahead` units along the look, `up` above the eye, with an
  // extent across the walk, at the head of bucket 5.
  GameObject* add(BucketObject& b, uint32_t type, float ahead, float up, float low, float high) {
    ZtMatrixSetIdentity(&b.frame);
    ZtMatrixTranslate(&b.frame, eye_.x + look_.x * ahead, eye_.y + up, eye_.z + look_.z * ahead, kZtCombineReplace);
    GameObject& o = b.object;
    o.type = type;
    o.frame = &b.frame;
    o.models = &model_;
    o.lod_scale = 1;
    o.extent_low = low;
    o.extent_high = high;
    o.handlers.pre_render = note_drawn;
    o.draw_next = view_buckets[5];
    view_buckets[5] = &o;
    return &o;
  }
  int32_t in_bucket() const {
    int32_t n = 0;
    for (GameObject* o = view_buckets[5]; o; o = o->draw_next) ++n;
    return n;
  }
  ZtVector eye_{}, look_{};
  ModelTable model_{};
};

// A row of 440 objects: one collection takes 439, the last stays in the
// bucket for the next.
TEST_F(ViewBucketTest, FourHundredFortyInARowCollects439) {
  ASSERT_NE(model_.clumps[0], nullptr);
  static BucketObject many[440];
  for (BucketObject& b : many) add(b, kTypeBuilding, 3.0f, 0.0f, -0.2f, 0.2f);
  view_objects_collect_draw(eye_, look_, 5, 0, 0.0f);
  EXPECT_EQ(in_bucket(), 1);
  view_objects_draw_rest(&eye_);
  EXPECT_EQ(drawn_objects.size(), 439u);
  view_objects_collect_draw(eye_, look_, 5, 0, 0.0f);
  EXPECT_EQ(in_bucket(), 0);
}

// While a row is walked from its ends toward the eye, an object across the
// eye line is not taken until the two passes meet: it is drawn after the
// last cell's terrain. A volcano above the eye gets its depth key raised by 128, so it is
// drawn before the terrain of the cell that collects it; an ordinary
// object collected with it waits for the cell's terrain.
TEST_F(ViewBucketTest, StraddlersWaitForTheRowsEndAndRaisedVolcanoesGoFirst) {
  ASSERT_NE(model_.clumps[0], nullptr);
  BucketObject straddler, volcano, plain;
  GameObject* s = add(straddler, kTypeBuilding, 3.0f, 0.0f, -0.5f, 0.5f);
  GameObject* v = add(volcano, kTypeVolcano, 3.0f, 0.5f, -3.0f, -2.0f);
  GameObject* p = add(plain, kTypeBuilding, 3.0f, 0.0f, -3.0f, -2.0f);
  // The low end's pass: cells -5 .. -1 stepping up (side 1, edge c + 1).
  for (int32_t c = -5; c <= -1; ++c) {
    draw_phase = c;
    view_objects_collect_draw(eye_, look_, 5, 1, static_cast<float>(c + 1));
    if (c == -2) {
      // Beyond cell -2 (its near edge at -1): the volcano is drawn at once
      // (before the cell's terrain), the plain object only with the rest.
      ASSERT_EQ(drawn_objects.size(), 1u);
      EXPECT_EQ(drawn_objects[0].first, v);
      draw_phase = 100;
      view_objects_draw_rest(&eye_);
      ASSERT_EQ(drawn_objects.size(), 2u);
      EXPECT_EQ(drawn_objects[1].first, p);
    }
  }
  // The high end's pass: cells 5 .. 0 stepping down (side 2, edge c). The
  // straddler is taken only by the last cell, when the two passes meet at
  // the eye, and drawn after that cell's terrain.
  for (int32_t c = 5; c >= 0; --c) {
    draw_phase = 200 + c;
    view_objects_collect_draw(eye_, look_, 5, 2, static_cast<float>(c));
    EXPECT_EQ(drawn_objects.size(), 2u) << c;  // nothing before a cell's terrain
    draw_phase = 300 + c;
    view_objects_draw_rest(&eye_);
  }
  ASSERT_EQ(drawn_objects.size(), 3u);
  EXPECT_EQ(drawn_objects[2].first, s);
  EXPECT_EQ(drawn_objects[2].second, 300);
  EXPECT_EQ(in_bucket(), 0);
}

namespace {

// Points the main camera from p along +z (right row +x, so screen x grows
// towards -x) with the view window given.
void camera_along_z(float x, float y, float z, float window) {
  ZtMatrix m{};
  const float e[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  ZtMatrixSetElements(&m, e);
  ZtCameraTransform(screen_info.camera, &m, kZtCombineReplace);
  ZtCameraSetViewWindow(screen_info.camera, window, window);
}

}  // namespace

// From (32.5, 3, 32.5) along +z with a view window of 0.5 a corner at
// (cx, cz) has s = -0.5 (cx - 32.5) / 0.5 + 0.5 (cz - 32.5) and t = cz - 32.5:
// it lies right of the view (s >= t) when cx <= 32.5 - 0.5 (cz - 32.5) and
// left of it (s < 0) when cx > 32.5 + 0.5 (cz - 32.5). In row 36 (corners at
// z 36 and 37) cell 29 is wholly right (every corner at x <= 30.25), cell 35
// wholly left (every corner at x > 34.75), cells 30..34 are seen in part.
// A culled cell gets edge bit 0x40 and is not drawn: its record's material
// is not even given the cell's texture.
TEST_F(ViewCameraTest, CellsWhollyBesideTheViewAreMarkedAndNotDrawn) {
  float ww = 0.0f, wh = 0.0f;
  ZtCameraGetViewWindow(screen_info.camera, &ww, &wh);
  camera_along_z(32.5f, 3.0f, 32.5f, 0.5f);
  ZtImmTriangle record;
  ZtImmTriangleInit(&record);
  ZtMaterial* material = ZtMaterialCreate();
  ASSERT_NE(material, nullptr);
  record.polygon()->material = material;
  const struct {
    int32_t x;
    bool culled;
  } cells[] = {{28, true}, {29, true}, {30, false}, {32, false}, {34, false}, {35, true}, {36, true}};
  camera_begin_update();
  for (const auto& c : cells) {
    SCOPED_TRACE(c.x);
    MapCell* cell = world_cell(36, c.x);
    ASSERT_NE(cell->tile_texture, nullptr);
    cell->edge = static_cast<uint8_t>(cell->edge & ~kEdgeCulled);
    ZtMaterialSetTexture(material, nullptr);
    const ZtVector eye{32.5f, 3.0f, 32.5f};
    EXPECT_EQ(terrain_cell_draw(&record, c.x, 36, cell, eye), c.culled ? 1 : 0);
    EXPECT_EQ((cell->edge & kEdgeCulled) != 0, c.culled);
    EXPECT_EQ(ZtMaterialGetTexture(material), c.culled ? nullptr : cell->tile_texture);
    cell->edge = static_cast<uint8_t>(cell->edge & ~kEdgeCulled);
  }
  camera_end_update();
  ZtMaterialSetTexture(material, nullptr);
  ZtMaterialDestroy(material);
  ZtCameraSetViewWindow(screen_info.camera, ww, wh);
}

// The two passes of a line both end at the eye's grid line m + 1 (m =
// floor(eye - 0.5)): with the eye at 30.25, m = 29, one pass comes down to
// 30 from the line's high end, the other goes up to 29 from its low end. The
// pass from the high end comes first when the look's component across the
// walk (x for rows, z for columns) is not negative.
TEST_F(ViewCameraTest, ARowsTwoPassesComeInTheOrderOfTheLook) {
  const struct {
    float yaw;  // heading: 0 looks +z, 90 +x
    bool columns;
    bool high_first;
  } looks[] = {{20.0f, false, true}, {-20.0f, false, false}, {160.0f, false, true}, {-160.0f, false, false},
               {70.0f, true, true},  {110.0f, true, false},  {-70.0f, true, true},  {-110.0f, true, false}};
  for (const auto& k : looks) {
    SCOPED_TRACE(k.yaw);
    craft_at(30.25f, 4.0f, 30.25f, k.yaw);
    session.view_mode = 0;
    view_camera_update();
    ZtCameraSetPosition(screen_info.camera, 30.25f, 4.0f, 30.25f);  // the cockpit's eye, moved onto the test's point
    ZtVector eye{}, look{};
    ZtCameraGetPosition(screen_info.camera, &eye);
    ZtCameraGetLookAt(screen_info.camera, &look);
    ASSERT_EQ(eye.x, 30.25f);
    ASSERT_EQ(eye.z, 30.25f);
    ASSERT_EQ((view_traversal_kind(look) & 4) != 0, k.columns);
    ASSERT_EQ((k.columns ? look.z : look.x) >= 0.0f, k.high_first);
    cells_walked.clear();
    view_cell_trace = record_cell;
    view_render();
    view_cell_trace = nullptr;
    ASSERT_GT(cells_walked.size(), 20u);
    // Each line's cells in walk order.
    std::vector<std::vector<int32_t>> lines;
    int32_t last_line = -100000;
    for (auto [column, row] : cells_walked) {
      const int32_t line = k.columns ? column : row, along = k.columns ? row : column;
      if (line != last_line) lines.emplace_back();
      last_line = line;
      lines.back().push_back(along);
    }
    int32_t split_lines = 0;
    for (const std::vector<int32_t>& got : lines) {
      const int32_t lo = *std::min_element(got.begin(), got.end());
      const int32_t hi = *std::max_element(got.begin(), got.end());
      if (lo > 29 || hi < 30) continue;  // the eye line outside: one pass
      ++split_lines;
      std::vector<int32_t> down, up, want;
      for (int32_t c = hi; c >= 30; --c) down.push_back(c);
      for (int32_t c = lo; c <= 29; ++c) up.push_back(c);
      want = k.high_first ? down : up;
      want.insert(want.end(), (k.high_first ? up : down).begin(), (k.high_first ? up : down).end());
      EXPECT_EQ(got, want);
    }
    EXPECT_GT(split_lines, 3);
  }
}

// A frame ends with the world's shade tables installed (each row puts them
// back), or the library's after a steep view's last bucket; the overhead
// view (mode 6) neither clears the camera nor draws the sky, so on level 18,
// which has no terrain cells, what the screen held stays.
TEST_F(ViewCameraTest, TheFrameLeavesItsTablesAndTheOverheadViewIsNotCleared) {
  ASSERT_NE(world_shade_tables[0], world_library_shade_tables[0]);
  ASSERT_NE(world_shade_tables[1], world_library_shade_tables[1]);
  craft_at(20.5f, 3.0f, 20.5f, 30.0f);
  session.view_mode = 0;
  view_camera_update();
  view_render();
  EXPECT_EQ(zt_lit_texture_table, world_shade_tables[0]);
  EXPECT_EQ(zt_shade_table, world_shade_tables[1]);
  session.view_mode = 6;  // looking straight down: steep
  view_camera_update();
  view_render();
  EXPECT_EQ(zt_lit_texture_table, world_library_shade_tables[0]);
  EXPECT_EQ(zt_shade_table, world_library_shade_tables[1]);
  const int32_t level = session.current_level;
  session.current_level = 18;
  ZtRaster* r = screen_info.raster;
  std::memset(r->pixels, 77, static_cast<size_t>(r->stride) * r->height);
  view_render();
  // The middle band of the view, left of the craft below the eye and clear
  // of the panels, keeps the fill.
  int32_t kept = 0, total = 0;
  for (int32_t y = view_rect.y + 60; y < view_rect.y + 100; ++y)
    for (int32_t x = view_rect.x + 80; x < view_rect.x + 140; ++x, ++total) kept += r->pixels[y * r->stride + x] == 77;
  EXPECT_EQ(kept, total);
  session.current_level = level;
  session.view_mode = 0;
}

// The debugging stop shows the frame and returns once a button has gone
// down and both are up again.
TEST_F(ViewCameraTest, TheDebugStopWaitsForAClick) {
  EXPECT_EQ(view_debug_pause_on, 0) << "the walk never stops in the game";
  const uint64_t t0 = host_time_ns();
  host_mouse_input(0, 0, 2, t0 + 40000000ull);  // right button down at 40 ms
  host_mouse_input(0, 0, 0, t0 + 90000000ull);  // up at 90 ms
  view_debug_pause();
  EXPECT_GE(host_time_ns(), t0 + 90000000ull);
}
