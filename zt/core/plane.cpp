// Polygon plane trees: the order mode bookkeeping of clumps, the build of
// the fixed drawing order of HS clumps, and its drawing.

#include "zt/core/plane.h"

#include <cstdlib>

#include "zt/core/clip.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/render.h"
#include "zt/core/vertex.h"

namespace {

// Sorts a clump's polygons once into a drawing order that holds for any viewpoint, so that drawing
// is only a walk over two arrays. The build wraps each drawn polygon in a node from this pool,
// places it in a tree by votes on the polygons' planes, flattens the tree from behind to in front
// and frees the nodes. What stays with the clump is orderPolygons and orderRuns, a zero-terminated
// list of run lengths whose banks alternate from orderFirstBank. Polygons the planes cannot order
// go to the second bank, which is drawn by the second renderer. The pool must be open before a
// build.
ZtFreeList* g_node_pool = nullptr;

// The chain vote's two work areas. A chain never holds more nodes than a
// tree has polygons, and trees are refused above kZtPlaneTreeMaxPolygons.
ZtPlaneNode* g_in_front_group[kZtPlaneTreeMaxPolygons];
// Both areas are refilled from index 0 by each vote and read before it returns, so nothing carries
// over, but two trees cannot be built at the same time.
ZtPlaneNode* g_behind_group[kZtPlaneTreeMaxPolygons];

int32_t draw_count(const ZtClump* clump) { return clump->drawPolygons ? clump->drawPolygons->count : 0; }

bool two_sided(const ZtPolygon* polygon) {
  return polygon->material && (polygon->material->modes & kZtMaterialModeDouble) != 0;
}

float dot(const ZtVector& a, const ZtVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Counts of the polygon's vertices in front of and on the node's plane.
void side_counts(const ZtPlaneNode* plane, const ZtPolygon* polygon, int32_t* inFront, int32_t* on) {
  int32_t f = 0, o = 0;
  for (int32_t i = 0; i < polygon->vertexCount; ++i) {
    // Signed distance from the plane. The tolerance band includes both its ends, and vertices
    // behind are not counted: callers get them as vertexCount minus the two results.
    float s = dot(plane->normal, polygon->vertices[i]->position) - plane->distance;
    if (s > kZtPlaneOnTolerance)
      ++f;
    else if (s >= -kZtPlaneOnTolerance)
      ++o;
  }
  *inFront = f;
  *on = o;
}

void node_free(ZtPlaneNode* node) { ZtFreeListFree(g_node_pool, node); }

void nodes_free(ZtPlaneNode** nodes, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (nodes[i]) node_free(nodes[i]);
}

// Writes one chain in two passes: first its nodes in the current bank, then
// the others; the bank becomes that of the last node written.
void chain_write(ZtPlaneNode* chain, int32_t* bank, ZtPlaneNode** array, int32_t* out, int32_t count) {
  // A negative bank marks the first chain written, which starts in its head's own bank.
  if (*bank < 0) *bank = chain->secondBank;
  int32_t last = *bank;
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (ZtPlaneNode* node = chain; node; node = node->next) {
      // The bank must stay fixed through both passes, hence the separate last. With bank 0 and a
      // chain of banks 1, 0, 1 the output is 0, 1, 1 and the bank becomes 1, so the next chain
      // starts without a switch and the runs stay long.
      if ((node->secondBank == *bank) != (pass == 0)) continue;
      if (*out < count) array[(*out)++] = node;
      last = node->secondBank;
    }
  }
  *bank = last;
}

// Takes the polygon (and, for a user polygon, its pieces) out of the order,
// keeping the runs consistent: emptied runs go, and runs of the same bank
// that become neighbours merge.
void order_drop(ZtClump* clump, const ZtPolygon* polygon) {
  int32_t* runs = clump->orderRuns;
  ZtPolygon** order = clump->orderPolygons;
  if (!runs || !order) return;
  int32_t read = 0, write = 0, runsOut = 0;
  int32_t bank = clump->orderFirstBank, firstBank = -1, lastBank = -1;
  // Compacts both arrays in place, which works because the write positions cannot pass the read
  // positions. The bank flips once per input run, including runs that end up empty.
  for (int32_t r = 0; runs[r] != 0; ++r, bank ^= 1) {
    int32_t length = runs[r], kept = 0;
    for (int32_t k = 0; k < length; ++k) {
      ZtPolygon* entry = order[read++];
      if (entry == polygon || entry->groupLeader == polygon) continue;
      order[write++] = entry;
      ++kept;
    }
    if (kept == 0) continue;
    // Example: runs 2, 1, 3 from bank 0 lose their bank 1 polygon. The 2 and the 3 are now
    // neighbours in bank 0 and become a single run of 5; kept apart, the alternation would give
    // the 3 to the wrong renderer.
    if (runsOut > 0 && lastBank == bank) {
      runs[runsOut - 1] += kept;
    } else {
      runs[runsOut++] = kept;
      lastBank = bank;
      if (firstBank < 0) firstBank = bank;
    }
  }
  runs[runsOut] = 0;
  clump->orderFirstBank = firstBank < 0 ? 0 : firstBank;
}

bool in_draw_polygons(const ZtClump* clump, const ZtPolygon* polygon) {
  const ZtPointerArray* drawn = clump->drawPolygons;
  if (!drawn) return false;
  for (int32_t i = 0; i < drawn->count; ++i)
    if (drawn->entries[i] == polygon) return true;
  return false;
}

}  // namespace

