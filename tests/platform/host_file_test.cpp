/*
 * Checks how DOS-style names reach host files and how their contents are read. Path mapping comes
 * first, then text mode's filtering and seeking, untranslated writes, and the size limits of text
 * opens and of whole-stream reads. The tests run in a throwaway tree with two roots: a program
 * directory that stands behind drive C:, and a working directory for relative names. Both are
 * process-wide settings, so the fixture saves them and puts them back.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The names on disk mix upper and lower case, so tests asking in another case must go through the
// lookup rather than match by luck.
struct HostFile : ::testing::Test {
  fs::path root;
  fs::path old_cwd;
  std::string old_program_dir;

  void SetUp() override {
    char tmpl[] = "/tmp/thalwick-host-XXXXXX";
    root = mkdtemp(tmpl);
    fs::create_directories(root / "prog" / "Textures" / "tex8");
    fs::create_directories(root / "work" / "scripts");
    write(root / "prog" / "Textures" / "tex8" / "wall.bmp", "W");
    write(root / "prog" / "thalwik.ini", "I");
    write(root / "work" / "scripts" / "Ship.ZTX", "S");
    old_cwd = fs::current_path();
    old_program_dir = host_program_dir();
    fs::current_path(root / "work");
    host_set_program_dir((root / "prog").string());
  }
  void TearDown() override {
    // Leaves the tree before deleting it, so later tests don't inherit a working directory that is
    // gone.
    fs::current_path(old_cwd);
    host_set_program_dir(old_program_dir);
    fs::remove_all(root);
  }
  static void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // A file of `size` zero bytes in the working directory (sparse: cheap).
  void sized(const char* name, uintmax_t size) {
    fs::path p = root / "work" / name;
    write(p, "");
    fs::resize_file(p, size);
  }
  // Closes the stream as well, so the caller must not use or close it again.
  static std::string read_all(FILE* f) {
    std::string s;
    // An int keeps EOF distinct from a 0xFF byte.
    int c;
    while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
    std::fclose(f);
    return s;
  }
};

TEST_F(HostFile, MapsDosPathsCaseInsensitively) {
  std::string prog = (root / "prog").string();
  // An absolute host path with two components in the wrong case; the lookup corrects these as
  // well.
  std::string upper_work = (root / "WORK" / "Scripts").string();
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"C:\\TEXTURES\\TEX8\\WALL.BMP", prog + "/Textures/tex8/wall.bmp"},
      {"c:textures/TEX8\\wall.bmp", prog + "/Textures/tex8/wall.bmp"},
      {"C:\\THALWIK.INI", prog + "/thalwik.ini"},
      {"SCRIPTS\\SHIP.ztx", "scripts/Ship.ZTX"},
      {".\\scripts\\ship.ztx", "./scripts/Ship.ZTX"},
      {"SCRIPTS\\NEW.ZTX", "scripts/NEW.ZTX"},  // absent: kept as written
      {upper_work.c_str(), (root / "work" / "scripts").string()},
  };
  for (const Case& c : cases) EXPECT_EQ(host_resolve_path(c.dos), c.host) << c.dos;
  EXPECT_TRUE(host_file_exists("c:\\textures\\tex8\\WALL.bmp"));
  EXPECT_FALSE(host_file_exists("C:\\TEXTURES\\TEX24\\WALL.BMP"));
}

TEST_F(HostFile, TextModeDropsCrBeforeLfAndStopsAtCtrlZ) {
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
  // "af" of "after" would join it.
  write(root / "work" / "t.txt", std::string("a\r\nb\rc\r\n\x1A" "after"));
  FILE* f = host_fopen("T.TXT", "r");
  ASSERT_NE(f, nullptr);
  // A lone CR survives; just the CR of a CR LF pair goes, and Ctrl-Z and what follows are cut.
  EXPECT_EQ(read_all(f), "a\nb\rc\n");
  FILE* b = host_fopen("T.TXT", "rb");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(read_all(b), std::string("a\r\nb\rc\r\n\x1A" "after"));
}

TEST_F(HostFile, TextModeSeeksWithinTheFilteredBytes) {
  write(root / "work" / "t.txt", "ab\r\ncd");
  FILE* f = host_fopen("t.txt", "rt");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
  // Six bytes on disk become five, "ab\ncd". Offset 3 is then 'c', where in the raw file it would
  // be the LF.
  EXPECT_EQ(std::ftell(f), 5);
  ASSERT_EQ(std::fseek(f, 3, SEEK_SET), 0);
  EXPECT_EQ(read_all(f), "cd");
}

TEST_F(HostFile, WritesAreUntranslatedAndMissingFilesFail) {
  FILE* f = host_fopen("scripts\\OUT.TXT", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("x\ny\n", f);
  std::fclose(f);
  std::ifstream in(root / "work" / "scripts" / "OUT.TXT", std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Four bytes go in and four come out: "w" adds no CR before LF.
  EXPECT_EQ(s, "x\ny\n");
  EXPECT_EQ(host_fopen("NOPE.TXT", "r"), nullptr);
  EXPECT_EQ(host_fopen("NOPE.TXT", "rb"), nullptr);
}

// Text mode takes the whole file at the open: up to HOST_TEXT_FILE_MAX bytes,
// and a larger one, or one that cannot be read, is refused with one line.
TEST_F(HostFile, TextModeRefusesFilesOverItsLimitAndUnreadableOnes) {
  // The limit itself is accepted; one byte more is refused.
  sized("AT.TXT", HOST_TEXT_FILE_MAX);
  sized("OVER.TXT", HOST_TEXT_FILE_MAX + 1);
  FILE* at = host_fopen("AT.TXT", "r");
  ASSERT_NE(at, nullptr);
  ASSERT_EQ(std::fseek(at, 0, SEEK_END), 0);
  EXPECT_EQ(static_cast<size_t>(std::ftell(at)), HOST_TEXT_FILE_MAX);
  std::fclose(at);

  struct Case {
    const char* name;
    int error;
    std::string message;
  } cases[] = {
      {"OVER.TXT", EFBIG, "larger than 16777216 bytes"},
      {"scripts", EISDIR, "cannot be read"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    errno = 0;
    FILE* f = host_fopen(c.name, "r");
    // Saved at once, since fetching the captured output makes library calls that may change errno.
    int error = errno;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f, nullptr) << c.name;
    if (f) std::fclose(f);
    EXPECT_EQ(error, c.error) << c.name;
    // The message names the resolved host path rather than the DOS name, and must be the sole
    // output.
    EXPECT_EQ(err, "thalwick: " + host_resolve_path(c.name) + ": " + c.message + "; not opened\n") << c.name;
  }
  // Binary reads are not the text reader's: they stream.
  FILE* raw = host_fopen("OVER.TXT", "rb");
  ASSERT_NE(raw, nullptr);
  std::fclose(raw);
}

// The limit is inclusive: six bytes fit a limit of 6 but not 5, and a limit of 0 refuses any
// content.
TEST_F(HostFile, ReadAllStopsAtItsLimit) {
  write(root / "work" / "six.bin", "abcdef");
  struct Case {
    size_t limit;
    bool ok;
    std::string text;
    std::string error;
  } cases[] = {
      {6, true, "abcdef", ""},
      {100, true, "abcdef", ""},
      {5, false, "", "larger than 5 bytes"},
      {0, false, "", "larger than 0 bytes"},
  };
  for (const Case& c : cases) {
    FILE* f = std::fopen("six.bin", "rb");
    ASSERT_NE(f, nullptr);
    // Starts non-empty to show that a refused read clears the output instead of leaving old text
    // or a partial result.
    std::string out = "old", error;
    errno = 0;
    EXPECT_EQ(host_read_all(f, c.limit, &out, &error), c.ok) << c.limit;
    if (!c.ok) {
      EXPECT_EQ(errno, EFBIG) << c.limit;
    }
    // The stream stays the caller's to close, whether the read succeeded or not.
    std::fclose(f);
    EXPECT_EQ(out, c.text) << c.limit;
    EXPECT_EQ(error, c.error) << c.limit;
  }
  // On Linux a directory can be opened for reading; the failure comes with the first read.
  FILE* dir = std::fopen("scripts", "rb");
  ASSERT_NE(dir, nullptr);
  std::string out, error;
  EXPECT_FALSE(host_read_all(dir, 100, &out, &error));
  EXPECT_EQ(error, "cannot be read");
  std::fclose(dir);
  // A null stream is reported as a failure, not dereferenced.
  EXPECT_FALSE(host_read_all(nullptr, 100, &out, &error));
}

}  // namespace
