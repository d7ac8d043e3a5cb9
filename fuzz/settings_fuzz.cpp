// The settings file's reader on arbitrary bytes: every line of the input is
// read as a line of the section, then the settings are written out as text
// and read back, which must give the same text. Every stored value stays in
// its accepted range.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/core/input.h"
#include "game/core/settings.h"

namespace {

void write_seeds(FuzzSeeds& seeds) {
  seeds.add(std::string("settings= 2 1 1 1 5 127 127 0 1 30 640\ngamma= 2.5\nname= Pilot One\n"));
  seeds.add(std::string("keymap= 1 2 3 300 -5 x 7\nvideo= films\nlanguage= 3\nHighQualityVideo= 1\n"));
  seeds.add(std::string("joystick= 10 900 0.0025 20 800 0.003\nsettings= 3 1 1 1 5 127 127 0 1 31 800\n"));
  seeds.add(std::string("joystick= 1 2 nan 3 4 inf\ngamma= 1e400\nname=\n"));
}

void check_ranges() {
  const GameSettings& s = game_settings;
  if (s.difficulty < 0 || s.difficulty > 2 || s.input_device < 0 || s.input_device > 2) std::abort();
  if (s.detail_level > 5 || s.music_volume < 0 || s.music_volume > 127 || s.kill_limit < 5 || s.kill_limit > 30)
    std::abort();
  if (s.screen_width != 320 && s.screen_width != 640) std::abort();
  if (s.language < 1 || s.language > 5 || std::strlen(s.video_folder) > 126) std::abort();
  const JoystickCalibration* c = joystick_calibration(0);
  if (!std::isfinite(c->x_scale) || !std::isfinite(c->y_scale)) std::abort();
  if (std::strlen(player_names[8]) > 16) std::abort();
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  game_settings = GameSettings{};
  keybind_set_defaults();
  joystick_calibration_init(joystick_calibration(0));
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size() - 1;
    std::string line = text.substr(pos, end - pos + 1);
    line = line.c_str();  // a NUL ends the line, as fgets leaves it
    if (!line.empty() && line[0] != '[') settings_line(line.c_str());
    pos = end + 1;
  }
  check_ranges();
  std::vector<char> first(settings_text(nullptr, 0) + 1);
  settings_text(first.data(), first.size());
  // The written text read back gives the same text.
  const std::string written(first.data());
  size_t p = written.find('\n') + 1;
  while (p < written.size()) {
    const size_t e = written.find('\n', p);
    settings_line(written.substr(p, e - p + 1).c_str());
    p = e + 1;
  }
  std::vector<char> second(settings_text(nullptr, 0) + 1);
  settings_text(second.data(), second.size());
  if (std::strcmp(first.data(), second.data()) != 0) std::abort();
  return 0;
}
