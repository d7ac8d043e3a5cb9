// The front end over the generated title data in the game fixture: page
// turns, the font, the item rules, keys, names, the settings pages' steps
// and the closed carousel's golden frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/frontend.h"
#include "frontend/frontend_layout.h"
#include "frontend/frontend_state.h"
#include "game/core/display.h"
#include "game/core/input.h"
#include "game/core/level_load.h"
#include "game/core/savegame.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "game/objects/player.h"
#include "platform/platform.h"
#include "tests/frontend/frontend_strip.h"
#include "tests/support/frontend_fixture.h"
#include "tests/support/game_fixture.h"
#include "tests/support/net_peer.h"
#include "tests/support/span_rig.h"
#include "tools/writers/net_writer.h"
#include "zt/core/clump.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"

namespace {

constexpr int32_t kEscape = 27, kEnter = 13, kBackspace = 8;

class FrontendTest : public FrontendFixture {
 protected:
  uint32_t frame_crc(const char* name) {
    if (!host_dump_ppm(name)) return 0;
    const std::string bytes = read_file(name);
    return span_rig_crc32(bytes.data(), bytes.size());
  }
  static void matrix(ZtClump* c, bool joint, float out[16]) {
    ZtMatrix* m = ZtMatrixCreate();
    if (joint)
      ZtClumpGetJointMatrix(c, m);
    else
      ZtClumpGetMatrix(c, m);
    ZtMatrixGetElements(m, out);
    ZtMatrixDestroy(m);
  }
};

// A fresh raster filled with one value.
ZtRaster* filled(int32_t w, int32_t h, uint8_t v) {
  ZtRaster* r = ZtRasterCreate(w, h);
  if (!r) return nullptr;
  uint8_t* p = ZtRasterLockPixels(r);
  for (int32_t y = 0; y < h; ++y) std::memset(p + y * ZtRasterGetStride(r), v, static_cast<size_t>(w));
  ZtRasterUnlockPixels(r);
  return r;
}

TEST_F(FrontendTest, TurnFramesFollowDtAndStartAtTen) {
  open();
  EXPECT_EQ(frontend.turn_frames, 10);
  struct Row {
    float dt;
    int32_t n;
  } rows[] = {{0.2f, 50}, {1.0f, 10}, {0.3f, 33}, {8.0f, 1}, {20.0f, 1}};
  for (const Row& r : rows) {
    game_clock.dt = r.dt;
    EXPECT_EQ(frontend_frames_for(10.0f), r.n) << r.dt;
  }
  // A page that starts to close works N out again from the current dt.
  open_page(3);
  game_clock.dt = 0.2f;
  frontend_key_down(kEscape, 0, 0);
  EXPECT_EQ(frontend.turn_frames, 50);
  EXPECT_EQ(frontend.turn_counter, 50);
  frames(50, 0.2f);
  EXPECT_EQ(frontend.current_page, -1);
}

TEST_F(FrontendTest, OpenPageStandsInFrontAndClosingRestoresTheRestPose) {
  open();
  open_page(0);
  FrontendPage& p = frontend.pages[0];
  EXPECT_EQ(p.built, 1u);
  EXPECT_EQ(frontend.item_count[0], 4);
  float m[16], j[16];
  matrix(p.model, false, m);
  EXPECT_FLOAT_EQ(m[12], 0.0f);
  EXPECT_FLOAT_EQ(m[13], 0.0f);
  EXPECT_FLOAT_EQ(m[14], -0.08f);
  // The open joint is a half turn about y: x and z reversed, y kept.
  matrix(p.model, true, j);
  EXPECT_NEAR(j[0], -1.0f, 1e-5);
  EXPECT_NEAR(j[5], 1.0f, 1e-5);
  EXPECT_NEAR(j[10], -1.0f, 1e-5);
  frontend_key_down(kEscape, 0, 0);
  frames(frontend.turn_frames);
  EXPECT_EQ(frontend.current_page, -1);
  EXPECT_EQ(p.built, 0u);
  EXPECT_EQ(p.open, 0u);
  EXPECT_EQ(frontend.item_count[0], 0);
  EXPECT_EQ(frontend.dial[0], nullptr);
  matrix(p.model, false, m);
  for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(m[12 + i], frontend_page_places[0].rest[i]);
  matrix(p.model, true, j);
  for (int32_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(j[i], i % 5 == 0 ? 1.0f : 0.0f);
  // Opening again builds the items again from the model file.
  open_page(0);
  EXPECT_EQ(frontend.item_count[0], 4);
  state_leave();
}

TEST_F(FrontendTest, FontCellsOfEveryByte) {
  // The table written out from the rules: digits, both cases of letters,
  // the signs, code page 850's letters folded to their base.
  int32_t want[256];
  for (int32_t& w : want) w = -1;
  for (int32_t c = '0'; c <= '9'; ++c) want[c] = c - '0';
  for (int32_t c = 'A'; c <= 'Z'; ++c) want[c] = want[c + 32] = 12 + c - 'A';
  const char* signs = "!\"#$'()*+,-./:;<=>?@[\\]^_`{|}";
  const int32_t cells[] = {42, 43, 47, 69, 43, 59, 60, 55, 57, 40, 38, 39, 45, 66, 46,
                           64, 50, 65, 41, 68, 48, 44, 49, 61, 58, 43, 62, 67, 63};
  for (int32_t i = 0; signs[i]; ++i) want[static_cast<uint8_t>(signs[i])] = cells[i];
  const struct {
    char base;
    const char* bytes;
  } folds[] = {{'A', "\x83\x84\x85\x86\x8E\x8F\x92\xA0\xA6\xB5"}, {'C', "\x80\x87"}, {'E', "\x82\x88\x89\x8A\x90"},
               {'I', "\x8B\x8C\x8D\xA1\xD6"}, {'N', "\xA4\xA5"}, {'O', "\x93\x94\x95\x99\xA2\xA7\xE0"},
               {'U', "\x81\x96\x97\x9A\xA3\xE9"}, {'Y', "\x98"}, {'?', "\xA8"}, {'!', "\xAD"}};
  for (const auto& f : folds)
    for (const char* b = f.bytes; *b; ++b) want[static_cast<uint8_t>(*b)] = want[static_cast<uint8_t>(f.base)];
  for (int32_t c = 0; c < 256; ++c) EXPECT_EQ(frontend_font_cell(static_cast<uint8_t>(c)), want[c]) << c;
}

TEST_F(FrontendTest, TextDrawsCellsLeavesGapsAndCutsWithADot) {
  open();
  ZtRaster* saved = frontend.font;
  // A font whose cell k is filled with the value k + 1.
  ZtRaster* font = filled(70 * 8, 8, 0);
  uint8_t* fp = ZtRasterLockPixels(font);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 70 * 8; ++x) fp[y * ZtRasterGetStride(font) + x] = static_cast<uint8_t>(x / 8 + 1);
  ZtRasterUnlockPixels(font);
  frontend.font = font;
  ZtRaster* target = filled(40, 12, 200);
  frontend_text_draw("A%1", target, 2, 3, 1);
  const uint8_t* tp = ZtRasterLockPixels(target);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      uint8_t want = 200;
      if (y >= 3 && y < 11 && x >= 2 && x < 10) want = 13;        // 'A': cell 12
      if (y >= 3 && y < 11 && x >= 18 && x < 26) want = 2;        // '1': cell 1 ('%' leaves its cell)
      EXPECT_EQ(tp[y * ZtRasterGetStride(target) + x], want) << x << "," << y;
    }
  ZtRasterUnlockPixels(target);
  // Clipped at the raster's edge: a text running off it writes nothing outside.
  frontend_text_draw("8888888", target, 30, 8, 0);
  ZtRaster* cut = filled(64, 8, 0);
  frontend_text_draw_max("ABCDEF", cut, 0, 0, 0, 4);
  const uint8_t* cp = ZtRasterLockPixels(cut);
  const uint8_t cells[8] = {13, 14, 15, 40, 0, 0, 0, 0};  // "ABC."
  for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(cp[8 * k + 3], cells[k]) << k;
  ZtRasterUnlockPixels(cut);
  frontend_text_draw_max("ABCD", cut, 0, 0, 0, 4);  // fits: drawn whole
  EXPECT_EQ(ZtRasterLockPixels(cut)[8 * 3], 16);
  ZtRasterUnlockPixels(cut);
  frontend.font = saved;
  ZtRasterDestroy(font);
  ZtRasterDestroy(target);
  ZtRasterDestroy(cut);
  state_leave();
}

