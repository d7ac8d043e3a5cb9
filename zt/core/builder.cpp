// The model builder: parse contexts, creation contexts, prototypes, parts,
// the merge of a clump's parts, the finalisation of a built hierarchy, and
// the builder's vertex, polygon, transform and material calls.

#include "zt/core/builder.h"

#include <cstdlib>
#include <cstring>

#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/plane.h"
#include "zt/core/polygon.h"
#include "zt/core/raster.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

namespace {

constexpr int32_t kPartsInitial = 8;
// Room of a freshly opened clump; its vertex array grows as needed.
constexpr int32_t kOpenClumpVertexRoom = 256;
constexpr int32_t kOpenClumpPolygonRoom = 8;

ZtMatrixStack* g_joint_stack = nullptr;
ZtFreeList* g_creation_pool = nullptr;
ZtFreeList* g_parse_pool = nullptr;
ZtFreeList* g_prototype_pool = nullptr;
ZtParseContext* g_parse_bottom = nullptr;
ZtParseContext* g_parse_top = nullptr;

int32_t fail(int32_t code) {
  ZtErrorSet(code);
  return 0;
}

// The current parse context. Only a script reader that pops the bottom one
// can leave the stack empty; the builder then has nothing to work on.
ZtParseContext* context() {
  if (!g_parse_top) ZtErrorSet(ZT_ERR_NOTHING_TO_END);
  return g_parse_top;
}

ZtClump* open_clump_of(const ZtParseContext* ctx) {
  if (!ctx || !ctx->currentCreation || ctx->currentCreation->partsTop < 0) return nullptr;
  return ctx->currentCreation->parts[0];
}

// The open clump, or error 39.
ZtClump* require_open_clump() {
  ZtParseContext* ctx = context();
  if (!ctx) return nullptr;
  ZtClump* clump = open_clump_of(ctx);
  if (!clump) ZtErrorSet(ZT_ERR_NO_CLUMP_OPEN);
  return clump;
}

// The settings a parse context saves, in their restore order.
void settings_read(int32_t values[kZtSavedSettingCount]) {
  values[kZtSavedTrace] = zt_setting_trace_get();
  values[kZtSavedDither] = ZtTextureGetDither();
  values[kZtSavedGamma] = ZtTextureGetGamma();
  values[kZtSavedLoadMode] = ZtTextureGetLoadMode();
  values[kZtSavedPaletteOffset] = ZtTextureGetPaletteOffset();
}

// Restores the non-zero values in order and zeroes them. The order matters:
// the dither and gamma setters may switch the load mode, and the
// palette-offset setter may switch it back.
void settings_restore(int32_t values[kZtSavedSettingCount]) {
  if (values[kZtSavedTrace]) zt_setting_trace_set(values[kZtSavedTrace]);
  if (values[kZtSavedDither]) ZtTextureSetDither(values[kZtSavedDither]);
  if (values[kZtSavedGamma]) ZtTextureSetGamma(values[kZtSavedGamma]);
  if (values[kZtSavedLoadMode]) ZtTextureSetLoadMode(values[kZtSavedLoadMode]);
  if (values[kZtSavedPaletteOffset]) ZtTextureSetPaletteOffset(values[kZtSavedPaletteOffset]);
  for (int32_t i = 0; i < kZtSavedSettingCount; ++i) values[i] = 0;
}

// Pops each stack until its depth is no more than the saved one (a saved
// depth of -1 means nothing was saved).
void modelling_unwind(int32_t saved) {
  if (saved < 0) return;
  while (ZtModellingStackDepth() > saved) ZtModellingStackPop();
}

void joint_unwind(int32_t saved) {
  if (saved < 0 || !g_joint_stack) return;
  while (zt_matrix_stack_depth(g_joint_stack) > saved) zt_matrix_stack_pop(g_joint_stack);
}

void material_unwind(int32_t saved) {
  if (saved < 0) return;
  while (zt_material_stack_depth() > saved) ZtMaterialStackPop();
}

// The building flag is 1 exactly while some parse context has a clump open,
// so that no failure path can leave it set: while it is set, every polygon
// added anywhere is left unsplit and without vertex references until a
// finalisation that would then never come.
void building_sync() {
  int32_t open = 0;
  for (ZtParseContext* c = g_parse_bottom; c && !open; c = c->next)
    if (c->currentCreation) open = 1;
  zt_globals->building = open;
}

// Creation contexts.

ZtCreationContext* creation_push(ZtParseContext* ctx) {
  auto* cc = static_cast<ZtCreationContext*>(ZtFreeListAlloc(g_creation_pool));
  if (!cc) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  zt_matrix_set_identity(&cc->placement);
  zt_matrix_set_identity(&cc->joint);
  cc->savedModellingDepth = -1;
  cc->savedJointDepth = -1;
  cc->savedMaterialDepth = -1;
  cc->parts = static_cast<ZtClump**>(std::calloc(kPartsInitial, sizeof(ZtClump*)));
  if (!cc->parts) {
    ZtFreeListFree(g_creation_pool, cc);
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(kPartsInitial * sizeof(ZtClump*)));
    return nullptr;
  }
  cc->partsCapacity = kPartsInitial;
  cc->partsTop = -1;
  cc->below = ctx->currentCreation;
  ctx->currentCreation = cc;
  if (!ctx->bottomCreation) ctx->bottomCreation = cc;
  return cc;
}

