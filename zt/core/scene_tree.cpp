// Scenes: the separating-plane sort tree, back-to-front rendering with
// depth groups, and picking.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zt/core/camera.h"
#include "zt/core/clip.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/math.h"
#include "zt/core/matrix.h"
#include "zt/core/metarect.h"
#include "zt/core/ptrarray.h"
#include "zt/core/render.h"
#include "zt/core/scene.h"
#include "zt/core/vertex.h"

namespace {

// The depth range a depth group starts from before its members widen it.
constexpr float kGroupNearStart = 2147483648.0f;
constexpr float kGroupFarStart = 0.015f;

int32_t g_rebuilds = 0;

// State of one collection walk (render or pick); the walk is not re-entrant.
struct Walk {
  ZtScene* scene = nullptr;
  ZtCamera* camera = nullptr;
  int32_t capacity = 0;           // room for collected leaves in `pending`
  int32_t forcedDepth = 0;        // nesting of forced plane nodes
  int32_t memberMark = 0;         // > 0 while a forced plane's negative side is walked
  ZtSceneNode* openGroup = nullptr;  // start node of the open depth group
  ZtSceneNode* last = nullptr;       // the last leaf collected
};
Walk g_walk;

bool is_container(const ZtSceneNode* node) { return (node->flags & kZtNodeContainer) != 0; }

bool has_matrix(const ZtSceneNode* node) {
  return node->type == kZtNodeLeaf && node->clump && !node->clump->worldMatrix.identity;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

ZtFreeList* node_pool() { return zt_freelist_find("scenenodelist"); }

ZtSceneNode* node_alloc(ZtScene* scene, int32_t type, ZtSceneNode* parent) {
  ZtFreeList* pool = node_pool();
  auto* node = pool ? static_cast<ZtSceneNode*>(ZtFreeListAlloc(pool)) : nullptr;
  if (!node) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtSceneNode)));
    return nullptr;
  }
  std::memset(static_cast<void*>(node), 0, sizeof(ZtSceneNode));
  node->type = type;
  node->flags = kZtNodeInTree;
  node->parent = parent;
  node->scene = scene;
  return node;
}

void node_release(ZtSceneNode* node) {
  std::free(node->members);
  if (ZtFreeList* pool = node_pool()) ZtFreeListFree(pool, node);
}

// World-space bounds of a node along the three world axes.
void world_bounds(const ZtSceneNode* node, float lo[3], float hi[3]) {
  static const float kAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int32_t i = 0; i < 3; ++i) zt_scene_node_project(node, kAxes[i], &lo[i], &hi[i]);
}

// Sets a world-space node's box, extent and diagonal.
void box_set(ZtSceneNode* node, const float lo[3], const float hi[3]) {
  for (int32_t i = 0; i < 3; ++i) {
    node->box[2 * i] = lo[i];
    node->box[2 * i + 1] = hi[i];
    node->extent[i] = hi[i] - lo[i];
  }
  zt_scene_node_diagonal(node);
}

// Grows a plane node's box by another node's world bounds.
void box_grow(ZtSceneNode* node, const ZtSceneNode* other) {
  float lo[3], hi[3];
  world_bounds(other, lo, hi);
  for (int32_t i = 0; i < 3; ++i) {
    lo[i] = std::min(lo[i], node->box[2 * i]);
    hi[i] = std::max(hi[i], node->box[2 * i + 1]);
  }
  box_set(node, lo, hi);
}

void refresh_inverse(ZtSceneNode* node) {
  if (!has_matrix(node)) return;
  ZtClump* clump = node->clump;
  if (!clump->worldMatrix.changed) return;
  zt_matrix_inverse(&clump->worldMatrix, &clump->inverseWorldMatrix);
  clump->worldMatrix.changed = 0;
}

// Whether the centre of p's box lies inside q's box.
bool centre_inside(const ZtSceneNode* p, const ZtSceneNode* q) {
  ZtVector c{0.5f * (p->box[0] + p->box[1]), 0.5f * (p->box[2] + p->box[3]), 0.5f * (p->box[4] + p->box[5])};
  if (has_matrix(p)) ZtMatrixTransformPoint(&c, &p->clump->worldMatrix);
  if (has_matrix(q)) {
    const ZtMatrix* world = &q->clump->worldMatrix;
    // The shared inverse divides by the absolute determinant, which negates
    // a mirrored matrix's inverse; a point needs the true inverse.
    if (zt_matrix_handedness(world) < 0.0f) {
      ZtMatrix inverse;
      zt_matrix_invert(world, &inverse);
      ZtMatrixTransformPoint(&c, &inverse);
    } else {
      ZtMatrixTransformPoint(&c, &q->clump->inverseWorldMatrix);
    }
  }
  const float v[3] = {c.x, c.y, c.z};
  for (int32_t i = 0; i < 3; ++i)
    if (!(q->box[2 * i] <= v[i] && v[i] < q->box[2 * i + 1])) return false;
  return true;
}

