// The objects of the 3D view, targeting and the overlays.
#include "game/core/view_objects.h"

#include <cmath>

#include "game/core/display.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/palette.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/world.h"
#include "game/core/game_frame.h"
#include "game/creatures/boss_record.h"
#include "game/objects/player_record.h"
#include "game/objects/structure_record.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"
#include "zt/core/render.h"
#include "zt/core/vertex.h"

// Sorts the objects of the visible cells into buckets by world row or column and draws them from
// far to near as the terrain walk advances. view_objects_bucket fills the buckets,
// view_objects_collect_draw moves what the terrain edges release into a shared draw list, and
// view_objects_draw_rest draws what that list still holds. view_object_draw renders an object and
// offers it to the target choice on the way. Buckets and carried lists share the one link
// draw_next, so both have to be emptied before the next filling. The overlays write straight into
// the screen raster, so they belong after the scene.
int32_t view_steep = 0;
float view_eye_line_offset = 0.0f;
GameObject* view_buckets[kViewBuckets] = {};
// One below -100000, the score of the locked target itself, so that the locked object is still
// chosen when no other candidate was drawn.
float view_target_best = -100001.0f;
GameObject* view_target_chosen = nullptr;
int32_t view_target_drawn = 0;
int32_t view_target_rect[4] = {0, 0, 0, 0};

namespace {

GameObject* draw_objects[kViewDrawMax];
float draw_keys[kViewDrawMax];
// Indexes into draw_objects and draw_keys. Sorting moves these and leaves the entries where they
// are.
int32_t draw_order[kViewDrawMax];
int32_t draw_count = 0;
// The tightest edges seen so far in the current row. They narrow with each call of
// view_objects_collect_draw until view_objects_row_reset opens them again.
float track_low = -32000.0f, track_high = 32000.0f;

// The carriers whose carried lists the bucketing filled this frame, so that
// the walk can empty them with the buckets. Only structures keep a list, so
// there are never more than their pool holds.
GameObject* filled_carriers[kStructurePoolSize];
int32_t filled_carrier_count = 0;

// The head of the list of objects the object's carrier draws from its
// render hooks; null when it has no carrier that draws one (only structures
// keep a list, and a freed one is no longer drawn). A structure is never
// carried itself, so a drawn list never leads to another one or back to its
// carrier.
GameObject** carried_list(GameObject* object) {
  GameObject* carrier = object->carrier;
  if (!carrier || (object->type & kTypeStructures)) return nullptr;
  if (!(carrier->type & kTypeStructures) || obj_state(carrier) == 0) return nullptr;
  return &static_cast<Structure*>(carrier)->standing;
}

// Pushes the object onto its carrier's list (linked through draw_next).
void carried_push(GameObject* object, GameObject** list) {
  // An empty list means the carrier has not been noted yet, so it is recorded together with its
  // first object.
  if (!*list) {
    if (filled_carrier_count >= kStructurePoolSize) return;
    filled_carriers[filled_carrier_count++] = object->carrier;
  }
  object->draw_next = *list;
  *list = object;
}

// Takes the head by reference and leaves it null. Every link is cleared as well, so no object
// keeps a stale draw_next into the next filling.
void unlink_list(GameObject*& head) {
  while (head) {
    GameObject* next = head->draw_next;
    head->draw_next = nullptr;
    head = next;
  }
}

// Brings a difference of two world coordinates into [-32, 32), the short way round the 64 wide
// world: 63 - 1 = 62 becomes -2. One step is enough for differences from -96 up to just under 96.
float wrap_d(float d) {
  if (d < -32.0f) d += 64.0f;
  else if (d >= 32.0f) d -= 64.0f;
  return d;
}

// The frame must not be null; callers test it first.
ZtVector position_of(const GameObject* o) {
  return ZtVector{o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]};
}

// Null when the session's player number lies outside the pool, so callers have to test the result.
PlayerCraft* local_craft() {
  int32_t i = session.local_player;
  return (i >= 0 && i < kPlayerCount) ? &player_pool[i] : nullptr;
}

