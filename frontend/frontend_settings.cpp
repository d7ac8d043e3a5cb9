// The settings pages: 2 controls (input device, calibration, key list),
// 3 language wheel, 4 network set-up, 5 display options, 6 volume dials.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/frontend_layout.h"
#include "frontend/frontend_state.h"
#include "game/core/display.h"
#include "game/core/input.h"
#include "game/core/level_load.h"
#include "game/core/palette.h"
#include "game/core/savegame.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/device.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/render.h"
#include "zt/core/stream.h"

namespace {

ZtMatrix* scratch() { return ZtMatrixStackTop(); }

ZtClump* item(int32_t page, int32_t i) {
  return i >= 0 && i < frontend.item_count[page] ? frontend.items[page][i] : nullptr;
}

int32_t item_index(int32_t page, ZtClump* picked) {
  for (int32_t i = 0; i < frontend.item_count[page]; ++i)
    if (frontend.items[page][i] && frontend_is_part_of(frontend.items[page][i], picked)) return i;
  return -1;
}

void render(ZtClump* c) {
  if (c) frontend_render_tree(c);
}

// Items first, then the dial they hang from. The dial pointer is cleared so that a later build
// starts clean.
void release(int32_t page) {
  frontend_items_free(page);
  if (frontend.dial[page]) {
    ZtClumpRemoveFromParent(frontend.dial[page]);
    ZtClumpDestroy(frontend.dial[page]);
  }
  frontend.dial[page] = nullptr;
}

// A dial or wheel 0.2 behind the page, tilted 45 degrees about x.
void dial_build(int32_t page) {
  const float at[3] = {0.0f, 0.0f, 0.2f};
  frontend.dial[page] = frontend_body_create(frontend.pages[page].model, at);
  ZtMatrix* m = scratch();
  // Mode 1 starts the shared scratch matrix afresh. The tilt is then combined with the placing
  // that frontend_body_create has already done.
  ZtMatrixRotate(m, 1.0f, 0.0f, 0.0f, 45.0f, 1);
  if (frontend.dial[page]) ZtClumpTransform(frontend.dial[page], m, 2);
}

// Turns the body's joint about y. Op 1 sets the angle outright, which the build functions need to
// show a stored value at once without animation.
void turn_body(ZtClump* body, float degrees, int32_t op) {
  if (!body) return;
  ZtMatrix* m = scratch();
  ZtMatrixRotate(m, 0.0f, 1.0f, 0.0f, degrees, 1);
  ZtClumpTransformJoint(body, m, op);
}

// Wipes the full row before writing, since texts differ in length. At 8 pixels a letter, a text of
// 12 starts at (128 - 96) / 2 = 16.
void centred(const char* text, int32_t y) {
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  frontend_strip(nullptr, 0, y, 128);
  frontend_text_draw(text, frontend.button, (128 - 8 * n) / 2, y, 1);
}

// --- Page 2, controls ---

constexpr int32_t kListActions[15] = {29, 37, 22, 35, 36, 33, 34, 19, 18, 14, 6, 25, 26, 24, 31};
// Text numbers for the first seven lines of the key list, which do not follow one another. The
// second half needs no table, as its texts run on from 191.
constexpr int32_t kListFirstHalf[7] = {187, 188, 189, 166, 167, 164, 165};

void page2_build() {
  FrontendState& f = frontend;
  dial_build(2);
  frontend_items_load(2);
  // The device indexes items and texts and gives the dial angle, so a bad value becomes 2 before
  // the dial is set.
  if (f.device < 0 || f.device > 2) f.device = 2;
  turn_body(f.dial[2], -120.0f * f.device, 1);
}

void page2_release() { release(2); }

void page2_captions() { frontend_list_captions(); }

void page2_frame() {
  FrontendState& f = frontend;
  if (f.turn_counter == 0) frontend_item_step(f.dial[2]);
  const bool still = frontend_still();
  if (f.list_state == 0) {
    if (!still) return;
    centred(language_string(215 + f.device), 100);
    // Without a joystick its item is crossed out wherever it now stands on the dial, so the place
    // is taken from its rectangle on the screen.
    if (!f.joystick) {
      int32_t x = 0, y = 0, w = 0, h = 0;
      ZtClump* stick = item(2, 1);
      if (stick && screen_info.camera && ZtClumpGetScreenRect(stick, screen_info.camera, &x, &y, &w, &h)) {
        const int32_t k = frontend_big() ? 2 : 1;
        // The rectangle is in real pixels, but frontend_mark doubles its input on the big screen,
        // hence the division by k. Taking off 8 centres the 16 pixel mark. A centre at 220 gives
        // 102, drawn from 204 to 236.
        frontend_mark((x + w / 2) / k - 8, (y + h / 2) / k - 8);
      }
    }
    // Calibration is marked as not available unless device 1 is chosen. With device 1 the model
    // follows the stick instead.
    if (f.device != 1)
      frontend_mark(95, 145);
    else
      frontend_joystick_model(0);
  } else if (f.list_state == 2) {
    const int32_t y = f.line < 7 ? 28 + 10 * f.line : 10 * f.line - 42;
    frontend_strip(frontend_blink() ? ">" : nullptr, 8, y, 8);
  }
}

// The chosen device is drawn after the other two, and the two buttons follow.
void page2_draw() {
  const int32_t d = frontend.device;
  for (int32_t i = 0; i < 3; ++i)
    if (i != d) render(item(2, i));
  render(item(2, d));
  render(item(2, 4));
  render(item(2, 3));
}

void page2_click(ZtClump* picked, float, float py) {
  FrontendState& f = frontend;
  const int32_t i = item_index(2, picked);
  if (f.list_state == 0) {
    if (i >= 0 && i < 3) {
      // Device 1 cannot be chosen without a joystick, and the refusal makes no sound.
      if (i == 1 && !f.joystick) return;
      if (i == f.device) return;
      frontend_click_sound();
      frontend_item_turn(frontend_short_way(f.device - i, 3, 120.0f));
      f.device = i;
    } else if (i == 4) {
      frontend_click_sound();
      joystick_calibration_reset(0);
    } else if (i == 3) {
      frontend_click_sound();
      f.list_state = 1;
      frontend_list_captions();
    }
    return;
  }
  // With the list open the same two buttons change their meaning: item 4 restores the default keys
  // and item 3 goes back to the device dial.
  if (i == 4) {
    frontend_click_sound();
    keybind_set_defaults();
    frontend_list_captions();
  } else if (i == 3) {
    frontend_click_sound();
    f.list_state = 0;
    frontend_list_captions();
  } else {
    int32_t x = 0, y = 0;
    // Only the height matters for choosing a line, so the centre is passed for x.
    frontend_screen_point(0.0f, py, &x, &y);
    frontend_list_choose(y);
  }
}

// --- Page 3, language ---

int32_t installed_before(int32_t language) {
  // Counts the installed languages ahead of this index, which is its place on the wheel. Languages
  // are numbered from 1 in language_available but from 0 here. With 1, 3 and 4 installed, index 3
  // gets place 2.
  int32_t n = 0;
  for (int32_t i = 0; i < language; ++i) n += language_available(i + 1) != 0;
  return n;
}

void page3_build() {
  FrontendState& f = frontend;
  f.installed = 0;
  for (int32_t i = 1; i <= 5; ++i) f.installed += language_available(i) != 0;
  if (f.language < 0 || f.language > 4) f.language = 0;
  dial_build(3);
  frontend_items_load(3);
  // The wheel is shared out among the installed languages only: three of them stand 120 degrees
  // apart. With none the step is 0, which avoids a division by zero.
  const float step = f.installed > 0 ? 360.0f / static_cast<float>(f.installed) : 0.0f;
  for (int32_t i = 0; i < 5; ++i) {
    ZtClump* c = item(3, i);
    if (!c) continue;
    if (!language_available(i + 1)) {
      // Missing languages are switched off, not destroyed, so the item index still equals the
      // language index.
      ZtClumpSetState(c, kZtOff);
      continue;
    }
    const float rim[3] = {frontend_page_items[3].items[i].x, frontend_page_items[3].items[i].y,
                          frontend_page_items[3].items[i].z};
    // frontend_items_load has already attached the item by its layout entry, so it is taken off
    // before it goes onto the wheel at its own angle.
    ZtClumpRemoveFromParent(c);
    frontend_item_place(c, f.dial[3], rim, 0.01f);
    ZtMatrix* m = scratch();
    ZtMatrixRotate(m, 0.0f, 1.0f, 0.0f, step * installed_before(i), 1);
    ZtClumpTransform(c, m, 3);
  }
  turn_body(f.dial[3], -step * installed_before(f.language), 1);
}

void page3_release() { release(3); }
void page3_captions() {}

void page3_frame() {
  FrontendState& f = frontend;
  // The step returns 1 only on the last frame of the turn, so the texts are loaded once, for the
  // language that has come to the front.
  if (frontend_item_step(f.dial[3])) language_load(f.language + 1);
  if (frontend_still()) frontend_strip(language_string(135 + f.language), 40, 100, 88);
}

void page3_draw() {
  // Orders the wheel so that the chosen language comes last. For language 0, g is 3 and the order
  // is 3, 2, 4, 1, 0.
  const int32_t g = (frontend.language + 3) % 5;
  const int32_t order[5] = {g, (g + 4) % 5, (g + 1) % 5, (g + 3) % 5, (g + 2) % 5};
  for (int32_t i : order)
    if (language_available(i + 1)) render(item(3, i));
}

void page3_click(ZtClump* picked, float, float) {
  const int32_t i = item_index(3, picked);
  if (i < 0 || i > 4 || i == frontend.language || !language_available(i + 1)) return;
  frontend_click_sound();
  const int32_t count = frontend.installed;
  int32_t k = 0;
  // Counts the installed languages from the clicked one up to the current one, wrapping after the
  // fifth. With all five installed and language 0 current, a click on 4 gives 1 and so +72
  // degrees. A click on 1 gives 4, which the next line turns into -1.
  for (int32_t j = i; j != frontend.language; j = (j + 1) % 5) k += language_available(j + 1) != 0;
  if (k > count / 2) k -= count;
  if (k < -(count / 2)) k += count;
  // The whole-number division loses nothing, since 360 divides evenly by 1 to 5. The count is at
  // least 1 because the clicked language is installed.
  frontend_item_turn(static_cast<float>(k * (360 / count)));
  frontend.language = i;
}

// --- Page 4, network set-up ---

void page4_build() {
  FrontendState& f = frontend;
  frontend_items_load(4);
  // An unturned switch shows its first face, which stands for off. Values that are on start with
  // the body turned by 180 degrees.
  if (f.host) turn_body(f.switches[4][0], 180.0f, 1);
  if (f.team) turn_body(f.switches[4][1], 180.0f, 1);
  // No activity: 0 and 1 mean that the switch of that number is turning, and 2 that the name is
  // being typed.
  f.net_progress = -1;
}

void page4_release() { release(4); }

void page4_captions() {
  frontend_text_draw(language_string(117), frontend.button, 8, 14, 1);
  frontend_text_draw(language_string(118), frontend.button, 8, 28, 1);
  frontend_text_draw(language_string(119), frontend.button, 8, 42, 1);
  frontend_text_draw("TEAM", frontend.button, 8, 84, 1);
  frontend_text_draw(language_string(120), frontend.button, 8, 98, 1);
  // Refreshed each time the captions are drawn; the host switch and its mark depend on it.
  session.net_available = net_available();
}

void page4_frame() {
  FrontendState& f = frontend;
  if (f.net_progress == 0 || f.net_progress == 1) frontend_item_step(f.switches[4][f.net_progress]);
  char text[40];
  std::snprintf(text, sizeof text, "%d.%d", level_world_number(f.level), level_stage_number(f.level));
  frontend_strip(text, 56, 42, 72);
  // Mode 0 has no number to show. The other mode adds its limit, which frontend_mode_up and
  // frontend_mode_down change.
  if (f.mode == 0)
    std::snprintf(text, sizeof text, "%s", language_string(141));
  else
    std::snprintf(text, sizeof text, "%s %d", language_string(140), f.number);
  frontend_strip(text, 8, 56, 120);
  frontend_strip(f.name, 8, 70, 120);
  if (f.net_progress == 2 && frontend_blink())
    frontend_text_draw("_", f.button, 8 + 8 * static_cast<int32_t>(std::strlen(f.name)), 70, 1);
  // Colours run from 0 to 8, and anything outside is shown with the text of 8.
  frontend_strip(language_string(204 + (f.colour >= 0 && f.colour <= 8 ? f.colour : 8)), 48, 84, 80);
  std::snprintf(text, sizeof text, "%d", session.player_count);
  frontend_strip(text, 72, 98, 56);
  if (frontend_still()) {
    // Level, mode and team clicks are refused unless this player is the host, and three marks show
    // it.
    if (!f.host) {
      frontend_mark(200, 57);
      frontend_mark(200, 71);
      frontend_mark(200, 85);
    }
    if (!session.net_available) frontend_mark(200, 43);
    if (!session.ipx_present) {
      frontend_mark(199, 141);
      frontend_strip("NO IPX", 8, 112, 112);
    }
  }
}

// Both faces while the page is still, the current value's while it turns.
void switch_faces(int32_t page, int32_t first, int32_t value) {
  // The second face of a pair stands for a value that is on, so first + 1 is the one to show for
  // it.
  if (frontend.turn_counter == 0) {
    render(item(page, first));
    render(item(page, first + 1));
  } else {
    render(item(page, first + (value ? 1 : 0)));
  }
}

void page4_draw() {
  FrontendState& f = frontend;
  switch_faces(4, 0, f.host);
  switch_faces(4, 2, f.team);
  for (int32_t i : {4, 5, 6, 7, 9, 10, 8, 11}) render(item(4, i));
}

void page4_click(ZtClump* picked, float, float) {
  FrontendState& f = frontend;
  const int32_t i = item_index(4, picked);
  switch (i) {
    case 0: case 1: frontend_host_toggle(); break;
    case 2: case 3: frontend_team_toggle(); break;
    case 4:
      if (f.host) {
        frontend_click_sound();
        // The level stays within 0 to 18. The click is heard at either end too, although nothing
        // changes.
        if (f.level > 0) --f.level;
      }
      break;
    case 5:
      if (f.host) {
        frontend_click_sound();
        if (f.level < 18) ++f.level;
      }
      break;
    case 6: frontend_mode_down(); break;
    case 7: frontend_mode_up(); break;
    case 8:
      frontend_click_sound();
      // Starts typing the name. page4_frame shows a blinking cursor while this value stands.
      f.net_progress = 2;
      break;
    case 9: frontend_colour_down(); break;
    case 10: frontend_colour_up(); break;
    case 11:
      frontend_click_sound();
      frontend_net_game_start();
      break;
    default: break;
  }
}

// --- Page 5, options ---

void page5_build() {
  FrontendState& f = frontend;
  frontend_items_load(5);
  if (f.sky) turn_body(f.switches[5][0], 180.0f, 1);
  if (f.shadows) turn_body(f.switches[5][1], 180.0f, 1);
  // This switch works the other way round: it is turned when the resolution is the small one.
  // page5_draw inverts the value in the same way.
  if (!f.resolution) turn_body(f.switches[5][2], 180.0f, 1);
}

void page5_release() { release(5); }

void page5_captions() {
  for (int32_t i = 0; i < 4; ++i) frontend_text_draw(language_string(121 + i), frontend.button, 8, 24 + 16 * i, 1);
  // Makes page5_frame set the detail bars once to the current value.
  frontend.option_progress = 2;
}

// The pictures for the new size, then the display mode of that size.
void resolution_switch() {
  FrontendState& f = frontend;
  const int32_t big = f.resolution;
  const int32_t w = big ? 640 : 320, h = big ? 400 : 200;
  critical_error_guard_begin();
  // Opens the picture file for the current colour depth in the global data_stream for the loading
  // call below, then closes it and clears the pointer.
  data_stream = stream_open_quiet(screen_info.depth == 8 ? "TITLE8.ZTB" : "TITLE6.ZTB");
  critical_error_guard_end();
  frontend_pictures_load(big);
  if (data_stream) ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
  int32_t mode = 0;
  if (!screen_find_mode(w, h, screen_info.depth, 0, &mode)) return;
  game_settings.screen_width = w;
  // The screen is faded to black before the mode changes, so the switch itself happens in the
  // dark.
  palette_fade_to_colour(3.0f, 0.0f, 0.0f, 0.0f);
  palette_fade_run();
  screen_set_mode(mode, 0);
  int32_t x, y, ww, wh;
  screen_window(&x, &y, &ww, &wh);
  // The state is started again with the window of the new mode, since the old rectangle no longer
  // applies.
  state_init(x, y, ww, wh);
  uint8_t palette[1024] = {};
  // Read after the restart, so the fade leads to the palette now in force. The buffer holds 256
  // entries of 4 bytes.
  ZtDeviceGetPalette(0, 256, palette);
  palette_fade_start(3.0f, palette, 0);
}

void page5_frame() {
  FrontendState& f = frontend;
  const int32_t p = f.option_progress;
  if (p == 0 || p == 1 || p == 3) {
    // Option 3 uses switch body 2, because code 2 is taken by the detail bars. The display mode
    // changes only on the last step, so the switch finishes its turn first.
    if (frontend_item_step(f.switches[5][p == 3 ? 2 : p]) && p == 3) resolution_switch();
  } else if (p == 2) {
    ZtMatrix* m = scratch();
    for (int32_t i = 0; i < 5; ++i) {
      ZtClump* bar = item(5, 5 + i);
      if (!bar) continue;
      // Bars below the detail value move one way and the rest the other. At detail 3, bars 0 to 2
      // get -0.1 and bars 3 and 4 get 0.1.
      ZtMatrixTranslate(m, 0.0f, 0.0f, i < f.detail ? -0.1f : 0.1f, 1);
      ZtClumpTransformJoint(bar, m, 1);
    }
    f.option_progress = -1;
  }
}

void page5_draw() {
  FrontendState& f = frontend;
  switch_faces(5, 0, f.sky);
  switch_faces(5, 2, f.shadows);
  render(item(5, 4));
  // Only the bars that count are drawn, from the highest down. Detail 3 draws items 7, 6 and 5,
  // and detail 0 draws none.
  for (int32_t i = f.detail - 1; i >= 0; --i) render(item(5, 5 + i));
  render(item(5, 10));
  switch_faces(5, 11, !f.resolution);
}

void page5_click(ZtClump* picked, float, float) {
  switch (item_index(5, picked)) {
    case 0: case 1: frontend_option_toggle(0); break;
    case 2: case 3: frontend_option_toggle(1); break;
    case 4: frontend_detail_step(-1); break;
    case 10: frontend_detail_step(1); break;
    case 11: case 12: frontend_option_toggle(3); break;
    default: break;
  }
}

// --- Page 6, volume ---

void page6_build() {
  frontend_items_load(6);
  frontend_dial_set(item(6, 1), frontend.music);
  frontend_dial_set(item(6, 3), frontend.effects);
}

void page6_release() { release(6); }
void page6_captions() { frontend_text_draw(language_string(125), frontend.button, 8, 24, 1); }

void page6_frame() {
  char text[8];
  // Shows the range 0 to 127 as 000 to 100: 127 gives 100.79, cut down to 100, and 64 gives 50.
  std::snprintf(text, sizeof text, "%03d", static_cast<int32_t>(std::floor(frontend.music * 0.7936508)));
  frontend_strip(text, 20, 100, 24);
  std::snprintf(text, sizeof text, "%03d", static_cast<int32_t>(std::floor(frontend.effects * 0.7936508)));
  frontend_strip(text, 84, 100, 24);
}

void page6_draw() {
  for (int32_t i = 0; i < 4; ++i) render(item(6, i));
}

void page6_click(ZtClump* picked, float px, float py) {
  FrontendState& f = frontend;
  const int32_t i = item_index(6, picked);
  ZtClump* c = nullptr;
  ZtVector point{};
  // Picks again because the click hook passes on the clump but not the point hit, which the dial
  // angle needs.
  frontend_pick(px, py, &c, &point);
  if (i == 0 || i == 1) {
    frontend_music_set(frontend_dial_from_pointer(item(6, 1), &point, f.music));
    // Ties later pointer moves to this dial until the button is released.
    f.drag = 1;
  } else if (i == 2 || i == 3) {
    frontend_test_sound();
    f.effects = frontend_dial_from_pointer(item(6, 3), &point, f.effects);
    f.drag = 2;
  }
}

}  // namespace

