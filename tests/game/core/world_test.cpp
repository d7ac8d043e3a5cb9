// The world grid: wrap rules, the game's floor, heights, ground, the cell
// walk, the line of sight, the camera cache and the chase camera.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/worker.h"
#include "game/objects/player.h"
#include "game/objects/structure.h"
#include "tests/support/world_fixture.h"
#include "zt/core/camera.h"
#include "zt/core/matrix.h"

namespace {

class WorldGridTest : public WorldTest {};

TEST(WorldWrap, PositionAndDeltaCases) {
  struct Case {
    ZtVector in, position, delta;
  } cases[] = {
      {{-0.5f, 3, 64.0f}, {63.5f, 3, 0.0f}, {-0.5f, 3, -0.0f}},
      {{130, 0, -130}, {2, 0, 62}, {66, 0, -66}},
      {{40, 0, -33}, {40, 0, 31}, {-24, 0, 31}},
      {{-32, 0, 32}, {32, 0, 32}, {-32, 0, -32}},
  };
  for (const Case& c : cases) {
    ZtVector p = c.in, d = c.in;
    world_wrap_position(&p);
    world_wrap_delta(&d);
    EXPECT_EQ(p.x, c.position.x);
    EXPECT_EQ(p.y, c.position.y);
    EXPECT_EQ(p.z, c.position.z);
    EXPECT_EQ(d.x, c.delta.x);
    EXPECT_EQ(d.z, c.delta.z);
  }
}

TEST(WorldWrap, InvariantOverRandomInputs) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> wide(-1000.0f, 1000.0f), near(-95.9f, 95.9f);
  for (int32_t i = 0; i < 2000; ++i) {
    ZtVector p = {wide(rng), wide(rng), wide(rng)};
    ZtVector q = p;
    world_wrap_position(&q);
    EXPECT_GE(q.x, 0.0f);
    EXPECT_LT(q.x, 64.0f);
    EXPECT_GE(q.z, 0.0f);
    EXPECT_LT(q.z, 64.0f);
    EXPECT_EQ(q.y, p.y);
    EXPECT_NEAR(std::remainder(q.x - p.x, 64.0f), 0.0f, 1e-3f);
    ZtVector d = {near(rng), 0.0f, near(rng)};
    ZtVector e = d;
    world_wrap_delta(&e);
    EXPECT_GE(e.x, -32.0f);
    EXPECT_LT(e.x, 32.0f);
    EXPECT_GE(e.z, -32.0f);
    EXPECT_LT(e.z, 32.0f);
    EXPECT_NEAR(std::remainder(e.z - d.z, 64.0f), 0.0f, 1e-4f);
  }
  ZtVector bad = {INFINITY, 0.0f, NAN};
  world_wrap_position(&bad);  // must end, inside the world
  EXPECT_TRUE(bad.x >= 0.0f && bad.x < 64.0f && bad.z >= 0.0f && bad.z < 64.0f);
}

TEST(WorldWrap, GameFloorRoundsValueLessAlmostAHalf) {
  struct Case {
    double v;
    int32_t expected;
  } cases[] = {{2.0, 2}, {2.9, 2}, {2.99999, 2}, {1.9999995, 2}, {-0.5, -1}, {-0.0000001, 0},
               {0.0, 0}, {63.99, 63}};
  for (const Case& c : cases) EXPECT_EQ(game_floor(c.v), c.expected) << c.v;
  // The same as the processor's round to nearest (ties to even) everywhere.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> any(-3.0e9, 3.0e9), small(-200.0, 200.0);
  for (int32_t i = 0; i < 20000; ++i) {
    double v = i % 2 ? any(rng) : small(rng);
    if (i % 5 == 0) v = std::floor(v) + 0.999999;  // t lands at about n + 0.5
    double t = std::nearbyint(v - 0.499999);
    int32_t expected = (t >= -2147483648.0 && t <= 2147483647.0) ? static_cast<int32_t>(t) : INT32_MIN;
    ASSERT_EQ(game_floor(v), expected) << v;
  }
  EXPECT_EQ(game_floor(NAN), INT32_MIN);
}

