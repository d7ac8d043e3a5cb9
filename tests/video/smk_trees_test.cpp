/*
 * Writes Smacker Huffman trees bit by bit, unpacks them, and checks the cells, lookups, decoded
 * values and bit counts, or that a malformed block is refused. Byte trees are built alone first;
 * frame trees then go through HandTreeSet, which takes the packed bytes and four area sizes in the
 * order pattern, colour, full, type. Codes are written to a second bit buffer and read back
 * through decode. The recent values live inside the tree set and change with decoding, so the
 * tests call smk_tree_reset_recent before a decoding run, and compare whole blocks before decoding
 * from them.
 */
#include "video/smk_trees.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/video/smk_hand.h"
#include "video/smk_decode.h"

namespace {

// Area sizes in bytes for four absent trees: 16 is four cells, the same room as one leaf and three
// escape cells.
constexpr uint32_t kAbsent[4] = {16, 16, 16, 16};

uint32_t cell_at(SmkTreeSet* set, uint32_t position) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<uint8_t*>(set) + position, 4);
  return v;
}

// Escape cells are stored as byte offsets from the start of the set, so they become pointers here.
// Decoding writes recent values through them, which means that a call changes the set as well as
// the bit position.
uint32_t decode(SmkTreeSet* set, int tree, SmkBits& bits) {
  uint8_t* base = reinterpret_cast<uint8_t*>(set);
  const SmkEscapes& e = set->escape[tree];
  return smk_tree_decode(bits, base, smk_tree_lookup(set, tree), kSmkLookupBits[tree], set->marker,
                         reinterpret_cast<uint32_t*>(base + e.cell[0]), reinterpret_cast<uint32_t*>(base + e.cell[1]),
                         reinterpret_cast<uint32_t*>(base + e.cell[2]));
}

// Bytes loaded so far, padding included, times 8, less the bits still held in the reader. Counting
// the padding keeps the result right after the reader has passed the end of the data.
uint32_t bits_used(const SmkBits& b) {
  return static_cast<uint32_t>((b.next - b.start) + b.padding) * 8 - b.count;
}

// The ten bits are the leaf flag, eight value bits and the closing bit. The two further bits must
// stay unread, and a tree that is one leaf has an empty code, so decoding leaves the count at 10.
TEST(SmkByteTree, SingleLeafReadsTenBitsAndDecodesWithoutBits) {
  HandBits w;
  w.bit(0);
  w.bits(0xA5, 8);
  w.bit(0);
  w.bits(0x3, 2);  // bits after the tree
  uint32_t area[512] = {};
  SmkBits b;
  b.begin(w.bytes.data(), w.bytes.size());
  ASSERT_EQ(smk_tree_build8(b, area), 1);
  EXPECT_EQ(bits_used(b), 10u);
  EXPECT_EQ(smk_byte_tree_decode(b, area), 0xA5u);
  EXPECT_EQ(bits_used(b), 10u);
}

TEST(SmkByteTree, ChainDecodesEachValue) {
  HandBits w;
  hand_byte_chain(w, {7, 8, 9});
  // Codes 0, 10, 11 for 7, 8, 9: decode 9, 7, 8.
  w.code({1, 1});
  w.code({0});
  w.code({1, 0});
  uint32_t area[512] = {};
  SmkBits b;
  b.begin(w.bytes.data(), w.bytes.size());
  ASSERT_EQ(smk_tree_build8(b, area), 1);
  EXPECT_EQ(smk_byte_tree_decode(b, area), 9u);
  EXPECT_EQ(smk_byte_tree_decode(b, area), 7u);
  EXPECT_EQ(smk_byte_tree_decode(b, area), 8u);
}

TEST(SmkByteTree, MalformedTreesFail) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  HandBits closing1;
  closing1.bit(0);
  closing1.bits(1, 8);
  closing1.bit(1);
  HandBits short_;
  short_.bit(1);
  short_.bit(1);  // two branches, then the data end
  // 300 leaves need 299 branches, so 599 cells against the 512 in the area. The values wrap after
  // 255, which does no harm as only the number of cells matters.
  HandBits wide;  // 300 leaves: more cells than the area holds
  for (int i = 0; i < 299; ++i) {
    wide.bit(1);
    wide.bit(0);
    wide.bits(static_cast<uint32_t>(i), 8);
  }
  wide.bit(0);
  wide.bits(0, 8);
  wide.bit(0);
  for (const Case& c : {Case{"closing bit 1", closing1.bytes}, Case{"runs out", short_.bytes},
                        Case{"over its area", wide.bytes}}) {
    uint32_t area[512] = {};
    SmkBits b;
    b.begin(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(smk_tree_build8(b, area), 0) << c.name;
  }
}

