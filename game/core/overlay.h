// The HUD overlay file and the horizon strip: the 19 HUD images and the
// game font read from "OVERLAY8.ZTB" / "OVERLAY6.ZTB" for the current screen
// height, and the strip model that the view bends over the far edge of the
// terrain. (The HUD panels that use the images come with the HUD.)
#pragma once

#include <cstdint>

struct ZtClump;
struct ZtRaster;

constexpr int32_t kHudImages = 19;
constexpr uint32_t kOverlayChunkSmall = 50;  // screens under 400 lines
constexpr uint32_t kOverlayChunkTall = 100;
// The strip's quad count is floor(view window width x 2 x view distance);
// more than this is not built.
constexpr int32_t kHorizonStripMax = 512;

// The images in file order (null where a chunk was missing) and the score
// background made between images 15 and 16.
extern ZtRaster* hud_images[kHudImages];
extern ZtRaster* hud_score_background;
extern ZtRaster* game_font;
extern ZtClump* horizon_strip;
extern int32_t overlay_screen_height;  // the height the overlay was loaded for, -1 none

// Phase 0 counts the work, phase 1 does it.
void overlay_update(int32_t phase);
void overlay_load();
void overlay_free();
void overlay_release();
// Reads the 19 images (and makes the score background) from the data stream,
// then builds the panels over them (hud_panels_build).
void hud_build();
void hud_free();
// The HUD of one frame (with draw 0 only its animation).
void hud_draw(int32_t draw);
