// File walk of the dump tool.

#include "tools/writers/smk_dump.h"

#include <algorithm>
#include <cstring>

#include "game/core/mem_aligned.h"
#include "video/smk_audio.h"
#include "video/smk_decode.h"
#include "video/smk_output.h"
#include "video/smk_trees.h"

namespace {

// Owns zeroed, 16-byte aligned memory and releases it on every early return. Copying is disabled
// because two owners would free the same block; p is null when the allocation fails, so callers
// test it.
struct Aligned {
  void* p = nullptr;
  explicit Aligned(uint32_t n) : p(mem_alloc_aligned16(n)) {
    if (p) std::memset(p, 0, n);
  }
  ~Aligned() {
    if (p) mem_free_aligned16(p);
  }
  Aligned(const Aligned&) = delete;
  Aligned& operator=(const Aligned&) = delete;
};

}  // namespace

// Returns 1 once all frames are walked, or 0 when the header, tables, trees or memory fail, in
// which case res may be partly filled. Audio is appended to res->pcm without clearing it first.
int smk_dump_walk(const uint8_t* file, size_t size, SmkDumpResult* res,
                  const std::function<void(const SmkDumpFrame&)>& on_frame) {
  SmkHeader& h = res->header;
  if (!smk_header_read(file, size, &h) || !smk_layout_check(h, size)) return 0;
  const uint64_t entries = smk_header_entries(h);
  res->sizes.resize(entries);
  res->types.resize(entries);
  const uint8_t* tables = file + kSmkHeaderSize;
  for (uint64_t i = 0; i < entries; ++i) res->sizes[i] = smk_get32(tables + 4 * i);
  // The sizes take 4 bytes per entry and the types 1, so with 10 entries the types start 40 bytes
  // into the tables and the trees at 50.
  std::memcpy(res->types.data(), tables + 4 * entries, entries);
  // The walk below advances by these sizes, so they are checked against the file before any frame
  // is touched.
  if (!smk_frames_check(h, res->sizes.data(), size)) return 0;

  // Trees.
  const uint32_t set_size = smk_tree_set_size(h.tree_size);
  const uint32_t scratch_size = std::max<uint32_t>(kSmkTreeScratchMin, kSmkTreeBlockOffset + ((h.tree_block_size + 3) & ~3u));
  if (set_size == 0 || h.tree_block_size > size) return 0;
  Aligned set(set_size), scratch(scratch_size);
  if (!set.p || !scratch.p) return 0;
  const uint8_t* tree_block = tables + 5 * entries;
  // The unpacker takes the packed trees from this offset inside the scratch block, so they are
  // copied there first.
  std::memcpy(static_cast<uint8_t*>(scratch.p) + kSmkTreeBlockOffset, tree_block, h.tree_block_size);
  auto* trees = static_cast<SmkTreeSet*>(set.p);
  if (!smk_trees_unpack(static_cast<uint8_t*>(scratch.p), h.tree_block_size, trees, h.tree_size[0], h.tree_size[1],
                        h.tree_size[2], h.tree_size[3]))
    return 0;

  // Output: interlaced or doubled when exactly one of the two bits is set.
  const uint32_t shown = h.flags & (kSmkFlagInterlaced | kSmkFlagDoubled);
  const bool interlaced = shown == kSmkFlagInterlaced, doubled = shown == kSmkFlagDoubled;
  const uint32_t out_height = (interlaced || doubled) ? 2 * h.height : h.height;
  std::vector<uint8_t> picture(static_cast<size_t>(h.width) * out_height, 0);
  const uint32_t coded = (interlaced || doubled) ? out_height / 2 : out_height;
  Aligned output(static_cast<uint32_t>(smk_output_memory_size(h.width, coded)));
  if (!output.p) return 0;
  auto* out = static_cast<SmkOutput*>(output.p);
  smk_output_memory_setup(out, h.width, out_height, interlaced, doubled, 0, 0, static_cast<int32_t>(h.width),
                          out_height, picture.data(), false);

  // Declared outside the loop, like the picture, because a frame without a palette chunk keeps the
  // colours of the one before.
  uint8_t palette[768] = {};
  std::vector<uint8_t> audio_scratch(kSmkAudioScratchSize);
  const uint8_t* frame = file + smk_first_frame_offset(h);
  for (uint64_t e = 0; e < entries; ++e) {
    const uint32_t fsize = res->sizes[e];
    SmkFrameChunks c;
    smk_frame_chunks(h, res->types[e], frame, fsize, &c);
    if (c.palette) smk_palette_apply(c.palette, c.palette_size, palette);
    for (uint32_t n = 0; n < kSmkTracks; ++n) {
      if (!c.audio[n] || !smk_track_present(h, n)) continue;
      std::vector<uint8_t>& pcm = res->pcm[n];
      if (h.audio_word[n] & kSmkAudioCompressed) {
        uint32_t want = smk_get32(c.audio[n] + 4);
        // The unpacked size stated in the chunk is capped by the header's size for the track and
        // by the tool's own limit. The buffer grows by that much, then shrinks to what the decoder
        // really wrote.
        want = std::min({want, h.audio_size[n], kSmkDumpAudioMax});
        if (want == 0) continue;
        size_t at = pcm.size();
        pcm.resize(at + want, 0);
        // Only whole sample frames are written.
        pcm.resize(at + smk_audio_decompress(c.audio[n] + 8, c.audio_size[n] - 8, want, audio_scratch.data(),
                                             pcm.data() + at, pcm.data() + at + want, pcm.data() + at));
      } else {
        // Uncompressed samples start after the chunk's first 4 bytes and are copied as they are.
        pcm.insert(pcm.end(), c.audio[n] + 4, c.audio[n] + c.audio_size[n]);
      }
    }
    SmkDumpFrame df = {};
    if (c.video) {
      smk_video_decode(c.video, c.video_size, trees, out);
      SmkRect r;
      while (smk_dirty_rect_walk(out, &r)) {
        // The rectangles count coded rows, while the picture has twice as many: y 10 and height 8
        // become 20 and 16.
        if (interlaced || doubled) {
          r.y *= 2;
          r.height *= 2;
        }
        df.rects.push_back(r);
      }
    }
    if (on_frame) {
      df.index = static_cast<uint32_t>(e);
      df.type = res->types[e];
      df.size = fsize;
      // The picture and palette are lent, not copied, and later frames overwrite them, so a
      // callback must copy what it wants to keep.
      df.picture = picture.data();
      df.width = h.width;
      df.height = out_height;
      df.palette = palette;
      on_frame(df);
    }
    // Frames lie back to back, so this step is needed even for one without video or audio.
    frame += fsize;
  }
  return 1;
}
