/*
 * Drives the byte streams over memory blocks, named files and files the caller has opened. Words
 * are stored most significant byte first, so the tests compare exact bytes as well as values read
 * back. A call answers 1 or a pointer when it works and 0 or null when it fails, and the code is
 * then taken with ZtErrorGetAndClear. Written memory leaves a stream only at its close, in a heap
 * block the caller must free. Memory and file streams differ at the end of the data, above all
 * when skipping.
 */
#include "zt/core/stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/fixture.h"
#include "zt/core/error.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Adds two ways to see what a stream wrote: the block handed back at the close, and the file read
// without the stream layer.
class StreamTest : public ZtTest {
 protected:
  // Closes a memory write or append stream and returns its bytes (freeing
  // the handed-back block).
  static Bytes close_bytes(ZtStream* s) {
    // The size starts at an impossible -1, but the null address decides: a stream with nothing
    // written gives no data, and the result stays empty.
    ZtMemoryBlock out{nullptr, -1};
    EXPECT_EQ(ZtStreamClose(s, &out), 1);
    Bytes bytes;
    if (out.data) bytes.assign(static_cast<uint8_t*>(out.data), static_cast<uint8_t*>(out.data) + out.size);
    // The block belongs to the caller after the close and comes from the C heap. Freeing null does
    // nothing, so the empty case needs no branch.
    std::free(out.data);
    return bytes;
  }

  // Opens the exact name with the standard library, so a test using it also fixes the spelling
  // under which the file was created.
  std::string read_file(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// A memory write stream starts without a block and makes its own buffer, so the argument may be
// null here; reading and appending refuse that.
ZtStream* open_write() { return ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr); }

// The sizes are in bytes, not words. 258 is 0x00000102 and is stored as 00 00 01 02; -2 is FF FF
// FF FE; 1.0 has the bit pattern 3F800000.
TEST_F(StreamTest, WordWritersStoreMostSignificantByteFirst) {
  ZtStream* s = open_write();
  ASSERT_NE(s, nullptr);
  int32_t ints[3] = {258, -2, 0x01020304};
  float reals[2] = {1.0f, -2.5f};
  EXPECT_EQ(ZtStreamWriteInts(s, ints, sizeof ints), 1);
  EXPECT_EQ(ZtStreamWriteReals(s, reals, sizeof reals), 1);
  EXPECT_EQ(close_bytes(s), (Bytes{0x00, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04,
                                   0x3F, 0x80, 0x00, 0x00, 0xC0, 0x20, 0x00, 0x00}));
  // The caller's words are as they were.
  EXPECT_EQ(ints[0], 258);
  EXPECT_EQ(ints[1], -2);
  EXPECT_EQ(ints[2], 0x01020304);
  EXPECT_EQ(reals[0], 1.0f);
  EXPECT_EQ(reals[1], -2.5f);
}

TEST_F(StreamTest, WriteRealsOfAThousandBytesOrMoreGiveTheSameBytes) {
  // Blocks from 1024 bytes on are turned around in a heap copy instead of the
  // module buffer; the bytes must not differ.
  std::vector<float> reals(300);
  for (size_t i = 0; i < reals.size(); ++i) reals[i] = static_cast<float>(i) * 0.75f - 100.0f;
  Bytes expected;
  for (float r : reals) {
    uint32_t bits;
    std::memcpy(&bits, &r, 4);
    // Shifting the bit pattern gives the high byte first on any host, so the expected bytes do not
    // lean on the conversion being tested.
    for (int shift = 24; shift >= 0; shift -= 8) expected.push_back(static_cast<uint8_t>(bits >> shift));
  }
  // 1020 is the last whole-word size below the switch to the heap copy, 1024 the first one at it,
  // and 1200 is all 300 values.
  for (int32_t n : {1020, 1024, 1200}) {
    ZtStream* s = open_write();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ZtStreamWriteReals(s, reals.data(), n), 1);
    EXPECT_EQ(close_bytes(s), Bytes(expected.begin(), expected.begin() + n)) << n;
  }
}