// Pops the current creation context and releases it: its parts are
// destroyed and the three stacks go back to the depths saved at the begin.
void creation_pop_release(ZtParseContext* ctx) {
  ZtCreationContext* cc = ctx->currentCreation;
  if (!cc) return;
  ctx->currentCreation = cc->below;
  if (ctx->bottomCreation == cc) ctx->bottomCreation = nullptr;
  for (int32_t i = 0; i <= cc->partsTop; ++i)
    if (cc->parts[i]) ZtClumpDestroy(cc->parts[i]);
  std::free(cc->parts);
  modelling_unwind(cc->savedModellingDepth);
  joint_unwind(cc->savedJointDepth);
  material_unwind(cc->savedMaterialDepth);
  ZtFreeListFree(g_creation_pool, cc);
}

// Room for one more part (the array grows by half).
int32_t parts_reserve(ZtCreationContext* cc) {
  if (cc->partsTop + 1 < cc->partsCapacity) return 1;
  int32_t capacity = cc->partsCapacity + cc->partsCapacity / 2;
  auto* parts = static_cast<ZtClump**>(
      std::realloc(cc->parts, static_cast<size_t>(capacity) * sizeof(ZtClump*)));
  if (!parts) return fail(ZT_ERR_NO_MEMORY);
  cc->parts = parts;
  cc->partsCapacity = capacity;
  return 1;
}

// Prototypes.

ZtPrototypeNode* prototype_push(ZtParseContext* ctx, const char* name) {
  auto* node = static_cast<ZtPrototypeNode*>(ZtFreeListAlloc(g_prototype_pool));
  if (!node) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  size_t length = std::strlen(name);
  node->name = static_cast<char*>(std::malloc(length + 1));
  if (!node->name) {
    ZtFreeListFree(g_prototype_pool, node);
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(length + 1));
    return nullptr;
  }
  std::memcpy(node->name, name, length + 1);
  node->clump = nullptr;
  node->next = ctx->prototypes;
  ctx->prototypes = node;
  return node;
}

ZtPrototypeNode* prototype_find(ZtPrototypeNode* node, const char* name) {
  for (; node; node = node->next)
    if (std::strcmp(node->name, name) == 0) return node;
  return nullptr;
}

void prototype_pop_free(ZtParseContext* ctx) {
  ZtPrototypeNode* node = ctx->prototypes;
  if (!node) return;
  ctx->prototypes = node->next;
  if (node->clump) ZtClumpDestroy(node->clump);
  std::free(node->name);
  ZtFreeListFree(g_prototype_pool, node);
}

void prototypes_release(ZtParseContext* ctx) {
  while (ctx->prototypes) prototype_pop_free(ctx);
}

// Parse contexts.

void parse_context_free(ZtParseContext* ctx) {
  zt_parse_context_reset(ctx);
  ZtFreeListFree(g_parse_pool, ctx);
}

// Callbacks of the walks over a finished hierarchy.

ZtPolygon* polygon_take_material(ZtPolygon* polygon, void* material) {
  return ZtPolygonSetMaterial(polygon, static_cast<ZtMaterial*>(material));
}

ZtClump* clump_take_material(ZtClump* clump, void* material) {
  return ZtClumpForAllPolygonsPtr(clump, polygon_take_material, material);
}

ZtClump* clump_finish(ZtClump* clump, void* failed) {
  if (!zt_clump_finish_build(clump)) *static_cast<int32_t*>(failed) = 1;
  return clump;
}

ZtClump* clump_release_order(ZtClump* clump, void* failed) {
  // A copy of a finished clump arrives with no deferral to release.
  if (clump->orderDefer > 0) --clump->orderDefer;
  if (clump->orderDefer == 0 && (clump->hints & kZtHintHS) && !(clump->hints & kZtHintEditable)) {
    if (!zt_order_data_build(clump)) *static_cast<int32_t*>(failed) = 1;
  }
  return clump;
}

// Runs fn over the hierarchy, children first; 0 when the walk stopped or a
// callback reported a failure.
int32_t walk(ZtClump* clump, ZtClump* (*fn)(ZtClump*, void*)) {
  int32_t failed = 0;
  ZtClump* visited = ZtClumpForAllClumpsPtr(clump, fn, &failed);
  return visited && !failed;
}