// The index is the page number minus 2, which frontend_page_hooks relies on.
const FrontendPageHooks frontend_settings_hooks[5] = {
    {page2_build, page2_release, page2_captions, page2_frame, page2_draw, page2_click},
    {page3_build, page3_release, page3_captions, page3_frame, page3_draw, page3_click},
    {page4_build, page4_release, page4_captions, page4_frame, page4_draw, page4_click},
    {page5_build, page5_release, page5_captions, page5_frame, page5_draw, page5_click},
    {page6_build, page6_release, page6_captions, page6_frame, page6_draw, page6_click},
};

void frontend_list_captions() {
  FrontendState& f = frontend;
  ZtRaster* b = f.button;
  // The whole button is wiped, since the three list states write in different places.
  frontend_button_clear();
  char name[32];
  if (f.list_state == 0) {
    frontend_text_draw_max(language_string(200), b, 16, 112, 1, 5);
    frontend_text_draw_max(language_string(199), b, 64, 112, 1, 6);
  } else if (f.list_state == 1) {
    frontend_text_draw_max(language_string(185), b, 16, 12, 1, 7);
    frontend_text_draw_max(language_string(186), b, 80, 12, 1, 5);
    frontend_text_draw_max(language_string(201), b, 64, 112, 1, 6);
    const bool first = f.line < 7;
    // The fifteen actions are split into 7 and 8 lines. The first half uses its eighth row for the
    // entry that leads to the second half.
    const int32_t lines = first ? 7 : 8;
    for (int32_t i = 0; i < lines; ++i) {
      const int32_t line = first ? i : 7 + i;
      const int32_t text = first ? kListFirstHalf[i] : 191 + i;
      const int32_t y = 28 + 10 * i;
      frontend_text_draw_max(language_string(text), b, 16, y, 1, 7);
      const int32_t code = keybind_find_code(kListActions[line], f.device);
      // An action with no key on this device has a negative code, and its key column stays blank.
      if (code >= 0) frontend_text_draw_max(keybind_key_name(code, name), b, 80, y, 1, 5);
    }
    if (first) frontend_text_draw(language_string(190), b, 64, 98, 1);
    frontend_text_draw(">", b, 8, first ? 28 + 10 * f.line : 10 * f.line - 42, 1);
  } else {
    frontend_text_draw_max(language_string(200), b, 16, 112, 1, 5);
  }
}

