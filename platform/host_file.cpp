// Host file layer: DOS path mapping and DOS text-mode reads.

#include "platform/platform.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Maps DOS-style names to host paths and opens files through them. host_resolve_path builds a path
// one component at a time, matching each against the directory without regard to case, and
// host_fopen sends the result either to stdio or, for plain text reads, to open_text. That one
// loads the file through host_read_all, filters it and serves the copy as a stream of its own. The
// program directory, set at start, stands in for a drive's root.
std::string g_program_dir = ".";
std::string g_dos_argv0 = "C:\\THALWIK.EXE";

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` ignoring case, or `name`
// itself when the exact name exists or nothing matches.
std::string match_component(const std::string& dir, const std::string& name) {
  std::string exact = dir;
  if (!exact.empty() && exact.back() != '/') exact.push_back('/');
  exact.append(name);
  // The exact spelling wins over other cases of the name. With no match the name comes back as
  // given, so a file about to be created keeps the caller's spelling.
  if (name == "." || name == ".." || exists(exact)) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// DOS text-mode read: the whole file, filtered, served from memory.
struct TextFile {
  std::vector<char> bytes;
  // Never beyond bytes.size(): reads advance by what is left at most and seeks are clamped, so the
  // subtraction in text_read cannot wrap.
  size_t pos = 0;
};

ssize_t text_read(void* cookie, char* buf, size_t size) {
  auto* t = static_cast<TextFile*>(cookie);
  size_t n = t->bytes.size() - t->pos;
  if (n > size) n = size;
  std::memcpy(buf, t->bytes.data() + t->pos, n);
  t->pos += n;
  return static_cast<ssize_t>(n);
}

int text_seek(void* cookie, off64_t* offset, int whence) {
  auto* t = static_cast<TextFile*>(cookie);
  off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(t->pos)
                                                             : static_cast<off64_t>(t->bytes.size());
  off64_t to = base + *offset;
  // A seek before the start fails and leaves the position alone; one past the end stops at the
  // end.
  if (to < 0) return -1;
  t->pos = static_cast<size_t>(to) > t->bytes.size() ? t->bytes.size() : static_cast<size_t>(to);
  *offset = static_cast<off64_t>(t->pos);
  return 0;
}

int text_close(void* cookie) {
  delete static_cast<TextFile*>(cookie);
  return 0;
}

FILE* open_text(const std::string& host) {
  FILE* raw = std::fopen(host.c_str(), "rb");
  if (!raw) return nullptr;
  std::string in;
  std::string error;
  bool read = host_read_all(raw, HOST_TEXT_FILE_MAX, &in, &error);
  // Saved because the close and the message below may change errno before the caller sees it.
  int read_errno = errno;
  std::fclose(raw);
  if (!read) {
    std::fprintf(stderr, "thalwick: %s: %s; not opened\n", host.c_str(), error.c_str());
    errno = read_errno;
    return nullptr;
  }
  auto* t = new TextFile;
  t->bytes.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == 0x1A) break;
    // Only a CR directly before an LF is dropped: "a\r\nb\rc" is read as "a\nb\rc".
    if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
    t->bytes.push_back(c);
  }
  cookie_io_functions_t io = {text_read, nullptr, text_seek, text_close};
  FILE* f = ::fopencookie(t, "r", io);
  // No stream means no text_close later, so the copy is freed here.
  if (!f) delete t;
  return f;
}

}  // namespace

void host_program_start(const char* argv0, const char* dos_name) {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe;
  if (n > 0) {
    exe.assign(buf, static_cast<size_t>(n));
  } else if (argv0) {
    exe = argv0;
  }
  size_t slash = exe.find_last_of('/');
  // "/opt/game" gives "/opt", "/game" gives "/", and a name without a slash gives ".".
  g_program_dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : exe.substr(0, slash));
  g_dos_argv0 = std::string("C:\\") + (dos_name ? dos_name : "THALWIK.EXE");
}

// The pointer holds only until the next host_program_start replaces the string.
const char* host_dos_argv0() { return g_dos_argv0.c_str(); }
const std::string& host_program_dir() { return g_program_dir; }

std::string host_working_dir() {
  std::vector<char> buffer(PATH_MAX + 1);
  return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string(".");
}
void host_set_program_dir(const std::string& dir) { g_program_dir = dir; }

std::string host_resolve_path(const char* path) {
  if (!path) return std::string();
  const char* p = path;
  std::string out;
  if (std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    // The letter itself is dropped, so "C:\DATA" and "D:DATA" both lead to DATA in the program
    // directory.
    out = g_program_dir;
    p += 2;
    while (is_sep(*p)) ++p;
  } else if (is_sep(p[0])) {
    out = "/";
    while (is_sep(*p)) ++p;
  }
  while (*p) {
    const char* start = p;
    while (*p && !is_sep(*p)) ++p;
    std::string comp(start, static_cast<size_t>(p - start));
    while (is_sep(*p)) ++p;
    if (comp.empty()) continue;
    // out already has the host's spelling of the components before this one, so the lookup opens
    // the real directory.
    comp = match_component(out, comp);
    if (out.empty()) {
      out = comp;
    } else if (out == "/") {
      out += comp;
    } else {
      out.push_back('/');
      out.append(comp);
    }
  }
  if (out.empty()) return std::string(1, '.');
  return out;
}

bool host_file_exists(const char* path) { return path && exists(host_resolve_path(path)); }

FILE* host_fopen(const char* path, const char* mode) {
  host_interrupt_point();  // a DOS file call: pending interrupt-time work runs first
  if (!path || !mode) return nullptr;
  std::string host = host_resolve_path(path);
  bool binary = std::strchr(mode, 'b') != nullptr;
  bool read_only = mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
  if (!binary && read_only) return open_text(host);
  // The DOS 't' is removed, as it is not a standard mode letter for the host's fopen.
  std::string m;
  for (const char* c = mode; *c; ++c)
    if (*c != 't') m += *c;
  return std::fopen(host.c_str(), m.c_str());
}

int host_remove(const char* path) { return std::remove(host_resolve_path(path).c_str()); }

bool host_read_all(FILE* f, size_t limit, std::string* out, std::string* error) {
  out->clear();
  if (!f) {
    if (error) *error = "cannot be read";
    return false;
  }
  char chunk[65536];
  size_t n;
  errno = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    // out never exceeds limit, so the subtraction cannot wrap; a file of exactly limit bytes
    // passes. On failure out is left empty.
    if (n > limit - out->size()) {
      out->clear();
      if (error) *error = "larger than " + std::to_string(limit) + " bytes";
      errno = EFBIG;
      return false;
    }
    out->append(chunk, n);
  }
  if (std::ferror(f)) {
    out->clear();
    if (error) *error = "cannot be read";
    // Gives the caller a non-zero errno even when the failed read set none.
    if (errno == 0) errno = EIO;
    return false;
  }
  return true;
}
