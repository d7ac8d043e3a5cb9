// Polygon plane trees: the fixed drawing order of a clump with the HS hint.
//
// A clump's order mode follows its hints: 2 when the editable hint is set
// (stored order through the second renderer bank), else 1 with the HS hint
// (the plane-tree order), else 0 (stored order). In mode 1 the clump keeps
// its order data: `orderRuns` (run lengths alternating between the two
// renderer banks, ended by 0) and `orderPolygons` (the draw polygons in
// drawing order). Above 1000 draw polygons a clump gets no plane tree: the
// HS hint is turned into the editable hint.
#pragma once

#include <cstdint>

struct ZtClump;
struct ZtPolygon;

// Largest number of draw polygons that still get a plane tree.
constexpr int32_t kZtPlaneTreeMaxPolygons = 1000;

// The order mode the hints give: 2, 1 or 0.
int32_t zt_order_mode_of(int32_t hints);
// Called by the clump hint setters before they store the hints; returns the
// hints to store, and switches the order data when the mode changes.
int32_t zt_order_hints_apply(ZtClump* clump, int32_t hints);
// Copies hint bits 2 and 4 into the clump's hints; in mode 1 the order data
// start empty. Returns 1.
int32_t zt_order_mode_set(ZtClump* clump, int32_t hints);
// In mode 1 frees the order data and clears the fields.
void zt_order_data_free(ZtClump* clump);
// Builds the mode-1 order unless deferred; 1 on success.
int32_t zt_order_data_build(ZtClump* clump);
// Gives the destination the source's order mode and defer count and builds.
int32_t zt_order_copy(ZtClump* destination, ZtClump* source);
// A polygon was added to or removed from the clump.
ZtClump* zt_order_polygon_changed(ZtClump* clump, ZtPolygon* polygon);
