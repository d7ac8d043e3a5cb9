// Golden frames of the stage screen after level 1: the score panel once the
// bonuses are counted (with a click a step, heard on the headless kit) and
// the hi-score table during name entry; hiscore.tbl is written on leaving.
// The CRCs are of host_dump_ppm's file; they change when english.rez gains
// the stage's texts (75..81, 83, 157, 163).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/hiscore.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/palette.h"
#include "game/core/screen_state.h"
#include "game/core/sound.h"
#include "game/core/stage.h"
#include "game/core/startup.h"
#include "game/objects/player.h"
#include "platform/platform.h"
#include "platform/sound_kit.h"
#include "tests/support/game_fixture.h"
#include "tests/support/span_rig.h"

namespace {

class StageGoldenTest : public GameTest {
 protected:
  uint32_t frame_crc(const char* name) {
    if (!host_dump_ppm(name)) return 0;
    const std::string bytes = read_file(name);
    return span_rig_crc32(bytes.data(), bytes.size());
  }
  // Frames of one time unit each, the clock on whole units.
  void frames(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      game_clock.clock = std::floor(game_clock.clock) + 1.0;
      game_clock.dt = 1.0f;
      stage_frame();
    }
  }
  void open_after_level_one(int32_t craft_state, int32_t banked) {
    PlayerCraft& craft = player_pool[session.local_player];
    craft.state = craft_state;
    craft.level_score = 523;
    craft.banked_score = banked;
    craft.health = 80.0f;
    level_params.bonus_time = 1200.0f;
    level_params.min_save = 0;
    level_start_time = static_cast<float>(game_clock.clock);
    state_set(stage_open(1));
    state_init(0, 0, screen_info.width, screen_info.height);
    while (palette_fade.remaining > 0.0f) frames(1);
  }
};

TEST_F(StageGoldenTest, TheCountClicksAndEndsOnThePanel) {
  ASSERT_LT(start({}), 0);
  ASSERT_EQ(session.sound_on, 1) << "the data set's DIG.INI gives the headless driver";
  host_sound_capture(true);
  open_after_level_one(1, 0);
  ASSERT_EQ(sound_is_loaded(9), 1) << "the click from chunk 309";
  int32_t n = 0;
  while (stage.phase < 7 && n++ < 400) {
    frames(1);
    host_headless_advance(1000000000ull / 12);
  }
  ASSERT_EQ(stage.phase, 7);
  const std::vector<int16_t> heard = host_sound_take();
  host_sound_capture(false);
  int32_t loud = 0;
  for (int16_t v : heard) loud += std::abs(v) > 200;
  EXPECT_GT(loud, 100) << "clicks while counting";
  EXPECT_EQ(player_pool[session.local_player].banked_score,
            523 + stage.shown_time_bonus + stage.shown_rescue_bonus + stage.shown_health_bonus);
  EXPECT_EQ(stage.shown_health_bonus, 800);
  EXPECT_EQ(stage.shown_rescue_bonus, 1000);
  EXPECT_EQ(frame_crc("panel.ppm"), 0xDA05AFB2u);
  state_leave();
}

TEST_F(StageGoldenTest, NameEntryInTheTableAndTheWrittenFile) {
  ASSERT_LT(start(), 0);
  open_after_level_one(0, 4321);
  stage.phase = 7;
  stage_key_down(' ', 0, 0);
  frames(1);
  ASSERT_EQ(stage.phase, 9);
  ASSERT_EQ(stage.edited_row, 0) << "the default table holds zeros";
  for (char c : std::string("ACE 7")) stage_key_down(c, 0, 0);
  // The blink on: the cursor follows the name.
  game_clock.clock = 4.0;
  stage_frame();
  EXPECT_EQ(frame_crc("table.ppm"), 0xDE3E78C8u);
  stage_key_down(13, 0, 0);
  EXPECT_EQ(stage.phase, 10);
  state_leave();
  const std::string file = read_file("hiscore.tbl");
  ASSERT_EQ(file.size(), 210u);
  EXPECT_EQ(file.substr(0, 6), std::string("ACE 7\0", 6));
  EXPECT_EQ(static_cast<uint8_t>(file[17]), 4321 & 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(file[18]), 4321 >> 8);
}

}  // namespace
