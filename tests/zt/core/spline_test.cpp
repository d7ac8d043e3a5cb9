// Splines: open and closed curves pass through their points, the 10-point
// solve windows, even and eased parameters, directions and orientation
// matrices, point edits, copies and the error codes.

#include <cmath>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/error.h"
#include "zt/core/matrix.h"
#include "zt/core/spline.h"
#include "zt/core/vector.h"

namespace {

// The raw code stays readable after a clear, so it counts only if an error was really pending;
// otherwise the answer is 0.
int32_t take_error() {
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

// Irregular points, so that no symmetry hides a wrong weight.
std::vector<ZtVector> points(int32_t n) {
  std::vector<ZtVector> p;
  for (int32_t i = 0; i < n; ++i) {
    float f = static_cast<float>(i);
    // Point 0 is (0, 2, 0). The z part falls and then rises again as i grows, so the points do not
    // lie in one plane.
    p.push_back({f * 1.5f + std::sin(f * 1.7f), std::cos(f * 0.9f) * 2.0f, f * f * 0.1f - f});
  }
  return p;
}

float distance(const ZtVector& a, const ZtVector& b) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The position starts as NaN because comparisons with NaN are false: a call that fails to fill it
// also fails the distance check that follows. The direction is optional.
ZtVector at(ZtSpline* s, float t, int32_t path = kZtSplinePathEven, ZtVector* direction = nullptr) {
  ZtVector p = {NAN, NAN, NAN};
  EXPECT_EQ(ZtSplineFindPosition(s, path, t, &p, direction), &p);
  return p;
}

// The parameter of user point i (from 0): open curves spread n - 1
// segments over 0..1, closed ones n.
float parameter_of(int32_t i, int32_t n, int32_t type) {
  // Point 1 of 5 on an open curve lies at 1/4, and point 1 of 4 on a closed one is at 1/4 as well,
  // since the closed curve has an extra segment back to its start.
  return static_cast<float>(i) / static_cast<float>(type == kZtSplineOpen ? n - 1 : n);
}

using SplineThrough = ZtTest;
using SplineEvaluate = ZtTest;
using SplineEdit = ZtTest;
using SplineErrors = ZtTest;

// Up to ten points fit in a single solve window, so the control points solve the whole system and
// only rounding is left. Four points, the fewest accepted, need 6 control points when open and 7
// when closed.
TEST_F(SplineThrough, UpToTenPointsTheCurvePassesThroughEveryPoint) {
  for (int32_t type : {kZtSplineOpen, kZtSplineClosed}) {
    for (int32_t n = 4; n <= 10; ++n) {
      SCOPED_TRACE(testing::Message() << "type " << type << " n " << n);
      std::vector<ZtVector> p = points(n);
      ZtSpline* s = ZtSplineCreate(n, type, p.data());
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->controlCount, n + (type == kZtSplineOpen ? 2 : 3));
      EXPECT_EQ(ZtSplineGetNumPoints(s), n);
      for (int32_t i = 0; i < n; ++i) EXPECT_LT(distance(at(s, parameter_of(i, n, type)), p[i]), 2e-4f) << i;
      ZtSplineDestroy(s);
    }
  }
}

// Twelve points need more than one window. The error is held between two bounds: small enough to
// look right, yet at least one point is measurably off.
TEST_F(SplineThrough, BeyondTenPointsTheMiddlePointsAreApproached) {
  const int32_t n = 12;
  std::vector<ZtVector> p = points(n);
  ZtSpline* s = ZtSplineCreate(n, kZtSplineOpen, p.data());
  ASSERT_NE(s, nullptr);
  float worst = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    float d = distance(at(s, parameter_of(i, n, kZtSplineOpen)), p[i]);
    EXPECT_LT(d, 0.05f) << i;
    worst = std::fmax(worst, d);
  }
  // Windowed control points are not the exact solution.
  EXPECT_GT(worst, 1e-4f);
  ZtSplineDestroy(s);
}