// Tries one candidate axis; a plane found ends the search.
int32_t try_axis(ZtVector axis, ZtSceneNode* plane, const ZtSceneNode* a, const ZtSceneNode* b) {
  if (ZtVectorNormalize(&axis, &axis) == 0.0f) return kZtNotSeparated;
  const float n[3] = {axis.x, axis.y, axis.z};
  float aLo, aHi, bLo, bHi;
  zt_scene_node_project(a, n, &aLo, &aHi);
  zt_scene_node_project(b, n, &bLo, &bHi);
  int32_t result = kZtNotSeparated;
  float nearBound = 0.0f, farBound = 0.0f;
  if (aLo - bHi > -kZtSeparationTolerance) {
    result = kZtSeparatedAPositive;
    nearBound = -aLo;
    farBound = -bHi;
  } else if (bLo - aHi > -kZtSeparationTolerance) {
    result = kZtSeparatedBPositive;
    nearBound = -bLo;
    farBound = -aHi;
  }
  if (result != kZtNotSeparated) {
    plane->normal[0] = axis.x;
    plane->normal[1] = axis.y;
    plane->normal[2] = axis.z;
    plane->nearBound = nearBound;
    plane->farBound = farBound;
  }
  return result;
}

// Face normal i of a node in world space: column i of the inverse world
// matrix, or the world axis.
ZtVector face_normal(const ZtSceneNode* node, int32_t i) {
  if (has_matrix(node)) {
    const ZtMatrix& inv = node->clump->inverseWorldMatrix;
    return {inv.right[i], inv.up[i], inv.at[i]};
  }
  return {i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f};
}

// Edge direction i of a node: row i of its world matrix, or the world axis.
ZtVector edge_direction(const ZtSceneNode* node, int32_t i) {
  if (has_matrix(node)) {
    const ZtMatrix& m = node->clump->worldMatrix;
    const float* row = i == 0 ? m.right : (i == 1 ? m.up : m.at);
    return {row[0], row[1], row[2]};
  }
  return face_normal(node, i);
}

// ---------------------------------------------------------------------------
// Insertion.

ZtSceneNode* insert_into(ZtScene* scene, ZtSceneNode* tree, ZtSceneNode* node);

// A new plane node at `below`'s place holding `below` and `node` as the
// separating result says.
ZtSceneNode* plane_node_make(ZtScene* scene, const ZtSceneNode* plane, int32_t result, ZtSceneNode* below,
                             ZtSceneNode* node) {
  ZtSceneNode* p = node_alloc(scene, kZtNodePlane, below->parent);
  if (!p) return nullptr;
  std::memcpy(p->normal, plane->normal, sizeof p->normal);
  p->nearBound = plane->nearBound;
  p->farBound = plane->farBound;
  p->positive = result == kZtSeparatedAPositive ? below : node;
  p->negative = result == kZtSeparatedAPositive ? node : below;
  zt_scene_union_box(p, below, node);
  below->parent = p;
  node->parent = p;
  if (is_container(below) && is_container(node)) p->flags |= kZtNodeContainer;
  return p;
}

// Puts the node into a container's contents chain.
bool contents_insert(ZtScene* scene, ZtSceneNode* container, ZtSceneNode* node) {
  if (!container->next) {
    container->next = node;
    node->parent = container;
    return true;
  }
  ZtSceneNode* chain = insert_into(scene, container->next, node);
  if (!chain) return false;
  container->next = chain;
  chain->parent = container;
  return true;
}

// Places `node` into `*child` (a subtree of `parent`).
bool child_insert(ZtScene* scene, ZtSceneNode* parent, ZtSceneNode** child, ZtSceneNode* node) {
  ZtSceneNode* subtree = insert_into(scene, *child, node);
  if (!subtree) return false;
  *child = subtree;
  subtree->parent = parent;
  return true;
}

