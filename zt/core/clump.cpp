// Clumps: creation, destruction, duplication, the hierarchy, the lazy world
// matrices, the per-clump properties and the hierarchy iterators.

#include "zt/core/clump.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zt/core/camera.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/plane.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/render.h"
#include "zt/core/scene.h"
#include "zt/core/userdraw.h"
#include "zt/core/vector.h"
#include "zt/core/vertex.h"

namespace {

// Keeps clumps as trees joined by parent, child and sibling links, and works out world matrices
// only when they are asked for. A hierarchy change just marks the modelling matrix as changed;
// zt_clump_update_world climbs from a clump to the highest marked ancestor, and
// zt_clump_world_update_tree recomputes everything from there down. Records come from this one
// pool, so zt_clump_open has to run before the first ZtClumpInit and zt_clump_close after the last
// clump is freed. Creating and copying undo their partial work before they report a failure. The
// for-all walks run on a snapshot of the subtree, the find walks on the live links.
ZtFreeList* g_clump_pool = nullptr;
// Hints every new clump gets; HS unless the application changes it.
int32_t g_default_hints = kZtHintHS;

ZtClump* null_argument() {
  ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
  return nullptr;
}

// Marks a matrix as moved without touching its identity mark: its values
// are unchanged, so the identity shortcut of the world update still holds.
void mark_moved(ZtMatrix* m) { m->changed = 1; }

// Gives back a record whose arrays may be partly made (creation failure).
void release_record(ZtClump* clump) {
  // Touches neither the scene entry nor the order data; a caller that has already made those frees
  // them first, as the hints failure in ZtClumpInit does.
  zt_ptrarray_destroy(clump->splitPolygons);
  zt_ptrarray_destroy(clump->drawPolygons);
  ZtFreeListFree(g_clump_pool, clump);
}

// Frees the subtree bottom up; the links inside it are not maintained.
void destroy_subtree(ZtClump* clump) {
  ZtClump* child = clump->firstChild;
  while (child) {
    // The sibling link is read before the recursion, because the child's record is back in the
    // pool afterwards.
    ZtClump* next = child->nextSibling;
    destroy_subtree(child);
    child = next;
  }
  zt_clump_free(clump);
}

// 1 when `ancestor` is `clump` or one of its ancestors.
bool is_ancestor(const ZtClump* ancestor, const ZtClump* clump) {
  for (const ZtClump* c = clump; c; c = c->parent)
    if (c == ancestor) return true;
  return false;
}

// A snapshot of the subtree, children first (heap; the caller frees it).
ZtClump** subtree_snapshot(ZtClump* clump, int32_t* count) {
  // The count is at least 1, since the clump counts itself, so the allocation is never of size
  // zero. Counting and collecting walk the same links with no callback in between, so the list
  // fits exactly.
  int32_t n = zt_clump_subtree_count(clump);
  auto* snapshot = static_cast<ZtClump**>(std::malloc(sizeof(ZtClump*) * static_cast<size_t>(n)));
  if (!snapshot) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtClump*) * static_cast<size_t>(n)));
    return nullptr;
  }
  *count = zt_clump_collect(clump, 0, snapshot);
  return snapshot;
}

// The for-all walk: children before their parent, on a snapshot, under the
// library's iterator protocol.
template <typename Fn, typename Data>
ZtClump* for_all_clumps(ZtClump* clump, Fn fn, Data data) {
  if (!clump || !fn) return null_argument();
  int32_t count = 0;
  // Fixing the list up front lets a callback relink clumps without upsetting the walk; children
  // added meanwhile are not visited. The list holds plain pointers, so a callback must not free a
  // clump that is still to come.
  ZtClump** snapshot = subtree_snapshot(clump, &count);
  if (!snapshot) return nullptr;
  int32_t ok = zt_for_all(snapshot, count, fn, data);
  std::free(snapshot);
  return ok ? clump : nullptr;
}

// The find walk: the clump first, then each child's subtree in child order.
// Around each call the pending status is set aside and put back; a callback
// that records an error keeps its error pending and has its subtree skipped.
template <typename Fn, typename Data>
ZtClump* find_walk(ZtClump* clump, Fn fn, Data data) {
  // Starting from a clear status means that a non-zero status after the call can only come from
  // this callback.
  int32_t saved = ZtErrorGetAndClear();
  int32_t hit = fn(clump, data);
  // To the caller's loop this looks like "not found", so the search goes on with the next sibling.
  // The next call then saves and restores the new error, which is how it stays pending to the end,
  // even when a later clump matches.
  if (ZtErrorGet() != 0) return nullptr;
  ZtErrorRestore(saved);
  if (hit) return clump;
  // This follows the live links, so a test function must leave the hierarchy alone: unlinking a
  // child clears its nextSibling and would end the loop early.
  for (ZtClump* child = clump->firstChild; child; child = child->nextSibling) {
    ZtClump* found = find_walk(child, fn, data);
    if (found) return found;
  }
  return nullptr;
}

template <typename Fn, typename Data>
ZtClump* find_clump(ZtClump* clump, Fn fn, Data data) {
  if (!clump || !fn) return null_argument();
  return find_walk(clump, fn, data);
}

