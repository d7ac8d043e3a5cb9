// Two processes on loopback: this test is the client; it starts the test
// binary again as the host (BossNetChild.Host, run only when the
// environment names the port offset). After the lobby and the start
// handshake the host brings the boss into play, strikes lightning, turns
// the boss to state 2 and kills it, sending each change as it makes it; the
// client's records follow (its event log shows the changes in order) and
// the client sends no creature message of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/objects.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/boss.h"
#include "game/creatures/lightning.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "platform/ipx.h"
#include "platform/platform.h"
#include "tests/support/net_peer.h"
#include "tests/support/net_process.h"
#include "zt/core/matrix.h"

namespace {

// The creature message types (object messages of subsystem 5's types).
bool creature_message(uint8_t type) {
  for (uint8_t t : {1, 7, 9, 10, 13, 14, 17, 18, 19, 37, 38, 39})
    if (type == t) return true;
  return false;
}

// Every object message this machine sends passes here: creature messages
// are counted, and all of them go on to the outgoing packet.
int32_t creature_messages_sent = 0;
void count_and_queue(const uint8_t* bytes, int32_t length) {
  if (length > 3 && creature_message(bytes[3])) ++creature_messages_sent;
  std::vector<uint8_t> copy(bytes, bytes + length);
  net_message_queue(copy.data(), length, 1);
}

struct Logged {
  int32_t object_class, event, value;
};
std::vector<Logged> logged;
void log_event(GameObject* o, int32_t event, int32_t value, int32_t) {
  uint32_t t = o->type;
  if (t == kTypeBoss || t == kTypeLightning) logged.push_back({obj_type_number(t), event, value});
}

// A flat world with every pool set up, torn down with the test.
class BossNetTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    for (MapCell& cell : world_grid) cell.height = 0.0f;
    game_clock.clock = 100.0;
    game_clock.dt = 1.0f;
    obj_pools_reset_all();  // the network fixture set the pools up
    creature_messages_sent = 0;
    logged.clear();
    obj_message_sink = count_and_queue;
    obj_event_trace = log_event;
  }
  void TearDown() override {
    obj_message_sink = nullptr;
    obj_event_trace = nullptr;
    session.net_game = 0;
    NetTest::TearDown();
  }
  // n frames of the network step; the host also runs the bolt's update,
  // which ends its strike (the boss's own motion is left out, so its
  // states change only as the host decides them here).
  static void frames(int32_t n) {
    for (int32_t f = 0; f < n; ++f) {
      net_frame_update();
      if (session.host) lightning_pool[0].handlers.update(&lightning_pool[0]);
      net_process_frame_end();
    }
  }
};

using BossNetChild = BossNetTest;
using BossNetProcess = BossNetTest;

TEST_F(BossNetChild, Host) {
  if (!net_process_is_host_child("THALWICK_BOSS_NET_CHILD_OFFSET")) GTEST_SKIP() << "run by BossNetProcess";
  start(true, 1, kLobbyOpened, 0);
  ASSERT_TRUE(net_process_host_lobby());
  frames(30);
  Boss* boss = &boss_pool[0];
  ZtMatrixTranslate(boss->frame, 20.0f, 0.0f, 20.0f, kZtCombineReplace);
  boss->variant = 1;
  boss->handlers.set_mode(boss, 0, 1);
  frames(30);
  lightning_pool[0].strike_x = 25.0f;
  lightning_pool[0].strike_z = 26.0f;
  lightning_pool[0].handlers.set_state(&lightning_pool[0], 1);
  frames(30);
  boss->handlers.set_state(boss, 2);
  frames(30);
  boss->handlers.killed(boss);
  frames(120);
  std::printf("[host] boss state %d, lightning state %d, creature messages sent %d\n", boss->state,
              lightning_pool[0].state, creature_messages_sent);
  std::fflush(stdout);
}

TEST_F(BossNetProcess, TheClientFollowsTheHostsBossAndLightningAndSendsNoCreatureMessage) {
  if (std::getenv("THALWICK_BOSS_NET_CHILD_OFFSET")) GTEST_SKIP();
  FILE* child = net_process_start_host("THALWICK_BOSS_NET_CHILD_OFFSET", "BossNetChild.Host");
  ASSERT_NE(child, nullptr);
  start(false, 1, kLobbyOpened, 0);
  ASSERT_TRUE(net_process_client_lobby());
  const auto start_time = std::chrono::steady_clock::now();
  // Until the host's kill has arrived (the boss back at state 0 after it
  // was in play), bounded by the wall clock.
  bool seen_in_play = false;
  while (net_process_within(start_time, kNetProcessDeadline) && !(seen_in_play && boss_pool[0].state == 0)) {
    frames(1);
    seen_in_play |= boss_pool[0].state != 0;
  }
  int status = 0;
  const std::string out = net_process_finish(child, &status);
  EXPECT_EQ(status, 0) << out;
  size_t at = out.find("[host]");
  std::printf("%s[client] boss state %d, variant %d; %zu boss and lightning changes applied; creature messages sent %d\n",
              at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at + 1).c_str(), boss_pool[0].state,
              boss_pool[0].variant, logged.size(), creature_messages_sent);
  EXPECT_NE(out.find("[host] boss state 0"), std::string::npos) << out;
  EXPECT_TRUE(seen_in_play) << "waited " << kNetProcessDeadline << " s for the host's boss to come into play";
  EXPECT_EQ(boss_pool[0].state, 0);
  EXPECT_EQ(boss_pool[0].variant, 1);
  EXPECT_EQ(boss_pool[0].turret, nullptr) << "the client's mount went with its boss";
  EXPECT_EQ(creature_messages_sent, 0) << "the client sends no creature message";
  // The client's changes, in the host's order: the boss's mode and entry,
  // the strike, state 2, the kill and the free record; the lightning's own
  // end arrives from the host as well.
  const int32_t boss_class = obj_type_number(kTypeBoss);
  std::vector<std::pair<int32_t, int32_t>> boss_log, bolt_log;
  for (const Logged& e : logged) (e.object_class == boss_class ? boss_log : bolt_log).push_back({e.event, e.value});
  const std::vector<std::pair<int32_t, int32_t>> boss_expected = {{kObjEventSetMode, 0},
                                                                  {kObjEventSetState, 1},
                                                                  {kObjEventSetState, 2},
                                                                  {kObjEventKilled, 2},
                                                                  {kObjEventSetState, 0}};
  EXPECT_EQ(boss_log, boss_expected);
  ASSERT_GE(bolt_log.size(), 1u);
  EXPECT_EQ(bolt_log[0], std::make_pair(static_cast<int32_t>(kObjEventSetState), 1));
}

}  // namespace
