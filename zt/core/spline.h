// Splines: smooth paths through a list of points.
//
// A spline is a uniform cubic B-spline whose control points are solved so
// that the curve passes through every user point. An open spline (type 1)
// runs from the first point to the last with zero slope at both ends; a
// closed one (type 2) loops through all points. With more than 10 points
// each control point is solved from a window of the 10 points around it, so
// the curve passes close to, not exactly through, the points in the middle.
//
// The parameter t runs over 0..1 for the whole curve (a closed spline and
// any t above 1 use the fractional part of |t|). Path 1 moves evenly in t;
// path 2 eases in and out (2t^2 up to 0.5, -2t^2 + 4t - 1 above).
//
// The module has no open; its close frees the basis and solve tables built
// by the first ZtSplineCreate.
#pragma once

#include <cstdint>

#include "zt/core/matrix.h"
#include "zt/core/types.h"

constexpr int32_t kZtSplineOpen = 1;
constexpr int32_t kZtSplineClosed = 2;
constexpr int32_t kZtSplinePathEven = 1;
constexpr int32_t kZtSplinePathEased = 2;

// One heap block: the header, then the control points.
struct ZtSpline {
  int32_t controlCount;    // n + 2 open, n + 3 closed (n user points)
  int32_t type;            // kZtSplineOpen or kZtSplineClosed
  ZtUserData userData;     // the application's word; not set at creation
  ZtVector* userPoints;    // own heap copy of the n user points
  ZtVector control[];      // C[0] .. C[controlCount - 1]
};

int32_t zt_spline_close();

// n >= 4 points (error 11), type 1 or 2 (error 17); null on failure.
ZtSpline* ZtSplineCreate(int32_t n, int32_t type, const ZtVector* points);
int32_t ZtSplineDestroy(ZtSpline* spline);
ZtSpline* ZtSplineDuplicate(ZtSpline* spline);
int32_t ZtSplineGetNumPoints(ZtSpline* spline);
// Point i (1..n, else error 11) into out.
ZtVector* ZtSplineGetPoint(ZtSpline* spline, int32_t i, ZtVector* out);
// Replaces point i (1..n) and solves the control points again.
ZtSpline* ZtSplineSetPoint(ZtSpline* spline, int32_t i, const ZtVector* point);
// The position at t, and the unit direction of travel when asked ((0, 1, 0)
// where the curve stands still). Path other than 1 or 2: error 16.
ZtVector* ZtSplineFindPosition(ZtSpline* spline, int32_t path, float t, ZtVector* position,
                               ZtVector* direction);
// An orientation matrix for travel along the curve: rows right, up, at (the
// direction) and the position. Without an up vector, up follows the
// curvature. Returns |second derivative x at|, 0 on failure.
float ZtSplineFindMatrix(ZtSpline* spline, int32_t path, float t, const ZtVector* up, ZtMatrix* out);
ZtSpline* ZtSplineSetData(ZtSpline* spline, ZtUserData data);
ZtUserData ZtSplineGetData(ZtSpline* spline);