// Module.

int32_t zt_plane_open() {
  g_node_pool = ZtFreeListCreate("planelist", static_cast<int32_t>(sizeof(ZtPlaneNode)));
  return g_node_pool != nullptr;
}

int32_t zt_plane_close() {
  ZtFreeListDestroy(g_node_pool);
  g_node_pool = nullptr;
  return 1;
}

// Order mode and order data.

int32_t zt_order_mode_of(int32_t hints) {
  // Editable is tested first, so adding that bit is enough to turn a tree clump away from its tree
  // while the HS bit stays set.
  if (hints & kZtHintEditable) return kZtOrderSecondBank;
  if (hints & kZtHintHS) return kZtOrderPlaneTree;
  return kZtOrderCulled;
}

// Changes the order mode only if the new hints imply another one, and returns the hints with
// editable added when the clump has too many polygons for a tree. Only the order bits are stored
// here; the caller has to take the rest from the result.
int32_t zt_order_hints_apply(ZtClump* clump, int32_t hints) {
  if (zt_order_mode_of(hints) == kZtOrderPlaneTree && draw_count(clump) > kZtPlaneTreeMaxPolygons) {
    hints |= kZtHintEditable;
  }
  if (zt_order_mode_of(clump->hints) != zt_order_mode_of(hints)) {
    // Must run before the mode changes: zt_order_data_free acts only in plane tree mode, so after
    // a switch away from it the old arrays would leak.
    zt_order_data_free(clump);
    if (zt_order_mode_set(clump, hints) == 1) zt_order_data_build(clump);
  }
  return hints;
}

int32_t zt_order_mode_set(ZtClump* clump, int32_t hints) {
  constexpr int32_t kOrderBits = kZtHintHS | kZtHintEditable;
  clump->hints = (clump->hints & ~kOrderBits) | (hints & kOrderBits);
  if (zt_order_mode_of(clump->hints) == kZtOrderPlaneTree) {
    // Entering tree mode starts with no order, so that a later free or draw does not meet stale
    // pointers. Nothing is freed here; arrays still owned by the clump must be released first.
    clump->orderRuns = nullptr;
    clump->orderPolygons = nullptr;
  }
  return 1;
}

void zt_order_data_free(ZtClump* clump) {
  if (zt_order_mode_of(clump->hints) != kZtOrderPlaneTree) return;
  std::free(clump->orderPolygons);
  std::free(clump->orderRuns);
  clump->orderPolygons = nullptr;
  clump->orderRuns = nullptr;
}

int32_t zt_order_data_build(ZtClump* clump) {
  // A deferred build counts as success and leaves before the free, so an existing order stays in
  // place until the build is run again.
  if (clump->orderDefer != 0 || zt_order_mode_of(clump->hints) != kZtOrderPlaneTree) return 1;
  zt_order_data_free(clump);
  // The same bound as a hint change: a build released by orderDefer (a
  // merge, the end of a builder clump) may meet more polygons than a tree
  // takes.
  if (draw_count(clump) > kZtPlaneTreeMaxPolygons) {
    // The old arrays are already freed at this point, while the clump was still in tree mode.
    zt_order_mode_set(clump, clump->hints | kZtHintEditable);
    return 1;
  }
  return zt_plane_tree_build(clump);
}

