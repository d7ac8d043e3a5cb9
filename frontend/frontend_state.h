// The front end's module state (one static block) and the calls its
// modules share: the shell (frontend.cpp), the pointer and the game pages
// (frontend_pages.cpp), the settings pages (frontend_settings.cpp), the
// keyboard (frontend_keys.cpp) and the lobby (frontend_lobby.cpp).
#pragma once

#include <cstdint>

#include "frontend/frontend.h"

struct ZtLight;
struct ZtScene;
struct ZtTexture;

constexpr int32_t kFrontendPages = 8;
constexpr int32_t kFrontendItemsMax = 16;
constexpr int32_t kFrontendNameMax = 12;

struct FrontendState {
  int32_t active;              // 1 from frontend_open to frontend_leave
  FrontendPage pages[kFrontendPages];
  uint8_t colour_map[256];
  ZtScene* scene;
  int32_t return_state;
  int32_t current_page;       // -1 none
  int32_t turn_frames;        // N
  int32_t turn_counter;
  int32_t dial_counter;       // frames left of an item animation; below 0 none
  float dial_step;            // degrees per frame
  ZtClump* hover;
  ZtClump* highlight;
  int32_t button_held;
  int32_t music_restart;
  ZtRaster* backdrop;
  ZtRaster* pointer;
  ZtRaster* busy_pointer;
  ZtRaster* disabled;
  ZtRaster* font;
  ZtRaster* button_base;
  ZtRaster* button;           // the raster of "title\button.bmp": captions go here
  int32_t busy;
  int32_t pointer_x, pointer_y;  // the pointer's screen point (window coordinates)

  // Every page's item models in file order, and its code-built bodies
  // (dial or wheel, switches).
  ZtClump* items[kFrontendPages][kFrontendItemsMax];
  int32_t item_count[kFrontendPages];
  ZtClump* dial[kFrontendPages];      // pages 0, 1, 2: dial; 3: wheel
  ZtClump* switches[kFrontendPages][3];
  ZtClump* slots[8];                  // page 1's slot buttons

  int32_t remembered_difficulty;      // -1 until the first opening
  // Page 0.
  int32_t difficulty;
  // Page 1.
  int32_t slot;
  int32_t name_entry;
  int32_t for_saving;
  int32_t from_game;
  // Page 2.
  int32_t device;
  int32_t joystick;
  int32_t list_state;                 // 0 hidden, 1 shown, 2 waiting for a binding
  int32_t line;
  // Page 3.
  int32_t installed;
  int32_t language;                   // 0..4
  // Page 4.
  int32_t host;
  int32_t team;
  int32_t level;
  int32_t mode;
  int32_t number;
  int32_t colour;
  int32_t players;
  char name[kFrontendNameMax + 1];
  char saved_name[kFrontendNameMax + 1];
  int32_t net_progress;               // 0 host switch, 1 team switch, 2 name entry
  // Page 5.
  int32_t sky;
  int32_t shadows;
  int32_t detail;
  int32_t resolution;
  int32_t option_progress;            // 0 sky, 1 shadows, 2 bars, 3 resolution, -1 none
  // Page 6.
  int32_t music;
  int32_t effects;
  int32_t drag;
};
extern FrontendState frontend;

// Each page's hooks.
struct FrontendPageHooks {
  void (*build)();
  void (*release)();
  void (*captions)();
  void (*frame)();            // item animation and per-frame captions
  void (*draw)();             // the items in the page's drawing order
  void (*click)(ZtClump* item, float px, float py);
};
extern const FrontendPageHooks frontend_page_hooks[kFrontendPages];

// Shared steps.
int32_t frontend_turn_frames();              // N from the current dt
void frontend_page_turn_start();             // turn counter = N
void frontend_item_turn(float degrees);      // an item animation over M frames
// One animation step on the body; 1 on the frame that ends the animation.
int32_t frontend_item_step(ZtClump* body);
void frontend_click_sound();
void frontend_test_sound();
bool frontend_still();                       // no page turn, no item animation
int32_t frontend_big();                      // 1 on a 400-line screen
// Draws a caption on a cleared strip of the button raster.
void frontend_strip(const char* text, int32_t x, int32_t y, int32_t w);
void frontend_button_clear();
void frontend_mark(int32_t x, int32_t y);    // the disabled mark at a 320 x 200 point
bool frontend_blink();
// Loads the next item models of a page's chunk into items[page].
int32_t frontend_items_load(int32_t page);
void frontend_items_free(int32_t page);
// Places a model as a child of parent at an open-page point.
void frontend_item_place(ZtClump* item, ZtClump* parent, const float open[3], float scale);
ZtClump* frontend_body_create(ZtClump* parent, const float open[3]);
// Gives every polygon of one clump (not its children) that colour.
void frontend_paint(ZtClump* clump, const float colour[3]);
void frontend_pictures_load(int32_t big);
// The title file's contents and the eight page models from the data stream.
void frontend_title_read();
void frontend_models_read();
void frontend_pictures_free();
// Leaves the front end's state (its leave routine runs).
void frontend_state_exit();
// Page hooks.
extern const FrontendPageHooks frontend_settings_hooks[5];  // pages 2..6
extern const FrontendPageHooks frontend_game_hooks[3];      // pages 0, 1, 7
// Page 4 actions shared by the pointer and the keyboard.
void frontend_host_toggle();
void frontend_team_toggle();
void frontend_mode_up();
void frontend_mode_down();
void frontend_colour_up();
void frontend_colour_down();
// Page 5 and 2 actions shared with the keyboard.
void frontend_option_toggle(int32_t which);  // 0 sky, 1 shadows, 3 resolution
void frontend_detail_step(int32_t d);
void frontend_device_step(int32_t d);
void frontend_language_step(int32_t d);
void frontend_difficulty_select(int32_t b);
void frontend_slot_select(int32_t j);
void frontend_save_click();
void frontend_load_click();
void frontend_new_game();
void frontend_quit_yes(int32_t click);
void frontend_music_set(int32_t v);
void frontend_effects_set(int32_t v);
void frontend_list_captions();
void frontend_list_choose(int32_t y);
void frontend_volume_drag(ZtClump* picked, const ZtVector* point);
int32_t frontend_pick(float px, float py, ZtClump** picked, ZtVector* point);
void frontend_screen_point(float px, float py, int32_t* x, int32_t* y);
// The lobby's key: a press read from the keyboard queue.
int32_t frontend_key_press();

