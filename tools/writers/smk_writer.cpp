// SMK2 writer: block coding, Huffman trees with the recent-value escapes,
// palette commands and audio packing, each the exact inverse of the reader.

#include "tools/writers/smk_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <queue>
#include <tuple>

#include "video/smk_decode.h"
#include "video/smk_format.h"
#include "video/smk_output.h"
#include "video/smk_rect.h"

namespace {

// ---------------------------------------------------------------------------
// Bits, least significant first.

struct BitWriter {
  std::vector<uint8_t> out;
  // Zero also means the last byte is full, so the next bit opens a new one. `out` therefore ends
  // on the byte holding the last bit written, its unused high bits zero.
  uint32_t used = 0;  // bits in the last byte
  void bit(uint32_t b) {
    if (used == 0) out.push_back(0);
    if (b) out.back() |= static_cast<uint8_t>(1u << used);
    used = (used + 1) & 7;
  }
  // Bit 0 of `v` goes first: the value 5 in 3 bits is written 1, 0, 1 and fills a fresh byte to
  // 0x05. `n` may be at most 32, the width of the shift.
  void bits(uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) bit(v >> i & 1);
  }
  // Writes a code from the root down, the order in which a reader descends. A single-leaf tree has
  // an empty path, so its symbols cost no bits at all.
  void path(const std::vector<uint8_t>& p) {
    for (uint8_t b : p) bit(b);
  }
};

// ---------------------------------------------------------------------------
// Code trees: a leaf per symbol, pre-order paths.

struct CodeTree {
  struct Node {
    // Both are set or neither is: a negative child[0] alone marks a leaf, and `symbol` has meaning
    // in leaves only.
    int child[2] = {-1, -1};
    uint32_t symbol = 0;
  };
  std::vector<Node> nodes;
  int root = -1;
  std::map<uint32_t, std::vector<uint8_t>> code;  // symbol -> path from the root

  bool empty() const { return root < 0; }

  // Walks down from node `n` with `path` as the shared trail. The push and pop around the
  // recursion must stay paired, or later leaves would inherit wrong prefixes. The path is copied
  // at each leaf.
  void assign(int n, std::vector<uint8_t>& path) {
    const Node& node = nodes[static_cast<size_t>(n)];
    if (node.child[0] < 0) {
      code[node.symbol] = path;
      return;
    }
    for (int b = 0; b < 2; ++b) {
      path.push_back(static_cast<uint8_t>(b));
      assign(node.child[b], path);
      path.pop_back();
    }
  }

  // Pre-order: 1 a branch, 0 a leaf and its payload, then the closing 0.
  template <typename Leaf>
  void write(BitWriter& w, Leaf leaf) const {
    // `root` indexes `nodes` here, so an empty tree must not get this far. write_byte_tree handles
    // that case itself, and write_frame_tree returns before it for an absent tree.
    write_node(w, root, leaf);
    w.bit(0);
  }
  template <typename Leaf>
  void write_node(BitWriter& w, int n, Leaf& leaf) const {
    const Node& node = nodes[static_cast<size_t>(n)];
    if (node.child[0] < 0) {
      w.bit(0);
      leaf(node.symbol);
      return;
    }
    // The 0 child follows its branch directly and the 1 child comes after that whole subtree. This
    // order has to agree with assign, which gives the same children the bits 0 and 1.
    w.bit(1);
    write_node(w, node.child[0], leaf);
    write_node(w, node.child[1], leaf);
  }
};

