// The headless back-end: no window, no sticks and no audio device of the
// host; pictures of the visible page (capture, CRC, PPM dump) and scripted
// input stand in for the screen and the hands. Its clock is the core's
// virtual time (interrupts.cpp; the real clock with THALWICK_REALTIME=1); its
// frame buffer and DAC are the video model's (video.cpp).

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_input.h"
#include "platform/host_internal.h"
#include "platform/platform.h"

namespace {

// Parses a text script into mouse, key and stick events for the device models, and turns the
// visible picture into RGB bytes, a CRC or a PPM file. Script text goes through split and
// parse_event into a list of ScriptEvent, which is handed to the devices only once the whole text
// has parsed, so a bad line leaves no half-queued script. The CRC and the dump both build on
// host_capture, which, like the script loader, brings the host up first.
constexpr uint64_t kMillisecond = 1000000ull;
// Keeps the product with kMillisecond inside 64 bits: 10^12 ms times 10^6 is 10^18 ns, and a
// uint64_t holds about 1.8 x 10^19.
constexpr int64_t kMaxScriptMs = 1000000000000ll;  // about 31 years

enum ScriptDevice { SCRIPT_MOUSE, SCRIPT_KEY, SCRIPT_STICK };

struct ScriptEvent {
  uint64_t at;
  ScriptDevice device;
  int32_t dx = 0;  // mouse
  int32_t dy = 0;
  uint8_t buttons = 0;  // mouse, stick
  uint16_t code = 0;    // key
  bool down = false;
  // Carries a stick line's buttons as well as its four counts; the buttons member above stays 0
  // for such a line.
  HostGameportState stick;
};

bool number(const std::string& token, int64_t lo, int64_t hi, int64_t* out) {
  return host_parse_integer(token.c_str(), lo, hi, out);
}

// A key code: decimal, or up to four hexadecimal digits after "0x".
bool key_code(const std::string& token, uint16_t* out) {
  int64_t v = 0;
  // A bare "0x" is too short for this branch and is refused by the decimal one for its x.
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    if (token.size() > 6) return false;
    for (size_t i = 2; i < token.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(token[i]))) return false;
    // Four checked digits at most, so the value fits 16 bits; strtol alone would also take a sign
    // or stop quietly at a bad character.
    v = std::strtol(token.c_str() + 2, nullptr, 16);
  } else if (!number(token, 0, 0xFFFF, &v)) {
    return false;
  }
  if (!host_keyboard_code_known(static_cast<uint16_t>(v))) return false;
  *out = static_cast<uint16_t>(v);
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

// One script line's event after its time, or the reason it is bad.
const char* parse_event(const std::vector<std::string>& t, ScriptEvent* e) {
  int64_t a, b, c;
  if (t[1] == "mouse") {
    // The count includes the time and the device name, and the caller has made sure of those two.
    // Extra tokens are refused too, so a trailing comment makes the line bad.
    if (t.size() != 5) return "mouse wants <dx> <dy> <buttons>";
    if (!number(t[2], -32768, 32767, &a) || !number(t[3], -32768, 32767, &b)) return "bad mouse motion";
    if (!number(t[4], 0, 7, &c)) return "bad mouse buttons";
    e->device = SCRIPT_MOUSE;
    e->dx = static_cast<int32_t>(a);
    e->dy = static_cast<int32_t>(b);
    e->buttons = static_cast<uint8_t>(c);
    return nullptr;
  }
  if (t[1] == "key") {
    if (t.size() != 4) return "key wants <code> <down>";
    if (!key_code(t[2], &e->code)) return "bad key code";
    if (!number(t[3], 0, 1, &a)) return "bad key state (1 press, 0 release)";
    e->device = SCRIPT_KEY;
    e->down = a == 1;
    return nullptr;
  }
  if (t[1] == "stick") {
    if (t.size() != 7) return "stick wants <ax> <ay> <bx> <by> <buttons>";
    for (int i = 0; i < 4; ++i) {
      if (!number(t[2 + i], -1, 0xFFFF, &a)) return "bad stick count (0..65535, -1 absent)";
      e->stick.count[i] = static_cast<int32_t>(a);
    }
    if (!number(t[6], 0, 15, &a)) return "bad stick buttons";
    e->device = SCRIPT_STICK;
    e->stick.buttons = static_cast<uint8_t>(a);
    return nullptr;
  }
  return "unknown device (mouse, key or stick)";
}

