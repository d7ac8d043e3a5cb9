#include "zt/core/token.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/fixture.h"
#include "zt/core/error.h"

namespace {

class TokenTest : public ZtTest {
 protected:
  void TearDown() override {
    for (FILE* f : open_) std::fclose(f);
    ZtTest::TearDown();
  }

  // A file holding `bytes`, opened with `mode` ("rb" keeps every byte; "r"
  // is DOS text mode). Closed at teardown.
  FILE* open_text(const std::string& bytes, const char* mode = "rb") {
    std::string name = std::to_string(open_.size());
    name.append(".TXT");
    write_file(name, bytes);
    FILE* f = host_fopen(name.c_str(), mode);
    EXPECT_NE(f, nullptr);
    if (f) open_.push_back(f);
    return f;
  }

  // Every token reader result until the end of the file: "[token]" for 1,
  // "<0>" for 0, "<eof>" for -1, and "|" where a line feed left unread after
  // a 0 was consumed by the caller.
  std::string trace(const std::string& bytes, int32_t size, const char* mode = "rb") {
    FILE* f = open_text(bytes, mode);
    if (!f) return "";
    std::vector<char> buffer(static_cast<size_t>(size));
    std::string out;
    for (int i = 0; i < 64; ++i) {
      int32_t r = zt_stream_read_token(f, buffer.data(), size);
      if (!out.empty()) out += ' ';
      if (r == 1) {
        out += '[';
        out += buffer.data();
        out += ']';
      } else if (r == 0) {
        EXPECT_STREQ(buffer.data(), "");
        out += "<0>";
        int c = std::getc(f);
        if (c == '\n') {
          out += " |";
        } else if (c != EOF) {
          std::ungetc(c, f);
        }
      } else {
        EXPECT_EQ(r, -1);
        out += "<eof>";
        break;
      }
    }
    return out;
  }

