// Corner steering: the arc of a corner and the heading before, on and after
// it, for turns left and right, 45 degrees, straight back and straight on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/creatures/path_corner.h"

namespace {

constexpr float kEps = 1e-5f;

struct Turn {
  const char* name;
  ZtVector a, b, p;
  // The arc by plain geometry: the centre lies r from both roads on the
  // inside of the turn, the tangent points s = r / tan(half the inner
  // angle) from the corner.
  float cx, cz;
};

const float kS45 = 0.1f * std::tan(22.5f * 3.14159265f / 180.0f);  // 45-degree turn: inner angle 135

const Turn kTurns[] = {
    {"left 90", {0, 0, 0}, {0, 0, 1}, {1, 0, 1}, 0.1f, 0.9f},
    {"right 90", {0, 0, 0}, {0, 0, 1}, {-1, 0, 1}, -0.1f, 0.9f},
    {"45", {0, 0, 0}, {0, 0, 1}, {0.70710678f, 0, 1.70710678f}, 0.1f, 1.0f - kS45},
};

float dist(float x0, float z0, float x1, float z1) { return std::hypot(x1 - x0, z1 - z0); }

TEST(PathCornerTest, ArcCentreTangentPointsAndCoefficients) {
  for (const Turn& t : kTurns) {
    PathCorner c{};
    path_corner_setup(&c, &t.a, &t.b, 0.1f, &t.p);
    EXPECT_EQ(c.straight, 0) << t.name;
    EXPECT_NEAR(c.centre.x, t.cx, kEps) << t.name;
    EXPECT_NEAR(c.centre.z, t.cz, kEps) << t.name;
    EXPECT_NEAR(c.offset.x, t.cx - t.b.x, kEps) << t.name;
    EXPECT_NEAR(c.offset.z, t.cz - t.b.z, kEps) << t.name;
    // Progress 0 at the tangent point on the incoming road, 1 on the outgoing.
    float ux = t.a.x - t.b.x, uz = t.a.z - t.b.z, lu = std::hypot(ux, uz);
    float vx = t.p.x - t.b.x, vz = t.p.z - t.b.z, lv = std::hypot(vx, vz);
    float s = std::hypot(t.cx - t.b.x, t.cz - t.b.z);
    s = std::sqrt(s * s - 0.01f);  // tangent length from the corner
    ZtVector t1{t.b.x + s * ux / lu, 0, t.b.z + s * uz / lu}, t2{t.b.x + s * vx / lv, 0, t.b.z + s * vz / lv};
    EXPECT_NEAR(dist(t1.x, t1.z, t.cx, t.cz), 0.1f, kEps) << t.name;
    float d;
    EXPECT_NEAR(path_corner_progress(&c, &t1, &d), 0.0f, 1e-3f) << t.name;
    EXPECT_NEAR(path_corner_progress(&c, &t2, &d), 1.0f, 1e-3f) << t.name;
    // The quadratic's terms from the chord w and the circle.
    float wx = c.chord.x, wz = c.chord.z, w2 = wx * wx + wz * wz;
    EXPECT_NEAR(wx, -c.offset.z, kEps);
    EXPECT_NEAR(wz, c.offset.x, kEps);
    EXPECT_NEAR(c.quad_a4, 4 * w2, kEps);
    EXPECT_NEAR(c.quad_inv2a, 0.5f / w2, 1e-2f);
    EXPECT_EQ(c.solve_for_x, std::fabs(wz) > std::fabs(wx) ? 1 : 0);
    EXPECT_NEAR(c.centre_dot, t.cx * c.offset.x + t.cz * c.offset.z, kEps);
    EXPECT_EQ(c.inner_side, t.b.x * c.offset.x + t.b.z * c.offset.z < c.centre_dot ? 1 : 0);
  }
}

// The point of the arc a fraction of the way round from the incoming
// road's tangent point, and the unit tangent there in the way of travel.
void arc_point(const Turn& t, float fraction, ZtVector* x, float* tx, float* tz) {
  float ux = t.a.x - t.b.x, uz = t.a.z - t.b.z, lu = std::hypot(ux, uz);
  float vx = t.p.x - t.b.x, vz = t.p.z - t.b.z, lv = std::hypot(vx, vz);
  float s = std::hypot(t.cx - t.b.x, t.cz - t.b.z);
  s = std::sqrt(s * s - 0.01f);
  float a1 = std::atan2(t.b.z + s * uz / lu - t.cz, t.b.x + s * ux / lu - t.cx);
  float a2 = std::atan2(t.b.z + s * vz / lv - t.cz, t.b.x + s * vx / lv - t.cx);
  float delta = std::remainder(a2 - a1, 2.0f * 3.14159265f);
  float a = a1 + delta * fraction;
  *x = {t.cx + 0.1f * std::cos(a), 0.0f, t.cz + 0.1f * std::sin(a)};
  float sign = delta > 0 ? 1.0f : -1.0f;
  *tx = -std::sin(a) * sign;
  *tz = std::cos(a) * sign;
}

TEST(PathCornerTest, HeadingBeforeOnAndAfterTheArc) {
  for (const Turn& t : kTurns) {
    PathCorner c{};
    // Before the arc: toward the corner, the row's y and unit length kept.
    float f[3] = {0.0f, 0.6f, 0.8f};
    ZtVector pos{0.02f, 0, 0.5f};
    path_corner_heading(&c, &pos, f, &t.a, &t.b, &t.p);
    float hx = t.b.x - pos.x, hz = t.b.z - pos.z, h = std::hypot(hx, hz);
    EXPECT_NEAR(f[0], 0.8f * hx / h, kEps) << t.name;
    EXPECT_NEAR(f[2], 0.8f * hz / h, kEps) << t.name;
    EXPECT_FLOAT_EQ(f[1], 0.6f);
    EXPECT_EQ(c.passed_half, 0) << t.name;
    EXPECT_NEAR(c.centre.x, t.cx, kEps) << t.name;  // set up by the first call
    // A third of the way round: the tangent, not yet half-way.
    ZtVector x;
    float tx, tz;
    arc_point(t, 1.0f / 3.0f, &x, &tx, &tz);
    path_corner_heading(&c, &x, f, &t.a, &t.b, &t.p);
    EXPECT_NEAR(f[0], 0.8f * tx, 1e-3f) << t.name;
    EXPECT_NEAR(f[2], 0.8f * tz, 1e-3f) << t.name;
    EXPECT_NEAR(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 1.0f, kEps);
    EXPECT_EQ(c.passed_half, 0) << t.name;
    // Two thirds round: the tangent, and the corner flag raised.
    arc_point(t, 2.0f / 3.0f, &x, &tx, &tz);
    path_corner_heading(&c, &x, f, &t.a, &t.b, &t.p);
    EXPECT_NEAR(f[0], 0.8f * tx, 1e-3f) << t.name;
    EXPECT_NEAR(f[2], 0.8f * tz, 1e-3f) << t.name;
    EXPECT_EQ(c.passed_half, 1) << t.name;
    // After the arc: toward the next point.
    ZtVector after{t.b.x + 0.5f * (t.p.x - t.b.x), 0, t.b.z + 0.5f * (t.p.z - t.b.z)};
    path_corner_heading(&c, &after, f, &t.a, &t.b, &t.p);
    hx = t.p.x - after.x, hz = t.p.z - after.z, h = std::hypot(hx, hz);
    EXPECT_NEAR(f[0], 0.8f * hx / h, kEps) << t.name;
    EXPECT_NEAR(f[2], 0.8f * hz / h, kEps) << t.name;
  }
}

TEST(PathCornerTest, StraightBackUsesNoArc) {
  PathCorner c{};
  ZtVector a{0, 0, 0}, b{0, 0, 1}, p{0, 0, 0.5f};
  float f[3] = {1.0f, 0.0f, 0.0f};
  ZtVector pos{0.3f, 0, 0.8f};
  path_corner_heading(&c, &pos, f, &a, &b, &p);
  EXPECT_EQ(c.straight, 1);
  EXPECT_NEAR(f[0], -0.3f / std::hypot(0.3f, 0.2f), kEps);
  EXPECT_NEAR(f[2], 0.2f / std::hypot(0.3f, 0.2f), kEps);
  EXPECT_EQ(c.passed_half, 0);  // the walk's own arrival test ends the leg
}

TEST(PathCornerTest, StraightThroughByInfinities) {
  PathCorner c{};
  ZtVector a{5, 0, 5}, b{5, 0, 6}, p{5, 0, 7};
  path_corner_setup(&c, &a, &b, 0.1f, &p);
  EXPECT_EQ(c.straight, 0);
  EXPECT_TRUE(std::isinf(c.progress_scale));
  float f[3] = {0.0f, 0.0f, 1.0f};
  ZtVector short_of{5.05f, 0, 5.9f};
  path_corner_heading(&c, &short_of, f, &a, &b, &p);
  EXPECT_EQ(c.passed_half, 0);
  EXPECT_NEAR(f[0], -0.05f / std::hypot(0.05f, 0.1f), kEps);  // toward the node
  ZtVector past{5.05f, 0, 6.1f};
  path_corner_heading(&c, &past, f, &a, &b, &p);
  EXPECT_EQ(c.passed_half, 1);
  EXPECT_NEAR(f[0], -0.05f / std::hypot(0.05f, 0.9f), kEps);  // toward the next point
  EXPECT_NEAR(f[2], 0.9f / std::hypot(0.05f, 0.9f), kEps);
}

TEST(PathCornerTest, FinishingCornerRaisesNoFlag) {
  const Turn& t = kTurns[0];
  PathCorner c{};
  ZtVector x;
  float tx, tz, f[3] = {0, 0, 1};
  arc_point(t, 0.6f, &x, &tx, &tz);
  path_corner_heading(&c, &x, f, &t.a, &t.b, &t.p);
  ASSERT_EQ(c.passed_half, 1);
  c.passed_half = 0;  // the walk moved on and cleared the flag
  ZtVector beyond{2, 0, 1.5f};
  arc_point(t, 0.8f, &x, &tx, &tz);
  path_corner_heading(&c, &x, f, &t.b, &t.p, &beyond);
  EXPECT_EQ(c.corner.z, t.b.z);  // still the old corner, finished off
  EXPECT_EQ(c.corner.x, t.b.x);
  EXPECT_EQ(c.passed_half, 0);
  EXPECT_NEAR(f[0], tx, 1e-3f);
  EXPECT_NEAR(f[2], tz, 1e-3f);
  // Past the old arc the new corner is set up and is current.
  ZtVector on_road{0.5f, 0, 1.0f};
  path_corner_heading(&c, &on_road, f, &t.b, &t.p, &beyond);
  EXPECT_EQ(c.corner.x, t.p.x);
  EXPECT_EQ(c.corner.z, t.p.z);
}

TEST(PathCornerTest, SameCornerNewNextPointSetsUpAgain) {
  const Turn& t = kTurns[0];
  PathCorner c{};
  float f[3] = {0, 0, 1};
  ZtVector pos{0, 0, 0.5f};
  path_corner_heading(&c, &pos, f, &t.a, &t.b, &t.p);
  ZtVector other{-1, 0, 1};
  path_corner_heading(&c, &pos, f, &t.a, &t.b, &other);
  EXPECT_NEAR(c.centre.x, -0.1f, kEps);
}

}  // namespace