// Adapters for callbacks without a data argument: the callback itself travels as the data, so the
// same walk templates serve both kinds.
ZtClump* call_plain(ZtClump* clump, ZtClumpFn fn) { return fn(clump); }
int32_t test_plain(ZtClump* clump, ZtClumpTestFn fn) { return fn(clump); }

ZtPolygon* set_light_sampling(ZtPolygon* polygon, int32_t sampling) {
  return ZtPolygonSetLightSampling(polygon, sampling);
}
ZtPolygon* set_geometry_sampling(ZtPolygon* polygon, int32_t sampling) {
  return ZtPolygonSetGeometrySampling(polygon, sampling);
}

// Frees every user polygon of a dying clump. The draw array is reused as
// the list of user polygons (a split polygon stands where its last piece
// is), since nothing else reads it any more; this needs no allocation.
void destroy_polygons(ZtClump* clump) {
  ZtPointerArray* drawn = clump->drawPolygons;
  if (!drawn) return;
  int32_t users = 0;
  // At most one entry is written for each one read, so the write position never overtakes the read
  // position. Example: with user polygon A followed by pieces b1 and b2 of split polygon B, A goes
  // to slot 0, b1 is skipped because it has a nextInGroup, and b2 puts B into slot 1.
  for (int32_t i = 0; i < drawn->count; ++i) {
    auto* p = static_cast<ZtPolygon*>(drawn->entries[i]);
    if (zt_polygon_is_user(p))
      drawn->entries[users++] = p;
    else if (!p->nextInGroup)
      drawn->entries[users++] = p->groupLeader;
  }
  // The count is cleared before the first destruction, so the array already reads as empty while
  // its slots still serve as the work list.
  drawn->count = 0;
  for (int32_t i = 0; i < users; ++i) ZtPolygonDestroy(static_cast<ZtPolygon*>(drawn->entries[i]));
}

// Keeps the rows' lengths while turning them: r and u are the lengths of
// the world matrix's right and up rows.
void scale_row(float row[4], const ZtVector& v, float s) {
  // The fourth element of the row keeps its value.
  row[0] = v.x * s;
  row[1] = v.y * s;
  row[2] = v.z * s;
}

ZtVector row_vector(const float row[4]) { return ZtVector{row[0], row[1], row[2]}; }

}  // namespace

// Module.

int32_t zt_clump_open() {
  zt_split_buffer_free();
  // A default set through ZtClumpSetDefaultHints does not outlive a reopening of the module.
  g_default_hints = kZtHintHS;
  g_clump_pool = ZtFreeListCreate("clumplist", static_cast<int32_t>(sizeof(ZtClump)));
  zt_globals->renderOutcode = 0;
  zt_globals->renderFirstClipper = nullptr;
  zt_globals->renderBankB = 0;
  return g_clump_pool != nullptr;
}

int32_t zt_clump_close() {
  // Clump records belong to the pool destroyed here, so no clump may be used after this call.
  zt_split_buffer_free();
  ZtFreeListDestroy(g_clump_pool);
  g_clump_pool = nullptr;
  return 1;
}

// Creation and destruction.

ZtClump* ZtClumpInit(int32_t polygonRoom) {
  auto* clump = static_cast<ZtClump*>(ZtFreeListAlloc(g_clump_pool));
  if (!clump) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  // Whatever is not set below starts as zero or null: the hierarchy links, the counts, the user
  // draws and the render callback.
  std::memset(static_cast<void*>(clump), 0, sizeof(ZtClump));
  clump->geometrySampling = kZtGeometrySolid;
  clump->lightSampling = kZtLightFacet;
  clump->uniformType = 0;
  clump->uniformMaterial = 1;
  clump->summaryStale = 1;
  clump->axisAlignment = kZtAlignNone;
  clump->state = kZtOn;
  clump->lightingInterval = 0;
  clump->relightNow = 1;
  zt_matrix_set_identity(&clump->worldMatrix);
  zt_matrix_set_identity(&clump->inverseWorldMatrix);
  zt_matrix_set_identity(&clump->modellingMatrix);
  zt_matrix_set_identity(&clump->jointMatrix);

  clump->splitPolygons = ZtPointerArrayCreate(0);
  // A room of zero or less falls back to 8 entries.
  clump->drawPolygons = ZtPointerArrayCreate(polygonRoom > 0 ? polygonRoom : 8);
  if (!clump->splitPolygons || !clump->drawPolygons) {
    release_record(clump);
    return nullptr;
  }
  zt_order_mode_set(clump, g_default_hints);
  if (!ZtSceneAddClump(ZtSceneGetDefault(), clump)) {
    release_record(clump);
    return nullptr;
  }
  // This comes after the scene step because a container bit among the default hints is passed on
  // to the scene. On failure the clump already has a scene entry and order data, so both are taken
  // down before the record goes back.
  if (!ZtClumpSetHints(clump, g_default_hints)) {
    zt_scene_node_destroy(clump->sceneEntry);
    zt_order_data_free(clump);
    release_record(clump);
    return nullptr;
  }
  return clump;
}

