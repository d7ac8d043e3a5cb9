// The HUD panels: build, gauges, slides, jitter, radar and drawing.
#include "game/core/hud.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/core/camera_modes.h"
#include "game/core/display.h"
#include "game/core/game_frame.h"
#include "game/core/game_input.h"
#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/overlay.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/world.h"
#include "game/creatures/boss_record.h"
#include "game/net/net.h"
#include "game/objects/player_record.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"

HudPanel hud_panels[kHudPanels] = {};
// Current and target are equal, so no variant change runs until hud_cockpit_panels sets another
// target.
HudVariant hud_variant = {3, 3, 1, 0.0f};
int32_t hud_blit_count = 0;

namespace {

// Image numbers in the overlay's order.
enum : int32_t {
  kImageTopStrip = 0,
  kImageRadar,
  kImagePeople,
  kImageCockpit,
  kImageSlots,
  kImageObjects,
  kImageDigits,
  kImageLight,
  kImageBarFrame,
  kImageRescued,
  kImageLost,
  kImageSpeed,
  kImageEnergy,
  kImageHealth,
  kImageScoreGlyphs,
  kImageRescueMarker,
  kImageTeamPanel,
  kImageTeamDigits,
  kImageTeamMarker,
};

// Every bit but the projectiles', the buildings' and the lightning's.
constexpr uint32_t kRadarMask = ~(kTypeProjectile | kTypeBuilding | kTypeLightning);

// The last shown value of every gauge (-1 after a build).
struct Shown {
  int32_t weapon, item;
  int32_t weapons[10], items[10];
  float energy, health;
  int32_t light, rescued, lost, min_rescue, speed, score;
  int32_t boss_strength;
  int32_t team_local, team_number, team_scores[8];
  uint32_t team_mask;
};
Shown shown;

// Whole pixel offsets drawn at random by hud_panels_build; hud_shake reads them round and round.
int32_t jitter_table[16] = {};
int32_t jitter_counter = 0;

// The radar's frame while it is drawn: position, right and forward rows.
struct RadarFrame {
  float x, z;
  float right_x, right_z, at_x, at_z;
  float zoom;
  ZtRaster* target;
  int32_t cx, cy;
};
RadarFrame radar;

// Positions and sizes double from 400 lines up, not on every screen taller
// than 200 lines: below 400 lines the overlay's small images are the ones
// loaded, and doubled rectangles on a 240-line screen would reach past them.
int32_t dbl(int32_t v) { return screen_tall() ? 2 * v : v; }
// Top line of the bottom panels before doubling. The cockpit picture is 64 lines high, and 136 +
// 64 = 200 while 176 + 64 = 240, so it ends at the bottom edge on 400 and 480 lines too.
int32_t bottom_base() { return screen_info.height == 240 || screen_info.height == 480 ? 176 : 136; }

PlayerCraft* local_craft() {
  const int32_t p = session.local_player;
  return p >= 0 && p < kPlayerCount ? &player_pool[p] : nullptr;
}

ZtRaster* image(int32_t n) { return hud_images[n]; }

// Takes positions and sizes in small-screen units and doubles them where needed. A width or height
// of -1 means the raster's own size, which is not doubled; without a raster that is 0, and
// copy_rect then skips the item.
void item_set(HudItem* item, int32_t kind, ZtRaster* source, int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t w,
              int32_t h) {
  item->kind = kind;
  item->source = source;
  item->source_x = dbl(sx);
  item->source_y = dbl(sy);
  item->x = dbl(x);
  item->y = dbl(y);
  item->width = w == -1 ? (source ? ZtRasterGetWidth(source) : 0) : dbl(w);
  item->height = h == -1 ? (source ? ZtRasterGetHeight(source) : 0) : dbl(h);
}

// One copy of (sx, sy, w, h) of the source raster into the destination
// raster at (dx, dy); both clipped to the rasters' real sizes (the screen to
// the window), so an image smaller than the tables is never overread.
void copy_rect(ZtRaster* source, int32_t sx, int32_t sy, ZtRaster* destination, int32_t dx, int32_t dy, int32_t w,
               int32_t h, int32_t kind, bool to_screen) {
  if (!source || !destination || kind == 0 || w <= 0 || h <= 0) return;
  const ZtRect from{0, 0, ZtRasterGetWidth(source), ZtRasterGetHeight(source)};
  ZtRect to{0, 0, ZtRasterGetWidth(destination), ZtRasterGetHeight(destination)};
  // The window may reach past the raster, so its size is cut to what is left beyond its corner: a
  // 640-wide raster with the window at 40 leaves at most 600.
  if (to_screen) {
    to.x = screen_info.window_x;
    to.y = screen_info.window_y;
    const int32_t rw = ZtRasterGetWidth(destination) - to.x, rh = ZtRasterGetHeight(destination) - to.y;
    to.width = screen_info.width < rw ? screen_info.width : rw;
    to.height = screen_info.height < rh ? screen_info.height : rh;
  }
  blit_setup(screen_info.depth, source, destination, &from, &to, 0);
  // Kind 1 copies every pixel, any other nonzero kind goes through the keyed copy. Kind 0 has
  // already been turned away.
  if (kind == 1)
    blit_copy(sx, sy, dx, dy, w, h);
  else
    blit_copy_keyed(sx, sy, dx, dy, w, h);
  blit_finish();
  ++hud_blit_count;
}

// An item's position is relative to its panel. The caller gives the panel's origin, either inside
// its own picture or on the screen.
void item_into(const HudItem& item, ZtRaster* destination, int32_t x, int32_t y, bool to_screen) {
  copy_rect(item.source, item.source_x, item.source_y, destination, x + item.x, y + item.y, item.width, item.height,
            item.kind, to_screen);
}

// Each picture holds its variants one below the other, 49 lines apart in the top strip and 81 in
// the radar and people pictures. Variant 3 starts at 147 and 243 before doubling. Gauges are drawn
// at source_y, so they have to be composed again after this.
void variant_apply() {
  const int32_t v = hud_variant.current;
  for (int32_t p = 0; p <= 4; ++p) hud_panels[p].header.source_y = dbl(49 * v);
  hud_panels[10].header.source_y = dbl(81 * v);
  hud_panels[11].header.source_y = dbl(81 * v);
}

// Steps a remainder by rate x dt and gives the whole part taken out.
int32_t take_whole(float* remainder, float amount) {
  *remainder += amount;
  // The fraction is kept for the next frame, so slow movement is not lost: 0.6 a frame gives 0,
  // then 1 with 0.2 left over. Floor keeps the remainder from going negative; -0.2 gives -1 and
  // leaves 0.8.
  const int32_t s = game_floor(*remainder);
  *remainder -= static_cast<float>(s);
  return s;
}

void glyph(ZtRaster* glyphs, int32_t gx, int32_t gy, int32_t gw, int32_t gh, ZtRaster* destination, int32_t x,
           int32_t y) {
  copy_rect(glyphs, gx, gy, destination, x, y, gw, gh, 2, false);
}

// Counts of -1 make counts_changed report a change, so the next gauge pass redraws even when it is
// not forced.
void mark_shown_unknown() {
  shown.weapon = shown.item = -1;
  for (int32_t& v : shown.weapons) v = -1;
  for (int32_t& v : shown.items) v = -1;
  shown.energy = shown.health = -1.0f;
  shown.light = shown.rescued = shown.lost = shown.min_rescue = shown.speed = shown.score = -1;
  shown.boss_strength = -1;
  shown.team_local = shown.team_number = -1;
  for (int32_t& v : shown.team_scores) v = -1;
  shown.team_mask = 0xFFFFFFFFu;
}

// For slots that are not selected only the step between empty and filled matters, since their
// lights show nothing more. The exact count matters for the selected slot: 5 to 4 redraws there
// and nowhere else.
bool counts_changed(const int16_t* counts, const int32_t* last, int32_t selected) {
  for (int32_t j = 0; j < 10; ++j)
    if ((counts[j] == 0) != (last[j] == 0) || last[j] < 0) return true;
  return selected >= 0 && selected < 10 && counts[selected] != last[selected];
}

// Sets the source positions of the weapon picture and the ten lights, then composes panels 0 and
// 1. The number is written into the picture's own source raster, so it has to be drawn before
// compose copies it across.
void gauge_weapons(const PlayerCraft* c, const PlayerItems* items, bool force) {
  const int32_t w = c->selected_weapon;
  if (!force && w == shown.weapon && !counts_changed(items->ammunition, shown.weapons, w)) return;
  HudItem& picture = hud_panels[0].items[0];
  picture.source_x = dbl(40 * (w < 0 || w > 9 ? 0 : w));
  // Weapons 0 and 5, and a selection out of range, show the mark of hud_number_draw's -1 and not a
  // count.
  hud_number_draw(w == 0 || w == 5 || w < 0 || w > 9 ? -1 : items->ammunition[w], &picture, 30, 13);
  for (int32_t j = 0; j < 10; ++j) {
    // The lights have three rows in their image: 1 for empty, 12 for held and 23 for selected.
    // Weapon 0 is never shown as empty.
    const int32_t y = items->ammunition[j] == 0 && j != 0 ? 1 : (j == w ? 23 : 12);
    hud_panels[1].items[j].source_y = dbl(y);
  }
  hud_panel_compose(0);
  hud_panel_compose(1);
  shown.weapon = w;
  for (int32_t j = 0; j < 10; ++j) shown.weapons[j] = items->ammunition[j];
}

void gauge_items(const PlayerCraft* c, const PlayerItems* items, bool force) {
  const int32_t i = c->selected_item;
  if (!force && i == shown.item && !counts_changed(items->slot_counts, shown.items, i)) return;
  const bool valid = i >= 0 && i < 10;
  HudItem& picture = hud_panels[4].items[0];
  // Pictures are 40 apart, so item 3 is at 120. An empty slot or a selection out of range uses the
  // picture at 440, beyond the ten items.
  picture.source_x = dbl(valid && items->slot_counts[i] >= 1 ? 40 * i : 440);
  hud_number_draw(valid ? items->slot_counts[i] : 0, &picture, 1, 13);
  for (int32_t j = 0; j < 10; ++j) {
    const int32_t y = items->slot_counts[j] == 0 ? 1 : (j == i ? 23 : 12);
    hud_panels[3].items[j].source_y = dbl(y);
  }
  hud_panel_compose(3);
  hud_panel_compose(4);
  shown.item = i;
  for (int32_t j = 0; j < 10; ++j) shown.items[j] = items->slot_counts[j];
}

// A gauge's bar width: whole pixels, within the bar's image width.
int32_t bar_width(int32_t pixels, int32_t full) {
  if (pixels < 0) return 0;
  return pixels > full ? full : pixels;
}

void gauge_energy_health(const PlayerCraft* c, const PlayerItems* items, bool force) {
  bool changed = false;
  if (force || items->fuel != shown.energy) {
    HudItem& bar = hud_panels[2].items[1];
    // Fuel is a fraction of a full bar: 0.5 gives 27 of 54 pixels. Item 0, the plain background,
    // is copied before the bar and so wipes what a longer bar left behind.
    bar.width = dbl(bar_width(static_cast<int32_t>(std::floor(items->fuel * 54.0f)), 54));
    bar.kind = bar.width != 0 ? 1 : 0;
    shown.energy = items->fuel;
    changed = true;
  }
  if (force || c->health != shown.health) {
    shown.health = c->health;
    changed = true;
  }
  if (!changed) return;
  HudItem& bar = hud_panels[2].items[3];
  const float h = c->health;
  // The single-precision 0.35 widened, not rounded back to float: 100
  // health gives 34 pixels.
  const double pixels = std::floor(static_cast<double>(h) * static_cast<double>(0.35f));
  // The value is limited to 1000 either way before the cast, so a huge health cannot overflow the
  // integer. bar_width then brings it within the 35 pixels of the image.
  bar.width = dbl(bar_width(pixels > 1000.0 ? 1000 : pixels < -1000.0 ? -1000 : static_cast<int32_t>(pixels), 35));
  bar.kind = bar.width != 0 ? 2 : 0;
  int32_t n = h < 0.0f ? 0 : static_cast<int32_t>(std::floor(h));
  // There is room for two digits only, so a full health of 100 reads 99.
  if (n > 99) n = 99;
  hud_number_draw(n, &hud_panels[2].header, 22, 13);
  hud_panel_compose(2);
}

// Draws the score into panel 11's picture.
void score_draw(const PlayerCraft* c, bool force) {
  int32_t v = session.net_game ? c->team_frags : c->banked_score + c->level_score;
  if (v < 0) v = 0;
  if (!force && v == shown.score) return;
  shown.score = v;
  HudPanel& p = hud_panels[11];
  ZtRaster* picture = p.header.source;
  const int32_t sy = p.header.source_y;
  // The digits are copied keyed, so the background has to go down first or the old score would
  // show through.
  if (hud_score_background)
    copy_rect(hud_score_background, 0, 0, picture, dbl(14), dbl(31) + sy, ZtRasterGetWidth(hud_score_background),
              ZtRasterGetHeight(hud_score_background), 1, false);
  char text[16];
  // Pads to six digits: 1250 becomes "001250". The loop below takes up to seven characters and
  // drops the rest.
  std::snprintf(text, sizeof text, "%.6d", static_cast<int>(v));
  for (int32_t k = 0; k < 7 && text[k]; ++k) {
    const char ch = text[k];
    int32_t gx;
    if (ch >= 'A' && ch <= 'Z')
      gx = 120 + 12 * (ch - 'A');
    else if (ch >= '0' && ch <= '9')
      gx = 432 + 12 * (ch - '0');
    else
      continue;
    glyph(image(kImageScoreGlyphs), dbl(gx), 0, dbl(10), dbl(10), picture, dbl(14 + 11 * k), dbl(31) + sy);
  }
}

// Updates panel 11: the pickup light, the rescue or boss bars, the speed segments, the marker and
// the numbers. Each part notes whether it changed, and the panel is composed once at the end if
// one did. The score is redrawn last.
void gauge_people(const PlayerCraft* c, bool force) {
  HudPanel& p = hud_panels[11];
  bool changed = force;
  // The light blinks with bit 1 of the clock: on for clock values 0 and 1, off for 2 and 3, while
  // a pickup is requested.
  const int32_t light = c->pickup_request && !(static_cast<int64_t>(game_clock.clock) & 2) ? 1 : 0;
  if (force || light != shown.light) {
    p.items[0].source_y = light ? dbl(7) : 0;
    shown.light = light;
    changed = true;
  }
  const int32_t T = level_params.total_humans, R = mission.humans_saved, L = mission.humans_lost;
  const int32_t M = level_params.min_save;
  const Boss& boss = boss_pool[0];
  const bool boss_active = boss.state != 0;
  bool numbers = force;
  // The boss's strength takes over the bar of the lost people, and the rescued bar is emptied so
  // the two do not overlap.
  if (boss_active) {
    if (p.items[2].kind != 0 || p.items[2].width != 0) {
      p.items[2].width = 0;
      p.items[2].kind = 0;
      changed = true;
    }
    if (force || boss.strength != shown.boss_strength) {
      const int32_t m = 500 + 100 * boss.variant;
      // Adding m / 2 rounds to the nearest pixel. Variant 2 has m = 700, so a strength of 350
      // gives (22050 + 350) / 700 = 32 of 63 pixels.
      int32_t w = m > 0 ? (boss.strength * 63 + m / 2) / m : 0;
      w = bar_width(w, 63);
      HudItem& bar = p.items[3];
      bar.width = dbl(w);
      bar.source_x = 0;
      bar.x = dbl(15);
      bar.kind = w != 0 ? 2 : 0;
      shown.boss_strength = boss.strength;
      numbers = changed = true;
    }
  } else {
    if (force || R != shown.rescued) {
      const int32_t w = T > 0 ? bar_width((R * 63 + T / 2) / T, 63) : 0;
      p.items[2].width = dbl(w);
      p.items[2].kind = w != 0 ? 2 : 0;
      numbers = changed = true;
    }
    // A boss_strength other than -1 means the bar last showed a boss, so it is set up again even
    // when the number of lost people is the same.
    if (force || L != shown.lost || shown.boss_strength != -1) {
      const int32_t w = T > 0 ? bar_width((L * 63 + T / 2) / T, 63) : 0;
      HudItem& bar = p.items[3];
      bar.width = dbl(w);
      // This bar grows from the right. With w = 20 it starts at 15 + 43 = 58 and ends at 78, and
      // the source is moved by the same 43 so the picture lines up.
      bar.source_x = dbl(63 - w);
      bar.x = dbl(15 + 63 - w);
      bar.kind = w != 0 ? 2 : 0;
      shown.boss_strength = -1;
      numbers = changed = true;
    }
  }
  if (M != shown.min_rescue) numbers = changed = true;
  const float top = c->top_speed;
  const int32_t scale = player_speed_boosted(const_cast<PlayerCraft*>(c)) ? 6 : 3;
  // At top speed three segments light, or all six when boosted; at half speed it is floor(1.5) = 1
  // or 3. A top speed of zero lights none.
  const int32_t segments = top != 0.0f ? static_cast<int32_t>(std::floor(static_cast<float>(scale) * c->speed / top)) : 0;
  if (force || segments != shown.speed) {
    for (int32_t k = 0; k < 6; ++k) p.items[4 + k].source_y = k < segments ? dbl(32) : 0;
    shown.speed = segments;
    changed = true;
  }
  if (boss_active) {
    // During a boss the marker sweeps from 16 to 74 and starts over: clock 20 gives 80 % 59 = 21
    // and so 37. The second modulo keeps a negative clock in range. It moves on its own, so the
    // panel is composed on every pass.
    p.items[10].x = dbl((game_floor(game_clock.clock * 4.0) % 59 + 59) % 59 + 16);
    changed = true;
  } else if (changed) {
    // Puts the marker at the share of people that must be saved: 10 of 40 gives 630 / 40 = 15,
    // plus 13 is 28.
    p.items[10].x = T > 0 ? dbl(M * 63 / T + 13) : dbl(13);
  }
  shown.rescued = R;
  shown.lost = L;
  shown.min_rescue = M;
  if (!changed) {
    score_draw(c, false);
    return;
  }
  if (numbers) {
    hud_number_draw(R, &p.header, 24, 54);
    hud_number_draw(M, &p.header, 36, 54);
    // The third number is the people neither saved nor lost yet.
    hud_number_draw(T - R - L, &p.header, 49, 54);
  }
  hud_panel_compose(11);
  score_draw(c, true);
}

// Redraws the team strip when the local player, the local team, a frag count or the set of
// connected players differs from what was last shown.
void team_scores_draw(bool force) {
  HudPanel& p = hud_panels[12];
  if (p.header.kind == 0) return;
  const PlayerCraft* local = local_craft();
  if (!local) return;
  const uint32_t mask = net_connected_mask;
  bool changed = force || session.local_player != shown.team_local || local->team != shown.team_number;
  for (int32_t i = 0; i < kPlayerCount; ++i)
    if (player_pool[i].team_frags != shown.team_scores[i]) changed = true;
  if (mask != shown.team_mask) changed = true;
  if (!changed) return;
  shown.team_local = session.local_player;
  shown.team_number = local->team;
  shown.team_mask = mask;
  ZtRaster* picture = p.header.source;
  const int32_t ox = p.header.source_x, oy = p.header.source_y;
  // The picture keeps an unmarked strip nine lines below the visible one. Copying it up wipes the
  // old digits and marker before the new ones are drawn keyed.
  copy_rect(picture, ox, oy + dbl(9), picture, ox, oy, dbl(137), dbl(9), 1, false);
  ZtRaster* digits = image(kImageTeamDigits);
  for (int32_t i = 0; i < kPlayerCount; ++i) {
    const PlayerCraft& c = player_pool[i];
    // Remembered for empty slots too; otherwise a leftover count there would look like a change on
    // every frame.
    shown.team_scores[i] = c.team_frags;
    if (c.state == 0) continue;
    int32_t t = c.team_frags;
    if (t > 99) t = 99;
    if (t < -99) t = -99;
    const int32_t x = 17 * c.team;
    if (t < 0) {
      // The sign is drawn separately and the value made positive, since the digit sums below need
      // it so. For -42 the digits come from 7 * 4 + 1 = 29 and 7 * 2 + 1 = 15.
      glyph(digits, dbl(71), dbl(1), dbl(4), dbl(5), picture, ox + dbl(x + 2), oy + dbl(2));
      t = -t;
    }
    glyph(digits, dbl(7 * (t / 10) + 1), dbl(1), dbl(4), dbl(5), picture, ox + dbl(x + 7), oy + dbl(2));
    glyph(digits, dbl(7 * (t % 10) + 1), dbl(1), dbl(4), dbl(5), picture, ox + dbl(x + 12), oy + dbl(2));
  }
  p.items[0].x = dbl(17 * local->team);
  hud_panel_compose(12);
}

void radar_plot(int32_t i, int32_t j, int32_t colour) {
  // Keeps the dot inside the round dial: 783 is just below 28 squared and 3135 just below 56
  // squared.
  if (i * i + j * j > (screen_tall() ? 3135 : 783)) return;
  ZtRaster* r = radar.target;
  if (!r || !r->pixels) return;
  // Offsets are subtracted, so a positive j, which is ahead of the craft, goes up the screen and a
  // positive i goes left.
  const int32_t x = radar.cx - i, y = radar.cy - j;
  if (x < 0 || y < 0 || x >= ZtRasterGetWidth(r) || y >= ZtRasterGetHeight(r)) return;
  uint8_t* row = static_cast<uint8_t*>(r->pixels) + static_cast<size_t>(y) * static_cast<size_t>(r->stride);
  if (screen_info.depth == 8) {
    row[x] = static_cast<uint8_t>(colour);
  } else {
    row[2 * x] = static_cast<uint8_t>(colour);
    row[2 * x + 1] = static_cast<uint8_t>(colour >> 8);
  }
}

// Turns a world position into dial pixels and draws a shape for the object's type. radar_draw
// passes it to map_plot_objects as a callback, so it relies on the radar frame that was filled in
// just before.
void radar_plot_object(GameObject* object, float x, float z, int32_t colour) {
  const float dx = x - radar.x, dz = z - radar.z;
  // Positions repeat every 64 units, so the nearest copy is used: an object 40 units away on one
  // side is shown 24 away on the other.
  if (dx < -32.0f) x += 64.0f;
  if (dx > 32.0f) x -= 64.0f;
  if (dz < -32.0f) z += 64.0f;
  if (dz > 32.0f) z -= 64.0f;
  const float ox = x - radar.x, oz = z - radar.z;
  const float tx = (ox * radar.right_x + oz * radar.right_z) * radar.zoom;
  const float tz = (ox * radar.at_x + oz * radar.at_z) * radar.zoom;
  // Rounds to the nearest pixel, also below zero, where a plain cast would pull towards the
  // centre: -0.6 gives -1.
  const int32_t i = static_cast<int32_t>(std::floor(tx + 0.5f)), j = static_cast<int32_t>(std::floor(tz + 0.5f));
  // A position without an object is drawn as a ring of eight dots with an open centre.
  if (!object) {
    for (int32_t a = -1; a <= 1; ++a)
      for (int32_t b = -1; b <= 1; ++b)
        if (a || b) radar_plot(i + a, j + b, colour);
    return;
  }
  switch (object->type) {
    case kTypeFactoryShip:
      radar_plot(i, j, colour);
      radar_plot(i + 1, j, colour);
      radar_plot(i, j + 1, colour);
      radar_plot(i + 1, j + 1, colour);
      break;
    case kTypeBoss:
      radar_plot(i, j, colour);
      radar_plot(i - 1, j, colour);
      radar_plot(i + 1, j, colour);
      radar_plot(i, j - 1, colour);
      radar_plot(i, j + 1, colour);
      break;
    case kTypePlayer: {
      // Bit 2 of the clock swaps the two diagonals between the colour and black, so players
      // flicker like a small chequerboard and stand out from other dots.
      const bool b = (static_cast<int64_t>(game_clock.clock) & 4) != 0;
      const int32_t black = 0;
      radar_plot(i, j, b ? black : colour);
      radar_plot(i + 1, j + 1, b ? black : colour);
      radar_plot(i + 1, j, b ? colour : black);
      radar_plot(i, j + 1, b ? colour : black);
      break;
    }
    default:
      radar_plot(i, j, colour);
      break;
  }
}

}  // namespace

