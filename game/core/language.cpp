// Language texts (".rez" files), keyboard layouts and the paths of a
// language's own data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/display.h"
#include "game/core/settings.h"
#include "platform/platform.h"
#include "zt/core/stream.h"

// Loads one language's texts into a single buffer and hands out pointers into it by string number.
// The number of the loaded language also selects the keyboard layout, the track bit and the folder
// and file names. language_load has to succeed first: until then g_loaded is 0 and the queries
// give their fallbacks. Loading another language or clearing frees the buffer, so string pointers
// must not be kept across either. The functions that build a path in g_path share that buffer, and
// the next such call overwrites it.
const char* language_strings[kLanguageStrings];
int32_t videos_available = 0;

namespace {

constexpr const char* kEmpty = "";
constexpr size_t kTokenMax = 1023;

struct Language {
  const char* file;
  int32_t track;
};
constexpr Language kLanguages[6] = {
    {nullptr, 0}, {"english.rez", 0}, {"french.rez", 1}, {"german.rez", 2}, {"italian.rez", 3}, {"spanish.rez", 4},
};

int32_t g_loaded = 0;
char* g_buffer = nullptr;
bool g_initialised = false;
char g_path[256];

// The .rez tokeniser over a text in memory.
struct RezReader {
  const char* p;
  const char* end;

  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

  void skip_blanks() {
    while (p < end && blank(*p)) ++p;
  }

  // The next character with its escape resolved; false at the end.
  bool next_char(char* c, bool* escaped) {
    if (p >= end) return false;
    *escaped = false;
    *c = *p++;
    // A backslash that is the last character of the text has nothing to escape and stands for
    // itself.
    if (*c == '\\' && p < end) {
      *escaped = true;
      *c = *p++;
      if (*c == 'n') *c = '\n';
    }
    return true;
  }

