// The front-end shell: opening (the title files as the core's data stream,
// the menu scene, the page models), the state's init, the per-frame menu
// (page turn, hover light, status line, pointer), text in the 8 x 8 font and
// leaving.
#include "frontend/frontend.h"

#include <cstdio>
#include <cstring>

#include "frontend/frontend_layout.h"
#include "frontend/frontend_state.h"
#include "game/core/input.h"
#include "game/core/display.h"
#include "game/core/game_frame.h"
#include "game/core/level_load.h"
#include "game/core/palette.h"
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
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/device.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/polygon.h"
#include "zt/core/raster.h"
#include "zt/core/scene.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"

// Runs the menu shell as a registered screen state: opening loads rasters, textures and page
// models, each frame draws the pages and advances the turn of the current one, and leaving gives
// everything back. All of it works on this one global, which the page code reaches through
// frontend_page_hooks. A page's hooks run in the order build, captions, draw and frame, with
// release once it has closed. frontend_open has to come before frontend_frame, and frontend_leave
// undoes it: the texture dictionary pushed by one is popped by the other.
FrontendState frontend{};

namespace {

constexpr float kFadeTime = 3.0f;
constexpr float kTurnTime = 10.0f;  // time units of a page turn or an item animation

// The font cells of the signs (the letters and digits follow a rule).
struct SignCell {
  char sign;
  // Index of an 8-pixel-wide cell in the font strip: cell 42 starts at pixel column 336.
  int8_t cell;
};
// Digits take cells 0 to 9, letters 12 to 37 and signs 38 to 69. Both quotes and the backquote
// share cell 43. A sign missing here, such as the percent sign, has no cell and shows as a blank.
constexpr SignCell kSigns[] = {
    {'!', 42}, {'"', 43}, {'#', 47}, {'$', 69}, {'\'', 43}, {'(', 59}, {')', 60}, {'*', 55}, {'+', 57},
    {',', 40}, {'-', 38}, {'.', 39}, {'/', 45}, {':', 66},  {';', 46}, {'<', 64}, {'=', 50}, {'>', 65},
    {'?', 41}, {'@', 68}, {'[', 48}, {'\\', 44}, {']', 49}, {'^', 61}, {'_', 58}, {'`', 43}, {'{', 62},
    {'|', 67}, {'}', 63},
};
// Code page 850's accented letters and inverted signs: the cell of their base.
struct FoldCell {
  int8_t cell;
  // Rows with fewer than ten codes are filled up with zeros, which the CellTable constructor
  // skips.
  uint8_t bytes[10];
};
constexpr FoldCell kFolds[] = {
    {12, {0x83, 0x84, 0x85, 0x86, 0x8E, 0x8F, 0x92, 0xA0, 0xA6, 0xB5}},
    {14, {0x80, 0x87}},
    {16, {0x82, 0x88, 0x89, 0x8A, 0x90}},
    {20, {0x8B, 0x8C, 0x8D, 0xA1, 0xD6}},
    {25, {0xA4, 0xA5}},
    {26, {0x93, 0x94, 0x95, 0x99, 0xA2, 0xA7, 0xE0}},
    {32, {0x81, 0x96, 0x97, 0x9A, 0xA3, 0xE9}},
    {36, {0x98}},
    {41, {0xA8}},
    {42, {0xAD}},
};

// Maps each byte value to its font cell, or to -1 where the font has none. It starts with all -1,
// then lays the digits, letters, signs and folded accents over that. Both 'C' and 'c' get 12 + 2 =
// 14, and so does byte 0x80 through kFolds.
struct CellTable {
  int8_t cell[256];
  CellTable() {
    for (int32_t i = 0; i < 256; ++i) cell[i] = -1;
    for (int32_t i = 0; i < 10; ++i) cell['0' + i] = static_cast<int8_t>(i);
    for (int32_t i = 0; i < 26; ++i) cell['A' + i] = cell['a' + i] = static_cast<int8_t>(12 + i);
    for (const SignCell& s : kSigns) cell[static_cast<uint8_t>(s.sign)] = s.cell;
    for (const FoldCell& f : kFolds)
      for (uint8_t b : f.bytes)
        if (b) cell[b] = f.cell;
  }
};
const CellTable kCells;

ZtCamera* camera() { return screen_info.camera; }

// Without a depth buffer the nearer of a page's cover and face is drawn
// last: the face lies behind the cover at rest and turns to the front
// halfway through the opening.
bool face_in_front(const FrontendPage& page, int32_t k, int32_t n) {
  // k is the number of turn frames left of n. With n = 10, an opening page has its face behind for
  // k = 10 to 6 and in front for 5 to 1; a closing page, whose open flag is still set, runs the
  // other way round. At k = 0 the flag alone decides.
  return page.open ? (k == 0 || 2 * k > n) : (k != 0 && 2 * k <= n);
}

// What is drawn later covers what was drawn before, so the flag only picks the side of the model
// on which the face is rendered.
void render_model(const FrontendPage& page, bool face_front) {
  if (!page.model) return;
  if (page.face && !face_front) ZtClumpRender(page.face);
  ZtClumpRender(page.model);
  if (page.face && face_front) ZtClumpRender(page.face);
}

void render_page(int32_t p) { render_model(frontend.pages[p], false); }

// The hover light: the item's tag-0 polygon's material, 0.2 more ambient.
void light_item(ZtClump* item, float delta) {
  if (!item) return;
  ZtPolygon* polygon = ZtClumpFindPolygonByTag(item, 0);
  ZtMaterial* m = polygon ? ZtPolygonGetMaterial(polygon) : nullptr;
  if (m) ZtMaterialSetAmbient(m, ZtMaterialGetAmbient(m) + delta);
}

// Hands out the stack's top matrix itself, without a push: every use overwrites the one before, so
// fill it and apply it before anything else asks for it.
ZtMatrix* scratch() { return ZtMatrixStackTop(); }

// The joint of an open page: 180 degrees about (1, 1, 0), then 90 about z.
void open_joint(ZtClump* model) {
  ZtMatrix* m = scratch();
  ZtMatrixRotate(m, 1.0f, 1.0f, 0.0f, 180.0f, 1);
  ZtMatrixRotate(m, 0.0f, 0.0f, 1.0f, 90.0f, 3);
  ZtClumpTransformJoint(model, m, 1);
}

// Moves the current page one frame further through its turn. page.open keeps its old value until
// the last frame, so during the turn it tells the direction: 0 means opening, 1 means closing.
void page_turn_step() {
  const int32_t p = frontend.current_page;
  // A counter of 0 means that the page is at rest.
  if (frontend.turn_counter == 0 || p < 0) return;
  FrontendPage& page = frontend.pages[p];
  if (!page.model) {
    // Nothing to turn: the page ends its turn at once.
    frontend.turn_counter = 0;
    // A closing page goes on to the release below, while an opened one returns and stays current.
    if (page.open) {
      page.open = 0;
    } else {
      page.open = 1;
      return;
    }
  } else {
    const float n = static_cast<float>(frontend.turn_frames);
    // Closing runs the same steps backwards. With 10 frames each step is 18 degrees about the
    // diagonal, 9 degrees about z and a tenth of open_offset. The count is at least 1, so the
    // divisions hold.
    const float sign = page.open ? -1.0f : 1.0f;
    ZtMatrix* m = scratch();
    ZtMatrixRotate(m, 1.0f, 1.0f, 0.0f, sign * 180.0f / n, 1);
    ZtClumpTransformJoint(page.model, m, 3);
    ZtMatrixRotate(m, 0.0f, 0.0f, 1.0f, sign * 90.0f / n, 1);
    ZtClumpTransformJoint(page.model, m, 2);
    ZtMatrixTranslate(m, sign * page.open_offset[0] / n, sign * page.open_offset[1] / n,
                      sign * page.open_offset[2] / n, 1);
    ZtClumpTransform(page.model, m, 3);
    if (--frontend.turn_counter != 0) return;
    // The turn has ended: position and joint are now set afresh from fixed values, so rounding in
    // the added steps does not carry over into the next turn.
    if (!page.open) {
      page.open = 1;
      ZtMatrixTranslate(m, kFrontendOpenPosition[0], kFrontendOpenPosition[1], kFrontendOpenPosition[2], 1);
      ZtClumpTransform(page.model, m, 1);
      open_joint(page.model);
      return;
    }
    page.open = 0;
    ZtMatrixTranslate(m, page.rest[0], page.rest[1], page.rest[2], 1);
    ZtClumpTransform(page.model, m, 1);
    ZtMatrixSetIdentity(m);
    ZtClumpTransformJoint(page.model, m, 1);
  }
  // Only a page that has finished closing gets here, as both ways of opening return earlier.
  if (page.built) {
    frontend_page_hooks[p].release();
    page.built = 0;
  }
  // Both pointers may refer to items of the released page; if kept, the next change of hover would
  // hand an old item to light_item.
  frontend.hover = frontend.highlight = nullptr;
  frontend.current_page = -1;
}

// Draws at most one message near the lower left corner. While a network game is being played with
// the local player present, it also keeps that game moving behind the menu.
void status_line() {
  const int32_t big = frontend_big();
  const int32_t x = big ? 20 : 10, y = big ? 380 : 190;
  ZtRaster* screen = screen_info.raster;
  if ((net_lobby_state & kLobbyPlaying) && session.net_game && player_pool[session.local_player].state != 0) {
    if (frontend_blink()) frontend_text_draw(language_string(142), screen, x, y, 1);
    const uint8_t sound = session.sound_on;
    // The game frame runs with sound switched off, and the user's own setting is put back straight
    // after it.
    session.sound_on = 0;
    game_frame(0);
    session.sound_on = sound;
    // A zero size makes this a reset of the camera alone: the menu's backdrop, view window and
    // clip distance return without a render or a present.
    frontend_init(0, 0, 0, 0);
    return;
  }
  const char* text = nullptr;
  // The order of the tests is the priority: a host sees only the host's message, then comes the
  // one for a menu opened from a game, then the one for a missing network.
  if (net_lobby_state == kLobbyHost) {
    if (session.player_count >= 2 && (frontend.mode != 1 || !frontend_teams_uniform())) text = language_string(163);
  } else if (frontend.from_game) {
    text = language_string(218);
  } else if (!session.net_available &&
             (frontend.current_page < 0 || frontend.current_page == 0 || frontend.current_page == 1 ||
              frontend.current_page == 4)) {
    text = language_string(228);
  }
  if (text) frontend_text_draw(text, screen, x, y, 1);
}

// Copies a square of 32 or 16 pixels. The busy image also shows for the whole of a page turn, not
// only while the busy flag is set.
void pointer_draw() {
  const int32_t c = frontend_big() ? 32 : 16;
  ZtRaster* image = (frontend.busy || frontend.turn_counter != 0) ? frontend.busy_pointer : frontend.pointer;
  if (image) raster_rect_copy(image, screen_info.raster, 0, 0, frontend.pointer_x, frontend.pointer_y, c, c, 1);
}

// Uses the music and effects volumes in the front end's state, so settings_to_pages has to run
// first. The effect numbers 7 and 9 are the ones frontend_leave unloads.
void sounds_start() {
  if (!session.sound_on) return;
  sound_stream_start("audio\\opscreen.sb", 0, 11025, 1);
  sound_set_param(2, 0, &frontend.music);
  sound_effect_load("button3.sb", 7, frontend.effects, 11025, 1, 64, 1);
  sound_effect_load("click4.sb", 9, frontend.effects, 11025, 1, 64, 1);
}

// Fills the working copies that the pages edit from the settings, session and network values.
// return_state must be set already, as from_game is derived from it.
void settings_to_pages(ZtRaster* preview, int32_t first_page) {
  FrontendState& f = frontend;
  // A negative value means that nothing is remembered yet: the first opening takes the setting,
  // later ones keep what was remembered.
  if (f.remembered_difficulty < 0) f.remembered_difficulty = game_settings.difficulty;
  f.difficulty = f.remembered_difficulty;
  f.for_saving = first_page == 1;
  f.from_game = f.return_state == kStateGame;
  // Slots run from 0 to 7; any other saved value, such as one for no slot, selects slot 0.
  f.slot = session.last_save_slot >= 0 && session.last_save_slot < 8 ? session.last_save_slot : 0;
  f.name_entry = 0;
  // The raster is created once and reused until frontend_leave destroys it. A null preview leaves
  // its contents as they are.
  if (!save_slots.preview) save_slots.preview = raster_create(kPreviewSize, kPreviewSize);
  if (save_slots.preview && preview) raster_image_scale(preview, save_slots.preview);
  f.device = game_settings.input_device;
  f.joystick = joystick_present() & 1;
  f.list_state = 0;
  f.line = 0;
  // The language number counts from 1, the page's choice from 0.
  f.language = language_current() - 1;
  f.host = session.host;
  f.team = !game_settings.net_no_enemies;
  f.level = net_settings.start_level;
  f.mode = game_settings.net_game_kind;
  f.number = game_settings.kill_limit;
  f.colour = 8;
  f.players = session.player_count;
  // At most 12 characters are taken, and the second copy keeps the name as it was on opening.
  std::snprintf(f.name, sizeof f.name, "%.12s", player_names[8]);
  std::memcpy(f.saved_name, f.name, sizeof f.name);
  f.net_progress = -1;
  f.sky = game_settings.sky_on;
  f.shadows = game_settings.shadows_on;
  f.detail = game_settings.detail_level;
  // Gives 0 for a screen 200 lines high and 1 for any other height.
  f.resolution = screen_info.height != 200;
  f.option_progress = -1;
  f.music = game_settings.music_volume;
  f.effects = game_settings.effects_volume;
  f.drag = 0;
}

}  // namespace

