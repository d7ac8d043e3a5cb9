// Scenes: membership of clumps, the pending array, the parts of the sort
// tree that membership changes touch (detaching and dissolving), the clump
// iterators, depth cue and user data.

#include "zt/core/scene.h"

#include <cstdlib>
#include <cstring>

#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/numeric.h"

namespace {

ZtFreeList* g_scene_pool = nullptr;
ZtFreeList* g_node_pool = nullptr;
ZtScene* g_default_scene = nullptr;

// The node of a clump, or null when it has none or is being destroyed.
ZtSceneNode* node_of(const ZtClump* clump) {
  if (!clump || zt_clump_is_dying(clump)) return nullptr;
  return clump->sceneEntry;
}

ZtSceneNode* node_create(ZtClump* clump) {
  auto* node = static_cast<ZtSceneNode*>(ZtFreeListAlloc(g_node_pool));
  if (!node) return nullptr;
  std::memset(static_cast<void*>(node), 0, sizeof(ZtSceneNode));
  node->type = kZtNodeLeaf;
  node->flags = kZtNodeChanged;
  node->diagonal = -1.0f;
  node->clump = clump;
  return node;
}

void node_free(ZtSceneNode* node) {
  if (node->type == kZtNodeGroup) std::free(node->members);
  ZtFreeListFree(g_node_pool, node);
}

// Makes room in `pending` for at least n entries (error 3 when the heap
// refuses; the array is then unchanged). It grows by half at a time.
bool pending_reserve(ZtScene* scene, int32_t n) {
  if (n <= scene->pendingCapacity) return true;
  int32_t capacity = scene->pendingCapacity + scene->pendingCapacity / 2;
  if (capacity < n) capacity = n;
  size_t bytes = sizeof(ZtSceneNode*) * static_cast<size_t>(capacity);
  auto* grown = static_cast<ZtSceneNode**>(std::realloc(scene->pending, bytes));
  if (!grown) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return false;
  }
  scene->pending = grown;
  scene->pendingCapacity = capacity;
  return true;
}

// Gives back room once the array is far larger than the scene needs.
void pending_trim(ZtScene* scene) {
  int32_t want = scene->clumpCount > 1 ? scene->clumpCount : 1;
  if (scene->pendingCapacity <= 2 * want + 16) return;
  auto* shrunk = static_cast<ZtSceneNode**>(
      std::realloc(scene->pending, sizeof(ZtSceneNode*) * static_cast<size_t>(want)));
  if (!shrunk) return;
  scene->pending = shrunk;
  scene->pendingCapacity = want;
}

// Queues a node outside the tree. Every node of the scene fits, since the
// array has room for clumpCount entries; the reserve only guards that.
void pending_push(ZtScene* scene, ZtSceneNode* node) {
  node->flags &= ~kZtNodeInTree;
  node->parent = nullptr;
  node->next = nullptr;
  if (!pending_reserve(scene, scene->pendingCount + 1)) return;
  scene->pending[scene->pendingCount++] = node;
}

void pending_remove(ZtScene* scene, const ZtSceneNode* node) {
  for (int32_t i = 0; i < scene->pendingCount; ++i) {
    if (scene->pending[i] == node) {
      scene->pending[i] = scene->pending[--scene->pendingCount];
      return;
    }
  }
}

// Unlinks the node from emptyNodes; false when it is not there.
bool empty_unlink(ZtScene* scene, ZtSceneNode* node) {
  for (ZtSceneNode** link = &scene->emptyNodes; *link; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      node->next = nullptr;
      return true;
    }
  }
  return false;
}

bool is_container(const ZtSceneNode* node) { return (node->flags & kZtNodeContainer) != 0; }

// Puts `replacement` where `node` hangs under its parent (or at the root).
void replace_in_parent(ZtScene* scene, ZtSceneNode* node, ZtSceneNode* replacement) {
  ZtSceneNode* parent = node->parent;
  if (replacement) replacement->parent = parent;
  if (!parent) {
    if (scene->root == node) scene->root = replacement;
  } else if (parent->type == kZtNodePlane && parent->positive == node) {
    parent->positive = replacement;
  } else if (parent->type == kZtNodePlane && parent->negative == node) {
    parent->negative = replacement;
  } else if (is_container(parent) && parent->next == node) {
    parent->next = replacement;
  } else {
    ZtErrorSet(ZT_ERR_SORT_TREE);
  }
}

