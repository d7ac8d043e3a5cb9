// Scenes: sets of clumps with their lights.
//
// Every clump belongs to exactly one scene, through its node (`sceneEntry`).
// The library makes a default scene when it opens; new clumps start there,
// and a hierarchy removed from another scene goes back to it. A scene sorts
// its clumps into a visibility tree of separating planes for drawing; the
// tree is built lazily: adding, moving or removing a clump only queues its
// node in `pending`, and the next render or pick brings the tree up to date.
//
// A clump's node is in exactly one of: the tree, `pending`, `emptyNodes`, or
// (between scenes) nowhere. `clumpCount` counts every clump of every
// hierarchy in the scene.
#pragma once

#include <cstdint>

#include "zt/core/types.h"

struct ZtClump;
struct ZtLight;
struct ZtMetaRect;
struct ZtSceneNode;

// Scene flags.
constexpr int32_t kZtSceneRebuild = 1;     // the tree must be rebuilt from scratch
constexpr int32_t kZtSceneRebuilding = 2;  // a rebuild is in progress
constexpr int32_t kZtSceneForced = 4;      // the tree holds forced nodes

// Node flags (one byte's worth).
constexpr int32_t kZtNodeInTree = 0x01;
constexpr int32_t kZtNodeChanged = 0x02;    // the clump's geometry changed: box to recompute
constexpr int32_t kZtNodeContainer = 0x04;
constexpr int32_t kZtNodeEmpty = 0x08;      // no geometry; kept on emptyNodes, never in the tree
constexpr int32_t kZtNodeForced = 0x10;     // placed without separation
constexpr int32_t kZtNodeGroupMember = 0x20;
constexpr int32_t kZtNodeGroupStart = 0x40;
constexpr int32_t kZtNodeGroupEnd = 0x80;
// Bits a node keeps when it is inserted into the tree.
constexpr int32_t kZtNodeKeptOnInsert = 0x0F;

// Node types.
constexpr int32_t kZtNodeLeaf = 1;
constexpr int32_t kZtNodeGroup = 2;
constexpr int32_t kZtNodePlane = 3;

// The light change counter of a new scene.
constexpr int32_t kZtSceneLightCounterStart = 999999;

struct ZtScene {
  int32_t flags;                // kZtScene* bits
  ZtSceneNode* root;            // root of the sort tree, or null
  ZtSceneNode* emptyNodes;      // leaves without geometry, linked through `next`
  // Heap array: the nodes waiting to be put into the tree; during a render
  // or pick the collected leaves instead. Room for at least clumpCount.
  ZtSceneNode** pending;
  ZtLight* lightsOff;           // lights that are off, linked through the light's next
  ZtLight* lightsOn;            // lights that are on
  int32_t lightChangeCounter;   // increased by every change that affects lighting
  int32_t pendingCount;         // entries in use in `pending`
  int32_t clumpCount;           // clumps of every hierarchy in the scene
  ZtUserData userData;          // the application's word
  int32_t depthCueMode;         // 1 off, 2 on
  float depthCueStart;          // camera-space distance where depth cueing starts
  int32_t pendingCapacity;      // entries `pending` has room for
};

struct ZtSceneNode {
  int32_t flags;                // kZtNode* bits
  float groupNear;              // depth range of a depth group (on its start node)
  float groupFar;
  ZtMetaRect* groupRects;       // screen area of a depth group (on its start node)
  ZtSceneNode* groupStart;      // on a group's end node: the group's start node
  ZtSceneNode* next;            // next in emptyNodes, or a container's contents chain
  ZtSceneNode* parent;          // parent in the tree, or the container holding it
  struct ZtScene* scene;
  float box[6];                 // xmin, xmax, ymin, ymax, zmin, zmax (leaf: object space)
  float extent[3];              // box sizes
  float diagonal;               // squared world diagonal; -1 for an empty leaf
  int32_t type;                 // kZtNodeLeaf, kZtNodeGroup, kZtNodePlane
  // Leaf.
  ZtClump* clump;               // whose sceneEntry points back here
  // Group.
  int32_t memberCount;
  ZtSceneNode** members;        // heap array
  // Plane.
  int32_t visited;              // bit 0
  float normal[3];
  float nearBound;
  float farBound;
  ZtSceneNode* positive;
  ZtSceneNode* negative;
};