TEST(SmkTrees, AllAbsentGiveMarkerOneAndDecodeZeroWithoutBits) {
  HandTreeSet t({0x00}, kAbsent);
  ASSERT_EQ(t.ok, 1);
  EXPECT_EQ(t.set()->marker, 1);
  // All ones, so that a decode that did read from the data would not see plain zeros.
  const uint8_t data[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  SmkBits b;
  b.begin(data, 4);
  smk_tree_reset_recent(t.set());
  for (int tree = 0; tree < 4; ++tree) EXPECT_EQ(decode(t.set(), tree, b), 0u);
  EXPECT_EQ(bits_used(b), 0u);
}

TEST(SmkTrees, MarkerIsTheSmallestFreeCode) {
  // Type tree with leaves 1 and 2; escapes carried by no leaf (code 0).
  HandBits w;
  w.bits(0, 3);  // pattern, colour, full absent
  HandFrameTree type{{1, 2}, {0x700, 0x701, 0x702}};
  type.write(w);
  // Neither leaf matches an escape, so area(3) leaves room for three extra cells behind the tree.
  // Codes 0, 1 and 2 are then taken, which makes 3 the marker.
  uint32_t sizes[4] = {16, 16, 16, type.area(3)};
  HandTreeSet t(w.bytes, sizes);
  ASSERT_EQ(t.ok, 1);
  EXPECT_EQ(t.set()->marker, 3);
}

// The rotation of recent values: leaves a, b, c and the three escapes.
struct Rotation : ::testing::Test {
  // The escapes are the values of leaves 3, 4 and 5, so decoding one of those leaves selects a
  // recent value instead of yielding the leaf's own.
  HandFrameTree colour{{0x0111, 0x0211, 0x0311, 0x0411, 0x0511, 0x0611}, {0x0411, 0x0511, 0x0611}};
  std::vector<uint8_t> block;
  uint32_t sizes[4] = {16, 0, 16, 16};
  void SetUp() override {
    HandBits w;
    w.bit(0);
    colour.write(w);
    w.bit(0);
    w.bit(0);
    block = w.bytes;
    // No extra cells are needed, because each escape has a leaf whose cell can hold its recent
    // value.
    sizes[1] = colour.area(0);
  }
  std::vector<uint32_t> recent(SmkTreeSet* set) {
    std::vector<uint32_t> v;
    // The recent value sits in the upper 16 bits of an escape cell. Index 0 is the newest.
    for (int k = 0; k < 3; ++k) v.push_back(cell_at(set, set->escape[kSmkTreeColour].cell[k]) >> 16);
    return v;
  }
};

TEST_F(Rotation, EscapeOneAndTwoYieldAndRotate) {
  HandTreeSet t(block, sizes);
  ASSERT_EQ(t.ok, 1);
  const uint32_t a = 0x0111, b = 0x0211, c = 0x0311;
  // Both passes use the same set; the reset inside the loop clears what the pass before left in
  // the escape cells.
  for (int which : {1, 2}) {
    HandBits v;
    v.code(colour.code(2));  // c
    v.code(colour.code(1));  // b
    v.code(colour.code(0));  // a: recent a, b, c
    v.code(colour.code(0));  // a again: unchanged
    // Leaf 4 carries escape 1 and leaf 5 carries escape 2. In this chain their codes are 11110 and
    // 11111.
    v.code(colour.code(which == 1 ? 4 : 5));
    SmkBits bits;
    bits.begin(v.bytes.data(), v.bytes.size());
    smk_tree_reset_recent(t.set());
    EXPECT_EQ(decode(t.set(), kSmkTreeColour, bits), c);
    EXPECT_EQ(decode(t.set(), kSmkTreeColour, bits), b);
    EXPECT_EQ(decode(t.set(), kSmkTreeColour, bits), a);
    EXPECT_EQ(decode(t.set(), kSmkTreeColour, bits), a);
    EXPECT_EQ(recent(t.set()), (std::vector<uint32_t>{a, b, c}));
    if (which == 1) {
      EXPECT_EQ(decode(t.set(), kSmkTreeColour, bits), b);
      // The yielded value moves to the front and the other two shift back, without removing its
      // older copy: a, b, c becomes b, a, b and c drops out.
      EXPECT_EQ(recent(t.set()), (std::vector<uint32_t>{b, a, b}));
    } else {
      EXPECT_EQ(decode(t.set(), kSmkTreeColour, bits), c);
      EXPECT_EQ(recent(t.set()), (std::vector<uint32_t>{c, a, b}));
    }
  }
}

TEST_F(Rotation, EscapeValueWithoutLeafStillRotates) {
  // Escape 2 no leaf carries: the tree has five leaves and a cell beyond.
  colour = HandFrameTree{{0x0111, 0x0211, 0x0311, 0x0411, 0x0511}, {0x0411, 0x0511, 0x0999}};
  HandBits w;
  w.bit(0);
  colour.write(w);
  w.bits(0, 2);
  // One extra cell, for 0x0999. The area must include it because the third recent value is written
  // there even though no code can reach it.
  sizes[1] = colour.area(1);
  HandTreeSet t(w.bytes, sizes);
  ASSERT_EQ(t.ok, 1);
  HandBits v;
  for (uint32_t i : {2u, 1u, 0u}) v.code(colour.code(i));
  SmkBits bits;
  bits.begin(v.bytes.data(), v.bytes.size());
  smk_tree_reset_recent(t.set());
  for (int i = 0; i < 3; ++i) decode(t.set(), kSmkTreeColour, bits);
  EXPECT_EQ(recent(t.set()), (std::vector<uint32_t>{0x0111, 0x0211, 0x0311}));
  // The cell beyond lies right after the tree's nine cells.
  uint32_t area = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(smk_tree_area(t.set(), kSmkTreeColour)) -
                                        reinterpret_cast<uint8_t*>(t.set()));
  EXPECT_EQ(t.set()->escape[kSmkTreeColour].cell[2], area + 4 * 9);
}