// Takes a node that is in the tree off its parent. A plane parent gives its
// place to the node's sibling and goes; a group parent goes the same way,
// its other members returning to `pending`.
void tree_unhook(ZtScene* scene, ZtSceneNode* node) {
  ZtSceneNode* parent = node->parent;
  if (!parent) {
    if (scene->root == node) scene->root = nullptr;
  } else if (is_container(parent) && parent->next == node) {
    parent->next = nullptr;
  } else if (parent->type == kZtNodePlane) {
    ZtSceneNode* sibling = parent->positive == node ? parent->negative : parent->positive;
    replace_in_parent(scene, parent, sibling);
    if (is_container(parent) && parent->next) zt_scene_tree_flatten(scene, &parent->next);
    node_free(parent);
  } else if (parent->type == kZtNodeGroup) {
    tree_unhook(scene, parent);
    if (is_container(parent) && parent->next) zt_scene_tree_flatten(scene, &parent->next);
    for (int32_t i = 0; i < parent->memberCount; ++i) {
      ZtSceneNode* member = parent->members[i];
      if (member == node) continue;
      if (is_container(member) && member->next) zt_scene_tree_flatten(scene, &member->next);
      pending_push(scene, member);
    }
    node_free(parent);
  } else {
    ZtErrorSet(ZT_ERR_SORT_TREE);
  }
  node->parent = nullptr;
}

// One clump into the scene: out of its old scene first, then queued.
// Room in `pending` is reserved by the caller.
void add_one(ZtScene* scene, ZtClump* clump) {
  ZtSceneNode* node = clump->sceneEntry;
  ZtScene* old = node->scene;
  if (old) {
    zt_scene_node_remove(node);
    // Not the scene being filled: its room was reserved for this add.
    if (old != scene) pending_trim(old);
  }
  node->scene = scene;
  ++scene->clumpCount;
  pending_push(scene, node);
  clump->lightStamp = 0;
}

// Snapshot of a clump's hierarchy into out[*n..capacity), children first.
void collect_bounded(ZtClump* clump, ZtClump** out, int32_t* n, int32_t capacity) {
  for (ZtClump* child = clump->firstChild; child; child = child->nextSibling)
    collect_bounded(child, out, n, capacity);
  if (*n < capacity) out[(*n)++] = clump;
}

void collect_root_leaf(const ZtSceneNode* node, ZtClump** out, int32_t* n, int32_t capacity) {
  if (node->type == kZtNodeLeaf && node->clump && !node->clump->parent)
    collect_bounded(node->clump, out, n, capacity);
}

// The tree in iterator order: positive before negative, group members in
// order, a container's contents after it.
void collect_tree(const ZtSceneNode* node, ZtClump** out, int32_t* n, int32_t capacity) {
  if (!node) return;
  if (node->type == kZtNodePlane) {
    collect_tree(node->positive, out, n, capacity);
    collect_tree(node->negative, out, n, capacity);
  } else if (node->type == kZtNodeGroup) {
    for (int32_t i = 0; i < node->memberCount; ++i) collect_tree(node->members[i], out, n, capacity);
  } else {
    collect_root_leaf(node, out, n, capacity);
  }
  if (is_container(node)) collect_tree(node->next, out, n, capacity);
}

int32_t count_tree_leaves(const ZtSceneNode* node) {
  if (!node) return 0;
  int32_t n = 0;
  if (node->type == kZtNodePlane)
    n = count_tree_leaves(node->positive) + count_tree_leaves(node->negative);
  else if (node->type == kZtNodeGroup)
    for (int32_t i = 0; i < node->memberCount; ++i) n += count_tree_leaves(node->members[i]);
  else
    n = 1;
  if (is_container(node)) n += count_tree_leaves(node->next);
  return n;
}

