/*
 * Marks groups in a zeroed output's map, walks until the call returns 0, and compares each
 * rectangle's position and width with a table. A map entry covers 64 pixels counted along rows of
 * 4-line blocks, so a group can run past the right edge into the next row. The walk's progress
 * lives in the output, so each case builds a new one.
 */
#include "video/smk_rect.h"

#include <gtest/gtest.h>

#include <vector>

#include "video/smk_decode.h"

namespace {

struct Walk {
  std::vector<uint64_t> block;
  SmkOutput* out;
  Walk(uint32_t width, uint32_t height, std::vector<uint8_t> marked) {
    // The extra word makes up for the rounded-down division, and 64-bit words give the cast
    // storage 8-byte alignment.
    block.assign(smk_output_memory_size(width, height) / 8 + 1, 0);
    out = reinterpret_cast<SmkOutput*>(block.data());
    out->mode = 1;
    out->walk_width = width;
    out->walk_height = height;
    uint8_t* map = smk_output_map(out);
    for (uint8_t g : marked) map[g] = 1;
  }
  std::vector<std::vector<uint32_t>> all() {
    std::vector<std::vector<uint32_t>> rects;
    SmkRect r;
    while (smk_dirty_rect_walk(out, &r)) {
      EXPECT_EQ(r.height, 4u);
      rects.push_back({r.x, r.y, r.width});
      // Ends the loop if the walk never returns 0; the overlong list then fails the comparison.
      if (rects.size() > 100) break;
    }
    return rects;
  }
};

using Rects = std::vector<std::vector<uint32_t>>;

TEST(SmkDirtyRectWalk, Table) {
  struct Case {
    const char* name;
    uint32_t width, height;
    std::vector<uint8_t> marked;
    Rects want;  // x, y, width
  };
  // At width 200 three groups fill 0 to 192, so group 3 covers the last 8 pixels and the first 56
  // of row 1.
  const Case cases[] = {
      {"nothing drawn", 320, 8, {}, {}},
      {"320: the second group of a row at 64, group 5 starts row 1", 320, 8, {1, 5}, {{64, 0, 64}, {0, 4, 64}}},
      {"320: whole row", 320, 4, {0, 1, 2, 3, 4}, {{0, 0, 320}}},
      {"320: two groups apart give two rectangles", 320, 4, {0, 2}, {{0, 0, 64}, {128, 0, 64}}},
      {"200: the crossing group in two calls", 200, 8, {3}, {{192, 0, 8}, {0, 4, 56}}},
      {"200: after the remainder one unchanged group is spanned", 200, 8, {3, 5}, {{192, 0, 8}, {0, 4, 184}}},
      {"200: remainder then the next group", 200, 8, {3, 4}, {{192, 0, 8}, {0, 4, 120}}},
      {"32: one group, one rectangle per block row", 32, 8, {0}, {{0, 0, 32}, {0, 4, 32}}},
      {"32: the second group", 32, 16, {1}, {{0, 8, 32}, {0, 12, 32}}},
  };
  for (const Case& c : cases) {
    Walk w(c.width, c.height, c.marked);
    EXPECT_EQ(w.all(), c.want) << c.name;
    SmkRect r;
    EXPECT_EQ(smk_dirty_rect_walk(w.out, &r), 0) << c.name;
    EXPECT_EQ(w.out->walk_done, 1) << c.name;
  }
}

}  // namespace