const uint32_t* crc_table() {
  static uint32_t table[256];
  static bool built = false;
  if (!built) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // CRC-32 with the low bit first: a 1 shifted out folds in the reversed polynomial. Entry 128
      // shifts down to 1 in seven steps, and the eighth makes it 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    built = true;
  }
  return table;
}

// Lets choose() in host.cpp end with a table in hand even when no other back-end can serve.
bool always() { return true; }

// No window, sticks or audio device: the layer's own models and scripts are
// all there is.
const HostBackendTable kHeadless = {
    .kind = HOST_HEADLESS,
    .name = "headless",
    .available = always,
    .open = nullptr,
    .close = nullptr,
    .pump = nullptr,
    .present = nullptr,
    .wait = nullptr,
    .quit_requested = nullptr,
    .sticks = nullptr,
    .audio_open = nullptr,
    .audio_start = nullptr,
    .audio_close = nullptr,
};

}  // namespace

const HostBackendTable* host_headless_table() { return &kHeadless; }

bool host_capture(HostPicture* out) {
  host_core_ensure();
  if (!out) return false;
  return host_video_rgb(&out->rgb, &out->width, &out->height);
}

// The inversions on entry and exit cancel between calls, so a result can be passed back as crc to
// go on with the next block; an empty block returns crc unchanged.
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
  // The close comes first in the test so that it runs after a failed write too; it also reports
  // errors of data still buffered until then.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

bool host_script_load(const char* text, size_t size, std::string* error) {
  // During start() this returns at once, because the core marks itself open before it loads
  // THALWICK_SCRIPT.
  host_core_ensure();
  if (!text && size) return fail(error, 0, "no text");
  std::vector<ScriptEvent> events;
  size_t pos = 0;
  int line = 0;
  while (pos < size) {
    const void* nl = std::memchr(text + pos, '\n', size - pos);
    size_t eol = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : size;
    std::string l(text + pos, eol - pos);
    // Without a final newline this steps past size, which ends the loop after the last line.
    pos = eol + 1;
    ++line;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    std::vector<std::string> t = split(l);
    if (t.empty() || t[0][0] == '#') continue;
    int64_t ms;
    if (!number(t[0], 0, kMaxScriptMs, &ms)) return fail(error, line, "bad time");
    if (t.size() < 2) return fail(error, line, "no device");
    ScriptEvent e;
    e.at = static_cast<uint64_t>(ms) * kMillisecond;
    if (const char* why = parse_event(t, &e)) return fail(error, line, why);
    events.push_back(e);
  }
  for (const ScriptEvent& e : events) {
    switch (e.device) {
      case SCRIPT_MOUSE:
        host_mouse_input(e.dx, e.dy, e.buttons, e.at);
        break;
      case SCRIPT_KEY:
        host_keyboard_key(e.code, e.down, e.at);
        break;
      case SCRIPT_STICK:
        // Lines need not be in time order for the stick: its queue inserts by time and keeps
        // script order among equal times.
        host_gameport_input(e.stick, e.at);
        break;
    }
  }
  return true;
}

bool host_script_load_file(const char* path, std::string* error) {
  // Binary, because a plain "r" would go through the DOS text filter, which drops bytes and stops
  // at 0x1A.
  FILE* f = host_fopen(path, "rb");
  if (!f) {
    if (error) *error = "cannot open";
    return false;
  }
  std::string text;
  bool read = host_read_all(f, HOST_SCRIPT_MAX, &text, error);
  std::fclose(f);
  return read && host_script_load(text.data(), text.size(), error);
}