template <typename Fn, typename Data>
ZtScene* for_all_clumps(ZtScene* scene, Fn fn, Data data) {
  if (!scene || !fn) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  int32_t capacity = scene->clumpCount;
  if (capacity <= 0) return scene;
  size_t bytes = sizeof(ZtClump*) * static_cast<size_t>(capacity);
  auto* snapshot = static_cast<ZtClump**>(std::malloc(bytes));
  if (!snapshot) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return nullptr;
  }
  // The fill is bounded by the array: the counts and the hierarchies agree
  // in a consistent scene, and nothing is written past it if they do not.
  int32_t n = 0;
  collect_tree(scene->root, snapshot, &n, capacity);
  for (int32_t i = 0; i < scene->pendingCount; ++i) collect_root_leaf(scene->pending[i], snapshot, &n, capacity);
  for (ZtSceneNode* node = scene->emptyNodes; node; node = node->next) collect_root_leaf(node, snapshot, &n, capacity);
  int32_t ok = zt_for_all(snapshot, n, fn, data);
  std::free(snapshot);
  return ok ? scene : nullptr;
}

ZtClump* call_each(ZtClump* clump, ZtSceneClumpEachFn fn) { return fn(clump); }

// Unlinks the light from the list; false when it is not there.
bool light_unlink(ZtLight** head, const ZtLight* light) {
  for (ZtLight** link = head; *link; link = &(*link)->next) {
    if (*link == light) {
      *link = light->next;
      return true;
    }
  }
  return false;
}

// Takes the light out of whichever of its scene's lists holds it (a light
// read from a file may carry a state word that disagrees with its list);
// true when it was in the on list.
bool light_take_out(ZtScene* scene, ZtLight* light) {
  bool wasOn = light_unlink(&scene->lightsOn, light);
  if (!wasOn) light_unlink(&scene->lightsOff, light);
  light->next = nullptr;
  return wasOn;
}

// Onto the front of the list for the light's state; only 2 is on.
void light_put_in(ZtScene* scene, ZtLight* light) {
  ZtLight** head = light->state == kZtOn ? &scene->lightsOn : &scene->lightsOff;
  light->next = *head;
  *head = light;
}

int32_t light_count(const ZtScene* scene) {
  int32_t n = 0;
  for (const ZtLight* l = scene->lightsOff; l; l = l->next) ++n;
  for (const ZtLight* l = scene->lightsOn; l; l = l->next) ++n;
  return n;
}

template <typename Fn, typename Data>
ZtScene* for_all_lights(ZtScene* scene, Fn fn, Data data) {
  if (!scene || !fn) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  int32_t count = light_count(scene);
  if (count <= 0) return scene;
  size_t bytes = sizeof(ZtLight*) * static_cast<size_t>(count);
  auto* snapshot = static_cast<ZtLight**>(std::malloc(bytes));
  if (!snapshot) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return nullptr;
  }
  int32_t n = 0;
  for (ZtLight* l = scene->lightsOff; l; l = l->next) snapshot[n++] = l;
  for (ZtLight* l = scene->lightsOn; l; l = l->next) snapshot[n++] = l;
  int32_t ok = zt_for_all(snapshot, n, fn, data);
  std::free(snapshot);
  return ok ? scene : nullptr;
}

ZtLight* call_each_light(ZtLight* light, ZtSceneLightEachFn fn) { return fn(light); }

void scene_free(ZtScene* scene) {
  zt_scene_destroy_lights(scene);
  zt_scene_destroy_clumps(scene);
  std::free(scene->pending);
  ZtFreeListFree(g_scene_pool, scene);
}

}  // namespace

// Module.

int32_t zt_scene_open() {
  g_scene_pool = ZtFreeListCreate("scenelist", static_cast<int32_t>(sizeof(ZtScene)));
  g_node_pool = ZtFreeListCreate("scenenodelist", static_cast<int32_t>(sizeof(ZtSceneNode)));
  g_default_scene = (g_scene_pool && g_node_pool) ? ZtSceneCreate() : nullptr;
  return g_scene_pool && g_node_pool && g_default_scene;
}

int32_t zt_scene_close() {
  if (g_default_scene) scene_free(g_default_scene);
  g_default_scene = nullptr;
  ZtFreeListDestroy(g_node_pool);
  ZtFreeListDestroy(g_scene_pool);
  g_node_pool = nullptr;
  g_scene_pool = nullptr;
  return 1;
}

int32_t zt_scene_default_destroy_clumps() {
  return g_default_scene ? zt_scene_destroy_clumps(g_default_scene) : 1;
}

int32_t zt_scene_default_destroy_lights() {
  return g_default_scene ? zt_scene_destroy_lights(g_default_scene) : 1;
}

// Public calls.

