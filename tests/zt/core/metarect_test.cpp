// Dirty-rectangle lists: the relations, the split, and lists that stay
// disjoint with the union of what was inserted.

#include "zt/core/metarect.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/recording_device.h"

namespace {

class MetaRectTest : public ZtTest {};

// Copies the rectangles in list order; a null list gives an empty vector. Tests comparing the
// result therefore check the order too.
std::vector<ZtRect> entries(const ZtMetaRect* list) {
  std::vector<ZtRect> out;
  for (; list; list = list->next) out.push_back(list->rect);
  return out;
}

// Widened to 64 bits before multiplying. The sum equals the covered area only if the rectangles
// are disjoint.
int64_t area(const std::vector<ZtRect>& rects) {
  int64_t sum = 0;
  for (const ZtRect& r : rects) sum += int64_t{r.width} * r.height;
  return sum;
}

// Right and bottom edges are exclusive, so rectangles that merely touch do not overlap: one ending
// at x = 10 and one starting there fail 10 < 10.
bool overlap(const ZtRect& a, const ZtRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct ClassifyCase {
  const char* what;
  ZtRect a, b;
  int32_t relation;
};

TEST_F(MetaRectTest, ClassifyTellsTheFourRelations) {
  // Equal rectangles contain each other, and that tie is reported as b inside a. In the cross
  // neither rectangle holds a corner of the other, so a test of corners alone would miss the
  // overlap.
  const ClassifyCase cases[] = {
      {"apart", {0, 0, 10, 10}, {20, 0, 5, 5}, kZtRectDisjoint},
      {"touching edges are disjoint", {0, 0, 10, 10}, {10, 0, 5, 5}, kZtRectDisjoint},
      {"touching below", {0, 0, 10, 10}, {0, 10, 5, 5}, kZtRectDisjoint},
      {"b inside a", {0, 0, 10, 10}, {2, 2, 5, 5}, kZtRectBInsideA},
      {"equal counts as b inside a", {0, 0, 10, 10}, {0, 0, 10, 10}, kZtRectBInsideA},
      {"a inside b", {2, 2, 5, 5}, {0, 0, 10, 10}, kZtRectAInsideB},
      {"partial", {0, 0, 10, 10}, {5, 5, 10, 10}, kZtRectOverlap},
      {"cross", {0, 4, 20, 2}, {8, 0, 2, 20}, kZtRectOverlap},
  };
  for (const ClassifyCase& k : cases) EXPECT_EQ(zt_metarect_classify(&k.a, &k.b), k.relation) << k.what;
}

struct SplitCase {
  const char* what;
  ZtRect a, b;
  // The parts of b outside a, in the order they are produced.
  std::vector<ZtRect> pieces;
};

TEST_F(MetaRectTest, SplitCutsAboveBelowLeftRightInTurn) {
  // Strips above and below take b's full width; left and right pieces cover only the rows shared
  // with a, so no pixel is in two pieces. In the corner case the pieces hold 50 + 25 = 75 pixels,
  // which is b's 100 less the 25 shared.
  const SplitCase cases[] = {
      {"b around a", {10, 10, 10, 10}, {0, 0, 30, 30},
       {{0, 0, 30, 10}, {0, 20, 30, 10}, {0, 10, 10, 10}, {20, 10, 10, 10}}},
      {"b over the bottom-right corner", {0, 0, 10, 10}, {5, 5, 10, 10}, {{5, 10, 10, 5}, {10, 5, 5, 5}}},
      {"b sticking out on three sides", {10, 10, 10, 10}, {5, 0, 20, 15},
       {{5, 0, 20, 10}, {5, 10, 5, 5}, {20, 10, 5, 5}}},
      {"b inside a", {0, 0, 10, 10}, {2, 2, 3, 3}, {}},
  };
  for (const SplitCase& k : cases) {
    SCOPED_TRACE(k.what);
    // Four is the maximum, one piece for each side of a.
    ZtRect out[4];
    int32_t n = zt_metarect_split(&k.a, &k.b, out);
    EXPECT_EQ(std::vector<ZtRect>(out, out + n), k.pieces);
  }
}

TEST_F(MetaRectTest, OverlappingInsertsKeepTheUnionDisjoint) {
  ZtRect a = {0, 0, 10, 10};
  ZtRect b = {5, 5, 10, 10};
  ZtMetaRect* list = ZtMetaRectListInsert(nullptr, &a);
  list = ZtMetaRectListInsert(list, &b);
  std::vector<ZtRect> got = entries(list);
  // 100 + 100 less the shared 5 by 5 corner. The pairwise check below is needed as well, since an
  // overlap and a gap could cancel out in the sum.
  EXPECT_EQ(area(got), 175);
  for (size_t i = 0; i < got.size(); ++i)
    for (size_t j = i + 1; j < got.size(); ++j) EXPECT_FALSE(overlap(got[i], got[j]));
  EXPECT_EQ(ZtMetaRectListFree(list), nullptr);
}

TEST_F(MetaRectTest, CoveringRectangleReplacesTheEntriesItCovers) {
  ZtRect small1 = {2, 2, 3, 3};
  ZtRect small2 = {6, 6, 2, 2};
  ZtRect big = {0, 0, 10, 10};
  ZtMetaRect* list = ZtMetaRectListInsert(nullptr, &small1);
  list = ZtMetaRectListInsert(list, &small2);
  list = ZtMetaRectListInsert(list, &big);
  EXPECT_EQ(entries(list), std::vector<ZtRect>{big});
  // A rectangle already covered adds nothing.
  list = ZtMetaRectListInsert(list, &small1);
  EXPECT_EQ(entries(list), std::vector<ZtRect>{big});
  ZtMetaRectListFree(list);
}

TEST_F(MetaRectTest, ThreeSidedOverlapShrinksTheEntryInstead) {
  ZtRect e = {10, 10, 10, 10};
  ZtRect r = {5, 0, 20, 15};
  ZtMetaRect* list = ZtMetaRectListInsert(nullptr, &e);
  list = ZtMetaRectListInsert(list, &r);
  // r covers the entry's full width down to y = 15, leaving its lower half. Cutting r instead
  // would take three pieces and make four entries, where shrinking the entry leaves two.
  std::vector<ZtRect> expect = {{10, 15, 10, 5}, r};
  EXPECT_EQ(entries(list), expect);
  ZtMetaRectListFree(list);
}

TEST_F(MetaRectTest, EmptyRectanglesChangeNothing) {
  ZtRect a = {0, 0, 10, 10};
  ZtMetaRect* list = ZtMetaRectListInsert(nullptr, &a);
  // A zero or negative size on either axis counts as empty, both for insert and for remove.
  for (ZtRect e : {ZtRect{3, 3, 0, 5}, ZtRect{3, 3, 5, 0}, ZtRect{3, 3, -4, 5}, ZtRect{-5, -5, 20, -1}}) {
    list = ZtMetaRectListInsert(list, &e);
    EXPECT_EQ(entries(list), std::vector<ZtRect>{a});
    list = ZtMetaRectListRemove(list, &e);
    EXPECT_EQ(entries(list), std::vector<ZtRect>{a});
  }
  ZtRect none = {1, 1, 0, 0};
  EXPECT_EQ(ZtMetaRectListInsert(nullptr, &none), nullptr) << "an empty list stays empty";
  ZtMetaRectListFree(list);
}

TEST_F(MetaRectTest, BoundingBoxHoldsBoth) {
  ZtRect a = {0, 5, 10, 10};
  ZtRect b = {-3, 8, 4, 20};
  ZtRect out;
  EXPECT_EQ(zt_metarect_bounding_box(&a, &b, &out), 13);
  // x runs from -3 to 10 and y from 5 to 28, hence 13 by 23. The expected return value equals that
  // width.
  EXPECT_EQ(out, (ZtRect{-3, 5, 13, 23}));
}

// The property: after every insert or remove the entries are pairwise
// disjoint and cover exactly the pixels a brute-force bitmap says.
TEST_F(MetaRectTest, ListMatchesABruteForceUnion) {
  constexpr int32_t kSize = 48;
  constexpr int32_t kBias = 8;  // bitmap x = rect x + bias, so negatives fit
  // The fixed seed repeats the same sequence on each run, so a reported round and step can be
  // reproduced.
  std::mt19937 random(20240611u);
  std::uniform_int_distribution<int32_t> pos(-kBias, kSize - kBias - 1);
  // Zero is included, so empty rectangles turn up among the random ones.
  std::uniform_int_distribution<int32_t> len(0, 14);
  for (int32_t round = 0; round < 40; ++round) {
    std::vector<uint8_t> want(kSize * kSize, 0);
    ZtMetaRect* list = nullptr;
    for (int32_t step = 0; step < 30; ++step) {
      // Braces evaluate the calls from left to right, which keeps the random sequence well
      // defined.
      ZtRect r = {pos(random), pos(random), len(random), len(random)};
      // Clips to the bitmap, whose last column is x = 39: x = 35 with width 14 becomes width 5.
      // Without it the loops below would write into the next row or past the end.
      r.width = std::min(r.width, kSize - kBias - r.x);
      r.height = std::min(r.height, kSize - kBias - r.y);
      // Steps 4, 9, 14 and so on remove, so each removal follows four inserts.
      bool removing = step % 5 == 4;
      if (removing) {
        list = ZtMetaRectListRemove(list, &r);
      } else {
        list = ZtMetaRectListInsert(list, &r);
      }
      for (int32_t y = r.y; y < r.y + r.height; ++y)
        for (int32_t x = r.x; x < r.x + r.width; ++x) want[(y + kBias) * kSize + x + kBias] = removing ? 0 : 1;

      std::vector<ZtRect> got = entries(list);
      std::vector<uint8_t> have(kSize * kSize, 0);
      for (const ZtRect& e : got) {
        // An empty entry would mark no cell and slip past the bitmap comparison, so sizes are
        // checked separately.
        ASSERT_GT(e.width, 0);
        ASSERT_GT(e.height, 0);
        for (int32_t y = e.y; y < e.y + e.height; ++y)
          for (int32_t x = e.x; x < e.x + e.width; ++x) {
            uint8_t& cell = have[(y + kBias) * kSize + x + kBias];
            ASSERT_EQ(cell, 0) << "entries overlap at " << x << "," << y << " round " << round << " step " << step;
            cell = 1;
          }
      }
      // Catches both gaps and pixels that should not be covered; overlaps were already caught cell
      // by cell.
      ASSERT_EQ(have, want) << "round " << round << " step " << step << " rect " << zt_rect_text(r);
    }
    EXPECT_EQ(ZtMetaRectListFree(list), nullptr);
  }
}

}  // namespace
