// Splines: uniform cubic B-splines through given points, their control
// point solve (exact up to 10 points, windowed beyond), and evaluation of
// position, direction and an orientation matrix from tabulated bases.

#include "zt/core/spline.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zt/core/error.h"
#include "zt/core/vector.h"

namespace {

// The basis tables: entry k of each is the value at u = k/256, k = 0..256.
// Tables 0..3 hold 32 B3, 32 B2, 32 B1, 32 B0; 4..7 their first derivatives;
// 8..11 their second derivatives. Results are scaled back by 1/32.
constexpr int32_t kTableEntries = 257;
constexpr int32_t kTableCount = 12;
constexpr float kTableScale = 32.0f;
constexpr float kTableUnscale = 1.0f / 32.0f;

// Solve windows hold 4 to 10 points.
constexpr int32_t kWindowMin = 4;
// Also bounds the scratch matrix of window_inverse and the weights of solve_closed: a window of 10
// has half width 5 and needs the 6 entries w[0..5]. Raising it means extending those weight and
// divisor tables.
constexpr int32_t kWindowMax = 10;

// Built by the first ZtSplineCreate and kept until zt_spline_close. Evaluation reads it without a
// check.
float* g_basis = nullptr;  // kTableCount x kTableEntries
// Inverses of the m x m end-clamped tridiagonal matrices, m = 4..10, one
// after the other.
float* g_solve = nullptr;
int32_t g_solve_offset[kWindowMax + 1];

ZtSpline* null_spline() {
  ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
  return nullptr;
}

float* table(int32_t k) { return g_basis + k * kTableEntries; }

int32_t basis_build() {
  if (g_basis) return 1;
  size_t bytes = sizeof(float) * kTableCount * kTableEntries;
  g_basis = static_cast<float*>(std::malloc(bytes));
  if (!g_basis) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return 0;
  }
  for (int32_t k = 0; k < kTableEntries; ++k) {
    // Entry 256 is u = 1 exactly, which gives index 255 a right-hand neighbour to interpolate
    // towards.
    double u = k / 256.0;
    double v = 1.0 - u;
    // B0 = (1-u)^3/6, B1 = (3u^3 - 6u^2 + 4)/6, B2 = (-3u^3 + 3u^2 + 3u + 1)/6,
    // B3 = u^3/6, and their derivatives in u.
    double b[4] = {v * v * v / 6.0, (3 * u * u * u - 6 * u * u + 4) / 6.0,
                   (-3 * u * u * u + 3 * u * u + 3 * u + 1) / 6.0, u * u * u / 6.0};
    double d1[4] = {-v * v / 2.0, (9 * u * u - 12 * u) / 6.0, (-9 * u * u + 6 * u + 3) / 6.0,
                    u * u / 2.0};
    double d2[4] = {v, 3 * u - 2, -3 * u + 1, u};
    for (int32_t i = 0; i < 4; ++i) {
      // Table i holds basis 3 - i.
      table(i)[k] = static_cast<float>(kTableScale * b[3 - i]);
      table(4 + i)[k] = static_cast<float>(kTableScale * d1[3 - i]);
      table(8 + i)[k] = static_cast<float>(kTableScale * d2[3 - i]);
    }
  }
  return 1;
}

// Gauss-Jordan inverse, in double, of the m x m matrix with inner rows
// (1, 4, 1)/6 and end rows (4, 2)/6 and (2, 4)/6: the open spline's system
// once C[0] = C[2] and C[n+1] = C[n-1] are folded in.
void window_inverse(int32_t m, float* out) {
  double a[kWindowMax][2 * kWindowMax] = {};
  for (int32_t i = 0; i < m; ++i) {
    a[i][i] = 4.0 / 6.0;
    if (i > 0) a[i][i - 1] = 1.0 / 6.0;
    if (i < m - 1) a[i][i + 1] = 1.0 / 6.0;
    // The right half starts as the identity and has become the inverse once the left half is
    // reduced to the identity.
    a[i][m + i] = 1.0;
  }
  // With C[0] = C[2], the first equation (C[0] + 4 C[1] + C[2])/6 becomes (4 C[1] + 2 C[2])/6. The
  // last row mirrors it. Both overwrite the 1/6 stored by the loop.
  a[0][1] = 2.0 / 6.0;
  a[m - 1][m - 2] = 2.0 / 6.0;
  // Diagonally dominant: no pivoting needed.
  for (int32_t c = 0; c < m; ++c) {
    double pivot = a[c][c];
    for (int32_t j = 0; j < 2 * m; ++j) a[c][j] /= pivot;
    for (int32_t r = 0; r < m; ++r) {
      if (r == c) continue;
      // Kept aside because the subtraction below changes a[r][c] itself when j reaches c.
      double f = a[r][c];
      if (f == 0.0) continue;
      for (int32_t j = 0; j < 2 * m; ++j) a[r][j] -= f * a[c][j];
    }
  }
  for (int32_t r = 0; r < m; ++r)
    for (int32_t c = 0; c < m; ++c) out[r * m + c] = static_cast<float>(a[r][m + c]);
}

