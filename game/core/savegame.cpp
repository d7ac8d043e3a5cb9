// Saved games and the stage screen (they come with the saves issue).
#include "game/core/savegame.h"

#include "game/core/startup.h"

// stub: the stage screen comes with the saves issue.
int32_t stage_open(int32_t) { return kStateStage; }

// startup
const LevelSequence level_sequence = {2, {1, 3}};
// stub: demo_load (no demo can be read yet: the stream stays closed)
int32_t demo_load(int32_t) { return 0; }
// stub: stage_state_init
void stage_state_init(int32_t, int32_t, int32_t, int32_t) {}
// stub: stage_button_down
void stage_button_down(float, float, int32_t, int32_t) {}
// stub: stage_key_down
void stage_key_down(int32_t, int32_t, int32_t) {}
// stub: stage_frame
void stage_frame() {}
// stub: stage_state_leave
int32_t stage_state_leave() { return 1; }
