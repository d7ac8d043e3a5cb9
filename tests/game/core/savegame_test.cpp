// Saved games: the file's fields at their offsets, sizes, save-load-save,
// bad headers, the slot list, previews, atomic writes and the save item.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/hud.h"
#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/savegame.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/objects/collectable.h"
#include "game/creatures/worker.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "platform/platform.h"
#include "tests/support/fixture.h"
#include "tests/support/game_fixture.h"
#include "tests/support/level_fixture.h"
#include "tests/support/saved_record.h"
#include "zt/core/camera.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"
#include "zt/core/texture.h"
#include "zt/core/error.h"
#include "zt/core/stream.h"

namespace {

uint32_t le32_at(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// The object pools' blocks: each record's stub serialiser writes the
// 124-byte common part.
constexpr size_t kRecords = 8 + 124 + 45 + 24 + 12 + 18 + 110 + 40 + 2 + 15 + 4 + 10 + 1 + 5 + 5 + 6 + 10 + 5 + 1;

TEST(SavePreview, SlotPlacesInTheTwoTextures) {
  struct Case {
    int32_t slot, texture, x, y;
  };
  for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 0, 64, 0}, Case{3, 0, 64, 64}, Case{6, 1, 0, 64}, Case{7, 1, 64, 64}}) {
    int32_t t = -1, x = -1, y = -1;
    save_preview_place(c.slot, &t, &x, &y);
    EXPECT_EQ(t, c.texture) << c.slot;
    EXPECT_EQ(x, c.x) << c.slot;
    EXPECT_EQ(y, c.y) << c.slot;
  }
}

TEST(PaletteNearest, FirstOfTheNearestAndTheEarlyOut) {
  std::vector<uint8_t> pal(256 * 4, 0);
  auto set = [&](int32_t i, uint8_t r, uint8_t g, uint8_t b) {
    pal[4 * i] = r, pal[4 * i + 1] = g, pal[4 * i + 2] = b, pal[4 * i + 3] = 99;
  };
  for (int32_t i = 0; i < 256; ++i) set(i, 255, 255, 255);
  set(3, 100, 0, 0);
  set(4, 100, 0, 0);
  set(5, 120, 0, 0);
  set(9, 0, 0, 250);
  EXPECT_EQ(palette_nearest_rgb(100, 0, 0, pal.data(), 0, 255), 3) << "first of equals";
  EXPECT_EQ(palette_nearest_rgb(118, 0, 0, pal.data(), 4, 255), 5);
  EXPECT_EQ(palette_nearest_rgb(0, 0, 255, pal.data(), 0, 8), 3) << "9 outside the range; (0,0,255) to 3 is 75025";
  EXPECT_EQ(palette_nearest_rgb(0, 0, 0, pal.data(), 5, 4), -1);
  // Every distance is below the starting bound: the farthest entry still wins.
  std::vector<uint8_t> far(256 * 4, 255);
  EXPECT_EQ(palette_nearest_rgb(0, 0, 0, far.data(), 7, 255), 7);
}

class SaveTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    ASSERT_LT(start(), 0);
    ASSERT_GE(loaded_level, 0);
    std::snprintf(save_slots.names[3], kSaveNameBytes, "SLOT THREE");
  }
  void TearDown() override {
    file_write_fail_step = 0;
    free_save_flag = 0;
    GameTest::TearDown();
  }
};

TEST_F(SaveTest, GameSaveFieldsAtTheirOffsets) {
  free_save_flag = 1;
  session.current_level = 1;
  game_settings.difficulty = 2;
  mission.mission_phase = 3;
  mission.humans_lost = 11;
  mission.level_done = 1;
  world_grid[5 * kGridStride + 7].flags |= kCellExplored;
  ASSERT_EQ(savegame_write(3), 1);
  EXPECT_EQ(free_save_flag, 0);
  const std::string b = read_file("tw03.sav");
  ASSERT_EQ(b.size(), 192000u);
  EXPECT_EQ(b[0], 'V');
  EXPECT_EQ(le32_at(b, 1), 2u);
  EXPECT_EQ(b.substr(5, 11), std::string("SLOT THREE\0", 11));
  EXPECT_EQ(le32_at(b, 8213), 1u);
  EXPECT_EQ(le32_at(b, 8249), 2u);
  EXPECT_EQ(le32_at(b, 8277), 3u);
  // Cell (x 7, z 5): explored byte 1.
  EXPECT_EQ(b[8281 + (5 * 64 + 7) * 5], 1);
  EXPECT_EQ(b[8281], world_grid[0].flags & kCellExplored ? 1 : 0);
  // The demo of the same game ends with the counters: they lie where its
  // size says (the pools' blocks are at least the common part each).
  ASSERT_EQ(savegame_write(-1), 1);
  const size_t counters = read_file("demo01.sav").size() - 32;
  ASSERT_GE(counters, 28761 + kRecords * 124);
  EXPECT_EQ(le32_at(b, counters), 11u) << "humans lost first";
  EXPECT_EQ(le32_at(b, counters + 28), 1u) << "level done last";
  EXPECT_EQ(last_saved_slot, 3);
  EXPECT_EQ(save_slots.empty[3], 0);
}