// The block holds four words and two loose bytes, 18 in all: two single integers, one real, then a
// read of 6 bytes that takes the rest.
TEST_F(StreamTest, WordReadersTurnWholeWordsToHostOrder) {
  uint8_t bytes[] = {0x00, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE, 0x3F, 0x80, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x07, 0xAA, 0xBB};
  ZtMemoryBlock block{bytes, sizeof bytes};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ZtStreamReadInt(s), 258);
  EXPECT_EQ(ZtStreamReadInt(s), -2);
  float real = 0;
  EXPECT_EQ(ZtStreamReadReals(s, &real, 4), 1);
  EXPECT_EQ(real, 1.0f);
  // Six bytes: one whole word and a remainder left as read.
  int32_t words[2] = {0, 0};
  EXPECT_EQ(ZtStreamReadInts(s, words, 6), 1);
  EXPECT_EQ(words[0], 7);
  // The remainder is looked at byte by byte because it was not turned; read as an integer its
  // value would depend on the host. The third byte is still the zero it was set to.
  const auto* tail = reinterpret_cast<const uint8_t*>(&words[1]);
  EXPECT_EQ(tail[0], 0xAA);
  EXPECT_EQ(tail[1], 0xBB);
  EXPECT_EQ(tail[2], 0x00);
  EXPECT_EQ(ZtStreamClose(s, nullptr), 1);
}

// Three bytes are not a word, so none is consumed. The 0 returned could also be a stored value;
// only the error code tells the two apart.
TEST_F(StreamTest, ReadIntAtTheEndGivesZeroAndEndOfData) {
  uint8_t bytes[] = {0x12, 0x34, 0x56};
  ZtMemoryBlock block{bytes, sizeof bytes};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ZtStreamReadInt(s), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END);
  EXPECT_EQ(s->position, 0);
  EXPECT_EQ(ZtStreamClose(s, nullptr), 1);
}

// Eight bytes are wanted and four are there, so nothing is copied, yet the caller's old words are
// still turned: 0x01020304 becomes 0x04030201. After a failed read the buffer can't be taken as
// unchanged.
TEST_F(StreamTest, ReadIntsTurnsTheBufferEvenWhenTheReadFails) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  ZtMemoryBlock block{bytes, sizeof bytes};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  ASSERT_NE(s, nullptr);
  int32_t words[2] = {0x01020304, 0x0A0B0C0D};
  EXPECT_EQ(ZtStreamReadInts(s, words, 8), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END);
  EXPECT_EQ(words[0], 0x04030201);
  EXPECT_EQ(words[1], 0x0D0C0B0A);
  EXPECT_EQ(s->position, 0);
  EXPECT_EQ(ZtStreamClose(s, nullptr), 1);
}

// A read and a skip fail differently: the read of 4 at position 8 leaves the position there, while
// the skip of 5 moves it to the end at 10.
TEST_F(StreamTest, MemoryReadStopsAtTheEndOfTheBlock) {
  uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ZtMemoryBlock block{bytes, sizeof bytes};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  ASSERT_NE(s, nullptr);
  uint8_t got[8] = {};
  EXPECT_EQ(ZtStreamRead(s, got, 8), 1);
  EXPECT_EQ(got[7], 7);
  uint8_t more[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(ZtStreamRead(s, more, 4), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END);
  EXPECT_EQ(s->position, 8);
  EXPECT_EQ(more[0], 0xEE) << "nothing is copied by a failed read";
  EXPECT_EQ(ZtStreamSkip(s, 5), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END);
  EXPECT_EQ(s->position, 10);
  EXPECT_EQ(ZtStreamClose(s, nullptr), 1);
}

// In 32 bits 4 + 0xFFFFFFFC wraps to 0, so a test of the plain sum would move the stream back to
// its start. The skip has to fail and stop at 16 instead.
TEST_F(StreamTest, MemorySkipIsUnsignedAndNeverMovesBackwards) {
  uint8_t bytes[16] = {};
  ZtMemoryBlock block{bytes, sizeof bytes};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  ASSERT_NE(s, nullptr);
  // Skipping nothing is allowed, unlike reading or writing zero bytes.
  EXPECT_EQ(ZtStreamSkip(s, 0), 1);
  EXPECT_EQ(ZtStreamSkip(s, 4), 1);
  EXPECT_EQ(s->position, 4);
  EXPECT_EQ(ZtStreamSkip(s, 0xFFFFFFFCu), 0);  // -4 as a signed count
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END);
  EXPECT_EQ(s->position, 16);
  EXPECT_EQ(ZtStreamClose(s, nullptr), 1);
}

