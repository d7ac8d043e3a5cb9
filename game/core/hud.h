// The HUD: 13 panels over the 3D view (weapon and item pictures with their
// counts and slot marks, energy and health gauges, cockpit frame pieces, the
// radar, the people / speed / score panel and the team scores). Each panel
// is one picture; a shown value that changes is drawn into the picture, and
// every frame the visible panels are copied to the screen at their place
// plus a slide offset and a one-frame jitter.
//
// Positions and sizes are those of 200-line screens; every other height
// doubles them. The images come from the overlay file (game/core/overlay.h).
#pragma once

#include <cstdint>

struct ZtRaster;

struct HudItem {
  int32_t kind;  // 0 not drawn, 1 opaque copy, 2 colour-keyed (colour 0 transparent)
  ZtRaster* source;
  int32_t source_x, source_y, x, y, width, height;
};

constexpr int32_t kHudPanels = 13;
constexpr int32_t kHudPanelItems = 12;

struct HudPanel {
  HudItem header;  // kind: how the panel is drawn (0 hidden); its picture, source, screen place, size
  HudItem items[kHudPanelItems];
  int32_t item_count;
  int32_t slide_return;
  int32_t slide_state;  // 0 still, 1 sliding
  int32_t end_kind;     // header kind when the slide ends; -1 keeps it
  int32_t target_x, target_y;
  int32_t speed_x, speed_y;  // pixels per time unit
  float remainder_x, remainder_y;
  int32_t offset_x, offset_y;
  int32_t jitter_x, jitter_y;
};
extern HudPanel hud_panels[kHudPanels];

// The HUD variant (0..3: how far the top and bottom panels show).
struct HudVariant {
  int32_t current, target, rate;
  float remainder;
};
extern HudVariant hud_variant;
// Blits of the last hud_draw (panel copies and items), for tests and the benchmark.
extern int32_t hud_blit_count;

// Builds the panels over the loaded images (hud_build's panel part, which
// hud_build runs after reading them): the panels and their items, the jitter
// table (16 random draws), every last-shown value unknown, variant 3, and the
// cockpit and hidden panels for the local craft's state and the view mode.
void hud_panels_build();
void hud_draw(int32_t draw);
void hud_gauges_draw(int32_t force);
void hud_shake();
void hud_panels_hide(int32_t mode);
void hud_panels_show(int32_t mode);
void hud_cockpit_panels(int32_t show);
void hud_team_panel_enable(int32_t network);
void hud_panel_slide(int32_t panel, int32_t zero, int32_t target_x, int32_t target_y, int32_t speed_x, int32_t speed_y,
                     int32_t kind, int32_t end_kind);
void hud_panel_compose(int32_t panel);
void hud_panel_draw_items(int32_t panel);
void hud_number_draw(int32_t value, const HudItem* record, int32_t x, int32_t y);
void radar_draw(ZtRaster* target, int32_t cx, int32_t cy);
ZtRaster* hud_raster_create(int32_t width, int32_t height);
void hud_message_hook();
// Releases the overlay (images, font, strip) and forgets the panels.
void hud_images_release();
