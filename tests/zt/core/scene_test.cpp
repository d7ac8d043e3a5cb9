// Scenes: defaults, membership of hierarchies, the default scene's rules,
// destruction, depth cue, the clump iterators and detaching from the tree.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/matrix.h"
#include "zt/core/scene.h"

namespace {

// Reads the raw code first, because the second call wipes the status. With nothing pending the
// result is 0, whatever the raw value holds.
int32_t take_error() {
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

// A new clump starts out in the default scene, so tests that compare scene counts take their
// baseline before or after this call on purpose.
ZtClump* tagged(int32_t tag) {
  ZtClump* clump = ZtClumpCreate(0, 0);
  ZtClumpSetTag(clump, tag);
  return clump;
}

// R(A(A1), B) tagged base+1 .. base+4.
ZtClump* hierarchy(int32_t base) {
  // hierarchy(10) gives R = 11, A = 12, A1 = 13 and B = 14. A is added first, so R's firstChild is
  // A, the branch with a child of its own.
  ZtClump* r = tagged(base + 1);
  ZtClump* a = tagged(base + 2);
  ZtClumpAddChild(r, a);
  ZtClumpAddChild(a, tagged(base + 3));
  ZtClumpAddChild(r, tagged(base + 4));
  return r;
}

// The vector is sized from the subtree count before the collect call fills it through the raw
// pointer, so the count has to cover the root as well as its descendants.
void expect_all_in(ZtClump* root, ZtScene* scene) {
  std::vector<ZtClump*> all(static_cast<size_t>(zt_clump_subtree_count(root)));
  zt_clump_collect(root, 0, all.data());
  for (ZtClump* c : all) EXPECT_EQ(ZtClumpGetScene(c), scene) << "clump " << c->tag;
}

using SceneCreate = ZtTest;
using SceneMembership = ZtTest;
using SceneDepthCue = ZtTest;
using SceneIterators = ZtTest;
using SceneTree = ZtTest;

TEST_F(SceneCreate, NewSceneHasTheDefaults) {
  ZtScene* scene = ZtSceneCreate();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(ZtSceneGetDepthCue(scene), kZtOff);
  EXPECT_EQ(ZtSceneGetDepthCueStart(scene), 1.0f);
  EXPECT_EQ(scene->lightChangeCounter, 999999);
  EXPECT_EQ(ZtSceneGetUserData(scene), 0);
  EXPECT_EQ(ZtSceneGetNumClumps(scene), 0);
  EXPECT_NE(scene, ZtSceneGetDefault());
  EXPECT_EQ(ZtSceneSetUserData(scene, 42), scene);
  EXPECT_EQ(ZtSceneGetUserData(scene), 42);
  EXPECT_EQ(ZtSceneDestroy(scene), 1);
}

TEST_F(SceneMembership, AddingARootMovesItsWholeHierarchyAndAChildIsRefused) {
  ZtScene* scene = ZtSceneCreate();
  ZtScene* fallback = ZtSceneGetDefault();
  int32_t before = ZtSceneGetNumClumps(fallback);
  ZtClump* root = hierarchy(0);
  EXPECT_EQ(ZtSceneGetNumClumps(fallback), before + 4);

  // A refused add must change neither side: the target scene stays at 0 clumps and the four clumps
  // stay in the default scene.
  EXPECT_EQ(ZtSceneAddClump(scene, root->firstChild), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NOT_ROOT);
  EXPECT_EQ(ZtSceneGetNumClumps(scene), 0);
  expect_all_in(root, fallback);

  EXPECT_EQ(ZtSceneAddClump(scene, root), scene);
  EXPECT_EQ(scene->clumpCount, 4);
  EXPECT_EQ(ZtSceneGetNumClumps(scene), 4);
  EXPECT_EQ(ZtSceneGetNumClumps(fallback), before);
  EXPECT_EQ(fallback->clumpCount, before);
  expect_all_in(root, scene);
  // The pending array must have room for every clump of the scene, since all of them can be
  // waiting outside the tree at once.
  EXPECT_GE(scene->pendingCapacity, scene->clumpCount);

  EXPECT_EQ(ZtSceneRemoveClump(root->firstChild), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NOT_ROOT);
  EXPECT_EQ(ZtSceneRemoveClump(root), root);
  expect_all_in(root, fallback);
  EXPECT_EQ(ZtSceneGetNumClumps(scene), 0);
  // The first removal put the root back into the default scene. A second one has nowhere further
  // to move it, so it is refused and the count stays at before + 4.
  EXPECT_EQ(ZtSceneRemoveClump(root), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_DEFAULT_SCENE);
  EXPECT_EQ(ZtSceneGetNumClumps(fallback), before + 4);

  ZtClumpDestroy(root);
  EXPECT_EQ(ZtSceneGetNumClumps(fallback), before);
  ZtSceneDestroy(scene);
}

TEST_F(SceneMembership, DestroyingASceneDestroysItsClumpsButNotTheDefaultScene) {
  ZtScene* scene = ZtSceneCreate();
  ZtSceneAddClump(scene, hierarchy(0));
  ZtSceneAddClump(scene, tagged(9));
  ZtClump* kept = tagged(10);
  // Four clumps from the hierarchy plus the single one tagged 9.
  EXPECT_EQ(scene->clumpCount, 5);
  EXPECT_EQ(ZtSceneDestroy(scene), 1);
  // Only `kept` is left of what this test made; the fixture checks that
  // every other record went back to its pool.
  EXPECT_EQ(ZtClumpGetScene(kept), ZtSceneGetDefault());
  ZtClumpDestroy(kept);

  EXPECT_EQ(ZtSceneDestroy(ZtSceneGetDefault()), 0);
  EXPECT_EQ(take_error(), ZT_ERR_DEFAULT_SCENE);
  EXPECT_EQ(ZtSceneDestroy(nullptr), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
}

TEST_F(SceneMembership, DeviceCloseHookDestroysOnlyTheDefaultScenesClumps) {
  ZtScene* scene = ZtSceneCreate();
  ZtClump* elsewhere = tagged(1);
  ZtSceneAddClump(scene, elsewhere);
  // Taken after `elsewhere` exists, so that clump is part of the baseline. The two calls below
  // then add 4 + 1 = 5 records, and the hook has to bring the count back to exactly this.
  auto counts = zt_test_pool_counts();
  hierarchy(10);
  tagged(20);
  EXPECT_EQ(zt_test_pool_counts()["clumplist"], counts["clumplist"] + 5);
  EXPECT_EQ(zt_scene_default_destroy_clumps(), 1);
  EXPECT_EQ(zt_test_pool_counts()["clumplist"], counts["clumplist"]);
  EXPECT_EQ(zt_test_pool_counts()["scenenodelist"], counts["scenenodelist"]);
  EXPECT_EQ(ZtSceneGetNumClumps(ZtSceneGetDefault()), 0);
  EXPECT_EQ(ZtClumpGetScene(elsewhere), scene);
  ZtSceneDestroy(scene);
}

TEST_F(SceneMembership, DuplicateOfAClumpInAnotherSceneJoinsThatScene) {
  ZtScene* scene = ZtSceneCreate();
  ZtClump* root = hierarchy(0);
  ZtSceneAddClump(scene, root);
  ZtClump* copy = ZtClumpDuplicate(root->firstChild);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parent, nullptr);
  expect_all_in(copy, scene);
  // The copy of A brings a copy of A1 with it, so the scene goes from 4 clumps to 6. The copy is a
  // root of its own, and destroying the scene releases both hierarchies.
  EXPECT_EQ(scene->clumpCount, 6);
  ZtSceneDestroy(scene);
}

TEST_F(SceneDepthCue, TurningItOffBumpsTheLightCounterOnce) {
  ZtScene* scene = ZtSceneCreate();
  struct Step {
    int32_t mode;
    int32_t counter;
  };
  // The counter moves only on a step from kZtOn to kZtOff. Repeating a mode, or passing through 7,
  // leaves it alone: 999999 becomes 1000000 at the third step and 1000001 at the last. Mode 7 is
  // stored as given, not refused.
  const Step steps[] = {{kZtOn, 999999}, {kZtOn, 999999}, {kZtOff, 1000000}, {kZtOff, 1000000},
                        {7, 1000000},    {kZtOn, 1000000}, {kZtOff, 1000001}};
  for (const Step& s : steps) {
    EXPECT_EQ(ZtSceneSetDepthCue(scene, s.mode), 1);
    EXPECT_EQ(ZtSceneGetDepthCue(scene), s.mode);
    EXPECT_EQ(scene->lightChangeCounter, s.counter);
  }
  EXPECT_EQ(ZtSceneSetDepthCueStart(scene, 25.0f), 1);
  EXPECT_EQ(ZtSceneGetDepthCueStart(scene), 25.0f);
  EXPECT_EQ(ZtSceneSetDepthCue(nullptr, kZtOn), 0);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  ZtSceneDestroy(scene);
}

// State shared with the callback below. g_seen has to be cleared before each walk, and g_fail_tag
// is -1 when no clump should raise an error, as no test tag is negative.
std::vector<int32_t> g_seen;
int32_t g_fail_tag = -1;

// Records the tag before raising the error, so the failing clump is the last entry in g_seen. The
// data pointer carries the error code to raise.
ZtClump* see(ZtClump* clump, void* data) {
  g_seen.push_back(clump->tag);
  if (clump->tag == g_fail_tag) ZtErrorSet(*static_cast<int32_t*>(data));
  return clump;
}

TEST_F(SceneIterators, EveryClumpOnceChildrenBeforeParentsAndAnErrorStops) {
  ZtScene* scene = ZtSceneCreate();
  ZtSceneAddClump(scene, hierarchy(0));
  ZtSceneAddClump(scene, hierarchy(10));
  int32_t code = 11;
  g_seen.clear();
  g_fail_tag = -1;
  EXPECT_EQ(ZtSceneForAllClumps(scene, see, &code), scene);
  ASSERT_EQ(g_seen.size(), 8u);
  std::vector<int32_t> sorted = g_seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{1, 2, 3, 4, 11, 12, 13, 14}));
  auto position = [](int32_t tag) { return std::find(g_seen.begin(), g_seen.end(), tag) - g_seen.begin(); };
  for (int32_t base : {0, 10}) {
    // Checks A1 before A, A before R and B before R. The order between siblings, and between the
    // two hierarchies, is left open.
    EXPECT_LT(position(base + 3), position(base + 2));
    EXPECT_LT(position(base + 2), position(base + 1));
    EXPECT_LT(position(base + 4), position(base + 1));
  }

