// The game screen's input handlers, key actions, chat line, screenshots and
// the view-mode switch.
#include "game/core/game_input.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "game/core/camera_modes.h"
#include "game/core/display.h"
#include "game/core/game_frame.h"
#include "game/core/gamma.h"
#include "game/core/hud.h"
#include "game/core/input.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/palette.h"
#include "game/core/random.h"
#include "game/core/savegame.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/view_objects.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/objects/player_record.h"
#include "image/image_writer.h"
#include "zt/core/camera.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"

// The 1 is first_key, so the first key of the next chat line measures the name prefix before
// anything is edited.
ChatState chat = {0, {}, 0, 0, 1, 0, 0, 0};
float radar_zoom = kRadarZoomMin;
uint8_t hud_option = 1;
int32_t screenshot_counter = 0;
float pointer_memory[2] = {};

namespace {

constexpr float kMessageTime = 24.0f;
constexpr float kLockMessageTime = 36.0f;
constexpr float kLockTime = 36.0f;
constexpr int32_t kSoundLockOff = 103;

enum : int32_t {
  kStringZoomIn = 86,
  kStringZoomOut = 87,
  kStringCameraOn = 90,
  kStringCameraOff = 91,
  kStringShadowsOn = 92,
  kStringShadowsOff = 93,
  kStringHudOn = 94,
  kStringHudOff = 95,
  kStringPaused = 98,
  kStringLockOff = 99,
  kStringLockOn = 100,
};

// An index outside the pool gives null. The handlers pass the result through guarded or
// release_guarded, or test it themselves, before they touch the craft.
PlayerCraft* craft_of(int32_t player) {
  return player >= 0 && player < kPlayerCount ? &player_pool[player] : nullptr;
}

void say(int32_t player, int32_t string, float duration = kMessageTime, int32_t sound = -1) {
  net_message_line_show(player, language_string(string), duration, sound);
}

bool shifted(int32_t shift) { return (shift & 3) != 0; }

bool map_shown() { return session.view_mode < 0; }

// The map keeps the mode beneath it as its bitwise complement: mode 0 is stored as -1 and mode 3
// as -4. The sign alone tells that the map is up, and a second complement gives the old mode back.
void map_leave() { view_set_mode(~session.view_mode); }

void init_window() { state_init(screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height); }

// The event is dropped for a removed craft, a destroyed one (in single play;
// the pointer handlers always), a leaving one, and while paused for the
// pointer handlers.
bool guarded(const PlayerCraft* craft, bool pointer) {
  if (!craft || craft->state == 0 || craft->exit_flight) return true;
  // A destroyed craft's keys still pass in a network game. Without that, action 15 could never
  // reach craft_respawn.
  if (craft->state == 5 && (pointer || !session.net_game)) return true;
  return pointer && session.pause;
}

// Unlike guarded, this does not look at the pause, so a button let go while paused still ends what
// it was holding.
bool release_guarded(const PlayerCraft* craft) {
  return !craft || craft->state == 0 || craft->state == 5 || craft->exit_flight || craft->spare == 0;
}

int32_t button_code(int32_t mouse, int32_t joystick) { return game_settings.input_device == 1 ? joystick : mouse; }

// Takes the palette the device has now, scales the three colour bytes of each four-byte entry and
// fades to the result. At 0.75 a component of 200 becomes 150. Nothing is started when the palette
// cannot be read.
void device_palette_fade(float duration, float scale) {
  uint8_t palette[1024] = {};
  if (!ZtDeviceGetPalette(0, 256, palette)) return;
  if (scale != 1.0f)
    for (int32_t i = 0; i < 256; ++i)
      for (int32_t c = 0; c < 3; ++c)
        palette[i * 4 + c] = static_cast<uint8_t>(game_floor(static_cast<float>(palette[i * 4 + c]) * scale));
  palette_fade_start(duration, palette, 0);
}

void craft_respawn(PlayerCraft* craft) {
  // This test also keeps the modulo below from dividing by zero on a level without start
  // positions.
  if (level_start_position_count <= 0 || !craft->frame) return;
  craft->health = 100.0f;
  craft->speed = 0.0f;
  craft->velocity = {};
  craft->angular_velocity = {};
  // Inputs are cleared along with the motion, so keys that were down when the craft was destroyed
  // do not steer the new one.
  craft->turn_input = craft->pitch_input = 0.0f;
  craft->turn_value = craft->pitch_value = 0.0f;
  craft->thrust = 0.0f;
  craft->thrust_held = 0;
  craft->strafe = 0;
  craft->spare = 2;
  const StartPosition& s = level_start_positions[random_next() % level_start_position_count];
  // The replacing translate has to come first, as it discards whatever the frame held. The terrain
  // height and the heading are then put on top of it.
  ZtMatrixTranslate(craft->frame, s.x, 0.0f, s.z, kZtCombineReplace);
  ZtVector p{s.x, 0.0f, s.z};
  float h = 0.0f;
  terrain_height_at(&p, &h, nullptr, nullptr, nullptr);
  craft->frame->pos[1] = h;
  ZtMatrixRotate(craft->frame, 0.0f, 1.0f, 0.0f, s.heading, kZtCombinePreConcat);
  if (craft->handlers.set_state) craft->handlers.set_state(craft, 6);
}

// Weapon 0 needs no ammunition; any other is refused when the craft has no items or the count is
// not positive, and the old selection stays. Only weapons 3 and 4 keep a target across the change.
void weapon_select(PlayerCraft* craft, int32_t weapon) {
  if (weapon != 0 && (!craft->items || craft->items->ammunition[weapon] <= 0)) return;
  craft->selected_weapon = weapon;
  if (weapon != 3 && weapon != 4) craft->target = nullptr;
}

// The sign of the step decides whether limit is a floor or a ceiling. Going down from 0.26 by
// 0.025 gives 0.235, which is held at a limit of 0.25. Once at the limit nothing happens, so the
// window is not set up again for no change.
void view_size_change(float step, float limit) {
  float f = view_size_factor + step;
  if (step < 0 ? view_size_factor <= limit : view_size_factor >= limit) return;
  view_size_factor = step < 0 ? (f < limit ? limit : f) : (f > limit ? limit : f);
  init_window();
}

// A step that would reach 0.5 going down or 2.5 going up is refused, not clamped: at 0.55 a step
// of -0.1 gives 0.45 and the gamma stays 0.55.
void gamma_change(float step) {
  const float g = gamma_get() + step;
  if (step < 0 ? g <= 0.5f : g >= 2.5f) return;
  gamma_table_build(g);
  device_palette_fade(1.0f, 1.0f);
}

// Actions of the table (after the view-mode switch of 40..48).
void key_action(int32_t action, int32_t shift, PlayerCraft* craft, int32_t player) {
  switch (action) {
    case 3:
      if (shifted(shift)) {
        char name[32];
        std::snprintf(name, sizeof name, "screen%d.bmp", static_cast<int>(screenshot_counter));
        // The counter moves on before the write, so a screenshot that fails leaves a gap in the
        // numbers.
        ++screenshot_counter;
        screenshot_write(name);
      }
      break;
    case 5:
      if (shifted(shift) && session.net_game) {
        char name[64] = {};
        player_name_display(&player_pool[session.local_player], name);
        // A name of "ANN" gives "ANN- ". snprintf cuts a long one to fit the line, and chat_key
        // later takes the whole of this text as the prefix that cannot be erased.
        std::snprintf(chat.line, sizeof chat.line, "%s- ", name);
        chat.mode = 1;
        chat.first_key = 1;
        chat.has_text = 0;
        const int32_t n = static_cast<int32_t>(std::strlen(chat.line));
        chat.cursor = static_cast<int8_t>(n);
        // Centres the line: five characters start at 160 - 20 = 140 on a 200-line screen and at
        // 320 - 40 = 280 on the others. chat_place repeats the sum as the line grows or shrinks.
        chat.x = screen_info.height == 200 ? 160 - 4 * n : 320 - 8 * n;
        chat.y = screen_info.height - (screen_info.height == 200 ? 136 : 272);
      }
      break;
    case 6:
      if (craft->target) {
        // A negative target_time means the lock is off, while the target itself is kept. Switching
        // it on stores the clock time 36 units ahead, so a clock of 1000 gives 1036.
        if (craft->target_time >= 0.0f) {
          craft->target_time = -1.0f;
          say(player, kStringLockOff, kLockMessageTime, kSoundLockOff);
        } else {
          craft->target_time = static_cast<float>(game_clock.clock) + kLockTime;
          say(player, kStringLockOn, kLockMessageTime);
        }
      }
      break;
    case 7:
      if (shifted(shift)) {
        view_camera_option = !view_camera_option;
        say(player, view_camera_option ? kStringCameraOn : kStringCameraOff);
      }
      break;
    case 9:
      if (!session.net_game) {
        // While paused, game_key_down lets only this action through, so an open map could not be
        // closed until play resumed. It is left before the pause starts.
        if (map_shown()) map_leave();
        game_set_paused(1);
        if (session.sound_on) sound_release_voices();
        // The very long time keeps the message up for the whole pause; resuming replaces it with
        // an empty one.
        say(player, kStringPaused, 500000.0f);
        device_palette_fade(3.0f, 0.75f);
      }
      break;
    case 11:
      if (session.net_game && session.host && shifted(shift)) {
        net_quit_send();
        PlayerCraft* local = &player_pool[session.local_player];
        if (local->handlers.set_state) local->handlers.set_state(local, 0);
      }
      break;
    case 12:
      // Outside the cockpit only the radar panel depends on the option, so switching on uses mode
      // 2, which slides in panel 10 alone. Switching off slides everything out.
      if (session.view_mode != 0) {
        hud_option = !hud_option;
        say(player, hud_option ? kStringHudOn : kStringHudOff);
        if (hud_option)
          hud_panels_show(2);
        else
          hud_panels_hide(0);
      }
      break;
    case 13:
      game_settings.shadows_on = !game_settings.shadows_on;
      say(player, game_settings.shadows_on ? kStringShadowsOn : kStringShadowsOff);
      break;
    case 14:
      craft->target = view_target();
      if (craft->target) craft->target_time = static_cast<float>(game_clock.clock) + kLockTime;
      break;
    case 15:
      if (session.net_game && craft->state == 5) craft_respawn(craft);
      break;
    case 18:
      if (craft->state == 1) {
        craft->pickup_request = !craft->pickup_request;
        if (session.net_game && !session.host) obj_send(craft, 0, 0, 0, 0, 0x20);
      }
      break;
    case 19:
      // States 1 and 2 go to mode 0 and the rest to mode 1. The switch is refused for a destroyed
      // craft and while freeze_time is still ahead of the clock.
      if (craft->state != 5 && craft->freeze_time <= game_clock.clock)
        player_switch_mode(craft->state == 1 || craft->state == 2 ? 0 : 1, player);
      break;
    case 20:
      // Each step doubles or halves: 0.84375, 1.6875, 3.375, 6.75. These are exact in binary, so
      // the comparisons with the two ends need no tolerance.
      if (radar_zoom < kRadarZoomMax) {
        radar_zoom *= 2.0f;
        say(player, kStringZoomIn);
      }
      break;
    case 21:
      if (radar_zoom > kRadarZoomMin) {
        radar_zoom *= 0.5f;
        say(player, kStringZoomOut);
      }
      break;
    case 22:
      if (craft->frame) ZtMatrixRotate(craft->frame, 0.0f, 1.0f, 0.0f, 180.0f, kZtCombinePreConcat);
      if (session.net_game) obj_send(craft, 0, 0, 0, 0x10, 0x200);
      break;
    case 23:
      if (session.current_level < 18) {
        if (map_shown()) {
          map_leave();
        } else {
          // The complement is stored before map_open runs, so the map already counts as shown by
          // then and map_leave can find the mode to return to.
          session.view_mode = ~session.view_mode;
          map_open();
        }
      }
      break;
    case 24:
      player_use_item(player);
      break;
    case 25:
    case 26:
      item_select_step(player, action == 25);
      break;
    case 27:
      if (shifted(shift))
        gamma_change(-0.1f);
      else
        view_size_change(-0.025f, 0.25f);
      break;
    case 28:
      if (shifted(shift))
        gamma_change(0.1f);
      else
        view_size_change(game_clock.dt * 0.025f, 1.0f);
      break;
    case 29:
    case 30:
      // Set to 1 before firing: as long as it stays 1, game_mouse_move fires again on each event,
      // until game_key_up makes it 2.
      craft->spare = 1;
      player_fire(player);
      break;
    case 31:
    case 32:
      craft->strafe = 1;
      break;
    case 33:
    case 34:
      // State 4 pitches the craft itself; the other states change climb_rate, which is not a field
      // of the craft. game_key_up makes the same choice when the key is let go.
      if (craft->state == 4)
        craft->pitch_input = action == 33 ? -1.0f : 1.0f;
      else
        climb_rate = action == 33 ? -0.1f : 0.1f;
      break;
    case 35:
    case 36:
      craft->turn_input = action == 35 ? -1.0f : 1.0f;
      break;
    case 37:
    case 38:
      // The cast stores the -1 of action 38 as the byte 255. game_key_up puts it back to 0.
      craft->thrust_held = static_cast<uint8_t>(action == 37 ? 1 : -1);
      break;
    case 39:
      // With the map up this key only closes the map. Otherwise the voices are released before the
      // closing video runs, and the video's result is the next screen state.
      if (map_shown()) {
        map_leave();
      } else {
        if (session.sound_on) sound_release_voices();
        state_set(play_closing_video());
        init_window();
      }
      break;
    case 50:
      craft->selected_weapon = 0;
      craft->target = nullptr;
      break;
    case 60:
      if (!session.net_game && shifted(shift)) {
        state_set(level_load(session.current_level, 8));
        init_window();
      }
      break;
    default:
      // Actions 51 to 58 are weapons 1 to 8, so 53 selects weapon 3. Action 50 has its own case
      // because weapon 0 needs no ammunition test.
      if (action >= 51 && action <= 58) weapon_select(craft, action - 50);
      break;
  }
}

void chat_place() {
  const int32_t n = chat.cursor;
  if (screen_info.height == 200) {
    chat.x = 160 - 4 * n;
    chat.y = screen_info.height - 136;
  } else {
    chat.x = 320 - 8 * n;
    chat.y = screen_info.height - 272;
  }
}

// The line has one byte more than kChatLineMax: at cursor 38 the character goes to index 38 and
// the NUL to 39, and after that further characters are dropped.
void chat_append(char c) {
  if (chat.cursor >= kChatLineMax) return;
  chat.line[chat.cursor++] = c;
  chat.line[chat.cursor] = 0;
}

}  // namespace