// Sets up the panels and their items from the overlay's images and clears slides and jitter. The
// positions are fixed from the screen height at this moment, so a change of height needs a new
// build.
void hud_panels_build() {
  std::memset(hud_panels, 0, sizeof hud_panels);
  for (int32_t k = 0; k < 16; ++k) jitter_table[k] = static_cast<int32_t>(std::floor(rand_unit() * (screen_tall() ? 6.0f : 3.0f)));
  jitter_counter = 0;
  const int32_t B = bottom_base();
  ZtRaster* top = image(kImageTopStrip);
  // Each row is x, width, height and kind. The x serves for source and screen alike, as the strip
  // is cut up where it lies; the last panel ends at 252 + 68 = 320.
  static constexpr int32_t kTop[5][4] = {{0, 68, 49, 2}, {68, 56, 30, 1}, {124, 73, 36, 2}, {197, 56, 30, 1},
                                         {252, 68, 49, 2}};
  for (int32_t p = 0; p < 5; ++p)
    item_set(&hud_panels[p].header, kTop[p][3], top, kTop[p][0], 0, kTop[p][0], 0, kTop[p][1], kTop[p][2]);
  ZtRaster* cockpit = image(kImageCockpit);
  // Each row is source x and y, screen x, the offset from the bottom base, width and height.
  static constexpr int32_t kCockpit[5][6] = {{0, 0, 43, 0, 32, 32},    {0, 32, 43, 32, 32, 32},
                                             {32, 0, 75, 0, 130, 64},  {162, 0, 205, 0, 72, 32},
                                             {162, 32, 205, 32, 72, 32}};
  for (int32_t k = 0; k < 5; ++k)
    item_set(&hud_panels[5 + k].header, 2, cockpit, kCockpit[k][0], kCockpit[k][1], kCockpit[k][2],
             B + kCockpit[k][3], kCockpit[k][4], kCockpit[k][5]);
  // The radar and people panels are one variant of their picture high.
  ZtRaster* radar_image = image(kImageRadar);
  ZtRaster* people = image(kImagePeople);
  item_set(&hud_panels[10].header, 2, radar_image, 0, 0, 0, B - 16, -1, -1);
  item_set(&hud_panels[11].header, 2, people, 0, 0, 195, B - 16, -1, -1);
  ZtRaster* team = image(kImageTeamPanel);
  item_set(&hud_panels[12].header, session.net_game ? 1 : 0, team, 0, 0, 91, 190, -1, 9);

  ZtRaster* objects = image(kImageObjects);
  ZtRaster* slots = image(kImageSlots);
  item_set(&hud_panels[0].items[0], 2, objects, 0, 0, 28, 3, 40, 26);
  hud_panels[0].item_count = 1;
  for (int32_t j = 0; j < 10; ++j) {
    const int32_t col = 11 * (j % 5), row = j / 5;
    // The lights stand in two rows of five, but the image has all ten side by side, the second
    // five 55 further on. Light 7 comes from x = 1 + 22 + 55 = 78 and goes to (23, 13).
    item_set(&hud_panels[1].items[j], 1, slots, 1 + col + 55 * row, 12, 1 + col, 2 + 11 * row, 10, 10);
    item_set(&hud_panels[3].items[j], 1, slots, 111 + col + 55 * row, 12, 1 + col, 2 + 11 * row, 10, 10);
  }
  hud_panels[1].item_count = 10;
  hud_panels[3].item_count = 10;
  ZtRaster* energy = image(kImageEnergy);
  ZtRaster* health = image(kImageHealth);
  item_set(&hud_panels[2].items[0], 1, energy, 0, 0, 9, 2, 54, 6);
  // The bars start with kind 0 and stay undrawn until a gauge gives them a width.
  item_set(&hud_panels[2].items[1], 0, energy, 0, 6, 9, 2, 54, 6);
  item_set(&hud_panels[2].items[2], 2, health, 0, 0, 21, 12, 35, 16);
  item_set(&hud_panels[2].items[3], 0, health, 0, 16, 21, 12, 35, 16);
  hud_panels[2].item_count = 4;
  item_set(&hud_panels[4].items[0], 2, objects, 0, 26, 0, 3, 40, 26);
  hud_panels[4].item_count = 1;
  HudItem* it = hud_panels[11].items;
  item_set(&it[0], 1, image(kImageLight), 0, 0, 23, 19, 22, 7);
  item_set(&it[1], 1, image(kImageBarFrame), 0, 0, 16, 46, 63, 7);
  item_set(&it[2], 0, image(kImageRescued), 0, 0, 16, 46, 63, 7);
  item_set(&it[3], 0, image(kImageLost), 0, 0, 16, 46, 63, 7);
  ZtRaster* speed = image(kImageSpeed);
  for (int32_t k = 0; k < 4; ++k) item_set(&it[4 + k], 2, speed, 5 * k, 0, 93 + 5 * k, 7, 5, 32);
  item_set(&it[8], 2, speed, 20, 0, 113, 7, 6, 32);
  item_set(&it[9], 2, speed, 26, 0, 119, 7, 6, 32);
  item_set(&it[10], 2, image(kImageRescueMarker), 0, 0, 16, 46, 5, 6);
  hud_panels[11].item_count = 11;
  const PlayerCraft* local = local_craft();
  item_set(&hud_panels[12].items[0], 2, image(kImageTeamMarker), 0, 0, 17 * (local ? local->team : 0), 0, 18, 9);
  hud_panels[12].item_count = 1;
  for (int32_t p : {0, 1, 2, 4, 3, 11, 12}) hud_panel_compose(p);

  // The composing above used source row 0. Clearing the shown values makes the first gauge pass
  // draw again at the variant chosen here.
  mark_shown_unknown();
  hud_variant = {3, 3, 1, 0.0f};
  variant_apply();
  // Starts the slides that suit the present state. They only move as hud_draw runs, so the panels
  // are still at their home places when this returns.
  if (local && (local->state == 3 || local->state == 4)) hud_cockpit_panels(0);
  if (session.view_mode != 0) hud_panels_hide(0);
}