int32_t frontend_big() { return screen_info.height >= 400; }

// Bit 2 of the whole clock units: off for units 0 to 3, on for 4 to 7, and so on with a period of
// 8.
bool frontend_blink() { return (game_floor(game_clock.clock) & 4) != 0; }

// Turns a span of game time into a number of frames at the present frame step: 10 units give 10
// frames at a step of 1, and 33 at a step of 0.3.
int32_t frontend_frames_for(float time_units) {
  // A frame step of 0 would make the count infinite: a tick is the least.
  double dt = game_clock.dt > 0.0f ? game_clock.dt : 1.0 / game_clock.ticks_per_unit;
  const int32_t n = game_floor(static_cast<double>(time_units) / dt);
  // Callers divide by this count, so a span shorter than one frame still gives 1.
  return n < 1 ? 1 : n;
}

int32_t frontend_turn_frames() { return frontend_frames_for(kTurnTime); }

// The raster remains the texture's own, so callers must not destroy it. The result is null when
// the texture can't be found or loaded.
ZtRaster* frontend_texture_raster(const char* name) {
  ZtTexture* t = ZtTextureFindOrLoad(name);
  return t ? ZtTextureGetRaster(t) : nullptr;
}

int32_t frontend_font_cell(uint8_t c) { return kCells.cell[c]; }

