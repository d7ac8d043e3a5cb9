// The data files a level load reads: opened with their chunks checked, and
// the one line naming the first one the game cannot use.
#include "game/core/data_files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/core/savegame.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "zt/core/binary.h"
#include "zt/core/stream.h"

namespace {

constexpr uint64_t kChunkHeaderBytes = 8;  // tag, big-endian payload length

std::string g_fault;  // "NAME: PROBLEM" of the first fault, empty while there is none

// Walks the file's chunks from its start: each header whole and each payload
// inside the file, the last one ending at its last byte. Empty when they do,
// else what is wrong. The file is left at its start.
std::string chunk_walk(FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return "cannot be read";
  const long end = std::ftell(f);
  if (end < 0) return "cannot be read";
  const uint64_t size = static_cast<uint64_t>(end);
  std::string problem;
  for (uint64_t at = 0; at < size && problem.empty();) {
    uint8_t header[kChunkHeaderBytes];
    if (size - at < kChunkHeaderBytes) {
      problem = "is cut short: its " + std::to_string(size) + " bytes end inside the header of a chunk at byte " +
                std::to_string(at);
      break;
    }
    if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0 || std::fread(header, 1, sizeof header, f) != sizeof header) {
      problem = std::string("cannot be read (") + std::strerror(errno) + ")";
      break;
    }
    const uint64_t length = zt_be32(header + 4);
    const uint64_t next = at + kChunkHeaderBytes + length;
    if (next > size)
      problem = "is cut short or damaged: its " + std::to_string(size) + " bytes end inside a chunk that runs to byte " +
                std::to_string(next);
    at = next;
  }
  std::clearerr(f);
  std::fseek(f, 0, SEEK_SET);
  return problem;
}

}  // namespace

void data_file_fault(const char* name, const char* problem, ...) {
  if (!g_fault.empty()) return;
  char text[512];
  va_list args;
  va_start(args, problem);
  std::vsnprintf(text, sizeof text, problem, args);
  va_end(args);
  g_fault = std::string(name) + ": " + text;
  std::fprintf(stderr, "thalwick: %s\n", g_fault.c_str());
  session.quit = 1;
}

const char* data_file_fault_text() { return g_fault.empty() ? nullptr : g_fault.c_str(); }

void data_file_fault_clear() { g_fault.clear(); }

ZtStream* data_file_open(const char* name) {
  ZtStream* s = stream_open_quiet(name);
  if (!s) {
    if (!host_file_exists(name)) {
      data_file_fault(name, "missing from %s", host_working_dir().c_str());
    } else {
      data_file_fault(name, "cannot be opened (%s)", std::strerror(errno));
    }
    return nullptr;
  }
  const std::string problem = s->file ? chunk_walk(s->file) : std::string("cannot be read");
  if (!problem.empty()) {
    data_file_fault(name, "%s", problem.c_str());
    ZtStreamClose(s, nullptr);
    return nullptr;
  }
  return s;
}

void data_file_close(ZtStream* stream) {
  if (stream) ZtStreamClose(stream, nullptr);
}

bool data_files_check_start() {
  // What the first level load reads at 8 bits per pixel, in its order; the
  // sound banks are checked by the load itself, once sound has started. The
  // briefings are in the language's folder, which only a loaded language
  // has (without one the game runs without its texts).
  std::string names[] = {"PALETTE.ZTB", "TEXTURE8.ZTB", "OVERLAY8.ZTB", "GEOMETRY.ZTB", "TERRAIN8.ZTB",
                         "LEVEL.ZTB",   "STATIC8.ZTB",  ""};
  if (language_current() != 0) names[7] = language_path(nullptr, "BRIEF.ZTB");
  bool any = false;
  for (const std::string& name : names) any = any || (!name.empty() && host_file_exists(name.c_str()));
  if (!any) {
    const std::string dir = host_working_dir();
    std::fprintf(stderr,
                 "thalwick: no game data in %s: write it there with \"datagen %s\" (make run writes it and starts "
                 "the game in build/release/game)\n",
                 dir.c_str(), dir.c_str());
    g_fault = "no game data in " + dir;
    return false;
  }
  for (const std::string& name : names) {
    if (name.empty()) continue;
    data_file_close(data_file_open(name.c_str()));
    if (!g_fault.empty()) return false;
  }
  return true;
}
