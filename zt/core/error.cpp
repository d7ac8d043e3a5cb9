// The library's error status: two words, the capped first error and the raw
// last recorded code.

#include "zt/core/error.h"

namespace {
int32_t g_status = 0;
int32_t g_raw_code = 0;

int32_t record(int32_t code) {
  if (g_status == 0) {
    g_raw_code = code;
    g_status = code > kZtErrorStatusCap ? kZtErrorStatusCap : code;
  }
  return code;
}
}  // namespace

int32_t ZtErrorSet(int32_t code, ...) { return record(code); }

int32_t ZtErrorRestore(int32_t code) {
  record(code);
  return code > kZtErrorStatusCap ? kZtErrorStatusCap : code;
}

int32_t ZtErrorGet() { return g_status; }

int32_t ZtErrorGetAndClear() {
  int32_t s = g_status;
  g_status = 0;
  return s;
}

int32_t ZtErrorGetRaw() { return g_raw_code; }

void zt_error_not_supported() { ZtErrorSet(ZT_ERR_NOT_SUPPORTED); }
