// Mesh generators: simple solids built inside the model builder's open
// clump.
//
// Each call builds its vertices and polygons in a temporary clump, placed by
// the current modelling matrix, and adds it to the open clump as a part whose
// polygons take the current material; at the clump end its geometry joins
// the clump being built. No texture coordinates or normals are set: the
// normals are computed when the hierarchy is finalised.
//
// With positive sizes every polygon is wound so that (v1 - v0) x (v2 - v0)
// points out of the solid (for the disc, along +y of the modelling frame); a
// negative radius or height mirrors the solid and its winding.
//
// Vertex order (all in the modelling frame):
//   block: vertex k = 0..7 at (+-w/2, +-h/2, +-d/2), x positive when bit 0
//     of k is set, y by bit 1, z by bit 2;
//   cylinder: bottom (r1, 0, 0) and top (r2, h, 0) of each side in turn,
//     turning by 360/sides degrees about +y (about -y for negative radii);
//   cone: the apex (0, h, 0), then the base ring (r, 0, 0) turning likewise;
//   disc: a cone of height 0 raised to y;
//   sphere, hemisphere: points of the octahedron |x| + |y| + |z| = 1 on a
//     grid of step 1/n, normalised and scaled by r: the top pole, the rings
//     from just below it down to the equator, then (sphere only) the lower
//     rings and the bottom pole. A ring of 4m points is four runs of m
//     points starting at (-a, y, 0), (0, y, a), (a, y, 0) and (0, y, -a).
//
// Every call needs an open clump (error 39). Sizes and counts it cannot
// build are error 11; a zero block size fails with no code. A failed call
// adds nothing and leaves the modelling stack as it was.
#pragma once

#include <cstdint>

// Largest side count of a cylinder, cone or disc, and largest sphere or
// hemisphere subdivision. Beyond these the vertex and polygon counts (2n,
// 4n^2 + 2, 8n^2) stop being anything a model can draw, and soon overflow.
constexpr int32_t kZtMeshMaxSides = 65536;
constexpr int32_t kZtMeshMaxDivisions = 128;

// 8 vertices, 6 quadrilaterals, centred on the origin.
int32_t ZtBuildBlock(float width, float height, float depth);
// 2 x sides vertices, sides quadrilaterals; open ends. The radii must be
// non-zero and of one sign, sides above 2.
int32_t ZtBuildCylinder(float height, float radius1, float radius2, int32_t sides);
// sides + 1 vertices, sides triangles; no base.
int32_t ZtBuildCone(float height, float radius, int32_t sides);
// A flat fan of sides triangles around (0, y, 0), facing +y.
int32_t ZtBuildDisc(float y, float radius, int32_t sides);
// 4n^2 + 2 vertices, 8n^2 triangles; n = 0 builds a block of edge r.
int32_t ZtBuildSphere(float radius, int32_t n);
// 2n^2 + 2n + 1 vertices, 4n^2 triangles, open at the equator; n above 0.
int32_t ZtBuildHemisphere(float radius, int32_t n);
