// The decode destination of a video (SmkOutput) and its set-up for a memory
// buffer. The record is one block: the fields below, then (memory) the
// changed-block map, or (screen) the segment list and the side buffers.
#pragma once

#include <cstddef>
#include <cstdint>

// The caller's routine that selects the 64 KB window's bank.
using SmkBankSwitch = void (*)(uint16_t bank);

// Lead words of a segment record.
constexpr uint16_t kSmkSegmentEnd = 0xFFFF;
constexpr uint16_t kSmkSegmentSameBank = 0xFFFE;
constexpr uint16_t kSmkSegmentSplit = 0xFFFD;

// The five strides of a segment: row step, blocks per row, k x row step - 4,
// k x row step, n x row step - width (k = 3 or 7, n = 4 or 8 lines).
struct SmkStrides {
  int32_t row_step;
  uint32_t blocks_per_row;
  int32_t block_step_back;
  int32_t span_step_back;
  int32_t row_end_step;
};

// One record of a screen output's segment list. A bank number or
// kSmkSegmentSameBank: decode block_rows block rows from `destination` with
// `strides`. kSmkSegmentSplit: copy the block row just decoded into the side
// buffer to the screen across the window boundary, then go on from where the
// copy ended with `strides` and `block_rows`. kSmkSegmentEnd ends the list.
struct SmkSegment {
  uint16_t lead;
  SmkStrides strides;
  uint8_t* destination;
  uint32_t block_rows;
  // kSmkSegmentSplit only.
  const uint8_t* side;     // the side buffer (the block row's lines packed)
  uint8_t* screen;         // screen address of the block row's first line
  uint16_t lines_before;   // whole lines before the window end
  uint16_t first_words;    // first piece of the split line, 4-byte units
  uint16_t bank;           // bank of the next window
  uint16_t second_words;   // second piece, 4-byte units
  uint16_t lines_after;    // lines after the split line
};

struct SmkOutput {
  uint8_t mode;     // 1 memory buffer, 0 screen
  uint8_t doubled;  // 1 when each decoded row is written to two output rows
  // Memory: the output pixel of the picture's first line and column.
  uint8_t* destination;
  // Screen: the bank-switch routine, null for a linear screen.
  SmkBankSwitch bank_switch;
  uint16_t line_skip;  // screen: step - width
  SmkSegment* segments;  // screen: the list (in the same block)
  // Memory form.
  uint32_t blocks_per_row;
  uint32_t block_rows;
  int32_t block_step_back;  // k x step - 4
  int32_t span_step_back;   // k x step
  int32_t row_step;         // step
  int32_t row_end_step;     // (k + 1) x step - width
  // Changed-rectangle walker (smk_rect.h), then the map after the record.
  uint8_t walk_done;
  uint8_t walk_continuation;
  uint8_t walk_started;
  uint32_t walk_width;   // decoded pixels
  uint32_t walk_height;  // coded rows
  uint32_t walk_x;
  uint32_t walk_y;
  uint32_t walk_map_position;  // index of the next map byte
};

// The changed-block map of a memory output: one byte per group of 16 blocks.
inline uint8_t* smk_output_map(SmkOutput* out) { return reinterpret_cast<uint8_t*>(out + 1); }

// Bytes of a memory output record for a picture (the record and its map).
size_t smk_output_memory_size(uint32_t width, uint32_t coded_height);

// Fills a cleared or reused memory output for a picture of width x height
// output lines (the video's height, doubled already when the picture is
// shown interlaced or doubled) placed with its top-left at (left, top) of a
// buffer of `pitch` bytes per line and `buffer_height` lines; bottom-up
// buffers hold their first line last. Sets mode, doubled flag, destination,
// blocks per row, block rows, the four steps, width and coded height.
void smk_output_memory_setup(SmkOutput* out, uint32_t width, uint32_t height, bool interlaced, bool doubled,
                             uint32_t left, uint32_t top, int32_t pitch, uint32_t buffer_height, uint8_t* buffer,
                             bool bottom_up);
