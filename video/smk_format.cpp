// SMK2 header, layout checks, palette chunks and chunk location.

#include "video/smk_format.h"

#include <cstring>
#include <initializer_list>

#include "video/smk_trees.h"

// Turns the raw bytes of an SMK2 file into checked numbers and pointers. A header is read first,
// then smk_layout_check must accept it before its table sizes are used, and smk_frames_check does
// the same for the frame sizes once that table is loaded. After that smk_frame_chunks splits each
// frame into palette, audio and video parts, and smk_palette_apply carries out the palette part.
// Nothing here allocates or keeps state between calls.
int smk_header_read(const uint8_t* bytes, size_t size, SmkHeader* h) {
  if (size < kSmkHeaderSize || std::memcmp(bytes, "SMK2", 4) != 0) return 0;
  std::memcpy(h->magic, bytes, 4);
  const uint8_t* p = bytes + 4;
  auto next = [&p]() {
    uint32_t v = smk_get32(p);
    p += 4;
    return v;
  };
  h->width = next();
  h->height = next();
  h->frames = next();
  h->frame_rate = static_cast<int32_t>(next());
  h->flags = next();
  for (uint32_t& v : h->audio_size) v = next();
  h->tree_block_size = next();
  for (uint32_t& v : h->tree_size) v = next();
  for (uint32_t& v : h->audio_word) v = next();
  h->reserved = next();
  return 1;
}

// The field order must mirror smk_header_read: the magic and 25 words of 4 bytes make up the 104
// bytes.
void smk_header_write(const SmkHeader& h, uint8_t* bytes) {
  std::memcpy(bytes, "SMK2", 4);
  uint8_t* p = bytes + 4;
  auto put = [&p](uint32_t v) {
    smk_put32(p, v);
    p += 4;
  };
  put(h.width);
  put(h.height);
  put(h.frames);
  put(static_cast<uint32_t>(h.frame_rate));
  put(h.flags);
  for (uint32_t v : h.audio_size) put(v);
  put(h.tree_block_size);
  for (uint32_t v : h.tree_size) put(v);
  for (uint32_t v : h.audio_word) put(v);
  put(h.reserved);
}

uint64_t smk_header_entries(const SmkHeader& h) {
  // The ring flag is bit 0, so masking it gives the 0 or 1 to add.
  return static_cast<uint64_t>(h.frames) + (h.flags & kSmkFlagRingFrame);
}

uint64_t smk_first_frame_offset(const SmkHeader& h) {
  // Each entry takes 5 bytes, 4 of size and 1 of type: 10 frames plus a ring frame and a 1000-byte
  // tree block give 104 + 55 + 1000 = 1159.
  return kSmkHeaderSize + 5 * smk_header_entries(h) + h.tree_block_size;
}

bool smk_track_present(const SmkHeader& h, uint32_t track) {
  uint32_t w = h.audio_word[track];
  return (w & kSmkAudioPresent) && (w & kSmkAudioRateMask) != 0;
}

int smk_layout_check(const SmkHeader& h, uint64_t file_length) {
  for (uint32_t side : {h.width, h.height}) {
    if (side < 4 || side > kSmkMaxSide || side % 4 != 0) return 0;
  }
  if (smk_first_frame_offset(h) > file_length) return 0;
  for (uint32_t s : h.tree_size) {
    if (s > kSmkTreeAreaMax) return 0;
  }
  return 1;
}

int smk_frames_check(const SmkHeader& h, const uint32_t* frame_sizes, uint64_t file_length) {
  uint64_t at = smk_first_frame_offset(h);
  uint64_t entries = smk_header_entries(h);
  for (uint64_t i = 0; i < entries; ++i) {
    at += frame_sizes[i];
    // Testing after each addition stops at the first frame that ends too far on, and the 64-bit
    // sum cannot wrap.
    if (at > file_length) return 0;
  }
  return 1;
}

uint32_t smk_palette_apply(const uint8_t* chunk, size_t size, uint8_t* palette) {
  if (size == 0) return 0;
  const uint32_t length = 4u * chunk[0];
  const size_t end = length < size ? length : size;
  uint8_t before[768];
  // Copies must see the palette as it was before this chunk, even where an earlier command has
  // already overwritten the source entries.
  std::memcpy(before, palette, sizeof before);
  size_t at = 1;
  uint32_t p = 0;
  while (p < 256 && at < end) {
    const uint8_t b = chunk[at];
    if (b & 0x80) {
      // 0x82 keeps 3 entries, since the low bits hold the count less one.
      uint32_t n = (b & 0x7F) + 1u;
      if (n > 256 - p) n = 256 - p;
      p += n;  // the entries keep their values
      at += 1;
    } else if (b & 0x40) {
      if (at + 2 > end) break;
      uint32_t n = (b & 0x3F) + 1u;
      const uint32_t from = chunk[at + 1];
      if (n > 256 - p) n = 256 - p;
      // The source run is cut at the last entry too: 0x43 with source 254 asks for 4 entries but
      // copies 2.
      if (n > 256 - from) n = 256 - from;
      std::memcpy(palette + 3 * p, before + 3 * from, 3 * n);
      p += n;
      at += 2;
    } else {
      if (at + 3 > end) break;
      palette[3 * p] = b;
      palette[3 * p + 1] = chunk[at + 1];
      palette[3 * p + 2] = chunk[at + 2];
      p += 1;
      at += 3;
    }
  }
  return length;
}

void smk_frame_chunks(const SmkHeader& h, uint8_t type, const uint8_t* frame, uint32_t size, SmkFrameChunks* c) {
  std::memset(c, 0, sizeof *c);
  uint32_t at = 0;
  auto stop = [&]() {
    c->video = nullptr;
    c->video_size = 0;
  };
  if (type & kSmkFramePalette) {
    if (size == 0) return stop();
    uint32_t length = 4u * frame[0];
    if (length == 0 || length > size) return stop();
    c->palette = frame;
    c->palette_size = length;
    at = length;
  }
  for (uint32_t n = 0; n < kSmkTracks; ++n) {
    // Track n answers to bit 1 + n, so type 0x05 means audio for track 1 alone.
    if (!(type & (2u << n))) continue;
    // at never exceeds size, so this subtraction cannot wrap.
    if (size - at < 4) return stop();
    uint32_t length = smk_get32(frame + at);
    uint32_t words = (h.audio_word[n] & kSmkAudioCompressed) ? 8 : 4;
    if (length < words || length > size - at) return stop();
    c->audio[n] = frame + at;
    c->audio_size[n] = length;
    at += length;
  }
  c->video = frame + at;
  c->video_size = size - at;
}
