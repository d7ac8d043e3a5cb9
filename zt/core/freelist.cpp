// Named pools of fixed-size items.

#include "zt/core/freelist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zt/core/error.h"
#include "zt/core/queue.h"

namespace {

// Caps the item size and sets the items per block. The smallest item, 4 bytes, gives 4084 / 4 =
// 1021 items, and at a stride of 8 they fill 8168 bytes, exactly kZtBlockItemBytes.
constexpr int32_t kUsableBytes = 4084;

ZtLinkedQueue g_pools = {nullptr, nullptr, 0};  // chain of pools, creation order (linked through `next`)
void* g_spares = nullptr;      // spare blocks, chained through their first word
int32_t g_spare_count = 0;

// This link lies behind the item area, so writing to items leaves it intact. Spare blocks are
// chained through item_link instead.
void*& block_link(void* block) {
  return *reinterpret_cast<void**>(static_cast<char*>(block) + kZtBlockItemBytes);
}

void*& item_link(void* item) { return *static_cast<void**>(item); }

uint8_t* block_map(void* block) { return static_cast<uint8_t*>(block) + kZtBlockItemBytes + sizeof(void*); }

// Every block taken from the heap, by address, with the pool that holds it
// (null while spare): an item's block is found from its address alone.
struct BlockEntry {
  uintptr_t start;
  ZtFreeList* owner;
};
std::vector<BlockEntry> g_blocks;
size_t g_last_block = 0;  // the entry found last: runs of calls mostly stay in one block

// Finds the block whose item area holds the address, or null; the link and bitmap bytes do not
// count. The remembered index may be out of date after an insertion, so its range is tested again
// before use. An address below the start wraps to a huge unsigned difference and fails that same
// test.
BlockEntry* block_entry(const void* address) {
  const auto a = reinterpret_cast<uintptr_t>(address);
  if (g_last_block < g_blocks.size() && a - g_blocks[g_last_block].start < kZtBlockItemBytes)
    return &g_blocks[g_last_block];
  // Blocks do not overlap, so only the last one starting at or before the address can hold it.
  auto it = std::upper_bound(g_blocks.begin(), g_blocks.end(), a,
                             [](uintptr_t x, const BlockEntry& e) { return x < e.start; });
  if (it == g_blocks.begin()) return nullptr;
  --it;
  if (a - it->start >= kZtBlockItemBytes) return nullptr;
  g_last_block = static_cast<size_t>(it - g_blocks.begin());
  return &*it;
}

void set_owner(void* block, ZtFreeList* owner) {
  if (BlockEntry* e = block_entry(block)) e->owner = owner;
}

// The item's index in its block when it is one of `pool`'s items, else -1.
int32_t item_index(const ZtFreeList* pool, const void* item, void** block) {
  const BlockEntry* e = block_entry(item);
  if (!e || e->owner != pool) return -1;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(item) - e->start;
  // The address must be an item's first byte. With 12-byte items (stride 16, 340 per block) offset
  // 32 is item 2, offset 40 falls inside an item, and offset 5440 would be item 340, one past the
  // last.
  if (offset % pool->stride != 0 || offset / pool->stride >= static_cast<uintptr_t>(pool->itemsPerBlock)) return -1;
  *block = reinterpret_cast<void*>(e->start);
  return static_cast<int32_t>(offset / pool->stride);
}

// Item 10, for example, is bit 2 of byte 1.
bool in_use(void* block, int32_t i) { return (block_map(block)[i >> 3] >> (i & 7)) & 1; }

void mark(void* block, int32_t i, bool used) {
  uint8_t& byte = block_map(block)[i >> 3];
  byte = static_cast<uint8_t>(used ? byte | (1u << (i & 7)) : byte & ~(1u << (i & 7)));
}

}  // namespace

ZtFreeList* ZtFreeListCreate(const char* name, int32_t itemSize) {
  // A size out of range gives null without recording an error.
  if (itemSize < 1 || itemSize > kUsableBytes) return nullptr;
  if (itemSize < 4) itemSize = 4;
  auto* pool = static_cast<ZtFreeList*>(std::malloc(sizeof(ZtFreeList)));
  if (!pool) return nullptr;
  pool->next = nullptr;
  pool->name = name;
  pool->itemSize = itemSize;
  // The count comes from the item size, not the stride: 20-byte items give 204 per block, which at
  // a stride of 24 take 4896 bytes.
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

// A spare block comes back with its old contents, so the caller must set up its link, bitmap and
// items. It is still listed in g_blocks; only a new heap block is added there.
void* zt_freelist_block_get() {
  if (g_spares) {
    void* b = g_spares;
    g_spares = item_link(b);
    --g_spare_count;
    return b;
  }
  void* b = std::malloc(kZtBlockBytes);
  if (!b) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(kZtBlockBytes));
    return nullptr;
  }
  const BlockEntry entry = {reinterpret_cast<uintptr_t>(b), nullptr};
  // The list must stay sorted by address, because block_entry searches it by halves.
  g_blocks.insert(std::upper_bound(g_blocks.begin(), g_blocks.end(), entry.start,
                                   [](uintptr_t x, const BlockEntry& e) { return x < e.start; }),
                  entry);
  return b;
}

