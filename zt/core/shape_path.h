// The shape search path and the library's file-name helpers.
//
// The shape path is one ';'-separated list of directories, held in a module
// buffer of 1024 bytes, in which the library looks for raster files,
// textures and model scripts. It is empty at program start, set from
// "ZTSHAPEPATH" when the library opens and by the application afterwards,
// and it survives library close. A name found along it is returned in a
// second module buffer of 512 bytes that each search overwrites.
//
// Names are DOS names: '\' separates directories ('/' is accepted too), and a
// name is absolute when it begins with a separator or with a letter and ':'.
// Every open goes through the host file layer, which maps such names onto the
// host's files case-insensitively.
//
// Fixed name buffers are bounded: a name that does not fit is "not found",
// never silently another (shorter) name.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of the path buffer (the list, its terminating zero included).
constexpr int32_t kZtShapePathBytes = 1024;
// Bytes of a found name and of the search's work buffer.
constexpr int32_t kZtPathNameBytes = 512;

// Modes of ZtShapePathSet.
enum : int32_t {
  ZT_PATH_REPLACE = 1,
  ZT_PATH_PREPEND = 2,
  ZT_PATH_APPEND = 3,
};

// Modes of zt_file_usable.
enum : int32_t {
  ZT_FILE_READABLE = 1,
  ZT_FILE_WRITABLE = 2,
};

// Replaces (1), prepends to (2) or appends to (3) the shape path; the parts
// are joined with one ';'. On an empty path every mode replaces it. A
// replacing path may hold at most 1022 characters; a prepended or appended
// result at most 1023. Too long: error 9 and the path is unchanged. Null
// path: error 1; an unknown mode on a non-empty path: error 2. Returns 1 or 0.
int32_t ZtShapePathSet(const char* path, int32_t mode);

// Copies the whole path into `buffer`, which must hold kZtShapePathBytes.
// Returns buffer; a null buffer gives error 1 and null.
char* ZtShapePathGet(char* buffer);

// The full name of a readable file for `name`. An absolute name is returned
// itself when it is readable; any other name is looked up along the shape
// path only (never as given) and the result is the module's found-name
// buffer. Null when nothing is found. Records no error.
const char* ZtShapePathFindFile(const char* name);

// Tries each element of `list` in turn as element + '\' + name. The first
// readable file's name is copied into `out` (kZtPathNameBytes bytes) and the
// result is 1. An empty element or the end of the list ends the search with
// 0. An element whose joined name does not fit the 511 characters of the
// buffers is passed over. Records no error.
int32_t zt_path_search(const char* list, const char* name, char* out);

// 0 when the file can be used in `mode`, else 1. ZT_FILE_READABLE (and every
// mode other than 2): the file opens for binary reading and is not a
// directory. ZT_FILE_WRITABLE: the file opens for appending, which creates a
// missing file but never empties an existing one.
int32_t zt_file_usable(const char* name, int32_t mode);

// 1 when `name` begins with '\' or '/', or with a letter and ':'; else 0.
int32_t zt_path_is_absolute(const char* name);

// out = directory + '\' + name. Returns out, or null (out emptied) when the
// result and its terminating zero do not fit `out_size` bytes.
char* zt_path_join(char* out, const char* directory, const char* name, size_t out_size);

// out = name + extension when the name has no extension yet, returning out.
// The name has one when the last occurrence of the extension's first
// character lies after its last separator, or when it has no separator and
// the character occurs at all; then the result is null. Null too when the
// result does not fit `out_size` bytes.
char* zt_path_add_extension(const char* name, const char* extension, char* out, size_t out_size);

// The base name of `name` into out: the part after the last separator (or,
// without one, after a leading drive "X:"), up to but not including its last
// '.' when that '.' comes after the part's first character. Returns a pointer
// to the terminating zero written in out; null (out emptied) when the base
// name does not fit `out_size` bytes.
char* zt_path_base_name(const char* name, char* out, size_t out_size);

// 1 when both names have the same length and the same characters once a-z
// are folded to A-Z; else 0 (also when either is null).
int32_t zt_name_equal_nocase(const char* a, const char* b);
