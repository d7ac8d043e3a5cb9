/*
 * Checks the parts of video playback that need no running video: the answer when a video cannot
 * play, the choice of the darkest palette entry and the bands round a small picture. Each test
 * runs on a started game and changes its global display state directly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "game/core/display.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/video_state.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "zt/core/error.h"

namespace {

int32_t g_calls = 0;
// The 3 is an arbitrary mark: video_play must hand it back unchanged as its own result.
int32_t ended() {
  ++g_calls;
  return 3;
}

class Video : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    ASSERT_EQ(start(), -1);
    g_calls = 0;
  }
};

TEST_F(Video, WhenAVideoCannotPlayTheEndCallbackAnswersOnce) {
  struct Case {
    const char* name;
    int32_t depth;
    int32_t available;
  };
  for (const Case& c : {Case{"16-bit display", 16, 1}, Case{"no videos", 8, 0}}) {
    SCOPED_TRACE(c.name);
    g_calls = 0;
    // Both values are globals, put back after each case so that the second fails for its own
    // reason alone.
    const int32_t depth = screen_info.depth, available = videos_available;
    screen_info.depth = c.depth;
    videos_available = c.available;
    EXPECT_EQ(video_play("LOGO.SMK", ended, 200, 1), 3);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(video_state.video, nullptr);
    screen_info.depth = depth;
    videos_available = available;
  }
}

TEST_F(Video, DarkestIndex) {
  uint8_t palette[768];
  std::memset(palette, 40, sizeof palette);
  palette[3 * 3] = 1;
  palette[3 * 3 + 1] = palette[3 * 3 + 2] = 0;
  EXPECT_EQ(video_darkest_index(palette), 3);
  palette[3 * 7] = palette[3 * 7 + 1] = palette[3 * 7 + 2] = 0;
  EXPECT_EQ(video_darkest_index(palette), 7) << "luma 0 wins at once";
  std::memset(palette, 63, sizeof palette);
  // The byte is 66, brighter than 63 if read whole; masked it is 2, which makes entry 9 the
  // darkest.
  palette[3 * 9 + 2] = 0x40 | 2;  // only the low six bits count
  EXPECT_EQ(video_darkest_index(palette), 9);
}

TEST_F(Video, LetterboxFillsTheFourBands) {
  int32_t mode = -1;
  ASSERT_TRUE(screen_find_mode(640, 400, 8, 0, &mode));
  screen_set_mode(mode, 0);
  screen_clear_display(1);
  // A 320 x 200 picture centred on 640 x 400 covers x 160 to 479 and y 100 to 299; the points
  // below lie on either side of those edges.
  video_letterbox(5, 320, 200);
  const HostPage page = host_visible_page();
  ASSERT_EQ(page.width, 640);
  const auto at = [&](int32_t x, int32_t y) { return page.pixels[y * page.pitch + x]; };
  EXPECT_EQ(at(0, 0), 5);
  EXPECT_EQ(at(639, 99), 5);
  EXPECT_EQ(at(320, 100), 1) << "the video's own area";
  EXPECT_EQ(at(479, 299), 1);
  EXPECT_EQ(at(159, 200), 5);
  EXPECT_EQ(at(480, 200), 5);
  EXPECT_EQ(at(300, 300), 5);
  EXPECT_EQ(at(639, 399), 5);
}

}  // namespace
