// Loading screen, progress bar, briefing and continue prompt.

#include "game/core/loading_screen.h"

#include <cstring>

#include "game/core/data_files.h"
#include "game/core/display.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/level_place.h"
#include "game/core/palette.h"
#include "game/core/savegame.h"
#include "game/net/ipx.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/text.h"
#include "game/core/video_state.h"
#include "platform/platform.h"
#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/raster.h"
#include "zt/core/stream.h"

LoadingBar loading_bar{0, 0, 0, 0, nullptr};
int32_t load_screens_shown = 0;

namespace {

// Looks in the current data_stream, and drops one integer after the find so that the caller's next
// read starts behind it. False when no stream is open.
bool find_chunk(uint32_t n) {
  if (!data_stream || !ZtChunkFind(data_stream, kZtChunkGameBase + n)) return false;
  ZtStreamReadInt(data_stream);
  return true;
}

const char* static_file() { return screen_info.depth == 8 ? "STATIC8.ZTB" : "STATIC6.ZTB"; }

const char* screen_lines() { return screen_tall() ? "at least" : "under"; }

void static_open() { data_stream = data_file_open(static_file()); }

// Clears the pointer as well, so a second call does nothing and find_chunk fails until the next
// open.
void stream_close() {
  if (data_stream) ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
}

// Needs the static file open. The caller owns the raster; null means no font, reported only if the
// file was open.
ZtRaster* read_font() {
  if (find_chunk(kStaticChunkFont + (screen_tall() ? kStaticChunkTall : 0))) return raster_read_chunk();
  if (data_stream) data_file_fault(static_file(), "holds no font for screens of %s 400 lines", screen_lines());
  return nullptr;
}

// Blits a whole raster opaquely into the screen raster at (x, y).
void copy_to_screen(ZtRaster* source, int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t w, int32_t h) {
  ZtRaster* screen = screen_info.raster;
  if (!source || !screen) return;
  ZtRect from{0, 0, ZtRasterGetWidth(source), ZtRasterGetHeight(source)};
  ZtRect to{0, 0, ZtRasterGetWidth(screen), ZtRasterGetHeight(screen)};
  blit_setup(screen_info.depth, source, screen, &from, &to, 0);
  blit_copy(sx, sy, x, y, w, h);
  blit_finish();
}

// Marks the whole camera view as changed before presenting it.
void show_all() {
  if (screen_info.camera) ZtCameraDamageAll(screen_info.camera);
  screen_present();
}

}  // namespace

// Shows the picture first, then draws the briefing over it and shows the screen again. The palette
// fade is set up before the picture and run last.
int32_t load_screen_show(int32_t level) {
  ++load_screens_shown;
  int32_t x0 = 0, y0 = 0, w = 0, h = 0;
  screen_window(&x0, &y0, &w, &h);
  screen_clear_show(standard_colours.black);
  static_open();
  if (screen_info.depth == 8) {
    uint8_t palette[kPaletteBytes];
    if (palette_chunk_read(data_stream, palette)) {
      palette_fade_start(3.0f, palette, 0);
    } else if (data_stream) {
      data_file_fault(static_file(), "holds no palette for the loading screen");
    }
  }
  // Chunk 50, or 100 on tall screens. The picture, the bar image and the bar rectangle are read
  // one after the other from here, so the order of the reads matters.
  if (find_chunk(kStaticChunkPicture + (screen_tall() ? kStaticChunkTall : 0))) {
    if (ZtRaster* picture = raster_read_chunk()) {
      copy_to_screen(picture, 0, 0, x0, y0, ZtRasterGetWidth(picture), ZtRasterGetHeight(picture));
      show_all();
      raster_destroy(picture);
    }
    // The image of an earlier load is freed before its pointer is overwritten.
    if (loading_bar.image) raster_destroy(loading_bar.image);
    loading_bar.image = raster_read_chunk();
    int32_t rect[4] = {0, 0, 0, 0};
    // Without a rectangle the width stays 0, and load_progress then draws nothing.
    if (data_stream && ZtChunkFind(data_stream, kZtChunkRect)) ZtChunkRead(data_stream, kZtChunkRect, rect, 0);
    loading_bar = {rect[0], rect[1], rect[2], rect[3], loading_bar.image};
  } else if (data_stream) {
    data_file_fault(static_file(), "holds no loading picture for screens of %s 400 lines", screen_lines());
  }
  ZtRaster* font = read_font();
  loading_bar.x += x0;
  loading_bar.y += y0;
  // Closed before the briefing, which opens its own file through the same data_stream.
  stream_close();
  briefing_draw(level, font, screen_info.raster, y0);
  show_all();
  if (font) raster_destroy(font);
  palette_fade_run_clock(clock_update);
  return 1;
}

