// The mouse event handler and its state: buttons from the event masks,
// halved horizontal counts, counter wrap, clamping, scale and the motion
// read, and one install through the host's mouse driver.

#include "zt/dos/mouse.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"

namespace {

struct Event {
  uint16_t ax;
  int16_t si;
  int16_t di;
};

struct Expect {
  int32_t x, y;         // position after the event
  int32_t dx, dy;       // accumulated motion after the event
  int32_t buttons;
};

class MouseHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    zt_mouse_state = ZtMouseState{};
    ZtRect bounds = {0, 0, 320, 200};
    zt_mouse_bounds_set(&bounds);
  }
  void send(const Event& e) {
    HostMouseRegs r{};
    r.ax = e.ax;
    r.si = e.si;
    r.di = e.di;
    zt_mouse_event_handler(r);
  }
  void check(const Expect& e) {
    const ZtMouseState& m = zt_mouse_state;
    EXPECT_EQ(m.x, e.x);
    EXPECT_EQ(m.y, e.y);
    EXPECT_EQ(m.motionX, e.dx);
    EXPECT_EQ(m.motionY, e.dy);
    EXPECT_EQ(m.buttons, e.buttons);
  }
};

TEST_F(MouseHandler, EventSequencesGiveTheirPositionsMotionAndButtons) {
  struct Step {
    Event event;
    Expect expect;
  };
  const Step steps[] = {
      {{0x01, 100, 50}, {0, 0, 0, 0, 0}},            // the first event only primes the counters
      {{0x01, 120, 60}, {10, 10, 10, 10, 0}},        // 20 horizontal mickeys move 10
      {{0x02, 120, 60}, {10, 10, 10, 10, 0x02}},     // left pressed
      {{0x20, 120, 60}, {10, 10, 10, 10, 0x22}},     // middle pressed
      {{0x04, 120, 60}, {10, 10, 10, 10, 0x20}},     // left released
      {{0x41, 121, 61}, {10, 11, 10, 11, 0x00}},     // middle released; one odd mickey waits
      {{0x09, 122, 61}, {11, 11, 11, 11, 0x08}},     // the second completes a unit; right pressed
      {{0x01, -10000, 61}, {0, 11, -5050, 11, 0x08}},  // far left: x stops at 0, motion goes on
      {{0x11, 10000, 261}, {320, 200, 4950, 211, 0x00}},  // far right and down: both ends inclusive
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.event.si);
    send(s.event);
    check(s.expect);
  }
}

TEST_F(MouseHandler, CountersFollowTheirSixteenBitWrap) {
  ZtRect bounds = {-100000, -100000, 200000, 200000};
  zt_mouse_bounds_set(&bounds);
  send({0x01, 32760, -32760});
  send({0x01, -32766, 32766});   // +10 mickeys across the top, -10 across the bottom
  EXPECT_EQ(zt_mouse_state.motionX, 5);
  EXPECT_EQ(zt_mouse_state.motionY, -10);
  send({0x01, -32756, 32756});
  EXPECT_EQ(zt_mouse_state.motionX, 10);
  EXPECT_EQ(zt_mouse_state.motionY, -20);
}

TEST_F(MouseHandler, MotionReadClearsWhatItAnswers) {
  send({0x01, 0, 0});
  send({0x03, 40, -7});
  int32_t dx = 99, dy = 99, buttons = 99;
  ZtMouseMotionRead(&dx, &dy, &buttons);
  EXPECT_EQ(dx, 20);
  EXPECT_EQ(dy, -7);
  EXPECT_EQ(buttons, 0x02);
  ZtMouseMotionRead(&dx, &dy, &buttons);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(buttons, 0x02);
}

TEST_F(MouseHandler, ScaleKeepsTheCallersPositionAndShiftsTheBounds) {
  zt_mouse_position_set(100, 50);
  zt_mouse_scale_set(2);
  int32_t x, y;
  zt_mouse_position_read(&x, &y, nullptr);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(zt_mouse_state.x, 400);
  EXPECT_EQ(zt_mouse_state.internalBounds.width, 1280);
  zt_mouse_scale_set(-1);
  zt_mouse_position_read(&x, &y, nullptr);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(zt_mouse_state.x, 50);
  EXPECT_EQ(zt_mouse_state.internalBounds.width, 160);
  // At shift -1 a caller unit is half an internal unit: 8 horizontal
  // mickeys (4 units) move the caller's x by 8.
  send({0x01, 0, 0});
  send({0x01, 8, 3});
  zt_mouse_position_read(&x, &y, nullptr);
  EXPECT_EQ(x, 108);
  EXPECT_EQ(y, 56);
}

TEST_F(MouseHandler, PositionSetClampsToTheBounds) {
  zt_mouse_position_set(400, -5);
  int32_t x, y;
  zt_mouse_position_read(&x, &y, nullptr);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(zt_mouse_state.motionX, 0);
}

TEST(MouseInstall, HandlerReceivesHostMotionAtInterruptPoints) {
  setenv("THALWICK_HOST", "headless", 1);
  host_backend_reset();
  host_reset();
  ASSERT_EQ(zt_mouse_install(), 1);
  ZtRect bounds = {0, 0, 320, 200};
  zt_mouse_bounds_set(&bounds);
  zt_mouse_position_set(160, 100);
  host_mouse_input(1, 1, 0, host_time_ns() + 1000);        // primes the counters
  host_mouse_input(20, -6, 1, host_time_ns() + 2000);      // motion, then left pressed
  host_headless_advance(1000000);
  int32_t x, y, buttons;
  zt_mouse_position_read(&x, &y, &buttons);
  EXPECT_EQ(x, 170);
  EXPECT_EQ(y, 94);
  EXPECT_EQ(buttons, 0x02);
  EXPECT_EQ(zt_mouse_remove(), 1);
  host_inject(HOST_INJECT_NO_MOUSE);
  EXPECT_EQ(zt_mouse_install(), 0);
  EXPECT_EQ(zt_mouse_remove(), 0);
  host_inject(0);
  host_reset();
}

}  // namespace
