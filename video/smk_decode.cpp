// The frame decoder: normal and doubled output, memory and segment entries.

#include "video/smk_decode.h"

#include <algorithm>
#include <array>
#include <cstring>

// Draws a frame of 4 x 4 blocks from a bit stream, either into one memory picture or through a
// list of screen segments. smk_video_decode fills a Frame and picks one of four decode_frame
// variants. That loop reads a type value, takes the run length from this table and draws the run
// block by block or in spans, while advance tracks the block row. When the rows run out, advance
// ends a memory frame or calls next_segment, which may copy a split row and switch banks before
// decoding goes on.
const uint32_t kSmkRunLength[64] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  16,  17,   18,   19,  20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,  38,  39,   40,   41,  42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 128, 256, 512, 1024, 2048};

namespace {

// Row expanders: for each pattern byte, the masks (0xFF where the pixel takes
// colour 1) of its two rows, in memory order.
struct PatternMasks {
  uint32_t rows[256][2];
  PatternMasks() {
    for (uint32_t b = 0; b < 256; ++b) {
      for (int r = 0; r < 2; ++r) {
        // Built as bytes and then copied into a word, so that store4 puts pixel 0 leftmost
        // whatever the byte order of the machine.
        uint8_t px[4];
        for (int i = 0; i < 4; ++i) px[i] = (b >> (4 * r + i) & 1) ? 0xFF : 0x00;
        std::memcpy(&rows[b][r], px, 4);
      }
    }
  }
};
const PatternMasks g_masks;

inline void store4(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Needs c to be at most 255, since a larger value would spill into the neighbouring bytes; 0x12
// gives 0x12121212.
inline uint32_t splat(uint32_t c) { return c * 0x01010101u; }

// One frame's decoding state.
struct Frame {
  SmkBits bits;
  uint8_t* base;
  uint32_t marker;
  const uint32_t* lookup[4];
  uint32_t* esc[4][3];

  uint8_t* pos;
  uint32_t blocks_per_row;
  uint32_t blocks_left;
  uint32_t rows_left;
  SmkStrides st;
  bool done;

  // Memory output: changed-block map.
  uint8_t* map;
  uint32_t count;  // blocks taken so far
  uint32_t mark;   // groups below mark / 16 are settled
  uint32_t total;  // blocks of the frame

  // Screen output: the segment list.
  const SmkSegment* segment;
  SmkOutput* out;

  // All trees draw on the same bit reader, so the order of these calls must follow the order of
  // values in the stream.
  uint32_t value(int tree) {
    return smk_tree_decode(bits, base, lookup[tree], kSmkLookupBits[tree], marker, esc[tree][0], esc[tree][1],
                           esc[tree][2]);
  }

  // Rounds up, so a group with even one drawn block is set to 1. With mark 0 and count going from
  // 10 to 20, groups 0 and 1 are set and mark becomes 32; later skips below 32 can't clear them.
  void mark_drawn(uint32_t n) {
    count += n;
    uint32_t c = std::min(count, total);
    if (mark <= c) {
      uint32_t end = (c + 15) / 16;
      std::memset(map + mark / 16, 1, end - mark / 16);
      mark = end * 16;
    }
  }
  // Rounds down, because a later block may still be drawn in the last, partly covered group. From
  // 0, a skip of 20 clears group 0 and leaves mark at 16; smk_video_decode clears the group still
  // open at the end of the frame.
  void mark_skipped(uint32_t n) {
    count += n;
    uint32_t c = std::min(count, total);
    if (mark <= c) {
      uint32_t end = c / 16;
      if (end > mark / 16) std::memset(map + mark / 16, 0, end - mark / 16);
      mark = end * 16;
    }
  }

  // Takes records until a segment with block rows, or the end of the list.
  void next_segment() {
    for (;;) {
      const SmkSegment& s = *segment;
      if (s.lead == kSmkSegmentEnd) {
        done = true;
        return;
      }
      ++segment;
      if (s.lead == kSmkSegmentSplit) {
        // Runs before blocks_per_row is replaced below, so the copy uses the line width of the
        // segment just finished. One block is 4 pixels wide, which makes blocks per row equal to
        // 32-bit words per line.
        pos = smk_bank_split_copy(s, blocks_per_row, out->line_skip, out->bank_switch);
      } else {
        if (s.lead != kSmkSegmentSameBank && out->bank_switch) out->bank_switch(s.lead);
        pos = s.destination;
      }
      st = s.strides;
      blocks_per_row = s.strides.blocks_per_row;
      if (s.block_rows == 0 || blocks_per_row == 0) continue;
      rows_left = s.block_rows;
      blocks_left = blocks_per_row;
      return;
    }
  }

  // Bookkeeping after k blocks of the current block row.
  template <bool Memory>
  void advance(uint32_t k) {
    // k must not exceed blocks_left, or the unsigned count wraps and the end of the row is missed.
    blocks_left -= k;
    if (blocks_left != 0) return;
    if (--rows_left == 0) {
      if (Memory) {
        done = true;
      } else {
        // The new segment brings its own position and strides, so the old row_end_step is not
        // applied.
        next_segment();
      }
      return;
    }
    pos += st.row_end_step;
    blocks_left = blocks_per_row;
  }
};

// R: output rows per block row (4 normal, 8 doubled).
template <bool Doubled, bool Memory>
void decode_frame(Frame& f) {
  constexpr int R = Doubled ? 8 : 4;
  while (!f.done) {
    const uint32_t type = f.value(kSmkTreeType);
    uint32_t run = kSmkRunLength[(type >> 2) & 63];
    const uint32_t kind = type & 3;
    if (Memory) {
      if (kind == kSmkBlockSkip) {
        f.mark_skipped(run);
      } else {
        f.mark_drawn(run);
      }
    }
    switch (kind) {
      case kSmkBlockTwoColour:
        // smk_block_two_colour
        while (run != 0 && !f.done) {
          const int32_t step = f.st.row_step;  // a run may go on in the next segment
          const uint32_t colour = f.value(kSmkTreeColour);
          const uint32_t pattern = f.value(kSmkTreePattern);
          const uint32_t c0 = splat(colour & 0xFF);
          // XOR with diff turns colour 0 into colour 1 where the mask is 0xFF. For colour 0x0705,
          // c0 is 05 and diff 02 in each byte, so a masked pixel becomes 05 ^ 02 = 07.
          const uint32_t diff = c0 ^ splat(colour >> 8);
          const uint32_t* lo = g_masks.rows[pattern & 0xFF];
          const uint32_t* hi = g_masks.rows[pattern >> 8];
          const uint32_t rows[4] = {c0 ^ (diff & lo[0]), c0 ^ (diff & lo[1]), c0 ^ (diff & hi[0]),
                                    c0 ^ (diff & hi[1])};
          uint8_t* p = f.pos;
          for (int r = 0; r < 4; ++r) {
            store4(p, rows[r]);
            p += step;
            if (Doubled) {
              store4(p, rows[r]);
              p += step;
            }
          }
          // To land 4 bytes to the right, as the skip case does, block_step_back has to be (R - 1)
          // * step - 4: for a step of 320 and R of 4, 960 - 956 = 4.
          f.pos += (R - 1) * static_cast<intptr_t>(step) - f.st.block_step_back;
          f.template advance<Memory>(1);
          --run;
        }
        break;
      case kSmkBlockFull:
        // smk_block_full
        while (run != 0 && !f.done) {
          const int32_t step = f.st.row_step;
          uint8_t* p = f.pos;
          for (int r = 0; r < 4; ++r) {
            // The right pair of pixels comes first in the stream, so these two reads can't be
            // swapped.
            const uint32_t right = f.value(kSmkTreeFull);
            const uint32_t left = f.value(kSmkTreeFull);
            const uint8_t px[4] = {static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8),
                                   static_cast<uint8_t>(right), static_cast<uint8_t>(right >> 8)};
            std::memcpy(p, px, 4);
            p += step;
            if (Doubled) {
              std::memcpy(p, px, 4);
              p += step;
            }
          }
          f.pos += (R - 1) * static_cast<intptr_t>(step) - f.st.block_step_back;
          f.template advance<Memory>(1);
          --run;
        }
        break;
      case kSmkBlockSkip:
        // smk_block_skip
        while (run != 0 && !f.done) {
          // Cuts the run at the end of the block row: a run of 10 with 6 blocks left takes 6, then
          // 4 after advance has moved to the next row.
          const uint32_t k = std::min(run, f.blocks_left);
          f.pos += 4 * k;
          f.template advance<Memory>(k);
          run -= k;
        }
        break;
      default: {
        // smk_block_solid
        const uint8_t colour = static_cast<uint8_t>(type >> 8);
        while (run != 0 && !f.done) {
          const uint32_t k = std::min(run, f.blocks_left);
          const int32_t step = f.st.row_step;
          uint8_t* p = f.pos;
          for (int r = 0; r < R; ++r) {
            std::memset(p, colour, 4 * k);
            p += step;
          }
          // Here the 4 * k is added separately, so span_step_back only has to undo the (R - 1) row
          // steps.
          f.pos += (R - 1) * static_cast<intptr_t>(step) + 4 * k - f.st.span_step_back;
          f.template advance<Memory>(k);
          run -= k;
        }
        break;
      }
    }
  }
}

}  // namespace