// Work is counted in phase 0 too, without drawing, so the bar later starts from the full sum.
void load_progress(int32_t units, int32_t phase) {
  load_work_units += units;
  if (phase == 0 || load_bar_total <= 0) return;
  // Multiplied in 64 bits, as work times width may pass 32. With 255 of 1000 units done and a
  // width of 200, w is 51.
  int32_t w = static_cast<int32_t>(static_cast<int64_t>(load_work_units) * loading_bar.width / load_bar_total);
  // The bar stops at its own width and at its image: both end pieces come
  // from inside the image.
  ZtRaster* image = loading_bar.image;
  int32_t limit = loading_bar.width;
  if (image && ZtRasterGetWidth(image) < limit) limit = ZtRasterGetWidth(image);
  if (w > limit) w = limit;
  if (w <= 0 || !image) return;
  int32_t height = loading_bar.height;
  if (ZtRasterGetHeight(image) < height) height = ZtRasterGetHeight(image);
  // The left piece takes the odd pixel: w 51 gives 26 and 25. The right piece comes from the
  // image's end, here from 200 - 25 = 175, so the bar shows both its ends at every length.
  int32_t c = (w + 1) / 2;
  int32_t right_from = loading_bar.width - (w - c);
  // An image 180 wide has no columns 175 to 199, so the piece moves back to 155.
  if (right_from + (w - c) > ZtRasterGetWidth(image)) right_from = ZtRasterGetWidth(image) - (w - c);
  copy_to_screen(image, 0, 0, loading_bar.x, loading_bar.y, c, height);
  copy_to_screen(image, right_from, 0, loading_bar.x + c, loading_bar.y, w - c, height);
  if (screen_info.camera) ZtCameraDamageRect(screen_info.camera, loading_bar.x, loading_bar.y, w, height);
  screen_present();
}

// Reads the font anew, since load_screen_show freed its own.
void load_screen_prompt() {
  static_open();
  ZtRaster* font = read_font();
  stream_close();
  int32_t x0 = 0, y0 = 0, w = 0, h = 0;
  screen_window(&x0, &y0, &w, &h);
  // Just below a full briefing: 15 lines end at 32 + 15 * 20 = 332, or at 166 on 200 lines.
  int32_t y = y0 + (screen_info.height == 200 ? 168 : 336);
  text_draw_centred(language_string(level_net_game() ? 162 : 230), y, font, screen_info.raster);
  show_all();
  // Started only once the prompt is on the screen.
  if (level_net_game()) ipx_session_start();
  if (font) raster_destroy(font);
}

// Borrows data_stream, which find_chunk reads, and puts the caller's stream back at the end. The
// level number is the chunk number.
void briefing_draw(int32_t level, ZtRaster* font, ZtRaster* target, int32_t top) {
  ZtStream* saved = data_stream;
  // The briefings are in the language's folder; without a language the
  // game runs without its texts, and a briefing missing then is no fault.
  const char* name = language_path(nullptr, "BRIEF.ZTB");
  data_stream = language_current() != 0 ? data_file_open(name) : stream_open_quiet(name);
  bool found = find_chunk(static_cast<uint32_t>(level));
  if (data_stream && !found && language_current() != 0)
    data_file_fault(name, "holds no briefing for level %d", level);
  bool short_screen = screen_info.height == 200;
  int32_t y = top + (short_screen ? 16 : 32);
  int32_t s = short_screen ? 10 : 20;
  int32_t lines = level_net_game() ? kBriefingNetLines : kBriefingLines;
  for (int32_t i = 0; i < lines; ++i) {
    char line[kBriefingLineBytes + 1] = {};
    // After one failed read the remaining lines are left unread and come out empty.
    if (found && !ZtStreamRead(data_stream, line, kBriefingLineBytes)) found = false;
    // Filling with the key makes the XOR below give zeros, so a missing line takes the same path
    // as an empty one.
    if (!found) std::memset(line, kLevelLineKey, kBriefingLineBytes);
    for (int32_t k = 0; k < kBriefingLineBytes; ++k) line[k] = static_cast<char>(line[k] ^ kLevelLineKey);
    // A line holds at most 49 characters: the last byte always ends it.
    line[kBriefingLineBytes - 1] = 0;
    if (line[0]) {
      text_draw_centred(line, y, font, target);
      y += s;
    } else {
      // An empty line takes half a step: 10 pixels, or 5 on 200 lines.
      y += s / 2;
    }
  }
  if (level_net_game()) {
    y += 5 * s;
    bool kind1 = level_net_kind() == 1;
    text_draw_centred(language_string(kind1 ? 224 : 226), y, font, target);
    text_draw_centred(language_string(kind1 ? 225 : 227), y + s, font, target);
  }
  stream_close();
  data_stream = saved;
}

// The null pointer keeps a later load_screen_show from freeing the image twice; load_progress
// still counts but no longer draws.
void load_screen_free() {
  if (loading_bar.image) raster_destroy(loading_bar.image);
  loading_bar.image = nullptr;
}
