// Clumps: defaults, the world matrices of a hierarchy, the child list, the
// iterators and their error rule, duplication, properties and alignment.

#include <cmath>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/polygon.h"
#include "zt/core/ptrarray.h"
#include "zt/core/scene.h"
#include "zt/core/vector.h"
#include "zt/core/vertex.h"

namespace {

// A result of 0 means that no error was pending, which some tests below check on purpose.
int32_t take_error() {
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

// An independent 4x4 affine product in double, row vectors: a then b.
struct M4 {
  // Row 3 holds the translation, as a point is a row vector multiplied from the left.
  double m[4][4];
};

M4 from(const ZtMatrix& z) {
  M4 r{};
  const float* rows[4] = {z.right, z.up, z.at, z.pos};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = rows[i][j];
  // The fourth float of each ZtMatrix row is not read; the last column is set to the affine 0, 0,
  // 0, 1 instead, so whatever the rows hold there cannot reach the expected value.
  r.m[0][3] = r.m[1][3] = r.m[2][3] = 0;
  r.m[3][3] = 1;
  return r;
}

M4 product(const M4& a, const M4& b) {
  // The loops below add into r, so it has to start at zero.
  M4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// The tolerance is absolute for each element, so it must suit the size of the translations as well
// as that of the rotation rows.
void expect_matrix(const ZtMatrix& actual, const M4& expected, double tolerance) {
  const float* rows[4] = {actual.right, actual.up, actual.at, actual.pos};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(rows[i][j], expected.m[i][j], tolerance) << "row " << i << " col " << j;
}

ZtClump* tagged(int32_t tag) {
  ZtClump* clump = ZtClumpCreate(4, 4);
  ZtClumpSetTag(clump, tag);
  return clump;
}

// Reads through the public accessors, while expect_links_consistent follows the raw links.
std::vector<int32_t> tags_of_children(ZtClump* parent) {
  std::vector<int32_t> tags;
  for (ZtClump* c = ZtClumpGetFirstChild(parent); c; c = ZtClumpGetNextSibling(c)) tags.push_back(c->tag);
  return tags;
}

// The child list read backwards must mirror it.
void expect_links_consistent(ZtClump* parent) {
  // The backward walk inserts at the front, so a sound list gives two equal vectors. A stale
  // lastChild or prevSibling shows up here although a forward walk would miss it.
  std::vector<ZtClump*> forward, backward;
  for (ZtClump* c = parent->firstChild; c; c = c->nextSibling) forward.push_back(c);
  for (ZtClump* c = parent->lastChild; c; c = c->prevSibling) backward.insert(backward.begin(), c);
  EXPECT_EQ(forward, backward);
  for (ZtClump* c : forward) EXPECT_EQ(c->parent, parent);
}

using ClumpCreate = ZtTest;
using ClumpWorld = ZtTest;
using ClumpHierarchy = ZtTest;
using ClumpIterators = ZtTest;
using ClumpDuplicate = ZtTest;
using ClumpProperties = ZtTest;
using ClumpAlign = ZtTest;

TEST_F(ClumpCreate, NewClumpHasTheDefaultsAndIsInTheDefaultScene) {
  // The default scene may already hold clumps, so the test compares with this count instead of a
  // fixed number.
  int32_t before = ZtSceneGetNumClumps(ZtSceneGetDefault());
  // Zero for both sizes is valid and still gives the clump its vertex array, whose owner is
  // checked below.
  ZtClump* clump = ZtClumpCreate(0, 0);
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(ZtClumpGetHints(clump), kZtHintHS);
  EXPECT_EQ(ZtClumpGetState(clump), kZtOn);
  EXPECT_EQ(ZtClumpGetAxisAlignment(clump), kZtAlignNone);
  EXPECT_EQ(ZtClumpGetLightSampling(clump), 1);
  EXPECT_EQ(ZtClumpGetGeometrySampling(clump), 4);
  EXPECT_EQ(ZtClumpGetLightingRate(clump), 1.0f);
  EXPECT_EQ(clump->relightNow, 1);
  EXPECT_EQ(ZtClumpGetScene(clump), ZtSceneGetDefault());
  EXPECT_EQ(ZtSceneGetNumClumps(ZtSceneGetDefault()), before + 1);
  EXPECT_EQ(clump->vertices->owner, clump);
  EXPECT_EQ(ZtClumpGetVertexCount(clump), 0);
  EXPECT_EQ(ZtClumpDestroy(clump), 1);
  EXPECT_EQ(ZtSceneGetNumClumps(ZtSceneGetDefault()), before);
  EXPECT_EQ(ZtClumpDestroy(nullptr), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
}

TEST_F(ClumpWorld, GrandchildWorldIsTheProductOfJointModellingAndParentWorlds) {
  // op is passed on unchanged to the transform call; the steps use the values 1 to 3 on both the
  // joint and the modelling matrix.
  struct Step {
    int32_t level;  // 0 grandparent, 1 parent, 2 child
    bool joint;
    bool rotate;
    int32_t op;
  };
  const Step steps[] = {
      {0, false, false, 1}, {0, false, true, 3}, {0, true, true, 1},  {1, false, true, 1},
      {1, false, false, 2}, {1, true, false, 1}, {2, false, false, 1}, {2, false, true, 2},
      {2, true, true, 3},   {2, true, false, 2},
  };
  ZtClump* levels[3] = {tagged(0), tagged(1), tagged(2)};
  ZtClumpAddChild(levels[0], levels[1]);
  ZtClumpAddChild(levels[1], levels[2]);
  ZtMatrix* m = ZtMatrixCreate();
  float k = 1.0f;
  for (const Step& s : steps) {
    // The matrix is reused, so each step starts again from identity. As k grows by 0.5 a step, no
    // two steps apply the same matrix.
    zt_matrix_set_identity(m);
    if (s.rotate)
      ZtMatrixRotate(m, 0.3f * k, 1.0f, -0.5f, 17.0f * k, 1);
    else
      ZtMatrixTranslate(m, k, -2.0f * k, 0.5f, 1);
    ZtClump* c = levels[s.level];
    ASSERT_NE(s.joint ? ZtClumpTransformJoint(c, m, s.op) : ZtClumpTransform(c, m, s.op), nullptr);
    k += 0.5f;
  }
  // Joint comes before modelling at each level, and the child comes before its parents: J2 * M2 *
  // J1 * M1 * J0 * M0. The factors are read back from the clumps, so this tests how they are
  // combined and not what each op does.
  M4 expected = product(from(levels[2]->jointMatrix), from(levels[2]->modellingMatrix));
  for (int level = 1; level >= 0; --level)
    expected = product(expected, product(from(levels[level]->jointMatrix), from(levels[level]->modellingMatrix)));

  ZtMatrix world;
  // The world is asked for once, after all ten changes, so this one call has to bring all three
  // levels up to date.
  ASSERT_EQ(ZtClumpGetWorldMatrix(levels[2], &world), &world);
  expect_matrix(world, expected, 1e-4);
  ZtVector position;
  ZtClumpGetWorldPosition(levels[2], &position);
  EXPECT_NEAR(position.x, expected.m[3][0], 1e-4);
  EXPECT_NEAR(position.z, expected.m[3][2], 1e-4);
  // Asking for the child's world also clears the changed marks of its ancestors, as seen here on
  // the grandparent.
  EXPECT_EQ(levels[0]->modellingMatrix.changed, 0);
  EXPECT_EQ(levels[2]->jointMatrix.changed, 0);

  // 4 is one past the ops used above and is refused.
  EXPECT_EQ(ZtClumpTransform(levels[0], m, 4), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_BAD_MODE);
  ZtMatrixDestroy(m);
  ZtClumpDestroy(levels[0]);
}

TEST_F(ClumpWorld, RootWithIdentityMatricesKeepsItsIdentityWorld) {
  ZtClump* clump = ZtClumpCreate(0, 0);
  ZtMatrix world;
  ZtClumpGetWorldMatrix(clump, &world);
  EXPECT_EQ(world.identity, 1);
  // The setter marks the clump as moved, so the next query recomputes the world; the identity flag
  // must survive that.
  ZtClumpSetAxisAlignment(clump, kZtAlignNone);  // moved, values unchanged
  ZtClumpGetWorldMatrix(clump, &world);
  EXPECT_EQ(clump->worldMatrix.identity, 1);

  ZtMatrix* t = ZtMatrixCreate();
  ZtMatrixTranslate(t, 3.0f, -4.0f, 5.0f, 1);
  ZtClumpTransform(clump, t, 1);
  ZtVector p;
  ZtClumpGetWorldPosition(clump, &p);
  // Exact comparison is possible because a translation combined with identity involves no rounding
  // for these values.
  EXPECT_EQ(p.x, 3.0f);
  EXPECT_EQ(p.y, -4.0f);
  EXPECT_EQ(p.z, 5.0f);
  EXPECT_EQ(clump->worldMatrix.identity, 0);
  ZtVector origin{0, 0, 0};
  // The distance is the square root of 9 + 16 + 25, about 7.07.
  EXPECT_NEAR(ZtClumpGetDistance(clump, &origin), std::sqrt(50.0f), 1e-2);
  ZtMatrixDestroy(t);
  ZtClumpDestroy(clump);
}

TEST_F(ClumpWorld, MovingAGrandparentRecomputesItsSubtreeOnly) {
  ZtClump* grandparent = tagged(0);
  ZtClump* parent = tagged(1);
  ZtClump* child = tagged(2);
  ZtClump* other = tagged(3);
  ZtClumpAddChild(grandparent, parent);
  ZtClumpAddChild(parent, child);
  ZtMatrix world;
  // Both worlds are brought up to date before the markers are set; otherwise the first query would
  // recompute them for being new and wipe the markers for the wrong reason.
  ZtClumpGetWorldMatrix(child, &world);
  ZtClumpGetWorldMatrix(other, &world);
  // A recomputed clump loses its projection cache and light stamp.
  auto* marker = reinterpret_cast<ZtCamera*>(&world);
  // The marker is a non-null address that is only compared in this test, so it need not point to a
  // camera.
  for (ZtClump* c : {grandparent, parent, child, other}) {
    c->projCamera = marker;
    c->lightStamp = 7;
  }
  ZtMatrix* t = ZtMatrixCreate();
  ZtMatrixTranslate(t, 1.0f, 0.0f, 0.0f, 1);
  ZtClumpTransform(parent, t, 3);
  ZtClumpGetWorldMatrix(child, &world);
  // The grandparent is above the clump that moved, so its cached values must stay.
  EXPECT_EQ(grandparent->projCamera, marker);
  EXPECT_EQ(parent->projCamera, nullptr);
  EXPECT_EQ(child->projCamera, nullptr);
  EXPECT_EQ(child->lightStamp, 0);

  // Set again for the second round, in which the whole chain must be recomputed. The unrelated
  // clump is not marked again, so its first marker has to last through both rounds.
  for (ZtClump* c : {grandparent, parent, child}) c->projCamera = marker;
  ZtClumpTransform(grandparent, t, 3);
  ZtClumpGetWorldMatrix(child, &world);
  for (ZtClump* c : {grandparent, parent, child}) EXPECT_EQ(c->projCamera, nullptr);
  EXPECT_EQ(other->projCamera, marker);
  // One unit from the parent's move and one from the grandparent's.
  EXPECT_EQ(world.pos[0], 2.0f);
  ZtMatrixDestroy(t);
  ZtClumpDestroy(grandparent);
  ZtClumpDestroy(other);
}

TEST_F(ClumpHierarchy, RemovingAChildKeepsTheOthersInOrder) {
  // removed is an index from 0, while the tags in left start at 1: removing index 1 of three
  // leaves the tags 1 and 3. The cases cover the first, middle, last and only child.
  struct Case {
    int32_t children;
    int32_t removed;
    std::vector<int32_t> left;
  };
  const Case cases[] = {
      {3, 0, {2, 3}}, {3, 1, {1, 3}}, {3, 2, {1, 2}}, {1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    ZtClump* parent = tagged(0);
    std::vector<ZtClump*> children;
    for (int32_t i = 1; i <= c.children; ++i) {
      children.push_back(tagged(i));
      ASSERT_EQ(ZtClumpAddChild(parent, children.back()), parent);
    }
    EXPECT_EQ(ZtClumpGetNumChildren(parent), c.children);
    ZtClump* removed = children[c.removed];
    EXPECT_EQ(ZtClumpRemoveFromParent(removed), removed);
    EXPECT_EQ(ZtClumpGetParent(removed), nullptr);
    // Without its parent the clump has a different world, so it must be marked for recomputing.
    EXPECT_EQ(removed->modellingMatrix.changed, 1);
    EXPECT_EQ(tags_of_children(parent), c.left);
    expect_links_consistent(parent);
    EXPECT_EQ(ZtClumpGetNumChildren(parent), c.children - 1);
    // Both ends of the list have to be reset when the only child goes; a leftover lastChild would
    // point to a clump that is no longer in the list.
    if (c.left.empty()) {
      EXPECT_EQ(parent->firstChild, nullptr);
      EXPECT_EQ(parent->lastChild, nullptr);
    }
    // The removed clump is no longer part of the parent's tree and needs its own destroy.
    ZtClumpDestroy(removed);
    ZtClumpDestroy(parent);
  }
}

TEST_F(ClumpHierarchy, AddChildMovesTheSubtreeAndRefusesLoops) {
  ZtScene* scene = ZtSceneCreate();
  ZtClump* root = tagged(0);
  ZtSceneAddClump(scene, root);
  ZtClump* child = tagged(1);
  ZtClump* grandchild = tagged(2);
  // The pair is linked before it joins the root, so the next call has to move a whole subtree from
  // the default scene to the root's scene.
  ZtClumpAddChild(child, grandchild);
  EXPECT_EQ(ZtClumpAddChild(root, child), root);
  EXPECT_EQ(ZtClumpGetScene(grandchild), scene);
  EXPECT_EQ(scene->clumpCount, 3);
  EXPECT_EQ(ZtClumpGetRoot(grandchild), root);

  // Moving a child to another parent of the same hierarchy.
  EXPECT_EQ(ZtClumpAddChild(root, grandchild), root);
  // The moved clump goes to the end of its new parent's list. It stays in the same scene, so the
  // clump count below remains 3.
  EXPECT_EQ(tags_of_children(root), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(ZtClumpGetNumChildren(child), 0);
  expect_links_consistent(root);
  EXPECT_EQ(scene->clumpCount, 3);

  // The root is already above child, so this link would close a loop. The checks that follow show
  // that a refused call leaves the parent and the child list as they were.
  EXPECT_EQ(ZtClumpAddChild(child, root), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_RANGE);
  EXPECT_EQ(ZtClumpAddChild(child, child), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_RANGE);
  EXPECT_EQ(ZtClumpGetParent(root), nullptr);
  EXPECT_EQ(tags_of_children(root), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(ZtClumpAddChild(root, nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  ZtSceneDestroy(scene);
}

// The tree used by the iterator tests: R(A(A1), B).
struct Tree {
  ZtClump* r;
  ZtClump* a;
  ZtClump* a1;
  ZtClump* b;
};

// The tags 1 to 4 are given in parent-first order, so a parent-first walk reads 1, 2, 3, 4 and a
// children-first walk 3, 2, 4, 1.
Tree make_tree() {
  Tree t{tagged(1), tagged(2), tagged(3), tagged(4)};
  ZtClumpAddChild(t.r, t.a);
  ZtClumpAddChild(t.a, t.a1);
  ZtClumpAddChild(t.r, t.b);
  return t;
}

// Filled by the callbacks; each test clears it before the walk it wants to check.
std::vector<int32_t> g_order;
// -1 matches no tag in the tree and so turns failing off. The value is shared by the iterator
// tests, so a test that depends on it sets it first.
int32_t g_fail_at = -1;
int32_t g_fail_code = 11;

ZtClump* visit(ZtClump* clump) {
  // The tag is recorded before the error is raised, so the failing clump still appears in g_order.
  g_order.push_back(clump->tag);
  if (clump->tag == g_fail_at) ZtErrorSet(g_fail_code);
  return clump;
}

// A nonzero result ends the search with this clump. The tests pass a wanted value of 0, which no
// clump carries, to make the search visit the whole tree.
int32_t visit_test(ZtClump* clump, int32_t wanted) {
  g_order.push_back(clump->tag);
  if (clump->tag == g_fail_at) ZtErrorSet(g_fail_code);
  return clump->tag == wanted;
}

ZtClump* destroy_clump(ZtClump* clump) {
  ZtClumpDestroy(clump);
  return nullptr;
}

TEST_F(ClumpIterators, ForAllVisitsChildrenFirstAndFindVisitsParentsFirst) {
  Tree t = make_tree();
  g_order.clear();
  g_fail_at = -1;
  EXPECT_EQ(ZtClumpForAllClumps(t.r, visit), t.r);
  EXPECT_EQ(g_order, (std::vector<int32_t>{3, 2, 4, 1}));
  g_order.clear();
  EXPECT_EQ(ZtClumpFindClumpInt(t.r, visit_test, 0), nullptr);
  EXPECT_EQ(g_order, (std::vector<int32_t>{1, 2, 3, 4}));
  // The walk survives a callback that destroys the clump it is given.
  EXPECT_EQ(ZtClumpForAllClumps(t.a, destroy_clump), t.a);
  // A and A1 were destroyed by the walk, which leaves only B under the root.
  EXPECT_EQ(ZtClumpGetNumChildren(t.r), 1);
  ZtClumpDestroy(t.r);
}

TEST_F(ClumpIterators, ACallbackErrorStopsTheWalkAndStaysPending) {
  Tree t = make_tree();
  g_order.clear();
  g_fail_at = 2;  // the second clump visited
  EXPECT_EQ(ZtClumpForAllClumps(t.r, visit), nullptr);
  // A1 comes before A, so the error from A ends the walk after two clumps, and neither B nor the
  // root is visited.
  EXPECT_EQ(g_order, (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(take_error(), 11);

  // An error pending before the walk is put back when it completes.
  g_order.clear();
  g_fail_at = -1;
  // Set before the walk to show that an older error does not stop it: all four clumps are visited
  // and the same error is pending afterwards.
  ZtErrorSet(ZT_ERR_READ);
  EXPECT_EQ(ZtClumpForAllClumps(t.r, visit), t.r);
  EXPECT_EQ(g_order.size(), 4u);
  EXPECT_EQ(take_error(), ZT_ERR_READ);
  ZtClumpDestroy(t.r);
}

TEST_F(ClumpIterators, AFindCallbackErrorSkipsThatSubtreeAndTheSearchGoesOn) {
  Tree t = make_tree();
  g_order.clear();
  g_fail_at = 2;
  // A raises the error, so its child A1 is skipped, but B is still reached and found. Unlike
  // ZtClumpForAllClumps, the search returns its result while the error stays pending.
  EXPECT_EQ(ZtClumpFindClumpInt(t.r, visit_test, 4), t.b);
  EXPECT_EQ(g_order, (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(take_error(), 11);
  g_fail_at = -1;
  ZtClumpDestroy(t.r);
}

TEST_F(ClumpIterators, FindByTagTakesTheFirstInParentFirstOrderAndComparesAllBits) {
  Tree t = make_tree();
  // A and A1 now share a tag. Parent-first order finds A from the root, while a search started at
  // A1 finds A1 itself.
  ZtClumpSetTag(t.a, 7);
  ZtClumpSetTag(t.a1, 7);
  // The low 16 bits equal 7, so a comparison of only those bits would confuse this tag with the
  // one on A. Polygon tags, in contrast, are read as 16 bits.
  ZtClumpSetTag(t.b, 0x10007);
  EXPECT_EQ(ZtClumpFindByTag(t.r, 7), t.a);
  EXPECT_EQ(ZtClumpFindByTag(t.a1, 7), t.a1);
  EXPECT_EQ(ZtClumpFindByTag(t.r, 0x10007), t.b);
  EXPECT_EQ(ZtClumpFindByTag(t.r, 8), nullptr);
  ZtClumpDestroy(t.r);
}

// The tag goes on the clump and on its triangle, so copies can be matched to their sources at both
// levels. The triangle uses vertices 1 to 3, and vertices added later start at 4.
ZtClump* clump_with_triangle(int32_t tag) {
  ZtClump* clump = tagged(tag);
  ZtClumpAddVertex(clump, 0, 0, 0);
  ZtClumpAddVertex(clump, 1, 0, 0);
  ZtClumpAddVertex(clump, 0, 1, 0);
  const int32_t numbers[] = {1, 2, 3};
  ZtPolygon* p = ZtClumpAddPolygon(clump, 3, numbers);
  ZtPolygonSetTag(p, tag);
  return clump;
}

TEST_F(ClumpDuplicate, CopyOfAHierarchySharesMaterialsAndLiesInTheSourceScene) {
  ZtScene* scene = ZtSceneCreate();
  ZtClump* root = clump_with_triangle(1);
  ZtClump* first = clump_with_triangle(2);
  ZtClump* second = clump_with_triangle(3);
  ZtClumpAddChild(root, first);
  ZtClumpAddChild(root, second);
  // A split polygon is copied as one user polygon and split again.
  const float hexagon[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  for (const auto& v : hexagon) ZtClumpAddVertex(second, v[0], v[1], 0);
  const int32_t numbers[] = {4, 5, 6, 7, 8, 9};
  // The colour is set after the polygon has been split and has to reach the pieces too: the
  // material read from a piece below differs from the shared one.
  ZtPolygonSetColor(ZtClumpAddPolygon(second, 6, numbers), 1.0f, 0.0f, 0.0f);
  ZtMatrix* t = ZtMatrixCreate();
  ZtMatrixTranslate(t, 0, 5, 0, 1);
  ZtClumpTransform(first, t, 1);
  ZtSceneAddClump(scene, root);
  ZtMaterial* shared = ZtPolygonGetMaterial(static_cast<ZtPolygon*>(root->drawPolygons->entries[0]));
  // Entry 0 is the triangle, so entry 1 is the first piece of the hexagon.
  ZtMaterial* red = ZtPolygonGetMaterial(static_cast<ZtPolygon*>(second->drawPolygons->entries[1]));
  ASSERT_NE(shared, red);
  // Both counts are taken before the copy, so the differences below are the references that the
  // copy adds.
  int32_t sharedRefs = shared->refCount;
  int32_t redRefs = red->refCount;

  ZtClump* copy = ZtClumpDuplicate(root);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ZtClumpGetScene(copy), scene);
  // Three source clumps and three copies; the copy joins the scene of its source without a
  // separate add.
  EXPECT_EQ(scene->clumpCount, 6);
  EXPECT_EQ(tags_of_children(copy), (std::vector<int32_t>{2, 3}));
  ZtClump* copies[3] = {copy, copy->firstChild, copy->lastChild};
  ZtClump* sources[3] = {root, first, second};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ZtClumpGetScene(copies[i]), scene);
    EXPECT_EQ(ZtClumpGetPolygonCount(copies[i]), ZtClumpGetPolygonCount(sources[i]));
    EXPECT_EQ(copies[i]->drawPolygons->count, sources[i]->drawPolygons->count);
    EXPECT_EQ(ZtClumpGetVertexCount(copies[i]), ZtClumpGetVertexCount(sources[i]));
    EXPECT_EQ(ZtClumpGetHints(copies[i]), ZtClumpGetHints(sources[i]));
    for (int32_t k = 0; k < sources[i]->drawPolygons->count; ++k) {
      auto* ps = static_cast<ZtPolygon*>(sources[i]->drawPolygons->entries[k]);
      auto* pc = static_cast<ZtPolygon*>(copies[i]->drawPolygons->entries[k]);
      EXPECT_EQ(pc->material, ps->material);
      // Comparing through groupLeader works for whole polygons and for pieces alike, so the leader
      // must be set even on a polygon that was not split.
      EXPECT_EQ(pc->groupLeader->tag, ps->groupLeader->tag);
      EXPECT_EQ(pc->clump, copies[i]);
    }
  }
  // Three triangles; the hexagon and its four pieces.
  EXPECT_EQ(shared->refCount, sharedRefs + 3);
  // The copied hexagon holds one reference and each of its four pieces another.
  EXPECT_EQ(red->refCount, redRefs + 5);
  // The move of first was made before copying and must come along with the modelling matrix.
  EXPECT_EQ(copy->firstChild->modellingMatrix.pos[1], 5.0f);
  ZtMatrixDestroy(t);
  ZtSceneDestroy(scene);
}

TEST_F(ClumpProperties, RefusedValuesSetTheirErrorAndChangeNothing) {
  ZtClump* clump = ZtClumpCreate(0, 0);
  EXPECT_EQ(ZtClumpSetHints(clump, 8), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_CLUMP_SETTING);
  EXPECT_EQ(ZtClumpGetHints(clump), kZtHintHS);
  EXPECT_EQ(ZtClumpSetHints(clump, -1), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_CLUMP_SETTING);
  // The hint value is checked before the clump: a bad value on null gives the setting error, and
  // only a valid value gets as far as the null check.
  EXPECT_EQ(ZtClumpRemoveHints(nullptr, 8), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_CLUMP_SETTING);
  EXPECT_EQ(ZtClumpRemoveHints(nullptr, 2), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtClumpSetState(clump, 3), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_ON_OFF);
  EXPECT_EQ(ZtClumpGetState(clump), kZtOn);
  EXPECT_EQ(ZtClumpSetState(clump, kZtOff), clump);
  EXPECT_EQ(ZtClumpGetState(clump), kZtOff);

  ZtMatrix world;
  // Asking for the world clears the changed mark. The mark seen below therefore comes from the
  // refused call, which marks the clump as moved even though its alignment stays the same.
  ZtClumpGetWorldMatrix(clump, &world);
  EXPECT_EQ(ZtClumpSetAxisAlignment(clump, 5), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_AXIS_ALIGNMENT);
  EXPECT_EQ(clump->modellingMatrix.changed, 1);
  EXPECT_EQ(ZtClumpGetAxisAlignment(clump), kZtAlignNone);

  // This setter returns the error code itself, or 0 on success, not a clump.
  EXPECT_EQ(ZtClumpSetDefaultHints(9), ZT_ERR_CLUMP_SETTING);
  EXPECT_EQ(take_error(), ZT_ERR_CLUMP_SETTING);
  EXPECT_EQ(zt_clump_default_hints_get(), kZtHintHS);
  EXPECT_EQ(ZtClumpSetDefaultHints(0), 0);
  ZtClump* plain = ZtClumpCreate(0, 0);
  EXPECT_EQ(ZtClumpGetHints(plain), 0);
  // The default applies to every clump created from now on, so it is put back for the tests that
  // follow.
  ZtClumpSetDefaultHints(kZtHintHS);

  EXPECT_EQ(ZtClumpGetTag(nullptr), -1);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  // Unlike the other setters in this test, this one accepts a null clump without raising an error.
  EXPECT_EQ(ZtClumpSetRenderCallback(nullptr, nullptr), nullptr);
  EXPECT_EQ(take_error(), 0);
  ZtClumpDestroy(plain);
  ZtClumpDestroy(clump);
}

TEST_F(ClumpProperties, LightingRateMapsToTheRelightInterval) {
  struct Case {
    float rate;
    uint16_t interval;
    float readBack;
  };
  // The expected intervals are the whole part of 1 / rate, minus 1, and reading back gives 1 /
  // (interval + 1). For 0.4, 1 / 0.4 = 2.5 is cut to 2, so the interval is 1 and the rate reads as
  // 0.5. Zero and very small rates end at 0x3FFF, which reads as 0.
  const Case cases[] = {
      {1.0f, 0, 1.0f},     {0.5f, 1, 0.5f},  {0.3f, 2, 1.0f / 3.0f},       {0.4f, 1, 0.5f},
      {0.0f, 0x3FFF, 0.0f}, {1e-9f, 0x3FFF, 0.0f}, {0.25f, 3, 0.25f},
  };
  ZtClump* clump = ZtClumpCreate(0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // The setter returns the rate it was given, not the rounded one that the getter reports.
    EXPECT_EQ(ZtClumpSetLightingRate(clump, c.rate), c.rate);
    EXPECT_EQ(clump->lightingInterval, c.interval);
    EXPECT_FLOAT_EQ(ZtClumpGetLightingRate(clump), c.readBack);
  }
  ZtClumpSetLightingRate(clump, 0.5f);
  // Values outside 0 to 1 and NaN are ignored without an error. The interval of 1 set just before
  // differs from the default of 0, so a reset would be noticed.
  for (float refused : {1.5f, -0.1f, std::nanf("")}) {
    ZtClumpSetLightingRate(clump, refused);
    EXPECT_EQ(clump->lightingInterval, 1);
    EXPECT_EQ(take_error(), 0);
  }
  ZtClumpDestroy(clump);
}

TEST_F(ClumpProperties, HSOnMoreThanAThousandDrawnPolygonsBecomesEditable) {
  ZtClump* clump = ZtClumpCreate(3, 1001);
  ZtClumpAddVertex(clump, 0, 0, 0);
  ZtClumpAddVertex(clump, 1, 0, 0);
  ZtClumpAddVertex(clump, 0, 1, 0);
  const int32_t numbers[] = {1, 2, 3};
  // The same triangle is added repeatedly, since only the number of drawn polygons matters.
  // Exactly 1000 leaves the hint alone; the next one crosses the limit.
  for (int32_t i = 0; i < 1000; ++i) ZtClumpAddPolygon(clump, 3, numbers);
  EXPECT_EQ(ZtClumpSetHints(clump, kZtHintHS), clump);
  EXPECT_EQ(ZtClumpGetHints(clump), kZtHintHS);
  ZtClumpAddPolygon(clump, 3, numbers);
  // The limit is applied when the hints are set, so the call is repeated after the extra polygon.
  EXPECT_EQ(ZtClumpSetHints(clump, kZtHintHS), clump);
  EXPECT_EQ(ZtClumpGetHints(clump), kZtHintHS | kZtHintEditable);
  ZtClumpDestroy(clump);
}

TEST_F(ClumpProperties, ContainerHintMarksTheSceneNode) {
  ZtClump* clump = ZtClumpCreate(0, 0);
  ZtClumpAddHints(clump, kZtHintContainer);
  EXPECT_NE(clump->sceneEntry->flags & kZtNodeContainer, 0);
  ZtClumpRemoveHints(clump, kZtHintContainer);
  EXPECT_EQ(clump->sceneEntry->flags & kZtNodeContainer, 0);
  // Adding and removing the container hint must leave the default hint in place.
  EXPECT_EQ(ZtClumpGetHints(clump), kZtHintHS);
  ZtClumpDestroy(clump);
}

// Matrix rows have four floats, but only the first three belong to the direction.
float length(const float row[4]) { return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]); }
float dot3(const float a[4], const float b[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST_F(ClumpAlign, AlignedRowsFaceTheCameraAndKeepTheirLengths) {
  // The camera is a zeroed struct and not a created one; the alignment is given only a matrix to
  // work with.
  ZtCamera camera{};
  zt_matrix_set_identity(&camera.matrix);
  ZtMatrixRotate(&camera.matrix, 0.2f, 1.0f, 0.1f, 40.0f, 1);
  ZtMatrix* scale = ZtMatrixCreate();
  for (int32_t mode : {kZtAlignZOrientX, kZtAlignZOrientY, kZtAlignXYZ}) {
    SCOPED_TRACE(mode);
    ZtClump* clump = ZtClumpCreate(0, 0);
    zt_matrix_set_identity(scale);
    // The scale is applied first, so the rows start with lengths 2, 3 and 1. The rotation and the
    // translation follow with op 3, which leaves those lengths alone and the position at exactly
    // (4, 5, 6).
    ZtMatrixScale(scale, 2.0f, 3.0f, 1.0f, 1);
    ZtMatrixRotate(scale, 1.0f, 0.0f, 0.0f, 10.0f, 3);
    ZtMatrixTranslate(scale, 4.0f, 5.0f, 6.0f, 3);
    ZtClumpTransform(clump, scale, 1);
    ZtClumpSetAxisAlignment(clump, mode);
    // The alignment rewrites worldMatrix in place, so it needs a current world to take the lengths
    // and position from. The saved copy allows the unaligned world to be put back afterwards.
    zt_clump_update_world(clump);
    ZtMatrix saved;
    zt_clump_world_save(clump, &saved);
    ASSERT_EQ(zt_clump_align(clump, &camera), clump);
    const ZtMatrix& w = clump->worldMatrix;
    // The clump's at row points against the camera's, which turns its front towards the viewer.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w.at[i], -camera.matrix.at[i], 1e-3);
    EXPECT_NEAR(length(w.right), 2.0f, 2e-3);
    EXPECT_NEAR(length(w.up), 3.0f, 2e-3);
    // Scaled rows still have to be at right angles to one another, or the aligned clump would be
    // drawn sheared.
    EXPECT_NEAR(dot3(w.right, w.up), 0.0f, 1e-2);
    EXPECT_NEAR(dot3(w.right, w.at), 0.0f, 1e-2);
    EXPECT_NEAR(dot3(w.up, w.at), 0.0f, 1e-2);
    EXPECT_EQ(w.pos[0], 4.0f);
    EXPECT_EQ(w.changed, 1);
    if (mode == kZtAlignXYZ) {
      // In this mode the right row is taken from the camera: negated to match the reversed at row,
      // and multiplied by the clump's own scale of 2.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(w.right[i], -2.0f * camera.matrix.right[i], 1e-3);
    }
    zt_clump_world_restore(clump, &saved);
    EXPECT_EQ(clump->worldMatrix.right[0], saved.right[0]);
    ZtClumpDestroy(clump);
  }
  ZtClump* clump = ZtClumpCreate(0, 0);
  // Written straight to the field because ZtClumpSetAxisAlignment refuses 5, so the check inside
  // zt_clump_align could not be reached otherwise.
  clump->axisAlignment = 5;
  EXPECT_EQ(zt_clump_align(clump, &camera), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_AXIS_ALIGNMENT);
  ZtClumpDestroy(clump);
  ZtMatrixDestroy(scale);
}

}  // namespace