size_t smk_output_map_size(uint32_t width, uint32_t coded_height) {
  // The product is taken in 64 bits so it can't overflow. 640 x 480 gives 1200 groups plus 32; the
  // spare bytes leave room for the closing write one past the last full group.
  return static_cast<size_t>(static_cast<uint64_t>(width) * coded_height / 256 + 32);
}

void smk_pattern_rows(uint8_t b, uint8_t c0, uint8_t c1, uint8_t rows[8]) {
  for (int r = 0; r < 2; ++r) {
    uint32_t v = splat(c0) ^ ((splat(c0) ^ splat(c1)) & g_masks.rows[b][r]);
    std::memcpy(rows + 4 * r, &v, 4);
  }
}

uint8_t* smk_bank_split_copy(const SmkSegment& split, uint32_t words_per_line, uint16_t line_skip,
                             SmkBankSwitch bank_switch) {
  const size_t line = static_cast<size_t>(words_per_line) * 4;
  const uint8_t* src = split.side;
  uint8_t* dst = split.screen;
  for (uint32_t i = 0; i < split.lines_before; ++i) {
    std::memcpy(dst, src, line);
    src += line;
    dst += line + line_skip;
  }
  const size_t first = static_cast<size_t>(split.first_words) * 4;
  std::memcpy(dst, src, first);
  src += first;
  dst += first;
  if (bank_switch) bank_switch(split.bank);
  // The next bank appears in the same 64 KiB window, so a piece that ended at window offset 65536
  // goes on at offset 0. The source is packed and simply continues.
  dst -= 65536;
  const size_t second = static_cast<size_t>(split.second_words) * 4;
  std::memcpy(dst, src, second);
  src += second;
  dst += second + line_skip;
  for (uint32_t i = 0; i < split.lines_after; ++i) {
    std::memcpy(dst, src, line);
    src += line;
    dst += line + line_skip;
  }
  return dst;
}

