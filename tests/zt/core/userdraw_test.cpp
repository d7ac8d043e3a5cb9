// User draws: placement, queuing on a camera, running at the end of the
// update, attachment to clumps, settings and iterators.

#include "zt/core/userdraw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_device.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/matrix.h"

namespace {

// What the callbacks saw, in order.
struct Seen {
  ZtUserDraw* userDraw;
  ZtRaster* raster;
  // Held by value: the callback gets a pointer, and the tests read the rectangle after the update
  // has ended.
  ZtRect rect;
  ZtUserData data;
};
std::vector<Seen> g_seen;

// The default callback given by make(). It copies the rectangle through the pointer and leaves the
// user draw as it was.
void record(ZtUserDraw* u, ZtRaster* raster, ZtRect* rect, ZtUserData data) {
  g_seen.push_back({u, raster, *rect, data});
}

// Records before destroying, because u must not be used once ZtUserDrawDestroy has returned.
void destroy_self(ZtUserDraw* u, ZtRaster* raster, ZtRect* rect, ZtUserData data) {
  record(u, raster, rect, data);
  ZtUserDrawDestroy(u);
}

class UserDrawTest : public ZtRecordingTest {
 protected:
  // The viewport covers the full 320 x 200 raster, so the expected centre is (160, 100). g_seen is
  // a global and would otherwise carry entries over from the test before.
  void SetUp() override {
    ZtRecordingTest::SetUp();
    g_seen.clear();
    camera_ = ZtCameraCreate(320, 200, nullptr);
    ASSERT_NE(camera_, nullptr);
    ZtCameraSetViewport(camera_, 0, 0, 320, 200);
    ZtCameraSetPosition(camera_, 0.0f, 0.0f, 5.0f);
    // The placement tests call zt_userdraw_rect without beginning an update, so the matrices are
    // brought up to date here, after the position is set.
    ZtCameraUpdateMatrices(camera_);
    clump_ = ZtClumpCreate(0, 0);
    ASSERT_NE(clump_, nullptr);
  }
  // The clump, with the user draws still attached to it, and the camera go before the base
  // TearDown, which compares the pools with their baseline.
  void TearDown() override {
    ZtClumpDestroy(clump_);
    ZtCameraDestroy(camera_);
    ZtRecordingTest::TearDown();
  }

  // Builds a user draw that belongs to no clump yet; the test must attach it or destroy it. The
  // anchor is set for the two types that have one. For a type without one the setter would refuse
  // and leave ZT_ERR_USER_DRAW_KIND pending.
  static ZtUserDraw* make(int32_t type, int32_t alignment, int32_t anchor, int32_t w = 20, int32_t h = 10,
                          int32_t dx = 0, int32_t dy = 0) {
    ZtUserDraw* u = ZtUserDrawCreate(type, alignment, dx, dy, w, h, record);
    EXPECT_NE(u, nullptr);
    if (u && (type == kZtUserDrawClumpRect || type == kZtUserDrawViewport)) ZtUserDrawSetParentAlignment(u, anchor);
    return u;
  }

  // Clears the camera's damage, queues the clump with the given screen
  // rectangle and ends the update.
  void render(ZtClump* clump, ZtRect rect = {100, 50, 40, 30}) {
    ZtCameraBeginUpdate(camera_);
    ZtCameraClear(camera_);
    zt_userdraw_queue(clump, &rect, camera_);
  }
  // Ends the update that render() leaves open. The queued callbacks run inside this call, so a
  // test can inspect the queue or destroy entries between the two.
  void finish() { ZtCameraEndUpdate(camera_); }

  // Both calls replace instead of combining, so the position is absolute: a move to x = -10
  // followed by one to z = 10 ends at (0, 0, 10).
  static void move(ZtClump* clump, float x, float y, float z) {
    ZtMatrix m;
    zt_matrix_set_identity(&m);
    ZtMatrixTranslate(&m, x, y, z, kZtCombineReplace);
    ZtClumpTransform(clump, &m, kZtCombineReplace);
  }

