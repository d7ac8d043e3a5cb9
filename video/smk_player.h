// The video player's calls as the game's video screen state uses them.
#pragma once

#include <cstdint>

struct SmkHeader {
  uint32_t magic = 0;
  uint32_t width = 0;
  uint32_t height = 0;     // the output height (doubled for interlaced or doubled pictures)
  uint32_t frames = 0;
};

struct SmkRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// An open video: what the game reads of it.
struct SmkHandle {
  SmkHeader header;
  uint32_t palette_changed = 0;  // the current frame carried a palette
  uint8_t palette[256 * 3] = {}; // 6-bit red, green, blue
  uint32_t current_frame = 0;
  SmkRect changed_rect;          // the last rectangle smk_next_rect gave
};

// Sound and clock through the sound kit's digital driver (-1: none) at the
// service rate; 1 installed, 0 refused.
int32_t smk_sound_use_kit(int32_t driver, uint32_t rate);
SmkHandle* smk_open(const char* name, uint32_t flags, int32_t buffer);
void smk_set_output(SmkHandle* h, int32_t left, int32_t top, int32_t pitch, int32_t height, uint8_t* buffer,
                    int32_t bottom_up);
int32_t smk_wait(SmkHandle* h);
int32_t smk_do_frame(SmkHandle* h);
int32_t smk_next_rect(SmkHandle* h, int32_t mode);
void smk_next_frame(SmkHandle* h);
void smk_close(SmkHandle* h);
void smk_vga_palette_upload(const uint8_t* palette);