// A leaf can serve one escape only. Escapes 1 and 2 are both 0x0202: the first gets the leaf at
// cell 3, the second an extra cell behind the tree.
TEST(SmkTrees, EqualEscapesGiveTheLeafToTheFirst) {
  HandBits w;
  w.bit(0);
  HandFrameTree colour{{0x0101, 0x0202, 0x0303}, {0x0303, 0x0202, 0x0202}};
  colour.write(w);
  w.bits(0, 2);
  // Five cells for the tree and one for the second 0x0202, hence area(1).
  uint32_t sizes[4] = {16, colour.area(1), 16, 16};
  HandTreeSet t(w.bytes, sizes);
  ASSERT_EQ(t.ok, 1);
  const SmkEscapes& e = t.set()->escape[kSmkTreeColour];
  uint32_t area = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(smk_tree_area(t.set(), kSmkTreeColour)) -
                                        reinterpret_cast<uint8_t*>(t.set()));
  // Chain cells: branch, leaf 0101, branch, leaf 0202, leaf 0303.
  EXPECT_EQ(e.cell[0], area + 4 * 4);
  EXPECT_EQ(e.cell[1], area + 4 * 3);
  EXPECT_EQ(e.cell[2], area + 4 * 5);
}

TEST(SmkTrees, TwelveBitCodeUnderAnEightBitLookup) {
  // Type tree: a chain of 13 solid values (colour 20 + i); the last has a
  // 12-bit code.
  HandFrameTree type;
  for (uint16_t i = 0; i < 13; ++i) type.values.push_back(static_cast<uint16_t>(3 | (20 + i) << 8));
  type.escape[0] = 0x7000;
  type.escape[1] = 0x7001;
  type.escape[2] = 0x7002;
  HandBits w;
  w.bits(0, 3);
  type.write(w);
  uint32_t sizes[4] = {16, 16, 16, type.area(3)};
  HandTreeSet t(w.bytes, sizes);
  ASSERT_EQ(t.ok, 1);
  EXPECT_EQ(type.code(12).size(), 12u);
  HandBits v;
  v.code(type.code(12));
  // Leaf i of the chain has i ones and then a zero, so leaf 9 takes 10 bits and leaf 0 takes 1.
  // The last leaf needs no closing zero, which gives 12 bits. Together they cover codes longer and
  // shorter than the lookup, and the total of 23 shows that no bits are lost between them.
  v.code(type.code(9));
  v.code(type.code(0));
  SmkBits bits;
  bits.begin(v.bytes.data(), v.bytes.size());
  smk_tree_reset_recent(t.set());
  EXPECT_EQ(decode(t.set(), kSmkTreeType, bits), type.values[12]);
  EXPECT_EQ(decode(t.set(), kSmkTreeType, bits), type.values[9]);
  EXPECT_EQ(decode(t.set(), kSmkTreeType, bits), type.values[0]);
  EXPECT_EQ(bits_used(bits), 12u + 10u + 1u);
}

