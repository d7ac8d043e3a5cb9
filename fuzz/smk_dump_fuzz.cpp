// The dump tool's walk over a whole SMK2 file: header, tables, trees and
// every frame (palette, audio, video, rectangles). Pictures are limited to
// 2^20 pixels so that one input stays quick.

#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/writers/smk_dump.h"
#include "tools/writers/smk_writer.h"

namespace {

void write_seeds(FuzzSeeds& seeds) {
  for (const std::string& name : smk_fixture_names()) {
    if (name == "bench") continue;
    SmkEncoded enc = smk_encode(smk_fixture(name));
    const std::vector<uint8_t>& f = enc.file;
    seeds.add(f);
    SmkHeader h;
    smk_header_read(f.data(), f.size(), &h);
    uint64_t e = smk_header_entries(h);
    // Cut at the table and chunk edges: inside the tables, inside the tree
    // block, at each frame's start and in its middle.
    std::vector<size_t> cuts = {kSmkHeaderSize + 2, kSmkHeaderSize + 4 * e + 1,
                                kSmkHeaderSize + 5 * e + h.tree_block_size / 2};
    size_t at = smk_first_frame_offset(h);
    for (uint64_t i = 0; i < e; ++i) {
      uint32_t size = smk_get32(f.data() + kSmkHeaderSize + 4 * i);
      cuts.push_back(at + size / 2);
      at += size;
    }
    for (size_t c : cuts) {
      if (c < f.size()) seeds.add(std::vector<uint8_t>(f.begin(), f.begin() + c));
    }
  }
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SmkHeader h;
  if (!smk_header_read(data, size, &h)) return 0;
  if (static_cast<uint64_t>(h.width) * h.height > (1u << 20)) return 0;
  SmkDumpResult res;
  smk_dump_walk(data, size, &res, [](const SmkDumpFrame& f) {
    for (const SmkRect& r : f.rects) {
      if (r.x + r.width > f.width || r.y + r.height > f.height) __builtin_trap();
    }
  });
  return 0;
}