void frontend_list_choose(int32_t y) {
  FrontendState& f = frontend;
  // Rows are 10 pixels high from 64 on the small screen, and twice that on the big one. A click at
  // 95 is row 3.
  const int32_t line = frontend_big() ? (y - 128) / 20 : (y - 64) / 10;
  if (line < 0 || line > 7) return;
  const bool first = f.line < 7;
  f.line = first ? line : line + 7;
  if (f.line > 14) f.line = 14;
  // The eighth row of the first half is no action. The line is now 7, so redrawing shows the
  // second half without waiting for a key.
  if (first && line == 7) {
    frontend_list_captions();
    return;
  }
  // Drawn before the state becomes 2, because in that state this call would leave the rows blank.
  // The list stays visible while a key is awaited.
  frontend_list_captions();
  f.list_state = 2;
  // Device 1 becomes the live input while its button is awaited, and frontend_key_bind sets it
  // back to 2. In between, frontend_pointer_move leaves the drawn pointer where it is.
  if (f.device == 1) game_settings.input_device = 1;
}

void frontend_key_bind(int32_t code) {
  FrontendState& f = frontend;
  keybind_assign(kListActions[f.line < 0 || f.line > 14 ? 0 : f.line], code, f.device);
  // Back to the plain list before redrawing, so that the new key name shows.
  f.list_state = 1;
  frontend_list_captions();
  if (f.device == 1) game_settings.input_device = 2;
}

