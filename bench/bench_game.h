// The game started headless for a benchmark: a fresh directory holding the
// generated data set (and a settings file when one is given), the program's
// start-up run there, and at the end the normal shutdown and the directory
// removed.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/core/level_load.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "tools/writers/data_set.h"

struct BenchGame {
  bool ok = false;
  std::string old_cwd;
  explicit BenchGame(const char* settings = nullptr) {
    char tmpl[] = "/tmp/thalwick-bench-XXXXXX";
    char* d = mkdtemp(tmpl);
    if (!d || !data_set_write(d)) return;
    // Without the intro videos the start falls through to the first level
    // in the mode the settings choose (a video plays at 320 x 200).
    std::error_code gone;
    std::filesystem::remove_all(std::string(d) + "/video", gone);
    if (settings) std::ofstream(std::string(d) + "/thalwik.ini") << settings;
    old_cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(d);
    setenv("THALWICK_HOST", "headless", 1);
    host_backend_reset();
    host_reset();
    host_set_program_dir(d);
    static char arg0[] = "C:\\THALWIK.EXE", arg1[] = "-nosound";
    char* argv[] = {arg0, arg1, nullptr};
    ok = main_start(2, argv) < 0;
  }
  ~BenchGame() {
    // A level still loaded (the level start screen has no leave handler) is
    // released while the library is open.
    if (ok && loaded_level >= 0) game_state_leave();
    if (ok) main_shutdown();
    std::error_code ec;
    std::string dir = std::filesystem::current_path().string();
    if (!old_cwd.empty()) std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir, ec);
  }
};