TEST(FrontendShortWay, TurnsTheShortWayRound) {
  struct Row {
    int32_t from, to, n;
    float step, want;
  } rows[] = {{0, 2, 3, 120.0f, 120.0f}, {2, 0, 3, 120.0f, -120.0f}, {0, 1, 3, 120.0f, -120.0f},
              {7, 0, 8, 45.0f, -45.0f},  {0, 7, 8, 45.0f, 45.0f},    {0, 4, 8, 45.0f, -180.0f},
              {4, 0, 8, 45.0f, 180.0f},  {1, 6, 8, 45.0f, 135.0f}};
  for (const Row& r : rows) EXPECT_FLOAT_EQ(frontend_short_way(r.from - r.to, r.n, r.step), r.want) << r.from << "->" << r.to;
}

TEST_F(FrontendTest, KeyRowsByPage) {
  open();
  // F3 with page 5 open does nothing.
  open_page(5);
  frontend_key_down(kF1 + 2, 0, 0);
  EXPECT_EQ(frontend.current_page, 5);
  EXPECT_EQ(frontend.turn_counter, 0);
  frontend_key_down(kEscape, 0, 0);
  frames(frontend.turn_frames);
  ASSERT_EQ(frontend.current_page, -1);
  // Escape with no page, not opened from a game: the quit page opens.
  frontend.from_game = 0;
  frontend_key_down(kEscape, 0, 0);
  EXPECT_EQ(frontend.current_page, 7);
  EXPECT_EQ(frontend.turn_counter, frontend.turn_frames);
  frames(frontend.turn_frames);
  frontend_key_down(kEscape, 0, 0);
  frames(frontend.turn_frames);
  // Keys are ignored while a page turns.
  frontend_key_down(kF1 + 2, 0, 0);
  frontend_key_down(kF1 + 4, 0, 0);
  EXPECT_EQ(frontend.current_page, 2);
  frames(frontend.turn_frames);
  // Page 2 waiting for a binding takes Escape like any key.
  frontend.list_state = 1;
  frontend.line = 0;
  frontend.device = 0;
  frontend_key_down(kEnter, 0, 0);
  EXPECT_EQ(frontend.list_state, 2);
  frontend_key_down(kEscape, 0, 0);
  EXPECT_EQ(frontend.list_state, 1);
  EXPECT_EQ(frontend.current_page, 2);
  // A key that may be bound lands on the line's action (fire, 29).
  frontend_key_down(kEnter, 0, 0);
  frontend_key_down('K', 0, 0);
  EXPECT_EQ(frontend.list_state, 1);
  EXPECT_EQ(keybind_find_code(29, 0), 'K');
  state_leave();
}