void smk_video_decode(const uint8_t* data, size_t size, SmkTreeSet* set, SmkOutput* out) {
  Frame f;
  f.base = reinterpret_cast<uint8_t*>(set);
  f.marker = set->marker;
  smk_tree_reset_recent(set);
  for (int t = 0; t < 4; ++t) {
    f.lookup[t] = smk_tree_lookup(set, t);
    // The set holds its escape cells as byte offsets from its own start, and they become pointers
    // here.
    for (int k = 0; k < 3; ++k) f.esc[t][k] = reinterpret_cast<uint32_t*>(f.base + set->escape[t].cell[k]);
  }
  f.bits.begin(data, size);
  f.done = false;
  f.out = out;
  f.map = nullptr;
  f.count = f.mark = f.total = 0;
  f.segment = nullptr;
  f.blocks_per_row = f.blocks_left = f.rows_left = 0;
  f.pos = nullptr;
  f.st = {};
  if (out->mode & 1) {
    out->walk_done = out->walk_continuation = out->walk_started = 0;
    out->walk_x = out->walk_y = 0;
    out->walk_map_position = 0;
    // The loops count down from at least one block and one row; a zero rows_left would wrap in
    // advance.
    if (out->blocks_per_row == 0 || out->block_rows == 0) return;
    f.pos = out->destination;
    f.blocks_per_row = f.blocks_left = out->blocks_per_row;
    f.rows_left = out->block_rows;
    f.st = {out->row_step, out->blocks_per_row, out->block_step_back, out->span_step_back, out->row_end_step};
    f.map = smk_output_map(out);
    f.total = out->blocks_per_row * out->block_rows;
    if (out->doubled & 1) {
      decode_frame<true, true>(f);
    } else {
      decode_frame<false, true>(f);
    }
    // The group that only skipped blocks reached is settled as unchanged.
    f.map[f.mark / 16] = 0;
    return;
  }
  f.segment = out->segments;
  // Loads the first position and strides; if no segment has rows, done is set and decode_frame
  // returns without reading a bit.
  f.next_segment();
  if (out->doubled & 1) {
    decode_frame<true, false>(f);
  } else {
    decode_frame<false, false>(f);
  }
}
