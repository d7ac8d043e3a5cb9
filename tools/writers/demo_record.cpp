#include "tools/writers/demo_record.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "game/core/level_load.h"
#include "game/core/savegame.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "platform/platform.h"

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
    // Thrust ('W', held for a while) and a turn key in turn.
    if (i == 10) f.keys.push_back({3, 'W', 0});
    if (i == 100) f.keys.push_back({1, 'W', 0});
    if (i == 120) f.keys.push_back({3, 'A', 0});
    if (i == 150) f.keys.push_back({1, 'A', 0});
    if (i + 1 == count) f.keys.push_back({3, 27, 0});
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
    // The level start screen: start the level as a key press does, and save.
    state_set(level_start());
    state_init(0, 0, screen_info.width, screen_info.height);
    char name[32];
    std::snprintf(name, sizeof name, "demo%02d.sav", number);
    ok = savegame_write(-number) == 1;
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