// Merges the current creation context into one clump (see ZtClumpEnd and
// ZtProtoEnd); null on failure.
ZtClump* creation_merge(ZtParseContext* ctx) {
  ZtCreationContext* cc = ctx->currentCreation;
  if (!cc) {
    ZtErrorSet(ZT_ERR_NOTHING_TO_END);
    return nullptr;
  }
  int64_t vertexRoom = 0;
  int64_t polygonRoom = 0;
  for (int32_t i = 0; i <= cc->partsTop; ++i) {
    vertexRoom += ZtClumpGetVertexCount(cc->parts[i]);
    polygonRoom += cc->parts[i]->polygonCount;
  }
  if (vertexRoom > INT32_MAX - 64 || polygonRoom > INT32_MAX / 2) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  ZtClump* merged = ZtClumpCreate(static_cast<int32_t>(vertexRoom), static_cast<int32_t>(polygonRoom));
  if (!merged) return nullptr;
  ++merged->orderDefer;

  for (int32_t i = 0; i <= cc->partsTop; ++i) {
    if (!zt_clump_merge(merged, cc->parts[i])) {
      ZtClumpDestroy(merged);
      return nullptr;
    }
  }

  ZtClump* first = cc->parts[0];
  ZtClumpTransform(merged, &cc->placement, kZtCombineReplace);
  ZtClumpTransformJoint(merged, &cc->joint, kZtCombineReplace);
  ZtClumpSetTag(merged, first->tag);
  ZtClumpSetUserData(merged, first->userData);
  if (!ZtClumpSetHints(merged, first->hints)) {
    ZtClumpDestroy(merged);
    return nullptr;
  }
  ZtClumpSetAxisAlignment(merged, first->axisAlignment);

  // The parts' children move to the merged clump, placed through their
  // part's world matrix, which the part's geometry was merged through.
  for (int32_t i = 0; i <= cc->partsTop; ++i) {
    ZtClump* part = cc->parts[i];
    ZtMatrix world;
    ZtClumpGetWorldMatrix(part, &world);
    while (ZtClump* child = part->firstChild) {
      if (!ZtClumpTransform(child, &world, kZtCombinePostConcat) || !ZtClumpAddChild(merged, child)) {
        creation_pop_release(ctx);
        ZtClumpDestroy(merged);
        return nullptr;
      }
    }
  }

  creation_pop_release(ctx);

  if (ZtClump* enclosing = open_clump_of(ctx)) {
    if (!ZtClumpAddChild(enclosing, merged)) {
      ZtClumpDestroy(merged);
      return nullptr;
    }
    return merged;
  }
  if (ctx->inPrototype) {
    // The prototype's own clump ends only through ZtProtoEnd. With its clump
    // gone the prototype is no longer open (its node stays without a clump),
    // so the model can still be closed cleanly.
    ctx->inPrototype = 0;
    ZtClumpDestroy(merged);
    ZtErrorSet(ZT_ERR_STILL_OPEN);
    return nullptr;
  }
  return merged;
}

// The material calls all make the current material private first, so the
// polygons that share it keep their values.
ZtMaterial* private_material() { return ZtMaterialStackMakePrivate(); }

template <typename Fn>
int32_t material_set(Fn fn) {
  ZtMaterial* m = private_material();
  if (!m) return 0;
  return fn(m) ? 1 : 0;
}

// The floors below which the builder's pop calls do not go: the level the
// innermost open clump pushed, else the level the model pushed.
int32_t modelling_floor(const ZtParseContext* ctx) {
  if (!ctx) return 0;
  if (ctx->currentCreation) return ctx->currentCreation->savedModellingDepth + 1;
  if (ctx->inModel && ctx->savedModellingDepth >= 0) return ctx->savedModellingDepth + 1;
  return 0;
}

int32_t joint_floor(const ZtParseContext* ctx) {
  if (!ctx) return 0;
  if (ctx->currentCreation) return ctx->currentCreation->savedJointDepth + 1;
  if (ctx->inModel && ctx->savedJointDepth >= 0) return ctx->savedJointDepth + 1;
  return 0;
}

int32_t material_floor(const ZtParseContext* ctx) {
  if (!ctx) return 0;
  if (ctx->currentCreation) return ctx->currentCreation->savedMaterialDepth + 1;
  if (ctx->inModel && ctx->savedMaterialDepth >= 0) return ctx->savedMaterialDepth + 1;
  return 0;
}

int32_t polygon_add(int32_t n, const int32_t* numbers, bool tagged, int32_t tag) {
  ZtClump* clump = require_open_clump();
  if (!clump) return 0;
  if (n >= 1 && !numbers) return fail(ZT_ERR_NULL_ARGUMENT);
  // Builder polygons use the clump's own vertices only: a box corner slot
  // would not survive the merge, which renumbers vertices part by part.
  for (int32_t i = 0; i < n; ++i) {
    if (numbers[i] < 1) {
      ZtErrorSet(ZT_ERR_VERTEX_RANGE, numbers[i]);
      return 0;
    }
  }
  ZtPolygon* polygon = zt_clump_polygon_add(clump, n, numbers);
  if (!polygon) return 0;
  if (tagged) ZtPolygonSetTag(polygon, tag);
  if (!ZtPolygonSetMaterial(polygon, ZtMaterialStackTop())) return 0;
  return 1;
}