// Copies the mode and the deferral but not the arrays, since those point at the source's polygons;
// the destination's order is built from its own. The deferral is copied first because the build
// tests it.
int32_t zt_order_copy(ZtClump* destination, ZtClump* source) {
  if (zt_order_mode_of(destination->hints) != zt_order_mode_of(source->hints)) {
    zt_order_data_free(destination);
    zt_order_mode_set(destination, source->hints);
  }
  destination->orderDefer = source->orderDefer;
  zt_order_data_build(destination);
  return 1;
}

ZtClump* zt_order_polygon_changed(ZtClump* clump, ZtPolygon* polygon) {
  if (!clump || !polygon || zt_order_mode_of(clump->hints) != kZtOrderPlaneTree) return clump;
  // Membership tells an addition from a removal, so drawPolygons must be updated before this call.
  // A removal needs no new tree: the remaining polygons keep their relative order.
  if (in_draw_polygons(clump, polygon)) {
    // Added: a deferred build will see it; otherwise the order is made again.
    if (clump->orderDefer == 0) zt_order_data_build(clump);
  } else {
    order_drop(clump, polygon);
  }
  return clump;
}

// The tree.

ZtPlaneNode* zt_plane_node_create(ZtPolygon* polygon) {
  auto* node = static_cast<ZtPlaneNode*>(ZtFreeListAlloc(g_node_pool));
  if (!node) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtPlaneNode)));
    return nullptr;
  }
  ZtVector centre{0.0f, 0.0f, 0.0f};
  ZtVector normal{0.0f, 0.0f, 0.0f};
  node->behind = nullptr;
  node->inFront = nullptr;
  node->next = nullptr;
  // The returned area becomes the node's weight in votes. The distance is the normal times the
  // centre: normal (0, 1, 0) and centre (3, 2, 5) give 2, so a vertex at height 2 measures 0 and
  // lies on the plane.
  node->area = zt_polygon_plane_compute(polygon, &centre, &normal);
  node->normal = normal;
  node->distance = dot(normal, centre);
  node->polygon = polygon;
  node->secondBank = 0;
  return node;
}

void zt_plane_node_destroy(ZtPlaneNode* node) {
  if (node) node_free(node);
}

// Tells where b belongs relative to a by testing each polygon against the other's plane; in front
// means b is drawn after a. If neither polygon fully clears the other's plane, the pair is a cut.
int32_t zt_plane_compare(const ZtPlaneNode* a, const ZtPlaneNode* b) {
  if (a->polygon == b->polygon) return kZtPlaneSame;
  int32_t fB, oB, fA, oA;
  side_counts(a, b->polygon, &fB, &oB);
  side_counts(b, a->polygon, &fA, &oA);
  int32_t nA = a->polygon->vertexCount, nB = b->polygon->vertexCount;
  // Both behind each other, or both in front of each other, means neither can hide the other from
  // a viewer who sees both fronts. The faces of a convex block are such pairs, so a cube forms one
  // chain and one run of 6. The one-way tests below rely on these cases being gone.
  if ((fB == 0 && fA == 0) || (fB + oB == nB && fA + oA == nA)) return kZtPlaneNoOrder;
  if (fB == 0) return kZtPlaneBehind;
  if (fB + oB == nB || fA == 0) return kZtPlaneInFront;
  if (fA + oA == nA) return kZtPlaneBehind;
  return kZtPlaneCut;
}

