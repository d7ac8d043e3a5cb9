// A second machine on the loopback IPX network that speaks the game's
// transport format (sequence, packet type, payload) through the platform
// driver directly: it sends crafted datagrams and collects what arrives.
// Every call selects its own machine and puts machine 0 back afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/writers/ipx_writer.h"

struct NetPeerPacket {
  int32_t sequence = 0;
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  IpxNode source{};
};

class NetPeer {
 public:
  // Opens `socket` on `machine` and posts `listens` listening blocks.
  bool open(int machine, uint16_t socket, int listens = 32);
  void close();
  const IpxNode& node() const { return node_; }
  // Sends a transport packet to `dest` (seq, type, payload).
  bool send(const IpxNode& dest, int32_t sequence, uint8_t type, const std::vector<uint8_t>& payload);
  // Sends raw IPX data (the bytes after the 30-byte header) to `dest`.
  bool send_raw(const IpxNode& dest, const std::vector<uint8_t>& data);
  // Every packet that has arrived since the last call, in block order.
  std::vector<NetPeerPacket> take();

 private:
  struct Block {
    uint16_t selector = 0;
    uint32_t linear = 0;
    uint8_t* p = nullptr;
  };
  Block alloc();
  int machine_ = 1;
  uint16_t socket_ = 0;
  IpxNode node_{};
  Block send_{};
  std::vector<Block> listens_;
};

// Moves the IPX port ranges so that `socket`'s range starts on a spot this
// process has claimed for the rest of its life: the ranges of all four
// session sockets at that offset are free and locked against every other
// test process on the machine (and inherited by the peer processes a test
// starts). False when no spot can be claimed.
bool net_peer_ports_pick(uint16_t socket);

#include "tests/support/fixture.h"

// The transport on machine 0 of the headless host and up to three peers on
// machines 1..3, all on the first session socket of a free port range. The
// session starts as a host of `players` in lobby state `lobby` (call
// start()); teardown shuts the transport and the peers down.
class NetTest : public ZtTest {
 public:
  // Peer processes on loopback cannot follow each other's virtual time (a
  // wait jumps ahead): their tests set real time before SetUp.
  bool real_time_ = false;

 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the transport as host or client; peers[i] become players 1.. (host)
  // or player 0 (client, peers[0]); the connected mask covers them.
  // `session` picks the session socket (0..3).
  void start(bool host, int32_t players, int32_t lobby, int32_t peers = 1, int32_t session = 0);
  const IpxNode& own_node() const { return own_; }
  // Sends from peer i and lets the driver deliver.
  void peer_send(int i, int32_t sequence, uint8_t type, const std::vector<uint8_t>& payload);
  // One message in a packet from peer 0, then a dispatch.
  void deliver_one(const std::vector<uint8_t>& message, int32_t sequence);
  // Lets pending datagrams reach the transport's blocks.
  static void settle();
  NetPeer peers_[3];
  int32_t peer_count_ = 0;
  IpxNode own_{};
};