TEST_F(FrontendTest, NamesTakeTwelveCharactersOfSpaceDigitsAndCapitals) {
  open();
  open_page(4);
  frontend_key_down('N', 0, 0);
  EXPECT_EQ(frontend.net_progress, 2);
  for (int32_t i = 0; i < 20; ++i) frontend_key_down(kBackspace, 0, 0);
  EXPECT_STREQ(frontend.name, "");
  for (int32_t key : {65, 32, 55, 97, 190, 90}) frontend_key_down(key, 0, 0);
  EXPECT_STREQ(frontend.name, "A 7Z");
  for (int32_t i = 0; i < 12; ++i) frontend_key_down('Q', 0, 0);
  EXPECT_STREQ(frontend.name, "A 7ZQQQQQQQQ");
  EXPECT_STREQ(player_names[8], "A 7ZQQQQQQQQ");
  frontend_key_down(kEnter, 0, 0);
  EXPECT_EQ(frontend.net_progress, -1);
  EXPECT_STREQ(frontend.saved_name, "A 7ZQQQQQQQQ");
  // Escape puts the saved copy back; an empty name becomes string 184.
  frontend_key_down('N', 0, 0);
  frontend_key_down(kBackspace, 0, 0);
  frontend_key_down(kEscape, 0, 0);
  EXPECT_STREQ(frontend.name, "A 7ZQQQQQQQQ");
  frontend_key_down('N', 0, 0);
  for (int32_t i = 0; i < 12; ++i) frontend_key_down(kBackspace, 0, 0);
  frontend_key_down(kEnter, 0, 0);
  EXPECT_STREQ(frontend.name, language_string(184));
  state_leave();
}