// Huffman codes over the symbols (ties broken by creation order, so the
// result is fixed), or a chain: each branch holds the next most frequent
// leaf on its 0 side. Symbols of weight 0 get no leaf; no symbols, no tree.
CodeTree build_tree(const std::map<uint32_t, uint64_t>& weights, bool chain) {
  CodeTree t;
  std::vector<std::pair<uint64_t, uint32_t>> leaves;
  for (auto& [symbol, weight] : weights) {
    if (weight) leaves.push_back({weight, symbol});
  }
  if (leaves.empty()) return t;
  // Leaves fill nodes 0 to n - 1 in symbol order, so an index into `leaves` is also a node index.
  // Both ways of building below rely on this.
  for (auto& [w, s] : leaves) {
    CodeTree::Node n;
    n.symbol = s;
    t.nodes.push_back(n);
  }
  if (chain) {
    std::vector<int> order(leaves.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // The stable sort leaves equal weights in ascending symbol order, which keeps the chain the
    // same from run to run.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return leaves[static_cast<size_t>(a)].first > leaves[static_cast<size_t>(b)].first;
    });
    // Built from the bottom up: the rarest leaf starts as the tail, and each step puts the next
    // more frequent leaf above it. Weights 5, 3 and 1 get the codes 0, 10 and 11. With one leaf
    // the loop does not run and the leaf is the root.
    int rest = order.back();
    for (size_t i = order.size() - 1; i-- > 0;) {
      CodeTree::Node n;
      n.child[0] = order[i];
      n.child[1] = rest;
      t.nodes.push_back(n);
      rest = static_cast<int>(t.nodes.size() - 1);
    }
    t.root = rest;
  } else {
    using Item = std::tuple<uint64_t, uint64_t, int>;  // weight, order, node
    // std::greater turns the queue into a min-heap. Equal weights are settled by the sequence
    // number, which is unique, so the older item comes out first and node indices are never
    // compared.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
    uint64_t seq = 0;
    for (size_t i = 0; i < leaves.size(); ++i) q.push({leaves[i].first, seq++, static_cast<int>(i)});
    while (q.size() > 1) {
      // The tuple is copied out before the pop, which would otherwise destroy it. The lighter item
      // becomes the 0 child.
      auto [wa, sa, a] = q.top();
      q.pop();
      auto [wb, sb, b] = q.top();
      q.pop();
      CodeTree::Node n;
      n.child[0] = a;
      n.child[1] = b;
      t.nodes.push_back(n);
      q.push({wa + wb, seq++, static_cast<int>(t.nodes.size() - 1)});
    }
    t.root = std::get<2>(q.top());
  }
  std::vector<uint8_t> path;
  t.assign(t.root, path);
  return t;
}

// A byte tree (its closing bit included).
void write_byte_tree(BitWriter& w, const CodeTree& t) {
  // An empty tree is written as a single leaf of value 0: leaf bit, eight payload bits, closing
  // bit. That is the same ten zero bits a real tree with just the symbol 0 would give.
  if (t.empty()) {
    w.bit(0);
    w.bits(0, 8);
    w.bit(0);
    return;
  }
  t.write(w, [&w](uint32_t v) { w.bits(v, 8); });
}

// ---------------------------------------------------------------------------
// Frame trees.

struct Symbol {
  // One of the four kSmkTree indices; it picks the tree, the recent cells and the statistics for
  // this value.
  uint8_t tree;
  uint16_t value;
};

// The base lies just above the 16-bit range, so an escape's leaf symbol cannot collide with a
// literal value in the same map.
constexpr uint32_t kEscapeLeaf = 0x10000;  // leaf symbols 0x10000 + k are escapes

struct FrameTree {
  bool present = false;
  // The 16-bit values that stand for the three escapes in the file. They are written even for an
  // escape without a leaf.
  uint32_t escape[3] = {0, 0, 0};
  bool reachable[3] = {false, false, false};  // escape k has a leaf
  CodeTree codes;                             // over values and kEscapeLeaf + k
  CodeTree low, high;
  uint32_t area_size = kSmkTreeAreaMin;
};

// The three recent values a tree's escape cells hold (values only: before
// recolouring a cell's value and code are equal).
struct Recent {
  // The cells start at 0, so a leading 0 in an entry already matches escape 0 when that escape is
  // reachable. The lowest matching cell wins when several hold the same value.
  uint32_t v[3] = {0, 0, 0};
  // The escape that yields `value`, or -1.
  int match(uint32_t value, const bool reachable[3]) const {
    for (int k = 0; k < 3; ++k) {
      if (reachable[k] && v[k] == value) return k;
    }
    return -1;
  }
  // A repeat of the newest value changes nothing; any other value shifts the cells, even if an
  // older cell holds it. From zeros, the values 5, 5, 7, 5 code as literal 5, escape 0, literal 7,
  // escape 1 and leave 5, 7, 5.
  void decoded(uint32_t value) {
    if (value == v[0]) return;
    v[2] = v[1];
    v[1] = v[0];
    v[0] = value;
  }
};

// ---------------------------------------------------------------------------
// Blocks.

struct Block {
  uint32_t kind;
  uint32_t colour;  // solid
  uint32_t pair;    // two-colour: c0 | c1 << 8
  uint32_t pattern;
  // Pixel pairs, two per row, the right-hand pair of a row before the left-hand one.
  uint32_t full[8];
};

