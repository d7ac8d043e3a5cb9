/*
 * Checks how matrix stacks fill, grow, reuse and give back their slots, on the two stacks the
 * library opens and on stacks made by hand. The tests rest on one storage rule: a pop lowers the
 * top but leaves the matrix in its slot, so the pool count falls on trim or destroy and not on
 * pop. Pool checks compare against a count taken earlier in the same test, because the library
 * stacks already hold matrices of their own.
 */
#include <gtest/gtest.h>

#include "tests/support/fixture.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/matrix_stack.h"

namespace {

int32_t in_use(const char* pool) {
  ZtFreeList* p = zt_freelist_find(pool);
  // A missing pool gives -1, so it cannot pass for a pool with nothing in use.
  return p ? p->inUse : -1;
}

class MatrixStack : public ZtTest {
 protected:
  void TearDown() override {
    // Matrices left above the tops by the test go back to the pool.
    for (ZtMatrixStack* s : {zt_application_stack(), zt_modelling_stack()}) {
      if (!s) continue;
      while (zt_matrix_stack_depth(s) > 0) zt_matrix_stack_pop(s);
      // Trim frees only what lies above the top, so the pops must come first; at depth 0 just the
      // bottom matrix stays.
      zt_matrix_stack_trim(s);
    }
    ZtTest::TearDown();
  }
};

TEST_F(MatrixStack, LibraryOpenMakesSixteenSlotStacksWithAnIdentityBottom) {
  for (ZtMatrixStack* s : {zt_application_stack(), zt_modelling_stack()}) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->capacity, kZtMatrixStackSlots);
    EXPECT_EQ(s->top, 0);
    ASSERT_NE(s->slots[0], nullptr);
    EXPECT_EQ(s->slots[0]->identity, 1);
    EXPECT_EQ(s->slots[1], nullptr);
  }
  EXPECT_EQ(ZtMatrixStackTop(), zt_application_stack()->slots[0]);
  EXPECT_EQ(ZtModellingMatrix(), zt_modelling_stack()->slots[0]);
}

TEST_F(MatrixStack, PushCopiesTheMatrixBelowAndTheSixteenthPushGrowsByHalf) {
  ZtMatrixStack* s = zt_application_stack();
  for (int32_t i = 1; i <= 16; ++i) {
    // One more unit of x is added before each push, so the copy made by push i must hold pos[0] ==
    // i.
    ZtMatrixTranslate(ZtMatrixStackTop(), 1.0f, 0.0f, 0.0f, kZtCombinePostConcat);
    ZtMatrix* below = ZtMatrixStackTop();
    ZtMatrix* top = ZtMatrixStackPush();
    ASSERT_NE(top, nullptr) << i;
    EXPECT_NE(top, below);
    EXPECT_EQ(s->top, i);
    EXPECT_EQ(top->pos[0], static_cast<float>(i));
    EXPECT_EQ(top->changed, 1);
    // Slot 0 is the bottom, so fifteen pushes fill slots 1 to 15. The sixteenth needs slot 16 and
    // grows the stack to 16 + 8 = 24.
    EXPECT_EQ(s->capacity, i < 16 ? 16 : 24) << i;
  }
  for (int32_t i = 17; i < 24; ++i) EXPECT_EQ(s->slots[i], nullptr) << i;
}

TEST_F(MatrixStack, PopAtTheBottomKeepsTheBottom) {
  ZtMatrixStack* s = zt_application_stack();
  ZtMatrix* bottom = ZtMatrixStackTop();
  EXPECT_EQ(ZtMatrixStackPop(), bottom);
  EXPECT_EQ(s->top, 0);
  ZtMatrixStackPush();
  EXPECT_EQ(ZtMatrixStackPop(), bottom);
  EXPECT_EQ(ZtMatrixStackPop(), bottom);
  EXPECT_EQ(s->top, 0);
}