TEST_F(SaveTest, SaveLoadSaveGivesTheSameBytes) {
  free_save_flag = 1;
  ASSERT_EQ(savegame_write(3), 1);
  const std::string first = read_file("tw03.sav");
  game_settings.difficulty = 0;
  ASSERT_EQ(savegame_read(3, 0), 1);
  free_save_flag = 1;
  ASSERT_EQ(savegame_write(3), 1);
  EXPECT_EQ(read_file("tw03.sav"), first);
}

// The weapon timer (the fire-ready time) is stored at 8241 as a float and
// comes back after the level load of the reading, which restores the clock
// it belongs to. 1234.5 is 0x449A5000 (exponent 10, fraction 0x1A5000).
TEST_F(SaveTest, TheWeaponTimerRoundTrips) {
  free_save_flag = 1;
  game_clock.clock = 1230.0;
  fire_ready_time = 1234.5;
  ASSERT_EQ(savegame_write(3), 1);
  std::string b = read_file("tw03.sav");
  EXPECT_EQ(le32_at(b, 8241), 0x449A5000u);
  fire_ready_time = 0.0;
  ASSERT_EQ(savegame_read(3, 0), 1);
  EXPECT_EQ(game_clock.clock, 1230.0);
  EXPECT_EQ(fire_ready_time, 1234.5);
  // A stored time that is no finite number reads as ready.
  b.replace(8241, 4, std::string("\x00\x00\xC0\x7F", 4));  // a quiet NaN
  write_file("tw03.sav", b);
  fire_ready_time = 99.0;
  ASSERT_EQ(savegame_read(3, 0), 1);
  EXPECT_EQ(fire_ready_time, 0.0);
  fire_ready_time = 0.0;
}