// Picks the cheapest kind that can hold the 4 x 4 pixels: skip, then solid, two-colour and full.
// The switches close off a kind and push its blocks on to the next, so with both set a solid block
// ends up full.
Block classify(const uint8_t* px, bool skip, const SmkEncodeSwitches& sw) {
  Block b = {};
  if (skip) {
    b.kind = kSmkBlockSkip;
    return b;
  }
  uint8_t colours[16];
  int n = 0;
  for (int i = 0; i < 16; ++i) {
    if (std::find(colours, colours + n, px[i]) == colours + n) colours[n++] = px[i];
    // Three distinct colours already rule out the smaller kinds, so the exact count beyond that is
    // not needed.
    if (n > 2) break;
  }
  // Sorting makes the pair independent of which colour occurs first, so blocks of the same two
  // colours share one symbol.
  std::sort(colours, colours + std::min(n, 2));
  if (n == 1 && !sw.solid_as_two_colour) {
    b.kind = kSmkBlockSolid;
    b.colour = colours[0];
    return b;
  }
  if (n <= 2 && !sw.two_colour_as_full) {
    b.kind = kSmkBlockTwoColour;
    // A solid block coded as two-colour repeats its colour in both halves and keeps pattern 0.
    // Otherwise bit i is set where pixel i has the higher colour: fifteen pixels of 3 and a 9 at
    // pixel 0 give pair 0x0903 and pattern 1.
    uint32_t c0 = colours[0], c1 = n == 2 ? colours[1] : colours[0];
    b.pair = c0 | c1 << 8;
    for (int i = 0; i < 16; ++i) {
      if (n == 2 && px[i] == c1) b.pattern |= 1u << i;
    }
    return b;
  }
  b.kind = kSmkBlockFull;
  for (int r = 0; r < 4; ++r) {
    const uint8_t* row = px + 4 * r;
    // A row of 1, 2, 3, 4 becomes 0x0403 and then 0x0201, the left pixel of each pair in the low
    // byte.
    b.full[2 * r] = row[2] | static_cast<uint32_t>(row[3]) << 8;
    b.full[2 * r + 1] = row[0] | static_cast<uint32_t>(row[1]) << 8;
  }
  return b;
}

// Solid blocks must also agree in colour because the run's type symbol carries it. Two-colour and
// full blocks bring their own symbols, so they may differ within a run.
bool same_run(const Block& a, const Block& b) {
  return a.kind == b.kind && (a.kind != kSmkBlockSolid || a.colour == b.colour);
}

// The run-length index for a piece of `left` blocks: the longest table
// length not above it, or (overrun) the shortest above it.
uint32_t run_index(uint32_t left, bool overrun) {
  // Both scans depend on the table rising with its index. If no length exceeds `left`, the overrun
  // request falls through to the ordinary choice.
  if (overrun) {
    for (uint32_t i = 0; i < 64; ++i) {
      if (kSmkRunLength[i] > left) return i;
    }
  }
  uint32_t best = 0;
  for (uint32_t i = 0; i < 64; ++i) {
    if (kSmkRunLength[i] <= left) best = i;
  }
  return best;
}

// One entry's symbols and map; `recon` becomes the picture.
void code_frame(const std::vector<uint8_t>& picture, std::vector<uint8_t>& recon, uint32_t width, uint32_t height,
                bool allow_skips, const SmkEncodeSwitches& sw, std::vector<Symbol>& symbols,
                std::vector<uint8_t>& map) {
  // The picture is cut into whole 4 x 4 blocks, so both sides must be multiples of 4 for every
  // pixel to be coded. `recon` must come in at the picture's size, holding what the previous entry
  // left on screen.
  const uint32_t bpr = width / 4, rows = height / 4, total = bpr * rows;
  std::vector<Block> blocks(total);
  for (uint32_t i = 0; i < total; ++i) {
    uint32_t bx = i % bpr, by = i / bpr;
    uint8_t px[16];
    bool same = true;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        size_t at = static_cast<size_t>(by * 4 + r) * width + bx * 4 + c;
        px[4 * r + c] = picture[at];
        same = same && recon[at] == picture[at];
      }
    }
    blocks[i] = classify(px, allow_skips && same, sw);
  }
  // One byte per 16 blocks in block order, the last group possibly short; it is 1 if any block of
  // the group is drawn. Block 200, for instance, is covered by byte 12.
  map.assign((total + 15) / 16, 0);
  for (uint32_t i = 0; i < total; ++i) {
    if (blocks[i].kind != kSmkBlockSkip) map[i / 16] = 1;
  }
  // Takes maximal runs [i, j) of matching blocks, then splits each into pieces the run-length
  // table can express.
  uint32_t i = 0;
  while (i < total) {
    uint32_t j = i + 1;
    while (j < total && same_run(blocks[i], blocks[j])) ++j;
    uint32_t at = i;
    while (at < j) {
      uint32_t left = j - at;
      bool last = j == total;
      uint32_t index = sw.one_block_runs ? 0 : run_index(left, false);
      // The last piece of the frame may be coded longer than what is left.
      if (last && sw.overrun_last_run && left < 2048 && (left <= 59 || kSmkRunLength[index] == left)) {
        // A long tail is first reduced by ordinary pieces: with 130 left and a table length of
        // 128, that piece goes out as it is and the remaining 2 are overrun. The reader has to
        // stop at the frame's end for this to decode.
        index = run_index(left, true);
      }
      // An overrun length is cut back to the blocks that exist, so no symbols are made for blocks
      // past the end.
      uint32_t n = std::min(kSmkRunLength[index], left);
      const Block& b = blocks[i];
      // The kind sits in bits 0 and 1, the length index in bits 2 to 7 and a solid run's colour in
      // the high byte. Index 5 with colour 10 gives 0x0A14 plus the kind.
      uint32_t type = b.kind | index << 2 | (b.kind == kSmkBlockSolid ? b.colour << 8 : 0);
      symbols.push_back({kSmkTreeType, static_cast<uint16_t>(type)});
      for (uint32_t k = at; k < at + n; ++k) {
        // Uses the block's own data, not that of the run's first block. Skip and solid blocks add
        // nothing after the type symbol.
        const Block& d = blocks[k];
        if (d.kind == kSmkBlockTwoColour) {
          symbols.push_back({kSmkTreeColour, static_cast<uint16_t>(d.pair)});
          symbols.push_back({kSmkTreePattern, static_cast<uint16_t>(d.pattern)});
        } else if (d.kind == kSmkBlockFull) {
          for (uint32_t v : d.full) symbols.push_back({kSmkTreeFull, static_cast<uint16_t>(v)});
        }
      }
      at += n;
    }
    i = j;
  }
  // The next entry's skip test compares against this, so it must happen after the blocks above
  // were classified.
  recon = picture;
}

