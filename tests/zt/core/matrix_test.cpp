/*
 * Pins down the arithmetic, flags, error codes and pool use of the 4x3 matrix functions. Points
 * are row vectors, so in a product the left operand acts first; a pre-concatenated operation goes
 * on the left and a post-concatenated one on the right. The helpers build matrices with known
 * flags, and the tests compare results by bytes, by rows within a tolerance, or by the shape of
 * the frame. Where a call is refused, the tests read the error with ZtErrorGetAndClear, which also
 * resets it for the next case, and several compare the target with a copy taken beforehand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/matrix.h"

namespace {

struct Row {
  float x, y, z;
};

// A matrix with the given rows, w column (0, 0, 0, 1), neither flag set.
ZtMatrix make(Row r, Row u, Row a, Row p = {0.0f, 0.0f, 0.0f}) {
  // The identity flag stays 0 even when the rows passed in are those of the identity; several
  // tests need that mismatch. With changed at 0, a later 1 must come from the call under test.
  ZtMatrix m;
  const Row rows[4] = {r, u, a, p};
  float* dst[4] = {m.right, m.up, m.at, m.pos};
  for (int i = 0; i < 4; ++i) {
    dst[i][0] = rows[i].x;
    dst[i][1] = rows[i].y;
    dst[i][2] = rows[i].z;
    dst[i][3] = i == 3 ? 1.0f : 0.0f;
  }
  m.identity = 0;
  m.changed = 0;
  return m;
}

ZtMatrix identity() {
  ZtMatrix m;
  zt_matrix_set_identity(&m);
  // Cleared so that a test can see whether the call it makes sets the flag again.
  m.changed = 0;
  return m;
}

// A general matrix: rows of a turn, a shear and a translation.
ZtMatrix general() { return make({0.8f, 0.6f, 0.1f}, {-0.6f, 0.8f, 0.2f}, {0.0f, -0.3f, 1.5f}, {4.0f, -2.0f, 7.0f}); }

const float* row(const ZtMatrix& m, int r) {
  // Row numbers are 0 right, 1 up, 2 at and 3 pos. The table names the members, so nothing here
  // depends on how they are laid out in the struct.
  const float* rows[4] = {m.right, m.up, m.at, m.pos};
  return rows[r];
}

bool same(const ZtMatrix& a, const ZtMatrix& b) {
  for (int r = 0; r < 4; ++r) {
    // Compares all four floats of a row by bytes, w included. This is stricter than ==: 0.0 and
    // -0.0 count as different, while a NaN matches the same NaN.
    if (std::memcmp(row(a, r), row(b, r), 4 * sizeof(float)) != 0) return false;
  }
  return a.identity == b.identity && a.changed == b.changed;
}

::testing::AssertionResult rows_near(const ZtMatrix& m, const std::vector<Row>& expected, float tolerance) {
  // Only the rows listed in expected are checked, so a list of three leaves the position untested.
  // The w column is not looked at in either case.
  for (size_t r = 0; r < expected.size(); ++r) {
    const float* got = row(m, static_cast<int>(r));
    const float want[3] = {expected[r].x, expected[r].y, expected[r].z};
    for (int c = 0; c < 3; ++c) {
      // Written as a negated <= so that a NaN fails: every comparison with NaN is false, and a
      // plain > would let it through.
      if (!(std::fabs(got[c] - want[c]) <= tolerance)) {
        return ::testing::AssertionFailure() << "row " << r << " column " << c << ": " << got[c] << " != " << want[c];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult orthonormal_right_handed(const ZtMatrix& m, float tolerance) {
  ZtVector r = {m.right[0], m.right[1], m.right[2]};
  ZtVector u = {m.up[0], m.up[1], m.up[2]};
  ZtVector a = {m.at[0], m.at[1], m.at[2]};
  // Each entry is zero for a perfect frame: three squared lengths less 1, three dot products
  // between different rows, and the handedness less 1. A mirrored frame has handedness -1 and
  // shows up as -2.
  float checks[] = {ZtVectorDotProduct(&r, &r) - 1.0f, ZtVectorDotProduct(&u, &u) - 1.0f,
                    ZtVectorDotProduct(&a, &a) - 1.0f, ZtVectorDotProduct(&r, &u), ZtVectorDotProduct(&u, &a),
                    ZtVectorDotProduct(&a, &r), zt_matrix_handedness(&m) - 1.0f};
  for (float c : checks) {
    if (!(std::fabs(c) <= tolerance)) return ::testing::AssertionFailure() << "off by " << c;
  }
  return ::testing::AssertionSuccess();
}

// Meant for results that differ by rounding alone. Floats between 4 and 8 are about 4.8e-7 apart,
// so for an element such as 7.0 this leaves room for two steps.
constexpr float kTight = 1e-6f;
constexpr float kElevenBits = 1.0f / 1024.0f;  // two normalisations' worth

using MatrixCombine = ZtTest;
using MatrixFlags = ZtTest;
using MatrixElements = ZtTest;
using MatrixInverse = ZtTest;
using MatrixOrthoNormalize = ZtTest;
using MatrixCheckedCombine = ZtTest;
using MatrixDirections = ZtTest;
using MatrixRotation = ZtTest;
using MatrixApply = ZtTest;
using MatrixPool = ZtTest;

// ---------------------------------------------------------------------------

TEST_F(MatrixCombine, PreConcatenatedTranslationMovesAlongTheMatrixOwnAxes) {
  ZtMatrix m = identity();
  ASSERT_EQ(ZtMatrixRotate(&m, 0.0f, 0.0f, 1.0f, 90.0f, kZtCombineReplace), &m);
  ZtMatrix post = m;
  // Moves one unit along the matrix's own right row, which the quarter turn has made (0, 1, 0), so
  // the position becomes (0, 1, 0).
  ASSERT_EQ(ZtMatrixTranslate(&m, 1.0f, 0.0f, 0.0f, kZtCombinePreConcat), &m);
  EXPECT_TRUE(rows_near(m, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, kTight));
  // The same offset applied last is not turned by the matrix, so the position is plainly (1, 0,
  // 0).
  ASSERT_EQ(ZtMatrixTranslate(&post, 1.0f, 0.0f, 0.0f, kZtCombinePostConcat), &post);
  EXPECT_TRUE(rows_near(post, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 0}}, kTight));
}

TEST_F(MatrixCombine, PostConcatenationTurnsThePositionAboutTheOriginAndPreConcatenationDoesNot) {
  ZtMatrix turn = identity();
  ZtMatrixRotate(&turn, 0.0f, 0.0f, 1.0f, 90.0f, kZtCombineReplace);
  // The replaced matrix starts from general values, so anything the replace failed to overwrite
  // would show.
  ZtMatrix pre = identity(), post = identity(), replaced = general();
  ZtMatrixTranslate(&pre, 1.0f, 0.0f, 0.0f, kZtCombineReplace);
  ZtMatrixTranslate(&post, 1.0f, 0.0f, 0.0f, kZtCombineReplace);

  // The turn acts first and the translation second. The turn has no position of its own, so the
  // result keeps (1, 0, 0).
  ASSERT_EQ(ZtMatrixTransform(&pre, &turn, kZtCombinePreConcat), &pre);
  EXPECT_TRUE(rows_near(pre, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 0}}, kTight));
  // Here the translation acts first and its position is then turned with everything else: (1, 0,
  // 0) becomes the right row of the turn, (0, 1, 0).
  ASSERT_EQ(ZtMatrixTransform(&post, &turn, kZtCombinePostConcat), &post);
  EXPECT_TRUE(rows_near(post, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, kTight));

  ASSERT_EQ(ZtMatrixTransform(&replaced, &turn, kZtCombineReplace), &replaced);
  ZtMatrix expected = turn;
  expected.changed = 1;
  EXPECT_TRUE(same(replaced, expected));
}

TEST_F(MatrixCombine, TargetMayBeItsOwnOperand) {
  ZtMatrix m = general();
  ZtMatrix expected;
  // The expected square is worked out into separate storage before the in-place call overwrites m.
  // The zero tolerance then demands the very same floats, which fails if the in-place call reads
  // an element it has already written.
  ZtMatrixProduct(&m, &m, &expected);
  ASSERT_EQ(ZtMatrixTransform(&m, &m, kZtCombinePostConcat), &m);
  EXPECT_TRUE(rows_near(m, {{expected.right[0], expected.right[1], expected.right[2]},
                            {expected.up[0], expected.up[1], expected.up[2]},
                            {expected.at[0], expected.at[1], expected.at[2]},
                            {expected.pos[0], expected.pos[1], expected.pos[2]}},
                        0.0f));
}

TEST_F(MatrixCombine, ScalePreScalesRowsAndPostScalesColumnsWithThePosition) {
  ZtMatrix pre = general(), post = general();
  // The factors go to whole rows: right (0.8, 0.6, 0.1) doubles to (1.6, 1.2, 0.2), up is tripled
  // and at is negated. The position is not scaled, since the scale acts before it is added.
  ZtMatrixScale(&pre, 2.0f, 3.0f, -1.0f, kZtCombinePreConcat);
  EXPECT_TRUE(rows_near(pre, {{1.6f, 1.2f, 0.2f}, {-1.8f, 2.4f, 0.6f}, {0.0f, 0.3f, -1.5f}, {4.0f, -2.0f, 7.0f}}, kTight));
  // The factors go to columns, so each row takes 2, 3 and -1 across x, y and z. The position is
  // one of those rows: (4, -2, 7) becomes (8, -6, -7).
  ZtMatrixScale(&post, 2.0f, 3.0f, -1.0f, kZtCombinePostConcat);
  EXPECT_TRUE(
      rows_near(post, {{1.6f, 1.8f, -0.1f}, {-1.2f, 2.4f, -0.2f}, {0.0f, -0.9f, -1.5f}, {8.0f, -6.0f, -7.0f}}, kTight));
  ZtMatrix replaced = general();
  ZtMatrixScale(&replaced, 2.0f, 3.0f, 4.0f, kZtCombineReplace);
  EXPECT_TRUE(rows_near(replaced, {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {0, 0, 0}}, 0.0f));
}

TEST_F(MatrixCombine, OperationOutsideOneToThreeIsErrorTwoAndLeavesTheTargetUnchanged) {
  const ZtMatrix other = general();
  // Every other argument in this table is acceptable, with a nonzero axis and a cosine within
  // range, so the operation code is the only thing a call can refuse.
  const std::vector<std::pair<const char*, std::function<ZtMatrix*(ZtMatrix*, int32_t)>>> calls = {
      {"Transform", [&](ZtMatrix* m, int32_t op) { return ZtMatrixTransform(m, &other, op); }},
      {"combine", [&](ZtMatrix* m, int32_t op) { return zt_matrix_combine(m, &other, op); }},
      {"combine_orthonormal", [&](ZtMatrix* m, int32_t op) { return zt_matrix_combine_orthonormal(m, &other, op); }},
      {"Translate", [](ZtMatrix* m, int32_t op) { return ZtMatrixTranslate(m, 1, 2, 3, op); }},
      {"Scale", [](ZtMatrix* m, int32_t op) { return ZtMatrixScale(m, 1, 2, 3, op); }},
      {"Rotate", [](ZtMatrix* m, int32_t op) { return ZtMatrixRotate(m, 0, 1, 0, 30, op); }},
      {"RotateCos", [](ZtMatrix* m, int32_t op) { return ZtMatrixRotateCos(m, 0, 1, 0, 0.5f, 1, op); }},
      {"mirror_x", [](ZtMatrix* m, int32_t op) { return zt_matrix_mirror_x(m, op); }},
      {"cross", [](ZtMatrix* m, int32_t op) { return zt_matrix_cross(m, 1, 2, 3, op); }},
  };
  for (const auto& [name, call] : calls) {
    // 0 and 4 are the neighbours of the accepted range 1 to 3; -1 covers a negative code.
    for (int32_t op : {0, 4, -1}) {
      ZtMatrix m = general();
      const ZtMatrix before = m;
      EXPECT_EQ(call(&m, op), nullptr) << name << " op " << op;
      EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_BAD_MODE) << name << " op " << op;
      EXPECT_TRUE(same(m, before)) << name << " op " << op;
    }
  }
}

TEST_F(MatrixCombine, MultiplyWithAnIdentityOperandCopiesTheOtherExactly) {
  const ZtMatrix a = general();
  const ZtMatrix id = identity();
  ZtMatrix expected = a;
  expected.changed = 1;
  for (int left = 0; left < 2; ++left) {
    // The nines and the raised identity flag are stale on purpose. The result must replace both,
    // since the operand being copied has its flag at 0.
    ZtMatrix out = make({9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9});
    out.identity = 1;
    ASSERT_EQ(left ? ZtMatrixMultiply(&id, &a, &out) : ZtMatrixMultiply(&a, &id, &out), &out);
    EXPECT_TRUE(same(out, expected)) << "identity on the " << (left ? "left" : "right");
  }
  ZtMatrix both;
  ZtMatrixMultiply(&id, &id, &both);
  EXPECT_EQ(both.identity, 1);
  EXPECT_EQ(both.changed, 1);

  // Identity values without the flag take the full product.
  ZtMatrix plain = make({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  ZtMatrix out;
  ZtMatrixMultiply(&plain, &plain, &out);
  EXPECT_EQ(out.identity, 0);
  EXPECT_EQ(out.changed, 1);
  // out was not initialised, so these w values must have been written by the multiply.
  // ZtMatrixProduct, in contrast, leaves the w column alone.
  EXPECT_EQ(out.right[3], 0.0f);
  EXPECT_EQ(out.pos[3], 1.0f);
}

TEST_F(MatrixCombine, ProductAppliesTheFirstOperandFirst) {
  const ZtMatrix a = make({1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {1, 1, 1});
  const ZtMatrix b = make({2, 0, 1}, {1, 3, 0}, {0, 1, 1}, {5, 6, 7});
  ZtMatrix out;
  ZtMatrixMultiply(&a, &b, &out);
  // Row by row: right is 1 * (2, 0, 1) + 2 * (1, 3, 0) + 3 * (0, 1, 1) = (4, 9, 4). The position
  // adds the position of b at the end: (3, 4, 2) + (5, 6, 7) = (8, 10, 9). Small whole numbers
  // keep this exact, hence the zero tolerance.
  EXPECT_TRUE(rows_near(out, {{4, 9, 4}, {13, 21, 10}, {22, 34, 17}, {8, 10, 9}}, 0.0f));
  ZtVector p = {0.5f, -1.0f, 2.0f}, q = p;
  // Through a the point becomes (11.5, 13, 16.5), and through b (41, 61.5, 35). The product must
  // reach the same point in one step, which fixes a as the operand that acts first.
  ZtMatrixTransformPoint(ZtMatrixTransformPoint(&p, &a), &b);
  ZtMatrixTransformPoint(&q, &out);
  EXPECT_FLOAT_EQ(p.x, q.x);
  EXPECT_FLOAT_EQ(p.y, q.y);
  EXPECT_FLOAT_EQ(p.z, q.z);
}

TEST_F(MatrixCombine, ProductSumsThePositionInItsFixedOrder) {
  // pos.x = a.pos.x * b.right.x + b.pos.x + a.pos.y * b.up.x + ...: 1e8 - 1e8
  // cancels before the 1 is added, so the 1 survives.
  const ZtMatrix a = make({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1e8f, 1.0f, 0.0f});
  const ZtMatrix b = make({1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {-1e8f, 0.0f, 0.0f});
  ZtMatrix out;
  ZtMatrixProduct(&a, &b, &out);
  // Floats near 1e8 are 8 apart, so adding the 1 to 1e8 first would lose it and the sum would come
  // out as 0. Reordering the terms in the product therefore breaks this test even though the
  // algebra is the same.
  EXPECT_EQ(out.pos[0], 1.0f);
}

TEST_F(MatrixCombine, RawProductLeavesFlagsAndWColumnAndMayWriteItsFirstOperand) {
  ZtMatrix a = general();
  const ZtMatrix b = make({0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {1, 1, 1});
  ZtMatrix out = make({0, 0, 0}, {0, 0, 0}, {0, 0, 0});
  // Odd w values and flags that do not fit the contents serve as markers: the raw product must
  // leave all of them as they are. A caller that needs correct flags or a w column has to set them
  // itself.
  out.right[3] = 5.0f;
  out.pos[3] = 6.0f;
  out.identity = 1;
  out.changed = 0;
  ASSERT_EQ(ZtMatrixProduct(&a, &b, &out), &out);
  EXPECT_EQ(out.right[3], 5.0f);
  EXPECT_EQ(out.pos[3], 6.0f);
  EXPECT_EQ(out.identity, 1);
  EXPECT_EQ(out.changed, 0);
  // Writing over the first operand can work because row r of the result needs only row r of a, but
  // all of b.
  ZtMatrixProduct(&a, &b, &a);
  // Only x, y and z are compared, since out still carries the marker w values from above.
  for (int r = 0; r < 4; ++r) EXPECT_EQ(0, std::memcmp(row(a, r), row(out, r), 3 * sizeof(float))) << r;
}

TEST_F(MatrixCombine, RotationProductLeavesThePosition) {
  const ZtMatrix a = general();
  const ZtMatrix b = make({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {3, 3, 3});
  // The position of b is (3, 3, 3) and that of a is (4, -2, 7), so (-5, -6, -7) can survive only
  // if the call does not touch the position at all.
  ZtMatrix out = make({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {-5, -6, -7});
  zt_matrix_multiply_rotation(&a, &b, &out);
  EXPECT_TRUE(rows_near(out, {{-0.6f, 0.8f, 0.1f}, {-0.8f, -0.6f, 0.2f}, {0.3f, 0.0f, 1.5f}, {-5, -6, -7}}, kTight));
  EXPECT_EQ(out.identity, 0);
  EXPECT_EQ(out.changed, 1);
}

// ---------------------------------------------------------------------------

TEST_F(MatrixFlags, EveryWriteClearsIdentityAndSetsChanged) {
  const float elements[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const ZtMatrix id = identity();
  // Each writer starts from a flagged identity, and most of them store values that leave it an
  // identity: a zero move, a scale of one, two mirrors. The flag must drop all the same, because
  // it records that a write took place and is not worked out from the elements.
  const std::vector<std::pair<const char*, std::function<void(ZtMatrix*)>>> writers = {
      {"SetElements", [&](ZtMatrix* m) { ZtMatrixSetElements(m, elements); }},
      {"SetElementsTransposed", [&](ZtMatrix* m) { ZtMatrixSetElementsTransposed(m, elements); }},
      {"SetElement", [](ZtMatrix* m) { ZtMatrixSetElement(m, 0, 0, 1.0f); }},
      {"Translate zero", [](ZtMatrix* m) { ZtMatrixTranslate(m, 0, 0, 0, kZtCombinePostConcat); }},
      {"Translate replace", [](ZtMatrix* m) { ZtMatrixTranslate(m, 0, 0, 0, kZtCombineReplace); }},
      {"Scale one", [](ZtMatrix* m) { ZtMatrixScale(m, 1, 1, 1, kZtCombinePreConcat); }},
      {"Rotate zero", [](ZtMatrix* m) { ZtMatrixRotate(m, 0, 0, 1, 0.0f, kZtCombinePreConcat); }},
      {"mirror twice", [](ZtMatrix* m) { zt_matrix_mirror_x(zt_matrix_mirror_x(m, 2), 2); }},
      {"cross", [](ZtMatrix* m) { zt_matrix_cross(m, 0, 0, 1, kZtCombinePostConcat); }},
      {"set_position", [](ZtMatrix* m) { zt_matrix_set_position(m, 0, 0, 0); }},
      {"set_at", [](ZtMatrix* m) { zt_matrix_set_at(m, 0, 0, 1); }},
      {"set_up", [](ZtMatrix* m) { zt_matrix_set_up(m, 0, 1, 0); }},
      {"turn_x", [](ZtMatrix* m) { zt_matrix_turn_x(m, 0.0f); }},
      {"mark_changed", [](ZtMatrix* m) { zt_matrix_mark_changed(m); }},
      {"ortho of general", [](ZtMatrix* m) {
         // The source must not be flagged here. A flagged source hands its flag on, as
         // CopiesCarryTheIdentityFlag checks.
         ZtMatrix g = general();
         ZtMatrixOrthoNormalize(&g, m);
       }},
      {"inverse of general", [](ZtMatrix* m) {
         ZtMatrix g = general();
         zt_matrix_inverse(&g, m);
       }},
  };
  for (const auto& [name, write] : writers) {
    ZtMatrix m = id;
    write(&m);
    // Rules out a refused call, which would otherwise be reported only as a wrong flag.
    EXPECT_EQ(ZtErrorGetAndClear(), 0) << name;
    EXPECT_EQ(m.identity, 0) << name;
    EXPECT_EQ(m.changed, 1) << name;
  }
}

TEST_F(MatrixFlags, CopiesCarryTheIdentityFlag) {
  const ZtMatrix id = identity();
  const ZtMatrix other = general();
  // The source id has changed at 0 while each result must have it at 1, so the calls set that flag
  // and do not copy it. Note that copy_from returns its source, not the matrix it wrote.
  const std::vector<std::pair<const char*, std::function<void(ZtMatrix*)>>> copies = {
      {"Copy", [&](ZtMatrix* m) { ZtMatrixCopy(&id, m); }},
      {"copy_from", [&](ZtMatrix* m) { EXPECT_EQ(zt_matrix_copy_from(&id, m), &id); }},
      {"SetIdentity", [](ZtMatrix* m) { ZtMatrixSetIdentity(m); }},
      {"Transform replace", [&](ZtMatrix* m) { ZtMatrixTransform(m, &id, kZtCombineReplace); }},
      {"Invert", [&](ZtMatrix* m) { ZtMatrixInvert(&id, m); }},
      {"inverse", [&](ZtMatrix* m) { zt_matrix_inverse(&id, m); }},
      {"invert_rigid", [&](ZtMatrix* m) { zt_matrix_invert_rigid(&id, m); }},
      {"OrthoNormalize", [&](ZtMatrix* m) { ZtMatrixOrthoNormalize(&id, m); }},
      {"Multiply", [&](ZtMatrix* m) { ZtMatrixMultiply(&id, &id, m); }},
  };
  for (const auto& [name, copy] : copies) {
    // Starting from a general matrix with both flags at 0 means that the rows and flags checked
    // below must all come from the call.
    ZtMatrix m = other;
    copy(&m);
    EXPECT_EQ(m.identity, 1) << name;
    EXPECT_EQ(m.changed, 1) << name;
    EXPECT_TRUE(rows_near(m, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, 0.0f)) << name;
  }
  // Combining two identities keeps the mark; a plain operand clears it.
  ZtMatrix m = id;
  ZtMatrixTransform(&m, &id, kZtCombinePreConcat);
  EXPECT_EQ(m.identity, 1);
  ZtMatrixTransform(&m, &other, kZtCombinePostConcat);
  EXPECT_EQ(m.identity, 0);
}

TEST_F(MatrixFlags, IsIdentityReadsTheFlagNotTheValues) {
  // The rows are those of the identity but the flag is 0, so a test of the values would answer 1
  // here.
  ZtMatrix m = make({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  EXPECT_EQ(ZtMatrixIsIdentity(&m), 0);
  ZtMatrixSetIdentity(&m);
  EXPECT_EQ(ZtMatrixIsIdentity(&m), 1);
}

// ---------------------------------------------------------------------------

TEST_F(MatrixElements, ElementArraysAreRowByRowAndTransposedColumnByColumn) {
  float in[16];
  // Element k holds k + 1 and sits at row k / 4, column k % 4. So up[2] is element 4 + 2 = 6 with
  // value 7, and pos[0] is element 12 with value 13.
  for (int k = 0; k < 16; ++k) in[k] = static_cast<float>(k + 1);
  ZtMatrix m = identity();
  ASSERT_EQ(ZtMatrixSetElements(&m, in), &m);
  EXPECT_EQ(m.up[2], 7.0f);
  EXPECT_EQ(m.pos[0], 13.0f);
  float out[16];
  ASSERT_EQ(ZtMatrixGetElements(&m, out), out);
  // The w values 4, 8, 12 and 16 come back too: this getter returns the stored w column, unlike
  // the two reads checked further down.
  EXPECT_EQ(0, std::memcmp(in, out, sizeof in));

  ASSERT_EQ(ZtMatrixSetElementsTransposed(&m, in), &m);
  EXPECT_EQ(m.up[2], 10.0f);  // element 9: row 1, column 2
  EXPECT_EQ(m.pos[0], 4.0f);  // element 3: row 3, column 0
  // The transposed read gives three rows per column, then the affine row.
  ZtMatrixSetElements(&m, in);
  ASSERT_EQ(ZtMatrixGetElementsTransposed(&m, out), out);
  // The last four entries would be 4, 8, 12 and 16 if the stored w column were read. The
  // transposed getter gives 0, 0, 0, 1 in their place.
  const float expected[16] = {1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12, 0, 0, 0, 1};
  EXPECT_EQ(0, std::memcmp(out, expected, sizeof out));
}

TEST_F(MatrixElements, ElementGetterReadsTheAffineWColumnAndRefusesOtherIndices) {
  ZtMatrix m = general();
  // The stored w values are made wrong on purpose, since the getter must answer 0 or 1 for column
  // 3 whatever the matrix holds.
  m.up[3] = 5.0f;
  m.pos[3] = 7.0f;
  EXPECT_EQ(ZtMatrixGetElement(&m, 1, 3), 0.0f);
  EXPECT_EQ(ZtMatrixGetElement(&m, 3, 3), 1.0f);
  EXPECT_EQ(ZtMatrixGetElement(&m, 2, 1), -0.3f);
  for (auto [r, c] : {std::pair{4, 0}, {0, 4}, {-1, 0}, {0, -1}}) {
    // 0 is also a valid element value, so a caller can tell a refused index only by the error
    // code.
    EXPECT_EQ(ZtMatrixGetElement(&m, r, c), 0.0f) << r << "," << c;
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RANGE) << r << "," << c;
  }
}

TEST_F(MatrixElements, ElementSetterStoresInsideTheMatrixAndRefusesOtherIndices) {
  ZtMatrix m = general();
  ASSERT_EQ(ZtMatrixSetElement(&m, 3, 1, 42.0f), &m);
  EXPECT_EQ(m.pos[1], 42.0f);
  // Taken after the accepted write, so the final comparison covers only the two refused ones.
  const ZtMatrix before = m;
  EXPECT_EQ(ZtMatrixSetElement(&m, 4, 0, 1.0f), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RANGE);
  EXPECT_EQ(ZtMatrixSetElement(&m, 0, -1, 1.0f), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RANGE);
  EXPECT_TRUE(same(m, before));
}

// ---------------------------------------------------------------------------

// Deterministic affine matrices: a turn about an arbitrary axis, a
// non-uniform scale and a translation.
std::vector<ZtMatrix> sample_matrices() {
  std::vector<ZtMatrix> out;
  uint32_t seed = 12345;
  auto next = [&seed]() {
    // Unsigned arithmetic wraps, so the overflow is well defined. Sixteen bits from the middle are
    // scaled: 0 gives -1 and 65535 gives just under 1.
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 8) & 0xFFFF) / 32768.0f - 1.0f;  // -1 .. 1
  };
  for (int i = 0; i < 50; ++i) {
    ZtMatrix m = identity();
    // The factors lie in 0.5 to 3.5, 0.5 to 1.5 and 0.25 to 2.25. None can reach zero, so every
    // sample has an inverse.
    ZtMatrixScale(&m, 0.5f + std::fabs(next()) * 3.0f, 0.5f + std::fabs(next()), 0.25f + std::fabs(next()) * 2.0f,
                  kZtCombineReplace);
    // The 0.01 keeps three zero draws from making a zero axis, which ZtMatrixRotate refuses.
    ZtMatrixRotate(&m, next(), next(), next() + 0.01f, next() * 180.0f, kZtCombinePostConcat);
    ZtMatrixTranslate(&m, next() * 100.0f, next() * 100.0f, next() * 100.0f, kZtCombinePostConcat);
    out.push_back(m);
  }
  return out;
}

TEST_F(MatrixInverse, InverseTimesOriginalIsTheIdentityForAffineMatrices) {
  for (const ZtMatrix& m : sample_matrices()) {
    // Both inverse functions must agree here. The scales are positive and a turn does not mirror,
    // so the determinant is positive and taking its absolute value makes no difference.
    for (int absolute = 0; absolute < 2; ++absolute) {
      ZtMatrix inverse, product;
      if (absolute) {
        zt_matrix_inverse(&m, &inverse);
      } else {
        ASSERT_EQ(ZtMatrixInvert(&m, &inverse), &inverse);
      }
      // The w column needs its own check because ZtMatrixProduct does not use it.
      EXPECT_EQ(inverse.right[3], 0.0f);
      EXPECT_EQ(inverse.pos[3], 1.0f);
      ZtMatrixProduct(&m, &inverse, &product);
      EXPECT_TRUE(rows_near(product, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, 2e-4f));
    }
  }
}

TEST_F(MatrixInverse, MirroredMatrixGivesNegatedInverseThroughTheAbsoluteDeterminant) {
  const ZtMatrix mirror = make({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 3, 4});
  ZtMatrix absolute, signed_inverse;
  zt_matrix_inverse(&mirror, &absolute);
  // The determinant is -1. The adjugate of diag(-1, 1, 1) is diag(1, -1, -1), and dividing it by
  // |-1| leaves it as it is, the negative of the true inverse. The position is (2, 3, 4) put
  // through those rows and negated: (-2, 3, 4).
  EXPECT_TRUE(rows_near(absolute, {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {-2, 3, 4}}, 0.0f));
  // The other function returns the signed determinant and divides by it, which gives the true
  // inverse.
  EXPECT_EQ(zt_matrix_invert(&mirror, &signed_inverse), -1.0f);
  EXPECT_TRUE(rows_near(signed_inverse, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, -3, -4}}, 0.0f));
}

TEST_F(MatrixInverse, SingularMatrixKeepsTheAdjugateUndivided) {
  const ZtMatrix flat = make({2, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 1, 1});
  ZtMatrix out;
  // With rows 2, 0 and 1 on the diagonal the determinant is 0, and the adjugate is diag(0 * 1, 2 *
  // 1, 2 * 0) = diag(0, 2, 0). It is stored without a division, so the output holds finite numbers
  // but is no inverse. The returned 0 is how a caller finds out.
  EXPECT_EQ(zt_matrix_invert(&flat, &out), 0.0f);
  EXPECT_TRUE(rows_near(out, {{0, 0, 0}, {0, 2, 0}, {0, 0, 0}, {0, -2, 0}}, 0.0f));
  // This call yields the same undivided rows, and the test reads no sign of failure from it.
  zt_matrix_inverse(&flat, &out);
  EXPECT_TRUE(rows_near(out, {{0, 0, 0}, {0, 2, 0}, {0, 0, 0}, {0, -2, 0}}, 0.0f));
}

TEST_F(MatrixInverse, RigidInverseUndoesARotationAndTranslation) {
  ZtMatrix m = identity();
  ZtMatrixRotate(&m, 1.0f, 2.0f, -0.5f, 71.0f, kZtCombineReplace);
  ZtMatrixTranslate(&m, 10.0f, -4.0f, 3.0f, kZtCombinePostConcat);
  ZtMatrix inverse, product;
  zt_matrix_invert_rigid(&m, &inverse);
  ZtMatrixProduct(&m, &inverse, &product);
  EXPECT_TRUE(rows_near(product, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, 1e-5f));
}

// ---------------------------------------------------------------------------

enum Kept { kRight, kUp, kAt };

TEST_F(MatrixOrthoNormalize, KeepsThePairClosestToPerpendicularAndRebuildsTheRest) {
  // The enumerators double as row numbers for row(), so their order must stay right, up, at. Each
  // stands for the pair that was kept: kRight for right and up, kUp for up and at, kAt for at and
  // right.
  struct Case {
    const char* name;
    ZtMatrix in;
    Kept kept;
  } cases[] = {
      {"zero right keeps up", make({0, 0, 0}, {0, 2, 1}, {0, 0, 3}), kUp},
      {"zero up keeps at", make({1, 0, 0.5f}, {0, 0, 0}, {0, 0, 1}), kAt},
      {"zero at keeps right", make({1, 0.5f, 0}, {0, 1, 0}, {0, 0, 0}), kRight},
      {"up.at smallest keeps up", make({1, 0.3f, 0.2f}, {0, 1, 0}, {0, 0, 1}), kUp},
      {"right.up below up.at below at.right keeps right", make({1, 0, 0}, {0, 1, 0.1f}, {0.3f, 0.1f, 1}), kRight},
      {"up.at largest keeps right", make({1, 0, 0}, {0, 1, 0}, {0, 0.3f, 1}), kRight},
      // |at.right| == |right.up| exactly (both rows have length^2 1.265625).
      {"ties keep right", make({1, 0, 0}, {0.125f, 1, 0.5f}, {0.125f, 0.5f, 1}), kRight},
      {"at.right smallest keeps at", make({1, 0.3f, 0}, {0, 1, 0}, {0, 0.2f, 1}), kAt},
  };
  // In the case "up.at smallest", right.up is 0.3, at.right is 0.2 and up.at is 0. The pair up and
  // at is nearest to perpendicular, so up keeps its direction, at is adjusted to it and right is
  // rebuilt from both.
  for (const Case& c : cases) {
    ZtMatrix out;
    ASSERT_EQ(ZtMatrixOrthoNormalize(&c.in, &out), &out) << c.name;
    // A length that is off by e has a square off by about 2e, so 2e-3 allows each row about 1e-3
    // of error in length.
    EXPECT_TRUE(orthonormal_right_handed(out, 2e-3f)) << c.name;
    ZtVector kept = {row(c.in, c.kept)[0], row(c.in, c.kept)[1], row(c.in, c.kept)[2]};
    // The kept row must equal its normalised input exactly, not nearly. The expected value
    // therefore has to go through the library's own normalisation, whose rounding the result
    // shares.
    ZtVectorNormalizeSelf(&kept);
    EXPECT_EQ(row(out, c.kept)[0], kept.x) << c.name;
    EXPECT_EQ(row(out, c.kept)[1], kept.y) << c.name;
    EXPECT_EQ(row(out, c.kept)[2], kept.z) << c.name;
    // The partner stays in the plane of the kept row and its own input.
    const int partner = c.kept == kUp ? kAt : c.kept == kRight ? kUp : kRight;
    // The partner is the other row of the kept pair: at for up, up for right, right for at.
    ZtVector p_in = {row(c.in, partner)[0], row(c.in, partner)[1], row(c.in, partner)[2]};
    ZtVector p_out = {row(out, partner)[0], row(out, partner)[1], row(out, partner)[2]};
    ZtVector normal;
    // This normal is perpendicular to the plane spanned by the kept row and the partner's input. A
    // zero dot product with it means the partner stayed in that plane, and the positive dot
    // product below means it was not reversed.
    ZtVectorCrossProduct(&kept, &p_in, &normal);
    ZtVectorNormalizeSelf(&normal);
    EXPECT_NEAR(ZtVectorDotProduct(&p_out, &normal), 0.0f, 2e-3f) << c.name;
    EXPECT_GT(ZtVectorDotProduct(&p_out, &p_in), 0.0f) << c.name;
  }
}

TEST_F(MatrixOrthoNormalize, ZeroRightRowIsRebuiltFromUpCrossAt) {
  const ZtMatrix in = make({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
  ZtMatrix out;
  ZtMatrixOrthoNormalize(&in, &out);
  // up x at = (0, 1, 0) x (0, 0, 1) = (1, 0, 0). The outcome has identity values, yet the flag
  // stays 0 because the input was not flagged.
  EXPECT_TRUE(rows_near(out, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.0f));
  EXPECT_EQ(out.identity, 0);
}

TEST_F(MatrixOrthoNormalize, LeftHandedInputComesOutRightHandedWithItsRebuiltRowReversed) {
  ZtMatrix m = make({2, 0, 0}, {0, 3, 0}, {0, 0, -1}, {1, 2, 3});
  // All three rows are perpendicular, so the tie keeps right and up, and at is rebuilt as right x
  // up = (0, 0, 1), the reverse of its input. The call also writes over its own source, and the
  // position must pass through unscaled.
  ZtMatrixOrthoNormalize(&m, &m);
  EXPECT_TRUE(rows_near(m, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}}, 0.0f));
}

TEST_F(MatrixOrthoNormalize, PositionAndItsWAreCopiedAndTheRowWsCleared) {
  ZtMatrix in = general();
  in.right[3] = in.up[3] = in.at[3] = 9.0f;
  in.pos[3] = 5.0f;
  ZtMatrix out;
  ZtMatrixOrthoNormalize(&in, &out);
  EXPECT_EQ(out.right[3], 0.0f);
  EXPECT_EQ(out.up[3], 0.0f);
  EXPECT_EQ(out.at[3], 0.0f);
  // Compares all four floats, so the odd w of 5 must be carried over and not reset to 1.
  EXPECT_EQ(0, std::memcmp(out.pos, in.pos, sizeof in.pos));
  EXPECT_EQ(out.changed, 1);
}

// ---------------------------------------------------------------------------

TEST_F(MatrixCheckedCombine, DegenerateResultIsErrorSevenAndLeavesTheTarget) {
  ZtMatrix target = general();
  const ZtMatrix before = target;
  // right is zero and the other two rows are parallel, so up x at is zero as well. No pair of rows
  // spans a plane and no frame can be built.
  const ZtMatrix zero_beside_parallel = make({0, 0, 0}, {0, 1, 0}, {0, 2, 0});
  EXPECT_EQ(zt_matrix_combine_orthonormal(&target, &zero_beside_parallel, kZtCombineReplace), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_FRAME);
  EXPECT_TRUE(same(target, before));
}

TEST_F(MatrixCheckedCombine, TwoParallelRowsAreRepairedAndAccepted) {
  ZtMatrix target = identity();
  const ZtMatrix parallel = make({1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {5, 6, 7});
  // right and up are parallel, but at is perpendicular to both. The expected frame keeps at and
  // right and rebuilds up as at x right = (0, 0, 1) x (1, 0, 0) = (0, 1, 0). The position passes
  // through unchanged.
  ASSERT_EQ(zt_matrix_combine_orthonormal(&target, &parallel, kZtCombinePostConcat), &target);
  EXPECT_TRUE(rows_near(target, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7}}, 0.0f));
  EXPECT_EQ(target.changed, 1);
}

TEST_F(MatrixCheckedCombine, MirroredResultIsTurnedRightHandedAndAccepted) {
  ZtMatrix target = identity();
  ZtMatrixRotate(&target, 0, 0, 1, 90.0f, kZtCombineReplace);
  ZtMatrix mirror = identity();
  zt_matrix_mirror_x(&mirror, kZtCombineReplace);
  // The mirror acts last and negates the x column, which turns up from (-1, 0, 0) to (1, 0, 0) and
  // leaves right as it was.
  ASSERT_EQ(zt_matrix_combine_orthonormal(&target, &mirror, kZtCombinePostConcat), &target);
  // right (0,1,0) and up (1,0,0) are kept (ties keep right); at is rebuilt
  // as right x up, the reverse of the mirrored input's at.
  EXPECT_TRUE(rows_near(target, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, kTight));
  EXPECT_TRUE(orthonormal_right_handed(target, kTight));
}

// ---------------------------------------------------------------------------

TEST_F(MatrixDirections, SetAtAndSetUpRebuildTheFrameAroundTheGivenDirection) {
  // In this struct, at selects the setter to call, and rows is the whole frame expected
  // afterwards. Directions come with lengths such as 5 and 2, so the setters have to normalise
  // them.
  struct Case {
    const char* name;
    bool at;
    Row direction;
    std::vector<Row> rows;
  } cases[] = {
      {"at along x turns the frame", true, {5, 0, 0}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
      {"at along up keeps right", true, {0, 1, 0}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
      {"up along at rebuilds at", false, {0, 0, 2}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
      {"up tilted is made perpendicular to at", false, {0, 1, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
  };
  for (const Case& c : cases) {
    ZtMatrix m = identity();
    // For at along x, right becomes up x at = (0, 1, 0) x (1, 0, 0) = (0, 0, -1). When the new
    // direction is parallel to a row, that row is the one rebuilt: with at set to (0, 1, 0), up
    // becomes at x right = (0, 0, -1).
    ZtMatrix* result = c.at ? zt_matrix_set_at(&m, c.direction.x, c.direction.y, c.direction.z)
                            : zt_matrix_set_up(&m, c.direction.x, c.direction.y, c.direction.z);
    EXPECT_EQ(result, &m) << c.name;
    EXPECT_EQ(ZtErrorGetAndClear(), 0) << c.name;
    EXPECT_TRUE(rows_near(m, c.rows, kElevenBits)) << c.name;
  }
}

TEST_F(MatrixDirections, ZeroDirectionIsErrorThirtyTwoAndLeavesTheMatrix) {
  for (bool at : {true, false}) {
    ZtMatrix m = general();
    const ZtMatrix before = m;
    // Negative zeros are mixed in because -0.0 equals 0.0 but has different bits, and must be
    // refused in the same way.
    EXPECT_EQ(at ? zt_matrix_set_at(&m, 0.0f, -0.0f, 0.0f) : zt_matrix_set_up(&m, -0.0f, 0.0f, 0.0f), nullptr);
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_ZERO_VECTOR);
    EXPECT_TRUE(same(m, before));
  }
}

TEST_F(MatrixDirections, DegenerateRebuildIsErrorSevenButKeepsTheRowsAndReturnsTheMatrix) {
  ZtMatrix m = make({0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 2, 3});
  // With right and up both zero there is no second direction to build from. Unlike
  // zt_matrix_combine_orthonormal, which returns null and leaves its target, this call stores the
  // new at row and returns the matrix, so only the error code shows that the frame is not valid.
  EXPECT_EQ(zt_matrix_set_at(&m, 1, 0, 0), &m);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_FRAME);
  EXPECT_TRUE(rows_near(m, {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 2, 3}}, 0.0f));
  EXPECT_EQ(m.changed, 1);
}

// ---------------------------------------------------------------------------

TEST_F(MatrixRotation, PositiveAnglesTurnCounterClockwiseSeenFromTheAxisTip) {
  // Each input is perpendicular to its axis, so a quarter turn takes it to axis x in: for z and x
  // that is (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
  struct Case {
    Row axis;
    ZtVector in;
    ZtVector out;
  } cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, 7}, {1, 0, 0}, {0, 1, 0}},  // the axis is normalised first
  };
  for (const Case& c : cases) {
    ZtMatrix m = identity();
    ASSERT_EQ(ZtMatrixRotate(&m, c.axis.x, c.axis.y, c.axis.z, 90.0f, kZtCombineReplace), &m);
    ZtVector v = c.in;
    ZtMatrixTransformVector(&v, &m);
    EXPECT_NEAR(v.x, c.out.x, kElevenBits);
    EXPECT_NEAR(v.y, c.out.y, kElevenBits);
    EXPECT_NEAR(v.z, c.out.z, kElevenBits);
  }
}

TEST_F(MatrixRotation, ZeroAxisIsErrorThirtyTwo) {
  ZtMatrix m = general();
  const ZtMatrix before = m;
  EXPECT_EQ(ZtMatrixRotate(&m, 0.0f, 0.0f, 0.0f, 30.0f, kZtCombineReplace), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_ZERO_VECTOR);
  EXPECT_TRUE(same(m, before));
}

TEST_F(MatrixRotation, RotateByCosineTakesTheSineSignAndRefusesCosinesBeyondOne) {
  ZtMatrix m = identity();
  // The cosine fixes only the size of the sine, sqrt(1 - 0) = 1, and the next argument gives its
  // sign. With sine -1 the right row (cos, sin, 0) is (0, -1, 0), a clockwise quarter turn.
  ASSERT_EQ(ZtMatrixRotateCos(&m, 0, 0, 1, 0.0f, -1.0f, kZtCombineReplace), &m);
  EXPECT_TRUE(rows_near(m, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, kTight));
  ZtMatrix by_angle = identity();
  ZtMatrixRotate(&by_angle, 1, 1, 0, 60.0f, kZtCombineReplace);
  // The cosine of 60 degrees is 0.5, so with a positive sine both ways of asking must give the
  // same rows.
  ASSERT_EQ(ZtMatrixRotateCos(&m, 1, 1, 0, 0.5f, 1.0f, kZtCombineReplace), &m);
  EXPECT_TRUE(rows_near(m,
                        {{by_angle.right[0], by_angle.right[1], by_angle.right[2]},
                         {by_angle.up[0], by_angle.up[1], by_angle.up[2]},
                         {by_angle.at[0], by_angle.at[1], by_angle.at[2]}},
                        kTight));
  const ZtMatrix before = m;
  // NaN is neither above 1 nor below -1, so a range check made of those two comparisons would
  // accept it.
  for (float c : {1.5f, -1.01f, NAN}) {
    EXPECT_EQ(ZtMatrixRotateCos(&m, 0, 0, 1, c, 1.0f, kZtCombineReplace), nullptr) << c;
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_RANGE) << c;
  }
  EXPECT_TRUE(same(m, before));
}

TEST_F(MatrixRotation, TurnHelpersTurnAboutTheMatrixOwnAxesAndStayOrthonormal) {
  ZtMatrix m = identity();
  ZtMatrixRotate(&m, 1, 0, 0, 90.0f, kZtCombineReplace);  // at now points along -y
  ZtMatrixTranslate(&m, 1, 2, 3, kZtCombinePostConcat);
  // Turning about its own axes must leave the position at (1, 2, 3). Post-concatenating the turn
  // would swing the position about the origin as well.
  zt_matrix_turn_z(&m, 90.0f);
  // Turning about its own z (world -y) takes right (world x) to its old up (world z).
  EXPECT_TRUE(rows_near(m, {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {1, 2, 3}}, kElevenBits));
  EXPECT_TRUE(orthonormal_right_handed(m, 2e-3f));
  // Only the shape of the frame is checked after these turns, since the point is that errors do
  // not build up from one turn to the next.
  zt_matrix_turn_x(&m, -90.0f);
  zt_matrix_turn_y(&m, 30.0f);
  EXPECT_TRUE(orthonormal_right_handed(m, 2e-3f));
}

TEST_F(MatrixRotation, RotationQueryFindsAxisAngleAndFixedPoint) {
  // The expected centre is the given one less its part along the axis. In the first case (1, 2, 3)
  // has (1.5, 1.5, 0) along the axis (1, 1, 0), which leaves (-0.5, 0.5, 3). In the half turn the
  // sine is 0, so the differences between mirrored elements vanish and cannot supply the axis.
  struct Case {
    const char* name;
    Row axis;
    float angle;
    Row centre;
    Row expected_centre;  // the axis line's point nearest the origin
  } cases[] = {
      {"sixty degrees about a tilted axis", {1, 1, 0}, 60.0f, {1, 2, 3}, {-0.5f, 0.5f, 3.0f}},
      {"half turn about y", {0, 1, 0}, 180.0f, {2, 5, -1}, {2, 0, -1}},
      {"small turn about x", {1, 0, 0}, 10.0f, {0, 3, 4}, {0, 3, 4}},
  };
  for (const Case& c : cases) {
    // Move the centre to the origin, turn, move back.
    ZtMatrix m = identity();
    // The order matters: the translation to the origin replaces the matrix and the other two steps
    // are post-concatenated, so each acts after the one before and the centre ends where it began.
    ZtMatrixTranslate(&m, -c.centre.x, -c.centre.y, -c.centre.z, kZtCombineReplace);
    ZtMatrixRotate(&m, c.axis.x, c.axis.y, c.axis.z, c.angle, kZtCombinePostConcat);
    ZtMatrixTranslate(&m, c.centre.x, c.centre.y, c.centre.z, kZtCombinePostConcat);
    ZtVector axis, centre;
    float angle = 0.0f;
    ASSERT_EQ(ZtMatrixGetRotation(&m, &axis, &angle, &centre), &m) << c.name;
    ZtVector want = {c.axis.x, c.axis.y, c.axis.z};
    ZtVectorNormalizeSelf(&want);
    // A dot product near 1 checks the sense of the axis as well as its line; the opposite axis
    // would give -1.
    EXPECT_NEAR(ZtVectorDotProduct(&axis, &want), 1.0f, 2e-3f) << c.name;
    EXPECT_NEAR(angle, c.angle, 0.2f) << c.name;
    EXPECT_NEAR(centre.x, c.expected_centre.x, 0.02f) << c.name;
    EXPECT_NEAR(centre.y, c.expected_centre.y, 0.02f) << c.name;
    EXPECT_NEAR(centre.z, c.expected_centre.z, 0.02f) << c.name;
  }
}

// ---------------------------------------------------------------------------

TEST_F(MatrixApply, PointsTakeThePositionAndVectorsDoNot) {
  const ZtMatrix m = make({0, 1, 0}, {-2, 0, 0}, {0, 0, 3}, {10, 20, 30});
  ZtVector p = {1, 2, 3}, v = {1, 2, 3};
  // x = 2 * -2 + 10 = 6, y = 1 * 1 + 20 = 21 and z = 3 * 3 + 30 = 39. The vector below gets the
  // same sums without the position: (-4, 1, 9).
  EXPECT_EQ(ZtMatrixTransformPoint(&p, &m), &p);
  EXPECT_EQ(p.x, 6.0f);
  EXPECT_EQ(p.y, 21.0f);
  EXPECT_EQ(p.z, 39.0f);
  EXPECT_EQ(ZtMatrixTransformVector(&v, &m), &v);
  EXPECT_EQ(v.x, -4.0f);
  EXPECT_EQ(v.y, 1.0f);
  EXPECT_EQ(v.z, 9.0f);
}

TEST_F(MatrixApply, NormalsStayPerpendicularUnderNonUniformScaling) {
  ZtMatrix m = identity();
  ZtMatrixScale(&m, 2.0f, 1.0f, 1.0f, kZtCombineReplace);
  ZtMatrixTranslate(&m, 5.0f, 5.0f, 5.0f, kZtCombinePostConcat);
  const ZtVector n = {1.0f, 1.0f, 0.0f};
  ZtVector out;
  // A normal goes through the inverse transpose, so x is halved: (0.5, 1, 0), which normalises to
  // (1, 2, 0) / sqrt(5). Treated as a plain vector it would become (2, 1, 0) and no longer be
  // perpendicular to the surface. The translation must have no effect.
  ASSERT_EQ(ZtMatrixTransformNormal(&out, &n, &m), &out);
  EXPECT_NEAR(out.x, 1.0f / std::sqrt(5.0f), kElevenBits);
  EXPECT_NEAR(out.y, 2.0f / std::sqrt(5.0f), kElevenBits);
  EXPECT_EQ(out.z, 0.0f);

  const ZtMatrix id = identity();
  // An identity matrix does not skip the normalisation: (1, 1, 0) still comes out with length 1.
  ASSERT_EQ(ZtMatrixTransformNormal(&out, &n, &id), &out);
  EXPECT_NEAR(out.x, 0.70710678f, kElevenBits);

  const ZtMatrix flat = make({1, 0, 0}, {0, 0, 0}, {0, 0, 1});
  // The flat matrix has no inverse, and its adjugate diag(0, 1, 0) takes this direction to zero,
  // so there is nothing left to normalise. The call answers with null.
  const ZtVector up = {0.0f, 0.0f, 1.0f};
  EXPECT_EQ(ZtMatrixTransformNormal(&out, &up, &flat), nullptr);
}

TEST_F(MatrixApply, MirrorNegatesTheRightRowOrColumnZero) {
  ZtMatrix pre = general(), post = general(), set = general();
  zt_matrix_mirror_x(&pre, kZtCombinePreConcat);
  EXPECT_TRUE(rows_near(pre, {{-0.8f, -0.6f, -0.1f}, {-0.6f, 0.8f, 0.2f}, {0.0f, -0.3f, 1.5f}, {4, -2, 7}}, 0.0f));
  // Negating column 0 reaches the position too, so its x goes from 4 to -4, whereas the
  // pre-concatenated mirror leaves the position alone.
  zt_matrix_mirror_x(&post, kZtCombinePostConcat);
  EXPECT_TRUE(rows_near(post, {{-0.8f, 0.6f, 0.1f}, {0.6f, 0.8f, 0.2f}, {-0.0f, -0.3f, 1.5f}, {-4, -2, 7}}, 0.0f));
  // rows_near cannot tell -0.0 from 0.0, so the sign bit is read directly to show that a zero
  // element is negated like the others.
  EXPECT_TRUE(std::signbit(post.at[0]));
  zt_matrix_mirror_x(&set, kZtCombineReplace);
  EXPECT_TRUE(rows_near(set, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, 0.0f));
}

TEST_F(MatrixApply, CrossProductMatrixTakesPointsToTheirCrossProduct) {
  const ZtVector v = {1.0f, -2.0f, 3.0f}, p = {0.5f, 4.0f, -1.0f};
  ZtMatrix k = general();
  zt_matrix_cross(&k, v.x, v.y, v.z, kZtCombineReplace);
  ZtVector image = p, expected;
  // The expected product is v x p = (2 - 12, 1.5 + 1, 4 + 1) = (-10, 2.5, 5). Transforming p as a
  // point also adds the position, so the match shows that the replace cleared the old (4, -2, 7).
  ZtMatrixTransformPoint(&image, &k);
  ZtVectorCrossProduct(&v, &p, &expected);
  EXPECT_EQ(image.x, expected.x);
  EXPECT_EQ(image.y, expected.y);
  EXPECT_EQ(image.z, expected.z);

  // Pre-concatenation applies K first, post-concatenation after.
  const ZtMatrix g = general();
  ZtMatrix pre = g, post = g, want;
  zt_matrix_cross(&pre, v.x, v.y, v.z, kZtCombinePreConcat);
  zt_matrix_cross(&post, v.x, v.y, v.z, kZtCombinePostConcat);
  // k stands on the left for pre-concatenation and on the right below. want is never initialised
  // as a whole, and only the x, y and z that the raw product writes are read.
  ZtMatrixProduct(&k, &g, &want);
  EXPECT_TRUE(rows_near(pre, {{want.right[0], want.right[1], want.right[2]},
                              {want.up[0], want.up[1], want.up[2]},
                              {want.at[0], want.at[1], want.at[2]},
                              {want.pos[0], want.pos[1], want.pos[2]}},
                        0.0f));
  ZtMatrixProduct(&g, &k, &want);
  EXPECT_TRUE(rows_near(post, {{want.right[0], want.right[1], want.right[2]},
                               {want.up[0], want.up[1], want.up[2]},
                               {want.at[0], want.at[1], want.at[2]},
                               {want.pos[0], want.pos[1], want.pos[2]}},
                        0.0f));
}

TEST_F(MatrixApply, RowAccessorsCopyAndSetThePosition) {
  ZtMatrix m = general();
  ZtVector v;
  EXPECT_EQ(zt_matrix_get_position(&m, &v), &v);
  EXPECT_EQ(v.z, 7.0f);
  zt_matrix_get_at(&m, &v);
  EXPECT_EQ(v.y, -0.3f);
  zt_matrix_get_up(&m, &v);
  EXPECT_EQ(v.x, -0.6f);
  zt_matrix_set_position(&m, 1, 2, 3);
  EXPECT_TRUE(rows_near(m, {{0.8f, 0.6f, 0.1f}, {-0.6f, 0.8f, 0.2f}, {0.0f, -0.3f, 1.5f}, {1, 2, 3}}, 0.0f));
  // Moves two units along the at row, which adds 2 * (0, -0.3, 1.5) and takes (1, 2, 3) to (1,
  // 1.4, 6). The second call adds 1 to x in the outer axes, giving (2, 1.4, 6).
  zt_matrix_translate_pre(&m, 0, 0, 2);
  zt_matrix_translate_post(&m, 1, 0, 0);
  EXPECT_TRUE(rows_near(m, {{0.8f, 0.6f, 0.1f}, {-0.6f, 0.8f, 0.2f}, {0.0f, -0.3f, 1.5f}, {2, 1.4f, 6}}, kTight));
}

// ---------------------------------------------------------------------------

int32_t matrices_in_use() {
  ZtFreeList* pool = zt_freelist_find("matrixlist");
  return pool ? pool->inUse : -1;
}

TEST_F(MatrixPool, CreateDuplicateAndDestroyUseTheMatrixPool) {
  const int32_t base = matrices_in_use();
  // The helper gives -1 when the pool does not exist, so this stops the test before it compares
  // meaningless counts.
  ASSERT_GE(base, 0);
  ZtMatrix* m = ZtMatrixCreate();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->identity, 1);
  EXPECT_EQ(m->changed, 1);
  EXPECT_TRUE(rows_near(*m, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, 0.0f));
  EXPECT_EQ(m->pos[3], 1.0f);
  ZtMatrixTranslate(m, 1, 2, 3, kZtCombinePostConcat);
  // The source flag is cleared so that the 1 found in the duplicate must have been set by the
  // duplication and not copied.
  m->changed = 0;
  ZtMatrix* copy = ZtMatrixDuplicate(m);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(matrices_in_use(), base + 2);
  ZtMatrix expected = *m;
  expected.changed = 1;
  EXPECT_TRUE(same(*copy, expected));
  // The returned pointer is only compared with the one passed in. Its matrix has gone back to the
  // pool and must not be read any more.
  EXPECT_EQ(ZtMatrixDestroy(copy), copy);
  EXPECT_EQ(ZtMatrixDestroy(m), m);
  EXPECT_EQ(matrices_in_use(), base);
}

TEST_F(MatrixPool, NullMatrixArgumentsAreErrorOne) {
  ZtMatrix m = general();
  ZtVector v = {1, 0, 0};
  float f = 0.0f;
  float elements[16] = {};
  // Each call passes a null for one pointer and usable values for the rest. IsIdentity and
  // GetElement have no null to return and answer 0, which is also an ordinary result, so the error
  // code checked in the loop is what marks the refusal.
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"Destroy", [] { return ZtMatrixDestroy(nullptr) == nullptr; }},
      {"Duplicate", [] { return ZtMatrixDuplicate(nullptr) == nullptr; }},
      {"Copy src", [&] { return ZtMatrixCopy(nullptr, &m) == nullptr; }},
      {"Copy dst", [&] { return ZtMatrixCopy(&m, nullptr) == nullptr; }},
      {"SetIdentity", [] { return ZtMatrixSetIdentity(nullptr) == nullptr; }},
      {"IsIdentity", [] { return ZtMatrixIsIdentity(nullptr) == 0; }},
      {"SetElements", [&] { return ZtMatrixSetElements(&m, nullptr) == nullptr; }},
      {"GetElements", [&] { return ZtMatrixGetElements(nullptr, elements) == nullptr; }},
      {"SetElementsTransposed", [&] { return ZtMatrixSetElementsTransposed(nullptr, elements) == nullptr; }},
      {"GetElementsTransposed", [&] { return ZtMatrixGetElementsTransposed(&m, nullptr) == nullptr; }},
      {"SetElement", [] { return ZtMatrixSetElement(nullptr, 0, 0, 1.0f) == nullptr; }},
      {"GetElement", [] { return ZtMatrixGetElement(nullptr, 0, 0) == 0.0f; }},
      {"Transform", [&] { return ZtMatrixTransform(&m, nullptr, 1) == nullptr; }},
      {"Multiply", [&] { return ZtMatrixMultiply(&m, &m, nullptr) == nullptr; }},
      {"OrthoNormalize", [&] { return ZtMatrixOrthoNormalize(nullptr, &m) == nullptr; }},
      {"Invert", [&] { return ZtMatrixInvert(&m, nullptr) == nullptr; }},
      {"Translate", [] { return ZtMatrixTranslate(nullptr, 1, 2, 3, 1) == nullptr; }},
      {"Scale", [] { return ZtMatrixScale(nullptr, 1, 2, 3, 1) == nullptr; }},
      {"Rotate", [] { return ZtMatrixRotate(nullptr, 0, 0, 1, 10, 1) == nullptr; }},
      {"RotateCos", [] { return ZtMatrixRotateCos(nullptr, 0, 0, 1, 0.5f, 1, 1) == nullptr; }},
      {"GetRotation", [&] { return ZtMatrixGetRotation(&m, &v, nullptr, &v) == nullptr; }},
  };
  const ZtMatrix before = m;
  for (const auto& [name, call] : calls) {
    EXPECT_TRUE(call()) << name;
    EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT) << name;
  }
  // m is the target or the source in many of these calls, so one comparison at the end shows that
  // no refused call wrote to it.
  EXPECT_TRUE(same(m, before));
  (void)f;
}

}  // namespace
