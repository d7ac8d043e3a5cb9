// Clumps: the nodes of a model hierarchy.
//
// A clump owns a vertex array (vertex.h), its polygons (clump_polygons.h),
// its polygon order data and its user draws, and holds one reference to each
// material its polygons use. It carries a modelling matrix (placement in the
// parent's frame) and a joint matrix (an inner animation transform); its
// world matrix is derived lazily as joint * modelling * parent world (row
// vectors: joint acts first). Moving a clump only sets the `changed` mark of
// one of its two matrices; the world matrices follow at the next render,
// world-matrix query or scene update, from the highest changed ancestor down.
//
// Every clump belongs to exactly one scene (scene.h); a new clump starts in
// the default scene. Destroying a clump destroys its whole subtree.
//
// Null arguments are error 1; calls that return the clump on success return
// null on failure.
#pragma once

#include <cstdint>

#include "zt/core/device.h"
#include "zt/core/matrix.h"
#include "zt/core/types.h"

struct ZtCamera;
struct ZtClump;
struct ZtPointerArray;
struct ZtPolygon;
struct ZtSceneNode;
struct ZtUserDraw;
struct ZtVertexArray;

// Hint bits. Container: the clump's scene entry holds the clumps it cannot
// be separated from. HS: polygons drawn in the order of the clump's polygon
// plane tree. Editable: polygons drawn in stored order through the second
// renderer bank; set by every editing operation.
constexpr int32_t kZtHintContainer = 1;
constexpr int32_t kZtHintHS = 2;
constexpr int32_t kZtHintEditable = 4;
constexpr int32_t kZtHintsMask = 7;

// Axis alignment modes.
constexpr int32_t kZtAlignNone = 1;
constexpr int32_t kZtAlignZOrientX = 2;
constexpr int32_t kZtAlignZOrientY = 3;
constexpr int32_t kZtAlignXYZ = 4;

// `lightingInterval` meaning "never relit on time".
constexpr uint16_t kZtLightingNever = 0x3FFF;

// Called instead of drawing the clump's polygons when set.
using ZtClumpRenderCallback = void (*)(ZtClump* clump);

struct ZtClump {
  ZtMatrix worldMatrix;         // joint * modelling * parent world; `changed`: the inverse is stale
  ZtMatrix inverseWorldMatrix;  // recomputed by relighting and the scene sort when stale
  ZtVertexArray* vertices;      // own vertex array; its owner word points back
  int32_t lightSampling;        // bit set of the lighting kinds used: 1 facet, 2 vertex
  int32_t geometrySampling;     // 1 points, 2 wireframe, 3 outline, 4 solid
  int32_t polygonCount;         // user polygons (pieces of split ones not counted)
  ZtPointerArray* drawPolygons;   // the polygons drawn, in drawing order
  ZtPointerArray* splitPolygons;  // the user polygons that were split into pieces
  int32_t orderDefer;           // while non-zero, building the polygon order waits
  // Polygon order data, used in order mode 1 (plane-tree order).
  int32_t orderFirstBank;       // 1: the first run goes through the second bank
  int32_t* orderRuns;           // heap run lengths ended by 0, or null
  ZtPolygon** orderPolygons;    // heap array of the draw polygons in order, or null
  ZtUserData userData;          // application word (usually a pointer)
  ZtUserData userValue;         // second application word; not set at creation
  // The clump's node in its scene; null when in none. While the clump is
  // being destroyed it points at the clump itself (zt_clump_is_dying).
  ZtSceneNode* sceneEntry;
  int32_t outcodes;             // last cull: low byte planes straddled, second byte a plane wholly outside
  int32_t lightStamp;           // the scene's light counter at the last relighting; 0 forces relighting
  ZtCamera* projCamera;         // camera of the last projection; null forces re-projection
  int32_t projCameraStamp;      // that camera's stamp at the time
  float projDepthNear;          // that camera's depth range at the time
  float projDepthFar;
  float projDepthScale;
  int32_t summaryStale;         // 1: the material summary must be recomputed before drawing
  int32_t uniformMaterial;      // 1 when every drawn polygon has the same render type
  int32_t uniformType;          // that render type
  ZtUserDraw* userDraws;        // first of the clump's user draws (newest first)
  int32_t tag;                  // application tag
  ZtMatrix modellingMatrix;     // placement in the parent's frame; `changed`: the clump moved
  ZtMatrix jointMatrix;         // inner transform; `changed` likewise
  ZtClump* parent;              // null for a root
  ZtClump* firstChild;
  ZtClump* lastChild;
  ZtClump* prevSibling;
  ZtClump* nextSibling;
  int32_t hints;                // kZtHint* bits, only 0..7
  int32_t axisAlignment;        // kZtAlign* mode
  int32_t state;                // 1 off (not rendered, not picked), 2 on
  ZtClumpRenderCallback renderCallback;
  uint16_t lightingInterval;    // renders skipped between relightings; kZtLightingNever: never on time
  uint8_t framesSinceLight;     // renders since the last relighting
  uint8_t relightNow;           // non-zero: relight at the next render
};

