// The game screen's input: key actions through the bindings, the guards,
// pointer steering and re-fire, the chat line and screenshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/game_input.h"
#include "game/core/input.h"
#include "game/core/level_file.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/weapons.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "platform/platform.h"
#include "tests/support/world_fixture.h"
#include "zt/core/camera.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"

namespace {

int32_t craft_states_set = 0;
// Stands in for the craft's set_state handler: it counts the calls and stores the state and does
// nothing else, so a test sees whether a respawn went through the handler.
void record_craft_state(GameObject* o, int32_t s) {
  ++craft_states_set;
  static_cast<PlayerCraft*>(o)->state = s;
}

class GameInputTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    keybind_set_defaults();
    flat(0.0f);
    craft_ = craft_at(0, 10, 1, 10);
    chat_reset();
    // These values live in globals and outlive a test, so each test of this fixture starts from
    // the same ones.
    radar_zoom = kRadarZoomMin;
    hud_option = 1;
    fire_ready_time = 0.0;
    climb_rate = 0.0f;
    game_settings.input_device = 2;
  }
  void TearDown() override {
    // Only the screenshot tests create a raster; the pointer is cleared so that the next test
    // can't use or destroy a freed one.
    if (screen_info.raster) ZtRasterDestroy(screen_info.raster);
    screen_info.raster = nullptr;
    WorldTest::TearDown();
  }
  static int32_t key_of(int32_t action) { return keybind_find_code(action, 0); }
  void press(int32_t action, int32_t shift = 0) { game_key_down(key_of(action), shift, 0); }
  void release(int32_t action) { game_key_up(key_of(action), 0, 0); }
  PlayerCraft* craft_ = nullptr;
};

// The values the craft's fields must hold while the action's key is down; the zeros count too,
// since a key must not touch another key's field.
struct KeyRow {
  int32_t action;
  float turn, pitch;
  int32_t thrust;
  uint8_t strafe;
};

TEST_F(GameInputTest, MotionKeysSetAndReleaseTheirFields) {
  craft_->state = 4;
  const KeyRow rows[] = {
      {33, 0, -1, 0, 0}, {34, 0, 1, 0, 0}, {35, -1, 0, 0, 0}, {36, 1, 0, 0, 0},
      {37, 0, 0, 1, 0},  {38, 0, 0, -1, 0}, {31, 0, 0, 0, 1},  {32, 0, 0, 0, 1},
  };
  for (const KeyRow& r : rows) {
    ASSERT_GT(key_of(r.action), 0) << r.action;
    press(r.action);
    EXPECT_EQ(craft_->turn_input, r.turn) << r.action;
    EXPECT_EQ(craft_->pitch_input, r.pitch) << r.action;
    // Read as a signed byte, so a stored 255 compares as the -1 that action 38 expects.
    EXPECT_EQ(static_cast<int8_t>(craft_->thrust_held), r.thrust) << r.action;
    EXPECT_EQ(craft_->strafe, r.strafe) << r.action;
    release(r.action);
    EXPECT_EQ(craft_->turn_input, 0.0f) << r.action;
    EXPECT_EQ(craft_->pitch_input, 0.0f) << r.action;
    EXPECT_EQ(craft_->thrust_held, 0) << r.action;
    EXPECT_EQ(craft_->strafe, 0) << r.action;
  }
}

TEST_F(GameInputTest, ClimbKeysOutsideFlightSetTheClimbRate) {
  // In state 1 the actions that pitch the craft in state 4 go to climb_rate instead, and
  // pitch_input stays 0.
  craft_->state = 1;
  press(33);
  EXPECT_FLOAT_EQ(climb_rate, -0.1f);
  EXPECT_EQ(craft_->pitch_input, 0.0f);
  release(33);
  EXPECT_EQ(climb_rate, 0.0f);
  press(34);
  EXPECT_FLOAT_EQ(climb_rate, 0.1f);
}