int32_t solve_build() {
  if (g_solve) return 1;
  int32_t total = 0;
  for (int32_t m = kWindowMin; m <= kWindowMax; ++m) {
    // Matrices are packed by size: m = 4 starts at 0, m = 5 at 16, m = 6 at 41, and all seven take
    // 371 floats.
    g_solve_offset[m] = total;
    total += m * m;
  }
  g_solve = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(total)));
  if (!g_solve) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(float) * total));
    return 0;
  }
  for (int32_t m = kWindowMin; m <= kWindowMax; ++m) window_inverse(m, g_solve + g_solve_offset[m]);
  return 1;
}

// Undoes the count chosen in ZtSplineCreate: 8 points are stored as 10 control points when open
// and 11 when closed.
int32_t user_count(const ZtSpline* spline) {
  return spline->controlCount - (spline->type == kZtSplineClosed ? 3 : 2);
}

// Each control point is a row of the m x m inverse applied to m neighbouring user points. Up to 10
// points the window is the whole spline and the result is exact; beyond that, points outside the
// window are ignored, which works because the inverse's weights shrink quickly with distance from
// the diagonal.
void solve_open(ZtSpline* s) {
  int32_t n = user_count(s);
  const ZtVector* p = s->userPoints;
  ZtVector* c = s->control;
  int32_t m = n < kWindowMax ? n : kWindowMax;
  int32_t h = m / 2;
  const float* t = g_solve + g_solve_offset[m];
  for (int32_t j = 0; j < n; ++j) {
    // Near an end the window stays against that end and the row moves; in between, the middle row
    // is used and the window slides. With n = 20, j = 3 takes row 3 over points 0..9, j = 12 row 5
    // over points 7..16, and j = 17 row 7 over points 10..19.
    int32_t r;
    int32_t first;
    if (j < h) {
      r = j;
      first = 0;
    } else if (j >= n - h) {
      r = m - n + j;
      first = n - m;
    } else {
      r = h;
      first = j - h;
    }
    ZtVector sum = {0.0f, 0.0f, 0.0f};
    for (int32_t k = 0; k < m; ++k) {
      float w = t[r * m + k];
      sum.x += w * p[first + k].x;
      sum.y += w * p[first + k].y;
      sum.z += w * p[first + k].z;
    }
    c[j + 1] = sum;
  }
  // The outer control points mirror their inner neighbours, as window_inverse assumes, so they can
  // only be set after the loop. The first derivative at the start, (C[2] - C[0])/2, is therefore
  // zero, and likewise at the end; there the direction comes from the fallback of unit_or.
  c[0] = c[2];
  c[n + 1] = c[n - 1];
}

