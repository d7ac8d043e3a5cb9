// Screen state 4: full-screen videos.
#include "game/core/video_state.h"

#include "game/core/display.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "video/smk_player.h"
#include "zt/core/camera.h"
#include "zt/core/raster.h"
#include "zt/core/types.h"

// Plays a video as a screen state of its own. video_play opens the file, switches the screen mode
// if needed and points the decoder at the screen raster; video_frame_handler then decodes one
// frame per call and copies the changed parts to the display. The last frame, a permitted click or
// key, or video_end leads to video_over, which leaves the state and asks the end callback for the
// next one. All of them share video_state, whose video handle is null while nothing plays.
VideoState video_state;

namespace {

// The end callback's answer becomes the state: the usual change of screen.
// The leave runs before the callback, which may start the next video.
void video_over() {
  const VideoEndCallback end = video_state.end;
  state_leave();
  // Without a callback the session's current state is set again.
  state_set(end ? end() : session.screen_state);
  state_init(screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height);
}

}  // namespace

// Returns the state to enter next: kStateVideo once playback is set up, otherwise whatever the end
// callback answers, so a video that cannot play is passed over as if it had ended.
int32_t video_play(const char* name, VideoEndCallback end, int32_t height, int32_t skippable) {
  if (screen_info.depth != 8 || !videos_available) return end();
  critical_error_guard_begin();
  SmkHandle* h;
  if (game_settings.high_quality_video) {
    h = smk_open(path_in_folder(game_settings.video_folder, name), language_track_word() & 0xFE000u, -1);
  } else {
    h = smk_open(video_path(name), 0xFE000u, -1);
  }
  critical_error_guard_end();
  if (!h) return end();
  if (h->header.frames == 0) {
    smk_close(h);
    return end();
  }
  video_state.video = h;
  video_state.skippable = skippable;
  video_state.end = end;
  video_state.frame = 1;
  // Must be recorded before the mode switch below; the leave compares against it to decide whether
  // to switch back.
  video_state.saved_height = screen_info.height;
  if (height != screen_info.height) video_screen_mode(height);
  // The decoder writes rows of the raster's own stride; a video larger than
  // the raster (no mode of its height, or wider than the screen) would write
  // past it and is not played.
  ZtRaster* screen = screen_info.raster;
  if (!screen || h->header.width > static_cast<uint32_t>(ZtRasterGetWidth(screen)) ||
      h->header.height > static_cast<uint32_t>(ZtRasterGetHeight(screen))) {
    // The switch above may have found no mode and changed nothing, so the height is compared
    // before switching back.
    if (screen_info.height != video_state.saved_height) video_screen_mode(video_state.saved_height);
    smk_close(h);
    video_state.video = nullptr;
    return end();
  }
  smk_set_output(h, 0, 0, ZtRasterGetStride(screen), static_cast<int32_t>(h->header.height), screen->pixels, 0);
  return kStateVideo;
}

void video_end() { video_over(); }

void video_screen_mode(int32_t height) {
  // If no such mode exists the screen stays as it is, with no error; callers compare
  // screen_info.height afterwards.
  const int32_t width = height == 200 ? 320 : 640;
  int32_t mode = 0;
  if (screen_find_mode(width, height, screen_info.depth, 0, &mode)) screen_set_mode(mode, 0);
}

void video_state_init(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (SmkHandle* v = video_state.video) {
    const int32_t vw = static_cast<int32_t>(v->header.width), vh = static_cast<int32_t>(v->header.height);
    camera_set_viewport(screen_info.camera, (w - vw) / 2, (h - vh) / 2, vw, vh);
  } else {
    camera_set_viewport(screen_info.camera, x, y, w, h);
  }
  if (screen_info.camera) ZtCameraSetBackColor(screen_info.camera, 0.0f, 0.0f, 0.0f);
}

void video_left_down(float, float, int32_t, int32_t) {
  if (video_state.skippable) video_over();
}

void video_right_down(float, float, int32_t, int32_t) {
  if (video_state.skippable) video_over();
}

void video_key_down(int32_t key, int32_t, int32_t) {
  if (key != 0 && video_state.skippable) video_over();
}

