// The loading screen: a full-window picture, a progress bar that grows as a
// level loads, the level's briefing centred line by line, and the continue
// prompt at the end of the load.
#pragma once

#include <cstdint>

struct ZtRaster;

// Chunks of "STATIC8.ZTB" / "STATIC6.ZTB" (the 400-line set is 50 later).
constexpr uint32_t kStaticChunkPicture = 50;   // background, bar image, bar RECT
constexpr uint32_t kStaticChunkFont = 51;      // the font raster
constexpr uint32_t kStaticChunkTall = 50;      // added on screens of 400 lines and more

// The briefing: lines of 50 bytes, 15 in single play and 2 in a network game.
constexpr int32_t kBriefingLineBytes = 50;
constexpr int32_t kBriefingLines = 15;
constexpr int32_t kBriefingNetLines = 2;

// The bar: its rectangle in screen pixels and its image.
struct LoadingBar {
  int32_t x, y, width, height;
  ZtRaster* image;
};
extern LoadingBar loading_bar;

int32_t load_screen_show(int32_t level);
// Loading screens shown since the program started (tests, benchmarks).
extern int32_t load_screens_shown;
void load_progress(int32_t units, int32_t phase);
void load_screen_prompt();
void briefing_draw(int32_t level, ZtRaster* font, ZtRaster* target, int32_t top);
// Frees the bar image (after the load).
void load_screen_free();