TEST_F(FrontendTest, TeamsUniform) {
  open();
  struct Row {
    int32_t count;
    uint8_t teams[3];
    int32_t want;
  } rows[] = {{1, {3, 3, 3}, 1}, {2, {3, 3, 0}, 1}, {2, {3, 4, 0}, 0}, {2, {8, 8, 0}, 0}, {3, {2, 2, 5}, 0}, {3, {2, 2, 2}, 1}};
  for (const Row& r : rows) {
    session.player_count = r.count;
    for (int32_t p = 0; p < 3; ++p) player_pool[p].team = r.teams[p];
    EXPECT_EQ(frontend_teams_uniform(), r.want) << r.count << " " << int(r.teams[0]) << int(r.teams[1]);
  }
  session.player_count = 1;
  for (int32_t p = 0; p < 3; ++p) player_pool[p].team = 8;
  state_leave();
}

TEST_F(FrontendTest, DialAnglesSnapOutOfTheDeadZone) {
  open();
  ZtClump* dial = ZtClumpCreate(0, 0);
  // The dial at the origin: the angle is atan2 of the point, plus 180.
  struct Row {
    float x, y;
    int32_t value, want;
  } rows[] = {
      {1.0f, 0.0f, 0, 105},    // 180 degrees: (45 - 180 + 360) x 0.47037 = 105.8
      {-1.0f, -1.0f, 0, 0},    // 45: the low end
      {1.0f, -1.0f, 0, 127},   // 135 degrees: the high end (270 x 0.47037)
      {0.0f, -1.0f, 10, 0},    // 90: in the dead zone, below 64 snaps to 45
      {0.0f, -1.0f, 100, 127}, // above 64 snaps to 135
      {-1.0f, 0.0f, 0, 21},    // 0 degrees: 45 x 0.47037
  };
  for (const Row& r : rows) {
    ZtVector p{r.x, r.y, 0.0f};
    EXPECT_EQ(frontend_dial_from_pointer(dial, &p, r.value), r.want) << r.x << "," << r.y;
  }
  ZtClumpDestroy(dial);
  state_leave();
}


TEST_F(FrontendTest, VolumesShowAsPercentagesOf126Steps) {
  open();
  open_page(6);
  // floor(v x 100 / 126), three digits: worked out by hand for each value.
  struct Row {
    int32_t music, effects;
    const char *music_text, *effects_text;
  } rows[] = {{127, 126, "100", "100"}, {1, 0, "000", "000"}, {64, 100, "050", "079"}, {125, 2, "099", "001"}};
  for (const Row& r : rows) {
    frontend.music = r.music;
    frontend.effects = r.effects;
    frames(1);
    const std::string music = frontend_button_strip(20, 100, 24), effects = frontend_button_strip(84, 100, 24);
    // The same strips drawn from the texts themselves.
    frontend_strip(r.music_text, 20, 100, 24);
    frontend_strip(r.effects_text, 84, 100, 24);
    EXPECT_EQ(music, frontend_button_strip(20, 100, 24)) << r.music << " shows " << r.music_text;
    EXPECT_EQ(effects, frontend_button_strip(84, 100, 24)) << r.effects << " shows " << r.effects_text;
  }
  // The strips differ from digit to digit, so a wrong number shows.
  frontend_strip("099", 20, 100, 24);
  const std::string other = frontend_button_strip(20, 100, 24);
  frontend_strip("100", 20, 100, 24);
  EXPECT_NE(other, frontend_button_strip(20, 100, 24));
  state_leave();
}

