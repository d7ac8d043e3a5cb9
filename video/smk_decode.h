// Video block decoding: one frame's video data into the destination an
// SmkOutput describes, 4 x 4 blocks in block order, each run of blocks
// introduced by a type value from the type tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/smk_output.h"
#include "video/smk_trees.h"

// Block kinds (type value bits 0-1).
enum SmkBlockKind : uint32_t { kSmkBlockTwoColour = 0, kSmkBlockFull = 1, kSmkBlockSkip = 2, kSmkBlockSolid = 3 };

// Blocks of a run, by the type value's bits 2-7.
extern const uint32_t kSmkRunLength[64];

// Decodes one frame's video data (`size` bytes; bits past them read as 0)
// through the tree set into the output. A memory output also gets its
// changed-block map rewritten and its walker state cleared. A memory output
// of 0 blocks per row or 0 block rows draws nothing.
void smk_video_decode(const uint8_t* data, size_t size, SmkTreeSet* set, SmkOutput* out);

// Bytes of the changed-block map for a picture: width x coded height / 256
// (one byte per group of 16 blocks) plus 32.
size_t smk_output_map_size(uint32_t width, uint32_t coded_height);

// The two rows of 4 pixels that pattern byte b gives with colours c0 (0 bits)
// and c1 (1 bits): rows[i] is c1 when bit i of b is set, rows[4 + i] when
// bit 4 + i is set, else c0 (pixel 0 leftmost).
void smk_pattern_rows(uint8_t b, uint8_t c0, uint8_t c1, uint8_t rows[8]);

// Copies a block row from the side buffer to the screen across a window
// boundary (a kSmkSegmentSplit record): whole lines of words_per_line 32-bit
// words, the split line in two pieces with the bank switch between them (the
// destination then moves back by 65536 bytes), each line followed by the
// line skip. Returns where the copy ended.
uint8_t* smk_bank_split_copy(const SmkSegment& split, uint32_t words_per_line, uint16_t line_skip,
                             SmkBankSwitch bank_switch);