// The first write makes a buffer of 512 bytes. When a write does not fit, the buffer grows by 512
// or by the length of that write, whichever is larger: after 1 byte a write of 600 gives 512 + 600
// = 1112, and after 511 a write of 2 gives 1024.
TEST_F(StreamTest, MemoryWriteBufferGrowsByTheStepOrByTheWrite) {
  struct Case {
    std::vector<int32_t> writes;
    int32_t size;  // buffer size after the writes
  };
  const Case cases[] = {
      {{1}, 512},         {{1, 600}, 1112}, {{512}, 512},      {{513}, 1025},
      {{511, 1}, 512},    {{511, 2}, 1024}, {{100, 100, 100, 100, 100, 100}, 1024},
  };
  for (const Case& c : cases) {
    ZtStream* s = open_write();
    ASSERT_NE(s, nullptr);
    int32_t total = 0;
    std::vector<uint8_t> data(2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    Bytes expected;
    for (int32_t n : c.writes) {
      EXPECT_EQ(ZtStreamWrite(s, data.data(), n), 1);
      expected.insert(expected.end(), data.begin(), data.begin() + n);
      total += n;
    }
    // The buffer's size is its capacity and the position is the number of bytes written; only the
    // latter decides how much is handed back.
    EXPECT_EQ(s->size, c.size) << "writes ending at " << total;
    EXPECT_EQ(s->position, total);
    EXPECT_EQ(close_bytes(s), expected);
  }
}

TEST_F(StreamTest, WriteStreamWithNothingWrittenHandsBackAnEmptyBlock) {
  ZtStream* s = open_write();
  ASSERT_NE(s, nullptr);
  // Both fields start with junk, to show that the close overwrites them even when there is nothing
  // to hand over.
  ZtMemoryBlock out{reinterpret_cast<void*>(1), 99};
  EXPECT_EQ(ZtStreamClose(s, &out), 1);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.size, 0);
}

TEST_F(StreamTest, AppendKeepsTheEarlierBytesAndGrowsTheBlock) {
  // The block comes from malloc because the stream takes it over and enlarges it. The test does
  // not free or use it again; close_bytes frees whatever block comes back.
  auto* start = static_cast<uint8_t*>(std::malloc(3));
  std::memcpy(start, "abc", 3);
  ZtMemoryBlock block{start, 3};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_APPEND, &block);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->position, 3);
  EXPECT_EQ(ZtStreamWrite(s, "de", 2), 1);
  // The growth step is added to the 3 bytes the block had, not rounded up to a multiple of 512.
  EXPECT_EQ(s->size, 3 + 512);
  EXPECT_EQ(close_bytes(s), (Bytes{'a', 'b', 'c', 'd', 'e'}));
}

// A null address is accepted here because the size is 0, and the buffer then starts at 512 as for
// a new write stream.
TEST_F(StreamTest, AppendToAnEmptyBlockActsAsAWrite) {
  ZtMemoryBlock block{nullptr, 0};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_APPEND, &block);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ZtStreamWrite(s, "xy", 2), 1);
  EXPECT_EQ(s->size, 512);
  EXPECT_EQ(close_bytes(s), (Bytes{'x', 'y'}));
}

// The access mode is checked before any byte moves, so positions, the caller's buffer and the
// source block all stay as they were, and both streams remain usable up to their close.
TEST_F(StreamTest, UseAgainstTheAccessModeFailsAndChangesNothing) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ZtMemoryBlock block{bytes, sizeof bytes};
  ZtStream* reader = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  ZtStream* writer = open_write();
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(ZtStreamWrite(writer, bytes, 3), 1);
  uint8_t got[4] = {0, 0, 0, 0};

  EXPECT_EQ(ZtStreamRead(writer, got, 2), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_ACCESS);
  EXPECT_EQ(ZtStreamSkip(writer, 1), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_ACCESS);
  EXPECT_EQ(ZtStreamReadInt(writer), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_ACCESS);
  EXPECT_EQ(writer->position, 3);
  EXPECT_EQ(got[0], 0);

  EXPECT_EQ(ZtStreamWrite(reader, got, 2), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_ACCESS);
  EXPECT_EQ(reader->position, 0);
  EXPECT_EQ(bytes[0], 1);

  EXPECT_EQ(ZtStreamClose(reader, nullptr), 1);
  EXPECT_EQ(close_bytes(writer), (Bytes{1, 2, 3}));
}