TEST_F(FrontendTest, SlotButtonsAreSquaresOfSideATenthOnADialMovedDownATenth) {
  open();
  open_page(1);
  ZtClump* dial = frontend.dial[1];
  ASSERT_NE(dial, nullptr);
  // The dial's place on the open page: 0.1 down, 0.5 behind the page.
  float m[16];
  matrix(dial, false, m);
  float local[3] = {m[12], m[13], m[14]}, open_at[3];
  frontend_open_to_local(local, open_at);
  EXPECT_NEAR(open_at[0], 0.0f, 1e-5);
  EXPECT_NEAR(open_at[1], -0.1f, 1e-5);
  EXPECT_NEAR(open_at[2], 0.5f, 1e-5);
  for (int32_t i = 0; i < 8; ++i) {
    ZtClump* slot = frontend.slots[i];
    ASSERT_NE(slot, nullptr) << i;
    ASSERT_EQ(ZtClumpGetVertexCount(slot), 4) << i;
    // Four sides of 0.1 and diagonals of 0.1 x sqrt 2.
    ZtVector v[4];
    for (int32_t k = 0; k < 4; ++k) ZtClumpGetVertex(slot, k + 1, &v[k]);
    auto distance = [](const ZtVector& a, const ZtVector& b) {
      return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    };
    for (int32_t k = 0; k < 4; ++k) EXPECT_NEAR(distance(v[k], v[(k + 1) % 4]), 0.1f, 1e-5) << i << " side " << k;
    EXPECT_NEAR(distance(v[0], v[2]), 0.1f * std::sqrt(2.0f), 1e-5) << i;
    // The slot's quarter of its texture: u from 0.5 for odd slots, v from 0.5
    // for slots 2, 3, 6, 7, each 0.49 across.
    const float u0 = (i & 1) ? 0.5f : 0.0f, v0 = (i % 4) >= 2 ? 0.5f : 0.0f;
    float lo[2] = {1, 1}, hi[2] = {0, 0};
    for (int32_t k = 1; k <= 4; ++k) {
      float uv[2];
      ZtClumpGetVertexUV(slot, k, uv);
      for (int32_t c = 0; c < 2; ++c) lo[c] = std::min(lo[c], uv[c]), hi[c] = std::max(hi[c], uv[c]);
    }
    EXPECT_NEAR(lo[0], u0, 1e-3) << i;
    EXPECT_NEAR(hi[0], u0 + 0.49f, 1e-3) << i;
    EXPECT_NEAR(lo[1], v0, 1e-3) << i;
    EXPECT_NEAR(hi[1], v0 + 0.49f, 1e-3) << i;
  }
  state_leave();
}

