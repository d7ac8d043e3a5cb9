/*
 * Checks the growable pointer array: its starting capacity, how it grows, the two ways to remove
 * an entry, and the index map with the gather that reads through it. The fixture clears the error
 * status before a test and expects it to be zero afterwards, so a call that sets a code fails the
 * test even if its result looks right. Append hands back the array to go on with, which is why the
 * tests store its result each time.
 */
#include "zt/core/ptrarray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "zt/core/error.h"

namespace {

struct PointerArray : ::testing::Test {
  void SetUp() override { ZtErrorGetAndClear(); }
  void TearDown() override { EXPECT_EQ(ZtErrorGetAndClear(), 0); }
};

std::vector<void*> entries(const ZtPointerArray* a) { return {a->entries, a->entries + a->count}; }

TEST_F(PointerArray, CreateHasRoomForAtLeastEight) {
  struct Case {
    int32_t n;
    int32_t capacity;
  } cases[] = {{-1, 8}, {0, 8}, {3, 8}, {8, 8}, {9, 9}, {100, 100}};
  // Requests below 8, even a negative one, are raised to 8, while 9 is taken exactly and not
  // rounded up.
  for (const Case& c : cases) {
    ZtPointerArray* a = ZtPointerArrayCreate(c.n);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->count, 0);
    EXPECT_EQ(a->capacity, c.capacity) << c.n;
    EXPECT_EQ(zt_ptrarray_destroy(a), nullptr);
  }
  EXPECT_EQ(zt_ptrarray_destroy(nullptr), nullptr);
}

TEST_F(PointerArray, AppendGrowsByAQuarterAndKeepsEveryEntry) {
  // capacity + (capacity + 1) / 4, from 8.
  const std::vector<int32_t> expected = {8, 10, 12, 15, 19, 24, 30, 37};
  ZtPointerArray* a = ZtPointerArrayCreate(3);
  std::vector<int32_t> seen = {a->capacity};
  std::vector<void*> pushed;
  // Thirty-seven appends just fill the last expected capacity; one more would grow the array again
  // and add an eighth step to seen.
  static int cells[37];
  for (int i = 0; i < 37; ++i) {
    a = zt_ptrarray_append(a, &cells[i]);
    ASSERT_NE(a, nullptr);
    pushed.push_back(&cells[i]);
    if (a->capacity != seen.back()) seen.push_back(a->capacity);
    if (i == 8) {
      EXPECT_EQ(a->capacity, 10) << "the ninth append grows 8 to 10";
    }
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(entries(a), pushed);
  zt_ptrarray_destroy(a);
}

TEST_F(PointerArray, RemoveFastMovesTheLastEntryAndRemoveKeepsOrder) {
  int a, b, c, d;
  struct Case {
    bool fast;
    void* target;
    std::vector<void*> result;
  } cases[] = {
      {true, &a, {&c, &b}},
      {false, &a, {&b, &c}},
      {true, &c, {&a, &b}},
      {false, &b, {&a, &c}},
      {true, &d, {&a, &b, &c}},  // absent: nothing
      {false, &d, {&a, &b, &c}},
  };
  for (const Case& k : cases) {
    ZtPointerArray* arr = ZtPointerArrayCreate(0);
    for (void* p : {static_cast<void*>(&a), static_cast<void*>(&b), static_cast<void*>(&c)})
      arr = zt_ptrarray_append(arr, p);
    if (k.fast) {
      zt_ptrarray_remove_fast(arr, k.target);
    } else {
      zt_ptrarray_remove(arr, k.target);
    }
    EXPECT_EQ(entries(arr), k.result);
    zt_ptrarray_destroy(arr);
  }
  ZtPointerArray* dup = ZtPointerArrayCreate(0);
  dup = zt_ptrarray_append(dup, &a);
  dup = zt_ptrarray_append(dup, &b);
  dup = zt_ptrarray_append(dup, &a);
  zt_ptrarray_remove(dup, &a);  // only the first equal entry goes
  EXPECT_EQ(entries(dup), (std::vector<void*>{&b, &a}));
  zt_ptrarray_destroy(dup);
}

TEST_F(PointerArray, IndexMapFindsEachRecordAndRestoresItsFirstWord) {
  struct Record {
    uint32_t word;
    int other;
  } recs[4] = {{0xAAAA0001u, 0}, {0xBBBB0002u, 1}, {0xCCCC0003u, 2}, {0xDDDD0004u, 3}};
  ZtPointerArray* first = ZtPointerArrayCreate(0);
  for (Record& r : recs) first = zt_ptrarray_append(first, &r);
  ZtPointerArray* second = ZtPointerArrayCreate(0);
  // Record 3 comes twice and record 1 not at all, so the map has to cope with repeats and gaps.
  for (int i : {3, 0, 2, 3}) second = zt_ptrarray_append(second, &recs[i]);
  uint16_t* map = zt_ptrarray_index_map(first, second);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(map, map + 4), (std::vector<uint16_t>{3, 0, 2, 3}));
  // The upper halves of the words are not zero, so putting back just the low 16 bits would show
  // here.
  EXPECT_EQ(recs[0].word, 0xAAAA0001u);
  EXPECT_EQ(recs[3].word, 0xDDDD0004u);

  // Gathering through the map rebuilds the second array from the first.
  ZtPointerArray* rebuilt = ZtPointerArrayCreate(0);
  // Nulls set the destination's count to 4 beforehand, as gather is passed no length.
  for (int i = 0; i < 4; ++i) rebuilt = zt_ptrarray_append(rebuilt, nullptr);
  zt_ptrarray_gather(first, map, rebuilt);
  EXPECT_EQ(entries(rebuilt), entries(second));
  // The source holds four records, so 4 is the first index outside it.
  const uint16_t stale[4] = {1, 9, 0, 4};  // past the source: null
  zt_ptrarray_gather(first, stale, rebuilt);
  EXPECT_EQ(entries(rebuilt), (std::vector<void*>{&recs[1], nullptr, &recs[0], nullptr}));
  std::free(map);
  zt_ptrarray_destroy(rebuilt);
  zt_ptrarray_destroy(second);
  zt_ptrarray_destroy(first);
}

}  // namespace