  ZtCamera* camera_ = nullptr;
  ZtClump* clump_ = nullptr;
};

struct PlacementCase {
  const char* what;
  // Both alignment and anchor are sums of 1 top, 2 bottom, 4 left and 8 right, with 0 for the
  // centre of an axis. The anchor picks a point on the viewport or clump rectangle; the alignment
  // picks the point of the user draw that is laid on it.
  int32_t type, alignment, anchor;
  int32_t dx, dy;
  ZtRect expect;
};

// Worked example, the last row: the anchor 8 + 2 is the rectangle's bottom-right corner (140, 80),
// the alignment 4 + 1 puts the user draw's top-left there, and the offset (-5, 5) gives (135, 85).
TEST_F(UserDrawTest, PlacementFollowsAnchorAndAlignment) {
  // 320 x 200 viewport, 20 x 10 user draws, clump rectangle (100, 50, 40, 30).
  const PlacementCase cases[] = {
      {"viewport centre", 4, 0, 0, 0, 0, {150, 95, 20, 10}},
      {"viewport bottom-right corner", 4, 8 + 2, 8 + 2, 0, 0, {300, 190, 20, 10}},
      {"viewport top-left, left and top edges", 4, 4 + 1, 4 + 1, 0, 0, {0, 0, 20, 10}},
      {"viewport top-left, right and bottom edges", 4, 8 + 2, 4 + 1, 0, 0, {-20, -10, 20, 10}},
      {"viewport right centre, centred", 4, 0, 8, 0, 0, {310, 95, 20, 10}},
      {"offsets are added", 4, 0, 0, 7, -3, {157, 92, 20, 10}},
      {"clump rectangle centre", 3, 0, 0, 0, 0, {110, 60, 20, 10}},
      {"clump rectangle top", 3, 0, 1, 0, 0, {110, 45, 20, 10}},
      {"clump rectangle bottom", 3, 1, 2, 0, 0, {110, 80, 20, 10}},
      {"clump rectangle left", 3, 8, 4, 0, 0, {80, 60, 20, 10}},
      {"clump rectangle right", 3, 4, 8, 0, 0, {140, 60, 20, 10}},
      {"clump rectangle corner with offset", 3, 4 + 1, 8 + 2, -5, 5, {135, 85, 20, 10}},
  };
  for (const PlacementCase& k : cases) {
    SCOPED_TRACE(k.what);
    ZtUserDraw* u = make(k.type, k.alignment, k.anchor, 20, 10, k.dx, k.dy);
    ZtRect clumpRect = {100, 50, 40, 30};
    // The user draw is not attached here: the clump comes in as an argument. The result 1 means
    // that a position was found and stored in u->rect.
    ASSERT_EQ(zt_userdraw_rect(u, clump_, &clumpRect, camera_), 1);
    EXPECT_EQ(u->rect, k.expect);
    ZtUserDrawDestroy(u);
  }
}

// Halves are taken with a shift, which rounds towards minus infinity. For 21 x 11 about (160, 100)
// that is 160 - 10 = 150 and 100 - 5 = 95.
TEST_F(UserDrawTest, OddSizesCentreByHalvingDown) {
  ZtUserDraw* u = make(4, 0, 0, 21, 11);
  // A viewport user draw takes nothing from the clump's rectangle, so an empty one will do.
  ZtRect any = {0, 0, 0, 0};
  zt_userdraw_rect(u, clump_, &any, camera_);
  EXPECT_EQ(u->rect, (ZtRect{150, 95, 21, 11}));
  ZtUserDrawSetSize(u, -3, -3);  // arithmetic halves: -3 >> 1 = -2
  zt_userdraw_rect(u, clump_, &any, camera_);
  // 160 - (-2) = 162; a division rounding towards zero would give 161.
  EXPECT_EQ(u->rect.x, 162);
  ZtRect odd = {0, 0, 41, 31};
  // The type change resets the anchor to 0, so the user draw is now centred on the clump
  // rectangle: 20 - 1 = 19 and 15 - 1 = 14.
  ZtUserDrawSetType(u, kZtUserDrawClumpRect);
  ZtUserDrawSetSize(u, 2, 2);
  zt_userdraw_rect(u, clump_, &odd, camera_);
  EXPECT_EQ(u->rect, (ZtRect{19, 14, 2, 2})) << "the anchor halves 41 and 31 down to 20 and 15";
  ZtUserDrawDestroy(u);
}

TEST_F(UserDrawTest, ClumpOriginIsProjectedThroughTheCamera) {
  // The camera at (0, 0, 5) looks down -z: the world origin is the
  // viewport's centre.
  ZtUserDraw* u = make(kZtUserDrawClumpOrigin, 8 + 2, 0, 20, 10, 3, -4);
  // Attached so that render() below has a user draw to consider, and so that TearDown frees it
  // with the clump.
  ZtClumpAddUserDraw(clump_, u);
  ZtRect any = {0, 0, 0, 0};
  ASSERT_EQ(zt_userdraw_rect(u, clump_, &any, camera_), 1);
  // The centre (160, 100) plus the offset (3, -4). Had the alignment 8 + 2 counted, the size would
  // have been taken off too, giving (143, 86).
  EXPECT_EQ(u->rect, (ZtRect{163, 96, 20, 10})) << "no alignment for the origin";
  // Left of the view volume the origin still has a position: -160 here.
  move(clump_, -10.0f, 0.0f, 0.0f);
  ZtUserDrawSetOffset(u, 200, 0);
  ASSERT_EQ(zt_userdraw_rect(u, clump_, &any, camera_), 1);
  // -160 + 200 = 40: the offset is added to the projected position even when that lies outside the
  // viewport.
  EXPECT_EQ(u->rect.x, 40);
  // Behind the eye there is none, and the user draw is not queued.
  move(clump_, 0.0f, 0.0f, 10.0f);
  // The eye is at z = 5 and looks down -z, so z = 10 lies behind it. The result 0 means no
  // position.
  EXPECT_EQ(zt_userdraw_rect(u, clump_, &any, camera_), 0);
  render(clump_);
  EXPECT_EQ(camera_->userDraws, nullptr);
  finish();
  EXPECT_TRUE(g_seen.empty());
  // A user draw that cannot be placed is skipped quietly, without an error.
  EXPECT_EQ(ZtErrorGet(), 0);
}

// Attaching puts a user draw at the front of the clump's list, so a, b, c are stored as c, b, a.
// Queuing reverses that order again, which makes one clump's draws run as attached while a clump
// queued later runs ahead of the earlier one.
TEST_F(UserDrawTest, DrawsOfOneClumpRunInAttachOrderAndClumpsInReverse) {
  ZtClump* other = ZtClumpCreate(0, 0);
  ZtUserDraw* a = make(4, 0, 0);
  ZtUserDraw* b = make(4, 0, 0);
  ZtUserDraw* c = make(4, 0, 0);
  ZtUserDraw* x = make(4, 0, 0);
  ZtUserDrawSetData(a, 1);
  ZtUserDrawSetData(b, 2);
  ZtUserDrawSetData(c, 3);
  ZtUserDrawSetData(x, 4);
  ZtClumpAddUserDraw(clump_, a);
  ZtClumpAddUserDraw(clump_, b);
  ZtClumpAddUserDraw(clump_, c);
  ZtClumpAddUserDraw(other, x);
  render(clump_);
  ZtRect r = {0, 0, 10, 10};
  // Queued by hand, because render() would begin a second update.
  zt_userdraw_queue(other, &r, camera_);
  finish();
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].data, 4) << "the clump queued last runs first";
  EXPECT_EQ(g_seen[1].data, 1);
  EXPECT_EQ(g_seen[2].data, 2);
  EXPECT_EQ(g_seen[3].data, 3);
  EXPECT_EQ(g_seen[1].raster, camera_->drawRaster);
  EXPECT_EQ(camera_->userDraws, nullptr);
  // Running a user draw also clears its link to the camera; a link left set would make the next
  // queuing look like a duplicate.
  EXPECT_EQ(a->camera, nullptr);
  // The device's end of update comes after the user draws.
  EXPECT_EQ(zt_recording_log().back().kind, ZtRecKind::EndUpdate);
  // Takes x with it; a, b and c go with clump_ in TearDown.
  ZtClumpDestroy(other);
}