int32_t instance(const char* name, int32_t withMaterial) {
  ZtParseContext* ctx = context();
  if (!ctx) return 0;
  if (!name) return fail(ZT_ERR_NULL_ARGUMENT);
  ZtPrototypeNode* node = prototype_find(ctx->prototypes, name);
  if (!node) return fail(ZT_ERR_NO_PROTOTYPE);
  if (!node->clump) return fail(ZT_ERR_PROTOTYPE_EMPTY);
  if (!open_clump_of(ctx)) return fail(ZT_ERR_NO_CLUMP_OPEN);
  ZtClump* copy = ZtClumpDuplicate(node->clump);
  if (!copy) return 0;
  if (!zt_builder_part_add(copy, withMaterial)) {
    ZtClumpDestroy(copy);
    return 0;
  }
  return 1;
}

int32_t include(ZtClump* clump, int32_t withMaterial) {
  if (!require_open_clump()) return 0;
  if (!clump) return fail(ZT_ERR_NULL_ARGUMENT);
  ZtClump* copy = ZtClumpDuplicate(clump);
  if (!copy) return 0;
  if (!zt_builder_part_add(copy, withMaterial)) {
    ZtClumpDestroy(copy);
    return 0;
  }
  return 1;
}

int32_t rotate(ZtMatrix* m, float x, float y, float z, float angle) {
  // ZtMatrixRotate normalises the axis and refuses a zero one (error 32).
  return ZtMatrixRotate(m, x, y, z, angle, kZtCombinePreConcat) ? 1 : 0;
}

}  // namespace

// Module.

int32_t zt_builder_open() {
  g_joint_stack = ZtMatrixStackCreate(8);
  g_creation_pool = ZtFreeListCreate("creationcontextlist", static_cast<int32_t>(sizeof(ZtCreationContext)));
  g_parse_pool = ZtFreeListCreate("parsecontextlist", static_cast<int32_t>(sizeof(ZtParseContext)));
  g_prototype_pool = ZtFreeListCreate("prototypenodelist", static_cast<int32_t>(sizeof(ZtPrototypeNode)));
  if (!g_joint_stack || !g_creation_pool || !g_parse_pool || !g_prototype_pool) return 0;
  return zt_builder_reset();
}

int32_t zt_builder_close() {
  // Bottom up, so that each context restores the settings it saved.
  while (ZtParseContext* ctx = g_parse_bottom) {
    g_parse_bottom = ctx->next;
    if (g_parse_bottom) g_parse_bottom->previous = nullptr;
    if (g_parse_top == ctx) g_parse_top = nullptr;
    parse_context_free(ctx);
  }
  g_parse_top = nullptr;
  zt_globals->building = 0;
  ZtFreeListDestroy(g_prototype_pool);
  ZtFreeListDestroy(g_parse_pool);
  ZtFreeListDestroy(g_creation_pool);
  g_prototype_pool = g_parse_pool = g_creation_pool = nullptr;
  ZtMatrixStackDestroy(g_joint_stack);
  g_joint_stack = nullptr;
  return 1;
}

int32_t zt_builder_reset() {
  while (g_parse_top) zt_parse_context_pop();
  zt_globals->building = 0;
  return zt_parse_context_push() ? 1 : 0;
}

ZtMatrixStack* zt_joint_stack() { return g_joint_stack; }

// Parse contexts.

ZtParseContext* zt_parse_context_top() { return g_parse_top; }

ZtParseContext* zt_parse_context_push() {
  if (!g_parse_pool) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  auto* ctx = static_cast<ZtParseContext*>(ZtFreeListAlloc(g_parse_pool));
  if (!ctx) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  ctx->inModel = 0;
  ctx->inPrototype = 0;
  ctx->savedModellingDepth = -1;
  ctx->savedJointDepth = -1;
  ctx->savedMaterialDepth = -1;
  ctx->prototypes = nullptr;
  ctx->bottomCreation = nullptr;
  ctx->currentCreation = nullptr;
  ctx->result = nullptr;
  ctx->lineNumber = -1;
  settings_read(ctx->savedAtCreation);
  for (int32_t i = 0; i < kZtSavedSettingCount; ++i) ctx->savedAtModel[i] = 0;
  ctx->previous = g_parse_top;
  ctx->next = nullptr;
  if (g_parse_top)
    g_parse_top->next = ctx;
  else
    g_parse_bottom = ctx;
  g_parse_top = ctx;
  return ctx;
}

int32_t zt_parse_context_pop() {
  ZtParseContext* ctx = g_parse_top;
  if (!ctx) return fail(ZT_ERR_NOTHING_TO_END);
  g_parse_top = ctx->previous;
  if (g_parse_top)
    g_parse_top->next = nullptr;
  else
    g_parse_bottom = nullptr;
  ctx->previous = nullptr;
  parse_context_free(ctx);
  return 1;
}

