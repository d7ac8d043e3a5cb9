// The pointer in the front end (choosing, turning and closing pages,
// clicking items, the hover light), the rules all page items share (click
// sound, dial and switch animation, item models and captions), the game
// pages (0 new game, 1 save and load, 7 quit) and the storing of the menu
// values into the game settings.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frontend/frontend_layout.h"
#include "frontend/frontend_state.h"
#include "game/core/display.h"
#include "game/core/input.h"
#include "game/core/level_load.h"
#include "game/core/random.h"
#include "game/core/savegame.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/video_state.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/objects/player.h"
#include "zt/core/binary.h"
#include "zt/core/builder.h"
#include "zt/core/camera.h"
#include "zt/core/clip.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/polygon.h"
#include "zt/core/raster.h"
#include "zt/core/scene.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"

namespace {

// The shared top matrix of the matrix stack, not a private one. Each helper that builds a
// transform writes over it, so fill it right before use and expect nothing in it to survive a call
// such as frontend_item_place.
ZtMatrix* scratch() { return ZtMatrixStackTop(); }

// Null for an index out of range and for an item that failed to load. render accepts null, so the
// draw functions pass the result on unchecked.
ZtClump* item(int32_t page, int32_t i) {
  return i >= 0 && i < frontend.item_count[page] ? frontend.items[page][i] : nullptr;
}

// The item index of a picked clump on a page, -1 none.
int32_t item_index(int32_t page, ZtClump* picked) {
  // The pick may return a child part of an item, so each item is tested for containing the clump
  // rather than being equal to it. Null entries are skipped but keep their index.
  for (int32_t i = 0; i < frontend.item_count[page]; ++i)
    if (frontend.items[page][i] && frontend_is_part_of(frontend.items[page][i], picked)) return i;
  return -1;
}

}  // namespace

// The screen point of a pointer position (-1..1 from the centre).
void frontend_screen_point(float px, float py, int32_t* x, int32_t* y) {
  int32_t vx = 0, vy = 0, vw = 0, vh = 0;
  if (screen_info.camera) ZtCameraGetViewport(screen_info.camera, &vx, &vy, &vw, &vh);
  // Each axis starts at the screen centre, adds the pointer share of half the size and then
  // becomes relative to the window. With a width of 640 and window_x 0, px -0.5 gives 320 - 160 =
  // 160.
  const int32_t w = screen_info.width, h = screen_info.height;
  *x = w / 2 + game_floor(static_cast<double>(px) * w / 2) - screen_info.window_x;
  *y = h / 2 + game_floor(static_cast<double>(py) * h / 2) - screen_info.window_y;
  (void)vx, (void)vy;
}

namespace {

void screen_point(float px, float py, int32_t* x, int32_t* y) { frontend_screen_point(px, py, x, y); }

}  // namespace

// The page under the pointer and the picked clump (the item).
int32_t frontend_pick(float px, float py, ZtClump** picked, ZtVector* point) {
  *picked = nullptr;
  // Without a scene or camera the answer is -1 with *picked null, and *point is left as the caller
  // set it.
  if (!frontend.scene || !screen_info.camera) return -1;
  int32_t x, y;
  screen_point(px, py, &x, &y);
  ZtPickRecord record{};
  ZtScenePick(frontend.scene, x, y, screen_info.camera, &record);
  if (record.hit != 1 || !record.clump) return -1;
  *picked = record.clump;
  // Written only on a hit, so callers that use the point start it at zero.
  if (point) *point = record.point;
  ZtClump* root = ZtClumpGetRoot(record.clump);
  // A pick anywhere in a page's tree counts as that page, because the comparison is made on the
  // root of the clump.
  for (int32_t p = 0; p < kFrontendPages; ++p)
    if (frontend.pages[p].model && frontend.pages[p].model == root) return p;
  // Here *picked is set although no page matched, so a result of -1 does not mean that nothing was
  // hit.
  return -1;
}

