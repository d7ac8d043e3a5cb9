// Corner steering of a walker on a road graph: instead of turning on the
// spot at a node, the walker swings round it on a circular arc that touches
// the incoming and the outgoing road, and leaves along the outgoing road.
//
// Everything here is on the horizontal plane (x and z); heights play no
// part, and the stored points are used as they are (no wrapping).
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

// The radius every walker's corners are set up with.
constexpr float kPathCornerRadius = 0.1f;

// Builds the arc of radius r at corner b for the road from a through b to p.
void path_corner_setup(PathCorner* c, const ZtVector* a, const ZtVector* b, float r, const ZtVector* p);
// The progress of a position round the arc: 0 where it leaves the incoming
// road, 1 where it joins the outgoing one; *d gets the position's coordinate
// along the chord.
float path_corner_progress(const PathCorner* c, const ZtVector* position, float* d);
// The per-frame steering: writes the x and z of the forward row (its y and
// its unit length kept) and may raise passed_half. a: the segment start,
// b: the node walked to, p: the point after it.
void path_corner_heading(PathCorner* c, const ZtVector* position, float forward[3], const ZtVector* a,
                         const ZtVector* b, const ZtVector* p);
