// Camera modes, the map screen and the message lines.
#include "game/core/camera_modes.h"

#include <cmath>
#include <cstring>

#include "game/core/display.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/overlay.h"
#include "game/core/palette.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/view_objects.h"
#include "game/core/world.h"
#include "game/creatures/vehicle_record.h"
#include "game/objects/collectable_record.h"
#include "game/objects/human_record.h"
#include "game/objects/player_record.h"
#include "game/core/game_frame.h"
#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"
#include "zt/core/stream.h"
#include "zt/core/device.h"

// Places the camera for the current view mode, keeps the two message lines and runs the map
// screen. Each frame view_frame_draw moves the camera, marks the ground round the local craft as
// explored, then draws the map when session.view_mode is negative and the 3D view otherwise. The
// map needs map_open first, to load its pictures and colours, and map_close afterwards to free
// them; map_draw repaints everything in between. Map positions scale the 64 by 64 world into the
// rectangle given by map_layout.
int32_t message_word = 0;
// Kept between frames and shared by view modes 2 to 5, so changing between them swings the camera
// on from its present angle instead of jumping.
OrbitState view_orbit = {0.0f, 0.0f, 0.0f};
int32_t view_player = 0;
GameObject* view_followed_projectile = nullptr;
uint8_t view_camera_option = 0;
MessageLine message_bottom = {}, message_top = {};
ZtRaster* map_picture = nullptr;
ZtRaster* map_corners[4] = {};
// A ramp of 33 colours from (1, 0, 0) at index 0 to (0, 0, 1) at index 32, filled by map_open and
// used by map_draw for the pulsing craft icon.
uint8_t map_fade_colours[33] = {};