// Checks the ends and the wrapping of the parameter, which differ between the two types: an open
// curve stops at its last point, a closed one comes back to its first.
TEST_F(SplineEvaluate, OpenCurveEndsWithZeroSlopeAndClosedCurveRepeats) {
  std::vector<ZtVector> p = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 1}};
  ZtSpline* open = ZtSplineCreate(4, kZtSplineOpen, p.data());
  ASSERT_NE(open, nullptr);
  ZtVector direction;
  at(open, 0.0f, kZtSplinePathEven, &direction);
  EXPECT_EQ(direction.x, 0.0f);
  // At the start the slope is zero and gives no tangent to normalize, so the direction falls back
  // to the y axis.
  EXPECT_EQ(direction.y, 1.0f);
  EXPECT_EQ(direction.z, 0.0f);
  // Exactly 1 is the last point of an open curve; it is not wrapped to 0 the way 1.25 is wrapped
  // to 0.25.
  EXPECT_LT(distance(at(open, 1.0f), p[3]), 1e-4f);
  // Inside, the direction is the unit tangent: compare with a difference.
  at(open, 0.4f, kZtSplinePathEven, &direction);
  // Two positions 0.001 either side of 0.4 give a chord close to the tangent there. A dot product
  // above 0.999 allows about 2.5 degrees between them.
  ZtVector a = at(open, 0.399f), b = at(open, 0.401f);
  ZtVector chord = {b.x - a.x, b.y - a.y, b.z - a.z};
  ZtVectorNormalize(&chord, &chord);
  EXPECT_GT(direction.x * chord.x + direction.y * chord.y + direction.z * chord.z, 0.999f);
  // Beyond 1 and below 0 the open curve reads |t| and its fractional part.
  EXPECT_LT(distance(at(open, 1.25f), at(open, 0.25f)), 1e-6f);
  // The sign is dropped, so -0.25 reads 0.25 and not 0.75 as a periodic wrap would give.
  EXPECT_LT(distance(at(open, -0.25f), at(open, 0.25f)), 1e-6f);
  ZtSplineDestroy(open);

  ZtSpline* loop = ZtSplineCreate(4, kZtSplineClosed, p.data());
  ASSERT_NE(loop, nullptr);
  EXPECT_LT(distance(at(loop, 0.25f), p[1]), 1e-4f);
  // On a closed curve a full turn changes nothing; the tolerance covers the precision lost by
  // adding 1 to the parameter.
  for (float t : {0.1f, 0.6f, 0.95f}) EXPECT_LT(distance(at(loop, t), at(loop, t + 1.0f)), 1e-5f) << t;
  EXPECT_LT(distance(at(loop, 1.0f), p[0]), 1e-4f);
  ZtSplineDestroy(loop);
}

TEST_F(SplineEvaluate, EasedPathMapsTheParameterQuadratically) {
  std::vector<ZtVector> p = points(6);
  ZtSpline* s = ZtSplineCreate(6, kZtSplineOpen, p.data());
  ASSERT_NE(s, nullptr);
  // The pairs follow 2t² up to the middle and 1 - 2(1 - t)² after it: 0.25 gives 0.125, and 0.75
  // gives 1 - 2 × 0.0625 = 0.875. The eased path therefore covers the same curve, slow at both
  // ends.
  const float cases[][2] = {{0.5f, 0.5f}, {0.25f, 0.125f}, {0.75f, 0.875f}, {0.1f, 0.02f}, {1.0f, 1.0f}};
  for (const auto& c : cases) {
    EXPECT_LT(distance(at(s, c[0], kZtSplinePathEased), at(s, c[1])), 1e-6f) << c[0];
  }
  ZtSplineDestroy(s);
}