  std::vector<FILE*> open_;
};

// The code last recorded, unclamped (codes above 95 read back as 95 from the
// status), and the status cleared.
int32_t take_code() {
  int32_t raw = ZtErrorGetRaw();
  EXPECT_NE(ZtErrorGetAndClear(), 0);
  return raw;
}

TEST_F(TokenTest, TokenReaderTable) {
  struct Case {
    const char* input;
    int32_t size;
    const char* trace;
  };
  const Case cases[] = {
      {"  \"a\\\"b\" c", 64, "[a\"b] [c] <eof>"},
      {"abc\ndef", 64, "[abc] <0> | [def] <eof>"},
      {"\t\v\r word\t", 64, "[word] <eof>"},
      {"\n\n", 64, "<0> | <0> | <eof>"},
      {"", 64, "<eof>"},
      {"   ", 64, "<eof>"},
      {"a\"b c\"", 64, "[a\"b] [c\"] <eof>"},
      {"\"x y\" z", 64, "[x y] [z] <eof>"},
      {"\"\"x", 64, "<0> [x] <eof>"},
      {"\"\"\nx", 64, "<0> | [x] <eof>"},
      {"\"a\\\\b\"", 64, "[a\\b] <eof>"},
      // Truncated input: an open quote, an escape at the end.
      {"\"abc", 64, "[abc] <eof>"},
      {"\"a\\\"", 64, "[a\"] <eof>"},
      {"\"\\", 64, "<eof>"},
      {"\"", 64, "<eof>"},
      // A quoted string ends at the end of its line, which stays unread.
      {"\"ab\ncd\"", 64, "[ab] <0> | [cd\"] <eof>"},
      {"\"ab\rcd\"", 64, "[ab] [cd\"] <eof>"},
      // Only size - 1 characters are kept; the rest of the token is dropped.
      {"abcdefg hi \"quoted long\"", 4, "[abc] [hi] [quo] <eof>"},
      {"ab", 1, "<eof>"},
  };
  for (const Case& c : cases) EXPECT_EQ(trace(c.input, c.size), c.trace) << "input: " << c.input;
}

TEST_F(TokenTest, TextModeDropsCarriageReturnsAndEndsAtControlZ) {
  EXPECT_EQ(trace("a b\r\nc\x1A" "d", 64, "r"), "[a] [b] <0> | [c] <eof>");
  EXPECT_EQ(trace("a b\r\nc", 64, "rb"), "[a] [b] <0> | [c] <eof>");
}

TEST_F(TokenTest, BadTokenArgumentsAreErrorOne) {
  char buffer[4];
  FILE* f = open_text("abc");
  EXPECT_EQ(zt_stream_read_token(nullptr, buffer, 4), -1);
  EXPECT_EQ(zt_stream_read_token(f, nullptr, 4), -1);
  EXPECT_EQ(zt_stream_read_token(f, buffer, 0), -1);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(zt_stream_read_token(f, buffer, 4), 1);
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(TokenTest, IntegerTokensConvertLikeTheCScannerIntoThirtyTwoBits) {
  struct Case {
    const char* input;
    int32_t ok;
    int32_t value;
  };
  const Case cases[] = {
      {"42", 1, 42},
      {"-17", 1, -17},
      {"+7", 1, 7},
      {"12abc", 1, 12},  // the longest leading part that reads as a number
      {"0x10", 1, 0},
      {"007", 1, 7},
      {"2147483647", 1, 2147483647},
      {"-2147483648", 1, INT32_MIN},
      {"2147483648", 0, 0},
      {"-2147483649", 0, 0},
      {"99999999999999999999999", 0, 0},
      {"\" 42\"", 1, 42},  // leading blanks inside quotes are passed over
      {"-", 0, 0},
      {"abc", 0, 0},
      {"#5", 0, 0},
      {"\n5", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    FILE* f = open_text(c.input);
    int32_t v = -999;
    EXPECT_EQ(zt_token_read_int(f, &v), c.ok) << c.input;
    EXPECT_EQ(v, c.ok ? c.value : -999) << c.input;
  }
}

TEST_F(TokenTest, RealTokensConvertLikeTheCScannerIntoFloats) {
  struct Case {
    const char* input;
    int32_t ok;
    float value;
  };
  const Case cases[] = {
      {"3.5", 1, 3.5f},     {"-0.25", 1, -0.25f}, {".5", 1, 0.5f},   {"1e3x", 1, 1000.0f},
      {"7", 1, 7.0f},       {"0x1p3", 1, 8.0f},   {"1e-50", 1, 0.0f}, {"0.1", 1, 0.1f},
      {"1e39", 0, 0.0f},    {"-1e39", 0, 0.0f},   {"abc", 0, 0.0f},  {"#1.0", 0, 0.0f},
      {"e5", 0, 0.0f},      {"", 0, 0.0f},
  };
  for (const Case& c : cases) {
    FILE* f = open_text(c.input);
    float v = -999.0f;
    EXPECT_EQ(zt_token_read_real(f, &v), c.ok) << c.input;
    EXPECT_EQ(v, c.ok ? c.value : -999.0f) << c.input;
  }
}

TEST_F(TokenTest, ScanReadsItemsUntilTheFirstFailure) {
  int32_t i[3] = {0, 0, 0};
  float r = 0;
  char s[kZtScanStringBytes] = "unset";

  EXPECT_EQ(zt_stream_scan(open_text("12 3.5 name rest"), "%d%f%s", &i[0], &r, s), 3);
  EXPECT_EQ(i[0], 12);
  EXPECT_EQ(r, 3.5f);
  EXPECT_STREQ(s, "name");

  EXPECT_EQ(zt_stream_scan(open_text("-4 2e1 \"two words\""), "%D%F%S", &i[0], &r, s), 3);
  EXPECT_EQ(i[0], -4);
  EXPECT_EQ(r, 20.0f);
  EXPECT_STREQ(s, "two words");

  EXPECT_EQ(zt_stream_scan(open_text("1 2"), "%d%d%d", &i[0], &i[1], &i[2]), 2);
  EXPECT_EQ(zt_stream_scan(open_text("1 # 2"), "%d%d", &i[0], &i[1]), 1);
  EXPECT_EQ(zt_stream_scan(open_text("abc"), "%d", &i[0]), 0);
  EXPECT_EQ(zt_stream_scan(open_text("\nword"), "%s", s), 0);
  // The end of the file counts as a string read.
  EXPECT_EQ(zt_stream_scan(open_text("5"), "%d%s", &i[0], s), 2);
  EXPECT_STREQ(s, "");
  EXPECT_EQ(ZtErrorGet(), 0);
}

TEST_F(TokenTest, ScanStringItemKeepsNinetyNineCharacters) {
  char s[kZtScanStringBytes];
  std::string word(150, 'w');
  EXPECT_EQ(zt_stream_scan(open_text(word + " 5"), "%s", s), 1);
  EXPECT_EQ(std::string(s), std::string(99, 'w'));
}

TEST_F(TokenTest, ScanWithABadItemIsError104AfterTheItemsBeforeIt) {
  struct Case {
    const char* format;
    int32_t count;
  };
  const Case cases[] = {{"%d%x", 1}, {"d", 0}, {"%", 0}, {"%d %d", 1}, {"%i", 0}};
  for (const Case& c : cases) {
    int32_t a = 0, b = 0;
    EXPECT_EQ(zt_stream_scan(open_text("5 6"), c.format, &a, &b), c.count) << c.format;
    EXPECT_EQ(take_code(), ZT_ERR_TOKEN_FORMAT) << c.format;
    EXPECT_EQ(a, c.count ? 5 : 0) << c.format;
  }
}

TEST_F(TokenTest, ScanWordTakesAtMostNCharactersAcrossLines) {
  FILE* f = open_text("  \n hello\tworld");
  char w[8];
  EXPECT_EQ(zt_file_scan_word(f, 3, w), 1);
  EXPECT_STREQ(w, "hel");
  EXPECT_EQ(zt_file_scan_word(f, 3, w), 1);
  EXPECT_STREQ(w, "lo");
  EXPECT_EQ(zt_file_scan_word(f, 7, w), 1);
  EXPECT_STREQ(w, "world");
  EXPECT_EQ(zt_file_scan_word(f, 7, w), EOF);
  EXPECT_EQ(zt_file_scan_word(f, 0, w), 0);
}

TEST_F(TokenTest, CommentSkippingReaders) {
  int32_t i = 0;
  EXPECT_EQ(zt_file_read_int(open_text("# comment 12\n  34"), &i), 1);
  EXPECT_EQ(i, 34);
  EXPECT_EQ(zt_file_read_int(open_text("#x\n#y\n\n-5"), &i), 1);
  EXPECT_EQ(i, -5);
  i = 77;
  EXPECT_EQ(zt_file_read_int(open_text("abc 5"), &i), 0);
  EXPECT_EQ(zt_file_read_int(open_text("5000000000"), &i), 0);
  EXPECT_EQ(zt_file_read_int(open_text("# only a comment"), &i), 0);
  EXPECT_EQ(i, 77);

  float r = 0;
  EXPECT_EQ(zt_file_read_real(open_text("abc # 1\n x 2.5"), &r), 1);
  EXPECT_EQ(r, 2.5f);
  // Words that never convert end at the end of the file, not in a loop.
  EXPECT_EQ(zt_file_read_real(open_text("abc def"), &r), 0);
  EXPECT_EQ(zt_file_read_real(open_text(""), &r), 0);

  char word[kZtFileWordChars + 1];
  EXPECT_EQ(zt_file_read_word(open_text("# c\n  Intrinsic x"), word), 1);
  EXPECT_STREQ(word, "Intrinsic");
  std::string huge(300, 'h');
  FILE* f = open_text(huge);
  EXPECT_EQ(zt_file_read_word(f, word), 1);
  EXPECT_EQ(std::string(word), std::string(256, 'h'));
  EXPECT_EQ(zt_file_read_word(f, word), 1);
  EXPECT_EQ(std::string(word), std::string(44, 'h'));
  EXPECT_EQ(zt_file_read_word(f, word), 0);
}

TEST_F(TokenTest, CommentDropsAtMost255CharactersOfItsLine) {
  // After the '#' word, 255 characters of the line go; a word beyond them is
  // read as the next word.
  std::string line = "# " + std::string(254, 'x') + " 7\n9";
  int32_t i = 0;
  EXPECT_EQ(zt_file_read_int(open_text(line), &i), 1);
  EXPECT_EQ(i, 7);
  line = "# " + std::string(200, 'x') + " 7\n9";
  EXPECT_EQ(zt_file_read_int(open_text(line), &i), 1);
  EXPECT_EQ(i, 9);
}

TEST_F(TokenTest, SwapElementsBySize) {
  struct Case {
    int32_t size;
    std::vector<uint8_t> out;
  };
  const Case cases[] = {
      {1, {1, 2, 3, 4, 5}},
      {2, {2, 1, 4, 3, 5}},
      {4, {4, 3, 2, 1, 5}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b{1, 2, 3, 4, 5};
    EXPECT_EQ(zt_swap_elements(b.data(), b.size(), c.size), 1);
    EXPECT_EQ(b, c.out) << c.size;
  }
  std::vector<uint8_t> b{1, 2, 3, 4};
  for (int32_t bad : {0, 3, 8, -2}) {
    EXPECT_EQ(zt_swap_elements(b.data(), b.size(), bad), 0);
    EXPECT_EQ(take_code(), ZT_ERR_ELEMENT_SIZE);
  }
  EXPECT_EQ(b, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(TokenTest, SwappedFileWritesAndReadsKeepTheCallersData) {
  uint16_t halves[3] = {0x0102, 0x0304, 0xA0B0};
  FILE* w = host_fopen("SW.BIN", "wb");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(zt_file_write_swapped(w, halves, sizeof halves, 2), sizeof halves);
  EXPECT_EQ(halves[0], 0x0102);
  EXPECT_EQ(halves[2], 0xA0B0);
  // An unknown size writes nothing.
  EXPECT_EQ(zt_file_write_swapped(w, halves, sizeof halves, 3), 0u);
  EXPECT_EQ(take_code(), ZT_ERR_ELEMENT_SIZE);
  std::fclose(w);

  std::ifstream in(path("SW.BIN"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // Little-endian host: each 16-bit value lands most significant byte first.
  EXPECT_EQ(ss.str(), std::string("\x01\x02\x03\x04\xA0\xB0", 6));

  FILE* r = host_fopen("sw.bin", "rb");
  ASSERT_NE(r, nullptr);
  uint16_t back[3] = {0, 0, 0};
  EXPECT_EQ(zt_file_read_swapped(r, back, sizeof back, 2), sizeof back);
  EXPECT_EQ(back[0], 0x0102);
  EXPECT_EQ(back[1], 0x0304);
  EXPECT_EQ(back[2], 0xA0B0);
  EXPECT_EQ(zt_file_read_swapped(r, back, sizeof back, 2), 0u);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_READ);
  std::fclose(r);
}

}  // namespace