void game_left_down(float x, float y, int32_t shift, int32_t player) {
  PlayerCraft* craft = craft_of(player);
  if (guarded(craft, true)) return;
  // With shift held the button runs no action. The 3 it leaves makes game_mouse_move neither fire
  // nor steer.
  if (shifted(shift))
    craft->spare = 3;
  else
    game_key_down(button_code(kKeyLeftButton, kKeyJoystick1), shift, player);
  // Tested after game_key_down, which may just have set spare. Storing the press position means a
  // move event at that same point does not steer.
  if (player == session.local_player && craft->spare != 0) {
    pointer_memory[0] = x;
    pointer_memory[1] = y;
  }
}

void game_right_down(float x, float y, int32_t shift, int32_t player) {
  PlayerCraft* craft = craft_of(player);
  if (guarded(craft, true)) return;
  if (shifted(shift))
    craft->spare = 3;
  else
    game_key_down(button_code(kKeyRightButton, kKeyJoystick2), shift, player);
  if (player == session.local_player && craft->spare != 0) {
    pointer_memory[0] = x;
    pointer_memory[1] = y;
  }
}

void game_left_up(int32_t player) {
  PlayerCraft* craft = craft_of(player);
  if (release_guarded(craft)) return;
  game_key_up(button_code(kKeyLeftButton, kKeyJoystick1), 0, player);
}