ZtClump* ZtClumpCreate(int32_t vertexRoom, int32_t polygonRoom) {
  // The vertex array is made first, so that a failure here leaves no clump to undo. ZtClumpInit
  // alone gives a clump without vertices; the two are tied together only once both exist.
  ZtVertexArray* array = ZtVertexArrayCreate(vertexRoom);
  if (!array) return nullptr;
  ZtClump* clump = ZtClumpInit(polygonRoom);
  if (!clump) {
    ZtVertexArrayDestroy(array);
    return nullptr;
  }
  clump->vertices = array;
  array->owner = clump;
  return clump;
}

int32_t ZtClumpDestroy(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  // destroy_subtree does not repair links, so the top clump has to leave its parent's child list
  // first; otherwise the parent would keep a pointer to a freed record. The clumps below need no
  // such step, as their parents die too.
  ZtClumpRemoveFromParent(clump);
  destroy_subtree(clump);
  return 1;
}

int32_t zt_clump_is_dying(const ZtClump* clump) {
  // The mark is a sceneEntry that points at the clump itself, an address no real scene node can
  // have while the record is in use. Pointers to void are compared because the two types differ.
  return static_cast<const void*>(clump->sceneEntry) == static_cast<const void*>(clump);
}

void zt_clump_free(ZtClump* clump) {
  // With the mark already set, sceneEntry is not a node and must not be destroyed as one.
  if (!zt_clump_is_dying(clump)) zt_scene_node_destroy(clump->sceneEntry);
  // The dying mark: polygon destruction skips the bookkeeping of this clump.
  clump->sceneEntry = reinterpret_cast<ZtSceneNode*>(clump);

  ZtUserDraw* draw = clump->userDraws;
  while (draw) {
    ZtUserDraw* next = draw->nextInClump;
    // The back pointer is cleared first, so the user draw is destroyed as one that belongs to no
    // clump. The list is walked by the link read beforehand and needs no unlinking.
    draw->clump = nullptr;
    ZtUserDrawDestroy(draw);
    draw = next;
  }
  clump->userDraws = nullptr;

  zt_order_data_free(clump);
  // This has to come before the two arrays are freed, since it uses drawPolygons as its work list.
  destroy_polygons(clump);
  clump->splitPolygons = zt_ptrarray_destroy(clump->splitPolygons);
  clump->drawPolygons = zt_ptrarray_destroy(clump->drawPolygons);
  if (clump->vertices) {
    clump->vertices->owner = nullptr;
    ZtVertexArrayDestroy(clump->vertices);
    clump->vertices = nullptr;
  }
  ZtFreeListFree(g_clump_pool, clump);
}

ZtClump* zt_clump_copy(ZtClump* source) {
  // The stored count includes kZtVertexCorners entries that are not part of the room asked for. A
  // source without a vertex array asks for 0.
  int32_t vertexCount = source->vertices ? source->vertices->count - kZtVertexCorners : 0;
  ZtClump* copy = ZtClumpCreate(vertexCount, source->polygonCount);
  if (!copy) return nullptr;

  copy->tag = source->tag;
  zt_matrix_copy(&source->modellingMatrix, &copy->modellingMatrix);
  zt_matrix_copy(&source->jointMatrix, &copy->jointMatrix);
  zt_matrix_copy(&source->worldMatrix, &copy->worldMatrix);
  // The sampling setters set summaryStale, so they have to run before the source's summary fields
  // are copied over it. The copy has no polygons yet, so nothing is walked.
  ZtClumpSetLightSampling(copy, source->lightSampling);
  ZtClumpSetGeometrySampling(copy, source->geometrySampling);
  copy->userData = source->userData;
  copy->summaryStale = source->summaryStale;
  copy->uniformMaterial = source->uniformMaterial;
  copy->uniformType = source->uniformType;
  copy->axisAlignment = source->axisAlignment;
  copy->state = source->state;
  copy->lightingInterval = source->lightingInterval;

  for (ZtUserDraw* draw = source->userDraws; draw; draw = draw->nextInClump) {
    ZtUserDraw* duplicate = ZtUserDrawDuplicate(draw);
    if (!duplicate) {
      ZtClumpDestroy(copy);
      return nullptr;
    }
    ZtClumpAddUserDraw(copy, duplicate);
  }

  // Zero is the append's failure value, so 1 stands in when there is no source array to append.
  int32_t first = 1;
  if (source->vertices) {
    first = zt_vertex_array_append(copy->vertices, source->vertices);
    if (first == 0) {
      ZtClumpDestroy(copy);
      return nullptr;
    }
  }

  // A null snapshot is a failure only when the source has polygons; otherwise the loop below
  // simply does not run.
  ZtPointerArray* polygons = source->polygonCount > 0 ? zt_clump_polygon_snapshot(source) : nullptr;
  if (source->polygonCount > 0 && !polygons) {
    ZtClumpDestroy(copy);
    return nullptr;
  }
  // Raised while the polygons go in, and lowered again on success and failure alike. The order
  // itself is taken from the source by zt_order_copy afterwards.
  ++copy->orderDefer;
  ZtUserData userData = copy->userData;
  // For the length of the loop userData carries the address of `first` to zt_clump_polygon_copy.
  // The real value has to be back before any return, because `first` is a local variable.
  copy->userData = reinterpret_cast<ZtUserData>(&first);
  bool copied = true;
  for (int32_t i = 0; polygons && i < polygons->count && copied; ++i)
    copied = zt_clump_polygon_copy(static_cast<ZtPolygon*>(polygons->entries[i]), copy) != nullptr;
  copy->userData = userData;
  --copy->orderDefer;
  zt_ptrarray_destroy(polygons);
  if (!copied) {
    ZtClumpDestroy(copy);
    return nullptr;
  }

  zt_order_copy(copy, source);
  if (!ZtClumpSetHints(copy, source->hints)) {
    ZtClumpDestroy(copy);
    return nullptr;
  }

  // Each child is copied with its whole subtree and appended in turn, so the copies keep the
  // source's child order.
  for (ZtClump* child = source->firstChild; child; child = child->nextSibling) {
    ZtClump* childCopy = zt_clump_copy(child);
    if (!childCopy) {
      ZtClumpDestroy(copy);
      return nullptr;
    }
    if (!ZtClumpAddChild(copy, childCopy)) {
      // A child copy that was not attached is outside the copy's tree and has to be destroyed
      // separately; those attached earlier go with their parent.
      ZtClumpDestroy(childCopy);
      ZtClumpDestroy(copy);
      return nullptr;
    }
  }
  return copy;
}

