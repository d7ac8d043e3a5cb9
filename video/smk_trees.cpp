// Reading the frame trees of a video, their lookup tables and recolouring.

#include "video/smk_trees.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kLeaf = 0x80000000u;

// State of one unpack: the current low-byte and high-byte trees (in the
// scratch), the cells each frame tree used, and which cells are branches
// (known before the marker is).
struct UnpackState {
  uint32_t* low;
  uint32_t* high;
  uint32_t cells[4];
  uint64_t branch[4][(kSmkTreeCellsMax + 3 + 63) / 64];
};
UnpackState g_unpack;

uint8_t* set_base(SmkTreeSet* set) { return reinterpret_cast<uint8_t*>(set); }

uint32_t cell_position(SmkTreeSet* set, const uint32_t* cell) {
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(cell) - set_base(set));
}

bool is_branch(int tree, uint32_t i) { return (g_unpack.branch[tree][i >> 6] >> (i & 63)) & 1; }

// A byte tree of one leaf 0, the stand-in for a byte tree the file never gave.
void single_leaf_zero(uint32_t* area) { area[0] = kLeaf; }

}  // namespace

uint32_t smk_tree_set_fixed_size() { return (static_cast<uint32_t>(sizeof(SmkTreeSet)) + 15u) & ~15u; }

uint32_t smk_tree_area_size(uint32_t size) {
  if (size < kSmkTreeAreaMin) size = kSmkTreeAreaMin;
  return (size + 3u) & ~3u;
}

uint32_t smk_tree_set_size(const uint32_t sizes[4]) {
  uint32_t total = smk_tree_set_fixed_size();
  for (int i = 0; i < 4; ++i) {
    if (sizes[i] > kSmkTreeAreaMax) return 0;
    total += smk_tree_area_size(sizes[i]);
  }
  return total;
}

uint32_t* smk_tree_area(SmkTreeSet* set, int tree) {
  uint32_t at = smk_tree_set_fixed_size();
  for (int i = 0; i < tree; ++i) at += smk_tree_area_size(set->size[i]);
  return reinterpret_cast<uint32_t*>(set_base(set) + at);
}

uint32_t* smk_tree_lookup(SmkTreeSet* set, int tree) {
  switch (tree) {
    case kSmkTreePattern:
      return set->lookup_pattern;
    case kSmkTreeColour:
      return set->lookup_colour;
    case kSmkTreeFull:
      return set->lookup_full;
    default:
      return set->lookup_type;
  }
}

int smk_tree_build8(SmkBits& bits, uint32_t* area) {
  constexpr uint32_t capacity = kSmkByteTreeArea / 4;
  // Branches whose 1-child is still to come, linked through their own cells
  // (each holds the index + 1 of the branch below it on the stack).
  uint32_t top = 0;
  uint32_t n = 0;
  for (;;) {
    if (n >= capacity) return 0;
    if (bits.bit()) {
      area[n] = top;
      top = n + 1;
      ++n;
      continue;
    }
    area[n++] = kLeaf | bits.bits(8);
    if (top == 0) break;
    uint32_t b = top - 1;
    top = area[b];
    area[b] = (n - b) * 4;
  }
  if (bits.bit() != 0) return 0;
  return bits.overrun() ? 0 : 1;
}