namespace {

// Scratch matrices in plain storage (they outlive a library restart).
ZtMatrix overhead_matrix{}, chase_matrix{}, fixed_matrix{};

ZtMatrix* scratch(ZtMatrix& m) { return &m; }

// A zero vector comes back as zero rather than being divided by its length; the camera code tests
// for that to detect a direction it cannot use.
ZtVector vnorm(ZtVector a) {
  float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  if (l > 0.0f) a = ZtVector{a.x / l, a.y / l, a.z / l};
  return a;
}
ZtVector vcross(const ZtVector& a, const ZtVector& b) {
  return ZtVector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void set_rows(ZtMatrix* m, const ZtVector& right, const ZtVector& up, const ZtVector& at, const ZtVector& pos) {
  const float e[16] = {right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, at.x, at.y, at.z, 0, pos.x, pos.y, pos.z, 1};
  ZtMatrixSetElements(m, e);
}

// Corrects by one turn at most, so the input must lie from -360 up to, but not including, 720: 370
// becomes 10, but 730 would become 370.
float wrap_angle_360(float a) {
  if (a >= 360.0f) a -= 360.0f;
  else if (a < 0.0f) a += 360.0f;
  return a;
}

// Shortest signed distance on a world that repeats every 64 units, in the range -32 up to but not
// including 32: 40 becomes -24.
float wrap32(float d) {
  while (d < -32.0f) d += 64.0f;
  while (d >= 32.0f) d -= 64.0f;
  return d;
}

// Null when the session has no valid local player, so callers must test the result.
PlayerCraft* local_craft() {
  int32_t i = session.local_player;
  return (i >= 0 && i < kPlayerCount) ? &player_pool[i] : nullptr;
}


}  // namespace

// Picks a target, updates the chase camera, sets the view for the mode and finally lifts the
// camera clear of the ground. The target is the followed projectile while it qualifies, otherwise
// the viewed player, with player 0 standing in for an index out of range.
void view_camera_update() {
  ZtCamera* cam = screen_info.camera;
  GameObject* target = nullptr;
  GameObject* shot = view_followed_projectile;
  if (view_camera_option && shot && shot->type == kTypeProjectile && (obj_state(shot) == 4 || obj_state(shot) == 7)) {
    target = shot;
  } else {
    // Once the projectile fails the test it is forgotten, so the view stays with the player until
    // another one is set.
    view_followed_projectile = nullptr;
    shot = nullptr;
    int32_t p = (view_player >= 0 && view_player < kPlayerCount) ? view_player : 0;
    target = &player_pool[p];
  }
  // Runs in every view mode and before the early return, so the chase camera keeps following its
  // target even while another view is shown.
  chase_camera_update(&chase_camera, target);
  if (!cam || !target->frame) return;
  const ZtMatrix* f = target->frame;
  const float dt = game_clock.dt;
  switch (session.view_mode) {
    case 0:
    case 7: {
      ZtCameraTransform(cam, f, kZtCombineReplace);
      if (shot && obj_state(shot) == 7) ZtCameraTranslateLocal(cam, 0.0f, 0.0f, -0.04f);
      else ZtCameraTranslateLocal(cam, target->centre.x, target->centre.y, target->centre.z);
      PlayerCraft* craft = local_craft();
      float tilt = 5.0f;
      // For a local craft in state 1 the tilt follows the pitch: 0 gives 5 degrees, 0.5 gives
      // -17.5 and 1 gives -40.
      if (craft && craft->state == 1) tilt = craft->pitch_value * -45.0f + 5.0f;
      ZtCameraTilt(cam, tilt);
      break;
    }
    case 1:
      if (chase_camera.frame) ZtCameraTransform(cam, chase_camera.frame, kZtCombineReplace);
      break;
    case 2:
    case 3:
    case 4:
    case 5: {
      OrbitState& o = view_orbit;
      // Half of this step's change in rate goes into the angle, which is exact for constant
      // acceleration. With rate 10, acceleration 6 and dt 0.5, the angle grows by 5.75 and the
      // rate becomes 13.
      float r = o.acceleration * dt;
      o.angle += dt * (o.rate + r / 2.0f);
      o.rate += r;
      o.angle = wrap_angle_360(o.angle);
      ZtCameraTransform(cam, f, kZtCombineReplace);
      ZtCameraPan(cam, o.angle);
      // Applied after the pan, so the camera backs away along its new direction. The sideways
      // shift is zero at 0 and 180 degrees and greatest, 0.3, at 90 and 270.
      ZtCameraTranslateLocal(cam, 0.3f * std::sin(o.angle * 3.14159265f / 180.0f), 0.15f, -0.7f);
      static const float kGoal[4] = {0.0f, 180.0f, 270.0f, 90.0f};
      // Reduced to the shorter way round: in mode 4, from 10 degrees, the goal of 270 gives 260,
      // which becomes -100, so the camera turns backwards.
      float d = kGoal[session.view_mode - 2] - o.angle;
      if (d >= 180.0f) d -= 360.0f;
      else if (d < -180.0f) d += 360.0f;
      // A damped spring: the pull grows with the distance left and is opposed by the current rate.
      // At 100 degrees away and at rest it is 3. The value is used on the next call, so it has to
      // be kept in view_orbit.
      o.acceleration = 0.03f * d - 0.3f * o.rate;
      break;
    }
    case 6:
    case 9: {
      ZtMatrix* m = scratch(overhead_matrix);
      if (!m) break;
      ZtVector pos{f->pos[0], f->pos[1], f->pos[2]};
      // Both views use fixed world axes, so they do not turn with the target. Mode 6 looks
      // straight down; mode 9 looks towards -z, 30 degrees below the horizontal. The step back of
      // 1.5 below then sets the distance.
      if (session.view_mode == 6)
        set_rows(m, ZtVector{-1, 0, 0}, ZtVector{0, 0, -1}, ZtVector{0, -1, 0}, pos);
      else
        set_rows(m, ZtVector{-1, 0, 0}, ZtVector{0, 0.8660254f, -0.5f}, ZtVector{0, -0.5f, -0.8660254f}, pos);
      ZtCameraTransform(cam, m, kZtCombineReplace);
      ZtCameraTranslateLocal(cam, 0.0f, 0.0f, -1.5f);
      break;
    }
    case 8: {
      ZtMatrix* m = scratch(chase_matrix);
      if (!m) break;
      // Only the horizontal heading counts, so the view does not pitch with the target. A target
      // pointing straight up or down has none, and +z is used instead.
      ZtVector at = vnorm(ZtVector{f->at[0], 0.0f, f->at[2]});
      if (at.x == 0.0f && at.z == 0.0f) at = ZtVector{0, 0, 1};
      // Taken while the heading is still horizontal and of unit length, which makes this vector
      // unit length too. The heading is then tipped 30 degrees down, and 0.8660254 with 0.5 keeps
      // its length at 1.
      ZtVector right = vcross(ZtVector{0, 1, 0}, at);
      at = ZtVector{0.8660254f * at.x, -0.5f, 0.8660254f * at.z};
      ZtVector up = vcross(at, right);
      set_rows(m, right, up, at, ZtVector{f->pos[0], f->pos[1], f->pos[2]});
      ZtCameraTransform(cam, m, kZtCombineReplace);
      ZtCameraTranslateLocal(cam, 0.0f, 0.0f, -0.7f);
      break;
    }
    case kViewModeExit: {
      ZtMatrix* m = scratch(fixed_matrix);
      if (!m) break;
      const ZtVector& e = mission.exit_camera_point;
      // Looks from the exit point to the target the short way over the map edge: a target at x 63
      // seen from x 1 gives 62, which wraps to -2. Height does not repeat and is left as it is.
      ZtVector at{wrap32(f->pos[0] - e.x), f->pos[1] - e.y, wrap32(f->pos[2] - e.z)};
      at.y += 0.1f;
      at = vnorm(at);
      ZtVector right = vnorm(vcross(ZtVector{0, 1, 0}, at));
      // With the target directly above or below there is no sideways axis, so the camera keeps its
      // earlier placement for this frame.
      if (right.x == 0.0f && right.y == 0.0f && right.z == 0.0f) break;
      ZtVector up = vcross(at, right);
      set_rows(m, right, up, at, e);
      ZtCameraTransform(cam, m, kZtCombineReplace);
      break;
    }
    default:
      break;
  }
  // Every mode ends here, and the camera is held at least 0.05 above the terrain: over ground at
  // 1.00, a camera at 1.02 is raised to 1.05.
  ZtCameraGetPosition(cam, &camera_position_cache);
  float h = 0.0f;
  ZtVector p = camera_position_cache;
  terrain_height_at(&p, &h, nullptr, nullptr, nullptr);
  if (p.y - h < 0.05f) camera_set_position_cached(p.x, h + 0.05f, p.z);
}

// Marks the cells whose distance from the object's cell is under 7: offset (6, 3) gives 45 and is
// marked, (7, 0) gives 49 and is not. Near an edge the indices passed to world_cell leave 0..63;
// from column 2 they go down to -4. Net games keep no exploration record.
void map_mark_explored(GameObject* object) {
  if (!object || !object->frame || session.net_game) return;
  const int32_t c = game_floor(object->frame->pos[0]), r = game_floor(object->frame->pos[2]);
  for (int32_t dr = -7; dr <= 7; ++dr)
    for (int32_t dc = -7; dc <= 7; ++dc)
      if (dc * dc + dr * dr < 49) world_cell(r + dr, c + dc)->flags |= kCellExplored;
}

// Replaces the bottom message at once. Null text becomes an empty line and a negative sound number
// plays nothing.
void message_show(const char* text, float duration, int32_t sound) {
  if (session.sound_on && sound >= 0) sound_event_play(sound, 8, nullptr);
  // Tested before end_time is overwritten, as it asks whether the old message is still showing and
  // its area needs repainting.
  if (message_bottom.end_time > game_clock.clock) ++view_border_repaint;
  std::strncpy(message_bottom.text, text ? text : "", kMessageBottomMax);
  // strncpy writes no terminator when the text fills the limit, so the last place is set by hand.
  message_bottom.text[kMessageBottomMax] = 0;
  message_bottom.end_time = static_cast<float>(game_clock.clock + duration);
  message_bottom.x = screen_tall() ? 16 : 8;
  message_bottom.y = screen_tall() ? screen_info.height - 32 : 184;
}

void message_show_top(const char* text) {
  std::strncpy(message_top.text, text ? text : "", kMessageTopMax);
  message_top.text[kMessageTopMax] = 0;
  // Measured after the text is cut, so the centring fits what is kept. Half a character is 4
  // pixels on the low screen and 8 on the tall one: ten characters start at 120 or 240.
  const int32_t n = static_cast<int32_t>(std::strlen(message_top.text));
  if (!screen_tall()) {
    message_top.x = 160 - 4 * n;
    message_top.y = 64;
  } else {
    message_top.x = 320 - 8 * n;
    message_top.y = screen_info.height - 272;
  }
  message_top.end_time = static_cast<float>(game_clock.clock + 30.0);
}

// Moves the origin to the frame's position first, then turns the difference into the frame's axes;
// a direction has no position and goes straight to frame_vector_to_local.
void frame_point_to_local(const ZtMatrix* f, ZtVector* p) {
  ZtVector d{p->x - f->pos[0], p->y - f->pos[1], p->z - f->pos[2]};
  *p = d;
  frame_vector_to_local(f, p);
}

// Each result is the dot product with one axis, which inverts the frame only while its axes are
// perpendicular and of unit length. The copy is needed because v is overwritten as the results are
// formed.
void frame_vector_to_local(const ZtMatrix* f, ZtVector* v) {
  ZtVector d = *v;
  v->x = d.x * f->right[0] + d.y * f->right[1] + d.z * f->right[2];
  v->y = d.x * f->up[0] + d.y * f->up[1] + d.z * f->up[2];
  v->z = d.x * f->at[0] + d.y * f->at[1] + d.z * f->at[2];
}

// Camera and exploration are updated even when draw is 0, so skipped frames leave no gaps in the
// explored trail.
void view_frame_draw(int32_t draw) {
  view_camera_update();
  message_word = 0;
  map_mark_explored(local_craft());
  if (!draw) return;
  if (session.view_mode < 0) map_draw();
  else view_render();
}

// --- The map screen -------------------------------------------------------------

namespace {

// Icon rows from offset +5 (top) to -5; X marks a set flag.
constexpr const char* kIconRows[kIconCount][11] = {
    {"XXXXXXXXXXX", "XXXXXXXXXXX", "XXXXXXXXXXX", "XXX.....XXX", "XXX.....XXX", "XXX.....XXX", "XXX.....XXX",
     "XXX.....XXX", "XXXXXXXXXXX", "XXXXXXXXXXX", "XXXXXXXXXXX"},
    {"....XXX....", "...XXXXX...", "..XXXXXXX..", "....XXX....", "..XXXXXXX..", "..XXXXXXX..", "....XXX....",
     "..XXXXXXX..", "..XXXXXXX..", "....XXX....", "..XXXXXXX.."},
    {".....X.....", ".....X.....", "....XXX....", "....XXX....", "...XXXXX...", "...XXXXX...", "...XXXXX...",
     "X..XXXXX..X", "XX.XXXXX.XX", "XXXXXXXXXXX", "....XXX...."},
    {"...........", ".....X.....", "....XXX....", "....XXX....", "...XXXXX...", "...XXXXX...", "..XXXXXXX..",
     "..XX...XX..", "...X...X...", "...........", "..........."},
    {"...XXXXX...", "..X.....X..", ".X.......X.", "X.........X", "X.........X", "X.........X", "X.........X",
     "X.........X", ".X.......X.", "..X.....X..", "...XXXXX..."},
};

// Turns the text rows into flags once, at program start. Row 0 of a table is offset +5, which is
// why map_draw_icon looks up 5 - row.
struct IconTables {
  MapIcon icons[kIconCount];
  IconTables() : icons{} {
    for (int32_t k = 0; k < kIconCount; ++k)
      for (int32_t r = 0; r < 11; ++r)
        for (int32_t c = 0; c < 11; ++c) icons[k][r][c] = kIconRows[k][r][c] == 'X' ? 1u : 0u;
  }
};
const IconTables icon_tables;

int32_t map_round(float v) { return static_cast<int32_t>(std::lround(v)); }

// Needs data_stream to be open already; a missing stream or chunk gives null, which the drawing
// code accepts. The caller owns the raster.
ZtRaster* read_picture(uint32_t chunk) {
  if (!data_stream || !ZtChunkFind(data_stream, kZtChunkGameBase + chunk)) return nullptr;
  ZtStreamReadInt(data_stream);
  return raster_read_chunk();
}

void stream_close() {
  if (data_stream) ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
}

// The target rectangle is the whole screen, so x and y are screen positions and the window offset
// must already be in them.
void blit_picture(ZtRaster* picture, int32_t x, int32_t y, int32_t keyed) {
  ZtRaster* screen = screen_info.raster;
  if (!picture || !screen) return;
  const int32_t w = ZtRasterGetWidth(picture), h = ZtRasterGetHeight(picture);
  ZtRect from{0, 0, w, h};
  ZtRect to{0, 0, ZtRasterGetWidth(screen), ZtRasterGetHeight(screen)};
  blit_setup(screen_info.depth, picture, screen, &from, &to, 0);
  if (keyed) blit_copy_keyed(0, 0, x, y, w, h);
  else blit_copy(0, 0, x, y, w, h);
  blit_finish();
}

// Takes the pointer by reference and clears it, so a second call does nothing and a map can be
// reopened or closed twice.
void destroy(ZtRaster*& r) {
  if (r) raster_destroy(r);
  r = nullptr;
}

// When either side has no frame, or there is no local craft, the object counts as visible.
bool hidden_from_local(GameObject* o) {
  PlayerCraft* me = local_craft();
  if (!me || !me->frame || !o->frame) return false;
  ZtVector p{o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]};
  ZtVector eye{me->frame->pos[0], me->frame->pos[1], me->frame->pos[2]};
  return secret_area_hides(p, eye);
}

int32_t plot_walk(GameObject* o, void* user) {
  map_object_mark(o, reinterpret_cast<MapPlotFn>(user));
  return 1;
}

// Whole clock units drive the blinking: bit 0 changes every unit, bit 1 every two.
int32_t whole_clock() { return game_floor(game_clock.clock); }

}  // namespace

