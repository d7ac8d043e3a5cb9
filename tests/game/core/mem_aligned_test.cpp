#include "game/core/mem_aligned.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A heap whose next answer the test chooses: an address at a given offset
// from a 16-byte boundary inside a real block.
alignas(16) unsigned char arena[256];
size_t arena_offset = 0;
size_t last_request = 0;
bool arena_used = false;

void *arena_alloc(size_t n) {
  last_request = n;
  arena_used = true;
  return arena + arena_offset;
}

void *failing_alloc(size_t n) {
  last_request = n;
  return nullptr;
}

TEST(MemAligned, DistanceIsStoredBeforeTheBlock) {
  // The malloc result's offset from a 16-byte boundary and the distance to
  // the handed-out block: a result already aligned still moves by 16.
  const struct { size_t offset; unsigned distance; } cases[] = {
      {0, 16}, {1, 15}, {8, 8}, {15, 1},
  };
  for (const auto &c : cases) {
    arena_offset = c.offset;
    mem_aligned_set_allocator(arena_alloc);
    unsigned char *q = static_cast<unsigned char *>(mem_alloc_aligned16(100));
    mem_aligned_set_allocator(nullptr);
    ASSERT_EQ(q, arena + c.offset + c.distance) << c.offset;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 16, 0u);
    EXPECT_EQ(q[-1], c.distance);
    EXPECT_EQ(last_request, 116u);
  }
}

TEST(MemAligned, RefusedSizesAndHeapFailure) {
  arena_used = false;
  mem_aligned_set_allocator(arena_alloc);
  EXPECT_EQ(mem_alloc_aligned16(0), nullptr);
  EXPECT_EQ(mem_alloc_aligned16(0xFFFFFFFFu), nullptr);
  EXPECT_FALSE(arena_used);  // refused before asking the heap
  mem_aligned_set_allocator(failing_alloc);
  EXPECT_EQ(mem_alloc_aligned16(0xFFFFFFFEu), nullptr);
  EXPECT_EQ(last_request, size_t{0xFFFFFFFEu} + 16);  // no 32-bit wrap
  mem_aligned_set_allocator(nullptr);
  mem_free_aligned16(nullptr);
}

TEST(MemAligned, RealHeapRoundTrip) {
  for (uint32_t n : {1u, 15u, 16u, 17u, 4096u}) {
    unsigned char *q = static_cast<unsigned char *>(mem_alloc_aligned16(n));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 16, 0u);
    for (uint32_t i = 0; i < n; ++i) q[i] = static_cast<unsigned char>(i);
    mem_free_aligned16(q);  // the sanitizer build checks the pointer freed
  }
}

}  // namespace