// Runs each check with and without an up vector, because the up row is found in a different way in
// the two cases while the rest of the matrix has to meet the same conditions.
TEST_F(SplineEvaluate, MatrixRowsAreOrthonormalAndTheResultIsTheBend) {
  std::vector<ZtVector> p = points(7);
  ZtSpline* s = ZtSplineCreate(7, kZtSplineClosed, p.data());
  ASSERT_NE(s, nullptr);
  const ZtVector up = {0.0f, 1.0f, 0.0f};
  for (const ZtVector* given : {static_cast<const ZtVector*>(nullptr), &up}) {
    for (float t : {0.05f, 0.3f, 0.77f}) {
      SCOPED_TRACE(t);
      ZtMatrix m;
      float bend = ZtSplineFindMatrix(s, kZtSplinePathEven, t, given, &m);
      ZtVector direction;
      ZtVector position = at(s, t, kZtSplinePathEven, &direction);
      const float* rows[3] = {m.right, m.up, m.at};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          // Dot product of two rows: 1 for a row with itself and 0 for two different rows.
          float d = rows[i][0] * rows[j][0] + rows[i][1] * rows[j][1] + rows[i][2] * rows[j][2];
          EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 3e-3f) << i << " " << j;
        }
      // Right-handed: right x up = at, and at is the direction of travel.
      ZtVector r = {m.right[0], m.right[1], m.right[2]}, u = {m.up[0], m.up[1], m.up[2]}, x;
      // The order of the operands fixes the handedness; swapped, the product would point against
      // the at row.
      ZtVectorCrossProduct(&r, &u, &x);
      EXPECT_NEAR(x.x, m.at[0], 3e-3f);
      EXPECT_NEAR(x.y, m.at[1], 3e-3f);
      EXPECT_NEAR(x.z, m.at[2], 3e-3f);
      EXPECT_NEAR(m.at[0], direction.x, 1e-5f);
      EXPECT_NEAR(m.at[1], direction.y, 1e-5f);
      EXPECT_NEAR(m.at[2], direction.z, 1e-5f);
      EXPECT_FLOAT_EQ(m.pos[0], position.x);
      // Position carries 1 in its fourth place and the right row 0, so that a translation applies
      // to points and not to directions.
      EXPECT_EQ(m.pos[3], 1.0f);
      EXPECT_EQ(m.right[3], 0.0f);
      EXPECT_EQ(m.identity, 0);
      EXPECT_EQ(m.changed, 1);
      // Zero is also the answer of a failed call, so a positive bend shows both that the call
      // worked and that the curve turns here.
      EXPECT_GT(bend, 0.0f);
      if (given) {
        // The up row leans toward the given up vector.
        EXPECT_GT(m.up[1], 0.0f);
      } else {
        // Without one, up follows the curvature: |d2 x at| = bend, and up
        // is perpendicular to the second derivative's component along it.
        EXPECT_NEAR(m.up[0] * m.at[0] + m.up[1] * m.at[1] + m.up[2] * m.at[2], 0.0f, 3e-3f);
      }
    }
  }
  ZtSplineDestroy(s);
}

// Moving one point must re-solve the curve so that it passes through the new place and still
// through the other four.
TEST_F(SplineEdit, SetPointMovesTheCurveNearItAndKeepsTheOthers) {
  std::vector<ZtVector> p = points(5);
  ZtSpline* s = ZtSplineCreate(5, kZtSplineOpen, p.data());
  ASSERT_NE(s, nullptr);
  ZtVector before = at(s, 0.25f);
  const ZtVector moved = {7.0f, -3.0f, 2.0f};
  // Points are counted from 1 here: number 2 is p[1], which lies at parameter 1/4. The loop below
  // counts from 0 and therefore leaves out 1.
  EXPECT_EQ(ZtSplineSetPoint(s, 2, &moved), s);
  EXPECT_GT(distance(at(s, 0.25f), before), 1.0f);
  EXPECT_LT(distance(at(s, 0.25f), moved), 2e-4f);
  for (int32_t i : {0, 2, 3, 4}) EXPECT_LT(distance(at(s, parameter_of(i, 5, kZtSplineOpen)), p[i]), 2e-4f) << i;
  ZtVector got;
  EXPECT_EQ(ZtSplineGetPoint(s, 2, &got), &got);
  EXPECT_EQ(got.x, 7.0f);

  // A copy is independent of its source.
  ZtSpline* copy = ZtSplineDuplicate(s);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->userPoints, s->userPoints);
  // Puts the source's point back to its first place. The copy must still pass through the moved
  // one, which would fail if the two shared points or control points.
  ZtSplineSetPoint(s, 2, &p[1]);
  EXPECT_LT(distance(at(copy, 0.25f), moved), 2e-4f);
  EXPECT_EQ(ZtSplineSetData(copy, 77), copy);
  EXPECT_EQ(ZtSplineGetData(copy), 77);
  ZtSplineDestroy(copy);
  ZtSplineDestroy(s);
}

