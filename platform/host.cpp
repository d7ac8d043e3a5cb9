// Back-end selection.

#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

namespace {
int g_backend = -1;
}

HostBackend host_backend() {
  if (g_backend < 0) {
    const char* v = std::getenv("THALWICK_HOST");
    if (v && std::strcmp(v, "headless") == 0) {
      g_backend = HOST_HEADLESS;
    } else if (v && std::strcmp(v, "sdl") == 0) {
      g_backend = HOST_SDL;
    } else {
#ifdef THALWICK_HAVE_SDL2
      const char* x = std::getenv("DISPLAY");
      const char* w = std::getenv("WAYLAND_DISPLAY");
      g_backend = ((x && *x) || (w && *w)) ? HOST_SDL : HOST_HEADLESS;
#else
      g_backend = HOST_HEADLESS;
#endif
    }
#ifndef THALWICK_HAVE_SDL2
    g_backend = HOST_HEADLESS;
#endif
  }
  return static_cast<HostBackend>(g_backend);
}

void host_backend_reset() { g_backend = -1; }