// Turns the dial to face the pointer and returns the value for that angle, 0 to 127. The dial
// moves as a side effect, so callers only have to keep the number.
int32_t frontend_dial_from_pointer(ZtClump* dial, const ZtVector* point, int32_t value) {
  ZtVector at{};
  if (dial) ZtClumpGetWorldPosition(dial, &at);
  const double dx = point->x - at.x, dy = point->y - at.y;
  // Adding 180 puts 0 degrees to the left of the dial, 90 below it and 270 above.
  double angle = std::atan2(dy, dx) * 57.29577951308232 + 180.0;
  if (angle < 0) angle += 360.0;
  // The quarter at the bottom belongs to no value. Inside it the dial snaps to the end nearer the
  // current value, so it cannot jump from silent to full.
  if (angle > 45.0 && angle < 135.0) angle = value < 64 ? 45.0 : 135.0;
  if (dial) {
    ZtMatrix* m = scratch();
    ZtMatrixRotate(m, 0.0f, 0.0f, 1.0f, static_cast<float>(angle), 1);
    ZtClumpTransformJoint(dial, m, 1);
  }
  // Value 0 lies at 45 degrees and 127 at 135, with 270 degrees of travel between them. Straight
  // above, 45 - 270 + 360 = 135, which gives 63.
  double turn = 45.0 - angle;
  if (turn < 0) turn += 360.0;
  return static_cast<int32_t>(std::floor(turn * 0.4703703820705414));
}