  g_seen.clear();
  g_fail_tag = 12;
  // The walk has to end at tag 12 with a null result, and the code 11 passed through the data
  // pointer must still be pending afterwards.
  EXPECT_EQ(ZtSceneForAllClumps(scene, see, &code), nullptr);
  EXPECT_EQ(g_seen.back(), 12);
  EXPECT_EQ(take_error(), 11);
  g_fail_tag = -1;

  ZtScene* empty = ZtSceneCreate();
  g_seen.clear();
  EXPECT_EQ(ZtSceneForAllClumps(empty, see, &code), empty);
  EXPECT_TRUE(g_seen.empty());
  ZtSceneDestroy(empty);
  ZtSceneDestroy(scene);
}

// A node of the sort tree made by hand, as the scene's rebuild would.
ZtSceneNode* plane_node(ZtSceneNode* positive, ZtSceneNode* negative) {
  // The node comes from the scene's own pool, so the library can release it like one it made
  // itself. Zeroing leaves the fields not set here, such as the node's own parent, null.
  // `positive` must already belong to a scene, since the scene is copied from it.
  auto* node = static_cast<ZtSceneNode*>(ZtFreeListAlloc(zt_freelist_find("scenenodelist")));
  std::memset(static_cast<void*>(node), 0, sizeof(ZtSceneNode));
  node->type = kZtNodePlane;
  node->flags = kZtNodeInTree;
  node->scene = positive->scene;
  node->positive = positive;
  node->negative = negative;
  positive->parent = node;
  negative->parent = node;
  return node;
}

