/*
 * Drives the host layer's interrupt side under headless virtual time: periodic timers, the
 * interrupt flag, spinning polls, BIOS ticks, calendar time, port models and the critical-error
 * vector. A test usually starts a timer whose callback appends to a shared log, moves time with
 * host_headless_advance, host_poll or host_end_of_pass, and then checks how many calls arrived, in
 * what order and at which times. Log and depth counter are globals, so the fixture clears them
 * after the host reset that precedes each test. Callbacks run inside the advancing call itself,
 * which is why the log can be read straight after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/platform/host_test.h"

namespace {

// Every timer call: user word, virtual time, interrupt flag seen, nesting depth.
struct Call {
  // Depth 1 is a call that interrupted no other callback; a nested one would show 2.
  intptr_t user;
  uint64_t at;
  bool if_flag;
  int depth;
};
std::vector<Call> g_calls;
int g_depth = 0;

// The depth is raised before the entry is written and lowered after it, so an entry made inside
// another callback carries the larger number.
void record(intptr_t user) {
  ++g_depth;
  g_calls.push_back(Call{user, host_time_ns(), host_interrupts_enabled(), g_depth});
  --g_depth;
}

// A callback that calls back into the layer in every way it can.
void reenter(intptr_t user) {
  // The entry is logged before the calls back into the layer, so a handler wrongly started from
  // one of them would log depth 2 while this one is still open.
  ++g_depth;
  g_calls.push_back(Call{user, host_time_ns(), host_interrupts_enabled(), g_depth});
  (void)inp(0x3C8);
  host_interrupt_point();
  host_sti();
  host_poll();
  --g_depth;
}

// Flag and depth are fixed values here; only the user word -1 and the time mean something for a
// mouse event.
void mouse_record(const HostMouseRegs&) { g_calls.push_back(Call{-1, host_time_ns(), true, 1}); }

struct Interrupts : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    g_calls.clear();
    g_depth = 0;
  }
  static int start(uint32_t hz, intptr_t user, HostTimerCallback cb = record) {
    // The rate must be set before the start, since a timer without one refuses to start.
    int h = host_timer_register(cb, user);
    EXPECT_GE(h, 0);
    EXPECT_TRUE(host_timer_set_rate(h, hz));
    EXPECT_TRUE(host_timer_start(h));
    return h;
  }
  static int count(intptr_t user) {
    int n = 0;
    for (const Call& c : g_calls) n += c.user == user;
    return n;
  }
};

TEST_F(Interrupts, TwoTimersAt200HzEachCall200TimesPerSecondInHandleOrder) {
  start(200, 1);
  start(200, 2);
  host_headless_advance(kSec);
  ASSERT_EQ(g_calls.size(), 400u);
  for (size_t i = 0; i < g_calls.size(); ++i) {
    EXPECT_EQ(g_calls[i].user, i % 2 == 0 ? 1 : 2) << i;
    // Entries come in pairs, one per timer: i = 0 and 1 at 5 ms, i = 398 and 399 at 1000 ms.
    EXPECT_EQ(g_calls[i].at, (i / 2 + 1) * 5 * kMs) << i;
  }
  EXPECT_EQ(host_time_ns(), kSec);
}

TEST_F(Interrupts, TimersKeepTheirExactMeanRate) {
  // The counts catch a period rounded to whole units. At 60 Hz a period of 16666667 ns would put
  // call 180 at 3000000060 ns, past the 3 s, and leave 179. A period of 54925 us fits 54.6 times,
  // so 54 calls.
  struct Case {
    uint32_t hz;
    uint32_t period_us;
    int calls_in_3s;
  } cases[] = {{200, 0, 600}, {60, 0, 180}, {18, 0, 54}, {7, 0, 21}, {1000, 0, 3000}, {0, 5000, 600}, {0, 54925, 54}};
  for (const Case& c : cases) {
    host_reset();
    g_calls.clear();
    int h = host_timer_register(record, 0);
    // A zero hz selects the period in microseconds instead.
    ASSERT_TRUE(c.hz ? host_timer_set_rate(h, c.hz) : host_timer_set_period_us(h, c.period_us));
    ASSERT_TRUE(host_timer_start(h));
    host_headless_advance(3 * kSec);
    EXPECT_EQ(static_cast<int>(g_calls.size()), c.calls_in_3s) << c.hz << " Hz, " << c.period_us << " us";
  }
}

TEST_F(Interrupts, FirstCallComesOnePeriodAfterTheStartAndARateChangeReanchors) {
  host_headless_advance(3 * kMs);
  int h = start(200, 0);
  host_headless_advance(12 * kMs);  // to 15 ms
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].at, 8 * kMs);
  EXPECT_EQ(g_calls[1].at, 13 * kMs);
  // The old schedule had its next call at 18 ms. The change drops that and counts a full 10 ms
  // from now, giving 25 ms.
  ASSERT_TRUE(host_timer_set_rate(h, 100));  // at 15 ms
  host_headless_advance(10 * kMs);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[2].at, 25 * kMs);
}

TEST_F(Interrupts, ClearedFlagDefersCallsUntilItIsSetAgain) {
  start(200, 0);
  host_cli();
  host_headless_advance(50 * kMs);
  // Polls and port reads deliver waiting calls too, but not while the flag is clear.
  host_poll();
  (void)inp(0x3C8);
  EXPECT_TRUE(g_calls.empty());
  host_sti();
  ASSERT_EQ(g_calls.size(), 10u);
  // Ten calls fell due between 5 and 50 ms; each sees the time of its delivery, not the time it
  // was due.
  for (const Call& c : g_calls) EXPECT_EQ(c.at, 50 * kMs);
}

TEST_F(Interrupts, RestoringSavedFlagsRestoresOnlyWhatWasSaved) {
  start(200, 0);
  host_cli();
  uint32_t off = host_save_flags();
  // Bit 0x200 is the interrupt flag's place in the x86 flags register.
  EXPECT_EQ(off & 0x200u, 0u);
  // Clearing twice does not count up: the single host_sti below is enough to enable interrupts
  // again.
  host_cli();
  host_headless_advance(10 * kMs);
  host_restore_flags(off);
  EXPECT_FALSE(host_interrupts_enabled());
  EXPECT_TRUE(g_calls.empty());
  host_sti();
  uint32_t on = host_save_flags();
  EXPECT_EQ(on & 0x200u, 0x200u);
  EXPECT_EQ(g_calls.size(), 2u);
  host_cli();
  host_headless_advance(5 * kMs);
  host_restore_flags(on);  // setting the flag delivers what waited
  EXPECT_TRUE(host_interrupts_enabled());
  EXPECT_EQ(g_calls.size(), 3u);
}

TEST_F(Interrupts, HandlersNeverNestAndRunWithTheFlagClear) {
  start(1000, 0, reenter);
  start(1000, 1, reenter);
  host_headless_advance(100 * kMs);
  // Two timers at 1000 Hz over 100 ms give 200 calls, so calling back into the layer neither loses
  // nor adds any.
  ASSERT_EQ(g_calls.size(), 200u);
  for (const Call& c : g_calls) {
    EXPECT_EQ(c.depth, 1);
    EXPECT_FALSE(c.if_flag);
  }
  EXPECT_TRUE(host_interrupts_enabled());
}

TEST_F(Interrupts, CallsMissedWhileDeferredAreCaughtUpToOneSecond) {
  start(200, 0);
  host_cli();
  host_headless_advance(100 * kMs);
  host_sti();
  EXPECT_EQ(g_calls.size(), 20u);  // a short stall is caught up whole
  g_calls.clear();
  host_cli();
  host_headless_advance(5 * kSec);
  host_sti();
  // 5 s at 200 Hz would owe 1000 calls; 800 of them are dropped for good and do not turn up later.
  EXPECT_EQ(g_calls.size(), 200u);  // a long one: the last second's worth
  g_calls.clear();
  host_headless_advance(5 * kMs);
  EXPECT_EQ(g_calls.size(), 1u);  // and the timer runs on from there
}

int g_ticks = 0;
void tick(intptr_t) { ++g_ticks; }

TEST_F(Interrupts, SpinningPollJumpsToTheNextDueEvent) {
  g_ticks = 0;
  start(200, 0, tick);
  int polls = 0;
  // Nothing but the polls moves virtual time here, so the loop ends only because each spinning
  // poll jumps 5 ms to the next tick.
  while (g_ticks < 200) {
    host_poll();
    ++polls;
  }
  EXPECT_EQ(host_time_ns(), kSec);
  EXPECT_EQ(polls, 201);  // the first poll of a wait is not a spin
}

TEST_F(Interrupts, SpinningPollWithNothingScheduledMovesOneMillisecond) {
  host_poll();
  EXPECT_EQ(host_time_ns(), 0u);
  host_poll();
  host_poll();
  EXPECT_EQ(host_time_ns(), 2 * kMs);
  // The end of a pass also ends the run of polls, so the poll after it counts as a first one and
  // leaves the time alone.
  host_end_of_pass();
  uint64_t t = host_time_ns();
  host_poll();  // first poll after a pass
  EXPECT_EQ(host_time_ns(), t);
}

TEST_F(Interrupts, EndOfPassAddsTheFrameCost) {
  g_ticks = 0;
  start(200, 0, tick);
  std::vector<int> per_pass;
  for (int i = 0; i < 6; ++i) {
    int before = g_ticks;
    host_end_of_pass();
    per_pass.push_back(g_ticks - before);
  }
  // Passes end near 16.7, 33.3 and 50 ms, by which time 3, 6 and 10 ticks of 5 ms have come: 3, 3
  // and 4 per pass, then the same again up to 100 ms.
  EXPECT_EQ(per_pass, (std::vector<int>{3, 3, 4, 3, 3, 4}));
  host_headless_frame_cost(10 * kMs);
  int before = g_ticks;
  host_end_of_pass();
  // From 100 to 110 ms the ticks at 105 and 110 fall due.
  EXPECT_EQ(g_ticks - before, 2);
}

TEST_F(Interrupts, EventsOfAllSourcesArriveInTimeOrder) {
  start(200, 0);
  host_mouse_reset(nullptr);
  host_mouse_handler_set(0x7F, mouse_record);
  // The event is queued ahead for 7 ms, between the timer's calls at 5 and 10 ms.
  host_mouse_input(1, 0, 0, 7 * kMs);
  host_headless_advance(12 * kMs);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].user, 0);
  EXPECT_EQ(g_calls[0].at, 5 * kMs);
  EXPECT_EQ(g_calls[1].user, -1);
  EXPECT_EQ(g_calls[1].at, 7 * kMs);
  EXPECT_EQ(g_calls[2].user, 0);
  EXPECT_EQ(g_calls[2].at, 10 * kMs);
}

TEST_F(Interrupts, TimerSlotsRunOutAndComeBack) {
  int handles[HOST_TIMER_SLOTS];
  for (int& h : handles) {
    h = host_timer_register(record, 0);
    ASSERT_GE(h, 0);
  }
  EXPECT_EQ(host_timer_register(record, 0), -1);
  EXPECT_FALSE(host_timer_start(handles[3]));  // no rate yet
  EXPECT_FALSE(host_timer_set_rate(handles[3], 0));
  EXPECT_FALSE(host_timer_set_rate(handles[3], 2000000));
  EXPECT_TRUE(host_timer_release(handles[3]));
  EXPECT_FALSE(host_timer_release(handles[3]));
  EXPECT_FALSE(host_timer_set_rate(handles[3], 200));
  // The released slot is the only free one, so its number comes back.
  EXPECT_EQ(host_timer_register(record, 0), handles[3]);
  EXPECT_FALSE(host_timer_start(-1));
  EXPECT_FALSE(host_timer_start(HOST_TIMER_SLOTS));
}

TEST_F(Interrupts, StoppedTimerKeepsItsRate) {
  int h = start(200, 0);
  host_headless_advance(10 * kMs);
  EXPECT_TRUE(host_timer_stop(h));
  host_headless_advance(100 * kMs);
  EXPECT_EQ(g_calls.size(), 2u);
  // The rate is not set again. The time spent stopped owes no calls; the next two come 5 and 10 ms
  // after this start.
  EXPECT_TRUE(host_timer_start(h));
  host_headless_advance(10 * kMs);
  EXPECT_EQ(g_calls.size(), 4u);
}

TEST_F(Interrupts, BiosTicksRunAt18Point2HzFromMidnight) {
  EXPECT_EQ(host_bios_ticks(), 0u);
  host_headless_advance(kSec);
  EXPECT_EQ(host_bios_ticks(), 18u);
  host_headless_advance(9 * kSec);
  // The rate is about 18.2065 per second: ten seconds make 182.07, cut to 182, where a plain 18 Hz
  // would give 180.
  EXPECT_EQ(host_bios_ticks(), 182u);
  host_reset();
  host_headless_epoch(86399);  // one second before midnight
  EXPECT_EQ(host_bios_ticks(), 1573024u);
  host_headless_advance(2 * kSec);
  // The count starts again at midnight, so two seconds on it shows the one second of the new day.
  EXPECT_EQ(host_bios_ticks(), 18u);
}

TEST_F(Interrupts, CalendarTimeIsTheEpochPlusVirtualSeconds) {
  host_headless_epoch(1000);
  EXPECT_EQ(host_calendar_time(), 1000);
  host_headless_advance(2500 * kMs);
  // 2.5 s are cut to 2 whole seconds.
  EXPECT_EQ(host_calendar_time(), 1002);
  // A loop on calendar seconds ends: each read is a poll.
  int reads = 0;
  while (host_calendar_time() < 1005) ++reads;
  // With no timer running each spinning read moves 1 ms, so the loop stops exactly where second
  // 1005 begins.
  EXPECT_EQ(host_time_ns(), 5 * kSec);
  EXPECT_GT(reads, 0);
}

uint8_t g_port_value = 0;
uint8_t port_in(uint16_t port) { return static_cast<uint8_t>(port & 0xFF); }
void port_out(uint16_t, uint8_t value) { g_port_value = value; }

TEST_F(Interrupts, RegisteredPortsServeTheirModelAndOthersReadFF) {
  // 0x301 is a port no device model of the layer claims; the model answers
  // the low byte of its port.
  EXPECT_EQ(inp(0x0301), 0xFF);
  outp(0x0301, 7);  // ignored
  host_port_register(0x0301, port_in, port_out);
  EXPECT_EQ(inp(0x0301), 0x01);
  outp(0x0301, 0x42);
  EXPECT_EQ(g_port_value, 0x42);
  // A null pair takes the model away again.
  host_port_register(0x0301, nullptr, nullptr);
  EXPECT_EQ(inp(0x0301), 0xFF);
}

// --- the critical-error vector ------------------------------------------------------------------------

int g_critical_calls = 0;
// The two answers differ so that the vector can be told apart after each set; both count their
// calls, and the count must end at 0.
uint8_t answer_fail(uint16_t, uint16_t) {
  ++g_critical_calls;
  return 3;
}
uint8_t answer_ignore(uint16_t, uint16_t) {
  ++g_critical_calls;
  return 0;
}

// The save, install and restore of a program around its opens: the vector
// holds what was set, the saved one comes back, and DOS's own handler (which
// fails the operation) is there at start and after a reset. No file
// operation ever calls it.
TEST_F(Interrupts, CriticalErrorVectorIsKeptAndNeverRaised) {
  g_critical_calls = 0;
  HostCriticalErrorHandler dos = host_critical_error_vector_get();
  ASSERT_NE(dos, nullptr);
  EXPECT_EQ(dos(0x0000, 0x0002), 3) << "DOS's own handler answers fail";
  EXPECT_NE(dos, answer_fail);

  HostCriticalErrorHandler saved = host_critical_error_vector_get();
  host_critical_error_vector_set(answer_fail);
  EXPECT_EQ(host_critical_error_vector_get(), answer_fail);
  // Both failing opens happen while a counting handler is installed, so raising the error would
  // show in g_critical_calls.
  FILE* missing = host_fopen("A:\\NOPE\\VIDEO.SMK", "rb");
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(host_fopen("NOPE.TXT", "r"), nullptr);
  host_critical_error_vector_set(answer_ignore);
  EXPECT_EQ(host_critical_error_vector_get(), answer_ignore);
  host_critical_error_vector_set(saved);
  EXPECT_EQ(host_critical_error_vector_get(), dos);

  host_critical_error_vector_set(answer_fail);
  host_critical_error_vector_set(nullptr);
  EXPECT_EQ(host_critical_error_vector_get(), dos) << "null puts DOS's handler back";
  host_critical_error_vector_set(answer_fail);
  host_reset();
  EXPECT_EQ(host_critical_error_vector_get(), dos) << "a reset puts DOS's handler back";
  EXPECT_EQ(g_critical_calls, 0);
}

}  // namespace