void frontend_dial_set(ZtClump* dial, int32_t value) {
  if (!dial) return;
  ZtMatrix* m = scratch();
  // The reverse of frontend_dial_from_pointer: 127 steps of 2.1259842 make 270 degrees, so 127
  // ends at -225, the same as 135.
  ZtMatrixRotate(m, 0.0f, 0.0f, 1.0f, 45.0f - static_cast<float>(value) * 2.1259842f, 1);
  ZtClumpTransformJoint(dial, m, 1);
}

void frontend_joystick_model(int32_t stick) {
  joystick_calibration_sample(stick);
  int32_t rx = 0, ry = 0, rb = 0;
  joystick_raw(stick, &rx, &ry, &rb);
  // The calibration is brought up to date with the new sample before joystick_read. This happens
  // even when there is no model to move.
  joystick_calibration_finish(stick);
  float x = 0, y = 0;
  int32_t buttons = 0;
  joystick_read(stick, &x, &y, &buttons);
  ZtClump* model = item(2, 1);
  if (!model) return;
  ZtMatrix* m = scratch();
  if (ZtClump* s = ZtClumpFindByTag(model, 1)) {
    // The stick leans 20 degrees for a full reading of 1, so x = 0.5 leans it 10. The second
    // rotation is added after the first, and together they replace the old pose.
    ZtMatrixRotate(m, 0.0f, 0.0f, 1.0f, x * 20.0f, 1);
    ZtMatrixRotate(m, -1.0f, 0.0f, 0.0f, y * 20.0f, 3);
    ZtClumpTransformJoint(s, m, 1);
  }
  for (int32_t k = 0; k < 2; ++k)
    if (ZtClump* b = ZtClumpFindByTag(model, 3 + k)) {
      // Bit k of the buttons belongs to the part tagged 3 + k, which moves down by 3 while pressed
      // and returns to 0 otherwise.
      ZtMatrixTranslate(m, 0.0f, (buttons >> k) & 1 ? -3.0f : 0.0f, 0.0f, 1);
      ZtClumpTransformJoint(b, m, 1);
    }
}