int smk_tree_build16(SmkBits& bits, SmkTreeSet* set, int tree) {
  uint32_t* area = smk_tree_area(set, tree);
  uint32_t capacity = smk_tree_area_size(set->size[tree]) / 4;
  SmkEscapes& esc = set->escape[tree];
  uint32_t value[3];
  for (int k = 0; k < 3; ++k) {
    uint32_t lo = bits.bits(8);
    value[k] = lo | bits.bits(8) << 8;
  }
  bool has_cell[3] = {false, false, false};
  uint64_t* branch = g_unpack.branch[tree];
  uint32_t top = 0;
  uint32_t n = 0;
  for (;;) {
    if (n >= capacity || n >= kSmkTreeCellsMax) return 0;
    if (bits.bit()) {
      area[n] = top;
      branch[n >> 6] |= uint64_t{1} << (n & 63);
      top = n + 1;
      ++n;
      continue;
    }
    uint32_t lo = smk_byte_tree_decode(bits, g_unpack.low);
    uint32_t v = lo | smk_byte_tree_decode(bits, g_unpack.high) << 8;
    area[n] = v << 16 | v;
    // A leaf equal to an escape value becomes that escape's cell (value and
    // code 0); a later equal leaf takes the cell over from an earlier one.
    for (int k = 0; k < 3; ++k) {
      if (v == value[k]) {
        area[n] = 0;
        esc.cell[k] = cell_position(set, area + n);
        has_cell[k] = true;
        break;
      }
    }
    ++n;
    if (bits.overrun()) return 0;
    if (top == 0) break;
    uint32_t b = top - 1;
    top = area[b];
    area[b] = ((n - b) / 2) << 16;
  }
  if (bits.bit() != 0 || bits.overrun()) return 0;
  // Escapes no leaf carries get cells beyond the tree, which no code reaches.
  for (int k = 0; k < 3; ++k) {
    if (has_cell[k]) continue;
    if (n >= capacity) return 0;
    area[n] = 0;
    esc.cell[k] = cell_position(set, area + n);
    ++n;
  }
  esc.reset = 0;
  g_unpack.cells[tree] = n;
  return 1;
}

int smk_tree_read(SmkBits& bits, SmkTreeSet* set, int tree) {
  if (!bits.bit()) {
    // Absent: one reset cell that every lookup entry names with 0 bits.
    uint32_t* area = smk_tree_area(set, tree);
    area[0] = 0;
    SmkEscapes& esc = set->escape[tree];
    esc.reset = 0;
    esc.cell[0] = esc.cell[1] = esc.cell[2] = cell_position(set, area);
    g_unpack.cells[tree] = 1;
    return bits.overrun() ? 0 : 1;
  }
  // Each flag is followed by its byte tree; without one, the byte tree of
  // that kind built last stays in use.
  if (bits.bit() && !smk_tree_build8(bits, g_unpack.low)) return 0;
  if (bits.bit() && !smk_tree_build8(bits, g_unpack.high)) return 0;
  return smk_tree_build16(bits, set, tree);
}

void smk_tree_mark_values(SmkTreeSet* set, uint8_t* map) {
  for (int t = 0; t < 4; ++t) {
    const uint32_t* area = smk_tree_area(set, t);
    for (uint32_t i = 0; i < g_unpack.cells[t]; ++i) {
      if (is_branch(t, i)) continue;
      uint32_t code = area[i] & 0xFFFF;
      map[code >> 3] |= static_cast<uint8_t>(1u << (code & 7));
    }
  }
}

void smk_tree_mark_branches(SmkTreeSet* set) {
  for (int t = 0; t < 4; ++t) {
    uint32_t* area = smk_tree_area(set, t);
    for (uint32_t i = 0; i < g_unpack.cells[t]; ++i) {
      if (is_branch(t, i)) {
        area[i] = (area[i] & 0xFFFF0000u) | set->marker;
      } else {
        uint32_t code = area[i] & 0xFFFF;
        area[i] = code << 16 | code;
      }
    }
  }
}

