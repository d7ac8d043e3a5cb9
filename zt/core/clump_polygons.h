// The polygon lists of a clump and the splitting of polygons into triangles.
//
// A clump keeps two pointer arrays: `drawPolygons`, what the renderer draws
// in drawing order (every unsplit user polygon, and for each split one its
// triangle pieces in chain order), and `splitPolygons`, the user polygons
// that have pieces. A polygon the device cannot draw whole (more vertices
// than its maximum per polygon), that is not flat, or that has a concave or
// nearly straight corner is split by ear clipping when it is attached.
// The vertices' reference lists (vertex.h) hold user polygons only.
//
// While a model is being built (zt_globals->building) polygons go into
// `drawPolygons` unsplit and without vertex references; finishing the build
// (zt_clump_finish_build) completes them.
#pragma once

#include <cstdint>

#include "zt/core/matrix.h"

struct ZtClump;
struct ZtPointerArray;
struct ZtPolygon;
struct ZtVertex;

// One corner of the polygon being split: a ring of the corners still left.
struct ZtSplitRecord {
  ZtSplitRecord* next;     // ring links; both null once dropped from the ring
  ZtSplitRecord* prev;
  ZtVertex* cornerVertex;
  float convexity;         // signed sine of the corner at `next` (positive: convex)
  float quality;           // smallest signed sine of the triangle (this, next, next.next)
  ZtVector edgePlane1;     // plane through edge (next, next.next): 1 at this vertex, 0 on the edge
  float edgeOffset1;
  ZtVector edgePlane2;     // plane through edge (this, next): 1 at next.next's vertex, 0 on the edge
  float edgeOffset2;
};

int32_t ZtClumpGetPolygonCount(ZtClump* clump);
// The n-th drawn polygon (from 1); error 76 when the clump has a split
// polygon, 75 for n out of range.
ZtPolygon* ZtClumpGetPolygon(ZtClump* clump, int32_t n);
ZtPolygon* ZtClumpAddPolygon(ZtClump* clump, int32_t n, const int32_t vertexNumbers[]);
// The builder's form: no editable hint.
ZtPolygon* zt_clump_polygon_add(ZtClump* clump, int32_t n, const int32_t vertexNumbers[]);
int32_t zt_clump_polygon_attach(ZtClump* clump, ZtPolygon* polygon);
ZtPolygon* zt_clump_polygon_detach(ZtPolygon* polygon);
// Adds to `destination` a copy of `source` (same vertex numbers shifted by
// k - 1, where the int32_t k is what the destination's userData points at
// for the duration; same material, user value and tag). Returns the source,
// or null.
ZtPolygon* zt_clump_polygon_copy(ZtPolygon* source, ZtClump* destination);
// A new pointer array of the user polygons in drawing order; error 96 when
// their number differs from polygonCount.
ZtPointerArray* zt_clump_polygon_snapshot(ZtClump* clump);

// Iterators over the user polygons (a snapshot, so fn may destroy or add
// polygons). The error rule is the hierarchy iterators' (clump.h).
using ZtPolygonFn = ZtPolygon* (*)(ZtPolygon* polygon);
using ZtPolygonIntFn = ZtPolygon* (*)(ZtPolygon* polygon, int32_t data);
using ZtPolygonRealFn = ZtPolygon* (*)(ZtPolygon* polygon, float data);
using ZtPolygonPtrFn = ZtPolygon* (*)(ZtPolygon* polygon, void* data);
ZtClump* ZtClumpForAllPolygons(ZtClump* clump, ZtPolygonFn fn);
ZtClump* ZtClumpForAllPolygonsInt(ZtClump* clump, ZtPolygonIntFn fn, int32_t data);
ZtClump* ZtClumpForAllPolygonsLong(ZtClump* clump, ZtPolygonIntFn fn, int32_t data);
ZtClump* ZtClumpForAllPolygonsReal(ZtClump* clump, ZtPolygonRealFn fn, float data);
ZtClump* ZtClumpForAllPolygonsPtr(ZtClump* clump, ZtPolygonPtrFn fn, void* data);
// The last user polygon whose tag, read as a signed 16-bit value, equals tag.
ZtPolygon* ZtClumpFindPolygonByTag(ZtClump* clump, int32_t tag);
ZtPolygon* zt_polygon_tag_match(ZtPolygon* polygon, int32_t tag);

// Reordering the drawn polygons: entry i of the new array is drawPolygons
// entry order[i] (0-based). An index outside the array is error 11 and null.
ZtPointerArray* ZtClumpPolygonOrderCreate(ZtClump* clump, const int32_t order[]);
ZtPointerArray* ZtClumpPolygonOrderDestroy(ZtPointerArray* array);
// Installs the array when it holds exactly the polygons of drawPolygons in
// some order; returns the replaced array (the caller destroys it), or null
// with nothing changed.
ZtPointerArray* ZtClumpPolygonOrderSet(ZtClump* clump, ZtPointerArray* array);

int32_t zt_clump_polygon_reattach(ZtPolygon* polygon);
ZtClump* zt_clump_finish_build(ZtClump* clump);

// Splitting.
ZtPolygon* zt_polygon_split(ZtPolygon* polygon);
float zt_split_corner_update(ZtSplitRecord* record, ZtPolygon* polygon, const ZtVector* normal,
                             int32_t nonPlanar);
ZtSplitRecord* zt_split_ear_find(ZtSplitRecord* start);
ZtPolygon* zt_split_triangle_make(ZtSplitRecord* record, const ZtVector* normal);
ZtSplitRecord* zt_split_buffer_reserve(int32_t n);
int32_t zt_split_buffer_free();
// For vertex moves: takes an attached, unsplit polygon of more than three
// vertices out of drawPolygons and returns it; any other attached polygon
// gives null and nothing changes; an unattached one is returned unchanged.
ZtPolygon* zt_polygon_detach_for_resplit(ZtPolygon* polygon);
// Splits a polygon of more than three vertices into triangles (as if the
// device's maximum were 3) and puts it back into the clump's arrays.
int32_t zt_clump_polygon_resplit(ZtClump* clump, ZtPolygon* polygon);