// The clock, the frame time and the level's times of a saved game are read
// into the game's clocks as they stand: a file where one is no finite
// number, or whose frame time lies outside (0, 8], is refused before
// anything of the game changes.
TEST_F(SaveTest, AClockOrTimeThatIsNoFiniteNumberRefusesTheFile) {
  free_save_flag = 1;
  game_clock.clock = 1230.0;
  ASSERT_EQ(savegame_write(3), 1);
  const std::string good = read_file("tw03.sav");
  const std::string nan32("\x00\x00\xC0\x7F", 4), inf32("\x00\x00\x80\x7F", 4), zero32(4, '\0');
  const std::string inf64("\x00\x00\x00\x00\x00\x00\xF0\x7F", 8);
  const std::string nine32("\x00\x00\x10\x41", 4);  // 9.0
  struct Case {
    const char* what;
    size_t offset;
    std::string bytes;
  };
  const Case cases[] = {{"clock", 8217, inf64},       {"frame time NaN", 8225, nan32}, {"frame time 0", 8225, zero32},
                        {"frame time 9", 8225, nine32}, {"level start", 8229, nan32},  {"warning", 8233, inf32},
                        {"end", 8237, nan32},          {"tint end", 8269, inf32},      {"combat", 8273, nan32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = good;
    b.replace(c.offset, c.bytes.size(), c.bytes);
    write_file("tw03.sav", b);
    game_clock.clock = 77.0;
    mission.humans_saved = 5;  // a level load starts the mission's counts afresh
    EXPECT_EQ(savegame_read(3, 0), -1);
    EXPECT_EQ(game_clock.clock, 77.0) << "the clock is left as it was";
    EXPECT_EQ(mission.humans_saved, 5) << "no level was loaded";
  }
  write_file("tw03.sav", good);
  EXPECT_EQ(savegame_read(3, 0), 1);
  EXPECT_EQ(game_clock.clock, 1230.0);
}

// After a loaded game the HUD shows the item panels (variant 3) only while
// the local craft is in state 1 or 2; in any other state it goes to
// variant 0 at one step per time unit. The game is read from another world,
// so the reading's level load reads the overlay and builds the HUD anew.
TEST_F(SaveTest, ALoadedGameSetsTheCockpitVariantByTheCraftState) {
  ASSERT_NE(level_table[3].first_level, level_table[1].first_level);
  struct Case {
    int32_t state;
    int32_t target;
  };
  ASSERT_EQ(game_load_level(1, 1), kStateGame);
  for (const Case& c : {Case{5, 0}, Case{1, 3}, Case{0, 0}}) {
    SCOPED_TRACE(c.state);
    ASSERT_EQ(session.current_level, 1);
    player_pool[session.local_player].state = c.state;
    free_save_flag = 1;
    ASSERT_EQ(savegame_write(3), 1);
    ASSERT_EQ(game_load_level(3, 1), kStateGame);
    ASSERT_EQ(savegame_read(3, 0), 1);
    ASSERT_EQ(player_pool[session.local_player].state, c.state);
    EXPECT_EQ(hud_variant.target, c.target);
    game_clock.dt = 1.0f;
    for (int32_t i = 0; i < 4; ++i) hud_draw(0);
    EXPECT_EQ(hud_variant.current, c.target);
    // Variant v shows the top strip's panels from row 49 v.
    EXPECT_EQ(hud_panels[0].header.source_y, 49 * c.target);
    player_pool[session.local_player].state = 2;
  }
}

TEST_F(SaveTest, BadHeadersMissingFilesAndTheSlotList) {
  free_save_flag = 1;
  ASSERT_EQ(savegame_write(2), 1);
  std::string b = read_file("tw02.sav");
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  };
  for (const Case& c : {Case{"version 3", 1, 3}, Case{"magic", 0, 'W'}, Case{"level 19", 8213, 19},
                        Case{"difficulty 3", 8249, 3}}) {
    SCOPED_TRACE(c.name);
    std::string d = b;
    d[c.at] = static_cast<char>(c.value);
    write_file("tw04.sav", d);
    const int32_t level = session.current_level;
    EXPECT_EQ(savegame_read(4, 0), -1);
    EXPECT_EQ(session.current_level, level);
  }
  write_file("tw04.sav", b.substr(0, 100));
  EXPECT_EQ(savegame_read(4, 1), -1) << "a header cut short";
  EXPECT_EQ(savegame_read(5, 0), 0) << "missing";
  savegame_list_slots();
  EXPECT_EQ(save_slots.empty[2], 0);
  EXPECT_EQ(save_slots.empty[4], 1);
  EXPECT_EQ(save_slots.empty[5], 1);
  EXPECT_STREQ(save_slots.names[5], language_string(116));
}

// The pools' blocks follow the header and the 64 x 64 cells of 5 bytes.
constexpr size_t kPoolsAt = kSaveCellsOffset + 64 * 64 * 5;

void put_le32_at(std::string& b, size_t at, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Where record `index` of the worker pool begins in a save of the present
// game: behind the 8 craft, 124 projectiles and 45 humans, each block as
// long as its serialiser writes it now.
size_t worker_block_at(int32_t index) {
  size_t at = kPoolsAt;
  for (PlayerCraft& c : player_pool) at += saved_record_bytes(player_serialize, &c).size();
  for (Projectile& p : projectile_pool) at += saved_record_bytes(projectile_serialize, &p).size();
  for (Human& h : human_pool) at += saved_record_bytes(human_serialize, &h).size();
  for (int32_t i = 0; i < index; ++i) at += saved_record_bytes(worker_serialize, &worker_pool[i]).size();
  return at;
}

// A forged type word (a structure bit on a craft or a worker, whose records
// the structure readers would then take for structures) and a block that
// names itself as the next of its cell list (every walk of the cell would
// run for ever) fail the load with -1; the saved level is then loaded
// afresh, and its lists can be walked.
TEST_F(SaveTest, AForgedTypeWordOrASelfLinkedBlockFailsTheLoad) {
  ASSERT_EQ(session.local_player, 0);
  PlayerCraft& craft = place_local_craft(40.5f, 40.5f, 0.0f, kCraftFlying, 1.0f);
  ASSERT_NE(craft.cell, nullptr) << "the craft flies in a cell";
  ASSERT_EQ(obj_ref_pack(&craft), 0);
  const size_t worker_at = worker_block_at(kWorkerPoolSize - 1);
  free_save_flag = 1;
  ASSERT_EQ(savegame_write(2), 1);
  const std::string good = read_file("tw02.sav");
  ASSERT_EQ(le32_at(good, kPoolsAt + 120), kTypePlayer);
  ASSERT_EQ(le32_at(good, worker_at + 120), kTypeWorker);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"craft 0 a building", kPoolsAt + 120, kTypeBuilding},
      {"the last worker a building", worker_at + 120, kTypeBuilding},
      {"the last worker a bridge and a turret", worker_at + 120, kTypeBridge | kTypeTurret},
      {"craft 0 its own next", kPoolsAt + 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    put_le32_at(bad, c.at, c.value);
    write_file("tw04.sav", bad);
    EXPECT_EQ(savegame_read(4, 0), -1);
    EXPECT_EQ(session.screen_state, kStateLevelStart);
    EXPECT_EQ(loaded_level, 1);
    EXPECT_EQ(craft.type, kTypePlayer);
    EXPECT_EQ(worker_pool[kWorkerPoolSize - 1].type, kTypeWorker);
    EXPECT_NE(craft.cell_next, &craft);
    obj_links_load_begin();
    EXPECT_EQ(obj_links_load_check(), 1) << "the fresh level's lists";
    ZtVector p{craft.frame->pos[0], craft.frame->pos[1] + 0.5f, craft.frame->pos[2]};
    ground_probe(&p);
  }
  EXPECT_EQ(savegame_read(2, 0), 1) << "the file it was made from";
}

