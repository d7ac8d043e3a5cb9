// Screen state 4: a full-screen video played through the video player into
// the screen raster, copied to the display centred and letterboxed with the
// video's darkest colour.
#pragma once

#include <cstdint>

struct SmkHandle;

using VideoEndCallback = int32_t (*)();

struct VideoState {
  SmkHandle* video = nullptr;
  int32_t frame = 1;             // 1 for the first frame
  int32_t skippable = 0;
  VideoEndCallback end = nullptr;
  int32_t saved_height = 0;
};
extern VideoState video_state;

int32_t video_play(const char* name, VideoEndCallback end, int32_t height, int32_t skippable);
void video_end();
void video_screen_mode(int32_t height);
void video_state_init(int32_t x, int32_t y, int32_t w, int32_t h);
void video_left_down(float x, float y, int32_t shift, int32_t player);
void video_right_down(float x, float y, int32_t shift, int32_t player);
void video_key_down(int32_t key, int32_t shift, int32_t player);
void video_frame_handler();
int32_t video_state_leave();
// The darkest entry of 256 {r, g, b} 6-bit entries.
int32_t video_darkest_index(const uint8_t* palette);
void video_letterbox(int32_t colour, int32_t video_width, int32_t video_height);
void screen_clear(int32_t colour, int32_t display_only);
void screen_clear_show(int32_t colour);
void screen_clear_display(int32_t colour);