namespace {

int32_t pick(float px, float py, ZtClump** picked, ZtVector* point) { return frontend_pick(px, py, picked, point); }

void render(ZtClump* c) {
  if (c) frontend_render_tree(c);
}

// The local player's count in item slot 7. The mask keeps the pool index within 0 to 7, and a
// player without an item record counts as having none.
int32_t save_items() {
  const PlayerItems* items = player_pool[session.local_player & 7].items;
  return items ? items->slot_counts[7] : 0;
}

// Saving needs a front end opened from a running game that is not a net game, and then either
// free_save_flag or at least one save item.
bool can_save() {
  return frontend.from_game && !session.net_game && (free_save_flag || save_items() >= 1);
}

// Drives the mark over the load button. frontend_load_click tests the same conditions itself, but
// there an empty slot still gives the click sound.
bool can_load() {
  const int32_t s = frontend.slot;
  return session.net_available && !frontend.for_saving && !save_slots.empty[s];
}

// --- Page 0, new game ---

void page0_build() {
  FrontendState& f = frontend;
  const float at[3] = {0.0f, 0.0f, 0.2f};
  f.dial[0] = frontend_body_create(f.pages[0].model, at);
  ZtMatrix* m = scratch();
  ZtMatrixRotate(m, 1.0f, 0.0f, 0.0f, 45.0f, 1);
  if (f.dial[0]) ZtClumpTransform(f.dial[0], m, 2);
  // The dial must exist by now: items that belong on it are attached while loading, and are
  // destroyed when there is none.
  frontend_items_load(0);
  // An out-of-range difficulty falls back to 1 before it is used as an angle, a text number and an
  // item index.
  if (f.difficulty < 0 || f.difficulty > 2) f.difficulty = 1;
  if (f.dial[0]) {
    // Items sit 120 degrees apart on the dial, so turning it back by the chosen item's angle
    // brings that one to the front. Difficulty 2 gives -240.
    ZtMatrixRotate(m, 0.0f, 1.0f, 0.0f, -120.0f * f.difficulty, 1);
    ZtClumpTransformJoint(f.dial[0], m, 1);
  }
}

void page_items_release(int32_t page) {
  // The items go first, each detached from its parent, so that none of them still hangs from the
  // dial when the dial is destroyed below.
  frontend_items_free(page);
  for (ZtClump*& s : frontend.switches[page]) s = nullptr;
  if (frontend.dial[page]) {
    ZtClumpRemoveFromParent(frontend.dial[page]);
    ZtClumpDestroy(frontend.dial[page]);
  }
  frontend.dial[page] = nullptr;
}

void page0_release() { page_items_release(0); }

// Draws nothing. It refreshes the flag that page0_click requires before it starts a new game.
void page0_captions() { session.net_available = net_available(); }

void page0_frame() {
  frontend_item_step(frontend.dial[0]);
  // The counter is still 0 on the frame of the last turning step, so the new name appears one
  // frame later, when it has dropped to -1. Until then the old caption stays.
  if (frontend.dial_counter >= 0) return;
  static const int32_t x[3] = {16, 8, 24};
  const int32_t d = frontend.difficulty;
  // The whole row is restored first, because a shorter name would leave the ends of a longer one
  // standing.
  frontend_strip(nullptr, 0, 100, 128);
  frontend_text_draw(language_string(132 + d), frontend.button, x[d], 100, 1);
}

// The chosen item is drawn after the other two and item 3 comes last, so the front of the dial
// follows its back.
void page0_draw() {
  const int32_t d = frontend.difficulty;
  for (int32_t b = 0; b < 3; ++b)
    if (b != d) render(item(0, b));
  render(item(0, d));
  render(item(0, 3));
}

// Clicking the difficulty already chosen does nothing. Item 3 starts the game with the difficulty
// the dial shows.
void page0_click(ZtClump* picked, float, float) {
  const int32_t i = item_index(0, picked);
  if (i >= 0 && i < 3 && i != frontend.difficulty) {
    frontend_difficulty_select(i);
  } else if (i == 3 && frontend.difficulty >= 0 && session.net_available) {
    frontend_new_game();
  }
}

// --- Page 1, save and load ---

// A slot button: a two-sided square of side 0.1 showing a quarter of a slot
// texture.
ZtClump* slot_button(int32_t i) {
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildColor(1.0f, 0.0f, 0.0f);
  ZtBuildSurface(0.2f, 0.7f, 0.0f);
  ZtBuildLightSampling(1);
  ZtBuildTextureModes(0);
  // Four slots share one texture: the lowest bit picks the left or right half, the next one the
  // upper or lower. Slot 6 uses texture 1 with u0 = 0 and v0 = 0.5.
  const float u0 = (i & 1) ? 0.5f : 0.0f, v0 = (i % 4) >= 2 ? 0.5f : 0.0f;
  const float h = 0.05f;  // half the side
  const float corner[4][2] = {{-h, h}, {h, h}, {h, -h}, {-h, -h}};
  int32_t n[4];
  for (int32_t k = 0; k < 4; ++k) {
    float open[3] = {corner[k][0], corner[k][1], 0.0f}, local[3];
    frontend_open_to_local(open, local);
    // The span is 0.49, not 0.5, so the far edge stays inside this slot's quarter and does not
    // touch the neighbour's picture. The upper corners get the smaller v.
    float uv[2] = {corner[k][0] < 0 ? u0 : u0 + 0.49f, corner[k][1] > 0 ? v0 : v0 + 0.49f};
    n[k] = ZtBuildVertexExt(local[0], local[1], local[2], uv, nullptr);
  }
  // The same four corners in opposite winding order, which makes the square visible from both
  // sides.
  int32_t front[4] = {n[0], n[3], n[2], n[1]}, back[4] = {n[0], n[1], n[2], n[3]};
  ZtBuildPolygonExt(4, front, 0);
  ZtBuildPolygonExt(4, back, 0);
  ZtClump* c = nullptr;
  ZtClumpEnd(&c);
  ZtModelEnd();
  static const float kRed[3] = {1.0f, 0.0f, 0.0f};
  frontend_paint(c, kRed);
  ZtTexture* t = save_slots.textures[i / 4];
  // Without a texture the button stays plain red. Polygons are numbered from 1, so the loop runs
  // up to and including the count.
  if (c && t)
    for (int32_t p = 1; p <= ZtClumpGetPolygonCount(c); ++p) ZtPolygonSetTexture(ZtClumpGetPolygon(c, p), t);
  return c;
}

void page1_build() {
  FrontendState& f = frontend;
  // Runs before the buttons are built, since slot_button takes its pictures from save_slots.
  savegame_list_slots();
  const float at[3] = {0.0f, -0.1f, 0.5f};
  f.dial[1] = frontend_body_create(f.pages[1].model, at);
  ZtMatrix* m = scratch();
  ZtMatrixRotate(m, 1.0f, 0.0f, 0.0f, 30.0f, 1);
  if (f.dial[1]) ZtClumpTransform(f.dial[1], m, 2);
  for (int32_t i = 0; i < 8; ++i) {
    f.slots[i] = f.dial[1] ? slot_button(i) : nullptr;
    if (!f.slots[i]) continue;
    const float rim[3] = {0.0f, 0.0f, -0.5f};
    frontend_item_place(f.slots[i], f.dial[1], rim, 1.0f);
    // frontend_item_place has just used the same scratch matrix, so mode 1 starts it afresh.
    // Applied after the placing, the rotation swings the button around the dial's axis: slot 2
    // ends up at 90 degrees.
    ZtMatrixRotate(m, 0.0f, 1.0f, 0.0f, 45.0f * i, 1);
    ZtClumpTransform(f.slots[i], m, 3);
  }
  frontend_items_load(1);
  if (f.dial[1]) {
    // Turns the dial back by the chosen slot's angle, so slot 3 needs -135 degrees to face front.
    ZtMatrixRotate(m, 0.0f, 1.0f, 0.0f, -45.0f * f.slot, 1);
    ZtClumpTransformJoint(f.dial[1], m, 1);
  }
}

void page1_release() {
  for (ZtClump*& s : frontend.slots) s = nullptr;  // children of the dial
  page_items_release(1);
}

void page1_captions() {
  // Left alone when the page was opened for saving, where can_load refuses anyway.
  if (!frontend.for_saving) session.net_available = net_available();
}

void page1_frame() {
  FrontendState& f = frontend;
  frontend_item_step(f.dial[1]);
  if (f.dial_counter >= 0) return;
  const int32_t s = f.slot;
  char text[40];
  // The precision caps the read at kSaveNameBytes, so a name that fills its field without a
  // terminator is not read past its end.
  std::snprintf(text, sizeof text, "%d:%.*s", s + 1, kSaveNameBytes, save_slots.names[s]);
  frontend_strip(text, 8, 84, 120);
  if (f.name_entry && frontend_blink()) {
    const int32_t len = static_cast<int32_t>(strnlen(save_slots.names[s], kSaveNameBytes));
    // The row starts at x 8 and the slot digit and colon take 16 pixels, so the name begins at 24.
    // After five letters the cursor stands at 64. The strip above wipes it again in the frames
    // where it blinks off.
    frontend_text_draw("_", f.button, 24 + 8 * len, 84, 1);
  }
  if (f.from_game) {
    std::snprintf(text, sizeof text, "%d", save_items());
    frontend_strip(text, 30, 104, 24);
  }
  // An empty slot leaves the text empty, and the strip then only wipes the level number of the
  // slot shown before.
  text[0] = 0;
  if (!save_slots.empty[s])
    std::snprintf(text, sizeof text, "%d.%d", level_world_number(save_slots.levels[s]),
                  level_stage_number(save_slots.levels[s]));
  frontend_strip(text, 74, 104, 24);
  // The marks go straight onto the screen at fixed places, which fit the buttons only while the
  // page is not turning.
  if (f.turn_counter == 0) {
    if (!can_save()) frontend_mark(102, 136);
    if (!can_load()) frontend_mark(200, 136);
  }
}

// Draws the wheel from far to near: the slot opposite the chosen one, then pairs at distance 3, 2
// and 1, then the chosen slot. For slot 1 the order is 5, 6, 4, 7, 3, 0, 2, 1.
void page1_draw() {
  const int32_t s = frontend.slot;
  render(frontend.slots[(s + 4) & 7]);
  for (int32_t d = 3; d >= 1; --d) {
    render(frontend.slots[(s - d + 8) & 7]);
    render(frontend.slots[(s + d) & 7]);
  }
  render(frontend.slots[s]);
  render(item(1, 0));
  render(item(1, 1));
}

void page1_click(ZtClump* picked, float, float) {
  for (int32_t j = 0; j < 8; ++j)
    if (frontend.slots[j] && frontend_is_part_of(frontend.slots[j], picked)) {
      // A click on the slot already in front is used up here without sound or turn.
      if (j != frontend.slot) frontend_slot_select(j);
      return;
    }
  const int32_t i = item_index(1, picked);
  if (i == 0) frontend_save_click();
  if (i == 1) frontend_load_click();
}

// --- Page 7, quit ---

void page7_build() { frontend_items_load(7); }
void page7_release() { page_items_release(7); }
void page7_captions() {
  const char* text = language_string(127);
  // Centres the text in the 128 pixel wide button at 8 pixels a letter: ten letters start at (128
  // - 80) / 2 = 24.
  frontend_text_draw(text, frontend.button, (128 - 8 * static_cast<int32_t>(std::strlen(text))) / 2, 24, 1);
}
void page7_frame() {}
void page7_draw() {
  render(item(7, 0));
  render(item(7, 1));
}
// Item 0 ends the program. Item 1 declines and just turns the page away.
void page7_click(ZtClump* picked, float, float) {
  const int32_t i = item_index(7, picked);
  if (i == 0) frontend_quit_yes(1);
  if (i == 1) {
    frontend_click_sound();
    frontend_page_turn_start();
  }
}

}  // namespace

