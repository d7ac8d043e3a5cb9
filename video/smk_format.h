// The SMK2 video file: header, frame tables, palette chunks and the place of
// each chunk inside a frame. All numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kSmkHeaderSize = 104;
constexpr uint32_t kSmkTracks = 7;

// Header flag bits.
constexpr uint32_t kSmkFlagRingFrame = 1;
constexpr uint32_t kSmkFlagInterlaced = 2;
constexpr uint32_t kSmkFlagDoubled = 4;

// Audio word bits.
constexpr uint32_t kSmkAudioCompressed = 0x80000000u;
constexpr uint32_t kSmkAudioPresent = 0x40000000u;
constexpr uint32_t kSmkAudio16Bit = 0x20000000u;
constexpr uint32_t kSmkAudioStereo = 0x10000000u;
constexpr uint32_t kSmkAudioRateMask = 0x00FFFFFFu;

// Frame type bits: bit 0 a palette chunk, bit 1 + n an audio chunk of track n.
constexpr uint32_t kSmkFramePalette = 1;

// Largest picture side accepted, in pixels.
constexpr uint32_t kSmkMaxSide = 0x4000;

struct SmkHeader {
  uint8_t magic[4];
  uint32_t width;
  uint32_t height;      // as stored
  uint32_t frames;      // without the ring frame
  int32_t frame_rate;   // > 0 ms per frame; < 0 minus the period in 10 us units; 0 none
  uint32_t flags;
  uint32_t audio_size[kSmkTracks];  // largest unpacked bytes of one frame's chunk
  uint32_t tree_block_size;
  uint32_t tree_size[4];            // pattern, colour, full, type
  uint32_t audio_word[kSmkTracks];
  uint32_t reserved;
};

// Reads the 104-byte header field by field. 1 when `size` holds it and the
// magic is "SMK2", else 0.
int smk_header_read(const uint8_t* bytes, size_t size, SmkHeader* header);
// Writes the header as 104 bytes.
void smk_header_write(const SmkHeader& header, uint8_t* bytes);

// Entries of the frame tables: frames plus the ring frame.
uint64_t smk_header_entries(const SmkHeader& header);
// Offset of the frame size table, the type table, the tree block and the
// first frame's data, from the start of the file.
uint64_t smk_first_frame_offset(const SmkHeader& header);
// Whether the track is present: bit 30 set and a rate.
bool smk_track_present(const SmkHeader& header, uint32_t track);

// Layout check of a header against the file's length (64-bit sums): the
// picture (sides multiples of 4, 4..kSmkMaxSide), the tables and the tree
// block within the file, tree sizes within the largest tree. 1 when sound.
int smk_layout_check(const SmkHeader& header, uint64_t file_length);
// With the frame size table read (`entries` values): the frames end within
// the file. 1 when sound.
int smk_frames_check(const SmkHeader& header, const uint32_t* frame_sizes, uint64_t file_length);

// Applies a palette chunk (chunk[0] = L, the chunk 4 x L bytes, of which
// `size` are available) to a 256 x 3 palette, reading the old values from a
// copy taken first. Runs are cut at entry 255; the commands stop at the
// chunk's end. Returns the chunk's length 4 x L.
uint32_t smk_palette_apply(const uint8_t* chunk, size_t size, uint8_t* palette);

// The chunks of one frame: the palette chunk, each track's audio chunk (null
// when the type has no chunk of it) and the video data. A chunk whose length
// runs past the frame, or an audio chunk shorter than its words, ends the
// frame's chunks there (no further audio, no video data).
struct SmkFrameChunks {
  const uint8_t* palette;
  uint32_t palette_size;
  const uint8_t* audio[kSmkTracks];  // the chunk, its length word first
  uint32_t audio_size[kSmkTracks];
  const uint8_t* video;
  uint32_t video_size;
};
void smk_frame_chunks(const SmkHeader& header, uint8_t type, const uint8_t* frame, uint32_t size,
                      SmkFrameChunks* chunks);

inline uint32_t smk_get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void smk_put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