void hud_gauges_draw(int32_t force) {
  const PlayerCraft* c = local_craft();
  if (!c || !c->items) return;
  const bool f = force != 0;
  gauge_weapons(c, c->items, f);
  gauge_energy_health(c, c->items, f);
  gauge_items(c, c->items, f);
  gauge_people(c, f);
  team_scores_draw(f);
}

// Advances the variant, updates the gauges, then moves each panel and copies it to the screen.
// With draw at 0 the gauges and slides still go on, but nothing reaches the screen.
void hud_draw(int32_t draw) {
  hud_blit_count = 0;
  // Without an overlay the panels point at no pictures.
  if (!hud_images[kImageTopStrip]) return;
  const float dt = game_clock.dt;
  int32_t force = 0;
  if (hud_variant.current != hud_variant.target) {
    const int32_t s = take_whole(&hud_variant.remainder, static_cast<float>(hud_variant.rate) * dt);
    // A step that would reach or pass the target lands on it, so a long frame cannot run past the
    // last variant.
    if (std::abs(hud_variant.target - hud_variant.current) > std::abs(s))
      hud_variant.current += s;
    else
      hud_variant.current = hud_variant.target;
    variant_apply();
    // The headers now point at another part of the pictures, which holds old gauge values, so all
    // gauges are redrawn there.
    force = 1;
  }
  hud_gauges_draw(force);
  bool changed = false;
  ZtRaster* screen = screen_info.raster;
  for (int32_t n = 0; n < kHudPanels; ++n) {
    HudPanel& p = hud_panels[n];
    if (p.slide_state) {
      const int32_t sx = take_whole(&p.remainder_x, static_cast<float>(p.speed_x) * dt);
      const int32_t sy = take_whole(&p.remainder_y, static_cast<float>(p.speed_y) * dt);
      // The slide goes on while either axis has further to go than this step, then both snap to
      // the target. From 0 to -60 at -6 a time unit, nine unit steps reach -54 and the tenth ends
      // it.
      if (std::abs(p.target_x - p.offset_x) > std::abs(sx) || std::abs(p.target_y - p.offset_y) > std::abs(sy)) {
        p.offset_x += sx;
        p.offset_y += sy;
      } else {
        p.offset_x = p.target_x;
        p.offset_y = p.target_y;
        p.slide_state = 0;
        // An end kind of 0 switches the panel off once it has slid away, while -1 leaves its kind
        // alone.
        if (p.end_kind != -1) p.header.kind = p.end_kind;
      }
      changed = true;
    }
    if (draw && p.header.kind != 0) {
      const int32_t x = screen_info.window_x + p.header.x + p.offset_x + p.jitter_x;
      const int32_t y = screen_info.window_y + p.header.y + p.offset_y + p.jitter_y;
      copy_rect(p.header.source, p.header.source_x, p.header.source_y, screen, x, y, p.header.width, p.header.height,
                p.header.kind, true);
      // Drawn after the panel's picture, since the dots would otherwise be covered. The centre
      // follows the panel through slides and jitter.
      if (n == 10 && p.header.kind == 2) radar_draw(screen, x + dbl(54), y + dbl(37));
    }
    if (p.jitter_x || p.jitter_y) changed = true;
    // Jitter lasts for one call only, so a longer shake needs hud_shake before each hud_draw.
    p.jitter_x = p.jitter_y = 0;
  }
  if (changed) ++view_border_repaint;
  // With the top strip switched off, the weapon, energy and item pictures are still drawn straight
  // onto the view.
  if (draw && hud_option && hud_panels[0].header.kind == 0) {
    hud_panel_draw_items(0);
    hud_panel_draw_items(2);
    hud_panel_draw_items(4);
  }
}