void game_right_up(int32_t player) {
  PlayerCraft* craft = craft_of(player);
  if (release_guarded(craft)) return;
  // A shifted press is undone here even when the button is not bound to firing. A 1 is left alone,
  // so fire held by another button goes on unless this button's own binding ends it.
  if (craft->spare != 1) craft->spare = 2;
  game_key_up(button_code(kKeyRightButton, kKeyJoystick2), 0, player);
}

// The value of spare decides: 1 fires and steers, 2 only steers, anything else just records the
// position. The coordinates go in directly as turn and pitch, and an event at the remembered point
// leaves inputs set by keys untouched.
void game_mouse_move(float x, float y, int32_t player) {
  PlayerCraft* craft = craft_of(player);
  if (guarded(craft, true)) return;
  const int32_t mode = craft->spare;
  if (mode == 1) player_fire(player);
  if ((mode == 1 || mode == 2) && (x != pointer_memory[0] || y != pointer_memory[1])) {
    craft->turn_input = x;
    craft->pitch_input = y;
  }
  if (player == session.local_player) {
    pointer_memory[0] = x;
    pointer_memory[1] = y;
  }
}

void game_key_down(int32_t key, int32_t shift, int32_t player) {
  // Demo playback feeds recorded codes here too: anything outside the
  // bindings' range is no key.
  if (key < 0 || key >= kKeyBindingCount) return;
  const int32_t action = key_bindings[key] & 0x7F;
  PlayerCraft* craft = craft_of(player);
  if (guarded(craft, false)) return;
  // The chat gets the raw key, not the bound action, so typing a letter does not also trigger what
  // it is bound to.
  if (chat.mode == 1) {
    chat_key(key);
    return;
  }
  if (chat.mode != 0) return;
  // Only the pause key of a single-player game gets past this point while paused; the other keys
  // are swallowed.
  if (session.pause) {
    if (action == 9 && !session.net_game) {
      game_set_paused(0);
      net_message_line_show(player, "", 0.0f, -1);
      device_palette_fade(3.0f, 1.0f);
    }
    return;
  }
  static constexpr int32_t kViewModes[9] = {0, 7, 6, 9, 2, 3, 4, 5, 1};
  // Action 41 selects mode 7 and action 48 mode 1. key_action is still called afterwards, but has
  // no case for 40 to 48.
  if (action >= 40 && action <= 48 && !(action == 42 && session.current_level >= 18))
    view_set_mode(kViewModes[action - 40]);
  key_action(action, shift, craft, player);
}