  // One token into `out` (at most 1023 characters kept; the rest of the
  // token is consumed). `quoted` tells whether it began with a quotation mark.
  void read_token(std::string* out, bool* quoted) {
    out->clear();
    skip_blanks();
    *quoted = p < end && *p == '"';
    if (*quoted) ++p;
    char c;
    bool escaped;
    for (;;) {
      const char* before = p;
      // The end of the text also ends a token, so a quoted one without its closing mark keeps what
      // was read.
      if (!next_char(&c, &escaped)) break;
      if (*quoted) {
        if (c == '"') break;
      } else if (c == '"' || blank(c)) {
        if (!escaped) p = before;  // not consumed: a quotation mark opens the next token
        break;
      }
      if (out->size() < kTokenMax) out->push_back(c);
    }
  }
};

bool numeric(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t)
    if (!(c == '-' || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The index an index token names, as atoi reads it; -1 for any value that
// does not fit (it is out of range either way).
int32_t token_index(const std::string& t) {
  char* endp = nullptr;
  // strtoll saturates on overflow, so a number too long for the type still fails the range test.
  const long long v = std::strtoll(t.c_str(), &endp, 10);
  return v >= 0 && v < kLanguageStrings ? static_cast<int32_t>(v) : -1;
}

// Keyboard layout row 1 and the other languages' differences.
uint16_t g_layouts[5][256];
bool g_layouts_built = false;

// Fills row 0 for language 1, copies it to the other four rows and then patches those. Indices not
// set here stay 0, which means no code.
void layouts_build() {
  uint16_t* r = g_layouts[0];
  std::memset(r, 0, sizeof g_layouts[0]);
  r[1] = 0x1B;
  // Index 2 gives 0x31 and index 10 gives 0x39; the digit 0 follows separately at index 11.
  for (int i = 2; i <= 10; ++i) r[i] = static_cast<uint16_t>(0x31 + i - 2);
  r[11] = 0x30;
  r[12] = 0xBD, r[13] = 0xBB, r[14] = 0x08, r[15] = 0x09;
  const uint16_t q[] = {0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50};
  for (int i = 0; i < 10; ++i) r[16 + i] = q[i];
  r[26] = 0xDB, r[27] = 0xDD, r[28] = 0x0D, r[29] = 0x11;
  const uint16_t a[] = {0x41, 0x53, 0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C};
  for (int i = 0; i < 9; ++i) r[30 + i] = a[i];
  r[39] = 0xBA, r[40] = 0xC0, r[41] = 0xDE, r[42] = 0x10, r[43] = 0xDC;
  const uint16_t z[] = {0x5A, 0x58, 0x43, 0x56, 0x42, 0x4E, 0x4D};
  for (int i = 0; i < 7; ++i) r[44 + i] = z[i];
  r[51] = 0xBC, r[52] = 0xBE, r[53] = 0xBF, r[54] = 0xA1;
  r[56] = 0x12, r[57] = 0x20;
  for (int i = 59; i <= 68; ++i) r[i] = static_cast<uint16_t>(0x70 + i - 59);
  r[71] = 0x67, r[72] = 0x68, r[73] = 0x69, r[74] = 0x6D;
  r[75] = 0x64, r[76] = 0x65, r[77] = 0x66, r[78] = 0x6B;
  r[79] = 0x61, r[80] = 0x62, r[81] = 0x63, r[82] = 0x60, r[83] = 0x6E;
  r[157] = 0xA3, r[184] = 0xA5;
  r[199] = 0x24, r[200] = 0x26, r[203] = 0x25, r[205] = 0x27, r[207] = 0x23, r[208] = 0x28;
  // The copy has to come before the differences, or it would overwrite them.
  for (int l = 1; l < 5; ++l) std::memcpy(g_layouts[l], r, sizeof g_layouts[0]);
  struct Diff {
    int language, index;
    uint16_t code;
  };
  static const Diff kDiffs[] = {
      {2, 16, 0x41}, {2, 17, 0x5A}, {2, 30, 0x51}, {2, 39, 0x4D}, {2, 40, 0x55}, {2, 44, 0x57}, {2, 50, 0xBC},
      {2, 51, 0xBE}, {2, 52, 0xBF}, {2, 53, 0xBA}, {3, 21, 0x5A}, {3, 26, 0x55}, {3, 39, 0x4F}, {3, 40, 0x41},
      {3, 41, 0xDB}, {3, 44, 0x59}, {4, 39, 0x40}, {4, 40, 0xDE}, {4, 41, 0x55}, {5, 39, 0x4E},
  };
  // Languages count from 1 as in g_loaded: {3, 21, 0x5A} changes row 2, where index 21 held 0x59
  // from the first row.
  for (const Diff& d : kDiffs) g_layouts[d.language - 1][d.index] = d.code;
  g_layouts_built = true;
}

// Bounded append into the shared path buffer.
void path_add(char* buffer, size_t size, const char* text) {
  const size_t n = std::strlen(buffer);
  // The text is cut to the room left and stays terminated. The buffer must already hold a
  // terminated string shorter than its size.
  std::snprintf(buffer + n, size - n, "%s", text);
}

}  // namespace

// Gives an empty string for a bad number or an unset entry, so the result is never null.
const char* language_string(int32_t n) {
  if (n < 0 || n >= kLanguageStrings || !language_strings[n]) return kEmpty;
  return language_strings[n];
}

void language_strings_clear() {
  std::free(g_buffer);
  g_buffer = nullptr;
  g_loaded = 0;
  // The entries pointed into the buffer just freed, so they are redirected to the empty string at
  // once.
  for (const char*& s : language_strings) s = kEmpty;
}

// Reads pairs of index and text until an index token is not numeric. With a null out it measures
// only; language_load calls it that way first and then again to copy. The pairs 5 "Hi" 7 "Go" need
// 3 + 3 = 6 bytes, terminators included.
size_t rez_parse(const char* text, size_t size, char* out, size_t out_size) {
  RezReader r{text, text + size};
  std::string index, value;
  bool quoted;
  size_t used = 0;
  for (;;) {
    r.read_token(&index, &quoted);
    if (!numeric(index)) break;
    const int32_t n = token_index(index);
    if (n < 0) continue;
    r.read_token(&value, &quoted);
    if (out) {
      if (used + value.size() + 1 > out_size) break;
      std::memcpy(out + used, value.c_str(), value.size() + 1);
      language_strings[n] = out + used;
    }
    // A repeated index takes room for both texts, and the table ends up pointing at the later one.
    used += value.size() + 1;
  }
  return used;
}

int32_t language_load(int32_t language) {
  if (!g_initialised) {
    // The table starts out as null pointers, so the first call fills it even if no language is
    // then loaded.
    for (const char*& s : language_strings) s = kEmpty;
    g_initialised = true;
  } else if (g_loaded) {
    language_strings_clear();
  }
  if (language >= 1 && language <= 5) {
    if (FILE* f = host_fopen(kLanguages[language].file, "r")) {
      std::string text;
      char chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
      std::fclose(f);
      const size_t need = rez_parse(text.data(), text.size(), nullptr, 0);
      // A size of 0 means that no pair was found; the language then counts as not loaded.
      if (need > 0) {
        g_buffer = static_cast<char*>(std::malloc(need));
        if (g_buffer) {
          rez_parse(text.data(), text.size(), g_buffer, need);
          g_loaded = language;
        }
      }
    }
  }
  // The probe builds its path from g_loaded, so it runs after the outcome of the load is known.
  videos_probe();
  return g_loaded;
}

int32_t language_free() {
  const int32_t was = g_loaded;
  language_strings_clear();
  return was;
}

int32_t language_current() { return g_loaded; }

int32_t language_key_code(int32_t index) {
  // Without a language there is no layout row: no key has a code.
  if (g_loaded < 1 || g_loaded > 5 || index < 0 || index > 255) return 0;
  if (!g_layouts_built) layouts_build();
  return g_layouts[g_loaded - 1][index];
}

uint32_t language_track_word() {
  if (g_loaded < 1 || g_loaded > 5) return 0xFFFFFFFFu;
  // Language 3 has track 2, so its word is 0x2000 shifted left by 2, or 0x8000.
  return 0x2000u << kLanguages[g_loaded].track;
}

// Cuts the file name at its dot, so "german.rez" gives "german". The longest names have 7 letters,
// so out needs at least 8 bytes.
char* language_folder_name(char* out) {
  out[0] = '\0';
  if (g_loaded < 1 || g_loaded > 5) return out;
  const char* file = kLanguages[g_loaded].file;
  const size_t n = std::strcspn(file, ".");
  std::memcpy(out, file, n);
  out[n] = '\0';
  return out;
}

char* path_append(char* folder, size_t size, const char* name) {
  const size_t n = std::strlen(folder);
  // The separator is added only when the folder is not empty and does not already end in one.
  if (n > 0 && folder[n - 1] != '\\') path_add(folder, size, "\\");
  path_add(folder, size, name);
  return folder;
}

char* language_folder_append(char* folder, size_t size) {
  if (g_loaded) {
    char lang[16];
    path_append(folder, size, language_folder_name(lang));
  }
  return folder;
}

char* path_in_folder(const char* folder, const char* name) {
  std::snprintf(g_path, sizeof g_path, "%s", folder);
  return path_append(g_path, sizeof g_path, name);
}

// With language 2, folder "video" and name "a.smk" give video\french\a.smk; with no folder the
// result is french\a.smk.
char* language_path(const char* folder, const char* name) {
  char lang[16];
  language_folder_name(lang);
  g_path[0] = '\0';
  if (folder) {
    std::snprintf(g_path, sizeof g_path, "%s", folder);
    if (g_loaded) path_append(g_path, sizeof g_path, lang);
  } else {
    // Without a language and without a folder the name stands alone.
    std::snprintf(g_path, sizeof g_path, "%s", lang);
  }
  return path_append(g_path, sizeof g_path, name);
}

char* video_path(const char* name) { return language_path(game_settings.video_folder, name); }

ZtStream* language_stream_open(int32_t access) {
  char name[16];
  language_folder_name(name);
  if (std::strlen(name) > 7) return nullptr;  // 12 characters with ".ztb" and the NUL
  path_add(name, sizeof name, ".ztb");
  return ZtStreamOpen(2, access, name);
}

void language_stream_close(ZtStream* stream) {
  if (stream) ZtStreamClose(stream, nullptr);
}

// Tests whether the videos can be read by opening one known file. High quality videos are looked
// for directly in the video folder, the others in the language's folder below it.
int32_t videos_probe() {
  critical_error_guard_begin();
  int32_t result = 0;
  if (g_loaded) {
    const char* path =
        game_settings.high_quality_video ? path_in_folder(game_settings.video_folder, "LOGO.SMK") : video_path("LOGO.SMK");
    if (FILE* f = host_fopen(path, "rb")) {
      // Opening is not enough: one byte must be readable, so an empty file counts as missing.
      result = std::fgetc(f) != EOF;
      std::fclose(f);
    }
  }
  // Nothing between begin and end returns early, so the guard is closed on each path.
  critical_error_guard_end();
  videos_available = result;
  return result;
}

// Joins the words of in with single blanks and drops those at both ends. strtok writes terminators
// into in, so its text is used up. The result is built in work first, so out may be the same
// buffer as in.
char* text_squeeze_blanks(char* out, char* in) {
  // At most 126 characters: the work buffer holds 128 with the last blank.
  char work[128];
  size_t n = 0;
  for (char* word = std::strtok(in, " \t\r\n"); word; word = std::strtok(nullptr, " \t\r\n")) {
    for (const char* c = word; *c && n < 126; ++c) work[n++] = *c;
    if (n >= 126) break;
    work[n++] = ' ';
  }
  if (n > 0 && work[n - 1] == ' ') --n;
  work[n] = '\0';
  std::memcpy(out, work, n + 1);
  return out;
}

// Replaces the first two %s marks with a and b; a further %s or another % sequence is copied as it
// stands. Null strings count as empty, and a size of 0 leaves out untouched.
char* text_format(char* out, size_t size, const char* format, const char* a, const char* b) {
  if (!size) return out;
  const char* args[2] = {a ? a : "", b ? b : ""};
  int used_args = 0;
  size_t n = 0;
  const auto put = [&](char c) {
    // The last byte is held back for the terminator, so longer results are cut.
    if (n + 1 < size) out[n++] = c;
  };
  for (const char* p = format ? format : ""; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && used_args < 2) {
      for (const char* s = args[used_args++]; *s; ++s) put(*s);
      ++p;
    } else {
      put(*p);
    }
  }
  out[n] = '\0';
  return out;
}