TEST_F(StreamTest, BadArgumentsAreNullArgumentErrors) {
  uint8_t bytes[4] = {};
  ZtMemoryBlock block{bytes, sizeof bytes};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  ZtStream* w = open_write();
  ASSERT_NE(s, nullptr);
  ASSERT_NE(w, nullptr);
  uint8_t got[4];
  struct Case {
    const char* what;
    int32_t result;
  };
  // The calls run while this array is being filled, in the order listed, and the loop below only
  // looks at their answers. Zero and negative counts are treated like null pointers.
  const Case cases[] = {
      {"read, null stream", ZtStreamRead(nullptr, got, 1)},
      {"read, null buffer", ZtStreamRead(s, nullptr, 1)},
      {"read, zero bytes", ZtStreamRead(s, got, 0)},
      {"read, negative count", ZtStreamRead(s, got, -1)},
      {"write, null stream", ZtStreamWrite(nullptr, got, 1)},
      {"write, null buffer", ZtStreamWrite(w, nullptr, 1)},
      {"write, zero bytes", ZtStreamWrite(w, got, 0)},
      {"write, negative count", ZtStreamWrite(w, got, -5)},
      {"skip, null stream", ZtStreamSkip(nullptr, 1)},
      {"close, null stream", ZtStreamClose(nullptr, nullptr)},
      {"read ints, null out", ZtStreamReadInts(s, nullptr, 4)},
      {"write reals, null data", ZtStreamWriteReals(w, nullptr, 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, 0) << c.what;
  }
  // Every case recorded error 1; the first stays.
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  // Taking the error clears the pending state, but the raw code can still be read afterwards.
  EXPECT_EQ(ZtErrorGetRaw(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(s->position, 0);
  EXPECT_EQ(w->position, 0);
  EXPECT_EQ(ZtStreamClose(s, nullptr), 1);
  EXPECT_EQ(close_bytes(w), Bytes{});
}

// The argument's meaning depends on the kind: a block for memory, a name for a named file, an open
// FILE for a caller's file. It is passed untyped, so the kind has to match it.
TEST_F(StreamTest, FailedOpensAnswerNullWithTheirCode) {
  uint8_t bytes[4] = {};
  ZtMemoryBlock good{bytes, 4};
  ZtMemoryBlock no_address{nullptr, 4};
  ZtMemoryBlock negative{bytes, -1};
  struct Case {
    const char* what;
    int32_t kind, access;
    const void* argument;
    int32_t code;
  };
  const Case cases[] = {
      {"unknown kind", 4, ZT_STREAM_READ, &good, ZT_ERR_STREAM_KIND},
      {"unknown kind 0", 0, ZT_STREAM_READ, "x", ZT_ERR_STREAM_KIND},
      {"caller file null", ZT_STREAM_FILE, ZT_STREAM_READ, nullptr, ZT_ERR_NULL_ARGUMENT},
      {"name null", ZT_STREAM_NAMED, ZT_STREAM_READ, nullptr, ZT_ERR_NULL_ARGUMENT},
      {"name with unknown access", ZT_STREAM_NAMED, 4, "NEW.BIN", ZT_ERR_STREAM_ACCESS},
      {"missing file", ZT_STREAM_NAMED, ZT_STREAM_READ, "MISSING.BIN", ZT_ERR_OPEN},
      {"file in a missing directory", ZT_STREAM_NAMED, ZT_STREAM_WRITE, "NODIR\\X.BIN", ZT_ERR_OPEN},
      {"memory read without block", ZT_STREAM_MEMORY, ZT_STREAM_READ, nullptr, ZT_ERR_NULL_ARGUMENT},
      {"memory append without block", ZT_STREAM_MEMORY, ZT_STREAM_APPEND, nullptr, ZT_ERR_NULL_ARGUMENT},
      {"memory block without address", ZT_STREAM_MEMORY, ZT_STREAM_READ, &no_address, ZT_ERR_NULL_ARGUMENT},
      {"memory block of negative size", ZT_STREAM_MEMORY, ZT_STREAM_READ, &negative, ZT_ERR_NULL_ARGUMENT},
      {"memory with unknown access", ZT_STREAM_MEMORY, 0, &good, ZT_ERR_STREAM_ACCESS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZtStreamOpen(c.kind, c.access, c.argument), nullptr) << c.what;
    EXPECT_EQ(ZtErrorGetAndClear(), c.code) << c.what;
  }
  // The refused name created nothing.
  EXPECT_FALSE(host_file_exists("NEW.BIN"));
}

// Closing without a place for the bytes would lose them. The close is refused instead, the stream
// can still be written, and a second close with a block hands over everything.
TEST_F(StreamTest, WrittenMemoryStreamStaysOpenWithoutABlockToReceiveItsBytes) {
  ZtStream* s = open_write();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(ZtStreamWrite(s, "abc", 3), 1);
  EXPECT_EQ(ZtStreamClose(s, nullptr), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtStreamWrite(s, "d", 1), 1);
  EXPECT_EQ(close_bytes(s), (Bytes{'a', 'b', 'c', 'd'}));
}

TEST_F(StreamTest, NamedFilesRoundTripThroughTheHostFileLayer) {
  ZtStream* w = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_WRITE, "DATA.BIN");
  ASSERT_NE(w, nullptr);
  int32_t ints[2] = {0x11223344, -1};
  float real = 0.5f;
  EXPECT_EQ(ZtStreamWriteInts(w, ints, 8), 1);
  EXPECT_EQ(ZtStreamWriteReals(w, &real, 4), 1);
  EXPECT_EQ(ZtStreamClose(w, nullptr), 1);
  // The length is given because the text contains zero bytes, at which a plain C string would end.
  // The last four bytes are 0.5 as 3F000000.
  EXPECT_EQ(read_file("DATA.BIN"), std::string("\x11\x22\x33\x44\xFF\xFF\xFF\xFF\x3F\x00\x00\x00", 12));

  // The append names the file in lower case. If that made a second file on a case-sensitive
  // system, the 9 would be missing from the first or the earlier words from the second.
  ZtStream* a = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_APPEND, "data.bin");
  ASSERT_NE(a, nullptr);
  int32_t last = 9;
  EXPECT_EQ(ZtStreamWriteInts(a, &last, 4), 1);
  EXPECT_EQ(ZtStreamClose(a, nullptr), 1);

  // Lower case finds the upper-case file, and so does a DOS separator.
  ZtStream* r = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_READ, ".\\data.bin");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ZtStreamReadInt(r), 0x11223344);
  // Steps over the -1 so that the next read lands on the real.
  EXPECT_EQ(ZtStreamSkip(r, 4), 1);
  float back = 0;
  EXPECT_EQ(ZtStreamReadReals(r, &back, 4), 1);
  EXPECT_EQ(back, 0.5f);
  EXPECT_EQ(ZtStreamReadInt(r), 9);
  EXPECT_EQ(ZtStreamReadInt(r), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END);
  EXPECT_EQ(ZtStreamClose(r, nullptr), 1);
}