// --- Actions shared with the keyboard ---

void frontend_host_toggle() {
  FrontendState& f = frontend;
  if (!session.net_available) return;
  frontend_click_sound();
  frontend_item_turn(180.0f);
  f.host = !f.host;
  // Tells page4_frame which switch the shared turn belongs to. This also ends a name entry, which
  // uses the same field.
  f.net_progress = 0;
}

void frontend_team_toggle() {
  FrontendState& f = frontend;
  if (!f.host) return;
  frontend_click_sound();
  frontend_item_turn(180.0f);
  f.team = !f.team;
  f.net_progress = 1;
}

void frontend_mode_up() {
  FrontendState& f = frontend;
  if (!f.host) return;
  frontend_click_sound();
  // The first press only switches the limit on and keeps the last number. Further presses add 5
  // until it reaches 30.
  if (f.mode == 0)
    f.mode = 1;
  else if (f.number < 30)
    f.number += 5;
}

void frontend_mode_down() {
  FrontendState& f = frontend;
  if (!f.host) return;
  frontend_click_sound();
  if (f.mode != 1) return;
  // At 5 or less the next step down switches the limit off and leaves the number, so going up
  // again resumes from there.
  if (f.number <= 5)
    f.mode = 0;
  else
    f.number -= 5;
}