// Draws at most length characters. A longer text keeps length - 1 of them and ends in a dot, so
// "MULTIPLAYER" with a length of 8 becomes "MULTIPL.".
int32_t frontend_text_draw_max(const char* text, ZtRaster* raster, int32_t x, int32_t y, int32_t transparent,
                               int32_t length) {
  if (!text || !raster || !frontend.font) return 0;
  const int32_t size = static_cast<int32_t>(std::strlen(text));
  if (size <= length) return frontend_text_draw(text, raster, x, y, transparent);
  char cut[256];
  int32_t keep = length < 1 ? 0 : length - 1;
  // The dot and the closing zero then land at 254 and 255 at the latest, the last two bytes of the
  // buffer.
  if (keep > 254) keep = 254;
  std::memcpy(cut, text, static_cast<size_t>(keep));
  cut[keep] = '.';
  cut[keep + 1] = 0;
  return frontend_text_draw(cut, raster, x, y, transparent);
}

// Copies font cells pixel by pixel into the raster and returns 0 if the text, raster or font is
// missing or the depths differ. Text that falls outside the raster is cut off and still returns 1.
int32_t frontend_text_draw(const char* text, ZtRaster* raster, int32_t x, int32_t y, int32_t transparent) {
  ZtRaster* font = frontend.font;
  if (!text || !raster || !font) return 0;
  const int32_t depth = ZtRasterGetDepth(raster);
  // Pixels are copied as raw bytes with no conversion, which only works between equal depths.
  if (depth != ZtRasterGetDepth(font)) return 0;
  const int32_t bytes = depth / 8;
  const int32_t fw = ZtRasterGetWidth(font), fh = ZtRasterGetHeight(font);
  const int32_t rw = ZtRasterGetWidth(raster), rh = ZtRasterGetHeight(raster);
  const int32_t fs = ZtRasterGetStride(font), rs = ZtRasterGetStride(raster);
  const uint8_t* src = raster_lock_pixels(font);
  uint8_t* dst = raster_lock_pixels(raster);
  if (src && dst) {
    for (int32_t i = 0; text[i]; ++i) {
      const int32_t cell = kCells.cell[static_cast<uint8_t>(text[i])];
      // The position depends on the index alone, so a character without a cell, the space among
      // them, still takes up its 8 pixels.
      const int32_t cx = x + 8 * i;
      // The whole cell must lie inside the font raster, or the copy would read past its edge.
      if (cell < 0 || 8 * cell + 8 > fw || fh < 8) continue;
      // Texts come from language files and save headers: clip to the raster.
      for (int32_t row = 0; row < 8; ++row) {
        const int32_t ty = y + row;
        if (ty < 0 || ty >= rh) continue;
        for (int32_t col = 0; col < 8; ++col) {
          const int32_t tx = cx + col;
          if (tx < 0 || tx >= rw) continue;
          const uint8_t* s = src + row * fs + (8 * cell + col) * bytes;
          uint8_t* d = dst + ty * rs + tx * bytes;
          // A pixel counts as see-through only if all its bytes are zero, whatever the depth.
          bool zero = true;
          for (int32_t b = 0; b < bytes; ++b) zero = zero && s[b] == 0;
          if (transparent && zero) continue;
          std::memcpy(d, s, static_cast<size_t>(bytes));
        }
      }
    }
  }
  raster_unlock_pixels(raster);
  raster_unlock_pixels(font);
  return 1;
}

