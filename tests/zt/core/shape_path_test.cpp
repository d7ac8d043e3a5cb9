/*
 * Exercises the shape search path, a semicolon-separated list of directories, and the name helpers
 * for joining, splitting and comparing file names. The path outlives a single call and a single
 * test, so ShapePathTest empties it before and after each body. Tests build real files under the
 * fixture's working directory, set the path, search it, and compare the spelling of the name that
 * comes back. A refused call leaves an error code that ZtErrorGetAndClear takes, so a test takes
 * it before it provokes the next one. PathNames tests need no path and work on strings and
 * caller-sized buffers.
 */
#include "zt/core/shape_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "tests/support/fixture.h"
#include "zt/core/error.h"

namespace {

class ShapePathTest : public ZtTest {
 protected:
  // The path would otherwise carry over from whatever ran before in the same process. With it
  // emptied here, a body may count on current() being the empty string.
  void SetUp() override {
    ZtTest::SetUp();
    clear_path();
  }
  void TearDown() override {
    clear_path();
    ZtTest::TearDown();
  }
  // An empty string in replace mode is accepted and leaves an empty path. A failed ASSERT only
  // leaves this helper, not the test that called it, so the body still runs on.
  static void clear_path() { ASSERT_EQ(ZtShapePathSet("", ZT_PATH_REPLACE), 1); }

  // The buffer is not initialised, so the call must write a terminated string into it. The
  // std::string takes its copy before the local buffer goes away.
  static std::string current() {
    char buffer[kZtShapePathBytes];
    return ZtShapePathGet(buffer);
  }

