// Every title page as a player meets it on the generated title data. The
// layout: an open page shows its caption texture pixel for pixel at
// (96, 36) of a 320 x 200 screen; no item stands over a caption the front
// end draws at its fixed place; each disabled mark drawn at its fixed
// screen place falls on the control it disables. The goldens: each page
// open and the key list with its marker, kept beside the test binary
// (golden/) for a person to look at and pinned by their CRCs (the closed
// carousel with its page names and hint, and page 4, are pinned with the
// front end's own tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>

#include "frontend/frontend.h"
#include "frontend/frontend_layout.h"
#include "frontend/frontend_state.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "tests/support/frontend_fixture.h"
#include "tests/support/golden_game.h"
#include "zt/core/raster.h"
#include "zt/core/render.h"

namespace {

class FrontendPagesGolden : public FrontendFixture {
 protected:
  struct Rect {
    int32_t x, y, w, h;
    bool meets(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
    bool holds(int32_t px, int32_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  };
  static Rect rect_of(ZtClump* c) {
    Rect r{0, 0, 0, 0};
    if (c) ZtClumpGetScreenRect(c, screen_info.camera, &r.x, &r.y, &r.w, &r.h);
    return r;
  }
  uint32_t crc(const std::string& name) {
    if (!host_dump_ppm(name.c_str())) return 0;
    return golden_keep(name, read_file(name));
  }
};

// A caption the front end draws on a page's texture at a fixed place: the
// page, its texture position, the language string it shows (-1 a value)
// and the most characters it may take there.
struct Caption {
  int32_t page, x, y, string, chars;
  const char* what;
};
const Caption kCaptions[] = {
    {0, 0, 100, -1, 16, "difficulty name"},
    {1, 8, 84, -1, 14, "slot number and name"}, {1, 30, 104, -1, 2, "save items"}, {1, 74, 104, -1, 3, "slot level"},
    {2, 16, 112, 200, 5, "calibrate label"},     {2, 64, 112, 199, 6, "key list label"},
    {2, 64, 112, 201, 6, "back label"},          {2, 0, 100, -1, 16, "device name"},
    {4, 8, 14, 117, 16, "role"},                 {4, 8, 28, 118, 16, "team game"}, {4, 8, 42, 119, 16, "level label"},
    {4, 56, 42, -1, 4, "level"},                 {4, 8, 56, -1, 8, "mode"},        {4, 8, 70, -1, 12, "name"},
    {4, 8, 84, -1, 4, "TEAM"},                   {4, 48, 84, -1, 7, "colour"},     {4, 8, 98, 120, 16, "player count label"},
    {4, 72, 98, -1, 1, "player count"},          {4, 8, 112, -1, 12, "lobby status"},
    {5, 8, 24, 121, 16, "sky"},                  {5, 8, 40, 122, 16, "shadows"},   {5, 8, 56, 123, 16, "detail"},
    {5, 8, 72, 124, 16, "screen"},
    {6, 8, 24, 125, 16, "music and effects"},    {6, 20, 100, -1, 3, "music"},     {6, 84, 100, -1, 3, "effects"},
    {7, 0, 24, -1, 16, "quit question"},
};

// A disabled mark at its fixed screen place and the items (first, last) of
// the control it disables.
struct Mark {
  int32_t page, x, y, first, last;
  const char* what;
};
const Mark kMarks[] = {
    {1, 102, 136, 0, 0, "save"},         {1, 200, 136, 1, 1, "load"},
    {2, 95, 145, 4, 4, "calibrate"},
    {4, 200, 43, 0, 1, "host switch"},   {4, 200, 57, 2, 3, "team-game switch"},
    {4, 200, 71, 4, 5, "level buttons"}, {4, 200, 85, 6, 7, "mode buttons"},
    {4, 199, 141, 11, 11, "start"},
};

TEST_F(FrontendPagesGolden, OpenPagesShowTheirCaptionsClearOfTheirItems) {
  open();
  for (int32_t page = 0; page < 8; ++page) {
    SCOPED_TRACE(page);
    open_page(page);
    frames(2);
    const Rect face = rect_of(frontend.pages[page].face);
    EXPECT_NEAR(face.x, 96, 1);
    EXPECT_NEAR(face.y, 36, 1);
    EXPECT_NEAR(face.w, 128, 2);
    EXPECT_NEAR(face.h, 128, 2);
    const FrontendPageItems& list = frontend_page_items[page];
    for (const Caption& c : kCaptions) {
      if (c.page != page) continue;
      int32_t chars = c.chars;
      if (c.string >= 0) chars = std::min<int32_t>(chars, static_cast<int32_t>(std::strlen(language_string(c.string))));
      const Rect caption{96 + c.x, 36 + c.y, 8 * chars, 8};
      for (int32_t i = 0; i < list.count; ++i) {
        if (list.items[i].carried == kItemOnDial) continue;
        const Rect item = rect_of(frontend.items[page][i]);
        EXPECT_FALSE(item.meets(caption)) << "item " << i << " stands over the " << c.what;
      }
    }
    for (const Mark& m : kMarks) {
      if (m.page != page) continue;
      bool on = false;
      for (int32_t i = m.first; i <= m.last; ++i) on = on || rect_of(frontend.items[page][i]).holds(m.x + 8, m.y + 8);
      EXPECT_TRUE(on) << "the " << m.what << " mark misses its control";
    }
    frontend_key_down(27, 0, 0);
    frames(frontend.turn_frames + 1);
  }
  state_leave();
}

// The key list's marker: the ">" glyph of the title font drawn before the
// selected line.
TEST_F(FrontendPagesGolden, KeyListMarksItsSelectedLine) {
  open();
  open_page(2);
  frames(2);
  for (int32_t line : {0, 4, 9}) {
    SCOPED_TRACE(line);
    frontend.list_state = 1;
    frontend.line = line;
    frontend_list_captions();
    const int32_t y = line < 7 ? 28 + 10 * line : 10 * line - 42;
    ZtRaster* b = frontend.button;
    ZtRaster* base = frontend.button_base;
    int32_t lit = 0;
    for (int32_t r = y; r < y + 8; ++r)
      for (int32_t x = 8; x < 16; ++x) lit += b->pixels[r * b->stride + x] != base->pixels[r * base->stride + x];
    EXPECT_GT(lit, 4);
  }
  state_leave();
}

struct PageCase {
  int32_t page;
  uint32_t crc;
};

class FrontendPageGolden : public FrontendPagesGolden, public ::testing::WithParamInterface<PageCase> {};

TEST_P(FrontendPageGolden, OpenPage) {
  const PageCase& c = GetParam();
  open();
  open_page(c.page);
  frames(12);
  EXPECT_EQ(crc("title_page" + std::to_string(c.page) + ".ppm"), c.crc);
  state_leave();
}

// Page 2 with its key list shown, the third line selected: the list's
// lines, their keys and the marker of the selected line.
TEST_F(FrontendPagesGolden, KeyListWithItsMarker) {
  open();
  open_page(2);
  frames(2);
  frontend.list_state = 1;
  frontend.line = 2;
  frontend_list_captions();
  frames(4);
  EXPECT_EQ(crc("title_page2_keys.ppm"), 0x4C69987Cu);
  state_leave();
}

INSTANTIATE_TEST_SUITE_P(EveryPage, FrontendPageGolden,
                         ::testing::Values(PageCase{0, 0xAF3F0E89u}, PageCase{1, 0xD2656D34u},
                                           PageCase{2, 0x0B20982Fu}, PageCase{3, 0x06C885B2u},
                                           PageCase{5, 0xC66A90A5u}, PageCase{6, 0x12B9D6C4u},
                                           PageCase{7, 0xD9204857u}),
                         [](const ::testing::TestParamInfo<PageCase>& i) { return "Page" + std::to_string(i.param.page); });

}  // namespace
