// Saved games, demos, the stage and hi-score screen.
#pragma once

#include <cstdint>

// Opens the stage screen after a level; the next screen state.
int32_t stage_open(int32_t level);

// startup: demos, the level sequence and the stage screen's handlers.
// Reads a saved game (slot 0..7) or, for -n, the demo "demo%02d.sav" n; a
// demo read leaves its stream open (demo_stream) at its recorded input.
int32_t demo_load(int32_t slot);
void stage_state_init(int32_t x, int32_t y, int32_t w, int32_t h);
void stage_button_down(float x, float y, int32_t shift, int32_t player);
void stage_key_down(int32_t key, int32_t shift, int32_t player);
void stage_frame();
int32_t stage_state_leave();

// The levels played one after the other from the start of the program;
// kLevelSequenceEnd stands for the end of the sequence.
struct LevelSequence {
  int32_t count;
  int32_t levels[2];
};
extern const LevelSequence level_sequence;
constexpr int32_t kLevelSequenceEnd = 18;