// The pair rule: T a leaf or a group.
ZtSceneNode* pair_insert(ZtScene* scene, ZtSceneNode* t, ZtSceneNode* x) {
  ZtSceneNode plane{};
  int32_t r = zt_boxes_separating_plane(&plane, t, x);
  if (r != kZtNotSeparated) return plane_node_make(scene, &plane, r, t, x);
  if (is_container(t)) return contents_insert(scene, t, x) ? t : nullptr;
  if (is_container(x)) {
    x->parent = t->parent;
    x->next = t;
    t->parent = x;
    return x;
  }
  if (t->type == kZtNodeLeaf) {
    ZtSceneNode* group = node_alloc(scene, kZtNodeGroup, t->parent);
    if (!group) return nullptr;
    group->members = static_cast<ZtSceneNode**>(std::malloc(2 * sizeof(ZtSceneNode*)));
    if (!group->members) {
      node_release(group);
      ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(2 * sizeof(ZtSceneNode*)));
      return nullptr;
    }
    group->members[0] = t;
    group->members[1] = x;
    group->memberCount = 2;
    t->flags |= kZtNodeForced;
    x->flags |= kZtNodeForced;
    t->parent = group;
    x->parent = group;
    zt_scene_group_box(group);
    return group;
  }
  size_t bytes = sizeof(ZtSceneNode*) * (static_cast<size_t>(t->memberCount) + 1);
  auto* members = static_cast<ZtSceneNode**>(std::realloc(t->members, bytes));
  if (!members) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return nullptr;
  }
  t->members = members;
  t->members[t->memberCount++] = x;
  x->flags |= kZtNodeForced;
  x->parent = t;
  zt_scene_group_box(t);
  return t;
}

// The plane rule: T a plane node.
ZtSceneNode* plane_insert(ZtScene* scene, ZtSceneNode* t, ZtSceneNode* x) {
  int32_t side = zt_scene_plane_classify(t, x);
  if (side == kZtSlabNegative || side == kZtSlabPositive) {
    box_grow(t, x);
    ZtSceneNode** child = side == kZtSlabNegative ? &t->negative : &t->positive;
    return child_insert(scene, t, child, x) ? t : nullptr;
  }
  if (is_container(t)) return contents_insert(scene, t, x) ? t : nullptr;
  if (!(scene->flags & kZtSceneRebuilding)) {
    // Left out: the caller rebuilds the whole tree.
    scene->flags |= kZtSceneRebuild;
    return t;
  }
  ZtSceneNode plane{};
  int32_t r = zt_boxes_separating_plane(&plane, t, x);
  if (r != kZtNotSeparated) return plane_node_make(scene, &plane, r, t, x);
  for (ZtSceneNode* child : {t->positive, t->negative}) {
    if (child && is_container(child) && zt_boxes_separating_plane(&plane, child, x) == kZtNotSeparated)
      return contents_insert(scene, child, x) ? t : nullptr;
  }
  // Forced: drawn with the depth buffer together with what it overlaps.
  box_grow(t, x);
  x->flags |= kZtNodeForced;
  t->flags |= kZtNodeForced;
  scene->flags |= kZtSceneForced;
  return child_insert(scene, t, &t->positive, x) ? t : nullptr;
}

ZtSceneNode* insert_into(ZtScene* scene, ZtSceneNode* tree, ZtSceneNode* node) {
  if (!tree) {
    node->parent = nullptr;
    return node;
  }
  return tree->type == kZtNodePlane ? plane_insert(scene, tree, node) : pair_insert(scene, tree, node);
}

// ---------------------------------------------------------------------------
// Rebuild.

// Every leaf of a subtree (plane children, group members, container
// contents) into out[*n..capacity).
void tree_leaves(ZtSceneNode* node, ZtSceneNode** out, int32_t* n, int32_t capacity) {
  if (!node) return;
  if (node->type == kZtNodePlane) {
    tree_leaves(node->positive, out, n, capacity);
    tree_leaves(node->negative, out, n, capacity);
  } else if (node->type == kZtNodeGroup) {
    for (int32_t i = 0; i < node->memberCount; ++i) tree_leaves(node->members[i], out, n, capacity);
  } else if (*n < capacity) {
    out[(*n)++] = node;
  }
  if (is_container(node)) tree_leaves(node->next, out, n, capacity);
}

