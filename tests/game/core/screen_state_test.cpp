/*
 * Checks which events each screen state handles, what a frame and a leave do to shared globals,
 * and how the game picture is placed on screens of several sizes. The fixture installs a trace
 * callback that appends each dispatched event to one log; a test calls the state functions in a
 * fixed order and compares the log with its table. Hook, log and session are global, so each test
 * starts with an empty log and ends with the hook removed and the session restored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/input.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "tests/support/fixture.h"

namespace {

struct Seen {
  ScreenEvent event;
  int32_t state;
  bool handled;
};
std::vector<Seen> g_seen;

bool record(ScreenEvent event, int32_t state, bool handled, int32_t) {
  g_seen.push_back({event, state, handled});
  return false;  // the table only: no handler runs
}

class ScreenStates : public ZtTest {
 protected:
  void SetUp() override {
    ZtTest::SetUp();
    g_seen.clear();
    screen_state_trace = record;
    saved_ = session;
  }
  void TearDown() override {
    screen_state_trace = nullptr;
    session = saved_;
    ZtTest::TearDown();
  }
  SessionState saved_;
};

TEST_F(ScreenStates, EveryEventReachesExactlyTheTabledHandler) {
  // Columns: init, left down, right down, left up, right up, move, key down,
  // key up, frame, leave.
  struct Row {
    int32_t state;
    const char* handled;
  };
  // One digit per event in column order: "0110001000" for state 1 means that left down, right down
  // and key down are handled.
  const Row rows[] = {
      {0, "1111111011"}, {1, "0110001000"}, {2, "1111111111"}, {3, "1110001011"}, {4, "1110001011"}, {7, "0000000000"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.state);
    g_seen.clear();
    state_set(r.state);
    state_init(0, 0, 320, 200);
    state_left_down(0, 0, 0, 0);
    state_right_down(0, 0, 0, 0);
    state_left_up(0);
    state_right_up(0);
    state_mouse_move(0, 0, 0);
    state_key_down(65, 0, 0);
    state_key_up(65, 0, 0);
    state_frame();
    state_leave();
    // Unhandled events are traced too, so the count is ten in every state.
    ASSERT_EQ(g_seen.size(), 10u);
    std::string got;
    for (size_t i = 0; i < g_seen.size(); ++i) {
      // Relies on the enum values running from 0 in the order of the calls above.
      EXPECT_EQ(g_seen[i].event, static_cast<ScreenEvent>(i));
      EXPECT_EQ(g_seen[i].state, r.state);
      got += g_seen[i].handled ? '1' : '0';
    }
    EXPECT_EQ(got, r.handled);
  }
}

TEST_F(ScreenStates, FrameAdvancesTheClockAndLeaveFlushesInEveryState) {
  // The table above has no handler for state 7, so the effects checked here don't depend on one.
  state_set(7);
  game_clock.clock = 10.0;
  game_clock.last_tick = game_clock.ticks = 0;
  // 20 ticks since last_tick give a dt of 1.2, or 0.06 per tick.
  game_clock.ticks = 20;
  state_frame();
  EXPECT_FLOAT_EQ(game_clock.dt, 1.2f);
  EXPECT_DOUBLE_EQ(game_clock.clock, 10.0 + static_cast<double>(game_clock.dt));
  clock_update(1);
  EXPECT_DOUBLE_EQ(game_clock.clock, 10.0 + static_cast<double>(game_clock.dt)) << "a reset only re-bases";
  app_state.ring_count = 5;
  key_state_set(30, kKeyReleased);
  key_state_set(30, kKeyPressed);
  state_leave();
  EXPECT_EQ(key_queue_count(), 0);
  EXPECT_EQ(app_state.ring_count, 0);
}

TEST_F(ScreenStates, CentredWindow) {
  struct Case {
    int32_t w, h, x, y, ww, wh;
  };
  // The fixture doesn't save screen_info, so the test does.
  const ScreenInfo saved = screen_info;
  // The picture is centred: 800 x 600 holds 640 x 400 at x = (800 - 640) / 2 = 80, y = (600 - 400)
  // / 2 = 100.
  for (const Case& c : {Case{640, 480, 0, 40, 640, 400}, Case{320, 240, 0, 20, 320, 200},
                        Case{800, 600, 80, 100, 640, 400}, Case{320, 200, 0, 0, 320, 200}}) {
    screen_info.width = c.w;
    screen_info.height = c.h;
    int32_t x, y, w, h;
    screen_window(&x, &y, &w, &h);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.ww);
    EXPECT_EQ(h, c.wh);
    screen_window(nullptr, nullptr, nullptr, nullptr);
  }
  screen_info = saved;
  EXPECT_EQ(name_entry_locked(), 0);
}

}  // namespace