// Releases are not filtered by pause, chat or a destroyed craft as presses are. A key that went
// down before one of these would otherwise leave its input set.
void game_key_up(int32_t key, int32_t, int32_t player) {
  if (key < 0 || key >= kKeyBindingCount) return;
  PlayerCraft* craft = craft_of(player);
  if (!craft) return;
  switch (key_bindings[key] & 0x7F) {
    case 29:
    case 30:
      craft->spare = 2;
      break;
    case 31:
    case 32:
      craft->strafe = 0;
      craft->pitch_input = 0.0f;
      break;
    case 33:
    case 34:
      if (craft->state == 4)
        craft->pitch_input = 0.0f;
      else
        climb_rate = 0.0f;
      break;
    case 35:
    case 36:
      craft->turn_input = 0.0f;
      break;
    case 37:
    case 38:
      craft->thrust_held = 0;
      break;
    default:
      break;
  }
}

void chat_key(int32_t key) {
  // The prefix is measured once, before the first key is handled, so a backspace as the very first
  // key cannot eat into the name.
  if (chat.first_key) {
    chat.prefix_length = static_cast<int8_t>(std::strlen(chat.line));
    chat.cursor = chat.prefix_length;
    chat.first_key = 0;
    chat.line[chat.cursor] = 0;
  }
  if (key == 8) {
    // With a prefix of 5, a cursor of 6 drops to 5 and has_text is cleared; a cursor of 5 stays
    // where it is.
    chat.cursor = chat.cursor > chat.prefix_length ? static_cast<int8_t>(chat.cursor - 1) : chat.prefix_length;
    chat.line[chat.cursor] = 0;
    if (chat.cursor == chat.prefix_length) chat.has_text = 0;
  } else if (key == 13 || key == 27) {
    // Escape never sends, and neither does Enter on a line into which only spaces were typed. Both
    // close the line and get first_key ready for the next one.
    if (key == 13 && chat.has_text) net_chat_send(session.local_player, chat.line);
    chat.line[0] = 0;
    chat.cursor = 0;
    chat.first_key = 1;
    chat.has_text = 0;
    chat.mode = 0;
  } else if (key == 32) {
    chat_append(' ');
  } else if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
    if (chat.cursor < kChatLineMax) {
      chat_append(static_cast<char>(key));
      chat.has_text = 1;
    }
  }
  chat_place();
}

