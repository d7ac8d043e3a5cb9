// Demos: recorded by the game itself (a level load, savegame_write (-n), a
// scripted stream) and played back with -demonstrate to the end of its
// stream; two playbacks of one demo show the same frame at the same point;
// each of the four generated demos plays in its level and its craft flies.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "game/core/level_load.h"
#include "game/core/savegame.h"
#include "game/core/startup.h"
#include "game/objects/player.h"
#include "zt/core/matrix.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "tests/support/span_rig.h"
#include "tools/writers/data_set.h"
#include "tools/writers/demo_record.h"
#include "zt/core/stream.h"

namespace {

class DemoTest : public GameTest {
 protected:
  uint32_t frame_crc() {
    if (!host_dump_ppm("frame.ppm")) return 0;
    const std::string bytes = read_file("frame.ppm");
    return span_rig_crc32(bytes.data(), bytes.size());
  }
  // Plays demo 1 (written as all four) from a fresh start: the frame after
  // 250 recorded frames, and whether playback ended with the stream's
  // Escape (the intro then starts a demo again: the tick counter goes back
  // to the recorded start).
  uint32_t play(bool* ended) {
    EXPECT_LT(start({"-nosound", "-demonstrate"}), 0);
    EXPECT_NE(demo_stream, nullptr);
    EXPECT_EQ(app_state.pending_playback, 1);
    run_passes(1);
    // The demo's level runs under the recorded input.
    EXPECT_EQ(demo_playing, 1);
    EXPECT_EQ(session.screen_state, kStateGame);
    EXPECT_EQ(session.current_level, level_sequence.levels[0]);
    run_passes(249);
    const uint32_t crc = frame_crc();
    *ended = false;
    int32_t last = game_clock.ticks;
    for (int32_t i = 0; i < 100 && !*ended; ++i) {
      run_passes(1);
      *ended = game_clock.ticks < last;
      last = game_clock.ticks;
    }
    // The intro's new demo is still open (main_shutdown leaves it).
    if (demo_stream) ZtStreamClose(demo_stream, nullptr);
    demo_stream = nullptr;
    demo_playing = 0;
    shutdown();
    return crc;
  }
};

TEST_F(DemoTest, ARecordedDemoPlaysToItsEndTheSameWayTwice) {
  ASSERT_TRUE(game_test_data_set_write(dir_));
  write_data_set_ = false;
  ASSERT_TRUE(demo_record_write(dir_, 1));
  const std::string demo = read_file("demo01.sav");
  ASSERT_GT(demo.size(), static_cast<size_t>(kSavePoolsOffset));
  ASSERT_LT(demo.size(), static_cast<size_t>(kSaveGameBytes) + 100000u);
  EXPECT_EQ(demo[0], 'V');
  for (int32_t n = 2; n <= 4; ++n) write_file("demo0" + std::to_string(n) + ".sav", demo);
  bool ended = false;
  const uint32_t first = play(&ended);
  EXPECT_TRUE(ended) << "the 300-frame stream ends playback";
  const uint32_t second = play(&ended);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, second);
}

// Each generated demo, recorded as datagen records it (the data set with its
// intro videos, so that the start-up is showing a video, not a level), plays
// with -demo in its own level, and its craft moves under the recorded
// thrust: more than two units from where the level put it.
class GeneratedDemo : public DemoTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(GeneratedDemo, PlaysInItsLevelAndItsCraftMoves) {
  const int32_t n = GetParam();
  ASSERT_TRUE(game_test_data_set_write(dir_, true));
  write_data_set_ = false;
  ASSERT_TRUE(demo_record_write(dir_, n));
  // Played from the file any of the four names gives, without the intro's
  // videos so that the title's end comes at once.
  const std::string demo = read_file("demo0" + std::to_string(n) + ".sav");
  for (int32_t k = 1; k <= 4; ++k) write_file("demo0" + std::to_string(k) + ".sav", demo);
  std::error_code ec;
  std::filesystem::remove_all(path("video"), ec);
  ASSERT_LT(start({"-nosound", "-demo"}), 0);
  ASSERT_EQ(app_state.pending_playback, 1);
  run_passes(1);
  ASSERT_EQ(demo_playing, 1);
  EXPECT_EQ(session.screen_state, kStateGame);
  EXPECT_EQ(session.current_level, demo_level(n));
  EXPECT_EQ(loaded_level, demo_level(n));
  const PlayerCraft& craft = player_pool[session.local_player];
  ASSERT_NE(craft.frame, nullptr);
  const float x0 = craft.frame->pos[0], z0 = craft.frame->pos[2];
  run_passes(200);
  EXPECT_EQ(demo_playing, 1) << "the stream still plays";
  float dx = craft.frame->pos[0] - x0, dz = craft.frame->pos[2] - z0;
  dx -= 64.0f * std::floor((dx + 32.0f) / 64.0f);
  dz -= 64.0f * std::floor((dz + 32.0f) / 64.0f);
  EXPECT_GT(std::sqrt(dx * dx + dz * dz), 2.0f);
  if (demo_stream) ZtStreamClose(demo_stream, nullptr);
  demo_stream = nullptr;
  demo_playing = 0;
  shutdown();
}

INSTANTIATE_TEST_SUITE_P(AllFour, GeneratedDemo, ::testing::Values(1, 2, 3, 4));

}  // namespace