const FrontendPageHooks frontend_game_hooks[3] = {
    {page0_build, page0_release, page0_captions, page0_frame, page0_draw, page0_click},
    {page1_build, page1_release, page1_captions, page1_frame, page1_draw, page1_click},
    {page7_build, page7_release, page7_captions, page7_frame, page7_draw, page7_click},
};

// Indexed by page number. The game table's third entry belongs to page 7, and settings entries 0
// to 4 serve pages 2 to 6, so the order here must match both tables.
const FrontendPageHooks frontend_page_hooks[kFrontendPages] = {
    frontend_game_hooks[0],     frontend_game_hooks[1],     frontend_settings_hooks[0], frontend_settings_hooks[1],
    frontend_settings_hooks[2], frontend_settings_hooks[3], frontend_settings_hooks[4], frontend_game_hooks[2],
};

// --- Shared item rules ---

bool frontend_still() { return frontend.turn_counter == 0 && frontend.dial_counter <= 0; }

// From here the counter is not 0, so frontend_still holds back clicks until the turn has run out.
void frontend_page_turn_start() {
  frontend.turn_frames = frontend_turn_frames();
  frontend.turn_counter = frontend.turn_frames;
}

void frontend_click(int32_t sound, int32_t voice) {
  if (!session.sound_on) return;
  // Sets the sound's volume from the menu value before it starts, so a click already follows an
  // effects setting that has not been stored yet.
  sound_set_param(4, sound, &frontend.effects);
  sound_voice_start(sound, voice, 32);
}