ZtScene* ZtSceneCreate() {
  auto* scene = static_cast<ZtScene*>(ZtFreeListAlloc(g_scene_pool));
  if (!scene) return nullptr;
  std::memset(static_cast<void*>(scene), 0, sizeof(ZtScene));
  scene->pending = static_cast<ZtSceneNode**>(std::malloc(sizeof(ZtSceneNode*)));
  if (!scene->pending) {
    ZtFreeListFree(g_scene_pool, scene);
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtSceneNode*)));
    return nullptr;
  }
  scene->pendingCapacity = 1;
  scene->lightChangeCounter = kZtSceneLightCounterStart;
  scene->depthCueMode = kZtOff;
  scene->depthCueStart = 1.0f;
  return scene;
}

int32_t ZtSceneDestroy(ZtScene* scene) {
  if (!scene) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (scene == g_default_scene) {
    ZtErrorSet(ZT_ERR_DEFAULT_SCENE);
    return 0;
  }
  scene_free(scene);
  return 1;
}

ZtScene* ZtSceneGetDefault() { return g_default_scene; }

ZtScene* ZtSceneAddClump(ZtScene* scene, ZtClump* clump) {
  if (!scene || !clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (clump->parent) {
    ZtErrorSet(ZT_ERR_NOT_ROOT);
    return nullptr;
  }
  return zt_scene_add_hierarchy(scene, clump);
}

ZtClump* ZtSceneRemoveClump(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtSceneNode* node = node_of(clump);
  if (node && node->scene == g_default_scene) {
    ZtErrorSet(ZT_ERR_DEFAULT_SCENE);
    return nullptr;
  }
  if (clump->parent) {
    ZtErrorSet(ZT_ERR_NOT_ROOT);
    return nullptr;
  }
  return zt_scene_add_hierarchy(g_default_scene, clump) ? clump : nullptr;
}

ZtScene* ZtClumpGetScene(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtSceneNode* node = node_of(clump);
  return node ? node->scene : nullptr;
}

int32_t ZtSceneGetNumClumps(ZtScene* scene) {
  if (!scene) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return -1;
  }
  int32_t n = count_tree_leaves(scene->root) + scene->pendingCount;
  for (ZtSceneNode* node = scene->emptyNodes; node; node = node->next) ++n;
  return n;
}

int32_t ZtSceneSetDepthCue(ZtScene* scene, int32_t mode) {
  if (!scene) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  // Clumps lit with fading are relit once it is turned off.
  if (scene->depthCueMode == kZtOn && mode == kZtOff) zt_scene_lights_changed(scene);
  scene->depthCueMode = mode;
  return 1;
}

int32_t ZtSceneGetDepthCue(ZtScene* scene) {
  if (!scene) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return scene->depthCueMode;
}

int32_t ZtSceneSetDepthCueStart(ZtScene* scene, float start) {
  if (!scene) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  scene->depthCueStart = start;
  return 1;
}

float ZtSceneGetDepthCueStart(ZtScene* scene) {
  if (!scene) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return -1.0f;
  }
  return scene->depthCueStart;
}

ZtScene* ZtSceneSetUserData(ZtScene* scene, ZtUserData data) {
  if (!scene) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  scene->userData = data;
  return scene;
}

ZtUserData ZtSceneGetUserData(ZtScene* scene) {
  if (!scene) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return scene->userData;
}

ZtScene* ZtSceneForAllClumps(ZtScene* scene, ZtSceneClumpFn fn, void* data) {
  return for_all_clumps(scene, fn, data);
}

ZtScene* ZtSceneForEachClump(ZtScene* scene, ZtSceneClumpEachFn fn) {
  if (!fn) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return for_all_clumps(scene, call_each, fn);
}

ZtScene* ZtSceneForAllClumpsInt(ZtScene* scene, ZtSceneClumpIntFn fn, int32_t data) {
  return for_all_clumps(scene, fn, data);
}

ZtScene* ZtSceneForAllClumpsPointer(ZtScene* scene, ZtSceneClumpFn fn, void* data) {
  return for_all_clumps(scene, fn, data);
}

ZtScene* ZtSceneForAllClumpsReal(ZtScene* scene, ZtSceneClumpRealFn fn, float data) {
  return for_all_clumps(scene, fn, data);
}

// Library-internal.

