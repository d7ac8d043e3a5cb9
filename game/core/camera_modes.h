// Camera modes, the map screen and the message lines.
#pragma once

#include <cstdint>

struct GameObject;

// View mode 11: the level-exit view.
constexpr int32_t kViewModeExit = 11;

// A word of the message lines that the level reset clears.
extern int32_t message_word;

void view_camera_update();
void view_set_mode(int32_t mode);
void map_draw();
void map_mark_explored(GameObject* object);
// Shows a bottom message line for a duration (time units) with a sound id (-1 none).
void message_show(const char* text, float duration, int32_t sound);