// Pushes the top panels up, the bottom ones down and the lower corner panels outwards as well, all
// by the same amount.
void hud_shake() {
  const int32_t v = jitter_table[jitter_counter & 15];
  ++jitter_counter;
  for (int32_t p = 0; p <= 4; ++p) hud_panels[p].jitter_y = -v;
  for (int32_t p = 5; p <= 9; ++p) hud_panels[p].jitter_y = v;
  hud_panels[10].jitter_x = -v;
  hud_panels[10].jitter_y = v;
  hud_panels[11].jitter_x = v;
  hud_panels[11].jitter_y = v;
}

// Starts a slide from wherever the panel is now, so turning back halfway does not jump. The
// speed's sign must point to the target: hud_draw compares distances without sign and would not
// stop a panel moving away. A kind or end_kind of -1 keeps what is there.
void hud_panel_slide(int32_t panel, int32_t zero, int32_t target_x, int32_t target_y, int32_t speed_x, int32_t speed_y,
                     int32_t kind, int32_t end_kind) {
  if (panel < 0 || panel >= kHudPanels) return;
  HudPanel& p = hud_panels[panel];
  p.slide_return = zero;
  p.target_x = dbl(target_x);
  p.target_y = dbl(target_y);
  p.speed_x = dbl(speed_x);
  p.speed_y = dbl(speed_y);
  if (kind != -1) p.header.kind = kind;
  p.end_kind = end_kind;
  p.remainder_x = p.remainder_y = 0.0f;
  p.slide_state = 1;
}