void frontend_click_sound() { frontend_click(7, 1); }

void frontend_test_sound() {
  if (!session.sound_on) return;
  sound_set_param(4, 9, &frontend.effects);
  sound_voice_start(9, 1, 32);
}

// Turns a step difference on a ring of n places into the shorter way round. With n = 3, d = 2
// becomes -1, so -120 degrees at a step of 120. Exactly half way keeps its sign. One correction is
// made, so d must lie between -n and n.
float frontend_short_way(int32_t d, int32_t n, float step) {
  if (d > n / 2) d -= n;
  if (d < -(n / 2)) d += n;
  return static_cast<float>(d) * step;
}

// Starts the one turn that dials and switches share; a second call replaces the first. The frame
// count is a divisor and must be above 0. A turn of 120 degrees over 10 frames moves 12 a frame.
void frontend_item_turn(float degrees) {
  const int32_t m = frontend_turn_frames();
  frontend.dial_counter = m;
  frontend.dial_step = degrees / static_cast<float>(m);
}

// Makes one step per call and returns 1 exactly once, on the last. With a counter of 10, ten calls
// turn the body, the tenth reports the end, and the eleventh only moves the counter to -1.
int32_t frontend_item_step(ZtClump* body) {
  if (frontend.dial_counter < 0) return 0;
  if (--frontend.dial_counter < 0) return 0;
  // A missing body still lets the counter run down, so the page does not stay locked.
  if (body) {
    ZtMatrix* m = scratch();
    ZtMatrixRotate(m, 0.0f, 1.0f, 0.0f, frontend.dial_step, 1);
    ZtClumpTransformJoint(body, m, 2);
  }
  return frontend.dial_counter == 0;
}

