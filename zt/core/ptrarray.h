// Growable arrays of pointers, used by clumps, polygons and materials.
//
// An array is one heap block: the count, the capacity, then room for
// `capacity` pointers. Entries 0 .. count - 1 are in use. Growing
// reallocates the block, so every call that may grow returns the array's
// (possibly new) address, which the caller must keep.
#pragma once

#include <cstdint>

struct ZtPointerArray {
  int32_t count;
  int32_t capacity;
  void* entries[];  // `capacity` slots follow the header in the same block
};

// A new empty array with room for max(n, 8) entries; error 3 (detail: the
// byte size asked for) and null when the heap refuses.
ZtPointerArray* ZtPointerArrayCreate(int32_t n);
// Frees the array (null allowed); returns null.
ZtPointerArray* zt_ptrarray_destroy(ZtPointerArray* array);
// Appends a pointer, growing first when full. Returns the array, moved if it
// grew; null when it had to grow and could not (the old block is then
// freed: the array is lost to its caller, who reports the failure).
ZtPointerArray* zt_ptrarray_append(ZtPointerArray* array, void* pointer);
// Reallocates to capacity + (capacity + 1) / 4 entries (8, 10, 12, 15, 19,
// 24, ...). Returns the moved array, or null with error 3 (the old block is
// freed).
ZtPointerArray* zt_ptrarray_grow(ZtPointerArray* array);
// Removes the first entry equal to `pointer`, moving the last entry into its
// place (order not kept). Nothing when absent.
void zt_ptrarray_remove_fast(ZtPointerArray* array, const void* pointer);
// Removes the first entry equal to `pointer`, moving the later entries down
// (order kept). Nothing when absent.
void zt_ptrarray_remove(ZtPointerArray* array, const void* pointer);
// A new heap array of 16-bit indices (free with std::free), one per entry of
// `second`: the index in `first` of the same record. It writes each record's
// index in `first` into the record's first 32-bit word, reads the low 16
// bits back through `second` and then restores the saved words, so every
// record of `second` must also be in `first`. Error 3 and null when the heap
// refuses.
uint16_t* zt_ptrarray_index_map(ZtPointerArray* first, ZtPointerArray* second);
// destination entry i = source entry indices[i] for i below the
// destination's count; an index past the source's entries gives null.
void zt_ptrarray_gather(const ZtPointerArray* source, const uint16_t* indices, ZtPointerArray* destination);
