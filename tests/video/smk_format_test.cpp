/*
 * Tests the parsing side of the SMK2 format on byte arrays built in memory: palette chunks applied
 * to an earlier palette, header fields and the offsets derived from them, size checks against the
 * file length, and the division of a frame into palette, audio and video. The edge cases centre on
 * input that runs past its limits, which must be cut or refused.
 */
#include "video/smk_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> palette_of(uint32_t seed) {
  std::vector<uint8_t> p(768);
  // The mask keeps components within the palette's 6-bit range, 0 to 63.
  for (size_t i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 5 + seed) & 63);
  return p;
}

std::vector<uint8_t> chunk(std::vector<uint8_t> commands, uint8_t length = 0) {
  // The length byte counts 4-byte units and includes itself, so 2 command bytes give (2 + 1 + 3) /
  // 4 = 1 unit. A length passed in may be too short for the commands; the loop below then drops
  // the rest.
  if (!length) length = static_cast<uint8_t>((commands.size() + 1 + 3) / 4);
  std::vector<uint8_t> c(4u * length, 0);
  c[0] = length;
  for (size_t i = 0; i < commands.size() && i + 1 < c.size(); ++i) c[i + 1] = commands[i];
  return c;
}

TEST(SmkPaletteChunk, Table) {
  const std::vector<uint8_t> before = palette_of(1);
  auto entry = [](const std::vector<uint8_t>& p, int i) { return std::vector<uint8_t>(&p[3 * i], &p[3 * i + 3]); };
  struct Case {
    const char* name;
    std::vector<uint8_t> chunk;
    std::vector<uint8_t> want;
  };
  std::vector<uint8_t> overlap = before;
  // new entry at 0, then copy 4 entries from old 0..3 to 1..4: the old
  // entry 0 (not the new one) lands at 1.
  overlap[0] = 9;
  overlap[1] = 8;
  overlap[2] = 7;
  for (int i = 1; i <= 4; ++i) std::memcpy(&overlap[3 * i], &before[3 * (i - 1)], 3);
  std::vector<uint8_t> cut = before;
  // Keep 250, then a copy of 64 from 0 cut at entry 255: entries 250..255 take old 0..5.
  for (int i = 250; i < 256; ++i) std::memcpy(&cut[3 * i], &before[3 * (i - 250)], 3);
  std::vector<uint8_t> all_new(768);
  std::vector<uint8_t> news;
  for (int i = 0; i < 256; ++i) {
    // Components stay below 64, leaving the top two bits clear, so the first byte of each triple
    // is taken as a new entry and not as a keep or copy command.
    uint8_t rgb[3] = {static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i >> 2) & 63), 5};
    std::memcpy(&all_new[3 * i], rgb, 3);
    news.insert(news.end(), rgb, rgb + 3);
  }
  std::vector<uint8_t> source_cut = before;
  // Copy of 64 entries from 250: only 250..255 exist, so 6 entries move.
  for (int i = 0; i < 6; ++i) std::memcpy(&source_cut[3 * i], &before[3 * (250 + i)], 3);
  std::vector<uint8_t> stopped = before;
  stopped[0] = 1;
  stopped[1] = 2;
  stopped[2] = 3;
  // A byte with the top bit set keeps its low 7 bits + 1 entries: 0xFF keeps 128 and 0xF9 keeps
  // 122, which makes the 250 of the cut run. With only bit 6 set it copies its low 6 bits + 1
  // entries from the old index in the next byte, so 0x43, 0x00 copies 4 from entry 0.
  const Case cases[] = {
      {"FF FF keeps all", chunk({0xFF, 0xFF}), before},
      {"four copies of 64 are the identity", chunk({0x7F, 0x00, 0x7F, 0x40, 0x7F, 0x80, 0x7F, 0xC0}), before},
      {"an overlapping copy reads the old values", chunk({9, 8, 7, 0x43, 0x00, 0xFF, 0xFF}), overlap},
      {"a run past 255 is cut", chunk({0xFF, 0xF9, 0x7F, 0x00}), cut},
      {"256 new entries", chunk(news), all_new},
      {"a copy source past 255 is cut", chunk({0x7F, 250, 0xFF, 0xFF, 0xFF}), source_cut},
      {"commands stop at the chunk's end", chunk({1, 2, 3, 4, 5, 6, 7, 8, 9}, 1), stopped},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pal = before;
    std::vector<uint8_t> bytes = c.chunk;
    bytes.resize(bytes.size() + 8, 0x11);  // what follows the chunk is not a command
    // The return value is the chunk's own size, which excludes the 8 bytes appended above.
    EXPECT_EQ(smk_palette_apply(bytes.data(), bytes.size(), pal.data()), c.chunk.size()) << c.name;
    EXPECT_EQ(pal, c.want) << c.name;
  }
  (void)entry;
}