// Frees the old set first, so it can be called again for another screen size. If the chunk isn't
// found, all four pictures stay null, and the drawing code checks for that.
void frontend_pictures_load(int32_t big) {
  frontend_pictures_free();
  if (!data_stream || !ZtChunkFind(data_stream, kZtChunkGameBase + (big ? 100 : 50))) return;
  ZtStreamReadInt(data_stream);
  // The four reads follow the order in the file and must not be swapped.
  frontend.backdrop = raster_read_chunk();
  frontend.pointer = raster_read_chunk();
  frontend.busy_pointer = raster_read_chunk();
  frontend.disabled = raster_read_chunk();
}

void frontend_pictures_free() {
  for (ZtRaster** r : {&frontend.backdrop, &frontend.pointer, &frontend.busy_pointer, &frontend.disabled}) {
    if (*r) raster_destroy(*r);
    *r = nullptr;
  }
}

// Polygon numbers start at 1. Neighbouring polygons often share a material, so it is set again
// only when it differs from the previous polygon's.
void frontend_paint(ZtClump* clump, const float colour[3]) {
  if (!clump) return;
  ZtMaterial* last = nullptr;
  for (int32_t n = 1; n <= ZtClumpGetPolygonCount(clump); ++n) {
    ZtMaterial* m = ZtPolygonGetMaterial(ZtClumpGetPolygon(clump, n));
    if (m && m != last) ZtMaterialSetColor(m, colour[0], colour[1], colour[2]);
    last = m;
  }
}