ZtClump* ZtClumpDuplicate(ZtClump* clump) {
  if (!clump) return null_argument();
  ZtClump* copy = zt_clump_copy(clump);
  if (!copy) return nullptr;
  // A copy that cannot enter the source's scene is not handed back half
  // made: the caller would have no way to free it.
  if (!zt_scene_add_hierarchy(ZtClumpGetScene(clump), copy)) {
    ZtClumpDestroy(copy);
    return nullptr;
  }
  return copy;
}

ZtClump* ZtClumpCopy(ZtClump* clump) { return ZtClumpDuplicate(clump); }

// Hierarchy.

ZtClump* ZtClumpAddChild(ZtClump* parent, ZtClump* child) {
  if (!parent || !child) return null_argument();
  // A clump cannot become its own descendant: the hierarchy would loop.
  if (is_ancestor(child, parent)) {
    ZtErrorSet(ZT_ERR_RANGE);
    return nullptr;
  }
  // The scene step comes first and either moves the whole subtree or
  // changes nothing, so a failure leaves the child where it was.
  if (!zt_scene_add_hierarchy(ZtClumpGetScene(parent), child)) return nullptr;
  // The append overwrites both sibling links, so the child must be out of its old list first.
  // Adding a child again to its own parent moves it to the end: A, B, C becomes B, C, A when A is
  // added.
  ZtClumpRemoveFromParent(child);
  zt_clump_child_append(parent, child);
  child->parent = parent;
  // Needed for a child that had no parent, because ZtClumpRemoveFromParent marks the matrix only
  // when it really detaches something.
  mark_moved(&child->modellingMatrix);
  return parent;
}

ZtClump* ZtClumpRemoveFromParent(ZtClump* clump) {
  if (!clump) return null_argument();
  if (clump->parent) {
    zt_clump_child_unlink(clump->parent, clump);
    clump->parent = nullptr;
    mark_moved(&clump->modellingMatrix);
  }
  return clump;
}

ZtClump* ZtClumpGetParent(ZtClump* clump) {
  if (!clump) return null_argument();
  return clump->parent;
}

ZtClump* ZtClumpGetRoot(ZtClump* clump) {
  if (!clump) return null_argument();
  while (clump->parent) clump = clump->parent;
  return clump;
}

ZtClump* ZtClumpGetFirstChild(ZtClump* clump) {
  if (!clump) return null_argument();
  return clump->firstChild;
}

ZtClump* ZtClumpGetNextSibling(ZtClump* clump) {
  if (!clump) return null_argument();
  return clump->nextSibling;
}

int32_t ZtClumpGetNumChildren(ZtClump* clump) {
  if (!clump) {
    // A null clump gives -1, since 0 is a valid count of children.
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return -1;
  }
  int32_t n = 0;
  for (ZtClump* c = clump->firstChild; c; c = c->nextSibling) ++n;
  return n;
}

int32_t zt_clump_set_parent(ZtClump* clump, ZtClump* parent) {
  // Sets the upward link only; the parent's child list is the work of zt_clump_child_append.
  clump->parent = parent;
  if (!zt_scene_add_hierarchy(ZtClumpGetScene(parent), clump)) return 0;
  mark_moved(&clump->modellingMatrix);
  return 1;
}

void zt_clump_clear_parent(ZtClump* clump) {
  // The clump stays in the old parent's child list until zt_clump_child_unlink takes it out. The
  // mark makes the next update compute the world matrix without the parent.
  mark_moved(&clump->modellingMatrix);
  clump->parent = nullptr;
}

void zt_clump_child_append(ZtClump* parent, ZtClump* child) {
  // The child must not be in a list at this point, as its old sibling links are lost here.
  // firstChild and lastChild are either both null or both set.
  child->prevSibling = parent->lastChild;
  child->nextSibling = nullptr;
  if (parent->lastChild)
    parent->lastChild->nextSibling = child;
  else
    parent->firstChild = child;
  parent->lastChild = child;
}

