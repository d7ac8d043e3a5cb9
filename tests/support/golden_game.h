// Golden headless scenes: a level started as a fresh process starts it
// (the game clock from 0 as well, whatever ran before in this process), and
// golden files kept beside the test binary (golden/<name>) for a person to
// look at, answering the CRC the test pins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/core/startup.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "tests/support/span_rig.h"

// Writes bytes to golden/<name> beside the test binary (when it can) and
// answers their CRC.
inline uint32_t golden_keep(const std::string& name, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::path keep = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "golden";
  if (!ec) std::filesystem::create_directories(keep, ec);
  if (!ec) std::ofstream(keep / name, std::ios::binary) << bytes;
  return span_rig_crc32(bytes.data(), bytes.size());
}

class GoldenGameTest : public GameTest {
 protected:
  bool start_fresh(int32_t level, int32_t difficulty = 1) {
    game_clock.clock = 0.0;
    game_clock.ticks = 0;
    game_clock.last_tick = 0;
    game_clock.dt = 1.0f;
    return start_level(level, difficulty);
  }
  // The frame on screen as a PPM file, kept; its CRC (0 when it cannot be
  // dumped).
  uint32_t frame_crc(const char* name) {
    if (!host_dump_ppm(name)) return 0;
    return golden_keep(name, read_file(name));
  }
};
