// The game screen's input: the seven input handlers of screen state 2, the
// key actions they run through the key bindings, the chat line a network
// player types, screenshots and the view-mode switch.
//
// Mouse and joystick buttons become key codes (left 1, right 2, joystick
// buttons 256..259) and run through the same bindings as keys.
#pragma once

#include <cstdint>
#include <vector>

// Key codes of the buttons.
constexpr int32_t kKeyLeftButton = 1;
constexpr int32_t kKeyRightButton = 2;
constexpr int32_t kKeyJoystick1 = 256;
constexpr int32_t kKeyJoystick2 = 257;

// The chat line: the local player's display name, "- ", then what was typed;
// at most kChatLineMax characters and a NUL.
constexpr int32_t kChatLineMax = 39;
struct ChatState {
  int32_t mode;            // 0 off, 1 typing
  char line[kChatLineMax + 1];
  int8_t cursor;           // current length
  int8_t prefix_length;
  uint8_t first_key;       // 1 until the first key of a line was handled
  uint8_t has_text;        // a digit or letter was typed
  int32_t x, y;            // screen position of the line
};
extern ChatState chat;

// Radar zoom in pixels per world unit (0.84375..6.75), the HUD option (the
// panels stay up outside the cockpit) and the screenshot counter.
constexpr float kRadarZoomMin = 0.84375f;
constexpr float kRadarZoomMax = 6.75f;
extern float radar_zoom;
extern uint8_t hud_option;
extern int32_t screenshot_counter;
// The pointer position the game screen last saw for the local player.
extern float pointer_memory[2];

void game_left_down(float x, float y, int32_t shift, int32_t player);
void game_right_down(float x, float y, int32_t shift, int32_t player);
void game_left_up(int32_t player);
void game_right_up(int32_t player);
void game_mouse_move(float x, float y, int32_t player);
void game_key_down(int32_t key, int32_t shift, int32_t player);
void game_key_up(int32_t key, int32_t shift, int32_t player);

void chat_key(int32_t key);
// Ends any chat line and clears the line state (a load of level 0 that sets
// the objects up again).
void chat_reset();
// Writes the screen raster as a 24-bit bitmap; false (the old file kept)
// when it cannot be written whole.
bool screenshot_write(const char* name);
// The file's bytes for the current screen raster (empty without one).
std::vector<uint8_t> screenshot_bytes();
void view_set_mode(int32_t mode);
