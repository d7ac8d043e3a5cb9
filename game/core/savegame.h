// Saved games and demos: "tw%02d.sav" (slots 0..7) and "demo%02d.sav", read
// and written whole, little-endian and unaligned: a header with the slot
// name and a 64 x 64 RGB565 preview, the game's state words, the map cells'
// explored flags and object lists, every record of every object pool through
// its type's serialiser, and the mission counters. A game save is extended
// to 192,000 bytes; a demo's recorded input follows its counters.
//
// Files are written whole to a temporary file beside the old one and renamed
// over it, so a failed write leaves the old file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/core/stage.h"

struct ZtRaster;
struct ZtTexture;

// Offsets in SaveGameFile.
enum : int32_t {
  kSaveMagicOffset = 0,
  kSaveVersionOffset = 1,
  kSaveNameOffset = 5,
  kSavePreviewOffset = 21,
  kSaveLevelOffset = 8213,
  kSaveCellsOffset = 8281,
  kSavePoolsOffset = 28761,
  kSaveGameBytes = 192000,
};
constexpr uint8_t kSaveMagic = 'V';
constexpr int32_t kSaveVersion = 2;
constexpr int32_t kSaveSlots = 8;
constexpr int32_t kSaveNameBytes = 16;
constexpr int32_t kPreviewSize = 64;

// The slot list the front end shows (filled here).
struct SaveSlotTable {
  char names[kSaveSlots][kSaveNameBytes];
  uint8_t levels[kSaveSlots];
  uint8_t empty[kSaveSlots];
  ZtRaster* preview;        // 64 x 64 at the display depth: the game being saved
  ZtTexture* textures[2];   // 128 x 128 each, four slots' previews; null when absent
};
extern SaveSlotTable save_slots;
// The slot last saved to, -1 none.
extern int8_t last_saved_slot;
// Game colour -> title palette index (filled by the front end, or by
// savegame_write_from_raster), used by raster_image_scale at 8 bits.
extern uint8_t menu_palette_map[256];

int32_t savegame_list_slots();
// 1 read, 0 the file cannot be opened, -1 bad magic, version, level or
// difficulty (the game untouched), or -1 for object blocks that are refused
// or cell lists that cannot be walked (obj_links_load_check; the saved
// level is then loaded afresh, as level_load with flags 12 leaves it).
// slot < 0 reads the demo -slot.
int32_t savegame_read(int32_t slot, int32_t header_only);
// 1 written, 0 when the file could not be written (the old file stays and a
// used save item is put back).
int32_t savegame_write(int32_t slot);
// Reads a saved game (slot 0..7) or, for -n, the demo "demo%02d.sav" n; a
// demo read leaves its stream open (demo_stream) at its recorded input.
int32_t demo_load(int32_t slot);
int32_t savegame_write_from_raster(int32_t slot, ZtRaster* raster);

// The save's bytes for a slot (what savegame_write writes), without the
// save-item step; false when the game cannot be serialised.
bool savegame_bytes(int32_t slot, std::string* out);

int32_t raster_image_scale(ZtRaster* source, ZtRaster* destination);
void raster_rect_copy(ZtRaster* source, ZtRaster* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                      int32_t w, int32_t h, int32_t keyed);
int32_t palette_nearest_rgb(int32_t r, int32_t g, int32_t b, const uint8_t* palette, int32_t first, int32_t last);

// Where a slot's preview lives in its texture.
void save_preview_place(int32_t slot, int32_t* texture, int32_t* x, int32_t* y);

// The levels played one after the other from the start of the program;
// kLevelSequenceEnd stands for the end of the sequence.
struct LevelSequence {
  int32_t count;
  int32_t levels[2];
};
extern const LevelSequence level_sequence;
constexpr int32_t kLevelSequenceEnd = 18;

// Files.
// Opens a named file for reading as a stream; a missing file gives null
// and leaves the library's error status as it was (missing data files and
// empty save slots are ordinary).
struct ZtStream* stream_open_quiet(const char* name);
// Reads at most max_bytes of the file; false when it cannot be opened.
bool file_read_all(const char* name, std::vector<uint8_t>* out, size_t max_bytes);
// Writes the bytes to a temporary file in the same directory, checks the
// write and the close, and renames it over the file; false (the old file
// kept, the temporary removed) when any step fails.
bool file_write_atomic(const char* name, const std::string& bytes);
// Test hook: the step of the next atomic writes that fails (0 none, 1 open,
// 2 write, 3 close, 4 rename).
extern int32_t file_write_fail_step;

// Little-endian fields.
inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
