// Palette: fade stepping, text palettes, tint tables and shading presets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "game/core/display.h"
#include "game/core/gamma.h"
#include "game/core/level_load.h"
#include "game/core/palette.h"
#include "game/core/startup.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/fixture.h"
#include "zt/core/builder.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/material.h"
#include "zt/core/raster.h"
#include "zt/core/scene.h"
#include "zt/core/texture.h"

namespace {

TEST(PaletteFade, ThreeStepsOfOneThenNothing) {
  gamma_table_build(1.0f);
  std::memset(&palette_fade, 0, sizeof palette_fade);
  // From black over 3 units of time, red climbs to 255 at 85 a unit and green to 127.5 at 42.5. A
  // step returns 1 while time remains, -1 on the step that finishes, and 0 once no fade is
  // running.
  palette_fade_to_colour(3.0f, 1.0f, 0.5f, 0.0f);
  EXPECT_EQ(palette_fade_step(1.0f), 1);
  EXPECT_FLOAT_EQ(palette_fade.colour[7][0], 85.0f);
  EXPECT_EQ(palette_fade_step(1.0f), 1);
  EXPECT_EQ(palette_fade_step(1.0f), -1);
  EXPECT_EQ(palette_fade_step(1.0f), 0);
  EXPECT_NEAR(palette_fade.colour[200][0], 255.0f, 1e-3);
  EXPECT_NEAR(palette_fade.colour[200][1], 127.5f, 1e-3);
  // A step longer than what is left lands on the target.
  palette_fade_to_colour(1.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(palette_fade_step(5.0f), -1);
  EXPECT_FLOAT_EQ(palette_fade.colour[3][0], 0.0f);
  EXPECT_EQ(palette_fade_step(1.0f), 0);
  // A step too short to count changes nothing but reports the time left.
  palette_fade_to_colour(2.0f, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(palette_fade_step(0.00005f), 1);
  EXPECT_FLOAT_EQ(palette_fade.remaining, 2.0f);
}

TEST(PaletteFade, StartFromEntriesKeepsTheCurrentColours) {
  std::memset(&palette_fade, 0, sizeof palette_fade);
  uint8_t entries[1024] = {};
  // Entries are four bytes wide, so this sets only the red of entry i, to i.
  for (int32_t i = 0; i < 256; ++i) entries[4 * i] = static_cast<uint8_t>(i);
  palette_fade_start(2.0f, entries, 0);
  EXPECT_FLOAT_EQ(palette_fade.colour[100][0], 0.0f);
  // Starting a fade leaves the current colours alone and works out a rate: entry 100 has to go
  // from 0 to 100 in 2, which is 50 per unit of time.
  EXPECT_FLOAT_EQ(palette_fade.step[100][0], 50.0f);
  uint8_t rgb[768] = {};
  // These colours are packed three bytes each, so this is the blue of entry 10. No step has run
  // since the first start, so it still climbs from 0: 90 over 3 is 30.
  rgb[3 * 10 + 2] = 90;
  palette_fade_start_rgb(3.0f, rgb, 0);
  EXPECT_FLOAT_EQ(palette_fade.step[10][2], 30.0f);
}

class JascTest : public ZtTest {};

TEST_F(JascTest, HeaderCountAndColourLines) {
  // The count in the header and the number of colour lines are set separately, so a file can
  // promise more than it holds.
  auto body = [](int32_t count, int32_t lines) {
    std::string s = "JASC-PAL\r\n0100\r\n" + std::to_string(count) + "\r\n";
    for (int32_t i = 0; i < lines; ++i) s += std::to_string(i % 256) + " 2 " + std::to_string(255 - i % 256) + "\r\n";
    return s;
  };
  TextPalette p;
  write_file("ok.pal", body(250, 250));
  ASSERT_EQ(palette_read_jasc("ok.pal", &p), &p);
  EXPECT_EQ(p.count, 250);
  EXPECT_EQ(p.entries[9][0], 0);
  EXPECT_EQ(p.entries[10][0], 0);
  EXPECT_EQ(p.entries[10][2], 255);
  EXPECT_EQ(p.entries[255][0], 245);
  // The same palette is read into again: entry 13 had green 2 from the longer file, and its 0 now
  // shows that entries past the new colours are cleared.
  write_file("few.pal", body(3, 3));
  ASSERT_EQ(palette_read_jasc("few.pal", &p), &p);
  EXPECT_EQ(p.entries[12][0], 2);
  EXPECT_EQ(p.entries[13][1], 0);
  // Each text breaks one rule: a count too large even though all its lines are there, a negative
  // count, a missing line, a wrong signature, a wrong version, a component above 255, and a colour
  // with only two components.
  const struct {
    const char* name;
    std::string text;
  } bad[] = {
      {"count.pal", body(300, 300)},       {"neg.pal", body(-1, 0)},
      {"short.pal", body(5, 4)},           {"head.pal", "JASC-PAX\n0100\n1\n1 2 3\n"},
      {"ver.pal", "JASC-PAL\n0200\n1\n1 2 3\n"}, {"big.pal", "JASC-PAL\n0100\n1\n256 2 3\n"},
      {"part.pal", "JASC-PAL\n0100\n1\n1 2\n"},
  };
  for (const auto& b : bad) {
    write_file(b.name, b.text);
    EXPECT_EQ(palette_read_jasc(b.name, &p), nullptr) << b.name;
  }
  EXPECT_EQ(palette_read_jasc("missing.pal", &p), nullptr);
  EXPECT_EQ(palette_read_jasc("ok.pal", nullptr), nullptr);
}

// Gives each test an 8-bit 320 x 200 screen with a known palette. The multipliers are odd, so each
// channel takes all 256 values once and no two entries share a colour: entry 7 is (3, 125, 115).
// The rebuild comes last, when all the entries are in place.
class PaletteDosTest : public ZtDosTest {
 protected:
  void SetUp() override {
    ZtDosTest::SetUp();
    screen_info.width = 320;
    screen_info.height = 200;
    screen_info.depth = 8;
    for (int32_t i = 0; i < 256; ++i) {
      uint8_t e[4] = {static_cast<uint8_t>((i * 37) & 255), static_cast<uint8_t>((i * 91) & 255),
                      static_cast<uint8_t>((i * 53) & 255), 0};
      palette_set_entry(i, e);
    }
    display_palette_rebuild();
  }
};

TEST_F(PaletteDosTest, TintTablesAreTheNearestOfEachFormula) {
  world_lighting_set(3, 1);
  uint8_t pal[1024];
  // The expected colours start from what the device reports, not from the values the fixture set.
  ZtDeviceGetPalette(0, 256, pal);
  for (int32_t i = 0; i < 256; i += 5) {
    float r = pal[4 * i] / 255.0f, g = pal[4 * i + 1] / 255.0f, b = pal[4 * i + 2] / 255.0f;
    float y = 0.299f * r + 0.587f * g + 0.114f * b;
    // The first three tables move red a quarter, half and three quarters of the way to full: 0.2
    // becomes 0.4, 0.6 and 0.8. The fourth has full red and lifts green by a quarter. The last two
    // drop the hue and scale the brightness y into a bluish and a yellowish tone.
    const float want[6][3] = {{r + 0.25f * (1 - r), g, b},       {r + 0.5f * (1 - r), g, b},
                              {r + 0.75f * (1 - r), g, b},       {1.0f, g + 0.25f * (1 - g), b},
                              {0.5f * y, 0.75f * y, y},          {y, 0.75f * y, 0.0f}};
    for (int32_t t = 0; t < 6; ++t)
      EXPECT_EQ(tint_tables[t][i], palette_nearest_index(want[t][0], want[t][1], want[t][2])) << t << " " << i;
  }
  // Red k lies (k - 1) x 256 entries after red 1.
  EXPECT_EQ(&tint_tables[2][0], &tint_tables[0][0] + 512);
  EXPECT_EQ(unlit_world, 0);
  world_lighting_set(0, 0);
  EXPECT_EQ(unlit_world, 1);
}

// A texture of the device width named `name`, in the top dictionary.
ZtTexture* named_texture(const char* name) {
  ZtRaster* r = ZtRasterCreate(128, 128);
  ZtTexture* t = ZtTextureCreateFromRaster(r);
  // The name is the only thing that differs between the two textures this test makes, so it alone
  // decides which one the preset leaves unlit. The caller destroys the texture.
  ZtTextureDictAdd(name, t);
  return t;
}

TEST_F(PaletteDosTest, PresetsRecordMaterialsAndKeepFlameUnlit) {
  ZtTexture* flame = named_texture("FLAME");
  ZtTexture* rock = named_texture("ROCK");
  ZtModelBegin();
  ZtClumpBegin();
  // The corners of a unit square: (0,0), (1,0), (0,1), (1,1). The builder numbers vertices from 1,
  // so triangles 1 2 3 and 2 3 4 cover it.
  for (int32_t i = 0; i < 4; ++i) ZtBuildVertex(static_cast<float>(i & 1), static_cast<float>(i >> 1), 0.0f);
  auto material_with = [](ZtTexture* t) {
    ZtMaterialBegin();
    ZtMaterial* m = ZtMaterialStackMakePrivate();
    ZtMaterialSetTexture(m, t);
    ZtBuildTriangle(1, 2, 3);
    ZtBuildTriangle(2, 3, 4);  // the same material twice: recorded once
    ZtMaterialEnd();
    return m;
  };
  ZtMaterial* mf = material_with(flame);
  ZtMaterial* mr = material_with(rock);
  ZtMaterial* mp = material_with(nullptr);
  // A value that preset 2 would not set, so the check below can tell that the untextured material
  // was passed over.
  ZtMaterialSetSurface(mp, 0.1f, 0.1f, 0.1f);
  ZtClump* clump = nullptr;
  ZtClumpEnd(&clump);
  ZtModelEnd();
  ASSERT_NE(clump, nullptr);
  ZtScene* scene = ZtSceneCreate();
  ZtSceneAddClump(scene, clump);
  ASSERT_EQ(material_mode_apply(scene, 2), 1);
  EXPECT_EQ(ZtMaterialGetTextureModes(mf), 0);
  EXPECT_EQ(ZtMaterialGetTextureModes(mr), 1);
  EXPECT_FLOAT_EQ(ZtMaterialGetAmbient(mr), 0.3f);
  EXPECT_FLOAT_EQ(ZtMaterialGetDiffuse(mr), 0.5f);
  EXPECT_FLOAT_EQ(ZtMaterialGetAmbient(mp), 0.1f);  // untextured: left
  // The preset leaves a null-terminated list of the materials it changed in the clump's userData.
  // Here it holds rock alone, since flame and the untextured material are not recorded.
  ZtMaterial** run = reinterpret_cast<ZtMaterial**>(clump->userData);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run[0], mr);
  EXPECT_EQ(run[1], nullptr);
  EXPECT_EQ(material_mode_apply_clump(clump, 0), 1);
  EXPECT_EQ(ZtMaterialGetTextureModes(mr), 0);
  // Unlike preset 2, preset 0 on the whole scene also reaches the untextured and the flame
  // materials.
  ASSERT_EQ(material_mode_apply(scene, 0), 1);
  EXPECT_FLOAT_EQ(ZtMaterialGetAmbient(mp), 0.8f);
  EXPECT_FLOAT_EQ(ZtMaterialGetAmbient(mf), 0.8f);
  EXPECT_EQ(material_mode_apply_clump(nullptr, 0), 0);
  // The scene takes its clump with it, as the clump count below confirms. The textures are not
  // part of it and are destroyed separately, after the materials that use them.
  ZtSceneDestroy(scene);
  ZtTextureDestroy(flame);
  ZtTextureDestroy(rock);
  // The builder's material and matrix stacks keep the slots they grew; the
  // objects themselves must be gone.
  auto counts = zt_test_pool_counts();
  EXPECT_EQ(counts["clumplist"], 0);
  EXPECT_EQ(counts["texturelist"], 0);
  // Scenes are compared with the count in pool_baseline_, not with zero.
  EXPECT_EQ(counts["scenelist"], pool_baseline_["scenelist"]);
  rebase();
}

}  // namespace