// Chooses each symbol's leaf (a literal or an escape) by simulating the
// escape cells, and builds the four trees.
void build_frame_trees(const std::vector<std::vector<Symbol>>& frames, const SmkEncodeSwitches& sw,
                       FrameTree trees[4], std::vector<std::vector<uint32_t>>& leaves, uint32_t uses[4][3]) {
  // Works in three passes: which trees are needed, which leaf each symbol takes, then codes from
  // the counts. The counts span all entries because the file holds one set of trees.
  std::map<uint32_t, uint64_t> literal[4];
  bool any[4] = {false, false, false, false};
  bool nonzero[4] = {false, false, false, false};
  for (auto& f : frames) {
    for (const Symbol& s : f) {
      any[s.tree] = true;
      if (s.value) nonzero[s.tree] = true;
    }
  }
  for (int t = 0; t < 4; ++t) {
    FrameTree& ft = trees[t];
    // A tree whose symbols are all 0 can be left out: smk_encode then writes no bits for them.
    ft.present = any[t] && (nonzero[t] || !sw.absent_zero_trees);
    if (!ft.present) continue;
    if (sw.escapes[t]) {
      ft.reachable[0] = ft.reachable[1] = true;
      // Both switches take the leaf from the third escape; equal_escapes also gives it the second
      // one's value further down.
      ft.reachable[2] = !sw.equal_escapes && !sw.orphan_escape;
    }
  }
  // Leaves per symbol; literals counted.
  std::map<uint32_t, uint64_t> escape_uses[4];
  // Parallel to `frames`: leaves[f][i] is the leaf for symbol i of entry f. Symbols of absent
  // trees get an entry too, or the indices would drift apart.
  leaves.assign(frames.size(), {});
  for (size_t f = 0; f < frames.size(); ++f) {
    // The cells start afresh for each entry, so no entry's codes depend on what an earlier one
    // left in them.
    Recent recent[4];
    for (const Symbol& s : frames[f]) {
      FrameTree& ft = trees[s.tree];
      uint32_t leaf = s.value;
      int k = ft.present ? recent[s.tree].match(s.value, ft.reachable) : -1;
      if (k >= 0) {
        leaf = kEscapeLeaf + static_cast<uint32_t>(k);
        escape_uses[s.tree][leaf]++;
        uses[s.tree][k]++;
      } else {
        literal[s.tree][s.value]++;
      }
      // Must follow the match: the reader knows the value only after decoding it, so the choice
      // may rest on earlier values alone.
      recent[s.tree].decoded(s.value);
      leaves[f].push_back(leaf);
    }
  }
  for (int t = 0; t < 4; ++t) {
    FrameTree& ft = trees[t];
    if (!ft.present) continue;
    // Escape values: the smallest values above 0 that no literal uses.
    uint32_t found = 0;
    // A leaf's payload is just its 16-bit value, so an escape sharing a literal's value could not
    // be told apart from it. With literals 0, 1, 2 and 5 the escapes become 3, 4 and 6.
    for (uint32_t v = 1; v < 65536 && found < 3; ++v) {
      if (!literal[t].count(v)) ft.escape[found++] = v;
    }
    if (sw.equal_escapes) ft.escape[2] = ft.escape[1];
    std::map<uint32_t, uint64_t> weights = literal[t];
    uint32_t beyond = 0;
    for (int k = 0; k < 3; ++k) {
      if (ft.reachable[k]) {
        // The extra 1 gives an escape that was not used a leaf as well, since build_tree drops
        // symbols of weight 0.
        weights[kEscapeLeaf + static_cast<uint32_t>(k)] = escape_uses[t][kEscapeLeaf + static_cast<uint32_t>(k)] + 1;
      } else {
        // An escape without a leaf still takes a cell of its own after the tree; the area size
        // below counts it.
        ++beyond;
      }
    }
    ft.codes = build_tree(weights, sw.chain[t]);
    // Byte trees over the bytes of every leaf's value.
    std::map<uint32_t, uint64_t> lo, hi;
    uint32_t count = 0;
    for (auto& [symbol, w] : weights) {
      // Counts leaves, not uses: a value's two byte codes are written once, in the tree's
      // description, however often the value occurs in the pictures.
      uint32_t v = symbol >= kEscapeLeaf ? ft.escape[symbol - kEscapeLeaf] : symbol;
      lo[v & 0xFF]++;
      hi[v >> 8]++;
      ++count;
    }
    ft.low = build_tree(lo, false);
    ft.high = build_tree(hi, false);
    // A binary tree with n leaves has 2n - 1 nodes, each a 4-byte cell. Ten leaves take 76 bytes
    // when every escape has a leaf and 88 when none has.
    ft.area_size = 4 * (2 * count - 1 + beyond);
  }
}

