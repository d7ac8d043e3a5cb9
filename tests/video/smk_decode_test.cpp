/*
 * Decodes small SMK2 video frames and compares the resulting pixels, and in places the change map,
 * with values worked out apart from the decoder. The earlier tests write tree blocks and frame
 * codes by hand, unpack them through HandTreeSet and decode into a memory output. Two later ones
 * encode a source, then decode each frame both to memory and through a list of screen segments and
 * expect equal pictures, with a simulated 64 KB window recording bank switches. The frames of one
 * file share a tree set and an output, so they are decoded in file order.
 */
#include "video/smk_decode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/video/smk_hand.h"
#include "tools/writers/smk_writer.h"
#include "video/smk_format.h"

namespace {

// Picture buffers start with this value. No hand-made frame draws it, so a pixel that still holds
// it was not written.
constexpr uint8_t kFill = 0xEE;

// Hand trees for the golden frame: a chain over each tree's values.
struct Golden {
  // The low two bits of a type value pick the block kind (0 two-colour, 1 full, 2 skip, 3 solid),
  // the next six are the run index, and the high byte is the solid colour. 0x09EB has low bits 3,
  // index 58 for 59 blocks, and colour 9. No value equals an escape, which area(3) relies on.
  HandFrameTree type{{0x0707, 0x0008, 0x0001, 0x0002, 0x09EB}, {0x7000, 0x7001, 0x7002}};
  HandFrameTree colour{{0x0201, 0x0403}, {0x7000, 0x7001, 0x7002}};
  HandFrameTree pattern{{0x8421, 0x1234, 0xFFFF}, {0x7000, 0x7001, 0x7002}};
  HandFrameTree full{{0x2120, 0x2322, 0x2524, 0x2726, 0x2928, 0x2B2A, 0x2D2C, 0x2F2E}, {0x7000, 0x7001, 0x7002}};
  std::vector<uint8_t> block;
  uint32_t sizes[4];
  std::vector<uint8_t> video;

  // The block stores the trees as pattern, colour, full, type, and sizes must follow the same
  // order. Each area includes a cell for each of the three escapes: the five type values need 4 *
  // (2 * 5 - 1 + 3) = 48 bytes.
  Golden() {
    HandBits w;
    pattern.write(w);
    colour.write(w);
    full.write(w);
    type.write(w);
    block = w.bytes;
    sizes[0] = pattern.area(3);
    sizes[1] = colour.area(3);
    sizes[2] = full.area(3);
    sizes[3] = type.area(3);
    HandBits v;
    // Runs of 2, 3, 1 and 1 cover blocks 0 to 6, so the last run has only block 7 left and must be
    // cut at the frame's end. Each two-colour block takes its colour pair before its pattern.
    v.code(type.code(0));  // solid 7, two blocks
    v.code(type.code(1));  // two-colour, three blocks: across the row end
    v.code(colour.code(0));
    v.code(pattern.code(0));
    v.code(colour.code(1));
    v.code(pattern.code(1));
    v.code(colour.code(0));
    v.code(pattern.code(2));
    v.code(type.code(2));  // one full block
    for (uint32_t i = 0; i < 8; ++i) v.code(full.code(i));
    v.code(type.code(3));  // one skip block
    v.code(type.code(4));  // solid 9, a run of 59 past the end
    video = v.bytes;
  }

