// The far terrain of every world: the view from a craft three units over
// its start on the first stage of each world (and the final level), looking
// out to the view distance. The far zone and the horizon strip beyond it
// fade toward the world's ambient light: a haze of the sky's colour in the
// lit worlds, night in the worlds whose ambient light is black.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/core/camera_modes.h"
#include "game/core/screen_state.h"
#include "game/core/view.h"
#include "game/core/world.h"
#include "game/objects/player.h"
#include "tests/support/golden_game.h"

namespace {

struct FarCase {
  int32_t level;
  uint32_t crc;
};

class FarTerrainGolden : public GoldenGameTest, public ::testing::WithParamInterface<FarCase> {};

TEST_P(FarTerrainGolden, TerrainShowsToTheViewDistance) {
  const FarCase& c = GetParam();
  ASSERT_TRUE(start_fresh(c.level));
  ASSERT_EQ(session.screen_state, kStateGame);
  // Three units over its start, so that the view reaches past the hills.
  PlayerCraft& craft = player_pool[session.local_player];
  craft.frame->pos[1] += 3.0f;
  session.view_mode = 0;
  view_camera_update();
  view_render();
  EXPECT_EQ(frame_crc(("far_terrain_level" + std::to_string(c.level) + ".ppm").c_str()), c.crc);
}

INSTANTIATE_TEST_SUITE_P(EveryWorld, FarTerrainGolden,
                         ::testing::Values(FarCase{0, 0xB5D75FC2u}, FarCase{3, 0x31B1B18Fu}, FarCase{6, 0x517F77A9u},
                                           FarCase{9, 0xBCBB51F6u}, FarCase{12, 0x23CB300Eu},
                                           FarCase{15, 0x50F1D938u}, FarCase{18, 0xC9A992ACu}),
                         [](const ::testing::TestParamInfo<FarCase>& i) { return "Level" + std::to_string(i.param.level); });

}  // namespace