TEST_F(UserDrawTest, QueuingAClumpTwiceInOneUpdateIsErrorNinetyFive) {
  ZtUserDraw* a = make(4, 0, 0);
  ZtUserDraw* b = make(4, 0, 0);
  ZtClumpAddUserDraw(clump_, a);
  ZtClumpAddUserDraw(clump_, b);
  render(clump_);
  ZtRect r = {0, 0, 1, 1};
  // The refused call returns null and must leave the two entries already queued untouched.
  EXPECT_EQ(zt_userdraw_queue(clump_, &r, camera_), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_USER_DRAW_QUEUED);
  finish();
  EXPECT_EQ(g_seen.size(), 2u) << "each runs once";
  // The next update queues them again.
  render(clump_);
  finish();
  // g_seen is not cleared between the updates, so this is 2 + 2.
  EXPECT_EQ(g_seen.size(), 4u);
}

// Each side of the viewport is tried with two positions one pixel apart. At dx = -170 the
// rectangle spans x -20 to 0 and merely touches the edge, which does not count; at -169 one column
// is inside.
TEST_F(UserDrawTest, OnlyRectanglesOverlappingTheViewportAreQueued) {
  const struct {
    int32_t dx, dy;
    bool queued;
  } cases[] = {
      {-170, 0, false}, {-169, 0, true},  // 20 wide at x = 150 + dx
      {170, 0, false},  {169, 0, true},   // x < 320
      {0, -105, false}, {0, -104, true},  // 10 high at y = 95 + dy
      {0, 105, false},  {0, 104, true},
  };
  for (const auto& k : cases) {
    ZtUserDraw* u = make(4, 0, 0, 20, 10, k.dx, k.dy);
    ZtClumpAddUserDraw(clump_, u);
    // Cleared on each pass so that the size below counts this case alone.
    g_seen.clear();
    render(clump_);
    finish();
    EXPECT_EQ(g_seen.size(), k.queued ? 1u : 0u) << k.dx << "," << k.dy;
    // Destroyed before the next case, or it would stay on the clump and be queued along with the
    // next one.
    ZtUserDrawDestroy(u);
  }
}

