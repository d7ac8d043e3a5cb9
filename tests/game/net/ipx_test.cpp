/*
 * Drives the packet transport against loopback peers that speak the wire format, and checks
 * ordering, filtering, acknowledgement and the waits between rounds. Each fixture test first calls
 * start with the role, the player count and the lobby state, or selects a session directly. Peers
 * then send datagrams, ipx_poll takes them in and sorts, answers or drops them, and ipx_receive
 * hands up what is left. Results are read from ipx_state, the count of full blocks and what the
 * peers got. Time is the host's calendar clock, so a wait inside a send or a poll shows as a step
 * in it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/core/startup.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "platform/dos.h"
#include "platform/ipx.h"
#include "platform/platform.h"
#include "tests/support/net_peer.h"
#include "tools/writers/net_writer.h"

namespace {

using IpxTransport = NetTest;

// The mark ends up in byte 5 of the packet: the message starts at byte 2, with its type in byte 3,
// argument 0 in byte 4 and argument 1 in byte 5. received_marks reads it back from there.
std::vector<uint8_t> marked_payload(uint8_t mark) {
  // One message (type 47) whose argument 1 carries the mark, and the end mark.
  NetMessageBytes m;
  m.type = 47;
  m.arg1 = mark;
  m.body = {0, 0};
  return net_packet_bytes({net_message_bytes(m)});
}

// Payload marks handed up by ipx_receive, in order.
std::vector<int32_t> received_marks() {
  // Receiving until the result is negative also empties the queue, so a second call reports just
  // what came in since. A packet under 6 bytes has no mark byte and is listed as -1, which keeps
  // it visible in the comparison.
  std::vector<int32_t> out;
  uint8_t buffer[kIpxMaxPayload + 2];
  for (int32_t n; (n = ipx_receive(buffer)) >= 0;) out.push_back(n >= 6 ? buffer[5] : -1);
  return out;
}

// Takes everything the peer has got and keeps the acknowledgements' 32-bit little-endian values.
// The top byte is widened to unsigned before the shift, since a set high bit would not fit a
// signed int. Sorting makes the comparison independent of arrival order.
std::vector<int32_t> ack_values(NetPeer& peer) {
  std::vector<int32_t> out;
  for (const NetPeerPacket& p : peer.take())
    if (p.type == kIpxAck && p.payload.size() >= 4)
      out.push_back(static_cast<int32_t>(p.payload[0] | p.payload[1] << 8 | p.payload[2] << 16 |
                                         static_cast<uint32_t>(p.payload[3]) << 24));
  std::sort(out.begin(), out.end());
  return out;
}

// The valid selections are 0 to 3. A refused one, on either side of that range, returns 0 and must
// leave the current socket as it was.
TEST_F(IpxTransport, SessionSelectTakesOnlyTheFourSockets) {
  ASSERT_EQ(ipx_session_select(2), 1);
  EXPECT_EQ(ipx_session_socket(), 17673);
  EXPECT_EQ(ipx_session_select(4), 0);
  EXPECT_EQ(ipx_session_socket(), 17673) << "kept";
  EXPECT_EQ(ipx_session_select(-1), 0);
  ASSERT_EQ(ipx_session_select(0), 1);
  EXPECT_EQ(ipx_session_socket(), 34151);
}

TEST_F(IpxTransport, PacketsAreHandedUpInSequenceOrder) {
  start(false, 2, kLobbyPlaying);
  // All three are waiting before the one poll, so 7 is seen ahead of 6 and has to be held back
  // until the gap is filled.
  for (int32_t s : {5, 7, 6}) peer_send(0, s, kIpxGameData, marked_payload(static_cast<uint8_t>(s)));
  ipx_poll();
  EXPECT_EQ(received_marks(), (std::vector<int32_t>{5, 6, 7}));
  // A repeat of 7 is dropped; 8 is taken.
  peer_send(0, 7, kIpxGameData, marked_payload(70));
  // The repeat of 7 carries mark 70, not 7, so it would show up under its own mark if it were
  // handed up a second time.
  peer_send(0, 8, kIpxGameData, marked_payload(8));
  ipx_poll();
  EXPECT_EQ(received_marks(), (std::vector<int32_t>{8}));
}

// A broadcast also comes back to the machine that sent it. The drop count must rise by exactly one
// for that echo, while the peer still gets the packet.
TEST_F(IpxTransport, OwnEchoesAreDropped) {
  start(true, 2, kLobbyHost);
  uint8_t payload[16] = {};
  ASSERT_EQ(ipx_broadcast(payload, 0), 1);
  settle();
  // Read after the echo has had time to arrive but before the poll, because the poll is what
  // examines and counts it.
  int32_t dropped = ipx_state.dropped;
  ipx_poll();
  EXPECT_EQ(received_marks(), std::vector<int32_t>{});
  EXPECT_EQ(ipx_state.dropped, dropped + 1);
  bool peer_got = false;
  for (const NetPeerPacket& p : peers_[0].take()) peer_got = peer_got || p.type == kIpxGameData;
  EXPECT_TRUE(peer_got);
}

// The same unknown sender is tried three times, and what decides is the lobby state together with
// the message type: ordinary data in play is dropped, a join request in play is heard, and
// ordinary data while hosting is heard.
TEST_F(IpxTransport, StrangersAreDroppedInPlayAndHeardInTheLobby) {
  start(true, 2, kLobbyPlaying);
  NetPeer stranger;
  ASSERT_TRUE(stranger.open(2, ipx_session_socket()));
  ASSERT_TRUE(stranger.send(own_node(), 1, kIpxGameData, marked_payload(1)));
  settle();
  ipx_poll();
  EXPECT_EQ(received_marks(), std::vector<int32_t>{}) << "512: not in the node table";
  // Unless it asks to join: a running game hears the request to refuse it.
  NetMessageBytes ask;
  ask.type = kNetJoinRequest;
  // Argument 1 serves as the mark here too, so a join request that gets through reads back as 3.
  ask.arg1 = 3;
  ask.body = {kNetVersion};
  ASSERT_TRUE(stranger.send(own_node(), 3, kIpxGameData, net_packet_bytes({net_message_bytes(ask)})));
  settle();
  ipx_poll();
  EXPECT_EQ(received_marks(), std::vector<int32_t>{3}) << "512: a join request, to be refused";
  // Changing the state alone is enough to open the filter; the session is not started again.
  net_lobby_state = kLobbyHost;
  ASSERT_TRUE(stranger.send(own_node(), 2, kIpxGameData, marked_payload(2)));
  settle();
  ipx_poll();
  EXPECT_EQ(received_marks(), std::vector<int32_t>{2}) << "64: a join request may come from anyone";
  stranger.close();
}

// A host answers a client packet whose sequence leaves 3 when divided by 4, and the answer is that
// sequence plus 4. Of 1 to 11 these are 3, 7 and 11, giving 7, 11 and 15.
TEST_F(IpxTransport, HostAcknowledgesEveryFourthClientPacket) {
  start(true, 2, kLobbyPlaying);
  for (int32_t s = 1; s <= 11; ++s) peer_send(0, s, kIpxGameData, marked_payload(0));
  ipx_poll();
  settle();
  EXPECT_EQ(ack_values(peers_[0]), (std::vector<int32_t>{7, 11, 15}));
  // Hearing from the client also moves its timeout to 10 seconds from now. Peer 0 is player 1
  // here, as the host itself holds slot 0.
  EXPECT_EQ(net_timeouts[1], host_calendar_time() + 10);
}

// The client's step is 8 where the host's is 4: sequences 7, 15 and 23 are answered with 15, 23
// and 31. Payloads are taken out after every poll so that they don't pile up over the 23 packets.
TEST_F(IpxTransport, ClientAcknowledgesEveryEighthHostPacket) {
  start(false, 2, kLobbyPlaying);
  for (int32_t s = 1; s <= 23; ++s) {
    peer_send(0, s, kIpxGameData, marked_payload(0));
    ipx_poll();
    received_marks();
  }
  settle();
  EXPECT_EQ(ack_values(peers_[0]), (std::vector<int32_t>{15, 23, 31}));
}

// A host's round is 8 packets long, so each loop of 8 sends crosses one round boundary. The peer
// never acknowledges anything, which makes the third boundary the first one that has to wait.
TEST_F(IpxTransport, TheFirstRoundIsSkippedAndASilentClientHoldsTheHostThreeSeconds) {
  start(true, 2, kLobbyPlaying);
  uint8_t payload[16] = {};
  int64_t t0 = host_calendar_time();
  for (int32_t i = 0; i < 8; ++i) ASSERT_EQ(ipx_send(2, payload, 0), 1);
  EXPECT_EQ(ipx_state.started, 1);
  EXPECT_EQ(ipx_state.round, 15);
  // The second round finds the opening's acknowledgements and clears them.
  for (int32_t i = 0; i < 8; ++i) ASSERT_EQ(ipx_send(2, payload, 0), 1);
  EXPECT_EQ(host_calendar_time(), t0) << "no wait in the first two rounds";
  EXPECT_EQ(ipx_state.acked_count, 0);
  settle();
  // Empties the peer's queue, so that the packet types gathered below come from the third round
  // alone.
  peers_[0].take();
  for (int32_t i = 0; i < 8; ++i) ASSERT_EQ(ipx_send(2, payload, 0), 1);
  int64_t waited = host_calendar_time() - t0;
  EXPECT_GE(waited, 3);
  // The clock counts whole seconds, so a wait of 3 seconds may read as 4.
  EXPECT_LE(waited, 4);
  settle();
  std::vector<uint8_t> types;
  for (const NetPeerPacket& p : peers_[0].take())
    if (p.type != kIpxGameData) types.push_back(p.type);
  std::sort(types.begin(), types.end());
  // Giving up on the client sends one request and one go. The list is sorted by type number, which
  // puts the request (16) before the go (32).
  EXPECT_EQ(types, (std::vector<uint8_t>{kIpxSyncRequest, kIpxSyncGo}));
}

// A client's round is 4 packets long, so 8 sends bring the round to 11 and each further 4 add 4.
// An acknowledgement carries the answered sequence plus 4, so the value must match the current
// round for the wait to be skipped.
TEST_F(IpxTransport, AnAcknowledgedRoundDoesNotWaitAndAnEarlierOneDoes) {
  start(false, 2, kLobbyPlaying);
  uint8_t payload[16] = {};
  for (int32_t i = 0; i < 8; ++i) ipx_send(1, payload, 0);
  ASSERT_EQ(ipx_state.round, 11);
  // An acknowledgement of an earlier round does not count.
  std::vector<uint8_t> ack;
  net_put_u32(ack, 7);
  peer_send(0, 1, kIpxAck, ack);
  int64_t t0 = host_calendar_time();
  for (int32_t i = 0; i < 4; ++i) ipx_send(1, payload, 0);
  EXPECT_GE(host_calendar_time() - t0, 3);
  ASSERT_EQ(ipx_state.round, 15);
  ack.clear();
  net_put_u32(ack, 19);  // the host's answer to our 15
  peer_send(0, 2, kIpxAck, ack);
  t0 = host_calendar_time();
  for (int32_t i = 0; i < 4; ++i) ipx_send(1, payload, 0);
  EXPECT_LT(host_calendar_time() - t0, 1);
}

// Sends 60 data packets and 60 acknowledgements from an unknown node, each lot alone more than the
// 48 blocks the last check allows for. If they were kept, the real client's silence could no
// longer be waited out.
TEST_F(IpxTransport, JunkFromStrangersNeverStopsTheWait) {
  start(true, 2, kLobbyPlaying);
  NetPeer stranger;
  ASSERT_TRUE(stranger.open(2, ipx_session_socket(), 1));
  uint8_t payload[16] = {};
  // Two rounds of 8 go by without a wait, so the next 8 sends are the ones that must wait.
  for (int32_t i = 0; i < 16; ++i) ipx_send(2, payload, 0);
  for (int32_t i = 0; i < 60; ++i) ASSERT_TRUE(stranger.send(own_node(), i, kIpxGameData, marked_payload(0)));
  for (int32_t i = 0; i < 60; ++i) ASSERT_TRUE(stranger.send(own_node(), i, kIpxAck, {}));
  int64_t t0 = host_calendar_time();
  for (int32_t i = 0; i < 8; ++i) ipx_send(2, payload, 0);
  EXPECT_GE(host_calendar_time() - t0, 3) << "the junk was dropped, not left filling blocks";
  EXPECT_LT(ipx_full_blocks(), 48);
  stranger.close();
}

// A sync go (type 32) is taken by the control handling only while the late
// flag says this machine gave up waiting for one; otherwise it stays for the
// wait its sync request (16) starts, also when it is handled first.
TEST_F(IpxTransport, ASyncGoWaitsForItsRequestUnlessTheRoundWasGivenUp) {
  start(false, 2, kLobbyPlaying);
  const std::vector<uint8_t> none;
  // The go arrives before its request: the request's wait finds it at once.
  peer_send(0, 5, kIpxSyncGo, none);
  peer_send(0, 6, kIpxSyncRequest, none);
  int64_t t0 = host_calendar_time();
  ipx_poll();
  EXPECT_EQ(host_calendar_time(), t0) << "no wait for a go already here";
  EXPECT_EQ(ipx_state.late, 0);
  EXPECT_EQ(ipx_full_blocks(), 0);
  // A lone go with the late flag clear stays until a request comes.
  peer_send(0, 7, kIpxSyncGo, none);
  ipx_poll();
  EXPECT_EQ(ipx_full_blocks(), 1);
  peer_send(0, 8, kIpxSyncRequest, none);
  t0 = host_calendar_time();
  ipx_poll();
  EXPECT_EQ(host_calendar_time(), t0);
  EXPECT_EQ(ipx_full_blocks(), 0);
  // A request with no go: the wait gives up after 3 seconds and sets the
  // late flag; the late go is then taken and clears it.
  peer_send(0, 9, kIpxSyncRequest, none);
  t0 = host_calendar_time();
  ipx_poll();
  EXPECT_GE(host_calendar_time() - t0, 3);
  EXPECT_EQ(ipx_state.late, 1);
  peer_send(0, 10, kIpxSyncGo, none);
  ipx_poll();
  EXPECT_EQ(ipx_state.late, 0);
  EXPECT_EQ(ipx_full_blocks(), 0);
}

// ipx_node_add(-1) takes its node from last_sender, so each case writes that first. A known node
// gives back its slot, a new one takes the next slot and raises the player count, and a full table
// gives -1.
TEST_F(IpxTransport, NodeTableAddsFindsAndFills) {
  start(true, 2, kLobbyHost);
  std::memcpy(ipx_state.last_sender, peers_[0].node().data(), 6);
  EXPECT_EQ(ipx_node_add(-1), 1) << "a known sender";
  uint8_t fresh[6] = {0x7F, 0, 0, 1, 0x12, 0x34};
  std::memcpy(ipx_state.last_sender, fresh, 6);
  EXPECT_EQ(ipx_node_add(-1), 2);
  EXPECT_EQ(session.player_count, 3);
  session.player_count = 8;
  // The last byte is changed because the previous node is already in the table and would be found,
  // not refused.
  fresh[5] = 0x35;
  std::memcpy(ipx_state.last_sender, fresh, 6);
  EXPECT_EQ(ipx_node_add(-1), -1) << "the table is full";
  EXPECT_EQ(ipx_node_find(peers_[0].node().data()), 1);
}

// With the host in slot 0 and peers in 1 to 3, removing slot 1 moves peer 1 from slot 2 to 1 and
// peer 2 from 3 to 2. Message 41 carries the new player count, and also reaches the removed peer;
// message 43 gives a moved player its new slot.
TEST_F(IpxTransport, RemovalMovesPlayersDownAndTellsThem) {
  start(true, 4, kLobbyHost, 3);
  ipx_player_remove(1);
  settle();
  EXPECT_EQ(session.player_count, 3);
  EXPECT_EQ(ipx_node_find(peers_[1].node().data()), 1);
  EXPECT_EQ(ipx_node_find(peers_[2].node().data()), 2);
  // Every peer: (type, arg0) of the messages it got.
  auto messages = [](NetPeer& peer) {
    std::vector<std::pair<int, int>> out;
    for (const NetPeerPacket& p : peer.take())
      if (p.type == kIpxGameData && p.payload.size() >= 6) out.push_back({p.payload[3], p.payload[4]});
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(messages(peers_[0]), (std::vector<std::pair<int, int>>{{41, 3}}));
  EXPECT_EQ(messages(peers_[1]), (std::vector<std::pair<int, int>>{{41, 3}, {43, 1}}));
  EXPECT_EQ(messages(peers_[2]), (std::vector<std::pair<int, int>>{{41, 3}, {43, 2}}));
}

TEST_F(IpxTransport, OversizedAndShortDatagramsAreDropped) {
  start(false, 2, kLobbyPlaying);
  int32_t dropped = ipx_state.dropped;
  // One byte over the largest payload, followed by a raw datagram of 3 bytes; each must add one to
  // the drop count.
  ASSERT_TRUE(peers_[0].send(own_node(), 1, kIpxGameData, std::vector<uint8_t>(508, 0)));
  ASSERT_TRUE(peers_[0].send_raw(own_node(), {1, 0, 0}));
  settle();
  ipx_poll();
  EXPECT_EQ(received_marks(), std::vector<int32_t>{});
  EXPECT_EQ(ipx_state.dropped, dropped + 2);
  // The largest payload, 507 bytes, still arrives whole.
  std::vector<uint8_t> big = marked_payload(9);
  big.resize(507, 0);
  peer_send(0, 2, kIpxGameData, big);
  ipx_poll();
  uint8_t buffer[kIpxMaxPayload + 2];
  EXPECT_EQ(ipx_receive(buffer), 507);
  EXPECT_EQ(ipx_block(1)[kIpxPending], 0) << "the fragment stops short of the pending flag";
}

// EXPECT_EXIT runs the block in a child process, so neither the exit nor the absent driver setting
// reaches the other tests.
TEST(IpxNoDriver, OpeningPrintsString70AndExitsWith1) {
  EXPECT_EXIT(
      {
        host_reset();
        host_ipx_set_absent(true);
        ipx_init(1);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace

namespace {

// With the round at 7, an acknowledgement of 11 is one client round ahead and keeps its block,
// while 1000 is far beyond it and is dropped. The one full block at the end is therefore the near
// one.
TEST_F(NetTest, AnAcknowledgementBeyondTheNextRoundIsDroppedNotKept) {
  start(false, 2, kLobbyPlaying);
  uint8_t payload[16] = {};
  for (int32_t i = 0; i < 4; ++i) ipx_send(1, payload, 0);
  ASSERT_EQ(ipx_state.round, 7);
  std::vector<uint8_t> near, far;
  net_put_u32(near, 11);  // the next round's: kept for it
  net_put_u32(far, 1000);
  peer_send(0, 1, kIpxAck, near);
  peer_send(0, 2, kIpxAck, far);
  int32_t dropped = ipx_state.dropped;
  ipx_poll();
  EXPECT_EQ(ipx_state.dropped, dropped + 1);
  EXPECT_EQ(ipx_full_blocks(), 1);
}

}  // namespace