// Every node of the scene: the tree's leaves, `pending`, `emptyNodes`.
int32_t scene_nodes(ZtScene* scene, ZtSceneNode** out, int32_t capacity) {
  int32_t n = 0;
  tree_leaves(scene->root, out, &n, capacity);
  for (int32_t i = 0; i < scene->pendingCount && n < capacity; ++i) out[n++] = scene->pending[i];
  for (ZtSceneNode* node = scene->emptyNodes; node && n < capacity; node = node->next) out[n++] = node;
  return n;
}

// Brings the world matrices of every hierarchy up to date (moved clumps
// leave the tree for `pending` on the way), and sends nodes whose geometry
// changed while they were sorted (in the tree, or empty) back to `pending`
// so their boxes are made again.
bool refresh_nodes(ZtScene* scene) {
  int32_t capacity = scene->clumpCount;
  if (capacity <= 0) return true;
  size_t bytes = sizeof(void*) * static_cast<size_t>(capacity);
  auto* nodes = static_cast<ZtSceneNode**>(std::malloc(bytes));
  auto* roots = static_cast<ZtClump**>(std::malloc(bytes));
  if (!nodes || !roots) {
    std::free(nodes);
    std::free(roots);
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return false;
  }
  int32_t n = scene_nodes(scene, nodes, capacity);
  int32_t rootCount = 0;
  for (int32_t i = 0; i < n; ++i) {
    ZtSceneNode* node = nodes[i];
    if (node->type == kZtNodeLeaf && node->clump && !node->clump->parent) roots[rootCount++] = node->clump;
  }
  // Detaching only moves nodes between the tree and `pending`.
  for (int32_t i = 0; i < n; ++i) {
    ZtSceneNode* node = nodes[i];
    bool sorted = (node->flags & kZtNodeInTree) || (node->flags & kZtNodeEmpty);
    if (sorted && (node->flags & kZtNodeChanged)) zt_scene_node_detach(node);
  }
  for (int32_t i = 0; i < rootCount; ++i) zt_clump_update_changed(roots[i]);
  std::free(nodes);
  std::free(roots);
  return true;
}

float sort_key(const ZtSceneNode* node) { return std::isnan(node->diagonal) ? -INFINITY : node->diagonal; }

void dissolve(ZtScene* scene) {
  zt_scene_tree_flatten(scene, &scene->root);
  // Dissolving takes every forced node out with the tree.
  scene->flags &= ~kZtSceneForced;
}

// ---------------------------------------------------------------------------
// Collection (render and pick).

bool camera_on_positive_side(const ZtSceneNode* plane) {
  const ZtCamera* camera = g_walk.camera;
  if (camera->projection == kZtProjectionPerspective)
    return dot3(plane->normal, camera->matrix.pos) + (plane->nearBound + plane->farBound) * 0.5f >= 0.0f;
  return !(dot3(plane->normal, camera->matrix.at) > 0.0f);
}

void collect_push(ZtSceneNode* leaf) {
  ZtScene* scene = g_walk.scene;
  if (scene->pendingCount >= g_walk.capacity) return;
  scene->pending[scene->pendingCount++] = leaf;
  g_walk.last = leaf;
}

void group_discard(ZtSceneNode* start) {
  start->groupRects = ZtMetaRectListFree(start->groupRects);
  start->flags &= ~(kZtNodeGroupMember | kZtNodeGroupStart);
}

void group_close() {
  ZtSceneNode* start = g_walk.openGroup;
  if (!start) return;
  g_walk.openGroup = nullptr;
  if (g_walk.last == start) {
    // A group of one needs no depth buffer.
    group_discard(start);
    return;
  }
  g_walk.last->flags |= kZtNodeGroupEnd;
  g_walk.last->groupStart = start;
}

void collect(ZtSceneNode* node);

void collect_side(ZtSceneNode* child, bool memberMark) {
  if (memberMark) ++g_walk.memberMark;
  collect(child);
  if (memberMark) --g_walk.memberMark;
}

