#include "video/smk_player.h"

// stub: smk_sound_use_kit (the video player's sound back-end)
int32_t smk_sound_use_kit(int32_t, uint32_t) { return 1; }
// stub: smk_open (no video can be opened yet: every video falls through to its end callback)
SmkHandle* smk_open(const char*, uint32_t, int32_t) { return nullptr; }
// stub: smk_set_output
void smk_set_output(SmkHandle*, int32_t, int32_t, int32_t, int32_t, uint8_t*, int32_t) {}
// stub: smk_wait
int32_t smk_wait(SmkHandle*) { return 0; }
// stub: smk_do_frame
int32_t smk_do_frame(SmkHandle*) { return 0; }
// stub: smk_next_rect
int32_t smk_next_rect(SmkHandle*, int32_t) { return 0; }
// stub: smk_next_frame
void smk_next_frame(SmkHandle*) {}
// stub: smk_close
void smk_close(SmkHandle*) {}
// stub: smk_vga_palette_upload
void smk_vga_palette_upload(const uint8_t*) {}