// Reads the next clump of the open stream into the given page, so the order of calls decides which
// model a page gets. A failure returns 0 and leaves the page cleared, with a null model that
// rendering and page_turn_step both accept.
int32_t frontend_model_load(int32_t page) {
  FrontendPage& p = frontend.pages[page];
  p = FrontendPage{};
  ZtStream* s = data_stream;
  if (!s || !ZtChunkFind(s, kZtChunkClump)) return 0;
  ZtClump* model = nullptr;
  if (!ZtChunkRead(s, kZtChunkClump, &model, 0) || !model) return 0;
  // The first three values are the rest position, the last three the way the page travels while it
  // opens. A failed read sets all six back to zero.
  float reals[6] = {};
  if (ZtChunkFind(s, kZtChunkGameBase)) {
    ZtStreamReadInt(s);
    if (!ZtStreamReadReals(s, reals, static_cast<int32_t>(sizeof reals))) std::memset(reals, 0, sizeof reals);
  }
  p.model = model;
  p.face = ZtClumpGetFirstChild(model);
  // The model file's colours are device words of the machine that wrote it:
  // the covers take theirs from the layout.
  frontend_paint(model, frontend_page_places[page].colour);
  const float white[3] = {1.0f, 1.0f, 1.0f};
  frontend_paint(p.face, white);
  for (int32_t i = 0; i < 3; ++i) {
    // Places from outside are finite or the page stands at the origin.
    p.rest[i] = reals[i] == reals[i] && reals[i] < 1e6f && reals[i] > -1e6f ? reals[i] : 0.0f;
    // Comparing a value with itself rejects NaN, and the two bounds reject infinities. Each axis
    // is checked alone, so one bad value zeroes only its own coordinate.
    p.open_offset[i] = reals[3 + i] == reals[3 + i] && reals[3 + i] < 1e6f && reals[3 + i] > -1e6f ? reals[3 + i] : 0.0f;
  }
  ZtMatrix* m = scratch();
  ZtMatrixTranslate(m, p.rest[0], p.rest[1], p.rest[2], 1);
  ZtClumpTransform(model, m, 1);
  // Being in the scene is what lets frontend_init draw the model through ZtSceneRender.
  if (frontend.scene) ZtSceneAddClump(frontend.scene, model);
  return 1;
}

// The title file's textures, pictures, font and button base and the two
// slot textures, read in that order from the open data stream.
void frontend_title_read() {
  FrontendState& f = frontend;
  texture_dictionary_load(0);
  frontend_pictures_load(frontend_big());
  if (data_stream && ZtChunkFind(data_stream, kZtChunkGameBase + 10)) {
    ZtStreamReadInt(data_stream);
    f.font = raster_read_chunk();
    f.button_base = raster_read_chunk();
  }
  for (int32_t i = 0; i < 2; ++i) {
    // Cleared first, so a slot whose texture can't be read is left null and not with an old
    // pointer.
    save_slots.textures[i] = nullptr;
    ZtTexture* t = nullptr;
    if (data_stream && ZtChunkFind(data_stream, kZtChunkTexture) &&
        ZtChunkRead(data_stream, kZtChunkTexture, &t, kZtChunkNewTextures))
      save_slots.textures[i] = t;
  }
}

