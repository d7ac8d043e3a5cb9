// Huffman trees of the video stream: byte trees (8-bit leaves) and the four
// frame trees (16-bit values) read once per video from its tree block, with
// lookup tables, the three recent values of each frame tree and the
// recolouring of leaves through a colour map.
//
// Byte tree cell (32 bits, pre-order): leaf = bit 31 set, value in bits 0-7;
// branch = the distance in bytes to its 1-child (its 0-child is the next cell).
// Frame tree cell: leaf = value used by the decoder in the high half, the code
// as read from the file in the low half; branch = distance to its 1-child in
// units of two cells in the high half, the branch marker in the low half.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/smk_bits.h"

enum SmkTree : int { kSmkTreePattern = 0, kSmkTreeColour = 1, kSmkTreeFull = 2, kSmkTreeType = 3 };

// Lookup width in bits of each frame tree, in tree order.
constexpr uint32_t kSmkLookupBits[4] = {11, 10, 12, 8};
// Bytes of one byte-tree area (up to 512 cells; a tree of 256 leaves has 511).
constexpr uint32_t kSmkByteTreeArea = 2048;
// The scratch of smk_trees_unpack: the byte trees in its first 4096 bytes, the
// tree block from kSmkTreeBlockOffset on; at least kSmkTreeScratchMin bytes.
constexpr uint32_t kSmkTreeBlockOffset = 4096;
constexpr uint32_t kSmkTreeScratchMin = 8192;
// The largest frame tree: 65536 leaves (131071 cells) plus three escape cells.
constexpr uint32_t kSmkTreeCellsMax = 131071;
constexpr uint32_t kSmkTreeAreaMax = 4 * (kSmkTreeCellsMax + 3);
// A node area is never smaller than this, so that an absent tree (header size
// 0) still has its reset cell inside its own area.
constexpr uint32_t kSmkTreeAreaMin = 16;

// Recent values of one frame tree: the reset value (a cell image, value in the
// high half, code 0) and the byte positions, within the tree set, of the three
// escape cells (0 the most recent value).
struct SmkEscapes {
  uint32_t reset;
  uint32_t cell[3];
};

// One per open video. The four node areas follow the fixed part in the same
// block, at smk_tree_area().
struct SmkTreeSet {
  uint32_t size[4];  // node-area sizes as the file header gives them
  // Lookup entries: bits 8-31 a cell's byte position in the set, bits 0-7 the
  // bits the walk from the root to that cell used.
  uint32_t lookup_pattern[2048];
  uint32_t lookup_colour[1024];
  uint32_t lookup_full[4096];
  uint32_t lookup_type[256];
  uint16_t marker;  // the low half of every branch cell
  SmkEscapes escape[4];
};

// Bytes of the fixed part (the node areas start there, 16-byte aligned).
uint32_t smk_tree_set_fixed_size();
// Bytes a node area takes for a header size: at least kSmkTreeAreaMin,
// rounded up to whole cells.
uint32_t smk_tree_area_size(uint32_t size);
// Bytes of a whole tree set for the four header sizes (fixed part and areas);
// 0 when a size is above kSmkTreeAreaMax.
uint32_t smk_tree_set_size(const uint32_t sizes[4]);
uint32_t* smk_tree_area(SmkTreeSet* set, int tree);
uint32_t* smk_tree_lookup(SmkTreeSet* set, int tree);

// Reads the four frame trees from the tree block (tree_block_size bytes at
// scratch + kSmkTreeBlockOffset; the scratch is at least
// max(kSmkTreeScratchMin, kSmkTreeBlockOffset + tree_block_size) bytes) into
// `set`, whose block is smk_tree_set_size() bytes. 1 on success; 0 when the
// block is not a valid set of trees (a tree beyond its node area, a closing
// bit of 1, bits run out, no value free for the branch marker, a size above
// the largest tree): the video does not open.
int smk_trees_unpack(uint8_t* scratch, uint32_t tree_block_size, SmkTreeSet* set, uint32_t pattern_size,
                     uint32_t colour_size, uint32_t full_size, uint32_t type_size);

// Recolours the colour and full trees' leaves and the solid colours of the
// type tree's leaves through `map` (256 entries), always from the codes.
void smk_palette_remap_leaves(SmkTreeSet* set, const uint8_t* map);

// Sets each tree's three escape cells to its reset value (every frame start).
void smk_tree_reset_recent(SmkTreeSet* set);

// Builds one byte tree from the reader into a kSmkByteTreeArea-byte area,
// the closing bit included. 1 on success, 0 on a tree over the area, a
// closing bit of 1 or bits run out.
int smk_tree_build8(SmkBits& bits, uint32_t* area);

// Internal steps of smk_trees_unpack, over module state of one unpack.
int smk_tree_read(SmkBits& bits, SmkTreeSet* set, int tree);
int smk_tree_build16(SmkBits& bits, SmkTreeSet* set, int tree);
void smk_tree_mark_values(SmkTreeSet* set, uint8_t* map);
void smk_tree_mark_branches(SmkTreeSet* set);
void smk_tree_lookup_build(SmkTreeSet* set, int tree);

// One value of a byte tree: walks from the first cell, one bit per branch.
inline uint32_t smk_byte_tree_decode(SmkBits& bits, const uint32_t* area) {
  const uint32_t* cell = area;
  while (!(*cell & 0x80000000u)) {
    if (bits.bit()) {
      cell = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(cell) + *cell);
    } else {
      ++cell;
    }
  }
  return *cell & 0xFF;
}

// One value of a frame tree (lookup of k bits, then bit by bit past the
// table), with the shift of the recent values. `base` is the tree set.
inline uint32_t smk_tree_decode(SmkBits& bits, uint8_t* base, const uint32_t* lookup, uint32_t k, uint32_t marker,
                                uint32_t* e0, uint32_t* e1, uint32_t* e2) {
  bits.need(k);
  uint32_t entry = lookup[bits.peek(k)];
  bits.drop(entry & 0xFF);
  const uint32_t* cell = reinterpret_cast<const uint32_t*>(base + (entry >> 8));
  while ((*cell & 0xFFFF) == marker) cell += bits.bit() ? 2 * (*cell >> 16) : 1;
  uint32_t v = *cell;
  if (v != *e0) {
    *e2 = *e1;
    *e1 = *e0;
    *e0 = v;
  }
  return v >> 16;
}