void collect_leaf(ZtSceneNode* leaf) {
  leaf->flags &= ~(kZtNodeGroupStart | kZtNodeGroupEnd);
  if (g_walk.memberMark > 0)
    leaf->flags |= kZtNodeGroupMember;
  else
    leaf->flags &= ~kZtNodeGroupMember;
  bool visible = true;
  if (g_walk.openGroup) {
    visible = zt_scene_group_extend(g_walk.openGroup, leaf) != 0;
  } else if (leaf->flags & (kZtNodeForced | kZtNodeGroupMember)) {
    leaf->groupNear = kGroupNearStart;
    leaf->groupFar = kGroupFarStart;
    leaf->groupRects = nullptr;
    leaf->flags |= kZtNodeGroupStart;
    g_walk.openGroup = leaf;
    visible = zt_scene_group_extend(leaf, leaf) != 0;
    if (!visible) {
      g_walk.openGroup = nullptr;
      group_discard(leaf);
    }
  }
  if (visible) collect_push(leaf);
  if (!is_container(leaf)) return;
  // The contents of the container planes whose near side is being walked
  // follow the first container drawn there; each plane's contents are
  // walked once (its mark is taken down first).
  const ZtSceneNode* from = leaf;
  for (ZtSceneNode* p = leaf->parent; p && p->type == kZtNodePlane && (p->visited & 1); p = p->parent) {
    if (p->next && p->next != from) {
      p->visited &= ~1;
      collect(p->next);
    }
    from = p;
  }
  if (leaf->next) collect(leaf->next);
}

void collect(ZtSceneNode* node) {
  if (!node) return;
  if (node->type == kZtNodePlane) {
    node->visited &= ~1;
    bool forced = (node->flags & kZtNodeForced) != 0;
    if (forced) ++g_walk.forcedDepth;
    bool positive = camera_on_positive_side(node);
    ZtSceneNode* farSide = positive ? node->negative : node->positive;
    ZtSceneNode* nearSide = positive ? node->positive : node->negative;
    collect_side(farSide, forced && farSide == node->negative);
    node->visited |= 1;
    collect_side(nearSide, forced && nearSide == node->negative);
    if (forced && --g_walk.forcedDepth == 0) group_close();
  } else if (node->type == kZtNodeGroup) {
    for (int32_t i = 0; i < node->memberCount; ++i) collect(node->members[i]);
    if (g_walk.forcedDepth == 0) group_close();
  } else {
    collect_leaf(node);
  }
}

// Collects the visible leaves back to front into `pending`.
void collect_scene(ZtScene* scene, ZtCamera* camera) {
  g_walk = Walk{};
  g_walk.scene = scene;
  g_walk.camera = camera;
  g_walk.capacity = std::min(scene->pendingCapacity, scene->clumpCount);
  scene->pendingCount = 0;
  collect(scene->root);
  group_close();
}

// Starts drawing (or picking) a depth group: the depth buffer cleared in
// the group's screen area, the camera's depth range set to the group's, the
// depth buffer on. The rectangles are freed.
void group_open(ZtSceneNode* start, ZtCamera* camera) {
  zt_depth_clear_rects(start->groupRects);
  const float range[2] = {start->groupNear, start->groupFar};
  zt_depth_range_set(camera, range);
  start->groupRects = ZtMetaRectListFree(start->groupRects);
  zt_depth_buffer_enable();
}

// Frees what a walk left behind (group rectangles of groups not drawn) and
// empties the draw list, keeping any node that was queued behind it while
// the list was in use.
void walk_finish(ZtScene* scene, int32_t collected) {
  for (int32_t i = 0; i < collected; ++i) {
    ZtSceneNode* leaf = scene->pending[i];
    if (leaf->flags & kZtNodeGroupStart) group_discard(leaf);
    leaf->flags &= ~(kZtNodeGroupMember | kZtNodeGroupEnd);
  }
  int32_t queued = scene->pendingCount - collected;
  if (queued > 0)
    std::memmove(scene->pending, scene->pending + collected, sizeof(ZtSceneNode*) * static_cast<size_t>(queued));
  scene->pendingCount = queued > 0 ? queued : 0;
  zt_depth_buffer_disable(0);
  g_walk = Walk{};
}

}  // namespace

// Bounds.