void frontend_models_read() {
  for (int32_t p = 0; p < kFrontendPages; ++p) frontend_model_load(p);
}

// Switches from the running state to the menu. The title file is read first, then the geometry
// file through the same data_stream, and the state is set only after everything is loaded. A
// first_page outside the page range opens the menu with no page turned.
int32_t frontend_open(ZtRaster* preview, int32_t first_page) {
  FrontendState& f = frontend;
  // A running demo is left before return_state is recorded, so the menu remembers the stage state
  // and not the demo's.
  if (demo_stream) {
    state_leave();
    state_set(kStateStage);
  }
  f.return_state = session.screen_state;
  f.active = 1;
  // Textures loaded from here on go into the front end's own dictionary, which frontend_leave
  // pops.
  ZtTextureDictPush();
  f.scene = ZtSceneCreate();
  if (f.scene) {
    ZtLight* light = ZtLightCreate(1, 1.0f, -1.0f, -5.0f, 1.0f);
    if (light) ZtSceneAddLight(f.scene, light);
  }
  const bool palettised = screen_info.depth == 8;
  critical_error_guard_begin();
  data_stream = stream_open_quiet(palettised ? "TITLE8.ZTB" : "TITLE6.ZTB");
  critical_error_guard_end();
  if (palettised) {
    uint8_t game[kPaletteBytes] = {};
    // The game's palette must be read before the fade to black changes it; the colour map below
    // needs it.
    ZtDeviceGetPalette(0, 256, game);
    palette_fade_to_colour(kFadeTime, 0.0f, 0.0f, 0.0f);
    palette_fade_run();
    demo_playing = 0;
    uint8_t title[kPaletteBytes] = {};
    if (data_stream && palette_chunk_read(data_stream, title)) {
      palette_fade_start(kFadeTime, title, 1);
      // Game colour -> nearest title colour, for the save preview.
      for (int32_t g = 0; g < 256; ++g) {
        const int32_t i = palette_nearest_rgb(game[4 * g], game[4 * g + 1], game[4 * g + 2], title, 0, 255);
        // Index 0 stands in if no nearest colour is found, as a negative index would not fit the
        // byte.
        f.colour_map[g] = static_cast<uint8_t>(i < 0 ? 0 : i);
      }
      std::memcpy(menu_palette_map, f.colour_map, sizeof menu_palette_map);
    }
  }
  // Black ambient light; setting it also rebuilds the device's shade tables
  // for the title palette, so it is set even when it is black already.
  const ZtColor black{0.0f, 0.0f, 0.0f};
  ZtAmbientLightSet(&black);
  frontend_title_read();
  if (data_stream) ZtStreamClose(data_stream, nullptr);
  critical_error_guard_begin();
  data_stream = stream_open_quiet("TITLEGEO.ZTB");
  critical_error_guard_end();
  frontend_models_read();
  // The captions' raster: the button texture, found or loaded by name, which
  // every page face shows.
  ZtTexture* button = ZtTextureFindOrLoad("title\\button.bmp");
  f.button = button ? ZtTextureGetRaster(button) : nullptr;
  for (FrontendPage& p : f.pages)
    if (p.face && button)
      for (int32_t n = 1; n <= ZtClumpGetPolygonCount(p.face); ++n) ZtPolygonSetTexture(ZtClumpGetPolygon(p.face, n), button);
  settings_to_pages(preview, first_page);
  f.current_page = first_page >= 0 && first_page < kFrontendPages ? first_page : -1;
  // A frame step of 1 makes the turn count below come out as 10, whatever the last game frame
  // took.
  game_clock.dt = 1.0f;
  f.turn_frames = frontend_turn_frames();
  // A page asked for by the caller starts its opening turn with the first frame.
  f.turn_counter = f.current_page >= 0 ? f.turn_frames : 0;
  f.dial_counter = -1;
  f.dial_step = 0.0f;
  f.hover = f.highlight = nullptr;
  f.button_held = 0;
  f.busy = 0;
  f.music_restart = 0;
  {
    int32_t wx, wy, ww, wh;
    screen_window(&wx, &wy, &ww, &wh);
    // The pointer starts in the middle, in coordinates of the window and not of the whole screen.
    f.pointer_x = ww / 2;
    f.pointer_y = wh / 2;
  }
  sounds_start();
  if (data_stream) ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
  frame_time_update(1);
  screen_clear_show(0);
  state_set(kStateFrontEnd);
  return kStateFrontEnd;
}

