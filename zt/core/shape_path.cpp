// The shape search path and the file-name helpers.

#include "zt/core/shape_path.h"

#include <cstring>

#include "platform/platform.h"
#include "zt/core/error.h"

namespace {

// The ';'-separated list; empty at program start and kept across library
// close and open.
char g_shape_path[kZtShapePathBytes];
// The name the last ZtShapePathFindFile found.
char g_found_name[kZtPathNameBytes];

// The longest replacing path, and the longest list a prepend or append may
// leave. A replacing path of 1023 characters would fit the buffer too, but
// it has always been refused.
constexpr size_t kReplaceMax = kZtShapePathBytes - 2;
constexpr size_t kListMax = kZtShapePathBytes - 1;

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The last separator of `name`, or null.
const char* last_sep(const char* name) {
  const char* last = nullptr;
  for (const char* p = name; *p; ++p)
    if (is_sep(*p)) last = p;
  return last;
}

// Copies the `len` bytes at `src` and a terminating zero into out when they
// fit `out_size`; else empties out (when it has room for that) and fails.
bool bounded_copy(char* out, size_t out_size, const char* src, size_t len) {
  if (len >= out_size) {
    if (out_size > 0) out[0] = '\0';
    return false;
  }
  std::memmove(out, src, len);
  out[len] = '\0';
  return true;
}

}  // namespace

int32_t ZtShapePathSet(const char* path, int32_t mode) {
  if (!path) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  size_t old_len = std::strlen(g_shape_path);
  size_t new_len = std::strlen(path);
  if (old_len == 0) mode = ZT_PATH_REPLACE;
  switch (mode) {
    case ZT_PATH_REPLACE:
      if (new_len > kReplaceMax) {
        ZtErrorSet(ZT_ERR_PATH_TOO_LONG);
        return 0;
      }
      std::memmove(g_shape_path, path, new_len + 1);
      return 1;
    case ZT_PATH_PREPEND:
    case ZT_PATH_APPEND:
      if (old_len + 1 + new_len > kListMax) {
        ZtErrorSet(ZT_ERR_PATH_TOO_LONG);
        return 0;
      }
      if (mode == ZT_PATH_PREPEND) {
        std::memmove(g_shape_path + new_len + 1, g_shape_path, old_len + 1);
        std::memmove(g_shape_path, path, new_len);
        g_shape_path[new_len] = ';';
      } else {
        g_shape_path[old_len] = ';';
        std::memmove(g_shape_path + old_len + 1, path, new_len + 1);
      }
      return 1;
    default:
      ZtErrorSet(ZT_ERR_BAD_MODE);
      return 0;
  }
}

char* ZtShapePathGet(char* buffer) {
  if (!buffer) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  std::memcpy(buffer, g_shape_path, std::strlen(g_shape_path) + 1);
  return buffer;
}

const char* ZtShapePathFindFile(const char* name) {
  if (!name) return nullptr;
  if (zt_path_is_absolute(name)) return zt_file_usable(name, ZT_FILE_READABLE) == 0 ? name : nullptr;
  return zt_path_search(g_shape_path, name, g_found_name) ? g_found_name : nullptr;
}

int32_t zt_path_search(const char* list, const char* name, char* out) {
  if (!list || !name || !out) return 0;
  out[0] = '\0';
  char joined[kZtPathNameBytes];
  size_t name_len = std::strlen(name);
  const char* p = list;
  for (;;) {
    const char* end = std::strchr(p, ';');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len == 0) return 0;
    // element + '\' + name; one that does not fit cannot be looked at.
    if (len + 1 + name_len < sizeof joined) {
      std::memcpy(joined, p, len);
      joined[len] = '\\';
      std::memcpy(joined + len + 1, name, name_len + 1);
      if (zt_file_usable(joined, ZT_FILE_READABLE) == 0) {
        std::memcpy(out, joined, len + name_len + 2);
        return 1;
      }
    }
    if (!end) return 0;
    p = end + 1;
  }
}

int32_t zt_file_usable(const char* name, int32_t mode) {
  if (!name) return 1;
  if (mode == ZT_FILE_WRITABLE) {
    // Appending proves write access without emptying the file.
    FILE* f = host_fopen(name, "ab");
    if (!f) return 1;
    std::fclose(f);
    return 0;
  }
  FILE* f = host_fopen(name, "rb");
  if (!f) return 1;
  // A directory opens on the host but cannot be read: its first read fails
  // with an error, where an empty file only reaches its end.
  bool readable = std::fgetc(f) != EOF || !std::ferror(f);
  std::fclose(f);
  return readable ? 0 : 1;
}

int32_t zt_path_is_absolute(const char* name) {
  if (!name) return 0;
  if (is_sep(name[0])) return 1;
  return is_letter(name[0]) && name[1] == ':' ? 1 : 0;
}

char* zt_path_join(char* out, const char* directory, const char* name, size_t out_size) {
  if (!out || !directory || !name) return nullptr;
  size_t dir_len = std::strlen(directory);
  size_t name_len = std::strlen(name);
  if (dir_len + 1 + name_len >= out_size) {
    if (out_size > 0) out[0] = '\0';
    return nullptr;
  }
  std::memmove(out, directory, dir_len);
  out[dir_len] = '\\';
  std::memmove(out + dir_len + 1, name, name_len + 1);
  return out;
}

char* zt_path_add_extension(const char* name, const char* extension, char* out, size_t out_size) {
  if (!name || !extension || !out || extension[0] == '\0') return nullptr;
  const char* mark = std::strrchr(name, extension[0]);
  if (mark) {
    const char* sep = last_sep(name);
    if (!sep || mark > sep) return nullptr;
  }
  size_t name_len = std::strlen(name);
  size_t ext_len = std::strlen(extension);
  if (name_len + ext_len >= out_size) {
    if (out_size > 0) out[0] = '\0';
    return nullptr;
  }
  std::memmove(out, name, name_len);
  std::memmove(out + name_len, extension, ext_len + 1);
  return out;
}

char* zt_path_base_name(const char* name, char* out, size_t out_size) {
  if (!name || !out) return nullptr;
  const char* part = name;
  if (const char* sep = last_sep(name)) {
    part = sep + 1;
  } else if (is_letter(name[0]) && name[1] == ':') {
    part = name + 2;
  }
  size_t len = std::strlen(part);
  // A leading '.' is the name itself, not an extension.
  const char* dot = std::strrchr(part, '.');
  if (dot && dot > part) len = static_cast<size_t>(dot - part);
  if (!bounded_copy(out, out_size, part, len)) return nullptr;
  return out + len;
}

int32_t zt_name_equal_nocase(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return 0;
  return *a == *b ? 1 : 0;
}