const MapIcon* const map_icons[kIconCount] = {&icon_tables.icons[0], &icon_tables.icons[1], &icon_tables.icons[2],
                                              &icon_tables.icons[3], &icon_tables.icons[4]};

// The result is in screen coordinates, window offset included, so pixel and blit calls can use it
// directly.
MapLayout map_layout() {
  const MapLayout small{15, 12, 212, 175}, big{30, 24, 424, 350};
  MapLayout l = screen_tall() ? big : small;
  l.x += screen_info.window_x;
  l.y += screen_info.window_y;
  return l;
}

// Numbers wrap at 8, so 9 gives the colour of 1. A negative number would wrap too, -1 giving cyan,
// which is why callers turn it into 0 first.
int32_t map_player_colour(int32_t n) {
  const StandardColours& s = standard_colours;
  const uint16_t table[8] = {s.white, s.red, s.green, s.blue, s.yellow, s.purple, s.red_orange, s.cyan};
  return table[n & 7];
}

// The colour follows the object's state, and null counts as state 0 and gives black. State 5
// blinks blue and red only in a single game when the local craft holds something in slot 5;
// otherwise it blinks green and red.
int32_t map_object_colour(GameObject* hoop) {
  const StandardColours& s = standard_colours;
  const int32_t b = whole_clock() & 2;
  switch (hoop ? obj_state(hoop) : 0) {
    case 1:
      return b ? s.blue : s.red;
    case 4:
      return s.blue;
    case 5: {
      PlayerCraft* me = local_craft();
      const bool none = !me || !me->items || me->items->slot_counts[5] == 0;
      if (session.net_game || none) return b ? s.green : s.red;
      return b ? s.blue : s.red;
    }
    default:
      return s.black;
  }
}

