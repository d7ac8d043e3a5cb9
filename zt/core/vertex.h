// Clump vertices and vertex arrays.
//
// A vertex array is one heap block: a header and `capacity` entries. Entries
// 0..7 are the bounding-box corner slots, entry n + 7 is the application's
// vertex n (numbered from 1); operations that accept corners take them as
// vertices -7..0. `count` includes the corners (8 for an empty array).
//
// Corner k holds in x the box maximum when bit 0 of k is set, else the
// minimum; in y the minimum when bit 1 is set, else the maximum; in z the
// minimum when bit 2 is set, else the maximum. An empty box has every minimum
// at +FLT_MAX and every maximum at -FLT_MAX, so the first point sets both.
//
// Vertex numbers, not pointers, are the stable handles: adding a vertex to a
// full array moves the clump to a larger array and re-points its polygons, so
// a ZtVertex pointer kept across ZtClumpAddVertex may dangle.
#pragma once

#include <cstdint>

#include "zt/core/matrix.h"

struct ZtCamera;
struct ZtClump;
struct ZtPolygon;

// `flags` bits. The low six are the clip outcodes the projection writes.
constexpr uint8_t kZtOutLeft = 0x01;
constexpr uint8_t kZtOutRight = 0x02;
constexpr uint8_t kZtOutTop = 0x04;
constexpr uint8_t kZtOutBottom = 0x08;
constexpr uint8_t kZtOutNear = 0x10;
constexpr uint8_t kZtOutFar = 0x20;
constexpr uint8_t kZtOutcodeMask = 0x3F;
constexpr uint8_t kZtVertexNormalGiven = 0x40;  // normal given, never recomputed
constexpr uint8_t kZtVertexUVGiven = 0x80;      // texture coordinates given

// Texture coordinate of a fresh entry (16.16).
constexpr int32_t kZtVertexFreshUV = 0x7F00;
// Corner slots ahead of the user vertices.
constexpr int32_t kZtVertexCorners = 8;

struct ZtVertex {
  ZtVector position;        // object space; first, so a vertex pointer is a position pointer
  ZtVector cameraPosition;  // camera space, written by the projection
  int32_t screenX;          // 16.16, relative to the viewport
  int32_t screenY;
  uint32_t depth;           // projected depth, larger is nearer
  float ambient;            // averages of the reflectances of the using polygons' materials
  float diffuse;
  float specular;
  uint8_t flags;            // outcodes, kZtVertexNormalGiven, kZtVertexUVGiven
  // Non-zero while a model build holds off this vertex's normal and surface.
  // Kept apart from `flags`, whose bit 0x20 is also the far-plane outcode.
  uint8_t deferred;
  ZtVector normal;          // unit normal
  int32_t shade[3];         // vertex lighting, 16.16; an 8-bit device uses [0]
  int32_t u;                // texture coordinates, 16.16
  int32_t v;
  uint16_t polygonRefCount;     // entries used in polygonRefs
  uint16_t polygonRefCapacity;  // room of polygonRefs
  ZtPolygon** polygonRefs;      // heap list of the user polygons using the vertex
  // Vertex number of an immediate-mode index triangle's slot; clump vertices
  // leave it 0.
  int32_t number;
};

struct ZtVertexArray {
  ZtClump* owner;     // the owning clump; null while the array stands alone
  int32_t capacity;   // entries the block holds, corner slots included
  int32_t count;      // entries in use, corner slots included
  ZtVertex* entries;  // the block's entries, right after this header
};

