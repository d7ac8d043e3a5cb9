// Orientation and placement helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "game/core/level_file.h"
#include "game/core/orient.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/worker.h"
#include "game/objects/structure.h"
#include "tests/support/world_fixture.h"
#include "zt/core/matrix.h"

namespace {

class OrientTest : public WorldTest {};

TEST_F(OrientTest, TurnTowardSnapsWithALargeRateAndTakesTheShortWay) {
  Worker* w = &worker_pool[0];
  place(w, 63.5f, 1.0f, 10.0f, 1);  // facing +z
  // The rate is per unit of game time: rate 5 with dt 1 completes the quarter turn from +z to +x
  // in one call, while rate 1 with dt 0.1 further down leaves it unfinished.
  game_clock.dt = 1.0f;
  ZtVector target = {0.5f, 1.0f, 10.0f};  // 1.0 away across the seam, toward +x
  float d = frame_turn_toward(&w->frame, &target, 5.0f, 1);
  EXPECT_NEAR(d, 1.0f, 1e-3f);
  EXPECT_NEAR(w->frame->at[0], 1.0f, 2e-3f);
  EXPECT_NEAR(w->frame->at[2], 0.0f, 2e-3f);
  EXPECT_NEAR(w->frame->up[1], 1.0f, 2e-3f);
  // Turning changes only the axes. The position stays as it was, although the target lies beyond
  // the seam.
  EXPECT_EQ(w->frame->pos[0], 63.5f);
  // Not kept level: it pitches toward a point above and reports the full distance.
  ZtMatrixTranslate(w->frame, 20.0f, 1.0f, 20.0f, kZtCombineReplace);
  // The offset from the frame is (3, 4, 0), of length 5, so the facing row becomes (0.6, 0.8, 0).
  target = {23.0f, 5.0f, 20.0f};
  d = frame_turn_toward(&w->frame, &target, 5.0f, 0);
  EXPECT_NEAR(d, 5.0f, 5e-3f);
  EXPECT_NEAR(w->frame->at[0], 0.6f, 3e-3f);
  EXPECT_NEAR(w->frame->at[1], 0.8f, 3e-3f);
  // A small rate turns only part of the way.
  ZtMatrixTranslate(w->frame, 20.0f, 1.0f, 20.0f, kZtCombineReplace);
  target = {25.0f, 1.0f, 20.0f};
  game_clock.dt = 0.1f;
  frame_turn_toward(&w->frame, &target, 1.0f, 1);
  // A full turn would give at = (1, 0, 0). Some +x shows that the turn has begun, and more than
  // 0.5 of +z shows that it is still under 60 degrees.
  EXPECT_GT(w->frame->at[0], 0.0f);
  EXPECT_GT(w->frame->at[2], 0.5f);
}

TEST_F(OrientTest, UprightAndGroundAlignment) {
  Worker* w = &worker_pool[0];
  place(w, 5.5f, 1.0f, 5.5f, 1);
  // A pitch of 30 degrees tilts both up and at. Setting the frame upright must undo that and still
  // keep the heading along +z.
  ZtMatrixRotate(w->frame, 1, 0, 0, 30.0f, kZtCombinePreConcat);
  obj_orient_upright(w);
  EXPECT_NEAR(w->frame->up[1], 1.0f, 1e-6f);
  EXPECT_NEAR(w->frame->at[1], 0.0f, 1e-6f);
  EXPECT_NEAR(w->frame->at[2], 1.0f, 2e-3f);
  EXPECT_NEAR(w->frame->right[0], 1.0f, 2e-3f);
  // A slope rising along x: the up row leans back against it.
  for (int32_t row = 0; row < 65; ++row)
    for (int32_t column = 0; column < 65; ++column) world_grid[row * 65 + column].height = 0.5f * column;
  // Height is 0.5 per column, so the ground at x = 5.5 is 2.75. The normal is (-0.5, 1, 0) divided
  // by sqrt(1.25), about (-0.447, 0.894, 0).
  ZtMatrixTranslate(w->frame, 5.5f, 2.75f, 5.25f, kZtCombineReplace);
  EXPECT_EQ(obj_align_to_ground(w), nullptr);
  float n = std::sqrt(1.25f);
  EXPECT_NEAR(w->frame->up[0], -0.5f / n, 2e-3f);
  EXPECT_NEAR(w->frame->up[1], 1.0f / n, 2e-3f);
  EXPECT_NEAR(w->frame->at[2], 1.0f, 2e-3f);
  EXPECT_EQ(w->frame->pos[1], 2.75f);
}

TEST_F(OrientTest, CentreFromModelWithoutModels) {
  Worker* w = &worker_pool[0];
  w->models = nullptr;
  // A non-zero centre shows that the failing call clears it instead of leaving the old value.
  w->centre = {1, 2, 3};
  EXPECT_EQ(obj_centre_from_model(w), 0);
  EXPECT_EQ(w->centre.x, 0.0f);
  ModelTable empty = {{nullptr, nullptr, nullptr}};
  w->models = &empty;
  EXPECT_EQ(obj_centre_from_model(w), 0);
  // The table is a local, so the pool record must let go of its address before the test returns.
  w->models = nullptr;
}

TEST(Orient, NearestNodeAcrossTheSeam) {
  static City city = {};
  city.node_count = 3;
  city.nodes[0].x = 30.0f, city.nodes[0].z = 10.0f;
  city.nodes[1].x = 0.1f, city.nodes[1].z = 10.0f;
  city.nodes[2].x = 62.0f, city.nodes[2].z = 10.0f;
  ZtVector p = {63.9f, 0, 10.0f};
  EXPECT_EQ(city_nearest_node(&city, &p), &city.nodes[1]);  // 0.2 away, not 63.8
  p = {63.5f, 0, 10.0f};  // 1.0 from both: the earlier node
  city.nodes[2].x = 62.5f;
  city.nodes[1].x = 0.5f;
  EXPECT_EQ(city_nearest_node(&city, &p), &city.nodes[1]);
  city.node_count = 1;
  EXPECT_EQ(city_nearest_node(&city, &p), &city.nodes[0]);
  // An empty city still answers its first node, not null, so the result alone can't tell a caller
  // that there are no nodes.
  city.node_count = 0;
  EXPECT_EQ(city_nearest_node(&city, &p), &city.nodes[0]);
}

TEST(Orient, QuadraticFitThroughThreeSamples) {
  float a, b, c;
  // The arguments are three outputs, three times, then the three values at those times: 1, 2, 5 at
  // 0, 1, 2 is t^2 + 1.
  quadratic_fit3(&a, &b, &c, 0, 1, 2, 1, 2, 5);
  EXPECT_FLOAT_EQ(a, 1.0f);
  EXPECT_FLOAT_EQ(b, 0.0f);
  EXPECT_FLOAT_EQ(c, 1.0f);
  // v = -2 t^2 + 3 t + 4 at t = 1, 3, 4.
  auto v = [](float t) { return -2 * t * t + 3 * t + 4; };
  quadratic_fit3(&a, &b, &c, 1, 3, 4, v(1), v(3), v(4));
  EXPECT_NEAR(a, -2.0f, 1e-4f);
  EXPECT_NEAR(b, 3.0f, 1e-4f);
  EXPECT_NEAR(c, 4.0f, 1e-4f);
  // Two samples at the same time fix no parabola, so the fit falls back to a constant, the last
  // value, 9.
  quadratic_fit3(&a, &b, &c, 2, 2, 5, 1, 7, 9);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 0.0f);
  EXPECT_EQ(c, 9.0f);
}

}  // namespace