void zt_scene_leaf_box(ZtSceneNode* node) {
  ZtClump* clump = node->clump;
  int32_t users = (clump && clump->vertices) ? clump->vertices->count - kZtVertexCorners : 0;
  if (users <= 0 || !clump->drawPolygons) {
    node->diagonal = -1.0f;
    node->flags |= kZtNodeEmpty;
    return;
  }
  ZtVector min, max;
  zt_vertex_array_box_get(clump->vertices, &min, &max);
  float lo[3] = {min.x, min.y, min.z};
  float hi[3] = {max.x, max.y, max.z};
  for (int32_t i = 0; i < 3; ++i) node->extent[i] = hi[i] - lo[i];
  node->flags &= ~kZtNodeEmpty;
  if (clump->axisAlignment != kZtAlignNone) {
    // A cube that holds the box in any orientation.
    float e2 = dot3(node->extent, node->extent);
    float side = zt_fast_sqrt(&e2);
    for (int32_t i = 0; i < 3; ++i) {
      float c = 0.5f * (lo[i] + hi[i]);
      lo[i] = c - 0.5f * side;
      hi[i] = c + 0.5f * side;
      node->extent[i] = side;
    }
  }
  for (int32_t i = 0; i < 3; ++i) {
    node->box[2 * i] = lo[i];
    node->box[2 * i + 1] = hi[i];
  }
}

float zt_scene_node_diagonal(ZtSceneNode* node) {
  float e[3] = {node->extent[0], node->extent[1], node->extent[2]};
  if (has_matrix(node)) {
    const ZtMatrix& m = node->clump->worldMatrix;
    for (int32_t i = 0; i < 3; ++i) e[i] = node->extent[0] * m.right[i] + node->extent[1] * m.up[i] + node->extent[2] * m.at[i];
  }
  node->diagonal = dot3(e, e);
  return node->diagonal;
}

void zt_scene_leaf_bounds(ZtSceneNode* node) {
  if (node->flags & kZtNodeEmpty) return;
  zt_scene_leaf_box(node);
  if (!(node->flags & kZtNodeEmpty)) zt_scene_node_diagonal(node);
}

void zt_scene_node_project(const ZtSceneNode* node, const float axis[3], float* lo, float* hi) {
  float n[3] = {axis[0], axis[1], axis[2]};
  float t = 0.0f;
  if (has_matrix(node)) {
    const ZtMatrix& m = node->clump->worldMatrix;
    n[0] = dot3(axis, m.right);
    n[1] = dot3(axis, m.up);
    n[2] = dot3(axis, m.at);
    t = dot3(axis, m.pos);
  }
  float l = t, h = t;
  for (int32_t i = 0; i < 3; ++i) {
    float mn = node->box[2 * i], mx = node->box[2 * i + 1];
    l += n[i] * (n[i] < 0.0f ? mx : mn);
    h += n[i] * (n[i] < 0.0f ? mn : mx);
  }
  *lo = l;
  *hi = h;
}

void zt_scene_group_box(ZtSceneNode* group) {
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (int32_t m = 0; m < group->memberCount; ++m) {
    float l[3], h[3];
    world_bounds(group->members[m], l, h);
    for (int32_t i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], l[i]);
      hi[i] = std::max(hi[i], h[i]);
    }
  }
  box_set(group, lo, hi);
}

void zt_scene_union_box(ZtSceneNode* node, const ZtSceneNode* a, const ZtSceneNode* b) {
  float lo[3], hi[3], l[3], h[3];
  world_bounds(a, lo, hi);
  world_bounds(b, l, h);
  for (int32_t i = 0; i < 3; ++i) {
    lo[i] = std::min(lo[i], l[i]);
    hi[i] = std::max(hi[i], h[i]);
  }
  box_set(node, lo, hi);
}

// Separation and classification.

int32_t zt_boxes_separating_plane(ZtSceneNode* plane, ZtSceneNode* a, ZtSceneNode* b) {
  refresh_inverse(a);
  refresh_inverse(b);
  // A box whose centre lies inside the other is never separated.
  if (centre_inside(b, a) || centre_inside(a, b)) return kZtNotSeparated;
  // The cheap face axes first, then the nine edge cross products.
  for (int32_t i = 0; i < 3; ++i)
    if (int32_t r = try_axis(face_normal(a, i), plane, a, b); r != kZtNotSeparated) return r;
  bool anyMatrix = has_matrix(a) || has_matrix(b);
  // Without matrices every further axis is a world axis tried already.
  if (!anyMatrix) return kZtNotSeparated;
  for (int32_t i = 0; i < 3; ++i)
    if (int32_t r = try_axis(face_normal(b, i), plane, a, b); r != kZtNotSeparated) return r;
  for (int32_t i = 0; i < 3; ++i) {
    ZtVector ea = edge_direction(a, i);
    for (int32_t j = 0; j < 3; ++j) {
      ZtVector eb = edge_direction(b, j);
      ZtVector axis;
      ZtVectorCrossProduct(&ea, &eb, &axis);
      if (int32_t r = try_axis(axis, plane, a, b); r != kZtNotSeparated) return r;
    }
  }
  return kZtNotSeparated;
}

