// The settings file "thalwik.ini": read at start-up, applied, written back
// at shutdown.
#include "game/core/settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/gamma.h"
#include "game/core/input.h"
#include "game/core/game_frame.h"
#include "game/core/sound.h"
#include "game/net/net.h"
#include "game/core/startup.h"
#include "game/objects/player_record.h"
#include "platform/platform.h"

GameSettings game_settings;
float view_size_factor = 1.0f;
int32_t net_smoothing = 0;
ViewDetail view_detail;

namespace {

constexpr const char* kSettingsFile = "thalwik.ini";
constexpr const char* kSection = "[kelvad]\n";
constexpr int32_t kLineMax = 2048;  // 2047 characters and the NUL

// A scanned field: an int32 or a double, as sscanf's %d and %lf read them
// (leading white space skipped, C locale), but out-of-range ints fail.
struct Field {
  char kind;  // 'i' or 'f'
  int32_t i = 0;
  double f = 0;
};

// Matches `key` at the start of the line, then reads the fields in order
// (each after any white space). Answers how many were read, -1 when the key
// does not match; reading stops at the first field that does not convert.
int32_t scan_form(const char* line, const char* key, Field* fields, int32_t count) {
  const size_t n = std::strlen(key);
  if (std::strncmp(line, key, n) != 0) return -1;
  const char* p = line + n;
  for (int32_t k = 0; k < count; ++k) {
    char* end = nullptr;
    errno = 0;
    if (fields[k].kind == 'i') {
      const long v = std::strtol(p, &end, 10);
      if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return k;
      fields[k].i = static_cast<int32_t>(v);
    } else {
      const double v = std::strtod(p, &end);
      if (end == p) return k;
      fields[k].f = v;
    }
    p = end;
  }
  return count;
}

bool in(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The key binding line: pieces cut at single blanks; the first is the key
// word, the next 260 set entries 0..259 (low byte) where they read.
void keymap_line(const char* line) {
  std::string text(line);
  int32_t piece = -1;
  size_t pos = 0;
  while (pos <= text.size() && piece < kKeyBindingCount) {
    size_t next = text.find(' ', pos);
    if (next == std::string::npos) next = text.size();
    if (next > pos) {
      if (piece >= 0) {
        const std::string token = text.substr(pos, next - pos);
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(token.c_str(), &end, 10);
        if (end != token.c_str() && errno != ERANGE) key_bindings[piece] = static_cast<uint8_t>(v & 0xFF);
      }
      ++piece;
    }
    pos = next + 1;
  }
}

// The first white-space-delimited word after the key (as "%s" reads it),
// bounded; false when there is none.
bool word_after(const char* line, const char* key, char* out, size_t size) {
  const size_t n = std::strlen(key);
  if (std::strncmp(line, key, n) != 0) return false;
  const char* p = line + n;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  size_t len = 0;
  while (p[len] && !std::strchr(" \t\n\r\v\f", p[len])) ++len;
  if (len == 0) return false;
  if (len >= size) len = size - 1;
  std::memcpy(out, p, len);
  out[len] = '\0';
  return true;
}

bool g_name_taken = false;

}  // namespace

int32_t settings_line(const char* line) {
  GameSettings& s = game_settings;
  if (std::strncmp(line, "keymap= ", 8) == 0) {
    keymap_line(line);
    return 0;
  }
  char word[kLineMax];
  if (word_after(line, "video=", word, sizeof word)) {
    text_squeeze_blanks(s.video_folder, word);
    return 0;
  }
  Field one[1] = {{'i'}};
  if (scan_form(line, "language=", one, 1) == 1) {
    if (in(one[0].i, 1, 5)) s.language = one[0].i;
    return 0;
  }
  Field g[1] = {{'f'}};
  if (scan_form(line, "gamma=", g, 1) == 1) {
    if (g[0].f >= 0.25 && g[0].f <= 3.0) gamma_table_build(static_cast<float>(g[0].f));
    return 0;
  }
  Field j[6] = {{'i'}, {'i'}, {'f'}, {'i'}, {'i'}, {'f'}};
  if (scan_form(line, "joystick=", j, 6) == 6) {
    // A scale that is not a finite float voids the line: the stick would
    // otherwise read NaN or infinity on every poll.
    const float xs = static_cast<float>(j[2].f), ys = static_cast<float>(j[5].f);
    if (std::isfinite(xs) && std::isfinite(ys)) {
      JoystickCalibration* c = joystick_calibration(0);
      c->x_min = j[0].i;
      c->x_max = j[1].i;
      c->x_scale = xs;
      c->y_min = j[3].i;
      c->y_max = j[4].i;
      c->y_scale = ys;
    }
    return 0;
  }
  Field hq[1] = {{'i'}};
  if (scan_form(line, "HighQualityVideo=", hq, 1) == 1) {
    if (in(hq[0].i, 0, 1)) s.high_quality_video = hq[0].i;
    return 0;
  }
  Field v[11];
  for (Field& f : v) f.kind = 'i';
  if (scan_form(line, "settings=", v, 11) == 11) {
    if (in(v[0].i, 0, 2)) s.difficulty = v[0].i;
    if (in(v[1].i, 0, 2)) s.input_device = v[1].i;
    if (in(v[2].i, 0, 1)) s.sky_on = static_cast<uint8_t>(v[2].i);
    if (in(v[3].i, 0, 1)) s.shadows_on = static_cast<uint8_t>(v[3].i);
    if (in(v[4].i, 0, 5)) s.detail_level = static_cast<uint8_t>(v[4].i);
    if (in(v[5].i, 0, 127)) s.music_volume = v[5].i;
    if (in(v[6].i, 0, 127)) s.effects_volume = v[6].i;
    if (in(v[7].i, 0, 1)) s.net_no_enemies = static_cast<uint8_t>(v[7].i);
    if (in(v[8].i, 0, 1)) s.net_game_kind = v[8].i;
    if (in(v[9].i, 5, 30)) s.kill_limit = v[9].i;
    if (v[10].i == 320 || v[10].i == 640) s.screen_width = v[10].i;
    return 0;
  }
  if (word_after(line, "name=", word, sizeof word)) {
    // The name is the rest of the line from its seventh character, so it
    // may hold blanks; only the line end is dropped.
    std::string name = std::strlen(line) > 6 ? std::string(line + 6) : std::string();
    if (!name.empty() && name.back() == '\n') name.pop_back();
    player_name_set(8, name.c_str());
    g_name_taken = true;
    return 1;
  }
  return 0;
}

int32_t settings_read() {
  game_settings = GameSettings{};
  view_size_factor = 1.0f;
  net_smoothing = 0;
  keybind_set_defaults();
  gamma_table_build(1.3f);
  joystick_calibration_init(joystick_calibration(0));
  g_name_taken = false;

  if (FILE* f = host_fopen(kSettingsFile, "r")) {
    char line[kLineMax];
    bool section = false;
    while (std::fgets(line, sizeof line, f)) {
      if (std::memcmp(line, kSection, 10) == 0) {
        section = true;
        break;
      }
    }
    if (section) {
      while (std::fgets(line, sizeof line, f) && line[0] != '[') settings_line(line);
    }
    std::fclose(f);
  }
  language_load(game_settings.language);
  if (!g_name_taken) player_name_set(8, language_string(184));
  settings_apply();
  return 1;
}

size_t settings_text(char* out, size_t size) {
  std::string t;
  char buf[256];
  const GameSettings& s = game_settings;
  t += kSection;
  t += "video= ";
  t += s.video_folder;
  t += "\n";
  std::snprintf(buf, sizeof buf, "language= %d\n", language_current());
  t += buf;
  t += "keymap= ";
  for (uint8_t b : key_bindings) {
    std::snprintf(buf, sizeof buf, "%d ", b);
    t += buf;
  }
  t += "\n";
  std::snprintf(buf, sizeof buf, "gamma= %lf\n", static_cast<double>(gamma_get()));
  t += buf;
  const JoystickCalibration* c = joystick_calibration(0);
  std::snprintf(buf, sizeof buf, "joystick= %d %d %lf %d %d %lf\n", c->x_min, c->x_max,
                static_cast<double>(c->x_scale), c->y_min, c->y_max, static_cast<double>(c->y_scale));
  t += buf;
  std::snprintf(buf, sizeof buf, "HighQualityVideo= %d\n", s.high_quality_video);
  t += buf;
  std::snprintf(buf, sizeof buf, "settings= %d %d %d %d %d %d %d %d %d %d %d\n", s.difficulty, s.input_device,
                static_cast<int8_t>(s.sky_on), static_cast<int8_t>(s.shadows_on),
                static_cast<int8_t>(s.detail_level), s.music_volume, s.effects_volume,
                static_cast<int8_t>(s.net_no_enemies), s.net_game_kind, s.kill_limit, s.screen_width);
  t += buf;
  char name[32];
  t += "name= ";
  t += player_name_full(nullptr, name);
  t += "\n";
  if (out && size) {
    const size_t n = t.size() < size - 1 ? t.size() : size - 1;
    std::memcpy(out, t.data(), n);
    out[n] = '\0';
  }
  return t.size();
}

int32_t settings_write() {
  // Written whole to a temporary file beside the old one, then renamed over
  // it: a failed write leaves the old file as it was.
  std::vector<char> buffer(settings_text(nullptr, 0) + 1);
  const size_t n = settings_text(buffer.data(), buffer.size());
  const std::string target = host_resolve_path(kSettingsFile);
  const std::string temporary = target + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "w");
  if (!f) return 0;
  const bool written = std::fwrite(buffer.data(), 1, n, f) == n;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return 0;
  }
  return 1;
}

