// Hand-made bit streams for the video tests, written straight from the file
// format's rules (least significant bit first; trees in pre-order) and
// independent of the SMK2 writer in tools/.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "video/smk_output.h"
#include "video/smk_trees.h"

struct HandBits {
  std::vector<uint8_t> bytes;
  uint32_t used = 0;
  void bit(uint32_t b) {
    if (used == 0) bytes.push_back(0);
    if (b) bytes.back() |= static_cast<uint8_t>(1u << used);
    used = (used + 1) & 7;
  }
  void bits(uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) bit(v >> i & 1);
  }
  // A code given as its decisions from the root, first decision first.
  void code(const std::vector<int>& path) {
    for (int b : path) bit(static_cast<uint32_t>(b));
  }
};

// A chain tree over n leaves: leaf i (i < n - 1) has the code of i ones and
// a 0; the last leaf has n - 1 ones.
inline std::vector<int> chain_code(uint32_t i, uint32_t n) {
  std::vector<int> c(i, 1);
  if (i + 1 < n) c.push_back(0);
  return c;
}

// A byte tree (with its closing 0) that is a chain over `values`.
inline void hand_byte_chain(HandBits& w, const std::vector<uint8_t>& values) {
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    w.bit(1);
    w.bit(0);
    w.bits(values[i], 8);
  }
  w.bit(0);
  w.bits(values.back(), 8);
  w.bit(0);
}

// A present frame tree whose 16-bit tree is a chain over `values`, its byte
// trees chains over the distinct low and high bytes (in first-use order).
struct HandFrameTree {
  std::vector<uint16_t> values;
  uint16_t escape[3];
  std::vector<uint8_t> lows, highs;

  static uint32_t index_of(const std::vector<uint8_t>& v, uint8_t b) {
    for (uint32_t i = 0; i < v.size(); ++i)
      if (v[i] == b) return i;
    return 0;
  }
  void write(HandBits& w) {
    for (uint16_t v : values) {
      uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
      if (std::find(lows.begin(), lows.end(), lo) == lows.end()) lows.push_back(lo);
      if (std::find(highs.begin(), highs.end(), hi) == highs.end()) highs.push_back(hi);
    }
    w.bit(1);
    w.bit(1);
    hand_byte_chain(w, lows);
    w.bit(1);
    hand_byte_chain(w, highs);
    for (uint16_t e : escape) w.bits(e, 16);
    for (size_t i = 0; i < values.size(); ++i) {
      if (i + 1 < values.size()) w.bit(1);
      w.bit(0);
      leaf(w, values[i]);
    }
    w.bit(0);
  }
  void leaf(HandBits& w, uint16_t v) const {
    w.code(chain_code(index_of(lows, static_cast<uint8_t>(v)), static_cast<uint32_t>(lows.size())));
    w.code(chain_code(index_of(highs, static_cast<uint8_t>(v >> 8)), static_cast<uint32_t>(highs.size())));
  }
  // The code of value i of the chain.
  std::vector<int> code(uint32_t i) const { return chain_code(i, static_cast<uint32_t>(values.size())); }
  // Node-area bytes: the chain's cells and one cell per escape no leaf carries.
  uint32_t area(uint32_t beyond) const { return 4 * (2 * static_cast<uint32_t>(values.size()) - 1 + beyond); }
};

// A tree set unpacked from a hand-made tree block.
struct HandTreeSet {
  std::vector<uint64_t> block;
  std::vector<uint8_t> scratch;
  int ok = 0;
  SmkTreeSet* set() { return reinterpret_cast<SmkTreeSet*>(block.data()); }
  HandTreeSet(const std::vector<uint8_t>& tree_block, const uint32_t sizes[4]) {
    uint32_t size = smk_tree_set_size(sizes);
    block.assign(size / 8 + 2, 0);
    scratch.assign(std::max<size_t>(kSmkTreeScratchMin, kSmkTreeBlockOffset + tree_block.size() + 4), 0xCD);
    std::copy(tree_block.begin(), tree_block.end(), scratch.begin() + kSmkTreeBlockOffset);
    if (size) {
      ok = smk_trees_unpack(scratch.data(), static_cast<uint32_t>(tree_block.size()), set(), sizes[0], sizes[1],
                            sizes[2], sizes[3]);
    }
  }
};

// A memory output over a buffer of `pitch` x `lines`, picture width x height
// (output lines) at the top-left.
struct HandOutput {
  std::vector<uint64_t> block;
  SmkOutput* out() { return reinterpret_cast<SmkOutput*>(block.data()); }
  HandOutput(uint32_t width, uint32_t height, bool interlaced, bool doubled, int32_t pitch, uint32_t lines,
             uint8_t* buffer) {
    uint32_t coded = (interlaced || doubled) ? height / 2 : height;
    block.assign(smk_output_memory_size(width, coded) / 8 + 1, 0);
    smk_output_memory_setup(out(), width, height, interlaced, doubled, 0, 0, pitch, lines, buffer, false);
  }
};