void frontend_button_clear() {
  ZtRaster* to = frontend.button;
  ZtRaster* from = frontend.button_base;
  // Pixels are copied raw, so both rasters need the same depth. Otherwise the captions are left as
  // they are.
  if (!to || !from || ZtRasterGetDepth(to) != ZtRasterGetDepth(from)) return;
  const int32_t h = std::min(ZtRasterGetHeight(to), ZtRasterGetHeight(from));
  const int32_t bytes = std::min(ZtRasterGetWidth(to), ZtRasterGetWidth(from)) * ZtRasterGetDepth(to) / 8;
  uint8_t* d = raster_lock_pixels(to);
  const uint8_t* s = raster_lock_pixels(from);
  // Copied row by row, because the two rasters may have different strides.
  if (d && s)
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(d + y * ZtRasterGetStride(to), s + y * ZtRasterGetStride(from), static_cast<size_t>(bytes));
  raster_unlock_pixels(from);
  raster_unlock_pixels(to);
}

// Restores an 8 pixel high band of the button from the clean base picture, then writes the text
// over it. Null or empty text only erases. The width limits the erased band, not the text.
void frontend_strip(const char* text, int32_t x, int32_t y, int32_t w) {
  ZtRaster* to = frontend.button;
  ZtRaster* from = frontend.button_base;
  if (!to) return;
  if (from && ZtRasterGetDepth(to) == ZtRasterGetDepth(from)) {
    const int32_t bpp = ZtRasterGetDepth(to) / 8;
    // Clips the band to both rasters. For x = 30 and w = 24, columns 30 to 53 are restored.
    const int32_t x0 = std::max(0, x), x1 = std::min({x + w, ZtRasterGetWidth(to), ZtRasterGetWidth(from)});
    const int32_t y0 = std::max(0, y), y1 = std::min({y + 8, ZtRasterGetHeight(to), ZtRasterGetHeight(from)});
    uint8_t* d = raster_lock_pixels(to);
    const uint8_t* s = raster_lock_pixels(from);
    if (d && s && x1 > x0)
      for (int32_t r = y0; r < y1; ++r)
        std::memcpy(d + r * ZtRasterGetStride(to) + x0 * bpp, s + r * ZtRasterGetStride(from) + x0 * bpp,
                    static_cast<size_t>((x1 - x0) * bpp));
    raster_unlock_pixels(from);
    raster_unlock_pixels(to);
  }
  if (text && *text) frontend_text_draw(text, to, x, y, 1);
}

// Positions are given for the small screen and doubled on the big one: (102, 136) becomes (204,
// 272), with a mark of 32 pixels instead of 16.
void frontend_mark(int32_t x, int32_t y) {
  if (!frontend.disabled) return;
  const int32_t k = frontend_big() ? 2 : 1, c = 16 * k;
  raster_rect_copy(frontend.disabled, screen_info.raster, 0, 0, x * k, y * k, c, c, 1);
}

