// Corner steering of a walker on a road graph: instead of turning on the
// spot at a node, the walker swings round it on a circular arc that touches
// the incoming and the outgoing road, and leaves along the outgoing road.
//
// Everything here is on the horizontal plane (x and z); heights play no
// part, and the stored points are used as they are (no wrapping).
#pragma once

#include <cstdint>

#include "game/creatures/path_corner_record.h"
#include "zt/core/vector.h"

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
