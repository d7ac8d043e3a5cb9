// A whole network game in the order of the front end's lobby loops, with the
// loopback peer on the other side speaking the wire format: a client joins,
// is told the start, shakes hands and plays 600 frames; a host searches,
// opens its lobby, takes a join, starts, waits for the ready and plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "game/objects/player.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "tests/support/net_peer.h"
#include "tools/writers/net_writer.h"

namespace {

struct Lobby : NetTest {
  // The game counts bad messages for its whole run: each lobby counts its own.
  void SetUp() override {
    NetTest::SetUp();
    net_bad_messages = 0;
  }
  std::vector<int32_t> states;
  void note() {
    if (states.empty() || states.back() != net_lobby_state) states.push_back(net_lobby_state);
  }
  int32_t peer_seq = 0;
  // The peer sends messages in one packet to us, acknowledging as its role does.
  void peer_packet(const std::vector<std::vector<uint8_t>>& messages) {
    ASSERT_TRUE(peers_[0].send(own_node(), ++peer_seq, kIpxGameData, net_packet_bytes(messages)));
    for (int i = 0; i < 4; ++i) host_poll();
  }
  // Drains what the peer got; acknowledges our game packets the way the
  // other side would: a host every 4th of a client's, a client every 8th.
  int32_t peer_drain(bool peer_is_host) {
    int32_t ours = 0;
    for (const NetPeerPacket& p : peers_[0].take()) {
      if (p.type != kIpxGameData) continue;
      ++ours;
      int32_t ack_p = peer_is_host ? 4 : 8;
      if (p.sequence % ack_p == ack_p - 1) {
        std::vector<uint8_t> v;
        net_put_u32(v, static_cast<uint32_t>(p.sequence + ack_p));
        peers_[0].send(own_node(), peer_seq, kIpxAck, v);
      }
    }
    return ours;
  }
  static std::vector<uint8_t> msg(uint8_t type, uint8_t arg0, std::vector<uint8_t> body = {}, uint8_t arg1 = 0) {
    NetMessageBytes m;
    m.type = type, m.arg0 = arg0, m.arg1 = arg1, m.body = std::move(body);
    return net_message_bytes(m);
  }
  static std::vector<uint8_t> state_block() {
    NetStateBlock b;
    b.flags = 0x10;
    b.position[0] = 10.0f;
    return net_state_block_bytes(b);
  }
  // 600 frames of play: the peer sends its craft each frame; the longest
  // frame (wall clock) and the virtual time they took.
  void play(uint8_t peer_player, bool peer_is_host, const char* role) {
    double longest = 0.0;
    int64_t t0 = host_calendar_time();
    uint64_t v0 = host_time_ns();
    int32_t got = 0;
    for (int32_t frame = 0; frame < 600; ++frame) {
      peer_packet({msg(kNetPlayer, peer_player, state_block())});
      auto a = std::chrono::steady_clock::now();
      net_frame_update();
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
      longest = std::max(longest, ms);
      for (int i = 0; i < 4; ++i) host_poll();
      got += peer_drain(peer_is_host);
      host_headless_advance(1000000000ull / 12);
    }
    std::printf("[%s] 600 frames: longest %.3f ms (wall), %lld calendar s, %.3f virtual s, %d packets to the peer\n",
                role, longest, static_cast<long long>(host_calendar_time() - t0),
                static_cast<double>(host_time_ns() - v0) / 1e9, got);
    // A host sends its counters every frame; a client's only traffic is its
    // craft's own message, which the craft's type sends.
    if (!peer_is_host) {
      EXPECT_GE(got, 590);
    }
    EXPECT_EQ(net_lobby_state, kLobbyPlaying);
    EXPECT_EQ(net_bad_messages, 0);
  }
  static std::string trace(const std::vector<int32_t>& s) {
    std::string out;
    for (int32_t v : s) out += (out.empty() ? "" : " -> ") + std::to_string(v);
    return out;
  }
};

TEST_F(Lobby, AClientJoinsStartsAndPlays) {
  start(false, 1, kLobbyOpened);
  session.player_count = 1;
  session.local_player = 0;
  std::memset(ipx_state.nodes, 0, 8 * 6);
  net_connected_mask = 0;
  player_names_reset();
  note();
  // Join loop: 26 (chosen team 2, version 2) broadcast.
  net_lobby_state = kLobbyJoining;
  note();
  uint8_t buffer[16];
  int32_t off = 0;
  net_message_header_write(kNetJoinRequest, 2, 0, buffer, &off);
  buffer[off++] = kNetVersion;
  buffer[0] = static_cast<uint8_t>(off);
  ipx_broadcast(buffer, off);
  settle();
  bool asked = false;
  for (const NetPeerPacket& p : peers_[0].take()) asked = asked || (p.payload.size() >= 7 && p.payload[3] == 26 && p.payload[6] == 2);
  ASSERT_TRUE(asked);
  std::vector<uint8_t> settings = {2};
  for (uint32_t v : {3u, 1u, 1u, 10u}) net_put_u32(settings, v);
  peer_packet({msg(kNetJoinAccept, 1, settings)});
  net_messages_dispatch();
  note();
  ASSERT_EQ(net_lobby_state, kLobbyJoined);
  EXPECT_EQ(session.local_player, 1);
  EXPECT_EQ(net_settings.start_level, 3);
  EXPECT_EQ(net_settings.kill_limit, 10);
  std::vector<uint8_t> host_name;
  net_put_text(host_name, "HOSTPILOT");
  peer_packet({msg(kNetPlayerCount, 2), msg(kNetPlayerName, 0, host_name), msg(kNetPlayerTeam, 0, {0, 0}),
               msg(kNetPlayerTeam, 1, {2, 2})});
  net_messages_dispatch();
  std::vector<uint8_t> two;
  net_put_u32(two, 2);
  peer_packet({msg(kNetGameStarting, 0, two)});
  net_messages_dispatch();
  note();
  ASSERT_EQ(net_lobby_state, kLobbyStarting);
  EXPECT_EQ(session.player_count, 2);
  EXPECT_STREQ(player_names[0], "HOSTPILOT");
  EXPECT_EQ(player_pool[1].team, 2);
  EXPECT_EQ(player_pool[1].colour, 2);
  peer_drain(true);
  peer_packet({msg(kNetPong, 0)});
  peer_packet({msg(kNetGo, 0)});
  net_connected_mask = 3;
  ASSERT_EQ(ipx_session_start(), 1);
  note();
  std::printf("[client] lobby states %s; one-way delay %.3f time units\n", trace(states).c_str(), net_one_way_delay);
  EXPECT_EQ(states, (std::vector<int32_t>{4, 8, 16, 128, 512}));
  play(0, true, "client");
  peer_packet({msg(kNetQuit, 0)});
  net_messages_dispatch();
  EXPECT_EQ(net_lobby_state, kLobbyEnded);
}

TEST_F(Lobby, AHostSearchesOpensTakesAJoinStartsAndPlays) {
  start(true, 1, kLobbyOpened);
  session.player_count = 1;
  std::memset(ipx_state.nodes[1], 0, 6);
  net_connected_mask = 0;
  player_names_reset();
  note();
  int64_t t0 = host_calendar_time();
  EXPECT_EQ(ipx_host_search(), 0) << "nobody hosts";
  note();
  EXPECT_GE(host_calendar_time() - t0, 4);
  net_lobby_state = kLobbyHost;
  net_connected_mask = 1;  // the host's own craft takes part
  note();
  peers_[0].take();
  // The peer asks to join with team 5 and gets slot 1.
  ASSERT_TRUE(peers_[0].send(IpxNode{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, kIpxGameData,
                             net_packet_bytes({msg(kNetJoinRequest, 5, {2})})));
  settle();
  net_messages_dispatch();
  EXPECT_EQ(session.player_count, 2);
  EXPECT_EQ(player_pool[1].team, 5);
  settle();
  std::vector<std::pair<int, int>> answers;
  for (const NetPeerPacket& p : peers_[0].take())
    if (p.payload.size() >= 6 && p.source == own_node()) answers.push_back({p.payload[3], p.payload[4]});
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::pair<int, int>>{{27, 1}, {41, 2}}));
  std::vector<uint8_t> name;
  net_put_text(name, "JOINER");
  peer_seq = 1;
  peer_packet({msg(kNetPlayerName, 1, name)});
  net_messages_dispatch();
  EXPECT_STREQ(player_names[1], "JOINER");
  // Space: the game starts.
  net_lobby_state = kLobbyStarting;
  note();
  uint8_t buffer[16];
  int32_t off = 0;
  net_message_header_write(kNetGameStarting, 0, 0, buffer, &off);
  buffer[off] = 2, buffer[off + 1] = buffer[off + 2] = buffer[off + 3] = 0;
  off += 4;
  buffer[0] = static_cast<uint8_t>(off);
  ipx_broadcast(buffer, off);
  for (int32_t p = 0; p < session.player_count; ++p) net_player_name_send(p);
  net_message_queue(nullptr, 0, 0);
  net_teams_assign();
  EXPECT_EQ(player_pool[0].colour, 0);
  EXPECT_EQ(player_pool[1].colour, 5);
  settle();
  peers_[0].take();
  peer_packet({msg(kNetReady, 1)});
  note();
  ASSERT_EQ(ipx_session_start(), 1);
  note();
  settle();
  bool pong = false, go = false;
  for (const NetPeerPacket& p : peers_[0].take()) {
    pong = pong || (p.payload.size() >= 6 && p.payload[3] == kNetPong);
    go = go || (p.payload.size() >= 6 && p.payload[3] == kNetGo);
  }
  EXPECT_TRUE(pong && go);
  std::printf("[host] lobby states %s\n", trace(states).c_str());
  EXPECT_EQ(states, (std::vector<int32_t>{4, 32, 64, 128, 512}));
  play(1, false, "host");
}

}  // namespace