TEST_F(GameInputTest, GuardsDropTheEvent) {
  // The last row is the control with no guard set. In state 5 a network game lets keys through,
  // which the respawn key needs, but the pointer still does nothing.
  struct Case {
    int32_t state, leaving, net, pause;
    bool key_acts, pointer_acts;
  } cases[] = {
      {0, 0, 0, 0, false, false}, {5, 0, 0, 0, false, false}, {5, 0, 1, 0, true, false},
      {2, 1, 0, 0, false, false}, {2, 0, 0, 1, false, false}, {2, 0, 0, 0, true, true},
  };
  for (const Case& k : cases) {
    craft_->state = k.state;
    craft_->exit_flight = k.leaving;
    session.net_game = k.net;
    session.pause = k.pause;
    craft_->turn_input = 0.0f;
    press(36);
    EXPECT_EQ(craft_->turn_input != 0.0f, k.key_acts) << k.state << k.leaving << k.net << k.pause;
    // Cleared again because the key press may have turned the craft; the 0.5 can then only come
    // from the pointer, which steers in mode 2.
    craft_->turn_input = 0.0f;
    craft_->spare = 2;
    pointer_memory[0] = pointer_memory[1] = 0.0f;
    game_mouse_move(0.5f, 0.25f, 0);
    EXPECT_EQ(craft_->turn_input == 0.5f, k.pointer_acts) << k.state << k.leaving << k.net << k.pause;
  }
  session.net_game = 0;
  session.pause = 0;
}

TEST_F(GameInputTest, KeyCodesOutsideTheBindingsDoNothing) {
  const int32_t before = craft_->selected_weapon;
  for (int32_t key : {-1, 260, 100000, -100000}) {
    game_key_down(key, 0, 0);
    game_key_up(key, 0, 0);
  }
  EXPECT_EQ(craft_->selected_weapon, before);
}

TEST_F(GameInputTest, ShiftClickOnlySetsModeThree) {
  craft_->items->ammunition[2] = 3;
  craft_->selected_weapon = 2;
  game_left_down(0.1f, 0.2f, 1, 0);
  EXPECT_EQ(craft_->spare, 3);
  EXPECT_EQ(craft_->items->ammunition[2], 3);  // nothing fired
  // Cleared so that the 0 below shows the move left it alone; pointer_memory must still follow the
  // pointer.
  craft_->turn_input = 0.0f;
  game_mouse_move(0.7f, 0.1f, 0);
  EXPECT_EQ(craft_->turn_input, 0.0f);  // no steering in mode 3
  EXPECT_FLOAT_EQ(pointer_memory[0], 0.7f);
}

TEST_F(GameInputTest, HeldFireRepeatsAtTheWeaponInterval) {
  craft_->items->ammunition[2] = 50;
  craft_->selected_weapon = 2;  // interval 4
  // The click fires at once (50 to 49). The moves below fire the rest although the pointer stays
  // at 0, 0, because game_mouse_move also repeats a held shot.
  game_left_down(0.0f, 0.0f, 0, 0);
  EXPECT_EQ(craft_->spare, 1);
  EXPECT_EQ(craft_->items->ammunition[2], 49);
  for (int32_t frame = 1; frame <= 8; ++frame) {
    game_clock.clock += 1.0;
    game_mouse_move(0.0f, 0.0f, 0);
  }
  EXPECT_EQ(craft_->items->ammunition[2], 47);  // at +4 and +8
  game_left_up(0);
  EXPECT_EQ(craft_->spare, 2);
}

TEST_F(GameInputTest, WeaponKeysNeedAmmunition) {
  craft_->target = &projectile_pool[5];
  press(53);  // weapon 3, none left
  EXPECT_EQ(craft_->selected_weapon, 0);
  craft_->items->ammunition[3] = 2;
  press(53);
  EXPECT_EQ(craft_->selected_weapon, 3);
  EXPECT_NE(craft_->target, nullptr);  // homing keeps the lock
  craft_->items->ammunition[6] = 1;
  press(56);
  EXPECT_EQ(craft_->selected_weapon, 6);
  EXPECT_EQ(craft_->target, nullptr);
  // Weapon 6 cleared the target, so it is set again; otherwise the null below would prove nothing
  // about weapon 0.
  craft_->target = &projectile_pool[5];
  press(50);
  EXPECT_EQ(craft_->selected_weapon, 0);
  EXPECT_EQ(craft_->target, nullptr);
}

TEST_F(GameInputTest, RadarZoomStaysInItsRange) {
  // The range spans a factor of 8 (0.84375 x 8 = 6.75). The zoom starts at its minimum, and six
  // presses each way must still end exactly on a limit.
  for (int32_t i = 0; i < 6; ++i) press(20);
  EXPECT_FLOAT_EQ(radar_zoom, 6.75f);
  for (int32_t i = 0; i < 6; ++i) press(21);
  EXPECT_FLOAT_EQ(radar_zoom, 0.84375f);
}