// A file may be positioned past its end, so the skip succeeds where a memory stream would fail,
// even for a count above the signed 32-bit range. The missing data shows only at the next read.
TEST_F(StreamTest, FileSkipPastTheEndSucceedsAndTheNextReadFails) {
  write_file("SHORT.BIN", "abcd");
  ZtStream* r = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_READ, "SHORT.BIN");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ZtStreamSkip(r, 0x80000000u), 1);
  uint8_t b;
  EXPECT_EQ(ZtStreamRead(r, &b, 1), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_STREAM_END);
  EXPECT_EQ(ZtStreamClose(r, nullptr), 1);
}

// Opening a stream over a caller's file does not compare the access with the file's own mode, so a
// mismatch shows up at the first transfer. It gives a read or write error and not the end-of-data
// code.
TEST_F(StreamTest, CallerFileErrorsAreReadAndWriteErrors) {
  write_file("F.BIN", "abcd");
  // A read stream over a file open only for writing: the read fails without
  // reaching the end.
  FILE* wf = host_fopen("G.BIN", "wb");
  ASSERT_NE(wf, nullptr);
  ZtStream* r = ZtStreamOpen(ZT_STREAM_FILE, ZT_STREAM_READ, wf);
  ASSERT_NE(r, nullptr);
  uint8_t b[2];
  EXPECT_EQ(ZtStreamRead(r, b, 2), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_READ);
  EXPECT_EQ(ZtStreamClose(r, nullptr), 1);

  FILE* rf = host_fopen("F.BIN", "rb");
  ASSERT_NE(rf, nullptr);
  ZtStream* w = ZtStreamOpen(ZT_STREAM_FILE, ZT_STREAM_WRITE, rf);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ZtStreamWrite(w, "zz", 2), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_WRITE);
  EXPECT_EQ(ZtStreamClose(w, nullptr), 1);
  // Read back after the close, when buffered bytes would have reached the file.
  EXPECT_EQ(read_file("F.BIN"), "abcd");
}

TEST_F(StreamTest, CallerFileIsReadFromItsCurrentPlace) {
  write_file("H.BIN", std::string("\x7F\x00\x00\x01\x00\x00\x00\x02", 8));
  FILE* f = host_fopen("H.BIN", "rb");
  ASSERT_NE(f, nullptr);
  // Moves the file one byte on before the stream gets it. The stream must go on from there: three
  // bytes complete the first word and the next integer is 2. If it rewound, the integer would be
  // made of the wrong bytes.
  ASSERT_EQ(std::fgetc(f), 0x7F);
  ZtStream* s = ZtStreamOpen(ZT_STREAM_FILE, ZT_STREAM_READ, f);
  ASSERT_NE(s, nullptr);
  uint8_t b[3];
  EXPECT_EQ(ZtStreamRead(s, b, 3), 1);
  EXPECT_EQ(ZtStreamReadInt(s), 2);
  // The stream owns the caller's file: closing the stream closes it.
  EXPECT_EQ(ZtStreamClose(s, nullptr), 1);
}

}  // namespace
