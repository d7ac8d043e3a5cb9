// The front end over the generated title data in the game fixture: opened
// at 320 x 200 (or 640 x 400), frames stepped with a fixed dt on a whole
// clock, pages opened by their function keys.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "frontend/frontend.h"
#include "frontend/frontend_state.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "tests/support/game_fixture.h"

class FrontendFixture : public GameTest {
 protected:
  static constexpr int32_t kF1 = 112;
  void open(int32_t first = -1, int32_t width = 320) {
    if (width == 640) write_file("thalwik.ini", "[kelvad]\nsettings= 1 2 1 0 3 95 127 0 0 5 640\n");
    ASSERT_EQ(start(), -1);
    // The difficulty the menu remembers lives as long as the process: a
    // fresh process has none yet.
    frontend.remembered_difficulty = -1;
    ASSERT_EQ(frontend_open(nullptr, first), 0);
    state_init(0, 0, screen_info.width, screen_info.height);
  }
  void frames(int32_t n, float dt = 1.0f) {
    for (int32_t i = 0; i < n; ++i) {
      game_clock.dt = dt;
      game_clock.clock = std::floor(game_clock.clock) + 1.0;
      frontend_frame();
    }
  }
  // Opens a page by its function key and runs its turn to the end.
  void open_page(int32_t page) {
    frontend_key_down(kF1 + page, 0, 0);
    frames(frontend.turn_frames + 1);
    ASSERT_EQ(frontend.current_page, page);
    ASSERT_EQ(frontend.pages[page].open, 1u);
  }
};