// Each damage word is a row of 32 lines and each bit a column of 32 pixels. x 70 to 109 touches
// columns 2 and 3, bits 0x04 + 0x08, and y 100 to 109 lies in row 3.
TEST_F(UserDrawTest, RunningDamagesEachRectangle) {
  ZtUserDraw* u = make(4, 4 + 1, 4 + 1, 40, 10, 70, 100);  // (70, 100, 40, 10)
  ZtClumpAddUserDraw(clump_, u);
  render(clump_);
  // Queuing alone damages nothing; the damage is added when the user draws run.
  for (uint32_t word : camera_->damage) ASSERT_EQ(word, 0u);
  finish();
  EXPECT_EQ(camera_->damage[3], 0x0Cu) << "columns 2..3 of row 3 (64..127 x 96..127)";
  for (int32_t r = 0; r < 32; ++r) {
    if (r != 3) {
      EXPECT_EQ(camera_->damage[r], 0u) << r;
    }
  }
}

// The runner must fetch what it needs from a user draw, its successor and its rectangle, before
// the callback, since the entry may be gone afterwards.
TEST_F(UserDrawTest, CallbackMayDestroyItsOwnUserDraw) {
  ZtUserDraw* a = ZtUserDrawCreate(4, 0, 0, 0, 20, 10, destroy_self);
  ZtUserDraw* b = make(4, 0, 0);
  ZtClumpAddUserDraw(clump_, b);
  ZtClumpAddUserDraw(clump_, a);  // a first in the list, so it runs last
  render(clump_);
  finish();
  EXPECT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(ZtClumpGetNumUserDraws(clump_), 1);
  EXPECT_NE(camera_->damage[2], 0u) << "its rectangle was still damaged";
}

