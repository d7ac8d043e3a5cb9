// Starting the game at a later level for tests and golden frames: with the
// game started (GameTest::start), loads level n at difficulty d as a
// retry does (objects set up again, no loading screen) and starts it.
#pragma once

#include <cstdint>

// The screen state level_start gives (the game, 2).
int32_t game_load_level(int32_t level, int32_t difficulty);
