// A tree block and one frame's video data decoded into a bounded output.
//
// Input: byte 0 the output (bits 0-1: 0 normal, 1 doubled, 2 interlaced,
// 3 segments; bit 2 bottom-up), byte 1 and 2 the picture's blocks per row
// and block rows (1..32 each), bytes 3-10 the four node-area sizes (16-bit
// little-endian, in 4-byte units), bytes 11-12 the tree block's length; then
// the tree block and the video data. The trees are unpacked; when they are
// sound, the frame is decoded twice (with a recolouring between) into a
// buffer exactly the output's size, and the rectangles are walked.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/writers/smk_writer.h"
#include "video/smk_decode.h"
#include "video/smk_format.h"
#include "video/smk_rect.h"

namespace {

std::vector<uint8_t> input(uint8_t mode, uint32_t bpr, uint32_t rows, const uint32_t sizes[4],
                           const std::vector<uint8_t>& tree_block, const uint8_t* video, size_t video_size) {
  std::vector<uint8_t> in = {mode, static_cast<uint8_t>(bpr - 1), static_cast<uint8_t>(rows - 1)};
  for (int t = 0; t < 4; ++t) {
    uint32_t cells = (sizes[t] + 3) / 4;
    in.push_back(static_cast<uint8_t>(cells));
    in.push_back(static_cast<uint8_t>(cells >> 8));
  }
  in.push_back(static_cast<uint8_t>(tree_block.size()));
  in.push_back(static_cast<uint8_t>(tree_block.size() >> 8));
  in.insert(in.end(), tree_block.begin(), tree_block.end());
  in.insert(in.end(), video, video + video_size);
  return in;
}

void write_seeds(FuzzSeeds& seeds) {
  for (const char* name : {"all-paths", "huffman", "doubled", "interlaced", "single-leaf", "absent-trees",
                           "equal-escapes", "orphan-escape"}) {
    SmkVideoSource src = smk_fixture(name);
    SmkEncoded enc = smk_encode(src);
    const std::vector<uint8_t>& f = enc.file;
    SmkHeader h;
    smk_header_read(f.data(), f.size(), &h);
    uint64_t e = smk_header_entries(h);
    if (h.tree_block_size > 0xFFFF || h.width / 4 > 32 || h.height / 4 > 32) continue;
    std::vector<uint8_t> tree(f.begin() + kSmkHeaderSize + 5 * e, f.begin() + kSmkHeaderSize + 5 * e + h.tree_block_size);
    const uint8_t* at = f.data() + smk_first_frame_offset(h);
    for (uint64_t i = 0; i < e; ++i) {
      uint32_t size = smk_get32(f.data() + kSmkHeaderSize + 4 * i);
      SmkFrameChunks c;
      smk_frame_chunks(h, f[kSmkHeaderSize + 4 * e + i], at, size, &c);
      if (c.video) {
        for (uint8_t mode = 0; mode < 4; ++mode)
          seeds.add(input(mode, h.width / 4, h.height / 4, h.tree_size, tree, c.video, c.video_size));
        // Cut inside the video data and inside the tree block.
        seeds.add(input(0, h.width / 4, h.height / 4, h.tree_size, tree, c.video, c.video_size / 2));
        std::vector<uint8_t> half(tree.begin(), tree.begin() + tree.size() / 2);
        seeds.add(input(0, h.width / 4, h.height / 4, h.tree_size, half, c.video, c.video_size));
      }
      at += size;
    }
  }
}

void bank_switch(uint16_t) {}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  const uint8_t mode = data[0];
  const uint32_t bpr = (data[1] & 31) + 1u, rows = (data[2] & 31) + 1u;
  uint32_t sizes[4];
  for (int t = 0; t < 4; ++t) sizes[t] = 4u * (data[3 + 2 * t] | static_cast<uint32_t>(data[4 + 2 * t]) << 8);
  size_t tree_len = data[11] | static_cast<size_t>(data[12]) << 8;
  if (tree_len > size - 13) tree_len = size - 13;
  const uint8_t* tree = data + 13;
  const uint8_t* video = tree + tree_len;
  const size_t video_size = size - 13 - tree_len;

  const uint32_t set_size = smk_tree_set_size(sizes);
  if (set_size == 0) return 0;
  std::vector<uint64_t> set_block(set_size / 8 + 1);
  auto* set = reinterpret_cast<SmkTreeSet*>(set_block.data());
  std::vector<uint8_t> scratch(kSmkTreeScratchMin + tree_len);
  if (tree_len) std::memcpy(scratch.data() + kSmkTreeBlockOffset, tree, tree_len);
  if (!smk_trees_unpack(scratch.data(), static_cast<uint32_t>(tree_len), set, sizes[0], sizes[1], sizes[2], sizes[3]))
    return 0;

  const uint32_t width = 4 * bpr, coded = 4 * rows;
  const uint32_t kind = mode & 3;
  const bool doubled = kind == 1, interlaced = kind == 2;
  const uint32_t out_h = (doubled || interlaced) ? 2 * coded : coded;
  // Exactly the picture: the sanitizer catches any write outside it.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * out_h, 0xEE);
  std::vector<uint64_t> out_block(smk_output_memory_size(width, coded) / 8 + 1);
  auto* out = reinterpret_cast<SmkOutput*>(out_block.data());
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i * 13);
  for (int pass = 0; pass < 2; ++pass) {
    if (kind == 3) {
      // Two segments over the picture, the second switching the bank.
      SmkSegment segs[3] = {};
      const SmkStrides st = {static_cast<int32_t>(width), bpr, 3 * static_cast<int32_t>(width) - 4,
                             3 * static_cast<int32_t>(width), 3 * static_cast<int32_t>(width)};
      const uint32_t first = rows / 2;
      segs[0] = {kSmkSegmentSameBank, st, pixels.data(), first, nullptr, nullptr, 0, 0, 0, 0, 0};
      segs[1] = {1, st, pixels.data() + static_cast<size_t>(width) * 4 * first, rows - first, nullptr, nullptr,
                 0, 0, 0, 0, 0};
      segs[2].lead = kSmkSegmentEnd;
      SmkOutput screen = {};
      screen.bank_switch = bank_switch;
      screen.segments = segs;
      smk_video_decode(video, video_size, set, &screen);
    } else {
      std::memset(out_block.data(), 0, out_block.size() * 8);
      smk_output_memory_setup(out, width, out_h, interlaced, doubled, 0, 0, static_cast<int32_t>(width), out_h,
                              pixels.data(), (mode & 4) != 0);
      smk_video_decode(video, video_size, set, out);
      SmkRect r;
      int n = 0;
      while (smk_dirty_rect_walk(out, &r)) {
        if (r.x + r.width > width || r.y + r.height > coded || ++n > 4096) __builtin_trap();
      }
    }
    smk_palette_remap_leaves(set, map);
  }
  return 0;
}
