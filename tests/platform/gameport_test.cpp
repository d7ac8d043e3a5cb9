#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/dos_input.h"
#include "tests/platform/host_test.h"

namespace {

// The game's poll of the port, with interrupts off throughout: fire, then
// count the reads each axis bit of the present sticks stays set, up to
// time-out + 1 reads; the buttons are the inverted high bits of the last read.
struct Poll {
  int32_t count[4] = {0, 0, 0, 0};
  uint8_t buttons_a = 0;
  uint8_t buttons_b = 0;
};

Poll poll_port(uint8_t presence, int32_t timeout) {
  Poll p;
  uint32_t flags = host_save_flags();
  host_cli();
  outp(0x201, 0);
  uint8_t mask = static_cast<uint8_t>(((presence & 1) ? 0x3 : 0) | ((presence & 2) ? 0xC : 0));
  uint8_t last = 0xFF;
  if (presence) {
    for (int32_t i = 0; i <= timeout; ++i) {
      last = inp(0x201);
      if (!(last & mask)) break;
      for (int a = 0; a < 4; ++a) p.count[a] += (last >> a) & 1;
    }
  }
  p.buttons_a = static_cast<uint8_t>(~last >> 4 & 0x0F);
  p.buttons_b = static_cast<uint8_t>(~last >> 6 & 0x03);
  host_restore_flags(flags);
  return p;
}

struct Detected {
  uint8_t presence;
  int32_t timeout;
};

Detected detect() {
  Poll p = poll_port(3, 0xFFFF);
  Detected d = {0, 0};
  int32_t m = 0;
  auto in = [](int32_t v) { return v >= 1 && v <= 0xFFFE; };
  if (in(p.count[0]) && in(p.count[1])) {
    d.presence |= 1;
    m = std::max(p.count[0], p.count[1]);
  }
  if (in(p.count[2]) && in(p.count[3])) {
    d.presence |= 2;
    m = std::max({m, p.count[2], p.count[3]});
  }
  d.timeout = 4 * m;
  return d;
}

HostGameportState stick_a(int32_t x, int32_t y, uint8_t buttons) {
  HostGameportState s;
  s.count[0] = x;
  s.count[1] = y;
  s.buttons = buttons;
  return s;
}

using Gameport = HostTest;

TEST_F(Gameport, DetectionPollCountsPresentAxesAndTimesOutAbsentOnes) {
  host_gameport_input(stick_a(500, 800, 0x1), 0);
  Poll p = poll_port(3, 0xFFFF);
  EXPECT_EQ(p.count[0], 500);
  EXPECT_EQ(p.count[1], 800);
  EXPECT_EQ(p.count[2], 0x10000) << "an absent axis stays high for every read";
  EXPECT_EQ(p.count[3], 0x10000);
  EXPECT_EQ(p.buttons_a, 0x1);
  Detected d = detect();
  EXPECT_EQ(d.presence, 1);
  EXPECT_EQ(d.timeout, 3200);
  // After detection a poll of stick A alone ends when its axes drop.
  p = poll_port(d.presence, d.timeout);
  EXPECT_EQ(p.count[0], 500);
  EXPECT_EQ(p.count[1], 800);
  EXPECT_EQ(p.count[2], 800) << "an absent axis reads high through the whole poll";
}

TEST_F(Gameport, BothSticksAndTheirButtonsActiveLow) {
  struct Case {
    uint8_t held;
    uint8_t high_bits;  // bits 4..7 of a read
  } cases[] = {{0x0, 0xF0}, {0x1, 0xE0}, {0x2, 0xD0}, {0x4, 0xB0}, {0x8, 0x70}, {0xF, 0x00}, {0x5, 0xA0}};
  for (const Case& c : cases) {
    HostGameportState s = stick_a(10, 20, c.held);
    s.count[2] = 30;
    s.count[3] = 0xFFFE;
    host_gameport_input(s, host_time_ns());
    outp(0x201, 0);
    EXPECT_EQ(inp(0x201) & 0xF0, c.high_bits) << int(c.held);
    Poll p = poll_port(3, 0x10000);
    EXPECT_EQ(p.count[2], 30);
    EXPECT_EQ(p.count[3], 0xFFFE);
    EXPECT_EQ(p.buttons_a, c.held);
    EXPECT_EQ(p.buttons_b, c.held >> 2);
  }
  EXPECT_EQ(detect().presence, 3);
}

TEST_F(Gameport, OneShotsRunForExactlyTheirCountOfReadsAfterEachFire) {
  host_gameport_input(stick_a(3, 1, 0), 0);
  outp(0x201, 0xAA);  // any value fires
  const uint8_t expect[] = {0xF3, 0xF1, 0xF1, 0xF0, 0xF0};
  for (uint8_t e : expect) EXPECT_EQ(inp(0x201) & 0xF3, e);
  outp(0x201, 0);
  EXPECT_EQ(inp(0x201) & 0x03, 0x03) << "a new fire restarts them";
  // No stick at all: every axis bit is set, and stays set.
  host_gameport_input(HostGameportState(), host_time_ns());
  outp(0x201, 0);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(inp(0x201), 0xFF);
  EXPECT_EQ(detect().presence, 0);
}

TEST_F(Gameport, ChangesTakeEffectAtTheirTimeAndWaitWhileInterruptsAreOff) {
  host_gameport_input(stick_a(5, 5, 0), 0);
  host_gameport_input(stick_a(7, 9, 0x2), 10 * kMs);
  host_interrupt_point();
  EXPECT_EQ(host_gameport_state().count[0], 5);
  host_headless_advance(10 * kMs);
  host_cli();
  host_gameport_input(stick_a(1, 1, 0), host_time_ns());
  outp(0x201, 0);
  EXPECT_EQ(inp(0x201) & 0xF0, 0xD0) << "the change due during cli waits";
  host_sti();
  HostGameportState s = host_gameport_state();
  EXPECT_EQ(s.count[0], 1);
  EXPECT_EQ(s.buttons, 0);
  // Out-of-range counts are clipped to the port's range, unknown bits dropped.
  host_gameport_input(stick_a(-7, 70000, 0xFF), host_time_ns());
  s = host_gameport_state();
  EXPECT_EQ(s.count[0], -1);
  EXPECT_EQ(s.count[1], 0xFFFF);
  EXPECT_EQ(s.buttons, 0x0F);
}

TEST(GameportAxis, SdlAxisValuesBecomeCountsAroundTheCentre) {
  struct Case {
    int32_t value;
    int32_t count;
  } cases[] = {{-32768, 100}, {-100000, 100}, {0, 1000}, {16384, 1450}, {-16384, 550}, {32767, 1900}, {99999, 1900}};
  for (const Case& c : cases) EXPECT_EQ(host_gameport_count_from_axis(c.value), c.count) << c.value;
}

// The SDL back-end on its dummy drivers: the port samples SDL's joysticks
// (none here), and the handles survive the back-end closing and opening.
TEST(GameportSdl, WithoutJoysticksBothSticksReadAbsentAcrossRestarts) {
  setenv("THALWICK_HOST", "sdl", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_JOYSTICK_DISABLE_UDEV", "1", 1);
  host_reset();
  bool sdl = host_sdl_active();
  for (int round = 0; round < 2 && sdl; ++round) {
    outp(0x201, 0);
    EXPECT_EQ(inp(0x201), 0xFF) << round;
    EXPECT_EQ(detect().presence, 0) << round;
    host_reset();
  }
  setenv("THALWICK_HOST", "headless", 1);
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("SDL_JOYSTICK_DISABLE_UDEV");
  host_reset();
  if (!sdl) GTEST_SKIP() << "built without SDL2";
}

}  // namespace
