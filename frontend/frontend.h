// The front end: the 3D title menu, screen state 0. Eight menu pages float
// over a backdrop; a chosen page turns towards the viewer and opens, showing
// its buttons, dials and switches. Its entry is frontend_open; the
// screen-state tables call its handlers; the network lobby runs inside it.
#pragma once

#include <cstdint>

struct ZtClump;
struct ZtRaster;
struct ZtVector;

// The head every page shares (each page's own values live with the module
// state, see frontend_state.h).
struct FrontendPage {
  uint32_t built;       // 1 while the page's item models exist
  ZtClump* model;       // the page's menu model (root)
  ZtClump* face;        // its first child: clicking it turns the page
  float rest[3];        // where the model stands when closed
  float open_offset[3]; // the translation that brings it to its open place
  uint32_t open;        // 1 when the page is open
};

// Shell.
int32_t frontend_open(ZtRaster* preview, int32_t first_page);
// Gives the game the front end's screen state (state 0, entered from the
// title video's end when the host asks for it) and the lobby's status line;
// the program's start calls it once.
void frontend_install();
void frontend_init(int32_t x, int32_t y, int32_t w, int32_t h);
void frontend_frame();
int32_t frontend_leave();
int32_t frontend_model_load(int32_t page);
int32_t frontend_text_draw(const char* text, ZtRaster* raster, int32_t x, int32_t y, int32_t transparent);
int32_t frontend_text_draw_max(const char* text, ZtRaster* raster, int32_t x, int32_t y, int32_t transparent,
                               int32_t length);
int32_t frontend_frames_for(float time_units);
ZtRaster* frontend_texture_raster(const char* name);
// The font cell of a character, -1 when it has no glyph.
int32_t frontend_font_cell(uint8_t c);

// Pointer and pages.
void frontend_left_button_down(float x, float y, int32_t shift, int32_t player);
void frontend_right_button_down(float x, float y, int32_t shift, int32_t player);
void frontend_left_button_up(int32_t player);
void frontend_right_button_up(int32_t player);
void frontend_pointer_move(float x, float y, int32_t player);
int32_t frontend_is_part_of(ZtClump* model, ZtClump* item);
void frontend_render_tree(ZtClump* model);
void frontend_click(int32_t sound, int32_t voice);
void frontend_settings_store();
void frontend_quit();
int32_t frontend_new_game_videos();
int32_t frontend_new_game_start();
// The short way round a dial of n positions for a difference of d, in
// multiples of `step` degrees.
float frontend_short_way(int32_t d, int32_t n, float step);

// Keyboard.
void frontend_key_down(int32_t key, int32_t shift, int32_t player);

// Network lobby.
int32_t frontend_net_game_start();
int32_t frontend_lobby_host();
int32_t frontend_lobby_join();
int32_t frontend_teams_uniform();
int32_t frontend_lobby_status(const char* text);
void frontend_net_leave();

// Settings pages.
void frontend_key_bind(int32_t code);
int32_t frontend_dial_from_pointer(ZtClump* dial, const ZtVector* point, int32_t value);
void frontend_dial_set(ZtClump* dial, int32_t value);
void frontend_joystick_model(int32_t stick);