  // Creates a file (and its directories) under the working directory.
  void make_file(const std::string& rel, const std::string& bytes = "x") const {
    std::filesystem::path p = path(rel);
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // search or an open looks for them. Binary mode keeps them exact.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  void make_dir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
};

// The modes build on each other: "A", then "B;A", then "B;A;C". The separator is added by the
// call, not by the caller. Replacing with "D" drops all three elements.
TEST_F(ShapePathTest, ModesReplacePrependAndAppend) {
  EXPECT_EQ(ZtShapePathSet("A", ZT_PATH_REPLACE), 1);
  EXPECT_EQ(ZtShapePathSet("B", ZT_PATH_PREPEND), 1);
  EXPECT_EQ(ZtShapePathSet("C", ZT_PATH_APPEND), 1);
  EXPECT_EQ(current(), "B;A;C");
  EXPECT_EQ(ZtShapePathSet("D", ZT_PATH_REPLACE), 1);
  EXPECT_EQ(current(), "D");
}

// With nothing to combine with, the mode does not matter: even 0, 7 and -1 are accepted and no
// separator is added.
TEST_F(ShapePathTest, AnyModeOnAnEmptyPathReplacesIt) {
  for (int32_t mode : {int32_t{ZT_PATH_PREPEND}, int32_t{ZT_PATH_APPEND}, 0, 7, -1}) {
    // Without this, the second round would find "DIR" already on the path and the mode would begin
    // to count.
    clear_path();
    EXPECT_EQ(ZtShapePathSet("DIR", mode), 1) << mode;
    EXPECT_EQ(current(), "DIR") << mode;
  }
}

// The counterpart of the empty-path case: once there is an element to combine with, the mode is
// checked, and a refusal must leave the old path whole.
TEST_F(ShapePathTest, UnknownModeOnAPathIsErrorTwoAndChangesNothing) {
  ASSERT_EQ(ZtShapePathSet("A", ZT_PATH_REPLACE), 1);
  EXPECT_EQ(ZtShapePathSet("B", 4), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_BAD_MODE);
  EXPECT_EQ(current(), "A");
}

// The setter reports failure with 0 and the getter with a null pointer. The first code is taken
// before the second call so that the second check sees its own error.
TEST_F(ShapePathTest, NullArgumentsAreErrorOne) {
  EXPECT_EQ(ZtShapePathSet(nullptr, ZT_PATH_REPLACE), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtShapePathGet(nullptr), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
}

// Old length, one separator and new length may come to 1023 at most, which leaves one byte for the
// terminator: 1000 + 1 + 22 = 1023 passes and 1000 + 1 + 23 = 1024 is refused. Replacing counts
// the separator too although none is written, so 1022 is its longest text and 1023 is refused.
TEST_F(ShapePathTest, LengthLimitsOfTheThousandTwentyFourByteBuffer) {
  struct Case {
    size_t old_len;  // 0: start from an empty path
    int32_t mode;
    size_t new_len;
    bool accepted;
  };
  // Appending zero characters to 1022 is a legal edge: the separator is still written, so the path
  // ends in a semicolon and is 1023 characters long.
  const Case cases[] = {
      {0, ZT_PATH_REPLACE, 1022, true},   {0, ZT_PATH_REPLACE, 1023, false},
      {5, ZT_PATH_REPLACE, 1023, false},  {0, ZT_PATH_APPEND, 1023, false},  // empty: acts as replace
      {1000, ZT_PATH_APPEND, 22, true},   {1000, ZT_PATH_APPEND, 23, false},
      {1000, ZT_PATH_PREPEND, 22, true},  {1000, ZT_PATH_PREPEND, 23, false},
      {1022, ZT_PATH_APPEND, 0, true},    {1022, ZT_PATH_PREPEND, 1, false},
  };
  for (const Case& c : cases) {
    // Rows with an old length of 0 rely on this, since the row before may have left a path of a
    // thousand characters.
    clear_path();
    std::string old(c.old_len, 'o');
    std::string part(c.new_len, 'n');
    if (c.old_len) {
      ASSERT_EQ(ZtShapePathSet(old.c_str(), ZT_PATH_REPLACE), 1);
    }
    int32_t r = ZtShapePathSet(part.c_str(), c.mode);
    std::string label = std::to_string(c.old_len) + " mode " + std::to_string(c.mode) + " + " +
                        std::to_string(c.new_len);
    if (c.accepted) {
      EXPECT_EQ(r, 1) << label;
      // The empty old path is tested first because then the part stands alone whatever the mode;
      // only a non-empty one brings in a separator.
      std::string expected = !c.old_len                   ? part
                             : c.mode == ZT_PATH_APPEND  ? old + ";" + part
                             : c.mode == ZT_PATH_PREPEND ? part + ";" + old
                                                         : part;
      EXPECT_EQ(current(), expected) << label;
    } else {
      EXPECT_EQ(r, 0) << label;
      EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_PATH_TOO_LONG) << label;
      // A refused change must not leave a cut or half-joined path behind.
      EXPECT_EQ(current(), old) << label;
    }
  }
}

// The names on disk, on the path and in the search all differ in case. Matching ignores that, but
// the answer is put together from the path element and the requested name, not from the spelling
// on disk.
TEST_F(ShapePathTest, FindsFilesAlongThePathWhateverTheirCase) {
  make_file("Art/Tex8/Stone.Bmp");
  make_file("scripts/ROCK.ZTX");
  ASSERT_EQ(ZtShapePathSet("ART\\TEX8", ZT_PATH_REPLACE), 1);
  // Prepending makes the list "Scripts;ART\TEX8", so the bitmap is found only after the first
  // element has failed.
  ASSERT_EQ(ZtShapePathSet("Scripts", ZT_PATH_PREPEND), 1);

  const char* found = ZtShapePathFindFile("STONE.BMP");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "ART\\TEX8\\STONE.BMP");
  // The returned name does not exist in this spelling on a case-sensitive system; it has to be
  // opened through host_fopen, which resolves case and backslashes.
  FILE* f = host_fopen(found, "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  found = ZtShapePathFindFile("rock.ztx");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "Scripts\\rock.ztx");
  EXPECT_EQ(ZtShapePathFindFile("absent.bmp"), nullptr);
}

// Found names share one buffer. A caller that needs a name after the next search must copy it
// first: here the pointer got for ONE reads "A\TWO" afterwards.
TEST_F(ShapePathTest, EachSearchOverwritesTheFoundName) {
  make_file("A/ONE");
  make_file("A/TWO");
  ASSERT_EQ(ZtShapePathSet("A", ZT_PATH_REPLACE), 1);
  const char* first = ZtShapePathFindFile("ONE");
  ASSERT_NE(first, nullptr);
  const char* second = ZtShapePathFindFile("TWO");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "A\\TWO");
}

// An empty element ends the list, it is not skipped. "DIR1;;DIR2" never reaches DIR2 and a leading
// semicolon ends the search at once, while a trailing one does no harm because DIR2 has been tried
// by then.
TEST_F(ShapePathTest, SearchStopsAtAnEmptyElement) {
  make_file("DIR2/x.bmp");
  char out[kZtPathNameBytes];
  EXPECT_EQ(zt_path_search("DIR1;;DIR2", "x.bmp", out), 0);
  EXPECT_EQ(zt_path_search("DIR1;DIR2;", "x.bmp", out), 1);
  EXPECT_STREQ(out, "DIR2\\x.bmp");
  EXPECT_EQ(zt_path_search(";DIR2", "x.bmp", out), 0);
  EXPECT_EQ(zt_path_search("", "x.bmp", out), 0);
}

// A relative name is looked for only below the path's elements. The working directory takes part
// only once "." is an element, and the answer then carries that element as its prefix.
TEST_F(ShapePathTest, RelativeNameIsNeverTriedAsGiven) {
  make_file("here.bmp");
  EXPECT_EQ(ZtShapePathFindFile("here.bmp"), nullptr);  // empty path
  ASSERT_EQ(ZtShapePathSet("ELSEWHERE", ZT_PATH_REPLACE), 1);
  EXPECT_EQ(ZtShapePathFindFile("here.bmp"), nullptr);
  ASSERT_EQ(ZtShapePathSet(".", ZT_PATH_APPEND), 1);
  const char* found = ZtShapePathFindFile("here.bmp");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, ".\\here.bmp");
}

