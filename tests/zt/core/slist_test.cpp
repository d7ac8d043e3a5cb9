/*
 * Checks the singly linked value lists, whose nodes come from a free list, and the chain helpers
 * that work on any record with its link in front. Calls that change a list answer its new head, so
 * the tests keep reassigning it. The count of nodes in use, compared with its value at the start
 * of a test, shows whether nodes leak or are taken for values that are not stored.
 */
#include "zt/core/slist.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/freelist.h"

namespace {

struct SingleList : ZtTest {
  // The lookup is used without a null check, so the free list must exist before the first push.
  // Its count is shared by all such lists, which is why tests compare with a base and not with
  // zero.
  int32_t nodes_in_use() { return zt_freelist_find("singlelist")->inUse; }
};

// Copies the values from head to tail; a null list gives an empty vector.
std::vector<ZtUserData> values(const ZtSingleList* list) {
  std::vector<ZtUserData> out;
  for (; list; list = list->next) out.push_back(list->value);
  return out;
}

// With data 5 this maps 1 to 15 and 3 to 35, and 2 to the zero that a list does not store.
ZtUserData times_ten_except_two(ZtUserData v, ZtUserData data) { return v == 2 ? 0 : v * 10 + data; }

// Pushing 1, 2, 0, 3 takes three nodes, not four, because a zero returns the list as it was. The
// unique push leaves the list alone for the 2 it already holds and puts the new 4 in front.
TEST_F(SingleList, PushPutsFirstAndZeroIsNeverStored) {
  int32_t base = nodes_in_use();
  ZtSingleList* list = nullptr;
  for (ZtUserData v : {1, 2, 0, 3}) list = zt_slist_push(list, v);
  EXPECT_EQ(values(list), (std::vector<ZtUserData>{3, 2, 1}));
  EXPECT_EQ(nodes_in_use(), base + 3);
  EXPECT_EQ(zt_slist_push(list, 0), list);
  list = zt_slist_push_unique(list, 2);
  list = zt_slist_push_unique(list, 4);
  EXPECT_EQ(values(list), (std::vector<ZtUserData>{4, 3, 2, 1}));
  EXPECT_EQ(zt_slist_destroy(list), 0);
  EXPECT_EQ(nodes_in_use(), base);
}

// Removal takes one node at a time, so the second 5 survives, and a value that is absent changes
// nothing.
TEST_F(SingleList, PopRemoveAndContains) {
  ZtSingleList* list = nullptr;
  for (ZtUserData v : {5, 7, 5, 9}) list = zt_slist_push(list, v);  // 9 5 7 5
  EXPECT_EQ(zt_slist_contains(list, 7), 1);
  EXPECT_EQ(zt_slist_contains(list, 8), 0);
  list = zt_slist_remove(list, 5);  // the first node holding 5
  EXPECT_EQ(values(list), (std::vector<ZtUserData>{9, 7, 5}));
  list = zt_slist_remove(list, 8);
  EXPECT_EQ(values(list), (std::vector<ZtUserData>{9, 7, 5}));
  list = zt_slist_remove(list, 9);  // the head
  EXPECT_EQ(values(list), (std::vector<ZtUserData>{7, 5}));
  // Popping frees the head and answers the rest of the list, not the value. The last pop gives
  // null, the empty list.
  list = zt_slist_pop(list);
  EXPECT_EQ(values(list), std::vector<ZtUserData>{5});
  list = zt_slist_pop(list);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(zt_slist_pop(nullptr), nullptr);
}

// The copies go in front of the target list in source order: 1 2 3 before 9. Mapping pushes each
// result in turn, so 15 is stored first and ends up behind 35.
TEST_F(SingleList, CopyKeepsTheSourceOrderAndMapReversesIt) {
  ZtSingleList* source = nullptr;
  for (ZtUserData v : {3, 2, 1}) source = zt_slist_push(source, v);  // 1 2 3
  ZtSingleList* list = zt_slist_push(nullptr, 9);
  list = zt_slist_copy(list, source);
  EXPECT_EQ(values(list), (std::vector<ZtUserData>{1, 2, 3, 9}));
  EXPECT_EQ(zt_slist_copy(nullptr, nullptr), nullptr);

  ZtSingleList* mapped = zt_slist_map(source, times_ten_except_two, 5);
  EXPECT_EQ(values(mapped), (std::vector<ZtUserData>{35, 15}));  // 2 maps to 0: left out
  EXPECT_EQ(values(source), (std::vector<ZtUserData>{1, 2, 3}));
  // Copy and map make nodes of their own, so the three lists are destroyed separately.
  zt_slist_destroy(mapped);
  zt_slist_destroy(list);
  zt_slist_destroy(source);
}

// The callback gets only a value and one data word, so the visited values are gathered here. It
// must be cleared before each walk that is checked.
std::vector<ZtUserData> g_seen;
ZtUserData record_value(ZtUserData v, ZtUserData data) {
  g_seen.push_back(v);
  return v + data;
}

// The walk answers what the last call returned: 3 + 100 = 103. Destroying with a callback visits
// the nodes in list order and frees them, and a null callback still frees them.
TEST_F(SingleList, ForEachAnswersTheLastResultAndDestroyWithVisitsEveryNode) {
  int32_t base = nodes_in_use();
  ZtSingleList* list = nullptr;
  for (ZtUserData v : {3, 2, 1}) list = zt_slist_push(list, v);
  g_seen.clear();
  EXPECT_EQ(zt_slist_for_each(list, record_value, 100), 103);
  EXPECT_EQ(g_seen, (std::vector<ZtUserData>{1, 2, 3}));
  EXPECT_EQ(zt_slist_for_each(nullptr, record_value, 100), 0);  // the (empty) list itself
  g_seen.clear();
  EXPECT_EQ(zt_slist_destroy_with(list, record_value, 0), nullptr);
  EXPECT_EQ(g_seen, (std::vector<ZtUserData>{1, 2, 3}));
  EXPECT_EQ(nodes_in_use(), base);
  list = zt_slist_push(nullptr, 4);
  EXPECT_EQ(zt_slist_destroy_with(list, nullptr, 0), nullptr);
  EXPECT_EQ(nodes_in_use(), base);
}

// These helpers see only the link, which must be the record's first member. The records live on
// the stack, so joining can only relink them: a-b and c-d become a-b-c-d.
TEST_F(SingleList, ChainHelpersWorkOnAnyFirstWordChain) {
  struct Rec {
    Rec* next;
    int id;
  };
  Rec a{nullptr, 1}, b{nullptr, 2}, c{nullptr, 3}, d{nullptr, 4};
  a.next = &b;
  c.next = &d;
  EXPECT_EQ(zt_slist_length(nullptr), 0);
  EXPECT_EQ(zt_slist_length(&a), 2);
  EXPECT_EQ(zt_slist_last(nullptr), nullptr);
  EXPECT_EQ(zt_slist_last(&a), &b);
  EXPECT_EQ(zt_slist_concat(nullptr, &c), &c);
  EXPECT_EQ(zt_slist_concat(&a, nullptr), &a);
  // Hanging a chain after itself would close a ring, and length and last would then never end.
  EXPECT_EQ(zt_slist_concat(&a, &a), &a);  // the same chain: not hung after itself
  EXPECT_EQ(b.next, nullptr);
  EXPECT_EQ(zt_slist_concat(&a, &c), &a);
  EXPECT_EQ(b.next, &c);
  EXPECT_EQ(zt_slist_length(&a), 4);
  EXPECT_EQ(zt_slist_last(&a), &d);
}

}  // namespace