// Panels leave by the nearest edge and are switched off on arrival. The distances clear their
// heights: 60 for the strip of 49 lines, 64 for the cockpit picture of 64. Mode 2 leaves the radar
// where it is.
void hud_panels_hide(int32_t mode) {
  for (int32_t p = 0; p <= 4; ++p) hud_panel_slide(p, 0, 0, -60, 0, -6, -1, 0);
  for (int32_t p = 5; p <= 9; ++p) hud_panel_slide(p, 0, 0, 64, 0, 6, 2, 0);
  if (mode < 2) hud_panel_slide(10, 0, -60, 60, -6, 6, -1, 0);
  hud_panel_slide(11, 0, 60, 60, 6, 6, -1, 0);
}

// Mode 2 brings back the radar alone, mode 0 adds the top strip and the people panel, and mode 1
// the cockpit panels too. The top panels get their kind again because hiding set it to 0.
void hud_panels_show(int32_t mode) {
  static constexpr int32_t kTopKinds[5] = {2, 1, 2, 1, 2};
  // Panels 5 and 8 are switched off when they arrive; the other three stay.
  static constexpr int32_t kCockpitEnd[5] = {0, -1, -1, 0, -1};
  if (mode < 2)
    for (int32_t p = 0; p <= 4; ++p) hud_panel_slide(p, 0, 0, 0, 0, 6, kTopKinds[p], -1);
  if (mode == 1)
    for (int32_t p = 5; p <= 9; ++p) hud_panel_slide(p, 0, 0, 0, 0, -6, 2, kCockpitEnd[p - 5]);
  hud_panel_slide(10, 0, 0, 0, 6, -6, 2, -1);
  if (mode < 2) hud_panel_slide(11, 0, 0, 0, -6, -6, 2, -1);
}