  // The decoded 16 x 8 picture, block by block from the block definitions.
  static std::vector<uint8_t> expected() {
    std::vector<uint8_t> px(16 * 8, kFill);
    auto put = [&](int b, int r, int c, uint8_t v) { px[static_cast<size_t>((b / 4) * 4 + r) * 16 + (b % 4) * 4 + c] = v; };
    const uint32_t pairs[3] = {0x0201, 0x0403, 0x0201}, patterns[3] = {0x8421, 0x1234, 0xFFFF};
    const uint32_t full[8] = {0x2120, 0x2322, 0x2524, 0x2726, 0x2928, 0x2B2A, 0x2D2C, 0x2F2E};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        put(0, r, c, 7);
        put(1, r, c, 7);
        for (int k = 0; k < 3; ++k) {
          // A set bit takes the pair's high byte, a clear one the low byte. 0x8421 with 0x0201
          // draws colour 2 on the diagonal and 1 elsewhere.
          bool one = patterns[k] >> (4 * r + c) & 1;
          put(2 + k, r, c, static_cast<uint8_t>(one ? pairs[k] >> 8 : pairs[k] & 0xFF));
        }
        // Row r of the full block: the first value gives pixels 2 and 3.
        uint32_t first = full[2 * r], second = full[2 * r + 1];
        // The low byte is the left pixel of each two. Row 0 of the block therefore reads 0x22,
        // 0x23, 0x20, 0x21.
        uint32_t v = c >= 2 ? first : second;
        put(5, r, c, static_cast<uint8_t>((c % 2) ? v >> 8 : v & 0xFF));
        // Block 6 has no put: it is the skip block and keeps kFill.
        put(7, r, c, 9);
      }
    }
    return px;
  }
};

TEST(SmkVideoDecode, GoldenSixteenByEightNormal) {
  Golden g;
  HandTreeSet t(g.block, g.sizes);
  ASSERT_EQ(t.ok, 1);
  std::vector<uint8_t> px(16 * 8, kFill);
  HandOutput o(16, 8, false, false, 16, 8, px.data());
  // The marker shows how far the decoder writes the map. The frame's 8 blocks all lie in the first
  // group of 16.
  std::memset(smk_output_map(o.out()), 0xAA, 8);
  smk_video_decode(g.video.data(), g.video.size(), t.set(), o.out());
  EXPECT_EQ(px, Golden::expected());
  const uint8_t* map = smk_output_map(o.out());
  EXPECT_EQ(map[0], 1);
  EXPECT_EQ(map[1], 0);  // the settled group after the frame's last
  EXPECT_EQ(map[2], 0xAA);  // nothing beyond
}

TEST(SmkVideoDecode, GoldenDoubledAndInterlacedRows) {
  Golden g;
  HandTreeSet t(g.block, g.sizes);
  ASSERT_EQ(t.ok, 1);
  const std::vector<uint8_t> normal = Golden::expected();
  for (bool doubled : {true, false}) {
    std::vector<uint8_t> px(16 * 16, kFill);
    HandOutput o(16, 16, !doubled, doubled, 16, 16, px.data());
    smk_video_decode(g.video.data(), g.video.size(), t.set(), o.out());
    std::vector<uint8_t> want(16 * 16, kFill);
    for (int y = 0; y < 8; ++y) {
      std::memcpy(&want[static_cast<size_t>(2 * y) * 16], &normal[static_cast<size_t>(y) * 16], 16);
      if (doubled) std::memcpy(&want[static_cast<size_t>(2 * y + 1) * 16], &normal[static_cast<size_t>(y) * 16], 16);
    }
    EXPECT_EQ(px, want) << (doubled ? "doubled" : "interlaced");
  }
}

// One type tree of solid runs (chain over `types`) and the frame's codes.
struct SolidRuns {
  HandFrameTree type;
  std::vector<uint8_t> block;
  uint32_t sizes[4];
  // The three leading 0 bits mark the pattern, colour and full trees absent. They come first
  // because the type tree is last in the block.
  explicit SolidRuns(std::vector<uint16_t> types) {
    type.values = std::move(types);
    type.escape[0] = 0x7F00;
    type.escape[1] = 0x7F01;
    type.escape[2] = 0x7F02;
    HandBits w;
    w.bits(0, 3);
    type.write(w);
    block = w.bytes;
    sizes[0] = sizes[1] = sizes[2] = 16;
    sizes[3] = type.area(3);
  }
  // The numbers are positions in the constructor's list, not run indexes. With a single value the
  // code has no bits, so the result is empty.
  std::vector<uint8_t> codes(std::initializer_list<uint32_t> order) const {
    HandBits v;
    for (uint32_t i : order) v.code(type.code(i));
    return v.bytes;
  }
};

// solid(58, 1) is 0x01EB. An index above 63 would spill into the colour byte.
uint16_t solid(uint32_t index, uint32_t colour) { return static_cast<uint16_t>(3 | index << 2 | colour << 8); }
uint16_t skip(uint32_t index) { return static_cast<uint16_t>(2 | index << 2); }