// Walks by the address of the link, so the head and a middle entry are removed the same way. The
// object's draw_next is cleared, so a caller that is walking the bucket must read the next object
// beforehand.
void unlink_from_bucket(int32_t bucket, GameObject* o) {
  GameObject** p = &view_buckets[bucket];
  while (*p && *p != o) p = &(*p)->draw_next;
  if (*p) *p = o->draw_next;
  o->draw_next = nullptr;
}

// Draws the collected entries [from, draw_count) from the largest key down
// while the key passes the test; removes them from the list.
template <typename Pred>
void draw_collected(int32_t from, const ZtVector* eye, Pred pass) {
  int32_t n = draw_count - from;
  // The order values index the whole arrays, so only the order pointer is moved by from while the
  // keys are passed from their start.
  objects_sort_by_distance(draw_keys, draw_order + from, n);
  int32_t keep = from;
  int32_t drawn_top = draw_count;
  for (int32_t i = draw_count - 1; i >= from; --i) {
    int32_t k = draw_order[i];
    // The order is ascending, so once a key fails a lower limit all keys before it fail too.
    if (!pass(draw_keys[k])) break;
    view_object_draw(draw_objects[k], eye);
    drawn_top = i;
  }
  // Keep the entries that were not drawn (sorted positions from..drawn_top-1).
  static GameObject* objs[kViewDrawMax];
  // Scratch copies, because the order may name a slot that has already been overwritten: with
  // order 2, 0, 1, writing entry 2 into slot 0 directly would lose entry 0. They are filled after
  // the drawing loop, so a render hook that draws a list of its own does not disturb them.
  static float keys[kViewDrawMax];
  int32_t m = 0;
  for (int32_t i = from; i < drawn_top; ++i) {
    objs[m] = draw_objects[draw_order[i]];
    keys[m] = draw_keys[draw_order[i]];
    ++m;
  }
  for (int32_t i = 0; i < m; ++i) {
    draw_objects[keep + i] = objs[i];
    draw_keys[keep + i] = keys[i];
    // The kept entries now lie in sorted position, so their order starts again as the identity.
    draw_order[keep + i] = keep + i;
  }
  draw_count = keep + m;
}

// For a null raster the result is null and the three outputs stay unset, so callers start them at
// 0 or test the result first.
uint8_t* overlay_pixels(ZtRaster* r, int32_t* stride, int32_t* w, int32_t* h) {
  if (!r) return nullptr;
  *stride = ZtRasterGetStride(r);
  *w = ZtRasterGetWidth(r);
  *h = ZtRasterGetHeight(r);
  return ZtRasterLockPixels(r);
}

ZtRaster* line_target = nullptr;  // where view_hline and view_vline write

void pixel_put(int32_t x, int32_t y, int32_t colour) {
  int32_t stride = 0, w = 0, h = 0;
  uint8_t* p = overlay_pixels(line_target, &stride, &w, &h);
  // Clipping is done per pixel, so the line and bracket functions may run over the raster's edges.
  if (!p || x < 0 || y < 0 || x >= w || y >= h) return;
  if (screen_info.depth == 8) p[y * stride + x] = static_cast<uint8_t>(colour);
  else {
    // A colour deeper than 8 bits is stored as two bytes, the low one first.
    p[y * stride + 2 * x] = static_cast<uint8_t>(colour);
    p[y * stride + 2 * x + 1] = static_cast<uint8_t>(colour >> 8);
  }
}

}  // namespace

