// Corner steering: the arc's set-up and the per-frame heading.
#include "game/creatures/path_corner.h"

#include <cmath>

namespace {

bool same(const ZtVector& a, const ZtVector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// (x, z) of v normalised; a zero vector stays zero.
void flat_unit(float vx, float vz, float* ux, float* uz) {
  float n = std::sqrt(vx * vx + vz * vz);
  *ux = n > 0.0f ? vx / n : 0.0f;
  *uz = n > 0.0f ? vz / n : 0.0f;
}

}  // namespace

void path_corner_setup(PathCorner* c, const ZtVector* a, const ZtVector* b, float r, const ZtVector* p) {
  c->from = *a;
  c->corner = *b;
  c->next = *p;
  float ux, uz, vx, vz;
  flat_unit(a->x - b->x, a->z - b->z, &ux, &uz);
  flat_unit(p->x - b->x, p->z - b->z, &vx, &vz);
  // k: the cotangent of half the turn, by whichever formula divides by the
  // larger of the two differences.
  float dz = vz - uz, dx = ux - vx, k;
  if (std::fabs(dz) >= std::fabs(dx)) {
    if (dz == 0.0f) {  // u = v: the road turns straight back
      c->straight = 1;
      return;
    }
    k = (vx + ux) / dz;
  } else {
    k = (uz + vz) / dx;
  }
  c->straight = 0;
  float s = k * r;
  if (s < 0.0f) {
    s = -s;
    r = -r;
  }
  // o = s u + r n, n = u turned a quarter left; the circle touches the
  // incoming road at b + s u and the outgoing one at b + s v.
  float ox = s * ux - r * uz, oz = s * uz + r * ux;
  c->offset.x = ox;
  c->offset.z = oz;
  float cx = b->x + ox, cz = b->z + oz;
  c->centre.x = cx;
  c->centre.z = cz;
  float wx = -oz, wz = ox;
  c->chord.x = wx;
  c->chord.z = wz;
  c->centre_dot = cx * ox + cz * oz;
  c->inner_side = b->x * ox + b->z * oz < c->centre_dot ? 1 : 0;
  float e1 = (b->x + s * ux) * wx + (b->z + s * uz) * wz;
  float e2 = (b->x + s * vx) * wx + (b->z + s * vz) * wz;
  c->progress_offset = -e1;
  // A road running straight on gives e1 = e2 and an infinite scale: the
  // progress is then -inf short of the node's cross line and +inf past it.
  c->progress_scale = 1.0f / (e2 - e1);
  float q = cx * cx + cz * cz - r * r;
  float w2 = wx * wx + wz * wz;
  c->quad_a4 = 4.0f * w2;
  c->quad_inv2a = 0.5f / w2;
  if (std::fabs(wz) > std::fabs(wx)) {
    c->solve_for_x = 1;
    c->quad_lin = 2.0f * (cz * wx - cx * wz) * wz;
    c->quad_const = wz * wz * q;
    c->quad_dterm = 2.0f * cz * wz;
  } else {
    c->solve_for_x = 0;
    c->quad_lin = 2.0f * (cx * wz - cz * wx) * wx;
    c->quad_const = wx * wx * q;
    c->quad_dterm = 2.0f * cx * wx;
  }
}

float path_corner_progress(const PathCorner* c, const ZtVector* position, float* d) {
  *d = position->x * c->chord.x + position->z * c->chord.z;
  return (*d + c->progress_offset) * c->progress_scale;
}

void path_corner_heading(PathCorner* c, const ZtVector* position, float forward[3], const ZtVector* a,
                         const ZtVector* b, const ZtVector* p) {
  bool current = true;
  if (same(*b, c->corner)) {
    if (!same(*p, c->next)) path_corner_setup(c, a, b, kPathCornerRadius, p);
  } else {
    float d;
    // The walk has moved on: an old arc still being rounded is finished first.
    if (!c->straight && same(*a, c->corner) && same(*b, c->next) && path_corner_progress(c, position, &d) <= 1.0f)
      current = false;
    else
      path_corner_setup(c, a, b, kPathCornerRadius, p);
  }
  float hx, hz;
  if (c->straight) {
    hx = b->x - position->x;
    hz = b->z - position->z;
  } else {
    float d;
    float t = path_corner_progress(c, position, &d);
    if (current && t > 0.5f) c->passed_half = 1;
    // Short of the arc (or on a straight-through corner's cross line, where
    // the progress is undefined) head for the node; past it for the next point.
    bool before = !(t >= 0.0f), after = t > 1.0f;
    float wx = c->chord.x, wz = c->chord.z;
    float xs[2], zs[2];
    bool on_arc = !before && !after;
    if (on_arc) {
      float bq = 2.0f * d * (c->solve_for_x ? wx : wz) - c->quad_lin;
      float cq = (d - c->quad_dterm) * d + c->quad_const;
      float disc = bq * bq - c->quad_a4 * cq;
      if (disc < 0.0f) {
        // Rounding at the arc's ends: head for the nearer end's road.
        on_arc = false;
        before = t < 0.5f;
      } else {
        float root = std::sqrt(disc);
        float r1 = (bq + root) * c->quad_inv2a, r2 = (bq - root) * c->quad_inv2a;
        if (c->solve_for_x) {
          xs[0] = r1, xs[1] = r2;
          zs[0] = (d - r1 * wx) / wz, zs[1] = (d - r2 * wx) / wz;
        } else {
          zs[0] = r1, zs[1] = r2;
          xs[0] = (d - r1 * wz) / wx, xs[1] = (d - r2 * wz) / wx;
        }
      }
    }
    if (on_arc) {
      float ox = c->offset.x, oz = c->offset.z;
      int32_t pick = ((xs[0] * ox + zs[0] * oz < c->centre_dot) ? 1 : 0) != c->inner_side ? 1 : 0;
      float x = xs[pick], z = zs[pick];
      hx = z - c->centre.z;
      hz = -(x - c->centre.x);
      if ((hx * wx + hz * wz) * c->progress_scale < 0.0f) {
        hx = -hx;
        hz = -hz;
      }
      // A pull back onto the arc, in proportion to the tangent's length.
      float pull = 0.1f * std::sqrt(hx * hx + hz * hz);
      hx += pull * (x - position->x);
      hz += pull * (z - position->z);
    } else if (before) {
      hx = c->corner.x - position->x;
      hz = c->corner.z - position->z;
    } else {
      hx = c->next.x - position->x;
      hz = c->next.z - position->z;
    }
  }
  float h2 = hx * hx + hz * hz;
  if (!(h2 > 0.0f)) return;  // standing on the point aimed at: keep the heading
  float m = std::sqrt((1.0f - forward[1] * forward[1]) / h2);
  forward[0] = hx * m;
  forward[2] = hz * m;
}
