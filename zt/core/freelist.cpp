// Named pools of fixed-size items.

#include "zt/core/freelist.h"

#include <cstdlib>
#include <cstring>

#include "zt/core/error.h"
#include "zt/core/queue.h"

namespace {

constexpr int32_t kUsableBytes = 4084;

ZtLinkedQueue g_pools = {nullptr, nullptr, 0};  // chain of pools, creation order (linked through `next`)
void* g_spares = nullptr;      // spare blocks, chained through their first word
int32_t g_spare_count = 0;

void*& block_link(void* block) {
  return *reinterpret_cast<void**>(static_cast<char*>(block) + kZtBlockItemBytes);
}

void*& item_link(void* item) { return *static_cast<void**>(item); }

}  // namespace

ZtFreeList* ZtFreeListCreate(const char* name, int32_t itemSize) {
  if (itemSize < 1 || itemSize > kUsableBytes) return nullptr;
  if (itemSize < 4) itemSize = 4;
  auto* pool = static_cast<ZtFreeList*>(std::malloc(sizeof(ZtFreeList)));
  if (!pool) return nullptr;
  pool->next = nullptr;
  pool->name = name;
  pool->itemSize = itemSize;
  pool->itemsPerBlock = kUsableBytes / itemSize;
  size_t stride = static_cast<size_t>(itemSize) < sizeof(void*) ? sizeof(void*) : static_cast<size_t>(itemSize);
  pool->stride = (stride + 7) & ~static_cast<size_t>(7);
  pool->freeItems = nullptr;
  pool->inUse = 0;
  pool->blocks = nullptr;
  pool->blockCount = 0;
  zt_queue_append(&g_pools, pool);
  return pool;
}

void* zt_freelist_block_get() {
  if (g_spares) {
    void* b = g_spares;
    g_spares = item_link(b);
    --g_spare_count;
    return b;
  }
  void* b = std::malloc(kZtBlockBytes);
  if (!b) ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(kZtBlockBytes));
  return b;
}

void zt_freelist_block_put(void* block) {
  if (!block) return;
  item_link(block) = g_spares;
  g_spares = block;
  ++g_spare_count;
}

void* ZtFreeListAlloc(ZtFreeList* pool) {
  if (!pool) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  if (!pool->freeItems) {
    void* block = zt_freelist_block_get();
    if (!block) return nullptr;
    block_link(block) = pool->blocks;
    pool->blocks = block;
    ++pool->blockCount;
    char* p = static_cast<char*>(block);
    for (int32_t i = 0; i < pool->itemsPerBlock; ++i) {
      item_link(p + static_cast<size_t>(i) * pool->stride) =
          i + 1 < pool->itemsPerBlock ? p + static_cast<size_t>(i + 1) * pool->stride : nullptr;
    }
    pool->freeItems = block;
  }
  void* item = pool->freeItems;
  pool->freeItems = item_link(item);
  ++pool->inUse;
  return item;
}

ZtFreeList* ZtFreeListFree(ZtFreeList* pool, void* item) {
  // A null item would cut the free chain; it is not taken back.
  if (pool && item && pool->inUse > 0) {
    item_link(item) = pool->freeItems;
    pool->freeItems = item;
    --pool->inUse;
  }
  return pool;
}

void ZtFreeListDestroy(ZtFreeList*) {}

void ZtFreeListCompact() {
  for (auto* pool = static_cast<ZtFreeList*>(g_pools.head); pool; pool = pool->next) {
    if (pool->inUse != 0) continue;
    while (pool->blocks) {
      void* b = pool->blocks;
      pool->blocks = block_link(b);
      --pool->blockCount;
      zt_freelist_block_put(b);
    }
    pool->freeItems = nullptr;
  }
}

void ZtFreeListDestroyAll() {
  for (auto* pool = static_cast<ZtFreeList*>(g_pools.head); pool; pool = pool->next) {
    while (pool->blocks) {
      void* b = pool->blocks;
      pool->blocks = block_link(b);
      std::free(b);
    }
    pool->blockCount = 0;
    pool->freeItems = nullptr;
  }
  while (g_spares) {
    void* b = g_spares;
    g_spares = item_link(b);
    std::free(b);
  }
  while (void* p = zt_queue_pop_front(&g_pools)) std::free(p);
  zt_queue_init(&g_pools);
  g_spares = nullptr;
  g_spare_count = 0;
}

int32_t zt_freelist_item_size(const ZtFreeList* pool) { return pool ? pool->itemSize : 0; }

int32_t zt_freelist_free_count(const ZtFreeList* pool) {
  if (!pool) return 0;
  int32_t n = 0;
  for (void* p = pool->freeItems; p; p = item_link(p)) ++n;
  return n;
}

ZtFreeList* zt_freelist_chain() { return static_cast<ZtFreeList*>(g_pools.head); }

ZtFreeList* zt_freelist_find(const char* name) {
  for (ZtFreeList* p = zt_freelist_chain(); p; p = p->next)
    if (p->name && name && std::strcmp(p->name, name) == 0) return p;
  return nullptr;
}

int32_t zt_freelist_spare_count() { return g_spare_count; }