TEST_F(WorldGridTest, HeightsAtCornersDiagonalAndSeam) {
  hill(10, 10, 4.0f);  // corner (x 10, z 10)
  hill(10, 11, 2.0f);
  hill(11, 11, 8.0f);
  hill(5, 63, 6.0f);
  hill(5, 0, 2.0f);
  float h, sx, sz;
  struct Case {
    float x, z, height;
  } cases[] = {
      {10.0f, 10.0f, 4.0f}, {11.0f, 10.0f, 2.0f}, {11.0f, 11.0f, 8.0f},
      // On the diagonal u = v: the triangle with corner (1, 0): h00 + u (h10 - h00) + v (h11 - h10).
      {10.5f, 10.5f, 4.0f + 0.5f * (2.0f - 4.0f) + 0.5f * (8.0f - 2.0f)},
      // u < v: the triangle with corner (0, 1) (height 0 there).
      {10.25f, 10.75f, 4.0f + 0.25f * (8.0f - 0.0f) + 0.75f * (0.0f - 4.0f)},
      // Across the seam: column 63 to column 0.
      {63.5f, 5.0f, 4.0f}, {63.25f, 5.0f, 6.0f + 0.25f * (2.0f - 6.0f)},
  };
  for (const Case& c : cases) {
    ZtVector p = {c.x, 0.0f, c.z};
    terrain_height_at(&p, &h, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(h, c.height) << c.x << " " << c.z;
  }
  // On the diagonal both triangles give the same height; the slopes and the
  // plane say which was taken: the one with corner (1, 0), slope x = h10 -
  // h00 = -2, slope z = h11 - h10 = 6 (the other would give 8 and -4).
  struct Diagonal {
    float x, z;
  } diagonal[] = {{10.5f, 10.5f}, {10.0f, 10.0f}, {10.875f, 10.875f}};
  for (const Diagonal& d : diagonal) {
    ZtVector q = {d.x, 0.0f, d.z};
    TerrainPlane at;
    terrain_height_at(&q, &h, &sx, &sz, &at);
    EXPECT_FLOAT_EQ(sx, -2.0f) << d.x;
    EXPECT_FLOAT_EQ(sz, 6.0f) << d.x;
    EXPECT_NEAR(at.normal.z, -6.0f / std::sqrt(41.0f), 1e-3f) << d.x;
  }
  ZtVector p = {10.5f, 0.0f, 10.25f};
  TerrainPlane plane;
  terrain_height_at(&p, &h, &sx, &sz, &plane);
  EXPECT_FLOAT_EQ(sx, -2.0f);
  EXPECT_FLOAT_EQ(sz, 6.0f);
  EXPECT_EQ(plane.point.x, 10.0f);
  EXPECT_EQ(plane.point.y, 4.0f);
  EXPECT_EQ(plane.point.z, 10.0f);
  float n = std::sqrt(4.0f + 1.0f + 36.0f);
  EXPECT_NEAR(plane.normal.x, 2.0f / n, 1e-3f);
  EXPECT_NEAR(plane.normal.y, 1.0f / n, 1e-3f);
  EXPECT_NEAR(plane.normal.z, -6.0f / n, 1e-3f);
}

// The ground probe reads structures from the cell lists: a worker record
// whose type word says building is passed over, not read as a Structure
// (whose matrix lies past the end of the worker pool).
TEST_F(WorldGridTest, GroundProbeReadsOnlyRecordsOfTheStructurePool) {
  flat(1.0f);
  GameObject* impostor = structure_impostor(24.5f, 1.5f, 24.5f);
  ZtVector p = {24.4f, 2.3f, 24.6f};
  EXPECT_EQ(ground_probe(&p), nullptr);
  EXPECT_FLOAT_EQ(p.y, 1.0f);
  Structure* s = box_structure(0, kTypeBuilding, 24.5f, 24.5f, 0.5f, 2.0f);
  p = {24.4f, 2.3f, 24.6f};
  EXPECT_EQ(ground_probe(&p), s);
  EXPECT_FLOAT_EQ(p.y, 2.0f);
  impostor->type = kTypeWorker;
}

TEST_F(WorldGridTest, GroundProbeTakesARoofWithinReach) {
  flat(1.0f);
  Structure* s = box_structure(0, kTypeBuilding, 20.5f, 20.5f, 0.5f, 2.0f);  // roof at y 2
  ZtVector p = {20.4f, 2.3f, 20.6f};
  EXPECT_EQ(ground_probe(&p), s);
  EXPECT_FLOAT_EQ(p.y, 2.0f);
  p = {20.4f, 3.5f, 20.6f};
  EXPECT_EQ(ground_probe(&p), nullptr);
  EXPECT_FLOAT_EQ(p.y, 1.0f);
  // Below the terrain the point is raised to it.
  p = {30.0f, -4.0f, 30.0f};
  EXPECT_EQ(ground_probe(&p), nullptr);
  EXPECT_FLOAT_EQ(p.y, 1.0f);
}

struct Visit {
  int32_t column, row;
  bool operator==(const Visit&) const = default;
};

std::vector<Visit> trace(ZtVector a, ZtVector b, int32_t* count) {
  std::vector<Visit> seen;
  *count = world_trace_cells(&a, &b, [](MapCell* cell, int32_t column, int32_t row, void* user) {
    EXPECT_EQ(cell, world_cell(row, column));
    static_cast<std::vector<Visit>*>(user)->push_back({column, row});
    return 1;
  }, &seen);
  return seen;
}

TEST_F(WorldGridTest, CellWalkTakesTheShortWayAndCrossesCorners) {
  int32_t count;
  EXPECT_EQ(trace({63.5f, 0, 10.5f}, {0.5f, 0, 10.5f}, &count), (std::vector<Visit>{{63, 10}, {0, 10}}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(trace({0.5f, 0, 10.5f}, {63.5f, 0, 10.5f}, &count), (std::vector<Visit>{{0, 10}, {63, 10}}));
  // Exactly through a corner: both axes step at once.
  EXPECT_EQ(trace({0.5f, 0, 0.5f}, {2.5f, 0, 2.5f}, &count),
            (std::vector<Visit>{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(trace({5.5f, 0, 0.5f}, {5.5f, 0, 62.5f}, &count),
            (std::vector<Visit>{{5, 0}, {5, 63}, {5, 62}}));
  // A shallow line: x first.
  EXPECT_EQ(trace({1.5f, 0, 1.2f}, {3.5f, 0, 1.9f}, &count),
            (std::vector<Visit>{{1, 1}, {2, 1}, {3, 1}}));
  ZtVector a = {1.5f, 0, 1.5f}, b = {4.5f, 0, 1.5f};
  EXPECT_EQ(world_trace_cells(&a, &b, nullptr, nullptr), 4);
  EXPECT_EQ(world_trace_cells(&a, &b, [](MapCell*, int32_t column, int32_t, void*) { return column < 3 ? 1 : 0; },
                              nullptr),
            -1);
}

TEST_F(WorldGridTest, LineOfSightAcrossTheWrap) {
  // A ridge of height 5 along column 1 (the ends are not tested here).
  for (int32_t row = 0; row < 64; ++row) hill(row, 1, 5.0f);
  ZtVector a = {63.5f, 1.0f, 10.5f}, b = {65.5f, 1.0f, 10.5f};
  EXPECT_FALSE(terrain_line_of_sight(&a, &b, 1, 1));  // the crossing at x = 65 samples column 1
  b = {64.5f, 1.0f, 10.5f};
  EXPECT_TRUE(terrain_line_of_sight(&a, &b, 1, 1));  // x = 64 samples column 0
  a = {-0.5f, 1.0f, 10.5f};  // moved by 64 together with b
  b = {1.5f, 1.0f, 10.5f};
  EXPECT_FALSE(terrain_line_of_sight(&a, &b, 1, 1));
  a.y = b.y = 6.0f;
  EXPECT_TRUE(terrain_line_of_sight(&a, &b, 1, 1));
  // Along z across row 63 to row 0, over a ridge on row 0.
  flat(0.0f);
  for (int32_t column = 0; column < 64; ++column) hill(0, column, 5.0f);
  a = {10.6f, 1.0f, 62.5f};
  b = {10.6f, 1.0f, 63.2f};
  EXPECT_TRUE(terrain_line_of_sight(&a, &b, 1, 1));
  b = {10.6f, 1.0f, 64.5f};
  EXPECT_FALSE(terrain_line_of_sight(&a, &b, 1, 1));
  // A diagonal crossing in the middle of a cell: only the (r, c)-(r+1, c+1) edge is high.
  flat(0.0f);
  hill(20, 20, 3.0f);
  hill(21, 21, 3.0f);
  a = {20.9f, 1.0f, 20.1f};
  b = {20.1f, 1.0f, 20.9f};
  EXPECT_FALSE(terrain_line_of_sight(&a, &b, 1, 1));
  a.y = b.y = 3.5f;
  EXPECT_TRUE(terrain_line_of_sight(&a, &b, 1, 1));
  // An end below the terrain fails unless skipped.
  a = {30.5f, -1.0f, 30.5f};
  b = {30.7f, 1.0f, 30.7f};
  EXPECT_FALSE(terrain_line_of_sight(&a, &b, 0, 0));
  EXPECT_TRUE(terrain_line_of_sight(&a, &b, 1, 0));
}

TEST_F(WorldGridTest, CameraPositionIsSetOnlyWhenItMoves) {
  int32_t materials = zt_test_pool_counts()["materiallist"];
  screen_info.camera = ZtCameraCreate(32, 32, nullptr);
  ASSERT_NE(screen_info.camera, nullptr);
  camera_position_cache = {0, 0, 0};
  ZtVector got;
  EXPECT_EQ(camera_set_position_cached(1, 2, 3), screen_info.camera);
  ZtCameraGetPosition(screen_info.camera, &got);
  EXPECT_EQ(got.x, 1.0f);
  ZtCameraSetPosition(screen_info.camera, 9, 9, 9);
  camera_set_position_cached(1.00005f, 2, 3);  // within 0.0001: nothing is done
  ZtCameraGetPosition(screen_info.camera, &got);
  EXPECT_EQ(got.x, 9.0f);
  camera_set_position_cached(1, 2, 3.0002f);
  ZtCameraGetPosition(screen_info.camera, &got);
  EXPECT_EQ(got.z, 3.0002f);
  ZtCameraDestroy(screen_info.camera);
  screen_info.camera = nullptr;
  // The camera's colour set-up leaves one material on the library's stack.
  pool_baseline_["materiallist"] += zt_test_pool_counts()["materiallist"] - materials;
}

struct CameraState {
  float pos[3], at[3], vel[3], pitch, yaw;
};
CameraState snapshot(const ChaseCamera& c) {
  return {{c.frame->pos[0], c.frame->pos[1], c.frame->pos[2]},
          {c.frame->at[0], c.frame->at[1], c.frame->at[2]},
          {c.velocity.x, c.velocity.y, c.velocity.z},
          c.pitch_rate,
          c.yaw_rate};
}
void expect_same(const CameraState& a, const CameraState& b) {
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(a.pos[i], b.pos[i]);
    EXPECT_EQ(a.at[i], b.at[i]);
    EXPECT_EQ(a.vel[i], b.vel[i]);
  }
  EXPECT_EQ(a.pitch, b.pitch);
  EXPECT_EQ(a.yaw, b.yaw);
}

TEST_F(WorldGridTest, ChaseCameraResetSitsBehindAndAbove) {
  PlayerCraft* craft = craft_at(0, 10.0f, 2.0f, 10.0f);
  chase_camera_reset(craft);
  const ZtMatrix* f = chase_camera.frame;
  EXPECT_FLOAT_EQ(f->pos[0], 10.0f);
  EXPECT_FLOAT_EQ(f->pos[1], 2.1f);
  EXPECT_FLOAT_EQ(f->pos[2], 9.5f);
  float len = std::sqrt(0.01f + 0.25f);
  EXPECT_NEAR(f->at[1], -0.1f / len, 2e-3f);
  EXPECT_NEAR(f->at[2], 0.5f / len, 2e-3f);
  EXPECT_EQ(chase_camera.velocity.x, 0.0f);
  EXPECT_NEAR(chase_camera_distance_sq(craft), 0.01f + 0.25f, 1e-5f);
}

TEST_F(WorldGridTest, ChaseCameraStepsOfAFrame) {
  PlayerCraft* craft = craft_at(0, 10.0f, 2.0f, 10.0f);
  // Turn the craft so that the camera has errors to work off.
  ZtMatrixRotate(craft->frame, 0, 1, 0, 40.0f, kZtCombinePreConcat);
  struct Case {
    float dt;
    std::vector<float> steps;
  } cases[] = {
      {1.0f, {0.33333334f, 0.33333334f, 0.33333328f}},
      {0.5f, {0.33333334f, 0.16666666f}},
      {0.001f, {}},
  };
  for (const Case& c : cases) {
    chase_camera_reset(craft);
    for (float h : c.steps) chase_camera_follow(&chase_camera, craft, h);
    CameraState expected = snapshot(chase_camera);
    chase_camera_reset(craft);
    game_clock.dt = c.dt;
    chase_camera_update(&chase_camera, craft);
    SCOPED_TRACE(c.dt);
    expect_same(snapshot(chase_camera), expected);
  }
  // At the target itself the spring has no direction: nothing becomes NaN.
  chase_camera_reset(craft);
  for (int32_t i = 0; i < 3; ++i) chase_camera.frame->pos[i] = craft->frame->pos[i];
  chase_camera.frame->pos[1] = craft->frame->pos[1];
  game_clock.dt = 1.0f;
  chase_camera_update(&chase_camera, craft);
  EXPECT_TRUE(std::isfinite(chase_camera.frame->pos[0]) && std::isfinite(chase_camera.acceleration.x));
}

}  // namespace