// An absent tree is a single 0 bit. Otherwise the two byte trees come first, because the leaf
// payloads that follow are written in their codes. The lookups find each byte since both trees
// were built from these same leaves.
void write_frame_tree(BitWriter& w, const FrameTree& ft) {
  if (!ft.present) {
    w.bit(0);
    return;
  }
  w.bit(1);
  w.bit(1);
  write_byte_tree(w, ft.low);
  w.bit(1);
  write_byte_tree(w, ft.high);
  for (uint32_t e : ft.escape) w.bits(e, 16);
  ft.codes.write(w, [&](uint32_t symbol) {
    uint32_t v = symbol >= kEscapeLeaf ? ft.escape[symbol - kEscapeLeaf] : symbol;
    w.path(ft.low.code.at(v & 0xFF));
    w.path(ft.high.code.at(v >> 8));
  });
}

// ---------------------------------------------------------------------------
// Palette commands.

std::vector<uint8_t> palette_chunk(const SmkPalette& before, const SmkPalette& after, bool overrun) {
  // Greedy from entry 0: keep what is unchanged, else copy the longest match from the old palette,
  // else give the colour. Moving entries 16 to 78 of a ramp up by one yields 90 7E 10 FF AF: keep
  // 17, copy 63 from entry 16, keep 128, keep 48.
  std::vector<uint8_t> cmds;
  auto entry_eq = [](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 3) == 0; };
  uint32_t p = 0;
  size_t last_keep = SIZE_MAX;
  while (p < 256) {
    uint32_t keep = 0;
    while (p + keep < 256 && keep < 128 && entry_eq(&after[3 * (p + keep)], &before[3 * (p + keep)])) ++keep;
    if (keep > 0) {
      last_keep = cmds.size();
      cmds.push_back(static_cast<uint8_t>(0x80 | (keep - 1)));
      p += keep;
      continue;
    }
    // The search reads `before` only, so a copy may take entries this same chunk has already
    // replaced. The strict comparison below settles ties on the lowest source.
    uint32_t best = 0, from = 0;
    for (uint32_t c = 0; c < 256; ++c) {
      uint32_t n = 0;
      while (p + n < 256 && c + n < 256 && n < 64 && entry_eq(&after[3 * (p + n)], &before[3 * (c + n)])) ++n;
      if (n > best) {
        best = n;
        from = c;
      }
    }
    // A match of one entry is written as a new colour instead.
    if (best >= 2) {
      cmds.push_back(static_cast<uint8_t>(0x40 | (best - 1)));
      cmds.push_back(static_cast<uint8_t>(from));
      p += best;
      continue;
    }
    // The top two bits must be clear, as 0x80 marks a keep and 0x40 a copy.
    cmds.push_back(after[3 * p] & 0x3F);
    cmds.push_back(after[3 * p + 1]);
    cmds.push_back(after[3 * p + 2]);
    ++p;
  }
  // A last keep run told to go on past entry 255: the reader cuts it.
  if (overrun && last_keep != SIZE_MAX && last_keep + 1 == cmds.size()) cmds[last_keep] = 0xFF;
  // The length byte counts itself and is in units of four bytes, rounded up with zero padding: 5
  // command bytes give length 2 and an 8-byte chunk. The worst case, 256 new colours, gives 193
  // and still fits the byte.
  uint32_t length = static_cast<uint32_t>((cmds.size() + 1 + 3) / 4);
  std::vector<uint8_t> chunk(4 * length, 0);
  chunk[0] = static_cast<uint8_t>(length);
  std::copy(cmds.begin(), cmds.end(), chunk.begin() + 1);
  return chunk;
}

