/*
 * Builds a file of tagged chunks in memory: a 4-byte tag, a 4-byte big-endian payload length, then
 * the payload, all appended to the one vector out_. Leaf chunks know their length up front and go
 * through header, while chunks that hold others are opened with begin and closed with end, which
 * fills in the length afterwards. The two free functions at the bottom read such bytes back.
 */
#include "tools/writers/chunk_writer.h"

#include <cstring>

// The first character lands in the top byte, so u32 writes the tag in reading order: "RECT"
// becomes 0x52454354. Four characters are read whatever the string holds, hence the trailing space
// in "V3D ".
uint32_t chunk_tag(const char* four) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(four[i]);
  return v;
}

ChunkWriter& ChunkWriter::u32(uint32_t v) {
  out_.push_back(static_cast<uint8_t>(v >> 24));
  out_.push_back(static_cast<uint8_t>(v >> 16));
  out_.push_back(static_cast<uint8_t>(v >> 8));
  out_.push_back(static_cast<uint8_t>(v));
  return *this;
}

ChunkWriter& ChunkWriter::words(std::initializer_list<int32_t> vs) {
  for (int32_t v : vs) word(v);
  return *this;
}

ChunkWriter& ChunkWriter::real(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return u32(bits);
}

ChunkWriter& ChunkWriter::reals(std::initializer_list<float> vs) {
  for (float v : vs) real(v);
  return *this;
}

ChunkWriter& ChunkWriter::bytes(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + n);
  return *this;
}

ChunkWriter& ChunkWriter::zeros(size_t n) {
  out_.insert(out_.end(), n, 0);
  return *this;
}

ChunkWriter& ChunkWriter::header(uint32_t tag, uint32_t length) { return u32(tag).u32(length); }

// The mark is an offset, not a pointer, so it stays valid when out_ reallocates.
size_t ChunkWriter::begin(uint32_t tag) {
  u32(tag).u32(0);
  return out_.size();
}

// The length counts all bytes since the mark, nested headers included, so inner chunks must be
// ended first. A RECT gets 24: 8 for the STRT header and 16 for its four words.
ChunkWriter& ChunkWriter::end(size_t mark) {
  patch_u32(mark - 4, static_cast<uint32_t>(out_.size() - mark));
  return *this;
}

ChunkWriter& ChunkWriter::strt(std::initializer_list<int32_t> vs) {
  header("STRT", static_cast<uint32_t>(4 * vs.size()));
  return words(vs);
}

ChunkWriter& ChunkWriter::strt_reals(std::initializer_list<float> vs) {
  header("STRT", static_cast<uint32_t>(4 * vs.size()));
  return reals(vs);
}

ChunkWriter& ChunkWriter::list_header(int32_t count, int32_t recordSize, int32_t flags) {
  return strt({count, recordSize, flags});
}

// Rounding up from chars + 4 leaves at least one terminating zero: 3 characters take 4 bytes, 4
// take 8. A null string has length 0, an empty one 4.
ChunkWriter& ChunkWriter::stng(const char* s) {
  if (!s) return header("STNG", 0);
  size_t chars = std::strlen(s);
  size_t length = (chars + 4) / 4 * 4;
  header("STNG", static_cast<uint32_t>(length));
  bytes(s, chars);
  return zeros(length - chars);
}

// The stored length includes the padding, so 5 bytes are recorded as 8.
ChunkWriter& ChunkWriter::data(const std::vector<uint8_t>& block) {
  size_t length = (block.size() + 3) / 4 * 4;
  header("DATA", static_cast<uint32_t>(length));
  bytes(block.data(), block.size());
  return zeros(length - block.size());
}

ChunkWriter& ChunkWriter::matx(const float elements[16]) {
  size_t m = begin("MATX");
  header("STRT", 64);
  for (int i = 0; i < 16; ++i) real(elements[i]);
  return end(m);
}

ChunkWriter& ChunkWriter::matx_identity() {
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return matx(identity);
}

ChunkWriter& ChunkWriter::v3d(float x, float y, float z) {
  size_t m = begin("V3D ");
  strt_reals({x, y, z});
  return end(m);
}

ChunkWriter& ChunkWriter::rect(int32_t x, int32_t y, int32_t width, int32_t height) {
  size_t m = begin("RECT");
  strt({x, y, width, height});
  return end(m);
}

ChunkWriter& ChunkWriter::rast(int32_t width, int32_t height, int32_t depth, int32_t stride,
                               const std::vector<uint8_t>& rows) {
  size_t m = begin("RAST");
  strt({width, height, depth, stride});
  data(rows);
  return end(m);
}

// Unlike data, this adds no padding and records the exact size.
ChunkWriter& ChunkWriter::game_chunk(uint32_t n, const std::vector<uint8_t>& payload) {
  header(0x5A5A5A5Au + n, static_cast<uint32_t>(payload.size()));
  return bytes(payload.data(), payload.size());
}

void ChunkWriter::patch_u32(size_t offset, uint32_t v) {
  out_[offset] = static_cast<uint8_t>(v >> 24);
  out_[offset + 1] = static_cast<uint8_t>(v >> 16);
  out_[offset + 2] = static_cast<uint8_t>(v >> 8);
  out_[offset + 3] = static_cast<uint8_t>(v);
}

uint32_t chunk_be32(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) << 24 | static_cast<uint32_t>(bytes[offset + 1]) << 16 |
         static_cast<uint32_t>(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

// Tests every byte offset, so payload bytes can match too. The 8-byte bound keeps the length field
// after a match readable.
size_t chunk_find_tag(const std::vector<uint8_t>& bytes, const char* four, size_t from) {
  for (size_t i = from; i + 8 <= bytes.size(); ++i)
    if (std::memcmp(bytes.data() + i, four, 4) == 0) return i;
  return std::string::npos;
}
