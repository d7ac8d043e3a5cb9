// Level loading on the generated data set in the running game: world
// changes, the loading screen's work threshold, carried items, the fixed
// colours and the texture names of the world texture file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/camera_modes.h"
#include "game/core/game_input.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/loading_screen.h"
#include "game/core/objects.h"
#include "game/core/screen_state.h"
#include "game/core/sound.h"
#include "game/core/stage.h"
#include "game/core/startup.h"
#include "game/objects/collectable.h"
#include "game/objects/player.h"
#include "tests/support/game_fixture.h"
#include "tools/writers/level_data.h"
#include "tools/writers/level_writer.h"
#include "zt/core/error.h"
#include "zt/core/texture.h"

namespace {

class LevelLoadTest : public GameTest {
 protected:
  void begin() {
    ASSERT_LT(start(), 0);
    ASSERT_EQ(loaded_level, 1);
  }
  PlayerCraft* craft() { return static_cast<PlayerCraft*>(obj_from_index(kTypePlayer, session.local_player)); }
};

TEST_F(LevelLoadTest, StartShowsLevelOneAndItsModelSets) {
  int32_t shown = load_screens_shown;
  begin();
  EXPECT_EQ(session.screen_state, kStateLevelStart);
  EXPECT_EQ(load_screens_shown, shown + 1);
  EXPECT_EQ(geometry_loaded[0], level_table[1].geometry1);
  EXPECT_EQ(geometry_loaded[1], level_table[1].geometry2);
  EXPECT_GE(level_hoops.count, 5);
}

TEST_F(LevelLoadTest, WorkBelowTwentyUnitsShowsNoScreen) {
  begin();
  int32_t shown = load_screens_shown;
  ZtTexture* rock = ZtTextureFind("W1ROCK");
  ASSERT_NE(rock, nullptr);
  // 1 -> 0: terrain 16, backdrop 1, one set loaded (w2 0x40000): 18.
  EXPECT_EQ(level_load(0, 0), kStateGame);
  EXPECT_EQ(load_screens_shown, shown);
  EXPECT_EQ(geometry_loaded[1] & 0x40000u, 0x40000u);
  EXPECT_EQ(geometry_loaded[0] & 0x1000000u, 0u);
  EXPECT_EQ(ZtTextureFind("W1ROCK"), rock);  // same world: the dictionary stays
  // 0 -> 1: three sets loaded (w1 0x1000000, 0x40000, 0x8): 20 units.
  EXPECT_EQ(level_load(1, 0), kStateGame);
  EXPECT_EQ(load_screens_shown, shown + 1);
  EXPECT_EQ(geometry_loaded[0], level_table[1].geometry1);
  EXPECT_EQ(geometry_loaded[1], level_table[1].geometry2);
  // Another world: its own textures.
  level_load(3, 0);
  EXPECT_EQ(ZtTextureFind("W1ROCK"), nullptr);
  EXPECT_NE(ZtTextureFind("W2ROCK"), nullptr);
  EXPECT_NE(ZtTextureFind("FLAME"), nullptr);
  ZtErrorGetAndClear();
}

TEST_F(LevelLoadTest, EveryWorldHasTheTexturesTheObjectTypesFindByName) {
  begin();
  const struct {
    const char* name;
    int32_t frames;
  } named[] = {{"traks", 4}, {"MANMAP3", 3}, {"hoop", 3}, {"fact", 1}, {"badhoop", 1}};
  for (int32_t level : {1, 3, 20}) {
    level_load(level, 0);
    for (const auto& n : named) {
      ZtTexture* t = ZtTextureFind(n.name);
      ASSERT_NE(t, nullptr) << n.name << " level " << level;
      EXPECT_EQ(t->frameCount, n.frames) << n.name;
    }
  }
  ZtErrorGetAndClear();
}

TEST_F(LevelLoadTest, ReloadForTheBriefingKeepsTheObjects) {
  begin();
  level_start();
  GameObject* c = collectable_alloc();
  ASSERT_NE(c, nullptr);
  c->handlers.set_state(c, 3);
  static_cast<Collectable*>(c)->kind = 0x20000;
  int32_t shown = load_screens_shown;
  uint32_t loaded[2] = {geometry_loaded[0], geometry_loaded[1]};
  // The game screen's briefing action: the loading screen and the prompt
  // again, then the level start screen.
  EXPECT_EQ(level_load(1, LEVEL_LOAD_SCREEN), kStateLevelStart);
  EXPECT_EQ(load_screens_shown, shown + 1);
  EXPECT_EQ(obj_state(c), 3);
  EXPECT_EQ(static_cast<Collectable*>(c)->kind, 0x20000u);
  EXPECT_EQ(geometry_loaded[0], loaded[0]);
  EXPECT_EQ(geometry_loaded[1], loaded[1]);
}

TEST_F(LevelLoadTest, CarriedItemsAndTheFinalLevelsKindNine) {
  begin();
  PlayerCraft* c = craft();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->items, nullptr);
  c->selected_weapon = 3;
  c->selected_item = 4;
  c->health = 55.0f;
  c->banked_score = 1234;
  // Each taken record is put in play so that the next allocation differs.
  auto take = [] {
    GameObject* o = collectable_alloc();
    if (o) o->handlers.set_state(o, 5);
    return o;
  };
  GameObject* atron = take();
  GameObject* beacon = take();
  ASSERT_NE(atron, nullptr);
  ASSERT_NE(atron, beacon);
  c->items->slot_counts[0] = 1;
  c->items->held[0] = atron;
  c->items->slot_counts[2] = 1;
  c->items->held[4] = beacon;
  c->items->slot_counts[9] = 1;
  c->items->held[22] = take();
  level_load(2, LEVEL_LOAD_CARRY | LEVEL_LOAD_RESET);
  c = craft();
  EXPECT_EQ(c->selected_weapon, 3);
  EXPECT_EQ(c->selected_item, 4);
  EXPECT_FLOAT_EQ(c->health, 55.0f);
  EXPECT_EQ(c->banked_score, 1234);
  EXPECT_EQ(c->items->slot_counts[2], 0);  // beacons stay behind
  EXPECT_EQ(static_cast<Collectable*>(atron)->kind, 0x10000u);
  EXPECT_EQ(obj_state(atron), 5);
  EXPECT_EQ(c->items->slot_counts[9], 1);
  // Into level 16 nothing of kind 9 is carried, and one new one is given.
  level_load(16, LEVEL_LOAD_CARRY | LEVEL_LOAD_RESET);
  c = craft();
  ASSERT_EQ(c->items->slot_counts[9], 1);
  ASSERT_NE(c->items->held[22], nullptr);
  EXPECT_EQ(static_cast<Collectable*>(c->items->held[22])->kind, 0x1000000u);
  // Without carrying, the reset clears the item block: only the two new ones.
  level_load(17, LEVEL_LOAD_RESET);
  c = craft();
  EXPECT_EQ(c->items->slot_counts[9], 2);
  EXPECT_EQ(static_cast<Collectable*>(c->items->held[23])->kind, 0x2000000u);
  level_load(18, LEVEL_LOAD_RESET);
  EXPECT_EQ(craft()->items->ammunition[9], 1);
  ZtErrorGetAndClear();
}

