#include "zt/core/freelist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "zt/core/error.h"

namespace {

// These tests drive the pool module alone, before any library open, and
// destroy every pool they made.
struct FreeList : ::testing::Test {
  void SetUp() override {
    ZtFreeListDestroyAll();
    ZtErrorGetAndClear();
  }
  void TearDown() override {
    ZtFreeListDestroyAll();
    ZtErrorGetAndClear();
  }
};

TEST_F(FreeList, ItemSizesAndItemsPerBlock) {
  struct Case {
    int32_t size;
    bool made;
    int32_t item_size;
    int32_t per_block;
  } cases[] = {
      {0, false, 0, 0},   {4085, false, 0, 0}, {1, true, 4, 1021}, {2, true, 4, 1021},
      {4, true, 4, 1021}, {12, true, 12, 340}, {4084, true, 4084, 1},
  };
  for (const Case& c : cases) {
    ZtFreeList* p = ZtFreeListCreate("t", c.size);
    ASSERT_EQ(p != nullptr, c.made) << c.size;
    EXPECT_EQ(ZtErrorGet(), 0);
    if (!p) continue;
    EXPECT_EQ(zt_freelist_item_size(p), c.item_size);
    EXPECT_EQ(p->itemsPerBlock, c.per_block);
  }
}

TEST_F(FreeList, ItemsAreAlignedDistinctAndFillOneBlockBeforeTheNext) {
  ZtFreeList* p = ZtFreeListCreate("t", 5);
  ASSERT_NE(p, nullptr);
  std::set<uintptr_t> seen;
  for (int32_t i = 0; i < p->itemsPerBlock; ++i) {
    void* item = ZtFreeListAlloc(p);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(item) % 8, 0u);
    EXPECT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(item)).second);
  }
  EXPECT_EQ(p->blockCount, 1);
  EXPECT_EQ(zt_freelist_free_count(p), 0);
  ZtFreeListAlloc(p);
  EXPECT_EQ(p->blockCount, 2);
  EXPECT_EQ(p->inUse, p->itemsPerBlock + 1);
  EXPECT_EQ(zt_freelist_free_count(p), p->itemsPerBlock - 1);
}

TEST_F(FreeList, ReuseIsLastFreedFirstServed) {
  ZtFreeList* p = ZtFreeListCreate("t", 16);
  void* a = ZtFreeListAlloc(p);
  void* b = ZtFreeListAlloc(p);
  ZtFreeListFree(p, a);
  ZtFreeListFree(p, b);
  EXPECT_EQ(p->inUse, 0);
  EXPECT_EQ(ZtErrorGet(), 0);
  EXPECT_EQ(ZtFreeListAlloc(p), b);
  EXPECT_EQ(ZtFreeListAlloc(p), a);
  EXPECT_EQ(zt_freelist_check(), 1);
}

// A free of an item that is not in use would link the free chain into a
// cycle (or hand a foreign record out); it is refused with error 11 and
// changes neither the count nor the chain, whatever else is in use.
TEST_F(FreeList, FreesOfItemsNotInUseAreRefusedAndRecorded) {
  ZtFreeList* p = ZtFreeListCreate("t", 16);
  ZtFreeList* other = ZtFreeListCreate("other", 16);
  void* a = ZtFreeListAlloc(p);
  void* b = ZtFreeListAlloc(p);
  void* foreign = ZtFreeListAlloc(other);
  ZtFreeListFree(p, a);
  alignas(8) char stack_item[16];
  struct Case {
    const char* what;
    void* item;
  } cases[] = {
      {"already free, another item in use", a},
      {"another pool's item", foreign},
      {"inside an item", static_cast<char*>(b) + 8},
      {"not from any pool", stack_item},
  };
  for (const Case& c : cases) {
    const int32_t free_before = zt_freelist_free_count(p);
    ZtFreeListFree(p, c.item);
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RANGE) << c.what;
    EXPECT_EQ(p->inUse, 1) << c.what;
    EXPECT_EQ(zt_freelist_free_count(p), free_before) << c.what;
    EXPECT_EQ(zt_freelist_check(), 1) << c.what;
  }
  ZtFreeListFree(p, b);
  ZtFreeListFree(p, b);  // nothing in use now
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RANGE);
  EXPECT_EQ(p->inUse, 0);
  EXPECT_EQ(other->inUse, 1);
  // Every item comes out once before any comes out again.
  std::set<void*> seen;
  for (int32_t i = 0; i < p->itemsPerBlock; ++i) EXPECT_TRUE(seen.insert(ZtFreeListAlloc(p)).second);
  EXPECT_EQ(p->blockCount, 1);
}