// b is the middle one of three, so taking it out has to join its neighbours on the camera's queue
// as well as on the clump's list.
TEST_F(UserDrawTest, DestroyingAQueuedUserDrawTakesItOffTheQueue) {
  ZtUserDraw* a = make(4, 0, 0);
  ZtUserDraw* b = make(4, 0, 0);
  ZtUserDraw* c = make(4, 0, 0);
  ZtClumpAddUserDraw(clump_, a);
  ZtClumpAddUserDraw(clump_, b);
  ZtClumpAddUserDraw(clump_, c);
  render(clump_);
  EXPECT_EQ(ZtUserDrawDestroy(b), 1);
  finish();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].userDraw, a);
  EXPECT_EQ(g_seen[1].userDraw, c);
  EXPECT_EQ(ZtClumpGetNumUserDraws(clump_), 2);
}

TEST_F(UserDrawTest, DestroyingTheCameraTakesBackItsQueue) {
  ZtUserDraw* a = make(4, 0, 0);
  ZtClumpAddUserDraw(clump_, a);
  ZtCamera* other = ZtCameraCreate(320, 200, nullptr);
  ZtCameraSetViewport(other, 0, 0, 320, 200);
  ZtRect r = {0, 0, 10, 10};
  ZtCameraBeginUpdate(other);
  zt_userdraw_queue(clump_, &r, other);
  // Destroyed in the middle of its update, with an entry still queued. The entry must lose its
  // link to the camera, or it would point at freed memory and be refused as already queued.
  ZtCameraDestroy(other);
  EXPECT_EQ(a->camera, nullptr);
  EXPECT_TRUE(g_seen.empty()) << "nothing runs";
  render(clump_);
  finish();
  EXPECT_EQ(g_seen.size(), 1u) << "the user draw can be queued again";
  EXPECT_EQ(ZtErrorGet(), 0);
}

TEST_F(UserDrawTest, ClumpDestroyDestroysItsUserDraws) {
  ZtClump* doomed = ZtClumpCreate(0, 0);
  ZtClumpAddUserDraw(doomed, make(4, 0, 0));
  ZtClumpAddUserDraw(doomed, make(3, 0, 0));
  // Each user draw takes one entry of this pool, so two attached ones raise the count by 2.
  EXPECT_EQ(zt_test_pool_counts()["userdrawlist"], pool_baseline_["userdrawlist"] + 2);
  ZtClumpDestroy(doomed);
  // The fixture checks the pool is back at its baseline.
}

