// Flight steering: the intercept solver, the bank tables and the steering
// step on a flat test world.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/player.h"
#include "game/creatures/worker.h"
#include "game/objects/flight.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "tests/support/world_fixture.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"

namespace {

// A plain reference of the intercept: the smallest root t >= 0 of
// |P + tV|^2 = t^2 s2 found by scanning, refined by bisection.
struct InterceptRow {
  ZtVector p, v;
  float s2;
  bool meets;
  float t;  // expected meeting time when it meets
};

TEST(AimIntercept, RootsAndLimits) {
  const InterceptRow rows[] = {
      // A still target: t = |P| / speed.
      {{3, 0, 4}, {0, 0, 0}, 1.0f, true, 5.0f},
      // Target running away at 0.5 along +x, shot at 1: t = 10 / 0.5 = 20.
      {{10, 0, 0}, {0.5f, 0, 0}, 1.0f, true, 20.0f},
      // Target closing at 1 along -x, shot 0.25 (slower): b > r > 0, the later
      // of the two roots: (10 - t)^2 = 0.0625 t^2 -> t = 10 / 0.75 = 13.33.
      {{10, 0, 0}, {-1, 0, 0}, 0.0625f, true, 13.333333f},
      // A target faster than the shot running away: no meeting.
      {{10, 0, 0}, {1, 0, 0}, 0.25f, false, 0},
      // Meeting at exactly 96 units counts as none: still target 96 away.
      {{96, 0, 0}, {0, 0, 0}, 1.0f, false, 0},
      // Just under 96 meets.
      {{95.5f, 0, 0}, {0, 0, 0}, 1.0f, true, 95.5f},
      // Zero relative position: no intercept.
      {{0, 0, 0}, {1, 0, 0}, 1.0f, false, 0},
  };
  for (const InterceptRow& r : rows) {
    ZtVector out{-7, -7, -7};
    const int32_t got = aim_intercept(&r.p, r.s2, &r.v, &out);
    EXPECT_EQ(got, r.meets ? 1 : 0) << r.p.x << " " << r.v.x << " " << r.s2;
    if (r.meets) {
      EXPECT_NEAR(out.x, r.p.x + r.t * r.v.x, 1e-3f);
      EXPECT_NEAR(out.z, r.p.z + r.t * r.v.z, 1e-3f);
      // The shot covers the distance to the meeting point in t.
      EXPECT_NEAR(std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z), r.t * std::sqrt(r.s2), 2e-3f);
    } else {
      EXPECT_EQ(out.x, -7.0f);
    }
  }
  ZtVector out{-7, -7, -7};
  const ZtVector p{1, 0, 0};
  EXPECT_EQ(aim_intercept(&p, 1.0f, nullptr, &out), 0);
  EXPECT_EQ(out.x, -7.0f);
}

TEST(FlightBank, TableValues) {
  flight_bank_tables();
  ASSERT_TRUE(flight_bank_built);
  EXPECT_EQ(flight_bank_positive[0].sine, 0.0f);
  EXPECT_EQ(flight_bank_negative[0].one_minus_cos, 0.0f);
  EXPECT_NEAR(flight_bank_positive[1].sine, 0.167658f, 1e-6f);
  EXPECT_NEAR(flight_bank_positive[1].one_minus_cos, 0.014155f, 1e-6f);
  EXPECT_NEAR(flight_bank_positive[15].sine, 0.769938f, 1e-6f);
  EXPECT_NEAR(flight_bank_positive[15].one_minus_cos, 0.361881f, 1e-6f);
  const double deg = 3.14159265358979 / 180.0;
  for (auto [j, angle] : {std::pair{4, 20.0}, {8, 30.0}, {12, 40.0}}) {
    EXPECT_NEAR(flight_bank_positive[j].sine, std::sin(angle * deg), 1e-6) << j;
    EXPECT_NEAR(flight_bank_negative[j].sine, -std::sin(angle * deg), 1e-6) << j;
    EXPECT_NEAR(flight_bank_negative[j].one_minus_cos, 1.0 - std::cos(angle * deg), 1e-6) << j;
  }
}

class FlightTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    flat(0.0f);
    dt_ = game_clock.dt;
    game_clock.dt = 1.0f;
  }
  void TearDown() override {
    game_clock.dt = dt_;
    WorldTest::TearDown();
  }
  // A projectile record flying along +z at (x, y, z).
  GameObject* flier(float x, float y, float z, float speed = 0.1f, float turn = 0.2f) {
    GameObject* o = &projectile_pool[0];
    ZtMatrixSetIdentity(o->frame);
    zt_matrix_set_position(o->frame, x, y, z);
    flight_bank_step_set(o->frame, 0);
    o->speed = speed;
    o->turn_rate = turn;
    o->radius = 0.02f;
    o->type = kTypeProjectile;
    obj_relink_cell(o);
    return o;
  }
  float dt_ = 1.0f;
};

