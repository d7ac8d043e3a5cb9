/*
 * Drives the DOS handle calls against a real temporary directory holding one eight-byte file. Each
 * test passes flat addresses as far pointers and checks the returned flag along with the word the
 * call stores: a result on success, an error code on failure. The host layer keeps state between
 * calls, such as its log, so the fixture resets it before and after each test.
 */
#include "platform/dos_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct DosFile : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/thalwick-dosfile-XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::create_directories(dir / "Video" / "english");
    FILE* f = std::fopen((dir / "Video" / "english" / "logo.smk").c_str(), "wb");
    std::fputs("SMK2....", f);
    std::fclose(f);
    host_dos_file_reset();
  }
  void TearDown() override {
    host_dos_file_reset();
    std::filesystem::remove_all(dir);
  }
  // Borrows the string's buffer, so the string must outlive the call; a temporary lasts just until
  // the full expression ends.
  static DosFarPtr far(const std::string& s) { return {reinterpret_cast<uintptr_t>(s.c_str()), 0x77}; }
};

TEST_F(DosFile, OpenThroughThePathMappingReadSeekClose) {
  std::string name = dir.string() + "\\VIDEO\\english\\LOGO.SMK";
  uint16_t handle = 0;
  ASSERT_TRUE(host_dos_open(far(name), 0, &handle));
  // DOS reserves handles 0 to 4 for its standard devices.
  EXPECT_GE(handle, 5);
  char buf[8] = {};
  uint16_t moved = 0;
  EXPECT_TRUE(host_dos_read(handle, {reinterpret_cast<uintptr_t>(buf), 0x77}, 4, &moved));
  EXPECT_EQ(moved, 4);
  EXPECT_EQ(std::string(buf, 4), "SMK2");
  uint32_t at = 0;
  EXPECT_TRUE(host_dos_seek(handle, 1, 0, &at));
  EXPECT_EQ(at, 4u);
  // The offset wraps to 0xFFFFFFFE and counts as signed: 8 - 2 = 6.
  EXPECT_TRUE(host_dos_seek(handle, 2, static_cast<uint32_t>(-2), &at));
  EXPECT_EQ(at, 6u);
  // Starts with bit 15 set, so a call that leaves dx untouched fails the check below.
  uint16_t dx = 0xFFFF;
  EXPECT_TRUE(host_dos_ioctl_handle_remote(handle, &dx));
  EXPECT_EQ(dx & 0x8000, 0);
  uint16_t ax = 0;
  EXPECT_TRUE(host_dos_close(handle, &ax));
  EXPECT_FALSE(host_dos_close(handle, &ax));
  EXPECT_EQ(ax, kDosErrorBadHandle);
  const auto& log = host_dos_file_log();
  // Failed calls are logged too: the second close is entry 6, with carry set.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0].function, 0x3D00);
  EXPECT_EQ(log[0].selector, 0x77);
  EXPECT_EQ(log[1].function, 0x3F00);
  EXPECT_EQ(log[1].count, 4u);
  EXPECT_EQ(log[2].function, 0x4201);
  EXPECT_EQ(log[3].function, 0x4202);
  EXPECT_EQ(log[4].function, 0x440A);
  EXPECT_TRUE(log[6].carry);
}

TEST_F(DosFile, FailuresSetCarry) {
  uint16_t ax = 0;
  std::string missing = (dir / "missing.smk").string();
  EXPECT_FALSE(host_dos_open(far(missing), 0, &ax));
  EXPECT_EQ(ax, kDosErrorFileNotFound);
  EXPECT_FALSE(host_dos_open(far(dir.string()), 0, &ax));  // a directory
  EXPECT_FALSE(host_dos_delete(far(missing), &ax));
  char buf[4];
  EXPECT_FALSE(host_dos_read(99, {reinterpret_cast<uintptr_t>(buf), 0}, 4, &ax));
  EXPECT_EQ(ax, kDosErrorBadHandle);
}

TEST_F(DosFile, InjectedReadErrorHitsTheNamedRequest) {
  std::string name = (dir / "Video" / "english" / "logo.smk").string();
  uint16_t handle = 0, moved = 0;
  ASSERT_TRUE(host_dos_open(far(name), 0, &handle));
  // Requests count from zero and the failure strikes once: read 0 succeeds, 1 fails, 2 succeeds.
  host_dos_file_fail_read(1, kDosErrorAccessDenied);
  char buf[8];
  EXPECT_TRUE(host_dos_read(handle, {reinterpret_cast<uintptr_t>(buf), 0}, 2, &moved));
  EXPECT_FALSE(host_dos_read(handle, {reinterpret_cast<uintptr_t>(buf), 0}, 2, &moved));
  EXPECT_EQ(moved, kDosErrorAccessDenied);
  EXPECT_TRUE(host_dos_read(handle, {reinterpret_cast<uintptr_t>(buf), 0}, 2, &moved));
  EXPECT_EQ(moved, 2);
}

}  // namespace
