#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/platform/host_test.h"

namespace {

void handler(const HostMouseRegs&) {}

// The SDL back-end on SDL's dummy drivers: no display needed.
class SdlBackend : public ZtTest {
 protected:
  void SetUp() override {
    ZtTest::SetUp();
    setenv("THALWICK_HOST", "sdl", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    host_reset();
  }
  void TearDown() override {
    setenv("THALWICK_HOST", "headless", 1);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    host_reset();
    ZtTest::TearDown();
  }
};

TEST_F(SdlBackend, WindowShowsThePageThroughTheDacAndTimeIsReal) {
  if (!host_sdl_active()) GTEST_SKIP() << "built without SDL2";
  // Everything below runs through the SDL back-end's table.
  EXPECT_STREQ(host_backend_name(), "sdl");
  EXPECT_EQ(host_present_count(), 0u);
  EXPECT_FALSE(host_quit_requested());

  host_bios_video_mode_set(0x13);
  uint8_t* screen = static_cast<uint8_t*>(host_real_ptr(0xA0000, 64000));
  ASSERT_NE(screen, nullptr);
  for (int i = 0; i < 64000; ++i) screen[i] = static_cast<uint8_t>(i / 320);
  outp(0x3C8, 0);
  for (int i = 0; i < 256 * 3; ++i) outp(0x3C9, static_cast<uint8_t>(i));
  uint64_t presents = host_present_count();
  host_end_of_pass();
  EXPECT_EQ(host_present_count(), presents + 1);
  uint32_t first = host_present_crc();
  EXPECT_EQ(first, host_capture_crc());

  // A change of the DAC alone shows at the next present.
  outp(0x3C8, 10);
  outp(0x3C9, 63);
  outp(0x3C9, 63);
  outp(0x3C9, 63);
  host_end_of_pass();
  EXPECT_NE(host_present_crc(), first);
  EXPECT_EQ(host_present_crc(), host_capture_crc());

  // A picture already shown is not presented again; a changed pixel is.
  presents = host_present_count();
  host_end_of_pass();
  host_poll();
  host_poll();
  EXPECT_EQ(host_present_count(), presents) << "an unchanged picture was presented again";
  screen[32160] = 200;
  host_end_of_pass();
  EXPECT_EQ(host_present_count(), presents + 1);
  EXPECT_EQ(host_present_crc(), host_capture_crc());

  // A spinning wait sleeps until the next tick instead of burning the
  // processor.
  constexpr int kTicks = 20;
  HostSpin spin = host_test_spin(kTicks);
  EXPECT_GE(spin.ns, 95 * kMs);
  EXPECT_LE(spin.polls, 2 * kTicks + 2);
  EXPECT_LT(spin.cpu_ns, spin.ns / 4) << "the wait took " << spin.cpu_ns / kMs << " ms of processor time over "
                                       << spin.ns / kMs << " ms";

  // With a mouse handler the window captures the pointer; polls go on.
  ASSERT_EQ(host_mouse_reset(nullptr), 0xFFFF);
  host_mouse_handler_set(0x7F, handler);
  host_poll();
  host_end_of_pass();
  host_mouse_reset(nullptr);
  host_end_of_pass();
  EXPECT_FALSE(host_quit_requested());

  host_bios_video_mode_set(0x03);
  host_end_of_pass();
  EXPECT_EQ(host_present_crc(), 0u);
}

}  // namespace
