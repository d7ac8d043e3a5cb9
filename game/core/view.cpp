// The 3D view: frame composition and the terrain walk.
#include "game/core/view.h"

#include <cmath>
#include <cstring>

#include "game/core/camera_modes.h"
#include "game/core/display.h"
#include "game/core/game_frame.h"
#include "game/core/game_input.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/overlay.h"
#include "game/core/settings.h"
#include "game/core/shadow.h"
#include "game/core/startup.h"
#include "game/core/terrain.h"
#include "game/core/text.h"
#include "game/core/view_objects.h"
#include "game/core/world.h"
#include "game/objects/player_record.h"
#include "platform/platform.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/vertex.h"
#include "zt/dos/colour.h"

// Composes each frame of the 3D view. view_render works out which cells the camera can see, draws
// sky, horizon strip and terrain with its objects, then lays tints, HUD and text on top and
// presents the result. The terrain is painted from far to near: terrain_draw sets up three nested
// detail zones, and lines_draw, zones_draw and segment_draw carry that order down to
// terrain_cell_draw. The grid repeats every 64 cells, so the code shifts the camera by multiples
// of 64 instead of moving the terrain. The zone rectangles and records are shared state that must
// be ready before the walk starts.
int32_t view_polygon_count = 0;
int32_t tint_kind = 0;
float tint_end_time = 0.0f;
// Number of coming frames in which view_render still has to repaint the border around a reduced
// view.
int32_t view_border_repaint = 0;
int32_t view_eye_column = 0, view_eye_row = 0;
ZtTexture* secret_area_texture = nullptr;
// Optional hook, called for each cell segment_draw visits, before its terrain is drawn and even if
// the cell is then culled. The two floats are the origin of the 64 x 64 copy the cell belongs to.
void (*view_cell_trace)(int32_t, int32_t, int32_t, float, float) = nullptr;
const int32_t view_debug_pause_on = 0;