// Positions off the raster are dropped, so callers may plot shapes that cross its edge.
void map_pixel_set8(int32_t x, int32_t y, int32_t colour) {
  ZtRaster* r = screen_info.raster;
  if (!r || x < 0 || y < 0 || x >= ZtRasterGetWidth(r) || y >= ZtRasterGetHeight(r)) return;
  ZtRasterLockPixels(r)[y * ZtRasterGetStride(r) + x] = static_cast<uint8_t>(colour);
}

void map_pixel_set16(int32_t x, int32_t y, int32_t colour) {
  ZtRaster* r = screen_info.raster;
  if (!r || x < 0 || y < 0 || x >= ZtRasterGetWidth(r) || y >= ZtRasterGetHeight(r)) return;
  uint8_t* p = ZtRasterLockPixels(r) + y * ZtRasterGetStride(r) + 2 * x;
  // Stored low byte first: 0xF81F is written as 1F, then F8.
  p[0] = static_cast<uint8_t>(colour);
  p[1] = static_cast<uint8_t>(colour >> 8);
}

namespace {
void map_pixel(int32_t x, int32_t y, int32_t colour) {
  if (screen_info.depth == 8) map_pixel_set8(x, y, colour);
  else map_pixel_set16(x, y, colour);
}
}  // namespace

