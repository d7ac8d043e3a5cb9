// Back-end selection and the host's environment inputs.
//
// The back-ends, in the order a default choice tries them: the first one
// that is available for this machine serves unless THALWICK_HOST names one.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_internal.h"
#include "platform/platform.h"

namespace {

// Chooses the back-end table and reads the environment settings, keeping both answers here until
// host_backend_reset clears them. A value that cannot be used is reported on stderr and replaced
// by a default, so a bad setting does not stop the program. The strict integer parser also serves
// the script loader.
const HostBackendTable* g_table = nullptr;
// -1 until the variable has been read, then 0 or 1.
int g_realtime = -1;

// Preferred first; a back-end built out of this program is null.
const HostBackendTable* backend_list(size_t i) {
  switch (i) {
    case 0:
      return host_sdl_table();
    case 1:
      return host_headless_table();
    default:
      return nullptr;
  }
}
// Has to cover the cases of backend_list; a table beyond it would not be tried.
constexpr size_t kBackendCount = 2;

const HostBackendTable* choose() {
  const char* wanted = host_env("THALWICK_HOST");
  const HostBackendTable* fallback = nullptr;
  for (size_t i = 0; i < kBackendCount; ++i) {
    const HostBackendTable* t = backend_list(i);
    if (t && !fallback && t->available()) fallback = t;
  }
  if (!wanted) return fallback;
  for (size_t i = 0; i < kBackendCount; ++i) {
    const HostBackendTable* t = backend_list(i);
    // A back-end asked for by name is taken without asking available(); if its open fails, the
    // core falls back to headless.
    if (t && std::strcmp(wanted, t->name) == 0) return t;
  }
  bool known = std::strcmp(wanted, "sdl") == 0;
  host_env_refused("THALWICK_HOST", wanted, known ? "is not built into this program" : "is not headless or sdl",
                   fallback->name);
  return fallback;
}

}  // namespace

const char* host_env(const char* name) {
  const char* v = name ? std::getenv(name) : nullptr;
  return v && *v ? v : nullptr;
}

void host_env_refused(const char* name, const char* value, const char* why, const char* used) {
  std::fprintf(stderr, "thalwick: %s=\"%s\" %s; using %s\n", name, value ? value : "", why, used);
}

bool host_parse_integer(const char* text, int64_t lo, int64_t hi, int64_t* out) {
  if (!text) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (text[i] == '\0') return false;
  // Checked by hand because strtoll would accept leading blanks, a plus sign and trailing text.
  for (size_t k = i; text[k]; ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  errno = 0;
  long long x = std::strtoll(text, nullptr, 10);
  if (errno == ERANGE || x < lo || x > hi) return false;
  if (out) *out = x;
  return true;
}

const HostBackendTable* host_backend_table() {
  if (!g_table) g_table = choose();
  return g_table;
}

HostBackend host_backend() { return host_backend_table()->kind; }

// Names the back-end in force, which differs from the chosen one of host_backend() after a failed
// open.
const char* host_backend_name() { return host_core_backend()->name; }

bool host_realtime() {
  if (g_realtime < 0) {
    const char* v = host_env("THALWICK_REALTIME");
    g_realtime = v && std::strcmp(v, "1") == 0;
    if (v && !g_realtime && std::strcmp(v, "0") != 0) host_env_refused("THALWICK_REALTIME", v, "is not 0 or 1", "0");
  }
  return g_realtime == 1;
}

void host_backend_reset() {
  g_table = nullptr;
  g_realtime = -1;
}
