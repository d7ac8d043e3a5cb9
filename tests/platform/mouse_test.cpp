/*
 * Drives the emulated mouse driver with relative motion and button states, then checks the events
 * its handler receives and the position and counters the driver keeps. Input comes from
 * host_mouse_input, mostly through feed, or from a text script, and arrives as the headless clock
 * advances. The handler appends a copy of its registers to the global g_events, which SetUp
 * empties. A test sets the handler with an event mask before it feeds input, because a reset
 * removes it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "tests/platform/host_test.h"

namespace {

std::vector<HostMouseRegs> g_events;
void handler(const HostMouseRegs& r) { g_events.push_back(r); }

struct Mouse : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    g_events.clear();
    uint16_t buttons = 0;
    // A failed assertion here ends SetUp and keeps the test body from running.
    ASSERT_EQ(host_mouse_reset(&buttons), 0xFFFF);
    host_mouse_hide();
    host_mouse_mickey_ratio(4, 8);
  }
  // Queues inputs 1 ms apart from now and lets them all arrive.
  static void feed(std::initializer_list<std::array<int32_t, 3>> inputs) {
    uint64_t t = host_time_ns();
    for (const auto& in : inputs) host_mouse_input(in[0], in[1], static_cast<uint8_t>(in[2]), t += kMs);
    host_headless_advance(static_cast<uint64_t>(inputs.size() + 1) * kMs);
  }
};

TEST_F(Mouse, ResetAnswersPresenceAndButtons) {
  uint16_t buttons = 0;
  EXPECT_EQ(host_mouse_reset(&buttons), 0xFFFF);
  EXPECT_EQ(buttons, 3);
  host_inject(HOST_INJECT_NO_MOUSE);
  EXPECT_EQ(host_mouse_reset(&buttons), 0);
  EXPECT_EQ(buttons, 0);
}

// AX names the event (0x01 motion, 0x02 and 0x04 left down and up, 0x20 and 0x40 middle down and
// up), BX the buttons, SI and DI the running counters. Six inputs give seven events, since {5, 0,
// 4} both moves and presses; its motion event still shows the old buttons, BX 0.
TEST_F(Mouse, EachInputGivesMotionThenButtonEventsInOrder) {
  host_mouse_handler_set(0x7F, handler);
  feed({{10, 0, 0}, {0, 0, 1}, {-3, 2, 1}, {0, 0, 0}, {5, 0, 4}, {0, 0, 0}});
  struct Want {
    uint16_t ax, bx;
    int16_t si, di;
  } want[] = {
      {0x01, 0, 10, 0}, {0x02, 1, 10, 0}, {0x01, 1, 7, 2}, {0x04, 0, 7, 2},
      {0x01, 0, 12, 2}, {0x20, 4, 12, 2}, {0x40, 0, 12, 2},
  };
  ASSERT_EQ(g_events.size(), std::size(want));
  for (size_t i = 0; i < g_events.size(); ++i) {
    EXPECT_EQ(g_events[i].ax, want[i].ax) << i;
    EXPECT_EQ(g_events[i].bx, want[i].bx) << i;
    EXPECT_EQ(g_events[i].si, want[i].si) << i;
    EXPECT_EQ(g_events[i].di, want[i].di) << i;
  }
}

TEST_F(Mouse, SeveralButtonsChangingTogetherAreOneEvent) {
  host_mouse_handler_set(0x7F, handler);
  // From 3 to 6 the left bit drops, the middle bit rises and the right bit stays, so the right
  // button adds nothing to AX.
  feed({{0, 0, 3}, {0, 0, 6}});
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].ax, 0x02 | 0x08);  // left and right pressed
  EXPECT_EQ(g_events[1].ax, 0x04 | 0x20);  // left released, middle pressed
  EXPECT_EQ(g_events[1].bx, 6);
}

TEST_F(Mouse, MickeyCountersWrapIn16Bits) {
  host_mouse_handler_set(0x7F, handler);
  // SI goes from 32767 to -32768 on a step of 1, then to -32766 on a step of 2; DI wraps the other
  // way.
  feed({{32767, -32768, 0}, {1, -1, 0}, {2, 0, 0}});
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[0].si, 32767);
  EXPECT_EQ(g_events[0].di, -32768);
  EXPECT_EQ(g_events[1].si, -32768);
  EXPECT_EQ(g_events[1].di, 32767);
  EXPECT_EQ(g_events[2].si, -32766);
}

TEST_F(Mouse, HandlerSeesOnlyTheEventsOfItsMask) {
  // Only left press and left release pass, so both motions go unreported.
  host_mouse_handler_set(0x02 | 0x04, handler);
  feed({{5, 5, 0}, {0, 0, 1}, {5, 5, 1}, {0, 0, 2}});
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].ax, 0x02);
  EXPECT_EQ(g_events[1].ax, 0x04);  // the right press is masked out of the same event
  EXPECT_EQ(g_events[1].si, 10);    // counters ran on through the masked motion
}

TEST_F(Mouse, ResetDiscardsTheHandler) {
  host_mouse_handler_set(0x7F, handler);
  feed({{1, 0, 0}});
  ASSERT_EQ(g_events.size(), 1u);
  host_mouse_reset(nullptr);
  feed({{1, 0, 0}});
  EXPECT_EQ(g_events.size(), 1u);
  host_mouse_handler_set(0x7F, handler);
  feed({{1, 0, 0}});
  ASSERT_EQ(g_events.size(), 2u);
  // The input fed while no handler was set still counted: 1 + 1 = 2. Without the reset it would be
  // 3.
  EXPECT_EQ(g_events[1].si, 2);  // reset zeroed the counters
}

TEST_F(Mouse, InputsArriveInTimeOrderAndWaitWhileTheFlagIsClear) {
  host_mouse_handler_set(0x7F, handler);
  // Queued out of time order on purpose. SI adds up in delivery order: 1, then 1 + 2 = 3, then 3 +
  // 3 = 6.
  host_mouse_input(3, 0, 0, 20 * kMs);
  host_mouse_input(1, 0, 0, 10 * kMs);
  host_mouse_input(2, 0, 0, 10 * kMs);  // same time: after the one queued first
  host_cli();
  host_headless_advance(30 * kMs);
  EXPECT_TRUE(g_events.empty());
  // Setting the flag delivers all three waiting inputs at once, with no further advance.
  host_sti();
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[0].si, 1);
  EXPECT_EQ(g_events[1].si, 3);
  EXPECT_EQ(g_events[2].si, 6);
}

// The ratio is counted in mickeys per 8 pixels, so with 4 and 8 a mickey moves 2 pixels across or
// 1 down. Eight mickeys right take 320 to 336. Large moves stop at the edges, 0 to 639 and 0 to
// 199.
TEST_F(Mouse, DriverPositionFollowsTheMickeyRatioAndStaysOnScreen) {
  uint16_t bx, cx, dx;
  host_mouse_position(&bx, &cx, &dx);
  EXPECT_EQ(cx, 320);
  EXPECT_EQ(dx, 100);
  feed({{4, 8, 0}, {3, 0, 0}, {1, 0, 0}});  // ratio 4:8 -> 8 + 6 + 2 pixels right, 8 down
  host_mouse_position(&bx, &cx, &dx);
  EXPECT_EQ(cx, 336);
  EXPECT_EQ(dx, 108);
  feed({{-10000, -10000, 1}});
  host_mouse_position(&bx, &cx, &dx);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(bx, 1);
  feed({{30000, 30000, 1}});
  host_mouse_position(&bx, &cx, &dx);
  EXPECT_EQ(cx, 639);
  EXPECT_EQ(dx, 199);
}

TEST_F(Mouse, NoMouseDropsInput) {
  host_mouse_handler_set(0x7F, handler);
  host_inject(HOST_INJECT_NO_MOUSE);
  feed({{1, 1, 1}});
  // With the mouse back and more time passed, still nothing arrives: the input was dropped, not
  // held for later.
  host_inject(0);
  host_headless_advance(kMs);
  EXPECT_TRUE(g_events.empty());
}

TEST_F(Mouse, ScriptSchedulesMouseInputAtItsTimes) {
  host_mouse_handler_set(0x7F, handler);
  // The text mixes what the parser has to accept: a comment, a blank line, CRLF and LF endings,
  // leading spaces, a tab, and a last line without a newline. Times are in milliseconds.
  const std::string script =
      "# a click after a move\r\n"
      "\n"
      "100 mouse 5 -2 0\r\n"
      "  250\tmouse 0 0 1\n"
      "300 mouse 0 0 0";
  std::string error;
  ASSERT_TRUE(host_script_load(script.data(), script.size(), &error)) << error;
  // One ms short of the first entry; the next advance lands exactly on 100 ms and must deliver it.
  host_headless_advance(99 * kMs);
  EXPECT_TRUE(g_events.empty());
  host_headless_advance(kMs);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].si, 5);
  EXPECT_EQ(g_events[0].di, -2);
  host_headless_advance(kSec);
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[1].ax, 0x02);
  EXPECT_EQ(g_events[2].ax, 0x04);
}

TEST_F(Mouse, BadScriptLineRejectsTheWholeScript) {
  host_mouse_handler_set(0x7F, handler);
  // Covers a missing field, button bits beyond the three known, motion outside 16 bits, bad times
  // and unsupported commands. The last case shows that blank lines count in the reported number.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"10 mouse 1 1 0\n20 mouse 1 1\n", "line 2"},
      {"10 mouse 1 1 8\n", "line 1"},
      {"10 mouse 32768 0 0\n", "line 1"},
      {"-5 mouse 1 1 0\n", "line 1"},
      {"5x mouse 1 1 0\n", "line 1"},
      {"10 joystick 1\n", "line 1"},
      {"10\n", "line 1"},
      {"1 mouse 1 1 0\n\n3 key 1E\n", "line 3"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(host_script_load(c.text, std::strlen(c.text), &error)) << c.text;
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the line number.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
  }
  host_headless_advance(kSec);
  // The first case has a valid line before the bad one; its motion must not have been queued
  // either.
  EXPECT_TRUE(g_events.empty());
}

TEST_F(Mouse, ScriptFileIsReadThroughTheFileLayer) {
  write_file("INPUT.TXT", "5 mouse 7 0 0\n");
  host_mouse_handler_set(0x7F, handler);
  std::string error;
  // The lower-case name must find the file written in upper case.
  ASSERT_TRUE(host_script_load_file("input.txt", &error)) << error;
  // A failed load leaves the script loaded before it in place, as the event below shows.
  EXPECT_FALSE(host_script_load_file("missing.txt", &error));
  host_headless_advance(10 * kMs);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].si, 7);
}

}  // namespace
