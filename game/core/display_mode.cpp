// The resolution switch of the game's settings.
#include "game/core/display.h"
#include "game/core/settings.h"
#include "game/core/startup.h"

// Counts a matching width as done without comparing heights, and looks for 640 x 400 whenever the
// chosen width is neither the current one nor 320.
int32_t display_apply_mode() {
  if (screen_info.width == game_settings.screen_width) return 1;
  const bool small = game_settings.screen_width == 320;
  int32_t mode = 0;
  if (!screen_find_mode(small ? 320 : 640, small ? 200 : 400, screen_info.depth, 0, &mode)) {
    game_settings.screen_width = screen_info.width;
    return 0;
  }
  screen_set_mode(mode, 0);
  return 1;
}