// Dots on unexplored ground are left out in a single game. World x 32 on a map 212 wide lands on
// pixel 106; points outside the map are dropped, not wrapped to the other side.
void map_plot_object(GameObject* o, float x, float z, int32_t colour) {
  if (!o) return;
  if (!session.net_game && !(world_cell(game_floor(z), game_floor(x))->flags & kCellExplored)) return;
  const MapLayout l = map_layout();
  const int32_t px = game_floor(static_cast<float>(l.w) * x / 64.0f), pz = game_floor(static_cast<float>(l.h) * z / 64.0f);
  if (px < 0 || pz < 0 || px >= l.w || pz >= l.h) return;
  map_pixel(l.x + px, l.y + pz, colour);
}

// Chooses colour and blinking from the object's type and state and hands world positions to plot,
// which does the scaling. Types without a case leave no mark.
void map_object_mark(GameObject* o, MapPlotFn plot) {
  if (!o || !o->frame) return;
  const StandardColours& s = standard_colours;
  const float x = o->frame->pos[0], z = o->frame->pos[2];
  const int32_t clock = whole_clock();
  const int32_t state = obj_state(o);
  switch (o->type) {
    case kTypePlayer: {
      // The local craft gets no dot because map_draw gives it an icon of its own.
      if (o == local_craft() || hidden_from_local(o)) return;
      const int32_t c = static_cast<PlayerCraft*>(o)->colour;
      plot(o, x, z, map_player_colour(c < 0 ? 0 : c));
      return;
    }
    case kTypeWorker:
    case kTypeSoldier:
      plot(o, x, z, s.cyan);
      return;
    case kTypeHuman:
      if (state == 4 || state == 6 || state == 13) return;
      plot(o, x, z, (state == 11 && (clock & 1)) ? s.black : s.white);
      return;
    case kTypeSpider:
    case kTypeLizard:
    case kTypeMammoth:
    case kTypeYeti:
    case kTypeScorpion:
    case kTypeTriceratops:
      plot(o, x, z, s.red);
      return;
    case kTypeBoss:
    case kTypeFactoryShip:
      plot(o, x, z, s.magenta);
      return;
    case kTypeVehicle: {
      // A loaded vehicle blinks white on clock bit 1.
      const bool loaded = static_cast<const Vehicle*>(o)->passenger_count > 0;
      plot(o, x, z, loaded && (clock & 2) ? s.white : s.blue);
      return;
    }
    case kTypeCollectable: {
      const Collectable* c = static_cast<const Collectable*>(o);
      if (c->kind == 0x40000u && (state == 3 || state == 5)) {
        const int32_t i = obj_pool_index(o);
        // The pool index shifts the phase so that rings do not all grow in step. For index 3 at
        // clock 10, 11 * 3 / 8 is 4, and 14 & 7 is 6, so the ring stands at 6/7 of its full
        // radius.
        const int32_t phase = (clock + (11 * i) / 8) & 7;
        const float radius = static_cast<float>(phase) / 7.0f * std::sqrt(c->reveal_radius_sq > 0 ? c->reveal_radius_sq : 0);
        for (int32_t k = 0; k < 36; ++k) {
          const float a = static_cast<float>(k) * 10.0f * 3.14159265f / 180.0f;
          plot(o, x + radius * std::cos(a), z + radius * std::sin(a), s.red);
        }
      }
      if (state == 3) {
        const bool blink = (c->kind == 0x200u || c->kind == 0x400u || c->kind == 0x1000u) && (clock & 1);
        plot(o, x, z, blink ? s.green : s.yellow);
      }
      return;
    }
    default:
      return;
  }
}

