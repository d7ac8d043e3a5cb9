/*
 * Stores the difficulty before the load runs, then enters whatever state the load answers and
 * returns it.
 */
#include "tests/support/level_fixture.h"

#include "game/core/level_load.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"

int32_t game_load_level(int32_t level, int32_t difficulty) {
  game_settings.difficulty = difficulty;
  int32_t state = level_load(level, LEVEL_LOAD_RESET);
  state_set(state);
  return state;
}