void frontend_colour_down() {
  frontend_click_sound();
  int32_t& c = frontend.colour;
  // The row of colours is 8, 0, 1 and so on to 7. Going down from 0 gives 8, where it stops.
  if (c >= 1 && c <= 7)
    --c;
  else if (c == 0)
    c = 8;
}

void frontend_colour_up() {
  frontend_click_sound();
  int32_t& c = frontend.colour;
  // The same row upwards: 8 leads to 0, and 7 is the last.
  if (c == 8)
    c = 0;
  else if (c >= 0 && c <= 6)
    ++c;
}

void frontend_option_toggle(int32_t which) {
  FrontendState& f = frontend;
  frontend_click_sound();
  frontend_item_turn(180.0f);
  if (which == 0) f.sky = !f.sky;
  if (which == 1) f.shadows = !f.shadows;
  // Changes only the menu value; page5_frame switches the display when the turn is over.
  if (which == 3) f.resolution = !f.resolution;
  f.option_progress = which;
}

void frontend_detail_step(int32_t d) {
  FrontendState& f = frontend;
  frontend_click_sound();
  // The detail stays within 0 to 5. The click is heard even when the end is reached.
  if ((d < 0 && f.detail > 0) || (d > 0 && f.detail < 5)) f.detail += d;
  f.option_progress = 2;
}