// ---------------------------------------------------------------------------
// Audio.

std::vector<uint8_t> audio_packed(const SmkTrackSource& t, const std::vector<uint8_t>& pcm) {
  const uint32_t channels = t.stereo ? 2 : 1;
  const uint32_t frame = channels * (t.wide ? 2 : 1);
  // Trailing bytes short of a whole sample frame are dropped; smk_encode rounds its unpacked size
  // down the same way.
  const size_t frames = pcm.size() / frame;
  BitWriter w;
  if (frames == 0 && t.empty_as_absent) {
    w.bit(0);
    return w.out;
  }
  w.bit(1);
  w.bit(t.stereo ? 1 : 0);
  w.bit(t.wide ? 1 : 0);
  // One tree per byte of a sample frame, so from one (8-bit mono) to four (16-bit stereo).
  const uint32_t trees = frame;
  // Samples per channel (8-bit values or 16-bit words).
  auto sample = [&](size_t f, uint32_t ch) -> uint32_t {
    const uint8_t* p = pcm.data() + f * frame + ch * (t.wide ? 2 : 1);
    return t.wide ? (p[0] | static_cast<uint32_t>(p[1]) << 8) : p[0];
  };
  // Differences per tree, frames 1 on: tree 2ch (+1 for the high byte).
  std::vector<std::vector<uint32_t>> diffs(trees);
  for (size_t f = 1; f < frames; ++f) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      // Unsigned subtraction followed by the mask wraps as the samples do: from 250 to 4 in 8 bits
      // is a step of 10. A 16-bit difference is taken whole and then split, so 65535 to 0 gives
      // low byte 1 and high byte 0.
      uint32_t d = sample(f, ch) - sample(f - 1, ch);
      if (t.wide) {
        d &= 0xFFFF;
        diffs[2 * ch].push_back(d & 0xFF);
        diffs[2 * ch + 1].push_back(d >> 8);
      } else {
        diffs[ch].push_back(d & 0xFF);
      }
    }
  }
  std::vector<CodeTree> codes(trees);
  for (uint32_t i = 0; i < trees; ++i) {
    std::map<uint32_t, uint64_t> hist;
    for (uint32_t d : diffs[i]) hist[d]++;
    codes[i] = build_tree(hist, false);
    // Trees are written even when there are no differences, as with zero or one sample frame;
    // write_byte_tree then puts out its zero leaf.
    w.bit(1);
    write_byte_tree(w, codes[i]);
  }
  if (frames == 0) return w.out;
  // Base values: right channel first; 16-bit high byte first.
  for (int ch = static_cast<int>(channels) - 1; ch >= 0; --ch) {
    uint32_t s = sample(0, static_cast<uint32_t>(ch));
    if (t.wide) {
      w.bits(s >> 8, 8);
      w.bits(s & 0xFF, 8);
    } else {
      w.bits(s, 8);
    }
  }
  // Differences are interleaved again by sample frame, trees in ascending order, so left comes
  // before right and low byte before high. This is the reverse of the base values' order.
  std::vector<size_t> at(trees, 0);
  for (size_t f = 1; f < frames; ++f) {
    for (uint32_t i = 0; i < trees; ++i) {
      uint32_t d = diffs[i][at[i]++];
      w.path(codes[i].code.at(d));
    }
  }
  return w.out;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  smk_put32(b, v);
  out.insert(out.end(), b, b + 4);
}

}  // namespace

