// Peer processes on loopback on the real clock: the host search across
// processes (a host heard within five seconds turns a second would-be host
// into a client; nothing heard gives 0), separate sessions that never hear
// each other, and a game kept running while malformed datagrams and messages
// arrive from an injector and from the host. The children are this test
// binary again, started with the PeerRealtimeChild filter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/core/camera_modes.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "platform/ipx.h"
#include "platform/platform.h"
#include "tests/support/net_peer.h"
#include "tests/support/net_process.h"
#include "tools/writers/net_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void pause_briefly() { std::this_thread::sleep_for(std::chrono::microseconds(300)); }

// Broadcasts one message of a header and body straight through the transport.
void broadcast_message(int32_t type, int32_t arg0, const std::vector<uint8_t>& body) {
  NetMessageBytes m;
  m.type = static_cast<uint8_t>(type);
  m.arg0 = static_cast<uint8_t>(arg0);
  m.body = body;
  std::vector<uint8_t> bytes = net_message_bytes(m);
  ipx_broadcast(bytes.data(), static_cast<int32_t>(bytes.size()));
}

struct PeerRealtime : NetTest {
  PeerRealtime() { real_time_ = true; }
  int32_t port_offset() const {
    return static_cast<int32_t>(host_ipx_udp_base(ipx_session_socket())) - ipx_session_socket();
  }
  // Starts this binary as a child running one PeerRealtimeChild test.
  FILE* spawn(const char* test, const std::string& environment) const {
    std::string command = "THALWICK_NET_CHILD_OFFSET=" + std::to_string(port_offset()) + " " + environment + " /proc/" +
                          std::to_string(getpid()) + "/exe --gtest_filter=PeerRealtimeChild." + test + " 2>&1";
    return popen(command.c_str(), "r");
  }
  // The child's whole output; its exit status in *status.
  static std::string finish(FILE* child, int* status) {
    std::string out;
    char line[512];
    while (std::fgets(line, sizeof line, child)) out += line;
    *status = pclose(child);
    return out;
  }
};
using PeerRealtimeChild = PeerRealtime;

const char* child_env(const char* name) { return std::getenv(name); }

// A host in its lobby on session THALWICK_NET_CHILD_SESSION announcing
// itself (message 32) once a second, as a host's lobby does, for
// THALWICK_NET_CHILD_SECONDS or until a player joins. (Faster, a searcher
// would find two announcements at once, answer the second with message 33
// as the searching host it still is, and close this host's lobby.)
TEST_F(PeerRealtimeChild, AnnouncingHost) {
  const char* offset = child_env("THALWICK_NET_CHILD_OFFSET");
  if (!offset) GTEST_SKIP() << "run by PeerRealtime";
  host_ipx_port_offset(std::atoi(offset));
  start(true, 1, kLobbyOpened, 0, std::atoi(child_env("THALWICK_NET_CHILD_SESSION")));
  net_lobby_state = kLobbyHost;
  std::printf("[announcer] listening\n");
  std::fflush(stdout);
  const double seconds = std::atof(child_env("THALWICK_NET_CHILD_SECONDS"));
  auto begin = Clock::now();
  auto last = begin - std::chrono::seconds(1);
  int32_t joins = 0;
  while (seconds_since(begin) < seconds && joins == 0) {
    if (seconds_since(last) >= 1.0) {
      broadcast_message(kNetHostAnnounce, 0, {});
      last = Clock::now();
    }
    int32_t before = session.player_count;
    host_poll();
    net_messages_dispatch();
    if (session.player_count > before) ++joins;
    pause_briefly();
  }
  std::printf("[announcer] joins %d, players %d\n", joins, session.player_count);
  std::fflush(stdout);
}

