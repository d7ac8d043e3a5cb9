// Two processes on loopback: this test is the client; it starts the test
// binary again as the host (CraftNetChild.Host, run only when the
// environment names the port offset). After the lobby and the start
// handshake the host's craft enters flight and fires its plasma (weapon 0)
// and sonic (weapon 5) shots; the client's record of the host's craft
// follows it into flight and the shots arrive as projectiles of kinds 10
// and 16 in the host's run of the pool.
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
#include "game/core/weapons.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/type_frame.h"
#include "platform/ipx.h"
#include "platform/platform.h"
#include "tests/support/net_peer.h"
#include "tests/support/net_process.h"
#include "zt/core/matrix.h"

namespace {

void queue_message(const uint8_t* bytes, int32_t length) {
  std::vector<uint8_t> copy(bytes, bytes + length);
  net_message_queue(copy.data(), length, 1);
}

// The shot kinds this machine has seen launched, in the host's run.
bool seen_kind[128];
void log_event(GameObject* o, int32_t event, int32_t, int32_t) {
  if (o->type != kTypeProjectile || event != kObjEventSetState) return;
  const Projectile* p = static_cast<const Projectile*>(o);
  if (p->kind >= 0 && p->kind < 128) seen_kind[p->kind] = true;
}

class CraftNetTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    for (MapCell& cell : world_grid) cell.height = 0.0f;
    game_clock.clock = 100.0;
    game_clock.dt = 1.0f;
    obj_pools_reset_all();  // the network fixture set the pools up
    for (bool& k : seen_kind) k = false;
    obj_message_sink = queue_message;
    obj_event_trace = log_event;
  }
  void TearDown() override {
    obj_message_sink = nullptr;
    obj_event_trace = nullptr;
    session.net_game = 0;
    NetTest::TearDown();
  }
  // n frames of the network step and the projectiles' updates.
  static void frames(int32_t n) {
    for (int32_t f = 0; f < n; ++f) {
      net_frame_update();
      for (Projectile& p : projectile_pool)
        if (p.handlers.update) p.handlers.update(&p);
      net_process_frame_end();
    }
  }
};

using CraftNetChild = CraftNetTest;
using CraftNetProcess = CraftNetTest;

TEST_F(CraftNetChild, Host) {
  if (!net_process_is_host_child("THALWICK_CRAFT_NET_CHILD_OFFSET")) GTEST_SKIP() << "run by CraftNetProcess";
  start(true, 1, kLobbyOpened, 0);
  ASSERT_TRUE(net_process_host_lobby());
  frames(30);
  PlayerCraft* c = &player_pool[0];
  ZtMatrixTranslate(c->frame, 20.5f, 1.0f, 20.5f, kZtCombineReplace);
  player_set_state(c, kCraftFlying);
  frames(10);
  for (int32_t round = 0; round < 4; ++round) {
    c->selected_weapon = round % 2 == 0 ? 0 : 5;
    fire_ready_time = 0.0;
    player_fire(0);
    frames(10);
  }
  frames(60);
  std::printf("[host] craft state %d, plasma %d, sonic %d\n", c->state, seen_kind[10] ? 1 : 0, seen_kind[16] ? 1 : 0);
  std::fflush(stdout);
}

TEST_F(CraftNetProcess, TheClientSeesTheHostsCraftFlyAndItsShots) {
  if (std::getenv("THALWICK_CRAFT_NET_CHILD_OFFSET")) GTEST_SKIP();
  FILE* child = net_process_start_host("THALWICK_CRAFT_NET_CHILD_OFFSET", "CraftNetChild.Host");
  ASSERT_NE(child, nullptr);
  start(false, 1, kLobbyOpened, 0);
  const auto start_time = std::chrono::steady_clock::now();
  ASSERT_TRUE(net_process_client_lobby());
  // Until both shot kinds have arrived, bounded by the wall clock.
  while (net_process_within(start_time, kNetProcessDeadline) && !(seen_kind[10] && seen_kind[16])) frames(1);
  int status = 0;
  const std::string out = net_process_finish(child, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[host] craft state 4, plasma 1, sonic 1"), std::string::npos) << out;
  EXPECT_EQ(player_pool[0].state, kCraftFlying);
  EXPECT_TRUE(seen_kind[10]) << "waited " << kNetProcessDeadline << " s for the host's plasma shot";
  EXPECT_TRUE(seen_kind[16]) << "waited " << kNetProcessDeadline << " s for the host's sonic shot";
}

}  // namespace
