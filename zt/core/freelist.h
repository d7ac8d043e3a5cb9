// Named pools of fixed-size items. Every library record comes from one; a
// pool takes heap memory in blocks and gives nothing back before
// ZtFreeListDestroyAll at library close.
//
// Block layout: `itemsPerBlock` items back to back from the first byte, then
// the link to the pool's next block. `itemsPerBlock` is 4084 / itemSize as the
// library always computed it; the physical stride of an item is widened to
// hold a pointer (free items link through their first word) and rounded up to
// 8 bytes so every item is aligned. All blocks have one size, the largest any
// item size needs, so spare blocks serve every pool. After the link comes a
// bitmap of the items handed out (bit i for item i), so that a free of an
// item that is not in use can be told from one that is.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZtFreeList {
  ZtFreeList* next;      // next pool in the chain of all pools
  const char* name;      // constant string, not copied
  int32_t itemSize;      // bytes per item as requested, at least 4
  int32_t itemsPerBlock; // 4084 / itemSize
  void* freeItems;       // first free item; each holds the next in its first word
  int32_t inUse;         // items handed out and not returned
  void* blocks;          // first block
  int32_t blockCount;
  size_t stride;         // physical bytes per item (widened, 8-aligned)
};

// Bytes of items a block may hold and the size of a whole block.
constexpr size_t kZtBlockItemBytes = 8168;
constexpr size_t kZtBlockMapBytes = 128;  // 1024 bits; at most 1021 items a block
constexpr size_t kZtBlockBytes = kZtBlockItemBytes + sizeof(void*) + kZtBlockMapBytes;

ZtFreeList* ZtFreeListCreate(const char* name, int32_t itemSize);
void* ZtFreeListAlloc(ZtFreeList* pool);
// Takes back an item handed out by this pool. An item that is not in use
// (already free, or not one of this pool's items) is refused: error 11,
// nothing counted, the free chain untouched.
ZtFreeList* ZtFreeListFree(ZtFreeList* pool, void* item);
void ZtFreeListDestroy(ZtFreeList* pool);
void ZtFreeListDestroyAll();
void ZtFreeListCompact();

void* zt_freelist_block_get();
void zt_freelist_block_put(void* block);
int32_t zt_freelist_item_size(const ZtFreeList* pool);
int32_t zt_freelist_free_count(const ZtFreeList* pool);

// The chain of all pools in creation order (null when none); for the tests'
// pool-balance checks and for diagnostics.
ZtFreeList* zt_freelist_chain();
// The pool of that name in the chain, or null.
ZtFreeList* zt_freelist_find(const char* name);
// Number of spare blocks.
int32_t zt_freelist_spare_count();
// 1 when every pool's free chain ends (no cycle), holds only items of the
// pool's own blocks that are not in use, and is exactly as long as the
// pool's items not in use; else 0. For the tests' and fuzz targets' checks.
int32_t zt_freelist_check();
