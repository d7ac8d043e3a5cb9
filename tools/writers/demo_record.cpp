#include "tools/writers/demo_record.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "game/core/level_load.h"
#include "game/core/savegame.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "platform/platform.h"

namespace {

// Key codes of the default bindings the scripts use.
constexpr int32_t kKeyThrust = 16;      // Shift
constexpr int32_t kKeyFlightMode = 35;  // End: take off, or land
constexpr int32_t kKeyLeft = 37, kKeyRight = 39;
constexpr int32_t kKeyEscape = 27;

}  // namespace

int32_t demo_level(int32_t number) {
  // The two levels of the game's sequence first (1.2 and 2.1), then the
  // first stages of worlds 3 and 4.
  static const int32_t kLevels[4] = {1, 3, 6, 9};
  return kLevels[(number - 1) & 3];
}

std::vector<DemoFrame> demo_script(int32_t number, int32_t start_tick) {
  std::vector<DemoFrame> frames;
  const int32_t count = 240 + 60 * number;
  for (int32_t i = 0; i < count; ++i) {
    DemoFrame f;
    // A slow sweep of the pointer, different for each demo.
    f.x = 0.3f * static_cast<float>((i * (number + 1)) % 40 - 20) / 20.0f;
    f.y = 0.1f * static_cast<float>((i * 3) % 20 - 10) / 10.0f;
    f.target_tick = start_tick + 4 * (i + 1);
    f.dt = 4.0f / 16.666666f;
    // Take off, thrust held from then almost to the end, a turn one way and
    // then the other on the way.
    if (i == 4) f.keys.push_back({3, kKeyFlightMode, 0});
    if (i == 5) f.keys.push_back({1, kKeyFlightMode, 0});
    if (i == 8) f.keys.push_back({3, kKeyThrust, 0});
    if (i == count - 20) f.keys.push_back({1, kKeyThrust, 0});
    if (i == 60 + 10 * number) f.keys.push_back({3, kKeyLeft, 0});
    if (i == 90 + 10 * number) f.keys.push_back({1, kKeyLeft, 0});
    if (i == 150) f.keys.push_back({3, kKeyRight, 0});
    if (i == 175) f.keys.push_back({1, kKeyRight, 0});
    if (i + 1 == count) f.keys.push_back({3, kKeyEscape, 0});
    frames.push_back(f);
  }
  return frames;
}

bool demo_record_write(const std::string& dir, int32_t number, const std::vector<DemoFrame>* frames) {
  std::error_code ec;
  const std::filesystem::path old = std::filesystem::current_path(ec);
  std::filesystem::current_path(dir, ec);
  if (ec) return false;
  setenv("THALWICK_HOST", "headless", 1);
  host_backend_reset();
  host_reset();
  host_set_program_dir(std::filesystem::current_path().string());
  char program[] = "C:\\THALWIK.EXE";
  char nosound[] = "-nosound";
  char* argv[] = {program, nosound, nullptr};
  bool ok = main_start(2, argv) < 0;
  if (ok) {
    // Whatever the start-up is showing (the intro videos, or the first
    // level's start screen when there are none), the demo is saved from its
    // own level in play: loaded as the game loads a level, started as a key
    // press on the level start screen starts it.
    const int32_t level = demo_level(number);
    state_leave();
    int32_t state = level_load(level, 12);
    if (state == kStateLevelStart) state = level_start();
    state_set(state);
    state_init(0, 0, screen_info.width, screen_info.height);
    ok = loaded_level == level && session.current_level == level && session.screen_state == kStateGame;
    char name[32];
    std::snprintf(name, sizeof name, "demo%02d.sav", number);
    ok = ok && savegame_write(-number) == 1;
    const std::vector<DemoFrame> script = frames ? *frames : demo_script(number, game_clock.ticks);
    const std::vector<uint8_t> stream = demo_stream_bytes(game_clock.ticks, script);
    if (ok) {
      FILE* f = std::fopen(name, "ab");
      ok = f && std::fwrite(stream.data(), 1, stream.size(), f) == stream.size();
      if (f) ok = std::fclose(f) == 0 && ok;
    }
    if (loaded_level >= 0) game_state_leave();
    main_shutdown();
  }
  std::filesystem::current_path(old, ec);
  return ok;
}

bool demo_set_write(const std::string& dir) {
  bool ok = true;
  for (int32_t n = 1; n <= 4; ++n) ok = demo_record_write(dir, n) && ok;
  return ok;
}