// Takes every pending node of the scene into the tree.
void plant(ZtScene* scene, ZtSceneNode* root) {
  // Only correct when every pending node can be reached from `root`: the pending list is emptied,
  // so a node missing from the tree would then be in neither place.
  scene->root = root;
  for (int32_t i = 0; i < scene->pendingCount; ++i) scene->pending[i]->flags |= kZtNodeInTree;
  scene->pendingCount = 0;
}

TEST_F(SceneTree, AMovedClumpLeavesTheTreeAndItsSiblingTakesThePlanesPlace) {
  ZtScene* scene = ZtSceneCreate();
  ZtClump* a = tagged(1);
  ZtClump* b = tagged(2);
  ZtClump* c = tagged(3);
  for (ZtClump* k : {a, b, c}) ZtSceneAddClump(scene, k);
  ZtMatrix world;
  for (ZtClump* k : {a, b, c}) ZtClumpGetWorldMatrix(k, &world);
  // Counted before the two planes are made. With both it is nodes + 2; taking out b frees `inner`
  // (nodes + 1), and taking out a frees `outer` (nodes).
  auto nodes = zt_test_pool_counts()["scenenodelist"];
  // The tree is outer(a, inner(b, c)). Without b it becomes outer(a, c), and without a as well it
  // is c alone as the root.
  ZtSceneNode* inner = plane_node(b->sceneEntry, c->sceneEntry);
  ZtSceneNode* outer = plane_node(a->sceneEntry, inner);
  plant(scene, outer);
  EXPECT_EQ(ZtSceneGetNumClumps(scene), 3);

  ZtMatrix* t = ZtMatrixCreate();
  ZtMatrixTranslate(t, 0, 1, 0, 1);
  ZtClumpTransform(b, t, 3);
  ZtClumpGetWorldMatrix(b, &world);
  EXPECT_EQ(scene->pendingCount, 1);
  EXPECT_EQ(scene->pending[0], b->sceneEntry);
  EXPECT_EQ(b->sceneEntry->flags & kZtNodeInTree, 0);
  EXPECT_EQ(outer->negative, c->sceneEntry);
  EXPECT_EQ(c->sceneEntry->parent, outer);
  EXPECT_EQ(zt_test_pool_counts()["scenenodelist"], nodes + 1);
  EXPECT_EQ(ZtSceneGetNumClumps(scene), 3);

  // Removing a clump from the scene takes it out of the tree the same way.
  EXPECT_EQ(ZtSceneRemoveClump(a), a);
  EXPECT_EQ(scene->root, c->sceneEntry);
  EXPECT_EQ(c->sceneEntry->parent, nullptr);
  EXPECT_NE(scene->flags & kZtSceneRebuild, 0);
  EXPECT_EQ(ZtSceneGetNumClumps(scene), 2);
  EXPECT_EQ(zt_test_pool_counts()["scenenodelist"], nodes);
  // `a` went back to the default scene, so destroying `scene` would not release it.
  ZtClumpDestroy(a);
  ZtMatrixDestroy(t);
  ZtSceneDestroy(scene);
}

