#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/dos_input.h"
#include "tests/platform/host_test.h"

namespace {

// Channel 0's count through a latch, as the video clock reads it.
uint32_t latched_count() {
  outp(0x43, 0x00);
  uint32_t lo = inp(0x40);
  uint32_t hi = inp(0x40);
  return lo | hi << 8;
}

void write_divisor(uint32_t d) {
  outp(0x43, 0x34);
  outp(0x40, static_cast<uint8_t>(d));
  outp(0x40, static_cast<uint8_t>(d >> 8));
}

// A stand-in for the sound kit: one 200 Hz timer counting ticks, declared to
// the chip as its base interrupt and re-phased when the program rewrites the
// divisor.
struct Kit {
  static inline int timer = -1;
  static inline uint32_t ticks = 0;
  static inline std::vector<uint32_t> reloads;
  static void start() {
    ticks = 0;
    reloads.clear();
    timer = host_timer_register([](intptr_t) { ++ticks; }, 0);
    host_timer_set_rate(timer, 200);
    host_timer_start(timer);
    host_timer_chip_base(1193181 / 200, 200);
    host_timer_chip_reload_hook([](uint32_t divisor) {
      reloads.push_back(divisor);
      host_timer_start(timer);
    });
  }
};

using TimerChip = HostTest;

TEST_F(TimerChip, CountRunsFromTheKitDivisorDownOncePerKitTick) {
  Kit::start();
  EXPECT_EQ(host_timer_chip_divisor(), 5965u);
  struct Case {
    uint64_t at_ns;
    uint32_t count;
  } cases[] = {{0, 5965},           {1000000, 4772},  {2500000, 2983}, {4999000, 2},
               {5000000, 5965},     {7500000, 2983},  {1000000000, 5965}};
  uint64_t now = 0;
  for (const Case& c : cases) {
    host_headless_advance(c.at_ns - now);
    now = c.at_ns;
    EXPECT_EQ(latched_count(), c.count) << c.at_ns;
  }
  EXPECT_EQ(Kit::ticks, 200u);
}

TEST_F(TimerChip, VideoClockReadsNeverGoBackAndKeepVirtualTime) {
  Kit::start();
  host_headless_advance(3 * kMs + 123456);
  // The video clock's start: rewrite the kit's divisor (which re-phases the
  // ticks), then wait for the tick counter to change once.
  uint32_t divisor = host_timer_chip_divisor();
  write_divisor(divisor);
  ASSERT_EQ(Kit::reloads, std::vector<uint32_t>{5965});
  uint64_t origin = host_time_ns();
  Kit::ticks = 0;
  uint32_t t0 = 0;
  int spins = 0;
  while (Kit::ticks == t0 && spins < 100) {
    host_poll();
    ++spins;
  }
  ASSERT_EQ(Kit::ticks, 1u);
  EXPECT_EQ(host_time_ns() - origin, 5 * kMs) << "the first tick comes one period after the rewrite";
  uint32_t last = 0;
  for (int i = 0; i < 1000; ++i) {
    host_headless_advance(997 * 1000);  // not a divisor of the tick
    uint32_t t, c;
    do {
      t = Kit::ticks;
      c = latched_count();
    } while (Kit::ticks != t);
    uint32_t ms = t * 1000 / 200 + (divisor - c) * 1000 / 1193181;
    ASSERT_GE(ms, last) << i;
    last = ms;
    uint64_t virtual_ms = (host_time_ns() - origin) / kMs;
    ASSERT_LE(virtual_ms - ms, 1u) << i;
  }
}

TEST_F(TimerChip, LatchHoldsItsValueUntilBothBytesAreRead) {
  Kit::start();
  outp(0x43, 0x00);
  host_headless_advance(1 * kMs);
  outp(0x43, 0x00);  // ignored: the first latch is still pending
  uint32_t first = inp(0x40);
  EXPECT_EQ(first | inp(0x40) << 8, 5965u);
  // Without a latch the reads are live, low byte then high byte.
  uint32_t lo = inp(0x40);
  uint32_t hi = inp(0x40);
  EXPECT_EQ(lo | hi << 8, 4772u);
  EXPECT_EQ(latched_count(), 4772u);
}

TEST_F(TimerChip, WritingTheCountRestartsThePeriodThere) {
  Kit::start();
  host_headless_advance(2 * kMs + 1);
  write_divisor(5965);
  EXPECT_EQ(latched_count(), 5965u);
  host_headless_advance(2500 * 1000);
  EXPECT_EQ(latched_count(), 2983u);
  // A divisor other than the kit's runs on the chip's own clock.
  write_divisor(1193);
  host_headless_advance(500 * 1000);
  EXPECT_EQ(latched_count(), 597u);
  EXPECT_EQ(Kit::reloads, (std::vector<uint32_t>{5965, 1193}));
  // Channel 2 is another channel: no reload of the kit's.
  outp(0x43, 0xB4);
  outp(0x42, 0x10);
  outp(0x42, 0x00);
  EXPECT_EQ(Kit::reloads.size(), 2u);
  outp(0x43, 0x80);
  uint32_t low = inp(0x42);
  EXPECT_EQ(low | inp(0x42) << 8, 16u);
}

TEST_F(TimerChip, PowerOnIsTheBiosSquareWaveAt65536) {
  EXPECT_EQ(host_timer_chip_divisor(), 65536u);
  EXPECT_EQ(latched_count(), 0u) << "65536 reads as 0";
  host_headless_advance(1 * kMs);
  EXPECT_EQ(latched_count(), 65536u - 2 * 1193);
  // The kit stopping its base puts the BIOS rate back.
  Kit::start();
  EXPECT_EQ(host_timer_chip_divisor(), 5965u);
  host_timer_chip_base(0, 0);
  EXPECT_EQ(host_timer_chip_divisor(), 65536u);
}

// The BIOS clock: each read is one poll, so a pass with no frame cost between
// reads keeps two reads from counting as a spin.
uint32_t ticks_now(uint8_t* midnight) {
  host_end_of_pass();
  return host_bios_tick_read(midnight);
}

TEST_F(TimerChip, BiosTicksAdvanceAt18Point2HzAndMatchTheDataArea) {
  host_headless_frame_cost(0);
  struct Case {
    uint64_t at_s;
    uint32_t ticks;
  } cases[] = {{0, 0}, {1, 18}, {10, 182}, {3600, 65543}};
  uint64_t now = 0;
  for (const Case& c : cases) {
    host_headless_advance((c.at_s - now) * kSec);
    now = c.at_s;
    EXPECT_EQ(ticks_now(nullptr), c.ticks) << c.at_s;
    host_end_of_pass();
    EXPECT_EQ(host_bios_ticks(), c.ticks) << c.at_s;
  }
  uint32_t prev = ticks_now(nullptr);
  for (int s = 0; s < 100; ++s) {
    host_headless_advance(kSec);
    uint32_t t = ticks_now(nullptr);
    EXPECT_TRUE(t - prev == 18 || t - prev == 19) << t - prev;
    prev = t;
  }
}

TEST_F(TimerChip, MidnightRollsTheCountOverAndRaisesTheFlagOnce) {
  host_headless_frame_cost(0);
  host_headless_epoch(1709251198);  // Thursday 29 February 2024, 23:59:58 UTC
  uint8_t flag = 9;
  EXPECT_EQ(ticks_now(&flag), 1573006u);
  EXPECT_EQ(flag, 0);
  HostDateTime d = host_calendar_now();
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  EXPECT_EQ(d.weekday, 4);
  EXPECT_EQ(d.hour, 23);
  EXPECT_EQ(d.second, 58);
  host_headless_advance(1900 * kMs);
  EXPECT_EQ(ticks_now(&flag), 0x1800AFu) << "the count stops short of 0x1800B0";
  EXPECT_EQ(flag, 0);
  host_headless_advance(600 * kMs);
  host_end_of_pass();
  EXPECT_EQ(host_bios_midnight_flag(), 1) << "peeking keeps the flag";
  EXPECT_EQ(ticks_now(&flag), 9u);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ticks_now(&flag), 9u);
  EXPECT_EQ(flag, 0) << "reading cleared it";
  host_end_of_pass();
  d = host_calendar_now();
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.weekday, 5);
  EXPECT_EQ(d.hour, 0);
  EXPECT_EQ(d.second, 0);
  EXPECT_EQ(d.hundredths, 50);
}

}  // namespace
