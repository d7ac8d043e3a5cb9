// Demos: recorded by the game itself (a level load, savegame_write (-n), a
// scripted stream) and played back with -demonstrate until playback ends;
// two playbacks of one demo end on the same frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/core/level_load.h"
#include "game/core/savegame.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "tests/support/span_rig.h"
#include "tools/writers/data_set.h"
#include "tools/writers/demo_record.h"

namespace {

class DemoTest : public GameTest {
 protected:
  uint32_t frame_crc() {
    if (!host_dump_ppm("frame.ppm")) return 0;
    const std::string bytes = read_file("frame.ppm");
    return span_rig_crc32(bytes.data(), bytes.size());
  }
  // Plays demo 1 (written as all four) from a fresh start; the passes run.
  int32_t play(uint32_t* crc) {
    EXPECT_LT(start({"-nosound", "-demonstrate"}), 0);
    int32_t passes = 0;
    EXPECT_NE(demo_stream, nullptr);
    EXPECT_EQ(app_state.pending_playback, 1);
    // The intro chain without videos reaches the demo's level at once.
    while (passes < 3000 && (demo_playing || passes < 2) && !session.quit) {
      run_passes(1);
      ++passes;
      if (passes == 1) {
        // The demo's level runs under the recorded input.
        EXPECT_EQ(demo_playing, 1);
        EXPECT_EQ(session.screen_state, kStateGame);
        EXPECT_EQ(session.current_level, level_sequence.levels[0]);
      }
    }
    *crc = frame_crc();
    shutdown();
    return passes;
  }
};

TEST_F(DemoTest, ARecordedDemoPlaysToItsEndTheSameWayTwice) {
  ASSERT_TRUE(data_set_write(dir_));
  write_data_set_ = false;
  ASSERT_TRUE(demo_record_write(dir_, 1));
  const std::string demo = read_file("demo01.sav");
  ASSERT_GT(demo.size(), static_cast<size_t>(kSavePoolsOffset));
  ASSERT_LT(demo.size(), static_cast<size_t>(kSaveGameBytes) + 100000u);
  EXPECT_EQ(demo[0], 'V');
  for (int32_t n = 2; n <= 4; ++n) write_file("demo0" + std::to_string(n) + ".sav", demo);
  uint32_t first = 0, second = 0;
  const int32_t passes = play(&first);
  // Playback ends with its stream, or earlier with the level (the object
  // types are stubs yet, so the level is won at once).
  EXPECT_LT(passes, 3000);
  play(&second);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, second);
}

}  // namespace
