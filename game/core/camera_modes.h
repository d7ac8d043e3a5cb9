// Camera modes, the map screen and the message lines.
//
// The main camera is placed once per frame for the current view mode: below
// 0 the map screen (the stored value is the complement of the mode it is
// shown over), 0 and 7 cockpit, 1 chase, 2..5 orbit views, 6 overhead, 8
// high chase, 9 inclined overhead, 11 the level-exit view; other values
// leave the camera where it was.
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

struct GameObject;
struct ZtMatrix;

// View mode 11: the level-exit view.
constexpr int32_t kViewModeExit = 11;

// A word of the message lines that the level reset clears.
extern int32_t message_word;

// The orbit views' angle (degrees), rate and acceleration.
struct OrbitState {
  float angle, rate, acceleration;
};
extern OrbitState view_orbit;
// The craft the camera follows (the local player at world creation).
extern int32_t view_player;
// The last homing shot fired (player_fire remembers it), which the camera
// follows while the camera option is on and the shot homes (state 4) or
// explodes (state 7); the camera update clears it once it does neither.
extern GameObject* view_followed_projectile;
extern uint8_t view_camera_option;

// A timed text line: text, end time (game clock), position.
struct MessageLine {
  char text[64];
  float end_time;
  int32_t x, y;
};
constexpr int32_t kMessageBottomMax = 63;
constexpr int32_t kMessageTopMax = 49;
extern MessageLine message_bottom, message_top;

void view_camera_update();
void view_set_mode(int32_t mode);
void map_open();
void map_close();
void map_draw();
void map_mark_explored(GameObject* object);
void view_frame_draw(int32_t draw);
// Shows a bottom message line for a duration (time units) with a sound id (-1 none).
void message_show(const char* text, float duration, int32_t sound);
void message_show_top(const char* text);

// Calls plot(object, x, z, colour) for the objects of the mask in the map's
// order (null object: the hoop position).
using MapPlotFn = void (*)(GameObject* object, float x, float z, int32_t colour);
void map_plot_objects(MapPlotFn plot, uint32_t mask);
void map_object_mark(GameObject* object, MapPlotFn plot);
int32_t map_object_colour(GameObject* hoop);
int32_t map_player_colour(int32_t colour_number);
void map_plot_object(GameObject* object, float x, float z, int32_t colour);
void map_pixel_set8(int32_t x, int32_t y, int32_t colour);
void map_pixel_set16(int32_t x, int32_t y, int32_t colour);
// Icon masks: 11 rows of 16 flags (the first 11 used), row 5 - offset.
using MapIcon = uint32_t[11][16];
enum : int32_t { kIconHoop = 0, kIconFactoryShip, kIconCraftFlying, kIconCraft, kIconCraftRing, kIconCount };
extern const MapIcon* const map_icons[kIconCount];
void map_draw_icon(const ZtMatrix* frame, const MapIcon* turned, const MapIcon* fixed, int32_t colour);
// The map rectangle inside the window for the current screen height.
struct MapLayout {
  int32_t x, y, w, h;
};
MapLayout map_layout();
// The map screen's pictures (null when absent).
extern struct ZtRaster* map_picture;
extern struct ZtRaster* map_corners[4];
extern uint8_t map_fade_colours[33];

void frame_point_to_local(const ZtMatrix* frame, ZtVector* point);
void frame_vector_to_local(const ZtMatrix* frame, ZtVector* vector);
