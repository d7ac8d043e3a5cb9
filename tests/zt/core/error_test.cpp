/*
 * Exercises the library's error status, which is two words: a sticky first error, clamped to 95,
 * and a raw word that keeps the unclamped number and outlives a clear. The fixture zeroes both
 * before each test. The last tests run zt_for_all over small snapshots and read both words
 * afterwards to see how a callback's error ends the iteration.
 */
#include "zt/core/error.h"

#include <gtest/gtest.h>

namespace {

struct ErrorStatus : ::testing::Test {
  void SetUp() override {
    ZtErrorGetAndClear();
    // Clearing leaves the raw word, so restoring 0 resets it. This has to follow the clear,
    // because a restore changes nothing while an error is pending.
    ZtErrorRestore(0);
  }
  void TearDown() override { ZtErrorGetAndClear(); }
};

TEST_F(ErrorStatus, FirstErrorSticksAndRawFollowsIt) {
  EXPECT_EQ(ZtErrorSet(3, "detail", 12), 3);
  EXPECT_EQ(ZtErrorSet(86), 86);
  EXPECT_EQ(ZtErrorGet(), 3);
  EXPECT_EQ(ZtErrorGetRaw(), 3);
  EXPECT_EQ(ZtErrorGetAndClear(), 3);
  EXPECT_EQ(ZtErrorGet(), 0);
  EXPECT_EQ(ZtErrorGetRaw(), 3);  // clearing leaves the raw word
  // 98 is above the limit of 95, so the status is clamped while the raw word keeps 98.
  ZtErrorSet(98);
  EXPECT_EQ(ZtErrorGet(), 95);
  EXPECT_EQ(ZtErrorGetRaw(), 98);
}

TEST_F(ErrorStatus, RestoreClampsItsResult) {
  EXPECT_EQ(ZtErrorRestore(107), 95);
  EXPECT_EQ(ZtErrorGet(), 95);
  EXPECT_EQ(ZtErrorGetRaw(), 107);
  EXPECT_EQ(ZtErrorRestore(5), 5);  // pending: nothing changes
  EXPECT_EQ(ZtErrorGetRaw(), 107);
}

TEST_F(ErrorStatus, NotSupportedRecords49) {
  zt_error_not_supported();
  EXPECT_EQ(ZtErrorGet(), 49);
}

struct Item {
  int value;
  int visited;
};

void visit(Item* item, int fail_at) {
  ++item->visited;
  if (item->value == fail_at) ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
}

TEST_F(ErrorStatus, IteratorStopsAtFirstCallbackError) {
  struct Case {
    int pending;   // status before the iteration
    int fail_at;   // item value whose callback records error 1 (0: none)
    int result;
    int status;
    int raw;
    int visited[3];
  } cases[] = {
      {0, 0, 1, 0, 0, {1, 1, 1}},
      {7, 0, 1, 7, 7, {1, 1, 1}},
      {0, 2, 0, 1, 1, {1, 1, 0}},
      {7, 2, 0, 1, 1, {1, 1, 0}},  // the callback's error wins over the pending one
  };
  for (const Case& c : cases) {
    ZtErrorGetAndClear();
    // An error pending from before must not count as a callback's: with 7 pending and no failure,
    // all three items are visited and the result is 1.
    if (c.pending) ZtErrorSet(c.pending);
    Item items[3] = {{1, 0}, {2, 0}, {3, 0}};
    Item* snap[3] = {&items[0], &items[1], &items[2]};
    EXPECT_EQ(zt_for_all(snap, 3, visit, c.fail_at), c.result);
    EXPECT_EQ(ZtErrorGet(), c.status);
    EXPECT_EQ(ZtErrorGetRaw(), c.raw);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i].visited, c.visited[i]) << i;
  }
}

TEST_F(ErrorStatus, IteratorRefusesNullCallbackAndAcceptsEmptySnapshot) {
  void (*none)(Item*, int) = nullptr;
  EXPECT_EQ(zt_for_all<Item>(nullptr, 0, none, 0), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), 1);
  EXPECT_EQ(zt_for_all<Item>(nullptr, 0, visit, 0), 1);
  EXPECT_EQ(ZtErrorGet(), 0);
}

}  // namespace