void frontend_item_place(ZtClump* c, ZtClump* parent, const float open[3], float scale) {
  float local[3];
  frontend_open_to_local(open, local);
  ZtMatrix* m = scratch();
  // Scale first, then move. The other way round the offset would shrink too, to a hundredth for
  // items placed at scale 0.01.
  ZtMatrixScale(m, scale, scale, scale, 1);
  ZtMatrixTranslate(m, local[0], local[1], local[2], 3);
  ZtClumpTransform(c, m, 1);
  // Without a parent the clump is placed but stays loose, and the caller still has to attach or
  // destroy it.
  if (parent) ZtClumpAddChild(parent, c);
}

// Makes an empty clump that carries other clumps, so turning it turns all its children. Null when
// there is no parent to hold it.
ZtClump* frontend_body_create(ZtClump* parent, const float open[3]) {
  if (!parent) return nullptr;
  ZtClump* c = ZtClumpCreate(0, 0);
  if (c) frontend_item_place(c, parent, open, 1.0f);
  return c;
}

int32_t frontend_items_load(int32_t page) {
  FrontendState& f = frontend;
  // Cleared first, so each early return leaves a page without items and not one with stale
  // pointers.
  f.item_count[page] = 0;
  const FrontendPageItems& list = frontend_page_items[page];
  if (!f.pages[page].model) return 0;
  critical_error_guard_begin();
  ZtStream* s = stream_open_quiet("TITLEGEO.ZTB");
  critical_error_guard_end();
  if (!s) return 0;
  if (ZtChunkFind(s, kZtChunkGameBase + 100 + static_cast<uint32_t>(page))) {
    // The value is not used, but reading it moves the stream on to the clumps that follow.
    ZtStreamReadInt(s);
    for (int32_t i = 0; i < list.count && i < kFrontendItemsMax; ++i) {
      ZtClump* c = nullptr;
      if (!ZtChunkFind(s, kZtChunkClump) || !ZtChunkRead(s, kZtChunkClump, &c, 0)) c = nullptr;
      // A clump that fails to load still takes its place as null, because the layout entries, draw
      // functions and click handlers find items by index.
      f.items[page][i] = c;
      f.item_count[page] = i + 1;
    }
  }
  ZtStreamClose(s, nullptr);
  // Place every item by the layout: on the page, on its dial, or as a face
  // of a switch (a switch is a code-built body carrying its two faces).
  int32_t dial_index = 0, run = 0, switch_index = 0;
  for (int32_t i = 0; i < f.item_count[page]; ++i) {
    const FrontendItemPlace& at = list.items[i];
    ZtClump* c = f.items[page][i];
    // Counts neighbouring switch faces: the first of each pair creates a body and the second joins
    // it. Faces 1 and 2 share body 0, faces 3 and 4 body 1. This runs before the null test, so a
    // missing face does not shift the later pairs.
    run = at.carried == kItemSwitch ? run + 1 : 0;
    if (at.carried == kItemSwitch && run % 2 == 1 && switch_index < 3) {
      const float pos[3] = {at.x, at.y, at.z};
      f.switches[page][switch_index++] = frontend_body_create(f.pages[page].model, pos);
    }
    if (!c) continue;
    frontend_paint(c, at.colour);
    static const float kStick[3] = {0.2f, 0.2f, 0.2f}, kKnob[3] = {0.9f, 0.8f, 0.2f};
    for (ZtClump* part = ZtClumpGetFirstChild(c); part; part = ZtClumpGetNextSibling(part))
      frontend_paint(part, ZtClumpGetTag(part) == 1 ? kStick : kKnob);
    if (at.carried == kItemOnDial) {
      const float rim[3] = {at.x, at.y, at.z};
      frontend_item_place(c, f.dial[page], rim, 0.01f);
      ZtMatrix* m = scratch();
      ZtMatrixRotate(m, 0.0f, 1.0f, 0.0f, 120.0f * dial_index++, 1);
      ZtClumpTransform(c, m, 3);
      // With no dial the item was placed without a parent. It is destroyed and its pointer
      // cleared, so that it neither leaks nor gets drawn.
      if (!f.dial[page]) {
        ZtClumpDestroy(c);
        f.items[page][i] = nullptr;
      }
    } else if (at.carried == kItemSwitch) {
      // Both faces sit at the body's own origin, so turning the body by 180 degrees swaps them.
      const float zero[3] = {0, 0, 0};
      ZtClump* body = switch_index > 0 ? f.switches[page][switch_index - 1] : nullptr;
      if (body) {
        frontend_item_place(c, body, zero, 0.01f);
      } else {
        ZtClumpDestroy(c);
        f.items[page][i] = nullptr;
      }
    } else {
      const float pos[3] = {at.x, at.y, at.z};
      frontend_item_place(c, f.pages[page].model, pos, 0.01f);
    }
  }
  return f.item_count[page];
}