// Module: pools "scenelist" and "scenenodelist" and the default scene.
int32_t zt_scene_open();
int32_t zt_scene_close();

ZtScene* ZtSceneCreate();
int32_t ZtSceneDestroy(ZtScene* scene);
ZtScene* ZtSceneGetDefault();
ZtScene* ZtSceneAddClump(ZtScene* scene, ZtClump* clump);
ZtClump* ZtSceneRemoveClump(ZtClump* clump);
ZtScene* ZtClumpGetScene(ZtClump* clump);
int32_t ZtSceneGetNumClumps(ZtScene* scene);

int32_t ZtSceneSetDepthCue(ZtScene* scene, int32_t mode);
int32_t ZtSceneGetDepthCue(ZtScene* scene);
int32_t ZtSceneSetDepthCueStart(ZtScene* scene, float start);
float ZtSceneGetDepthCueStart(ZtScene* scene);
ZtScene* ZtSceneSetUserData(ZtScene* scene, ZtUserData data);
ZtUserData ZtSceneGetUserData(ZtScene* scene);

// Iterators over every clump of the scene, hierarchies included (children
// before their parent), on a snapshot. A callback that records an error
// stops the walk (result null, the error stays pending); an error pending
// before the call is put back afterwards.
using ZtSceneClumpFn = ZtClump* (*)(ZtClump* clump, void* data);
using ZtSceneClumpEachFn = ZtClump* (*)(ZtClump* clump);
using ZtSceneClumpIntFn = ZtClump* (*)(ZtClump* clump, int32_t data);
using ZtSceneClumpRealFn = ZtClump* (*)(ZtClump* clump, float data);
ZtScene* ZtSceneForAllClumps(ZtScene* scene, ZtSceneClumpFn fn, void* data);
ZtScene* ZtSceneForEachClump(ZtScene* scene, ZtSceneClumpEachFn fn);
ZtScene* ZtSceneForAllClumpsInt(ZtScene* scene, ZtSceneClumpIntFn fn, int32_t data);
ZtScene* ZtSceneForAllClumpsPointer(ZtScene* scene, ZtSceneClumpFn fn, void* data);
ZtScene* ZtSceneForAllClumpsReal(ZtScene* scene, ZtSceneClumpRealFn fn, float data);

// Library-internal.
// Moves the clump and its whole hierarchy into the scene; either all of it
// moves or (error 3) nothing changes. Returns the scene or null.
ZtScene* zt_scene_add_hierarchy(ZtScene* scene, ZtClump* clump);
// The clump's world matrix changed: its node leaves the tree for `pending`.
void zt_scene_clump_moved(ZtClump* clump);
// The clump's geometry changed (null allowed: nothing).
void zt_scene_node_mark_changed(ZtSceneNode* node);
// Detaches the node as for a move, then sets (on non-zero) or clears its
// container flag.
void zt_scene_clump_set_container(ZtClump* clump, int32_t on);
// Takes the node out of the tree into `pending` (a move, a container change).
void zt_scene_node_detach(ZtSceneNode* node);
// Removes the node from its scene; the node stays allocated.
void zt_scene_node_remove(ZtSceneNode* node);
// Removes the node from its scene and frees it (null allowed).
void zt_scene_node_destroy(ZtSceneNode* node);
// Dissolves the subtree into `pending`; *root becomes null.
void zt_scene_tree_flatten(ZtScene* scene, ZtSceneNode** root);
// Destroys every clump of the scene (with its node); the scene stays.
int32_t zt_scene_destroy_clumps(ZtScene* scene);