TEST_F(FlightTest, OneBankStepPerCallTowardTheTurn) {
  GameObject* o = flier(10, 2, 10);
  // A target far to the right (+x) and a little ahead: the wanted bank is
  // full (15); each call moves the step by one.
  const ZtVector target{30, 2, 12};
  int32_t previous = flight_bank_step(o->frame);
  EXPECT_EQ(previous, 0);
  for (int32_t i = 1; i <= 3; ++i) {
    flight_steer_to_point(o, nullptr, &target);
    const int32_t b = flight_bank_step(o->frame);
    EXPECT_EQ(std::abs(b - previous), 1) << i;
    previous = b;
  }
  // Level flight along a straight line to a point dead ahead stays level.
  GameObject* s = flier(10, 2, 10);
  const ZtVector ahead{10, 2, 20};
  flight_steer_to_point(s, nullptr, &ahead);
  EXPECT_EQ(flight_bank_step(s->frame), 0);
  EXPECT_NEAR(s->frame->pos[2], 10.1f, 1e-6f);
  EXPECT_NEAR(s->frame->up[1], 1.0f, 1e-3f);
}

TEST_F(FlightTest, FullReversalTakesThirtyCallsAndAnInvalidStepJumps) {
  GameObject* o = flier(10, 2, 10, 0.0f, 0.0f);  // no move, no turn
  // Target behind on one side: the wanted step saturates at 15 with a sign
  // by the side.
  const ZtVector left{9, 2, 9.9f}, right{11, 2, 9.9f};
  flight_bank_step_set(o->frame, 15);
  int32_t b = 15;
  int32_t calls = 0;
  const ZtVector* side = &left;
  flight_steer_to_point(o, nullptr, &right);
  const int32_t toward_right = flight_bank_step(o->frame) - 15;  // 0 if right wants +15
  if (toward_right == 0) side = &left; else side = &right;
  flight_bank_step_set(o->frame, 15);
  while (b != -15 && calls < 40) {
    flight_steer_to_point(o, nullptr, side);
    b = flight_bank_step(o->frame);
    ++calls;
  }
  EXPECT_EQ(b, -15);
  EXPECT_EQ(calls, 30);
  // A step outside -15..15 (a frame written by something else) jumps.
  o->frame->right[3] = 0.5f;
  flight_steer_to_point(o, nullptr, side == &left ? &right : &left);
  EXPECT_EQ(flight_bank_step(o->frame), 15);
}

TEST_F(FlightTest, BankUpLeansTowardTheTargetSide) {
  GameObject* o = flier(10, 2, 10, 0.0f, 0.0f);
  const ZtVector target{20, 2, 10.5f};  // to the +x side
  for (int32_t i = 0; i < 15; ++i) flight_steer_to_point(o, nullptr, &target);
  EXPECT_EQ(std::abs(flight_bank_step(o->frame)), 15);
  // The up row leans toward +x by the 15th bank angle.
  EXPECT_GT(o->frame->up[0], 0.0f);
  EXPECT_NEAR(std::fabs(o->frame->up[0]), 0.769938f, 1e-3f);
  // The frame stays orthonormal.
  const float* r = o->frame->right;
  const float* u = o->frame->up;
  EXPECT_NEAR(r[0] * u[0] + r[1] * u[1] + r[2] * u[2], 0.0f, 1e-3f);
}

TEST_F(FlightTest, GroundLiftAndSlopePitch) {
  // A slope rising along +z: corner heights grow by 1 per row.
  for (int32_t row = 0; row < 65; ++row)
    for (int32_t col = 0; col < 65; ++col) hill(row, col, 0.1f * row);
  GameObject* o = flier(10.5f, 0.0f, 10.5f, 0.1f, 0.2f);
  const ZtVector target{10.5f, 0.0f, 30.0f};
  flight_steer_to_point(o, nullptr, &target);
  ZtVector p{o->frame->pos[0], 0, o->frame->pos[2]};
  float h = 0, sx = 0, sz = 0;
  terrain_height_at(&p, &h, &sx, &sz, nullptr);
  EXPECT_FLOAT_EQ(o->frame->pos[1], h + o->radius);
  // The nose is raised at least to the ground's slope along the heading.
  const float* f = o->frame->at;
  EXPECT_GE(f[1] + 1e-3f, sz * f[2] / std::sqrt(1 + sz * sz) * 0.999f);
  EXPECT_GT(f[1], 0.0f);
}

TEST_F(FlightTest, BuildingLiftsAndYaws) {
  Structure* s = box_structure(0, kTypeBuilding, 10.5f, 10.7f, 0.5f, 0.6f);
  GameObject* o = flier(10.5f, 0.3f, 10.5f, 0.0f, 0.0f);
  GameObject* hit = nullptr;
  const ZtVector target{10.5f, 0.3f, 30.0f};
  flight_steer(o, &hit, &target, nullptr, -1.0f, -1.0f);
  EXPECT_EQ(hit, s);
  EXPECT_NEAR(o->frame->pos[1], s->box_max.y + 0.075f, 1e-5f);
  // Turned 10 degrees about its up axis (turn rate 0 keeps that heading).
  EXPECT_NEAR(std::atan2(o->frame->at[0], o->frame->at[2]) * 57.2957795f, 10.0f, 0.2f);
}