// Lets each chain member vote on the side for the new node, weighted by area. The second bank
// marks it sets are lasting. Example: area 4 votes in front, areas 1 and 2 behind; 4 beats 3, so
// the node goes in front and it and the two outvoted members move to the second bank.
int32_t zt_plane_chain_classify(ZtPlaneNode* chain, ZtPlaneNode* node) {
  int32_t inFrontCount = 0, behindCount = 0;
  float inFrontWeight = 0.0f, behindWeight = 0.0f;
  for (ZtPlaneNode* a = chain; a; a = a->next) {
    switch (zt_plane_compare(a, node)) {
      case kZtPlaneInFront:
        if (inFrontCount < kZtPlaneTreeMaxPolygons) g_in_front_group[inFrontCount++] = a;
        inFrontWeight += a->area;
        break;
      case kZtPlaneBehind:
        if (behindCount < kZtPlaneTreeMaxPolygons) g_behind_group[behindCount++] = a;
        behindWeight += a->area;
        break;
      case kZtPlaneCut:
        // No drawing order is right for polygons that cut each other, so both need the depth
        // buffer. They add no weight to either side.
        a->secondBank = 1;
        node->secondBank = 1;
        break;
      default:
        break;
    }
  }
  if (inFrontCount == 0 && behindCount == 0) return kZtPlaneNoOrder;
  // The side with the greater weight wins; the members that disagree, and
  // the new node, go to the depth buffer. Ties go in front.
  if (behindWeight > inFrontWeight) {
    for (int32_t i = 0; i < inFrontCount; ++i) g_in_front_group[i]->secondBank = 1;
    if (inFrontCount > 0) node->secondBank = 1;
    return kZtPlaneBehind;
  }
  for (int32_t i = 0; i < behindCount; ++i) g_behind_group[i]->secondBank = 1;
  if (behindCount > 0) node->secondBank = 1;
  return kZtPlaneInFront;
}

// Walks down from the root, voting at each chain, until the chosen side is free or the chain gives
// no order. The first node becomes the root, and later ones do not replace it.
ZtPlaneNode* zt_plane_tree_insert(ZtPlaneNode* root, ZtPlaneNode* node) {
  if (!root) return node;
  ZtPlaneNode* chain = root;
  for (;;) {
    int32_t vote = zt_plane_chain_classify(chain, node);
    if (vote == kZtPlaneInFront) {
      if (!chain->inFront) {
        chain->inFront = node;
        break;
      }
      chain = chain->inFront;
    } else if (vote == kZtPlaneBehind) {
      if (!chain->behind) {
        chain->behind = node;
        break;
      }
      chain = chain->behind;
    } else {
      // Linked in after the head, so the head, which carries the subtrees and is what the parent
      // points to, stays the same.
      node->next = chain->next;
      chain->next = node;
      break;
    }
  }
  return root;
}

int32_t zt_plane_tree_flatten(ZtPlaneNode* root, ZtPlaneNode** array, int32_t count) {
  // The count must cover all nodes of the tree, because chain_write drops those that do not fit.
  if (!root || count <= 0) return 1;
  size_t bytes = sizeof(ZtPlaneNode*) * static_cast<size_t>(count);
  auto* stack = static_cast<ZtPlaneNode**>(std::malloc(bytes));
  if (!stack) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return 0;
  }
  // In order: behind subtree, chain, in-front subtree. Every chain head is
  // pushed once, so the stack never holds more than `count` entries.
  int32_t depth = 0, out = 0, bank = -1;
  ZtPlaneNode* node = root;
  while (node || depth > 0) {
    while (node && depth < count) {
      stack[depth++] = node;
      node = node->behind;
    }
    // The behind subtree has been written once its head is popped, so the chain comes next: a root
    // R with B behind and F in front gives B, R, F.
    node = stack[--depth];
    chain_write(node, &bank, array, &out, count);
    node = node->inFront;
  }
  std::free(stack);
  return 1;
}

