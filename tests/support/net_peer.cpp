/*
 * Plays the other machines of a network game inside one process. A NetPeer owns DOS memory blocks,
 * each holding an ECB and its packet: one for sending, the rest posted as listens that take()
 * reads and posts again. NetTest runs the game's transport on machine 0 and fills its node table
 * with the peers' addresses. The selected machine is shared by the whole host, so peer calls
 * switch it only for their own scope.
 */
#include "tests/support/net_peer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/ipx.h"
#include "platform/platform.h"
#include "game/net/ipx.h"
#include "tests/support/port_claim.h"
#include "tools/writers/net_writer.h"

namespace {

// The packet starts at offset 42 and may take 576 bytes, so 618 of the 640 are used; the size is
// also a whole 40 paragraphs.
constexpr uint32_t kBytes = 640;

// Returns to machine 0 on every way out, early returns included. Scopes do not nest: an inner one
// would leave the outer on machine 0.
struct MachineScope {
  explicit MachineScope(int m) { host_ipx_machine(m); }
  ~MachineScope() { host_ipx_machine(0); }
};

}  // namespace

// On failure the block comes back with a null p, which callers test. A real-mode segment counts
// 16-byte paragraphs, so segment 0x2000 gives linear address 0x20000.
NetPeer::Block NetPeer::alloc() {
  Block b;
  uint16_t segment = 0;
  if (!host_dpmi_dos_alloc(kBytes / 16, &segment, &b.selector, nullptr)) return b;
  b.linear = static_cast<uint32_t>(segment) * 16;
  b.p = static_cast<uint8_t*>(host_real_ptr(b.linear, kBytes));
  std::memset(b.p, 0, kBytes);
  return b;
}

bool NetPeer::open(int machine, uint16_t socket, int listens) {
  machine_ = machine;
  socket_ = socket;
  MachineScope scope(machine);
  // The socket calls take the number byte-swapped, while socket_ keeps it as given; close() swaps
  // it again.
  uint16_t dx = host_ipx_swap16(socket);
  if (host_ipx_socket_open(0, &dx) != 0) return false;
  Block a = alloc();
  if (!a.p || host_ipx_address_get(a.linear) != 0) return false;
  // The node is the last six bytes of the address, after the four-byte network number.
  std::memcpy(node_.data(), a.p + 4, 6);
  host_dpmi_dos_free(a.selector);
  send_ = alloc();
  for (int i = 0; i < listens; ++i) {
    Block b = alloc();
    if (!b.p) return false;
    ipx_ecb_write(b.p, socket, IpxNode{}, {IpxFragment{b.linear + 42, 576}});
    if (host_ipx_listen(b.linear) != 0) return false;
    listens_.push_back(b);
  }
  return true;
}

void NetPeer::close() {
  MachineScope scope(machine_);
  host_ipx_socket_close(host_ipx_swap16(socket_));
  for (Block& b : listens_) host_dpmi_dos_free(b.selector);
  listens_.clear();
  if (send_.p) host_dpmi_dos_free(send_.selector);
  send_ = {};
}

bool NetPeer::send_raw(const IpxNode& dest, const std::vector<uint8_t>& data) {
  // The 30-byte header counts towards the 576, leaving 546 bytes of data, or 541 of payload once
  // send() has added sequence and type.
  if (!send_.p || data.size() + 30 > 576) return false;
  IpxPacket p;
  p.destSocket = socket_;
  p.sourceSocket = socket_;
  p.destNode = dest;
  p.data = data;
  std::vector<uint8_t> bytes = ipx_packet_bytes(p);
  MachineScope scope(machine_);
  std::memset(send_.p, 0, kBytes);
  ipx_ecb_write(send_.p, socket_, dest, {IpxFragment{send_.linear + 42, static_cast<uint16_t>(bytes.size())}});
  std::memcpy(send_.p + 42, bytes.data(), bytes.size());
  // Success needs both the call accepted and a zero completion code in the block.
  return host_ipx_send(send_.linear) == 0 && send_.p[HOST_ECB_COMPLETION] == 0;
}

bool NetPeer::send(const IpxNode& dest, int32_t sequence, uint8_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> data;
  net_put_u32(data, static_cast<uint32_t>(sequence));
  data.push_back(type);
  data.insert(data.end(), payload.begin(), payload.end());
  return send_raw(dest, data);
}