void frontend_device_step(int32_t d) {
  FrontendState& f = frontend;
  frontend_click_sound();
  int32_t next = (f.device + d + 3) % 3;
  float turn = -120.0f * d;
  // Without a joystick device 1 is passed over, and the dial turns twice as far. From 0 with d = 1
  // the result is 2 and a turn of -240. The step d must be 1 or -1.
  if (next == 1 && !f.joystick) {
    next = (next + d + 3) % 3;
    turn *= 2.0f;
  }
  frontend_item_turn(turn);
  f.device = next;
}

void frontend_language_step(int32_t d) {
  FrontendState& f = frontend;
  if (f.installed < 1) return;
  int32_t next = f.language;
  // Looks for the next installed language in direction d. Five steps lead back to the start, so
  // with one language installed nothing is heard or turned.
  for (int32_t k = 0; k < 5; ++k) {
    next = (next + d + 5) % 5;
    if (language_available(next + 1)) break;
  }
  if (next == f.language) return;
  frontend_click_sound();
  // One place on the wheel, however many missing languages were skipped, since only installed ones
  // stand on it.
  frontend_item_turn(static_cast<float>(-d * (360 / f.installed)));
  f.language = next;
}

void frontend_music_set(int32_t v) {
  frontend.music = std::clamp(v, 0, 127);
  // Music is already playing, so the new volume is sent at once.
  if (session.sound_on) sound_set_param(2, 0, &frontend.music);
}

// Nothing is sent here, as frontend_click and frontend_test_sound pass the effects volume along
// with each sound they start.
void frontend_effects_set(int32_t v) { frontend.effects = std::clamp(v, 0, 127); }

void frontend_volume_drag(ZtClump* picked, const ZtVector* point) {
  FrontendState& f = frontend;
  // A dial follows only while the pointer is on it or its base item and the drag began there, so
  // sliding across to the other dial does not change that one.
  if (f.drag == 1 && (frontend_is_part_of(item(6, 0), picked) || frontend_is_part_of(item(6, 1), picked))) {
    frontend_music_set(frontend_dial_from_pointer(item(6, 1), point, f.music));
  } else if (f.drag == 2 && (frontend_is_part_of(item(6, 2), picked) || frontend_is_part_of(item(6, 3), picked))) {
    const int32_t v = frontend_dial_from_pointer(item(6, 3), point, f.effects);
    // The test sound plays only when the value changes; otherwise each small pointer move would
    // start it again.
    if (v != f.effects) {
      f.effects = v;
      frontend_test_sound();
    }
  }
}