void solve_closed(ZtSpline* s) {
  int32_t n = user_count(s);
  const ZtVector* p = s->userPoints;
  ZtVector* c = s->control;
  int32_t m = n < kWindowMax ? n : kWindowMax;
  int32_t d = m / 2;
  // Rows of the inverse of the cyclic (1, 4, 1)/6 system, in integers.
  static const int32_t kOddWeights[] = {1, 5, 19, 71, 265};
  static const int32_t kOddDivisors[] = {1, 3, 11, 41, 153};
  static const int32_t kEvenWeights[] = {1, 2, 7, 26, 97, 362};
  static const int32_t kEvenDivisors[] = {1, 4, 15, 56, 209};
  bool odd = (m & 1) != 0;
  float w[6];
  for (int32_t i = 0; i <= d; ++i) w[i] = static_cast<float>(odd ? kOddWeights[i] : kEvenWeights[i]);
  // The divisor equals the sum of the signed weights, so equal points give equal control points.
  // For m = 5 the weights are 19, -5 twice and 1 twice, which add up to 11.
  float divisor = static_cast<float>(odd ? kOddDivisors[d] : kEvenDivisors[d - 1]);
  // Signs alternate with distance from the centre weight w[d], which stays positive; w[d - i]
  // belongs to the points i steps away.
  for (int32_t i = 1; i <= d; i += 2) w[d - i] = -w[d - i];
  // An even window has a single point at distance d, so only the forward loop counts it: m = 10
  // reaches 5 points ahead and 4 back.
  int32_t e = odd ? d : d - 1;
  for (int32_t j = 0; j < n; ++j) {
    ZtVector sum = {w[d] * p[j].x, w[d] * p[j].y, w[d] * p[j].z};
    for (int32_t i = 1; i <= d; ++i) {
      const ZtVector& q = p[(j + i) % n];
      sum.x += w[d - i] * q.x;
      sum.y += w[d - i] * q.y;
      sum.z += w[d - i] * q.z;
    }
    for (int32_t i = 1; i <= e; ++i) {
      // The remainder of a negative number is not positive in C++, hence the added n: j = 1, i =
      // 3, n = 8 gives -2 and then 6.
      const ZtVector& q = p[((j - i) % n + n) % n];
      sum.x += w[d - i] * q.x;
      sum.y += w[d - i] * q.y;
      sum.z += w[d - i] * q.z;
    }
    c[j + 1] = ZtVector{sum.x / divisor, sum.y / divisor, sum.z / divisor};
  }
  // Repeating control points across the seam makes the last segment run smoothly into the first,
  // giving n segments where an open spline has n - 1.
  c[0] = c[n];
  c[n + 1] = c[1];
  c[n + 2] = c[2];
}

void solve(ZtSpline* s) {
  if (s->type == kZtSplineClosed)
    solve_closed(s);
  else
    solve_open(s);
}

// The control points share the spline's own block, so one free releases them and one memcpy copies
// them; only userPoints is a separate allocation.
size_t block_bytes(int32_t controlCount) {
  return sizeof(ZtSpline) + static_cast<size_t>(controlCount) * sizeof(ZtVector);
}

// Where t falls: the segment (its first control point) and the table
// position within it.
struct Place {
  int32_t segment;
  // Runs from 0 to 255, never 256, because table_value also reads the entry after it.
  int32_t index;
  float fraction;
};

int32_t place_find(const ZtSpline* s, int32_t path, float t, Place* place) {
  // A NaN or infinite parameter has no place on the curve.
  if (!std::isfinite(t)) {
    ZtErrorSet(ZT_ERR_RANGE);
    return 0;
  }
  t = std::fabs(t);
  // An open spline keeps t = 1 as its end, while a closed one wraps it to 0. Larger values wrap on
  // both: 1.25 becomes 0.25. Negative values have already been mirrored, so -0.25 means 0.25.
  if (s->type == kZtSplineClosed || t > 1.0f) t -= std::floor(t);
  if (path == kZtSplinePathEased) {
    // Two parabolas that meet at 0.5, slow at both ends: 0.25 becomes 0.125 and 0.75 becomes
    // 0.875.
    t = t <= 0.5f ? 2.0f * t * t : -2.0f * t * t + 4.0f * t - 1.0f;
  } else if (path != kZtSplinePathEven) {
    ZtErrorSet(ZT_ERR_SPLINE_PATH);
    return 0;
  }
  int32_t segments = s->controlCount - 3;
  // Preset to the very end of the curve, so the early returns below need no further work. Index
  // 255 with fraction 1 reads entry 256 without stepping past the table.
  place->segment = segments - 1;
  place->index = 255;
  place->fraction = 1.0f;
  if (t == 1.0f) return 1;
  float v = t * static_cast<float>(segments);
  int32_t segment = static_cast<int32_t>(v);
  // Rounding can carry a parameter just below 1 onto the end of the curve;
  // the last table entry answers it.
  if (segment >= segments) return 1;
  // For an open spline of 5 points there are 4 segments: t = 0.3 gives v = 1.2, so segment 1,
  // within = 51.2, index 51 and fraction about 0.2.
  float within = (v - static_cast<float>(segment)) * 256.0f;
  int32_t index = static_cast<int32_t>(within);
  place->segment = segment;
  if (index > 255) return 1;
  place->index = index;
  place->fraction = within - static_cast<float>(index);
  return 1;
}

