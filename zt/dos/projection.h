// The display device's vertex projection: its verticesProject slot.
//
// Transforms `count` consecutive vertex records from object space into
// camera space (a point is a row vector: camera x = p . column 0 of the
// transform's rows right, up, at, plus pos.x; the w column is not read),
// and projects them:
//
// - kZtProjectClipped (clipping needed): writes all three camera
//   coordinates and the six outcode bits of `flags` of every vertex; near (16) when z < near
//   clip, else far (32) when z > far clip; top (4) y < 0, bottom (8) y > z
//   (perspective) or y > 1.0 (parallel); left (1) x < 0, right (2) x > z or
//   x > 1.0. With a perspective camera the tests against 0 read the sign
//   bit, so -0.0 counts as below 0. Only vertices without outcode bits get
//   new screen fields; the others keep theirs.
// - Any other mode (callers pass kZtProjectInside: every vertex inside):
//   clears the outcode bits and projects every vertex; camera z is written.
//
// Projection (perspective, q = 1 / z; parallel without q):
//   screenX = round(x q viewportWidthFixed), screenY = round(y q
//   viewportHeightFixed), both 16.16 viewport pixels;
//   depth = round((depthFar - z) q depthScale) + 0x1000000, added as an
//   unsigned 32-bit word (larger is nearer).
// round() is to the nearest int32, ties to even; a value outside the int32
// range gives 0x80000000. All arithmetic is single precision. Flags bits
// 0x40 and 0x80 are kept. A count of 0 or less does nothing.
#pragma once

#include <cstdint>

#include "zt/core/device.h"

struct ZtCamera;
struct ZtMatrix;
struct ZtVertex;

void zt_vertices_project(ZtVertex* vertices, int32_t count, const ZtMatrix* transform, ZtCamera* camera,
                         int32_t mode);