TEST_F(GameInputTest, FinalLevelRefusesOverheadAndMap) {
  session.current_level = 18;
  session.view_mode = 1;
  press(42);
  EXPECT_EQ(session.view_mode, 1);
  press(23);
  EXPECT_EQ(session.view_mode, 1);
  press(41);
  EXPECT_EQ(session.view_mode, 7);
}

TEST_F(GameInputTest, LockKeyWithoutTargetDoesNothing) {
  craft_->target = nullptr;
  craft_->target_time = 5.0f;
  press(6);
  EXPECT_EQ(craft_->target_time, 5.0f);
  craft_->target = &projectile_pool[3];
  // With a target the key switches: 5 becomes -1, and from -1 the time becomes the clock plus 36.
  press(6);
  EXPECT_EQ(craft_->target_time, -1.0f);
  press(6);
  EXPECT_FLOAT_EQ(craft_->target_time, static_cast<float>(game_clock.clock) + 36.0f);
}

TEST_F(GameInputTest, PauseOnlyInSinglePlayAndOnlyUnpauseWhilePaused) {
  session.net_game = 1;
  press(9);
  EXPECT_EQ(session.pause, 0);
  session.net_game = 0;
  press(9);
  EXPECT_EQ(session.pause, 1);
  press(36);
  EXPECT_EQ(craft_->turn_input, 0.0f);
  press(9);
  EXPECT_EQ(session.pause, 0);
}

TEST_F(GameInputTest, RespawnNeedsStartPositions) {
  session.net_game = 1;
  craft_->handlers.set_state = record_craft_state;
  // State 5 in a network game is a case in which GuardsDropTheEvent lets keys through.
  craft_->state = 5;
  craft_->health = -5.0f;
  level_start_position_count = 0;
  craft_states_set = 0;
  press(15);
  EXPECT_EQ(craft_->health, -5.0f);
  EXPECT_EQ(craft_states_set, 0);
  // With a single start position the place is known, so x and z can be compared exactly; the
  // height is not checked.
  level_start_positions[0] = {20.0f, 90.0f, 30.0f};
  level_start_position_count = 1;
  press(15);
  EXPECT_EQ(craft_->health, 100.0f);
  EXPECT_EQ(craft_->state, 6);
  EXPECT_EQ(craft_->spare, 2);
  EXPECT_FLOAT_EQ(craft_->frame->pos[0], 20.0f);
  EXPECT_FLOAT_EQ(craft_->frame->pos[2], 30.0f);
  session.net_game = 0;
}

// Sends each character as a key code through game_key_down, so the test also covers the route from
// the key handler to the open chat line. The cast keeps codes above 127 from turning negative.
void chat_type(const char* keys) {
  for (const char* k = keys; *k; ++k) game_key_down(static_cast<unsigned char>(*k), 0, 0);
}

TEST_F(GameInputTest, ChatLineTakesSpaceDigitsAndCapitals) {
  session.net_game = 1;
  std::strcpy(player_names[0], "ANN");
  press(5, 1);
  ASSERT_EQ(chat.mode, 1);
  const std::string prefix = chat.line;
  EXPECT_EQ(prefix.substr(prefix.size() - 2), "- ");
  chat_type("ab");
  EXPECT_EQ(std::string(chat.line), prefix);
  EXPECT_EQ(chat.has_text, 0);
  chat_type("A1 ");
  EXPECT_EQ(std::string(chat.line), prefix + "A1 ");
  EXPECT_EQ(chat.has_text, 1);
  for (int32_t i = 0; i < 10; ++i) chat_key(8);
  EXPECT_EQ(std::string(chat.line), prefix);  // Backspace stops at the prefix
  EXPECT_EQ(chat.has_text, 0);
  for (int32_t i = 0; i < 60; ++i) chat_key('Z');
  EXPECT_EQ(static_cast<int32_t>(std::strlen(chat.line)), kChatLineMax);
  chat_key(27);
  EXPECT_EQ(chat.mode, 0);
  EXPECT_EQ(session.screen_state, kStateGame);  // Escape ended the line, no video
  session.net_game = 0;
}

TEST_F(GameInputTest, EmptyEnterEndsTheLine) {
  session.net_game = 1;
  press(5, 1);
  chat_key(13);
  EXPECT_EQ(chat.mode, 0);
  EXPECT_EQ(chat.first_key, 1);
  session.net_game = 0;
}

