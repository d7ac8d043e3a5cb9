// The model builder: clump hierarchies made procedurally.
//
// A caller opens a model, opens a clump, adds vertices and polygons under the
// current modelling matrix (top of the modelling stack) and the current
// material (top of the material stack), opens nested clumps for child parts,
// closes them, and receives one finished hierarchy from the outermost
// ZtClumpEnd. The builder keeps a joint matrix stack of its own; the top is
// the joint matrix of the next clump opened.
//
// All state lives in the parse contexts, a stack whose top (the current
// parse context) every call works on. The bottom one is made when the
// module opens and serves the application; the model script reader pushes
// one per script it reads.
//
// Calls returning int32_t answer 1 (or a vertex number) on success and 0 on
// failure with the error status set, unless an operation of another module
// already set it. A failed call leaves the stacks as they were.
#pragma once

#include <cstdint>

#include "zt/core/matrix.h"

struct ZtClump;
struct ZtMatrixStack;

// One open clump. parts[0] is the clump ZtClumpBegin made (the open clump):
// vertices, polygons, the tag, the hints and the axis alignment go to it.
// Further parts come from includes, instances and the mesh generators; at
// the clump end every part's geometry is merged into one clump in part order.
struct ZtCreationContext {
  ZtMatrix placement;           // modelling matrix relative to the parent
  ZtMatrix joint;               // joint matrix of the clump
  int32_t savedModellingDepth;  // stack depths before the begin pushed them; -1 none
  int32_t savedJointDepth;
  int32_t savedMaterialDepth;
  ZtClump** parts;              // heap array, owned with the clumps in it
  int32_t partsCapacity;        // 8 at first, grows by half
  int32_t partsTop;             // index of the last part; -1 when empty
  ZtCreationContext* below;     // the enclosing clump's context, or null
};

struct ZtPrototypeNode {
  char* name;             // own copy, compared exactly
  ZtClump* clump;         // null until ZtProtoEnd completes it
  ZtPrototypeNode* next;  // older prototypes
};

// The saved settings, each pair {at context creation, at model begin}; a 0
// means nothing is saved.
enum : int32_t {
  kZtSavedTrace = 0,
  kZtSavedDither = 1,
  kZtSavedGamma = 2,
  kZtSavedLoadMode = 3,
  kZtSavedPaletteOffset = 4,
  kZtSavedSettingCount = 5,
};

struct ZtParseContext {
  int32_t inModel;               // 0 or 1
  int32_t inPrototype;           // 0 or 1
  int32_t savedModellingDepth;   // depths when the model was opened; -1 none
  int32_t savedJointDepth;
  int32_t savedMaterialDepth;
  ZtPrototypeNode* prototypes;   // newest first
  ZtCreationContext* bottomCreation;   // outermost open clump, or null
  ZtCreationContext* currentCreation;  // innermost open clump, or null
  // The clump the script reader completed last at the outermost level; the
  // context owns it until the reader takes it.
  ZtClump* result;
  int32_t lineNumber;            // -1 at creation; the reader counts lines from 1
  int32_t savedAtCreation[kZtSavedSettingCount];
  int32_t savedAtModel[kZtSavedSettingCount];
  ZtParseContext* previous;      // the context below
  ZtParseContext* next;          // the context above; null for the top
};

// Module.
int32_t zt_builder_open();
int32_t zt_builder_close();
// Empties the parse-context stack, clears the building flag and pushes the
// bottom parse context.
int32_t zt_builder_reset();

// Parse contexts (for the model script reader).
ZtParseContext* zt_parse_context_top();
// A new context on top of the stack (error 3 and null when memory is short).
ZtParseContext* zt_parse_context_push();
// Resets and frees the top context; the one below becomes the top. An empty
// stack is error 34.
int32_t zt_parse_context_pop();
int32_t zt_parse_context_count();
// Releases the open clumps, the prototypes, the model's stack levels (while
// a model is open) and the result, and restores the settings saved when the
// context was made.
void zt_parse_context_reset(ZtParseContext* context);