// Encodes in two stages, since the trees are shared: every entry's blocks become symbols first,
// then the trees are built over all of them, and only then can the video bits be written.
// Alongside the file it gathers the pictures, palettes, samples and maps a decoder should produce.
// `src` needs a palette for each picture, and at least one picture if the ring is on.
SmkEncoded smk_encode(const SmkVideoSource& src) {
  SmkEncoded enc;
  const SmkEncodeSwitches& sw = src.switches;
  const uint32_t frames = static_cast<uint32_t>(src.pictures.size());
  // The ring entry codes picture 0 once more, as a change from the last picture, so that playback
  // can loop without a restart.
  const uint32_t entries = frames + (src.ring ? 1 : 0);
  const bool halved = src.interlaced || src.doubled;
  enc.output_height = halved ? 2 * src.height : src.height;

  // Video symbols per entry.
  std::vector<std::vector<Symbol>> symbols(entries);
  std::vector<uint8_t> recon(static_cast<size_t>(src.width) * src.height, 0);
  for (uint32_t e = 0; e < entries; ++e) {
    const std::vector<uint8_t>& picture = src.pictures[e < frames ? e : 0];
    std::vector<uint8_t> map;
    // Skips are barred in the first entry, so its blocks are all drawn whatever the picture held
    // before.
    code_frame(picture, recon, src.width, src.height, sw.skips && e > 0, sw, symbols[e], map);
    enc.maps.push_back(map);
    std::vector<uint8_t> out(static_cast<size_t>(src.width) * enc.output_height, 0);
    if (!enc.pictures.empty()) out = enc.pictures.back();
    for (uint32_t y = 0; y < src.height; ++y) {
      const uint8_t* row = recon.data() + static_cast<size_t>(y) * src.width;
      // Halved pictures land on the even output lines. Doubling repeats each line below;
      // interlacing leaves the odd lines at zero.
      uint32_t first = halved ? 2 * y : y;
      std::memcpy(out.data() + static_cast<size_t>(first) * src.width, row, src.width);
      if (src.doubled) std::memcpy(out.data() + static_cast<size_t>(first + 1) * src.width, row, src.width);
    }
    enc.pictures.push_back(out);
  }
  FrameTree trees[4];
  std::vector<std::vector<uint32_t>> leaves;
  build_frame_trees(symbols, sw, trees, leaves, enc.escape_uses);

  BitWriter tree_bits;
  for (int t = 0; t < 4; ++t) write_frame_tree(tree_bits, trees[t]);
  std::vector<uint8_t> tree_block = tree_bits.out;
  // The padding is part of the block and is counted in tree_block_size below.
  tree_block.resize(tree_block.size() + sw.tree_padding, 0);

  // Frames.
  SmkHeader h = {};
  std::memcpy(h.magic, "SMK2", 4);
  h.width = src.width;
  h.height = src.height;
  h.frames = frames;
  h.frame_rate = src.frame_rate;
  h.flags = (src.ring ? kSmkFlagRingFrame : 0) | (src.interlaced ? kSmkFlagInterlaced : 0) |
            (src.doubled ? kSmkFlagDoubled : 0);
  h.tree_block_size = static_cast<uint32_t>(tree_block.size());
  for (int t = 0; t < 4; ++t) h.tree_size[t] = trees[t].present ? trees[t].area_size : kSmkTreeAreaMin;
  for (uint32_t n = 0; n < kSmkTracks; ++n) {
    const SmkTrackSource& t = src.tracks[n];
    if (!t.present) continue;
    h.audio_word[n] = kSmkAudioPresent | (t.rate & kSmkAudioRateMask) | (t.compressed ? kSmkAudioCompressed : 0) |
                      (t.wide ? kSmkAudio16Bit : 0) | (t.stereo ? kSmkAudioStereo : 0);
  }
  std::vector<std::vector<uint8_t>> frame_data(entries);
  std::vector<uint8_t> types(entries, 0);
  SmkPalette before = {};
  for (uint32_t e = 0; e < entries; ++e) {
    const SmkPalette& pal = src.palettes[e < frames ? e : 0];
    std::vector<uint8_t>& out = frame_data[e];
    if (e == 0) before = SmkPalette{};
    // The first entry carries a palette even if it is all zero. The ring entry is compared with
    // the last frame's palette, so it gets a chunk only when the two differ or the switch asks for
    // one.
    if (e == 0 || pal != before || sw.palette_every_frame) {
      types[e] |= kSmkFramePalette;
      std::vector<uint8_t> chunk = palette_chunk(before, pal, sw.palette_overrun);
      out.insert(out.end(), chunk.begin(), chunk.end());
    }
    before = pal;
    enc.palettes.push_back(pal);
    for (uint32_t n = 0; n < kSmkTracks; ++n) {
      const SmkTrackSource& t = src.tracks[n];
      // A track that has run out of sample vectors simply has no chunk. A `chunk` list shorter
      // than the entries leaves the rest switched on.
      if (!t.present || e >= t.pcm.size()) continue;
      if (e < t.chunk.size() && !t.chunk[e]) continue;
      // Track n takes bit n + 1, from 0x02 for track 0 to 0x80 for track 6.
      types[e] |= static_cast<uint8_t>(2u << n);
      const std::vector<uint8_t>& pcm = t.pcm[e];
      uint32_t unpacked = static_cast<uint32_t>(pcm.size());
      if (t.compressed) {
        std::vector<uint8_t> packed = audio_packed(t, pcm);
        uint32_t frame = (t.stereo ? 2 : 1) * (t.wide ? 2 : 1);
        unpacked = unpacked / frame * frame;
        // The size includes its own four bytes and the four of the unpacked size; a plain chunk
        // has just the former.
        put32(out, static_cast<uint32_t>(8 + packed.size()));
        put32(out, unpacked);
        out.insert(out.end(), packed.begin(), packed.end());
      } else {
        put32(out, static_cast<uint32_t>(4 + pcm.size()));
        out.insert(out.end(), pcm.begin(), pcm.end());
      }
      // Keeps the bytes a decoder can return, without a cut-off partial sample frame. The header
      // field below records the track's largest chunk.
      enc.pcm[n].insert(enc.pcm[n].end(), pcm.begin(), pcm.begin() + unpacked);
      h.audio_size[n] = std::max(h.audio_size[n], unpacked);
    }
    // A fresh writer per entry starts the video bits on a byte boundary after the palette and
    // audio chunks.
    BitWriter video;
    for (size_t i = 0; i < symbols[e].size(); ++i) {
      const FrameTree& ft = trees[symbols[e][i].tree];
      // Symbols of an absent tree cost nothing. For the others the leaf was fixed by
      // build_frame_trees and must be looked up by the same index.
      if (ft.present) video.path(ft.codes.code.at(leaves[e][i]));
    }
    out.insert(out.end(), video.out.begin(), video.out.end());
  }

  enc.file.resize(kSmkHeaderSize);
  smk_header_write(h, enc.file.data());
  for (auto& f : frame_data) put32(enc.file, static_cast<uint32_t>(f.size()));
  enc.file.insert(enc.file.end(), types.begin(), types.end());
  enc.file.insert(enc.file.end(), tree_block.begin(), tree_block.end());
  for (auto& f : frame_data) enc.file.insert(enc.file.end(), f.begin(), f.end());
  return enc;
}

