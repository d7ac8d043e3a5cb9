// The 16-byte-aligned allocation pair. The video player and its tools call it
// by name for every block they hold; it links nothing but the C library.
#pragma once

#include <cstddef>
#include <cstdint>

// A 16-byte-aligned block of n bytes, or null (n of 0 or 0xFFFFFFFF, or the
// heap refused). The block starts 1..16 bytes into a heap block of n + 16;
// the byte just before it holds that distance.
void *mem_alloc_aligned16(uint32_t n);
// Frees a block from mem_alloc_aligned16; null does nothing.
void mem_free_aligned16(void *block);

// Tests stand in for the heap: the allocator calls `fn` instead of malloc
// (null restores malloc). The pair keeps freeing with free().
using MemAllocFn = void *(*)(size_t);
void mem_aligned_set_allocator(MemAllocFn fn);
