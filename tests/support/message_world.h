// The tiny world of WorldTest, flat at height 0, with the object messages
// the types send caught in `sent` (in order) instead of being queued, and
// the session put back to single play at teardown.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/world_fixture.h"

class MessageWorldTest : public WorldTest {
 public:
  // The messages sent since SetUp (or the last clear), header included.
  static std::vector<std::vector<uint8_t>> sent;

 protected:
  void SetUp() override;
  void TearDown() override;
};
