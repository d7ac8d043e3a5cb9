// Matrix stacks: the modelling, application and joint stacks.

#include "zt/core/matrix_stack.h"

#include <cstdlib>

#include "zt/core/error.h"
#include "zt/core/freelist.h"

namespace {

ZtFreeList* g_stack_pool = nullptr;          // "matrixstacklist"
ZtMatrixStack* g_modelling_stack = nullptr;  // the model builder's current transform
ZtMatrixStack* g_application_stack = nullptr;

// Resizes the slot array to n slots, nulling any new ones.
bool resize_slots(ZtMatrixStack* s, int32_t n) {
  // For a new stack the array is null, so realloc acts as malloc. On failure the old array stays
  // valid and s is untouched, so the caller can carry on with the old capacity.
  auto* slots = static_cast<ZtMatrix**>(std::realloc(s->slots, sizeof(ZtMatrix*) * static_cast<size_t>(n)));
  if (!slots) return false;
  // Runs only when growing; a new stack starts at capacity 0, so all its slots are nulled. Push
  // and destroy tell a filled slot from an empty one by this null.
  for (int32_t i = s->capacity; i < n; ++i) slots[i] = nullptr;
  s->slots = slots;
  s->capacity = n;
  return true;
}

}  // namespace

ZtMatrixStack* ZtMatrixStackCreate(int32_t n) {
  // Slot 0 must exist: a stack with no slots would have no top.
  if (n < 1) {
    ZtErrorSet(ZT_ERR_RANGE);
    return nullptr;
  }
  auto* s = static_cast<ZtMatrixStack*>(ZtFreeListAlloc(g_stack_pool));
  if (!s) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  s->slots = nullptr;
  s->capacity = 0;
  s->top = 0;
  if (!resize_slots(s, n)) {
    ZtFreeListFree(g_stack_pool, s);
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  s->slots[0] = ZtMatrixCreate();
  if (!s->slots[0]) {
    std::free(s->slots);
    ZtFreeListFree(g_stack_pool, s);
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return nullptr;
  }
  return s;
}

void ZtMatrixStackDestroy(ZtMatrixStack* s) {
  if (!s) return;
  // Stopping at the first null is enough because pushes fill slots in order, so the matrices form
  // one unbroken run from slot 0.
  for (int32_t i = 0; i < s->capacity && s->slots[i]; ++i) ZtMatrixDestroy(s->slots[i]);
  std::free(s->slots);
  ZtFreeListFree(g_stack_pool, s);
}

ZtMatrix* zt_matrix_stack_top(ZtMatrixStack* s) { return s->slots[s->top]; }

ZtMatrix* zt_matrix_stack_push(ZtMatrixStack* s) {
  int32_t top = s->top + 1;
  if (top >= s->capacity) {
    // Grow by half; a stack trimmed to one slot still gains one.
    int32_t grown = s->capacity + s->capacity / 2;
    // Capacity 16 grows to 24, but capacity 1 gives 1 + 0 = 1, which is raised to 2.
    if (grown <= top) grown = top + 1;
    if (!resize_slots(s, grown)) {
      ZtErrorSet(ZT_ERR_NO_MEMORY);
      return nullptr;
    }
  }
  // Read after the resize, since realloc may have moved the array. The matrices themselves do not
  // move, so pointers to them survive growth.
  ZtMatrix* below = s->slots[top - 1];
  if (s->slots[top]) {
    // Overwrites a matrix left by an earlier pop, so a pointer kept from before that pop now sees
    // the new top's values.
    zt_matrix_copy(below, s->slots[top]);
  } else {
    ZtMatrix* m = ZtMatrixDuplicate(below);
    if (!m) return nullptr;
    s->slots[top] = m;
  }
  // Moved only once the slot is filled, so a failed push leaves the old top current, though the
  // array may have grown.
  s->top = top;
  return s->slots[top];
}

ZtMatrix* zt_matrix_stack_pop(ZtMatrixStack* s) {
  // An extra pop at the bottom is not reported; it just returns slot 0 again.
  if (s->top > 0) --s->top;
  return s->slots[s->top];
}

int32_t zt_matrix_stack_depth(const ZtMatrixStack* s) { return s->top; }

int32_t zt_matrix_stack_count(const ZtMatrixStack* s) { return s->top + 1; }

int32_t zt_matrix_stack_trim(ZtMatrixStack* s) {
  for (int32_t i = s->top + 1; i < s->capacity && s->slots[i]; ++i) {
    ZtMatrixDestroy(s->slots[i]);
    s->slots[i] = nullptr;
  }
  auto* slots = static_cast<ZtMatrix**>(std::realloc(s->slots, sizeof(ZtMatrix*) * static_cast<size_t>(s->top + 1)));
  // A failed shrink keeps the larger array, whose extra slots are now empty.
  if (slots) s->slots = slots;
  // Lowered even if the shrink failed. With top 2 the capacity becomes 3, and the next push grows
  // it to 4.
  s->capacity = s->top + 1;
  return 0;
}

ZtMatrix* ZtMatrixStackPush() { return zt_matrix_stack_push(g_application_stack); }
ZtMatrix* ZtMatrixStackTop() { return zt_matrix_stack_top(g_application_stack); }
ZtMatrix* ZtMatrixStackPop() { return zt_matrix_stack_pop(g_application_stack); }

ZtMatrix* ZtModellingStackPush() { return zt_matrix_stack_push(g_modelling_stack); }
ZtMatrix* ZtModellingMatrix() { return zt_matrix_stack_top(g_modelling_stack); }
ZtMatrix* ZtModellingStackPop() { return zt_matrix_stack_pop(g_modelling_stack); }
int32_t ZtModellingStackDepth() { return zt_matrix_stack_depth(g_modelling_stack); }

ZtMatrixStack* zt_modelling_stack() { return g_modelling_stack; }
ZtMatrixStack* zt_application_stack() { return g_application_stack; }

int32_t zt_matrix_stacks_open() {
  g_stack_pool = ZtFreeListCreate("matrixstacklist", static_cast<int32_t>(sizeof(ZtMatrixStack)));
  if (!g_stack_pool) {
    ZtErrorSet(ZT_ERR_NO_MEMORY);
    return 0;
  }
  g_modelling_stack = ZtMatrixStackCreate(kZtMatrixStackSlots);
  // Tried only if the first stack exists, so the single test below catches either failure.
  g_application_stack = g_modelling_stack ? ZtMatrixStackCreate(kZtMatrixStackSlots) : nullptr;
  if (!g_application_stack) {
    ZtMatrixStackDestroy(g_modelling_stack);
    g_modelling_stack = nullptr;
    return 0;
  }
  return 1;
}

void zt_matrix_stacks_close() {
  // Both stacks go before the pool, because destroying them returns their records to it.
  ZtMatrixStackDestroy(g_modelling_stack);
  ZtMatrixStackDestroy(g_application_stack);
  g_modelling_stack = nullptr;
  g_application_stack = nullptr;
  ZtFreeListDestroy(g_stack_pool);
  g_stack_pool = nullptr;
}
