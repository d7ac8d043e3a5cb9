// Two processes on loopback play a network game on the real clock: this
// test is the client; it starts the test binary again as the host
// (LongPlayChild.Host, run only when the environment names the port
// offset). Each starts the game, joins the other through the lobby steps
// and the start handshake, loads level 6 (people walking their cities, a
// raft, factory ships with their waves, spiders, lizards and a triceratops)
// and runs the main loop for THALWICK_LONG_PLAY_SECONDS of game time
// (default 30). After every pass the world grid's cell lists must be whole,
// and people, rafts and creatures must have moved on both machines.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/core/level_load.h"
#include "game/core/object_type.h"
#include "game/core/objects.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "game/objects/type_frame.h"
#include "platform/ipx.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "tests/support/net_peer.h"
#include "tests/support/net_process.h"
#include "zt/core/matrix.h"

namespace {

constexpr const char* kOffsetVariable = "THALWICK_LONG_PLAY_CHILD_OFFSET";
constexpr int32_t kLevel = 6;

double play_seconds() {
  const char* s = std::getenv("THALWICK_LONG_PLAY_SECONDS");
  const double v = s ? std::atof(s) : 0.0;
  return v > 0.0 ? v : 30.0;
}

// The records of a group that were in play at some time, and those of them
// that moved more than a unit from where they stood when they came into play.
struct Moved {
  uint32_t mask;
  struct Seen {
    GameObject* record;
    ZtVector first;
    bool live, moved;
  };
  std::vector<Seen> seen = {};
  void look() {
    for (const ObjectType* row : obj_types().setup) {
      const ObjectType& e = *row;
      if (row == obj_types().craft || !(e.mask & mask)) continue;
      for (int32_t k = 0; k < e.count; ++k) {
        GameObject* o = reinterpret_cast<GameObject*>(reinterpret_cast<char*>(e.pool) + k * e.stride);
        Seen* s = nullptr;
        for (Seen& x : seen)
          if (x.record == o) s = &x;
        if (obj_state(o) == 0 || !o->frame) {
          if (s) s->live = false;
          continue;
        }
        const ZtVector at{o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]};
        if (!s) {
          seen.push_back({o, at, true, false});
          continue;
        }
        if (!s->live) s->first = at, s->live = true;
        ZtVector d{at.x - s->first.x, at.y - s->first.y, at.z - s->first.z};
        world_wrap_delta(&d);
        s->moved = s->moved || std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > 1.0f;
      }
    }
  }
  int32_t moved() const {
    int32_t n = 0;
    for (const Seen& s : seen) n += s.moved;
    return n;
  }
};

class LongPlay : public GameTest {
 protected:
  void SetUp() override {
    setenv("THALWICK_REALTIME", "1", 1);
    GameTest::SetUp();
  }
  void TearDown() override {
    GameTest::TearDown();
    unsetenv("THALWICK_REALTIME");
    unsetenv("THALWICK_IPX_PORT_OFFSET");
  }
  // The game started, the transport opened for the lobby as the front end
  // opens it.
  void open(bool host) {
    ASSERT_EQ(start(), -1);
    ipx_session_select(0);
    net_reset();
    net_layer_switch = 1;
    session.host = host ? 1 : 0;
    session.local_player = 0;
    session.player_count = 1;
    ipx_init(host ? 1 : 0);
    net_lobby_state = kLobbyOpened;
  }
  // The level loaded into play as the network game's start loads it.
  static bool load() {
    game_settings.difficulty = 1;
    const int32_t state = level_load(kLevel, LEVEL_LOAD_RESET);
    state_set(state);
    state_init(0, 0, screen_info.width, screen_info.height);
    return state == kStateGame;
  }
  // Runs the main loop until `seconds` of game time have passed, or the
  // host ends the game; every pass the cell lists are checked. Gives the
  // summary line of what moved.
  std::string play(double seconds, const char* who) {
    Moved people{kTypeHuman}, rafts{kTypeRaft},
        creatures{kTypeWorker | kTypeSoldier | kTypeSpider | kTypeLizard | kTypeFactoryShip | kTypeTriceratops};
    const double begin = game_clock.clock;
    int64_t passes = 0;
    const char* fault = nullptr;
    while (game_clock.clock - begin < seconds * 12.0 && net_lobby_state == kLobbyPlaying && !fault) {
      run_passes(1);
      if (++passes % 6 == 0)
        for (Moved* m : {&people, &rafts, &creatures}) m->look();
      fault = obj_cell_lists_fault();
    }
    EXPECT_EQ(fault, nullptr) << who << ": " << fault;
    char line[256];
    std::snprintf(line, sizeof line,
                  "[%s] %.0f s of game time in %lld passes: moved people %d of %zu, rafts %d of %zu, creatures %d of "
                  "%zu; %zu state changes; bad messages %d\n",
                  who, (game_clock.clock - begin) / 12.0, static_cast<long long>(passes), people.moved(),
                  people.seen.size(), rafts.moved(), rafts.seen.size(), creatures.moved(), creatures.seen.size(),
                  events_of(-1, kObjEventSetState).size(), net_bad_messages);
    EXPECT_GT(people.moved(), 0) << who;
    EXPECT_GT(rafts.moved(), 0) << who;
    EXPECT_GT(creatures.moved(), 0) << who;
    return line;
  }
};

using LongPlayChild = LongPlay;
using LongPlayProcess = LongPlay;

TEST_F(LongPlayChild, Host) {
  if (!net_process_is_host_child(kOffsetVariable)) GTEST_SKIP() << "run by LongPlayProcess";
  setenv("THALWICK_IPX_PORT_OFFSET", std::getenv(kOffsetVariable), 1);
  open(true);
  ASSERT_TRUE(net_process_host_lobby());
  ASSERT_TRUE(load());
  const std::string line = play(play_seconds(), "host");
  // The end of the game, for the client.
  net_quit_send();
  std::printf("%s", line.c_str());
  std::fflush(stdout);
}

TEST_F(LongPlayProcess, TwoMachinesPlayALevelWithPeopleRaftsAndCreaturesAndTheirCellListsStayWhole) {
  if (std::getenv(kOffsetVariable)) GTEST_SKIP();
  ASSERT_TRUE(net_peer_ports_pick(ipx_session_socket()));
  const std::string offset =
      std::to_string(static_cast<int32_t>(host_ipx_udp_base(ipx_session_socket())) - ipx_session_socket());
  setenv("THALWICK_IPX_PORT_OFFSET", offset.c_str(), 1);
  FILE* child = net_process_start_host(kOffsetVariable, "LongPlayChild.Host");
  ASSERT_NE(child, nullptr);
  open(false);
  ASSERT_TRUE(net_process_client_lobby()) << "lobby state " << net_lobby_state;
  ASSERT_TRUE(load());
  // A little longer than the host, which ends the game.
  const std::string line = play(play_seconds() + 20.0, "client");
  int status = 0;
  const std::string out = net_process_finish(child, &status);
  const size_t at = out.find("[host]");
  std::printf("%s%s", at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at + 1).c_str(), line.c_str());
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[host]"), std::string::npos) << out;
  EXPECT_EQ(net_lobby_state, kLobbyEnded) << "the host ended the game";
}

}  // namespace
