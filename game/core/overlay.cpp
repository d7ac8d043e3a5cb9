// The HUD overlay file and the horizon strip.
#include "game/core/overlay.h"

#include <cmath>

#include "game/core/data_files.h"
#include "game/core/display.h"
#include "game/core/hud.h"
#include "game/core/level_load.h"
#include "game/core/loading_screen.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/raster.h"
#include "zt/core/scene.h"
#include "zt/core/stream.h"
#include "zt/dos/blit.h"

// Loads the HUD images and the font that suit the screen, and builds the horizon strip as a flat
// row of quads. overlay_update drives both and redoes a part when the screen height or the strip
// size has changed. The images and the font are read in file order through the shared data_stream,
// so hud_build has to run while overlay_load holds the file open. overlay_screen_height ties the
// loaded set to one height, and -1 makes the next phase 1 update load again.
ZtRaster* hud_images[kHudImages] = {};
ZtRaster* hud_score_background = nullptr;
ZtRaster* game_font = nullptr;
ZtClump* horizon_strip = nullptr;
int32_t overlay_screen_height = -1;

namespace {


// Clearing the pointer lets the load and free paths both call this without destroying the font
// twice.
void font_destroy() {
  if (game_font) raster_destroy(game_font);
  game_font = nullptr;
}

void strip_destroy() {
  if (horizon_strip) ZtClumpDestroy(horizon_strip);
  horizon_strip = nullptr;
}

int32_t strip_size() {
  // These defaults stand in when there is no camera; the strip then gets twice the view distance
  // in quads.
  float w = 1.0f, h = 1.0f;
  if (screen_info.camera) ZtCameraGetViewWindow(screen_info.camera, &w, &h);
  return static_cast<int32_t>(std::floor(w * 2.0f * view_detail.view_distance));
}

void strip_build(int32_t c) {
  // The old strip goes first, so a count out of range leaves no strip at all.
  strip_destroy();
  if (c <= 0 || c > kHorizonStripMax) return;
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildSurface(0.0f, 0.0f, 0.0f);
  ZtBuildColor(0.0f, 0.0f, 0.0f);
  for (int32_t k = 0; k <= c; ++k) ZtBuildVertex(static_cast<float>(k), 0.0f, 0.0f);
  for (int32_t k = 0; k <= c; ++k) ZtBuildVertex(static_cast<float>(k), 1.0f, 0.0f);
  ZtBuildVertex(-32.0f, -32.0f, -32.0f);
  ZtBuildVertex(96.0f, 96.0f, 96.0f);
  // Vertices count from 1, the row at y 0 before the row at y 1. With c = 3 the rows are 1 to 4
  // and 5 to 8, and the first quad is 1, 2, 6, 5.
  for (int32_t k = 0; k < c; ++k) ZtBuildQuad(k + 1, k + 2, c + k + 3, c + k + 2);
  ZtClumpEnd(&horizon_strip);
  ZtModelEnd();
  if (horizon_strip) {
    if (game_scene) ZtSceneAddClump(game_scene, horizon_strip);
    ZtClumpSetLightingRate(horizon_strip, 0.0f);
  }
}

}  // namespace

void hud_free() {
  for (ZtRaster*& r : hud_images) {
    if (r) raster_destroy(r);
    r = nullptr;
  }
  if (hud_score_background) raster_destroy(hud_score_background);
  hud_score_background = nullptr;
}

void hud_build() {
  hud_free();
  for (int32_t i = 0; i < kHudImages; ++i) {
    hud_images[i] = raster_read_chunk();
    if (i == 14) {
      // The score background: the people panel's rectangle at (14, 30).
      const int32_t w = screen_tall() ? 132 : 66, h = screen_tall() ? 20 : 10;
      // Tall screens double both the size and the source corner: 66 by 10 at (14, 30) becomes 132
      // by 20 at (28, 60). The people panel is image 2, so it has already been read by now.
      hud_score_background = raster_create(w, h);
      ZtRaster* people = hud_images[2];
      if (hud_score_background && people) {
        ZtRect from{0, 0, ZtRasterGetWidth(people), ZtRasterGetHeight(people)};
        ZtRect to{0, 0, w, h};
        blit_setup(screen_info.depth, people, hud_score_background, &from, &to, 0);
        blit_copy(screen_tall() ? 28 : 14, screen_tall() ? 60 : 30, 0, 0, w, h);
        blit_finish();
      }
    }
  }
  hud_panels_build();
}

void overlay_load() {
  const char* name = screen_info.depth == 8 ? "OVERLAY8.ZTB" : "OVERLAY6.ZTB";
  data_stream = data_file_open(name);
  if (!data_stream) return;
  if (ZtChunkFind(data_stream, kZtChunkGameBase + (screen_tall() ? kOverlayChunkTall : kOverlayChunkSmall))) {
    // Steps over the integer at the start of the chunk so that the next read begins at the first
    // image.
    ZtStreamReadInt(data_stream);
    hud_build();
    // hud_build frees the old images itself, but the font has to be freed here before its pointer
    // is replaced.
    font_destroy();
    game_font = raster_read_chunk();
  } else {
    data_file_fault(name, "holds no HUD images for screens of %s 400 lines", screen_tall() ? "at least" : "under");
  }
  ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
}

void overlay_free() {
  font_destroy();
  hud_free();
}

void overlay_release() {
  strip_destroy();
  overlay_free();
  overlay_screen_height = -1;
}

void overlay_update(int32_t phase) {
  if (overlay_screen_height != -1 && overlay_screen_height != screen_info.height && phase == 1) {
    overlay_free();
    overlay_screen_height = -1;
  }
  if (overlay_screen_height == -1) {
    if (phase == 1) {
      overlay_load();
      // Recorded even if the file did not open, so a failed load is not repeated on each update at
      // the same height.
      overlay_screen_height = screen_info.height;
    }
    load_progress(5, phase);
  }
  hud_team_panel_enable(session.net_game);
  const int32_t c = strip_size();
  // Each unit of c made one quad, so the polygon count tells whether the strip still fits the
  // view.
  if (horizon_strip && ZtClumpGetPolygonCount(horizon_strip) == c) return;
  if (phase == 1) strip_build(c);
  load_progress(1, phase);
}