// World creation makes the camera follow the local player and starts the
// camera option, the radar zoom and the HUD option afresh.
TEST_F(LevelLoadTest, WorldCreationFollowsTheLocalPlayerAndResetsTheOptions) {
  begin();
  EXPECT_EQ(view_player, 0);
  level_release();
  view_player = 5;
  view_camera_option = 1;
  radar_zoom = 6.75f;
  hud_option = 0;
  session.local_player = 2;
  level_load(3, 12);
  EXPECT_EQ(view_player, 2);
  EXPECT_EQ(view_camera_option, 0);
  EXPECT_FLOAT_EQ(radar_zoom, 0.84375f);
  EXPECT_EQ(hud_option, 1);
  // A load into the same world creates no world: the options stay.
  radar_zoom = 1.6875f;
  level_load(4, 12);
  EXPECT_FLOAT_EQ(radar_zoom, 1.6875f);
  session.local_player = 0;
}

// The hangar texture is looked up by name at every load: each world's
// texture file has it.
TEST_F(LevelLoadTest, TheHangarTextureOfEveryWorld) {
  begin();
  for (int32_t level : {1, 3, 6, 9, 12, 15, 18}) {
    level_load(level, 0);
    ASSERT_NE(hangar_texture, nullptr) << level;
    EXPECT_EQ(hangar_texture, ZtTextureFind(kHangarTextureName)) << level;
  }
  level_release();
  EXPECT_EQ(hangar_texture, nullptr);
  ZtErrorGetAndClear();
}