// Sets up the menu camera. With a positive size it also sets the viewport, renders the scene once
// and presents it; with a width of 0 it stops after the view.
void frontend_init(int32_t x, int32_t y, int32_t w, int32_t h) {
  ZtCamera* c = camera();
  if (!c) return;
  if (w > 0 && h > 0) camera_set_viewport(c, x, y, w, h);
  int32_t vx = 0, vy = 0, vw = 0, vh = 0;
  ZtCameraGetViewport(c, &vx, &vy, &vw, &vh);
  if (frontend.backdrop) {
    ZtCameraSetBackdropRect(c, 0, 0, ZtRasterGetWidth(frontend.backdrop), ZtRasterGetHeight(frontend.backdrop));
    ZtCameraSetBackdrop(c, frontend.backdrop);
  }
  ZtCameraReset(c);
  // The window's height follows the viewport's shape: 640 by 480 gives 0.75. An empty viewport
  // falls back to 0.625 and avoids a division by zero.
  ZtCameraSetViewWindow(c, 1.0f, vw > 0 ? static_cast<float>(vh) / static_cast<float>(vw) : 0.625f);
  ZtCameraTranslateLocal(c, 0.0f, 0.0f, -1.0f);
  ZtCameraSetFarClip(c, 10.0f);
  if (w <= 0) return;  // a reset of the view only
  ZtCameraBeginUpdate(c);
  ZtCameraDamageAll(c);
  ZtCameraClear(c);
  const int32_t p = frontend.current_page;
  ZtClump* face = p >= 0 ? frontend.pages[p].face : nullptr;
  // The current page's face is hidden for this one render only and switched on again right after
  // it.
  if (face) ZtClumpSetState(face, kZtOff);
  if (frontend.scene) ZtSceneRender(frontend.scene);
  if (face) ZtClumpSetState(face, kZtOn);
  ZtCameraEndUpdate(c);
  screen_present();
}

// Draws the state left by the last frame and only then advances the turn. The status line and
// pointer go onto the raster after the camera update has ended, the pointer last so that it lies
// on top.
void frontend_frame() {
  FrontendState& f = frontend;
  ZtCamera* c = camera();
  if (screen_info.depth == 8) palette_fade_step(game_clock.dt);
  if (session.sound_on) {
    if (f.music_restart) {
      sound_stream_start("audio\\opscreen.sb", 0, 11025, 1);
      sound_set_param(2, 0, &f.music);
      f.music_restart = 0;
    } else {
      // A stream that reports its end is only marked here; the next frame starts it again.
      f.music_restart = sound_stream_update(0) != 0;
    }
  }
  // Takes the light off the old item and gives it to the new one by equal amounts; light_item
  // ignores a null on either side.
  if (f.hover != f.highlight) {
    light_item(f.highlight, -0.2f);
    light_item(f.hover, 0.2f);
    f.highlight = f.hover;
  }
  if (!c) return;
  ZtCameraBeginUpdate(c);
  ZtCameraDamageAll(c);
  ZtCameraClear(c);
  const int32_t cur = f.current_page;
  for (int32_t p = 0; p < kFrontendPages; ++p)
    if (p != cur) render_page(p);
  if (cur >= 0 && f.pages[cur].model) {
    FrontendPage& page = f.pages[cur];
    // Items are built on the first frame that draws the page, and page_turn_step or frontend_leave
    // releases them.
    if (!page.built) {
      frontend_page_hooks[cur].build();
      page.built = 1;
    }
    const int32_t n = f.turn_frames, k = f.turn_counter;
    // True only on the first frame of an opening. The pages share one button raster, so it is
    // cleared and given this page's captions before the face comes into view.
    if (!page.open && k == n) {
      frontend_button_clear();
      frontend_page_hooks[cur].captions();
    }
    // The items follow the face's side. With 10 frames, an opening page draws them before the
    // model down to k = 5 and after it from 4 on; a closing page draws them after it down to 6 and
    // before it from 5 on.
    const bool model_first = (!page.open && 2 * k < n) || (page.open && (2 * k > n || k == 0));
    // The page model alone (its items are drawn in the page's own order).
    auto model_only = [&] { render_model(page, face_in_front(page, k, n)); };
    if (model_first) model_only();
    const bool still = k == 0;
    // At rest the far clip is pulled in to 1.1 for the items alone; it has to go back to 10 before
    // the model or the next frame's pages are drawn.
    if (still) ZtCameraSetFarClip(c, 1.1f);
    frontend_page_hooks[cur].draw();
    if (still) ZtCameraSetFarClip(c, 10.0f);
    if (!model_first) model_only();
  }
  ZtCameraEndUpdate(c);
  page_turn_step();
  // Reads current_page again instead of using cur, because the turn step may just have closed the
  // page and set it to -1.
  if (f.current_page >= 0 && f.pages[f.current_page].built) frontend_page_hooks[f.current_page].frame();
  status_line();
  pointer_draw();
  // The flag lasts one frame; longer work has to set it again each time.
  f.busy = 0;
  screen_present();
}