// Gives the reach of a rotated box along one world axis, relative to the object's origin, without
// building its eight corners. Each local axis adds its smaller product to the low end and its
// larger to the high end: a factor of -1 on the range -1 to 3 adds -3 and 1.
void view_box_axis_extent(const float* rows[3], int32_t axis, const ZtVector& mn, const ZtVector& mx, float* low,
                          float* high) {
  const float lo[3] = {mn.x, mn.y, mn.z}, hi[3] = {mx.x, mx.y, mx.z};
  float a = 0.0f, b = 0.0f;
  for (int32_t r = 0; r < 3; ++r) {
    float p = rows[r][axis] * lo[r], q = rows[r][axis] * hi[r];
    a += p < q ? p : q;
    b += p < q ? q : p;
  }
  *low = a;
  *high = b;
}

void view_buckets_clear() {
  for (GameObject*& head : view_buckets) unlink_list(head);
  // The carried lists go with the buckets: a frame drawn again before the
  // carriers' updates (a pause during a fade) must not push an object onto
  // a list that still holds it.
  for (int32_t i = 0; i < filled_carrier_count; ++i) unlink_list(static_cast<Structure*>(filled_carriers[i])->standing);
  filled_carrier_count = 0;
}

void view_objects_row_reset() {
  track_low = -32000.0f;
  track_high = 32000.0f;
}

// Across is the axis along a drawn line (0 for x) and the bucket number comes from the other axis.
// The extents stored in the object are distances from the eye on the across axis, which
// view_objects_collect_draw compares with the terrain edges.
void view_objects_bucket(int32_t rx, int32_t rz, int32_t rw, int32_t rh, const ZtVector& eye, int32_t across,
                         int32_t upward) {
  // The world repeats after 64 cells, so a larger rectangle would meet a cell twice. Pushing an
  // object a second time would link its bucket into a loop.
  if (rw > 64) rw = 64;
  if (rh > 64) rh = 64;
  const int32_t along = across == 0 ? 2 : 0;
  for (int32_t dz = 0; dz < rh; ++dz)
    for (int32_t dx = 0; dx < rw; ++dx) {
      MapCell* cell = world_cell(rz + dz, rx + dx);
      cell->edge &= static_cast<uint8_t>(~kEdgeCulled);
      for (GameObject* o = cell->objects; o; o = o->cell_next) {
        if (!o->models || !o->models->clumps[0] || !o->frame) continue;
        if (GameObject** list = carried_list(o)) {
          carried_push(o, list);  // the carrier draws it from its render hooks
          continue;
        }
        ZtVector p = position_of(o);
        if (secret_area_hides(p, eye)) continue;
        int32_t bucket;
        if (view_steep) {
          // A steep view keeps one bucket for everything, and the zero extents stop the size of an
          // object from holding it back.
          o->extent_low = o->extent_high = 0.0f;
          bucket = kViewSteepBucket;
        } else {
          const float pa = across == 0 ? p.x : p.z, ea = across == 0 ? eye.x : eye.z;
          const float d = wrap_d(pa - ea);
          const float pl = along == 0 ? p.x : p.z;
          // A volcano is placed by its origin alone; the size of its model plays no part in the
          // bucket or the extents.
          if (o->type == kTypeVolcano) {
            o->extent_low = o->extent_high = d;
            bucket = game_floor(pl) & 63;
          } else {
            ZtVector mn{}, mx{};
            ZtClumpGetBoundingBox(o->models->clumps[0], &mn, &mx);
            const float* rows[3] = {o->frame->right, o->frame->up, o->frame->at};
            float lo = 0, hi = 0, alo = 0, ahi = 0;
            view_box_axis_extent(rows, across, mn, mx, &lo, &hi);
            view_box_axis_extent(rows, along, mn, mx, &alo, &ahi);
            // The margin of 0.2 keeps an object that almost touches a terrain edge waiting: at
            // distance 3 with a reach of -0.5 to 0.5 it covers 2.3 to 3.7.
            o->extent_low = d + lo - 0.2f;
            o->extent_high = d + hi + 0.2f;
            // The object goes to the last line of the walk that it reaches, its high end when the
            // walk goes upward, so the ground it stands on is drawn before it. The mask wraps the
            // seam: 63.8 + 0.5 = 64.3 falls into bucket 0.
            bucket = game_floor(pl + (upward ? ahi : alo)) & 63;
          }
        }
        o->draw_next = view_buckets[bucket];
        view_buckets[bucket] = o;
      }
    }
}

