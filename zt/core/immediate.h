// Immediate-mode drawing: single triangles and lines that belong to no
// clump, through the same projection, clip chain and renderer banks as
// clumps.
//
// The caller keeps the record in its own memory, fills it and draws it; a
// draw allocates nothing. The vertices are given in one of three modes:
//   0 (kZtImmTransform): `position` in the space of the current render
//     transform (world space after ZtImmBegin, the clump's object space
//     inside a clump's render callback), with `shade`, `u`, `v`;
//   1 (kZtImmScreen): ready `screenX`, `screenY` (16.16), `depth`, `shade`,
//     `u`, `v` and, for perspective textures, `cameraPosition.z`; the
//     caller guarantees they lie inside the viewport (nothing is clipped);
//   2 (kZtImmIndex): `number` = vertex numbers of the clump being rendered
//     (valid only inside its render callback, whose render projected them).
// The record's polygon header carries the `material` (null: the top of the
// material stack, taken at the first draw and kept in the record) and the
// facet `shade` (16.16); the draw sets its vertex pointers.
//
// The render fields of zt_globals (renderOutcode, renderFirstClipper,
// renderClump, renderTransform, renderBankB) say how a record is drawn:
// ZtImmBegin sets them for world-space drawing, a clump render for its
// render callback. A record with flags != 0 goes through the second
// (depth-buffered) renderer bank while renderBankB is set.
//
// Typical use, between a camera's begin and end update:
//   ZtImmTriangle t;
//   ZtImmTriangleInit(&t);
//   t.polygon()->material = material;
//   ZtImmBegin(nullptr);
//   ... set t.vertices[0..2].position, .shade[0], .u, .v; ZtImmTriangleRender(&t);
//   ZtImmEnd();
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt/core/polygon.h"
#include "zt/core/types.h"
#include "zt/core/vertex.h"

struct ZtMaterial;
struct ZtMatrix;

// Vertex modes.
constexpr int32_t kZtImmTransform = 0;
constexpr int32_t kZtImmScreen = 1;
constexpr int32_t kZtImmIndex = 2;

// The layout shared by triangles and lines: a mode and flags word, three
// vertex records, then a polygon header with room for three vertex pointers.
// (A polygon record ends in its vertex pointers, so the header is kept in
// raw storage of the right size behind an accessor.)
struct ZtImmRecord {
  int32_t mode;            // kZtImm*; other values draw nothing
  int32_t flags;           // non-zero: second renderer bank while renderBankB is set
  ZtVertex vertices[3];
  alignas(ZtPolygon) unsigned char polygonStorage[sizeof(ZtPolygon) + 3 * sizeof(ZtVertex*)];

  ZtPolygon* polygon() { return reinterpret_cast<ZtPolygon*>(polygonStorage); }
  const ZtPolygon* polygon() const { return reinterpret_cast<const ZtPolygon*>(polygonStorage); }
};

// A triangle: all three vertices.
struct ZtImmTriangle : ZtImmRecord {};
// A line: the first two vertices.
struct ZtImmLine : ZtImmRecord {};

// A record without vertex slots: the mode and flags word followed directly
// by a polygon header (no draw takes one).
struct ZtImmPolygonRecord {
  int32_t mode;
  int32_t flags;
  alignas(ZtPolygon) unsigned char polygonStorage[sizeof(ZtPolygon)];

  ZtPolygon* polygon() { return reinterpret_cast<ZtPolygon*>(polygonStorage); }
};

// Resets a triangle: mode 0, flags 0, no material, facet shade 0, vertex
// count 3, every vertex cleared (position, screen fields, shades, u, v and
// the rest). Returns the record.
ZtImmTriangle* ZtImmTriangleInit(ZtImmTriangle* triangle);
// The same for a line (vertex count 2). Returns the record.
ZtImmLine* ZtImmLineInit(ZtImmLine* line);
// Clears mode, flags and the polygon header of a record without vertex
// slots, and sets its vertex count to 3. Returns the record.
ZtImmPolygonRecord* zt_imm_polygon_init(ZtImmPolygonRecord* record);

// Starts world-space drawing with the current camera: brings its matrices
// up to date, resets its depth range to its own clip distances, selects the
// near-and-far clip stage (render outcode 0x3F) and the view matrix as the
// render transform. A rectangle (raster pixels) is clamped in place to the
// camera's raster; when something is left the device clears the depth
// buffer there and drawing goes through the second bank for records with
// flags set. Returns the camera's view matrix; null (error 1) when no camera
// is under update.
ZtMatrix* ZtImmBegin(ZtRect* rect);
// Ends world-space drawing; changes nothing.
void ZtImmEnd();
// Sets the current camera's depth range (nothing without a camera).
void ZtImmSetDepthRange(float nearZ, float farZ);
// Draws the triangle: projection (mode 0), outcode rejection, the clip chain
// when a vertex lies outside, the facing test (a back face reaches the
// renderer only with a two-sided material). Returns the renderer's result,
// or 0 when nothing was drawn.
int32_t ZtImmTriangleRender(ZtImmTriangle* triangle);
// Draws the line (never culled for facing; the material is two-sided for
// the draw) with the point renderer of render types 0 and 1 or the
// open-outline renderer of render types 8 and 9. Returns the material used.
ZtMaterial* ZtImmLineRender(ZtImmLine* line);