TEST(SmkVideoDecode, RunIndexFiftyEightIsFiftyNineBlocksAndFiftyNineIs128) {
  SolidRuns runs({solid(58, 1), solid(59, 2)});
  HandTreeSet t(runs.block, runs.sizes);
  ASSERT_EQ(t.ok, 1);
  std::vector<uint8_t> px(64 * 32, kFill);
  HandOutput o(64, 32, false, false, 64, 32, px.data());
  std::vector<uint8_t> v = runs.codes({0, 1});
  smk_video_decode(v.data(), v.size(), t.set(), o.out());
  // Checks the bottom right pixel of each block. The two runs ask for 59 + 128 blocks but the
  // frame has 16 * 8 = 128, so the second is cut after 69.
  for (uint32_t b = 0; b < 128; ++b) {
    uint32_t x = (b % 16) * 4, y = (b / 16) * 4;
    EXPECT_EQ(px[y * 64 + x + 3 + 3 * 64], b < 59 ? 1 : 2) << "block " << b;
  }
  // 128 blocks of one run fill a 64 x 32 frame.
  SolidRuns one({solid(59, 5)});
  HandTreeSet t1(one.block, one.sizes);
  ASSERT_EQ(t1.ok, 1);
  std::vector<uint8_t> v1 = one.codes({0});
  smk_video_decode(v1.data(), v1.size(), t1.set(), o.out());
  EXPECT_EQ(px, std::vector<uint8_t>(64 * 32, 5));
  const uint8_t* map = smk_output_map(o.out());
  for (int g = 0; g < 8; ++g) EXPECT_EQ(map[g], 1);
  EXPECT_EQ(map[8], 0);
}

TEST(SmkVideoDecode, StraddlingGroupWithOneDrawnBlockIsMarked) {
  // Width 80: 20 blocks a row, group 1 holds blocks 16..31 of both rows.
  SolidRuns runs({skip(19), solid(0, 4), skip(18)});
  HandTreeSet t(runs.block, runs.sizes);
  ASSERT_EQ(t.ok, 1);
  std::vector<uint8_t> px(80 * 8, kFill);
  HandOutput o(80, 8, false, false, 80, 8, px.data());
  std::memset(smk_output_map(o.out()), 0xAA, 4);
  // Runs of 20, 1 and 19 make up the 40 blocks. Only block 20 is drawn, the first of the second
  // row, and 20 / 16 puts it in group 1.
  std::vector<uint8_t> v = runs.codes({0, 1, 2});
  smk_video_decode(v.data(), v.size(), t.set(), o.out());
  const uint8_t* map = smk_output_map(o.out());
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 1);
  EXPECT_EQ(map[2], 0);
  EXPECT_EQ(px[4 * 80 + 0], 4);
  EXPECT_EQ(px[4 * 80 + 4], kFill);
}

TEST(SmkVideoDecode, AllTreesAbsentAndNoDataGiveColourZeroOrTheRecolouredPair) {
  const uint32_t sizes[4] = {0, 0, 0, 0};
  HandTreeSet t({0x00}, sizes);
  ASSERT_EQ(t.ok, 1);
  std::vector<uint8_t> px(16 * 8, kFill);
  HandOutput o(16, 8, false, false, 16, 8, px.data());
  // An absent tree yields 0 without reading a bit. Type 0 is a run of one two-colour block, and
  // its pair is 0 too, so null data is enough to fill the frame.
  smk_video_decode(nullptr, 0, t.set(), o.out());
  EXPECT_EQ(px, std::vector<uint8_t>(16 * 8, 0));
  // Recoloured: the reset pair m[0] x 257, and still no bits read.
  uint8_t m[256];
  for (int i = 0; i < 256; ++i) m[i] = static_cast<uint8_t>(i ^ 0x42);
  // m[0] is 0x42, so the pair becomes 0x4242 and both colours are equal whatever the pattern says.
  smk_palette_remap_leaves(t.set(), m);
  const uint8_t junk[8] = {0xFF, 0x13, 0x77, 0, 1, 2, 3, 4};
  smk_video_decode(junk, sizeof junk, t.set(), o.out());
  EXPECT_EQ(px, std::vector<uint8_t>(16 * 8, 0x42));
}