// Takes from the bucket the objects that lie wholly outside the given terrain edge and leaves the
// others for a later call. Side 1 releases objects below the edge, side 2 those above it, and any
// other side releases the whole bucket.
void view_objects_collect_draw(const ZtVector& eye, const ZtVector& look, int32_t bucket, int32_t side, float edge) {
  float low = -32000.0f, high = 32000.0f;
  if (side == 1) {
    if (edge > track_low) track_low = edge;
    // The limit also stays 0.8 short of the eye line. With that offset at 0, an edge of -3
    // releases an object covering -4.7 to -3.3 but not one covering -3.4 to -2. Once both tracked
    // edges have met within 0.05 the limit stays open and everything left is taken.
    if (track_high - track_low >= 0.05f) high = edge < view_eye_line_offset - 0.8f ? edge : view_eye_line_offset - 0.8f;
  } else if (side == 2) {
    if (edge < track_high) track_high = edge;
    if (track_high - track_low >= 0.05f) low = edge > view_eye_line_offset + 0.8f ? edge : view_eye_line_offset + 0.8f;
  }
  if (bucket < 0 || bucket >= kViewBuckets) return;
  const int32_t from = draw_count;
  for (GameObject* o = view_buckets[bucket]; o && draw_count < kViewDrawMax;) {
    // Read before the unlinking below clears draw_next.
    GameObject* next = o->draw_next;
    if (low < o->extent_low && o->extent_high < high) {
      unlink_from_bucket(bucket, o);
      ZtVector p = position_of(o);
      // Depth along the look vector, larger meaning farther, so drawing from the largest key down
      // goes back to front.
      float key = (p.x - eye.x) * look.x + (p.y - eye.y) * look.y + (p.z - eye.z) * look.z;
      // Lifts a volcano above the eye over the limit of 100 used below: a depth of 20 becomes 148,
      // so it is drawn in this call and lies behind what follows.
      if (o->type == kTypeVolcano && p.y > eye.y) key += 128.0f;
      draw_objects[draw_count] = o;
      draw_keys[draw_count] = key;
      draw_order[draw_count] = draw_count;
      ++draw_count;
    }
    o = next;
  }
  // The test covers the entries added by this call. Those under 100 stay in the list until
  // view_objects_draw_rest, where they are sorted together with the entries of other buckets.
  if (draw_count > from) draw_collected(from, &eye, [](float k) { return k >= 100.0f; });
}

void view_objects_draw_rest(const ZtVector* eye) {
  if (draw_count == 0) return;
  draw_collected(0, eye, [](float) { return true; });
}

