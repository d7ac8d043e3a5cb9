// The video decoder against memcpy of the same frame, in the same loop: the
// generated 640 x 480 video (a still background, flat areas, two-colour
// text, noisy blocks, rare values on long codes) decoded frame by frame into
// memory with its changed rectangles walked; and 16-bit stereo audio
// decompression against a plain loop adding the same differences. Outputs
// are hashed and compared with the writer's reference.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/writers/smk_writer.h"
#include "video/smk_audio.h"
#include "video/smk_decode.h"
#include "video/smk_format.h"
#include "video/smk_rect.h"

namespace {

using Clock = std::chrono::steady_clock;

// Hashes with 64-bit FNV-1a: each byte is xored in before the multiply, so a changed byte and a
// changed order both alter the result. With n of 0 the starting constant comes back.
uint64_t hash_bytes(const uint8_t* p, size_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

double elapsed_ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

// The encoded video held in memory, with its trees unpacked and its frames located once, so that
// the timed loop only decodes. The pointers in frames lead into enc.file, so that vector must stay
// alive and unchanged while they are used, and a copied Video would still point into the
// original's bytes.
struct Video {
  SmkEncoded enc;
  SmkHeader h;
  // Kept as 64-bit words so that the tree set laid over it is aligned to 8 bytes. Dividing by 8
  // and adding 1 covers a size that is not a multiple of 8.
  std::vector<uint64_t> set_block;
  std::vector<std::pair<const uint8_t*, uint32_t>> frames;
  SmkTreeSet* set() { return reinterpret_cast<SmkTreeSet*>(set_block.data()); }
  // Stays false unless the trees unpack; callers must test it before using set().
  bool ok = false;
  explicit Video(const SmkVideoSource& src) : enc(smk_encode(src)) {
    const std::vector<uint8_t>& f = enc.file;
    smk_header_read(f.data(), f.size(), &h);
    uint64_t e = smk_header_entries(h);
    set_block.assign(smk_tree_set_size(h.tree_size) / 8 + 1, 0);
    std::vector<uint8_t> scratch(kSmkTreeScratchMin + h.tree_block_size + 8);
    // Two tables stand between the header and the trees: a 4-byte size per entry, then one byte
    // per entry, hence 5 * e. With e = 10, the sizes take bytes 0 to 39, the single bytes 40 to
    // 49, and the trees start at 50, counted from the header's end.
    std::memcpy(scratch.data() + kSmkTreeBlockOffset, f.data() + kSmkHeaderSize + 5 * e, h.tree_block_size);
    ok = smk_trees_unpack(scratch.data(), h.tree_block_size, set(), h.tree_size[0], h.tree_size[1], h.tree_size[2],
                          h.tree_size[3]) == 1;
    // Frames lie back to back with no offset table, so each start is found by adding up the sizes
    // before it, and entries must be visited in order.
    const uint8_t* at = f.data() + smk_first_frame_offset(h);
    for (uint64_t i = 0; i < e; ++i) {
      uint32_t size = smk_get32(f.data() + kSmkHeaderSize + 4 * i);
      SmkFrameChunks c;
      smk_frame_chunks(h, f[kSmkHeaderSize + 4 * e + i], at, size, &c);
      frames.push_back({c.video, c.video_size});
      at += size;
    }
  }
};

void BM_VideoDecodeOverMemcpy(benchmark::State& state) {
  // Static, so encoding and unpacking happen once and both ranges share the result.
  static Video v(smk_fixture("bench"));
  if (!v.ok) {
    state.SkipWithError("the trees did not unpack");
    return;
  }
  const uint32_t w = v.h.width, h = v.h.height;
  const size_t bytes = static_cast<size_t>(w) * h;
  std::vector<uint8_t> screen(bytes, 0), copy(bytes);
  std::vector<uint64_t> ob(smk_output_memory_size(w, h) / 8 + 1);
  auto* out = reinterpret_cast<SmkOutput*>(ob.data());
  smk_output_memory_setup(out, w, h, false, false, 0, 0, static_cast<int32_t>(w), h, screen.data(), false);
  double decode_ns = 0, memcpy_ns = 0;
  // Range 0: every frame in order; 1: the first frame (every block drawn) each time.
  const bool first_only = state.range(0) == 1;
  size_t frame = 0;
  uint64_t rect_count = 0;
  bool same = true;
  for (auto _ : state) {
    // Both clobbers make the compiler finish its writes before the clock is read, keeping each
    // piece of work inside its own interval. t1 ends the decode and starts the copy.
    auto t0 = Clock::now();
    smk_video_decode(v.frames[frame].first, v.frames[frame].second, v.set(), out);
    SmkRect r;
    while (smk_dirty_rect_walk(out, &r)) ++rect_count;
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    std::memcpy(copy.data(), screen.data(), bytes);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    decode_ns += elapsed_ns(t0, t1);
    memcpy_ns += elapsed_ns(t1, t2);
    // Checked after t2, so hashing adds nothing to either sum. The flag is reported once, after
    // the loop.
    if (hash_bytes(screen.data(), bytes) != hash_bytes(v.enc.pictures[frame].data(), bytes)) same = false;
    // In order, the index wraps from the last frame to 0. That is sound because frame 0 draws
    // every block and so needs nothing from the picture left on screen.
    if (!first_only) frame = (frame + 1) % v.frames.size();
  }
  if (!same) state.SkipWithError("a decoded frame differs from the reference");
  double n = static_cast<double>(state.iterations());
  // Frames per second from summed nanoseconds: 2400 frames in 1.2e9 ns give 2000. The library's
  // own time also covers the hashing and the copy, so these counters are the figures to compare.
  state.counters["decode_fps"] = decode_ns > 0 ? n * 1e9 / decode_ns : 0;
  state.counters["memcpy_fps"] = memcpy_ns > 0 ? n * 1e9 / memcpy_ns : 0;
  state.counters["decode_over_memcpy"] = memcpy_ns > 0 ? decode_ns / memcpy_ns : 0;
  state.counters["rects_per_frame"] = static_cast<double>(rect_count) / n;
}
BENCHMARK(BM_VideoDecodeOverMemcpy)->Arg(0)->Arg(1)->Iterations(2400)->Unit(benchmark::kMicrosecond);

void BM_AudioStereo16OverPlainLoop(benchmark::State& state) {
  constexpr uint32_t kFrames = 22050;
  // A single 4 x 4 picture is only the carrier for the sound track under test.
  SmkVideoSource src;
  src.width = src.height = 4;
  src.pictures = {std::vector<uint8_t>(16, 0)};
  src.palettes = {SmkPalette{}};
  SmkTrackSource& t = src.tracks[0];
  t.present = t.compressed = t.wide = t.stereo = true;
  std::vector<uint8_t> pcm(kFrames * 4);
  uint32_t seed = 5, l = 0, r = 0;
  for (uint32_t f = 0; f < kFrames; ++f) {
    seed = seed * 1664525u + 1013904223u;
    // Unsigned arithmetic wraps, so a negative step still works: a remainder of 10 gives 10 - 32,
    // which lowers l by 22. Only the low 16 bits are stored.
    l += (seed >> 24) % 64 - 32;  // small steps: short codes, as speech and music give
    r += (seed >> 16) % 256 - 128;
    pcm[4 * f] = static_cast<uint8_t>(l);
    pcm[4 * f + 1] = static_cast<uint8_t>(l >> 8);
    pcm[4 * f + 2] = static_cast<uint8_t>(r);
    pcm[4 * f + 3] = static_cast<uint8_t>(r >> 8);
  }
  t.pcm = {pcm};
  SmkEncoded enc = smk_encode(src);
  SmkHeader h;
  smk_header_read(enc.file.data(), enc.file.size(), &h);
  SmkFrameChunks c;
  // With one frame the size table is a single 4-byte entry, so the frame's own byte follows at +
  // 4.
  const uint32_t size = smk_get32(enc.file.data() + kSmkHeaderSize);
  smk_frame_chunks(h, enc.file[kSmkHeaderSize + 4], enc.file.data() + smk_first_frame_offset(h), size, &c);
  // The same differences, as 16-bit words per channel, for the plain loop.
  std::vector<uint16_t> diffs(2 * kFrames);
  for (uint32_t f = 1; f < kFrames; ++f) {
    for (int ch = 0; ch < 2; ++ch) {
      uint16_t now = static_cast<uint16_t>(pcm[4 * f + 2 * ch] | pcm[4 * f + 2 * ch + 1] << 8);
      uint16_t before = static_cast<uint16_t>(pcm[4 * (f - 1) + 2 * ch] | pcm[4 * (f - 1) + 2 * ch + 1] << 8);
      // Differences are taken modulo 65536: from 65530 to 5 is 11, and adding 11 back wraps to 5
      // again. Frame 0 has no predecessor, so its two entries stay 0 and go unused.
      diffs[2 * f + ch] = static_cast<uint16_t>(now - before);
    }
  }
  std::vector<uint8_t> ring(pcm.size()), plain(pcm.size()), scratch(kSmkAudioScratchSize);
  double decode_ns = 0, plain_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // The chunk's first 8 bytes are left out, so pointer and size must be shifted together. The
    // output buffer is exactly as long as the source samples.
    smk_audio_decompress(c.audio[0] + 8, c.audio_size[0] - 8, static_cast<uint32_t>(pcm.size()), scratch.data(),
                         ring.data(), ring.data() + ring.size(), ring.data());
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    // Restarted from the first frame's samples in each round; otherwise the sums would carry on
    // from the previous round's end.
    uint16_t s[2] = {static_cast<uint16_t>(pcm[0] | pcm[1] << 8), static_cast<uint16_t>(pcm[2] | pcm[3] << 8)};
    for (uint32_t f = 0; f < kFrames; ++f) {
      for (int ch = 0; ch < 2; ++ch) {
        if (f) s[ch] = static_cast<uint16_t>(s[ch] + diffs[2 * f + ch]);
        plain[4 * f + 2 * ch] = static_cast<uint8_t>(s[ch]);
        plain[4 * f + 2 * ch + 1] = static_cast<uint8_t>(s[ch] >> 8);
      }
    }
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    decode_ns += elapsed_ns(t0, t1);
    plain_ns += elapsed_ns(t1, t2);
  }
  if (ring != pcm || plain != pcm) state.SkipWithError("the samples differ from the source");
  // Two channels of 22050 frames make 44100 samples a round.
  double samples = static_cast<double>(state.iterations()) * kFrames * 2;
  state.counters["decode_samples_per_s"] = decode_ns > 0 ? samples * 1e9 / decode_ns : 0;
  state.counters["plain_samples_per_s"] = plain_ns > 0 ? samples * 1e9 / plain_ns : 0;
  state.counters["decode_over_plain"] = plain_ns > 0 ? decode_ns / plain_ns : 0;
}
BENCHMARK(BM_AudioStereo16OverPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