int32_t settings_apply() {
  static const ViewDetail kDetail[6] = {
      {2, 5, 6.0f, 2}, {2, 6, 7.0f, 2}, {3, 6, 8.0f, 2}, {4, 6, 8.0f, 2}, {4, 6, 10.0f, 2}, {5, 6, 12.0f, 2},
  };
  if (game_settings.detail_level <= 5) view_detail = kDetail[game_settings.detail_level];

  PlayerCraft& craft = player_pool[session.local_player & 7];
  if (session.sound_on) {
    int32_t effects = game_settings.effects_volume, voices = effects * 3 / 4, music = game_settings.music_volume;
    for (int32_t id = 0; id <= 133; ++id) sound_set_param(4, id, &effects);
    for (int32_t id = 56; id <= 65; ++id) sound_set_param(4, id, &voices);
    sound_set_param(4, 134, &music);
    sound_set_param(4, 135, &music);
    sound_event_set_all(2, effects);
    if (session.view_mode == 0) sound_event_set(craft.engine_sound, 2, effects / 2);
    sound_event_set(music_event, 2, music);
    sound_event_set(attack_event, 2, 0);
    combat_time = 0.0f;
  }
  if (session.ipx_present && session.net_game) {
    net_destination_all();
  } else {
    session.net_game = 0;
    session.host = 0;
    session.player_count = 1;
    session.local_player = 0;
  }
  PlayerCraft& local = player_pool[session.local_player & 7];
  local.spare = 2;
  local.pitch_input = 0.0f;
  local.turn_input = 0.0f;
  local.thrust_held = 0;
  local.strafe = 0;
  return 0;
}