ZtScene* zt_scene_add_hierarchy(ZtScene* scene, ZtClump* clump) {
  if (!scene || !clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  int32_t count = zt_clump_subtree_count(clump);
  // Most hierarchies are small (a new clump is one): no heap work for them.
  ZtClump* local[16];
  ZtClump** clumps = local;
  if (count > 16) {
    size_t bytes = sizeof(ZtClump*) * static_cast<size_t>(count);
    clumps = static_cast<ZtClump**>(std::malloc(bytes));
    if (!clumps) {
      ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
      return nullptr;
    }
  }
  zt_clump_collect(clump, 0, clumps);

  // Everything that can fail happens before anything moves: room in
  // `pending` for the clumps that come from elsewhere, and nodes for the
  // clumps that have none. A failure then leaves every clump where it was.
  int32_t arriving = 0;
  for (int32_t i = 0; i < count; ++i) {
    ZtSceneNode* node = node_of(clumps[i]);
    if (!node || node->scene != scene) ++arriving;
  }
  bool ok = pending_reserve(scene, scene->clumpCount + arriving);
  int32_t made = 0;
  for (int32_t i = 0; ok && i < count; ++i) {
    if (clumps[i]->sceneEntry) continue;
    ZtSceneNode* node = node_create(clumps[i]);
    if (!node) {
      ok = false;
      break;
    }
    clumps[i]->sceneEntry = node;
    ++made;
  }
  if (!ok) {
    for (int32_t i = 0; i < count && made > 0; ++i) {
      ZtSceneNode* node = clumps[i]->sceneEntry;
      if (node && !node->scene) {
        node_free(node);
        clumps[i]->sceneEntry = nullptr;
        --made;
      }
    }
    if (clumps != local) std::free(clumps);
    return nullptr;
  }

  // Children first, depth first, the clump last.
  for (int32_t i = 0; i < count; ++i) add_one(scene, clumps[i]);
  if (clumps != local) std::free(clumps);
  return scene;
}

void zt_scene_clump_moved(ZtClump* clump) {
  ZtSceneNode* node = node_of(clump);
  if (node && node->scene) zt_scene_node_detach(node);
}

void zt_scene_node_mark_changed(ZtSceneNode* node) {
  if (node) node->flags |= kZtNodeChanged;
}

void zt_scene_clump_set_container(ZtClump* clump, int32_t on) {
  ZtSceneNode* node = node_of(clump);
  if (!node) return;
  if (node->scene) zt_scene_node_detach(node);
  if (on)
    node->flags |= kZtNodeContainer;
  else
    node->flags &= ~kZtNodeContainer;
}

void zt_scene_node_detach(ZtSceneNode* node) {
  ZtScene* scene = node->scene;
  if (!scene) return;
  if (node->flags & kZtNodeEmpty) {
    if (empty_unlink(scene, node)) pending_push(scene, node);
    return;
  }
  if (!(node->flags & kZtNodeInTree)) return;
  if (is_container(node) && node->next) zt_scene_tree_flatten(scene, &node->next);
  tree_unhook(scene, node);
  pending_push(scene, node);
}

void zt_scene_node_remove(ZtSceneNode* node) {
  ZtScene* scene = node->scene;
  if (!scene) return;
  zt_scene_node_detach(node);
  pending_remove(scene, node);
  scene->flags |= kZtSceneRebuild;
  --scene->clumpCount;
  node->scene = nullptr;
}

void zt_scene_node_destroy(ZtSceneNode* node) {
  if (!node) return;
  ZtScene* scene = node->scene;
  zt_scene_node_remove(node);
  if (scene) pending_trim(scene);
  if (node->clump && node->clump->sceneEntry == node) node->clump->sceneEntry = nullptr;
  node_free(node);
}

void zt_scene_tree_flatten(ZtScene* scene, ZtSceneNode** root) {
  ZtSceneNode* node = *root;
  *root = nullptr;
  if (!node) return;
  if (is_container(node) && node->next) zt_scene_tree_flatten(scene, &node->next);
  if (node->type == kZtNodeLeaf) {
    pending_push(scene, node);
  } else if (node->type == kZtNodeGroup) {
    for (int32_t i = 0; i < node->memberCount; ++i) {
      ZtSceneNode* member = node->members[i];
      zt_scene_tree_flatten(scene, &member);
    }
    node_free(node);
  } else {
    zt_scene_tree_flatten(scene, &node->positive);
    zt_scene_tree_flatten(scene, &node->negative);
    node_free(node);
  }
}

int32_t zt_scene_destroy_clumps(ZtScene* scene) {
  zt_scene_tree_flatten(scene, &scene->root);
  scene->flags = 0;
  // Each clump goes with its node; its hierarchy links are not followed, as
  // every clump of every hierarchy in the scene has its own node here.
  while (scene->pendingCount > 0 || scene->emptyNodes) {
    ZtSceneNode* node;
    if (scene->pendingCount > 0) {
      node = scene->pending[--scene->pendingCount];
    } else {
      node = scene->emptyNodes;
      scene->emptyNodes = node->next;
    }
    node->scene = nullptr;
    --scene->clumpCount;
    ZtClump* clump = node->clump;
    if (clump) {
      clump->sceneEntry = nullptr;
      zt_clump_free(clump);
    }
    node_free(node);
  }
  scene->clumpCount = 0;
  return 1;
}

// Lights.

ZtScene* ZtSceneAddLight(ZtScene* scene, ZtLight* light) {
  if (!scene || !light) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (light->scene) zt_scene_light_remove(light);
  light->scene = scene;
  light_put_in(scene, light);
  if (light->state == kZtOn) zt_scene_lights_changed(scene);
  return scene;
}

ZtLight* ZtSceneRemoveLight(ZtLight* light) {
  if (!light) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (light->scene == g_default_scene) {
    ZtErrorSet(ZT_ERR_DEFAULT_SCENE);
    return nullptr;
  }
  return ZtSceneAddLight(g_default_scene, light) ? light : nullptr;
}

ZtScene* ZtLightGetScene(ZtLight* light) {
  if (!light) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return light->scene;
}

int32_t ZtSceneGetNumLights(ZtScene* scene) {
  if (!scene) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return -1;
  }
  return light_count(scene);
}