int32_t zt_scene_plane_classify(ZtSceneNode* plane, const ZtSceneNode* node) {
  float lo, hi;
  zt_scene_node_project(node, plane->normal, &lo, &hi);
  float a = hi + plane->farBound;
  float b = lo + plane->nearBound;
  if (a < 0.0f) return kZtSlabNegative;
  if (b > 0.0f) return kZtSlabPositive;
  // The slab gives way when the node reaches into it less than its width.
  float width = plane->farBound - plane->nearBound;
  if (a + b < 0.0f && a < width) {
    plane->farBound -= a;
    return kZtSlabNegative;
  }
  if (a + b >= 0.0f && width > -b) {
    plane->nearBound += -b;
    return kZtSlabPositive;
  }
  return kZtSlabStraddles;
}

// Insertion and rebuild.

int32_t zt_scene_node_insert(ZtScene* scene, ZtSceneNode* node) {
  node->parent = nullptr;
  node->flags &= kZtNodeKeptOnInsert;
  if (node->flags & kZtNodeEmpty) {
    node->next = scene->emptyNodes;
    scene->emptyNodes = node;
    return 1;
  }
  if (!scene->root) {
    scene->root = node;
    node->flags |= kZtNodeInTree;
    return 1;
  }
  // A failed insertion leaves the tree as it was (apart from boxes that
  // grew on the way); the node stays with the caller.
  ZtSceneNode* root = insert_into(scene, scene->root, node);
  if (!root) return 0;
  scene->root = root;
  root->parent = nullptr;
  node->flags |= kZtNodeInTree;
  return 1;
}

int32_t zt_scene_rebuild(ZtScene* scene) {
  if (!refresh_nodes(scene)) return 0;
  if (scene->pendingCount == 0 && !(scene->flags & kZtSceneRebuild)) return 1;
  ++g_rebuilds;
  if (scene->flags & kZtSceneRebuild) {
    if (scene->root) dissolve(scene);
    scene->flags |= kZtSceneRebuilding;
  } else if (!scene->root) {
    scene->flags |= kZtSceneRebuilding;
  } else if (scene->flags & kZtSceneForced) {
    dissolve(scene);
    scene->flags |= kZtSceneRebuilding;
  }

  int32_t result = 1;
  for (int32_t i = 0; i < scene->pendingCount; ++i) {
    ZtSceneNode* node = scene->pending[i];
    if (node->flags & kZtNodeChanged) {
      if (node->type != kZtNodeLeaf) {
        ZtErrorSet(ZT_ERR_SORT_TREE);
        continue;
      }
      zt_scene_leaf_box(node);
      node->flags &= ~kZtNodeChanged;
    }
  }
  for (int32_t i = 0; i < scene->pendingCount; ++i)
    if (scene->pending[i]->type == kZtNodeLeaf) zt_scene_leaf_bounds(scene->pending[i]);

  // Largest boxes first, taken from the end.
  std::sort(scene->pending, scene->pending + scene->pendingCount,
            [](const ZtSceneNode* a, const ZtSceneNode* b) { return sort_key(a) < sort_key(b); });
  while (scene->pendingCount > 0) {
    ZtSceneNode* node = scene->pending[--scene->pendingCount];
    if (!zt_scene_node_insert(scene, node)) {
      node->flags &= ~kZtNodeInTree;
      scene->pending[scene->pendingCount++] = node;
      result = 0;
      break;
    }
    if ((scene->flags & kZtSceneRebuild) && !(scene->flags & kZtSceneRebuilding)) {
      // A straddler outside a rebuild: everything is sorted again, this
      // time splitting, containing or forcing straddlers.
      node->flags &= ~kZtNodeInTree;
      node->parent = nullptr;
      scene->pending[scene->pendingCount++] = node;
      dissolve(scene);
      scene->flags |= kZtSceneRebuilding;
    }
  }
  if (result) {
    scene->flags &= ~(kZtSceneRebuild | kZtSceneRebuilding);
  } else {
    // What is left in `pending` stays there; the next rebuild starts over.
    scene->flags &= ~kZtSceneRebuilding;
    scene->flags |= kZtSceneRebuild;
  }
  return result;
}