float table_value(int32_t k, const Place& place) {
  const float* values = table(k);
  float a = values[place.index];
  return a + place.fraction * (values[place.index + 1] - a);
}

// The curve (first = 0), its first derivative (4) or second (8) at the
// place: control points segment .. segment + 3 weighted by bases 0..3.
ZtVector evaluate(const ZtSpline* s, const Place& place, int32_t first) {
  // The tables run in reverse, so table first + 3 belongs to c[0]. At u = 0 the position weights
  // are 1/6, 4/6, 1/6 and 0, the combination the solve fits to a user point. Derivatives are taken
  // in u within the segment, not in t.
  const ZtVector* c = s->control + place.segment;
  float w0 = table_value(first + 3, place);
  float w1 = table_value(first + 2, place);
  float w2 = table_value(first + 1, place);
  float w3 = table_value(first + 0, place);
  ZtVector r;
  r.x = (c[0].x * w0 + c[1].x * w1 + c[2].x * w2 + c[3].x * w3) * kTableUnscale;
  r.y = (c[0].y * w0 + c[1].y * w1 + c[2].y * w2 + c[3].y * w3) * kTableUnscale;
  r.z = (c[0].z * w0 + c[1].z * w1 + c[2].z * w2 + c[3].z * w3) * kTableUnscale;
  return r;
}

// v normalised, or the fallback when v is zero.
ZtVector unit_or(const ZtVector& v, ZtVector fallback) {
  ZtVector r;
  if (ZtVectorNormalize(&r, &v) == 0.0f) return fallback;
  return r;
}

}  // namespace

// Splines themselves are not freed here. The tables return with the next ZtSplineCreate, and until
// then no spline may be evaluated, nor an open one given a new point.
int32_t zt_spline_close() {
  std::free(g_solve);
  g_solve = nullptr;
  std::free(g_basis);
  g_basis = nullptr;
  return 1;
}

