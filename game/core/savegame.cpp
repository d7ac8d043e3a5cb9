// Saved games and demos, the raster helpers the saving code and the front
// end share, and the level sequence.
#include "game/core/savegame.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/core/display.h"
#include "game/core/game_frame.h"
#include "game/core/hud.h"
#include "game/core/level_load.h"
#include "game/core/object_type.h"
#include "game/core/palette.h"
#include "game/core/random.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/objects/collectable_record.h"
#include "game/objects/human_record.h"
#include "game/objects/player_record.h"
#include "game/objects/projectile_record.h"
#include "platform/platform.h"
#include "zt/core/camera.h"
#include "zt/core/error.h"
#include "zt/core/raster.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"

const LevelSequence level_sequence = {2, {1, 3}};
SaveSlotTable save_slots = {};
int8_t last_saved_slot = -1;
// For 8-bit rasters, raster_image_scale sends source pixels through this map;
// savegame_write_from_raster fills it with the nearest title palette entry for each old one.
uint8_t menu_palette_map[256];
// Makes file_write_atomic fail at a chosen step: 1 the open, 2 the write, 3 the close, 4 the
// rename. 0 lets it run normally.
int32_t file_write_fail_step = 0;

// ---------------------------------------------------------------------------
// Files.

bool file_read_all(const char* name, std::vector<uint8_t>* out, size_t max_bytes) {
  out->clear();
  FILE* f = host_fopen(name, "rb");
  if (!f) return false;
  uint8_t buffer[4096];
  // Reads in blocks of up to 4096 bytes and never past the limit: with max_bytes 5000 the requests
  // are 4096 and then 904. A longer file is cut there and still gives true.
  while (out->size() < max_bytes) {
    const size_t want = max_bytes - out->size() < sizeof buffer ? max_bytes - out->size() : sizeof buffer;
    const size_t got = std::fread(buffer, 1, want, f);
    out->insert(out->end(), buffer, buffer + got);
    if (got < want) break;
  }
  std::fclose(f);
  return true;
}

// Opens a stream without leaving a trace in the library's error state: the pending error is set
// aside, whatever the open raised is dropped, and the old one is put back. Null means the file
// could not be opened.
ZtStream* stream_open_quiet(const char* name) {
  const int32_t saved = ZtErrorGetAndClear();
  ZtStream* s = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_READ, name);
  ZtErrorGetAndClear();
  ZtErrorRestore(saved);
  return s;
}