// The bitmap expected for a raster, written here from the file table.
std::vector<uint8_t> expected_bitmap(int32_t w, int32_t h, const std::vector<uint32_t>& rgb_top_down) {
  // Builds a 54-byte header and then 24-bit pixels. BMP rows are padded to a multiple of 4 bytes
  // and no padding is added here, so w * 3 must be such a multiple; both callers pass 4, which
  // gives 12.
  std::vector<uint8_t> out;
  // Appends the n low bytes of v, lowest first: le(54, 4) gives 54, 0, 0, 0.
  auto le = [&](uint32_t v, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  out.push_back('B');
  out.push_back('M');
  le(static_cast<uint32_t>(w * h * 3 + 54), 4);
  le(0, 4);
  le(54, 4);
  le(40, 4);
  le(static_cast<uint32_t>(w), 4);
  le(static_cast<uint32_t>(h), 4);
  le(1, 2);
  le(24, 2);
  // The fields from the 40 on take 16 bytes so far; these 24 zeros fill that header to the 40 it
  // states.
  for (int32_t i = 0; i < 24; ++i) out.push_back(0);
  // A positive height means the bottom row comes first, while the input starts at the top.
  for (int32_t y = h - 1; y >= 0; --y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = rgb_top_down[static_cast<size_t>(y * w + x)];
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c >> 16));
    }
  return out;
}

// A missing file gives an empty vector, the same as an empty file; the 16-bit test uses that to
// show that nothing was written.
std::vector<uint8_t> read_all(const std::string& name) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return out;
  // An int, so that a byte of 255 differs from EOF.
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return out;
}

TEST_F(GameInputTest, ScreenshotAt16Bits) {
  const int32_t w = 4, h = 2;
  screen_info.raster = zt_raster_create_depth(w, h, 16);
  screen_info.depth = 16;
  ASSERT_NE(screen_info.raster, nullptr);
  uint8_t* px = ZtRasterLockPixels(screen_info.raster);
  const uint16_t values[8] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410, 0x0821, 0x1234};
  std::vector<uint32_t> rgb;
  for (int32_t i = 0; i < 8; ++i) {
    uint8_t* p = px + (i / w) * ZtRasterGetStride(screen_info.raster) + 2 * (i % w);
    p[0] = static_cast<uint8_t>(values[i]);
    p[1] = static_cast<uint8_t>(values[i] >> 8);
    // Channels are shifted up without filling the low bits: 0xFFFF becomes 248, 252, 248 and not
    // 255.
    const uint32_t r = ((values[i] >> 11) & 31) << 3, g = ((values[i] >> 5) & 63) << 2, b = (values[i] & 31) << 3;
    rgb.push_back(b | (g << 8) | (r << 16));
  }
  ZtRasterUnlockPixels(screen_info.raster);
  // The counter gives the file number, so 0 leads to screen0.bmp and the shot must move it to 1.
  screenshot_counter = 0;
  craft_->state = 2;
  press(3, 0);  // without shift: no file
  EXPECT_TRUE(read_all("screen0.bmp").empty());
  press(3, 2);
  EXPECT_EQ(screenshot_counter, 1);
  EXPECT_EQ(read_all("screen0.bmp"), expected_bitmap(w, h, rgb));
}

TEST_F(GameInputTest, ScreenshotAt8BitsThroughThePalette) {
  const int32_t w = 4, h = 1;
  screen_info.raster = zt_raster_create_depth(w, h, 8);
  screen_info.depth = 8;
  ASSERT_NE(screen_info.raster, nullptr);
  uint8_t palette[1024] = {};
  ZtDeviceGetPalette(0, 256, palette);
  uint8_t* px = ZtRasterLockPixels(screen_info.raster);
  const uint8_t idx[4] = {0, 7, 200, 255};
  std::vector<uint32_t> rgb;
  for (int32_t i = 0; i < 4; ++i) {
    px[i] = idx[i];
    const uint8_t* e = palette + idx[i] * 4;
    rgb.push_back((static_cast<uint32_t>(e[0]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[2]);
  }
  ZtRasterUnlockPixels(screen_info.raster);
  ASSERT_TRUE(screenshot_write("shot.bmp"));
  EXPECT_EQ(read_all("shot.bmp"), expected_bitmap(w, h, rgb));
}

TEST_F(GameInputTest, FailedScreenshotKeepsTheOldFile) {
  // With no raster the write must fail before it opens the file, since opening it for writing
  // would empty it.
  screen_info.raster = nullptr;
  write_file("screen5.bmp", "old");
  EXPECT_FALSE(screenshot_write("screen5.bmp"));
  EXPECT_EQ(read_all("screen5.bmp"), std::vector<uint8_t>({'o', 'l', 'd'}));
}

}  // namespace