ZtSpline* ZtSplineCreate(int32_t n, int32_t type, const ZtVector* points) {
  if (!basis_build()) return nullptr;
  if (!points) return null_spline();
  if (!solve_build()) return nullptr;
  // Four is also the smallest window with a stored inverse; fewer points would select a matrix
  // that was never built.
  if (n < 4) {
    ZtErrorSet(ZT_ERR_RANGE);
    return nullptr;
  }
  int32_t count;
  if (type == kZtSplineOpen) {
    count = n + 2;
  } else if (type == kZtSplineClosed) {
    count = n + 3;
  } else {
    ZtErrorSet(ZT_ERR_SPLINE_TYPE);
    return nullptr;
  }
  if (n > INT32_MAX - 3) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  auto* s = static_cast<ZtSpline*>(std::malloc(block_bytes(count)));
  if (!s) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  s->controlCount = count;
  s->type = type;
  s->userData = 0;
  s->userPoints = static_cast<ZtVector*>(std::malloc(static_cast<size_t>(n) * sizeof(ZtVector)));
  if (!s->userPoints) {
    std::free(s);
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  std::memcpy(s->userPoints, points, static_cast<size_t>(n) * sizeof(ZtVector));
  // Needs controlCount, type and userPoints in place, since solving derives the point count from
  // the first two and reads the third.
  solve(s);
  return s;
}

int32_t ZtSplineDestroy(ZtSpline* spline) {
  if (!spline) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  // Must go first, because the pointer to it lies in the block freed next.
  std::free(spline->userPoints);
  std::free(spline);
  return 1;
}

ZtSpline* ZtSplineDuplicate(ZtSpline* spline) {
  if (!spline) return null_spline();
  size_t bytes = block_bytes(spline->controlCount);
  auto* copy = static_cast<ZtSpline*>(std::malloc(bytes));
  if (!copy) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  std::memcpy(copy, spline, bytes);
  size_t pointBytes = static_cast<size_t>(user_count(spline)) * sizeof(ZtVector);
  // The memcpy left the copy pointing at the original's points; its own array replaces that
  // pointer, so either spline can be changed or destroyed alone. userData is carried over as the
  // same word.
  copy->userPoints = static_cast<ZtVector*>(std::malloc(pointBytes));
  if (!copy->userPoints) {
    std::free(copy);
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  std::memcpy(copy->userPoints, spline->userPoints, pointBytes);
  return copy;
}

int32_t ZtSplineGetNumPoints(ZtSpline* spline) {
  if (!spline) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (spline->type != kZtSplineOpen && spline->type != kZtSplineClosed) {
    ZtErrorSet(ZT_ERR_SPLINE_TYPE);
    return 0;
  }
  return user_count(spline);
}

ZtVector* ZtSplineGetPoint(ZtSpline* spline, int32_t i, ZtVector* out) {
  if (!spline || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (i < 1 || i > user_count(spline)) {
    ZtErrorSet(ZT_ERR_RANGE);
    return nullptr;
  }
  *out = spline->userPoints[i - 1];
  return out;
}

ZtSpline* ZtSplineSetPoint(ZtSpline* spline, int32_t i, const ZtVector* point) {
  if (!spline || !point) return null_spline();
  if (i < 1 || i > user_count(spline)) {
    ZtErrorSet(ZT_ERR_RANGE);
    return nullptr;
  }
  spline->userPoints[i - 1] = *point;
  // Solves the entire spline again, even for one changed point, so setting many points costs one
  // full solve each.
  solve(spline);
  return spline;
}

ZtVector* ZtSplineFindPosition(ZtSpline* spline, int32_t path, float t, ZtVector* position,
                               ZtVector* direction) {
  if (!spline || !position) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  Place place;
  if (!place_find(spline, path, t, &place)) return nullptr;
  *position = evaluate(spline, place, 0);
  // A vanishing derivative gives +y here, whereas ZtSplineFindMatrix falls back to +z for its `at`
  // row.
  if (direction) *direction = unit_or(evaluate(spline, place, 4), ZtVector{0.0f, 1.0f, 0.0f});
  return position;
}

float ZtSplineFindMatrix(ZtSpline* spline, int32_t path, float t, const ZtVector* up, ZtMatrix* out) {
  if (!spline || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0.0f;
  }
  Place place;
  if (!place_find(spline, path, t, &place)) return 0.0f;
  ZtVector position = evaluate(spline, place, 0);
  ZtVector first = evaluate(spline, place, 4);
  ZtVector second = evaluate(spline, place, 8);

  ZtVector at = unit_or(first, ZtVector{0.0f, 0.0f, 1.0f});
  ZtVector bend;
  // Perpendicular to the direction of travel, and zero where the curve runs straight. Its length
  // is the function's result, so 0 can mean a straight stretch as well as an error.
  ZtVectorCrossProduct(&second, &at, &bend);
  ZtVector unitBend;
  float length = ZtVectorNormalize(&unitBend, &bend);
  ZtVector u;
  if (up)
    u = unit_or(*up, ZtVector{0.0f, 1.0f, 0.0f});
  else
    u = length == 0.0f ? ZtVector{0.0f, 1.0f, 0.0f} : unitBend;
  ZtVector cross;
  ZtVectorCrossProduct(&u, &at, &cross);
  ZtVector right = unit_or(cross, ZtVector{1.0f, 0.0f, 0.0f});
  // A given up vector need not be at right angles to `at`, so it is rebuilt from `at` and `right`.
  // The bend used without one is perpendicular already.
  if (up) {
    ZtVectorCrossProduct(&at, &right, &cross);
    u = unit_or(cross, ZtVector{0.0f, 1.0f, 0.0f});
  }

  const ZtVector rows[4] = {right, u, at, position};
  float* targets[4] = {out->right, out->up, out->at, out->pos};
  for (int32_t i = 0; i < 4; ++i) {
    targets[i][0] = rows[i].x;
    targets[i][1] = rows[i].y;
    targets[i][2] = rows[i].z;
    targets[i][3] = i == 3 ? 1.0f : 0.0f;
  }
  // Comes last because the rows above are written straight into the matrix.
  zt_matrix_mark_changed(out);
  return length;
}

ZtSpline* ZtSplineSetData(ZtSpline* spline, ZtUserData data) {
  if (!spline) return null_spline();
  spline->userData = data;
  return spline;
}

ZtUserData ZtSplineGetData(ZtSpline* spline) {
  if (!spline) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    // The same value as a new spline's untouched data word, so only the recorded error tells the
    // two apart.
    return 0;
  }
  return spline->userData;
}
