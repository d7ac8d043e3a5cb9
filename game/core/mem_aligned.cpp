/*
 * Cuts aligned blocks out of larger heap blocks and finds the heap pointer again from the distance
 * byte; a replacement allocator must return memory that free() accepts.
 */
#include "game/core/mem_aligned.h"

#include <cstdlib>

static MemAllocFn mem_allocator = nullptr;

void mem_aligned_set_allocator(MemAllocFn fn) { mem_allocator = fn; }

void *mem_alloc_aligned16(uint32_t n) {
  if (n == 0 || n == 0xFFFFFFFFu) return nullptr;
  // Summed in size_t: n + 16 cannot wrap for any 32-bit n.
  size_t total = static_cast<size_t>(n) + 16;
  unsigned char *p = static_cast<unsigned char *>(mem_allocator ? mem_allocator(total) : std::malloc(total));
  if (!p) return nullptr;
  // An address ending in 8 moves by 8, an aligned one by 16, which leaves room for the byte.
  unsigned distance = 16 - static_cast<unsigned>(reinterpret_cast<uintptr_t>(p) % 16);  // 1..16
  p[distance - 1] = static_cast<unsigned char>(distance);
  return p + distance;
}

void mem_free_aligned16(void *block) {
  if (!block) return;
  unsigned char *q = static_cast<unsigned char *>(block);
  std::free(q - q[-1]);
}