int32_t zt_parse_context_count() {
  int32_t n = 0;
  for (ZtParseContext* c = g_parse_bottom; c; c = c->next) ++n;
  return n;
}

void zt_parse_context_reset(ZtParseContext* ctx) {
  if (!ctx) return;
  while (ctx->currentCreation) creation_pop_release(ctx);
  ctx->bottomCreation = nullptr;
  prototypes_release(ctx);
  if (ctx->inModel) {
    modelling_unwind(ctx->savedModellingDepth);
    joint_unwind(ctx->savedJointDepth);
    material_unwind(ctx->savedMaterialDepth);
    ctx->savedModellingDepth = ctx->savedJointDepth = ctx->savedMaterialDepth = -1;
  }
  if (ctx->result) {
    ZtClumpDestroy(ctx->result);
    ctx->result = nullptr;
  }
  ctx->lineNumber = -1;
  ctx->inModel = 0;
  ctx->inPrototype = 0;
  settings_restore(ctx->savedAtCreation);
  for (int32_t i = 0; i < kZtSavedSettingCount; ++i) ctx->savedAtModel[i] = 0;
  building_sync();
}

// Helpers.

ZtClump* zt_builder_open_clump() { return require_open_clump(); }

int32_t zt_builder_vertex_add(ZtClump* clump, float x, float y, float z) {
  if (!clump) return fail(ZT_ERR_NULL_ARGUMENT);
  ZtVector p = {x, y, z};
  ZtMatrixTransformPoint(&p, ZtModellingMatrix());
  int32_t n = zt_clump_vertex_add(clump, p.x, p.y, p.z);
  if (n) ZtClumpGetVertexPtr(clump, n)->deferred = 1;
  return n;
}

int32_t zt_builder_part_add(ZtClump* clump, int32_t withMaterial) {
  ZtParseContext* ctx = context();
  if (!ctx) return 0;
  if (!open_clump_of(ctx)) return fail(ZT_ERR_NO_CLUMP_OPEN);
  if (!clump) return fail(ZT_ERR_NULL_ARGUMENT);
  ZtCreationContext* cc = ctx->currentCreation;
  // Room first, so that a refusal leaves the clump as it was given.
  if (!parts_reserve(cc)) return 0;
  if (!ZtClumpTransform(clump, ZtModellingMatrix(), kZtCombinePreConcat)) return 0;
  if (withMaterial && !ZtClumpForAllClumpsPtr(clump, clump_take_material, ZtMaterialStackTop())) return 0;
  cc->parts[++cc->partsTop] = clump;
  return 1;
}

// Models and clumps.

int32_t ZtModelBegin() {
  ZtParseContext* ctx = context();
  if (!ctx) return 0;
  if (ctx->inModel || ctx->currentCreation) return fail(ZT_ERR_MODEL_OPEN);

  ctx->savedModellingDepth = ZtModellingStackDepth();
  ZtMatrix* m = ZtModellingStackPush();
  if (!m) {
    ctx->savedModellingDepth = -1;
    return 0;
  }
  zt_matrix_set_identity(m);

  ctx->savedJointDepth = zt_matrix_stack_depth(g_joint_stack);
  ZtMatrix* j = zt_matrix_stack_push(g_joint_stack);
  if (!j) {
    modelling_unwind(ctx->savedModellingDepth);
    ctx->savedModellingDepth = ctx->savedJointDepth = -1;
    return 0;
  }
  zt_matrix_set_identity(j);

  ctx->savedMaterialDepth = zt_material_stack_depth();
  ZtMaterial* material = ZtMaterialStackPush();
  if (!material) {
    modelling_unwind(ctx->savedModellingDepth);
    joint_unwind(ctx->savedJointDepth);
    ctx->savedModellingDepth = ctx->savedJointDepth = ctx->savedMaterialDepth = -1;
    return 0;
  }
  zt_material_reset(material);

  settings_read(ctx->savedAtModel);
  ctx->inModel = 1;
  prototypes_release(ctx);
  return 1;
}

int32_t ZtModelEnd() {
  ZtParseContext* ctx = context();
  if (!ctx) return 0;
  if (!ctx->inModel) return fail(ZT_ERR_NOTHING_TO_END);
  ctx->inModel = 0;
  if (ctx->currentCreation || ctx->inPrototype) {
    // With the in-model flag already cleared the reset releases the open
    // clumps and the prototypes but leaves the model's own stack levels.
    zt_parse_context_reset(ctx);
    return fail(ZT_ERR_STILL_OPEN);
  }
  modelling_unwind(ctx->savedModellingDepth);
  joint_unwind(ctx->savedJointDepth);
  material_unwind(ctx->savedMaterialDepth);
  ctx->savedModellingDepth = ctx->savedJointDepth = ctx->savedMaterialDepth = -1;
  settings_restore(ctx->savedAtModel);
  prototypes_release(ctx);
  return 1;
}