// The order decides what stays visible where dots share a pixel: later groups cover earlier ones,
// and players come last.
void map_plot_objects(MapPlotFn plot, uint32_t mask) {
  void* user = reinterpret_cast<void*>(plot);
  const uint32_t groups[] = {kTypeBuilding, kTypeCollectable, ~0x50CA7u, kTypeSoldier, kTypeWorker, kTypeBoss,
                             kTypeFactoryShip};
  for (uint32_t g : groups)
    if (g & mask) obj_pools_walk(g & mask, plot_walk, user);
  // Made whatever the mask says. The null object tells plot that this is the hoop position;
  // map_plot_object ignores it, and map_draw draws an icon there instead.
  plot(nullptr, level_params.hoop_x, level_params.hoop_z, map_object_colour(level_hoops.count > 0 ? level_hoops.hoops[0] : nullptr));
  const uint32_t tail[] = {kTypeVehicle, kTypeHuman, kTypePlayer};
  for (uint32_t g : tail)
    if (g & mask) obj_pools_walk(g & mask, plot_walk, user);
}

// Goes over the screen pixels and works back to the icon cell for each, so a scaled or turned icon
// has no holes. When both masks are given, fixed wins and the frame's heading is not used.
void map_draw_icon(const ZtMatrix* frame, const MapIcon* turned, const MapIcon* fixed, int32_t colour) {
  if (!frame) return;
  const MapLayout l = map_layout();
  // Screen pixels per icon cell: 1 at height 200, 2 at height 400.
  const float s = static_cast<float>(screen_info.height) * 0.005f;
  const int32_t cx = game_floor(static_cast<float>(l.w) * frame->pos[0] / 64.0f);
  const int32_t cz = game_floor(static_cast<float>(l.h) * frame->pos[2] / 64.0f);
  // Nine cells each way are enough for the corners of a turned 11 by 11 icon, which reach about
  // 7.8 cells from the centre.
  const int32_t lo = static_cast<int32_t>(std::floor(-9.0f * s)), hi = static_cast<int32_t>(std::ceil(10.0f * s));
  float hx = frame->at[0], hz = frame->at[2];
  const float hl = std::sqrt(hx * hx + hz * hz);
  if (hl > 0.0f) {
    hx /= hl;
    hz /= hl;
  }
  for (int32_t i = lo; i < hi; ++i)
    for (int32_t j = lo; j < hi; ++j) {
      const int32_t px = cx + j, pz = cz + i;
      if (px < 0 || pz < 0 || px >= l.w || pz >= l.h) continue;
      int32_t col, row;
      const MapIcon* mask;
      if (fixed) {
        // The quarter cell keeps cells even at scale 2: j 0 and 1 become -0.25 and 0.25, both cell
        // 0. Without it j 1 would give 0.5 and round to cell 1, leaving cell 0 one pixel wide.
        col = map_round(static_cast<float>(j) / s - 0.25f);
        row = map_round(static_cast<float>(i) / s - 0.25f);
        mask = fixed;
      } else if (turned) {
        // Projects the pixel offset on the heading and its perpendicular. Heading +z gives col = j
        // and row = i; heading +x gives col = -i and row = j, so the icon's top row points where
        // the object faces.
        col = map_round((hz * static_cast<float>(j) - hx * static_cast<float>(i)) / s);
        row = map_round((hx * static_cast<float>(j) + hz * static_cast<float>(i)) / s);
        mask = turned;
      } else {
        return;
      }
      if (col < -5 || col > 5 || row < -5 || row > 5) continue;
      if ((*mask)[5 - row][col + 5]) map_pixel(l.x + px, l.y + pz, colour);
    }
}