// Sorts the indexes by ascending key and leaves the keys alone. Equal keys keep their order
// because the comparison is strict. Each pass settles the largest remaining entry at the end, and
// a pass without a swap ends the work.
void objects_sort_by_distance(const float* keys, int32_t* idx, int32_t n) {
  for (int32_t pass = 0; pass < n - 1; ++pass) {
    bool swapped = false;
    for (int32_t i = 0; i < n - 1 - pass; ++i) {
      if (keys[idx[i]] > keys[idx[i + 1]]) {
        int32_t t = idx[i];
        idx[i] = idx[i + 1];
        idx[i + 1] = t;
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

// Gives the multiple of 64 to add to the viewpoint v so that o comes within [-32, 32) of it. With
// o = 2 and v = 60 the difference is -58, the result is -64, and the viewpoint moves to -4, six
// units away. The loops also cope with differences of several worlds.
float wrap_copy_offset(float o, float v) {
  float d = o - v;
  int32_t n = 0;
  if (d < -32.0f) {
    while (d < -32.0f) {
      d += 64.0f;
      ++n;
    }
    return -64.0f * static_cast<float>(n);
  }
  if (d >= 32.0f) {
    while (d >= 32.0f) {
      d -= 64.0f;
      ++n;
    }
    return 64.0f * static_cast<float>(n);
  }
  return 0.0f;
}

bool secret_area_hides(const ZtVector& p, const ZtVector& eye) {
  for (int32_t i = 0; level_secret_areas && i < level_secret_area_count; ++i) {
    const SecretArea& s = level_secret_areas[i];
    // The ranges are half open, so a point on the border between two adjoining areas belongs to
    // one of them. The first area that contains the point decides.
    if (!(s.x0 <= p.x && p.x < s.x1 && s.z0 <= p.z && p.z < s.z1)) continue;
    if (p.y > s.height) return false;
    // The eye may be up to 0.1 above the area's height and still count as inside. With a height of
    // 5, an object at 3 is seen from 5.05 within the area and hidden from 6.
    bool inside = s.x0 <= eye.x && eye.x < s.x1 && s.z0 <= eye.z && eye.z < s.z1 && eye.y - s.height <= 0.1f;
    return !inside;
  }
  return false;
}

// The area comes multiplied by the object's lod_scale, and screens that are not 200 lines high
// halve it. A 40 by 30 rectangle with scale 16 gives 19200: level 1 at 200 lines, but 9600 and
// level 2 otherwise.
int32_t view_lod_for_area(int64_t area, int32_t screen_height) {
  if (screen_height != 200) area >>= 1;
  if (area > 0x100000) return 0;
  if (area > 0x4000) return 1;
  return 2;
}

void view_object_draw(GameObject* o, const ZtVector* eye_in) {
  ZtCamera* cam = screen_info.camera;
  if (!o || !o->models || !o->frame || !cam) return;
  ZtVector eye = camera_position_cache;
  if (eye_in) eye = *eye_in;
  else ZtCameraGetPosition(cam, &eye);
  // Moves the camera instead of the object, to the world copy nearest to it. The shift is worked
  // out from the eye passed in, so shifts do not add up over several objects; the camera stays at
  // the shifted place on return.
  camera_set_position_cached(eye.x + wrap_copy_offset(o->frame->pos[0], eye.x), eye.y,
                             eye.z + wrap_copy_offset(o->frame->pos[2], eye.z));
  int32_t lod = (o->lod >= 0 && o->lod <= 2) ? o->lod : 0;
  ZtClump* model = o->models->clumps[lod];
  if (!model) model = o->models->clumps[0];
  if (!model) return;
  ZtClumpTransform(model, o->frame, kZtCombineReplace);
  int32_t x = 0, y = 0, w = 0, h = 0;
  ZtClumpGetScreenRect(model, cam, &x, &y, &w, &h);
  // An empty rectangle at or before the origin counts as not visible; such an object is neither
  // drawn nor offered as a target.
  if (x <= 0 && y <= 0 && w <= 0 && h <= 0) return;
  if (o->type != kTypeProjectile) {
    view_target_choose(o);
    // Widened to 64 bits before the multiplication, since width, height and scale together can
    // exceed 32 bits.
    int32_t level = view_lod_for_area(static_cast<int64_t>(w) * h * o->lod_scale, screen_info.height);
    if (level != o->lod && o->models->clumps[level]) {
      o->lod = level;
      model = o->models->clumps[level];
      // The new level is another clump, which has not been given the object's frame yet.
      ZtClumpTransform(model, o->frame, kZtCombineReplace);
    }
    material_mode_apply_clump(model, o->lod == 0 ? 3 : 1);
  } else {
    if (o->models->clumps[0]) material_mode_apply_clump(o->models->clumps[0], 3);
  }
  // A missing hook permits the drawing. A hook that returns zero suppresses both the model and the
  // post_render call.
  if (!o->handlers.pre_render || o->handlers.pre_render(o, 0)) {
    ZtClumpRender(model);
    PlayerCraft* craft = local_craft();
    // Keeps the locked target's rectangle for view_target_brackets_draw, with view_target_drawn
    // telling that it belongs to this frame.
    if (craft && craft->target == o) {
      view_target_rect[0] = x;
      view_target_rect[1] = y;
      view_target_rect[2] = w;
      view_target_rect[3] = h;
      view_target_drawn = 1;
    }
    if (o->handlers.post_render) o->handlers.post_render(o);
  }
  view_polygon_count += ZtClumpGetPolygonCount(model);
}

// Draws a linked list from far to near without changing its links. It works behind the entries
// already in the draw list, so a render hook can call it while an outer draw is still running.
void view_objects_draw_sorted(GameObject* head, const ZtVector* eye_in) {
  ZtVector eye = camera_position_cache;
  if (eye_in) eye = *eye_in;
  const int32_t from = draw_count;
  for (GameObject* o = head; o && draw_count < kViewDrawMax; o = o->draw_next) {
    if (!o->frame) continue;
    ZtVector p = position_of(o);
    float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
    draw_objects[draw_count] = o;
    // The squared distance sorts like the distance itself and needs no root.
    draw_keys[draw_count] = dx * dx + dy * dy + dz * dz;
    draw_order[draw_count] = draw_count;
    ++draw_count;
  }
  if (draw_count > from) draw_collected(from, &eye, [](float) { return true; });
  draw_count = from;
}

// --- Targeting ----------------------------------------------------------------

void view_target_reset() {
  // Has to run before the objects of a frame are drawn, because the best score can only rise while
  // they are offered.
  view_target_best = -100001.0f;
  view_target_chosen = nullptr;
  view_target_drawn = 0;
}

void view_target_choose(GameObject* o) {
  if (!o || !(o->type & 0xB94463u)) return;
  PlayerCraft* craft = local_craft();
  if (!craft || !craft->frame || !o->frame) return;
  if (o == craft) return;
  // A craft in state 1, the state obj_faces_point treats as on the ground, is no candidate.
  if (o->type == kTypePlayer && static_cast<PlayerCraft*>(o)->state == 1) return;
  GameObject* locked = craft->target;
  // While the target time is negative the choice is suspended and no candidate is recorded.
  if (locked && craft->target_time < 0.0f) return;
  auto dist2 = [&](const GameObject* a) {
    float dx = wrap_d(a->frame->pos[0] - craft->frame->pos[0]), dy = a->frame->pos[1] - craft->frame->pos[1];
    float dz = wrap_d(a->frame->pos[2] - craft->frame->pos[2]);
    return dx * dx + dy * dy + dz * dz;
  };
  const float k = dist2(o);
  float score;
  // Without a lock the nearest candidate wins.
  if (!locked || !locked->frame) score = -k;
  else if (o == locked) score = -100000.0f;
  else {
    const float k2 = dist2(locked);
    // Steps on to the next object farther away than the locked one, or back to the nearest if none
    // is farther. With the lock at 100, squared distances of 25, 150 and 400 score -99925, 99950
    // and 99700, so 150 is chosen.
    score = k > k2 ? 100000.0f - (k - k2) : (k2 - k) - 100000.0f;
  }
  if (score > view_target_best) {
    view_target_best = score;
    view_target_chosen = o;
  }
}

GameObject* view_target() {
  // A record freed since the frame was drawn is no target.
  return view_target_chosen && obj_state(view_target_chosen) != 0 ? view_target_chosen : nullptr;
}

// --- Overlays -----------------------------------------------------------------

void view_hline(int32_t x, int32_t y, int32_t n, int32_t colour) {
  for (int32_t i = 0; i < n; ++i) pixel_put(x + i, y, colour);
}
void view_vline(int32_t x, int32_t y, int32_t n, int32_t colour) {
  for (int32_t i = 0; i < n; ++i) pixel_put(x, y + i, colour);
}
void view_frame_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour) {
  view_hline(x, y, w, colour);
  view_hline(x, y + h - 1, w, colour);
  view_vline(x, y, h, colour);
  view_vline(x + w - 1, y, h, colour);
}

void view_crosshair_draw() {
  line_target = screen_info.raster;
  const bool small = screen_info.height == 200;
  const int32_t a = small ? 7 : 14;
  int32_t x = screen_info.width / 2;
  // Raises the crosshair above the middle by a share that shrinks with the view: on 480 lines a
  // view 240 high gives 30 * 240 / 480 = 15. The inner test avoids dividing by a zero height.
  int32_t y = screen_info.height / 2 -
              (small ? 15 : 30) * view_rect.height / (screen_info.height > 0 ? screen_info.height : 1);
  if (x < a) x = a;
  if (x > screen_info.width - a - 1) x = screen_info.width - a - 1;
  if (y < a) y = a;
  if (y > screen_info.height - a - 1) y = screen_info.height - a - 1;
  const int32_t c = standard_colours.yellow;
  view_hline(x - a, y, 4, c);
  // Starts three pixels before the right end, so this dash ends on x + a just as the left one
  // begins on x - a.
  view_hline(x + a - 3, y, 4, c);
  view_vline(x - 3, y - 1, 3, c);
  view_vline(x + 3, y - 1, 3, c);
}

void view_target_brackets_draw() {
  line_target = screen_info.raster;
  const int32_t w = view_target_rect[2], h = view_target_rect[3];
  const int32_t size = w > h ? w : h;
  const bool small = screen_info.height == 200;
  // Half the side of the bracket square, in two sizes by the larger side of the target, so it does
  // not follow the target's exact outline.
  const int32_t i = small ? (size > 15 ? 7 : 4) : (size >= 32 ? 14 : 8);
  int32_t cx = view_target_rect[0] + w / 2, cy = view_target_rect[1] + h / 2;
  const int32_t vw = view_rect.width, vh = view_rect.height;
  // The centre is still relative to the view here; this keeps the whole square inside the view
  // when the target lies partly outside.
  if (cx < i) cx = i;
  if (cx > vw - i - 1) cx = vw - i - 1;
  if (cy < i) cy = i;
  if (cy > vh - i - 1) cy = vh - i - 1;
  PlayerCraft* craft = local_craft();
  // With a negative target time the brackets blink, four clock units red and four white: red for 4
  // to 7, white for 8 to 11.
  const bool red = craft && craft->target_time < 0.0f && (game_floor(game_clock.clock) & 4);
  const int32_t c = red ? standard_colours.red : standard_colours.white;
  for (int32_t sy = -1; sy <= 1; sy += 2)
    for (int32_t sx = -1; sx <= 1; sx += 2) {
      const int32_t px = view_rect.x + cx + sx * i, py = view_rect.y + cy + sy * i;
      pixel_put(px, py, c);
      // Two more pixels across and one along the side, all towards the centre, give each corner
      // its L shape.
      pixel_put(px - sx, py, c);
      pixel_put(px - 2 * sx, py, c);
      pixel_put(px, py - sy, c);
    }
}

void view_tint(int32_t kind) {
  // The tint replaces palette indexes through a table, so it applies to 8 bit screens.
  if (screen_info.depth != 8) return;
  int32_t stride = 0, w = 0, h = 0;
  uint8_t* p = overlay_pixels(screen_info.raster, &stride, &w, &h);
  if (!p) return;
  int32_t table;
  if (kind == 1) {
    // The remaining time, rounded, picks the red table, so the tint steps down as it runs out: 2.3
    // left gives floor(2.8) = 2.
    int32_t k = game_floor(tint_end_time - game_clock.clock + 0.5);
    if (k < 0) k = 0;
    if (k > 3) k = 3;  // a saved end time far ahead must not leave the tables
    table = kTintRed1 + k;
  } else if (kind == 3) {
    table = kTintAmberGrey;
  } else {
    table = kTintBlueGrey;
  }
  const uint8_t* t = tint_tables[table];
  int32_t x0 = view_rect.x, y0 = view_rect.y, vw = view_rect.width, vh = view_rect.height;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x0 + vw > w) vw = w - x0;
  if (y0 + vh > h) vh = h - y0;
  // The width is rounded down to a multiple of four, so 318 gives 316.
  const int32_t n = (vw / 4) * 4;
  for (int32_t y = 0; y < vh; ++y) {
    uint8_t* row = p + static_cast<int64_t>(y0 + y) * stride + x0;
    for (int32_t x = 0; x < n; ++x) row[x] = t[row[x]];
  }
}

// The rectangle holds screen pixels here, not cells: z is the top line and h the height in lines.
void view_border_fill(const CellRect& r) {
  if (!screen_info.raster) return;
  const ZtRect screen_clip{0, 0, ZtRasterGetWidth(screen_info.raster), ZtRasterGetHeight(screen_info.raster)};
    blit_setup(screen_info.depth, nullptr, screen_info.raster, &screen_clip, &screen_clip, 0);
  blit_fill(r.x, r.z, r.w, r.h, standard_colours.dark_grey);
  blit_finish();
}

namespace {

// The normal of the terrain under a model's bounding box: its bottom
// corners (x0, z0), (x1, z0) and (x0, z1) taken to world space and set on
// the terrain, crossed as (x0, z1) - (x0, z0) by (x1, z0) - (x0, z0).
ZtVector terrain_normal_under(GameObject* o) {
  ZtClump* model = o->models ? o->models->clumps[0] : nullptr;
  // An object without a model is given a small square of 0.2 around its origin.
  ZtVector lo{-0.1f, 0.0f, -0.1f}, hi{0.1f, 0.0f, 0.1f};
  if (model) {
    ZtClumpGetVertex(model, -1, &lo);
    ZtClumpGetVertex(model, -6, &hi);
  }
  ZtVector c[3] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}};
  for (ZtVector& v : c) {
    // The corner must be in world space first, because the terrain height is looked up at its
    // world position and then replaces its y.
    ZtMatrixTransformPoint(&v, o->frame);
    terrain_height_at(&v, &v.y, nullptr, nullptr, nullptr);
  }
  const ZtVector a{c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z};
  const ZtVector b{c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
  // This order of the factors points the normal up on level ground when the frame is upright: (0,
  // 0, 0.2) by (0.2, 0, 0) gives (0, 0.04, 0). The length is left as it is, since the caller uses
  // only signs.
  return ZtVector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

// True when the point lies below the plane through the object's origin, tilted with the object or,
// for a craft on the ground, with the terrain. Objects that are not on the ground give false.
bool obj_faces_point(GameObject* o, const ZtVector& point) {
  if (!o || !o->frame) return false;
  const bool craft_on_ground = o->type == kTypePlayer && obj_state(o) == 1;
  // The boss counts only in its ground variants 1 to 3 (0, 4 and 5 fly).
  const int32_t variant = o->type == kTypeBoss ? static_cast<Boss*>(o)->variant : 0;
  const bool standing_boss = variant >= 1 && variant <= 3;
  if (!(o->type & kTypesOnGround) && !standing_boss && !craft_on_ground) return false;
  ZtVector n{o->frame->up[0], o->frame->up[1], o->frame->up[2]};
  if (craft_on_ground) n = terrain_normal_under(o);
  // Turns the normal upward, so an overturned object gives the same answer as an upright one.
  if (n.y < 0.0f) n = ZtVector{-n.x, -n.y, -n.z};
  float dx = wrap_d(point.x - o->frame->pos[0]), dy = point.y - o->frame->pos[1];
  float dz = wrap_d(point.z - o->frame->pos[2]);
  // The sign tells the side: on level ground a point 2 lower gives -2 and true, while a point
  // exactly in the plane gives 0 and false.
  return dx * n.x + dy * n.y + dz * n.z < 0.0f;
}