std::vector<NetPeerPacket> NetPeer::take() {
  std::vector<NetPeerPacket> out;
  MachineScope scope(machine_);
  host_poll();
  for (Block& b : listens_) {
    // A block still in use is waiting for its packet.
    if (b.p[HOST_ECB_IN_USE] != 0) continue;
    const uint8_t* h = b.p + 42;
    // The header length is high byte first and includes the header: bytes 0 and 40 give 40, which
    // leaves 5 bytes of payload after the first 35.
    size_t length = static_cast<size_t>(h[2] << 8 | h[3]);
    if (length >= 35) {
      NetPeerPacket pk;
      // Unlike the header, the sequence is stored low byte first.
      pk.sequence = static_cast<int32_t>(h[30] | h[31] << 8 | h[32] << 16 | static_cast<uint32_t>(h[33]) << 24);
      pk.type = h[34];
      pk.payload.assign(h + 35, h + length);
      std::memcpy(pk.source.data(), h + 22, 6);
      out.push_back(pk);
    }
    // Posted again only after the packet is copied out, since the next arrival overwrites it.
    // Packets too short to carry a type are dropped, but their block is posted too.
    host_ipx_listen(b.linear);
  }
  return out;
}

namespace {

// The four session sockets, the game's selection left as it was.
std::vector<uint16_t> net_session_sockets() {
  // Reading a socket means selecting it, so the selection in force is found by its number and
  // restored at the end.
  const uint16_t current = ipx_session_socket();
  std::vector<uint16_t> sockets;
  int32_t current_index = 0;
  for (int32_t s = 0; s < 4; ++s) {
    ipx_session_select(s);
    if (ipx_session_socket() == current) current_index = s;
    sockets.push_back(ipx_session_socket());
  }
  ipx_session_select(current_index);
  return sockets;
}

}  // namespace

bool net_peer_ports_pick(uint16_t socket) { return test_ports_claim(socket, net_session_sockets()); }

#include <thread>

#include "game/core/objects.h"
#include "game/core/startup.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "game/objects/player.h"
#include "tests/support/fresh_records.h"

void NetTest::SetUp() {
  ZtTest::SetUp();
  // The session as a program starts with it (a game test before this one
  // may have ended inside a network game).
  session = SessionState{};
  // Set ahead of the host resets below; teardown likewise removes it before its own.
  if (real_time_) setenv("THALWICK_REALTIME", "1", 1);
  host_backend_reset();
  host_reset();
  // The craft records (their frames) that the network messages read.
  game_records_fresh();
  obj_pools_init_all();
  obj_pools_reset_all();
  ASSERT_TRUE(net_peer_ports_pick(ipx_session_socket()));
}

void NetTest::TearDown() {
  ipx_shutdown();
  obj_pools_destroy_all();
  for (int i = 0; i < peer_count_; ++i) peers_[i].close();
  host_ipx_machine(0);
  net_layer_switch = 0;
  net_lobby_state = 1;
  net_connected_mask = 0;
  session.host = 0;
  session.local_player = 0;
  session.player_count = 1;
  for (PlayerCraft& c : player_pool) {
    c.team = 8;
    c.colour = -1;
  }
  if (real_time_) unsetenv("THALWICK_REALTIME");
  host_backend_reset();
  host_reset();
  // The base teardown goes last, because it closes the library and deletes the working directory.
  ZtTest::TearDown();
}

// Polls 20 times with real sleeps between, at least 4 ms in all, because datagrams need real time
// to cross the loopback.
void NetTest::settle() {
  for (int i = 0; i < 20; ++i) {
    host_poll();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void NetTest::start(bool host, int32_t players, int32_t lobby, int32_t peers, int32_t session_index) {
  ipx_session_select(session_index);
  net_reset();
  net_layer_switch = 1;
  session.host = host ? 1 : 0;
  session.local_player = 0;
  session.player_count = players;
  ipx_init(host ? 1 : 0);
  std::memcpy(own_.data(), ipx_state.own_address + 4, 6);
  net_lobby_state = lobby;
  peer_count_ = peers;
  for (int i = 0; i < peers; ++i) {
    ASSERT_TRUE(peers_[i].open(1 + i, ipx_session_socket()));
    // As host, peers 0 and 1 fill node slots 1 and 2. As client, only peer 0 is entered, in slot
    // 0; further peers are open but unknown to the transport.
    int32_t slot = host ? 1 + i : i;
    if (!host && i > 0) continue;
    std::memcpy(ipx_state.nodes[slot], peers_[i].node().data(), 6);
  }
  // One bit for each player from bit 0: three players give 7.
  net_connected_mask = static_cast<uint8_t>((1u << players) - 1u);
  if (!host) {
    session.local_player = 1;
    std::memcpy(ipx_state.nodes[1], own_.data(), 6);
  }
}

void NetTest::peer_send(int i, int32_t sequence, uint8_t type, const std::vector<uint8_t>& payload) {
  ASSERT_TRUE(peers_[i].send(own_, sequence, type, payload));
  settle();
}

void NetTest::deliver_one(const std::vector<uint8_t>& message, int32_t sequence) {
  peer_send(0, sequence, kIpxGameData, net_packet_bytes({message}));
  net_messages_dispatch();
}
