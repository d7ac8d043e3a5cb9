/*
 * Writes small language files into the test folder, loads them and checks what depends on the
 * loaded language: numbered strings, key layouts, folder names in paths and the video probe. The
 * helper load() writes english.rez and loads language 1. That language is global state, so
 * TearDown frees it, and tests of the behaviour without a language make their checks before
 * loading. The last test covers text helpers that need no language.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/core/settings.h"
#include "tests/support/fixture.h"
#include "tools/writers/language_writer.h"

namespace {

class Language : public ZtTest {
 protected:
  void TearDown() override {
    language_free();
    ZtTest::TearDown();
  }
  int32_t load(const std::string& text) {
    write_file("english.rez", text);
    return language_load(1);
  }
};

TEST_F(Language, RezTokens) {
  struct Case {
    const char* name;
    const char* text;
    int32_t loaded;
    int32_t index;
    const char* value;
  };
  // An index outside the table is skipped alone, so in the -1 row the 2 becomes the next index.
  // After 300, quoted text stands where an index is expected and ends the reading, but string 4
  // stays and the load still counts. With quoted text as the very first token nothing loads.
  const Case cases[] = {
      {"quoted", "5 \"hello world\"", 1, 5, "hello world"},
      {"bare word", "5 hello world", 1, 5, "hello"},
      {"escapes", "7 \"a\\nb\\qc\"", 1, 7, "a\nbqc"},
      {"second pair wins", "7 \"one\" 7 \"two\"", 1, 7, "two"},
      {"index at the end", "9 \"x\" 8", 1, 8, ""},
      {"first token quoted text", "\"five\" 5 \"x\"", 0, 5, ""},
      {"300 then quoted text ends it", "4 \"kept\" 300 \"text\" 6 \"lost\"", 1, 6, ""},
      {"300 then quoted text: earlier kept", "4 \"kept\" 300 \"text\" 6 \"lost\"", 1, 4, "kept"},
      {"out of range skips one token", "-1 2 \"two\"", 1, 2, "two"},
      {"bare word stops at a quote", "3 ab\"cd\"", 1, 3, "ab"},
      {"escaped quote ends a quoted token", "3 \"ab\\\"cd\" 4 \"x\"", 1, 3, "ab"},
      {"numeric text", "1 2", 1, 1, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load(c.text), c.loaded);
    EXPECT_STREQ(language_string(c.index), c.value);
  }
}

TEST_F(Language, TokensAreCutAt1023Characters) {
  // The 477 characters past the limit must be consumed up to the closing quote, or the pair with
  // index 2 would not be read correctly.
  const std::string longer(1500, 'x');
  EXPECT_EQ(load("1 \"" + longer + "\" 2 \"after\""), 1);
  EXPECT_EQ(std::string(language_string(1)), std::string(1023, 'x'));
  EXPECT_STREQ(language_string(2), "after");
}

TEST_F(Language, WriterRoundTrip) {
  const LanguageTexts t = language_texts_english();
  EXPECT_EQ(load(language_text(t)), 1);
  for (const auto& [index, text] : t) EXPECT_EQ(std::string(language_string(index)), text) << index;
  EXPECT_STREQ(language_string(300), "");
  EXPECT_STREQ(language_string(-1), "");
}

TEST_F(Language, ReloadingReadsAfreshAndAMissingFileLeavesNothing) {
  EXPECT_EQ(load("1 \"a\""), 1);
  EXPECT_EQ(load("2 \"b\""), 1);
  EXPECT_STREQ(language_string(1), "");
  EXPECT_STREQ(language_string(2), "b");
  // The failed load also drops the strings of the previous one, so string 2 is gone rather than
  // stale.
  EXPECT_EQ(language_load(3), 0) << "no german.rez";
  EXPECT_STREQ(language_string(2), "");
  EXPECT_EQ(language_key_code(30), 0) << "no layout without a language";
}

TEST_F(Language, KeyLayouts) {
  load("1 \"x\"");
  EXPECT_EQ(language_key_code(1), 0x1B);
  // The codes are those of capital letters: key 16 is Q in the English layout and A in the French
  // one.
  EXPECT_EQ(language_key_code(16), 0x51);
  EXPECT_EQ(language_key_code(203), 0x25);
  EXPECT_EQ(language_key_code(255), 0);
  EXPECT_EQ(language_key_code(256), 0);
  write_file("french.rez", "1 \"x\"");
  ASSERT_EQ(language_load(2), 2);
  EXPECT_EQ(language_key_code(16), 0x41);
  EXPECT_EQ(language_key_code(17), 0x5A);
  EXPECT_EQ(language_key_code(18), 0x45);
}

TEST_F(Language, PathsAndFolders) {
  EXPECT_STREQ(language_path("C:\\DATA", "BRIEF.ZTB"), "C:\\DATA\\BRIEF.ZTB") << "no language";
  EXPECT_STREQ(language_path(nullptr, "BRIEF.ZTB"), "BRIEF.ZTB");
  load("1 \"x\"");
  EXPECT_STREQ(language_path(nullptr, "BRIEF.ZTB"), "english\\BRIEF.ZTB");
  // A folder that already ends in a backslash does not get a second one.
  EXPECT_STREQ(language_path("C:\\DATA\\", "BRIEF.ZTB"), "C:\\DATA\\english\\BRIEF.ZTB");
  EXPECT_STREQ(video_path("LOGO.SMK"), "video\\english\\LOGO.SMK");
  EXPECT_STREQ(path_in_folder("", "A"), "A");
  char folder[32] = "audio";
  language_folder_append(folder, sizeof folder);
  EXPECT_STREQ(folder, "audio\\english");
  EXPECT_EQ(language_track_word(), 0x2000u);
}

TEST_F(Language, VideosProbe) {
  load("1 \"x\"");
  EXPECT_EQ(videos_probe(), 0);
  std::filesystem::create_directories(path("video/english"));
  write_file("video/english/LOGO.SMK", "");
  EXPECT_EQ(videos_probe(), 0) << "an empty file";
  write_file("video/english/LOGO.SMK", "S");
  EXPECT_EQ(videos_probe(), 1);
  game_settings.high_quality_video = 1;
  EXPECT_EQ(videos_probe(), 0);
  // The setting is global, so it is put back for later tests.
  game_settings.high_quality_video = 0;
}

TEST_F(Language, SqueezeAndFormat) {
  char text[] = "  one \t two\r\nthree  ";
  char out[128];
  EXPECT_STREQ(text_squeeze_blanks(out, text), "one two three");
  char blank[] = " \t ";
  EXPECT_STREQ(text_squeeze_blanks(out, blank), "");
  char buf[16];
  EXPECT_STREQ(text_format(buf, sizeof buf, "%s hit %s", "A", "B"), "A hit B");
  // The %d and %n are copied as plain text and use up no argument, so x and y fill the first two
  // %s.
  EXPECT_STREQ(text_format(buf, sizeof buf, "%d%s%n%s%s", "x", "y"), "%dx%ny%s") << "only two %s are filled";
  // A size of 8 leaves room for seven characters and the terminator.
  EXPECT_STREQ(text_format(buf, 8, "%s", "abcdefghij", nullptr), "abcdefg");
}

}  // namespace