ZtClump* zt_clump_child_unlink(ZtClump* parent, ZtClump* child) {
  // A missing neighbour means that the child stands at that end of the list, so the parent's own
  // pointer moves instead. The child must really be in this parent's list, or firstChild or
  // lastChild could be overwritten wrongly. child->parent is left to the caller.
  if (child->prevSibling)
    child->prevSibling->nextSibling = child->nextSibling;
  else
    parent->firstChild = child->nextSibling;
  if (child->nextSibling)
    child->nextSibling->prevSibling = child->prevSibling;
  else
    parent->lastChild = child->prevSibling;
  child->prevSibling = nullptr;
  child->nextSibling = nullptr;
  return child;
}

ZtClump* zt_clump_child_pop_first(ZtClump* parent) {
  // The parent must have at least one child, as the unlink reads the child's links at once.
  return zt_clump_child_unlink(parent, parent->firstChild);
}

ZtClump* zt_clump_child_pop_last(ZtClump* parent) {
  return zt_clump_child_unlink(parent, parent->lastChild);
}

int32_t zt_clump_collect(ZtClump* clump, int32_t index, ZtClump** out) {
  // Returns the next free index, which each recursive call carries on from. Example: a root R with
  // children A and B, where A has a child A1, fills out with A1, A, B, R and returns 4. `out`
  // needs room for zt_clump_subtree_count entries beyond the starting index.
  for (ZtClump* child = clump->firstChild; child; child = child->nextSibling)
    index = zt_clump_collect(child, index, out);
  out[index++] = clump;
  return index;
}

int32_t zt_clump_subtree_count(const ZtClump* clump) {
  int32_t n = 1;
  for (const ZtClump* child = clump->firstChild; child; child = child->nextSibling)
    n += zt_clump_subtree_count(child);
  return n;
}

// Matrices.

ZtClump* ZtClumpTransform(ZtClump* clump, const ZtMatrix* m, int32_t op) {
  if (!clump || !m) return null_argument();
  if (!zt_matrix_combine(&clump->modellingMatrix, m, op)) return nullptr;
  return clump;
}

ZtClump* ZtClumpTransformJoint(ZtClump* clump, const ZtMatrix* m, int32_t op) {
  if (!clump || !m) return null_argument();
  if (!zt_matrix_combine(&clump->jointMatrix, m, op)) return nullptr;
  return clump;
}

