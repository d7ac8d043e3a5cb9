/*
 * Builds short compressed sound streams bit by bit, decompresses them into a small ring buffer and
 * compares the whole ring, so that stray writes show up as well as wrong samples. The table uses
 * trees that cost no code bits, which leaves channel order, carries, wrapping and byte counts to
 * be checked on their own. The second test adds a tree with real codes, a stream cut short and a
 * malformed tree.
 */
#include "video/smk_audio.h"

#include <gtest/gtest.h>

#include "tests/video/smk_hand.h"

namespace {

// A stream with single-leaf difference trees (each adds the same difference
// and reads no bits), then the base bytes as given.
std::vector<uint8_t> stream(bool stereo, bool wide, std::vector<uint8_t> diffs, std::vector<uint8_t> base) {
  // `diffs` needs one entry per tree: one for 8-bit mono, two for stereo or 16-bit, four for both,
  // with the low byte's tree before the high byte's. The 16-bit base goes the other way, high byte
  // first: {0x00, 0x90} is 0x0090 and lands in the ring as 0x90, 0x00.
  HandBits w;
  w.bit(1);
  w.bit(stereo);
  w.bit(wide);
  for (uint8_t d : diffs) {
    w.bit(1);  // the bit before each tree
    // 0 marks a leaf, whose value follows at once; the last 0 closes the tree.
    w.bit(0);
    w.bits(d, 8);
    w.bit(0);
  }
  for (uint8_t b : base) w.bits(b, 8);
  return w.bytes;
}

struct Case {
  const char* name;
  std::vector<uint8_t> input;
  // In bytes, as asked for; `written` can be less, as with 9 asked of a ring of 4.
  uint32_t count;
  uint32_t ring;
  uint32_t write;  // offset in the ring
  std::vector<uint8_t> want;  // the whole ring afterwards (0xEE untouched)
  uint32_t written;           // the bytes the call reports
};

TEST(SmkAudioDecompress, Table) {
  // Fills the ring beforehand; none of the expected samples has this value, so an untouched byte
  // can be told from a written one.
  const uint8_t E = 0xEE;
  std::vector<Case> cases = {
      {"8-bit mono, 250 + 10 wraps to 4", stream(false, false, {10}, {250}), 3, 4, 0, {250, 4, 14, E}, 3},
      {"8-bit stereo: right base first, left written first", stream(true, false, {1, 2}, {100, 50}), 4, 6, 0,
       {50, 100, 51, 102, E, E}, 4},
      {"16-bit mono: 65535 + 1 gives 0", stream(false, true, {1, 0}, {0xFF, 0xFF}), 6, 8, 0,
       {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, E, E}, 6},
      {"16-bit mono: the low byte's carry reaches the high byte", stream(false, true, {0x80, 0}, {0x00, 0x90}), 6, 6,
       0, {0x90, 0x00, 0x10, 0x01, 0x90, 0x01}, 6},
      {"16-bit stereo base order", stream(true, true, {0, 0, 0, 0}, {0x12, 0x34, 0x56, 0x78}), 4, 4, 0,
       {0x78, 0x56, 0x34, 0x12}, 4},
      {"wrap in the middle of the ring", stream(false, false, {1}, {10}), 4, 8, 6, {12, 13, E, E, E, E, 10, 11}, 4},
      {"end at the ring end stops there", stream(false, false, {1}, {10}), 4, 8, 4, {E, E, E, E, 10, 11, 12, 13}, 4},
      {"data-present bit 0", {0x00, 0xFF, 0xFF}, 4, 4, 0, {E, E, E, E}, 0},
      {"count 0 reads the trees, writes nothing", stream(false, false, {1}, {10}), 0, 4, 0, {E, E, E, E}, 0},
      {"one sample frame: the base only", stream(true, false, {5, 5}, {1, 2}), 2, 4, 0, {2, 1, E, E}, 2},
      {"count above the ring: the ring's frames", stream(false, false, {1}, {10}), 9, 4, 0, {10, 11, 12, 13}, 4},
      {"count not whole frames: whole frames only", stream(false, true, {1, 0}, {0, 1}), 5, 6, 0,
       {1, 0, 2, 0, E, E}, 4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ring(c.ring, E), scratch(kSmkAudioScratchSize);
    // The ring is passed as its start, its end (one past the last byte) and the write position.
    // With 8 bytes and a write offset of 6, samples 10 and 11 fill the end and 12 and 13 continue
    // at the start.
    EXPECT_EQ(smk_audio_decompress(c.input.data(), c.input.size(), c.count, scratch.data(), ring.data(),
                                   ring.data() + ring.size(), ring.data() + c.write),
              c.written)
        << c.name;
    EXPECT_EQ(ring, c.want) << c.name;
  }
}

TEST(SmkAudioDecompress, MultiLeafTreeAndShortStreams) {
  // Tree: 1 (code 0), 255 (code 1); differences +1, -1, -1, +1.
  HandBits w;
  w.bit(1);
  w.bit(0);
  w.bit(0);
  w.bit(1);
  hand_byte_chain(w, {1, 255});
  w.bits(100, 8);
  // From base 100: +1 gives 101, then 255 counts as -1 modulo 256, giving 100 and 99, and +1
  // returns to 100.
  w.code({0});
  w.code({1});
  w.code({1});
  w.code({0});
  std::vector<uint8_t> ring(5, 0), scratch(kSmkAudioScratchSize);
  smk_audio_decompress(w.bytes.data(), w.bytes.size(), 5, scratch.data(), ring.data(), ring.data() + 5, ring.data());
  EXPECT_EQ(ring, (std::vector<uint8_t>{100, 101, 100, 99, 100}));
  // Cut after the trees: the codes read as 0 bits (difference +1), never past the input.
  std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.begin() + 3);
  smk_audio_decompress(cut.data(), cut.size(), 5, scratch.data(), ring.data(), ring.data() + 5, ring.data());
  EXPECT_EQ(ring.size(), 5u);
  // A malformed tree (closing bit 1) writes nothing.
  HandBits bad;
  bad.bit(1);
  bad.bit(0);
  bad.bit(0);
  bad.bit(1);
  bad.bit(0);
  bad.bits(3, 8);
  // `stream` closes its trees with 0. The 1 here must make the call return 0 before even the base
  // sample is stored.
  bad.bit(1);
  std::vector<uint8_t> untouched(4, 0xEE);
  EXPECT_EQ(smk_audio_decompress(bad.bytes.data(), bad.bytes.size(), 4, scratch.data(), untouched.data(),
                                 untouched.data() + 4, untouched.data()),
            0u);
  EXPECT_EQ(untouched, std::vector<uint8_t>(4, 0xEE));
}

}  // namespace