int32_t ZtClumpBegin() {
  ZtParseContext* ctx = context();
  if (!ctx) return 0;
  zt_globals->building = 1;
  bool fresh = !ctx->inModel && !ctx->currentCreation;

  ZtCreationContext* cc = creation_push(ctx);
  if (!cc) {
    building_sync();
    return 0;
  }

  cc->savedMaterialDepth = zt_material_stack_depth();
  ZtMaterial* material = ZtMaterialStackPush();
  if (!material) {
    cc->savedMaterialDepth = -1;
    creation_pop_release(ctx);
    building_sync();
    return 0;
  }
  if (fresh) zt_material_reset(material);

  cc->savedModellingDepth = ZtModellingStackDepth();
  if (!fresh) zt_matrix_copy(ZtModellingMatrix(), &cc->placement);
  ZtMatrix* m = ZtModellingStackPush();
  if (!m) {
    cc->savedModellingDepth = -1;
    creation_pop_release(ctx);
    building_sync();
    return 0;
  }
  zt_matrix_set_identity(m);

  cc->savedJointDepth = zt_matrix_stack_depth(g_joint_stack);
  if (!fresh) zt_matrix_copy(zt_matrix_stack_top(g_joint_stack), &cc->joint);
  ZtMatrix* j = zt_matrix_stack_push(g_joint_stack);
  if (!j) {
    cc->savedJointDepth = -1;
    creation_pop_release(ctx);
    building_sync();
    return 0;
  }
  zt_matrix_set_identity(j);

  ZtClump* clump = ZtClumpCreate(kOpenClumpVertexRoom, kOpenClumpPolygonRoom);
  if (!clump) {
    creation_pop_release(ctx);
    building_sync();
    return 0;
  }
  ++clump->orderDefer;
  cc->parts[0] = clump;
  cc->partsTop = 0;
  return 1;
}

ZtClump* ZtClumpEnd(ZtClump** out) {
  ZtParseContext* ctx = context();
  ZtClump* clump = ctx ? creation_merge(ctx) : nullptr;
  if (!clump) {
    if (out) *out = nullptr;
    if (ctx) building_sync();
    return nullptr;
  }
  // A script read from inside a script leaves its clump unfinished: it joins
  // the enclosing hierarchy and is finalised with it.
  if (zt_parse_context_count() > 2 || ctx->currentCreation) {
    if (out) *out = clump;
    return clump;
  }
  // The outermost clump: complete the per-vertex and per-polygon work the
  // building flag put off, then release the deferred polygon order.
  zt_globals->building = 0;
  bool ok = walk(clump, clump_finish) && walk(clump, clump_release_order);
  building_sync();
  if (!ok) {
    ZtClumpDestroy(clump);
    if (out) *out = nullptr;
    return nullptr;
  }
  if (out) *out = clump;
  return clump;
}

// Prototypes, instances and includes.

int32_t ZtProtoBegin(const char* name) {
  ZtParseContext* ctx = context();
  if (!ctx) return 0;
  if (!ctx->inModel) return fail(ZT_ERR_PROTOTYPE_OUTSIDE_MODEL);
  if (ctx->currentCreation) return fail(ZT_ERR_PROTOTYPE_IN_CLUMP);
  if (!name) return fail(ZT_ERR_NULL_ARGUMENT);
  if (!prototype_push(ctx, name)) return 0;
  // A failed begin leaves the node without a clump: instancing it later is
  // error 38.
  if (!ZtClumpBegin()) return 0;
  ctx->inPrototype = 1;
  return 1;
}

int32_t ZtProtoEnd() {
  ZtParseContext* ctx = context();
  if (!ctx) return 0;
  if (!ctx->inModel) return fail(ZT_ERR_PROTOTYPE_OUTSIDE_MODEL);
  if (!ctx->inPrototype || !ctx->prototypes || !ctx->currentCreation)
    return fail(ZT_ERR_NOTHING_TO_END);
  // The prototype's own clump is the outermost one open (no clump may be
  // open at its begin). Merging an inner clump here would make it both a
  // child of the prototype's clump and the prototype's clump: two owners.
  if (ctx->currentCreation != ctx->bottomCreation) return fail(ZT_ERR_STILL_OPEN);
  ctx->inPrototype = 0;
  ZtClump* clump = creation_merge(ctx);
  if (!clump) {
    prototype_pop_free(ctx);
    building_sync();
    return 0;
  }
  ctx->prototypes->clump = clump;
  building_sync();
  return 1;
}

int32_t ZtProtoInstance(const char* name) { return instance(name, 0); }

int32_t ZtProtoInstanceGeometry(const char* name) { return instance(name, 1); }

int32_t ZtBuildInclude(ZtClump* clump) { return include(clump, 0); }

int32_t ZtBuildIncludeGeometry(ZtClump* clump) { return include(clump, 1); }

// Vertices and polygons.

int32_t ZtBuildVertex(float x, float y, float z) {
  return ZtBuildVertexExt(x, y, z, nullptr, nullptr);
}