ZtMatrix* ZtClumpGetMatrix(ZtClump* clump, ZtMatrix* out) {
  if (!clump || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return zt_matrix_copy(&clump->modellingMatrix, out);
}

ZtMatrix* ZtClumpGetJointMatrix(ZtClump* clump, ZtMatrix* out) {
  if (!clump || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return zt_matrix_copy(&clump->jointMatrix, out);
}

ZtMatrix* ZtClumpGetWorldMatrix(ZtClump* clump, ZtMatrix* out) {
  if (!clump || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  zt_clump_update_world(clump);
  return zt_matrix_copy(&clump->worldMatrix, out);
}

ZtVector* ZtClumpGetWorldPosition(ZtClump* clump, ZtVector* out) {
  if (!clump || !out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  zt_clump_update_world(clump);
  return zt_matrix_get_position(&clump->worldMatrix, out);
}

float ZtClumpGetDistance(ZtClump* clump, const ZtVector* point) {
  if (!clump || !point) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0.0f;
  }
  zt_clump_update_world(clump);
  ZtVector position;
  zt_matrix_get_position(&clump->worldMatrix, &position);
  ZtVector d;
  ZtVectorSubtract(point, &position, &d);
  // Normalising returns the length the vector had before, which is the distance; the unit vector
  // left in d is not used.
  return ZtVectorNormalize(&d, &d);
}

void zt_clump_update_world(ZtClump* clump) {
  ZtClump* highest = nullptr;
  // The climb goes on to the root, so the last match is the highest one. A changed ancestor makes
  // every world matrix below it stale, and one update from there repairs them all. Example: with
  // root R, child A and grandchild L, where R and A are marked, a request for L updates once from
  // R. Clumps above the highest mark are still current.
  for (ZtClump* c = clump; c; c = c->parent)
    if (c->modellingMatrix.changed || c->jointMatrix.changed) highest = c;
  if (highest) zt_clump_world_update_tree(highest);
}

void zt_clump_world_update_tree(ZtClump* clump) {
  const ZtMatrix* joint = &clump->jointMatrix;
  const ZtMatrix* modelling = &clump->modellingMatrix;
  ZtMatrix* world = &clump->worldMatrix;
  // The product runs joint, then modelling, then the parent's world, and identity factors are left
  // out to save multiplications. The parent's world matrix must already be current, which holds
  // because the walk goes from the top down.
  if (clump->parent) {
    const ZtMatrix* parentWorld = &clump->parent->worldMatrix;
    if (modelling->identity && joint->identity) {
      zt_matrix_copy(parentWorld, world);
    } else if (modelling->identity) {
      zt_matrix_multiply(joint, parentWorld, world);
    } else if (joint->identity) {
      zt_matrix_multiply(modelling, parentWorld, world);
    } else {
      ZtMatrix inner;
      zt_matrix_multiply(joint, modelling, &inner);
      zt_matrix_multiply(&inner, parentWorld, world);
    }
  } else if (!modelling->identity && !joint->identity) {
    zt_matrix_multiply(joint, modelling, world);
  } else if (!modelling->identity) {
    zt_matrix_copy(modelling, world);
  } else if (!joint->identity) {
    // For a root with two identity factors the world matrix is written only if it is not already
    // marked as identity.
    zt_matrix_copy(joint, world);
  } else if (!world->identity) {
    zt_matrix_set_identity(world);
  }
  zt_scene_clump_moved(clump);
  // Projection and lighting results made with the old world matrix must not pass for current ones.
  clump->projCamera = nullptr;
  clump->lightStamp = 0;
  // Every child is recomputed, marked or not, because its world matrix contains this one. This has
  // to follow the multiplication above.
  for (ZtClump* child = clump->firstChild; child; child = child->nextSibling)
    zt_clump_world_update_tree(child);
  clump->modellingMatrix.changed = 0;
  clump->jointMatrix.changed = 0;
}

void zt_clump_update_changed(ZtClump* clump) {
  // A marked clump ends the descent, since the tree update also covers and unmarks everything
  // below it. Ancestors of the starting clump are not looked at, so they must be up to date
  // already.
  if (clump->modellingMatrix.changed || clump->jointMatrix.changed) {
    zt_clump_world_update_tree(clump);
    return;
  }
  for (ZtClump* child = clump->firstChild; child; child = child->nextSibling)
    zt_clump_update_changed(child);
}

// Properties.

ZtClump* ZtClumpSetHints(ZtClump* clump, int32_t hints) {
  if (!clump) return null_argument();
  if (hints & ~kZtHintsMask) {
    ZtErrorSet(ZT_ERR_CLUMP_SETTING);
    return nullptr;
  }
  // Read before the hints are replaced, so that the scene hears only of a real change of the
  // container bit.
  bool wasContainer = (clump->hints & kZtHintContainer) != 0;
  bool container = (hints & kZtHintContainer) != 0;
  if (container != wasContainer) zt_scene_clump_set_container(clump, container ? 1 : 0);
  // What is stored is the value zt_order_hints_apply returns, not the argument itself.
  clump->hints = zt_order_hints_apply(clump, hints);
  return clump;
}

ZtClump* ZtClumpAddHints(ZtClump* clump, int32_t bits) {
  if (!clump) return null_argument();
  return ZtClumpSetHints(clump, clump->hints | bits);
}

ZtClump* ZtClumpRemoveHints(ZtClump* clump, int32_t bits) {
  // Checked here because masking the bits out would silently drop unknown ones before
  // ZtClumpSetHints could reject them. ZtClumpAddHints needs no such check, since its unknown bits
  // survive into the combined value.
  if (bits & ~kZtHintsMask) {
    ZtErrorSet(ZT_ERR_CLUMP_SETTING);
    return nullptr;
  }
  if (!clump) return null_argument();
  return ZtClumpSetHints(clump, clump->hints & ~bits);
}

int32_t ZtClumpGetHints(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return clump->hints;
}

int32_t ZtClumpSetDefaultHints(int32_t hints) {
  if (hints & ~kZtHintsMask) return ZtErrorSet(ZT_ERR_CLUMP_SETTING);
  // Only clumps created later take this value; existing ones keep their hints.
  g_default_hints = hints;
  return hints;
}

int32_t zt_clump_default_hints_get() { return g_default_hints; }

ZtClump* ZtClumpSetState(ZtClump* clump, int32_t state) {
  if (!clump) return null_argument();
  if (state != kZtOff && state != kZtOn) {
    ZtErrorSet(ZT_ERR_ON_OFF);
    return nullptr;
  }
  clump->state = state;
  return clump;
}

int32_t ZtClumpGetState(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return clump->state;
}

ZtClump* ZtClumpSetTag(ZtClump* clump, int32_t tag) {
  if (!clump) return null_argument();
  clump->tag = tag;
  return clump;
}

int32_t ZtClumpGetTag(ZtClump* clump) {
  if (!clump) {
    // The pending error is what tells this -1 from a clump whose tag is -1.
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return -1;
  }
  return clump->tag;
}

ZtClump* ZtClumpSetUserData(ZtClump* clump, ZtUserData data) {
  if (!clump) return null_argument();
  clump->userData = data;
  return clump;
}

ZtUserData ZtClumpGetUserData(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return clump->userData;
}

ZtClump* ZtClumpSetUserValue(ZtClump* clump, ZtUserData value) {
  if (!clump) return null_argument();
  clump->userValue = value;
  return clump;
}

ZtUserData ZtClumpGetUserValue(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return clump->userValue;
}

ZtClump* ZtClumpSetRenderCallback(ZtClump* clump, ZtClumpRenderCallback callback) {
  // A null clump passes through without an error, unlike in ZtClumpSetUserValue.
  if (clump) clump->renderCallback = callback;
  return clump;
}

ZtClumpRenderCallback ZtClumpGetRenderCallback(ZtClump* clump) {
  return clump ? clump->renderCallback : nullptr;
}

ZtClump* ZtClumpSetLightSampling(ZtClump* clump, int32_t sampling) {
  if (!clump) return null_argument();
  // Equal values allow a shortcut only while uniformMaterial is set. Otherwise the polygons may
  // differ from the clump's own field, and the same value still has to be handed to them.
  if (clump->uniformMaterial && sampling == clump->lightSampling) return clump;
  clump->lightStamp = 0;
  clump->lightSampling = sampling;
  clump->summaryStale = 1;
  if (clump->polygonCount > 0) ZtClumpForAllPolygonsInt(clump, set_light_sampling, sampling);
  return clump;
}

ZtClump* ZtClumpSetGeometrySampling(ZtClump* clump, int32_t sampling) {
  if (!clump) return null_argument();
  // The same rule as in ZtClumpSetLightSampling: without uniformMaterial an equal value is still
  // passed on to the polygons.
  if (clump->uniformMaterial && sampling == clump->geometrySampling) return clump;
  clump->lightStamp = 0;
  clump->geometrySampling = sampling;
  clump->summaryStale = 1;
  if (clump->polygonCount > 0) ZtClumpForAllPolygonsInt(clump, set_geometry_sampling, sampling);
  return clump;
}

int32_t ZtClumpGetLightSampling(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return clump->lightSampling;
}

int32_t ZtClumpGetGeometrySampling(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return clump->geometrySampling;
}

float ZtClumpSetLightingRate(ZtClump* clump, float rate) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return rate;
  }
  // Out-of-range rates (NaN included) are ignored without an error.
  if (!(rate >= 0.0f && rate <= 1.0f)) return rate;
  // Zero is handled before the division below.
  if (rate == 0.0f) {
    clump->lightingInterval = kZtLightingNever;
    return rate;
  }
  // Renders between relightings: round(1 / rate) - 1, ties to even. Rates
  // so small that the interval would not fit mean "never on time".
  float inverse = 1.0f / rate;
  // The test is made on the float, before rounding, so that the result is sure to fit the 16-bit
  // field.
  if (!(inverse < static_cast<float>(kZtLightingNever))) {
    clump->lightingInterval = kZtLightingNever;
    return rate;
  }
  // The rate is at most 1, so the inverse is at least 1 and the interval cannot go below 0. Rate 1
  // gives interval 0, and rate 0.25 gives 4 - 1 = 3.
  clump->lightingInterval = static_cast<uint16_t>(std::lrint(inverse) - 1);
  return rate;
}

float ZtClumpGetLightingRate(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0.0f;
  }
  if (clump->lightingInterval == kZtLightingNever) return 0.0f;
  // Gives the rate the interval stands for, which can differ from the one set: 0.3 has the inverse
  // 3.33, is stored as interval 2 and reads back as 1/3.
  return 1.0f / static_cast<float>(clump->lightingInterval + 1);
}