// The stored lists are kept, not rebuilt: three workers linked into one
// cell in the order 1, 0, 2 (each new one heads the list) come back as
// 2, 0, 1; a rebuild in pool order would give 2, 1, 0.
TEST_F(SaveTest, ASoundSaveLoadsItsListsInTheirStoredOrder) {
  MapCell* cell = world_cell(60, 60);
  for (int32_t i : {1, 0, 2}) {
    Worker& w = worker_pool[i];
    w.handlers.set_state(&w, 1);
    ZtMatrixTranslate(w.frame, 60.25f + 0.25f * static_cast<float>(i), 3.0f, 60.5f, kZtCombineReplace);
    obj_relink_cell(&w);
  }
  ASSERT_EQ(cell->objects, &worker_pool[2]);
  free_save_flag = 1;
  ASSERT_EQ(savegame_write(3), 1);
  level_load(3, 12);
  ASSERT_EQ(worker_pool[0].cell, nullptr);
  ASSERT_EQ(savegame_read(3, 0), 1);
  GameObject* expected[3] = {&worker_pool[2], &worker_pool[0], &worker_pool[1]};
  GameObject* o = cell->objects;
  GameObject* previous = nullptr;
  for (GameObject* e : expected) {
    ASSERT_EQ(o, e);
    EXPECT_EQ(o->cell, cell);
    EXPECT_EQ(o->cell_prev, previous);
    previous = o;
    o = o->cell_next;
  }
}

TEST_F(SaveTest, AFailedWriteKeepsTheOldFileAndTheSaveItem) {
  free_save_flag = 1;
  ASSERT_EQ(savegame_write(3), 1);
  const std::string old = read_file("tw03.sav");
  PlayerCraft& craft = player_pool[session.local_player];
  PlayerItems items;
  PlayerItems* saved_items = craft.items;
  craft.items = &items;
  Collectable* item = &collectable_pool[0];
  item->state = 5;
  item->kind = 0x80;
  items.slot_counts[7] = 1;
  items.held[15] = item;
  session.current_level = 1;
  for (int32_t step = 1; step <= 4; ++step) {
    SCOPED_TRACE(step);
    file_write_fail_step = step;
    EXPECT_EQ(savegame_write(3), 0);
    file_write_fail_step = 0;
    EXPECT_EQ(read_file("tw03.sav"), old);
    EXPECT_EQ(items.slot_counts[7], 1);
    EXPECT_EQ(items.held[15], item);
    EXPECT_EQ(item->state, 5);
  }
  // A write that succeeds uses the item up.
  EXPECT_EQ(savegame_write(3), 1);
  EXPECT_EQ(items.slot_counts[7], 0);
  EXPECT_EQ(items.held[15], nullptr);
  EXPECT_EQ(item->state, 0);
  craft.items = saved_items;
}