TEST(SmkVideoDecode, TwoColourBlockFromSingleLeafTrees) {
  HandBits w;
  HandFrameTree pattern{{0x8421}, {0x1111, 0x2222, 0x3333}};
  HandFrameTree colour{{0x0905}, {0x1111, 0x2222, 0x3333}};
  pattern.write(w);
  colour.write(w);
  w.bits(0, 2);  // full and type absent: every type value is 0, one two-colour block
  uint32_t sizes[4] = {pattern.area(3), colour.area(3), 16, 16};
  HandTreeSet t(w.bytes, sizes);
  ASSERT_EQ(t.ok, 1);
  std::vector<uint8_t> px(8 * 4, kFill);
  HandOutput o(8, 4, false, false, 8, 4, px.data());
  // A one-value tree has a code of no bits, so the pattern and pair come out of the trees without
  // any frame data.
  smk_video_decode(nullptr, 0, t.set(), o.out());
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(px[static_cast<size_t>(r) * 8 + c], (c % 4) == r ? 9 : 5) << r << "," << c;
}

TEST(SmkVideoDecode, PatternRowsFollowTheBitRule) {
  for (uint32_t b = 0; b < 256; ++b) {
    uint8_t rows[8];
    // Bit i chooses pixel i: 0x05 gives 200, 3, 200, 3 and then four times 3.
    smk_pattern_rows(static_cast<uint8_t>(b), 3, 200, rows);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(rows[i], (b >> i & 1) ? 200 : 3) << b;
  }
}

TEST(SmkVideoDecode, MapSize) {
  // One byte per 256 pixels, rounded down, plus 32: 250 + 32 here, and 0 + 32 for the small frame.
  EXPECT_EQ(smk_output_map_size(320, 200), 320u * 200 / 256 + 32);
  EXPECT_EQ(smk_output_map_size(16, 8), 32u);
}

// ---------------------------------------------------------------------------
// Segment mode over a simulated 64 KB window.

struct Banked {
  // The window runs ahead of its bank in vram until flush() copies it back, so vram may be
  // compared only after a flush.
  std::vector<uint8_t> vram = std::vector<uint8_t>(2 * 65536, kFill);
  std::vector<uint8_t> window = std::vector<uint8_t>(65536, kFill);
  int bank = 0;
  std::vector<uint16_t> switches;
  void flush() { std::memcpy(vram.data() + static_cast<size_t>(bank) * 65536, window.data(), 65536); }
};
// bank_switch receives nothing but a bank number, so it finds its Banked here. It points to a
// test's local and is cleared before that goes away.
Banked* g_banked = nullptr;
void bank_switch(uint16_t bank) {
  // The flush must precede the change of bank, or the old pixels would land in the new one.
  // Reloading the window afterwards lets skipped blocks keep what the new bank already shows.
  g_banked->flush();
  g_banked->bank = bank;
  g_banked->switches.push_back(bank);
  std::memcpy(g_banked->window.data(), g_banked->vram.data() + static_cast<size_t>(bank) * 65536, 65536);
}

