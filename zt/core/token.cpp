// Token readers on text files, and the byte-swapping file reads and writes.

#include "zt/core/token.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <locale.h>

#include "zt/core/error.h"

namespace {

// White space as the C locale's isspace has it.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The blanks that the token reader passes over; a line feed is not one.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v'; }

// The leading decimal integer of s, as strtol reads it in base 10 (leading
// white space, an optional sign, at least one digit), when it fits an int32.
bool parse_int32(const char* s, int32_t* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  // Accumulated as a magnitude; past 2^31 the value is out of range whatever
  // digits follow.
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (magnitude <= (int64_t{1} << 31)) magnitude = magnitude * 10 + (*p - '0');
  }
  int64_t v = negative ? -magnitude : magnitude;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The leading real of s, as strtof reads it in the C locale. A value beyond
// the float range fails; one too small for it reads as what strtof gives.
bool parse_float(const char* s, float* out) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char* end = nullptr;
  int saved = errno;
  errno = 0;
  float v = c_locale ? strtof_l(s, &end, c_locale) : std::strtof(s, &end);
  bool overflow = errno == ERANGE && std::isinf(v);
  errno = saved;
  if (end == s || overflow) return false;
  *out = v;
  return true;
}

// Reads and drops the rest of a line: at most 255 characters, the line feed
// included when it comes within them.
void drop_line(FILE* file) {
  for (int i = 0; i < 255; ++i) {
    int c = std::getc(file);
    if (c == EOF || c == '\n') return;
  }
}

// The next word that does not begin with '#', into buffer (n + 1 bytes).
// A '#' word drops the rest of its line. False when the file ends first.
bool next_word(FILE* file, int32_t n, char* buffer) {
  for (;;) {
    if (zt_file_scan_word(file, n, buffer) != 1) return false;
    if (buffer[0] != '#') return true;
    drop_line(file);
  }
}

bool valid_element_size(int32_t size) { return size == 1 || size == 2 || size == 4; }

}  // namespace

int32_t zt_stream_read_token(FILE* file, char* buffer, int32_t size) {
  if (!file || !buffer || size < 1) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return -1;
  }
  int32_t stored = 0;
  auto put = [&](int c) {
    if (stored < size - 1) buffer[stored++] = static_cast<char>(c);
  };
  bool at_end = false;
  int c;
  do {
    c = std::getc(file);
  } while (is_blank(c));
  if (c == EOF) {
    at_end = true;
  } else if (c == '\n') {
    std::ungetc(c, file);
  } else if (c == '"') {
    for (;;) {
      c = std::getc(file);
      if (c == EOF) {
        at_end = true;
        break;
      }
      if (c == '\r' || c == '\n') {
        std::ungetc(c, file);
        break;
      }
      if (c == '"') break;
      if (c == '\\') {
        c = std::getc(file);
        if (c == EOF) {
          at_end = true;
          break;
        }
      }
      put(c);
    }
  } else {
    put(c);
    for (;;) {
      c = std::getc(file);
      if (c == EOF) {
        at_end = true;
        break;
      }
      if (is_space(c)) {
        std::ungetc(c, file);
        break;
      }
      put(c);
    }
  }
  buffer[stored] = '\0';
  if (stored > 0) return 1;
  return at_end ? -1 : 0;
}

int32_t zt_stream_scan(FILE* file, const char* format, ...) {
  if (!file || !format) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  va_list args;
  va_start(args, format);
  int32_t count = 0;
  for (const char* p = format; *p; p += 2) {
    if (p[0] != '%') {
      ZtErrorSet(ZT_ERR_TOKEN_FORMAT, p[0]);
      break;
    }
    char letter = p[1];
    bool ok;
    if (letter == 'd' || letter == 'D') {
      ok = zt_token_read_int(file, va_arg(args, int32_t*)) == 1;
    } else if (letter == 'f' || letter == 'F') {
      ok = zt_token_read_real(file, va_arg(args, float*)) == 1;
    } else if (letter == 's' || letter == 'S') {
      char* buffer = va_arg(args, char*);
      if (!buffer) {
        ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
        break;
      }
      // The end of the file counts as read: an empty string at the end.
      ok = zt_stream_read_token(file, buffer, kZtScanStringBytes) != 0;
    } else {
      ZtErrorSet(ZT_ERR_TOKEN_FORMAT, letter);
      break;
    }
    if (!ok) break;
    ++count;
  }
  va_end(args);
  return count;
}

