// Two processes on loopback: this test is the client; it starts the test
// binary again as the host (ViewPlayerNetChild.Host, run only when the
// environment names the port offset). After the lobby each creates the
// world as the first level load does and flies its own craft, the client's
// at (44.5, 44.5), then the host's at (20.5, 20.5). The camera of each
// follows its own craft: the client's chase camera stays behind craft 1
// while its record of the host's craft flies 34 units away.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/core/camera_modes.h"
#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/objects/player.h"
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

class ViewPlayerNetTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    for (MapCell& cell : world_grid) cell.height = 0.0f;
    game_clock.clock = 100.0;
    game_clock.dt = 1.0f;
    session.view_mode = 1;  // the chase view
    obj_message_sink = queue_message;
  }
  void TearDown() override {
    obj_message_sink = nullptr;
    if (world_) {
      // The fixture set the pools up and destroys them itself.
      world_destroy();
      obj_pools_init_all();
    }
    session.net_game = 0;
    session.view_mode = 0;
    NetTest::TearDown();
  }
  // The world of a first level load, in place of the fixture's pools.
  void create_world() {
    obj_pools_destroy_all();
    ASSERT_EQ(world_create(), 1);
    world_ = true;
    obj_pools_reset_all();
  }
  // The local craft flying at (x, 1, z), the chase camera behind it.
  PlayerCraft* fly_own_craft(float x, float z) {
    PlayerCraft* c = &player_pool[session.local_player];
    ZtMatrixTranslate(c->frame, x, 1.0f, z, kZtCombineReplace);
    player_set_state(c, kCraftFlying);
    chase_camera_reset(c);
    return c;
  }
  // n frames of the network step and the camera.
  static void frames(int32_t n) {
    for (int32_t f = 0; f < n; ++f) {
      net_frame_update();
      view_camera_update();
      net_process_frame_end();
    }
  }
  static float distance_to_camera(const PlayerCraft* c) {
    ZtVector d{c->frame->pos[0] - chase_camera.frame->pos[0], 0.0f, c->frame->pos[2] - chase_camera.frame->pos[2]};
    world_wrap_delta(&d);
    return std::sqrt(d.x * d.x + d.z * d.z);
  }
  bool world_ = false;
};

using ViewPlayerNetChild = ViewPlayerNetTest;
using ViewPlayerNetProcess = ViewPlayerNetTest;

TEST_F(ViewPlayerNetChild, Host) {
  if (!net_process_is_host_child("THALWICK_VIEW_NET_CHILD_OFFSET")) GTEST_SKIP() << "run by ViewPlayerNetProcess";
  start(true, 1, kLobbyOpened, 0);
  ASSERT_TRUE(net_process_host_lobby());
  create_world();
  // The client's world is ready once its craft flies: only then is the
  // host's own craft put in flight (its state message is sent once).
  const auto start_time = std::chrono::steady_clock::now();
  while (net_process_within(start_time, kNetProcessDeadline) && player_pool[1].state != kCraftFlying) frames(1);
  if (player_pool[1].state != kCraftFlying) {
    std::printf("[host] waited %.0f s for the client's craft to fly\n", kNetProcessDeadline);
    std::fflush(stdout);
    return;
  }
  PlayerCraft* own = fly_own_craft(20.5f, 20.5f);
  frames(300);
  std::printf("[host] view player %d, own craft %.2f from the camera\n", view_player, distance_to_camera(own));
  std::fflush(stdout);
}

TEST_F(ViewPlayerNetProcess, TheClientsCameraFollowsItsOwnCraft) {
  if (std::getenv("THALWICK_VIEW_NET_CHILD_OFFSET")) GTEST_SKIP();
  FILE* child = net_process_start_host("THALWICK_VIEW_NET_CHILD_OFFSET", "ViewPlayerNetChild.Host");
  ASSERT_NE(child, nullptr);
  start(false, 1, kLobbyOpened, 0);
  ASSERT_TRUE(net_process_client_lobby());
  ASSERT_EQ(session.local_player, 1);
  create_world();
  EXPECT_EQ(view_player, 1);
  PlayerCraft* own = fly_own_craft(44.5f, 44.5f);
  PlayerCraft* host = &player_pool[0];
  // Until the host's craft flies at its place, bounded by the wall clock
  // from the lobby's end; then another five seconds of frames.
  auto host_there = [&] {
    return host->state == kCraftFlying && std::fabs(host->frame->pos[0] - 20.5f) < 0.5f &&
           std::fabs(host->frame->pos[2] - 20.5f) < 0.5f;
  };
  const auto start_time = std::chrono::steady_clock::now();
  while (net_process_within(start_time, kNetProcessDeadline) && !host_there()) frames(1);
  EXPECT_TRUE(host_there()) << "waited " << kNetProcessDeadline << " s for the host's craft to fly at its place";
  frames(60);
  EXPECT_LT(distance_to_camera(own), 1.0f) << "behind the client's own craft";
  EXPECT_GT(distance_to_camera(host), 30.0f) << "not behind the host's";
  int status = 0;
  const std::string out = net_process_finish(child, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[host] view player 0"), std::string::npos) << out;
}

}  // namespace