// A second machine that chose to host hears the first host within five
// seconds and turns client: the search gives 1, the lobby state becomes 1,
// and the join that follows is taken by the first host.
TEST_F(PeerRealtime, ASecondHostHearsTheFirstAndTurnsClient) {
  if (child_env("THALWICK_NET_CHILD_OFFSET")) GTEST_SKIP();
  FILE* child = spawn("AnnouncingHost", "THALWICK_NET_CHILD_SESSION=0 THALWICK_NET_CHILD_SECONDS=60");
  ASSERT_NE(child, nullptr);
  std::string early;
  ASSERT_TRUE(net_process_wait_line(child, "[announcer] listening", &early)) << early;
  start(true, 1, kLobbyOpened, 0);
  player_names_reset();
  player_name_set(8, "SECOND");
  auto begin = Clock::now();
  EXPECT_EQ(ipx_host_search(), 1);
  const double took = seconds_since(begin);
  EXPECT_LT(took, 5.0);
  EXPECT_EQ(net_lobby_state, kLobbyIdle);
  // As a client now: ask to join until the host's acceptance arrives.
  ipx_shutdown();
  start(false, 1, kLobbyJoining, 0);
  session.local_player = 0;
  std::memset(ipx_state.nodes, 0, 8 * 6);
  auto last = Clock::now() - std::chrono::seconds(1);
  while (seconds_since(begin) < kNetProcessDeadline && net_lobby_state == kLobbyJoining) {
    if (seconds_since(last) > 0.05) {
      broadcast_message(kNetJoinRequest, 8, {kNetVersion});
      last = Clock::now();
    }
    host_poll();
    net_messages_dispatch();
    pause_briefly();
  }
  EXPECT_EQ(net_lobby_state, kLobbyJoined) << "asked the announcer to join for up to " << kNetProcessDeadline << " s";
  EXPECT_EQ(session.local_player, 1);
  int status = 0;
  std::string out = early + finish(child, &status);
  std::printf("search took %.2f s\n", took);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[announcer] joins 1, players 2"), std::string::npos) << out;
}