TEST_F(UserDrawTest, AttachingMovesBetweenClumpsAndDuplicatesFollow) {
  ZtClump* other = ZtClumpCreate(0, 0);
  // The arguments after the type are alignment 4, anchor 8, size 5 x 6 and offset (7, 8): all
  // different, so that a mixed-up field in the duplicate shows.
  ZtUserDraw* a = make(3, 4, 8, 5, 6, 7, 8);
  ZtUserDrawSetData(a, 99);
  EXPECT_EQ(ZtClumpAddUserDraw(clump_, a), clump_);
  // Attaching again to the same clump succeeds and does not add a second entry.
  EXPECT_EQ(ZtClumpAddUserDraw(clump_, a), clump_);
  EXPECT_EQ(ZtClumpGetNumUserDraws(clump_), 1);
  // Attaching to another clump detaches from the first, so a user draw is on one list at most.
  EXPECT_EQ(ZtClumpAddUserDraw(other, a), other);
  EXPECT_EQ(ZtClumpGetNumUserDraws(clump_), 0);
  EXPECT_EQ(ZtUserDrawGetClump(a), other);
  ZtUserDraw* d = ZtUserDrawDuplicate(a);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ZtUserDrawGetClump(d), other);
  EXPECT_EQ(other->userDraws, d) << "attached at the front";
  EXPECT_EQ(ZtUserDrawGetData(d), 99);
  EXPECT_EQ(ZtUserDrawGetParentAlignment(d), 8);
  EXPECT_EQ(ZtUserDrawGetAlignment(d), 4);
  EXPECT_EQ(ZtUserDrawGetCallback(d), &record);
  int32_t w = 0, h = 0, x = 0, y = 0;
  ZtUserDrawGetSize(d, &w, &h);
  ZtUserDrawGetOffset(d, &x, &y);
  // Packs the four values into the digits 5678, so one comparison also catches swapped ones.
  EXPECT_EQ(w * 1000 + h * 100 + x * 10 + y, 5000 + 600 + 70 + 8);
  EXPECT_EQ(ZtUserDrawRemoveFromClump(d), d);
  EXPECT_EQ(ZtUserDrawGetClump(d), nullptr);
  // A duplicate joins the clump of its original; the original has none here, so the caller must
  // destroy the copy.
  ZtUserDraw* loose = ZtUserDrawDuplicate(d);
  EXPECT_EQ(ZtUserDrawGetClump(loose), nullptr);
  ZtUserDrawDestroy(loose);
  ZtUserDrawDestroy(d);
  ZtClumpDestroy(other);
}

// Types run from 1 to 4. Opposite edges on one axis, 4 + 8 or 1 + 2, are refused, while one edge
// per axis, 1 + 4, is accepted. A refused setter keeps the old value.
TEST_F(UserDrawTest, SettersCheckTypeAndAlignment) {
  EXPECT_EQ(ZtUserDrawCreate(0, 0, 0, 0, 1, 1, record), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_USER_DRAW_KIND);
  EXPECT_EQ(ZtUserDrawCreate(5, 0, 0, 0, 1, 1, record), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_USER_DRAW_KIND);
  EXPECT_EQ(ZtUserDrawCreate(4, 4 + 8, 0, 0, 1, 1, record), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_USER_DRAW_ALIGNMENT);

  ZtUserDraw* u = ZtUserDrawCreate(kZtUserDrawClumpVertex, 0, 0, 0, 1, 1, record);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(ZtUserDrawGetVertex(u), 1) << "vertex 1 at creation";
  EXPECT_EQ(ZtUserDrawSetAlignment(u, 1 + 4), u);
  EXPECT_EQ(ZtUserDrawSetAlignment(u, 1 + 2), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_USER_DRAW_ALIGNMENT);
  EXPECT_EQ(ZtUserDrawGetAlignment(u), 1 + 4) << "the old value stays";
  EXPECT_EQ(ZtUserDrawSetVertex(u, 7), u);
  // The result 0 is also the valid centre anchor, so the pending error is what tells a refusal
  // apart.
  EXPECT_EQ(ZtUserDrawGetParentAlignment(u), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_USER_DRAW_KIND);
  EXPECT_EQ(ZtUserDrawSetParentAlignment(u, 4), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_USER_DRAW_KIND);
  EXPECT_EQ(ZtUserDrawSetType(u, kZtUserDrawViewport), u);
  EXPECT_EQ(ZtUserDrawGetParentAlignment(u), 0) << "a type change resets the anchor";
  EXPECT_EQ(ZtUserDrawGetVertex(u), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_USER_DRAW_KIND);
  EXPECT_EQ(ZtUserDrawSetType(u, kZtUserDrawClumpVertex), u);
  // Back at 1 and not at the 7 set above: a change of type drops the old vertex number.
  EXPECT_EQ(ZtUserDrawGetVertex(u), 1);
  EXPECT_EQ(ZtUserDrawSetType(u, 9), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_USER_DRAW_KIND);
  EXPECT_EQ(ZtUserDrawGetType(u), kZtUserDrawClumpVertex);
  EXPECT_EQ(ZtUserDrawSetCallback(u, nullptr), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtUserDrawGetCallback(u), &record);
  // A failed count is -1, since 0 is the answer for a clump without user draws.
  EXPECT_EQ(ZtClumpGetNumUserDraws(nullptr), -1);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtUserDrawDestroy(nullptr), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  ZtUserDrawDestroy(u);
}