int32_t zt_scene_rebuild_count() { return g_rebuilds; }

// Depth groups.

int32_t zt_scene_group_extend(ZtSceneNode* start, ZtSceneNode* leaf) {
  ZtClump* clump = leaf->clump;
  ZtCamera* camera = g_walk.camera;
  if (!clump || !camera) return 0;
  ZtMatrix saved;
  bool aligned = clump->axisAlignment != kZtAlignNone;
  if (aligned) zt_clump_world_save(clump, &saved);
  ZtMatrix transform;
  ZtRect rect{0, 0, 0, 0};
  float z[2] = {0.0f, 0.0f};
  int32_t outcode = zt_clump_cull(clump, &transform, camera, &rect, z);
  if (aligned) zt_clump_world_restore(clump, &saved);
  if ((outcode & kZtRejectMask) || rect.width <= 0 || rect.height <= 0) return 0;
  leaf->flags |= kZtNodeGroupMember;
  start->groupNear = std::min(start->groupNear, z[0]);
  start->groupFar = std::max(start->groupFar, z[1]);
  start->groupRects = ZtMetaRectListInsert(start->groupRects, &rect);
  return 1;
}

// Render and pick.

ZtScene* ZtSceneRender(ZtScene* scene) {
  if (!scene) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (scene->clumpCount == 0) return scene;
  ZtCamera* camera = zt_globals->currentCamera;
  if (!camera) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtCameraUpdateMatrices(camera);
  if (!zt_scene_rebuild(scene)) return nullptr;
  collect_scene(scene, camera);
  int32_t collected = scene->pendingCount;
  ZtScene* result = scene;
  for (int32_t i = 0; i < collected; ++i) {
    ZtSceneNode* leaf = scene->pending[i];
    if (leaf->type != kZtNodeLeaf) {
      ZtErrorSet(ZT_ERR_SORT_TREE);
      result = nullptr;
      break;
    }
    if (leaf->flags & kZtNodeGroupMember) {
      if (leaf->flags & kZtNodeGroupStart) {
        group_open(leaf, camera);
        leaf->flags &= ~(kZtNodeGroupMember | kZtNodeGroupStart);
      }
      leaf->flags &= ~kZtNodeGroupEnd;
    } else {
      zt_depth_buffer_disable(0);
    }
    zt_clump_render_one(leaf->clump);
  }
  walk_finish(scene, collected);
  return result;
}

ZtPickRecord* ZtScenePick(ZtScene* scene, int32_t x, int32_t y, ZtCamera* camera, ZtPickRecord* record) {
  if (!scene || !camera || !record) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  record->hit = 0;
  if (scene->clumpCount == 0) return record;
  if (!zt_scene_rebuild(scene)) return nullptr;
  ZtCamera* previous = zt_globals->currentCamera;
  zt_globals->currentCamera = camera;
  ZtCameraUpdateMatrices(camera);
  collect_scene(scene, camera);
  int32_t collected = scene->pendingCount;

  // Front to back: the first hit outside a group is final; inside a group
  // every member is tried and the depth comparison keeps the nearest.
  ZtPickRecord* result = record;
  bool done = false, inGroup = false, groupHit = false;
  for (int32_t i = collected - 1; i >= 0 && !done; --i) {
    ZtSceneNode* leaf = scene->pending[i];
    if (leaf->flags & kZtNodeGroupEnd) {
      // A group lying behind a group that was hit is hidden by it.
      if (inGroup && groupHit) {
        done = true;
        break;
      }
      group_open(leaf->groupStart, camera);
      inGroup = true;
      groupHit = false;
    } else if (!(leaf->flags & kZtNodeGroupMember)) {
      zt_depth_buffer_disable(0);
      if (inGroup && groupHit) {
        done = true;
        break;
      }
      inGroup = false;
    }
    ZtPickRecord local{};
    if (!zt_clump_pick(leaf->clump, x, y, camera, &local)) {
      result = nullptr;
      break;
    }
    if (local.hit) {
      // Everything but the word picking leaves to the caller.
      record->hit = local.hit;
      record->clump = local.clump;
      record->polygon = local.polygon;
      record->vertex = local.vertex;
      record->point = local.point;
      if (inGroup)
        groupHit = true;
      else
        done = true;
    }
  }
  walk_finish(scene, collected);
  zt_globals->currentCamera = previous;
  return result;
}
