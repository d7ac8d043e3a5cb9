/*
 * Feeds small settings files to settings_read and checks the globals they produce, then checks
 * what settings_write puts back. The fixture writes english.rez first, because the language and
 * the default player name depend on it. Values from one read don't carry over into the next: a
 * refused or absent value shows its default, which lets a test read several bodies in a row.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/core/gamma.h"
#include "game/core/input.h"
#include "game/core/settings.h"
#include "tests/support/fixture.h"
#include "tools/writers/language_writer.h"

namespace {

class Settings : public ZtTest {
 protected:
  void SetUp() override {
    ZtTest::SetUp();
    write_file("english.rez", language_text(language_texts_english()));
  }
  // Reading the settings may load a language, so it is released before the base fixture is torn
  // down.
  void TearDown() override {
    language_free();
    ZtTest::TearDown();
  }
  void read_with(const std::string& body) {
    write_file("thalwik.ini", body);
    settings_read();
  }
  // Binary mode keeps line ends as they are on disk, so files can be compared byte for byte.
  std::string file() const {
    std::ifstream in(path("thalwik.ini"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Settings, NoFileGivesDefaultsTheLanguageAndTheDefaultName) {
  settings_read();
  EXPECT_EQ(game_settings.difficulty, 1);
  EXPECT_EQ(game_settings.input_device, 2);
  EXPECT_EQ(game_settings.music_volume, 95);
  EXPECT_EQ(game_settings.screen_width, 320);
  EXPECT_FLOAT_EQ(gamma_get(), 1.3f);
  EXPECT_EQ(language_current(), 1);
  EXPECT_STREQ(player_names[8], "Pilot");
  EXPECT_EQ(view_detail.near_radius, 4);
}

TEST_F(Settings, TheSectionLineMustBeExact) {
  // The space after the bracket is enough to make the section unknown, so difficulty stays at 1.
  read_with("[kelvad] \nsettings= 2 1 1 1 5 127 127 0 1 30 640\n");
  EXPECT_EQ(game_settings.difficulty, 1);
  // Junk before the section is skipped, and the second settings line belongs to another section,
  // so its zeros must not replace the 2 and the 640.
  read_with("junk\n[kelvad]\nsettings= 2 1 1 1 5 127 127 0 1 30 640\n[other]\ndifficulty\nsettings= 0 0 0 0 0 0 0 0 0 5 320\n");
  EXPECT_EQ(game_settings.difficulty, 2) << "a line beginning with [ ends the section";
  EXPECT_EQ(game_settings.screen_width, 640);
}

TEST_F(Settings, EachSettingsValueIsJudgedByItself) {
  read_with("[kelvad]\nsettings= 2 1 1 1 5 127 127 0 1 30 640\n");
  EXPECT_EQ(game_settings.difficulty, 2);
  EXPECT_EQ(game_settings.input_device, 1);
  EXPECT_EQ(game_settings.sky_on, 1);
  EXPECT_EQ(game_settings.shadows_on, 1);
  EXPECT_EQ(game_settings.detail_level, 5);
  EXPECT_EQ(game_settings.effects_volume, 127);
  EXPECT_EQ(game_settings.net_game_kind, 1);
  EXPECT_EQ(game_settings.kill_limit, 30);
  EXPECT_EQ(game_settings.screen_width, 640);
  // Reading also refreshes view_detail, with no further call needed.
  EXPECT_EQ(view_detail.near_radius, 5);
  EXPECT_FLOAT_EQ(view_detail.view_distance, 12.0f);
  // 3, 31 and 800 are refused one by one and fall back to 1, 5 and 320, while their neighbours on
  // the same line are kept. The two short or unreadable lines further down lose all their values
  // instead.
  read_with("[kelvad]\nsettings= 3 0 0 0 2 10 20 1 0 31 800\n");
  EXPECT_EQ(game_settings.difficulty, 1) << "3 is out of range: the default stays";
  EXPECT_EQ(game_settings.kill_limit, 5);
  EXPECT_EQ(game_settings.screen_width, 320);
  EXPECT_EQ(game_settings.input_device, 0);
  EXPECT_EQ(game_settings.detail_level, 2);
  EXPECT_EQ(game_settings.music_volume, 10);
  EXPECT_EQ(game_settings.net_no_enemies, 1);
  read_with("[kelvad]\nsettings= 2 1 1 1 5 127 127 0 1 30\n");
  EXPECT_EQ(game_settings.difficulty, 1) << "ten numbers: the line is ignored";
  read_with("[kelvad]\nsettings= 2 1 1 1 5 127 127 0 1 30 99999999999\n");
  EXPECT_EQ(game_settings.difficulty, 1) << "a number beyond 32 bits does not read";
}

TEST_F(Settings, GammaLanguageVideoAndQualityLines) {
  struct Case {
    const char* line;
    float gamma;
  };
  // 0.2 and 3.5 are refused, while 0.25 and 3.0 are accepted. NaN compares false with everything,
  // so a check that only rejects values below or above the limits would let it through. The 0.25
  // case also shows that the space after the equals sign is optional.
  for (const Case& c : {Case{"gamma= 0.2\n", 1.3f}, Case{"gamma= 3.5\n", 1.3f}, Case{"gamma= 3.0\n", 3.0f},
                        Case{"gamma=0.25\n", 0.25f}, Case{"gamma= nan\n", 1.3f}}) {
    read_with(std::string("[kelvad]\n") + c.line);
    EXPECT_FLOAT_EQ(gamma_get(), c.gamma) << c.line;
  }
  // The unknown language 7 falls back to 1 without affecting the lines after it.
  read_with("[kelvad]\nlanguage= 7\nHighQualityVideo= 1\nvideo= movies\n");
  EXPECT_EQ(game_settings.language, 1);
  EXPECT_EQ(game_settings.high_quality_video, 1);
  EXPECT_STREQ(game_settings.video_folder, "movies");
  read_with("[kelvad]\nvideo= " + std::string(300, 'v') + "\n");
  EXPECT_EQ(std::string(game_settings.video_folder), std::string(126, 'v')) << "a long word is bounded";
}

TEST_F(Settings, KeymapLineSetsTheEntriesItReads) {
  keybind_set_defaults();
  // 100 numbers for entries 0 to 99. After the first, each number equals its index; 300 becomes
  // 300 - 256 = 44.
  std::string line = "keymap= 300";
  for (int i = 1; i < 100; ++i) line += " " + std::to_string(i);
  read_with("[kelvad]\n" + line + "\n");
  EXPECT_EQ(key_bindings[0], 44) << "300 keeps its low byte";
  EXPECT_EQ(key_bindings[99], 99);
  EXPECT_EQ(key_bindings[256], 29) << "entries after the line's numbers keep their defaults";
  EXPECT_EQ(key_bindings[112], 0xA8);
  // The x still uses up its place, so 3 goes to entry 2 and not to entry 1.
  read_with("[kelvad]\nkeymap= 1 x 3\n");
  EXPECT_EQ(key_bindings[0], 1);
  EXPECT_EQ(key_bindings[1], 29) << "an unreadable piece leaves its entry";
  EXPECT_EQ(key_bindings[2], 3);
}

TEST_F(Settings, NameLines) {
  // The name runs to the end of the line, spaces included.
  read_with("[kelvad]\nname= Pilot One\n");
  EXPECT_STREQ(player_names[8], "Pilot One");
  // 20 letters are cut to the first 16, A to P.
  read_with("[kelvad]\nname= ABCDEFGHIJKLMNOPQRST\n");
  EXPECT_STREQ(player_names[8], "ABCDEFGHIJKLMNOP");
  read_with("[kelvad]\nname= Last");
  EXPECT_STREQ(player_names[8], "Last") << "a final line without a line end keeps its last character";
}

TEST_F(Settings, JoystickLineAndANonFiniteScale) {
  read_with("[kelvad]\njoystick= 10 900 0.002500 20 800 0.003000\n");
  // Fetched once and used again after the second read, so this depends on the calibration being
  // updated in place.
  const JoystickCalibration* c = joystick_calibration(0);
  EXPECT_EQ(c->x_min, 10);
  EXPECT_EQ(c->y_max, 800);
  EXPECT_FLOAT_EQ(c->y_scale, 0.003f);
  // One NaN scale discards the whole line, so even the valid 10 is dropped and x_min returns to
  // 0xFFFF.
  read_with("[kelvad]\njoystick= 10 900 nan 20 800 0.003\n");
  EXPECT_EQ(c->x_min, 0xFFFF) << "the line is void";
  EXPECT_FLOAT_EQ(c->x_scale, 1.0f);
}

TEST_F(Settings, WriteReadWriteGivesTheSameBytes) {
  read_with("[kelvad]\nsettings= 2 1 0 1 4 100 90 1 1 12 640\ngamma= 2.25\nname= Pilot One\n"
            "joystick= 10 900 0.002500 20 800 0.003000\nvideo= films\nHighQualityVideo= 1\n");
  // Changes a binding so that the round trip covers the keymap too: after the re-read, entry 88
  // holds 29 and entry 17 holds 0.
  keybind_assign(29, 88, 0);
  ASSERT_EQ(settings_write(), 1);
  const std::string first = file();
  EXPECT_NE(first.find("name= Pilot One\n"), std::string::npos);
  EXPECT_NE(first.find("gamma= 2.250000\n"), std::string::npos);
  EXPECT_NE(first.find("settings= 2 1 0 1 4 100 90 1 1 12 640\n"), std::string::npos);
  // Without this read the second write would only repeat what is in memory. Going through the file
  // shows that the written text, such as 2.250000 for 2.25, reads back to values that print the
  // same.
  settings_read();
  EXPECT_EQ(key_bindings[88], 29);
  EXPECT_EQ(key_bindings[17], 0);
  ASSERT_EQ(settings_write(), 1);
  EXPECT_EQ(file(), first);
}

TEST_F(Settings, AFailedWriteKeepsTheOldFile) {
  write_file("thalwik.ini", "[kelvad]\nname= Old\n");
  // A directory under the temporary name keeps that file from being opened for writing, so the
  // write fails before the real file is touched.
  std::filesystem::create_directory(path("thalwik.ini.tmp"));
  EXPECT_EQ(settings_write(), 0);
  EXPECT_EQ(file(), "[kelvad]\nname= Old\n");
  std::filesystem::remove(path("thalwik.ini.tmp"));
}

TEST_F(Settings, WithoutALanguageTheLanguageLineIsZero) {
  // SetUp created this file, so it has to go before the read. With no language loaded, the default
  // name is empty and not "Pilot".
  std::filesystem::remove(path("english.rez"));
  settings_read();
  EXPECT_EQ(language_current(), 0);
  EXPECT_STREQ(player_names[8], "");
  ASSERT_EQ(settings_write(), 1);
  EXPECT_NE(file().find("language= 0\n"), std::string::npos);
}

}  // namespace