TEST_F(FrontendTest, ColourModeAndNumberSteps) {
  open();
  frontend.host = 1;
  struct Colour {
    int32_t from, down, up;
  } colours[] = {{8, 8, 0}, {0, 8, 1}, {3, 2, 4}, {7, 6, 7}, {1, 0, 2}};
  for (const Colour& c : colours) {
    frontend.colour = c.from;
    frontend_colour_down();
    EXPECT_EQ(frontend.colour, c.down) << c.from;
    frontend.colour = c.from;
    frontend_colour_up();
    EXPECT_EQ(frontend.colour, c.up) << c.from;
  }
  frontend.mode = 0;
  frontend.number = 5;
  frontend_mode_up();
  EXPECT_EQ(frontend.mode, 1);
  for (int32_t i = 0; i < 10; ++i) frontend_mode_up();
  EXPECT_EQ(frontend.number, 30);
  for (int32_t i = 0; i < 5; ++i) frontend_mode_down();
  EXPECT_EQ(frontend.number, 5);
  EXPECT_EQ(frontend.mode, 1);
  frontend_mode_down();
  EXPECT_EQ(frontend.mode, 0);
  // A client changes none of them.
  frontend.host = 0;
  frontend_mode_up();
  EXPECT_EQ(frontend.mode, 0);
  state_leave();
}

TEST_F(FrontendTest, KeyListLinesAtBothHeights) {
  open();
  struct Row {
    int32_t y, first_line, want_line, want_state;
  } rows[] = {{64, 0, 0, 2}, {75, 0, 1, 2}, {134, 0, 7, 1}, {64, 7, 7, 2}, {120, 8, 12, 2}, {50, 3, 3, 1}};
  for (const Row& r : rows) {
    frontend.list_state = 1;
    frontend.line = r.first_line;
    frontend.device = 0;
    frontend_list_choose(r.y);
    EXPECT_EQ(frontend.line, r.want_line) << r.y;
    EXPECT_EQ(frontend.list_state, r.want_state) << r.y;
  }
  state_leave();
}

// The status strip of the button texture after a lobby status line.
std::string status_strip() { return frontend_button_strip(0, 112, ZtRasterGetWidth(frontend.button)); }

