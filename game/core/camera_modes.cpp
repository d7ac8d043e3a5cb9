// Camera modes, the map screen and the message lines (they come with the
// camera issue).
#include "game/core/camera_modes.h"

#include "game/core/startup.h"

int32_t message_word = 0;

// stub: the camera modes come with the camera issue.
void view_camera_update() {}
// stub: stores the mode; the cameras come with the camera issue.
void view_set_mode(int32_t mode) { session.view_mode = mode; }
// stub: the map comes with the camera issue.
void map_draw() {}
// stub: the map comes with the camera issue.
void map_mark_explored(GameObject*) {}
// stub: the message lines come with the camera issue.
void message_show(const char*, float, int32_t) {}