// ---------------------------------------------------------------------------
// Reference files.

std::vector<uint8_t> smk_ppm_bytes(const uint8_t* picture, uint32_t width, uint32_t height, const uint8_t* palette) {
  char head[64];
  int n = std::snprintf(head, sizeof head, "P6\n%u %u\n255\n", width, height);
  std::vector<uint8_t> out(head, head + n);
  out.reserve(out.size() + static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    const uint8_t* c = palette + 3 * picture[i];
    for (int k = 0; k < 3; ++k) {
      uint8_t v = c[k] & 0x3F;
      // Widens 6 bits to 8 by repeating the top bits below, so 0 stays 0, 32 becomes 130 and 63
      // reaches 255.
      out.push_back(static_cast<uint8_t>(v << 2 | v >> 4));
    }
  }
  return out;
}

std::string smk_frame_name(uint32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame%04u.ppm", index);
  return name;
}

std::string smk_track_name(uint32_t track) { return "track" + std::to_string(track) + ".pcm"; }

std::string smk_rects_text(uint32_t frame, const std::vector<uint8_t>& map, uint32_t width, uint32_t coded_height,
                           bool halved) {
  // Zeroed memory for an SmkOutput and its map. The rectangles come from the player's own
  // smk_dirty_rect_walk, run over the encoder's map.
  std::vector<uint8_t> block(smk_output_memory_size(width, coded_height), 0);
  auto* out = reinterpret_cast<SmkOutput*>(block.data());
  out->mode = 1;
  out->walk_width = width;
  out->walk_height = coded_height;
  std::copy(map.begin(), map.end(), smk_output_map(out));
  std::string text;
  SmkRect r;
  while (smk_dirty_rect_walk(out, &r)) {
    // The walk works in coded lines, so halved pictures need y and height doubled: y 8 with height
    // 4 becomes 16 and 8. x and width stay as they are.
    uint32_t y = halved ? 2 * r.y : r.y, hgt = halved ? 2 * r.height : r.height;
    text += std::to_string(frame) + " " + std::to_string(r.x) + " " + std::to_string(y) + " " +
            std::to_string(r.width) + " " + std::to_string(hgt) + "\n";
  }
  return text;
}

namespace {

bool write_file(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // fclose comes first in the condition so that the file is closed even after a short write, and a
  // failed flush counts as failure.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// `width` and `halved` must match the source that gave `enc`. It stops at the first file that
// fails, leaving the earlier ones in place; a directory that could not be created shows up as such
// a failure.
bool smk_reference_write(const SmkEncoded& enc, uint32_t width, bool halved, const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string rects;
  uint32_t coded = halved ? enc.output_height / 2 : enc.output_height;
  for (uint32_t e = 0; e < enc.pictures.size(); ++e) {
    std::vector<uint8_t> ppm = smk_ppm_bytes(enc.pictures[e].data(), width, enc.output_height, enc.palettes[e].data());
    if (!write_file(dir + "/" + smk_frame_name(e), ppm.data(), ppm.size())) return false;
    rects += smk_rects_text(e, enc.maps[e], width, coded, halved);
  }
  for (uint32_t n = 0; n < kSmkTracks; ++n) {
    if (enc.pcm[n].empty()) continue;
    if (!write_file(dir + "/" + smk_track_name(n), enc.pcm[n].data(), enc.pcm[n].size())) return false;
  }
  return write_file(dir + "/rects.txt", rects.data(), rects.size());
}
