// Terrain: water corners and the border copy, backdrop layouts, the terrain
// file (a level, a reload, level 18), tile colour samples and the animated
// texture list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/display.h"
#include "game/core/level_load.h"
#include "game/core/startup.h"
#include "game/core/terrain.h"
#include "game/core/world.h"
#include "tests/support/dos_fixture.h"
#include "tools/writers/level_data.h"
#include "tools/writers/level_writer.h"
#include "zt/core/raster.h"
#include "zt/core/texture.h"

namespace {

// Rows and columns run to 64, one past the 64 x 64 map, so that tests can read the border row and
// column. The index goes through kGridStride, not 64: a flat map index i must first be split into
// i / 64 and i % 64.
MapCell& at(int32_t r, int32_t c) { return world_grid[r * kGridStride + c]; }

// Overwrites the whole flags byte, so any other flag bits are lost. The loop covers the border
// cells as well as the map.
void all_types(uint8_t type) {
  for (MapCell& m : world_grid) m.flags = static_cast<uint8_t>(type << kCellTerrainTypeShift);
}

// With water everywhere the only limit left is the range of corners: row 63 and column 63 stay
// unmarked although the cells around them are water too.
TEST(TerrainWater, AllWaterMarksRowsAndColumnsUpTo62) {
  std::memset(world_grid, 0, sizeof world_grid);
  all_types(1);
  // Each starting height is at least 1, so a height of exactly 0 afterwards can only come from the
  // flattening.
  for (int32_t r = 0; r < 64; ++r)
    for (int32_t c = 0; c < 64; ++c) at(r, c).height = 1.0f + r * 0.01f + c;
  // These two cells feed the border: (0, 0) is repeated at (64, 0) and (64, 64), and (5, 0) at (5,
  // 64). Their odd values show which cell a border height was copied from.
  at(0, 0).height = 7.5f;
  at(5, 0).height = 3.25f;
  terrain_water_mark();
  for (int32_t r = 0; r < 64; ++r)
    for (int32_t c = 0; c < 64; ++c) {
      bool water = r < 63 && c < 63;
      EXPECT_EQ((at(r, c).edge & kEdgeWaterCorner) != 0, water) << r << "," << c;
      if (water) EXPECT_EQ(at(r, c).height, 0.0f);
    }
  // The border holds the heights from before the flattening.
  EXPECT_FLOAT_EQ(at(5, 64).height, 3.25f);
  EXPECT_FLOAT_EQ(at(64, 0).height, 7.5f);
  EXPECT_FLOAT_EQ(at(64, 64).height, 7.5f);
  // Row 64 repeats row 0, so column 7 holds 1 + 0 * 0.01 + 7 = 8, although (0, 7) itself is now 0.
  EXPECT_FLOAT_EQ(at(64, 7).height, 1.0f + 7);
}

// A corner (r, c) is water only when the four cells that meet there are: rows r - 1 and r, columns
// c - 1 and c. One cell alone therefore touches four corners and marks none.
TEST(TerrainWater, OneWaterCellMarksNothingAndFourMarkOne) {
  std::memset(world_grid, 0, sizeof world_grid);
  at(10, 10).flags = 1 << kCellTerrainTypeShift;
  at(3, 3).edge = kEdgeWaterCorner;  // stale marks are cleared
  terrain_water_mark();
  int32_t marked = 0;
  // Summing the masked bit counts corners only while kEdgeWaterCorner is 1.
  for (int32_t r = 0; r < 63; ++r)
    for (int32_t c = 0; c < 63; ++c) marked += at(r, c).edge & kEdgeWaterCorner;
  EXPECT_EQ(marked, 0);
  // Four cells round corner (11, 11); and a block across the wrap round (0, 0).
  for (int32_t r : {10, 11})
    for (int32_t c : {10, 11}) at(r, c).flags = 1 << kCellTerrainTypeShift;
  // The cell before 0 is 63, so these four cells meet at corner (0, 0). A test of neighbours
  // without the wrap would find one corner here, not two.
  for (int32_t r : {63, 0})
    for (int32_t c : {63, 0}) at(r, c).flags = 1 << kCellTerrainTypeShift;
  terrain_water_mark();
  marked = 0;
  for (int32_t r = 0; r < 63; ++r)
    for (int32_t c = 0; c < 63; ++c) marked += at(r, c).edge & kEdgeWaterCorner;
  EXPECT_EQ(marked, 2);
  EXPECT_TRUE(at(11, 11).edge & kEdgeWaterCorner);
  EXPECT_TRUE(at(0, 0).edge & kEdgeWaterCorner);
}

TEST(Backdrop, LayoutsAndTextureValues) {
  // The columns always span x from -6 to 6: 7 columns need a step of 2, 13 columns a step of 1.
  struct Case {
    int32_t level, height, columns, rows, y0, y_step;
    std::vector<float> v;  // v of each vertex row
  };
  const Case cases[] = {
      {0, 200, 7, 5, 0, 2, {1, 0, 1, 0, 1}},
      {18, 200, 7, 5, -8, 4, {1, 0, 1, 0, 1}},
      {5, 400, 13, 9, 0, 1, {1, 0.5f, 0, 0.5f, 1, 0.5f, 0, 0.5f, 1}},
      {18, 400, 13, 9, -8, 2, {1, 0.5f, 0, 0.5f, 1, 0.5f, 0, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    BackdropLayout l = backdrop_layout(c.level, c.height);
    EXPECT_EQ(l.columns, c.columns);
    EXPECT_EQ(l.rows, c.rows);
    EXPECT_EQ(l.x0, -6);
    EXPECT_EQ(l.x0 + (l.columns - 1) * l.x_step, 6);
    EXPECT_EQ(l.y0, c.y0);
    EXPECT_EQ(l.y_step, c.y_step);
    for (int32_t r = 0; r < l.rows; ++r) {
      int32_t y = l.y0 + r * l.y_step;
      // The texture value repeats every 4 units: 0 gives 1, 1 gives 0.5, 2 gives 0, 3 gives 0.5.
      // Level 18 starts at -8 with twice the step, so y is first brought back to the range 0 to 8.
      // At 200 lines its rows -8, -4, 0, 4, 8 become 0, 2, 4, 6, 8; used as they are, they would
      // all give 1.
      EXPECT_FLOAT_EQ(backdrop_texture_value(l.tall_v ? (y + 8) / 2 : y), c.v[r]) << c.level << " " << r;
    }
  }
  // Negative input has to fold into the same cycle: -6 falls on the same place as 2, and -4 on the
  // same place as 0.
  EXPECT_FLOAT_EQ(backdrop_texture_value(-6), 0.0f);
  EXPECT_FLOAT_EQ(backdrop_texture_value(-4), 1.0f);
  EXPECT_FLOAT_EQ(backdrop_texture_value(3), 0.5f);
  // Quad textures: rows 0, 1, 1, 0 (200 lines), columns j & 3.
  EXPECT_EQ(backdrop_quad_slot(200, 0, 5), 1);
  EXPECT_EQ(backdrop_quad_slot(200, 1, 2), 6);
  EXPECT_EQ(backdrop_quad_slot(200, 3, 3), 3);
  // At 400 lines a texture covers two quads each way, so row and column are halved first. Row 2
  // and column 5 become 1 and 2, slot 4 + 2; row 7 and column 11 become 3 and 5, which is texture
  // row 0 and column 5 & 3 = 1.
  EXPECT_EQ(backdrop_quad_slot(400, 2, 5), 4 + 2);
  EXPECT_EQ(backdrop_quad_slot(400, 7, 11), 1);
}

TEST(AnimatedTextures, AppendLimitAndRemoveTheLaterEntry) {
  animtex_count = 0;
  // These addresses point at no texture, so the list functions may store and compare the pointers
  // but must not read through them.
  ZtTexture* a = reinterpret_cast<ZtTexture*>(0x1000);
  ZtTexture* b = reinterpret_cast<ZtTexture*>(0x2000);
  EXPECT_EQ(animtex_append(a), 0);
  EXPECT_EQ(animtex_append(b), 1);
  EXPECT_EQ(animtex_append(a), 2);
  // The texture is listed at 0 and 2; one call removes one entry and returns its index, and the
  // earlier entry stays.
  EXPECT_EQ(animtex_remove(a), 2);
  EXPECT_EQ(animtex_count, 2);
  EXPECT_EQ(animtex_list[0], a);
  EXPECT_EQ(animtex_remove(reinterpret_cast<ZtTexture*>(0x3000)), -1);
  // Entries 2 up to kAnimTexMax - 1 fill the list, and the next append is refused with -1.
  for (int32_t i = 2; i < kAnimTexMax; ++i) EXPECT_EQ(animtex_append(b), i);
  EXPECT_EQ(animtex_append(b), -1);
  // The list is global, so the made-up pointers must not outlive this test.
  animtex_count = 0;
}

class TerrainLoadTest : public ZtDosTest {
 protected:
  void SetUp() override {
    ZtDosTest::SetUp();
    std::memset(world_grid, 0, sizeof world_grid);
    screen_info.width = 320;
    screen_info.height = 200;
    screen_info.depth = 8;
    // With -1 no level counts as loaded, so the next terrain_load reads the file instead of taking
    // the reload path.
    loaded_level = -1;
    terrain_slots_clear();
  }
  void TearDown() override {
    // The textures are released before the base class takes down what SetUp built under them.
    terrain_free();
    loaded_level = -1;
    ZtDosTest::TearDown();
  }
  void write_terrain(const std::vector<TerrainLevel>& levels) {
    std::vector<uint8_t> b = terrain_file_bytes(levels);
    write_file("TERRAIN8.ZTB", std::string(b.begin(), b.end()));
  }
};

TEST_F(TerrainLoadTest, LevelReloadAndTheFinalLevel) {
  TerrainLevel one = level_data_terrain(1, 8);
  // Level 1 stands second in the file, so the loader has to find its data past that of level 0.
  write_terrain({level_data_terrain(0, 8), one, level_data_terrain(18, 8)});
  ASSERT_EQ(terrain_load(1), 1);
  // Cells from the first, second, a middle and the last row: 77 is (1, 13), 2100 is (32, 52), 4095
  // is (63, 63).
  for (int32_t i : {0, 77, 2100, 4095}) {
    EXPECT_FLOAT_EQ(at(i / 64, i % 64).height, one.heights[i]) << i;
    EXPECT_EQ((at(i / 64, i % 64).flags & kCellTerrainTypeMask) >> kCellTerrainTypeShift, one.types[i]);
    EXPECT_EQ(at(i / 64, i % 64).tile_texture, terrain_tiles[one.tile_numbers[i]]);
  }
  for (int32_t s = 0; s < 4; ++s) {
    ASSERT_NE(terrain_tiles[s], nullptr);
    EXPECT_EQ(ZtTextureGetUserData(terrain_tiles[s]), s);
  }
  EXPECT_EQ(terrain_tiles[4], nullptr);
  for (ZtTexture* b : terrain_backdrops) EXPECT_NE(b, nullptr);
  ASSERT_EQ(animtex_count, 1);
  EXPECT_EQ(animtex_list[0], terrain_tiles[3]);
  // A reload of the loaded level reads nothing and flattens the water again.
  terrain_water_mark();
  int32_t r = -1, c = -1;
  for (int32_t i = 0; i < 63 * 64 && r < 0; ++i)
    if ((at(i / 64, i % 64).edge & kEdgeWaterCorner) && i % 64 < 63) r = i / 64, c = i % 64;
  ASSERT_GE(r, 0);
  // The two changed heights tell the paths apart: the water corner must return to 0, while 9 at
  // (0, 1) survives only if the heights are not read again.
  at(r, c).height = 0.7f;
  at(0, 1).height = 9.0f;
  loaded_level = 1;
  ZtTexture* first = terrain_tiles[0];
  terrain_load(1);
  EXPECT_EQ(at(r, c).height, 0.0f);
  EXPECT_FLOAT_EQ(at(0, 1).height, 9.0f);
  EXPECT_EQ(terrain_tiles[0], first);
  terrain_free();
  EXPECT_EQ(animtex_count, 0);
  // terrain_free has released level 1, but the number is set back to 1 so that level 18 is loaded
  // as a change from another level.
  loaded_level = 1;
  terrain_load(18);
  for (int32_t i : {0, 1000, 4095}) {
    EXPECT_FLOAT_EQ(at(i / 64, i % 64).height, 2.0f);
    EXPECT_EQ((at(i / 64, i % 64).flags & kCellTerrainTypeMask) >> kCellTerrainTypeShift, 3);
    EXPECT_EQ(at(i / 64, i % 64).tile_texture, nullptr);
  }
  for (ZtTexture* t : terrain_tiles) EXPECT_EQ(t, nullptr);
  for (ZtTexture* b : terrain_backdrops) EXPECT_NE(b, nullptr);
}

TEST_F(TerrainLoadTest, TileSamplesAreTheNearestOfThreeQuartersOfTheTexel) {
  // A palette where only entry 60 is near three quarters of entry 50.
  for (int32_t i = 0; i < 256; ++i) {
    // The filler is pure blue, far from both colours under test, so no other entry can win by
    // chance.
    uint8_t e[4] = {0, 0, 255, 0};
    if (i == 50) e[0] = 200, e[1] = 100, e[2] = 40;
    if (i == 60) e[0] = 150, e[1] = 75, e[2] = 30;
    if (i == 70) e[0] = 0, e[1] = 200, e[2] = 0;
    palette_set_entry(i, e);
  }
  display_palette_rebuild();
  TerrainLevel t = level_data_terrain(2, 8);
  t.tiles.resize(1);
  t.tiles[0].pixels.assign(128 * 128, 50);
  // Texel (96, 32) takes another colour: its sample is its own nearest.
  t.tiles[0].pixels[32 * 128 + 96] = 70;
  std::fill(t.tile_numbers.begin(), t.tile_numbers.end(), 0);
  write_terrain({t});
  terrain_load(2);
  EXPECT_EQ(tile_samples[0][0], 60);
  EXPECT_EQ(tile_samples[0][2], 60);
  EXPECT_EQ(tile_samples[0][3], 60);
  EXPECT_EQ(tile_samples[0][1], palette_nearest_index(0.0f, 0.75f * 200 / 255, 0.0f));
}

// At 16 bits per pixel a tile sample is the display's 16-bit pixel nearest
// to three quarters of the texel's 5-6-5 colour: a full red texel gives
// red 0.75, 16-bit channel 49152, pixel 24 << 11 = 0xC000; green 0.75
// gives 48 << 5 = 0x0600; blue 0x0018; white all three, 0xC618.
TEST_F(TerrainLoadTest, TileSamplesAtSixteenBitsAreSixteenBitPixels) {
  ZtDeviceOption options[3] = {{1001, 640}, {1002, 480}, {1003, 16}};
  ASSERT_TRUE(reopen("DOS", HOST_VIDEO_VESA20_LINEAR, 0, 3, options));
  // The depth must agree with the reopened device; at 16 the terrain comes from TERRAIN6.ZTB, so
  // write_terrain, which writes the 8-bit name, is not used.
  screen_info.depth = 16;
  TerrainLevel t = level_data_terrain(2, 16);
  t.tiles.resize(1);
  t.tiles[0].depth = 16;
  t.tiles[0].frames = 1;
  t.tiles[0].pixels.assign(128 * 128 * 2, 0);
  const struct {
    int32_t column, row;
    uint16_t texel, sample;
  } texels[] = {{32, 32, 0xF800, 0xC000}, {96, 32, 0x07E0, 0x0600}, {32, 96, 0x001F, 0x0018}, {96, 96, 0xFFFF, 0xC618}};
  for (const auto& x : texels) {
    // Texels are stored low byte first: 0x07E0 at (96, 32) puts 0xE0 at byte 8384 and 0x07 at
    // 8385.
    t.tiles[0].pixels[2 * (x.row * 128 + x.column)] = static_cast<uint8_t>(x.texel);
    t.tiles[0].pixels[2 * (x.row * 128 + x.column) + 1] = static_cast<uint8_t>(x.texel >> 8);
  }
  std::fill(t.tile_numbers.begin(), t.tile_numbers.end(), 0);
  std::vector<uint8_t> b = terrain_file_bytes({t});
  write_file("TERRAIN6.ZTB", std::string(b.begin(), b.end()));
  ASSERT_EQ(terrain_load(2), 1);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(tile_samples[0][k], texels[k].sample) << k;
}

TEST_F(TerrainLoadTest, TileCountAboveTheSlotsAndMissingNumbers) {
  TerrainLevel t = level_data_terrain(4, 8);
  TextureImage extra = t.tiles[0];
  t.tiles.clear();
  for (int32_t i = 0; i < 66; ++i) {
    extra.name = "X" + std::to_string(i);
    t.tiles.push_back(extra);
  }
  // The numbers run from 0 to 69 over 66 tiles and 64 slots, so some name a tile without a slot
  // and some no tile in the file.
  for (size_t i = 0; i < t.tile_numbers.size(); ++i) t.tile_numbers[i] = static_cast<uint8_t>(i % 70);
  write_terrain({t});
  terrain_load(4);
  for (int32_t s = 0; s < kTileSlots; ++s) EXPECT_NE(terrain_tiles[s], nullptr);
  EXPECT_EQ(at(0, 63).tile_texture, terrain_tiles[63]);
  EXPECT_EQ(at(1, 0).tile_texture, nullptr);  // tile 64: no such slot
  // Cell (1, 2) is map index 66 and asks for tile 66, one past the last tile in the file.
  EXPECT_EQ(at(1, 2).tile_texture, nullptr);
  EXPECT_EQ(ZtTextureFindInTop("X65"), nullptr);  // read and destroyed
}

}  // namespace
