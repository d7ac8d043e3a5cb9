// Golden frames of level loading on the generated data set, and later
// levels through the level fixture.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "tests/support/level_fixture.h"
#include "tests/support/span_rig.h"

namespace {

class LevelGoldenTest : public GameTest {
 protected:
  // CRC-32 of the visible picture as the headless host writes it (the
  // binary PPM of the page through the DAC).
  uint32_t frame_crc() {
    if (!host_dump_ppm("frame.ppm")) return 0;
    std::string bytes = read_file("frame.ppm");
    return span_rig_crc32(bytes.data(), bytes.size());
  }
};

// The frame shown after start-up: level 1's loading picture, its briefing,
// the full bar and the continue prompt (language string 230).
TEST_F(LevelGoldenTest, LoadingScreenWithThePromptAt320And640) {
  ASSERT_LT(start(), 0);
  EXPECT_EQ(session.screen_state, kStateLevelStart);
  EXPECT_EQ(screen_info.height, 200);
  EXPECT_EQ(frame_crc(), 0x18E7E77Cu);
}

TEST_F(LevelGoldenTest, LoadingScreenAt640) {
  write_file("thalwik.ini", "[kelvad]\nsettings= 1 2 1 0 3 95 127 0 0 5 640\n");
  ASSERT_LT(start(), 0);
  EXPECT_EQ(screen_info.height, 400);
  EXPECT_EQ(frame_crc(), 0x4C25F018u);
}

TEST_F(LevelGoldenTest, AKeyStartsTheLevel) {
  ASSERT_LT(start(), 0);
  ASSERT_EQ(session.screen_state, kStateLevelStart);
  press_key(0x39);  // space
  run_passes(1);
  // level_start ran: a start time is set and the level start screen left
  // (the game frame of this pass may already end a level whose enemies are
  // still stubs).
  EXPECT_GT(level_start_time, 0.0f);
  EXPECT_NE(session.screen_state, kStateLevelStart);
}

TEST_F(LevelGoldenTest, LaterLevelsAtEveryDifficulty) {
  ASSERT_LT(start(), 0);
  for (int32_t d = 0; d < 3; ++d) {
    EXPECT_EQ(game_load_level(5, d), kStateGame);
    EXPECT_EQ(loaded_level, 5);
    EXPECT_EQ(level_params.workers_per_wave, 2 + d);
    EXPECT_EQ(level_params.boss_kind, 1);
  }
  EXPECT_EQ(game_load_level(18, 1), kStateGame);
  EXPECT_EQ(level_params.boss_kind, 5);
}

}  // namespace