int32_t ZtBuildVertexExt(float x, float y, float z, const float* uv, const float* normal) {
  ZtClump* clump = require_open_clump();
  if (!clump) return 0;
  int32_t n = zt_builder_vertex_add(clump, x, y, z);
  if (!n) return 0;
  if (uv && !ZtClumpSetVertexUV(clump, n, uv[0], uv[1])) return 0;
  if (normal) {
    // The cofactor transform keeps the normal perpendicular to surfaces
    // under scaled axes; it answers null for a zero result, which the
    // setter then refuses with error 32.
    ZtVector given = {normal[0], normal[1], normal[2]};
    ZtVector carried = {0.0f, 0.0f, 0.0f};
    ZtMatrixTransformNormal(&carried, &given, ZtModellingMatrix());
    if (!ZtClumpSetVertexNormal(clump, n, &carried)) return 0;
  }
  ZtClumpGetVertexPtr(clump, n)->deferred = 1;
  return n;
}

int32_t ZtBuildTriangle(int32_t a, int32_t b, int32_t c) {
  const int32_t numbers[3] = {a, b, c};
  return polygon_add(3, numbers, false, 0);
}

int32_t ZtBuildTriangleExt(int32_t a, int32_t b, int32_t c, int32_t tag) {
  const int32_t numbers[3] = {a, b, c};
  return polygon_add(3, numbers, true, tag);
}

int32_t ZtBuildQuad(int32_t a, int32_t b, int32_t c, int32_t d) {
  const int32_t numbers[4] = {a, b, c, d};
  return polygon_add(4, numbers, false, 0);
}

int32_t ZtBuildQuadExt(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tag) {
  const int32_t numbers[4] = {a, b, c, d};
  return polygon_add(4, numbers, true, tag);
}

int32_t ZtBuildPolygon(int32_t n, const int32_t* numbers) {
  return polygon_add(n, numbers, false, 0);
}

int32_t ZtBuildPolygonExt(int32_t n, const int32_t* numbers, int32_t tag) {
  return polygon_add(n, numbers, true, tag);
}

// The modelling matrix.

int32_t ZtTransformBegin() { return ZtModellingStackPush() ? 1 : 0; }

int32_t ZtTransformEnd() {
  if (ZtModellingStackDepth() > modelling_floor(g_parse_top)) ZtModellingStackPop();
  return 1;
}

int32_t ZtBuildTranslate(float x, float y, float z) {
  return ZtMatrixTranslate(ZtModellingMatrix(), x, y, z, kZtCombinePreConcat) ? 1 : 0;
}

int32_t ZtBuildScale(float sx, float sy, float sz) {
  return ZtMatrixScale(ZtModellingMatrix(), sx, sy, sz, kZtCombinePreConcat) ? 1 : 0;
}

int32_t ZtBuildRotate(float x, float y, float z, float angle) {
  return rotate(ZtModellingMatrix(), x, y, z, angle);
}

int32_t ZtBuildIdentity() { return ZtMatrixSetIdentity(ZtModellingMatrix()) ? 1 : 0; }

int32_t ZtBuildTransform(const ZtMatrix* m) {
  if (!m) return fail(ZT_ERR_NULL_ARGUMENT);
  return ZtMatrixTransform(ZtModellingMatrix(), m, kZtCombineReplace) ? 1 : 0;
}

// The joint matrix.

int32_t ZtJointTransformBegin() {
  if (!g_joint_stack) return fail(ZT_ERR_NULL_ARGUMENT);
  return zt_matrix_stack_push(g_joint_stack) ? 1 : 0;
}

int32_t ZtJointTransformEnd() {
  if (!g_joint_stack) return fail(ZT_ERR_NULL_ARGUMENT);
  if (zt_matrix_stack_depth(g_joint_stack) > joint_floor(g_parse_top)) zt_matrix_stack_pop(g_joint_stack);
  return 1;
}

int32_t ZtBuildRotateJoint(float x, float y, float z, float angle) {
  if (!g_joint_stack) return fail(ZT_ERR_NULL_ARGUMENT);
  return rotate(zt_matrix_stack_top(g_joint_stack), x, y, z, angle);
}

int32_t ZtBuildIdentityJoint() {
  if (!g_joint_stack) return fail(ZT_ERR_NULL_ARGUMENT);
  return ZtMatrixSetIdentity(zt_matrix_stack_top(g_joint_stack)) ? 1 : 0;
}

int32_t ZtBuildTransformJoint(const ZtMatrix* m) {
  if (!g_joint_stack || !m) return fail(ZT_ERR_NULL_ARGUMENT);
  return ZtMatrixTransform(zt_matrix_stack_top(g_joint_stack), m, kZtCombineReplace) ? 1 : 0;
}

// Attributes of the open clump.

int32_t ZtBuildTag(int32_t tag) {
  ZtClump* clump = require_open_clump();
  return clump && ZtClumpSetTag(clump, tag) ? 1 : 0;
}