// Previews: the 64 x 64 raster packed as RGB565 from the device palette at
// 8 bits, copied to the slot's place in its texture (slots 1, 3, 6) and
// decoded back by a header read to entries near the stored colour.
TEST_F(SaveTest, PreviewsAreWrittenAndPlacedInTheirTextures) {
  ASSERT_EQ(screen_info.depth, 8);
  ZtRaster* preview = ZtRasterCreate(64, 64);
  ASSERT_NE(preview, nullptr);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) preview->pixels[y * preview->stride + x] = static_cast<uint8_t>(10 + (x + 3 * y) % 200);
  ZtTexture* textures[2] = {ZtTextureCreateFromRaster(ZtRasterCreate(128, 128)),
                            ZtTextureCreateFromRaster(ZtRasterCreate(128, 128))};
  ASSERT_NE(textures[0], nullptr);
  ASSERT_NE(textures[1], nullptr);
  for (ZtTexture* t : textures) {
    ZtRaster* r = ZtTextureGetRaster(t);
    for (int32_t y = 0; y < 128; ++y) std::memset(r->pixels + y * r->stride, 0, 128);
  }
  save_slots.preview = preview;
  save_slots.textures[0] = textures[0];
  save_slots.textures[1] = textures[1];
  uint8_t palette[1024] = {};
  ZtDeviceGetPalette(0, 256, palette);
  auto pack = [&](uint8_t index) {
    const uint8_t* e = palette + 4 * index;
    return static_cast<uint16_t>((e[0] >> 3) << 11 | (e[1] >> 2) << 5 | (e[2] >> 3));
  };
  struct Place {
    int32_t slot, texture, x, y;
  };
  for (const Place& p : {Place{1, 0, 64, 0}, Place{3, 0, 64, 64}, Place{6, 1, 0, 64}}) {
    SCOPED_TRACE(p.slot);
    free_save_flag = 1;
    ASSERT_EQ(savegame_write(p.slot), 1);
    const std::string b = read_file("tw0" + std::to_string(p.slot) + ".sav");
    for (int32_t i : {0, 1, 63, 64 * 5 + 7, 4095}) {
      const uint8_t index = preview->pixels[(i / 64) * preview->stride + i % 64];
      const uint16_t stored = static_cast<uint8_t>(b[21 + 2 * i]) | static_cast<uint8_t>(b[22 + 2 * i]) << 8;
      EXPECT_EQ(stored, pack(index)) << i;
    }
    ZtRaster* r = ZtTextureGetRaster(textures[p.texture]);
    EXPECT_EQ(r->pixels[p.y * r->stride + p.x], preview->pixels[0]);
    EXPECT_EQ(r->pixels[(p.y + 63) * r->stride + p.x + 63], preview->pixels[63 * preview->stride + 63]);
    // A header read decodes the preview into the same place.
    for (int32_t y = 0; y < 64; ++y) std::memset(r->pixels + (p.y + y) * r->stride + p.x, 0, 64);
    ASSERT_EQ(savegame_read(p.slot, 1), 1);
    for (int32_t y = 0; y < 64; y += 9)
      for (int32_t x = 0; x < 64; x += 7) {
        // The stored colour's bits put back as 8-bit components; the
        // original entry lies within 7 of each, so the search ends on an
        // entry closer than its early-out distance (192).
        const uint16_t c = pack(preview->pixels[y * preview->stride + x]);
        const int32_t cr = (c >> 8) & 0xF8, cg = (c >> 3) & 0xFC, cb = (c << 3) & 0xF8;
        const uint8_t* e = palette + 4 * r->pixels[(p.y + y) * r->stride + p.x + x];
        const int32_t d = (cr - e[0]) * (cr - e[0]) + (cg - e[1]) * (cg - e[1]) + (cb - e[2]) * (cb - e[2]);
        EXPECT_LT(d, 192) << x << "," << y;
      }
  }
  save_slots.preview = nullptr;
  save_slots.textures[0] = save_slots.textures[1] = nullptr;
  for (ZtTexture* t : textures) ZtTextureDestroy(t);
  ZtRasterDestroy(preview);
}

TEST_F(SaveTest, ADemoIsNotExtendedAndStaysOpenAtItsInput) {
  ASSERT_EQ(savegame_write(-2), 1);
  std::string b = read_file("demo02.sav");
  ASSERT_GE(b.size(), 28761 + kRecords * 124 + 32);
  ASSERT_LT(b.size(), 192000u);
  b += std::string("\x2A\0\0\0", 4);
  write_file("demo02.sav", b);
  ASSERT_EQ(demo_load(-2), 1);
  ASSERT_NE(demo_stream, nullptr);
  uint8_t tick[4];
  ASSERT_TRUE(ZtStreamRead(demo_stream, tick, 4));
  EXPECT_EQ(tick[0], 0x2A);
  // Playback never starts here: the stream is closed as playback's end does.
  ZtStreamClose(demo_stream, nullptr);
  demo_stream = nullptr;
}

}  // namespace