TEST_F(FrontendTest, LobbyStatusShowsTwelveCharactersOnlyInTheMenu) {
  open();
  open_page(4);
  frontend_lobby_status("ABCDEFGHIJKL");
  const std::string twelve = status_strip();
  frontend_lobby_status(" ");
  EXPECT_NE(status_strip(), twelve);
  frontend_lobby_status("ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(status_strip(), twelve);
  // Outside the menu's state nothing is drawn.
  frontend_lobby_status(" ");
  const std::string blank = status_strip();
  session.screen_state = kStateGame;
  EXPECT_EQ(frontend_lobby_status("ABCDEFGHIJKL"), 1);
  EXPECT_EQ(status_strip(), blank);
  session.screen_state = kStateFrontEnd;
  state_leave();
}

TEST_F(FrontendTest, LeavingInSinglePlayKeepsTheLocalCraft) {
  open();
  session.net_game = 0;
  PlayerCraft& me = player_pool[session.local_player];
  const int32_t state = me.state;
  ASSERT_NE(state, 0);
  frontend_net_leave();
  EXPECT_EQ(me.state, state);
  state_leave();
}

TEST_F(FrontendTest, ALoneHostCannotStartAndEscapeCancels) {
  open();
  open_page(4);
  if (!session.ipx_present) GTEST_SKIP() << "no IPX on this host";
  ASSERT_TRUE(net_peer_ports_pick(ipx_session_socket()));
  frontend.host = 1;
  frontend.mode = 0;
  // After the five-second host search: Space (one player: nothing starts),
  // then Escape (the lobby ends). The lobby reads one key press a pass.
  const uint64_t ms = host_time_ns() / 1000000;
  char script[160];
  std::snprintf(script, sizeof script, "%llu key 0x39 1\n%llu key 0x39 0\n%llu key 0x01 1\n%llu key 0x01 0\n",
                static_cast<unsigned long long>(ms + 6000), static_cast<unsigned long long>(ms + 6050),
                static_cast<unsigned long long>(ms + 7000), static_cast<unsigned long long>(ms + 7050));
  ASSERT_TRUE(host_script_load(script, std::strlen(script), nullptr));
  EXPECT_EQ(frontend_net_game_start(), 0);
  EXPECT_EQ(net_lobby_state, kLobbyHost);
  EXPECT_EQ(session.net_game, 0);
  EXPECT_EQ(session.player_count, 1);
  EXPECT_EQ(session.screen_state, kStateFrontEnd);
  EXPECT_EQ(frontend.current_page, 4);
  state_leave();
}

TEST_F(FrontendTest, AClientsTeamSwitchShowsTheHostsEnemiesChoiceAndLeavesItHeld) {
  open();
  open_page(4);
  if (!session.ipx_present) GTEST_SKIP() << "no IPX on this host";
  ASSERT_TRUE(net_peer_ports_pick(ipx_session_socket()));
  frontend.host = 0;
  session.host = 0;
  ipx_init(0);
  IpxNode own;
  std::memcpy(own.data(), ipx_state.own_address + 4, 6);
  NetPeer host;
  ASSERT_TRUE(host.open(1, ipx_session_socket()));
  // The page's team value (1: enemies), the host's enemies option, then the
  // page's value and the no-enemies flag afterwards, and whether the switch
  // turned. The flag is the host's choice inverted; the page turns to show
  // it when it disagrees, and never writes the flag back.
  struct Row {
    int32_t team, host_enemies, want_team, want_flag;
    bool turns;
  } rows[] = {{1, 0, 0, 1, true}, {1, 1, 1, 0, false}, {0, 1, 1, 0, true}, {0, 0, 0, 1, false}};
  int32_t sequence = 0;
  // A lobby that missed its start would wait for ever: an Escape for each
  // row, long after the rows' few passes, ends it.
  std::string script;
  const uint64_t ms = host_time_ns() / 1000000;
  for (uint64_t k = 1; k <= 4; ++k)
    script += std::to_string(ms + 3000 * k) + " key 0x01 1\n" + std::to_string(ms + 3000 * k + 50) + " key 0x01 0\n";
  ASSERT_TRUE(host_script_load(script.data(), script.size(), nullptr));
  for (const Row& r : rows) {
    frontend.team = r.team;
    frontend_settings_store();
    ASSERT_EQ(game_settings.net_no_enemies, r.team ? 0 : 1);
    session.local_player = 0;
    session.player_count = 1;
    std::memset(ipx_state.nodes, 0, 8 * 6);
    net_lobby_state = kLobbyOpened;
    frontend.dial_counter = -1;
    frontend.net_progress = -1;
    // The host's accept (player 1; version 2, level 3, the option, kind 0,
    // limit 5) and its start for two players, in one packet.
    NetMessageBytes accept, starting;
    accept.type = kNetJoinAccept, accept.arg0 = 1, accept.body = {2};
    for (uint32_t v : {3u, static_cast<uint32_t>(r.host_enemies), 0u, 5u}) net_put_u32(accept.body, v);
    starting.type = kNetGameStarting;
    net_put_u32(starting.body, 2);
    ASSERT_TRUE(host.send(own, ++sequence, kIpxGameData,
                          net_packet_bytes({net_message_bytes(accept), net_message_bytes(starting)})));
    for (int i = 0; i < 20; ++i) host_poll();
    EXPECT_EQ(frontend_lobby_join(), 1) << r.team << " " << r.host_enemies;
    EXPECT_EQ(frontend.team, r.want_team) << r.team << " " << r.host_enemies;
    EXPECT_EQ(game_settings.net_no_enemies, r.want_flag) << r.team << " " << r.host_enemies;
    EXPECT_EQ(frontend.net_progress, r.turns ? 1 : -1) << r.team << " " << r.host_enemies;
    if (r.turns) {
      // Half a turn over the item animation's frames, one of them taken.
      EXPECT_NEAR(frontend.dial_step * static_cast<float>(frontend.dial_counter + 1), 180.0f, 1e-3);
      frames(frontend.dial_counter + 1);
    }
    host.take();
  }
  host.close();
  ipx_shutdown();
  net_layer_switch = 0;
  net_lobby_state = kLobbyIdle;
  session.local_player = 0;
  session.player_count = 1;
  state_leave();
}

TEST_F(FrontendTest, SaveNeedsAGameSinglePlayAndAFreeSaveOrAnItem) {
  open();
  open_page(1);
  PlayerItems* items = player_pool[session.local_player].items;
  ASSERT_NE(items, nullptr);
  struct Row {
    int32_t from_game, net_game, free_save, carried, entry;
  } rows[] = {{1, 0, 0, 1, 1}, {1, 0, 1, 0, 1}, {1, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {1, 1, 1, 1, 0}};
  const uint8_t free_before = free_save_flag;
  for (const Row& r : rows) {
    frontend.from_game = r.from_game;
    session.net_game = r.net_game;
    free_save_flag = static_cast<uint8_t>(r.free_save);
    items->slot_counts[7] = static_cast<int16_t>(r.carried);
    frontend.name_entry = 0;
    frontend_save_click();
    EXPECT_EQ(frontend.name_entry, r.entry) << r.from_game << r.net_game << r.free_save << r.carried;
  }
  session.net_game = 0;
  free_save_flag = free_before;
  items->slot_counts[7] = 0;
  frontend.name_entry = 0;
  // Loading an empty slot only clicks: the front end stays.
  frontend.for_saving = 0;
  session.net_available = 1;
  save_slots.empty[frontend.slot] = 1;
  frontend_load_click();
  EXPECT_EQ(session.screen_state, kStateFrontEnd);
  EXPECT_EQ(frontend.current_page, 1);
  // Escape in slot-name entry on a slot without a file names it string 116.
  frontend.name_entry = 1;
  frontend_key_down(kEscape, 0, 0);
  EXPECT_EQ(frontend.name_entry, 0);
  EXPECT_STREQ(save_slots.names[frontend.slot], language_string(116));
  state_leave();
}

TEST_F(FrontendTest, NewGameTakesTheChosenDifficultyToLevelZero) {
  open();
  open_page(0);
  const int32_t before = frontend.difficulty;
  frontend_key_down(39, 0, 0);  // Right: the next difficulty, the dial turning -120
  EXPECT_FLOAT_EQ(frontend.dial_step * static_cast<float>(frontend.dial_counter), -120.0f);
  const int32_t chosen = (before + 1) % 3;
  EXPECT_EQ(frontend.difficulty, chosen);
  frontend_key_down(kEnter, 0, 0);  // ignored while the dial turns
  EXPECT_EQ(session.screen_state, kStateFrontEnd);
  frames(frontend.dial_counter + 1);
  // Without the two videos their end callbacks run at once: level 0 loads
  // with the loading screen and the continue prompt.
  frontend_key_down(kEnter, 0, 0);
  EXPECT_EQ(frontend.active, 0);
  EXPECT_EQ(game_settings.difficulty, chosen);
  EXPECT_EQ(frontend.remembered_difficulty, chosen);
  EXPECT_EQ(session.current_level, 0);
  EXPECT_EQ(session.screen_state, kStateLevelStart);
}

TEST_F(FrontendTest, ClosedCarouselGolden) {
  open();
  frames(40);
  const uint32_t closed = frame_crc("closed.ppm");
  open_page(4);
  frames(3);
  const uint32_t page4 = frame_crc("page4.ppm");
  EXPECT_EQ(closed, 0x241a7370u);
  EXPECT_EQ(page4, 0xf92c0adcu);
  state_leave();
}

TEST_F(FrontendTest, ClosedCarouselGoldenAt640) {
  open(-1, 640);
  ASSERT_EQ(screen_info.height, 400);
  // The pictures of the 400-line screen: a 640 x 400 backdrop, 32-pixel pointers.
  ASSERT_NE(frontend.backdrop, nullptr);
  EXPECT_EQ(ZtRasterGetWidth(frontend.backdrop), 640);
  EXPECT_EQ(ZtRasterGetWidth(frontend.pointer), 32);
  frames(40);
  EXPECT_EQ(frame_crc("closed640.ppm"), 0x62516a77u);
  state_leave();
}

}  // namespace