// Module.
int32_t zt_clump_open();
int32_t zt_clump_close();

// Creation and destruction.
ZtClump* ZtClumpInit(int32_t polygonRoom);
ZtClump* ZtClumpCreate(int32_t vertexRoom, int32_t polygonRoom);
int32_t ZtClumpDestroy(ZtClump* clump);
void zt_clump_free(ZtClump* clump);
ZtClump* ZtClumpDuplicate(ZtClump* clump);
ZtClump* ZtClumpCopy(ZtClump* clump);
// The copy without the scene step: the copy stays in the default scene.
ZtClump* zt_clump_copy(ZtClump* clump);
// 1 while the clump is being destroyed (its polygons skip the per-vertex
// bookkeeping then).
int32_t zt_clump_is_dying(const ZtClump* clump);

// Hierarchy.
ZtClump* ZtClumpAddChild(ZtClump* parent, ZtClump* child);
ZtClump* ZtClumpRemoveFromParent(ZtClump* clump);
ZtClump* ZtClumpGetParent(ZtClump* clump);
ZtClump* ZtClumpGetRoot(ZtClump* clump);
ZtClump* ZtClumpGetFirstChild(ZtClump* clump);
ZtClump* ZtClumpGetNextSibling(ZtClump* clump);
int32_t ZtClumpGetNumChildren(ZtClump* clump);
int32_t zt_clump_set_parent(ZtClump* clump, ZtClump* parent);
void zt_clump_clear_parent(ZtClump* clump);
void zt_clump_child_append(ZtClump* parent, ZtClump* child);
ZtClump* zt_clump_child_pop_first(ZtClump* parent);
ZtClump* zt_clump_child_pop_last(ZtClump* parent);
ZtClump* zt_clump_child_unlink(ZtClump* parent, ZtClump* child);
// Writes the subtree into out[index..], children first (each child's subtree
// in child order), the clump last; returns the next free index.
int32_t zt_clump_collect(ZtClump* clump, int32_t index, ZtClump** out);
// Number of clumps in the subtree, the clump included.
int32_t zt_clump_subtree_count(const ZtClump* clump);

// Matrices.
ZtClump* ZtClumpTransform(ZtClump* clump, const ZtMatrix* m, int32_t op);
ZtClump* ZtClumpTransformJoint(ZtClump* clump, const ZtMatrix* m, int32_t op);
ZtMatrix* ZtClumpGetMatrix(ZtClump* clump, ZtMatrix* out);
ZtMatrix* ZtClumpGetJointMatrix(ZtClump* clump, ZtMatrix* out);
ZtMatrix* ZtClumpGetWorldMatrix(ZtClump* clump, ZtMatrix* out);
ZtVector* ZtClumpGetWorldPosition(ZtClump* clump, ZtVector* out);
float ZtClumpGetDistance(ZtClump* clump, const ZtVector* point);
void zt_clump_update_world(ZtClump* clump);
void zt_clump_world_update_tree(ZtClump* clump);
void zt_clump_update_changed(ZtClump* clump);

