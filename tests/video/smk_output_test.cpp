/*
 * Checks the numbers smk_output_memory_setup derives for drawing into a memory buffer: where the
 * first line lies and how far to step after a block, a span and a row. Each table row pairs one
 * set of inputs with its expected results, and one loop sets up a zeroed record per row and
 * compares it field by field. Nothing is decoded, so the buffer just supplies a base address.
 */
#include "video/smk_output.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct OutputCase {
  const char* name;
  uint32_t width, height;
  bool interlaced, doubled, bottom_up;
  uint32_t left, top;
  int32_t pitch;
  uint32_t lines;
  // Expected: destination offset in the buffer, block rows and the steps.
  int64_t offset;
  uint32_t block_rows;
  // Signed, since a bottom-up buffer makes them negative. With s as the pitch (twice it when
  // interlaced, negated when bottom-up) and k = 3, or 7 when doubled, a block steps k x s - 4 and
  // a row end (k + 1) x s - width. Interlaced at pitch 320: s = 640, giving 1916 and 2240.
  int32_t block_back, span_back, row, row_end;
  uint32_t coded;
};

TEST(SmkOutputMemorySetup, Table) {
  const OutputCase cases[] = {
      {"320 x 200 top-down", 320, 200, false, false, false, 0, 0, 320, 200, 0, 50, 3 * 320 - 4, 960, 320, 4 * 320 - 320,
       200},
      {"bottom-up: the last line, all steps negative", 320, 200, false, false, true, 0, 0, 320, 200, 199 * 320, 50,
       -(3 * 320) - 4, -960, -320, -(4 * 320) - 320, 200},
      {"interlaced: step twice the pitch, half the lines coded", 320, 200, true, false, false, 0, 0, 320, 200, 0, 25,
       3 * 640 - 4, 1920, 640, 4 * 640 - 320, 100},
      {"doubled: k = 7", 640, 480, false, true, false, 0, 0, 640, 480, 0, 60, 7 * 640 - 4, 7 * 640, 640,
       8 * 640 - 640, 240},
      {"placed at (8, 10) of a wider buffer", 64, 32, false, false, false, 8, 10, 100, 50, 10 * 100 + 8, 8,
       3 * 100 - 4, 300, 100, 400 - 64, 32},
      {"bottom-up placed at (4, 2)", 64, 32, false, false, true, 4, 2, 100, 50, (50 - 2 - 1) * 100 + 4, 8,
       -300 - 4, -300, -100, -400 - 64, 32},
  };
  std::vector<uint8_t> buffer(640 * 480);
  for (const OutputCase& c : cases) {
    SmkOutput out = {};
    smk_output_memory_setup(&out, c.width, c.height, c.interlaced, c.doubled, c.left, c.top, c.pitch, c.lines,
                            buffer.data(), c.bottom_up);
    EXPECT_EQ(out.mode, 1) << c.name;
    EXPECT_EQ(out.doubled, c.doubled ? 1 : 0) << c.name;
    EXPECT_EQ(out.destination - buffer.data(), c.offset) << c.name;
    EXPECT_EQ(out.blocks_per_row, c.width / 4) << c.name;
    EXPECT_EQ(out.block_rows, c.block_rows) << c.name;
    EXPECT_EQ(out.block_step_back, c.block_back) << c.name;
    EXPECT_EQ(out.span_step_back, c.span_back) << c.name;
    EXPECT_EQ(out.row_step, c.row) << c.name;
    EXPECT_EQ(out.row_end_step, c.row_end) << c.name;
    EXPECT_EQ(out.walk_width, c.width) << c.name;
    EXPECT_EQ(out.walk_height, c.coded) << c.name;
  }
}

}  // namespace