// Writes to a temporary file beside the target and renames it over the target as the last step, so
// a failure before that leaves the old file whole. Each failure after the open removes the
// temporary.
bool file_write_atomic(const char* name, const std::string& bytes) {
  const std::string target = host_resolve_path(name);
  const std::string temporary = target + ".tmp";
  FILE* f = file_write_fail_step == 1 ? nullptr : std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  const bool written =
      file_write_fail_step != 2 && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  // fclose stands first in the condition so that the file is closed even when the write failed or
  // a failure is being forced. Buffered data may reach the disk only here, so its result counts as
  // part of the write.
  const bool closed = std::fclose(f) == 0 && file_write_fail_step != 3;
  if (!written || !closed || file_write_fail_step == 4 || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

namespace {

// ---------------------------------------------------------------------------
// Field writers and readers over a stream, little-endian.

void put_i32(ZtStream* s, int32_t v) {
  uint8_t b[4];
  put_le32(b, static_cast<uint32_t>(v));
  ZtStreamWrite(s, b, 4);
}
void put_f32(ZtStream* s, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  put_i32(s, static_cast<int32_t>(u));
}
// The low word goes first, then the high one, which is the order f64_of puts together again.
void put_f64(ZtStream* s, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  put_i32(s, static_cast<int32_t>(u & 0xFFFFFFFFu));
  put_i32(s, static_cast<int32_t>(u >> 32));
}

float f32_of(const uint8_t* p) {
  const uint32_t u = le32(p);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}
double f64_of(const uint8_t* p) {
  const uint64_t u = static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

// Every record's block, in the frame order (the craft first), each by its
// type's serialiser.
void pools_serialize(ZtStream* s, int32_t writing) {
  // The same walk serves saving and loading. Blocks are matched by position alone, so the order of
  // the rows and their counts must be the same when a file is read as when it was written.
  for (const ObjectType* row : obj_types().frame)
    for (int32_t i = 0; i < row->count; ++i)
      row->serialize(reinterpret_cast<GameObject*>(reinterpret_cast<char*>(row->pool) + static_cast<size_t>(i) * row->stride),
                     s, writing);
}

PlayerCraft& local_craft_record() {
  int32_t n = session.local_player;
  if (n < 0 || n >= kPlayerCount) n = 0;
  return player_pool[n];
}

// The save item (carried item kind 7) used up before a game save, and what
// puts it back when the save fails.
constexpr int32_t kSaveItemSlot = 7;
// The sum is 15, so the save items sit in held[15] to held[19]; with a count of 3 the last one is
// entry 15 + 3 - 1 = 17.
constexpr int32_t kSaveItemFirst = 2 + 2 + 1 + 5 + 1 + 2 + 2;  // held[] entries of slots 0..6
constexpr int32_t kSaveItemCapacity = 5;

// What save_item_use changed, kept by value so that save_item_restore can reverse it. With used
// false the restore does nothing.
struct SaveItemUndo {
  bool used = false;
  int32_t entry = -1;
  GameObject* object = nullptr;
  Collectable collectable{};
  bool is_collectable = false;
};

// Takes the last save item out of the local craft's hold. savegame_write calls it before the bytes
// are built, so the file records the item as already spent. No items record, or a count outside
// 1..5, changes nothing.
SaveItemUndo save_item_use() {
  SaveItemUndo undo;
  PlayerItems* items = local_craft_record().items;
  if (!items) return undo;
  const int32_t count = items->slot_counts[kSaveItemSlot];
  if (count <= 0 || count > kSaveItemCapacity) return undo;
  undo.used = true;
  undo.entry = kSaveItemFirst + count - 1;
  undo.object = items->held[undo.entry];
  if (undo.object && undo.object->type == kTypeCollectable) {
    undo.is_collectable = true;
    // The record is copied before set_state runs, because the handler may alter fields that the
    // restore has to bring back.
    undo.collectable = *static_cast<Collectable*>(undo.object);
  }
  if (undo.object && undo.object->handlers.set_state) undo.object->handlers.set_state(undo.object, 0);
  items->held[undo.entry] = nullptr;
  items->slot_counts[kSaveItemSlot] = static_cast<int16_t>(count - 1);
  return undo;
}

void save_item_restore(const SaveItemUndo& undo) {
  if (!undo.used) return;
  PlayerItems* items = local_craft_record().items;
  if (!items) return;
  items->held[undo.entry] = undo.object;
  // Turns the entry back into the old count: entry 17 gives 17 - 15 + 1 = 3.
  items->slot_counts[kSaveItemSlot] = static_cast<int16_t>(undo.entry - kSaveItemFirst + 1);
  if (undo.is_collectable) *static_cast<Collectable*>(undo.object) = undo.collectable;
}

// The device palette's entries 0..255 (4 bytes each).
void device_palette(uint8_t palette[1024]) {
  std::memset(palette, 0, 1024);
  ZtDeviceGetPalette(0, 256, palette);
}

// Always writes kPreviewSize rows of kPreviewSize 16-bit pixels, with zeros where the preview is
// missing or smaller, because the fields after it are read at fixed offsets. On an 8-bit screen
// the pixels are looked up in the current device palette.
void preview_write(ZtStream* s) {
  uint8_t row[kPreviewSize * 2];
  ZtRaster* preview = save_slots.preview;
  uint8_t palette[1024];
  const bool eight = screen_info.depth == 8;
  if (eight) device_palette(palette);
  for (int32_t y = 0; y < kPreviewSize; ++y) {
    std::memset(row, 0, sizeof row);
    if (preview && y < ZtRasterGetHeight(preview)) {
      const uint8_t* src = preview->pixels + static_cast<ptrdiff_t>(y) * preview->stride;
      const int32_t width = ZtRasterGetWidth(preview) < kPreviewSize ? ZtRasterGetWidth(preview) : kPreviewSize;
      for (int32_t x = 0; x < width; ++x) {
        uint16_t p;
        if (eight) {
          const uint8_t* e = palette + 4 * src[x];
          // Packs 5 bits of red, 6 of green and 5 of blue: (255, 128, 0) becomes 31 << 11 | 32 <<
          // 5 | 0 = 0xFC00.
          p = static_cast<uint16_t>((e[0] >> 3) << 11 | (e[1] >> 2) << 5 | (e[2] >> 3));
        } else {
          p = static_cast<uint16_t>(src[2 * x] | src[2 * x + 1] << 8);
        }
        row[2 * x] = static_cast<uint8_t>(p);
        row[2 * x + 1] = static_cast<uint8_t>(p >> 8);
      }
    }
    ZtStreamWrite(s, row, sizeof row);
  }
}

// Draws a saved preview into the slot's quarter of its texture, converting to the screen's depth.
// A missing texture, or one too small for that quarter, is left alone.
void preview_decode(int32_t slot, const uint8_t* data) {
  int32_t t = 0, px = 0, py = 0;
  save_preview_place(slot, &t, &px, &py);
  ZtTexture* texture = save_slots.textures[t];
  ZtRaster* r = texture ? ZtTextureGetRaster(texture) : nullptr;
  if (!r || ZtRasterGetWidth(r) < px + kPreviewSize || ZtRasterGetHeight(r) < py + kPreviewSize) return;
  uint8_t palette[1024];
  const bool eight = screen_info.depth == 8;
  int32_t first = 0, last = 255;
  if (eight) {
    device_palette(palette);
    // Colours are matched only against this range of the device palette. When nothing matches, the
    // pixel becomes 0.
    first = display_first_match();
    last = display_last_match();
  }
  for (int32_t y = 0; y < kPreviewSize; ++y) {
    uint8_t* dst = r->pixels + static_cast<ptrdiff_t>(py + y) * r->stride;
    for (int32_t x = 0; x < kPreviewSize; ++x) {
      const uint8_t* q = data + 2 * (y * kPreviewSize + x);
      const int32_t p = q[0] | q[1] << 8;
      if (eight) {
        // Unpacks to 8 bits a channel with the low bits zero: 0xFC00 gives (248, 128, 0).
        const int32_t i = palette_nearest_rgb((p >> 8) & 0xF8, (p >> 3) & 0xFC, (p << 3) & 0xF8, palette, first, last);
        dst[px + x] = static_cast<uint8_t>(i < 0 ? 0 : i);
      } else {
        dst[2 * (px + x)] = q[0];
        dst[2 * (px + x) + 1] = q[1];
      }
    }
  }
}

void save_name(int32_t slot, char* out) {
  // Slot 3 gives tw03.sav and slot -3 gives demo03.sav; the sign alone tells a game from a demo.
  std::snprintf(out, 32, slot >= 0 ? "tw%02d.sav" : "demo%02d.sav", slot >= 0 ? slot : -slot);
}

// The fixed part up to the map cells.
constexpr int32_t kSaveFixedBytes = kSaveCellsOffset;

}  // namespace

// Each of the two textures holds four previews, two by two. Slot 6 goes to texture 1, x 0, y
// kPreviewSize. The mask brings any slot, negative ones too, into 0..7.
void save_preview_place(int32_t slot, int32_t* texture, int32_t* x, int32_t* y) {
  const int32_t s = slot & 7;
  *texture = s / 4;
  *x = (s & 1) ? kPreviewSize : 0;
  *y = (s % 4 >= 2) ? kPreviewSize : 0;
}

// ---------------------------------------------------------------------------
// Writing.

bool savegame_bytes(int32_t slot, std::string* out) {
  // The order of the writes below is the file format. savegame_read picks the fixed fields out by
  // byte offset (clock at 8217, dt at 8225), so a field added, dropped or resized here shifts
  // those after it and needs the same change there.
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  if (!s) return false;
  const uint8_t magic = kSaveMagic;
  ZtStreamWrite(s, &magic, 1);
  put_i32(s, kSaveVersion);
  const int32_t name_slot = slot & 7;
  save_slots.names[name_slot][kSaveNameBytes - 1] = '\0';
  ZtStreamWrite(s, save_slots.names[name_slot], kSaveNameBytes);
  preview_write(s);
  put_i32(s, session.current_level);
  put_f64(s, game_clock.clock);
  put_f32(s, game_clock.dt);
  put_f32(s, level_start_time);
  put_f32(s, mission.next_warning_time);
  put_f32(s, mission.end_time);
  put_f32(s, static_cast<float>(fire_ready_time));
  put_f32(s, climb_rate);
  put_i32(s, game_settings.difficulty);
  put_i32(s, view_eye_column);
  put_i32(s, view_eye_row);
  int32_t nearest = -1;
  // Stored as a pool index, since a pointer would mean nothing in a later run; -1 stands for none.
  if (nearest_human) nearest = obj_pool_index(nearest_human);
  put_i32(s, nearest);
  put_i32(s, tint_kind);
  put_f32(s, tint_end_time);
  put_f32(s, combat_time);
  put_i32(s, mission.mission_phase);
  uint8_t cell[5];
  for (int32_t z = 0; z < kWorldSize; ++z)
    for (int32_t x = 0; x < kWorldSize; ++x) {
      // The grid's rows lie kGridStride apart, but the file holds just kWorldSize cells of each,
      // packed at 5 bytes a cell: the explored flag, then the reference to the first object.
      const MapCell& c = world_grid[z * kGridStride + x];
      cell[0] = (c.flags & kCellExplored) ? 1 : 0;
      put_le32(cell + 1, static_cast<uint32_t>(c.objects ? obj_ref_pack(c.objects) : kObjectRefNone));
      ZtStreamWrite(s, cell, 5);
    }
  pools_serialize(s, 1);
  const int32_t counters[8] = {mission.humans_lost,      mission.humans_saved,    mission.surplus_humans,
                               mission.creatures_killed, mission.active_enemies,  mission.bosses_launched,
                               mission.bosses_destroyed, mission.level_done};
  for (int32_t c : counters) put_i32(s, c);
  ZtMemoryBlock block = {nullptr, 0};
  // Closing a memory stream hands over its buffer, which this function must free on both the
  // failing and the normal path.
  const int32_t closed = ZtStreamClose(s, &block);
  if (!closed || !block.data) {
    std::free(block.data);
    return false;
  }
  out->assign(static_cast<const char*>(block.data), static_cast<size_t>(block.size));
  std::free(block.data);
  // Game saves are exactly 192,000 bytes.
  if (slot >= 0 && out->size() < static_cast<size_t>(kSaveGameBytes)) out->resize(kSaveGameBytes, '\0');
  return true;
}

int32_t savegame_write(int32_t slot) {
  SaveItemUndo undo;
  // free_save_flag pays for one save: it is cleared here whether or not the write succeeds, and a
  // demo save clears it too.
  if (slot >= 0 && !free_save_flag) {
    undo = save_item_use();
  } else {
    free_save_flag = 0;
  }
  std::string bytes;
  char name[32];
  save_name(slot, name);
  // The file is touched only after the bytes have been built in full, so a failed build leaves the
  // disk alone.
  if (!savegame_bytes(slot, &bytes) || !file_write_atomic(name, bytes)) {
    // The old file stays; the save item was not spent.
    save_item_restore(undo);
    return 0;
  }
  if (slot >= 0) {
    int32_t t = 0, x = 0, y = 0;
    save_preview_place(slot, &t, &x, &y);
    // Brings the menu's picture of the slot up to date without reading the file back. It is
    // skipped while the textures are null, as demo_load and savegame_write_from_raster leave them.
    if (save_slots.textures[0] && save_slots.textures[1])
      raster_rect_copy(save_slots.preview, ZtTextureGetRaster(save_slots.textures[t]), 0, 0, x, y, kPreviewSize,
                       kPreviewSize, 0);
    last_saved_slot = static_cast<int8_t>(slot);
    save_slots.empty[slot & 7] = 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Reading.

int32_t savegame_read(int32_t slot, int32_t header_only) {
  char name[32];
  save_name(slot, name);
  ZtStream* s = stream_open_quiet(name);
  if (!s) return 0;
  // Sized for the whole fixed part and zeroed even for a header read, so that decoding the
  // difficulty at 8249 stays inside the buffer.
  std::vector<uint8_t> head(kSaveFixedBytes, 0);
  const int32_t head_bytes = header_only ? kSaveLevelOffset + 4 : kSaveFixedBytes;
  // Magic, version, level (0..18) and, for a restore, difficulty (0..2) are
  // checked before anything of the game changes.
  // A file too short for its header is an unreadable slot, not an error of
  // the library's.
  const int32_t status = ZtErrorGetAndClear();
  const bool whole = ZtStreamRead(s, head.data(), head_bytes) != 0;
  ZtErrorGetAndClear();
  ZtErrorRestore(status);
  const int32_t level = static_cast<int32_t>(le32(&head[kSaveLevelOffset]));
  const int32_t difficulty = static_cast<int32_t>(le32(&head[8249]));
  if (!whole || head[0] != kSaveMagic || static_cast<int32_t>(le32(&head[1])) != kSaveVersion || level < 0 ||
      level >= kLevelCount || (!header_only && (difficulty < 0 || difficulty > 2))) {
    ZtStreamClose(s, nullptr);
    return -1;
  }
  const int32_t name_slot = slot & 7;
  std::memcpy(save_slots.names[name_slot], &head[kSaveNameOffset], kSaveNameBytes);
  save_slots.names[name_slot][kSaveNameBytes - 1] = '\0';
  if (header_only && slot >= 0 && save_slots.textures[0] && save_slots.textures[1])
    preview_decode(slot, &head[kSavePreviewOffset]);
  save_slots.levels[name_slot] = static_cast<uint8_t>(level);
  if (header_only) {
    ZtStreamClose(s, nullptr);
    return 1;
  }
  const uint8_t* h = head.data();
  // The offsets follow savegame_bytes: the 8-byte clock at 8217 puts dt at 8225, and the 4-byte
  // floats go on from there.
  const double clock = f64_of(h + 8217);
  const float dt = f32_of(h + 8225);
  const float start = f32_of(h + 8229);
  const float warning = f32_of(h + 8233);
  const float end = f32_of(h + 8237);
  const float fire_ready = f32_of(h + 8241);
  const float tint_end = f32_of(h + 8269);
  const float combat = f32_of(h + 8273);
  // The clock, the frame time and the level's times go into the game's
  // clocks as they stand (the HUD and the network count whole clock ticks):
  // a file with one that is no finite number, or a frame time outside the
  // (0, 8] a running game has, is damaged.
  const bool times_finite = std::isfinite(clock) && std::isfinite(start) && std::isfinite(warning) &&
                            std::isfinite(end) && std::isfinite(tint_end) && std::isfinite(combat);
  // Written as a negated range so that a NaN frame time is refused too: both comparisons with NaN
  // are false.
  if (!times_finite || !(dt > 0.0f && dt <= 8.0f)) {
    ZtStreamClose(s, nullptr);
    return -1;
  }
  // A fixed seed makes the draws from here on the same after each restore of a file, which a
  // demo's replay depends on.
  random_seed(1);
  game_settings.difficulty = difficulty;
  // The level is loaded first and the saved values are laid over it, so this call has to stay
  // ahead of the assignments below.
  state_set(level_load(level, 12));
  game_clock.clock = clock;
  game_clock.dt = dt;
  level_start_time = start;
  mission.next_warning_time = warning;
  mission.end_time = end;
  // The weapon timer is a game-clock time: one that is no finite number
  // reads as 0 (ready at once).
  fire_ready_time = std::isfinite(fire_ready) ? fire_ready : 0.0;
  view_eye_column = static_cast<int32_t>(le32(h + 8253));
  view_eye_row = static_cast<int32_t>(le32(h + 8257));
  const int32_t nearest = static_cast<int32_t>(le32(h + 8261));
  // The index comes from the file, so one outside the pool becomes null before it can form a
  // pointer.
  nearest_human = nearest >= 0 && nearest < kHumanPoolSize ? &human_pool[nearest] : nullptr;
  tint_kind = static_cast<int32_t>(le32(h + 8265));
  tint_end_time = tint_end;
  combat_time = combat;
  mission.mission_phase = static_cast<int32_t>(le32(h + 8277));
  // Map cells; a short file leaves the cells it does not reach as they are.
  std::vector<uint8_t> cells(static_cast<size_t>(kWorldSize * kWorldSize * 5));
  if (ZtStreamRead(s, cells.data(), static_cast<int32_t>(cells.size()))) {
    for (int32_t i = 0; i < kWorldSize * kWorldSize; ++i) {
      // Cell i of the packed file maps to row i / kWorldSize and column i % kWorldSize of the
      // wider grid.
      MapCell& c = world_grid[(i / kWorldSize) * kGridStride + i % kWorldSize];
      const uint8_t* p = &cells[static_cast<size_t>(i) * 5];
      if (p[0] & 1)
        c.flags |= kCellExplored;
      else
        c.flags = static_cast<uint8_t>(c.flags & ~kCellExplored);
      const int32_t ref = static_cast<int32_t>(le32(p + 1));
      // The low 5 bits number the type's bit and the rest is the index: 67 = 2 * 32 + 3 gives type
      // 1 << 3 and index 2. A negative value is an empty cell.
      c.objects = ref < 0 ? nullptr : obj_from_index(1u << (ref & 31), ref >> 5);
    }
  }
  // Brackets the pool read together with obj_links_load_check, which must pass before the hooks
  // and handlers below run on the loaded records.
  obj_links_load_begin();
  pools_serialize(s, 0);
  if (!obj_links_load_check()) {
    // A refused object block, or cell lists that cannot be walked: the
    // records hold links that would crash or hang the game, so the level
    // starts afresh and the save is refused as a damaged file is.
    ZtStreamClose(s, nullptr);
    state_set(level_load(level, 12));
    return -1;
  }
  for (const ObjectType* row : obj_types().frame)
    if (row->after_load) row->after_load();
  // Projectiles of kind 100 go to state 0 if they are in use; those of kinds 50 to 54 in the next
  // loop go there whatever their state.
  for (Projectile& p : projectile_pool)
    if (p.state != 0 && p.kind == 100 && p.handlers.set_state) p.handlers.set_state(&p, 0);
  for (Projectile& p : projectile_pool)
    if (p.kind >= 50 && p.kind <= 54 && p.handlers.set_state) p.handlers.set_state(&p, 0);
  uint8_t counters[32];
  // The counters follow the pools in the order savegame_bytes wrote them. If the file ends before
  // all 32 bytes, none of them is changed.
  if (ZtStreamRead(s, counters, 32)) {
    int32_t* fields[8] = {&mission.humans_lost,      &mission.humans_saved,   &mission.surplus_humans,
                          &mission.creatures_killed, &mission.active_enemies, &mission.bosses_launched,
                          &mission.bosses_destroyed, &mission.level_done};
    for (int32_t i = 0; i < 8; ++i) *fields[i] = static_cast<int32_t>(le32(counters + 4 * i));
  }
  // Read after the pools, since the craft's state comes from the loaded player record.
  const int32_t craft_state = local_craft_record().state;
  hud_cockpit_panels(craft_state == 1 || craft_state == 2 ? 1 : 0);
  if (slot < 0) {
    // A demo's stream stays open, standing just past the counters, and now belongs to demo_stream;
    // the one held before is closed first.
    if (demo_stream) ZtStreamClose(demo_stream, nullptr);
    demo_stream = s;
  } else {
    ZtStreamClose(s, nullptr);
  }
  return 1;
}

// Probes each slot with a header read. A missing file and a refused one both count as empty and
// get the placeholder name.
int32_t savegame_list_slots() {
  for (int32_t slot = 0; slot < kSaveSlots; ++slot) {
    if (savegame_read(slot, 1) == 1) {
      save_slots.empty[slot] = 0;
    } else {
      save_slots.empty[slot] = 1;
      std::snprintf(save_slots.names[slot], kSaveNameBytes, "%s", language_string(116));
    }
  }
  return 1;
}

int32_t demo_load(int32_t slot) {
  save_slots.textures[0] = save_slots.textures[1] = nullptr;
  return savegame_read(slot, 0);
}

// Saves with a preview scaled from the given raster. The preview pointer and the 8-bit palette are
// swapped for the length of the save and put back at the end, and the result is that of
// savegame_write.
int32_t savegame_write_from_raster(int32_t slot, ZtRaster* raster) {
  if (!raster) return 0;
  const bool eight = screen_info.depth == 8 && slot >= 0;
  uint8_t saved[1024];
  if (eight) {
    device_palette(saved);
    uint8_t title[kPaletteBytes];
    ZtStream* s = stream_open_quiet("TITLE8.ZTB");
    if (s && palette_chunk_read(s, title)) {
      // The title palette is installed before the map is built, so palette_nearest_index searches
      // the new colours for each old one. preview_write then reads that same palette back from the
      // device, which keeps the mapped pixels and their colours in step.
      for (int32_t i = 0; i < 256; ++i) palette_set_entry(i, title + 4 * i);
      display_palette_rebuild();
      for (int32_t i = 0; i < 256; ++i) {
        const uint8_t* e = saved + 4 * i;
        const int32_t n = palette_nearest_index(e[0] / 255.0f, e[1] / 255.0f, e[2] / 255.0f);
        menu_palette_map[i] = static_cast<uint8_t>(n < 0 ? 0 : n);
      }
    }
    if (s) ZtStreamClose(s, nullptr);
  }
  ZtRaster* preview = ZtRasterCreate(kPreviewSize, kPreviewSize);
  ZtRaster* old_preview = save_slots.preview;
  save_slots.preview = preview;
  // Null textures make the listing below skip the preview decoding and the write skip its copy.
  save_slots.textures[0] = save_slots.textures[1] = nullptr;
  for (auto& n : save_slots.names) std::snprintf(n, kSaveNameBytes, "%s", language_string(116));
  raster_image_scale(raster, preview);
  // Loads the names already on disk, because savegame_write stores names[slot & 7] in the new
  // file; without this an existing save would lose its name.
  savegame_list_slots();
  const int32_t result = savegame_write(slot);
  if (preview) ZtRasterDestroy(preview);
  save_slots.preview = old_preview;
  if (eight) {
    for (int32_t i = 0; i < 256; ++i) palette_set_entry(i, saved + 4 * i);
    display_palette_rebuild();
  }
  return result;
}

// ---------------------------------------------------------------------------
// Raster helpers.

int32_t palette_nearest_rgb(int32_t r, int32_t g, int32_t b, const uint8_t* palette, int32_t first, int32_t last) {
  // The start value 0x30000 = 196608 is above the largest possible distance, 3 * 255 * 255 =
  // 195075, so the first entry tried always beats it.
  int32_t best = 0x30000, result = -1;
  if (!palette) return -1;
  for (int32_t i = first < 0 ? 0 : first; i <= last && i < 256; ++i) {
    const uint8_t* e = palette + 4 * i;
    const int32_t d = (r - e[0]) * (r - e[0]) + (g - e[1]) * (g - e[1]) + (b - e[2]) * (b - e[2]);
    if (d < best) {
      // The first entry closer than 192 ends the search, even if a later one is nearer: a distance
      // of 100 at entry 5 wins over an exact match at entry 9. Being 8 off in all three channels
      // gives exactly 192 and does not stop it.
      if (d < 192) return i;
      best = d;
      result = i;
    }
  }
  return result;
}

// Scales by picking one source pixel for each destination pixel, without blending: from 320 wide
// to 64 the ratio is 5, so column 3 takes source column 15. Only the destination's depth is looked
// at, so the source must have the same one.
int32_t raster_image_scale(ZtRaster* source, ZtRaster* destination) {
  if (!source || !destination) return 0;
  const int32_t sw = ZtRasterGetWidth(source), sh = ZtRasterGetHeight(source);
  const int32_t dw = ZtRasterGetWidth(destination), dh = ZtRasterGetHeight(destination);
  if (dw <= 0 || dh <= 0) return 1;
  const float rx = static_cast<float>(sw) / static_cast<float>(dw);
  const float ry = static_cast<float>(sh) / static_cast<float>(dh);
  const bool eight = ZtRasterGetDepth(destination) == 8;
  for (int32_t y = 0; y < dh; ++y) {
    int32_t sy = game_floor(static_cast<float>(y) * ry);
    // Keeps a rounded-up product from reaching past the last source row; the columns get the same
    // clamp.
    sy = sy < 0 ? 0 : (sy >= sh ? sh - 1 : sy);
    const uint8_t* src = source->pixels + static_cast<ptrdiff_t>(sy) * source->stride;
    uint8_t* dst = destination->pixels + static_cast<ptrdiff_t>(y) * destination->stride;
    for (int32_t x = 0; x < dw; ++x) {
      int32_t sx = game_floor(static_cast<float>(x) * rx);
      sx = sx < 0 ? 0 : (sx >= sw ? sw - 1 : sx);
      if (eight) {
        dst[x] = menu_palette_map[src[sx]];
      } else {
        dst[2 * x] = src[2 * sx];
        dst[2 * x + 1] = src[2 * sx + 1];
      }
    }
  }
  return 1;
}

void raster_rect_copy(ZtRaster* source, ZtRaster* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                      int32_t w, int32_t h, int32_t keyed) {
  if (!source || !destination) return;
  const ZtRect whole = {0, 0, screen_info.width, screen_info.height};
  ZtRect to = whole;
  // On the screen's own raster the coordinates count from the game window: with the window at (80,
  // 60), dx 10 lands at 90 and the copy is clipped to the window. Other destinations take them as
  // given.
  if (destination == screen_info.raster) {
    int32_t wx = 0, wy = 0, ww = 0, wh = 0;
    screen_window(&wx, &wy, &ww, &wh);
    to = {wx, wy, ww, wh};
    dx += wx;
    dy += wy;
  }
  // Sets up the state that the copy calls use, so it comes before them and blit_finish closes it
  // after. Both rasters are handled at the screen's depth.
  blit_setup(screen_info.depth, source, destination, &whole, &to, 0);
  if (keyed)
    blit_copy_keyed(sx, sy, dx, dy, w, h);
  else
    blit_copy(sx, sy, dx, dy, w, h);
  blit_finish();
}
