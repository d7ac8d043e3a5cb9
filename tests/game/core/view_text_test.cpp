// The view's text lines over a frame of level 1: the chat line a player
// types and the two centred chat texts, and the chat state a full restart
// of level 0 leaves. Each frame with text is compared with the same frame
// without it, the text drawn onto it by hand at the place worked out below.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/camera_modes.h"
#include "game/core/display.h"
#include "game/core/game_input.h"
#include "game/core/input.h"
#include "game/core/level_load.h"
#include "game/core/overlay.h"
#include "game/core/palette.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/text.h"
#include "game/core/view.h"
#include "game/objects/player.h"
#include "tests/support/game_fixture.h"
#include "tests/support/level_fixture.h"
#include "tools/writers/language_writer.h"
#include "zt/core/raster.h"

namespace {

std::vector<uint8_t> pixels_of(const ZtRaster* r) {
  std::vector<uint8_t> out;
  const size_t row = static_cast<size_t>(r->width) * (screen_info.depth / 8);
  for (int32_t y = 0; y < r->height; ++y)
    out.insert(out.end(), r->pixels + static_cast<size_t>(y) * r->stride, r->pixels + y * r->stride + row);
  return out;
}

class ViewTextTest : public GameTest {
 protected:
  // Starts the game at a width on level 1, with the language file written
  // here: the generated texts and two of our own, so that the chat texts
  // do not depend on the generated ones. The local player is named "ABC".
  void load(int32_t width) {
    if (width == 640) write_file("thalwik.ini", "[kelvad]\nsettings= 1 2 1 0 3 95 127 0 0 5 640\n");
    ASSERT_LT(start(), 0);
    LanguageTexts texts = language_texts_english();
    texts[159] = "PAUSED";
    texts[220] = "AB CD";
    write_file("english.rez", language_text(texts));
    ASSERT_EQ(language_load(1), 1);
    ASSERT_EQ(game_load_level(1, 1), kStateGame);
    state_init(0, 0, screen_info.width, screen_info.height);
    for (int32_t i = 0; i < 20 && palette_fade_step(100.0f) != 0; ++i) {
    }
    message_bottom = MessageLine{};
    message_top = MessageLine{};
    chat_reset();
    player_name_set(session.local_player, "ABC");
    ASSERT_NE(game_font, nullptr);
    // Panel slides end within these frames; later frames at the same
    // clock are alike.
    for (int32_t i = 0; i < 30; ++i) view_render();
  }
  std::vector<uint8_t> frame() {
    view_render();
    return pixels_of(screen_info.raster);
  }
  // The frame of `without` with the text drawn on it, keyed, in the game font.
  std::vector<uint8_t> with_text(const std::vector<uint8_t>& without, const char* text, int32_t x, int32_t y) {
    ZtRaster* copy = raster_duplicate(screen_info.raster);
    EXPECT_NE(copy, nullptr);
    if (!copy) return {};
    const size_t row = static_cast<size_t>(copy->width) * (screen_info.depth / 8);
    for (int32_t j = 0; j < copy->height; ++j)
      std::memcpy(copy->pixels + static_cast<size_t>(j) * copy->stride, without.data() + j * row, row);
    text_draw(text, x, y, game_font, copy, kTextKeyed);
    std::vector<uint8_t> out = pixels_of(copy);
    raster_destroy(copy);
    return out;
  }
  // Pixels that differ between two frames inside the rectangle.
  int32_t changed_in(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t x0, int32_t y0,
                     int32_t w, int32_t h) {
    const int32_t bpp = screen_info.depth / 8, width = screen_info.raster->width;
    int32_t n = 0;
    for (int32_t y = y0; y < y0 + h; ++y)
      for (int32_t x = x0; x < x0 + w; ++x)
        n += std::memcmp(&a[(static_cast<size_t>(y) * width + x) * bpp], &b[(static_cast<size_t>(y) * width + x) * bpp],
                         static_cast<size_t>(bpp)) != 0;
    return n;
  }
};

// "ABC- " and a typed A: the line is 6 characters, so on a 200-line screen
// x = 160 - 4 x 6 = 136 and y = 200 - 136 = 64. Its glyphs are 8 wide and
// the space three quarters of that: "ABC-" 32, " " 6, then the A at
// x = 136 + 38 = 174.
TEST_F(ViewTextTest, ATypedCharacterShowsInTheFrame) {
  load(320);
  ASSERT_EQ(screen_info.height, 200);
  PlayerCraft& craft = player_pool[session.local_player];
  ASSERT_NE(craft.state, 0);
  const std::vector<uint8_t> before = frame();
  EXPECT_EQ(frame(), before) << "frames at one clock are alike";
  session.net_game = 1;  // a chat line opens only in a network game
  game_key_down(keybind_find_code(5, 0), 1, session.local_player);
  session.net_game = 0;
  ASSERT_EQ(chat.mode, 1);
  game_key_down('A', 0, session.local_player);
  ASSERT_STREQ(chat.line, "ABC- A");
  ASSERT_EQ(chat.x, 136);
  ASSERT_EQ(chat.y, 64);
  const std::vector<uint8_t> typed = frame();
  EXPECT_EQ(typed, with_text(before, "ABC- A", 136, 64));
  EXPECT_GT(changed_in(before, typed, 174, 64, 8, 8), 0) << "the A is in the frame";
  // Line ended: the frame is as before.
  game_key_down(27, 0, session.local_player);
  EXPECT_EQ(chat.mode, 0);
  EXPECT_EQ(frame(), before);
}

struct CentredCase {
  int32_t width;
  int32_t mode;
  const char* text;
  int32_t x, y;
};

class ViewChatTexts : public ViewTextTest, public ::testing::WithParamInterface<int32_t> {};

// Mode 2 shows language string 159, mode 3 string 220, centred on the
// screen width at y 64 (200 lines) or 128. "PAUSED" is 6 glyphs: 48 (96)
// wide; "AB CD" is four glyphs and a narrow space: 38 (76).
TEST_P(ViewChatTexts, ModesTwoAndThreeDrawTheirStringsCentred) {
  const int32_t width = GetParam();
  load(width);
  const CentredCase cases[] = {
      {320, 2, "PAUSED", 160 - 24, 64}, {320, 3, "AB CD", 160 - 19, 64},
      {640, 2, "PAUSED", 320 - 48, 128}, {640, 3, "AB CD", 320 - 38, 128},
  };
  const std::vector<uint8_t> before = frame();
  for (const CentredCase& c : cases) {
    if (c.width != width) continue;
    SCOPED_TRACE(c.text);
    chat.mode = c.mode;
    const std::vector<uint8_t> shown = frame();
    chat.mode = 0;
    EXPECT_EQ(shown, with_text(before, c.text, c.x, c.y));
    EXPECT_GT(changed_in(before, shown, c.x, c.y, screen_info.width - 2 * c.x, width == 640 ? 16 : 8), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BothHeights, ViewChatTexts, ::testing::Values(320, 640));

// A chat line open when level 0 restarts with the full reset is ended: the
// next keys are actions again.
TEST_F(ViewTextTest, ARestartOfLevelZeroEndsTheChatLine) {
  load(320);
  session.net_game = 1;
  game_key_down(keybind_find_code(5, 0), 1, session.local_player);
  session.net_game = 0;
  game_key_down('A', 0, session.local_player);
  ASSERT_EQ(chat.mode, 1);
  ASSERT_EQ(game_load_level(0, 1), kStateGame);
  EXPECT_EQ(chat.mode, 0);
  EXPECT_EQ(chat.first_key, 1);
  EXPECT_STREQ(chat.line, "");
  // A load of another level, or of level 0 without the reset, keeps it.
  chat.mode = 1;
  ASSERT_EQ(level_load(0, 0), kStateGame);
  EXPECT_EQ(chat.mode, 1);
  ASSERT_EQ(game_load_level(1, 1), kStateGame);
  EXPECT_EQ(chat.mode, 1);
  chat_reset();
}

}  // namespace
