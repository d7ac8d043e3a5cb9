// The keyboard in the front end: function keys choose pages, Enter or Space
// does a page's main action, Escape closes or leaves, the arrows turn dials
// and step values, letters work switches, and the two name entries (a save
// slot's name, the player's network name) take typed text.
#include <cstring>

#include "frontend/frontend_state.h"
#include "game/core/input.h"
#include "game/core/level_load.h"
#include "game/core/savegame.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"

namespace {

constexpr int32_t kBackspace = 8, kEnter = 13, kEscape = 27, kSpace = 32;
// The arrow codes and the function-key codes each run without a gap, because frontend_key_down
// tests them as ranges.
constexpr int32_t kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kF1 = 112, kF8 = 119;

// Keys arrive as codes, not characters, so 37 to 40 are arrows here and must stay untypeable.
bool typeable(int32_t key) { return key == kSpace || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'); }

// Edits a name of at most 12 characters; true when the key was taken.
bool edit(char* name, int32_t capacity, int32_t key) {
  // The scan stops at capacity, so a name without a terminating zero is not read past its end.
  const size_t n = strnlen(name, static_cast<size_t>(capacity));
  if (key == kBackspace) {
    if (n > 0) name[n - 1] = 0;
    return true;
  }
  if (!typeable(key)) return false;
  // The second test keeps one byte for the zero. A full name still takes the key and returns true,
  // leaving the text as it was.
  if (n < kFrontendNameMax && static_cast<int32_t>(n) + 1 < capacity) {
    name[n] = static_cast<char>(key);
    name[n + 1] = 0;
  }
  return true;
}

void window_init() { state_init(screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height); }

// Leaves the front end and goes on with the loaded level.
void resume_game() {
  // The front end is left before the level loads, and level_load's result is the state that
  // window_init then sets up.
  frontend_state_exit();
  state_set(level_load(session.current_level, 0));
  window_init();
}

void slot_name_key(int32_t key) {
  FrontendState& f = frontend;
  char* name = save_slots.names[f.slot];
  // Typing edits the slot table in place, so writing needs just the slot number. Space is a
  // character here, not a second Enter.
  if (key == kEnter) {
    savegame_write(f.slot);
    f.name_entry = 0;
    resume_game();
  } else if (key == kEscape) {
    f.name_entry = 0;
    // The typed letters have already replaced the slot's name, so cancelling reads it back from
    // the save. If that read does not return 1, the slot gets the stock text instead.
    if (savegame_read(f.slot, 1) != 1) {
      std::memset(name, 0, kSaveNameBytes);
      std::strncpy(name, language_string(116), kSaveNameBytes - 1);
    }
  } else {
    // A name of 16 bytes always keeps its terminating zero.
    char buffer[kSaveNameBytes + 1] = {};
    std::memcpy(buffer, name, kSaveNameBytes);
    if (edit(buffer, kSaveNameBytes, key)) std::memcpy(name, buffer, kSaveNameBytes);
  }
}

void player_name_key(int32_t key) {
  FrontendState& f = frontend;
  // saved_name is the undo copy: Enter overwrites it with the new name, Escape restores from it.
  if (key == kEnter) {
    f.net_progress = -1;
    if (!f.name[0]) std::strncpy(f.name, language_string(184), kFrontendNameMax);
    // strncpy writes no zero when the source fills the whole length.
    f.name[kFrontendNameMax] = 0;
    std::memcpy(f.saved_name, f.name, sizeof f.name);
  } else if (key == kEscape) {
    f.net_progress = -1;
    std::memcpy(f.name, f.saved_name, sizeof f.name);
  } else if (!edit(f.name, sizeof f.name, key)) {
    return;
  }
  player_name_set(8, f.name);
}

void close_page() {
  frontend_click_sound();
  frontend_page_turn_start();
}

void enter_key(int32_t page) {
  FrontendState& f = frontend;
  switch (page) {
    case 0:
      if (f.difficulty >= 0 && session.net_available) frontend_new_game();
      break;
    case 1:
      frontend_load_click();
      break;
    case 2:
      // State 2 makes frontend_key_down pass the next key to frontend_key_bind, so this switch
      // sees only states 0 and 1.
      if (f.list_state == 1) {
        frontend_click_sound();
        f.list_state = 2;
        if (f.device == 1) game_settings.input_device = 1;
      } else {
        close_page();
      }
      break;
    case 3: case 5: case 6:
      close_page();
      break;
    case 4:
      frontend_click_sound();
      frontend_net_game_start();
      break;
    case 7:
      frontend_quit_yes(1);
      break;
    default:
      break;
  }
}

void level_step(int32_t d) {
  FrontendState& f = frontend;
  // Only the host may change the level, which stays within 0 to 18.
  if (!f.host) return;
  frontend_click_sound();
  if (d > 0 && f.level < 18) ++f.level;
  if (d < 0 && f.level > 0) --f.level;
}

void arrow_key(int32_t key, int32_t page) {
  FrontendState& f = frontend;
  const int32_t side = key == kLeft ? -1 : key == kRight ? 1 : 0;  // left / right
  // Up counts as plus, which suits levels and volume. The key list on page 2 reverses it, since
  // its line numbers grow downwards.
  const int32_t vertical = key == kUp ? 1 : key == kDown ? -1 : 0;
  switch (page) {
    case 0:
      // Adding 3 keeps the remainder from going negative: Left from 0 gives (0 - 1 + 3) % 3 = 2.
      if (side) frontend_difficulty_select((f.difficulty + side + 3) % 3);
      break;
    case 1:
      if (side) frontend_slot_select((f.slot + side + 8) % 8);
      break;
    case 2:
      if (side && f.list_state == 0) frontend_device_step(side);
      if (vertical && f.list_state == 1) {
        if (vertical > 0 && f.line > 0) --f.line;
        if (vertical < 0 && f.line < 14) ++f.line;
        frontend_list_captions();
      }
      break;
    case 3:
      if (side) frontend_language_step(side);
      break;
    case 4:
      if (side < 0) frontend_mode_down();
      if (side > 0) frontend_mode_up();
      if (vertical) level_step(vertical);
      break;
    case 5:
      if (side) frontend_detail_step(side);
      // Up acts only at resolution 0 and Down only at 1, so the wrong direction does nothing.
      if (vertical > 0 && f.resolution == 0) frontend_option_toggle(3);
      if (vertical < 0 && f.resolution == 1) frontend_option_toggle(3);
      break;
    case 6:
      if (side) {
        frontend_music_set(f.music + side);
        // The knob is set from f.music after the setter has run, so it shows the value kept, not
        // the one asked for. Items 1 and 3 are the two knobs in the layout table; a page without
        // its items passes null.
        frontend_dial_set(f.item_count[6] > 1 ? f.items[6][1] : nullptr, f.music);
      }
      if (vertical) {
        frontend_effects_set(f.effects + vertical);
        frontend_dial_set(f.item_count[6] > 3 ? f.items[6][3] : nullptr, f.effects);
        frontend_test_sound();
      }
      break;
    default:
      break;
  }
}

void letter_key(int32_t key, int32_t page) {
  FrontendState& f = frontend;
  // Page and key form one number, so a letter can differ by page: S is 1 * 256 + 83 = 339 on page
  // 1 and 1107 on page 4. This needs key codes below 256.
  switch (page * 256 + key) {
    case 5 * 256 + 'B': frontend_option_toggle(0); break;
    case 2 * 256 + 'C':
      frontend_click_sound();
      f.list_state = f.list_state == 0 ? 1 : 0;
      frontend_list_captions();
      break;
    case 4 * 256 + 'G': frontend_colour_down(); break;
    case 4 * 256 + 'M': frontend_team_toggle(); break;
    case 4 * 256 + 'N':
      frontend_click_sound();
      // From the next key on, input goes to player_name_key until Enter or Escape sets this to -1.
      f.net_progress = 2;
      break;
    case 2 * 256 + 'R':
      frontend_click_sound();
      if (f.list_state == 0)
        joystick_calibration_reset(0);
      else
        keybind_set_defaults();
      frontend_list_captions();
      break;
    case 1 * 256 + 'S': frontend_save_click(); break;
    case 4 * 256 + 'S': frontend_host_toggle(); break;
    case 5 * 256 + 'S': frontend_option_toggle(1); break;
    case 4 * 256 + 'T': frontend_colour_up(); break;
    default: break;
  }
}

}  // namespace

// The three modes that capture typing are tested first, so in them Escape, arrows and function
// keys never reach the menu handling below.
void frontend_key_down(int32_t key, int32_t, int32_t) {
  FrontendState& f = frontend;
  // A key that comes while the menu is not still is dropped, not queued.
  if (!frontend_still()) return;
  const int32_t page = f.current_page;
  if (page == 1 && f.name_entry) {
    slot_name_key(key);
    return;
  }
  if (page == 4 && f.net_progress == 2) {
    player_name_key(key);
    return;
  }
  if (page == 2 && f.list_state == 2) {
    // Escape is passed on for binding too, so it does not close the page here.
    if (key > 0) frontend_key_bind(key);
    return;
  }
  if (key == kEnter || key == kSpace) {
    enter_key(page);
  } else if (key == kEscape) {
    // Escape closes an open page. With none open it resumes the game the menu was entered from, or
    // else brings up page 7, the quit question.
    if (page >= 0) {
      close_page();
    } else if (f.from_game) {
      resume_game();
    } else {
      frontend_click_sound();
      f.current_page = 7;
      f.turn_counter = f.turn_frames;
    }
  } else if (key >= kLeft && key <= kDown) {
    arrow_key(key, page);
  } else if (key >= kF1 && key <= kF8) {
    if (page < 0) {
      frontend_click_sound();
      // F1 gives page 0 and F8 gives 119 - 112 = 7. An open page must be closed before another can
      // be chosen.
      f.current_page = key - kF1;
      f.turn_counter = f.turn_frames;
    }
  } else if (page >= 0) {
    letter_key(key, page);
  }
}
