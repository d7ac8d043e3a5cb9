// Fixture of the host-layer tests: the shared fixture, with the host brought
// back to its power-on state (headless, virtual time 0) before and after.
#pragma once

#include "platform/dos.h"
#include "platform/platform.h"
#include "tests/support/fixture.h"

class HostTest : public ZtTest {
 protected:
  void SetUp() override {
    ZtTest::SetUp();
    host_reset();
  }
  void TearDown() override {
    host_reset();
    ZtTest::TearDown();
  }
};

constexpr uint64_t kMs = 1000000ull;
constexpr uint64_t kSec = 1000000000ull;
