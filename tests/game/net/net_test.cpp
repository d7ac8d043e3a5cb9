/*
 * Drives the network game layer as host or client, with NetPeer objects at the other end of the
 * IPX link. A test calls start() with role, player count, lobby state and sometimes a peer count;
 * it then queues messages and reads the peer's packets, or has a peer send a packet and dispatches
 * it. settle() stands between a send and the check of what arrived. A message is a length word
 * (low byte first), a destination mask, a type, two argument bytes and then its body. Effects show
 * in globals such as player_pool, session, net_lobby_state and net_bad_messages, so tests that
 * point these at local objects or change the clock put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/core/game_frame.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/world.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "tests/support/net_peer.h"
#include "tools/writers/net_writer.h"
#include "zt/core/matrix.h"

namespace {

using NetProtocol = NetTest;

// Game-data payloads a peer got, in sequence order.
std::vector<std::vector<uint8_t>> payloads(NetPeer& peer) {
  // take() also empties the peer's store, so a second call returns just the packets that came
  // since the first. Tests rely on this to check one send at a time.
  std::vector<NetPeerPacket> got = peer.take();
  // The checks index packets by position, so the order comes from the sequence number and not from
  // arrival.
  std::sort(got.begin(), got.end(), [](const NetPeerPacket& a, const NetPeerPacket& b) { return a.sequence < b.sequence; });
  std::vector<std::vector<uint8_t>> out;
  for (const NetPeerPacket& p : got)
    if (p.type == kIpxGameData) out.push_back(p.payload);
  return out;
}

// Makes a message for all eight destination bits with a zeroed body. Bytes 0 and 1 stay 0 because
// net_message_queue writes the length itself. The length must be at least 4, or the writes below
// fall outside the vector.
std::vector<uint8_t> message_of(int32_t length, uint8_t type = 47) {
  std::vector<uint8_t> m(static_cast<size_t>(length), 0);
  m[2] = 255;
  m[3] = type;
  return m;
}

// With a last argument of 1 a message may wait for others to share its packet. 300 + 300 bytes
// pass the 507 a packet holds, so queueing the second pushes the first out, and the second stays
// behind until the empty call flushes it.
TEST_F(NetProtocol, TwoMessagesOf300BytesGoInTwoPackets) {
  start(false, 2, kLobbyPlaying);
  std::vector<uint8_t> a = message_of(300), b = message_of(300);
  // Byte 5 is the second argument, used here as a tag to tell the two messages apart.
  a[5] = 1, b[5] = 2;
  net_message_queue(a.data(), 300, 1);
  net_message_queue(b.data(), 300, 1);
  settle();
  auto got = payloads(peers_[0]);
  ASSERT_EQ(got.size(), 1u) << "the second did not fit: the first went alone";
  // 300 message bytes plus the two-byte end mark.
  EXPECT_EQ(got[0].size(), 302u);
  EXPECT_EQ(got[0][5], 1);
  EXPECT_EQ(got[0][0] | got[0][1] << 8, 300) << "the length word written by the queue";
  EXPECT_EQ(got[0][300] | got[0][301], 0) << "end mark";
  // A null message of length 0 adds nothing and sends what is still waiting.
  net_message_queue(nullptr, 0, 0);
  settle();
  got = payloads(peers_[0]);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][5], 2);
}

// A packet holds 507 payload bytes and the end mark takes two. 505 + 2 = 507 fits, while 506 + 2 =
// 508 does not, so messages of 506 and 507 bytes travel without a mark and the receiver has to
// stop at the packet's end instead.
TEST_F(NetProtocol, TheEndMarkFollowsOnlyWhenThereIsRoom) {
  start(false, 2, kLobbyPlaying);
  const struct {
    int32_t length;
    size_t sent;
  } cases[] = {{505, 507}, {506, 506}, {507, 507}, {6, 8}};
  for (const auto& c : cases) {
    std::vector<uint8_t> m = message_of(c.length);
    // Filling the body with a nonzero byte makes sure that zeros found after the message are the
    // end mark and not leftover body.
    std::fill(m.begin() + 6, m.end(), 0xEE);
    net_message_queue(m.data(), c.length, 0);
    settle();
    auto got = payloads(peers_[0]);
    ASSERT_EQ(got.size(), 1u) << c.length;
    EXPECT_EQ(got[0].size(), c.sent) << c.length;
    if (c.sent > static_cast<size_t>(c.length)) {
      EXPECT_EQ(got[0][c.length] | got[0][c.length + 1], 0);
    }
  }
  // One byte more than the largest case above.
  std::vector<uint8_t> m = message_of(508);
  net_message_queue(m.data(), 508, 0);
  settle();
  EXPECT_TRUE(payloads(peers_[0]).empty()) << "longer than a packet: never queued";
}

// Receiving: packets from the host peer go through net_messages_dispatch.
struct Received : NetTest {
  void deliver(const std::vector<std::vector<uint8_t>>& messages, int32_t seq) {
    peer_send(0, seq, kIpxGameData, net_packet_bytes(messages));
    net_messages_dispatch();
  }
  // Builds message 47, which gives a player a colour and a team number. The values are not checked
  // here, so tests can pass ones that are out of range.
  std::vector<uint8_t> team(uint8_t destination, uint8_t player, uint8_t colour, uint8_t team_number) {
    NetMessageBytes m;
    m.destination = destination;
    m.type = 47;
    m.arg0 = player;
    m.body = {colour, team_number};
    return net_message_bytes(m);
  }
};

// The destination is a bit mask by player number: 6 is bits 1 and 2, and 8 is bit 3, the local
// player. Skipping the first message must still move on by its length, or the second one in the
// same packet would not be found.
TEST_F(Received, AMessageForOtherPlayersIsSkipped) {
  start(false, 4, kLobbyPlaying);
  session.local_player = 3;
  deliver({team(6, 1, 4, 4), team(8, 2, 5, 5)}, 1);
  EXPECT_EQ(player_pool[1].team, 8) << "mask 6 is for players 1 and 2";
  EXPECT_EQ(player_pool[2].team, 5);
}

// A message's length is the only way to find the next one, so after a bad length the good message
// behind it cannot be reached either. The whole rest counts as one bad message, not one for each
// message lost.
TEST_F(Received, BadLengthsDropTheRestOfThePacket) {
  start(false, 3, kLobbyPlaying);
  // 3 and 5 are shorter than the six-byte header, -4 is negative when the word is read as signed,
  // and 400 runs past the end of the packet.
  const int32_t bad_lengths[] = {3, -4, 400, 5};
  int32_t seq = 1;
  for (int32_t length : bad_lengths) {
    player_pool[2].team = 8;
    std::vector<uint8_t> bad = team(255, 1, 1, 1);
    // Overwrites the length word low byte first; -4 becomes the bytes 0xFC 0xFF.
    bad[0] = static_cast<uint8_t>(length), bad[1] = static_cast<uint8_t>(length >> 8);
    int32_t before = net_bad_messages;
    deliver({bad, team(255, 2, 2, 2)}, seq++);
    EXPECT_EQ(player_pool[2].team, 8) << length;
    EXPECT_EQ(net_bad_messages, before + 1) << length;
  }
  // Team and colour numbers out of range are dropped.
  player_pool[1].team = 8;
  // Each message has one value too large: colour 8, team 9 and player 9. Their lengths are right,
  // so each is judged on its own.
  deliver({team(255, 1, 8, 1), team(255, 1, 1, 9), team(255, 9, 1, 1)}, seq++);
  EXPECT_EQ(player_pool[1].team, 8);
  // Colour 0xFF and team 8 are accepted as the values for none; the colour byte is stored as -1.
  deliver({team(255, 1, 0xFF, 8)}, seq++);
  EXPECT_EQ(player_pool[1].colour, -1);
  EXPECT_EQ(player_pool[1].team, 8);
  // A new session counts its own bad messages from 0.
  ASSERT_GT(net_bad_messages, 0);
  net_reset();
  EXPECT_EQ(net_bad_messages, 0);
}

// Player 2's machine is a known member and sends a message about its own player, yet a client
// refuses type 47 from anyone but the host and counts it as bad.
TEST_F(Received, AClientTakesHostMessagesOnlyFromTheHost) {
  start(false, 3, kLobbyPlaying, 2);
  // Gives slot 2 the address of the second peer, so that its packet is recognised as coming from
  // player 2 and not from a stranger.
  std::memcpy(ipx_state.nodes[2], peers_[1].node().data(), 6);
  ASSERT_TRUE(peers_[1].send(own_node(), 1, kIpxGameData, net_packet_bytes({team(255, 2, 3, 3)})));
  settle();
  int32_t before = net_bad_messages;
  net_messages_dispatch();
  EXPECT_EQ(player_pool[2].team, 8);
  EXPECT_EQ(net_bad_messages, before + 1);
}

// Acceptance: the effect of a message by lobby state and role.
struct Acceptance : NetTest {};

// Each row puts the client in a state, delivers one message and checks the state and player count
// after it. Message 41, for example, changes the count only in kLobbyJoined and only for a valid
// number: 5 is taken, 0 and 9 are not.
TEST_F(Acceptance, MessagesActOnlyInTheirStates) {
  start(false, 2, kLobbyPlaying);
  struct Row {
    uint8_t type;
    uint8_t arg0;
    int32_t state;
    int32_t lobby_after;  // expected lobby state
    int32_t count_after;  // expected player count (-1: unchanged)
  };
  const Row rows[] = {
      {31, 0, kLobbyStarting, kLobbyPlaying, -1},  {31, 0, kLobbyJoined, kLobbyJoined, -1},
      {31, 0, kLobbyPlaying, kLobbyPlaying, -1},   {41, 5, kLobbyJoined, kLobbyJoined, 5},
      {41, 5, kLobbyJoining, kLobbyJoining, -1},   {41, 5, kLobbyPlaying, kLobbyPlaying, -1},
      {41, 0, kLobbyJoined, kLobbyJoined, -1},     {41, 9, kLobbyJoined, kLobbyJoined, -1},
      {33, 0, kLobbyPlaying, kLobbyIdle, -1},      {33, 0, kLobbyJoined, kLobbyIdle, -1},
      {32, 0, kLobbySearching, kLobbyIdle, -1},    {32, 0, kLobbyJoined, kLobbyJoined, -1},
      {28, 0, kLobbyJoining, kLobbyIdle, -1},      {28, 0, kLobbyJoined, kLobbyJoined, -1},
      {34, 0, kLobbyPlaying, kLobbyEnded, -1},     {34, 0, kLobbyStarting, kLobbyStarting, -1},
      {30, 1, kLobbyStarting, kLobbyStarting, -1},  // a client never takes a ready
  };
  int32_t seq = 1;
  for (const Row& r : rows) {
    // State and count are set again for each row, since an earlier row may have changed them.
    net_lobby_state = r.state;
    session.player_count = 2;
    NetMessageBytes m;
    m.type = r.type;
    m.arg0 = r.arg0;
    deliver_one(net_message_bytes(m), seq++);
    EXPECT_EQ(net_lobby_state, r.lobby_after) << int(r.type) << " in " << r.state;
    EXPECT_EQ(session.player_count, r.count_after < 0 ? 2 : r.count_after) << int(r.type) << " in " << r.state;
  }
}

// The same message 33 returns the client to idle both times, but during play it leaves the status
// text alone.
TEST_F(Acceptance, MessageThirtyThreeShowsAStatusOnlyOutsideAGame) {
  start(false, 2, kLobbyPlaying);
  NetMessageBytes m;
  m.type = 33;
  net_status_text = nullptr;
  deliver_one(net_message_bytes(m), 1);
  EXPECT_EQ(net_status_text, nullptr);
  net_lobby_state = kLobbyJoined;
  deliver_one(net_message_bytes(m), 2);
  EXPECT_EQ(net_status_text, language_string(113));
  EXPECT_EQ(net_lobby_state, kLobbyIdle);
}

// A client may repeat its ready, so the host must count a player once. The count starts at 1 for
// the host itself; the first ready makes it 2 and is answered with message 48, and the second
// changes nothing and gets no answer.
TEST_F(Acceptance, TheHostAnswersOnlyTheFirstReadyOfAPlayer) {
  start(true, 2, kLobbyWaitReady);
  net_ready_count = 1;
  NetMessageBytes m;
  m.type = 30;
  m.arg0 = 1;
  for (int32_t seq = 1; seq <= 2; ++seq) deliver_one(net_message_bytes(m), seq);
  EXPECT_EQ(net_ready_count, 2);
  int32_t pongs = 0;
  // Looks at the first message of each packet; the size test keeps short payloads from being read
  // past their end.
  for (auto& p : payloads(peers_[0])) pongs += p.size() >= 6 && p[3] == 48;
  EXPECT_EQ(pongs, 1);
  m.arg0 = 2;  // a ready naming another player than its sender
  int32_t before = net_bad_messages;
  deliver_one(net_message_bytes(m), 3);
  EXPECT_EQ(net_bad_messages, before + 1);
  EXPECT_EQ(net_ready_count, 2);
}

// The request's body holds the version. An empty body and version 1 are refused with 28, and
// version 2 is accepted with 27. The accepted peer becomes player 1 with the team it asked for in
// the first argument, 3.
TEST_F(Acceptance, JoinRequestsAreAnsweredByVersionAndState) {
  start(true, 1, kLobbyHost, 1);
  // Changing one byte of the stored address is enough for the peer not to match slot 1.
  ipx_state.nodes[1][0] = 0;  // the peer is a stranger until it joins
  session.player_count = 1;
  struct Row {
    std::vector<uint8_t> body;
    int32_t state;
    uint8_t answer;
  };
  const Row rows[] = {{{}, kLobbyHost, 28}, {{1}, kLobbyHost, 28}, {{2}, kLobbyHost, 27}};
  int32_t seq = 1;
  for (const Row& r : rows) {
    net_lobby_state = r.state;
    NetMessageBytes m;
    m.type = 26;
    m.arg0 = 3;
    m.body = r.body;
    deliver_one(net_message_bytes(m), seq++);
    std::vector<uint8_t> types;
    for (auto& p : payloads(peers_[0]))
      if (p.size() >= 6) types.push_back(p[3]);
    // Sorted so that the check does not depend on which message goes first; 27 and 28 both come
    // before 41.
    std::sort(types.begin(), types.end());
    if (r.state == kLobbyHost)
      EXPECT_EQ(types, (std::vector<uint8_t>{r.answer, 41}));
    else
      EXPECT_EQ(types, (std::vector<uint8_t>{r.answer}));
  }
  EXPECT_EQ(session.player_count, 2);
  EXPECT_EQ(player_pool[1].team, 3);
  EXPECT_EQ(net_connected_mask & 2, 2);
}

TEST_F(Acceptance, ARunningGameRefusesAStrangerAndIgnoresItsOtherLobbyMessages) {
  start(true, 2, kLobbyPlaying, 1);
  // This peer's address is not put in ipx_state.nodes, so the host cannot match it to a player.
  NetPeer stranger;
  ASSERT_TRUE(stranger.open(2, ipx_session_socket()));
  // A join request (version 2) and a host-gone in one packet from a machine
  // outside the game: the request is refused, the game goes on.
  NetMessageBytes ask, gone;
  ask.type = kNetJoinRequest;
  ask.arg0 = 3;
  ask.body = {kNetVersion};
  gone.type = kNetHostClosed;
  ASSERT_TRUE(
      stranger.send(own_node(), 1, kIpxGameData, net_packet_bytes({net_message_bytes(ask), net_message_bytes(gone)})));
  settle();
  net_messages_dispatch();
  // The first settle brought the request in; this one brings the host's answer back to the
  // stranger.
  settle();
  std::vector<uint8_t> answers;
  for (const NetPeerPacket& p : stranger.take())
    if (p.type == kIpxGameData && p.payload.size() >= 6) answers.push_back(p.payload[3]);
  EXPECT_EQ(answers, std::vector<uint8_t>{kNetJoinRefuse});
  EXPECT_EQ(net_lobby_state, kLobbyPlaying);
  EXPECT_EQ(session.player_count, 2);
  stranger.close();
}

// Players 0 and 3 come first in teams 0 and 3 and get those numbers as colours. Free colours then
// go out in player order: player 1, second in team 0, takes 1 and keeps its team, and player 2,
// who has no team (8), takes 2 as both team and colour.
TEST(NetTeams, FirstMembersKeepTheirNumberOthersTakeFreeOnes) {
  session.player_count = 4;
  const uint8_t teams[4] = {0, 0, 8, 3};
  for (int i = 0; i < 4; ++i) player_pool[i].team = teams[i];
  net_teams_assign();
  EXPECT_EQ(player_pool[0].colour, 0);
  EXPECT_EQ(player_pool[1].colour, 1);
  EXPECT_EQ(player_pool[3].colour, 3);
  EXPECT_EQ(player_pool[2].team, 2);
  EXPECT_EQ(player_pool[2].colour, 2);
  EXPECT_EQ(player_pool[1].team, 0);
  // This test has no fixture, so it puts the shared pool back to no team and no colour itself.
  for (int i = 0; i < 4; ++i) player_pool[i].team = 8, player_pool[i].colour = -1;
  session.player_count = 1;
}

// Sends the client's item message to a peer, then restarts as host and feeds the same bytes back
// in, so the writer and the reader are checked against each other.
TEST_F(NetProtocol, ItemsTravelAndApply) {
  start(false, 2, kLobbyPlaying);
  PlayerItems sent_items, got_items;
  for (int i = 0; i < 10; ++i) sent_items.ammunition[i] = static_cast<int16_t>(100 + i * 7);
  sent_items.slot_counts[0] = 2;
  // With a count of 2 the top of the stack is held[1]; its pool index, 17, is what travels.
  sent_items.held[1] = obj_from_index(kTypeCollectable, 17);
  sent_items.held[1]->type = kTypeCollectable;
  PlayerCraft& craft = player_pool[1];
  PlayerItems* old = craft.items;
  craft.items = &sent_items;
  craft.health = 42.5f;
  // 0x2 selects item kind 0, as kind n has bit n + 1. The other three bits cover the health, the
  // ten ammunition counts and the explored map, and the map adds no bytes to the message.
  const uint32_t flags = 0x2 | 0x1000 | 0x8000 | 0x10000;
  net_player_items_send(&craft, 6, flags);
  net_message_queue(nullptr, 0, 0);
  settle();
  auto got = payloads(peers_[0]);
  ASSERT_EQ(got.size(), 1u);
  // Header 6, flags 4, kind 0 (count, index) 2, health 4, weapons 20.
  ASSERT_GE(got[0].size(), 36u);
  EXPECT_EQ(got[0][0] | got[0][1] << 8, 36);
  EXPECT_EQ(got[0][10], 2);
  EXPECT_EQ(got[0][11], 17);
  // Back on a host, from player 1's node.
  ipx_shutdown();
  // start() is called a second time in this test, so the client's session and its peer are closed
  // and the peer count cleared first.
  peers_[0].close();
  peer_count_ = 0;
  start(true, 2, kLobbyPlaying);
  craft.items = &got_items;
  craft.health = 1.0f;
  // The explored bit is cleared in every cell so that finding it set later can only come from the
  // message.
  for (MapCell& c : world_grid) c.flags = static_cast<uint8_t>(c.flags & ~kCellExplored);
  // Cuts off what follows the 36 message bytes, such as the end mark.
  std::vector<uint8_t> message(got[0].begin(), got[0].begin() + 36);
  int32_t bad_before = net_bad_messages;
  deliver_one(message, 1);
  EXPECT_EQ(net_bad_messages, bad_before);
  EXPECT_EQ(got_items.slot_counts[0], 2);
  EXPECT_EQ(got_items.held[1], obj_from_index(kTypeCollectable, 17));
  EXPECT_EQ(craft.health, 42.5f);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got_items.ammunition[i], 100 + i * 7);
  bool all_explored = true;
  for (const MapCell& c : world_grid) all_explored = all_explored && (c.flags & kCellExplored);
  EXPECT_TRUE(all_explored);
  // A count above the stack, or an index outside the pool, drops it whole.
  PlayerItems untouched;
  craft.items = &untouched;
  std::vector<uint8_t> bad = message;
  bad[10] = 3;
  deliver_one(bad, 2);
  bad = message;
  bad[11] = 200;
  deliver_one(bad, 3);
  EXPECT_EQ(untouched.slot_counts[0], 0);
  EXPECT_EQ(craft.health, 42.5f);
  // The craft must not keep a pointer to a local object after the test ends.
  craft.items = old;
}

}  // namespace

namespace {

int32_t set_state_calls[8];
// Stands in for a craft's state handler. It finds the player number from the craft's place in
// player_pool and counts calls with state 0, which is how the tests below see a removal; the
// craft's state itself is not changed.
void record_set_state(GameObject* object, int32_t state) {
  int32_t p = static_cast<int32_t>(static_cast<PlayerCraft*>(object) - player_pool);
  if (state == 0 && p >= 0 && p < 8) ++set_state_calls[p];
}

// Fixture for tests that run the frame update or the session start. It swaps the state handler of
// all eight players for the counting one and restores them in TearDown, because player_pool
// outlives the test.
struct Running : NetTest {
  void SetUp() override {
    NetTest::SetUp();
    std::memset(set_state_calls, 0, sizeof set_state_calls);
    for (int i = 0; i < 8; ++i) {
      saved_[i] = player_pool[i].handlers.set_state;
      player_pool[i].handlers.set_state = record_set_state;
    }
  }
  void TearDown() override {
    for (int i = 0; i < 8; ++i) player_pool[i].handlers.set_state = saved_[i];
    NetTest::TearDown();
  }
  void (*saved_[8])(GameObject*, int32_t) = {};
};

// A client's own craft goes to the host every step with the sample time
// (field 0x100), and with its energy too (0x110) while the flag its state
// handler sets on levels 4 and 5 is on, the game is a rescue game, the craft
// is in state 1, its energy is above 0 and bit 3 of the whole clock is set.
TEST_F(Running, AClientSendsItsEnergyOnlyWhileItHasSome) {
  start(false, 2, kLobbyPlaying);
  PlayerCraft& craft = player_pool[session.local_player];
  // A copy of the whole craft, put back at the end because frame and items below are locals.
  const PlayerCraft saved = craft;
  ZtMatrix frame{};
  ZtMatrixSetIdentity(&frame);
  PlayerItems items{};
  craft.frame = &frame;
  craft.items = &items;
  const double clock = game_clock.clock;
  const int32_t kind = game_settings.net_game_kind;
  const struct {
    float energy, health;
    uint8_t flag;
    int32_t game_kind, state;
    double clock;
    uint32_t mask;
  } cases[] = {
      {0.5f, 0.0f, 1, 0, 1, 8.0, 0x110},    // energy, no health: sent
      {0.0f, 100.0f, 1, 0, 1, 8.0, 0x100},  // health, no energy: not sent
      {0.5f, 100.0f, 0, 0, 1, 8.0, 0x100},
      {0.5f, 100.0f, 1, 1, 1, 8.0, 0x100},
      {0.5f, 100.0f, 1, 0, 2, 8.0, 0x100},
      {0.5f, 100.0f, 1, 0, 1, 7.9, 0x100},  // whole clock 7: bit 3 clear
      {0.25f, 100.0f, 1, 0, 1, 15.9, 0x110},
  };
  // Each case changes one condition from the sending set. A clock of 15.9 gives 15, which has bit
  // 3 set, while 7.9 gives 7, which does not.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.energy << " " << c.health << " " << int(c.flag) << " " << c.game_kind
                                    << " " << c.state << " " << c.clock);
    items.fuel = c.energy;
    craft.health = c.health;
    craft.fuel_leak = c.flag;
    craft.state = c.state;
    game_settings.net_game_kind = c.game_kind;
    game_clock.clock = c.clock;
    net_frame_update();
    settle();
    // The craft's message (type 6): its field mask, then the fields in bit
    // order, the sample time (a float) last.
    std::vector<uint32_t> masks;
    std::vector<float> energies;
    for (const NetPeerPacket& p : peers_[0].take())
      for (size_t at = 0; p.type == kIpxGameData && at + 6 <= p.payload.size();) {
        const size_t length = p.payload[at] | p.payload[at + 1] << 8;
        // The end mark reads as length 0 and stops the walk here. Without this test a zero length
        // would leave the offset where it is and the loop would not end.
        if (length < 6 || at + length > p.payload.size()) break;
        const uint8_t* m = p.payload.data() + at;
        auto u32 = [&](size_t o) {
          // The top byte is widened before its shift, since shifting a byte of 128 or more by 24
          // as a signed int would overflow.
          return static_cast<uint32_t>(m[o] | m[o + 1] << 8 | m[o + 2] << 16) | static_cast<uint32_t>(m[o + 3]) << 24;
        };
        // The mask is found from the end, so bytes between header and mask do not matter. With
        // 0x100 only the 4-byte time follows it, so it is 8 from the end; with 0x110 the energy
        // comes in between, so it is 12 from the end and the energy 8. The smallest lengths are 6
        // + 4 + 4 = 14 and 6 + 4 + 4 + 4 = 18.
        if (m[3] == 6 && length >= 14 && u32(length - 8) == 0x100) {
          masks.push_back(0x100);
        } else if (m[3] == 6 && length >= 18 && u32(length - 12) == 0x110) {
          masks.push_back(0x110);
          const uint32_t bits = u32(length - 8);
          float e;
          std::memcpy(&e, &bits, 4);
          energies.push_back(e);
        }
        at += length;
      }
    // Comparing whole lists also proves that one step sends exactly one such message.
    EXPECT_EQ(masks, std::vector<uint32_t>{c.mask});
    if (c.mask == 0x110 && masks == std::vector<uint32_t>{c.mask}) EXPECT_EQ(energies, std::vector<float>{c.energy});
  }
  game_clock.clock = clock;
  game_settings.net_game_kind = kind;
  craft = saved;
}

// The time limit is a stamp in whole seconds, ten after the last word from the player. At exactly
// ten seconds the clock equals the stamp and the player stays; one second more passes it and the
// craft is set to state 0.
TEST_F(Running, ASilentPlayerIsRemovedAfterTenSeconds) {
  start(true, 2, kLobbyPlaying);
  // A packet without messages is enough to count as a sign of life.
  peer_send(0, 1, kIpxGameData, net_packet_bytes({}));
  net_frame_update();
  ASSERT_EQ(net_timeouts[1], host_calendar_time() + 10);
  // The advance is given in nanoseconds.
  host_headless_advance(10ull * 1000000000ull);
  net_frame_update();
  EXPECT_EQ(set_state_calls[1], 0) << "not yet past the stamp";
  host_headless_advance(1000000000ull);
  net_frame_update();
  EXPECT_EQ(set_state_calls[1], 1);
}

// The silent side is the host, player 0, but the craft removed is the client's own, player 1.
TEST_F(Running, AClientWhoseHostFallsSilentRemovesItsOwnCraft) {
  start(false, 2, kLobbyPlaying);
  peer_send(0, 1, kIpxGameData, net_packet_bytes({}));
  net_frame_update();
  host_headless_advance(11ull * 1000000000ull);
  net_frame_update();
  EXPECT_EQ(set_state_calls[1], 1);
}

// The relayed mask is 0xFD, which is 255 without bit 1, the speaker's. The packet still reaches
// the speaker's machine; the mask is what keeps the line from being shown there twice.
TEST_F(Running, TheHostRelaysChatToEveryoneButTheSpeaker) {
  start(true, 3, kLobbyPlaying, 2);
  NetMessageBytes m;
  m.type = 46;
  m.arg0 = 1;
  m.body = {'h', 'e', 'y', 0};
  deliver_one(net_message_bytes(m), 1);
  net_message_queue(nullptr, 0, 0);
  settle();
  // Walks every message in each packet and collects the destination masks of the chat lines, as a
  // line may share its packet with other messages.
  auto chat_masks = [](NetPeer& peer) {
    std::vector<int> out;
    for (const NetPeerPacket& p : peer.take())
      for (size_t at = 0; p.type == kIpxGameData && at + 6 <= p.payload.size();) {
        size_t length = p.payload[at] | p.payload[at + 1] << 8;
        if (length < 6) break;
        if (p.payload[at + 3] == 46) out.push_back(p.payload[at + 2]);
        at += length;
      }
    return out;
  };
  EXPECT_EQ(chat_masks(peers_[1]), std::vector<int>{0xFD}) << "player 2 gets it";
  EXPECT_EQ(chat_masks(peers_[0]), std::vector<int>{0xFD}) << "the speaker's bit is clear";
  // A chat line without its NUL is dropped.
  m.body = {'h', 'e', 'y'};
  int32_t before = net_bad_messages;
  deliver_one(net_message_bytes(m), 2);
  EXPECT_EQ(net_bad_messages, before + 1);
}

// With the host counted, one ready from player 1 makes 2 of 2. The host first answers it with 48
// and then sends 31, the message that starts the game.
TEST_F(Running, TheHostStartsWhenEveryPlayerIsReady) {
  start(true, 2, kLobbyStarting);
  NetMessageBytes m;
  m.type = 30;
  m.arg0 = 1;
  // The ready is sent beforehand because ipx_session_start runs the whole handshake before it
  // returns.
  peer_send(0, 1, kIpxGameData, net_packet_bytes({net_message_bytes(m)}));
  ASSERT_EQ(ipx_session_start(), 1);
  EXPECT_EQ(net_lobby_state, kLobbyPlaying);
  EXPECT_EQ(net_ready_count, 2);
  settle();
  std::vector<uint8_t> types;
  for (auto& p : payloads(peers_[0]))
    if (p.size() >= 6) types.push_back(p[3]);
  EXPECT_EQ(types, (std::vector<uint8_t>{48, 31}));
}

// Both host messages are waiting before the call, so the client can finish its handshake without a
// live host.
TEST_F(Running, AClientStartsOnTheGo) {
  start(false, 2, kLobbyStarting);
  NetMessageBytes pong, go;
  pong.type = 48;
  go.type = 31;
  peer_send(0, 1, kIpxGameData, net_packet_bytes({net_message_bytes(pong)}));
  peer_send(0, 2, kIpxGameData, net_packet_bytes({net_message_bytes(go)}));
  ASSERT_EQ(ipx_session_start(), 1);
  EXPECT_EQ(net_lobby_state, kLobbyPlaying);
  EXPECT_GE(net_one_way_delay, 0.0f);
  settle();
  int32_t readies = 0;
  // Counts readies that carry the client's own player number, 1.
  for (auto& p : payloads(peers_[0])) readies += p.size() >= 6 && p[3] == 30 && p[4] == 1;
  EXPECT_GE(readies, 2) << "one before the loop, one at its first second";
}

}  // namespace

namespace {

// Each row uses a role and state that fit its message type and a body of the right shape, so the
// player number 200 is the one thing left to reject. The number must be checked before it is used
// as an index into player_pool.
TEST_F(Acceptance, AnIndexOutsideThePlayersDropsTheMessage) {
  struct Row {
    bool host;
    int32_t state;
    uint8_t type;
    std::vector<uint8_t> body;
  };
  std::vector<uint8_t> accept = {2};
  accept.resize(17, 0);
  std::vector<uint8_t> name;
  net_put_text(name, "X");
  std::vector<uint8_t> items;
  net_put_u32(items, 0);
  const Row rows[] = {{false, kLobbyJoining, 27, accept}, {true, kLobbyWaitReady, 30, {}},
                      {true, kLobbyPlaying, 35, items},   {false, kLobbyJoined, 43, {}},
                      {false, kLobbyJoined, 45, name},    {false, kLobbyJoined, 47, {1, 1}}};
  for (const Row& r : rows) {
    start(r.host, 2, r.state);
    NetMessageBytes m;
    m.type = r.type;
    m.arg0 = 200;
    m.body = r.body;
    int32_t before = net_bad_messages;
    int32_t local = session.local_player;
    deliver_one(net_message_bytes(m), 1);
    EXPECT_EQ(net_bad_messages, before + 1) << int(r.type);
    EXPECT_EQ(net_lobby_state, r.state) << int(r.type);
    // local_player is itself used as an index into player_pool, so 200 must not get into it.
    EXPECT_EQ(session.local_player, local) << int(r.type);
    // Each row starts a new session, so the old one and its peer are closed first.
    ipx_shutdown();
    peers_[0].close();
    peer_count_ = 0;
  }
}


}  // namespace

namespace {

// End times are absolute clock values. From a clock of 100 the two effects end at 220 and 460,
// lasting 120 and 360, and the tint ends at 103. The tint is set because the craft belongs to the
// local player.
TEST_F(NetProtocol, ItemEffectsSetTheirEndTimesAndTheLocalTint) {
  start(false, 2, kLobbyPlaying);  // local player 1; the peer is the host
  PlayerItems items;
  PlayerCraft& craft = player_pool[1];
  PlayerItems* old = craft.items;
  craft.items = &items;
  game_clock.clock = 100.0;
  tint_kind = 0;
  NetMessageBytes m;
  m.type = 35;
  m.arg0 = 1;
  m.arg1 = 6;
  net_put_u32(m.body, 0x2000 | 0x4000);
  deliver_one(net_message_bytes(m), 1);
  EXPECT_EQ(craft.freeze_time, 220.0f);
  EXPECT_EQ(craft.invulnerable_time, 460.0f);
  EXPECT_EQ(tint_kind, 2);
  EXPECT_EQ(tint_end_time, 103.0f);
  // Subtype 7 selects the lowest kind present (10 when none).
  m.arg1 = 7;
  m.body.clear();
  // Kind n has bit n + 1, so 0x10 is kind 3 and 0x40 is kind 5; the lower one, 3, is selected.
  net_put_u32(m.body, 0x10 | 0x40);
  deliver_one(net_message_bytes(m), 2);
  EXPECT_EQ(craft.selected_item, 3);
  m.body.clear();
  net_put_u32(m.body, 0);
  deliver_one(net_message_bytes(m), 3);
  EXPECT_EQ(craft.selected_item, 10);
  craft.items = old;
  craft.freeze_time = craft.invulnerable_time = 0.0f;
  craft.selected_item = 0;
  game_clock.clock = 0.0;
  tint_kind = 0;
}

}  // namespace

namespace {

// At namespace scope because the sink lambda below captures nothing and so cannot reach a local
// vector.
std::vector<std::vector<uint8_t>> streamed;

// The client's crash at a game started from the front end's lobby: during
// the start handshake the host's world stream brings the client's people
// (frame messages) into the cells they have walked to on the host, and the
// first walk over those cells (a person's ground probe) met a stack copy of
// a person linked there. Each list now holds only records, each person
// heads the list of the cell it stands in, and the probes walk them.
TEST_F(NetProtocol, TheHostsWorldStreamAtTheStartMovesTheClientsPeopleIntoWholeCellLists) {
  std::memset(world_grid, 0, sizeof world_grid);
  constexpr int32_t kPeople = 6;
  // The host's people, where they have walked, streamed as the host does.
  net_reset();
  session.net_game = 1;
  session.host = 1;
  for (int32_t i = 0; i < kPeople; ++i) {
    human_pool[i].sub_state = 1;
    // Person i stands at x = 30.5 + 3i and z = 40.5, so the six are in six different cells.
    ZtMatrixTranslate(human_pool[i].frame, 30.5f + 3.0f * static_cast<float>(i), 0.0f, 40.5f, kZtCombineReplace);
  }
  streamed.clear();
  obj_message_sink = [](const uint8_t* bytes, int32_t length) { streamed.emplace_back(bytes, bytes + length); };
  for (int32_t n = 0; n < 40; ++n) net_world_stream();
  // The sink is removed before the messages are replayed; a message added to the vector during
  // that loop could move its storage.
  obj_message_sink = nullptr;
  ASSERT_GE(streamed.size(), static_cast<size_t>(kPeople));
  // The client's people where its own level put them, two to a cell.
  for (int32_t i = 0; i < kPeople; ++i) {
    // Person i is put in column 10 + i / 2 of row 10, at x = 10.25 or 10.5 within it. Persons 2
    // and 3, for example, share column 11, so the stream has to take members out of lists that
    // hold two.
    ZtMatrixTranslate(human_pool[i].frame, 10.25f + 0.25f * static_cast<float>(i % 2) + static_cast<float>(i / 2), 0.0f,
                      10.5f, kZtCombineReplace);
    obj_relink_cell(&human_pool[i]);
  }
  start(false, 2, kLobbyStarting);
  const int32_t bad = net_bad_messages;
  int32_t sequence = 1;
  for (const std::vector<uint8_t>& m : streamed) deliver_one(m, sequence++);
  session.net_game = 0;
  EXPECT_EQ(net_bad_messages, bad) << "every streamed message is taken";
  // Returns null when the lists are whole and otherwise a text, which the assertion prints.
  const char* fault = obj_cell_lists_fault();
  ASSERT_EQ(fault, nullptr) << fault;
  for (int32_t i = 0; i < kPeople; ++i) {
    Human* h = &human_pool[i];
    // world_cell takes the row (z) first and then the column (x): person 2 at x = 36.5 and z =
    // 40.5 belongs in cell (40, 36).
    EXPECT_EQ(h->cell, world_cell(40, 30 + 3 * i)) << i;
    EXPECT_EQ(h->cell->objects, h) << i;
    // The cell the person came from must be empty, as both of its people have moved away.
    EXPECT_EQ(world_cell(10, 10 + i / 2)->objects, nullptr) << i;
    ZtVector at{h->frame->pos[0], 5.0f, h->frame->pos[2]};
    EXPECT_EQ(ground_probe(&at), nullptr) << i;
  }
  for (int32_t i = 0; i < kPeople; ++i) {
    // The grid and the pool are global, so the people are unlinked again to leave no list entries
    // for later tests.
    cell_unlink_object(human_pool[i].cell, &human_pool[i]);
    human_pool[i].sub_state = 0;
  }
}

}  // namespace
