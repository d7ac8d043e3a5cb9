// One compressed audio chunk into a small ring.
//
// Input: byte 0 the ring's length (1..64), byte 1 the write offset (mod the
// length), bytes 2-3 the byte count (little-endian); the rest is the stream.
// The ring sits inside a larger buffer whose guard bytes must stay intact,
// and the bytes the call reports fit the count and the ring.

#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/writers/smk_writer.h"
#include "video/smk_audio.h"
#include "video/smk_format.h"

namespace {

void write_seeds(FuzzSeeds& seeds) {
  SmkVideoSource src = smk_fixture("all-paths");
  SmkEncoded enc = smk_encode(src);
  const std::vector<uint8_t>& f = enc.file;
  SmkHeader h;
  smk_header_read(f.data(), f.size(), &h);
  uint64_t e = smk_header_entries(h);
  const uint8_t* at = f.data() + smk_first_frame_offset(h);
  for (uint64_t i = 0; i < e; ++i) {
    uint32_t size = smk_get32(f.data() + kSmkHeaderSize + 4 * i);
    SmkFrameChunks c;
    smk_frame_chunks(h, f[kSmkHeaderSize + 4 * e + i], at, size, &c);
    for (uint32_t n = 0; n < kSmkTracks; ++n) {
      if (!c.audio[n] || !(h.audio_word[n] & kSmkAudioCompressed)) continue;
      uint32_t count = smk_get32(c.audio[n] + 4);
      for (uint8_t ring : {uint8_t{64}, uint8_t{7}, uint8_t{16}}) {
        std::vector<uint8_t> in = {ring, static_cast<uint8_t>(ring / 2), static_cast<uint8_t>(count),
                                   static_cast<uint8_t>(count >> 8)};
        in.insert(in.end(), c.audio[n] + 8, c.audio[n] + c.audio_size[n]);
        seeds.add(in);
        in.resize(4 + (c.audio_size[n] - 8) / 2);  // cut inside the stream
        seeds.add(in);
      }
    }
    at += size;
  }
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t ring = (data[0] % 64) + 1u;
  const uint32_t write = data[1] % ring;
  const uint32_t count = data[2] | static_cast<uint32_t>(data[3]) << 8;
  std::vector<uint8_t> buffer(ring + 32, 0xA5);
  std::vector<uint8_t> scratch(kSmkAudioScratchSize);
  uint8_t* start = buffer.data() + 16;
  const uint32_t written =
      smk_audio_decompress(data + 4, size - 4, count, scratch.data(), start, start + ring, start + write);
  // What it says it wrote is at most what was asked and what the ring holds.
  if (written > count || written > ring) __builtin_trap();
  for (uint32_t i = 0; i < 16; ++i) {
    if (buffer[i] != 0xA5 || buffer[16 + ring + i] != 0xA5) __builtin_trap();
  }
  return 0;
}
