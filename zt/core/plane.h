// Polygon plane trees: the fixed drawing order of a clump with the HS hint.
//
// A clump's order mode follows its hints: 2 when the editable hint is set
// (stored order through the second renderer bank), else 1 with the HS hint
// (the plane-tree order), else 0 (stored order). In mode 1 the clump keeps
// its order data: `orderRuns` (run lengths alternating between the two
// renderer banks, starting with `orderFirstBank`, ended by 0) and
// `orderPolygons` (the draw polygons in drawing order). The order is
// computed once from the polygons' planes without splitting any polygon: a
// polygon lying in front of another's plane is drawn after it, and polygons
// that cannot be put in order against the others go through the second
// (depth-buffered) bank. Above 1000 draw polygons a clump gets no plane tree:
// the HS hint is turned into the editable hint.
//
// Tree nodes (pool "planelist") live only inside a build.
#pragma once

#include <cstdint>

#include "zt/core/device.h"
#include "zt/core/vector.h"

struct ZtClump;
struct ZtPolygon;

// Largest number of draw polygons that still get a plane tree; also the
// room of each of the chain vote's two work areas.
constexpr int32_t kZtPlaneTreeMaxPolygons = 1000;

// Distance from a plane within which a vertex counts as lying on it.
constexpr float kZtPlaneOnTolerance = 0.001f;

// Results of zt_plane_compare (and of the chain vote, which never gives 0
// or 2).
constexpr int32_t kZtPlaneSame = 0;      // the same polygon
constexpr int32_t kZtPlaneInFront = 1;   // B lies in front of A
constexpr int32_t kZtPlaneBehind = -1;   // B lies behind A
constexpr int32_t kZtPlaneCut = 2;       // they cut each other's planes: no order possible
constexpr int32_t kZtPlaneNoOrder = 3;   // either order will do

struct ZtPlaneNode {
  ZtPlaneNode* behind;   // chains whose polygons lie behind this chain's plane
  ZtPlaneNode* inFront;  // chains whose polygons lie in front of it
  ZtPlaneNode* next;     // next node of the same chain (no order among them)
  ZtVector normal;       // the polygon's unit plane normal (object space)
  float distance;        // normal . centre of the polygon
  float area;            // length of the polygon's normal sum: the weight in votes
  ZtPolygon* polygon;
  int32_t secondBank;    // 1: the polygon could not be ordered; drawn through the second bank
};

// Module: the pool "planelist".
int32_t zt_plane_open();
int32_t zt_plane_close();

// ---------------------------------------------------------------------------
// Order mode and order data of a clump.

// Order modes: how a clump's polygons are drawn.
constexpr int32_t kZtOrderCulled = 0;      // stored order, back faces culled, first renderer bank
constexpr int32_t kZtOrderPlaneTree = 1;   // the order of the clump's polygon plane tree
constexpr int32_t kZtOrderSecondBank = 2;  // stored order through the second renderer bank

// The order mode the hints give: kZtOrderSecondBank for the editable hint,
// else kZtOrderPlaneTree for HS, else kZtOrderCulled.
int32_t zt_order_mode_of(int32_t hints);
// Called by the clump hint setters before they store the hints; returns the
// hints to store (HS on more than 1000 draw polygons gains the editable
// hint), and switches the order data when the mode changes.
int32_t zt_order_hints_apply(ZtClump* clump, int32_t hints);
// Copies hint bits 2 and 4 into the clump's hints; in mode 1 the order data
// start empty. Returns 1.
int32_t zt_order_mode_set(ZtClump* clump, int32_t hints);
// In mode 1 frees the order data and clears the fields.
void zt_order_data_free(ZtClump* clump);
// Builds the mode-1 order unless `orderDefer` is set or the mode is not 1
// (1 then, nothing done). Order data already present are replaced. A clump
// with more than 1000 draw polygons gets the editable hint (mode 2) instead
// of a tree. 1 on success, 0 (and no order data) when the build fails.
int32_t zt_order_data_build(ZtClump* clump);
// Gives the destination the source's order mode and defer count and builds.
// Returns 1.
int32_t zt_order_copy(ZtClump* destination, ZtClump* source);
// A polygon (or piece) was added to or removed from the clump: in mode 1 the
// order drops a removed polygon (and a removed user polygon's pieces) at
// once, and is rebuilt after an addition unless the build is deferred, so it
// never names a polygon that no longer belongs to the clump. Returns the
// clump.
ZtClump* zt_order_polygon_changed(ZtClump* clump, ZtPolygon* polygon);

// ---------------------------------------------------------------------------
// The tree.

// Builds the order data of the clump from its draw polygons. 1 on success
// (also for a clump without polygons, which is left unchanged); 0 with
// error 3 when memory runs out, leaving orderPolygons and orderRuns null.
int32_t zt_plane_tree_build(ZtClump* clump);
// A node for the polygon (plane from the polygon's own vertices), or null
// with error 3.
ZtPlaneNode* zt_plane_node_create(ZtPolygon* polygon);
// Returns a node to the pool (null allowed).
void zt_plane_node_destroy(ZtPlaneNode* node);
// How B's polygon lies against A's plane and A's against B's: one of the
// kZtPlane* results.
int32_t zt_plane_compare(const ZtPlaneNode* a, const ZtPlaneNode* b);
// The area-weighted vote of a chain on where the new node goes: kZtPlaneInFront,
// kZtPlaneBehind, or kZtPlaneNoOrder (into the chain). Marks the losers and
// the new node for the second bank.
int32_t zt_plane_chain_classify(ZtPlaneNode* chain, ZtPlaneNode* node);
// Inserts the node into the tree (null: an empty tree); returns the root.
ZtPlaneNode* zt_plane_tree_insert(ZtPlaneNode* root, ZtPlaneNode* node);
// Writes the tree's nodes into array[0..count) in drawing order (behind,
// chain, in front; each chain with fewer bank switches). 1, or 0 with
// error 3 when its work stack cannot be allocated.
int32_t zt_plane_tree_flatten(ZtPlaneNode* root, ZtPlaneNode** array, int32_t count);

// ---------------------------------------------------------------------------
// Drawing the order.

// Unclipped: each polygon in order gets the facing test; front faces, and
// back faces of two-sided materials, go to r1 (first-bank runs) or r2
// (second-bank runs) with their side.
void zt_plane_order_draw(ZtRenderer r1, ZtRenderer r2, ZtClump* clump);
// Clipped: every polygon goes to the first clip stage for the clump's
// outcodes (the chain's projection step tests facing) with the polygon hook
// set to r1 or r2 by run.
void zt_plane_order_clipped(ZtRenderer r1, ZtRenderer r2, ZtClump* clump);
// The same with the renderer pair chosen for a renderer (the given one, or
// the current polygon hook for the clipped form) by the render path's pair
// rule (zt_order_renderer_pair).
void zt_plane_order_draw_pairs(ZtRenderer renderer, ZtClump* clump);
void zt_plane_order_clipped_pairs(ZtClump* clump);
// 1 when drawing the clump's order needs the depth buffer cleared first: it
// starts in the second bank or has more than one run.
int32_t zt_plane_order_needs_depth_clear(const ZtClump* clump);