TEST(SmkTrees, SingleLeafFrameTreeNamesTheRootWithZeroBits) {
  HandBits w;
  w.bit(0);
  HandFrameTree colour{{0x0905}, {0x1111, 0x2222, 0x3333}};
  colour.write(w);
  w.bits(0, 2);
  uint32_t sizes[4] = {16, colour.area(3), 16, 16};
  HandTreeSet t(w.bytes, sizes);
  ASSERT_EQ(t.ok, 1);
  uint32_t root = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(smk_tree_area(t.set(), kSmkTreeColour)) -
                                        reinterpret_cast<uint8_t*>(t.set()));
  // An entry holds the cell's byte offset above its low 8 bits and the code length in them. The
  // only leaf is the root with length 0, so whatever the next ten bits are, the entry is the same.
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(t.set()->lookup_colour[i], root << 8);
}

TEST(SmkTrees, MalformedBlocksFailToUnpack) {
  HandFrameTree colour{{0x0101, 0x0202, 0x0303}, {0x7000, 0x7001, 0x7002}};
  HandBits good;
  good.bit(0);
  colour.write(good);
  good.bits(0, 2);
  uint32_t fit[4] = {16, colour.area(3), 16, 16};
  // Shows that the block unpacks when it is whole and its area fits, so the cases below fail for
  // the one thing each changes.
  ASSERT_EQ(HandTreeSet(good.bytes, fit).ok, 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    uint32_t colour_size;
  };
  std::vector<uint8_t> cut(good.bytes.begin(), good.bytes.begin() + 4);
  // The same tree with its closing bit set: rewrite by hand.
  HandBits closing;
  // A colour tree with both byte trees present and the single leaf 0x0101, each byte coded as one
  // 0 bit. It needs four cells, 16 bytes of the 64 given, so space is not what makes it fail.
  closing.bit(0);
  closing.bit(1);
  closing.bit(1);
  hand_byte_chain(closing, {1, 2, 3});
  closing.bit(1);
  hand_byte_chain(closing, {1, 2, 3});
  for (int k = 0; k < 3; ++k) closing.bits(0x7000u + k, 16);
  closing.bit(0);
  closing.code({0});
  closing.code({0});
  closing.bit(1);  // the closing bit of the 16-bit tree
  for (const Case& c : {Case{"over its area", good.bytes, colour.area(3) - 4}, Case{"runs out", cut, fit[1]},
                        Case{"closing bit 1", closing.bytes, 64}, Case{"above the largest tree", good.bytes,
                                                                        kSmkTreeAreaMax + 4}}) {
    uint32_t sizes[4] = {16, c.colour_size, 16, 16};
    // A size above the limit makes the size calculation return 0, so there is no block size to
    // allocate. Unpacking is then called directly, to check that it refuses the size by itself.
    if (smk_tree_set_size(sizes) == 0) {
      std::vector<uint8_t> scratch(kSmkTreeScratchMin + c.block.size());
      // Room for the fixed part and about 512 bytes more, not for the claimed colour area, so the
      // refusal has to come before that size is used to place anything.
      std::vector<uint64_t> set(smk_tree_set_fixed_size() / 8 + 64);
      EXPECT_EQ(smk_trees_unpack(scratch.data(), static_cast<uint32_t>(c.block.size()),
                                 reinterpret_cast<SmkTreeSet*>(set.data()), 16, c.colour_size, 16, 16),
                0)
          << c.name;
      continue;
    }
    EXPECT_EQ(HandTreeSet(c.block, sizes).ok, 0) << c.name;
  }
}

