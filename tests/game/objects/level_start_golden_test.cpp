// The first frame of level 1 as the game fixture starts it: every type's
// sets loaded, the craft at its start position, the objects placed by the
// level's description, drawn once. The frame is pinned (the same in both
// builds) and kept beside the test binary for a person to look at.
#include <gtest/gtest.h>

#include "game/core/camera_modes.h"
#include "game/core/screen_state.h"
#include "game/core/view.h"
#include "tests/support/golden_game.h"

namespace {

using LevelStartGoldenTest = GoldenGameTest;

TEST_F(LevelStartGoldenTest, LevelOneStartsWithAPinnedFrame) {
  ASSERT_TRUE(start_fresh(1));
  ASSERT_EQ(session.screen_state, kStateGame);
  session.view_mode = 0;
  view_camera_update();
  view_render();
  EXPECT_EQ(frame_crc("level1_start.ppm"), 0x6317AABEu);
}

}  // namespace