TEST_F(MatrixStack, PushReusesTheMatrixAnEarlierPopLeftInItsSlot) {
  ZtMatrix* first = ZtMatrixStackPush();
  // Leaves a scale of 5 in the slot, so the right[0] == 1 below proves that the next push
  // overwrote the old contents.
  ZtMatrixScale(first, 5.0f, 5.0f, 5.0f, kZtCombineReplace);
  ZtMatrixStackPop();
  const int32_t matrices = in_use("matrixlist");
  ZtMatrixTranslate(ZtMatrixStackTop(), 0.0f, 3.0f, 0.0f, kZtCombineReplace);
  ZtMatrix* again = ZtMatrixStackPush();
  EXPECT_EQ(again, first);
  EXPECT_EQ(in_use("matrixlist"), matrices);
  EXPECT_EQ(again->right[0], 1.0f);
  EXPECT_EQ(again->pos[1], 3.0f);
}

TEST_F(MatrixStack, TrimFreesTheMatricesAboveTheTopAndShrinksTheSlots) {
  ZtMatrixStack* s = zt_application_stack();
  const int32_t matrices = in_use("matrixlist");
  for (int i = 0; i < 5; ++i) ZtMatrixStackPush();
  ZtMatrixStackPop();
  ZtMatrixStackPop();
  // The two popped matrices still count as in use here. Trim then keeps slots 0 to 3 for top 3 and
  // frees two, giving 5 - 2 = 3.
  EXPECT_EQ(in_use("matrixlist"), matrices + 5);
  EXPECT_EQ(zt_matrix_stack_trim(s), 0);
  EXPECT_EQ(s->capacity, 4);
  EXPECT_EQ(zt_matrix_stack_count(s), 4);
  EXPECT_EQ(in_use("matrixlist"), matrices + 3);
  // A stack trimmed to its bottom still grows.
  while (s->top > 0) ZtMatrixStackPop();
  zt_matrix_stack_trim(s);
  EXPECT_EQ(s->capacity, 1);
  ASSERT_NE(ZtMatrixStackPush(), nullptr);
  // Half of a capacity of 1 rounds down to nothing, so growth must add at least one slot: 1 to 2,
  // then 2 to 3.
  EXPECT_EQ(s->capacity, 2);
  ASSERT_NE(ZtMatrixStackPush(), nullptr);
  EXPECT_EQ(s->capacity, 3);
}

TEST_F(MatrixStack, CreateAndDestroyBalanceBothPools) {
  const int32_t matrices = in_use("matrixlist");
  const int32_t stacks = in_use("matrixstacklist");
  ZtMatrixStack* s = ZtMatrixStackCreate(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->capacity, 1);
  EXPECT_EQ(zt_matrix_stack_top(s)->identity, 1);
  ZtMatrixTranslate(zt_matrix_stack_top(s), 1, 2, 3, kZtCombineReplace);
  ASSERT_NE(zt_matrix_stack_push(s), nullptr);
  ASSERT_NE(zt_matrix_stack_push(s), nullptr);
  EXPECT_EQ(zt_matrix_stack_depth(s), 2);
  EXPECT_EQ(zt_matrix_stack_top(s)->pos[2], 3.0f);
  zt_matrix_stack_pop(s);
  // One bottom and two pushed matrices make three, pop or no pop. Destroy must therefore also free
  // the one above the top.
  EXPECT_EQ(in_use("matrixlist"), matrices + 3);
  EXPECT_EQ(in_use("matrixstacklist"), stacks + 1);
  ZtMatrixStackDestroy(s);
  EXPECT_EQ(in_use("matrixlist"), matrices);
  EXPECT_EQ(in_use("matrixstacklist"), stacks);
}

TEST_F(MatrixStack, StackWithoutSlotsIsRefused) {
  const int32_t stacks = in_use("matrixstacklist");
  EXPECT_EQ(ZtMatrixStackCreate(0), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RANGE);
  EXPECT_EQ(ZtMatrixStackCreate(-3), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RANGE);
  EXPECT_EQ(in_use("matrixstacklist"), stacks);
}

TEST_F(MatrixStack, ModellingStackCallsWorkOnTheModellingStackOnly) {
  ZtMatrix* app = ZtMatrixStackTop();
  ZtMatrix* bottom = ZtModellingMatrix();
  EXPECT_NE(bottom, app);
  ZtMatrix* top = ZtModellingStackPush();
  EXPECT_EQ(ZtModellingMatrix(), top);
  EXPECT_EQ(ZtModellingStackDepth(), 1);
  EXPECT_EQ(zt_application_stack()->top, 0);
  EXPECT_EQ(ZtModellingStackPop(), bottom);
  EXPECT_EQ(ZtModellingStackDepth(), 0);
}

}  // namespace
