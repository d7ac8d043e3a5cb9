// The player's frame loop (period 0, never skipping: wait, do frame, changed
// rectangles, next frame) over the generated 640 x 480 video, whole in
// memory and through the read-ahead ring, beside the bare decode of the same
// frame data (with its rectangle walk) and a memcpy of the frame, in the same
// loop. No block may be allocated inside the loop.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/mem_aligned.h"
#include "tools/writers/smk_writer.h"
#include "video/smk_decode.h"
#include "video/smk_player.h"

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

// Counts only blocks requested through the mem_aligned allocator; the vectors here do not pass
// through it.
uint32_t allocations = 0;
void* counting_malloc(size_t n) {
  ++allocations;
  return std::malloc(n);
}

// Writes the video on first use and returns the same path afterwards, so both ranges read one
// file. The process id keeps simultaneous runs from sharing a name. If the file cannot be created
// the path is returned all the same, and the check after smk_open has to catch it.
const std::string& video_file() {
  static std::string path = [] {
    std::string p = "/tmp/thalwick-smkplayer-bench-" + std::to_string(getpid()) + ".smk";
    SmkEncoded enc = smk_encode(smk_fixture("bench"));
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f) {
      std::fwrite(enc.file.data(), 1, enc.file.size(), f);
      std::fclose(f);
    }
    return p;
  }();
  return path;
}

void BM_PlayerFrameLoop(benchmark::State& state) {
  const bool ringed = state.range(0) == 1;
  SmkHandle* h = smk_open(video_file().c_str(), kSmkOpenNoSkip | (ringed ? 0 : kSmkOpenWholeFile), ringed ? 1 : -1);
  // A ring must exist exactly when one was asked for, or the figures would be filed under the
  // wrong mode.
  if (!h || (h->ring_start != nullptr) != ringed) {
    state.SkipWithError("the video did not open in the mode asked for");
    smk_close(h);
    return;
  }
  const uint32_t w = h->header.width, ht = h->header.height;
  const size_t bytes = static_cast<size_t>(w) * ht;
  // The player and the bare decode each draw into their own buffer, both starting from zeros, so
  // the two can be compared at the end.
  std::vector<uint8_t> screen(bytes, 0), bare(bytes, 0), copy(bytes);
  smk_set_output(h, 0, 0, static_cast<int32_t>(w), static_cast<int32_t>(ht), screen.data(), 0);
  std::vector<uint64_t> ob(smk_output_memory_size(w, ht) / 8 + 1);
  auto* out = reinterpret_cast<SmkOutput*>(ob.data());
  smk_output_memory_setup(out, w, ht, false, false, 0, 0, static_cast<int32_t>(w), ht, bare.data(), false);
  double player_ns = 0, bare_ns = 0, memcpy_ns = 0;
  uint64_t rects = 0;
  allocations = 0;
  // Installed after opening and buffer set-up, so their blocks are not counted.
  mem_aligned_set_allocator(counting_malloc);
  for (auto _ : state) {
    auto t0 = Clock::now();
    while (smk_wait(h)) {
    }
    smk_do_frame(h);
    while (smk_next_rect(h, 0)) ++rects;
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    // Takes the chunk and trees from the player's handle, so it must run before smk_next_frame
    // moves the player on.
    smk_video_decode(h->chunks.video, h->chunks.video_size, h->trees, out);
    SmkRect r;
    // The rectangles are walked but not counted, to match the work in the player's interval.
    while (smk_dirty_rect_walk(out, &r)) {
    }
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    std::memcpy(copy.data(), screen.data(), bytes);
    benchmark::ClobberMemory();
    auto t3 = Clock::now();
    smk_next_frame(h);
    auto t4 = Clock::now();
    // The player's work is split around the other two measurements: 300 us before them and 20 us
    // after count as 320 us.
    player_ns += elapsed_ns(t0, t1) + elapsed_ns(t3, t4);
    bare_ns += elapsed_ns(t1, t2);
    memcpy_ns += elapsed_ns(t2, t3);
  }
  mem_aligned_set_allocator(nullptr);
  if (allocations != 0) state.SkipWithError("the frame loop allocated");
  // Compared once, on the buffers as the last round left them.
  if (screen != bare) state.SkipWithError("the player's frame differs from the bare decode");
  smk_close(h);
  const double n = static_cast<double>(state.iterations());
  state.counters["player_fps"] = player_ns > 0 ? n * 1e9 / player_ns : 0;
  state.counters["decode_fps"] = bare_ns > 0 ? n * 1e9 / bare_ns : 0;
  state.counters["memcpy_fps"] = memcpy_ns > 0 ? n * 1e9 / memcpy_ns : 0;
  state.counters["player_over_decode"] = bare_ns > 0 ? player_ns / bare_ns : 0;
  state.counters["player_over_memcpy"] = memcpy_ns > 0 ? player_ns / memcpy_ns : 0;
  state.counters["rects_per_frame"] = static_cast<double>(rects) / n;
}
BENCHMARK(BM_PlayerFrameLoop)->Arg(0)->Arg(1)->Iterations(2400)->Unit(benchmark::kMicrosecond);

}  // namespace