void zt_freelist_block_put(void* block) {
  if (!block) return;
  // Without an owner, addresses in a spare block fail item_index for every pool.
  set_owner(block, nullptr);
  item_link(block) = g_spares;
  g_spares = block;
  ++g_spare_count;
}

void* ZtFreeListAlloc(ZtFreeList* pool) {
  if (!pool) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  // An empty free chain takes one more block and threads its items in address order. The bitmap is
  // cleared first, since the block may hold old bits. The owner must be set before item_index runs
  // below, or the item would go unmarked and its later return would be refused.
  if (!pool->freeItems) {
    void* block = zt_freelist_block_get();
    if (!block) return nullptr;
    block_link(block) = pool->blocks;
    std::memset(block_map(block), 0, kZtBlockMapBytes);
    set_owner(block, pool);
    pool->blocks = block;
    ++pool->blockCount;
    char* p = static_cast<char*>(block);
    for (int32_t i = 0; i < pool->itemsPerBlock; ++i) {
      item_link(p + static_cast<size_t>(i) * pool->stride) =
          i + 1 < pool->itemsPerBlock ? p + static_cast<size_t>(i + 1) * pool->stride : nullptr;
    }
    pool->freeItems = block;
  }
  // The item is handed out uncleared; its first word still holds the free link.
  void* item = pool->freeItems;
  void* block = nullptr;
  const int32_t i = item_index(pool, item, &block);
  if (i >= 0) mark(block, i, true);
  pool->freeItems = item_link(item);
  ++pool->inUse;
  return item;
}

ZtFreeList* ZtFreeListFree(ZtFreeList* pool, void* item) {
  // A null item would cut the free chain; it is not taken back. An item
  // taken back twice would link the chain into a cycle and hand one record
  // to two owners, so only an item in use is taken back.
  if (!pool || !item) return pool;
  void* block = nullptr;
  const int32_t i = item_index(pool, item, &block);
  if (i < 0 || !in_use(block, i)) {
    ZtErrorSet(ZT_ERR_RANGE);
    return pool;
  }
  mark(block, i, false);
  // The link overwrites the item's first word. The item goes to the front, so the pool's next
  // allocation returns it.
  item_link(item) = pool->freeItems;
  pool->freeItems = item;
  --pool->inUse;
  return pool;
}

// Leaves the pool in the chain, still usable.
void ZtFreeListDestroy(ZtFreeList*) {}

// Moves the blocks of wholly unused pools to the spare list, where another pool can take them; the
// heap gets nothing back. One item in use keeps all of its pool's blocks.
void ZtFreeListCompact() {
  for (auto* pool = static_cast<ZtFreeList*>(g_pools.head); pool; pool = pool->next) {
    if (pool->inUse != 0) continue;
    while (pool->blocks) {
      void* b = pool->blocks;
      pool->blocks = block_link(b);
      --pool->blockCount;
      zt_freelist_block_put(b);
    }
    // The free items lay in the blocks just given away; with null here the next allocation fetches
    // a block.
    pool->freeItems = nullptr;
  }
}

// Frees every block even when items are in use, and then the pools themselves, so all pool and
// item pointers are invalid afterwards.
void ZtFreeListDestroyAll() {
  for (auto* pool = static_cast<ZtFreeList*>(g_pools.head); pool; pool = pool->next) {
    while (pool->blocks) {
      void* b = pool->blocks;
      // The link is stored inside the block, so it is read before the block is freed.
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
  // g_last_block needs no reset: block_entry compares it with the list size first.
  g_blocks.clear();
  g_blocks.shrink_to_fit();
  g_spares = nullptr;
  g_spare_count = 0;
}

int32_t zt_freelist_item_size(const ZtFreeList* pool) { return pool ? pool->itemSize : 0; }

// Counts by walking the chain, so it relies on the chain having an end; zt_freelist_check is the
// one that stops on a cycle.
int32_t zt_freelist_free_count(const ZtFreeList* pool) {
  if (!pool) return 0;
  int32_t n = 0;
  for (void* p = pool->freeItems; p; p = item_link(p)) ++n;
  return n;
}

ZtFreeList* zt_freelist_chain() { return static_cast<ZtFreeList*>(g_pools.head); }

// When pools share a name, the one created first is found.
ZtFreeList* zt_freelist_find(const char* name) {
  for (ZtFreeList* p = zt_freelist_chain(); p; p = p->next)
    if (p->name && name && std::strcmp(p->name, name) == 0) return p;
  return nullptr;
}

int32_t zt_freelist_spare_count() { return g_spare_count; }

int32_t zt_freelist_check() {
  for (ZtFreeList* pool = zt_freelist_chain(); pool; pool = pool->next) {
    // Capacity less items in use is the expected chain length: two blocks of 204 with 8 in use
    // must give 400. The walk fails at a 401st item, which also ends a cycle.
    const int64_t capacity = static_cast<int64_t>(pool->itemsPerBlock) * pool->blockCount;
    int64_t n = 0;
    for (void* p = pool->freeItems; p; p = item_link(p)) {
      void* block = nullptr;
      const int32_t i = item_index(pool, p, &block);
      // A chain longer than the pool's free items has a cycle (or foreign items).
      if (i < 0 || in_use(block, i) || ++n > capacity - pool->inUse) return 0;
    }
    // A shorter chain means free items have been lost from it.
    if (n != capacity - pool->inUse) return 0;
  }
  return 1;
}