int32_t zt_plane_tree_build(ZtClump* clump) {
  int32_t n = draw_count(clump);
  // Success without an order: the clump's order fields are not touched, and the drawing functions
  // return at once on null arrays.
  if (n == 0) return 1;
  if (n > kZtPlaneTreeMaxPolygons) {
    ZtErrorSet(ZT_ERR_RANGE);
    return 0;
  }
  size_t bytes = sizeof(ZtPlaneNode*) * static_cast<size_t>(n);
  auto* nodes = static_cast<ZtPlaneNode**>(std::calloc(static_cast<size_t>(n), sizeof(ZtPlaneNode*)));
  if (!nodes) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    nodes[i] = zt_plane_node_create(static_cast<ZtPolygon*>(clump->drawPolygons->entries[i]));
    if (!nodes[i]) {
      // Only the nodes before i exist at this point.
      nodes_free(nodes, i);
      std::free(nodes);
      return 0;
    }
  }
  ZtPlaneNode* root = nullptr;
  for (int32_t i = 0; i < n; ++i) root = zt_plane_tree_insert(root, nodes[i]);
  // The array is rewritten in drawing order (a permutation of the same
  // nodes); a flatten that fails writes nothing.
  if (!zt_plane_tree_flatten(root, nodes, n)) {
    nodes_free(nodes, n);
    std::free(nodes);
    return 0;
  }

  auto* order = static_cast<ZtPolygon**>(std::malloc(sizeof(ZtPolygon*) * static_cast<size_t>(n)));
  // One run per polygon is the worst case, when the banks alternate throughout, plus one entry for
  // the closing zero.
  auto* runs = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (static_cast<size_t>(n) + 1)));
  if (!order || !runs) {
    std::free(order);
    std::free(runs);
    clump->orderPolygons = nullptr;
    clump->orderRuns = nullptr;
    nodes_free(nodes, n);
    std::free(nodes);
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return 0;
  }
  int32_t bank = nodes[0]->secondBank;
  clump->orderFirstBank = bank;
  int32_t run = 0, length = 0;
  for (int32_t i = 0; i < n; ++i) {
    // A change of bank closes the run. Banks 0, 0, 1, 0 give runs 2, 1, 1, 0 with first bank 0.
    if (nodes[i]->secondBank != bank) {
      runs[run++] = length;
      length = 0;
      bank = nodes[i]->secondBank;
    }
    ++length;
    order[i] = nodes[i]->polygon;
    node_free(nodes[i]);
  }
  runs[run++] = length;
  runs[run] = 0;
  // The clump owns both arrays from here. Earlier ones are not freed at this point;
  // zt_order_data_build does that before it calls the build.
  clump->orderPolygons = order;
  clump->orderRuns = runs;
  std::free(nodes);
  return 1;
}

// Drawing.

void zt_plane_order_draw(ZtRenderer r1, ZtRenderer r2, ZtClump* clump) {
  const int32_t* runs = clump->orderRuns;
  ZtPolygon* const* order = clump->orderPolygons;
  if (!runs || !order) return;
  int32_t bank = clump->orderFirstBank;
  for (; *runs != 0; ++runs, bank ^= 1) {
    ZtRenderer renderer = bank ? r2 : r1;
    for (int32_t k = 0; k < *runs; ++k) {
      ZtPolygon* polygon = *order++;
      int32_t side = zt_polygon_faces_viewer(polygon) ? kZtSideFront : kZtSideBack;
      // Facing is decided anew at each draw, since the stored order does not depend on the viewer.
      // A skipped polygon still advances the order pointer, which keeps it in step with the runs.
      if (side == kZtSideFront || two_sided(polygon)) renderer(polygon, side);
    }
  }
}

void zt_plane_order_clipped(ZtRenderer r1, ZtRenderer r2, ZtClump* clump) {
  const int32_t* runs = clump->orderRuns;
  ZtPolygon* const* order = clump->orderPolygons;
  if (!runs || !order) return;
  // The stage is chosen once for the whole clump, from the current camera and the clump's
  // outcodes, so both must be up to date before the call.
  ZtClipStage first = zt_clip_select(zt_clip_projection_step(zt_globals->currentCamera), clump->outcodes);
  int32_t bank = clump->orderFirstBank;
  for (; *runs != 0; ++runs, bank ^= 1) {
    // The clip stage receives only a polygon, so the renderer for the run is passed through the
    // hook. The hook still holds the last run's renderer on return.
    zt_polygon_hook_set(bank ? r2 : r1);
    for (int32_t k = 0; k < *runs; ++k) first(*order++);
  }
}

void zt_plane_order_draw_pairs(ZtRenderer renderer, ZtClump* clump) {
  ZtRenderer r1 = nullptr, r2 = nullptr;
  zt_order_renderer_pair(renderer, clump, &r1, &r2);
  zt_plane_order_draw(r1, r2, clump);
}

void zt_plane_order_clipped_pairs(ZtClump* clump) {
  ZtRenderer r1 = nullptr, r2 = nullptr;
  // The hook is read here before zt_plane_order_clipped overwrites it with the renderers of the
  // pair.
  zt_order_renderer_pair(zt_polygon_hook_get(), clump, &r1, &r2);
  zt_plane_order_clipped(r1, r2, clump);
}

int32_t zt_plane_order_needs_depth_clear(const ZtClump* clump) {
  const int32_t* runs = clump->orderRuns;
  if (!runs || !clump->orderPolygons || runs[0] == 0) return 0;
  // Banks alternate, so a second bank run exists exactly when the first run is one or a second run
  // follows. Runs 6, 0 from bank 0 need no clear; runs 2, 1, 0 do.
  return clump->orderFirstBank == 1 || runs[1] != 0;
}