// Leaving the game screen frees the voices through the sound manager; the
// next load of a level loads them again: level, stage screen (after the
// craft was removed), level again has all 54.
TEST_F(LevelLoadTest, VoicesComeBackAfterTheStageScreen) {
  ASSERT_LT(start({}), 0);
  ASSERT_EQ(session.sound_on, 1) << "the data set's DIG.INI";
  auto loaded = [] {
    int32_t n = 0;
    for (int32_t id : soundbank_voice_ids) n += sound_is_loaded(id);
    return n;
  };
  EXPECT_EQ(loaded(), 54);
  level_start_press();
  ASSERT_EQ(session.screen_state, kStateGame);
  PlayerCraft* c = craft();
  c->handlers.set_state(c, 0);
  run_passes(1);
  ASSERT_EQ(session.screen_state, kStateStage);
  EXPECT_EQ(loaded_level, -1);
  EXPECT_EQ(loaded(), 0);
  stage.retry = 1;
  stage_leave();
  EXPECT_EQ(session.screen_state, kStateLevelStart);
  EXPECT_EQ(loaded_level, 1);
  EXPECT_EQ(loaded(), 54);
}

TEST_F(LevelLoadTest, StandardColoursAvoidTheReservedEntries) {
  begin();
  const uint16_t* c = &standard_colours.magenta;
  for (int32_t i = 0; i < 13; ++i) EXPECT_TRUE(c[i] == 0 || (c[i] >= 10 && c[i] <= 137)) << i << ": " << int(c[i]);
  // The generated palette holds every one exactly at 10..22.
  EXPECT_EQ(standard_colours.magenta, 10);
  EXPECT_EQ(standard_colours.orange, 22);
}

TEST_F(LevelLoadTest, TextureNamesDuplicateAndTooLong) {
  std::vector<WorldTextures> worlds = level_data_textures(8);
  TextureImage t = worlds[0].textures[1];
  worlds[0].textures.clear();
  const std::string long_name(69, 'L');
  for (const std::string& name : {std::string("ALPHA"), std::string("ALPHA"), long_name, std::string("OMEGA")}) {
    t.name = name;
    worlds[0].textures.push_back(t);
  }
  // The second ALPHA's TEXU carries its own name so that it is kept apart.
  worlds[0].textures[1].name = "ALPHA";
  std::vector<uint8_t> bytes = texture_file_bytes(worlds);
  write_data_set_ = true;
  begin();
  write_file("TEXTURE8.ZTB", std::string(bytes.begin(), bytes.end()));
  level_load(3, 0);
  level_load(0, 0);
  EXPECT_NE(ZtTextureFind("ALPHA"), nullptr);
  EXPECT_NE(ZtTextureFind("OMEGA"), nullptr);  // found after the cut name
  EXPECT_NE(ZtTextureFind(std::string(63, 'L').c_str()), nullptr);
  ZtErrorGetAndClear();
}

}  // namespace
