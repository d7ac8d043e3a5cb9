// The IPX transport over the platform's IPX driver.
//
// Every packet carries a 5-byte transport header after the IPX header: an
// i32 sequence number (little-endian) and a packet type. Received blocks are
// taken in sequence order; duplicates, echoes and strangers are dropped by
// posting the block again. Flow control: every P-th game packet (P = 8 on the
// host, 4 on a client) the sender runs a round that waits, at most 3 s, for
// the receivers' acknowledgements.
#include "game/net/ipx.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/core/camera_modes.h"
#include "game/core/display.h"
#include "game/core/input.h"
#include "game/core/overlay.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/text.h"
#include "game/net/net.h"
#include "game/net/net_bytes.h"
#include "game/objects/player_record.h"
#include "platform/dos.h"
#include "platform/ipx.h"
#include "platform/platform.h"

IpxState ipx_state;
void (*ipx_notice_hook)() = nullptr;

namespace {

constexpr uint16_t kSessionSockets[4] = {0x8567, 0xB784, 0x4509, 0x9874};
constexpr int32_t kFullLimit = 48;
constexpr int32_t kRoundSeconds = 3;

// A DOS memory block: the selector is what frees it, and linear is segment * 16. A linear of 0
// means the allocation failed or the block was freed.
struct BlockEntry {
  uint16_t selector;
  uint16_t segment;
  uint32_t linear;
};

// Block 0 is used for sending only and is never posted to listen; blocks 1 and up receive, which
// is why the receive loops start at 1.
BlockEntry blocks[kIpxBlocks];
uint16_t session_socket = kSessionSockets[0];
uint16_t open_socket = 0;  // network byte order, as the driver gave it
bool opened = false;
// Snapshot taken by ipx_receive_scan of the blocks that were full when the scan began.
bool marked[kIpxBlocks];

// Null while the transport is closed, for an index out of range, and for a block whose allocation
// failed, so callers test the result before reading.
uint8_t* block_ptr(int32_t i) {
  if (!opened || i < 0 || i >= static_cast<int32_t>(kIpxBlocks) || blocks[i].linear == 0) return nullptr;
  return static_cast<uint8_t*>(host_real_ptr(blocks[i].linear, kIpxBlockBytes));
}

uint16_t get16be(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
int32_t get32le(const uint8_t* p) { return static_cast<int32_t>(net_get32(p)); }
void put32le(uint8_t* p, int32_t v) { net_put32(p, static_cast<uint32_t>(v)); }

bool in_play() {
  return net_lobby_state == kLobbyStarting || net_lobby_state == kLobbyWaitReady ||
         net_lobby_state == kLobbyPlaying;
}

// Posts a listening block again; whatever it held is dropped.
void repost(int32_t i) {
  // The pending mark is cleared before the driver gets the block, so the next packet to land in it
  // starts out unscanned.
  uint8_t* b = block_ptr(i);
  if (!b) return;
  b[kIpxPending] = 0;
  host_ipx_listen(blocks[i].linear);
}

void drop(int32_t i) {
  ++ipx_state.dropped;
  repost(i);
}

// A completed block that holds a well-formed datagram: completion 0 and an
// IPX length that leaves a payload of 0..507 bytes.
bool block_sound(const uint8_t* b) {
  if (b[9] != 0) return false;
  int32_t length = get16be(b + kIpxHeader + 2);
  return length >= static_cast<int32_t>(kIpxOverhead) &&
         length - static_cast<int32_t>(kIpxOverhead) <= static_cast<int32_t>(kIpxMaxPayload);
}

int32_t payload_length(const uint8_t* b) {
  return get16be(b + kIpxHeader + 2) - static_cast<int32_t>(kIpxOverhead);
}

// The source node field of the IPX header, which follows the 42-byte event control block at the
// start of the block.
const uint8_t* source_node(const uint8_t* b) { return b + 64; }
int32_t block_sequence(const uint8_t* b) { return get32le(b + kIpxSequence); }

// An IPX address is 4 bytes of network followed by 6 of node. Broadcasts can come back to their
// sender, and this test recognises them.
bool is_own(const uint8_t* node) { return std::memcmp(node, ipx_state.own_address + 4, 6) == 0; }

// A packet whose first message is a join request: a running game takes it
// from a machine it does not know, so that it can refuse it.
bool asks_to_join(const uint8_t* b) {
  return payload_length(b) >= static_cast<int32_t>(kNetHeader) && b[kIpxPayload + 3] == kNetJoinRequest;
}

bool deadline_passed(int64_t deadline) { return host_calendar_time() >= deadline; }

// Bits of players 1 and up; the host's own bit 0 is masked out. With 3 players: (1 << 3) - 1 = 7,
// and 7 & 0xFE = 6, players 1 and 2.
int32_t others_mask() {
  return static_cast<int32_t>(((1u << session.player_count) - 1u) & 0xFEu);
}

// Language string n followed by a newline; the program then ends with 1.
[[noreturn]] void fail_exit(int32_t n) {
  const char* text = language_string(n);
  std::printf("%s\n", text ? text : "");
  std::fflush(stdout);
  std::exit(1);
}

// Tells the player that the game is waiting for the network. A hook replaces the drawing entirely;
// without one, nothing is drawn outside the game screen.
void notice() {
  if (ipx_notice_hook) {
    ipx_notice_hook();
    return;
  }
  if (session.screen_state != kStateGame || session.view_mode < 0 || !screen_info.raster) return;
  const char* text = language_string(223);
  int32_t at = screen_info.height == 200 ? 8 : 16;
  if (text && game_font) text_draw(text, at, at, game_font, screen_info.raster, 1);
  screen_present();
}

}  // namespace

int32_t ipx_present() { return host_ipx_present() == 0xFF ? 1 : 0; }

// Takes effect at the next opening of the transport: ipx_init reads the socket only when it is
// closed. An index outside 0..3 leaves the choice as it was.
int32_t ipx_session_select(int32_t index) {
  if (index < 0 || index > 3) return 0;
  session_socket = kSessionSockets[index];
  return 1;
}

uint16_t ipx_session_socket() { return session_socket; }
bool ipx_open() { return opened; }
uint8_t* ipx_block(int32_t index) { return block_ptr(index); }

// Counts each receive block the driver has finished with (in-use byte 0), including those already
// scanned and still waiting for their reader.
int32_t ipx_full_blocks() {
  int32_t n = 0;
  for (uint32_t i = 1; i < kIpxBlocks; ++i) {
    const uint8_t* b = block_ptr(static_cast<int32_t>(i));
    if (b && b[8] == 0) ++n;
  }
  return n;
}

void ipx_listens_repost() {
  for (uint32_t i = 1; i < kIpxBlocks; ++i) {
    const uint8_t* b = block_ptr(static_cast<int32_t>(i));
    if (b && b[8] == 0) repost(static_cast<int32_t>(i));
  }
}

// Resets the session state, and opens the socket and allocates the blocks only when the transport
// is closed. On an open transport the full blocks are posted again, so packets of the previous
// session are not read in the new one.
void ipx_init(int32_t host) {
  IpxState& s = ipx_state;
  s.sequence = 0;
  // Everyone counts as having acknowledged, so a first round has nothing to wait for.
  s.acked_count = 8;
  std::memset(s.acked, 1, sizeof s.acked);
  s.late = 0;
  s.started = 0;
  s.round = 0;
  std::memset(net_timeouts, 0, sizeof(int32_t) * 8);
  std::memset(s.nodes, 0, 8 * 6);
  std::memset(s.last_seq, 0, sizeof s.last_seq);
  std::memset(s.previous_seq, 0, sizeof s.previous_seq);
  // Every session takes the caller's role, on a transport already open too.
  s.host = host ? 1 : 0;
  if (opened) {
    ipx_listens_repost();
    return;
  }
  if (!ipx_present()) fail_exit(70);
  uint16_t dx = host_ipx_swap16(session_socket);
  if (host_ipx_socket_open(0, &dx) != 0) fail_exit(71);
  open_socket = dx;
  // Must be set before the blocks are built below, because block_ptr gives null while the
  // transport is closed.
  opened = true;
  session.transport_open = 1;
  // The own address lands in a DOS block first (the driver writes only there).
  uint16_t seg = 0, sel = 0;
  bool have_address = false;
  if (host_dpmi_dos_alloc(1, &seg, &sel, nullptr)) {
    uint32_t lin = static_cast<uint32_t>(seg) * 16u;
    if (host_ipx_address_get(lin) == 0) {
      std::memcpy(s.own_address, host_real_ptr(lin, 10), 10);
      have_address = true;
    }
    host_dpmi_dos_free(sel);
  }
  if (!have_address) std::printf("%s\n", language_string(72) ? language_string(72) : "");
  // Rounds the block size up to whole 16-byte paragraphs, the unit of DOS allocation.
  constexpr uint16_t paragraphs = (kIpxBlockBytes + 15) / 16;
  for (uint32_t i = 0; i < kIpxBlocks; ++i) {
    BlockEntry& e = blocks[i];
    e = {};
    // A failed allocation leaves linear at 0, and every loop over the blocks then passes over this
    // one.
    if (!host_dpmi_dos_alloc(paragraphs, &e.segment, &e.selector, nullptr)) continue;
    e.linear = static_cast<uint32_t>(e.segment) * 16u;
    uint8_t* b = block_ptr(static_cast<int32_t>(i));
    std::memset(b, 0, kIpxBlockBytes);
    std::memcpy(b + 10, &open_socket, 2);  // already network byte order
    net_put16(b + 34, 1);
    // The driver wants the fragment's address as real-mode offset and segment: linear 0x1236A
    // becomes offset 0xA, segment 0x1236.
    uint32_t frag = e.linear + kIpxHeader;
    net_put16(b + 36, frag & 15u);
    net_put16(b + 38, frag >> 4);
    // The send block gets its fixed destination here, the own network and the own socket; the node
    // is filled in for each send.
    if (i == 0) {
      std::memcpy(b + 48, s.own_address, 4);
      std::memcpy(b + 58, &open_socket, 2);
      continue;
    }
    // Any nonzero in-use byte will do: the scans take a block with 0 here as holding a packet.
    b[8] = 0x1D;
    net_put16(b + 40, kIpxListenFragment);
    if (host_ipx_listen(e.linear) != 0) std::printf("%s\n", language_string(73) ? language_string(73) : "");
  }
  // Node slot 8 is the broadcast address, reached through mask bit 8 (0x100). Slots 0 to 7 are the
  // players.
  std::memset(s.nodes[8], 0xFF, 6);
}

void ipx_shutdown() {
  if (!opened) return;
  // The socket is closed before the memory is freed, since closing cancels the listens and the
  // driver could otherwise still write into the blocks.
  host_ipx_socket_close(open_socket);
  for (BlockEntry& e : blocks) {
    if (e.linear) host_dpmi_dos_free(e.selector);
    e = {};
  }
  opened = false;
  session.transport_open = 0;
}

// Takes a new sequence number for the packet, and keeps it used even if the send fails. Receivers
// in play compare these numbers, so repeated messages must come through here to be taken as new.
int32_t ipx_send(uint32_t mask, uint8_t* payload, int32_t length) {
  ipx_state.sequence += 1;
  return ipx_packet_send(mask, payload, length, ipx_state.sequence, kIpxGameData);
}

int32_t ipx_broadcast(uint8_t* payload, int32_t length) { return ipx_send(0x100, payload, length); }

// Sends one packet to each node in the mask, or to the last sender when the mask is 0. Returns 0
// at the first failed send, leaving the higher bits unsent, and 1 when all went out or the network
// layer is switched off. Game data may also run a flow-control round before this returns.
int32_t ipx_packet_send(uint32_t mask, uint8_t* payload, int32_t length, int32_t sequence, int32_t type) {
  if (net_layer_switch == 0) return 1;
  uint8_t* b = block_ptr(0);
  if (!b || length < 0 || length > kNetPacketMax) return 0;
  uint8_t* out = b + kIpxPayload;
  if (length > 0) std::memcpy(out, payload, static_cast<size_t>(length));
  // Two zero bytes follow the payload whenever they fit, so an empty control packet travels with a
  // payload of 2 bytes.
  if (length <= kNetPacketMax - 2) {
    out[length] = 0;
    out[length + 1] = 0;
    length += 2;
  }
  put32le(b + kIpxSequence, sequence);
  b[kIpxType] = static_cast<uint8_t>(type);
  net_put16(b + 40, static_cast<uint32_t>(length) + kIpxOverhead);
  // All sends share block 0, so its in-use byte must drop to 0 before the node is changed;
  // otherwise a packet still queued would be altered. The node goes into both the IPX destination
  // and the immediate address, which is delivery without a router.
  auto send_to = [&](const uint8_t* node) -> bool {
    while (b[8] != 0) host_poll();
    std::memcpy(b + 52, node, 6);
    std::memcpy(b + 28, node, 6);
    return host_ipx_send(blocks[0].linear) == 0;
  };
  if (mask == 0) {
    if (!send_to(ipx_state.last_sender)) return 0;
  } else {
    for (int32_t bit = 0; bit <= 8; ++bit)
      if ((mask & (1u << bit)) && !send_to(ipx_state.nodes[bit])) return 0;
  }
  // Only game data starts a round. The round's own request and go packets have other types, so
  // they cannot start another one from inside it.
  if (type == kIpxGameData) {
    int32_t p = ipx_state.host ? 8 : 4;
    // On the host p is 8, so packets 7, 15 and 23 qualify. If 15 is the first one in play it only
    // sets started, and round becomes 23. Packet 23 then runs a round that collects
    // acknowledgements carrying 23, and only afterwards does round move to 31.
    if (sequence % p == p - 1 && in_play()) {
      if (!ipx_state.started)
        ipx_state.started = 1;
      else
        ipx_sync_round();
      ipx_state.round = sequence + p;
    }
  }
  return 1;
}

// Checks newly arrived blocks in ascending sequence order and either drops each or sets its
// pending mark, which makes it visible to ipx_receive and ipx_control_packets_handle. Working from
// a snapshot bounds the loop: a packet that arrives meanwhile waits for the next scan.
void ipx_receive_scan() {
  IpxState& s = ipx_state;
  s.pending_count = 0;
  for (uint32_t i = 1; i < kIpxBlocks; ++i) {
    const uint8_t* b = block_ptr(static_cast<int32_t>(i));
    marked[i] = b && b[8] == 0;
    if (marked[i]) ++s.pending_count;
  }
  for (;;) {
    int32_t best = -1;
    int32_t best_seq = 0;
    for (uint32_t i = 1; i < kIpxBlocks; ++i) {
      if (!marked[i]) continue;
      const uint8_t* b = block_ptr(static_cast<int32_t>(i));
      // Blocks accepted by an earlier scan keep their mark until their reader takes them, and are
      // not checked twice.
      if (b[8] != 0 || b[kIpxPending] != 0) continue;
      int32_t seq = block_sequence(b);
      if (best < 0 || seq < best_seq) {
        best = static_cast<int32_t>(i);
        best_seq = seq;
      }
    }
    if (best < 0) return;
    uint8_t* b = block_ptr(best);
    marked[best] = false;
    if (!block_sound(b) || is_own(source_node(b))) {
      drop(best);
      continue;
    }
    int32_t type = b[kIpxType];
    if (type != kIpxGameData && type != kIpxAck && type != kIpxGameDataAlt && type != kIpxSyncRequest &&
        type != kIpxSyncGo) {
      drop(best);
      continue;
    }
    b[kIpxPending] = 1;
    // Before play, and for control packets at any time, there is no check of sender or sequence
    // here; control packets have their sender checked by their handler.
    if (!in_play() || (type != kIpxGameData && type != kIpxGameDataAlt)) continue;
    int32_t p = ipx_node_find(source_node(b));
    if (p < 0 && asks_to_join(b)) continue;
    if (p < 0 || (s.host && !(net_connected_mask & (1u << p)))) {
      drop(best);
      continue;
    }
    // The sender's timeout moves to 10 seconds from now before the duplicate test, so even a
    // repeated packet shows that the player is alive.
    net_timeouts[p] = static_cast<int32_t>(host_calendar_time() + 10);
    s.previous_seq[p] = s.last_seq[p];
    s.last_seq[p] = best_seq;
    // A previous number of 0 means nothing was received from this player before, so its first
    // packet is taken whatever its number.
    if (s.previous_seq[p] != 0 && best_seq <= s.previous_seq[p]) {
      drop(best);
      continue;
    }
    // The period is the sender's, not ours: the host hears clients, whose rounds come every 4
    // packets, and a client hears the host, every 8. On packet 15 from the host a client answers
    // 15 + 8 = 23, the value the host then holds in round.
    int32_t ack_p = s.host ? 4 : 8;
    if (s.last_seq[p] % ack_p == ack_p - 1) {
      uint8_t value[8] = {};
      put32le(value, s.last_seq[p] + ack_p);
      // The acknowledgement reuses the current sequence number. Taking a new one would leave a gap
      // in the numbering of the game data.
      ipx_packet_send(1u << p, value, 4, s.sequence, kIpxAck);
    }
  }
}

// Copies out the accepted game packet with the lowest sequence number and posts its block again.
// Returns the payload length, which may be 0, or -1 when nothing waits. The destination must have
// room for the largest payload, kIpxMaxPayload. The sender is kept in last_sender for
// ipx_last_sender, ipx_node_add and replies with mask 0.
int32_t ipx_receive(uint8_t* destination) {
  IpxState& s = ipx_state;
  int32_t best = -1;
  int32_t best_seq = 0;
  for (uint32_t i = 1; i < kIpxBlocks; ++i) {
    const uint8_t* b = block_ptr(static_cast<int32_t>(i));
    if (!b || b[8] != 0 || b[kIpxPending] != 1) continue;
    int32_t type = b[kIpxType];
    if (type != kIpxGameData && type != kIpxGameDataAlt) continue;
    int32_t seq = block_sequence(b);
    if (in_play()) {
      int32_t p = ipx_node_find(source_node(b));
      // In play, a packet more than one past the last number scanned from its sender stays in its
      // block for a later call.
      if (p >= 0 && seq > s.last_seq[p] + 1) continue;
    }
    if (best < 0 || seq < best_seq) {
      best = static_cast<int32_t>(i);
      best_seq = seq;
    }
  }
  if (best < 0) return -1;
  uint8_t* b = block_ptr(best);
  std::memcpy(s.last_sender, source_node(b), 6);
  int32_t length = payload_length(b);
  std::memcpy(destination, b + kIpxPayload, static_cast<size_t>(length));
  repost(best);
  return length;
}

void ipx_control_packets_handle() {
  IpxState& s = ipx_state;
  for (uint32_t i = 1; i < kIpxBlocks; ++i) {
    uint8_t* b = block_ptr(static_cast<int32_t>(i));
    if (!b || b[8] != 0 || b[kIpxPending] != 1) continue;
    int32_t type = b[kIpxType];
    if (type != kIpxAck && type != kIpxSyncRequest && type != kIpxSyncGo) continue;
    int32_t p = ipx_node_find(source_node(b));
    // Control packets of strangers, and on a client those not from the host,
    // would hold their block for ever.
    if (p < 0 || (!s.host && p != 0)) {
      drop(static_cast<int32_t>(i));
      continue;
    }
    if (type == kIpxAck) {
      // An acknowledgement too short to hold a value becomes the lowest integer: it is never
      // counted, and its block is posted again below.
      int32_t v = payload_length(b) >= 4 ? get32le(b + kIpxPayload) : INT32_MIN;
      // A value beyond the next round is no acknowledgement of ours: left
      // waiting, it would hold its block for good.
      if (v > s.round + 16) {
        drop(static_cast<int32_t>(i));
        continue;
      }
      // With round at 23, a value of 15 is stale and is only released, and 23 is counted and
      // released. A value of 31 came early: it counts now but keeps its block, so that it counts
      // again once round is 31.
      if (s.round <= v && !s.acked[p]) {
        s.acked[p] = 1;
        ++s.acked_count;
      }
      if (s.round >= v) repost(static_cast<int32_t>(i));
    } else if (type == kIpxSyncRequest) {
      // Posted again before the wait, so that the request is not met a second time and its block
      // is free to receive.
      repost(static_cast<int32_t>(i));
      if (!s.host) ipx_sync_wait();
    } else if (s.late) {
      // The go of a round this machine gave up waiting for. Any other go
      // stays for the wait that its sync request starts: a go handled
      // before its request would leave that wait nothing to find.
      repost(static_cast<int32_t>(i));
      s.late = 0;
    }
  }
}

// The scan has to come first, because the control handler looks only at blocks the scan has marked
// pending.
void ipx_poll() {
  if (!opened) return;
  ipx_receive_scan();
  ipx_control_packets_handle();
}

// Waits until the receivers have acknowledged, 3 seconds have passed or 48 blocks are full, then
// clears the acknowledgements for the next round. The caller goes on in each case and is not told
// which it was.
void ipx_sync_round() {
  IpxState& s = ipx_state;
  int64_t deadline = host_calendar_time() + kRoundSeconds;
  if (s.host) {
    ipx_receive_scan();
    ipx_control_packets_handle();
    // If all have acknowledged already, no packet is sent and play does not pause. Otherwise the
    // request puts the clients into ipx_sync_wait and the go releases them, even when the wait ran
    // out.
    if (s.acked_count < session.player_count - 1) {
      notice();
      uint8_t none[2] = {};
      uint32_t mask = static_cast<uint32_t>(others_mask());
      ipx_packet_send(mask, none, 0, s.sequence, kIpxSyncRequest);
      while (s.acked_count < session.player_count - 1 && !deadline_passed(deadline) &&
             ipx_full_blocks() < kFullLimit) {
        host_poll();
        ipx_receive_scan();
        ipx_control_packets_handle();
      }
      ipx_packet_send(mask, none, 0, s.sequence, kIpxSyncGo);
    }
  } else {
    // One acknowledgement is enough for a client, as the control handler accepts them only from
    // the host.
    while (s.acked_count < 1 && !deadline_passed(deadline) && ipx_full_blocks() < kFullLimit) {
      notice();
      host_poll();
      ipx_receive_scan();
      ipx_control_packets_handle();
    }
  }
  s.acked_count = 0;
  std::memset(s.acked, 0, sizeof s.acked);
  // Players who are gone count as acknowledged in advance, or each round would run to its
  // deadline. With 4 players and player 2 gone the count starts at 1, and two real
  // acknowledgements reach the 3 needed.
  if (s.host) {
    for (int32_t p = 1; p < session.player_count && p < 8; ++p) {
      if (!(net_connected_mask & (1u << p))) {
        s.acked[p] = 1;
        ++s.acked_count;
      }
    }
  }
}

// Holds a client until the host's go arrives. Returns 1 then, or 0 on timeout or too many full
// blocks; late is set in that case, so that a go arriving afterwards is discarded instead of
// ending the next wait.
int32_t ipx_sync_wait() {
  int64_t deadline = host_calendar_time() + kRoundSeconds;
  notice();
  while (!deadline_passed(deadline) && ipx_full_blocks() < kFullLimit) {
    for (uint32_t i = 1; i < kIpxBlocks; ++i) {
      uint8_t* b = block_ptr(static_cast<int32_t>(i));
      // The pending mark is not tested, since a go may have been scanned before its request was
      // handled. The block may equally be unscanned, hence the check that it is sound.
      if (b && b[8] == 0 && block_sound(b) && b[kIpxType] == kIpxSyncGo &&
          ipx_node_find(source_node(b)) == 0) {
        repost(static_cast<int32_t>(i));
        return 1;
      }
    }
    host_poll();
    // Scanning also sends the acknowledgements that the host is waiting for.
    ipx_receive_scan();
  }
  ipx_state.late = 1;
  return 0;
}

// Searches only the first player_count slots, so a node is not found until the count covers it.
// Returns -1 for a stranger.
int32_t ipx_node_find(const uint8_t* node) {
  for (int32_t p = session.player_count - 1; p >= 0; --p)
    if (p < 8 && std::memcmp(ipx_state.nodes[p], node, 6) == 0) return p;
  return -1;
}

int32_t ipx_last_sender() { return ipx_node_find(ipx_state.last_sender); }

// Registers the sender of the packet ipx_receive took last. A negative slot returns the sender's
// existing index or appends it, with -1 when 8 players are in. A given slot is overwritten and the
// count rises by one whichever slot it is, so call it once per player.
int32_t ipx_node_add(int32_t slot) {
  IpxState& s = ipx_state;
  if (slot < 0) {
    int32_t p = ipx_last_sender();
    if (p >= 0) return p;
    if (session.player_count >= 8) return -1;
    p = session.player_count;
    std::memcpy(s.nodes[p], s.last_sender, 6);
    session.player_count += 1;
    return p;
  }
  if (slot >= 8) return -1;
  std::memcpy(s.nodes[slot], s.last_sender, 6);
  if (session.player_count < 8) session.player_count += 1;
  return slot;
}

// Closes the gap by moving the later players down one slot and telling each its new index.
// Removing 1 of 4 players moves 2 to 1 and 3 to 2, clears slot 3 and broadcasts a count of 3. Slot
// 0 cannot be removed.
void ipx_player_remove(int32_t slot) {
  IpxState& s = ipx_state;
  if (slot < 1 || slot >= session.player_count) return;
  session.player_count -= 1;
  uint8_t message[16];
  for (int32_t i = slot; i < session.player_count; ++i) {
    std::memcpy(s.nodes[i], s.nodes[i + 1], 6);
    char name[128];
    player_name_full(&player_pool[i + 1], name);
    player_name_set(i, name);
    player_pool[i].team = player_pool[i + 1].team;
    net_message_queue(nullptr, 0, 0);
    int32_t off = 0;
    net_message_header_write(kNetPlayerIndex, i, 0, message, &off);
    net_put16(message, static_cast<uint32_t>(off));
    s.sequence += 1;
    // The node was moved above, so bit i now reaches the player who is being renumbered.
    ipx_packet_send(1u << i, message, off, s.sequence, kIpxGameData);
  }
  std::memset(s.nodes[session.player_count], 0, 6);
  net_message_queue(nullptr, 0, 0);
  int32_t off = 0;
  net_message_header_write(kNetPlayerCount, session.player_count, 0, message, &off);
  net_put16(message, static_cast<uint32_t>(off));
  ipx_send(0x100, message, off);
}

// Dispatches messages in 5 batches of 64, each after the first waiting for the clock's second to
// change. Returns 1 as soon as a message has set the lobby to idle, and 0 if none did.
int32_t ipx_host_search() {
  net_lobby_state = kLobbySearching;
  net_status_text = language_string(74);
  if (net_lobby_status) net_lobby_status(net_status_text);
  int64_t second = host_calendar_time();
  for (int32_t batch = 0; batch < 5; ++batch) {
    if (batch > 0) {
      while (host_calendar_time() == second) host_poll();
      second = host_calendar_time();
    }
    for (int32_t n = 0; n < 64; ++n) {
      host_poll();
      net_messages_dispatch();
      if (net_lobby_state == kLobbyIdle) {
        ipx_state.host = 0;  // another machine hosts: the transport answers as a client from here on
        return 1;
      }
    }
  }
  return 0;
}

namespace {

void ready_send(uint32_t mask, int32_t type, int32_t arg0) {
  uint8_t message[16];
  int32_t off = 0;
  net_message_queue(nullptr, 0, 0);
  net_message_header_write(type, arg0, 0, message, &off);
  net_put16(message, static_cast<uint32_t>(off));
  ipx_send(mask, message, off);
}

bool escape_read() { return key_read_press() == 27; }

}  // namespace

// Brings all machines into play together: clients repeat their ready message until the go arrives,
// while the host waits for the ready count and then broadcasts the go. Escape ends either wait,
// and the lobby state still becomes playing with a result of 1.
int32_t ipx_session_start() {
  std::memset(net_ready, 0, 8);
  net_ready[0] = 1;
  net_ready_count = 1;
  if (!session.host) {
    net_one_way_delay = 0.0f;
    ready_send(1, kNetReady, session.local_player);
    int64_t last_second = INT64_MIN;
    int32_t sent = 0;
    double sent_clock = 0.0;
    double total = 0.0;
    for (;;) {
      int64_t now = host_calendar_time();
      if (now != last_second) {
        last_second = now;
        ready_send(1, kNetReady, session.local_player);
        ++sent;
        sent_clock = game_clock.clock;
      }
      host_poll();
      if (net_messages_dispatch() == kNetPong) total += game_clock.clock - sent_clock;
      clock_update(0);
      if (net_lobby_state == kLobbyPlaying || escape_read()) break;
    }
    // Each pong adds the time since the latest ready, a full round trip, hence the 2. Three
    // readies answered after 0.1, 0.2 and 0.3 s give 0.6 / 6 = 0.1 s one way.
    if (sent > 0) net_one_way_delay = static_cast<float>(total / (2.0 * sent));
  } else {
    net_lobby_state = kLobbyWaitReady;
    for (;;) {
      host_poll();
      net_messages_dispatch();
      // The ready count began at 1 for the host itself, so it is compared with all connected
      // players.
      if (__builtin_popcount(net_connected_mask) <= net_ready_count || escape_read()) break;
    }
    ready_send(0x100, kNetGo, 0);
  }
  net_lobby_state = kLobbyPlaying;
  return 1;
}

float ipx_mean_round_trip() { return net_one_way_delay * 2.0f; }