// A host announcing on session 1 is never heard by a search on session 0:
// after five calendar seconds the search gives 0 and the state stays 32.
TEST_F(PeerRealtime, AHostOnAnotherSessionIsNeverHeard) {
  if (child_env("THALWICK_NET_CHILD_OFFSET")) GTEST_SKIP();
  FILE* child = spawn("AnnouncingHost", "THALWICK_NET_CHILD_SESSION=1 THALWICK_NET_CHILD_SECONDS=8");
  ASSERT_NE(child, nullptr);
  std::string early;
  ASSERT_TRUE(net_process_wait_line(child, "[announcer] listening", &early)) << early;
  start(true, 1, kLobbyOpened, 0, 0);
  auto begin = Clock::now();
  EXPECT_EQ(ipx_host_search(), 0);
  const double took = seconds_since(begin);
  // Five batches, the first at once and each further one after the calendar
  // second changed: more than three seconds, at most five (with room for a
  // loaded machine's scheduling).
  EXPECT_GT(took, 3.0);
  EXPECT_LT(took, 7.0);
  EXPECT_EQ(net_lobby_state, kLobbySearching);
  int status = 0;
  std::string out = early + finish(child, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[announcer] joins 0, players 1"), std::string::npos) << out;
}

// The client of the injected game: joins, starts, then plays until the host
// ends the game (or 40 s pass) and reports what it saw.
TEST_F(PeerRealtimeChild, PlayingClient) {
  const char* offset = child_env("THALWICK_NET_CHILD_OFFSET");
  if (!offset) GTEST_SKIP() << "run by PeerRealtime";
  host_ipx_port_offset(std::atoi(offset));
  start(false, 1, kLobbyJoining, 0);
  session.local_player = 0;
  std::memset(ipx_state.nodes, 0, 8 * 6);
  player_names_reset();
  player_name_set(8, "TARGET");
  std::memset(message_top.text, 0, sizeof message_top.text);
  auto begin = Clock::now();
  auto last = begin - std::chrono::seconds(1);
  while (seconds_since(begin) < kNetProcessDeadline && net_lobby_state != kLobbyStarting) {
    if (net_lobby_state == kLobbyJoining && seconds_since(last) > 0.05) {
      broadcast_message(kNetJoinRequest, 8, {kNetVersion});
      last = Clock::now();
    }
    host_poll();
    net_messages_dispatch();
    pause_briefly();
  }
  ASSERT_EQ(net_lobby_state, kLobbyStarting) << "the client waited " << kNetProcessDeadline << " s for the start";
  alarm(2 * static_cast<unsigned>(kNetProcessDeadline));
  ipx_session_start();
  alarm(0);
  bool heard = false;
  // Until the host ends the game, or well past the host's own deadline.
  const auto play_start = Clock::now();
  while (seconds_since(play_start) < 2 * kNetProcessDeadline && net_lobby_state == kLobbyPlaying) {
    net_player_name_send(session.local_player);  // keeps the host's time-out away
    net_frame_update();
    heard = heard || std::strcmp(message_top.text, "still talking") == 0;
    pause_briefly();
  }
  std::printf("[target] lobby %d, heard: %s, bad messages %d\n", net_lobby_state, heard ? "yes" : "no",
              net_bad_messages);
  std::fflush(stdout);
}

// The injected game: the host (this process) and a client process play;
// a stranger on the same socket sprays short, oversized and control
// datagrams at both, and the host sends the client messages with bad
// lengths, out-of-range player numbers and unknown types. The client drops
// and counts them, and both still talk: the host's chat line arrives.
TEST_F(PeerRealtime, MalformedDatagramsAndMessagesLeaveTheGameTalking) {
  if (child_env("THALWICK_NET_CHILD_OFFSET")) GTEST_SKIP();
  FILE* child = spawn("PlayingClient", "");
  ASSERT_NE(child, nullptr);
  start(true, 1, kLobbyOpened, 1);
  net_connected_mask = 1;
  player_names_reset();
  player_name_set(0, "HOST");
  net_lobby_state = kLobbyHost;
  auto begin = Clock::now();
  while (seconds_since(begin) < kNetProcessDeadline && session.player_count < 2) {
    host_poll();
    net_messages_dispatch();
    pause_briefly();
  }
  ASSERT_EQ(session.player_count, 2) << "the host waited " << kNetProcessDeadline << " s for the client's join";
  net_lobby_state = kLobbyStarting;
  broadcast_message(kNetGameStarting, 0, {2, 0, 0, 0});
  net_message_queue(nullptr, 0, 0);
  net_connected_mask = 3;
  ipx_session_start();
  ASSERT_EQ(net_lobby_state, kLobbyPlaying);
  IpxNode client{};
  std::memcpy(client.data(), ipx_state.nodes[1], 6);

  // The stranger (peer 0, another node on the socket): datagrams cut below
  // the transport's 35 bytes, over its 542, and flow-control packets.
  NetPeer& stranger = peers_[0];
  const int32_t host_bad_before = net_bad_messages;
  for (const IpxNode& target : {client, own_node()}) {
    ASSERT_TRUE(stranger.send_raw(target, std::vector<uint8_t>(3, 0x55)));
    ASSERT_TRUE(stranger.send_raw(target, std::vector<uint8_t>(520, 0x66)));
    ASSERT_TRUE(stranger.send(target, 1, kIpxGameData, std::vector<uint8_t>(2, 0)));
    ASSERT_TRUE(stranger.send(target, 2, kIpxSyncRequest, {}));
    ASSERT_TRUE(stranger.send(target, 3, kIpxSyncGo, {}));
    ASSERT_TRUE(stranger.send(target, 4, kIpxAck, {9, 0, 0, 0}));
    ASSERT_TRUE(stranger.send(target, 5, kIpxGameData, net_packet_bytes({net_message_bytes({-1, 255, kNetChat, 0, 0, {}})})));
  }
  // From the host itself: messages with player numbers of 200, lengths
  // below the header or past the packet, and a type nobody knows.
  std::vector<std::vector<uint8_t>> bad;
  for (uint8_t type : {kNetJoinAccept, kNetReady, kNetPlayerItems, kNetPlayerIndex, kNetPlayerName, kNetPlayerTeam})
    bad.push_back(net_message_bytes({-1, 255, type, 200, 0, {1, 2, 3, 4}}));
  bad.push_back(net_message_bytes({3, 255, kNetChat, 0, 0, {}}));
  bad.push_back(net_message_bytes({400, 255, kNetChat, 0, 0, {1}}));
  bad.push_back(net_message_bytes({-1, 255, 250, 0, 0, {7, 7}}));
  for (std::vector<uint8_t>& m : bad) ipx_send(2, m.data(), static_cast<int32_t>(m.size()));

  // Then 600 frames of ordinary play with a chat line the client must still
  // hear, and the end of the game.
  const auto play_start = Clock::now();
  for (int32_t frame = 0; seconds_since(play_start) < kNetProcessDeadline && frame < 600; ++frame) {
    if (frame % 50 == 0) net_chat_send(0, "still talking");
    net_frame_update();
    pause_briefly();
  }
  net_quit_send();
  net_message_queue(nullptr, 0, 0);
  int status = 0;
  std::string out = finish(child, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(net_lobby_state, kLobbyEnded);
  EXPECT_EQ(net_bad_messages, host_bad_before) << "the stranger's datagrams never reach the host's dispatch";
  const char* seen = "[target] lobby 1024, heard: yes, bad messages ";
  size_t at = out.find(seen);
  ASSERT_NE(at, std::string::npos) << out;
  // 35, 45, 47 with player 200 and the two bad lengths are refused by the
  // message checks in play; the unknown type and the lobby-only ones are
  // dropped by the acceptance table.
  EXPECT_GE(std::atoi(out.c_str() + at + std::strlen(seen)), 5) << out;
}

}  // namespace