ZtClump* ZtClumpSetAxisAlignment(ZtClump* clump, int32_t mode) {
  if (!clump) return null_argument();
  // The next update then rebuilds the world matrix from its factors, so rows that zt_clump_align
  // turned under the former mode do not remain.
  mark_moved(&clump->modellingMatrix);
  if (mode < kZtAlignNone || mode > kZtAlignXYZ) {
    ZtErrorSet(ZT_ERR_AXIS_ALIGNMENT);
    return nullptr;
  }
  clump->axisAlignment = mode;
  return clump;
}

int32_t ZtClumpGetAxisAlignment(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return clump->axisAlignment;
}

// Iterators and search.

ZtClump* ZtClumpForAllClumps(ZtClump* clump, ZtClumpFn fn) {
  // for_all_clumps receives call_plain as its function, which is never null, so a null fn has to
  // be caught here.
  if (!fn) return null_argument();
  return for_all_clumps(clump, call_plain, fn);
}

ZtClump* ZtClumpForAllClumpsInt(ZtClump* clump, ZtClumpIntFn fn, int32_t data) {
  return for_all_clumps(clump, fn, data);
}

ZtClump* ZtClumpForAllClumpsLong(ZtClump* clump, ZtClumpIntFn fn, int32_t data) {
  return for_all_clumps(clump, fn, data);
}

ZtClump* ZtClumpForAllClumpsReal(ZtClump* clump, ZtClumpRealFn fn, float data) {
  return for_all_clumps(clump, fn, data);
}

ZtClump* ZtClumpForAllClumpsPtr(ZtClump* clump, ZtClumpPtrFn fn, void* data) {
  return for_all_clumps(clump, fn, data);
}

ZtClump* ZtClumpFindClump(ZtClump* clump, ZtClumpTestFn fn) {
  // Tested here for the same reason as in ZtClumpForAllClumps: the walk itself sees only
  // test_plain.
  if (!fn) return null_argument();
  return find_clump(clump, test_plain, fn);
}

ZtClump* ZtClumpFindClumpInt(ZtClump* clump, ZtClumpTestIntFn fn, int32_t data) {
  return find_clump(clump, fn, data);
}

ZtClump* ZtClumpFindClumpLong(ZtClump* clump, ZtClumpTestIntFn fn, int32_t data) {
  return find_clump(clump, fn, data);
}

