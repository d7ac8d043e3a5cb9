// Audio decompression: Huffman-coded sample differences per channel byte.

#include "video/smk_audio.h"

#include "video/smk_bits.h"
#include "video/smk_trees.h"

// Turns a bit stream into samples in a ring. Flag bits choose between nothing, mono or stereo, and
// 8 or 16 bits; one difference tree per byte of a sample frame follows, each built in its own 2048
// bytes of scratch. The first frame is stored as read, and later ones add decoded differences to
// running left and right values.
uint32_t smk_audio_decompress(const uint8_t* input, size_t size, uint32_t count, uint8_t* scratch, uint8_t* ring_start,
                          uint8_t* ring_end, uint8_t* write) {
  SmkBits bits;
  bits.begin(input, size);
  if (!bits.bit()) return 0;
  const bool stereo = bits.bit() != 0;
  const bool wide = bits.bit() != 0;
  const int trees = (stereo ? 2 : 1) * (wide ? 2 : 1);
  uint32_t* area[4];
  for (int i = 0; i < trees; ++i) {
    area[i] = reinterpret_cast<uint32_t*>(scratch + i * 2048);
    bits.bit();  // a bit before each tree, not used
    if (!smk_tree_build8(bits, area[i])) return 0;
  }
  if (count == 0) return 0;
  if (write < ring_start || write >= ring_end) return 0;
  const uint32_t frame = static_cast<uint32_t>(trees);  // bytes per sample frame
  // Whole frames only, and no more than the ring holds; a frame never
  // straddles the ring end (the ring is used in whole frames from its start).
  const size_t ring_frames = static_cast<size_t>(ring_end - ring_start) / frame;
  size_t frames = count / frame;
  if (frames > ring_frames) frames = ring_frames;
  if (frames == 0) return 0;
  const uint32_t written = static_cast<uint32_t>(frames * frame);
  // With a ring of 10 bytes and frames of 4, this is 8 bytes in, so put wraps before a frame could
  // be cut.
  uint8_t* const end = ring_start + ring_frames * frame;
  uint8_t* p = write;
  auto put = [&](const uint8_t* bytes) {
    if (p + frame > end) p = ring_start;
    for (uint32_t i = 0; i < frame; ++i) p[i] = bytes[i];
    p += frame;
  };

  uint8_t out[4];
  if (!wide) {
    uint32_t right = 0, left;
    // The right channel's first sample precedes the left in the stream, although the left is
    // stored first.
    if (stereo) right = bits.bits(8);
    left = bits.bits(8);
    out[0] = static_cast<uint8_t>(left);
    out[1] = static_cast<uint8_t>(right);
    put(out);
    for (size_t n = 1; n < frames; ++n) {
      // Only the low byte is stored, so sums wrap modulo 256: 250 plus 10 is stored as 4.
      left += smk_byte_tree_decode(bits, area[0]);
      out[0] = static_cast<uint8_t>(left);
      if (stereo) {
        right += smk_byte_tree_decode(bits, area[1]);
        out[1] = static_cast<uint8_t>(right);
      }
      put(out);
    }
    return written;
  }
  uint32_t right = 0, left;
  if (stereo) {
    right = bits.bits(8) << 8;
    right |= bits.bits(8);
  }
  left = bits.bits(8) << 8;
  left |= bits.bits(8);
  auto emit16 = [&]() {
    out[0] = static_cast<uint8_t>(left);
    out[1] = static_cast<uint8_t>(left >> 8);
    out[2] = static_cast<uint8_t>(right);
    out[3] = static_cast<uint8_t>(right >> 8);
    put(out);
  };
  emit16();
  for (size_t n = 1; n < frames; ++n) {
    uint32_t lo = smk_byte_tree_decode(bits, area[0]);
    // The low difference has its own statement because C++ fixes no order for two reads within one
    // sum. A low-byte carry reaches the high byte: 0x00FF plus lo 1 gives 0x0100.
    left = (left + lo + (smk_byte_tree_decode(bits, area[1]) << 8)) & 0xFFFF;
    if (stereo) {
      lo = smk_byte_tree_decode(bits, area[2]);
      right = (right + lo + (smk_byte_tree_decode(bits, area[3]) << 8)) & 0xFFFF;
    }
    emit16();
  }
  return written;
}