TEST_F(ShapePathTest, AbsoluteNameIsReturnedItselfWhenReadable) {
  make_file("abs.bmp");
  std::string abs = path("abs.bmp");
  ASSERT_EQ(ZtShapePathSet(".", ZT_PATH_REPLACE), 1);
  // The pointers themselves are compared: an absolute name comes back as the caller's own string,
  // not in the shared buffer, so it lives only as long as that string does.
  EXPECT_EQ(ZtShapePathFindFile(abs.c_str()), abs.c_str());
  std::string missing = path("missing.bmp");
  EXPECT_EQ(ZtShapePathFindFile(missing.c_str()), nullptr);
  EXPECT_EQ(ZtShapePathFindFile(nullptr), nullptr);
}

// A/pic.bmp exists but is a directory. The search has to go on to B instead of answering with the
// first name that merely exists.
TEST_F(ShapePathTest, DirectoryIsNotAFile) {
  make_dir("A/pic.bmp");
  make_file("B/pic.bmp");
  ASSERT_EQ(ZtShapePathSet("A;B", ZT_PATH_REPLACE), 1);
  const char* found = ZtShapePathFindFile("pic.bmp");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "B\\pic.bmp");
}

// Lengths are set around the limit: 501 + 1 + 20 = 522 is too long. The long directory is split
// into two parts because common file systems limit a single component to 255 characters.
TEST_F(ShapePathTest, ElementTooLongToJoinIsPassedOver) {
  // A directory name of 501 characters plus a 20-character name does not fit
  // the 511 characters of a joined name: never looked at, never cut short,
  // even though the file is there.
  std::string long_dir = std::string(250, 'd') + "/" + std::string(250, 'e');
  std::string name(20, 'n');
  make_file(long_dir + "/" + name);
  make_file("OK/" + name);
  char out[kZtPathNameBytes];
  std::string list = long_dir + ";OK";
  // One element that cannot be joined does not fail the whole search; the next element still gives
  // a match.
  EXPECT_EQ(zt_path_search(list.c_str(), name.c_str(), out), 1);
  EXPECT_STREQ(out, ("OK\\" + name).c_str());
  // 490 + 1 + 20 = 511 characters still fits.
  std::string fits = std::string(245, 'f') + "/" + std::string(244, 'g');
  make_file(fits + "/" + name);
  list = fits + ";OK";
  EXPECT_EQ(zt_path_search(list.c_str(), name.c_str(), out), 1);
  // The slash inside the element is kept as given and only the joint is a backslash.
  EXPECT_EQ(std::string(out), fits + "\\" + name);
}

