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

// Lights. A light is in its scene's `lightsOff` or `lightsOn` list by its
// state (singly linked through the light's `next`, newest first). Every
// change that affects lighting increases `lightChangeCounter`, which clumps
// compare with their light stamp when they are relit.
ZtScene* ZtSceneAddLight(ZtScene* scene, ZtLight* light);
// Moves the light back to the default scene (error 26 when it is there).
ZtLight* ZtSceneRemoveLight(ZtLight* light);
ZtScene* ZtLightGetScene(ZtLight* light);
// Lights off plus on; -1 (error 1) for a null scene.
int32_t ZtSceneGetNumLights(ZtScene* scene);

// Iterators over a snapshot of the lights, those that are off first, with
// the error rules of the clump iterators.
using ZtSceneLightFn = ZtLight* (*)(ZtLight* light, void* data);
using ZtSceneLightEachFn = ZtLight* (*)(ZtLight* light);
using ZtSceneLightIntFn = ZtLight* (*)(ZtLight* light, int32_t data);
using ZtSceneLightRealFn = ZtLight* (*)(ZtLight* light, float data);
ZtScene* ZtSceneForAllLights(ZtScene* scene, ZtSceneLightFn fn, void* data);
ZtScene* ZtSceneForEachLight(ZtScene* scene, ZtSceneLightEachFn fn);
ZtScene* ZtSceneForAllLightsInt(ZtScene* scene, ZtSceneLightIntFn fn, int32_t data);
ZtScene* ZtSceneForAllLightsPointer(ZtScene* scene, ZtSceneLightFn fn, void* data);
ZtScene* ZtSceneForAllLightsReal(ZtScene* scene, ZtSceneLightRealFn fn, float data);

// Library-internal, for lighting.
// The lights that are on in the clump's scene (null, error 1, for a null
// clump; null for a clump in no scene).
ZtLight* zt_clump_scene_lights(ZtClump* clump);
// The light change counter of the clump's scene (kZtSceneLightCounterStart,
// error 1, for a null clump; the same for a clump in no scene).
int32_t zt_clump_scene_light_stamp(ZtClump* clump);
// lightChangeCounter += 1, wrapping (null allowed: nothing).
void zt_scene_lights_changed(ZtScene* scene);
// After the light's state changed: it moves to the list for its new state
// and the counter increases.
void zt_scene_light_state_changed(ZtLight* light);
// Takes the light out of its scene's lists (the counter increases when it
// was on); its scene becomes null.
void zt_scene_light_remove(ZtLight* light);
// Destroys every light of the scene.
int32_t zt_scene_destroy_lights(ZtScene* scene);

// Sort tree, render and pick (scene_tree.cpp).
//
// The tree sorts a scene's leaves by separating planes between their boxes
// (a leaf's box is in its clump's object space, every other node's in world
// space). A plane node holds the plane's unit normal N and two bounds: a box
// whose projection [lo, hi] onto N has hi + farBound < 0 lies on the
// negative side, one with lo + nearBound > 0 on the positive side; the slab
// between may give way to place a node that straddles it. Clumps that cannot
// be separated form a group, drawn with the depth buffer in their combined
// screen area; during a rebuild a straddler that no plane can take is
// forced under a plane node and drawn with the depth buffer too.

struct ZtCamera;
struct ZtPickRecord;

// Where a node lies against a plane node's slab.
constexpr int32_t kZtSlabNegative = -1;
constexpr int32_t kZtSlabStraddles = 0;
constexpr int32_t kZtSlabPositive = 1;

// Results of zt_boxes_separating_plane.
constexpr int32_t kZtSeparatedBPositive = 1;  // B lies on the plane's positive side
constexpr int32_t kZtNotSeparated = 2;
constexpr int32_t kZtSeparatedAPositive = 3;  // A lies on the positive side
// Boxes overlapping by less than this along an axis are still separated by it.
constexpr float kZtSeparationTolerance = 0.01f;

// Renders every clump of the scene with the current camera, back to front;
// groups of clumps that cannot be sorted are drawn with the depth buffer,
// cleared first in their screen area. The scene, or null when the tree
// cannot be brought up to date (error 3), a node of an unexpected kind is
// met (error 98), or no camera is under update (error 1). A scene without
// clumps returns at once.
ZtScene* ZtSceneRender(ZtScene* scene);
// The front-most polygon under viewport pixel (x, y) through the camera
// (made current for the call). Returns the record (hit 0 on a miss), or
// null on failure; a null scene, camera or record: error 1.
ZtPickRecord* ZtScenePick(ZtScene* scene, int32_t x, int32_t y, ZtCamera* camera, ZtPickRecord* record);

// Bounds of a node. The leaf box comes from the clump's vertex array (a cube
// that holds it in any orientation for an axis-aligned clump); a clump
// without user vertices makes the leaf empty (flag 0x08, diagonal -1).
void zt_scene_leaf_box(ZtSceneNode* node);
// Squared length of the extent turned into world space; stored and returned.
float zt_scene_node_diagonal(ZtSceneNode* node);
// Box and diagonal again, unless the leaf is empty.
void zt_scene_leaf_bounds(ZtSceneNode* node);
// The node's world-space extent [lo, hi] along the unit axis.
void zt_scene_node_project(const ZtSceneNode* node, const float axis[3], float* lo, float* hi);
// World boxes of a group (over its members) and of a plane node over A and B.
void zt_scene_group_box(ZtSceneNode* group);
void zt_scene_union_box(ZtSceneNode* node, const ZtSceneNode* a, const ZtSceneNode* b);
// A plane between the boxes of A and B, written into `plane`'s normal and
// bounds: kZtSeparatedAPositive, kZtSeparatedBPositive or kZtNotSeparated.
// Refreshes a leaf's stale inverse world matrix.
int32_t zt_boxes_separating_plane(ZtSceneNode* plane, ZtSceneNode* a, ZtSceneNode* b);
// The side of the plane node's slab the node lies on (kZtSlab*); the slab
// narrows when that lets a straddling node be placed.
int32_t zt_scene_plane_classify(ZtSceneNode* plane, const ZtSceneNode* node);
// Puts one node into the scene's tree (an empty leaf onto emptyNodes).
// 0 with error 3 when memory runs out (the tree is left as it was).
int32_t zt_scene_node_insert(ZtScene* scene, ZtSceneNode* node);
// Brings the tree up to date: world matrices, nodes whose clump moved or
// whose geometry changed, a full rebuild when one is due. 1, or 0 on failure.
int32_t zt_scene_rebuild(ZtScene* scene);
// During a render's or pick's collection walk: adds a leaf to the depth
// group started at `start` (its z range and screen rectangle through the
// walk's camera); 0 when the cull finds the leaf's clump invisible.
int32_t zt_scene_group_extend(ZtSceneNode* start, ZtSceneNode* leaf);
// Number of rebuilds that had work to do since library load (for tests).
int32_t zt_scene_rebuild_count();
