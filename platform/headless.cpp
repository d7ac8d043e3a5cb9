// The headless back-end's outputs and inputs: pictures of the visible page
// (capture, CRC, PPM dump) and scripted input. Its clock is the core's
// virtual time (interrupts.cpp); its frame buffer and DAC are the video
// model's (video.cpp).

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_internal.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kMillisecond = 1000000ull;
constexpr long long kMaxScriptMs = 1000000000000ll;  // about 31 years

struct ScriptEvent {
  uint64_t at;
  int32_t dx;
  int32_t dy;
  uint8_t buttons;
};

// A whole token of decimal digits with an optional leading '-', in [lo, hi].
bool parse_number(const std::string& token, long long lo, long long hi, long long* out) {
  size_t i = token.size() > 0 && token[0] == '-' ? 1 : 0;
  if (i == token.size() || token.size() > 20) return false;
  for (size_t k = i; k < token.size(); ++k)
    if (token[k] < '0' || token[k] > '9') return false;
  errno = 0;
  long long x = std::strtoll(token.c_str(), nullptr, 10);
  if (errno == ERANGE || x < lo || x > hi) return false;
  *out = x;
  return true;
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

bool fail(std::string* error, int line, const char* what) {
  if (error) *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

const uint32_t* crc_table() {
  static uint32_t table[256];
  static bool built = false;
  if (!built) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    built = true;
  }
  return table;
}

}  // namespace

bool host_capture(HostPicture* out) {
  host_core_ensure();
  if (!out) return false;
  return host_video_rgb(&out->rgb, &out->width, &out->height);
}

uint32_t host_crc32(const void* data, size_t size, uint32_t crc) {
  const uint32_t* table = crc_table();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t host_capture_crc() {
  HostPicture pic;
  if (!host_capture(&pic)) return 0;
  return host_crc32(pic.rgb.data(), pic.rgb.size());
}

bool host_dump_ppm(const char* path) {
  HostPicture pic;
  if (!host_capture(&pic)) return false;
  FILE* f = host_fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fprintf(f, "P6\n%d %d\n255\n", pic.width, pic.height) > 0 &&
            std::fwrite(pic.rgb.data(), 1, pic.rgb.size(), f) == pic.rgb.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

bool host_script_load(const char* text, size_t size, std::string* error) {
  host_core_ensure();
  if (!text && size) return fail(error, 0, "no text");
  std::vector<ScriptEvent> events;
  size_t pos = 0;
  int line = 0;
  while (pos < size) {
    const void* nl = std::memchr(text + pos, '\n', size - pos);
    size_t eol = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : size;
    std::string l(text + pos, eol - pos);
    pos = eol + 1;
    ++line;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    std::vector<std::string> t = split(l);
    if (t.empty() || t[0][0] == '#') continue;
    long long ms;
    if (!parse_number(t[0], 0, kMaxScriptMs, &ms)) return fail(error, line, "bad time");
    if (t.size() < 2) return fail(error, line, "no device");
    if (t[1] == "mouse") {
      long long dx, dy, buttons;
      if (t.size() != 5) return fail(error, line, "mouse wants <dx> <dy> <buttons>");
      if (!parse_number(t[2], -32768, 32767, &dx) || !parse_number(t[3], -32768, 32767, &dy))
        return fail(error, line, "bad mouse motion");
      if (!parse_number(t[4], 0, 7, &buttons)) return fail(error, line, "bad mouse buttons");
      events.push_back(ScriptEvent{static_cast<uint64_t>(ms) * kMillisecond, static_cast<int32_t>(dx),
                                   static_cast<int32_t>(dy), static_cast<uint8_t>(buttons)});
      continue;
    }
    // Keyboard lines ("<ms> key ...") are read here once the keyboard
    // controller model exists.
    return fail(error, line, "unknown device");
  }
  for (const ScriptEvent& e : events) host_mouse_input(e.dx, e.dy, e.buttons, e.at);
  return true;
}

bool host_script_load_file(const char* path, std::string* error) {
  FILE* f = host_fopen(path, "rb");
  if (!f) {
    if (error) *error = "cannot open";
    return false;
  }
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  std::fclose(f);
  return host_script_load(text.data(), text.size(), error);
}