// Reads the title and corners through language_path, then the level's picture from the same name
// without it. The title is presented before the second read, so it is on screen while the level
// picture loads, and is then freed.
void map_open() {
  int32_t wx = 0, wy = 0, ww = 0, wh = 0;
  screen_window(&wx, &wy, &ww, &wh);
  destroy(map_picture);
  const char* name = screen_info.depth == 8 ? "MAPS8.ZTB" : "MAPS6.ZTB";
  data_stream = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_READ, language_path(nullptr, name));
  if (screen_info.depth == 8 && data_stream) {
    uint8_t palette[kPaletteBytes];
    // Goes to black before the new palette is read, so the pictures come up out of black.
    palette_fade_black();
    palette_fade_step(1.0f);
    if (palette_chunk_read(data_stream, palette))
      palette_fade_start(3.0f, palette, 0);
  }
  for (int32_t i = 0; i <= 32; ++i)
    map_fade_colours[i] = static_cast<uint8_t>(palette_nearest_index(1.0f - static_cast<float>(i) / 32.0f, 0.0f,
                                                                     static_cast<float>(i) / 32.0f));
  ZtRaster* title = read_picture(screen_tall() ? 100 : 50);
  for (ZtRaster*& c : map_corners) {
    destroy(c);
    c = read_picture(screen_tall() ? 101 : 51);
  }
  if (screen_info.raster) {
    const ZtRect screen_clip{0, 0, ZtRasterGetWidth(screen_info.raster), ZtRasterGetHeight(screen_info.raster)};
    blit_setup(screen_info.depth, nullptr, screen_info.raster, &screen_clip, &screen_clip, 0);
    blit_fill(0, 0, screen_info.width, screen_info.height, 0);
    blit_finish();
  }
  screen_present();
  blit_picture(title, screen_info.window_x, screen_info.window_y, 0);
  screen_present();
  destroy(title);
  stream_close();
  data_stream = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_READ, name);
  const int32_t level = session.current_level < 0 ? 0 : session.current_level;
  // Picture numbers start again in this stream: on a tall screen 101 was a corner above, but here
  // it is level 1. A negative level reads level 0.
  map_picture = read_picture(static_cast<uint32_t>((screen_tall() ? 100 : 50) + level));
  stream_close();
  map_draw();
}

// On an 8-bit screen the palette is blacked out, then faded back in to the one the device reports.
void map_close() {
  destroy(map_picture);
  for (ZtRaster*& c : map_corners) destroy(c);
  if (screen_info.depth == 8) {
    uint8_t palette[kPaletteBytes] = {};
    palette_fade_black();
    palette_fade_step(1.0f);
    if (ZtDeviceGetPalette(0, 256, palette)) palette_fade_start(3.0f, palette, 0);
  }
}