// Trees and frames of an encoded file.
struct Encoded {
  SmkEncoded enc;
  SmkHeader h;
  std::vector<uint64_t> set_block;
  // These pointers lead into enc.file, so those in a copy of an Encoded would still depend on the
  // original.
  std::vector<std::pair<const uint8_t*, uint32_t>> video;
  SmkTreeSet* set() { return reinterpret_cast<SmkTreeSet*>(set_block.data()); }
  explicit Encoded(const SmkVideoSource& src) : enc(smk_encode(src)) {
    const std::vector<uint8_t>& f = enc.file;
    smk_header_read(f.data(), f.size(), &h);
    uint64_t e = smk_header_entries(h);
    set_block.assign(smk_tree_set_size(h.tree_size) / 8 + 1, 0);
    std::vector<uint8_t> scratch(kSmkTreeScratchMin + h.tree_block_size + 8, 0);
    // Each entry has a 4-byte size and, after all the sizes, a 1-byte type, so the tree block
    // follows 5 * e bytes of tables.
    std::memcpy(scratch.data() + kSmkTreeBlockOffset, f.data() + kSmkHeaderSize + 5 * e, h.tree_block_size);
    // A fatal ASSERT cannot be used in a constructor, because it returns from the function.
    EXPECT_EQ(smk_trees_unpack(scratch.data(), h.tree_block_size, set(), h.tree_size[0], h.tree_size[1],
                               h.tree_size[2], h.tree_size[3]),
              1);
    const uint8_t* at = f.data() + smk_first_frame_offset(h);
    for (uint64_t i = 0; i < e; ++i) {
      uint32_t size = smk_get32(f.data() + kSmkHeaderSize + 4 * i);
      SmkFrameChunks c;
      smk_frame_chunks(h, f[kSmkHeaderSize + 4 * e + i], at, size, &c);
      video.push_back({c.video, c.video_size});
      at += size;
    }
  }
};

SmkVideoSource banded(uint32_t w, uint32_t h, bool doubled) {
  SmkVideoSource v;
  v.width = w;
  v.height = h;
  v.doubled = doubled;
  for (int f = 0; f < 2; ++f) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t c = static_cast<uint8_t>((x * 7 + y * 3 + (x ^ y) % 5) & 0x3F);
        if (y >= 52 && y < 72) c = 3;  // a solid run across block rows 13..17
        // The second picture changes only this corner, which leaves the rest equal to the first
        // and open to skip blocks.
        if (f == 1 && x < 64 && y < 40) c = static_cast<uint8_t>(c + 1);
        px[static_cast<size_t>(y) * w + x] = c;
      }
    v.pictures.push_back(px);
    v.palettes.push_back(SmkPalette{});
  }
  return v;
}

SmkStrides strides(int32_t step, uint32_t bpr, uint32_t width, bool doubled) {
  // k is the step from a block's first line to its last and n its output height. strides(64, 16,
  // 64, false) gives 188, 192 and 192: back from the last line to the next block's first, down to
  // the last line, and from the end of a block row to the next.
  int32_t k = doubled ? 7 : 3, n = doubled ? 8 : 4;
  return {step, bpr, k * step - 4, k * step, n * step - static_cast<int32_t>(width)};
}

TEST(SmkVideoDecodeSegments, OneLinearSegmentEqualsMemoryOutputAndLeavesTheWalker) {
  for (bool doubled : {false, true}) {
    Encoded e(banded(64, 32, doubled));
    const uint32_t out_h = doubled ? 64 : 32;
    std::vector<uint8_t> mem(64 * out_h, kFill), scr(64 * out_h, kFill);
    HandOutput o(64, out_h, false, doubled, 64, out_h, mem.data());
    SmkSegment segs[2] = {};
    segs[0].lead = kSmkSegmentSameBank;
    segs[0].strides = strides(64, 16, 64, doubled);
    segs[0].destination = scr.data();
    segs[0].block_rows = 8;
    segs[1].lead = kSmkSegmentEnd;
    SmkOutput screen = {};
    screen.mode = 0;
    screen.doubled = doubled;
    screen.segments = segs;
    // An arbitrary marker: a list of linear segments must leave it alone.
    screen.walk_done = 7;
    for (size_t i = 0; i < e.video.size(); ++i) {
      smk_video_decode(e.video[i].first, e.video[i].second, e.set(), o.out());
      smk_video_decode(e.video[i].first, e.video[i].second, e.set(), &screen);
      // Neither buffer is cleared between frames, so blocks that the second frame skips are
      // compared as well.
      EXPECT_EQ(scr, mem);
      EXPECT_EQ(mem, e.enc.pictures[i]);
    }
    EXPECT_EQ(screen.walk_done, 7);
  }
}