// Every refused call is followed at once by take_error, because a pending code is not replaced by
// a later one. Functions that answer a pointer fail with null, the matrix function with 0 and the
// point count with 0.
TEST_F(SplineErrors, RefusedArgumentsGiveTheirCodes) {
  std::vector<ZtVector> p = points(4);
  // Three points are one below the smallest count accepted.
  EXPECT_EQ(ZtSplineCreate(3, kZtSplineOpen, p.data()), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_RANGE);
  EXPECT_EQ(ZtSplineCreate(4, 3, p.data()), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_SPLINE_TYPE);
  EXPECT_EQ(ZtSplineCreate(4, kZtSplineOpen, nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);

  ZtSpline* s = ZtSplineCreate(4, kZtSplineOpen, p.data());
  ASSERT_NE(s, nullptr);
  ZtVector v;
  ZtMatrix m;
  EXPECT_EQ(ZtSplineFindPosition(s, 3, 0.5f, &v, nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_SPLINE_PATH);
  EXPECT_EQ(ZtSplineFindMatrix(s, 0, 0.5f, nullptr, &m), 0.0f);
  EXPECT_EQ(take_error(), ZT_ERR_SPLINE_PATH);
  // The numbers just outside the valid range of 1 to 4, for reading as well as for setting.
  for (int32_t i : {0, 5}) {
    EXPECT_EQ(ZtSplineGetPoint(s, i, &v), nullptr);
    EXPECT_EQ(take_error(), ZT_ERR_RANGE);
    EXPECT_EQ(ZtSplineSetPoint(s, i, &v), nullptr);
    EXPECT_EQ(take_error(), ZT_ERR_RANGE);
  }
  // A parameter that is not a number has no place on the curve.
  for (float t : {NAN, INFINITY}) {
    // An infinite parameter has no fractional part to wrap to, so it is refused like NaN and not
    // folded back onto the curve.
    EXPECT_EQ(ZtSplineFindPosition(s, 1, t, &v, nullptr), nullptr);
    EXPECT_EQ(take_error(), ZT_ERR_RANGE);
  }
  // Just below 1 the parameter stays on the last segment.
  EXPECT_LT(distance(at(s, std::nextafter(1.0f, 0.0f)), p[3]), 1e-4f);
  EXPECT_EQ(ZtSplineFindPosition(s, 1, 0.5f, nullptr, nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtSplineFindMatrix(s, 1, 0.5f, nullptr, nullptr), 0.0f);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  // Creation refuses an unknown type, so the field is overwritten to reach this check. It is set
  // back below before the spline is destroyed.
  s->type = 5;
  EXPECT_EQ(ZtSplineGetNumPoints(s), 0);
  EXPECT_EQ(take_error(), ZT_ERR_SPLINE_TYPE);
  s->type = kZtSplineOpen;
  EXPECT_EQ(ZtSplineDestroy(s), 1);
  EXPECT_EQ(ZtSplineDestroy(nullptr), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtSplineDuplicate(nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
}

}  // namespace