// Helpers of the mesh generators and the script reader.
// The open clump of the current parse context; error 39 and null when none.
ZtClump* zt_builder_open_clump();
// Adds (x, y, z), carried through the current modelling matrix, to `clump`
// with the builder mark; the vertex number, or 0.
int32_t zt_builder_vertex_add(ZtClump* clump, float x, float y, float z);
// Takes `clump` (not a copy) as a part of the open clump, placed by the
// current modelling matrix; with `withMaterial` its polygons and all its
// descendants' take the current material. On failure the caller keeps the
// clump.
int32_t zt_builder_part_add(ZtClump* clump, int32_t withMaterial);
// The joint matrix stack (null while the module is closed).
ZtMatrixStack* zt_joint_stack();

// Models and clumps.
int32_t ZtModelBegin();
int32_t ZtModelEnd();
int32_t ZtClumpBegin();
// Closes the current clump. The outermost clump (of the application or of a
// top-level script) is finalised. The clump is returned and stored through
// `out` when given; null on failure.
ZtClump* ZtClumpEnd(ZtClump** out);

// Prototypes, instances and includes.
int32_t ZtProtoBegin(const char* name);
int32_t ZtProtoEnd();
int32_t ZtProtoInstance(const char* name);
int32_t ZtProtoInstanceGeometry(const char* name);
int32_t ZtBuildInclude(ZtClump* clump);
int32_t ZtBuildIncludeGeometry(ZtClump* clump);

// Vertices (numbered from 1 in the open clump) and polygons.
int32_t ZtBuildVertex(float x, float y, float z);
// uv: (u, v) or null; normal: three floats or null.
int32_t ZtBuildVertexExt(float x, float y, float z, const float* uv, const float* normal);
int32_t ZtBuildTriangle(int32_t a, int32_t b, int32_t c);
int32_t ZtBuildTriangleExt(int32_t a, int32_t b, int32_t c, int32_t tag);
int32_t ZtBuildQuad(int32_t a, int32_t b, int32_t c, int32_t d);
int32_t ZtBuildQuadExt(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tag);
int32_t ZtBuildPolygon(int32_t n, const int32_t* numbers);
int32_t ZtBuildPolygonExt(int32_t n, const int32_t* numbers, int32_t tag);

// The modelling matrix (every change pre-concatenates unless it replaces).
int32_t ZtTransformBegin();
int32_t ZtTransformEnd();
int32_t ZtBuildTranslate(float x, float y, float z);
int32_t ZtBuildScale(float sx, float sy, float sz);
int32_t ZtBuildRotate(float x, float y, float z, float angle);
int32_t ZtBuildIdentity();
int32_t ZtBuildTransform(const ZtMatrix* m);

// The joint matrix.
int32_t ZtJointTransformBegin();
int32_t ZtJointTransformEnd();
int32_t ZtBuildRotateJoint(float x, float y, float z, float angle);
int32_t ZtBuildIdentityJoint();
int32_t ZtBuildTransformJoint(const ZtMatrix* m);

// Attributes of the open clump.
int32_t ZtBuildTag(int32_t tag);
int32_t ZtBuildHints(int32_t bits);
int32_t ZtBuildAddHints(int32_t bits);
int32_t ZtBuildRemoveHints(int32_t bits);
int32_t ZtBuildAxisAlignment(int32_t mode);

// The current material. Every setter makes it private first, so polygons
// already made keep the values they were given.
int32_t ZtMaterialBegin();
int32_t ZtMaterialEnd();
int32_t ZtBuildColor(float r, float g, float b);
int32_t ZtBuildSurface(float ambient, float diffuse, float specular);
int32_t ZtBuildAmbient(float ambient);
int32_t ZtBuildDiffuse(float diffuse);
int32_t ZtBuildSpecular(float specular);
int32_t ZtBuildOpacity(float opacity);
int32_t ZtBuildGeometrySampling(int32_t sampling);
int32_t ZtBuildLightSampling(int32_t sampling);
int32_t ZtBuildTexture(const char* name);
int32_t ZtBuildTextureExt(const char* name, const char* mask);
int32_t ZtBuildTextureModes(int32_t bits);
int32_t ZtBuildAddTextureModes(int32_t bits);
int32_t ZtBuildRemoveTextureModes(int32_t bits);
int32_t ZtBuildMaterialModes(int32_t bits);
int32_t ZtBuildAddMaterialModes(int32_t bits);
int32_t ZtBuildRemoveMaterialModes(int32_t bits);