// The balance check sees a free chain made into a cycle behind the pool's
// back, and one that has lost an item.
TEST_F(FreeList, CheckFindsCyclesAndLostItems) {
  ZtFreeList* p = ZtFreeListCreate("t", 32);
  void* a = ZtFreeListAlloc(p);
  void* b = ZtFreeListAlloc(p);
  ZtFreeListFree(p, a);
  ZtFreeListFree(p, b);
  EXPECT_EQ(zt_freelist_check(), 1);
  void* saved = *static_cast<void**>(a);
  *static_cast<void**>(a) = b;  // b -> a -> b
  EXPECT_EQ(zt_freelist_check(), 0);
  *static_cast<void**>(a) = nullptr;  // the chain ends after two items
  EXPECT_EQ(zt_freelist_check(), 0);
  *static_cast<void**>(a) = saved;
  EXPECT_EQ(zt_freelist_check(), 1);
}

TEST_F(FreeList, NullPoolsAndItemsAreRefusedWithoutHarm) {
  EXPECT_EQ(ZtFreeListAlloc(nullptr), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  ZtFreeList* p = ZtFreeListCreate("t", 16);
  void* a = ZtFreeListAlloc(p);
  ZtFreeListFree(p, nullptr);  // would cut the free chain
  EXPECT_EQ(p->inUse, 1);
  EXPECT_EQ(zt_freelist_free_count(p), p->itemsPerBlock - 1);
  EXPECT_EQ(ZtFreeListFree(nullptr, a), nullptr);
  ZtFreeListFree(p, a);
  EXPECT_EQ(ZtFreeListAlloc(p), a);
  EXPECT_EQ(ZtErrorGet(), 0);
}

TEST_F(FreeList, CompactMovesIdleBlocksToSparesWhichServeOtherPools) {
  ZtFreeList* idle = ZtFreeListCreate("idle", 4);
  ZtFreeList* busy = ZtFreeListCreate("busy", 4084);
  void* item = ZtFreeListAlloc(idle);
  ZtFreeListAlloc(busy);
  ZtFreeListFree(idle, item);
  ZtFreeListCompact();
  EXPECT_EQ(idle->blockCount, 0);
  EXPECT_EQ(busy->blockCount, 1);
  EXPECT_EQ(zt_freelist_spare_count(), 1);
  EXPECT_EQ(zt_freelist_free_count(idle), 0);
  void* big = ZtFreeListAlloc(busy);  // one item per block: takes the spare
  EXPECT_EQ(zt_freelist_spare_count(), 0);
  EXPECT_EQ(big, item);
}

TEST_F(FreeList, ChainKeepsCreationOrderUntilDestroyAll) {
  ZtFreeList* a = ZtFreeListCreate("alpha", 8);
  ZtFreeList* b = ZtFreeListCreate("beta", 8);
  ZtFreeListDestroy(a);  // pools live until destroy-all
  EXPECT_EQ(zt_freelist_chain(), a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(zt_freelist_find("beta"), b);
  ZtFreeListDestroyAll();
  EXPECT_EQ(zt_freelist_chain(), nullptr);
  EXPECT_EQ(zt_freelist_find("alpha"), nullptr);
}

}  // namespace