// Vertex arrays.
ZtVertexArray* ZtVertexArrayCreate(int32_t n);
// Null or owned arrays are left alone and returned; otherwise frees the
// reference lists and the block and returns null.
ZtVertexArray* ZtVertexArrayDestroy(ZtVertexArray* array);
ZtVertex* ZtVertexArrayGet(ZtVertexArray* array, int32_t n);
int32_t zt_vertex_array_index(const ZtVertexArray* array, const ZtVertex* vertex);
int32_t ZtVertexArrayAdd(ZtVertexArray* array, float x, float y, float z);
int32_t zt_vertex_array_append(ZtVertexArray* destination, const ZtVertexArray* source);
void zt_vertex_array_box_extend(ZtVertexArray* array, const ZtVector* point);
// Sets the eight corners to the empty box.
void zt_vertex_array_box_reset(ZtVertexArray* array);
// Minimum and maximum over the eight corner slots.
void zt_vertex_array_box_get(const ZtVertexArray* array, ZtVector* min, ZtVector* max);
void zt_polygon_vertices_rebase(ZtPolygon* polygon, ZtVertexArray* array);
int32_t zt_vertex_polygon_add(ZtVertex* vertex, ZtPolygon* polygon);
void zt_vertex_polygon_remove(ZtVertex* vertex, ZtPolygon* polygon);
void zt_vertex_normal_update(ZtVertex* vertex);
void zt_vertex_surface_update(ZtVertex* vertex);

// Clump vertices.
int32_t ZtClumpGetVertexCount(ZtClump* clump);
ZtVertex* ZtClumpGetVertexPtr(ZtClump* clump, int32_t n);
ZtVector* ZtClumpGetVertex(ZtClump* clump, int32_t n, ZtVector* out);
int32_t ZtClumpAddVertex(ZtClump* clump, float x, float y, float z);
int32_t zt_clump_vertex_add(ZtClump* clump, float x, float y, float z);
ZtClump* ZtClumpSetVertex(ZtClump* clump, int32_t n, const ZtVector* position);
ZtClump* ZtClumpSetVertices(ZtClump* clump, const int32_t numbers[], const ZtVector positions[],
                            int32_t k);
// The per-frame animation path: copies positions into vertices 1..k and
// nothing else (no box, normal, plane or projection update). At most the
// clump's vertex count is copied.
ZtClump* ZtClumpSetVertexPositions(ZtClump* clump, int32_t ignored, const float positions[][3],
                                   int32_t k);
ZtVector* ZtClumpGetVertexNormal(ZtClump* clump, int32_t n, ZtVector* out);
ZtClump* ZtClumpSetVertexNormal(ZtClump* clump, int32_t n, const ZtVector* normal);
ZtClump* ZtClumpResetVertexNormal(ZtClump* clump, int32_t n);
ZtClump* zt_clump_merge(ZtClump* destination, ZtClump* source);
ZtClump* ZtClumpMerge(ZtClump* destination, ZtClump* source);
ZtClump* ZtClumpTransformVertices(ZtClump* clump, const ZtMatrix* m);
ZtClump* ZtClumpNormalize(ZtClump* clump);

// Bounding boxes.
ZtClump* ZtClumpSetBoundingBox(ZtClump* clump, const ZtVector* a, const ZtVector* b);
ZtClump* ZtClumpGetBoundingBox(ZtClump* clump, ZtVector* min, ZtVector* max);
ZtClump* ZtClumpGetWorldBoundingBox(ZtClump* clump, ZtVector* min, ZtVector* max);
ZtClump* zt_clump_world_box(ZtClump* clump, ZtVector* min, ZtVector* max);

// Screen helpers.
int32_t ZtClumpGetVertexScreenPos(ZtClump* clump, int32_t n, int32_t* x, int32_t* y);
int32_t ZtClumpProjectVertex(ZtClump* clump, int32_t n, ZtCamera* camera, int32_t* x, int32_t* y,
                             int32_t* visible);
int32_t zt_polygon_nearest_vertex(const ZtPolygon* polygon, int32_t x, int32_t y,
                                  int32_t* distanceSquared);
void zt_vertex_project(ZtVertex* vertex);
uint32_t zt_camera_depth_value(ZtCamera* camera, float z);
// Widens the library-wide view box by the polygon's camera-space bounds and
// returns its outcode pair (low byte: planes it straddles; second byte:
// planes it lies wholly outside of).
int32_t zt_polygon_view_bounds(ZtPolygon* polygon);