ZtClump* ZtClumpFindClumpPtr(ZtClump* clump, ZtClumpTestPtrFn fn, void* data) {
  return find_clump(clump, fn, data);
}

ZtClump* ZtClumpFindClumpReal(ZtClump* clump, ZtClumpTestRealFn fn, float data) {
  return find_clump(clump, fn, data);
}

int32_t zt_clump_tag_equals(ZtClump* clump, int32_t tag) { return clump->tag == tag; }

ZtClump* ZtClumpFindByTag(ZtClump* clump, int32_t tag) {
  // When several clumps share the tag, the first one in the order of the find walk is returned, so
  // a parent comes before its descendants.
  return ZtClumpFindClumpInt(clump, zt_clump_tag_equals, tag);
}

// Rendering and helpers.

ZtClump* ZtClumpRender(ZtClump* clump) {
  if (!clump) return null_argument();
  zt_clump_update_world(clump);
  zt_clump_render_one(clump);
  return clump;
}

ZtClump* zt_clump_align(ZtClump* clump, ZtCamera* camera) {
  if (!clump || !camera) return null_argument();
  int32_t mode = clump->axisAlignment;
  if (mode == kZtAlignNone) return clump;
  if (mode < kZtAlignNone || mode > kZtAlignXYZ) {
    ZtErrorSet(ZT_ERR_AXIS_ALIGNMENT);
    return nullptr;
  }
  // Works directly on the world matrix, which must be up to date; modelling and joint matrices
  // stay as they are. A caller that needs the unturned matrix again can keep it with
  // zt_clump_world_save.
  ZtMatrix* w = &clump->worldMatrix;
  const ZtMatrix* c = &camera->matrix;
  // The reverse of the camera's viewing direction becomes the clump's at row.
  ZtVector a{-c->at[0], -c->at[1], -c->at[2]};
  ZtVector right = row_vector(w->right);
  ZtVector up = row_vector(w->up);
  // Normalising returns the old lengths, so the clump's scale along these two rows can be put back
  // after turning.
  float r = ZtVectorNormalize(&right, &right);
  float u = ZtVectorNormalize(&up, &up);
  if (mode == kZtAlignZOrientX) {
    ZtVector newUp;
    // The two cross products leave the part of the old right row that is perpendicular to a, so
    // the clump keeps its own right direction as nearly as facing the camera allows.
    ZtVectorCrossProduct(&a, &right, &newUp);
    // A zero length means that right lies along a and gives no direction; the camera's up row
    // takes its place.
    if (ZtVectorNormalize(&newUp, &newUp) == 0.0f) newUp = row_vector(c->up);
    ZtVector newRight;
    ZtVectorCrossProduct(&newUp, &a, &newRight);
    ZtVectorNormalize(&newRight, &newRight);
    scale_row(w->right, newRight, r);
    scale_row(w->up, newUp, u);
  } else if (mode == kZtAlignZOrientY) {
    ZtVector newRight;
    // The mirror case: here the clump's own up direction is kept as nearly as possible, and the
    // camera's right row steps in when up lies along a.
    ZtVectorCrossProduct(&up, &a, &newRight);
    if (ZtVectorNormalize(&newRight, &newRight) == 0.0f) newRight = row_vector(c->right);
    ZtVector newUp;
    ZtVectorCrossProduct(&a, &newRight, &newUp);
    ZtVectorNormalize(&newUp, &newUp);
    scale_row(w->right, newRight, r);
    scale_row(w->up, newUp, u);
  } else {
    // The remaining modes take the camera's axes outright. Right is negated because the at row is
    // reversed too; turning two axes keeps the handedness, turning one would mirror the clump.
    scale_row(w->right, row_vector(c->right), -r);
    scale_row(w->up, row_vector(c->up), u);
  }
  // Unlike right and up, this row takes the length of the camera's at row, not its own former
  // length.
  scale_row(w->at, a, 1.0f);
  // The identity mark must go, or code that takes the shortcut for identity matrices would ignore
  // the new rows. The changed mark here starts no rebuild, because the world update looks only at
  // the modelling and joint marks.
  w->identity = 0;
  w->changed = 1;
  return clump;
}

// Plain assignment carries the identity and changed marks along with the values, so a later
// restore brings back the exact state.
void zt_clump_world_save(const ZtClump* clump, ZtMatrix* slot) { *slot = clump->worldMatrix; }

void zt_clump_world_restore(ZtClump* clump, const ZtMatrix* slot) { clump->worldMatrix = *slot; }

ZtRenderer zt_line_renderer_get(const ZtPolygon* polygon, int32_t secondBank) {
  uint32_t type = polygon->material->renderType;
  // The low bit of the type picks one of two neighbouring slots: types 0 to 3 use slots 0 and 1,
  // higher ones 8 and 9. Type 2 gives 0, type 3 gives 1 and type 5 gives 9. The type is unsigned
  // here, so a negative one would also land in the upper pair. The polygon must have a material.
  uint32_t slot = type < 4 ? (type & 1) : 8 + (type & 1);
  const ZtDevice& device = zt_globals->device;
  return secondBank ? device.depthRenderers[slot] : device.renderers[slot];
}