void smk_tree_lookup_build(SmkTreeSet* set, int tree) {
  const uint32_t k = kSmkLookupBits[tree];
  uint32_t* lookup = smk_tree_lookup(set, tree);
  const uint32_t* area = smk_tree_area(set, tree);
  // Depth-first over the top k levels: a leaf at depth d (or a branch at
  // depth k) fills every index whose low d bits are its path.
  struct Visit {
    uint32_t cell, depth, prefix;
  };
  Visit stack[2 * 12 + 2];
  int sp = 0;
  stack[sp++] = {0, 0, 0};
  while (sp > 0) {
    Visit v = stack[--sp];
    uint32_t c = area[v.cell];
    bool branch = (c & 0xFFFF) == set->marker;
    if (!branch || v.depth == k) {
      uint32_t entry = cell_position(set, area + v.cell) << 8 | v.depth;
      for (uint32_t i = v.prefix; i < (1u << k); i += 1u << v.depth) lookup[i] = entry;
      continue;
    }
    stack[sp++] = {v.cell + 2 * (c >> 16), v.depth + 1, v.prefix | 1u << v.depth};
    stack[sp++] = {v.cell + 1, v.depth + 1, v.prefix};
  }
}

int smk_trees_unpack(uint8_t* scratch, uint32_t tree_block_size, SmkTreeSet* set, uint32_t pattern_size,
                     uint32_t colour_size, uint32_t full_size, uint32_t type_size) {
  const uint32_t sizes[4] = {pattern_size, colour_size, full_size, type_size};
  if (smk_tree_set_size(sizes) == 0) return 0;
  std::memset(set, 0, smk_tree_set_fixed_size());
  for (int t = 0; t < 4; ++t) set->size[t] = sizes[t];
  for (int t = 0; t < 4; ++t) std::memset(smk_tree_area(set, t), 0, smk_tree_area_size(sizes[t]));
  std::memset(g_unpack.branch, 0, sizeof g_unpack.branch);
  g_unpack.low = reinterpret_cast<uint32_t*>(scratch);
  g_unpack.high = reinterpret_cast<uint32_t*>(scratch + kSmkByteTreeArea);
  single_leaf_zero(g_unpack.low);
  single_leaf_zero(g_unpack.high);

  SmkBits bits;
  bits.begin(scratch + kSmkTreeBlockOffset, tree_block_size);
  for (int t = 0; t < 4; ++t) {
    if (!smk_tree_read(bits, set, t)) return 0;
  }
  // The branch marker: the smallest 16-bit value no leaf carries as its code.
  uint8_t* map = scratch;
  std::memset(map, 0, 8192);
  smk_tree_mark_values(set, map);
  uint32_t marker = 0;
  while (marker < 65536 && (map[marker >> 3] >> (marker & 7) & 1)) ++marker;
  if (marker == 65536) return 0;
  set->marker = static_cast<uint16_t>(marker);
  smk_tree_mark_branches(set);
  for (int t = 0; t < 4; ++t) smk_tree_lookup_build(set, t);
  return 1;
}

void smk_palette_remap_leaves(SmkTreeSet* set, const uint8_t* map) {
  const uint32_t marker = set->marker;
  for (int t : {kSmkTreeColour, kSmkTreeFull, kSmkTreeType}) {
    uint32_t* area = smk_tree_area(set, t);
    uint32_t cells = smk_tree_area_size(set->size[t]) / 4;
    for (uint32_t i = 0; i < cells; ++i) {
      uint32_t code = area[i] & 0xFFFF;
      if (code == marker) continue;
      uint32_t value;
      if (t != kSmkTreeType) {
        value = map[code & 0xFF] | static_cast<uint32_t>(map[code >> 8]) << 8;
      } else if ((code & 3) == 3) {
        value = (code & 0xFF) | static_cast<uint32_t>(map[code >> 8]) << 8;
      } else {
        value = code;
      }
      area[i] = value << 16 | code;
    }
  }
  uint32_t pair = static_cast<uint32_t>(map[0]) * 257u;
  set->escape[kSmkTreeColour].reset = pair << 16;
  set->escape[kSmkTreeFull].reset = pair << 16;
}

void smk_tree_reset_recent(SmkTreeSet* set) {
  uint8_t* base = set_base(set);
  for (int t = 0; t < 4; ++t) {
    const SmkEscapes& e = set->escape[t];
    for (int k = 0; k < 3; ++k) {
      uint32_t r = e.reset;
      std::memcpy(base + e.cell[k], &r, 4);
    }
  }
}
