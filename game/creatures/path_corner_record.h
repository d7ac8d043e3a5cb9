// The arc a walker swings round a node of a road graph on, embedded in the
// records of the walkers that steer round corners.
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

// The arc of one corner and the progress measure along it. Saved as it
// lies (120 bytes, little-endian, field by field).
struct PathCorner {
  ZtVector from;          // start of the incoming segment
  ZtVector corner;        // the corner point (the node)
  ZtVector next;          // the point after the corner
  ZtVector chord;         // w: the direction progress is measured along (x, z)
  ZtVector centre;        // centre of the arc (x, z)
  float progress_offset;  // -e1
  float progress_scale;   // 1 / (e2 - e1); infinite when the road runs straight on
  float quad_a4;          // 4 (w.x^2 + w.z^2)
  float quad_inv2a;       // 0.5 / (w.x^2 + w.z^2)
  float quad_lin;         // constant part of the quadratic's linear term
  float quad_const;       // constant part of its constant term
  float quad_dterm;       // factor of the progress coordinate in the constant term
  int32_t solve_for_x;    // 1: the quadratic is solved for x (|w.z| > |w.x|)
  ZtVector offset;        // o: centre minus corner (x, z)
  float centre_dot;       // centre . o
  int32_t inner_side;     // 1 when corner . o < centre . o
  int32_t straight;       // 1: the road turns straight back, no arc
  int32_t passed_half;    // the corner flag: more than half-way round the arc
};