int32_t zt_token_read_int(FILE* file, int32_t* out) {
  if (!out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  char token[kZtTokenBytes];
  if (zt_stream_read_token(file, token, kZtTokenBytes) != 1 || token[0] == '#') return 0;
  return parse_int32(token, out) ? 1 : 0;
}

int32_t zt_token_read_real(FILE* file, float* out) {
  if (!out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  char token[kZtTokenBytes];
  if (zt_stream_read_token(file, token, kZtTokenBytes) != 1 || token[0] == '#') return 0;
  return parse_float(token, out) ? 1 : 0;
}

int32_t zt_file_scan_word(FILE* file, int32_t n, char* buffer) {
  if (!file || !buffer) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (n < 1) return 0;
  int c;
  do {
    c = std::getc(file);
  } while (c != EOF && is_space(c));
  if (c == EOF) {
    buffer[0] = '\0';
    return EOF;
  }
  int32_t len = 0;
  buffer[len++] = static_cast<char>(c);
  while (len < n) {
    c = std::getc(file);
    if (c == EOF) break;
    if (is_space(c)) {
      std::ungetc(c, file);
      break;
    }
    buffer[len++] = static_cast<char>(c);
  }
  buffer[len] = '\0';
  return 1;
}

int32_t zt_file_read_int(FILE* file, int32_t* out) {
  if (!out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  char word[kZtFileNumberChars + 1];
  if (!next_word(file, kZtFileNumberChars, word)) return 0;
  return parse_int32(word, out) ? 1 : 0;
}

int32_t zt_file_read_real(FILE* file, float* out) {
  if (!out) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  char word[kZtFileNumberChars + 1];
  while (next_word(file, kZtFileNumberChars, word)) {
    if (parse_float(word, out)) return 1;
  }
  return 0;
}

int32_t zt_file_read_word(FILE* file, char* buffer) {
  if (!buffer) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  return next_word(file, kZtFileWordChars, buffer) ? 1 : 0;
}

int32_t zt_swap_elements(void* buffer, size_t n, int32_t element_size) {
  if (!valid_element_size(element_size)) {
    ZtErrorSet(ZT_ERR_ELEMENT_SIZE, element_size);
    return 0;
  }
  if (n == 0 || element_size == 1) return 1;
  if (!buffer) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  auto* p = static_cast<unsigned char*>(buffer);
  size_t size = static_cast<size_t>(element_size);
  for (size_t i = 0; i + size <= n; i += size) {
    for (size_t a = i, b = i + size - 1; a < b; ++a, --b) {
      unsigned char t = p[a];
      p[a] = p[b];
      p[b] = t;
    }
  }
  return 1;
}

// The checks shared by the swapped reads and writes: false (with the error
// set for a bad size or a missing file or buffer) when nothing is to move.
static bool swapped_io_ready(FILE* file, const void* buffer, size_t n, int32_t element_size) {
  if (!valid_element_size(element_size)) {
    ZtErrorSet(ZT_ERR_ELEMENT_SIZE, element_size);
    return false;
  }
  if (!file || !buffer) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return false;
  }
  return n != 0;
}

size_t zt_file_read_swapped(FILE* file, void* buffer, size_t n, int32_t element_size) {
  if (!swapped_io_ready(file, buffer, n, element_size)) return 0;
  size_t got = std::fread(buffer, 1, n, file);
  if (got == 0) ZtErrorSet(ZT_ERR_READ);
  zt_swap_elements(buffer, n, element_size);
  return got;
}

size_t zt_file_write_swapped(FILE* file, void* buffer, size_t n, int32_t element_size) {
  if (!swapped_io_ready(file, buffer, n, element_size)) return 0;
  zt_swap_elements(buffer, n, element_size);
  size_t put = std::fwrite(buffer, 1, n, file);
  zt_swap_elements(buffer, n, element_size);
  if (put == 0) ZtErrorSet(ZT_ERR_WRITE);
  return put;
}