void frontend_items_free(int32_t page) {
  FrontendState& f = frontend;
  for (int32_t i = 0; i < f.item_count[page]; ++i) {
    ZtClump* c = f.items[page][i];
    if (!c) continue;
    ZtClumpRemoveFromParent(c);
    ZtClumpDestroy(c);
    f.items[page][i] = nullptr;
  }
  f.item_count[page] = 0;
  // Switch bodies go after the items, when their faces have already been detached and destroyed.
  for (ZtClump*& s : f.switches[page]) {
    if (s) {
      ZtClumpRemoveFromParent(s);
      ZtClumpDestroy(s);
    }
    s = nullptr;
  }
}

// --- Page actions ---

void frontend_difficulty_select(int32_t b) {
  frontend_click_sound();
  // The difference is old minus new, because the dial turns against the item order. From 0 to 2 it
  // is -2, the short way makes it 1, and the dial turns +120, the same place as -240.
  frontend_item_turn(frontend_short_way(frontend.difficulty - b, 3, 120.0f));
  frontend.difficulty = b;
}

void frontend_slot_select(int32_t j) {
  frontend_click_sound();
  // Eight slots at 45 degrees each. From slot 7 to slot 0 the difference 7 becomes -1, one step of
  // -45.
  frontend_item_turn(frontend_short_way(frontend.slot - j, 8, 45.0f));
  frontend.slot = j;
}

// Only opens the name entry for the chosen slot; nothing is written to disk here.
void frontend_save_click() {
  if (!can_save()) return;
  frontend_click_sound();
  frontend.name_entry = 1;
}

void frontend_load_click() {
  if (!session.net_available || frontend.for_saving) return;
  frontend_click_sound();
  const int32_t s = frontend.slot;
  // Tested before the front end is torn down, so choosing an empty slot clicks and leaves the page
  // as it was.
  if (save_slots.empty[s]) return;
  frontend_net_leave();
  frontend_state_exit();
  session.net_game = 0;
  save_slots.textures[0] = save_slots.textures[1] = nullptr;
  savegame_read(s, 0);
  // Comes after the read, and starts up with the window rectangle already in use.
  state_init(screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height);
}

// Leaves the front end and then runs a chain: each video gets the next step as its callback, first
// frontend_new_game_videos and then frontend_new_game_start, which loads level 0.
void frontend_new_game() {
  frontend_click_sound();
  frontend_net_leave();
  frontend_state_exit();
  game_settings.difficulty = frontend.remembered_difficulty = frontend.difficulty;
  session.net_game = 0;
  state_set(video_play("cut1.smk", frontend_new_game_videos, 200, 1));
  state_init(screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height);
}

int32_t frontend_new_game_videos() { return video_play("m1st1.smk", frontend_new_game_start, 200, 1); }

int32_t frontend_new_game_start() {
  // Seeded from the clock, so the random sequence differs from one new game to the next.
  random_seed(static_cast<uint32_t>(std::time(nullptr)));
  return level_load(0, LEVEL_LOAD_RESET | LEVEL_LOAD_SCREEN);
}

void frontend_quit_yes(int32_t click) {
  if (click) frontend_click_sound();
  if (session.sound_on) sound_stop_all();
  frontend_net_leave();
  // When the menu was opened over a running game, the front end is closed and the state set back
  // to the game before the quit flag goes up.
  if (frontend.from_game) {
    frontend_state_exit();
    state_set(kStateGame);
  }
  session.quit = 1;
}

void frontend_quit() { frontend_quit_yes(0); }

