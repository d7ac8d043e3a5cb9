// The generated model sets for the creatures' tests: GEOMETRY.ZTB written
// into the test's directory and loaded through the set walk over the tiny
// world of WorldTest, every set freed again at teardown. The spider's model
// names "REDSTRIP", which the world's texture dictionary holds in the game;
// here a stand-in of the name lies on top while the sets are loaded. And the
// sound manager over the headless kit for tests that load samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/core/level_load.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "tests/support/world_fixture.h"
#include "tools/writers/dig_ini_writer.h"
#include "tools/writers/geometry_writer.h"
#include "zt/core/builder.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"

// Sound on over the headless kit, its driver file written at dig_ini.
inline void test_sound_start(const std::string& dig_ini) {
  session.sound_on = 1;
  host_sound_device_policy(HOST_SOUND_DEVICE_NEVER);
  ASSERT_TRUE(dig_ini_write(dig_ini.c_str(), DigIniFile{}));
  ASSERT_NE(sound_init(11025, 8, 1, 136, 8), 0);
}

// Every sample unloaded, the kit shut down and sound off again.
inline void test_sound_stop() {
  if (sound_slots) {
    for (int32_t id = 0; id < kSoundIds; ++id)
      while (sound_slots[id].references) sound_unload(id);
    sound_shutdown();
  }
  session.sound_on = 0;
}

class ModelSetsTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    geometry_loaded[0] = geometry_loaded[1] = 0;
    std::vector<uint8_t> file = geometry_model_file_bytes(58);
    write_file("GEOMETRY.ZTB", std::string(file.begin(), file.end()));
    stripes_.emplace("REDSTRIP");
    ASSERT_TRUE(stripes_->ok());
  }
  void TearDown() override {
    // The models go before the texture they name.
    geometry_sets_free();
    stripes_.reset();
    test_sound_stop();
    zt_material_stack_trim();
    zt_matrix_stack_trim(zt_modelling_stack());
    zt_matrix_stack_trim(zt_joint_stack());
    WorldTest::TearDown();
  }
  static void load(uint32_t w1, uint32_t w2) {
    const uint32_t wanted[2] = {w1, w2};
    geometry_sets_load(wanted, 0);
    geometry_sets_load(wanted, 1);
  }
  void sound_start() { test_sound_start(path("DIG.INI")); }

 private:
  std::optional<GeometryNamedTexture> stripes_;
};
