/*
 * Feeds made-up axis counts and buttons to the simulated game port and checks what detection,
 * polling and calibration make of them. Detection comes before a poll, because it finds the sticks
 * and sets the timeout. Calibration then takes a reset, samples at the extremes and a finish,
 * which gives the scale for later reads.
 */
#include <gtest/gtest.h>

#include "game/core/input.h"
#include "platform/dos_input.h"
#include "platform/platform.h"
#include "tests/support/fixture.h"

namespace {

using GameJoystick = ZtTest;

// A count of -1 stands for an axis that isn't connected.
HostGameportState sticks(int32_t ax, int32_t ay, int32_t bx, int32_t by, uint8_t buttons) {
  HostGameportState s;
  s.count[0] = ax;
  s.count[1] = ay;
  s.count[2] = bx;
  s.count[3] = by;
  s.buttons = buttons;
  return s;
}

TEST_F(GameJoystick, DetectionCountsAndButtons) {
  host_gameport_input(sticks(500, 800, -1, -1, 0x1 | 0x4), host_time_ns());
  EXPECT_EQ(joystick_find(), 1);
  EXPECT_EQ(joystick_present(), 1);
  EXPECT_EQ(joystick_timeout(), 4 * 800);
  joystick_poll(0);
  int32_t x = 0, y = 0, buttons = 0;
  EXPECT_EQ(joystick_raw(0, &x, &y, &buttons), 0x5);
  EXPECT_EQ(x, 500);
  EXPECT_EQ(y, 800);
  EXPECT_EQ(buttons, 0x5) << "stick B's button lines show in bits 2 and 3";
  // Stick B sees its own button lines moved down: 0x5 >> 2 = 1.
  EXPECT_EQ(joystick_raw(1, nullptr, nullptr, nullptr), 0x1);
}

TEST_F(GameJoystick, BothSticksAndNone) {
  host_gameport_input(sticks(100, 200, 300, 1200, 0), host_time_ns());
  EXPECT_EQ(joystick_find(), 3);
  EXPECT_EQ(joystick_timeout(), 4 * 1200);
  host_gameport_input(sticks(-1, -1, -1, -1, 0), host_time_ns());
  EXPECT_EQ(joystick_find(), 0);
  EXPECT_EQ(joystick_timeout(), 0);
  EXPECT_EQ(joystick_calibration_reset(0), 0);
}

TEST_F(GameJoystick, CalibrationMapsTheRangeToMinusOneOne) {
  // Detection at 300 bounds later polls at 1200 reads.
  host_gameport_input(sticks(300, 300, -1, -1, 0), host_time_ns());
  joystick_find();
  EXPECT_EQ(joystick_calibration_reset(0), 1);
  host_gameport_input(sticks(100, 100, -1, -1, 0), host_time_ns());
  joystick_calibration_sample(0);
  host_gameport_input(sticks(300, 500, -1, -1, 0), host_time_ns());
  joystick_calibration_sample(0);
  joystick_calibration_finish(0);
  const JoystickCalibration* c = joystick_calibration(0);
  EXPECT_EQ(c->x_min, 100);
  EXPECT_EQ(c->x_max, 300);
  // This is 2 / (300 - 100), so the sampled range spans -1 to 1.
  EXPECT_FLOAT_EQ(c->x_scale, 0.01f);
  struct Case {
    int32_t count;
    float x;
  };
  // With the centre at 200, 250 gives 50 x 0.01 = 0.5, while 400 would give 2 and is held at 1.
  // The y count stays at 300, the middle of 100 to 500.
  for (const Case& k : {Case{200, 0.0f}, Case{400, 1.0f}, Case{100, -1.0f}, Case{50, -1.0f}, Case{250, 0.5f}}) {
    host_gameport_input(sticks(k.count, 300, -1, -1, 0), host_time_ns());
    joystick_poll(0);
    float x = 9, y = 9;
    joystick_read(0, &x, &y, nullptr);
    EXPECT_FLOAT_EQ(x, k.x) << k.count;
    EXPECT_FLOAT_EQ(y, 0.0f);
  }
}

TEST_F(GameJoystick, FinishWithoutMovementKeepsTheScales) {
  JoystickCalibration* c = joystick_calibration(1);
  joystick_calibration_init(c);
  c->x_scale = 0.5f;
  // An empty range would mean a division by zero, so finish must leave the scale alone.
  c->x_min = c->x_max = 400;
  joystick_calibration_finish(1);
  EXPECT_FLOAT_EQ(c->x_scale, 0.5f);
  EXPECT_FLOAT_EQ(c->y_scale, 1.0f);
}

}  // namespace