TEST_F(SceneTree, LeavingAGroupSendsTheOtherMembersToPendingAndDestroyDissolvesTheTree) {
  ZtScene* scene = ZtSceneCreate();
  ZtClump* clumps[4] = {tagged(1), tagged(2), tagged(3), tagged(4)};
  for (ZtClump* k : clumps) ZtSceneAddClump(scene, k);
  ZtMatrix world;
  for (ZtClump* k : clumps) ZtClumpGetWorldMatrix(k, &world);
  auto* group = static_cast<ZtSceneNode*>(ZtFreeListAlloc(zt_freelist_find("scenenodelist")));
  std::memset(static_cast<void*>(group), 0, sizeof(ZtSceneNode));
  group->type = kZtNodeGroup;
  group->flags = kZtNodeInTree;
  group->scene = scene;
  group->memberCount = 3;
  // The member array is a heap block of its own, handed over with the group node; the test does
  // not free it.
  group->members = static_cast<ZtSceneNode**>(std::malloc(3 * sizeof(ZtSceneNode*)));
  for (int i = 0; i < 3; ++i) {
    group->members[i] = clumps[i]->sceneEntry;
    clumps[i]->sceneEntry->parent = group;
  }
  ZtSceneNode* root = plane_node(group, clumps[3]->sceneEntry);
  plant(scene, root);
  EXPECT_EQ(ZtSceneGetNumClumps(scene), 4);

  // The tree is root(group(1, 2, 3), 4). Changing clump 2 breaks up the whole group, so its three
  // members go to pending and clump 4 takes the root plane's place: 3 pending and 1 in the tree
  // still make 4.
  zt_scene_clump_set_container(clumps[1], 1);
  EXPECT_EQ(scene->root, clumps[3]->sceneEntry);
  EXPECT_EQ(scene->pendingCount, 3);
  EXPECT_NE(clumps[1]->sceneEntry->flags & kZtNodeContainer, 0);
  EXPECT_EQ(ZtSceneGetNumClumps(scene), 4);

  // Destroying the scene dissolves what is left of the tree; the fixture
  // checks that the nodes and clumps went back to their pools.
  ZtSceneDestroy(scene);
}

}  // namespace
