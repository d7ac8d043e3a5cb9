// The view's rectangle helpers, seams, fog and water, camera modes, explored
// cells, message lines, detail levels, target cycling, overlays, the shadow
// projection and the tint clamp, on a flat world with the main camera.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/core/camera_modes.h"
#include "game/core/level_load.h"
#include "game/core/settings.h"
#include "game/core/shadow.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/view_objects.h"
#include "game/core/world.h"
#include "tests/support/world_fixture.h"
#include "game/creatures/boss.h"
#include "game/creatures/vehicle.h"
#include "game/objects/player.h"
#include "zt/core/matrix.h"

namespace {

TEST(ViewRect, ClipAndSanitise) {
  struct Case {
    CellRect r, b, want;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
      {{0, 0, 4, 4}, {5, 5, 10, 10}, {5, 5, 0, -1}},  // nothing left: w = 0
      {{-3, 2, 6, 3}, {0, 0, 64, 64}, {0, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    CellRect got = view_rect_clip(c.r, c.b);
    EXPECT_EQ(got.w, c.want.w);
    if (c.want.w > 0) {
      EXPECT_EQ(got.x, c.want.x);
      EXPECT_EQ(got.z, c.want.z);
      EXPECT_EQ(got.h, c.want.h);
    }
  }
  const CellRect wild = view_rect_sanitise(CellRect{-70, 130, 10, 5});
  EXPECT_EQ(wild.x, -63);
  EXPECT_EQ(wild.w, 190);
  EXPECT_EQ(wild.z, -63);
  EXPECT_EQ(wild.h, 190);
  const CellRect wide = view_rect_sanitise(CellRect{0, 3, 191, 5});
  EXPECT_EQ(wide.x, -63);
  EXPECT_EQ(wide.z, 3);
  EXPECT_EQ(wide.h, 5);
}

std::vector<CellRect> visited;
void record(const CellRect& r) { visited.push_back(r); }

TEST(ViewRect, SeamSplitGivesPartsInsideTheWorld) {
  visited.clear();
  view_rect_visit(CellRect{-2, 62, 5, 4}, record);
  // x: [-2, 0) -> [62, 64); [0, 3). z: [62, 64) and [64, 66) -> [0, 2).
  ASSERT_EQ(visited.size(), 4u);
  int32_t cells = 0;
  for (const CellRect& r : visited) {
    EXPECT_GE(r.x, 0);
    EXPECT_LE(r.x + r.w, 64);
    EXPECT_GE(r.z, 0);
    EXPECT_LE(r.z + r.h, 64);
    cells += r.w * r.h;
  }
  EXPECT_EQ(cells, 20);
  EXPECT_EQ(visited[0].x, 62);
  EXPECT_EQ(visited[0].w, 2);
}

TEST(ViewRect, RingVisitsFourStripsAroundTheInner) {
  visited.clear();
  view_rect_visit_ring(CellRect{0, 0, 10, 10}, CellRect{3, 4, 2, 2}, record, 0);
  ASSERT_EQ(visited.size(), 4u);
  int32_t cells = 0;
  for (const CellRect& r : visited) cells += r.w * r.h;
  EXPECT_EQ(cells, 100 - 4);
  EXPECT_EQ(visited[0].w, 3);   // left: outer's full height
  EXPECT_EQ(visited[0].h, 10);
  EXPECT_EQ(visited[1].x, 3);   // above: inner's left edge to outer's right
  EXPECT_EQ(visited[1].w, 7);
  EXPECT_EQ(visited[1].h, 4);
  EXPECT_EQ(visited[2].x, 5);   // right: inner's top to outer's bottom
  EXPECT_EQ(visited[2].z, 4);
  EXPECT_EQ(visited[2].h, 6);
  EXPECT_EQ(visited[3].w, 2);   // below: inner's columns
  EXPECT_EQ(visited[3].z, 6);
}

TEST(ViewObjects, WrapCopyOffset) {
  EXPECT_EQ(wrap_copy_offset(63.5f, 0.5f), 64.0f);
  EXPECT_EQ(wrap_copy_offset(0.5f, 63.5f), -64.0f);
  EXPECT_EQ(wrap_copy_offset(10.0f, 12.0f), 0.0f);
  EXPECT_EQ(wrap_copy_offset(200.0f, 0.0f), 192.0f);
  EXPECT_EQ(wrap_copy_offset(32.0f, 0.0f), 64.0f);
  EXPECT_EQ(wrap_copy_offset(-32.0f, 0.0f), 0.0f);
}

TEST(ViewObjects, DetailThresholds) {
  // Weight 256 on a 200-line screen: level 0 above 4096 square pixels, 2 at 64 or less.
  EXPECT_EQ(view_lod_for_area(4097LL * 256, 200), 0);
  EXPECT_EQ(view_lod_for_area(4096LL * 256, 200), 1);
  EXPECT_EQ(view_lod_for_area(65LL * 256, 200), 1);
  EXPECT_EQ(view_lod_for_area(64LL * 256, 200), 2);
  // Halved on taller screens.
  EXPECT_EQ(view_lod_for_area(4097LL * 256, 400), 1);
  EXPECT_EQ(view_lod_for_area(8194LL * 256, 400), 0);
  EXPECT_EQ(view_lod_for_area(130LL * 256, 400), 1);
  EXPECT_EQ(view_lod_for_area(128LL * 256, 400), 2);
}

TEST(ViewObjects, SortIsStableAndAscending) {
  const float keys[6] = {5, 1, 5, 0, 3, 1};
  int32_t idx[6] = {0, 1, 2, 3, 4, 5};
  objects_sort_by_distance(keys, idx, 6);
  const int32_t want[6] = {3, 1, 5, 4, 0, 2};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(idx[i], want[i]);
}

TEST(ViewShadow, ProjectionLandsOnThePlaneAlongTheLight) {
  ZtMatrix m{};
  const ZtVector p{3.0f, 1.0f, 4.0f};
  ZtVector n{0.2f, 1.0f, -0.1f};
  shadow_matrix_set(&m, p, n);
  const ZtVector xs[3] = {{3.5f, 2.0f, 4.2f}, {0, 5, 0}, {-2, 0.5f, 7}};
  for (ZtVector x : xs) {
    const ZtVector before = x;
    ZtMatrixTransformPoint(&x, &m);
    const float d = -(p.x * n.x + p.y * n.y + p.z * n.z);
    EXPECT_NEAR(x.x * n.x + x.y * n.y + x.z * n.z + d, 0.0f, 1e-4f);
    // The move is along L = (0.5, -1, 0.5).
    const float t = (x.y - before.y) / -1.0f;
    EXPECT_NEAR(x.x - before.x, 0.5f * t, 1e-4f);
    EXPECT_NEAR(x.z - before.z, 0.5f * t, 1e-4f);
  }
  // A plane containing L: the factor is 1.0 instead of a division by zero.
  shadow_matrix_set(&m, ZtVector{0, 0, 0}, ZtVector{1.0f, 0.0f, -1.0f});
  EXPECT_TRUE(std::isfinite(m.right[0]));
  EXPECT_FLOAT_EQ(m.right[0], 1.0f + 1.0f * 0.5f);
}

class ViewWorldTest : public WorldTest {};

TEST_F(ViewWorldTest, ExploredCellsWrapRoundTheEdges) {
  GameObject* o = craft_at(0, 0.5f, 0.0f, 0.5f);
  session.net_game = 0;
  for (int32_t i = 0; i < kGridCells; ++i) world_grid[i].flags &= static_cast<uint8_t>(~kCellExplored);
  map_mark_explored(o);
  int32_t marked = 0;
  for (int32_t r = 0; r < 64; ++r)
    for (int32_t c = 0; c < 64; ++c) {
      const int32_t dr = r > 32 ? r - 64 : r, dc = c > 32 ? c - 64 : c;
      const bool want = dr * dr + dc * dc < 49;
      EXPECT_EQ((world_cell(r, c)->flags & kCellExplored) != 0, want) << r << "," << c;
      marked += want;
    }
  EXPECT_TRUE(world_cell(0, 58)->flags & kCellExplored);
  EXPECT_FALSE(world_cell(0, 57)->flags & kCellExplored);
  EXPECT_FALSE(world_cell(0, 7)->flags & kCellExplored);
  EXPECT_GT(marked, 100);
}

TEST_F(ViewWorldTest, MessageLinesKeepTheirRoomAndPositions) {
  screen_info.height = 200;
  const std::string longer(100, 'A');
  message_show(longer.c_str(), 24.0f, -1);
  EXPECT_EQ(std::strlen(message_bottom.text), 63u);
  EXPECT_EQ(message_bottom.x, 8);
  EXPECT_EQ(message_bottom.y, 184);
  EXPECT_FLOAT_EQ(message_bottom.end_time, static_cast<float>(game_clock.clock + 24.0));
  message_show_top(longer.c_str());
  EXPECT_EQ(std::strlen(message_top.text), 49u);
  message_show_top("ABCD");
  EXPECT_EQ(message_top.x, 160 - 16);
  EXPECT_EQ(message_top.y, 64);
  screen_info.height = 400;
  message_show("HI", 1.0f, -1);
  EXPECT_EQ(message_bottom.x, 16);
  EXPECT_EQ(message_bottom.y, 400 - 32);
  message_show_top("ABCD");
  EXPECT_EQ(message_top.x, 320 - 32);
  EXPECT_EQ(message_top.y, 400 - 272);
  EXPECT_FLOAT_EQ(message_top.end_time, static_cast<float>(game_clock.clock + 30.0));
  message_bottom = MessageLine{};
  message_top = MessageLine{};
}

TEST_F(ViewWorldTest, WaterHeightsFollowTheWaveTable) {
  const double clock = game_clock.clock;
  float waves[64];
  std::memcpy(waves, water_wave_table, sizeof waves);
  for (int32_t i = 0; i < 64; ++i) water_wave_table[i] = 0.1f * std::cos(2.0f * 3.14159265f * i / 64.0f);
  world_cell(3, 5)->edge |= kEdgeWaterCorner;
  world_cell(0, 0)->edge |= kEdgeWaterCorner;
  game_clock.clock = 10.25;  // t = floor(20.5) = 20 with the game's floor
  terrain_water_animate(CellRect{0, 0, 64, 64});
  const int32_t t = game_floor(2.0 * 10.25);
  EXPECT_FLOAT_EQ(world_cell(3, 5)->height, water_wave_table[(t + 48 + 32) & 63] + water_wave_table[(t + 80) & 63]);
  const float h0 = water_wave_table[(t + 32) & 63] + water_wave_table[t & 63];
  EXPECT_FLOAT_EQ(world_grid[0].height, h0);
  EXPECT_FLOAT_EQ(world_grid[64].height, h0);              // column 64 copy
  EXPECT_FLOAT_EQ(world_grid[64 * kGridStride].height, h0);  // row 64 copy
  game_clock.clock = clock;
  std::memcpy(water_wave_table, waves, sizeof waves);
}

std::vector<int32_t> plotted;
void plot_colour(GameObject*, float, float, int32_t colour) { plotted.push_back(colour); }

// A vehicle's map dot is blue; while it carries anyone it turns white
// whenever bit 1 of the whole clock is set (clock 2 and 3 of every 4).
TEST_F(ViewWorldTest, ALoadedVehicleBlinksWhiteOnTheMap) {
  const StandardColours saved = standard_colours;
  standard_colours.blue = 3;
  standard_colours.white = 15;
  const double clock = game_clock.clock;
  Vehicle* v = &vehicle_pool[0];
  place(v, 12.5f, 0.0f, 12.5f, 1);
  struct Case {
    int32_t passengers;
    double clock;
    int32_t colour;
  } cases[] = {{0, 1.0, 3}, {0, 2.0, 3}, {1, 1.0, 3}, {1, 2.0, 15}, {3, 3.0, 15}, {3, 4.0, 3}, {10, 6.2, 15}};
  for (const Case& k : cases) {
    v->passenger_count = k.passengers;
    game_clock.clock = k.clock;
    plotted.clear();
    map_object_mark(v, plot_colour);
    EXPECT_EQ(plotted, std::vector<int32_t>{k.colour}) << k.passengers << " at " << k.clock;
  }
  v->passenger_count = 0;
  game_clock.clock = clock;
  standard_colours = saved;
}

// The boss faces points by its up row in its ground variants 1 to 3 only.
TEST_F(ViewWorldTest, OnlyTheGroundBossVariantsFacePoints) {
  Boss* b = &boss_pool[0];
  place(b, 30.5f, 1.0f, 30.5f, 1);
  const ZtVector below{31.0f, 0.5f, 30.5f};
  for (int32_t variant = 0; variant < 6; ++variant) {
    b->variant = variant;
    EXPECT_EQ(obj_faces_point(b, below), variant >= 1 && variant <= 3) << variant;
  }
  EXPECT_FALSE(obj_faces_point(b, ZtVector{31.0f, 1.5f, 30.5f}));  // above: never
  b->variant = 0;
}

}  // namespace

// A craft on the ground (state 1) faces points by the terrain's normal
// under it, not by its own tilted up row; flying it uses the up row.
TEST_F(ViewWorldTest, ACraftOnTheGroundFacesByTheTerrainNormal) {
  flat(0.0f);
  PlayerCraft* c = craft_at(0, 20.5f, 0.3f, 20.5f);
  // Tilted 60 degrees about z: the up row leans towards -x.
  ZtMatrixRotate(c->frame, 0.0f, 0.0f, 1.0f, 60.0f, kZtCombineReplace);
  ZtMatrixTranslate(c->frame, 20.5f, 0.3f, 20.5f, kZtCombinePostConcat);
  const ZtVector behind_low{19.5f, 0.2f, 20.5f};  // 1 along -x, 0.1 lower
  c->state = 1;
  EXPECT_TRUE(obj_faces_point(c, behind_low));  // below the level ground's plane
  c->state = 4;
  EXPECT_FALSE(obj_faces_point(c, behind_low));  // above the tilted plane
  c->state = 2;
}
