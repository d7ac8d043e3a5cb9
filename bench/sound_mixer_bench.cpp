// The sound kit's mixer at the game's load: six looped 8-bit mono voices at
// 11025 Hz and one 16-bit stereo video track at 22050 Hz, mixed into 22050 Hz
// stereo in blocks of 1024 frames. Measured beside a memcpy of the
// accumulator block once per voice (the memory traffic of touching the
// output), in the same loop. Before timing, one block is checked against a
// plain per-frame rendering of the same voices.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/mixer.h"

namespace {

constexpr int32_t kOutRate = 22050;
constexpr uint32_t kBlock = 1024;
constexpr int kVoices = 7;

struct Scene {
  std::vector<std::vector<uint8_t>> data;
  std::vector<MixVoice> voices;
};

Scene make_scene() {
  Scene s;
  uint32_t x = 12345;
  for (int v = 0; v < kVoices; ++v) {
    bool track = v == kVoices - 1;
    std::vector<uint8_t> bytes(track ? 22050 * 4 : 5000 + 977 * static_cast<size_t>(v));
    for (uint8_t& b : bytes) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 24);
    }
    s.data.push_back(std::move(bytes));
  }
  for (int v = 0; v < kVoices; ++v) {
    bool track = v == kVoices - 1;
    MixVoice m;
    m.playing = true;
    m.format = track ? MIX_16_STEREO : MIX_8_MONO;
    m.is_signed = track;
    m.data = s.data[static_cast<size_t>(v)].data();
    m.bytes = static_cast<uint32_t>(s.data[static_cast<size_t>(v)].size());
    m.loops_left = 0;
    m.step = mixer_step(track ? 22050 : 11025, kOutRate);
    mixer_gains(100 + v, 20 + 15 * v, 127, &m.gain_left, &m.gain_right);
    s.voices.push_back(m);
  }
  return s;
}

void mix_block(std::vector<MixVoice>& voices, std::vector<int32_t>& acc, std::vector<int16_t>& out) {
  std::fill(acc.begin(), acc.end(), 0);
  for (MixVoice& v : voices) mixer_run(&v, acc.data(), kBlock, 2);
  mixer_clip(acc.data(), out.data(), out.size());
}

int32_t plain_sample(const MixVoice& v, uint32_t frame, int channel) {
  uint32_t fb = mixer_frame_bytes(v.format);
  const uint8_t* p = v.data + static_cast<size_t>(frame) * fb;
  if (v.format == MIX_8_MONO) return (static_cast<int32_t>(p[0]) - 128) * 256;
  const uint8_t* q = p + 2 * channel;
  return static_cast<int16_t>(static_cast<uint16_t>(q[0] | q[1] << 8));
}

// One block rendered frame by frame, straight from the definitions.
std::vector<int16_t> plain_block(const Scene& s) {
  std::vector<int64_t> acc(kBlock * 2, 0);
  for (const MixVoice& v : s.voices) {
    uint32_t frames = v.bytes / mixer_frame_bytes(v.format);
    uint64_t pos = v.pos;
    for (uint32_t k = 0; k < kBlock; ++k) {
      uint32_t i = static_cast<uint32_t>(pos >> 32) % frames;
      uint32_t j = i + 1 < frames ? i + 1 : i;
      int32_t f = static_cast<int32_t>(static_cast<uint32_t>(pos) >> 17);
      for (int c = 0; c < 2; ++c) {
        int ch = v.format == MIX_8_MONO ? 0 : c;
        int32_t a = plain_sample(v, i, ch), b = plain_sample(v, j, ch);
        int32_t x = a + (((b - a) * f) >> 15);
        acc[2 * k + static_cast<uint32_t>(c)] += (static_cast<int64_t>(x) * (c ? v.gain_right : v.gain_left)) >> 16;
      }
      pos += v.step;
      if ((pos >> 32) >= frames) pos -= static_cast<uint64_t>(frames) << 32;
    }
  }
  std::vector<int16_t> out(acc.size());
  for (size_t i = 0; i < acc.size(); ++i) out[i] = static_cast<int16_t>(std::clamp<int64_t>(acc[i], -32768, 32767));
  return out;
}

void BM_MixerOverMemcpy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Scene scene = make_scene();
  std::vector<int32_t> acc(kBlock * 2);
  std::vector<int16_t> out(kBlock * 2);
  std::vector<int32_t> copy(kBlock * 2);
  {
    std::vector<MixVoice> first = scene.voices;
    mix_block(first, acc, out);
    if (out != plain_block(scene)) {
      state.SkipWithError("mixer output differs from the plain rendering");
      return;
    }
  }
  double mix_ns = 0;
  double copy_ns = 0;
  uint64_t blocks = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    mix_block(scene.voices, acc, out);
    auto t1 = Clock::now();
    for (int v = 0; v < kVoices; ++v) {
      std::memcpy(copy.data(), acc.data(), acc.size() * sizeof(int32_t));
      benchmark::DoNotOptimize(copy.data());
    }
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(out.data());
    mix_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    copy_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    ++blocks;
  }
  double frames = static_cast<double>(blocks) * kBlock;
  state.counters["mix_ns_per_frame"] = mix_ns / frames;
  state.counters["memcpy_ns_per_frame"] = copy_ns / frames;
  state.counters["mix_over_memcpy"] = copy_ns > 0 ? mix_ns / copy_ns : 0;
  // Real time one second of output takes to mix, as a share of the second.
  state.counters["cpu_share_of_realtime"] = mix_ns / frames * kOutRate / 1e9;
}
BENCHMARK(BM_MixerOverMemcpy);

}  // namespace
