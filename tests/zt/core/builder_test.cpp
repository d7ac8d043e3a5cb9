// The model builder: stack hygiene of models and clumps, every error code
// of its table, the placement of nested clumps, vertices, polygons,
// materials, transforms, prototypes and includes, the parse-context stack,
// and the finalisation of a built hierarchy.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/mesh.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/texture.h"
#include "zt/core/vector.h"
#include "zt/core/vertex.h"

namespace {

// Reads the raw code before ZtErrorGetAndClear wipes it, and reports it when that call says an
// error was pending, otherwise 0. Each call consumes the error, so a second call right after the
// first gives 0 and the next step starts from a clear state.
int32_t take_error() {
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

// Levels of the three stacks taken together, so that one comparison shows a push or pop missing on
// any of them.
struct Depths {
  int32_t modelling;
  int32_t joint;
  int32_t material;
  bool operator==(const Depths& o) const {
    return modelling == o.modelling && joint == o.joint && material == o.material;
  }
};

Depths depths() {
  return {ZtModellingStackDepth(), zt_matrix_stack_depth(zt_joint_stack()), zt_material_stack_depth()};
}

// Lets googletest print the depths in a failed comparison, in the order modelling, joint,
// material.
std::ostream& operator<<(std::ostream& os, const Depths& d) {
  return os << "{" << d.modelling << ", " << d.joint << ", " << d.material << "}";
}

// The vector starts as NaN so that a lookup that writes nothing cannot pass: a NaN component fails
// every EXPECT_NEAR. Vertex numbers start at 1.
ZtVector vertex_of(ZtClump* clump, int32_t n) {
  ZtVector v = {NAN, NAN, NAN};
  ZtClumpGetVertex(clump, n, &v);
  return v;
}

// The tolerance is absolute and applies to each component. Checks on stored normals pass a wider
// 2e-3.
void expect_vector(const ZtVector& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

// Two parallel lists: numbers[i] holds the vertex numbers of polygons[i].
struct PolygonList {
  std::vector<std::vector<int32_t>> numbers;
  std::vector<ZtPolygon*> polygons;
};

// Callback for ZtClumpForAllPolygonsPtr; data is the PolygonList being filled. The buffer has room
// for the largest polygon, and just the n numbers reported are copied out of it.
ZtPolygon* collect_polygon(ZtPolygon* polygon, void* data) {
  auto* list = static_cast<PolygonList*>(data);
  int32_t numbers[kZtPolygonMaxVertices];
  int32_t n = ZtPolygonGetVertexIndices(polygon, numbers);
  list->numbers.emplace_back(numbers, numbers + n);
  list->polygons.push_back(polygon);
  return polygon;
}

// Lists the polygons in the order the clump visits them, which the tests expect to be the order
// they were built in. The pointers still belong to the clump, so use the list before destroying
// it.
PolygonList polygons_of(ZtClump* clump) {
  PolygonList list;
  ZtClumpForAllPolygonsPtr(clump, collect_polygon, &list);
  return list;
}

// Follows the sibling chain from the first child. A clump without children gives an empty list,
// and the order is that of the chain, which the include test relies on.
std::vector<ZtClump*> children_of(ZtClump* clump) {
  std::vector<ZtClump*> out;
  for (ZtClump* c = ZtClumpGetFirstChild(clump); c; c = ZtClumpGetNextSibling(c)) out.push_back(c);
  return out;
}

// A unit triangle in the open clump, at z = 0.
void triangle_here() {
  // The triangle uses the numbers returned here, not 1, 2, 3, so the helper also works in a clump
  // that already has vertices.
  int32_t a = ZtBuildVertex(0.0f, 0.0f, 0.0f);
  int32_t b = ZtBuildVertex(1.0f, 0.0f, 0.0f);
  int32_t c = ZtBuildVertex(0.0f, 1.0f, 0.0f);
  // A failing ASSERT leaves this helper but not the test that called it.
  ASSERT_EQ(ZtBuildTriangle(a, b, c), 1);
}

// A finished clump of one triangle, made outside the builder's models.
ZtClump* small_model(int32_t tag) {
  // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(ZtClumpBegin(), 1);
  ZtBuildTag(tag);
  triangle_here();
  // With no out pointer the clump comes back through the return value alone; the caller has to
  // destroy it.
  return ZtClumpEnd(nullptr);
}

// Shared fixture that holds every test to the same bargain: whatever it pushes, opens or raises
// must be gone at the end. A test that deliberately leaves levels behind has to pop them itself
// before it returns.
class Builder : public ZtTest {
 protected:
  void SetUp() override {
    ZtTest::SetUp();
    // Taken after the base set-up, so the baseline includes whatever that set-up left on the
    // stacks.
    start_ = depths();
  }
  // Checks for leaks: the three depths are back at the baseline, no build is in progress, and
  // exactly one parse context remains. A test that pops the bottom context must therefore push one
  // again.
  void TearDown() override {
    EXPECT_EQ(depths(), start_);
    EXPECT_EQ(zt_globals->building, 0);
    EXPECT_EQ(zt_parse_context_count(), 1);
    // Popped stack levels keep their matrices and materials for reuse.
    zt_matrix_stack_trim(zt_modelling_stack());
    zt_matrix_stack_trim(zt_joint_stack());
    zt_material_stack_trim();
    ZtTest::TearDown();
  }
  Depths start_{};
};

using BuilderModel = Builder;
using BuilderErrors = Builder;
using BuilderClumps = Builder;
using BuilderGeometry = Builder;
using BuilderMaterials = Builder;
using BuilderPrototypes = Builder;
using BuilderContexts = Builder;
using BuilderFinish = Builder;

TEST_F(BuilderModel, EmptyModelLeavesEveryStackDepthAsItWas) {
  // From the bottom, and from raised depths.
  for (int32_t raise = 0; raise < 3; ++raise) {
    // Each round adds one level to all three stacks. With raise 2 the model must sit at baseline +
    // 3 and its end must come back to baseline + 2, not to the baseline.
    for (int32_t i = 0; i < raise; ++i) {
      ZtModellingStackPush();
      ZtJointTransformBegin();
      ZtMaterialBegin();
    }
    Depths before = depths();
    EXPECT_EQ(ZtModelBegin(), 1);
    EXPECT_EQ(depths(), (Depths{before.modelling + 1, before.joint + 1, before.material + 1}));
    EXPECT_EQ(ZtModelEnd(), 1);
    EXPECT_EQ(depths(), before) << "raised by " << raise;
    for (int32_t i = 0; i < raise; ++i) {
      ZtModellingStackPop();
      ZtJointTransformEnd();
      ZtMaterialEnd();
    }
  }
}

TEST_F(BuilderModel, ModelStartsFromIdentityMatricesAndDefaultMaterial) {
  // These calls change the caller's own levels, not pushed ones, so that anything leaking into the
  // model would show as a non-identity matrix or a non-zero ambient.
  ZtBuildTranslate(5.0f, 0.0f, 0.0f);
  ZtBuildColor(1.0f, 0.0f, 0.0f);
  ZtBuildAmbient(0.75f);
  ASSERT_EQ(ZtModelBegin(), 1);
  EXPECT_EQ(ZtMatrixIsIdentity(ZtModellingMatrix()), 1);
  EXPECT_EQ(ZtMatrixIsIdentity(zt_matrix_stack_top(zt_joint_stack())), 1);
  EXPECT_EQ(ZtMaterialGetAmbient(ZtMaterialStackTop()), 0.0f);
  ZtColor colour;
  ZtMaterialGetColor(ZtMaterialStackTop(), &colour);
  EXPECT_EQ(colour.red, 0.0f);
  EXPECT_EQ(ZtModelEnd(), 1);
  // The caller's settings are back.
  EXPECT_EQ(ZtMaterialGetAmbient(ZtMaterialStackTop()), 0.75f);
  EXPECT_EQ(ZtModellingMatrix()->pos[0], 5.0f);
  // Nothing was pushed for the settings above, so they are undone by resetting the level in place.
  // The depth check in TearDown would not notice a translation left behind.
  ZtBuildIdentity();
  zt_material_reset(ZtMaterialStackTop());
}

TEST_F(BuilderModel, ModelEndRestoresTheTraceAndTextureSettings) {
  int32_t trace = zt_setting_trace_get();
  int32_t dither = ZtTextureGetDither();
  ASSERT_EQ(ZtModelBegin(), 1);
  zt_setting_trace_set(kZtOn);
  // Picks a value that differs from the current one, 1 if it is 2 and otherwise 2, so that the
  // comparison after the model's end proves a restore.
  ZtTextureSetDither(dither == 2 ? 1 : 2);
  EXPECT_EQ(ZtModelEnd(), 1);
  EXPECT_EQ(zt_setting_trace_get(), trace);
  EXPECT_EQ(ZtTextureGetDither(), dither);
}

// A failed model end drops everything that was open but keeps the one level per stack that the
// model pushed, so the caller is left to pop these.
TEST_F(BuilderModel, ModelEndWithAClumpOpenFailsAndKeepsTheModelLevels) {
  ASSERT_EQ(ZtModelBegin(), 1);
  ASSERT_EQ(ZtProtoBegin("kept"), 1);
  // One level per stack above the baseline: the model's own. The prototype's clump must not add to
  // this once the end has failed.
  Depths inModel = {start_.modelling + 1, start_.joint + 1, start_.material + 1};
  EXPECT_EQ(ZtModelEnd(), 0);
  EXPECT_EQ(take_error(), ZT_ERR_STILL_OPEN);
  // Idle again: no clump, no prototypes, no model; the levels the model
  // pushed stay.
  ZtParseContext* ctx = zt_parse_context_top();
  EXPECT_EQ(ctx->currentCreation, nullptr);
  EXPECT_EQ(ctx->prototypes, nullptr);
  EXPECT_EQ(ctx->inModel, 0);
  EXPECT_EQ(depths(), inModel);
  EXPECT_EQ(zt_globals->building, 0);
  // The first failure already closed the model, so a second end finds nothing and reports a
  // different code.
  EXPECT_EQ(ZtModelEnd(), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NOTHING_TO_END);
  // Pops by hand the three levels that the failed end left, or the depth check in TearDown would
  // fail.
  ZtModellingStackPop();
  ZtJointTransformEnd();
  ZtMaterialEnd();
}

// Table-driven: each case runs setup, which must succeed, then one call that must return 0 with
// the given code, and then a clean-up back to the baseline so that the cases do not affect each
// other.
TEST_F(BuilderErrors, EveryCodeOfTheTable) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::function<int32_t()> call;  // returns 1 on success
    int32_t code;
  };
  // Common starting states: a model alone, a clump inside a model, and nothing open.
  auto model = [] { ZtModelBegin(); };
  auto clump = [] {
    ZtModelBegin();
    ZtClumpBegin();
  };
  auto nothing = [] {};
  const float zeroNormal[3] = {0.0f, 0.0f, 0.0f};
  // Some rows also fix which check comes first. ZtBuildInclude(nullptr) reports the null argument
  // with a clump open, but the missing clump when there is none; ZtProtoEnd reports a missing
  // prototype inside a model, but the missing model outside one.
  const Case cases[] = {
      {"null prototype name", model, [] { return ZtProtoBegin(nullptr); }, ZT_ERR_NULL_ARGUMENT},
      {"null include", clump, [] { return ZtBuildInclude(nullptr); }, ZT_ERR_NULL_ARGUMENT},
      {"null include geometry", clump, [] { return ZtBuildIncludeGeometry(nullptr); }, ZT_ERR_NULL_ARGUMENT},
      {"unknown prototype", clump, [] { return ZtProtoInstance("none"); }, ZT_ERR_NO_PROTOTYPE},
      {"unknown prototype geometry", clump, [] { return ZtProtoInstanceGeometry("none"); }, ZT_ERR_NO_PROTOTYPE},
      {"zero rotation axis", nothing, [] { return ZtBuildRotate(0, 0, 0, 90); }, ZT_ERR_ZERO_VECTOR},
      {"zero joint axis", nothing, [] { return ZtBuildRotateJoint(0, 0, 0, 90); }, ZT_ERR_ZERO_VECTOR},
      {"zero normal", clump, [&] { return ZtBuildVertexExt(1, 2, 3, nullptr, zeroNormal); }, ZT_ERR_ZERO_VECTOR},
      {"second model", model, [] { return ZtModelBegin(); }, ZT_ERR_MODEL_OPEN},
      {"model inside a clump", [] { ZtClumpBegin(); }, [] { return ZtModelBegin(); }, ZT_ERR_MODEL_OPEN},
      {"model end without model", nothing, [] { return ZtModelEnd(); }, ZT_ERR_NOTHING_TO_END},
      {"clump end without clump", model, [] { return ZtClumpEnd(nullptr) ? 1 : 0; }, ZT_ERR_NOTHING_TO_END},
      {"proto end without prototype", model, [] { return ZtProtoEnd(); }, ZT_ERR_NOTHING_TO_END},
      {"model end with a clump open", clump, [] { return ZtModelEnd(); }, ZT_ERR_STILL_OPEN},
      {"clump end of a prototype", [] { ZtModelBegin(); ZtProtoBegin("p"); },
       [] { return ZtClumpEnd(nullptr) ? 1 : 0; }, ZT_ERR_STILL_OPEN},
      {"prototype end with an inner clump open", [] { ZtModelBegin(); ZtProtoBegin("p"); ZtClumpBegin(); },
       [] { return ZtProtoEnd(); }, ZT_ERR_STILL_OPEN},
      {"prototype inside a clump", clump, [] { return ZtProtoBegin("p"); }, ZT_ERR_PROTOTYPE_IN_CLUMP},
      {"prototype outside a model", nothing, [] { return ZtProtoBegin("p"); }, ZT_ERR_PROTOTYPE_OUTSIDE_MODEL},
      {"proto end outside a model", nothing, [] { return ZtProtoEnd(); }, ZT_ERR_PROTOTYPE_OUTSIDE_MODEL},
      {"instance of an unfinished prototype", [] { ZtModelBegin(); ZtProtoBegin("p"); },
       [] { return ZtProtoInstance("p"); }, ZT_ERR_PROTOTYPE_EMPTY},
      {"vertex without clump", model, [] { return ZtBuildVertex(1, 2, 3); }, ZT_ERR_NO_CLUMP_OPEN},
      {"triangle without clump", nothing, [] { return ZtBuildTriangle(1, 2, 3); }, ZT_ERR_NO_CLUMP_OPEN},
      {"quad without clump", nothing, [] { return ZtBuildQuadExt(1, 2, 3, 4, 9); }, ZT_ERR_NO_CLUMP_OPEN},
      {"tag without clump", model, [] { return ZtBuildTag(3); }, ZT_ERR_NO_CLUMP_OPEN},
      {"hints without clump", nothing, [] { return ZtBuildHints(0); }, ZT_ERR_NO_CLUMP_OPEN},
      {"add hints without clump", nothing, [] { return ZtBuildAddHints(1); }, ZT_ERR_NO_CLUMP_OPEN},
      {"remove hints without clump", nothing, [] { return ZtBuildRemoveHints(1); }, ZT_ERR_NO_CLUMP_OPEN},
      {"alignment without clump", nothing, [] { return ZtBuildAxisAlignment(2); }, ZT_ERR_NO_CLUMP_OPEN},
      {"include without clump", nothing, [] { return ZtBuildInclude(nullptr); }, ZT_ERR_NO_CLUMP_OPEN},
      {"generator without clump", model, [] { return ZtBuildBlock(1, 1, 1); }, ZT_ERR_NO_CLUMP_OPEN},
      {"texture modes outside 7", nothing, [] { return ZtBuildTextureModes(8); }, ZT_ERR_TEXTURE_MODES},
      {"material modes other than 8", nothing, [] { return ZtBuildMaterialModes(9); }, ZT_ERR_MATERIAL_MODES},
      {"hints outside 0..7", clump, [] { return ZtBuildHints(8); }, ZT_ERR_CLUMP_SETTING},
      {"alignment outside 1..4", clump, [] { return ZtBuildAxisAlignment(5); }, ZT_ERR_AXIS_ALIGNMENT},
      {"corner vertex number", clump, [] { return ZtBuildTriangle(0, 1, 2); }, ZT_ERR_VERTEX_RANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    // An error raised by the setup would otherwise be mistaken for the result of the call under
    // test.
    ASSERT_EQ(take_error(), 0);
    // Measured after the setup, so a refused call that pushes a level before failing is caught.
    Depths before = depths();
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(take_error(), c.code);
    // The still-open failures are left out because they release the open clumps and their levels,
    // so the depth may drop; the other refusals must leave the stacks untouched.
    if (c.code != ZT_ERR_STILL_OPEN) {
      EXPECT_EQ(depths(), before);
    }
    // Back to idle: the reset releases the model's levels while it is open.
    ZtParseContext* ctx = zt_parse_context_top();
    // Has to be worked out before the reset, while the context still shows how the call left it.
    // After "model end with a clump open" inModel is 0 but the modelling stack is one above the
    // baseline, so the levels need popping by hand.
    bool modelLevelsLeft = !ctx->inModel && depths().modelling > start_.modelling;
    zt_parse_context_reset(ctx);
    // The loops stop at the baseline, so they do nothing for a stack that the reset has already
    // brought back, as can happen with a clump opened outside a model.
    if (modelLevelsLeft) {
      while (ZtModellingStackDepth() > start_.modelling) ZtModellingStackPop();
      while (zt_matrix_stack_depth(zt_joint_stack()) > start_.joint) ZtJointTransformEnd();
      while (zt_material_stack_depth() > start_.material) ZtMaterialEnd();
    }
    EXPECT_EQ(take_error(), 0);
    EXPECT_EQ(depths(), start_);
    EXPECT_EQ(zt_globals->building, 0);
  }
}

// An outermost clump needs no model, and starts from identity and the default material whatever
// the caller has set.
TEST_F(BuilderClumps, FreshClumpIgnoresTheCallersMatrixAndMaterial) {
  ZtBuildTranslate(3.0f, 0.0f, 0.0f);
  ZtBuildColor(0.0f, 1.0f, 0.0f);
  ZtBuildAmbient(0.5f);
  ASSERT_EQ(ZtClumpBegin(), 1);
  EXPECT_EQ(ZtMaterialGetAmbient(ZtMaterialStackTop()), 0.0f);
  triangle_here();
  ZtClump* clump = ZtClumpEnd(nullptr);
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(ZtMatrixIsIdentity(&clump->modellingMatrix), 1);
  // The second corner stays at (1, 0, 0); with the caller's translation it would be at (4, 0, 0).
  expect_vector(vertex_of(clump, 2), 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(ZtPolygonGetAmbient(polygons_of(clump).polygons[0]), 0.0f);
  ZtClumpDestroy(clump);
  EXPECT_EQ(ZtMaterialGetAmbient(ZtMaterialStackTop()), 0.5f);
  ZtBuildIdentity();
  zt_material_reset(ZtMaterialStackTop());
}

// Inside an open clump the transforms do not move that clump: they place the vertices and children
// that follow. A nested begin records the current matrices as the child's placement and joint,
// then starts again from identity.
TEST_F(BuilderClumps, NestedClumpTakesTheMatricesInForceAtItsBegin) {
  ZtClump* root = nullptr;
  ASSERT_EQ(ZtModelBegin(), 1);
  ASSERT_EQ(ZtClumpBegin(), 1);
  ZtBuildAmbient(0.25f);
  triangle_here();
  // Set after the root's triangle, so these two apply to the child alone.
  ZtBuildTranslate(1.0f, 0.0f, 0.0f);
  ZtBuildRotateJoint(0.0f, 0.0f, 1.0f, 90.0f);
  ASSERT_EQ(ZtClumpBegin(), 1);
  // Inside: identity again, and the material is inherited.
  EXPECT_EQ(ZtMatrixIsIdentity(ZtModellingMatrix()), 1);
  EXPECT_EQ(ZtMaterialGetAmbient(ZtMaterialStackTop()), 0.25f);
  ZtBuildTag(7);
  // Numbering restarts at 1 in the nested clump, although the root already has three vertices.
  EXPECT_EQ(ZtBuildVertex(0.0f, 2.0f, 0.0f), 1);
  EXPECT_EQ(ZtBuildVertex(0.0f, 3.0f, 0.0f), 2);
  EXPECT_EQ(ZtBuildVertex(1.0f, 3.0f, 0.0f), 3);
  ZtBuildTriangle(1, 2, 3);
  // A non-null junk value, never dereferenced, so that the check below proves the call wrote to
  // it.
  ZtClump* out = reinterpret_cast<ZtClump*>(1);
  ZtClump* child = ZtClumpEnd(&out);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(out, child);
  // Closing the inner clump does not finish the build; the root is still open.
  EXPECT_EQ(zt_globals->building, 1);
  ZtClump* returned = ZtClumpEnd(&root);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(returned, root);
  EXPECT_EQ(ZtModelEnd(), 1);

  ASSERT_EQ(children_of(root), std::vector<ZtClump*>{child});
  EXPECT_EQ(ZtClumpGetTag(child), 7);
  // The child's placement is the translation, its joint the rotation, its
  // vertices in its own frame.
  EXPECT_FLOAT_EQ(child->modellingMatrix.pos[0], 1.0f);
  // A quarter turn about z takes the x axis to the y axis, so the y component of right is sin 90 =
  // 1.
  EXPECT_NEAR(child->jointMatrix.right[1], 1.0f, 1e-5f);
  expect_vector(vertex_of(child, 1), 0.0f, 2.0f, 0.0f);
  EXPECT_EQ(ZtClumpGetVertexCount(root), 3);
  EXPECT_EQ(ZtMatrixIsIdentity(&root->modellingMatrix), 1);
  ZtClumpDestroy(root);
}

TEST_F(BuilderClumps, ClumpEndWithoutAnOutPointerReturnsTheClump) {
  ZtClump* clump = small_model(3);
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(ZtClumpGetTag(clump), 3);
  ZtClumpDestroy(clump);
  // Starts as junk again: a failed end must overwrite the out pointer with null, not leave it
  // alone.
  ZtClump* out = reinterpret_cast<ZtClump*>(1);
  EXPECT_EQ(ZtClumpEnd(&out), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NOTHING_TO_END);
}

// Settings made while the clump is open have to survive into the clump that the end returns.
TEST_F(BuilderClumps, AttributesGoToTheMergedClump) {
  ASSERT_EQ(ZtClumpBegin(), 1);
  // Editable is set, container is added and editable is removed, so container alone is left for
  // the check at the end.
  EXPECT_EQ(ZtBuildHints(kZtHintEditable), 1);
  EXPECT_EQ(ZtBuildAddHints(kZtHintContainer), 1);
  EXPECT_EQ(ZtBuildRemoveHints(kZtHintEditable), 1);
  EXPECT_EQ(ZtBuildAxisAlignment(kZtAlignXYZ), 1);
  EXPECT_EQ(ZtBuildTag(0x12345), 1);
  triangle_here();
  ZtClump* clump = ZtClumpEnd(nullptr);
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(ZtClumpGetHints(clump), kZtHintContainer);
  EXPECT_EQ(ZtClumpGetAxisAlignment(clump), kZtAlignXYZ);
  EXPECT_EQ(ZtClumpGetTag(clump), 0x12345);
  ZtClumpDestroy(clump);
}

TEST_F(BuilderGeometry, VerticesFollowTheModellingMatrixAndNormalsStayUnit) {
  ASSERT_EQ(ZtClumpBegin(), 1);
  // The block confines the scale to the first vertex: (1, -2, 3) doubles to (2, -4, 6), while
  // vertex 2, built after the block's end, keeps its coordinates.
  ASSERT_EQ(ZtTransformBegin(), 1);
  ZtBuildScale(2.0f, 2.0f, 2.0f);
  const float uv[2] = {0.5f, 0.25f};
  // Length 5, so the stored unit normal is (0, 0.6, 0.8). The uniform scale must not lengthen it.
  const float normal[3] = {0.0f, 3.0f, 4.0f};
  EXPECT_EQ(ZtBuildVertexExt(1.0f, -2.0f, 3.0f, uv, normal), 1);
  EXPECT_EQ(ZtTransformEnd(), 1);
  EXPECT_EQ(ZtBuildVertex(1.0f, 0.0f, 0.0f), 2);
  // Under a non-uniform scale the normal stays perpendicular to the
  // surface it belongs to: (0, 1, 1) on the plane y = -z scaled by (1, 1, 2)
  // becomes (0, 2, 1) / |.|.
  ZtBuildScale(1.0f, 1.0f, 2.0f);
  const float diagonal[3] = {0.0f, 1.0f, 1.0f};
  EXPECT_EQ(ZtBuildVertexExt(0.0f, 1.0f, -1.0f, nullptr, diagonal), 3);
  // Vertices are placed when they are built, so going back to identity here does not move vertex
  // 3, which stays at (0, 1, -2).
  ZtBuildIdentity();
  ZtClump* clump = ZtClumpEnd(nullptr);
  ASSERT_NE(clump, nullptr);
  expect_vector(vertex_of(clump, 1), 2.0f, -4.0f, 6.0f);
  expect_vector(vertex_of(clump, 2), 1.0f, 0.0f, 0.0f);
  expect_vector(vertex_of(clump, 3), 0.0f, 1.0f, -2.0f);
  ZtVector n;
  ZtClumpGetVertexNormal(clump, 1, &n);
  expect_vector(n, 0.0f, 0.6f, 0.8f, 2e-3f);
  ZtClumpGetVertexNormal(clump, 3, &n);
  expect_vector(n, 0.0f, 2.0f / std::sqrt(5.0f), 1.0f / std::sqrt(5.0f), 2e-3f);
  float got[2];
  ZtClumpGetVertexUV(clump, 1, got);
  EXPECT_NEAR(got[0], 0.5f, 1e-3f);
  EXPECT_NEAR(got[1], 0.25f, 1e-3f);
  ZtClumpDestroy(clump);
}

TEST_F(BuilderGeometry, TransformReplacesAndTransformEndStaysAtTheClumpsLevel) {
  ASSERT_EQ(ZtClumpBegin(), 1);
  Depths inside = depths();
  // The replacement below must discard this translation: vertex 1 ends at (0, 1, 0), not (5, 1,
  // 0).
  ZtBuildTranslate(5.0f, 0.0f, 0.0f);
  ZtMatrix m;
  zt_matrix_set_identity(&m);
  ZtMatrixTranslate(&m, 0.0f, 1.0f, 0.0f, kZtCombineReplace);
  EXPECT_EQ(ZtBuildTransform(&m), 1);
  ZtBuildVertex(0.0f, 0.0f, 0.0f);
  // An unbalanced end inside the clump does not pop the clump's own level.
  EXPECT_EQ(ZtTransformEnd(), 1);
  EXPECT_EQ(ZtJointTransformEnd(), 1);
  EXPECT_EQ(ZtMaterialEnd(), 1);
  EXPECT_EQ(depths(), inside);
  // Combines with the matrix in force and acts on the vertex first: (1, 0, 0) turns to (0, 1, 0)
  // and is then lifted by 1 to (0, 2, 0). It also shows that the unmatched end kept the matrix.
  ZtBuildRotate(0.0f, 0.0f, 1.0f, 90.0f);
  ZtBuildVertex(1.0f, 0.0f, 0.0f);
  ZtBuildIdentity();
  ZtBuildVertex(0.0f, 0.0f, 1.0f);
  ZtClump* clump = ZtClumpEnd(nullptr);
  ASSERT_NE(clump, nullptr);
  expect_vector(vertex_of(clump, 1), 0.0f, 1.0f, 0.0f);
  expect_vector(vertex_of(clump, 2), 0.0f, 2.0f, 0.0f);
  expect_vector(vertex_of(clump, 3), 0.0f, 0.0f, 1.0f);
  ZtClumpDestroy(clump);
}

TEST_F(BuilderGeometry, PolygonsRefuseUnknownVerticesAndKeepTheirTags) {
  ASSERT_EQ(ZtClumpBegin(), 1);
  // A regular pentagon on the unit circle, in steps of 2 pi / 5, which makes every polygon below
  // flat and convex.
  for (int32_t i = 0; i < 5; ++i)
    ZtBuildVertex(std::cos(i * 1.2566371f), std::sin(i * 1.2566371f), 0.0f);
  EXPECT_EQ(ZtBuildTriangle(1, 2, 6), 0);
  EXPECT_EQ(take_error(), ZT_ERR_VERTEX_RANGE);
  // A repeated corner is refused quietly: the result is 0 but no error is set, unlike an unknown
  // vertex number.
  EXPECT_EQ(ZtBuildTriangle(1, 1, 2), 0);  // fewer than three distinct
  EXPECT_EQ(take_error(), 0);
  // The tag reads back as 5: 0x10005 is 65541, and 65541 - 65536 = 5, so the bits above the low 16
  // are lost. The -2 on the next polygon comes back with its sign.
  EXPECT_EQ(ZtBuildTriangleExt(1, 2, 3, 0x10005), 1);
  EXPECT_EQ(ZtBuildQuadExt(1, 2, 3, 4, -2), 1);
  const int32_t five[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(ZtBuildPolygonExt(5, five, 9), 1);
  EXPECT_EQ(ZtBuildPolygon(5, five), 1);
  EXPECT_EQ(ZtBuildQuad(1, 2, 3, 4), 1);
  ZtClump* clump = ZtClumpEnd(nullptr);
  ASSERT_NE(clump, nullptr);
  PolygonList list = polygons_of(clump);
  // Five, because the two refused triangles added nothing. The calls without a tag argument give
  // tag 0.
  ASSERT_EQ(list.polygons.size(), 5u);
  const int32_t tags[5] = {5, -2, 9, 0, 0};
  const size_t sizes[5] = {3, 4, 5, 5, 4};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(ZtPolygonGetTag(list.polygons[i]), tags[i]) << i;
    EXPECT_EQ(list.numbers[i].size(), sizes[i]) << i;
  }
  ZtClumpDestroy(clump);
}

// A polygon takes the material as it stands when it is built, so later changes must go to a
// separate material and not edit the one already in use.
TEST_F(BuilderMaterials, ChangesAfterAPolygonLeaveItAsItWas) {
  ASSERT_EQ(ZtClumpBegin(), 1);
  ZtBuildSurface(0.1f, 0.2f, 0.3f);
  ZtBuildOpacity(0.5f);
  // The comparisons give 0 or 1, so the vertices are (0, 0, 0), (1, 0, 0) and (0, 1, 0).
  for (int32_t i = 0; i < 3; ++i) ZtBuildVertex(static_cast<float>(i == 1), static_cast<float>(i == 2), 0.0f);
  ZtBuildTriangle(1, 2, 3);
  ZtBuildSurface(0.7f, 0.8f, 0.9f);
  ZtBuildMaterialModes(kZtMaterialModeDouble);
  ZtBuildTextureModes(kZtTextureModeFilter);
  ZtBuildTriangle(1, 3, 2);
  ZtClump* clump = ZtClumpEnd(nullptr);
  ASSERT_NE(clump, nullptr);
  PolygonList list = polygons_of(clump);
  ASSERT_EQ(list.polygons.size(), 2u);
  EXPECT_FLOAT_EQ(ZtPolygonGetAmbient(list.polygons[0]), 0.1f);
  EXPECT_FLOAT_EQ(ZtPolygonGetDiffuse(list.polygons[0]), 0.2f);
  EXPECT_FLOAT_EQ(ZtPolygonGetSpecular(list.polygons[0]), 0.3f);
  EXPECT_EQ(ZtPolygonGetMaterialModes(list.polygons[0]), 0);
  EXPECT_FLOAT_EQ(ZtPolygonGetAmbient(list.polygons[1]), 0.7f);
  EXPECT_FLOAT_EQ(ZtPolygonGetSpecular(list.polygons[1]), 0.9f);
  EXPECT_EQ(ZtPolygonGetMaterialModes(list.polygons[1]), kZtMaterialModeDouble);
  EXPECT_EQ(ZtPolygonGetTextureModes(list.polygons[1]), kZtTextureModeFilter);
  EXPECT_NE(ZtPolygonGetMaterial(list.polygons[0]), ZtPolygonGetMaterial(list.polygons[1]));
  ZtClumpDestroy(clump);
}

// No clump is open here: the material calls act on the top of the material stack and do not need
// one.
TEST_F(BuilderMaterials, MaterialBlocksNestAndTextureCallsPassFailuresOn) {
  ASSERT_EQ(ZtMaterialBegin(), 1);
  ZtBuildAmbient(0.6f);
  ASSERT_EQ(ZtMaterialBegin(), 1);
  ZtBuildAmbient(0.2f);
  EXPECT_EQ(ZtMaterialEnd(), 1);
  EXPECT_FLOAT_EQ(ZtMaterialGetAmbient(ZtMaterialStackTop()), 0.6f);
  // A null name is a valid request that leaves the material without a texture. An unknown name
  // fails, and the test accepts whichever code the lookup sets.
  EXPECT_EQ(ZtBuildTexture(nullptr), 1);
  EXPECT_EQ(ZtMaterialGetTexture(ZtMaterialStackTop()), nullptr);
  EXPECT_EQ(ZtBuildTexture("nosuchtexture"), 0);
  EXPECT_NE(take_error(), 0);
  EXPECT_EQ(ZtBuildLightSampling(3), 0);
  EXPECT_EQ(take_error(), ZT_ERR_LIGHT_SAMPLING);
  EXPECT_EQ(ZtBuildLightSampling(kZtLightVertex), 1);
  EXPECT_EQ(ZtMaterialGetLightSampling(ZtMaterialStackTop()), kZtLightVertex);
  EXPECT_EQ(ZtBuildGeometrySampling(kZtGeometryWireframe), 1);
  EXPECT_EQ(ZtMaterialGetGeometrySampling(ZtMaterialStackTop()), kZtGeometryWireframe);
  EXPECT_EQ(ZtMaterialEnd(), 1);
}

TEST_F(BuilderPrototypes, InstancesCopyTheNewestPrototypeOfTheirName) {
  ZtClump* root = nullptr;
  ASSERT_EQ(ZtModelBegin(), 1);
  // Both prototypes share a name but differ in size: version 1 has 3 vertices and version 2 has 4,
  // so the vertex count shows which of them was copied.
  for (int32_t version = 1; version <= 2; ++version) {
    ASSERT_EQ(ZtProtoBegin("leg"), 1);
    ZtBuildTag(version);
    for (int32_t i = 0; i < version + 2; ++i)
      ZtBuildVertex(std::cos(i * 2.0f), std::sin(i * 2.0f), 0.0f);
    ZtBuildTriangle(1, 2, 3);
    ASSERT_EQ(ZtProtoEnd(), 1);
  }
  // Finished prototypes leave no build in progress, even though the model is still open.
  EXPECT_EQ(zt_globals->building, 0);
  ASSERT_EQ(ZtClumpBegin(), 1);
  ZtBuildColor(1.0f, 1.0f, 1.0f);
  ZtBuildAmbient(0.4f);
  ZtBuildTranslate(0.0f, 0.0f, 10.0f);
  EXPECT_EQ(ZtProtoInstance("leg"), 1);
  EXPECT_EQ(ZtProtoInstance("Leg"), 0);  // names compare exactly
  EXPECT_EQ(take_error(), ZT_ERR_NO_PROTOTYPE);
  EXPECT_EQ(ZtProtoInstanceGeometry("leg"), 1);
  ASSERT_NE(ZtClumpEnd(&root), nullptr);
  EXPECT_EQ(ZtModelEnd(), 1);

  // Each instance brings its geometry (4 vertices of version 2) into the
  // merged clump, placed by the modelling matrix in force.
  EXPECT_EQ(ZtClumpGetVertexCount(root), 8);
  EXPECT_NEAR(vertex_of(root, 1).z, 10.0f, 1e-5f);
  PolygonList list = polygons_of(root);
  ASSERT_EQ(list.polygons.size(), 2u);
  EXPECT_FLOAT_EQ(ZtPolygonGetAmbient(list.polygons[0]), 0.0f);  // its own material
  EXPECT_FLOAT_EQ(ZtPolygonGetAmbient(list.polygons[1]), 0.4f);  // the current one
  ZtClumpDestroy(root);

  // The prototypes went with the model.
  ASSERT_EQ(ZtClumpBegin(), 1);
  EXPECT_EQ(ZtProtoInstance("leg"), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NO_PROTOTYPE);
  ZtClump* empty = ZtClumpEnd(nullptr);
  ZtClumpDestroy(empty);
}

// The source is a triangle with one child, tagged 44 and placed at (0, 5, 0). It is included once
// with its own materials and once with the current one.
TEST_F(BuilderPrototypes, IncludingTwiceCopiesGeometryAndChildrenAndLeavesTheSource) {
  ZtClump* source = nullptr;
  ASSERT_EQ(ZtModelBegin(), 1);
  ASSERT_EQ(ZtClumpBegin(), 1);
  triangle_here();
  ZtBuildTranslate(0.0f, 5.0f, 0.0f);
  ASSERT_EQ(ZtClumpBegin(), 1);
  ZtBuildTag(44);
  triangle_here();
  ASSERT_NE(ZtClumpEnd(nullptr), nullptr);
  ASSERT_NE(ZtClumpEnd(&source), nullptr);
  EXPECT_EQ(ZtModelEnd(), 1);
  // Kept so that the last checks can tell that the source still holds this very child, and not
  // that an include moved it away.
  ZtClump* sourceChild = ZtClumpGetFirstChild(source);

  ZtClump* root = nullptr;
  ASSERT_EQ(ZtModelBegin(), 1);
  ASSERT_EQ(ZtClumpBegin(), 1);
  ZtBuildAmbient(0.9f);
  EXPECT_EQ(ZtBuildInclude(source), 1);
  ZtBuildTranslate(10.0f, 0.0f, 0.0f);
  EXPECT_EQ(ZtBuildIncludeGeometry(source), 1);
  ASSERT_NE(ZtClumpEnd(&root), nullptr);
  EXPECT_EQ(ZtModelEnd(), 1);

  EXPECT_EQ(ZtClumpGetVertexCount(root), 6);
  // Vertex 5 is the second corner of the second copy: (1, 0, 0) moved by the translation of 10.
  expect_vector(vertex_of(root, 5), 11.0f, 0.0f, 0.0f);
  std::vector<ZtClump*> kids = children_of(root);
  ASSERT_EQ(kids.size(), 2u);
  for (ZtClump* kid : kids) EXPECT_EQ(ZtClumpGetTag(kid), 44);
  EXPECT_FLOAT_EQ(kids[0]->modellingMatrix.pos[1], 5.0f);
  // The second copy's child combines both translations, 10 in x from the including clump and 5 in
  // y from the source.
  EXPECT_FLOAT_EQ(kids[1]->modellingMatrix.pos[0], 10.0f);
  EXPECT_FLOAT_EQ(kids[1]->modellingMatrix.pos[1], 5.0f);
  // The geometry form gave the child copy the current material too.
  EXPECT_FLOAT_EQ(ZtPolygonGetAmbient(polygons_of(kids[1]).polygons[0]), 0.9f);
  EXPECT_FLOAT_EQ(ZtPolygonGetAmbient(polygons_of(kids[0]).polygons[0]), 0.0f);

  // The source is unchanged.
  EXPECT_EQ(children_of(source), std::vector<ZtClump*>{sourceChild});
  EXPECT_EQ(ZtMatrixIsIdentity(&source->modellingMatrix), 1);
  EXPECT_EQ(ZtClumpGetVertexCount(source), 3);
  EXPECT_FLOAT_EQ(ZtPolygonGetAmbient(polygons_of(source).polygons[0]), 0.0f);
  // The root holds copies, so it and the source are destroyed separately.
  ZtClumpDestroy(root);
  ZtClumpDestroy(source);
}

TEST_F(BuilderContexts, PushedContextsStackAndRestoreTheirSettings) {
  int32_t trace = zt_setting_trace_get();
  ZtParseContext* bottom = zt_parse_context_top();
  ZtParseContext* pushed = zt_parse_context_push();
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(zt_parse_context_count(), 2);
  EXPECT_EQ(pushed->previous, bottom);
  EXPECT_EQ(bottom->next, pushed);
  EXPECT_EQ(pushed->lineNumber, -1);
  // A model left open in the pushed context is released with it.
  ASSERT_EQ(ZtModelBegin(), 1);
  ASSERT_EQ(ZtClumpBegin(), 1);
  triangle_here();
  // Flips the setting whichever way it was, so that the restore by the pop can be seen.
  zt_setting_trace_set(trace == kZtOn ? kZtOff : kZtOn);
  // Popping with a model and a clump still open also has to release their stack levels; TearDown
  // checks the depths.
  EXPECT_EQ(zt_parse_context_pop(), 1);
  EXPECT_EQ(zt_parse_context_top(), bottom);
  EXPECT_EQ(bottom->next, nullptr);
  EXPECT_EQ(zt_setting_trace_get(), trace);
  EXPECT_EQ(zt_globals->building, 0);
}

TEST_F(BuilderContexts, AnEmptyStackRefusesPopsAndBuilderCalls) {
  // Removes the bottom context, which leaves the builder with nowhere to record its state; a clump
  // begin then fails with the same code as a pop.
  ASSERT_EQ(zt_parse_context_pop(), 1);
  EXPECT_EQ(zt_parse_context_count(), 0);
  EXPECT_EQ(zt_parse_context_pop(), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NOTHING_TO_END);
  EXPECT_EQ(ZtClumpBegin(), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NOTHING_TO_END);
  EXPECT_EQ(zt_globals->building, 0);
  // TearDown expects one context on the stack.
  ASSERT_NE(zt_parse_context_push(), nullptr);
}

// Covers a clump built in a nested context while an outer one has a clump open: the inner end
// leaves the deferred work pending, and the outermost end completes it after the clump has been
// added.
TEST_F(BuilderContexts, AClumpFromANestedScriptIsNotFinalised) {
  ASSERT_EQ(ZtClumpBegin(), 1);
  ASSERT_NE(zt_parse_context_push(), nullptr);
  ASSERT_NE(zt_parse_context_push(), nullptr);
  ASSERT_EQ(ZtClumpBegin(), 1);
  triangle_here();
  ZtClump* inner = ZtClumpEnd(nullptr);
  ASSERT_NE(inner, nullptr);
  // Three contexts: the clump waits for the enclosing hierarchy.
  EXPECT_EQ(zt_globals->building, 1);
  EXPECT_EQ(inner->orderDefer, 1);
  EXPECT_EQ(ZtClumpGetVertexPtr(inner, 1)->deferred, 1);
  // Two pops bring back the context whose clump is open. The inner clump was already ended, so it
  // outlives the contexts it was built in.
  zt_parse_context_pop();
  zt_parse_context_pop();
  // The reader adds it to the open clump as a part.
  ASSERT_EQ(zt_builder_part_add(inner, 0), 1);
  ZtClump* outer = ZtClumpEnd(nullptr);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(ZtClumpGetVertexCount(outer), 3);
  EXPECT_EQ(ZtClumpGetVertexPtr(outer, 1)->deferred, 0);
  EXPECT_EQ(outer->orderDefer, 0);
  ZtClumpDestroy(outer);
}

// While building, vertices are marked deferred and large polygons stay whole. The outermost clump
// end then completes the root and its child alike.
TEST_F(BuilderFinish, OutermostEndFinishesTheWholeHierarchy) {
  ZtClump* root = nullptr;
  ASSERT_EQ(ZtModelBegin(), 1);
  ASSERT_EQ(ZtClumpBegin(), 1);
  // A flat convex 40-gon: more vertices than the device draws at once.
  std::vector<int32_t> ring;
  for (int32_t i = 0; i < 40; ++i) {
    float a = static_cast<float>(i) * 6.2831853f / 40.0f;
    ring.push_back(ZtBuildVertex(std::cos(a), std::sin(a), 0.0f));
  }
  ASSERT_EQ(ZtBuildPolygon(40, ring.data()), 1);
  ZtClump* open = zt_builder_open_clump();
  EXPECT_EQ(ZtClumpGetVertexPtr(open, 1)->deferred, 1);
  EXPECT_EQ(open->drawPolygons->count, 1);  // left whole while building
  ASSERT_EQ(ZtClumpBegin(), 1);
  triangle_here();
  ASSERT_NE(ZtClumpEnd(nullptr), nullptr);
  ASSERT_NE(ZtClumpEnd(&root), nullptr);
  EXPECT_EQ(ZtModelEnd(), 1);

  EXPECT_EQ(zt_globals->building, 0);
  EXPECT_EQ(ZtClumpGetPolygonCount(root), 1);
  // Splitting adds pieces for drawing, while the clump still counts a single polygon.
  EXPECT_GT(root->drawPolygons->count, 1);
  for (ZtClump* c : {root, ZtClumpGetFirstChild(root)}) {
    EXPECT_EQ(c->orderDefer, 0);
    for (int32_t n = 1; n <= ZtClumpGetVertexCount(c); ++n) {
      ZtVertex* v = ZtClumpGetVertexPtr(c, n);
      EXPECT_EQ(v->deferred, 0);
      // Each vertex belongs to one polygon, so the count must be 1 even where several of the split
      // pieces meet.
      EXPECT_EQ(v->polygonRefCount, 1) << n;
      // Both shapes lie in a plane of constant z, so the normals point along z; the absolute value
      // accepts either direction.
      EXPECT_NEAR(std::fabs(v->normal.z), 1.0f, 2e-3f) << n;
    }
  }
  ZtClumpDestroy(root);
}

TEST_F(BuilderFinish, FailuresNeverLeaveTheBuildingFlagSet) {
  // A prototype's own clump closed by a clump end.
  ASSERT_EQ(ZtModelBegin(), 1);
  ASSERT_EQ(ZtProtoBegin("p"), 1);
  EXPECT_EQ(ZtClumpEnd(nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_STILL_OPEN);
  EXPECT_EQ(zt_globals->building, 0);
  // The model outlived the refused clump end and closes normally, so no levels are left over here.
  EXPECT_EQ(ZtModelEnd(), 1);
  // A model closed with a clump still open.
  ASSERT_EQ(ZtModelBegin(), 1);
  ASSERT_EQ(ZtClumpBegin(), 1);
  ASSERT_EQ(ZtClumpBegin(), 1);
  // This failure, by contrast, closes the model itself and drops both open clumps, which is why
  // its three levels are popped by hand below.
  EXPECT_EQ(ZtModelEnd(), 0);
  EXPECT_EQ(take_error(), ZT_ERR_STILL_OPEN);
  EXPECT_EQ(zt_globals->building, 0);
  ZtModellingStackPop();
  ZtJointTransformEnd();
  ZtMaterialEnd();
  // A clump made afterwards is finished normally: its polygon is split.
  ZtClump* clump = nullptr;
  ASSERT_EQ(ZtClumpBegin(), 1);
  std::vector<int32_t> ring;
  for (int32_t i = 0; i < 36; ++i) {
    float a = static_cast<float>(i) * 6.2831853f / 36.0f;
    ring.push_back(ZtBuildVertex(std::cos(a), 0.0f, std::sin(a)));
  }
  ZtBuildPolygon(36, ring.data());
  ASSERT_NE(ZtClumpEnd(&clump), nullptr);
  // A building flag left set would show here, since a polygon stays whole, with a count of 1,
  // while a build is in progress.
  EXPECT_GT(clump->drawPolygons->count, 1);
  ZtClumpDestroy(clump);
  // Afterwards an ordinary polygon added outside the builder gets its
  // vertex references at once.
  ZtClump* plain = ZtClumpCreate(4, 1);
  // The points (0, 0), (1, 1) and (2, 4) are not on one line, so the triangle has a real area.
  for (int32_t i = 0; i < 3; ++i) ZtClumpAddVertex(plain, static_cast<float>(i), static_cast<float>(i * i), 0.0f);
  const int32_t numbers[3] = {1, 2, 3};
  ASSERT_NE(ZtClumpAddPolygon(plain, 3, numbers), nullptr);
  EXPECT_EQ(ZtClumpGetVertexPtr(plain, 1)->polygonRefCount, 1);
  ZtClumpDestroy(plain);
}

}  // namespace