namespace {

ZtImmTriangle zone_records[3];  // far, mid, near
ZtImmTriangle shadow_record;
ZtMatrix shadow_storage{};
ZtMatrix* const shadow_matrix = &shadow_storage;  // plain storage: lives across library restarts
CellRect zone_full, zone_mid, zone_near;
int32_t current_zone = 0;

ZtCamera* camera() { return screen_info.camera; }

ZtVector vec(float x, float y, float z) { return ZtVector{x, y, z}; }
ZtVector sub(const ZtVector& a, const ZtVector& b) { return vec(a.x - b.x, a.y - b.y, a.z - b.z); }
ZtVector add(const ZtVector& a, const ZtVector& b) { return vec(a.x + b.x, a.y + b.y, a.z + b.z); }
ZtVector scale(const ZtVector& a, float k) { return vec(a.x * k, a.y * k, a.z * k); }
float dot(const ZtVector& a, const ZtVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZtVector cross(const ZtVector& a, const ZtVector& b) {
  return vec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// A zero vector stays as it is.
ZtVector normalise(const ZtVector& a) {
  float l = std::sqrt(dot(a, a));
  return l > 0.0f ? scale(a, 1.0f / l) : a;
}

ZtVector camera_position() {
  ZtVector p{};
  if (camera()) ZtCameraGetPosition(camera(), &p);
  return p;
}
ZtVector camera_look() {
  ZtVector a{0, 0, -1};
  if (camera()) ZtCameraGetLookAt(camera(), &a);
  return a;
}

float view_far() { return session.view_mode == 6 ? 64.0f : view_detail.view_distance; }

// The far zone shades with the world's tables, the mid and near zones with the library's. A
// missing table leaves the one in use installed.
void world_tables_install() {
  if (world_shade_tables[0]) zt_lit_texture_table = world_shade_tables[0];
  if (world_shade_tables[1]) zt_shade_table = world_shade_tables[1];
}
void library_tables_install() {
  if (world_library_shade_tables[0]) zt_lit_texture_table = world_library_shade_tables[0];
  if (world_library_shade_tables[1]) zt_shade_table = world_library_shade_tables[1];
}

bool level_has_terrain() { return session.current_level != 18; }

int32_t whole_clock() { return game_floor(game_clock.clock); }

// The grid cell at unwrapped (row, column) of the world.
MapCell& grid(int32_t row, int32_t column) { return world_grid[row * kGridStride + column]; }

// --- The walk --------------------------------------------------------------

// One walk over lines (rows for the row walk, columns for the column walk);
// `along` is the coordinate within a line.
struct Walk {
  bool columns;  // lines are columns (x), cells go along z
  ZtVector eye;  // the real camera position
  ZtVector look;
};

// The eye's coordinate in the direction in which the cells of a line follow each other: z for
// columns, x for rows.
float eye_across(const Walk& w) { return w.columns ? w.eye.z : w.eye.x; }

// Draws those cells of the run that fall within lo..hi, keeping the run's order. Start 10, count
// 5, step -1 covers 10 down to 6; with lo = 8 it draws 10, 9 and 8. A range that misses the run
// draws nothing.
void segment_draw(const Walk& w, int32_t line, int32_t start, int32_t count, int32_t step, int32_t lo, int32_t hi,
                  int32_t zone) {
  if (count <= 0) return;
  int32_t first = start, last = start + (count - 1) * step;
  int32_t a = first < last ? first : last, b = first < last ? last : first;
  if (lo > a) a = lo;
  if (hi < b) b = hi;
  if (a > b) return;
  ZtImmTriangle* record = &zone_records[zone];
  for (int32_t i = 0; i < count; ++i) {
    int32_t c = start + i * step;
    if (c < a || c > b) continue;
    int32_t x = w.columns ? line : c, z = w.columns ? c : line;
    MapCell* cell = &grid(z & 63, x & 63);
    // The cell is drawn at its wrapped place, so the eye moves by the same multiple of 64. For x =
    // -3 the cell is 61 and the origin -64; an eye at 2.5 becomes 66.5, and the distance stays
    // 5.5.
    ZtVector local = vec(w.eye.x - static_cast<float>(x & ~63), w.eye.y, w.eye.z - static_cast<float>(z & ~63));
    // The side of the cell by which the run leaves it, measured from the eye: the upper edge when
    // stepping up, the lower one when stepping down.
    float edge = step > 0 ? static_cast<float>(c + 1) - eye_across(w) : static_cast<float>(c) - eye_across(w);
    view_objects_collect_draw(w.eye, w.look, line & 63, step > 0 ? 1 : 2, edge);
    camera_set_position_cached(local.x, local.y, local.z);
    if (view_cell_trace)
      view_cell_trace(x, z, zone, static_cast<float>(x & ~63), static_cast<float>(z & ~63));
    if (level_has_terrain()) terrain_cell_draw(record, x & 63, z & 63, cell, local);
    view_objects_draw_rest(&w.eye);
    if (view_debug_pause_on) view_debug_pause();
  }
}

// Cuts one line into stretches of far, mid and near detail. With mid covering 2..11 and near 5..7,
// the pieces are up to 1 far, 2..4 mid, 5..7 near, 8..11 mid and from 12 far. This relies on near
// lying inside mid, which terrain_draw ensures by clipping. Where the two share an edge a piece is
// empty, and segment_draw drops it.
void zones_draw(const Walk& w, int32_t line, int32_t start, int32_t count, int32_t step) {
  const CellRect& mid = zone_mid;
  const CellRect& nr = zone_near;
  int32_t mid_lo = w.columns ? mid.x : mid.z, mid_n = w.columns ? mid.w : mid.h;   // lines
  int32_t near_lo = w.columns ? nr.x : nr.z, near_n = w.columns ? nr.w : nr.h;
  int32_t mid_a = w.columns ? mid.z : mid.x, mid_an = w.columns ? mid.h : mid.w;   // along
  int32_t near_a = w.columns ? nr.z : nr.x, near_an = w.columns ? nr.h : nr.w;
  constexpr int32_t kLow = -100000, kHigh = 100000;
  struct Piece {
    int32_t lo, hi, zone;
  } pieces[5];
  int32_t n = 0;
  bool in_mid = mid_n > 0 && mid_an > 0 && line >= mid_lo && line < mid_lo + mid_n;
  bool in_near = in_mid && near_n > 0 && near_an > 0 && line >= near_lo && line < near_lo + near_n;
  if (!in_mid) {
    pieces[n++] = {kLow, kHigh, 0};
  } else if (!in_near) {
    pieces[n++] = {kLow, mid_a - 1, 0};
    pieces[n++] = {mid_a, mid_a + mid_an - 1, 1};
    pieces[n++] = {mid_a + mid_an, kHigh, 0};
  } else {
    pieces[n++] = {kLow, mid_a - 1, 0};
    pieces[n++] = {mid_a, near_a - 1, 1};
    pieces[n++] = {near_a, near_a + near_an - 1, 2};
    pieces[n++] = {near_a + near_an, mid_a + mid_an - 1, 1};
    pieces[n++] = {mid_a + mid_an, kHigh, 0};
  }
  for (int32_t k = 0; k < n; ++k) {
    // A downward run takes the pieces from the high end, so that the order of cells stays unbroken
    // across zones.
    const Piece& p = pieces[step > 0 ? k : n - 1 - k];
    if (p.zone == 0) world_tables_install();
    else library_tables_install();
    current_zone = p.zone;
    segment_draw(w, line, start, count, step, p.lo, p.hi, p.zone);
  }
  // Later drawing, such as the objects left over for the line, starts from the world's tables
  // again whatever zone came last.
  world_tables_install();
}

// Draws the lines from the far side of the view to the near side, and the cells of each line from
// both ends towards the eye, so nearer things cover farther ones. Bit 0 of kind gives the
// direction for columns, bit 1 for rows.
void lines_draw(bool columns, int32_t kind) {
  Walk w{columns, camera_position(), camera_look()};
  const CellRect& f = zone_full;
  int32_t a0 = columns ? f.z : f.x, a1 = columns ? f.z + f.h - 1 : f.x + f.w - 1;  // cells along a line
  int32_t l0 = columns ? f.x : f.z, l1 = columns ? f.x + f.w - 1 : f.z + f.h - 1;  // lines
  bool down = columns ? (kind & 1) != 0 : (kind & 2) != 0;
  float eye_a = columns ? w.eye.z : w.eye.x;
  float look_a = columns ? w.look.z : w.look.x;
  // m + 1 is the grid line nearest to the eye, where the two runs meet. An eye at 10.3 gives m = 9
  // and offset -0.3; at 10.7 it gives m = 10 and offset 0.3.
  int32_t m = game_floor(eye_a - 0.5f);
  view_eye_line_offset = static_cast<float>(m + 1) - eye_a;
  int32_t first = down ? l1 : l0, last = down ? l0 : l1, dir = down ? -1 : 1;
  for (int32_t line = first;; line += dir) {
    if ((dir > 0 && line > last) || (dir < 0 && line < last)) break;
    view_objects_row_reset();
    if (a1 >= a0) {
      // Three cases: the eye lies below the line's cells, among them or beyond them. Among them,
      // the runs a0..m and a1..m + 1 split the line without sharing a cell, and the side the
      // camera looks towards goes first.
      if (m < a0) {
        zones_draw(w, line, a1, a1 - a0 + 1, -1);
      } else if (m < a1) {
        if (look_a < 0.0f) {
          zones_draw(w, line, a0, m - a0 + 1, 1);
          zones_draw(w, line, a1, a1 - m, -1);
        } else {
          zones_draw(w, line, a1, a1 - m, -1);
          zones_draw(w, line, a0, m - a0 + 1, 1);
        }
      } else {
        zones_draw(w, line, a0, a1 - a0 + 1, 1);
      }
    }
    // Takes what remains in the line's bucket after its cells, with no edge to limit it.
    view_objects_collect_draw(w.eye, w.look, line & 63, 0, 0.0f);
    view_objects_draw_rest(&w.eye);
  }
  // In a steep view some objects sit in a separate bucket, which is drawn after all the terrain.
  if (view_steep) {
    library_tables_install();
    view_objects_collect_draw(w.eye, w.look, kViewSteepBucket, 0, 0.0f);
    view_objects_draw_rest(&w.eye);
  }
  view_buckets_clear();
  // segment_draw left the camera at the shifted position of the last cell it visited; put the real
  // one back.
  camera_set_position_cached(w.eye.x, w.eye.y, w.eye.z);
}

void shadow_visit(const CellRect& r) { terrain_shadow_prepare(r); }
void water_visit(const CellRect& r) { terrain_water_animate(r); }
void fog_visit(const CellRect& r) { terrain_fog_compute(r); }
void border_visit(const CellRect& r) { view_border_fill(r); }

// Leaves one material on the library's stack for each call, which terrain_draw pops at the end. If
// the push yields none, the record's material is null and terrain_cell_draw skips setting a
// texture.
void zone_material(ZtImmTriangle* record, int32_t texture_modes) {
  ZtImmTriangleInit(record);
  ZtMaterial* m = ZtMaterialStackPush();
  if (m) {
    ZtMaterialSetColor(m, 1.0f, 1.0f, 1.0f);
    ZtMaterialSetLightSampling(m, 2);
    ZtMaterialSetOpacity(m, 1.0f);
    if (terrain_tiles[0]) ZtMaterialSetTexture(m, terrain_tiles[0]);
    ZtMaterialSetTextureModes(m, texture_modes);
  }
  record->polygon()->material = m;
}

// --- Text -----------------------------------------------------------------

void text_lines_draw() {
  const double clock = game_clock.clock, before = clock - game_clock.dt;
  ZtRaster* font = game_font;
  if (font) {
    if (message_bottom.end_time > clock)
      text_draw(message_bottom.text, message_bottom.x, message_bottom.y, font, screen_info.raster, kTextKeyed);
    if (message_top.end_time > clock)
      text_draw(message_top.text, message_top.x, message_top.y, font, screen_info.raster, kTextKeyed);
  }
  // True in the one frame in which the clock passes the end time: clock 10.0 with dt 0.1 covers
  // ends after 9.9 up to 10.0. The extra repaint then wipes text that reached into the border.
  auto ended = [&](float end) { return before < end && end <= clock; };
  if (ended(message_bottom.end_time) || ended(message_top.end_time)) ++view_border_repaint;
  // Bit 1 of the whole clock makes the word blink: hidden for 0 and 1, shown for 2 and 3.
  if (font && demo_playing && (whole_clock() & 2))
    text_draw("DEMO", view_rect.x, view_rect.y, font, screen_info.raster, kTextKeyed);
  if (!font) return;
  if (chat.mode == 1) {
    text_draw(chat.line, chat.x, chat.y, font, screen_info.raster, kTextKeyed);
  } else if (chat.mode == 2 || chat.mode == 3) {
    const char* text = language_string(chat.mode == 3 ? 220 : 159);
    text_draw_centred(text, screen_info.height == 200 ? 64 : 128, font, screen_info.raster);
  }
}

void overlays_draw() {
  if (session.view_mode == 0 || session.view_mode == 7) view_crosshair_draw();
  if (view_target_drawn) view_target_brackets_draw();
  const double clock = game_clock.clock;
  PlayerCraft* craft = (session.local_player >= 0 && session.local_player < kPlayerCount)
                           ? &player_pool[session.local_player]
                           : nullptr;
  // At most one tint is applied. A timed tint comes first, then invulnerability, then the mission
  // phase.
  if (tint_end_time > clock) {
    view_tint(tint_kind);
  } else if (craft && craft->invulnerable_time > clock &&
             (craft->invulnerable_time - clock > 60.0 || (whole_clock() & 4))) {
    view_tint(3);
  } else if (mission.mission_phase != 0) {
    view_tint(0);
  }
}

}  // namespace

// --- Rectangles -------------------------------------------------------------

CellRect view_rect_clip(const CellRect& r, const CellRect& b) {
  int32_t x0 = r.x > b.x ? r.x : b.x, z0 = r.z > b.z ? r.z : b.z;
  int32_t x1 = r.x + r.w < b.x + b.w ? r.x + r.w : b.x + b.w;
  int32_t z1 = r.z + r.h < b.z + b.h ? r.z + r.h : b.z + b.h;
  CellRect out{x0, z0, x1 - x0, z1 - z0};
  // An empty result is marked by w = 0, so testing the width is enough to recognise it; h may be
  // left negative.
  if (out.w <= 0 || out.h <= 0) out.w = 0;
  return out;
}

// Holds each axis to a start of -63..127 and a size of at most 190. An axis out of range is
// replaced as a whole, not trimmed: x = 130 becomes x = -63, w = 190. The other axis is untouched.
CellRect view_rect_sanitise(const CellRect& r) {
  CellRect out = r;
  if (out.x < -63 || out.x >= 128 || out.w > 190) {
    out.x = -63;
    out.w = 190;
  }
  if (out.z < -63 || out.z >= 128 || out.h > 190) {
    out.z = -63;
    out.h = 190;
  }
  return out;
}

// Cuts the full rectangle back to the part within fs of the eye along the look, then grows it to
// contain the near zone. Just the corner the camera looks towards moves; the opposite one stays.
CellRect view_mid_zone(const CellRect& full, const CellRect& nr, int32_t fs) {
  float L = static_cast<float>(full.x), R = static_cast<float>(full.x + full.w);
  float T = static_cast<float>(full.z), B = static_cast<float>(full.z + full.h);
  ZtVector p = camera_position(), a = camera_look();
  float plane = dot(p, a) + static_cast<float>(fs);
  if (a.y > 0.0f) plane -= p.y * a.y;
  float cx = a.x >= 0.0f ? R : L, cz = a.z >= 0.0f ? B : T;
  // Looking (nearly) straight down the pull-back divides by a.y^2 - 1 = 0:
  // the corner then stays where it is.
  if (std::fabs(a.y) <= 0.9999f && a.z * cz + a.x * cx > plane) {
    // For a unit look, a.x^2 + a.z^2 is 1 - a.y^2, so this step puts the corner exactly on the
    // plane. Looking along +z from z = 10 with fs = 8, the plane is 18; a corner at z = 30 gives k
    // = -12 and moves to 18.
    float k = (a.z * cz + a.x * cx - plane) / (a.y * a.y - 1.0f);
    cx += k * a.x;
    cz += k * a.z;
  }
  if (a.x >= 0.0f) R = cx;
  else L = cx;
  if (a.z >= 0.0f) B = cz;
  else T = cz;
  // Rounding inwards keeps only cells that lie wholly inside the cut.
  int32_t x0 = static_cast<int32_t>(std::ceil(L)), z0 = static_cast<int32_t>(std::ceil(T));
  int32_t x1 = static_cast<int32_t>(std::floor(R)), z1 = static_cast<int32_t>(std::floor(B));
  CellRect out = view_rect_sanitise(CellRect{x0, z0, x1 - x0, z1 - z0});
  int32_t ox1 = out.x + out.w, oz1 = out.z + out.h;
  // Without this union the near zone could stick out of mid, and the pieces in zones_draw would
  // overlap.
  if (nr.x < out.x) out.x = nr.x;
  if (nr.z < out.z) out.z = nr.z;
  if (nr.x + nr.w > ox1) ox1 = nr.x + nr.w;
  if (nr.z + nr.h > oz1) oz1 = nr.z + nr.h;
  out.w = ox1 - out.x;
  out.h = oz1 - out.z;
  return out;
}

// Splits r where z crosses a 64-cell boundary and shifts the camera along with each part, so fn
// sees grid coordinates and a matching eye. For z = -3, h = 10 the first part is z = 61, h = 3
// with the camera moved by +64, the second z = 0, h = 7. Recursion handles rectangles more than
// one grid away, and each shift is undone after its part.
void view_rect_visit_z(const CellRect& r, void (*fn)(const CellRect&)) {
  if (r.w <= 0 || r.h <= 0) return;
  CellRect part = r;
  if (part.z < 0) {
    CellRect low{part.x, part.z + 64, part.w, (part.h < -part.z ? part.h : -part.z)};
    if (camera()) ZtCameraTranslate(camera(), 0.0f, 0.0f, 64.0f);
    view_rect_visit_z(low, fn);
    if (camera()) ZtCameraTranslate(camera(), 0.0f, 0.0f, -64.0f);
    part.h -= low.h;
    part.z = 0;
  }
  if (part.h > 0 && part.z + part.h > 64) {
    // A rectangle wholly beyond 64 is passed on entire: z = 130, h = 5 recurses with z = 66 and
    // leaves nothing here.
    int32_t start = part.z > 64 ? part.z : 64;
    CellRect high{part.x, start - 64, part.w, part.z + part.h - start};
    if (camera()) ZtCameraTranslate(camera(), 0.0f, 0.0f, -64.0f);
    view_rect_visit_z(high, fn);
    if (camera()) ZtCameraTranslate(camera(), 0.0f, 0.0f, 64.0f);
    part.h = start - part.z;
  }
  if (part.w > 0 && part.h > 0 && part.x >= 0 && part.x + part.w <= 64 && part.z >= 0 && part.z + part.h <= 64)
    fn(part);
}

// Does the same for x, then hands each strip to view_rect_visit_z. A rectangle across a grid
// corner thus reaches fn as up to four parts.
void view_rect_visit(const CellRect& r, void (*fn)(const CellRect&)) {
  if (r.w <= 0 || r.h <= 0) return;
  CellRect part = r;
  if (part.x < 0) {
    CellRect low{part.x + 64, part.z, (part.w < -part.x ? part.w : -part.x), part.h};
    if (camera()) ZtCameraTranslate(camera(), 64.0f, 0.0f, 0.0f);
    view_rect_visit(low, fn);
    if (camera()) ZtCameraTranslate(camera(), -64.0f, 0.0f, 0.0f);
    part.w -= low.w;
    part.x = 0;
  }
  if (part.w > 0 && part.x + part.w > 64) {
    int32_t start = part.x > 64 ? part.x : 64;
    CellRect high{start - 64, part.z, part.x + part.w - start, part.h};
    if (camera()) ZtCameraTranslate(camera(), -64.0f, 0.0f, 0.0f);
    view_rect_visit(high, fn);
    if (camera()) ZtCameraTranslate(camera(), 64.0f, 0.0f, 0.0f);
    part.w = start - part.x;
  }
  if (part.w > 0) view_rect_visit_z(part, fn);
}

// Visits outer without inner as four rectangles that do not overlap; inner must lie within outer.
// For 10 x 10 around a 2 x 2 at (4, 4) they cover 40 + 24 + 24 + 8 = 96 cells. split wraps the
// parts to the grid; the border repaint passes 0 because its rectangles are in pixels.
void view_rect_visit_ring(const CellRect& outer, const CellRect& inner, void (*fn)(const CellRect&),
                          int32_t split) {
  auto visit = [&](const CellRect& s) {
    if (s.w <= 0 || s.h <= 0) return;
    if (split) view_rect_visit(s, fn);
    else fn(s);
  };
  CellRect in = inner;
  if (in.w <= 0 || in.h <= 0) {
    visit(outer);
    return;
  }
  int32_t ox1 = outer.x + outer.w, oz1 = outer.z + outer.h;
  int32_t ix1 = in.x + in.w, iz1 = in.z + in.h;
  // Left of inner, outer's full height.
  visit(CellRect{outer.x, outer.z, in.x - outer.x, outer.h});
  // Above inner, from inner's left edge to outer's right edge.
  visit(CellRect{in.x, outer.z, ox1 - in.x, in.z - outer.z});
  // Right of inner, from inner's top to outer's bottom.
  visit(CellRect{ix1, in.z, ox1 - ix1, oz1 - in.z});
  // Below inner, inner's columns.
  visit(CellRect{in.x, iz1, in.w, oz1 - iz1});
}

// --- Visitors -----------------------------------------------------------------

void terrain_water_animate(const CellRect& r) {
  // The wave moves two table steps per clock unit.
  int32_t t = game_floor(2.0 * game_clock.clock);
  for (int32_t row = r.z; row < r.z + r.h; ++row)
    for (int32_t c = r.x; c < r.x + r.w; ++c) {
      MapCell& cell = grid(row, c);
      if (!(cell.edge & kEdgeWaterCorner)) continue;
      // Each cell advances the phase by 16 of 64 entries, so the pattern repeats every 4 cells and
      // joins up across the grid's edge.
      float h = water_wave_table[(t + 16 * row + 32) & 63] + water_wave_table[(t + 16 * c) & 63];
      cell.height = h;
      // Row and column 64 duplicate row and column 0. Without these writes the water would tear
      // where the grid wraps.
      if (c == 0) grid(row, 64).height = h;
      if (row == 0) grid(64, c).height = h;
      if (row == 0 && c == 0) grid(64, 64).height = h;
    }
}

// Stores a 16.16 shade per corner, from 0 at the view distance up to 23 within the middle radius,
// measured along the horizontal heading. With far = 20, fs = 8 and d = 14, q is 6 and the value 6
// x 23 / 12 = 11.5, or 0xB8000. Looking straight down there is no heading, d is 0 and the corners
// get the full value.
void terrain_fog_compute(const CellRect& r) {
  ZtVector p = camera_position(), a = camera_look();
  ZtVector f = normalise(vec(a.x, 0.0f, a.z));
  const float far = view_detail.view_distance, fs = static_cast<float>(view_detail.middle_radius);
  // The bounds are inclusive because r.w cells have r.w + 1 corners; row or column 64 can be
  // written here.
  for (int32_t row = r.z; row <= r.z + r.h; ++row)
    for (int32_t c = r.x; c <= r.x + r.w; ++c) {
      float d = (static_cast<float>(c) - p.x) * f.x + (static_cast<float>(row) - p.z) * f.z;
      float q = far - d;
      int32_t value;
      if (q < 0.0f) value = 0;
      else if (q > far - fs) value = 0x170000;
      else value = static_cast<int32_t>(q * 23.0f / (far - fs) * 65536.0f);
      grid(row, c).corner_fog = value;
    }
}

void terrain_shadow_prepare(const CellRect& r) {
  for (int32_t row = r.z; row < r.z + r.h; ++row)
    for (int32_t c = r.x; c < r.x + r.w; ++c)
      for (GameObject* o = grid(row, c).objects; o; o = o->cell_next) {
        // Objects that have a carrier are passed over.
        if (o->carrier) continue;
        if (!shadow_object_casts(o)) continue;
        shadow_cells_walk(o);
      }
}

// --- Cells ------------------------------------------------------------------

int32_t terrain_cell_culled(int32_t x, int32_t z, MapCell* cell) {
  ZtCamera* cam = camera();
  if (!cam) return 0;
  // segment_draw moves the camera from cell to cell, so the matrix is brought up to date before it
  // is read.
  ZtCameraUpdateMatrices(cam);
  const ZtMatrix& m = cam->viewMatrix;
  const float hx[4] = {0, 1, 0, 1}, hz[4] = {0, 0, 1, 1};
  // A point is within the sides of the view when 0 <= s < t, t being its depth. The cell is
  // dropped only if all four corners miss on the same side; one that straddles the view, with
  // corners out on both sides, is kept.
  int32_t left = 0, right = 0;
  for (int32_t k = 0; k < 4; ++k) {
    float px = static_cast<float>(x) + hx[k], pz = static_cast<float>(z) + hz[k];
    float py = grid(z + static_cast<int32_t>(hz[k]), x + static_cast<int32_t>(hx[k])).height;
    float s = px * m.right[0] + py * m.up[0] + pz * m.at[0] + m.pos[0];
    float t = px * m.right[2] + py * m.up[2] + pz * m.at[2] + m.pos[2];
    if (s < 0.0f) ++left;
    if (s >= t) ++right;
  }
  if (left == 4 || right == 4) {
    cell->edge |= kEdgeCulled;
    return 1;
  }
  return 0;
}

int32_t secret_area_lid(const SecretArea** out, int32_t x, int32_t z, const ZtVector& eye) {
  for (int32_t i = 0; level_secret_areas && i < level_secret_area_count; ++i) {
    const SecretArea& s = level_secret_areas[i];
    float fx = static_cast<float>(x), fz = static_cast<float>(z);
    if (!(s.x0 <= fx && fx < s.x1 && s.z0 <= fz && fz < s.z1)) continue;
    if (out) *out = &s;
    bool inside = s.x0 <= eye.x && eye.x < s.x1 && s.z0 <= eye.z && eye.z < s.z1 && eye.y - s.height <= 0.1f;
    return inside ? kLidInside : kLidFlat;
  }
  if (out) *out = nullptr;
  return kLidNone;
}

// Returns 1 for a culled cell and 0 for a drawn one. The culling test comes before ZtImmBegin, so
// the early return leaves no open begin. The eye is the shifted one from segment_draw.
int32_t terrain_cell_draw(ZtImmTriangle* record, int32_t x, int32_t z, MapCell* cell, const ZtVector& eye) {
  if (terrain_cell_culled(x, z, cell)) return 1;
  ZtImmBegin(nullptr);
  const SecretArea* area = nullptr;
  int32_t lid = secret_area_lid(&area, x, z, eye);
  ZtMaterial* material = record->polygon()->material;
  ZtTexture* texture = (lid == kLidInside && secret_area_texture) ? secret_area_texture : cell->tile_texture;
  if (material && texture) ZtMaterialSetTexture(material, texture);
  const bool shadows = game_settings.shadows_on && level_has_terrain() && (lid != kLidFlat);
  // Corners: (dx, dz) offsets and texture coordinates of the two triangles.
  static const int32_t kCorners[2][3][2] = {{{0, 0}, {1, 1}, {1, 0}}, {{0, 0}, {0, 1}, {1, 1}}};
  // The coordinates stop 0x100 short of 0 and 0x10000: corner offset 0 maps to 0x100, offset 1 to
  // 0xFF00. The two triangles share the diagonal from (0, 0) to (1, 1).
  static const int32_t kUV[2][3][2] = {{{0x100, 0x100}, {0xFF00, 0xFF00}, {0xFF00, 0x100}},
                                       {{0x100, 0x100}, {0x100, 0xFF00}, {0xFF00, 0xFF00}}};
  for (int32_t t = 0; t < 2; ++t) {
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t dx = kCorners[t][k][0], dz = kCorners[t][k][1];
      const MapCell& corner = grid(z + dz, x + dx);
      ZtVertex& v = record->vertices[k];
      v.position = vec(static_cast<float>(x + dx), lid == kLidFlat ? area->height : corner.height,
                       static_cast<float>(z + dz));
      v.shade[0] = corner.corner_fog;
      v.u = kUV[t][k][0];
      v.v = kUV[t][k][1];
    }
    ZtImmTriangleRender(record);
    // Triangle 0 of the shadow module is this cell's first triangle here.
    const int32_t tri = t == 0 ? 0 : 1;
    // Shadows are skipped when a flag bit within 0x3E is set in all three vertices.
    if (shadows && shadow_triangle_has_shadows(cell, tri) &&
        ((record->vertices[0].flags & record->vertices[1].flags & record->vertices[2].flags & 0x3E) == 0)) {
      ZtVector p0 = record->vertices[0].position;
      ZtVector n = cross(sub(record->vertices[1].position, p0), sub(record->vertices[2].position, p0));
      shadow_matrix_set(shadow_matrix, p0, n);
      // The last two arguments name the corner that the other triangle does not use: (x + 1, z)
      // for the first, (x, z + 1) for the second.
      shadow_draw(cell, tri, shadow_matrix, &shadow_record, t == 0 ? x + 1 : x, t == 0 ? z : z + 1);
    }
  }
  ZtImmEnd();
  return 0;
}

// --- The terrain pass ---------------------------------------------------------

void terrain_draw(int32_t eye_column, int32_t eye_row, const CellRect& rect, int32_t kind) {
  if (game_settings.shadows_on && level_has_terrain()) {
    ZtImmTriangleInit(&shadow_record);
    shadow_record.polygon()->material = terrain_material;
    // Shadows are prepared just for the 9 x 9 cells around the eye, cut to the visible rectangle.
    view_rect_visit(view_rect_clip(CellRect{eye_column - 4, eye_row - 4, 9, 9}, rect), shadow_visit);
  }
  zone_material(&zone_records[0], kZtTextureModeLit);
  zone_material(&zone_records[1], 0);
  zone_material(&zone_records[2], view_detail.near_texture_mode);
  ZtVector a = camera_look();
  // True when the look is within about 6 degrees of the vertical, up or down.
  view_steep = a.y * a.y > 0.99f ? 1 : 0;
  const int32_t r = view_detail.near_radius;
  zone_full = view_rect_sanitise(rect);
  zone_near = CellRect{eye_column - r, eye_row - r, 2 * r + 1, 2 * r + 1};
  // The order of clipping gives near inside mid inside full, which zones_draw depends on. With a
  // near radius of 3 the near zone starts as 7 x 7 cells.
  zone_mid = view_rect_clip(view_mid_zone(zone_full, zone_near, view_detail.middle_radius), zone_full);
  zone_near = view_rect_clip(zone_near, zone_mid);
  // Water heights and fog are written into the grid here because the walk below reads them for
  // each corner.
  view_rect_visit(zone_full, water_visit);
  view_rect_visit_ring(zone_full, zone_near, fog_visit, 1);
  const bool columns = (kind & 4) != 0;
  // The opposite of the direction flag in lines_draw; the two must agree for the buckets to match
  // the walk.
  const bool upward = columns ? (kind & 1) == 0 : (kind & 2) == 0;
  view_objects_bucket(zone_full.x, zone_full.z, zone_full.w, zone_full.h, camera_position(), columns ? 2 : 0,
                      upward ? 1 : 0);
  lines_draw(columns, kind);
  // Removes the three materials that zone_material pushed.
  for (int32_t i = 0; i < 3; ++i) ZtMaterialStackPop();
}

// --- Frame ------------------------------------------------------------------

CellRect view_footprint(int32_t* eye_column, int32_t* eye_row) {
  ZtVector p = camera_position(), a = camera_look();
  ZtVector right, up;
  // The overhead view takes the camera's own axes: the cross product with the world's up vanishes
  // for a vertical look.
  if (session.view_mode == 6 && camera()) {
    ZtCameraGetLookRight(camera(), &right);
    ZtCameraGetLookUp(camera(), &up);
  } else {
    right = normalise(cross(vec(0, 1, 0), a));
    up = cross(a, right);
  }
  float ww = 1.0f, wh = 1.0f;
  if (camera()) ZtCameraGetViewWindow(camera(), &ww, &wh);
  right = scale(right, ww);
  up = scale(up, wh);
  // The view pyramid starts 1.5 behind the camera, which widens the rectangle around the eye. The
  // eye cell returned below comes from this point as well, not from the camera itself.
  ZtVector e = sub(p, scale(a, 1.5f));
  const float reach = view_detail.view_distance + 1.0f;
  float minx = e.x, maxx = e.x, minz = e.z, maxz = e.z;
  for (int32_t k = 0; k < 4; ++k) {
    ZtVector ray = add(add(a, (k & 1) ? right : scale(right, -1.0f)), (k & 2) ? up : scale(up, -1.0f));
    ZtVector c = add(e, scale(ray, reach));
    // A corner ray that drops below height 0 is cut where it meets it: from 2 down to -6 it keeps
    // 2 / 8 of its length.
    if (e.y > 0.0f && c.y < 0.0f) c = add(e, scale(sub(c, e), e.y / (e.y - c.y)));
    minx = c.x < minx ? c.x : minx;
    maxx = c.x > maxx ? c.x : maxx;
    minz = c.z < minz ? c.z : minz;
    maxz = c.z > maxz ? c.z : maxz;
  }
  if (eye_column) *eye_column = game_floor(e.x);
  if (eye_row) *eye_row = game_floor(e.z);
  return CellRect{game_floor(minx), game_floor(minz), game_floor(maxx - minx) + 1, game_floor(maxz - minz) + 1};
}

// Walks along the axis the camera faces more directly, starting at the far end. Looking mostly
// along +x gives columns from high to low. Ties, and a vertical look with its zero heading, go to
// the rows.
int32_t view_traversal_kind(const ZtVector& a) {
  ZtVector f = normalise(vec(a.x, 0.0f, a.z));
  if (std::fabs(f.x) > std::fabs(f.z)) return f.x >= 0.0f ? kWalkColumnsDown : kWalkColumnsUp;
  return f.z >= 0.0f ? kWalkRowsDown : kWalkRowsUp;
}

// Shows the picture so far, waits for a button press and then for its release, so that one click
// advances by one stop.
void view_debug_pause() {
  screen_present();
  const int32_t either = static_cast<int32_t>(kButtonLeft | kButtonRight);
  int32_t buttons = 0;
  do {
    host_poll();
    display_pointer_query(nullptr, nullptr, &buttons);
  } while (!(buttons & either));
  do {
    host_poll();
    display_pointer_query(nullptr, nullptr, &buttons);
  } while (buttons & either);
}

void view_far_clip_set() {
  if (camera()) ZtCameraSetFarClip(camera(), view_far());
}

void view_sky_draw() {
  ZtCamera* cam = camera();
  if (!cam) return;
  if (!game_settings.sky_on || mission.mission_phase != 0 || !backdrop_model) {
    ZtCameraClear(cam);
    return;
  }
  // The backdrop need not cover the whole view: clear behind it.
  ZtCameraClear(cam);
  // The backdrop is drawn with a fixed far clip, whatever the view distance; view_far_clip_set
  // restores the view's own below.
  ZtCameraSetFarClip(cam, 64.0f);
  ZtVector saved = camera_look(), look = saved;
  float horizontal = std::sqrt(look.x * look.x + look.z * look.z);
  const float kTan50 = 1.1917536f;
  bool lowered = false;
  if (look.y > horizontal * kTan50) {
    // Lower the look to exactly the 50 degree slope, keeping its heading.
    float hx = horizontal > 0.0f ? look.x / horizontal : 0.0f, hz = horizontal > 0.0f ? look.z / horizontal : -1.0f;
    look = normalise(vec(hx, kTan50, hz));
    ZtCameraSetLookAt(cam, look.x, look.y, look.z);
    lowered = true;
  }
  // The camera's own axes: its right row points to screen left (the look
  // right the library hands out is its negative), which is how the
  // backdrop's quads come to face the eye.
  ZtVector p = camera_position(), right{}, up{};
  ZtCameraGetLookRight(cam, &right);
  right = vec(-right.x, -right.y, -right.z);
  ZtCameraGetLookUp(cam, &up);
  // Read again because the look may have been lowered above, and the backdrop must follow the one
  // the camera now has.
  look = camera_look();
  ZtMatrix* m = ZtMatrixStackTop();
  if (m) {
    const float e[16] = {right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, look.x, look.y, look.z, 0,
                         p.x,     p.y,     p.z,     1};
    ZtMatrixSetElements(m, e);
    const float vd = view_detail.view_distance;
    // Both operations are combined in front of the axes, so a model point is shifted first, then
    // scaled by the view distance, then turned and placed.
    ZtMatrixScale(m, vd, vd, vd, kZtCombinePreConcat);
    // The factor is 4 / pi: a full turn slides the backdrop by 8 units, and looking along +z gives
    // 2.
    float yaw = std::atan2(look.z, look.x) * 1.2732395f;
    // Chosen so that the model's y = 0 line at the view distance lands on world height 0, however
    // the camera is pitched or raised.
    float lift = up.y != 0.0f ? -(p.y / vd + look.y) / up.y : 0.0f;
    ZtMatrixTranslate(m, yaw, lift, 1.0f, kZtCombinePreConcat);
    ZtClumpTransform(backdrop_model, m, kZtCombineReplace);
    ZtClumpRender(backdrop_model);
  }
  if (lowered) ZtCameraSetLookAt(cam, saved.x, saved.y, saved.z);
  view_far_clip_set();
}

// Shapes the horizon strip after the skyline of the terrain between distances a and b ahead of the
// eye. Each of its n + 1 columns scans one line of sight, keeps the point that appears highest and
// moves it to the view distance. b must be greater than a.
void view_far_strip_draw(float a, float b) {
  ZtCamera* cam = camera();
  ZtClump* strip = horizon_strip;
  if (!cam || !strip) return;
  const int32_t n = ZtClumpGetPolygonCount(strip);
  // The static arrays hold kHorizonStripMax + 1 columns of two vertices, so a larger strip must be
  // refused.
  if (n <= 0 || n > kHorizonStripMax) return;
  static float positions[2 * (kHorizonStripMax + 1)][3];
  float ww = 1.0f, wh = 1.0f;
  ZtCameraGetViewWindow(cam, &ww, &wh);
  const float s = ww * 1.35f;
  ZtVector p = camera_position(), look = camera_look(), up{};
  ZtCameraGetLookUp(cam, &up);
  ZtVector f = normalise(vec(look.x, 0.0f, look.z));
  ZtVector side = cross(vec(0, 1, 0), f);
  ZtVector pa = add(add(p, scale(f, a)), scale(side, s * a));
  ZtVector pb = add(add(p, scale(f, b)), scale(side, s * b));
  // Moves the near and far ends of the scan line across the view in n equal steps, from +s to -s
  // times their distance.
  const ZtVector da = scale(side, -2.0f * s * a / static_cast<float>(n));
  const ZtVector db = scale(side, -2.0f * s * b / static_cast<float>(n));
  const int32_t k = game_floor(b - a);
  const float vd = view_detail.view_distance;
  for (int32_t i = 0; i <= n; ++i) {
    ZtVector step = scale(sub(pa, pb), 1.0f / (b - a));
    ZtVector q = pb, best = pb;
    float best_value = -1000000.0f, best_depth = 1.0f;
    bool first = true;
    for (int32_t j = 0; j < k; ++j) {
      ZtVector sample = q;
      // The snapped copy is measured while q itself stays on the straight line, so the steps
      // remain even.
      terrain_snap(&sample);
      float depth = dot(sub(sample, p), look);
      // Rise over depth orders points by their height on screen. With equal values the farther one
      // stays, since the scan starts at b.
      float value = depth != 0.0f ? (sample.y - p.y) / depth : -1000000.0f;
      if (first || value > best_value) {
        best_value = value;
        best_depth = depth;
        best = sample;
        first = false;
      }
      q = add(q, step);
    }
    if (first) best_depth = 1.0f;
    // Scaling along the ray from the eye keeps the point's place on screen: at depth 30 with a
    // view distance of 20 it moves to 2 / 3 of the way.
    ZtVector top = add(p, scale(sub(best, p), best_depth != 0.0f ? vd / best_depth : 1.0f));
    positions[n + 1 + i][0] = top.x;
    positions[n + 1 + i][1] = top.y;
    positions[n + 1 + i][2] = top.z;
    pa = add(pa, da);
    pb = add(pb, db);
  }
  // Smooth the silhouette (1, 3, 5, 3, 1) / 13, keeping two vertices at each end.
  static float ys[kHorizonStripMax + 1];
  // Smoothing reads from this copy so that altered heights do not feed into their neighbours. A
  // lone peak of 13 becomes 5, with 3 and then 1 on either side.
  for (int32_t i = 0; i <= n; ++i) ys[i] = positions[n + 1 + i][1];
  for (int32_t i = 2; i <= n - 2; ++i)
    positions[n + 1 + i][1] =
        (ys[i - 2] + 3.0f * ys[i - 1] + 5.0f * ys[i] + 3.0f * ys[i + 1] + ys[i + 2]) / 13.0f;
  for (int32_t i = 0; i <= n; ++i) {
    const float* t = positions[n + 1 + i];
    // Goes down along the camera's up axis until the height is -0.5, which puts the lower vertex
    // straight below the upper one on screen.
    float k2 = up.y != 0.0f ? (t[1] + 0.5f) / up.y : 0.0f;
    positions[i][0] = t[0] - up.x * k2;
    positions[i][1] = t[1] - up.y * k2;
    positions[i][2] = t[2] - up.z * k2;
  }
  ZtCameraSetFarClip(cam, 64.0f);
  ZtClumpSetVertexPositions(strip, 0, positions, 2 * (n + 1));
  ZtClumpRender(strip);
  view_far_clip_set();
}

// Runs the frame in a fixed order: sky and strip first, since the terrain is painted over them,
// and overlays, HUD and text after the camera update has ended.
void view_render() {
  ZtCamera* cam = camera();
  view_target_reset();
  view_far_clip_set();
  int32_t ec = 0, er = 0;
  CellRect footprint = view_footprint(&ec, &er);
  view_eye_column = ec;
  view_eye_row = er;
  const int32_t kind = view_traversal_kind(camera_look());
  // Two triangles per cell of the footprint, counted before any culling.
  view_polygon_count += 2 * footprint.w * footprint.h;
  camera_begin_update();
  // The counter drops only in frames that really repaint; with a full-size view it keeps its
  // value.
  if (view_border_repaint > 0 && view_size_factor < 1.0f) {
    view_rect_visit_ring(CellRect{0, 0, screen_info.width, screen_info.height},
                         CellRect{view_rect.x, view_rect.y, view_rect.width, view_rect.height}, border_visit, 0);
    --view_border_repaint;
  }
  world_tables_install();
  // The overhead view (mode 6) sees nothing but terrain: its camera is not
  // cleared.
  if (session.view_mode != 6) {
    view_sky_draw();
    if (level_has_terrain()) {
      view_far_strip_draw(view_detail.view_distance, 2.0f * view_detail.view_distance);
      if (horizon_strip) view_polygon_count += 2 * ZtClumpGetPolygonCount(horizon_strip);
    }
  }
  terrain_draw(ec, er, footprint, kind);
  if (cam) ZtCameraDamageAll(cam);
  camera_end_update();
  overlays_draw();
  hud_draw(1);
  text_lines_draw();
  screen_present();
  shadow_frame_reset();
}
