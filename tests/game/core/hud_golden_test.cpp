// The HUD counters on the generated data set. A counter draws its new digits
// over the old ones without restoring what lay under them, so each digit
// image of the data fills its whole 4 x 5 cell (no key pixel): then a
// counter that changed shows exactly the new glyphs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/core/camera_modes.h"
#include "game/core/hud.h"
#include "game/core/overlay.h"
#include "game/core/screen_state.h"
#include "game/core/view.h"
#include "game/objects/player.h"
#include "tests/support/golden_game.h"
#include "tools/writers/hud_data.h"
#include "zt/core/raster.h"

namespace {

// Images 7 (small digits) and 18 (team digits): cells at (7 d + 1, 1),
// d = 0..9, and the dash at (71, 1), 4 x 5 in 200-line units.
TEST(HudDigitData, EveryDigitCellIsCoveredAtBothDepthsAndSizes) {
  for (int32_t depth : {8, 16})
    for (int32_t scale : {1, 2}) {
      const std::vector<Picture> images = hud_data_images(depth, scale);
      for (int32_t image : {6, 17}) {
        const Picture& p = images[image];
        const int32_t bytes = depth / 8;
        for (int32_t cell = 0; cell <= 10; ++cell) {
          const int32_t x0 = (7 * cell + 1) * scale, y0 = scale;
          int32_t key = 0;
          for (int32_t y = y0; y < y0 + 5 * scale; ++y)
            for (int32_t x = x0; x < x0 + 4 * scale; ++x) {
              const size_t at = (static_cast<size_t>(y) * p.width + x) * bytes;
              const uint32_t v = bytes == 1 ? p.pixels[at] : p.pixels[at] | p.pixels[at + 1] << 8;
              key += v == 0;
            }
          EXPECT_EQ(key, 0) << "depth " << depth << " scale " << scale << " image " << image + 1 << " cell " << cell;
        }
      }
    }
}

using HudGoldenTest = GoldenGameTest;

// The health counter of level 1 goes from 99 to 37: its cells in the panel
// picture then hold the glyphs of 3 and 7 exactly, and the frame is pinned.
TEST_F(HudGoldenTest, AChangedHealthCounterShowsOnlyTheNewDigits) {
  ASSERT_TRUE(start_fresh(1));
  ASSERT_EQ(session.screen_state, kStateGame);
  session.view_mode = 0;
  PlayerCraft& craft = player_pool[session.local_player];
  craft.health = 100.0f;
  view_camera_update();
  view_render();
  craft.health = 37.0f;
  view_render();
  ZtRaster* digits = hud_images[6];
  const HudItem& panel = hud_panels[2].header;
  ASSERT_NE(digits, nullptr);
  ASSERT_NE(panel.source, nullptr);
  const int32_t s = screen_info.height == 200 ? 1 : 2;
  const int32_t shown[2] = {3, 7};
  for (int32_t k = 0; k < 2; ++k)
    for (int32_t y = 0; y < 5 * s; ++y)
      for (int32_t x = 0; x < 4 * s; ++x) {
        const uint8_t want = digits->pixels[(s + y) * digits->stride + (7 * shown[k] + 1) * s + x];
        const uint8_t got =
            panel.source->pixels[(panel.source_y + 13 * s + y) * panel.source->stride + panel.source_x + (22 + 5 * k) * s + x];
        ASSERT_EQ(got, want) << "digit " << k << " at (" << x << ", " << y << ")";
      }
  EXPECT_EQ(frame_crc("hud_health_changed.ppm"), 0xD7C04CBEu);
}

}  // namespace