void frontend_state_exit() { state_leave(); }

// Stores the settings, fades to black and gives back what frontend_open took. The active flag
// makes a second call return at once, so nothing is destroyed twice.
int32_t frontend_leave() {
  FrontendState& f = frontend;
  if (!f.active) return 1;  // left already
  f.active = 0;
  frontend_settings_store();
  palette_fade_to_colour(kFadeTime, 0.0f, 0.0f, 0.0f);
  palette_fade_run();
  // A page may still be open here, so its items are released before the scene goes.
  if (f.current_page >= 0 && f.pages[f.current_page].built) {
    frontend_page_hooks[f.current_page].release();
    f.pages[f.current_page].built = 0;
  }
  if (save_slots.preview) raster_destroy(save_slots.preview);
  save_slots.preview = nullptr;
  // The slot textures were read into the front end's texture dictionary:
  // its pop below destroys them.
  for (ZtTexture*& t : save_slots.textures) t = nullptr;
  for (ZtRaster** r : {&f.font, &f.button_base}) {
    if (*r) raster_destroy(*r);
    *r = nullptr;
  }
  if (ZtCamera* c = camera()) {
    // The camera must let go of the backdrop before frontend_pictures_free destroys that raster
    // below.
    ZtCameraSetBackdrop(c, nullptr);
    ZtCameraBeginUpdate(c);
    ZtCameraDamageAll(c);
    ZtCameraClear(c);
    ZtCameraEndUpdate(c);
    screen_present();
  }
  display_pointer_hide();
  if (f.scene) ZtSceneDestroy(f.scene);
  f.scene = nullptr;
  // The models belonged to the scene just destroyed, so the pages' pointers to them are dropped.
  for (FrontendPage& p : f.pages) p = FrontendPage{};
  f.button = nullptr;
  f.hover = f.highlight = nullptr;
  f.current_page = -1;
  f.turn_counter = 0;
  frontend_pictures_free();
  ZtTextureDictPop();
  if (session.sound_on) {
    sound_voice_end(1);
    sound_unload(7);
    sound_unload(9);
    sound_stream_stop(0);
  }
  return 1;
}

// Climbs from the item through its parents until it meets the model. The model counts as part of
// itself, and a null item gives 0.
int32_t frontend_is_part_of(ZtClump* model, ZtClump* item) {
  for (ZtClump* c = item; c; c = ZtClumpGetParent(c))
    if (c == model) return 1;
  return 0;
}

// Renders a parent before its children and siblings in list order, so without a depth buffer later
// parts cover earlier ones.
void frontend_render_tree(ZtClump* model) {
  if (!model) return;
  ZtClumpRender(model);
  for (ZtClump* c = ZtClumpGetFirstChild(model); c; c = ZtClumpGetNextSibling(c)) frontend_render_tree(c);
}

namespace {

// The front end fills the centred window of the screen.
void frontend_init_centred(int32_t, int32_t, int32_t, int32_t) {
  // The size passed in is ignored and the centred window's used instead.
  int32_t x, y, w, h;
  screen_window(&x, &y, &w, &h);
  frontend_init(x, y, w, h);
}

void frontend_state_leave() { frontend_leave(); }

// Opens without a preview and with no page turned, for callers that can pass no arguments.
int32_t frontend_open_first() { return frontend_open(nullptr, -1); }

}  // namespace

// Connects the front end to the screen states and the network lobby, and has to run before the
// front-end state is first opened.
void frontend_install() {
  screen_state_register(kScreenStateFrontEnd,
                        {.init = frontend_init_centred,
                         .left_down = frontend_left_button_down,
                         .right_down = frontend_right_button_down,
                         .left_up = frontend_left_button_up,
                         .right_up = frontend_right_button_up,
                         .move = frontend_pointer_move,
                         .key_down = frontend_key_down,
                         .key_up = nullptr,
                         .frame = frontend_frame,
                         .leave = frontend_state_leave,
                         .open = frontend_open_first});
  net_lobby_status = frontend_lobby_status;
}