// Iterators.
std::vector<ZtUserDraw*> g_visited;
ZtUserDraw* visit(ZtUserDraw* u) {
  g_visited.push_back(u);
  return u;
}
// Returns null on purpose: the walk must go on to the next user draw whatever the callback
// returns.
ZtUserDraw* visit_destroy(ZtUserDraw* u, int32_t) {
  g_visited.push_back(u);
  ZtUserDrawDestroy(u);
  return nullptr;
}
// Raises an error on its second call. The count is passed by pointer so that it survives from one
// call to the next.
ZtUserDraw* visit_fail_second(ZtUserDraw* u, void* count) {
  g_visited.push_back(u);
  if (++*static_cast<int*>(count) == 2) ZtErrorSet(ZT_ERR_RANGE);
  return u;
}
ZtUserDraw* visit_real(ZtUserDraw* u, float size) {
  ZtUserDrawSetSize(u, static_cast<int32_t>(size), static_cast<int32_t>(size));
  return u;
}

// The walk works from a copy of the list taken at the start, so callbacks may destroy what they
// visit. Since attaching adds at the front, a, b, c are visited as c, b, a.
TEST_F(UserDrawTest, ForAllVisitsInListOrderOverASnapshot) {
  ZtUserDraw* a = make(4, 0, 0);
  ZtUserDraw* b = make(4, 0, 0);
  ZtUserDraw* c = make(4, 0, 0);
  ZtClumpAddUserDraw(clump_, a);
  ZtClumpAddUserDraw(clump_, b);
  ZtClumpAddUserDraw(clump_, c);
  g_visited.clear();
  EXPECT_EQ(ZtClumpForAllUserDraws(clump_, visit), clump_);
  EXPECT_EQ(g_visited, (std::vector<ZtUserDraw*>{c, b, a}));

  g_visited.clear();
  int count = 0;
  EXPECT_EQ(ZtClumpForAllUserDrawsPointer(clump_, visit_fail_second, &count), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RANGE);
  EXPECT_EQ(g_visited.size(), 2u) << "the walk stops at the first error";

  // Left pending before the walk. It must not be mistaken for an error raised by a callback, which
  // would stop the walk at the first user draw.
  ZtErrorSet(ZT_ERR_READ);
  EXPECT_EQ(ZtClumpForAllUserDrawsReal(clump_, visit_real, 12.0f), clump_);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_READ) << "a pending error is put back";
  EXPECT_EQ(a->width, 12);

  g_visited.clear();
  // Each callback frees the user draw it was given; following the live list from there would read
  // freed memory.
  EXPECT_EQ(ZtClumpForAllUserDrawsInt(clump_, visit_destroy, 0), clump_);
  EXPECT_EQ(g_visited.size(), 3u);
  EXPECT_EQ(ZtClumpGetNumUserDraws(clump_), 0);
  EXPECT_EQ(ZtClumpForAllUserDraws(clump_, visit), clump_) << "no user draws";
  EXPECT_EQ(ZtClumpForAllUserDraws(clump_, nullptr), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtClumpForAllUserDrawsData(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
}

}  // namespace
