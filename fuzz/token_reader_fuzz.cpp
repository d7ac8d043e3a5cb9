// The token readers over arbitrary text: the token reader with a buffer size
// taken from the input, the scanner with fixed formats, and the
// comment-skipping word and number readers. Every loop must end.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "zt/core/error.h"
#include "zt/core/stream.h"
#include "zt/core/token.h"

namespace {

// Runs one text through four reader tests, each over its own FILE opened at the start of a shared
// heap copy, so no test depends on where the one before stopped. The first input byte sets the
// token size and the rest is the text, and the seeds are built in that same layout. Passes are
// capped by the text's length, and the process aborts when a returned token or word is longer than
// its limit.
void write_seeds(FuzzSeeds& out) {
  const char* texts[] = {
      "clumpbegin\n  vertex 1.0 2.0 3.0\n  polygon \"a b\" 1 2 3 # note\nclumpend\n",
      "  \"a\\\"b\" c\n\"unterminated\n\"\\",
      "# comment 12\n  34 -2147483648 2147483648 1e39 0x1p3 .5 abc\n",
      "surface\n  # skipped\n  Intrinsic 0.1 0.2 0.3\r\n",
      "\"\"\n\"\\\\\"\t\v\r\f word\n",
  };
  for (const char* t : texts) {
    // Written through the stream writer, as every seed is.
    ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
    if (!s) continue;
    // Becomes a token size of 25 (24 % 40 + 1), so a seed's tokens can hold 24 characters and the
    // terminator.
    uint8_t size = 24;
    ZtStreamWrite(s, &size, 1);
    ZtStreamWrite(s, t, static_cast<int32_t>(std::strlen(t)));
    ZtMemoryBlock block{nullptr, 0};
    if (ZtStreamClose(s, &block) && block.data) {
      const auto* b = static_cast<const uint8_t*>(block.data);
      out.add(std::vector<uint8_t>(b, b + block.size));
    }
    std::free(block.data);
  }
  ZtErrorGetAndClear();
}

// Gives null for an empty text, which callers treat as nothing to read.
FILE* open_text(uint8_t* text, size_t size) { return size ? fmemopen(text, size, "rb") : nullptr; }

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int32_t token_size = data[0] % 40 + 1;
  size_t text_size = size - 1;
  auto* text = static_cast<uint8_t*>(std::malloc(text_size ? text_size : 1));
  if (text_size) std::memcpy(text, data + 1, text_size);
  // Allows a few passes more than there are bytes, so a reader that stops advancing still cannot
  // hold the loop.
  const size_t limit = text_size + 4;

  if (FILE* f = open_text(text, text_size)) {
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(token_size)));
    for (size_t i = 0; i < limit; ++i) {
      int32_t r = zt_stream_read_token(f, buffer, token_size);
      // Checked before the end test, so the buffer must be terminated even when the reader returns
      // -1.
      if (std::strlen(buffer) >= static_cast<size_t>(token_size)) std::abort();
      if (r == -1) break;
      // A result of 0 drops one byte, so the next pass starts further on.
      if (r == 0 && std::getc(f) == EOF) break;
    }
    std::free(buffer);
    std::fclose(f);
  }

  const char* formats[] = {"%d%f%s", "%s%s%S", "%F%D%f%d", "%d%q"};
  for (const char* format : formats) {
    FILE* f = open_text(text, text_size);
    if (!f) break;
    int32_t i1 = 0, i2 = 0;
    float r1 = 0, r2 = 0;
    char s1[kZtScanStringBytes], s2[kZtScanStringBytes], s3[kZtScanStringBytes];
    for (size_t i = 0; i < limit; ++i) {
      int32_t n;
      // The second character of the format picks the argument list, whose pointer types must match
      // the conversions in order.
      if (format[1] == 's') {
        n = zt_stream_scan(f, format, s1, s2, s3);
      } else if (format[1] == 'F') {
        n = zt_stream_scan(f, format, &r1, &i1, &r2, &i2);
      } else {
        n = zt_stream_scan(f, format, &i1, &r1, s1);
      }
      (void)n;
      if (std::getc(f) == EOF) break;
    }
    ZtErrorGetAndClear();
    std::fclose(f);
  }

  if (FILE* f = open_text(text, text_size)) {
    int32_t v;
    float r;
    char word[kZtFileWordChars + 1];
    for (size_t i = 0; i < limit; ++i) {
      // Takes turns by pass: 0 reads an integer, 1 a real, 2 a word, then again from the integer.
      int got = (i % 3 == 0) ? zt_file_read_int(f, &v) : (i % 3 == 1) ? zt_file_read_real(f, &r)
                                                                      : zt_file_read_word(f, word);
      if (!got && std::getc(f) == EOF) break;
    }
    std::fclose(f);
  }

  if (FILE* f = open_text(text, text_size)) {
    // Room for the largest token size, 40, and the terminator.
    char word[41];
    int32_t n = token_size;
    for (size_t i = 0; i < limit; ++i) {
      if (zt_file_scan_word(f, n, word) != 1) break;
      if (std::strlen(word) > static_cast<size_t>(n)) std::abort();
    }
    std::fclose(f);
  }

  std::free(text);
  ZtErrorGetAndClear();
  return 0;
}