void chat_reset() { chat = ChatState{0, {}, 0, 0, 1, 0, 0, 0}; }

// Converts the locked raster pixel by pixel to 0xRRGGBB values. The result is empty when there is
// no raster, no pixel pointer or no area, and screenshot_write takes that as failure.
std::vector<uint8_t> screenshot_bytes() {
  ZtRaster* r = screen_info.raster;
  if (!r) return {};
  const int32_t w = ZtRasterGetWidth(r), h = ZtRasterGetHeight(r), depth = ZtRasterGetDepth(r);
  const int32_t stride = ZtRasterGetStride(r);
  const uint8_t* pixels = raster_lock_pixels(r);
  if (!pixels || w <= 0 || h <= 0) {
    if (pixels) raster_unlock_pixels(r);
    return {};
  }
  uint8_t palette[1024] = {};
  if (depth == 8) ZtDeviceGetPalette(0, 256, palette);
  BmpFile bmp;
  bmp.width = w;
  bmp.height = h;
  bmp.bits = 24;
  bmp.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    // Rows are found by the stride, which may be longer than the visible pixels.
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t rgb;
      if (depth == 8) {
        const uint8_t* e = palette + row[x] * 4;
        rgb = (static_cast<uint32_t>(e[0]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[2];
      } else {
        const uint32_t p = static_cast<uint32_t>(row[2 * x]) | (static_cast<uint32_t>(row[2 * x + 1]) << 8);
        // Splits a 5-6-5 pixel and moves each part to the top of its byte. The low bits stay zero,
        // so full white 0xFFFF becomes 0xF8FCF8.
        rgb = (((p >> 11) & 0x1F) << 19) | (((p >> 5) & 0x3F) << 10) | ((p & 0x1F) << 3);
      }
      bmp.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = rgb;
    }
  }
  raster_unlock_pixels(r);
  std::vector<uint8_t> out = bmp_file_bytes(bmp);
  // The screenshot's info header leaves the image size and both
  // resolutions at 0 (bytes 34..45).
  if (out.size() >= 54) std::memset(out.data() + 34, 0, 12);
  return out;
}

bool screenshot_write(const char* name) {
  const std::vector<uint8_t> bytes = screenshot_bytes();
  if (bytes.empty() || !name) return false;
  return file_write_atomic(name, std::string(bytes.begin(), bytes.end()));
}

// Switches the view and moves the HUD panels to suit. An open map is closed first, while view_mode
// still carries its negative value.
void view_set_mode(int32_t mode) {
  if (session.view_mode < 0) map_close();
  const int32_t old = session.view_mode;
  session.view_mode = mode;
  PlayerCraft* local = craft_of(session.local_player);
  if (session.sound_on && local) {
    // The engine plays at half the effects volume in mode 0, the cockpit: a setting of 100 gives
    // 50.
    const int32_t v = game_settings.effects_volume;
    sound_event_set(local->engine_sound, 2, mode == 0 ? v / 2 : v);
  }
  // Panels slide only when mode 0 is entered or left. Going from 3 to 5 moves nothing.
  if ((old == 0) == (mode == 0)) return;
  const int32_t a = local && (local->state == 1 || local->state == 2) ? 1 : 0;
  if (mode == 0)
    hud_panels_show(a);
  else
    hud_panels_hide(hud_option ? 2 : a);
}
