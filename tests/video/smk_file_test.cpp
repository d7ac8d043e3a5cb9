/*
 * Runs the SMK file calls against a real temporary file through the host's DOS file layer, whose
 * request log and injected failures reveal how a transfer is split. The fixture writes a file of
 * known bytes and resets that layer before and after each test, so handles, logs and failures do
 * not carry over.
 */
#include "video/smk_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_file.h"

namespace {

struct SmkFile : ::testing::Test {
  std::filesystem::path dir;
  std::string name;
  std::vector<uint8_t> bytes;
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/thalwick-smkfile-XXXXXX";
    dir = mkdtemp(tmpl);
    name = (dir / "VIDEO.SMK").string();
    bytes.resize(0x22345);
    // Adding i >> 8 makes neighbouring 256-byte stretches differ, so data read from a slightly
    // wrong offset shows up.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    host_dos_file_reset();
  }
  void TearDown() override {
    host_dos_file_reset();
    std::filesystem::remove_all(dir);
  }
  // The pointer is into the name member, so it stays valid only while name is unchanged.
  uintptr_t name_ptr() const { return reinterpret_cast<uintptr_t>(name.c_str()); }
  std::vector<uint32_t> read_pieces() const {
    std::vector<uint32_t> pieces;
    for (const DosFileRequest& r : host_dos_file_log())
      if (r.function == 0x3F00) pieces.push_back(r.count);
    return pieces;
  }
};

TEST_F(SmkFile, ReadPieces) {
  struct Case {
    uint32_t at, count;
    std::vector<uint32_t> pieces;
    uint32_t moved;
  };
  // While more than 0xFFFF bytes remain, a piece is 0xF000; a remainder that fits in 16 bits goes
  // as one piece. 0x1E001 leaves 0xF001 after the first piece, which is read whole. A piece that
  // comes back short ends the read.
  const Case cases[] = {
      {0, 0x10000, {0xF000, 0x1000}, 0x10000},
      {0, 0xFFFF, {0xFFFF}, 0xFFFF},
      {0x22000, 0x1000, {0x1000}, 0x345},          // the end of the file stops the read
      {0x22345, 0x20000, {0xF000}, 0},             // at the end: 0 bytes moved
      {0, 0x1E001, {0xF000, 0xF001}, 0x1E001},
  };
  for (const Case& c : cases) {
    int32_t h = smk_file_open(name_ptr(), 0x1234, 0);
    // DOS reserves handles 0 to 4 for the standard devices.
    ASSERT_GE(h, 5);
    EXPECT_EQ(smk_file_seek_set(h, c.at), c.at);
    // Clearing here keeps the open and the seek out of the selector check below.
    host_dos_file_log_clear();
    std::vector<uint8_t> buf(c.count + 16, 0);
    uint32_t result = 0xDEAD;
    EXPECT_EQ(smk_file_read(h, reinterpret_cast<uintptr_t>(buf.data()), 0x1234, c.count, &result), c.moved);
    EXPECT_EQ(result, c.moved);
    EXPECT_EQ(read_pieces(), c.pieces) << c.count;
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + c.moved, bytes.begin() + c.at));
    for (const DosFileRequest& r : host_dos_file_log()) EXPECT_EQ(r.selector, 0x1234);
    smk_file_close(h);
  }
}

TEST_F(SmkFile, ReadErrorStopsWithTheBytesMovedBefore) {
  int32_t h = smk_file_open(name_ptr(), 0, 0);
  std::vector<uint8_t> buf(0x10000);
  // The first argument is the number of reads that still succeed: one 0xF000 piece arrives, then
  // the second fails. With 0 the very next read fails.
  host_dos_file_fail_read(1, kDosErrorAccessDenied);
  EXPECT_EQ(smk_file_read(h, reinterpret_cast<uintptr_t>(buf.data()), 0, 0x10000, nullptr), 0xF000u);
  host_dos_file_fail_read(0, kDosErrorAccessDenied);
  EXPECT_EQ(smk_file_read(h, reinterpret_cast<uintptr_t>(buf.data()), 0, 100, nullptr), 0u);
  smk_file_close(h);
}

TEST_F(SmkFile, SeekCurrentByZeroAndEnd) {
  int32_t h = smk_file_open(name_ptr(), 0, 0);
  EXPECT_EQ(smk_file_seek_set(h, 1000), 1000u);
  EXPECT_EQ(smk_file_seek_cur(h, 0), 1000u);
  EXPECT_EQ(smk_file_seek_cur(h, 0), 1000u);
  // The offset is unsigned, so -10 relies on wraparound to move backwards from 1000.
  EXPECT_EQ(smk_file_seek_cur(h, static_cast<uint32_t>(-10)), 990u);
  EXPECT_EQ(smk_file_seek_end(h, 0), 0x22345u);
  EXPECT_EQ(smk_file_is_remote(h), 0);
  smk_file_close(h);
}

TEST_F(SmkFile, OpenFailsWithMinusOneAndCreateWriteTimeDelete) {
  std::string missing = (dir / "NONE.SMK").string();
  EXPECT_EQ(smk_file_open(reinterpret_cast<uintptr_t>(missing.c_str()), 0, 0), -1);
  std::string out = (dir / "out.bin").string();
  int32_t h = smk_file_create(reinterpret_cast<uintptr_t>(out.c_str()), 0);
  ASSERT_GE(h, 5);
  // One byte more than 0x10000, so the count does not fit in 16 bits.
  std::vector<uint8_t> data(0x10001, 0x5A);
  EXPECT_EQ(smk_file_write(h, reinterpret_cast<uintptr_t>(data.data()), 0, 0x10001, nullptr), 0x10001u);
  // 2010-06-15 12:34:56 packed as DOS time and date.
  uint32_t td = (12u << 11 | 34u << 5 | 28u) << 16 | (30u << 9 | 6u << 5 | 15u);
  smk_file_set_time(h, td);
  EXPECT_EQ(smk_file_get_time(h), td);
  smk_file_close(h);
  EXPECT_EQ(std::filesystem::file_size(out), 0x10001u);
  smk_file_delete(reinterpret_cast<uintptr_t>(out.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
