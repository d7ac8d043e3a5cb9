// Growable arrays of pointers in one heap block.

#include "zt/core/ptrarray.h"

#include <cstdlib>
#include <cstring>

#include "zt/core/error.h"

namespace {

// Keeps an array's header and slots in one malloc block and edits it in place. An append may move
// the block, so the caller must store the pointer it returns. Removal never shrinks the capacity.
// A map from zt_ptrarray_index_map has the form zt_ptrarray_gather takes as its indices.
constexpr int32_t kMinimumCapacity = 8;

// With 8-byte pointers, 8 slots take 8 + 8 x 8 = 72 bytes. The cast makes the product a size_t, so
// it is not formed in 32-bit int.
size_t block_bytes(int32_t capacity) {
  return sizeof(ZtPointerArray) + static_cast<size_t>(capacity) * sizeof(void*);
}

}  // namespace

ZtPointerArray* ZtPointerArrayCreate(int32_t n) {
  int32_t capacity = n > kMinimumCapacity ? n : kMinimumCapacity;
  size_t bytes = block_bytes(capacity);
  auto* array = static_cast<ZtPointerArray*>(std::malloc(bytes));
  if (!array) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return nullptr;
  }
  array->count = 0;
  array->capacity = capacity;
  return array;
}

ZtPointerArray* zt_ptrarray_destroy(ZtPointerArray* array) {
  std::free(array);
  return nullptr;
}

ZtPointerArray* zt_ptrarray_grow(ZtPointerArray* array) {
  // A full array of 8 gets 8 + 9 / 4 = 10 slots. The 64-bit sum can pass INT32_MAX and then be
  // clamped.
  int64_t wanted = static_cast<int64_t>(array->capacity) + (array->capacity + 1) / 4;
  if (wanted > INT32_MAX) wanted = INT32_MAX;
  auto capacity = static_cast<int32_t>(wanted);
  size_t bytes = block_bytes(capacity);
  // A capacity below 3 would give a step of 0, which counts as a refusal; the minimum of 8 set at
  // creation avoids that.
  void* grown = capacity > array->capacity ? std::realloc(array, bytes) : nullptr;
  if (!grown) {
    // A failed realloc leaves the old block allocated, so it would leak without this.
    std::free(array);
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes));
    return nullptr;
  }
  array = static_cast<ZtPointerArray*>(grown);
  array->capacity = capacity;
  return array;
}

ZtPointerArray* zt_ptrarray_append(ZtPointerArray* array, void* pointer) {
  if (array->count >= array->capacity) {
    array = zt_ptrarray_grow(array);
    if (!array) return nullptr;
  }
  array->entries[array->count++] = pointer;
  return array;
}

void zt_ptrarray_remove_fast(ZtPointerArray* array, const void* pointer) {
  for (int32_t i = 0; i < array->count; ++i) {
    if (array->entries[i] == pointer) {
      array->entries[i] = array->entries[array->count - 1];
      --array->count;
      return;
    }
  }
}

void zt_ptrarray_remove(ZtPointerArray* array, const void* pointer) {
  for (int32_t i = 0; i < array->count; ++i) {
    if (array->entries[i] == pointer) {
      // The ranges overlap, hence memmove; for the last entry the length is 0.
      std::memmove(&array->entries[i], &array->entries[i + 1],
                   static_cast<size_t>(array->count - i - 1) * sizeof(void*));
      --array->count;
      return;
    }
  }
}

// With first = {A, B, C} and second = {C, A} the map is {2, 0}. Each record needs 4 writable
// bytes, and indices fit 16 bits only up to 65536 entries in first.
uint16_t* zt_ptrarray_index_map(ZtPointerArray* first, ZtPointerArray* second) {
  // At least one element is requested, because malloc(0) may return null and would pass for a
  // refusal.
  size_t map_bytes = static_cast<size_t>(second->count > 0 ? second->count : 1) * sizeof(uint16_t);
  size_t saved_bytes = static_cast<size_t>(first->count > 0 ? first->count : 1) * sizeof(uint32_t);
  auto* map = static_cast<uint16_t*>(std::malloc(map_bytes));
  auto* saved = static_cast<uint32_t*>(std::malloc(saved_bytes));
  if (!map || !saved) {
    std::free(map);
    std::free(saved);
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(map_bytes));
    return nullptr;
  }
  // The records' first words carry the index for the length of the call.
  for (int32_t i = 0; i < first->count; ++i) {
    std::memcpy(&saved[i], first->entries[i], sizeof(uint32_t));
    auto index = static_cast<uint32_t>(i);
    std::memcpy(first->entries[i], &index, sizeof(uint32_t));
  }
  for (int32_t i = 0; i < second->count; ++i) {
    uint32_t word;
    std::memcpy(&word, second->entries[i], sizeof(uint32_t));
    map[i] = static_cast<uint16_t>(word & 0xFFFF);
  }
  // Restore in reverse so a record listed twice gets its original word back.
  for (int32_t i = first->count - 1; i >= 0; --i) std::memcpy(first->entries[i], &saved[i], sizeof(uint32_t));
  std::free(saved);
  return map;
}

// The caller sets destination's count beforehand, and indices must hold that many values.
void zt_ptrarray_gather(const ZtPointerArray* source, const uint16_t* indices, ZtPointerArray* destination) {
  // An index past the source (a stale map) gives a null entry, never a read
  // outside the array.
  for (int32_t i = 0; i < destination->count; ++i)
    destination->entries[i] = indices[i] < source->count ? source->entries[indices[i]] : nullptr;
}
