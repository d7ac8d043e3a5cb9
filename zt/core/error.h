// The library's error status.
//
// Every failing call records a code and returns null or 0. The first code
// recorded stays until the status is read and cleared; the stored status is
// capped at 95, and the last recorded code is kept unclamped in the raw word.
// There are no message texts: a failure is a number.
#pragma once

#include <cstdint>

enum ZtErrorCode : int32_t {
  ZT_ERR_NONE = 0,
  ZT_ERR_NULL_ARGUMENT = 1,
  ZT_ERR_BAD_MODE = 2,
  ZT_ERR_NO_MEMORY = 3,
  ZT_ERR_SCRIPT_UNKNOWN_WORD = 4,
  ZT_ERR_SCRIPT_BAD_ARGUMENTS = 5,
  ZT_ERR_SCRIPT_WRITE = 6,
  ZT_ERR_NO_FRAME = 7,
  ZT_ERR_LIGHT_TYPE = 8,
  ZT_ERR_PATH_TOO_LONG = 9,
  ZT_ERR_READ = 10,
  ZT_ERR_RANGE = 11,
  ZT_ERR_WRITE = 12,
  ZT_ERR_SCRIPT_NOT_FOUND = 13,
  ZT_ERR_OPEN = 14,
  ZT_ERR_NOT_ROOT = 15,
  ZT_ERR_SPLINE_PATH = 16,
  ZT_ERR_SPLINE_TYPE = 17,
  ZT_ERR_NO_DEVICE = 18,
  ZT_ERR_FRAME_RANGE = 20,
  ZT_ERR_FRAME_STEP_RANGE = 21,
  ZT_ERR_RASTER_WIDTH = 22,
  ZT_ERR_RASTER_SHORT = 23,
  ZT_ERR_RASTER_DEPTH = 24,
  ZT_ERR_VERTEX_RANGE = 25,
  ZT_ERR_DEFAULT_SCENE = 26,
  ZT_ERR_GEOMETRY_SAMPLING = 27,
  ZT_ERR_GEOMETRY_SAMPLING_WORD = 28,
  ZT_ERR_LIGHT_SAMPLING = 29,
  ZT_ERR_LIGHT_SAMPLING_WORD = 30,
  ZT_ERR_NO_PROTOTYPE = 31,
  ZT_ERR_ZERO_VECTOR = 32,
  ZT_ERR_MODEL_OPEN = 33,
  ZT_ERR_NOTHING_TO_END = 34,
  ZT_ERR_STILL_OPEN = 35,
  ZT_ERR_PROTOTYPE_IN_CLUMP = 36,
  ZT_ERR_PROTOTYPE_OUTSIDE_MODEL = 37,
  ZT_ERR_PROTOTYPE_EMPTY = 38,
  ZT_ERR_NO_CLUMP_OPEN = 39,
  ZT_ERR_SCRIPT_NO_CLUMP = 40,
  ZT_ERR_POLYGON_TOO_FEW = 41,
  ZT_ERR_POLYGON_TOO_MANY = 42,
  ZT_ERR_RASTER_NOT_FOUND = 43,
  ZT_ERR_TEXTURE_NAME = 44,
  ZT_ERR_PROJECTION = 45,
  ZT_ERR_ON_OFF = 46,
  ZT_ERR_SEARCH_MODE = 47,
  ZT_ERR_CLUMP_SETTING = 48,
  ZT_ERR_NOT_SUPPORTED = 49,
  ZT_ERR_AXIS_ALIGNMENT = 50,
  ZT_ERR_USER_DRAW_KIND = 51,
  ZT_ERR_USER_DRAW_ALIGNMENT = 52,
  ZT_ERR_SCRIPT_TRACE = 53,
  ZT_ERR_SCRIPT_HINT = 54,
  ZT_ERR_SCRIPT_AXIS_ALIGNMENT = 55,
  ZT_ERR_INFO_CODE = 56,
  ZT_ERR_TEXTURE_MODES = 57,
  ZT_ERR_SCRIPT_TEXTURE_MODE = 58,
  ZT_ERR_SCRIPT_HINTS_MISSING = 59,
  ZT_ERR_SCRIPT_TEXTURE_MODES_MISSING = 60,
  ZT_ERR_LOAD_FLAGS = 61,
  ZT_ERR_TEXTURE_DITHER = 62,
  ZT_ERR_DOES_NOT_FIT = 63,
  ZT_ERR_NULL_DEVICE_CONTROL = 65,
  ZT_ERR_DEVICE_OPTION = 66,
  ZT_ERR_RASTER_IN_USE = 67,
  ZT_ERR_SCRIPT_TEXTURE_DITHERING = 68,
  ZT_ERR_SCRIPT_GAMMA_CORRECTION = 69,
  ZT_ERR_IMAGE_FORMAT = 70,
  ZT_ERR_BUFFER_TOO_SMALL = 71,
  ZT_ERR_MATERIAL_MODES = 72,
  ZT_ERR_SCRIPT_MATERIAL_MODE = 73,
  ZT_ERR_SCRIPT_MATERIAL_MODES_MISSING = 74,
  ZT_ERR_POLYGON_RANGE = 75,
  ZT_ERR_POLYGONS_SPLIT = 76,
  ZT_ERR_DEVICE_NO_OPEN = 78,
  ZT_ERR_DEVICE_OPEN_FAILED = 79,
  ZT_ERR_NO_SUITABLE_DEVICE = 83,
  ZT_ERR_DEVICE_LIST = 84,
  ZT_ERR_LIBRARY_NOT_OPEN = 85,
  ZT_ERR_STREAM_ACCESS = 86,
  ZT_ERR_STREAM_KIND = 87,
  ZT_ERR_STREAM_END = 88,
  ZT_ERR_CHUNK_UNKNOWN = 89,
  ZT_ERR_CHUNK_MISSING = 90,
  ZT_ERR_RASTER_NOT_CALLER_MEMORY = 91,
  ZT_ERR_TEXTURE_COORDINATE_STATE = 92,
  ZT_ERR_NOT_WRITABLE = 93,
  ZT_ERR_TEXTURE_UNRESOLVED = 94,
  ZT_ERR_USER_DRAW_QUEUED = 95,
  ZT_ERR_POLYGON_SNAPSHOT = 96,
  ZT_ERR_VERTEX_REFERENCES = 97,
  ZT_ERR_SORT_TREE = 98,
  ZT_ERR_UNKNOWN_MODE = 100,
  ZT_ERR_TEXTURE_NAME_USED = 102,
  ZT_ERR_TEXTURE_NOT_IN_DICT = 103,
  ZT_ERR_TOKEN_FORMAT = 104,
  ZT_ERR_ELEMENT_SIZE = 105,
  ZT_ERR_DEPTH_MISMATCH = 106,
  ZT_ERR_NO_RASTER = 107,
};