// Paints from back to front: picture, black over unexplored cells, dots, icons, corner pictures,
// then the HUD. Moving a step changes what covers what; dots drawn before the black cells, for
// example, would be lost under them.
void map_draw() {
  const MapLayout l = map_layout();
  if (map_picture) {
    ZtRaster* screen = screen_info.raster;
    if (screen) {
      ZtRect from{0, 0, ZtRasterGetWidth(map_picture), ZtRasterGetHeight(map_picture)};
      ZtRect to{l.x, l.y, l.w, l.h};
      blit_setup(screen_info.depth, map_picture, screen, &from, &to, 0);
      blit_copy(0, 0, l.x, l.y, l.w, l.h);
      blit_finish();
    }
  }
  if (!session.net_game && screen_info.raster) {
    const ZtRect screen_clip{0, 0, ZtRasterGetWidth(screen_info.raster), ZtRasterGetHeight(screen_info.raster)};
    blit_setup(screen_info.depth, nullptr, screen_info.raster, &screen_clip, &screen_clip, 0);
    for (int32_t r = 0; r < 64; ++r)
      for (int32_t c = 0; c < 64; ++c) {
        if (world_cell(r, c)->flags & kCellExplored) continue;
        // Both edges come from the same formula, so neighbouring cells meet without gaps although
        // their sizes differ: at width 212, column 0 spans 0 to 3 and column 3 spans 9 to 13.
        const int32_t x0 = l.w * c / 64, x1 = l.w * (c + 1) / 64, y0 = l.h * r / 64, y1 = l.h * (r + 1) / 64;
        blit_fill(l.x + x0, l.y + y0, x1 - x0, y1 - y0, 0);
      }
    blit_finish();
  }
  map_plot_objects(map_plot_object, ~(kTypeProjectile | kTypeBuilding | kTypeLightning));
  for (int32_t i = 0; i < kFactoryShipPoolSize; ++i) {
    GameObject* ship = obj_from_index(kTypeFactoryShip, i);
    if (ship && obj_state(ship) != 0) map_draw_icon(ship->frame, map_icons[kIconFactoryShip], nullptr, standard_colours.magenta);
  }
  // Borrows the matrix of the exit view, which sets all its elements again before each use.
  if (ZtMatrix* m = scratch(fixed_matrix)) {
    ZtMatrixSetIdentity(m);
    ZtMatrixTranslate(m, level_params.hoop_x, level_params.hoop_y, level_params.hoop_z, kZtCombineReplace);
    map_draw_icon(m, nullptr, map_icons[kIconHoop],
                  map_object_colour(level_hoops.count > 0 ? level_hoops.hoops[0] : nullptr));
  }
  // Runs up and down the ramp over 64 clock units: clock 0 gives index 32, 32 gives 0 and 63 gives
  // 31, so the index stays inside the 33 entries.
  const int32_t pulse = map_fade_colours[std::abs(32 - (whole_clock() & 63))];
  for (int32_t i = 0; i < session.player_count && i < kPlayerCount; ++i) {
    PlayerCraft* c = &player_pool[i];
    if (c->state == 0 || c->state == 5 || !c->frame) continue;
    if (c != local_craft() && hidden_from_local(c)) continue;
    // Net games tell players apart by colour; in a single game the icon pulses instead.
    const int32_t colour = session.net_game ? map_player_colour(c->colour < 0 ? 0 : c->colour) : pulse;
    // States 2 and 4 use one icon alone; the other drawn states add a ring, which does not turn
    // with the craft.
    if (c->state == 2 || c->state == 4) {
      map_draw_icon(c->frame, map_icons[kIconCraftFlying], nullptr, colour);
    } else {
      map_draw_icon(c->frame, map_icons[kIconCraft], nullptr, colour);
      map_draw_icon(c->frame, nullptr, map_icons[kIconCraftRing], colour);
    }
  }
  static const int32_t kSmall[4][2] = {{14, 12}, {222, 12}, {14, 177}, {222, 177}};
  static const int32_t kTall[4][2] = {{28, 24}, {443, 24}, {28, 354}, {443, 354}};
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t* p = screen_tall() ? kTall[k] : kSmall[k];
    blit_picture(map_corners[k], screen_info.window_x + p[0], screen_info.window_y + p[1], 1);
  }
  if (screen_info.camera) ZtCameraDamageAll(screen_info.camera);
  hud_draw(0);
  screen_present();
}