void video_frame_handler() {
  SmkHandle* h = video_state.video;
  if (!h) return;
  // The first frame is due at once. Later ones wait for their time, polling the host meanwhile.
  if (video_state.frame != 1)
    while (smk_wait(h)) host_poll();
  raster_lock_pixels(screen_info.raster);
  smk_do_frame(h);
  raster_unlock_pixels(screen_info.raster);
  const int32_t vw = static_cast<int32_t>(h->header.width), vh = static_cast<int32_t>(h->header.height);
  // The darkest index depends on the palette, so the bars are refilled whenever the palette
  // changes.
  if (h->palette_changed) {
    video_letterbox(video_darkest_index(h->palette), vw, vh);
    smk_vga_palette_upload(h->palette);
  }
  const ZtRect window = {screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height};
  blit_setup(screen_info.depth, screen_info.raster, nullptr, &window, &window, 2);
  // The decoder writes at the raster's origin; centring happens only in this copy. A 320 x 200
  // video on a 640 x 480 screen is shifted by (160, 140).
  const int32_t ox = (screen_info.width - vw) / 2, oy = (screen_info.height - vh) / 2;
  while (smk_next_rect(h, 0)) {
    const SmkRect& r = h->changed_rect;
    blit_copy(r.x, r.y, r.x + ox, r.y + oy, r.width, r.height);
  }
  blit_finish();
  video_state.frame += 1;
  // With 3 frames the counter reaches 2 and 3, which advance the decoder, then 4, which ends the
  // video. The handle must not be used after video_over.
  if (video_state.frame <= static_cast<int32_t>(h->header.frames)) {
    smk_next_frame(h);
  } else {
    video_over();
  }
}

int32_t video_state_leave() {
  SmkHandle* h = video_state.video;
  if (h) {
    if (screen_info.height != video_state.saved_height) {
      video_screen_mode(video_state.saved_height);
    } else if (video_state.frame != 1) {
      // The palette is read from the handle, so this has to come before smk_close.
      screen_clear_display(video_darkest_index(h->palette));
    }
    camera_set_viewport(screen_info.camera, screen_info.window_x, screen_info.window_y, screen_info.width,
                        screen_info.height);
    smk_close(h);
    video_state.video = nullptr;
  }
  return 1;
}

// Weighs red, green and blue 76 : 150 : 29. Pure blue (63 x 29 = 1827) counts as darker than pure
// red (63 x 76 = 4788). Ties keep the lowest index, and a true black ends the search since nothing
// can be darker.
int32_t video_darkest_index(const uint8_t* palette) {
  int32_t best = 0, best_luma = -1;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t luma = (palette[3 * i] & 63) * 76 + (palette[3 * i + 1] & 63) * 150 + (palette[3 * i + 2] & 63) * 29;
    if (luma == 0) return i;
    if (best_luma < 0 || luma < best_luma) {
      best = i;
      best_luma = luma;
    }
  }
  return best;
}

void video_letterbox(int32_t colour, int32_t vw, int32_t vh) {
  const int32_t w = screen_info.width, h = screen_info.height;
  // The video must not exceed the screen, because the halving is unsigned. An odd remainder goes
  // to the right and bottom: 319 spare columns split into 159 and 160.
  const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(w - vw) / 2);
  const int32_t right = w - (vw + left);
  const int32_t top = static_cast<int32_t>(static_cast<uint32_t>(h - vh) / 2);
  const int32_t bottom = h - (top + vh);
  if (left <= 0 && right <= 0 && top <= 0 && bottom <= 0) return;
  const ZtRect window = {screen_info.window_x, screen_info.window_y, w, h};
  blit_setup(screen_info.depth, nullptr, nullptr, &window, &window, 2);
  const uint32_t c = static_cast<uint32_t>(colour);
  if (top > 0) blit_fill(0, 0, w, top, c);
  if (bottom > 0) blit_fill(0, h - bottom, w, bottom, c);
  // The side bars span just the video's rows, so they do not overlap the full-width bars.
  if (left > 0) blit_fill(0, top, left, vh, c);
  if (right > 0) blit_fill(w - right, top, right, vh, c);
  blit_finish();
}

void screen_clear(int32_t colour, int32_t display_only) {
  const ZtRect window = {screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height};
  blit_setup(screen_info.depth, nullptr, display_only ? nullptr : screen_info.raster, &window, &window,
             display_only ? 2 : 0);
  blit_fill(screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height,
            static_cast<uint32_t>(colour));
  blit_finish();
  // A fill of the raster is not visible until it is presented; a fill of the display needs no such
  // step.
  if (!display_only) screen_present();
}

void screen_clear_show(int32_t colour) { screen_clear(colour, 0); }
void screen_clear_display(int32_t colour) { screen_clear(colour, 1); }