// Properties.
ZtClump* ZtClumpSetHints(ZtClump* clump, int32_t hints);
ZtClump* ZtClumpAddHints(ZtClump* clump, int32_t bits);
ZtClump* ZtClumpRemoveHints(ZtClump* clump, int32_t bits);
int32_t ZtClumpGetHints(ZtClump* clump);
int32_t ZtClumpSetDefaultHints(int32_t hints);
int32_t zt_clump_default_hints_get();
ZtClump* ZtClumpSetState(ZtClump* clump, int32_t state);
int32_t ZtClumpGetState(ZtClump* clump);
ZtClump* ZtClumpSetTag(ZtClump* clump, int32_t tag);
int32_t ZtClumpGetTag(ZtClump* clump);
ZtClump* ZtClumpSetUserData(ZtClump* clump, ZtUserData data);
ZtUserData ZtClumpGetUserData(ZtClump* clump);
ZtClump* ZtClumpSetUserValue(ZtClump* clump, ZtUserData value);
ZtUserData ZtClumpGetUserValue(ZtClump* clump);
ZtClump* ZtClumpSetRenderCallback(ZtClump* clump, ZtClumpRenderCallback callback);
ZtClumpRenderCallback ZtClumpGetRenderCallback(ZtClump* clump);
ZtClump* ZtClumpSetLightSampling(ZtClump* clump, int32_t sampling);
ZtClump* ZtClumpSetGeometrySampling(ZtClump* clump, int32_t sampling);
int32_t ZtClumpGetLightSampling(ZtClump* clump);
int32_t ZtClumpGetGeometrySampling(ZtClump* clump);
float ZtClumpSetLightingRate(ZtClump* clump, float rate);
float ZtClumpGetLightingRate(ZtClump* clump);
ZtClump* ZtClumpSetAxisAlignment(ZtClump* clump, int32_t mode);
int32_t ZtClumpGetAxisAlignment(ZtClump* clump);

// Iterators over a hierarchy. The for-alls visit children before their
// parent (a snapshot, so fn may destroy the clump it is given); the finds
// visit the parent first. A callback that records an error stops a for-all
// (result null, the error stays pending); in a find it skips that clump's
// subtree. An error pending before the call is put back afterwards.
using ZtClumpFn = ZtClump* (*)(ZtClump* clump);
using ZtClumpIntFn = ZtClump* (*)(ZtClump* clump, int32_t data);
using ZtClumpRealFn = ZtClump* (*)(ZtClump* clump, float data);
using ZtClumpPtrFn = ZtClump* (*)(ZtClump* clump, void* data);
using ZtClumpTestFn = int32_t (*)(ZtClump* clump);
using ZtClumpTestIntFn = int32_t (*)(ZtClump* clump, int32_t data);
using ZtClumpTestRealFn = int32_t (*)(ZtClump* clump, float data);
using ZtClumpTestPtrFn = int32_t (*)(ZtClump* clump, void* data);

ZtClump* ZtClumpForAllClumps(ZtClump* clump, ZtClumpFn fn);
ZtClump* ZtClumpForAllClumpsInt(ZtClump* clump, ZtClumpIntFn fn, int32_t data);
ZtClump* ZtClumpForAllClumpsLong(ZtClump* clump, ZtClumpIntFn fn, int32_t data);
ZtClump* ZtClumpForAllClumpsReal(ZtClump* clump, ZtClumpRealFn fn, float data);
ZtClump* ZtClumpForAllClumpsPtr(ZtClump* clump, ZtClumpPtrFn fn, void* data);
ZtClump* ZtClumpFindClump(ZtClump* clump, ZtClumpTestFn fn);
ZtClump* ZtClumpFindClumpInt(ZtClump* clump, ZtClumpTestIntFn fn, int32_t data);
ZtClump* ZtClumpFindClumpLong(ZtClump* clump, ZtClumpTestIntFn fn, int32_t data);
ZtClump* ZtClumpFindClumpPtr(ZtClump* clump, ZtClumpTestPtrFn fn, void* data);
ZtClump* ZtClumpFindClumpReal(ZtClump* clump, ZtClumpTestRealFn fn, float data);
ZtClump* ZtClumpFindByTag(ZtClump* clump, int32_t tag);
int32_t zt_clump_tag_equals(ZtClump* clump, int32_t tag);

// Rendering and helpers.
ZtClump* ZtClumpRender(ZtClump* clump);
// Applies the axis alignment to the world matrix for the camera (its
// camera-to-world matrix); mode 1 leaves it.
ZtClump* zt_clump_align(ZtClump* clump, ZtCamera* camera);
// Save and restore the world matrix (16 floats and both marks) around an
// aligned render, so that the alignment never stays in the world matrix. The
// slot is the caller's (a local of the render call), so that a render nested
// in a render callback cannot overwrite the outer one's saved matrix.
void zt_clump_world_save(const ZtClump* clump, ZtMatrix* slot);
void zt_clump_world_restore(ZtClump* clump, const ZtMatrix* slot);
// The device renderer that draws a line for the polygon's material: render
// type t < 4 (points) uses slot t & 1, any other slot 8 + (t & 1) (outline);
// from the depth bank when secondBank is non-zero.
ZtRenderer zt_line_renderer_get(const ZtPolygon* polygon, int32_t secondBank);

// The polygon lists of a clump.
#include "zt/core/clump_polygons.h"