void hud_cockpit_panels(int32_t show) {
  static constexpr int32_t kCockpitEnd[5] = {0, -1, -1, 0, -1};
  if (show != 0 && show != 1) return;
  // Showing runs the variant up to 3 and hiding runs it down to 0. The rate has to carry the
  // matching sign, or the variant would move away from its target.
  hud_variant.target = show ? 3 : 0;
  hud_variant.rate = show ? 1 : -1;
  hud_variant.remainder = 0.0f;
  // Mode -1 is the map opened over the cockpit. In other views the cockpit panels are already
  // away, so only the variant changes.
  if (session.view_mode != 0 && session.view_mode != -1) return;
  for (int32_t p = 5; p <= 9; ++p) {
    if (show)
      hud_panel_slide(p, 0, 0, 0, 0, -6, 2, kCockpitEnd[p - 5]);
    else
      hud_panel_slide(p, 0, 0, 64, 0, 6, 2, 0);
  }
}

void hud_team_panel_enable(int32_t network) { hud_panels[12].header.kind = network ? 1 : 0; }

// Draws a panel's items into its own picture, from the first to the last, so later items lie on
// top. The screen shows the result only when hud_draw next copies the panel.
void hud_panel_compose(int32_t panel) {
  if (panel < 0 || panel >= kHudPanels) return;
  HudPanel& p = hud_panels[panel];
  const int32_t n = p.item_count < kHudPanelItems ? p.item_count : kHudPanelItems;
  for (int32_t k = 0; k < n; ++k)
    if (p.items[k].kind == 1 || p.items[k].kind == 2)
      item_into(p.items[k], p.header.source, p.header.source_x, p.header.source_y, false);
}