TEST(SmkTrees, NoFreeValueForTheMarkerFails) {
  // A full tree of depth 16: every code 1..65535 is a leaf, and code 0 is
  // the escape cells'.
  HandBits w;
  w.bits(0, 3);
  w.bit(1);
  // Writes a full byte tree in preorder, with the 0 side first. A lambda has no name to call
  // itself by, so it is passed to itself as self.
  auto byte_tree = [&w](auto&& self, uint32_t prefix, int depth) -> void {
    if (depth == 8) {
      w.bit(0);
      w.bits(prefix, 8);
      return;
    }
    w.bit(1);
    self(self, prefix, depth + 1);
    self(self, prefix | 1u << depth, depth + 1);
  };
  // The path bit at depth d is value bit d, so the code of v is v's bits
  // from bit 0 upward.
  w.bit(1);
  byte_tree(byte_tree, 0, 0);
  w.bit(0);
  w.bit(1);
  byte_tree(byte_tree, 0, 0);
  w.bit(0);
  for (int k = 0; k < 3; ++k) w.bits(0, 16);
  // Same walk, 16 levels deep. Each leaf holds the codes of its low and high byte, and since a
  // byte's code is its own bits from bit 0, plain 8-bit writes produce them.
  auto big_tree = [&w](auto&& self, uint32_t prefix, int depth) -> void {
    if (depth == 16) {
      w.bit(0);
      w.bits(prefix & 0xFF, 8);  // low byte's code: its bits from bit 0
      w.bits(prefix >> 8, 8);
      return;
    }
    w.bit(1);
    self(self, prefix, depth + 1);
    self(self, prefix | 1u << depth, depth + 1);
  };
  big_tree(big_tree, 0, 0);
  w.bit(0);
  // 65536 leaves and 65535 branches make 131071 cells. All three escapes are 0: the first takes
  // the leaf 0, the other two need a cell each.
  uint32_t sizes[4] = {16, 16, 16, 4 * (131071 + 2)};
  EXPECT_EQ(HandTreeSet(w.bytes, sizes).ok, 0);
}

TEST(SmkTrees, MissingByteTreesReuseTheLastBuiltOrAreTheLeafZero) {
  // Pattern tree: its own byte trees, low {5, 6} and high {7}. Colour tree:
  // both flags 0, so its leaves read through the pattern tree's byte trees.
  // Full tree: flags 0 as well. Type tree absent.
  HandFrameTree pattern{{0x0705, 0x0706}, {0x7000, 0x7001, 0x7002}};
  HandBits w;
  pattern.write(w);
  // Writes a present tree with both byte-tree flags 0. The leaf payloads are still coded with the
  // pattern tree's byte trees, since those are the ones the reader will have at hand. A branch bit
  // goes before each leaf except the last, which gives the chain shape.
  auto reused = [&w, &pattern](std::vector<uint16_t> leaves) {
    w.bit(1);
    w.bit(0);
    w.bit(0);
    for (int k = 0; k < 3; ++k) w.bits(0x7000u + k, 16);
    for (size_t i = 0; i < leaves.size(); ++i) {
      if (i + 1 < leaves.size()) w.bit(1);
      w.bit(0);
      pattern.leaf(w, leaves[i]);
    }
    w.bit(0);
  };
  // The leaves are in the opposite order to the pattern tree's, so code 1 gives 0x0705 and code 0
  // gives 0x0706. A mix-up of the two trees would swap the results.
  reused({0x0706, 0x0705});
  reused({0x0705});
  w.bit(0);
  uint32_t sizes[4] = {pattern.area(3), 4 * (3 + 3), 4 * (1 + 3), 16};
  HandTreeSet t(w.bytes, sizes);
  ASSERT_EQ(t.ok, 1);
  HandBits v;
  v.code({1});
  v.code({0});
  SmkBits bits;
  bits.begin(v.bytes.data(), v.bytes.size());
  smk_tree_reset_recent(t.set());
  EXPECT_EQ(decode(t.set(), kSmkTreeColour, bits), 0x0705u);
  EXPECT_EQ(decode(t.set(), kSmkTreeColour, bits), 0x0706u);
  // The full tree has one leaf, so this takes no bits from v.
  EXPECT_EQ(decode(t.set(), kSmkTreeFull, bits), 0x0705u);

  // No byte tree built before: the leaves are 0 and their payload takes no bits.
  HandBits z;
  z.bit(1);
  z.bit(0);
  z.bit(0);
  for (int k = 0; k < 3; ++k) z.bits(0x7000u + k, 16);
  z.bit(0);  // one leaf, value 0
  z.bit(0);  // closing bit
  z.bits(0, 3);
  uint32_t zs[4] = {4 * (1 + 3), 16, 16, 16};
  HandTreeSet tz(z.bytes, zs);
  ASSERT_EQ(tz.ok, 1);
  EXPECT_EQ(z.bytes.size(), 7u);  // 3 + 48 + 2 + 3 bits
  const uint32_t leaf = smk_tree_area(tz.set(), kSmkTreePattern)[0];
  EXPECT_EQ(leaf, 0u);
}

