// Back-end selection, the real-time headless clock and the environment
// inputs of the host layer.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

#include "platform/host_internal.h"
#include "platform/ipx.h"
#include "tests/platform/host_test.h"

namespace {

using HostChoice = HostTest;

std::string line(const char* name, const char* value, const char* why, const char* used) {
  return std::string("thalwick: ") + name + "=\"" + value + "\" " + why + "; using " + used + "\n";
}

// THALWICK_HOST and the display pick the table; the choice holds until the
// host is reset. Without SDL in the build, a request for it is refused with
// one line and the headless table serves.
TEST_F(HostChoice, ThalwickHostAndTheDisplayPickTheTable) {
  const bool sdl_built = host_sdl_table() != nullptr;
  const std::string no_sdl = line("THALWICK_HOST", "sdl", "is not built into this program", "headless");
  struct Case {
    std::optional<std::string> host;
    std::optional<std::string> display;
    const char* name;     // the back-end in force
    std::string stderr_;  // what standard error shows
  } cases[] = {
      {"headless", std::nullopt, "headless", ""},
      {"headless", ":9", "headless", ""},
      {std::nullopt, std::nullopt, "headless", ""},
      {"", std::nullopt, "headless", ""},
      {"bogus", std::nullopt, "headless", line("THALWICK_HOST", "bogus", "is not headless or sdl", "headless")},
      {"HEADLESS", std::nullopt, "headless", line("THALWICK_HOST", "HEADLESS", "is not headless or sdl", "headless")},
      {"sdl", std::nullopt, sdl_built ? "sdl" : "headless", sdl_built ? "" : no_sdl},
      // A display makes SDL the default where it is built.
      {std::nullopt, ":9", sdl_built ? "sdl" : "headless", ""},
      {"bogus", ":9", sdl_built ? "sdl" : "headless",
       line("THALWICK_HOST", "bogus", "is not headless or sdl", sdl_built ? "sdl" : "headless")},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("THALWICK_HOST", c.host).set("DISPLAY", c.display).set("WAYLAND_DISPLAY", std::nullopt);
    env.set("SDL_VIDEODRIVER", "dummy").set("SDL_AUDIODRIVER", "dummy");
    testing::internal::CaptureStderr();
    host_reset();
    std::string err = testing::internal::GetCapturedStderr();
    std::string what = c.host.value_or("(unset)") + " / " + c.display.value_or("(no display)");
    EXPECT_STREQ(host_backend_name(), c.name) << what;
    EXPECT_EQ(host_sdl_active(), std::string(c.name) == "sdl") << what;
    EXPECT_EQ(host_core_backend(), std::string(c.name) == "sdl" ? host_sdl_table() : host_headless_table()) << what;
    EXPECT_EQ(err, c.stderr_) << what;
    // Once chosen, the table stays: reading the variable again changes nothing.
    setenv("THALWICK_HOST", "headless", 1);
    host_poll();
    EXPECT_STREQ(host_backend_name(), c.name) << what;
  }
}

// A window that cannot open leaves the headless table in force, with one
// line on standard error; the choice itself stays SDL.
TEST_F(HostChoice, SdlThatCannotOpenFallsBackToHeadless) {
  if (!host_sdl_table()) GTEST_SKIP() << "built without SDL2";
  ScopedEnv env;
  env.set("THALWICK_HOST", "sdl").set("SDL_VIDEODRIVER", "no-such-driver");
  testing::internal::CaptureStderr();
  host_reset();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(host_backend(), HOST_SDL);
  EXPECT_STREQ(host_backend_name(), "headless");
  EXPECT_FALSE(host_sdl_active());
  EXPECT_EQ(err, "thalwick: the sdl back-end could not open; running headless\n");
  // Virtual time, as headless always has it.
  host_end_of_pass();
  EXPECT_EQ(host_time_ns(), 16666667u);
}

// The headless table offers no window, sticks or audio; the SDL table offers
// them all.
TEST(HostTables, EachBackEndFillsItsOwnTable) {
  const HostBackendTable* h = host_headless_table();
  EXPECT_EQ(h->kind, HOST_HEADLESS);
  EXPECT_STREQ(h->name, "headless");
  EXPECT_TRUE(h->available());
  EXPECT_EQ(h->open, nullptr);
  EXPECT_EQ(h->present, nullptr);
  EXPECT_EQ(h->wait, nullptr);
  EXPECT_EQ(h->sticks, nullptr);
  EXPECT_EQ(h->audio_open, nullptr);
  const HostBackendTable* s = host_sdl_table();
  if (!s) GTEST_SKIP() << "built without SDL2";
  EXPECT_EQ(s->kind, HOST_SDL);
  EXPECT_STREQ(s->name, "sdl");
  for (const void* f : {reinterpret_cast<const void*>(s->open), reinterpret_cast<const void*>(s->close),
                        reinterpret_cast<const void*>(s->pump), reinterpret_cast<const void*>(s->present),
                        reinterpret_cast<const void*>(s->wait),
                        reinterpret_cast<const void*>(s->quit_requested), reinterpret_cast<const void*>(s->sticks),
                        reinterpret_cast<const void*>(s->audio_open), reinterpret_cast<const void*>(s->audio_start),
                        reinterpret_cast<const void*>(s->audio_close)})
    EXPECT_NE(f, nullptr);
}

// --- real time under headless --------------------------------------------------------------------------

TEST_F(HostChoice, RealtimeHeadlessFollowsTheMachineClock) {
  ScopedEnv env;
  env.set("THALWICK_HOST", "headless").set("THALWICK_REALTIME", "1");
  host_reset();
  EXPECT_TRUE(host_realtime());
  EXPECT_STREQ(host_backend_name(), "headless");
  EXPECT_FALSE(host_sdl_active());

  // The frame cost and host_headless_advance move nothing: time is the
  // machine's.
  host_headless_frame_cost(1000 * kSec);
  uint64_t t0 = host_time_ns();
  host_end_of_pass();
  host_headless_advance(1000 * kSec);
  EXPECT_LT(host_time_ns() - t0, 500 * kMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_GE(host_time_ns() - t0, 30 * kMs);

  // A spinning wait sleeps until the ticks come: four 200 Hz ticks take at
  // least 20 ms of the machine's time, in far fewer polls than a busy loop.
  HostSpin spin = host_test_spin(4);
  EXPECT_GE(spin.ns, 20 * kMs);
  EXPECT_LT(spin.polls, 400);

  // The calendar is the wall clock, not the headless epoch.
  host_headless_epoch(0);
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  EXPECT_LE(std::abs(host_calendar_time() - now), 2);
}

// A wait for the next tick sleeps until the tick is due: one poll wakes per
// tick (and the first poll of a wait does not sleep), and the waiting thread
// spends a small part of the wall time on the processor. Both bounds hold
// with a wide margin on a loaded machine: a busy wait would poll thousands
// of times and take the processor for the whole wait.
TEST_F(HostChoice, RealtimeWaitSleepsUntilTheNextEventIsDue) {
  ScopedEnv env;
  env.set("THALWICK_HOST", "headless").set("THALWICK_REALTIME", "1");
  host_reset();
  ASSERT_TRUE(host_realtime());
  constexpr int kTicks = 40;  // 200 ms at 200 Hz
  HostSpin spin = host_test_spin(kTicks);
  EXPECT_GE(spin.ns, 195 * kMs);
  EXPECT_LE(spin.polls, 2 * kTicks + 2) << "a poll woke before its tick was due";
  EXPECT_LT(spin.cpu_ns, spin.ns / 4) << "the wait took " << spin.cpu_ns / kMs << " ms of processor time over "
                                       << spin.ns / kMs << " ms";
}

TEST_F(HostChoice, RealtimeTakesOnlyZeroOrOne) {
  struct Case {
    std::optional<std::string> value;
    bool on;
    std::string stderr_;
  } cases[] = {
      {std::nullopt, false, ""},
      {"", false, ""},
      {"0", false, ""},
      {"1", true, ""},
      {"yes", false, line("THALWICK_REALTIME", "yes", "is not 0 or 1", "0")},
      {"2", false, line("THALWICK_REALTIME", "2", "is not 0 or 1", "0")},
      {"01", false, line("THALWICK_REALTIME", "01", "is not 0 or 1", "0")},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("THALWICK_HOST", "headless").set("THALWICK_REALTIME", c.value);
    testing::internal::CaptureStderr();
    host_reset();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(host_realtime(), c.on) << c.value.value_or("(unset)");
    EXPECT_EQ(err, c.stderr_) << c.value.value_or("(unset)");
    // Virtual time moves by exactly the frame cost; real time does not.
    host_end_of_pass();
    EXPECT_EQ(host_time_ns() == 16666667u, !c.on) << c.value.value_or("(unset)");
  }
}

// --- environment inputs -------------------------------------------------------------------------------

TEST(HostParseInteger, TakesWholeDecimalNumbersInRangeOnly) {
  struct Case {
    const char* text;
    int64_t lo, hi;
    bool ok;
    int64_t value;
  } cases[] = {
      {"0", 0, 10, true, 0},
      {"10", 0, 10, true, 10},
      {"-7", -10, 10, true, -7},
      {"007", 0, 10, true, 7},
      {"9223372036854775807", 0, INT64_MAX, true, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, 0, true, INT64_MIN},
      {"11", 0, 10, false, 0},
      {"-1", 0, 10, false, 0},
      {"9223372036854775808", 0, INT64_MAX, false, 0},  // overflows
      {"99999999999999999999", 0, INT64_MAX, false, 0},
      {"", 0, 10, false, 0},
      {"-", -10, 10, false, 0},
      {"+5", 0, 10, false, 0},
      {" 5", 0, 10, false, 0},
      {"5 ", 0, 10, false, 0},
      {"5x", 0, 10, false, 0},
      {"0x5", 0, 10, false, 0},
      {"1e3", 0, 5000, false, 0},
      {"--5", -10, 10, false, 0},
  };
  for (const Case& c : cases) {
    int64_t out = 12345;
    EXPECT_EQ(host_parse_integer(c.text, c.lo, c.hi, &out), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(out, c.ok ? c.value : 12345) << '"' << c.text << '"';
  }
  EXPECT_FALSE(host_parse_integer(nullptr, 0, 10, nullptr));
}

TEST_F(HostChoice, UnknownVideoProfileNamesTheVariableAndUsesVesa20) {
  struct Case {
    std::optional<std::string> value;
    bool vesa;
    uint16_t version;
    std::string stderr_;
  } cases[] = {
      {std::nullopt, true, 0x0200, ""},
      {"vesa20", true, 0x0200, ""},
      {"vesa12", true, 0x0102, ""},
      {"vga", false, 0, ""},
      {"VGA", true, 0x0200, line("THALWICK_VIDEO", "VGA", "is not vga, vesa12 or vesa20", "vesa20")},
      {"svga", true, 0x0200, line("THALWICK_VIDEO", "svga", "is not vga, vesa12 or vesa20", "vesa20")},
      {"vesa", true, 0x0200, line("THALWICK_VIDEO", "vesa", "is not vga, vesa12 or vesa20", "vesa20")},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("THALWICK_VIDEO", c.value);
    testing::internal::CaptureStderr();
    host_reset();
    std::string err = testing::internal::GetCapturedStderr();
    HostVideoProfile p = host_video_profile_current();
    EXPECT_EQ(p.vesa, c.vesa) << c.value.value_or("(unset)");
    if (c.vesa) {
      EXPECT_EQ(p.version, c.version) << c.value.value_or("(unset)");
    }
    EXPECT_EQ(err, c.stderr_) << c.value.value_or("(unset)");
  }
}

TEST_F(HostChoice, BadIpxPortOffsetNamesTheVariableAndUsesZero) {
  constexpr uint16_t kSocket = 0x8567;
  uint16_t plain;
  {
    ScopedEnv env;
    env.set("THALWICK_IPX_PORT_OFFSET", std::nullopt);
    host_reset();
    plain = host_ipx_udp_base(kSocket);
  }
  const char* why = "is not a whole number in -65535..65535";
  struct Case {
    const char* value;
    int32_t offset;  // the offset in force
    bool refused;
  } cases[] = {
      {"5", 5, false},        {"-5", -5, false},         {"0", 0, false},
      {"65536", 0, true},     {"-65536", 0, true},       {"abc", 0, true},
      {"12x", 0, true},       {" 3", 0, true},           {"+3", 0, true},
      {"0x10", 0, true},      {"99999999999999999999", 0, true},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("THALWICK_IPX_PORT_OFFSET", c.value);
    testing::internal::CaptureStderr();
    host_reset();
    uint16_t base = host_ipx_udp_base(kSocket);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<int32_t>(base) - plain, c.offset) << c.value;
    EXPECT_EQ(err, c.refused ? line("THALWICK_IPX_PORT_OFFSET", c.value, why, "0") : "") << c.value;
  }
  // An offset far round the range is taken as the whole number it is.
  ScopedEnv env;
  env.set("THALWICK_IPX_PORT_OFFSET", "65535");
  testing::internal::CaptureStderr();
  host_reset();
  (void)host_ipx_udp_base(kSocket);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HostChoice, IpxPresenceTakesAbsentOrPresent) {
  struct Case {
    const char* value;
    uint8_t present;
    bool refused;
  } cases[] = {{"absent", 0x00, false}, {"present", 0xFF, false}, {"off", 0xFF, true}, {"Absent", 0xFF, true}};
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("THALWICK_IPX", c.value);
    testing::internal::CaptureStderr();
    host_reset();
    uint8_t present = host_ipx_present();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(present, c.present) << c.value;
    EXPECT_EQ(err, c.refused ? line("THALWICK_IPX", c.value, "is not absent or present", "present") : "") << c.value;
  }
}

}  // namespace