// Leaves out the slide offset and the jitter, so the items appear at the panel's home place even
// though the panel itself has slid away.
void hud_panel_draw_items(int32_t panel) {
  if (panel < 0 || panel >= kHudPanels) return;
  HudPanel& p = hud_panels[panel];
  const int32_t n = p.item_count < kHudPanelItems ? p.item_count : kHudPanelItems;
  for (int32_t k = 0; k < n; ++k)
    if (p.items[k].kind == 1 || p.items[k].kind == 2)
      item_into(p.items[k], screen_info.raster, screen_info.window_x + p.header.x, screen_info.window_y + p.header.y,
                true);
}

// Writes two digits into the raster that the record is cut from, at the record's source position.
// For 47 the glyphs come from x = 29 and x = 50. A value of -1 draws the glyph at 71 twice; other
// negative values show 00 and values over 99 show 99.
void hud_number_draw(int32_t value, const HudItem* record, int32_t x, int32_t y) {
  if (!record) return;
  ZtRaster* digits = image(kImageDigits);
  const int32_t bx = record->source_x + dbl(x), by = record->source_y + dbl(y);
  const int32_t gw = dbl(4), gh = dbl(5);
  if (value == -1) {
    glyph(digits, dbl(71), dbl(1), gw, gh, record->source, bx, by);
    glyph(digits, dbl(71), dbl(1), gw, gh, record->source, bx + dbl(5), by);
    return;
  }
  if (value < 0) value = 0;
  if (value > 99) value = 99;
  glyph(digits, dbl(7 * (value / 10) + 1), dbl(1), gw, gh, record->source, bx, by);
  glyph(digits, dbl(7 * (value % 10) + 1), dbl(1), gw, gh, record->source, bx + dbl(5), by);
}

void radar_draw(ZtRaster* target, int32_t cx, int32_t cy) {
  const PlayerCraft* c = local_craft();
  if (!c || !c->frame || !target) return;
  float fx = c->frame->at[0], fz = c->frame->at[2];
  // Only the level part of the forward direction is used, brought back to length 1, so pitching
  // the craft does not shrink the radar. Pointing straight up or down leaves no heading, and no
  // dots are drawn.
  const float l = std::sqrt(fx * fx + fz * fz);
  if (l <= 0.0f) return;
  fx /= l;
  fz /= l;
  // right = up x forward with up = (0, 1, 0): (forward z, 0, -forward x).
  radar = {c->frame->pos[0], c->frame->pos[2], fz, -fx, fx, fz, radar_zoom * (screen_tall() ? 2.0f : 1.0f), target, cx, cy};
  map_plot_objects(radar_plot_object, kRadarMask);
}

ZtRaster* hud_raster_create(int32_t width, int32_t height) { return raster_create(width, height); }

void hud_message_hook() {}

void hud_images_release() { overlay_release(); }
