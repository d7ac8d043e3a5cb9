// chunkdump: prints the chunk tree of binary object files.
//
//   chunkdump [-v] FILE...
//
// One line per chunk: its tag (game chunks by their number), its payload
// length, and a summary of the payload: list headers, record counts,
// strings, raster sizes. With -v the raw records of the lists and the words
// of every STRT are printed as well. A damaged file is dumped as far as its
// bytes go; the dump says where a chunk runs past the data. A file larger
// than 64 MiB is refused unread. Exit status 1 when a file cannot be read, is
// too large or is damaged.

#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

constexpr uint32_t kGameBase = 0x5A5A5A5Au;
// Chunks nest by recursion, so this bounds the stack a crafted or broken file can use.
constexpr int kMaxDepth = 256;
// Files are read whole; larger ones are refused rather than read without
// bound (the library's own object files are far smaller).
constexpr size_t kMaxFileBytes = size_t(64) << 20;

bool g_verbose = false;
// Set wherever the dump meets damage, however deep, which saves passing a result up through the
// recursion. dump_file clears it for each file.
bool g_damaged = false;

// Puts the first letter in the top byte, so the result equals be32 of the same four bytes in a
// file: "RAST" is 0x52415354. The argument must have four characters.
uint32_t tag_of(const char* four) {
  return static_cast<uint32_t>(static_cast<unsigned char>(four[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(four[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(four[2])) << 8 | static_cast<unsigned char>(four[3]);
}

// Reads byte by byte, so p needs no alignment and the host's byte order does not matter. The
// caller must have checked that four bytes are there.
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// Copies the bits with memcpy, since reading an integer through a float pointer is undefined.
float real(const uint8_t* p) {
  uint32_t bits = be32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void indent(int depth) {
  for (int i = 0; i < depth; ++i) std::fputs("  ", stdout);
}

std::string tag_name(uint32_t tag) {
  // The subtraction is unsigned, so tags below the base wrap to huge values and one comparison
  // checks both ends of the range.
  if (tag - kGameBase < 0x01000000u) return "game chunk " + std::to_string(tag - kGameBase);
  std::string s;
  bool printable = true;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((tag >> shift) & 0xFF);
    if (!std::isprint(static_cast<unsigned char>(c))) printable = false;
    s += c;
  }
  if (printable) return "\"" + s + "\"";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08" PRIX32, tag);
  return hex;
}

enum class Kind { Composite, List, TextureList, RasterList, Struct, String, Data, Palette, Opaque };

// Decides how a payload is walked. A tag that is not listed is Opaque: its header line is printed
// and its payload skipped.
Kind kind_of(uint32_t tag) {
  for (const char* t : {"ATOM", "CAME", "CLUM", "LITE", "MATR", "MATX", "RAST", "RECT", "SCEN", "TEXU", "V3D "})
    if (tag == tag_of(t)) return Kind::Composite;
  for (const char* t : {"VLST", "PLST", "MALT"})
    if (tag == tag_of(t)) return Kind::List;
  if (tag == tag_of("TELT")) return Kind::TextureList;
  if (tag == tag_of("RALT")) return Kind::RasterList;
  if (tag == tag_of("STRT")) return Kind::Struct;
  if (tag == tag_of("STNG")) return Kind::String;
  if (tag == tag_of("DATA")) return Kind::Data;
  if (tag == tag_of("PALL")) return Kind::Palette;
  return Kind::Opaque;
}

// Prints each word both as an integer and as a float, because the format does not say which it is.
// Four words go on a line, and up to three bytes left over at the end are not shown.
void print_words(const uint8_t* p, size_t n, int depth) {
  for (size_t i = 0; i + 4 <= n; i += 4) {
    if (i % 16 == 0) {
      if (i) std::fputc('\n', stdout);
      indent(depth);
    }
    std::printf(" %11" PRId32 " (%g)", static_cast<int32_t>(be32(p + i)), static_cast<double>(real(p + i)));
  }
  if (n >= 4) std::fputc('\n', stdout);
}

// One chunk at p of `left` bytes; returns the bytes it takes (0 when not
// even its header fits).
size_t dump_chunk(const uint8_t* p, size_t left, int depth);

// The chunks in [p, p + n).
void dump_sequence(const uint8_t* p, size_t n, int depth) {
  // dump_chunk returns 0 or between 8 and n, so the loop always moves on and n cannot wrap below
  // zero.
  while (n > 0) {
    size_t used = dump_chunk(p, n, depth);
    if (used == 0) return;
    p += used;
    n -= used;
  }
}

// A list header (a STRT chunk of 12 bytes) at p; false when absent.
bool list_header(const uint8_t* p, size_t n, int depth, int32_t out[3], size_t* used) {
  // 20 is the chunk header of 8 plus three words. That test comes first, so n - 8 cannot wrap; a
  // STRT longer than 12 bytes is accepted and skipped whole.
  if (n < 20 || be32(p) != tag_of("STRT") || be32(p + 4) < 12 || be32(p + 4) > n - 8) {
    indent(depth);
    std::puts("(no list header)");
    g_damaged = true;
    return false;
  }
  for (int k = 0; k < 3; ++k) out[k] = static_cast<int32_t>(be32(p + 8 + 4 * k));
  *used = 8 + be32(p + 4);
  indent(depth);
  std::printf("list: count %" PRId32 ", record size %" PRId32 ", flags %" PRId32 "\n", out[0], out[1], out[2]);
  return true;
}

void dump_list(uint32_t tag, const uint8_t* p, size_t n, int depth) {
  int32_t h[3];
  size_t used = 0;
  if (!list_header(p, n, depth, h, &used)) return;
  p += used;
  n -= used;
  const bool polygons = tag == tag_of("PLST");
  int64_t i = 0;
  // A negative count runs no rounds and is not reported as missing records.
  for (; i < h[0] && n > 0; ++i) {
    size_t bytes = h[1] > 0 ? static_cast<size_t>(h[1]) : 0;
    if (polygons) {
      if (n < 8) break;
      int32_t count = static_cast<int32_t>(be32(p + 4));
      // A polygon record grows by one word for each unit of its second word: size 20 with count 3
      // takes 32 bytes. The product is taken in 64 bits, so a huge count cannot wrap to a small
      // one and pass.
      if (count < 0 || static_cast<uint64_t>(count) * 4 + bytes > n) break;
      bytes += static_cast<size_t>(count) * 4;
    }
    // A record of no bytes would never use up the data, so the loop would run for the whole
    // claimed count.
    if (bytes == 0 || bytes > n) break;
    if (g_verbose) {
      indent(depth);
      std::printf("record %" PRId64 ":\n", i);
      print_words(p, bytes, depth + 1);
    }
    p += bytes;
    n -= bytes;
  }
  // Reached when the data ran out or a record did not fit. Bytes left after a full list are only
  // mentioned, not counted as damage.
  if (i < h[0]) {
    indent(depth);
    std::printf("(%" PRId64 " of %" PRId32 " records fit)\n", i, h[0]);
    g_damaged = true;
  } else if (n > 0) {
    indent(depth);
    std::printf("(%zu bytes after the records)\n", n);
  }
}

void dump_texture_list(const uint8_t* p, size_t n, int depth) {
  int32_t h[3];
  size_t used = 0;
  if (!list_header(p, n, depth, h, &used)) return;
  p += used;
  n -= used;
  // Four words are read from every record, so a smaller or negative record size is raised to 16.
  size_t bytes = h[1] > 16 ? static_cast<size_t>(h[1]) : 16;
  for (int64_t i = 0; i < h[0]; ++i) {
    if (bytes > n) {
      indent(depth);
      std::printf("(record %" PRId64 " runs past the data)\n", i);
      g_damaged = true;
      return;
    }
    indent(depth);
    std::printf("texture %" PRId64 ": raster %" PRId32 ", frames %" PRId32 ", frame %" PRId32 ", step %" PRId32 "\n",
                i + 1, static_cast<int32_t>(be32(p)), static_cast<int32_t>(be32(p + 4)),
                static_cast<int32_t>(be32(p + 8)), static_cast<int32_t>(be32(p + 12)));
    p += bytes;
    n -= bytes;
    // A chunk follows each record directly, outside the record size, and has to be consumed to
    // find the next record. A return of 0 has already been reported and flagged.
    size_t name = dump_chunk(p, n, depth + 1);
    if (name == 0) return;
    p += name;
    n -= name;
  }
  if (n > 0) dump_sequence(p, n, depth);
}

void dump_payload(uint32_t tag, const uint8_t* p, size_t n, int depth) {
  switch (kind_of(tag)) {
    case Kind::Composite:
      // Looks ahead into the leading STRT, 8 bytes of header and four words, for the summary.
      // Nothing is consumed, so dump_sequence still lists that STRT as a chunk.
      if (tag == tag_of("RAST") && n >= 24 && be32(p) == tag_of("STRT") && be32(p + 4) >= 16) {
        indent(depth);
        std::printf("raster %" PRId32 " x %" PRId32 ", depth %" PRId32 ", stride %" PRId32 "\n",
                    static_cast<int32_t>(be32(p + 8)), static_cast<int32_t>(be32(p + 12)),
                    static_cast<int32_t>(be32(p + 16)), static_cast<int32_t>(be32(p + 20)));
      }
      dump_sequence(p, n, depth);
      return;
    case Kind::List:
      dump_list(tag, p, n, depth);
      return;
    case Kind::TextureList:
      dump_texture_list(p, n, depth);
      return;
    case Kind::RasterList: {
      int32_t h[3];
      size_t used = 0;
      if (list_header(p, n, depth, h, &used)) dump_sequence(p + used, n - used, depth);
      return;
    }
    case Kind::Struct:
      if (g_verbose) print_words(p, n, depth);
      return;
    // The remaining kinds have no nested chunks to walk; what is said about them is on the header
    // line.
    default:
      return;
  }
}

size_t dump_chunk(const uint8_t* p, size_t left, int depth) {
  if (left < 8) {
    indent(depth);
    std::printf("(%zu stray bytes)\n", left);
    g_damaged = true;
    return 0;
  }
  uint32_t tag = be32(p);
  uint32_t length = be32(p + 4);
  size_t payload = left - 8;
  bool short_payload = length > payload;
  // The payload is cut to the bytes present, so the part that exists is still dumped. With 20
  // bytes left and a length of 100, 12 are dumped and 20 returned, which ends the enclosing
  // sequence.
  if (!short_payload) payload = length;
  indent(depth);
  std::printf("%s %" PRIu32, tag_name(tag).c_str(), length);
  Kind kind = kind_of(tag);
  if (kind == Kind::String) {
    std::string s;
    for (size_t i = 0; i < payload && p[8 + i]; ++i) {
      unsigned char c = p[8 + i];
      // The limit is on the escaped text and is checked before a character is added, so a last
      // four-character escape can take it to 63.
      if (s.size() >= 60) {
        s += "...";
        break;
      }
      if (std::isprint(c) && c != '"' && c != '\\') {
        s += static_cast<char>(c);
      } else {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02X", c);
        s += esc;
      }
    }
    // The length in the header decides: zero is shown as null, while a string that starts with a
    // zero byte is shown as empty quotes.
    std::printf(length ? " \"%s\"" : " (null)", s.c_str());
  } else if (kind == Kind::Palette) {
    std::printf(" (256 entries of %" PRIu32 " bytes)", length / 256);
  } else if (kind == Kind::Struct) {
    std::printf(" (%" PRIu32 " words)", length / 4);
  }
  if (short_payload) {
    std::printf(" (runs past the data: %zu bytes left)", payload);
    g_damaged = true;
  }
  std::fputc('\n', stdout);
  // The header line is already out and the size is still returned, so the chunks after this one
  // are dumped as usual.
  if (depth >= kMaxDepth) {
    indent(depth + 1);
    std::puts("(nesting too deep)");
    g_damaged = true;
  } else {
    dump_payload(tag, p + 8, payload, depth + 1);
  }
  return 8 + payload;
}

bool dump_file(const char* name) {
  FILE* f = std::fopen(name, "rb");
  if (!f) {
    std::fprintf(stderr, "chunkdump: cannot open %s\n", name);
    return false;
  }
  std::string bytes;
  std::string error;
  bool ok = host_read_all(f, kMaxFileBytes, &bytes, &error);
  // Closed before the result is tested, so both outcomes release the file.
  std::fclose(f);
  if (!ok) {
    std::fprintf(stderr, "chunkdump: %s: %s; not dumped\n", name, error.c_str());
    return false;
  }
  std::printf("%s: %zu bytes\n", name, bytes.size());
  g_damaged = false;
  dump_sequence(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1);
  return !g_damaged;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (first < argc && std::strcmp(argv[first], "-v") == 0) {
    g_verbose = true;
    ++first;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: chunkdump [-v] FILE...\n");
    return 2;
  }
  bool ok = true;
  // The call stands before the &&, so a failed file does not stop the later ones from being
  // dumped.
  for (int i = first; i < argc; ++i) ok = dump_file(argv[i]) && ok;
  return ok ? 0 : 1;
}
