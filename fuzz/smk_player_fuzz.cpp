// The player over a whole SMK2 file from a temporary file: opened whole and
// ringed with all tracks, every frame played once with period 0 (wait, do
// frame, rectangles, audio, next frame), then closed. Every rectangle lies
// inside the output and each video's allocation count comes back to 0.
// Pictures are limited to 2^18 pixels and 64 frames so that one input stays
// quick.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/writers/smk_writer.h"
#include "video/smk_player.h"

namespace {

void write_seeds(FuzzSeeds& seeds) {
  for (const std::string& name : smk_fixture_names()) {
    if (name == "bench") continue;
    SmkEncoded enc = smk_encode(smk_fixture(name));
    seeds.add(enc.file);
    seeds.add(std::vector<uint8_t>(enc.file.begin(), enc.file.begin() + enc.file.size() * 3 / 4));
  }
}

int track_open(SmkTrack*, uint32_t) { return 1; }
uint64_t position(SmkTrack* t) { return t->bytes_written; }  // the sound keeps up
uint32_t fake_ms = 0;
uint32_t clock_read() { return fake_ms += 7; }
void clock_nothing() {}

std::string temp_path() {
  static std::string path = "/tmp/thalwick-smkplayer-fuzz-" + std::to_string(getpid()) + ".smk";
  return path;
}

void play(const char* path, uint32_t flags, int32_t ring) {
  SmkHandle* h = smk_open(path, flags, ring);
  if (!h) return;
  const uint32_t width = h->header.width, height = h->header.height;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height);
  smk_set_output(h, 0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), out.data(), 0);
  std::vector<uint8_t> audio(1u << 16);
  for (uint32_t f = 0; f <= h->header.frames; ++f) {
    for (int i = 0; i < 4 && smk_wait(h); ++i) {
    }
    smk_do_frame(h);
    while (smk_next_rect(h, static_cast<int32_t>(f % 3))) {
      const SmkRect& r = h->changed_rect;
      if (uint64_t{r.x} + r.width > width || uint64_t{r.y} + r.height > height) __builtin_trap();
    }
    uint32_t largest = 0;
    for (uint32_t size : h->header.audio_size) largest = size > largest ? size : largest;
    if (largest <= audio.size()) smk_get_audio(h, audio.data(), kSmkOpenAllTracks);
    smk_next_frame(h);
  }
  smk_close(h);
  if (smk_closed_allocation() != 0) __builtin_trap();
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SmkHeader h;
  if (!smk_header_read(data, size, &h)) return 0;
  if (static_cast<uint64_t>(h.width) * h.height > (1u << 18) || h.frames > 64) return 0;
  smk_sound_hooks.track_open = track_open;
  smk_sound_hooks.play_position = position;
  smk_sound_hooks.clock_start = clock_nothing;
  smk_sound_hooks.clock_read = clock_read;
  smk_sound_hooks.clock_stop = clock_nothing;
  const std::string path = temp_path();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  play(path.c_str(), kSmkOpenAllTracks | kSmkOpenWholeFile, -1);
  play(path.c_str(), kSmkOpenAllTracks, 1);
  play(path.c_str(), kSmkOpenAllTracks | kSmkOpenFillRing, -1);
  std::remove(path.c_str());
  return 0;
}