int32_t ZtBuildHints(int32_t bits) {
  ZtClump* clump = require_open_clump();
  return clump && ZtClumpSetHints(clump, bits) ? 1 : 0;
}

int32_t ZtBuildAddHints(int32_t bits) {
  ZtClump* clump = require_open_clump();
  return clump && ZtClumpAddHints(clump, bits) ? 1 : 0;
}

int32_t ZtBuildRemoveHints(int32_t bits) {
  ZtClump* clump = require_open_clump();
  return clump && ZtClumpRemoveHints(clump, bits) ? 1 : 0;
}

int32_t ZtBuildAxisAlignment(int32_t mode) {
  ZtClump* clump = require_open_clump();
  return clump && ZtClumpSetAxisAlignment(clump, mode) ? 1 : 0;
}

// The current material.

int32_t ZtMaterialBegin() { return ZtMaterialStackPush() ? 1 : 0; }

int32_t ZtMaterialEnd() {
  if (zt_material_stack_depth() > material_floor(g_parse_top)) return ZtMaterialStackPop() ? 1 : 0;
  return 1;
}

int32_t ZtBuildColor(float r, float g, float b) {
  return material_set([&](ZtMaterial* m) { return ZtMaterialSetColor(m, r, g, b); });
}

int32_t ZtBuildSurface(float ambient, float diffuse, float specular) {
  return material_set([&](ZtMaterial* m) {
    return ZtMaterialSetAmbient(m, ambient) && ZtMaterialSetDiffuse(m, diffuse) &&
           ZtMaterialSetSpecular(m, specular);
  });
}

int32_t ZtBuildAmbient(float ambient) {
  return material_set([&](ZtMaterial* m) { return ZtMaterialSetAmbient(m, ambient); });
}

int32_t ZtBuildDiffuse(float diffuse) {
  return material_set([&](ZtMaterial* m) { return ZtMaterialSetDiffuse(m, diffuse); });
}

int32_t ZtBuildSpecular(float specular) {
  return material_set([&](ZtMaterial* m) { return ZtMaterialSetSpecular(m, specular); });
}

int32_t ZtBuildOpacity(float opacity) {
  return material_set([&](ZtMaterial* m) { return ZtMaterialSetOpacity(m, opacity); });
}

int32_t ZtBuildGeometrySampling(int32_t sampling) {
  return material_set([&](ZtMaterial* m) { return ZtMaterialSetGeometrySampling(m, sampling); });
}

int32_t ZtBuildLightSampling(int32_t sampling) {
  return material_set([&](ZtMaterial* m) { return ZtMaterialSetLightSampling(m, sampling); });
}

int32_t ZtBuildTexture(const char* name) { return ZtBuildTextureExt(name, nullptr); }

int32_t ZtBuildTextureExt(const char* name, const char* mask) {
  ZtMaterial* m = private_material();
  if (!m) return 0;
  if (!name) return ZtMaterialSetTexture(m, nullptr) ? 1 : 0;
  ZtTexture* texture = ZtTextureFindOrLoad(name);
  if (!texture) return 0;
  if (!ZtMaterialSetTexture(m, texture)) return 0;
  if (!mask) return 1;
  // The mask is fitted to the device's texture size and must come out at
  // the device's depth; its dark pixels clear the texture's.
  ZtRaster* raster = zt_raster_read_plain(mask);
  if (!raster) return 0;
  ZtTexture* masked = ZtTextureApplyMask(texture, raster);
  ZtRasterDestroy(raster);
  return masked ? 1 : 0;
}

int32_t ZtBuildTextureModes(int32_t bits) {
  return material_set([&](ZtMaterial* m) -> ZtMaterial* {
    if (bits & ~static_cast<int32_t>(kZtTextureModesMask)) {
      ZtErrorSet(ZT_ERR_TEXTURE_MODES);
      return nullptr;
    }
    return ZtMaterialSetTextureModes(m, bits);
  });
}

int32_t ZtBuildAddTextureModes(int32_t bits) {
  return material_set([&](ZtMaterial* m) { return ZtMaterialAddTextureModes(m, bits); });
}

int32_t ZtBuildRemoveTextureModes(int32_t bits) {
  return material_set([&](ZtMaterial* m) { return ZtMaterialRemoveTextureModes(m, bits); });
}

int32_t ZtBuildMaterialModes(int32_t bits) {
  return material_set([&](ZtMaterial* m) -> ZtMaterial* {
    if (bits & ~static_cast<int32_t>(kZtMaterialModeDouble)) {
      ZtErrorSet(ZT_ERR_MATERIAL_MODES);
      return nullptr;
    }
    return ZtMaterialSetMaterialModes(m, bits);
  });
}

int32_t ZtBuildAddMaterialModes(int32_t bits) {
  return material_set([&](ZtMaterial* m) { return ZtMaterialAddMaterialModes(m, bits); });
}

int32_t ZtBuildRemoveMaterialModes(int32_t bits) {
  return material_set([&](ZtMaterial* m) { return ZtMaterialRemoveMaterialModes(m, bits); });
}