TEST(SmkVideoDecodeSegments, BankedWindowWithSplitCopyEqualsMemoryOutput) {
  // 256 x 96 at line 2 of a 1024-byte pitch: block row 15 (lines 62..65)
  // crosses the window end at the start of line 64, so the split line's
  // first piece is empty. A segment of 0 block rows is passed over.
  Encoded e(banded(256, 96, false));
  std::vector<uint8_t> linear(2 * 65536, kFill);
  std::vector<uint64_t> ob(smk_output_memory_size(256, 96) / 8 + 1, 0);
  auto* mem = reinterpret_cast<SmkOutput*>(ob.data());
  smk_output_memory_setup(mem, 256, 96, false, false, 0, 2, 1024, 128, linear.data(), false);

  Banked banked;
  g_banked = &banked;
  // Block row 15 is decoded here and then copied out whole. The buffer lives across both frames so
  // that skipped blocks keep their earlier pixels.
  std::vector<uint8_t> side(256 * 4, 0);
  SmkSegment segs[5] = {};
  const SmkStrides screen_strides = strides(1024, 64, 256, false);
  segs[0].lead = 0;
  segs[0].strides = screen_strides;
  segs[0].destination = banked.window.data() + 2 * 1024;
  segs[0].block_rows = 15;
  segs[1].lead = kSmkSegmentSameBank;
  segs[1].strides = screen_strides;
  segs[1].destination = banked.window.data();
  segs[1].block_rows = 0;
  segs[2].lead = kSmkSegmentSameBank;
  segs[2].strides = strides(256, 64, 256, false);
  segs[2].destination = side.data();
  segs[2].block_rows = 1;
  segs[3].lead = kSmkSegmentSplit;
  segs[3].side = side.data();
  segs[3].screen = banked.window.data() + 62 * 1024;
  segs[3].lines_before = 2;
  segs[3].first_words = 0;
  segs[3].bank = 1;
  segs[3].second_words = 64;
  segs[3].lines_after = 1;
  segs[3].strides = screen_strides;
  segs[3].block_rows = 8;
  segs[4].lead = kSmkSegmentEnd;
  SmkOutput screen = {};
  screen.bank_switch = bank_switch;
  screen.line_skip = 1024 - 256;
  screen.segments = segs;
  for (auto& [data, size] : e.video) {
    // This call logs the first 0 of each frame; segs[0].lead = 0 logs the second.
    bank_switch(0);
    smk_video_decode(data, size, e.set(), mem);
    smk_video_decode(data, size, e.set(), &screen);
    // The window still holds bank 1's newest pixels, which vram lacks until this flush.
    banked.flush();
    EXPECT_EQ(banked.vram, linear);
  }
  // Bank 0 at the start of each frame, then 1 at the split.
  EXPECT_EQ(banked.switches, (std::vector<uint16_t>{0, 0, 1, 0, 0, 1}));
  g_banked = nullptr;
}

TEST(SmkVideoDecodeSegments, SplitCopyWithEmptyFirstPieceSwitchesBeforeCopying) {
  Banked banked;
  g_banked = &banked;
  std::vector<uint8_t> side(16 * 4);
  for (size_t i = 0; i < side.size(); ++i) side[i] = static_cast<uint8_t>(i);
  SmkSegment s = {};
  s.lead = kSmkSegmentSplit;
  s.side = side.data();
  // With a pitch of 100, two lines from here end exactly at the window's end. The third line must
  // wait for the switch, or it would be written past the buffer.
  s.screen = banked.window.data() + 65536 - 2 * 100;
  s.lines_before = 2;
  s.first_words = 0;
  s.bank = 1;
  s.second_words = 4;
  s.lines_after = 1;
  // Each line is 4 words, 16 bytes, and the skip of 84 completes the pitch. The returned pointer
  // is two lines into the new window, after the split line and the one following it.
  uint8_t* end = smk_bank_split_copy(s, 4, 100 - 16, bank_switch);
  EXPECT_EQ(banked.switches, std::vector<uint16_t>{1});
  EXPECT_EQ(end, banked.window.data() + 200);
  // The split line went to the new window's start.
  EXPECT_EQ(banked.window[0], 32);
  EXPECT_EQ(banked.window[100], 48);
  // The lines copied before the switch were saved to bank 0 by bank_switch's flush.
  EXPECT_EQ(banked.vram[65536 - 200], 0);
  EXPECT_EQ(banked.vram[65536 - 100 + 15], 31);
  g_banked = nullptr;
}

}  // namespace