// The stored status never exceeds this value.
constexpr int32_t kZtErrorStatusCap = 95;

// Records `code` when no error is pending. Further words (a name, a size, a
// line) may follow; they are accepted and not stored. Returns `code`.
int32_t ZtErrorSet(int32_t code, ...);
// The same recording rule for one argument; returns min(code, 95).
int32_t ZtErrorRestore(int32_t code);
int32_t ZtErrorGet();
int32_t ZtErrorGetAndClear();
int32_t ZtErrorGetRaw();
void zt_error_not_supported();

// The iterator protocol shared by every for-all: calls `fn(item, data)` on
// each of `count` snapshot items with the pending status set aside, stops at
// the first callback after which an error is pending, and puts the saved
// status back. Returns 1 when every item was visited, else 0. A null
// callback is error 1; an empty snapshot answers 1 without touching the status.
// `snapshot` is the caller's copy; freeing it stays with the caller.
template <typename Item, typename Fn, typename Data>
int32_t zt_for_all(Item* const* snapshot, int32_t count, Fn fn, Data data) {
  if (!fn) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (count <= 0) return 1;
  int32_t saved = ZtErrorGetAndClear();
  for (int32_t i = 0; i < count; ++i) {
    fn(snapshot[i], data);
    if (ZtErrorGet() != 0) {
      ZtErrorRestore(saved);
      return 0;
    }
  }
  ZtErrorRestore(saved);
  return 1;
}