ZtScene* ZtSceneForAllLights(ZtScene* scene, ZtSceneLightFn fn, void* data) {
  return for_all_lights(scene, fn, data);
}

ZtScene* ZtSceneForEachLight(ZtScene* scene, ZtSceneLightEachFn fn) {
  if (!fn) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  return for_all_lights(scene, call_each_light, fn);
}

ZtScene* ZtSceneForAllLightsInt(ZtScene* scene, ZtSceneLightIntFn fn, int32_t data) {
  return for_all_lights(scene, fn, data);
}

ZtScene* ZtSceneForAllLightsPointer(ZtScene* scene, ZtSceneLightFn fn, void* data) {
  return for_all_lights(scene, fn, data);
}

ZtScene* ZtSceneForAllLightsReal(ZtScene* scene, ZtSceneLightRealFn fn, float data) {
  return for_all_lights(scene, fn, data);
}

ZtLight* zt_clump_scene_lights(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtSceneNode* node = node_of(clump);
  return node && node->scene ? node->scene->lightsOn : nullptr;
}

int32_t zt_clump_scene_light_stamp(ZtClump* clump) {
  if (!clump) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return kZtSceneLightCounterStart;
  }
  ZtSceneNode* node = node_of(clump);
  return node && node->scene ? node->scene->lightChangeCounter : kZtSceneLightCounterStart;
}

void zt_scene_lights_changed(ZtScene* scene) {
  if (scene) scene->lightChangeCounter = zt_wrap_add(scene->lightChangeCounter, 1);
}

void zt_scene_light_state_changed(ZtLight* light) {
  ZtScene* scene = light->scene;
  if (!scene) return;
  light_take_out(scene, light);
  light_put_in(scene, light);
  zt_scene_lights_changed(scene);
}

void zt_scene_light_remove(ZtLight* light) {
  ZtScene* scene = light->scene;
  if (!scene) return;
  if (light_take_out(scene, light)) zt_scene_lights_changed(scene);
  light->scene = nullptr;
}

int32_t zt_scene_destroy_lights(ZtScene* scene) {
  if (!scene) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  // Each light is taken off its list here before it is destroyed, so the
  // walk ends even if a light's scene word disagrees with the list.
  while (scene->lightsOff || scene->lightsOn) {
    ZtLight* light = scene->lightsOff ? scene->lightsOff : scene->lightsOn;
    if (light == scene->lightsOn) zt_scene_lights_changed(scene);
    light_take_out(scene, light);
    light->scene = nullptr;
    ZtLightDestroy(light);
  }
  return 1;
}
