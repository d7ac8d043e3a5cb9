// The stage screen (screen state 3): after a level it counts the level's
// score and bonuses into the player's score, keeps the hi-score table with
// name entry, asks whether to continue after a lost game and chooses the
// next level from the level sequence.
#pragma once

#include <cstdint>

struct ZtRaster;

struct StageScreen {
  int32_t next_level;
  int32_t retry;
  int32_t phase;  // 0..12
  // Still to count.
  int32_t level_score, time_bonus, rescue_bonus, health_bonus, surplus_humans;
  // Shown (counted up).
  int32_t shown_level_score, shown_time_bonus, shown_rescue_bonus, shown_health_bonus, shown_humans;
  int32_t edited_row;  // -1 none
  ZtRaster* background;
  ZtRaster* font;
};
extern StageScreen stage;

// Prepares the stage screen for the level just played; 3 (the stage state).
int32_t stage_open(int32_t level);
void stage_state_init(int32_t x, int32_t y, int32_t w, int32_t h);
void stage_button_down(float x, float y, int32_t shift, int32_t player);
void stage_key_down(int32_t key, int32_t shift, int32_t player);
void stage_input_ignored();
void stage_frame();
int32_t stage_state_leave();
// Ends the stage screen; the next screen state (already set and started).
int32_t stage_leave();
// One count step: 100 while the bonus is at least 500, 10 while at least
// 10, else 1, from the bonus to the shown value and the score.
// The time bonus for a level finished after `elapsed` time units:
// 1000 + 1000 x the unused share of the bonus time, 0 once it is used up.
int32_t stage_time_bonus(float elapsed, float bonus_time);
void stage_count_bonus(int32_t* bonus, int32_t* shown, int32_t* score);
void stage_text_centred(char* text, int32_t y);
void stage_rect_restore(ZtRaster* source, ZtRaster* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                        int32_t w, int32_t h);
int32_t stage_video_play();
int32_t stage_video_done();
int32_t stage_quit_done();