std::vector<uint8_t> header_bytes(uint32_t frames, uint32_t flags, uint32_t tree_block) {
  SmkHeader h = {};
  std::memcpy(h.magic, "SMK2", 4);
  h.width = 32;
  h.height = 16;
  h.frames = frames;
  h.frame_rate = -1;
  h.flags = flags;
  h.tree_block_size = tree_block;
  h.audio_word[1] = kSmkAudioPresent | kSmkAudioCompressed | 22050;
  h.audio_word[2] = kSmkAudioPresent;  // no rate: not present
  std::vector<uint8_t> b(kSmkHeaderSize);
  smk_header_write(h, b.data());
  return b;
}

TEST(SmkHeader, ReadsFieldsAndEntries) {
  std::vector<uint8_t> b = header_bytes(10, kSmkFlagRingFrame, 7);
  SmkHeader h;
  ASSERT_EQ(smk_header_read(b.data(), b.size(), &h), 1);
  EXPECT_EQ(h.width, 32u);
  EXPECT_EQ(h.frame_rate, -1);
  EXPECT_EQ(smk_header_entries(h), 11u);
  // The ring frame makes 11 entries of 5 bytes each, followed by the 7-byte tree block.
  EXPECT_EQ(smk_first_frame_offset(h), 104u + 55 + 7);
  EXPECT_TRUE(smk_track_present(h, 1));
  EXPECT_FALSE(smk_track_present(h, 2));
  EXPECT_EQ(b[16], 0xFF);  // frame rate, little-endian
  b[3] = '3';
  EXPECT_EQ(smk_header_read(b.data(), b.size(), &h), 0);
  EXPECT_EQ(smk_header_read(b.data(), 103, &h), 0);
}

TEST(SmkHeader, LayoutCheckAgainstTheFileLength) {
  // The ring frame brings the entry count to 2^32, which would become 0 in 32 bits and make the
  // tables seem to fit.
  std::vector<uint8_t> b = header_bytes(0xFFFFFFFFu, kSmkFlagRingFrame, 0xFFFFFFF0u);
  SmkHeader h;
  ASSERT_EQ(smk_header_read(b.data(), b.size(), &h), 1);
  EXPECT_EQ(smk_layout_check(h, 1u << 30), 0);  // tables far beyond the file, no 32-bit wrap
  b = header_bytes(2, 0, 3);
  smk_header_read(b.data(), b.size(), &h);
  // Two entries take 10 bytes and the tree block 3. A file of exactly that length passes, and one
  // byte less is refused.
  EXPECT_EQ(smk_layout_check(h, 104 + 10 + 3), 1);
  EXPECT_EQ(smk_layout_check(h, 104 + 10 + 2), 0);
  const uint32_t sizes[2] = {5, 6};
  // The frame sizes 5 + 6 add 11 bytes to the layout, again with an exact fit accepted.
  EXPECT_EQ(smk_frames_check(h, sizes, 104 + 10 + 3 + 11), 1);
  EXPECT_EQ(smk_frames_check(h, sizes, 104 + 10 + 3 + 10), 0);
  // A length of 1000 is ample, so the width alone decides: 30 is not a multiple of 4, and 0 is
  // refused too.
  h.width = 30;
  EXPECT_EQ(smk_layout_check(h, 1000), 0);
  h.width = 0;
  EXPECT_EQ(smk_layout_check(h, 1000), 0);
}

TEST(SmkFrameChunks, LocatesPaletteAudioAndVideo) {
  std::vector<uint8_t> b = header_bytes(1, 0, 0);
  SmkHeader h;
  smk_header_read(b.data(), b.size(), &h);
  // Type 0b101: palette and track 1 (compressed: two words).
  std::vector<uint8_t> frame = {2, 0xFF, 0xFF, 0, 0, 0, 0, 0, 12, 0, 0, 0, 40, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0x77, 0x66};
  SmkFrameChunks c;
  smk_frame_chunks(h, 0x05, frame.data(), static_cast<uint32_t>(frame.size()), &c);
  EXPECT_EQ(c.palette, frame.data());
  EXPECT_EQ(c.palette_size, 8u);
  EXPECT_EQ(c.audio[1], frame.data() + 8);
  EXPECT_EQ(c.audio_size[1], 12u);
  EXPECT_EQ(c.audio[0], nullptr);
  EXPECT_EQ(c.video, frame.data() + 20);
  EXPECT_EQ(c.video_size, frame.size() - 20);
  // A chunk past the frame's end ends the chunks there.
  frame[8] = 200;
  smk_frame_chunks(h, 0x05, frame.data(), static_cast<uint32_t>(frame.size()), &c);
  EXPECT_EQ(c.palette, frame.data());
  EXPECT_EQ(c.audio[1], nullptr);
  EXPECT_EQ(c.video, nullptr);
  // An audio chunk shorter than its two words.
  frame[8] = 7;
  smk_frame_chunks(h, 0x05, frame.data(), static_cast<uint32_t>(frame.size()), &c);
  EXPECT_EQ(c.audio[1], nullptr);
  EXPECT_EQ(c.video, nullptr);
  // Type 0: all video.
  smk_frame_chunks(h, 0x00, frame.data(), static_cast<uint32_t>(frame.size()), &c);
  EXPECT_EQ(c.video, frame.data());
  EXPECT_EQ(c.video_size, frame.size());
}

}  // namespace
