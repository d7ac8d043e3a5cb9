/*
 * Redirects outgoing object messages into a list that tests can read. The sink is a plain function
 * without a fixture pointer, which is why the list is static and is emptied at both ends of a
 * test.
 */
#include "tests/support/message_world.h"

#include "game/core/startup.h"
#include "game/objects/type_frame.h"

std::vector<std::vector<uint8_t>> MessageWorldTest::sent;

namespace {

void catch_message(const uint8_t* bytes, int32_t length) { MessageWorldTest::sent.emplace_back(bytes, bytes + length); }

}  // namespace

void MessageWorldTest::SetUp() {
  WorldTest::SetUp();
  flat(0.0f);
  sent.clear();
  obj_message_sink = catch_message;
}

void MessageWorldTest::TearDown() {
  obj_message_sink = nullptr;
  session.net_game = 0;
  session.host = 0;
  sent.clear();
  WorldTest::TearDown();
}