TEST_F(FlightTest, ATouchedCraftIsOnlyReported) {
  PlayerCraft* c = craft_at(0, 10.5f, 0.3f, 10.55f);
  GameObject* o = flier(10.5f, 0.3f, 10.5f, 0.0f, 0.0f);
  GameObject* hit = nullptr;
  const ZtVector target{10.5f, 0.3f, 30.0f};
  flight_steer(o, &hit, &target, nullptr, -1.0f, -1.0f);
  EXPECT_EQ(hit, reinterpret_cast<GameObject*>(c));
  EXPECT_FLOAT_EQ(o->frame->pos[1], 0.3f);
  EXPECT_NEAR(o->frame->at[2], 1.0f, 1e-5f);
}

TEST_F(FlightTest, ArrivalBehindStopsTheTurning) {
  GameObject* o = flier(10, 2, 10, 0.1f, 0.5f);
  flight_bank_step_set(o->frame, 3);
  const ZtVector behind{10, 2, 5};
  const float d = flight_steer(o, nullptr, &behind, nullptr, 7.0f, 0.25f);
  EXPECT_NEAR(d, 5.1f, 1e-3f);
  EXPECT_EQ(flight_bank_step(o->frame), 3);
  EXPECT_NEAR(o->frame->at[2], 1.0f, 1e-6f);
  // Farther than the arrive distance it turns.
  const ZtVector far{10, 2, 0};
  flight_steer(o, nullptr, &far, nullptr, 7.0f, 0.25f);
  EXPECT_LT(o->frame->at[2], 0.99f);
}

TEST_F(FlightTest, WorkerSlowsAsItArrives) {
  GameObject* w = &worker_pool[0];
  ZtMatrixSetIdentity(w->frame);
  zt_matrix_set_position(w->frame, 10, 2, 10);
  w->speed = 0.0f;
  w->turn_rate = 0.2f;
  obj_relink_cell(w);
  const ZtVector at04{10, 2, 10.4f};
  flight_steer_to_point(w, nullptr, &at04);
  EXPECT_NEAR(w->speed, 0.027f, 1e-4f);
  const ZtVector here{w->frame->pos[0], 2, w->frame->pos[2]};
  w->speed = 0.0f;
  const float d = flight_steer_to_point(w, nullptr, &here);
  EXPECT_EQ(d, 0.0f);
  EXPECT_FLOAT_EQ(w->speed, 0.015f);
  // A projectile at the same distance keeps its speed.
  GameObject* o = flier(10, 2, 10, 0.0f);
  flight_steer_to_point(o, nullptr, &at04);
  EXPECT_EQ(o->speed, 0.0f);
}

TEST_F(FlightTest, BankStepSurvivesCopiesAndMatrixUse) {
  GameObject* o = flier(10, 2, 10, 0.0f, 0.0f);
  flight_bank_step_set(o->frame, -7);
  ZtMatrix* copy = ZtMatrixCreate();
  ZtMatrixCopy(o->frame, copy);
  EXPECT_EQ(flight_bank_step(copy), -7);
  // A point transformed by the frame is not touched by the w column.
  ZtVector p{1, 0, 0};
  ZtMatrixTransformPoint(&p, o->frame);
  EXPECT_TRUE(std::isfinite(p.x));
  EXPECT_NEAR(p.x, 11.0f, 1e-5f);
  EXPECT_NEAR(p.y, 2.0f, 1e-5f);
  ZtMatrix* product = ZtMatrixCreate();
  ZtMatrixMultiply(o->frame, copy, product);
  for (const float* row : {product->right, product->up, product->at, product->pos})
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(row[i]));
  ZtMatrixDestroy(product);
  ZtMatrixDestroy(copy);
}

// The view hands a flier's frame to its model: the model's world matrix and
// the points it places stay finite whatever bank step the frame holds.
TEST_F(FlightTest, BankStepDoesNotReachTheModelsWorldMatrix) {
  GameObject* o = flier(10, 2, 10, 0.0f, 0.0f);
  flight_bank_step_set(o->frame, -15);  // the bits of a NaN
  ZtClump* model = nullptr;
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildVertex(0, 0, 0);
  ZtBuildVertex(1, 0, 0);
  ZtBuildVertex(0, 1, 0);
  ZtBuildTriangle(1, 2, 3);
  ZtClumpEnd(&model);
  ZtModelEnd();
  ASSERT_NE(model, nullptr);
  ZtClumpTransform(model, o->frame, kZtCombineReplace);
  ZtMatrix world{};
  ZtClumpGetWorldMatrix(model, &world);
  for (const float* row : {world.right, world.up, world.at, world.pos})
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(row[i]));
  ZtVector p{1, 0, 0};
  ZtMatrixTransformPoint(&p, &world);
  EXPECT_NEAR(p.x, 11.0f, 1e-5f);
  ZtClumpDestroy(model);
  zt_material_stack_trim();
  zt_matrix_stack_trim(zt_modelling_stack());
  zt_matrix_stack_trim(zt_joint_stack());
}

}  // namespace