TEST(SmkTrees, RecolouringTwiceEqualsTheSecondOnce) {
  HandFrameTree colour{{0x0102, 0x0304, 0x0506}, {0x7000, 0x7001, 0x7002}};
  HandFrameTree full{{0x0A0B, 0x0C0D}, {0x7000, 0x7001, 0x7002}};
  HandFrameTree type{{0x0503, 0x0002, 0x0601}, {0x7000, 0x7001, 0x7002}};
  HandBits w;
  w.bit(0);
  colour.write(w);
  full.write(w);
  type.write(w);
  uint32_t sizes[4] = {16, colour.area(3), full.area(3), type.area(3)};
  HandTreeSet once(w.bytes, sizes), twice(w.bytes, sizes), fresh(w.bytes, sizes);
  ASSERT_TRUE(once.ok && twice.ok && fresh.ok);
  uint8_t m1[256], m2[256], id[256];
  // Both maps are permutations: m1 reverses the palette, and multiplying by the odd number 7
  // modulo 256 gives 256 different results.
  for (int i = 0; i < 256; ++i) {
    m1[i] = static_cast<uint8_t>(255 - i);
    m2[i] = static_cast<uint8_t>(i * 7 + 3);
    id[i] = static_cast<uint8_t>(i);
  }
  // Remapping must start from the colours as unpacked, not from those of the last call. Otherwise
  // twice would hold m2[m1[i]] and differ from once.
  smk_palette_remap_leaves(twice.set(), m1);
  smk_palette_remap_leaves(twice.set(), m2);
  smk_palette_remap_leaves(once.set(), m2);
  size_t bytes = smk_tree_set_size(sizes);
  // Comes before the decoding below, which writes recent values into the block of once and would
  // make the two differ.
  EXPECT_EQ(std::memcmp(once.block.data(), twice.block.data(), bytes), 0);
  // The solid type leaf takes m2 of its colour; kinds 1 and 2 keep theirs.
  SmkBits bits;
  HandBits v;
  v.code(type.code(0));
  v.code(type.code(1));
  v.code(type.code(2));
  v.code(colour.code(1));
  bits.begin(v.bytes.data(), v.bytes.size());
  smk_tree_reset_recent(once.set());
  // Colour 5 becomes 5 * 7 + 3 = 38, so 0x0503 decodes as 0x2603. The low byte 3 is the kind and
  // stays.
  EXPECT_EQ(decode(once.set(), kSmkTreeType, bits), 0x0003u | static_cast<uint32_t>(m2[5]) << 8);
  EXPECT_EQ(decode(once.set(), kSmkTreeType, bits), 0x0002u);
  EXPECT_EQ(decode(once.set(), kSmkTreeType, bits), 0x0601u);
  // Both bytes of a colour leaf are palette indices: 4 becomes 31 and 3 becomes 24, so 0x0304
  // decodes as 0x181F.
  EXPECT_EQ(decode(once.set(), kSmkTreeColour, bits), m2[4] | static_cast<uint32_t>(m2[3]) << 8);
  // The reset value is colour 0 in both bytes, so it has to follow the palette too. Multiplying by
  // 257 repeats the byte: m2[0] is 3, which gives 0x0303 in the upper half.
  EXPECT_EQ(once.set()->escape[kSmkTreeColour].reset, static_cast<uint32_t>(m2[0]) * 257u << 16);
  // The identity restores the file's colours.
  smk_palette_remap_leaves(twice.set(), id);
  // The untouched set gets the identity map as well, so both blocks have been through the same
  // last call when they are compared.
  smk_palette_remap_leaves(fresh.set(), id);
  EXPECT_EQ(std::memcmp(fresh.block.data(), twice.block.data(), bytes), 0);
}

}  // namespace
