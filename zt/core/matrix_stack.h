// Matrix stacks: the modelling stack (the model builder's current
// transform), the application stack (the game's scratch matrices: its top is
// the matrix the game resets, turns and hands on) and the builder's joint
// stack.
//
// Slot 0 always holds a matrix. Pops leave their matrices in place above
// `top`, and a later push reuses them; empty slots are null. The slot array
// grows by half when a push needs room.
#pragma once

#include <cstdint>

#include "zt/core/matrix.h"

struct ZtMatrixStack {
  ZtMatrix** slots;  // owned, as are the matrices in it
  int32_t capacity;  // number of slots
  int32_t top;       // index of the current top; 0 is the bottom
};

// Slots of the modelling and application stacks at matrix module open.
constexpr int32_t kZtMatrixStackSlots = 16;

// A stack of n slots (at least 1) with an identity matrix in slot 0. Out of
// memory is error 3 with everything released and null returned; n < 1 is
// error 11.
ZtMatrixStack* ZtMatrixStackCreate(int32_t n);
// Destroys the matrices in slots 0, 1, ... up to the first empty slot, the
// slot array and the record. A null stack is ignored.
void ZtMatrixStackDestroy(ZtMatrixStack* s);

ZtMatrix* zt_matrix_stack_top(ZtMatrixStack* s);
// A new top holding a copy of the matrix below; null (top unchanged) when
// out of memory.
ZtMatrix* zt_matrix_stack_push(ZtMatrixStack* s);
// Down one unless at the bottom; returns the (new) top.
ZtMatrix* zt_matrix_stack_pop(ZtMatrixStack* s);
int32_t zt_matrix_stack_depth(const ZtMatrixStack* s);
int32_t zt_matrix_stack_count(const ZtMatrixStack* s);
// Frees the matrices above top and shrinks the slots to top + 1; returns 0.
int32_t zt_matrix_stack_trim(ZtMatrixStack* s);

// The application stack.
ZtMatrix* ZtMatrixStackPush();
ZtMatrix* ZtMatrixStackTop();
ZtMatrix* ZtMatrixStackPop();

// The modelling stack.
ZtMatrix* ZtModellingStackPush();
ZtMatrix* ZtModellingMatrix();
ZtMatrix* ZtModellingStackPop();
int32_t ZtModellingStackDepth();

// The two stacks the matrix module owns (null while it is closed).
ZtMatrixStack* zt_modelling_stack();
ZtMatrixStack* zt_application_stack();

// Called by the matrix module's open and close: the pool "matrixstacklist"
// and the modelling and application stacks.
int32_t zt_matrix_stacks_open();
void zt_matrix_stacks_close();