// The answer is 0 for usable and 1 for not, the reverse of the search functions. Asking about
// writing must neither empty nor change the file, so its contents are read back after the call.
TEST_F(ShapePathTest, UsableForWritingLeavesTheFileAsItWas) {
  make_file("keep.dat", "contents");
  EXPECT_EQ(zt_file_usable("keep.dat", ZT_FILE_WRITABLE), 0);
  std::ifstream in(path("keep.dat"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "contents");
  EXPECT_EQ(zt_file_usable("keep.dat", ZT_FILE_READABLE), 0);
  EXPECT_EQ(zt_file_usable("KEEP.DAT", ZT_FILE_READABLE), 0);
  EXPECT_EQ(zt_file_usable("gone.dat", ZT_FILE_READABLE), 1);
  // A name in a missing directory cannot be created, so it is not usable for writing.
  EXPECT_EQ(zt_file_usable("NODIR\\new.dat", ZT_FILE_WRITABLE), 1);
  EXPECT_EQ(zt_file_usable(nullptr, ZT_FILE_READABLE), 1);
  make_file("empty.dat", "");
  // An empty file counts as readable, so the check must not depend on getting a first byte.
  EXPECT_EQ(zt_file_usable("empty.dat", ZT_FILE_READABLE), 0);
}

using PathNames = ZtTest;

// A leading separator of either kind or a letter followed by a colon makes a name absolute, even
// "c:x" with no separator after the drive. A digit or nothing before the colon does not, and null
// answers 0.
TEST_F(PathNames, AbsoluteNames) {
  struct Case {
    const char* name;
    int32_t absolute;
  };
  const Case cases[] = {
      {"\\DATA", 1}, {"/data", 1}, {"C:\\X", 1}, {"c:x", 1}, {"1:x", 0},
      {"DATA\\X", 0}, {"", 0},      {":x", 0},    {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(zt_path_is_absolute(c.name), c.absolute) << (c.name ? c.name : "null");
}

// An extension is looked for only after the last separator, so the dot in "dir.v1\name" does not
// count and ".ras" is added. Null means nothing was added, which also happens for an empty
// extension.
TEST_F(PathNames, AddExtensionOnlyToANameWithoutOne) {
  struct Case {
    const char* name;
    const char* ext;
    const char* result;  // null: no extension added
  };
  const Case cases[] = {
      {"dir.v1\\name", ".ras", "dir.v1\\name.ras"},
      {"dir.v1/name", ".ras", "dir.v1/name.ras"},
      {"name.bmp", ".ras", nullptr},
      {"dir\\name.bmp", ".ras", nullptr},
      {"name", ".ras", "name.ras"},
      {"a.b\\c", ".tex", "a.b\\c.tex"},
      {"name", "", nullptr},
      // The extension's first character counts, whatever it is.
      {"ab_c", "_x", nullptr},
  };
  for (const Case& c : cases) {
    char out[64];
    char* r = zt_path_add_extension(c.name, c.ext, out, sizeof out);
    if (c.result) {
      ASSERT_EQ(r, out) << c.name;
      EXPECT_STREQ(out, c.result);
    } else {
      EXPECT_EQ(r, nullptr) << c.name;
    }
  }
}

// The size counts the terminator: "abcd.ras" takes 8 + 1 = 9 bytes and just fits, one more letter
// needs 10. A refusal empties the buffer instead of leaving a cut name.
TEST_F(PathNames, AddExtensionThatDoesNotFitIsRefused) {
  char out[9];
  EXPECT_EQ(zt_path_add_extension("abcd", ".ras", out, sizeof out), out);  // 8 characters
  EXPECT_EQ(zt_path_add_extension("abcde", ".ras", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "");
}

// Only the last extension goes, so "b.tex.bmp" gives "b.tex" and "a..b" gives "a.". A dot at the
// start of the name is not an extension, and a name ending in a separator has an empty base.
TEST_F(PathNames, BaseNameDropsDirectoryDriveAndLastExtension) {
  struct Case {
    const char* name;
    const char* base;
  };
  const Case cases[] = {
      {"C:\\a\\b.tex.bmp", "b.tex"},
      {"C:x", "x"},
      {".ras", ".ras"},
      {"dir/sub\\file.BMP", "file"},
      {"a/b/c", "c"},
      {"dir\\", ""},
      {"dir\\.hidden", ".hidden"},
      {"a..b", "a."},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[32];
    char* end = zt_path_base_name(c.name, out, sizeof out);
    ASSERT_NE(end, nullptr) << c.name;
    EXPECT_STREQ(out, c.base) << c.name;
    // The answer points at the terminator, not at the start of the buffer, so a caller can append
    // there without measuring the text again.
    EXPECT_EQ(end, out + std::strlen(c.base)) << c.name;
    EXPECT_EQ(*end, '\0');
  }
}

// Only the base name has to fit, not the whole input: "ABCDE" and its terminator fill the 6 bytes
// although the name given is far longer.
TEST_F(PathNames, BaseNameThatDoesNotFitIsRefused) {
  char out[6];
  EXPECT_NE(zt_path_base_name("DIR\\ABCDE.BMP", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "ABCDE");
  EXPECT_EQ(zt_path_base_name("DIR\\ABCDEF.BMP", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "");
}

// The sum is 3 + 1 + 3 characters plus the terminator, exactly 8 bytes. One letter more is
// refused, and the buffer that still held the earlier result is emptied.
TEST_F(PathNames, JoinPutsOneBackslashBetween) {
  char out[8];
  EXPECT_EQ(zt_path_join(out, "ab", "cd", sizeof out), out);
  EXPECT_STREQ(out, "ab\\cd");
  EXPECT_EQ(zt_path_join(out, "abc", "def", sizeof out), out);  // 7 characters
  EXPECT_STREQ(out, "abc\\def");
  EXPECT_EQ(zt_path_join(out, "abcd", "def", sizeof out), nullptr);
  EXPECT_STREQ(out, "");
}

// Folding by flipping the case bit alone would make "[" equal to "{". A null name equals nothing,
// not even another null, whereas two empty names are equal.
TEST_F(PathNames, NamesCompareIgnoringTheCaseOfLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    int32_t equal;
  };
  const Case cases[] = {
      {"stone", "STONE", 1}, {"Stone1", "sTONE1", 1}, {"stone", "stones", 0}, {"", "", 1},
      {"[", "{", 0},  // 0x5B and 0x7B differ by the case bit but are not letters
      {"a", nullptr, 0},     {nullptr, nullptr, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zt_name_equal_nocase(c.a, c.b), c.equal) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
}

}  // namespace