// Copies the menu values into the stored settings and applies them at the end, once they are all
// in place. The resolution is not among them, since resolution_switch writes the screen width
// itself.
void frontend_settings_store() {
  FrontendState& f = frontend;
  game_settings.input_device = f.device;
  if (joystick_present() & 1) joystick_calibration_finish(0);
  game_settings.sky_on = static_cast<uint8_t>(f.sky);
  game_settings.shadows_on = static_cast<uint8_t>(f.shadows);
  game_settings.detail_level = static_cast<uint8_t>(f.detail);
  game_settings.music_volume = f.music;
  game_settings.effects_volume = f.effects;
  session.host = f.host;
  // Stored with the opposite sense: team on gives net_no_enemies 0, while net_settings.enemies
  // takes the value as it is.
  game_settings.net_no_enemies = static_cast<uint8_t>(!f.team);
  net_settings.enemies = f.team;
  net_settings.start_level = f.level;
  game_settings.net_game_kind = net_settings.kind = f.mode;
  game_settings.kill_limit = net_settings.kill_limit = f.number;
  session.player_count = f.players;
  settings_apply();
}

// --- Pointer ---

void frontend_left_button_down(float px, float py, int32_t, int32_t) {
  FrontendState& f = frontend;
  // Set before the early returns, so the held state is right even when the click itself is
  // ignored.
  f.button_held = 1;
  if (!frontend_still() || (f.current_page == 1 && f.name_entry)) return;
  // While the key list waits for a key, the mouse button is itself the answer and is bound,
  // whatever lies under the pointer.
  if (f.current_page == 2 && f.list_state == 2) {
    frontend_key_bind(f.device == 1 ? 256 : 1);
    return;
  }
  ZtClump* picked = nullptr;
  const int32_t p = pick(px, py, &picked, nullptr);
  // A click off the open page turns it away. With no page open, current_page is -1, so p is a real
  // page here and that one is opened.
  if (p != f.current_page) {
    frontend_click_sound();
    if (f.current_page >= 0) {
      frontend_page_turn_start();
    } else {
      f.current_page = p;
      f.turn_counter = f.turn_frames;
    }
    return;
  }
  if (p < 0) return;
  // The page's face counts as a close button, so it is tested before the click reaches the page's
  // items.
  if (f.pages[p].face && frontend_is_part_of(f.pages[p].face, picked)) {
    frontend_click_sound();
    frontend_page_turn_start();
    return;
  }
  frontend_page_hooks[p].click(picked, px, py);
}

void frontend_right_button_down(float, float, int32_t, int32_t) {
  frontend.button_held = 1;
  if (frontend.current_page != 2 || !frontend_still()) return;
  if (frontend.list_state == 2) {
    frontend_key_bind(frontend.device == 1 ? 257 : 2);
  } else if (frontend.list_state == 1) {
    frontend.line = frontend.line > 6 ? 0 : 7;
    frontend_list_captions();
  }
}

void frontend_left_button_up(int32_t) {
  frontend.button_held = 0;
  // Lets the new effects volume be heard when its dial is released. The drag code must still be 2
  // at this point, so it is cleared afterwards.
  if (frontend.current_page == 6 && frontend.drag == 2) frontend_test_sound();
  frontend.drag = 0;
}

void frontend_right_button_up(int32_t) { frontend.button_held = 0; }

void frontend_pointer_move(float px, float py, int32_t) {
  FrontendState& f = frontend;
  if (game_settings.input_device == 2) {
    const int32_t c = frontend_big() ? 32 : 16;
    // The old pointer place must be marked for redrawing before screen_point overwrites it. The
    // new place is marked after that.
    if (screen_info.camera) ZtCameraDamageRect(screen_info.camera, f.pointer_x, f.pointer_y, c, c);
    screen_point(px, py, &f.pointer_x, &f.pointer_y);
    if (screen_info.camera) ZtCameraDamageRect(screen_info.camera, f.pointer_x, f.pointer_y, c, c);
  }
  f.hover = nullptr;
  if (f.turn_counter != 0 || f.current_page < 0 || f.dial_counter > 0) return;
  ZtClump* picked = nullptr;
  ZtVector point{};
  pick(px, py, &picked, &point);
  // A page's own model is not an item, so it must not light up when the pointer rests on the bare
  // page.
  bool page_model = false;
  for (const FrontendPage& p : f.pages) page_model = page_model || (picked && picked == p.model);
  if (picked && !page_model && ZtClumpGetRoot(picked) == f.pages[f.current_page].model) f.hover = picked;
  // Moving with the button held works the volume dials. frontend_volume_drag decides by the drag
  // code which dial may follow.
  if (f.button_held && f.current_page == 6 && picked) frontend_volume_drag(picked, &point);
}
