// A low-level writer of binary object files (tagged big-endian chunks) for
// test fixtures, seed corpora and the data generator.
//
// It writes what it is told, field by field, most significant byte first:
// tags, words, reals, raw bytes, and chunks whose length is filled in when
// the chunk is closed (or given explicitly, so that a test can write a length
// that lies). It knows the record layouts only through the small helpers at
// the end, so damaged files are as easy to write as sound ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The tag word of four characters, first character in the high byte.
uint32_t chunk_tag(const char* four);

class ChunkWriter {
 public:
  ChunkWriter& u32(uint32_t v);
  ChunkWriter& word(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  ChunkWriter& words(std::initializer_list<int32_t> vs);
  ChunkWriter& real(float v);
  ChunkWriter& reals(std::initializer_list<float> vs);
  ChunkWriter& bytes(const void* data, size_t n);
  ChunkWriter& zeros(size_t n);
  ChunkWriter& tag(const char* four) { return u32(chunk_tag(four)); }

  // An 8-byte header with the given length.
  ChunkWriter& header(uint32_t tag, uint32_t length);
  ChunkWriter& header(const char* four, uint32_t length) { return header(chunk_tag(four), length); }

  // Opens a chunk: its tag and a length filled in by end() with the bytes
  // written in between. Chunks nest. Returns the mark end() takes.
  size_t begin(uint32_t tag);
  size_t begin(const char* four) { return begin(chunk_tag(four)); }
  ChunkWriter& end(size_t mark);

  // Whole chunks.
  // STRT of the words (or reals) given.
  ChunkWriter& strt(std::initializer_list<int32_t> vs);
  ChunkWriter& strt_reals(std::initializer_list<float> vs);
  // STRT list header {count, recordSize, flags}.
  ChunkWriter& list_header(int32_t count, int32_t recordSize, int32_t flags);
  // STNG: the characters, a zero, zeros to a multiple of 4; null: length 0.
  ChunkWriter& stng(const char* s);
  // DATA: the bytes, zeros to a multiple of 4.
  ChunkWriter& data(const std::vector<uint8_t>& block);
  // MATX of 16 reals (rows right, up, at, pos), and of the identity.
  ChunkWriter& matx(const float elements[16]);
  ChunkWriter& matx_identity();
  ChunkWriter& v3d(float x, float y, float z);
  ChunkWriter& rect(int32_t x, int32_t y, int32_t width, int32_t height);
  // RAST of a width x height raster at `depth` with rows of `stride` bytes.
  ChunkWriter& rast(int32_t width, int32_t height, int32_t depth, int32_t stride, const std::vector<uint8_t>& rows);
  // A game chunk: tag 0x5A5A5A5A + n with the payload given.
  ChunkWriter& game_chunk(uint32_t n, const std::vector<uint8_t>& payload);

  const std::vector<uint8_t>& out() const { return out_; }
  size_t size() const { return out_.size(); }
  // Overwrites the word at a byte offset (to damage a written file).
  void patch_u32(size_t offset, uint32_t v);

 private:
  std::vector<uint8_t> out_;
};

// Reads the big-endian word at an offset (for tests that look into files).
uint32_t chunk_be32(const std::vector<uint8_t>& bytes, size_t offset);
// The offset of the first chunk header of that tag at or after `from`,
// found by scanning bytes (not by parsing); npos when absent.
size_t chunk_find_tag(const std::vector<uint8_t>& bytes, const char* four, size_t from = 0);
