/*
 * Checks the IPX driver of the host layer, which carries packets as UDP datagrams on the loopback
 * address. A test opens a socket on one or more numbered machines inside the process, posts event
 * control blocks in DOS memory to listen, and then either sends through real UDP or queues a
 * datagram with host_ipx_inject; the driver fills the blocks at a poll or another interrupt point.
 * The current machine is host state, so host_ipx_machine has to be called before a request meant
 * for a given one. Guard bytes around the packets show what the driver wrote.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/ipx.h"
#include "tests/platform/host_test.h"
#include "tests/support/port_claim.h"
#include "tools/writers/ipx_writer.h"

namespace {

constexpr uint16_t kSocket = 0x8567;           // the first session socket
constexpr uint16_t kOther = kSocket + 16;       // a socket whose ports lie beside kSocket's
constexpr uint32_t kBlockBytes = 640;            // 40 paragraphs
constexpr uint16_t kListenFragment = 542;        // 42 + 542 stops short of byte 584, the transport's own flag
constexpr uint8_t kGuard = 0xA5;

// A block of DOS memory holding an event control block at 0 and its one
// fragment at 42, as the transport lays them out; everything else is guard.
struct Block {
  // The driver is given linear, the test reads and writes the same memory through p, and selector
  // serves to free it. Nothing frees a block when the struct goes away, so tests that loop over
  // many do it themselves.
  uint16_t selector = 0;
  uint32_t linear = 0;
  uint8_t* p = nullptr;
  uint8_t* packet() const { return p + 42; }
};

Block new_block(uint16_t socket, uint16_t fragment, const IpxNode& to = IpxNode{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) {
  Block b;
  uint16_t segment = 0;
  // The allocation counts 16-byte paragraphs: 640 / 16 = 40. A segment times 16 is its linear
  // address.
  EXPECT_TRUE(host_dpmi_dos_alloc(kBlockBytes / 16, &segment, &b.selector, nullptr));
  b.linear = static_cast<uint32_t>(segment) * 16;
  b.p = static_cast<uint8_t*>(host_real_ptr(b.linear, kBlockBytes));
  EXPECT_NE(b.p, nullptr);
  // The result then has a null p, which a caller that cannot rely on the expectation above has to
  // check.
  if (!b.p) return b;
  // The guard goes in first, because the control block is written over it.
  std::memset(b.p, kGuard, kBlockBytes);
  ipx_ecb_write(b.p, socket, to, {IpxFragment{b.linear + 42, fragment}});
  return b;
}

// The packet a program sends: IPX header (the driver fills its checksum,
// length and source) and data.
void put_packet(Block& b, uint16_t dest_socket, const IpxNode& dest, const std::vector<uint8_t>& data) {
  // The packet must fit the 598 bytes between byte 42 and the end of the block; the copy below
  // does not check it.
  IpxPacket p;
  p.type = 4;
  p.destSocket = dest_socket;
  p.destNode = dest;
  p.sourceNode = IpxNode{1, 2, 3, 4, 5, 6};  // whatever the program left there
  p.sourceNetwork = 0x12345678;
  p.data = data;
  std::vector<uint8_t> bytes = ipx_packet_bytes(p);
  std::memcpy(b.packet(), bytes.data(), bytes.size());
  // Bytes 40 and 41 are the fragment's size, low byte first, so a block made with fragment 0 gets
  // its real size here: 537 bytes become 0x19, 0x02.
  b.p[40] = static_cast<uint8_t>(bytes.size());
  b.p[41] = static_cast<uint8_t>(bytes.size() >> 8);
}

// Numbers in the IPX header stand high byte first, unlike the fragment size in the control block.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// A node here is the four bytes of the IPv4 address followed by the UDP port, high byte first.
IpxNode node_at(const uint8_t* p) { return IpxNode{p[0], p[1], p[2], p[3], p[4], p[5]}; }

// Values count up from first and wrap at 256, so byte 506 of a run from 0 is 250. A shifted or cut
// copy therefore shows.
std::vector<uint8_t> bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// Loopback datagrams are usually queued before sendto returns, but not
// always: wait a bounded while, polling as a program does.
bool wait_until(const std::function<bool()>& done) {
  // 2000 rounds of at least 250 us wait half a second or more before giving up. The condition is
  // tested before each poll and once after the last.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    host_poll();
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  return done();
}

// For checks that nothing arrives: at least 5 ms of polling gives a stray datagram time to show
// up.
void settle() {
  for (int i = 0; i < 20; ++i) {
    host_poll();
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
}

struct Ipx : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    // Both sockets' ranges claimed for this process, so that parallel
    // test processes (of this checkout or another) never share one.
    ASSERT_TRUE(test_ports_claim(kSocket, {kSocket, kOther})) << "no free loopback port range";
    // Read after the claim, so that it names the range this process holds.
    base_ = host_ipx_udp_base(kSocket);
  }
  // Opens a socket on a machine and answers that machine's node.
  IpxNode open(int machine, uint16_t socket) {
    host_ipx_machine(machine);
    // The register carries the socket number with its bytes swapped. A number asked for comes back
    // unchanged; only 0 is replaced by one the driver picks.
    uint16_t dx = host_ipx_swap16(socket);
    EXPECT_EQ(host_ipx_socket_open(0, &dx), 0x00);
    EXPECT_EQ(dx, host_ipx_swap16(socket));
    return address(machine);
  }
  IpxNode address(int machine) {
    host_ipx_machine(machine);
    // The block serves only as memory for the answer, which overwrites its start: four bytes of
    // network, then six of node.
    Block a = new_block(0, 30);
    EXPECT_EQ(host_ipx_address_get(a.linear), 0x00);
    EXPECT_EQ(a.p[0] | a.p[1] | a.p[2] | a.p[3], 0) << "network 0";
    return node_at(a.p + 4);
  }
  static void listen(int machine, const Block& b) {
    host_ipx_machine(machine);
    EXPECT_EQ(host_ipx_listen(b.linear), 0x00);
    // 0xFE marks a block as posted and waiting for a packet.
    EXPECT_EQ(b.p[HOST_ECB_IN_USE], 0xFE);
  }
  // The byte is cleared on failure and cancellation as well, so the completion code has to be read
  // to know how the request ended.
  static bool done(const Block& b) { return b.p[HOST_ECB_IN_USE] == 0; }
  // This goes round the UDP socket. The from node is the sender as the driver sees it, separate
  // from the source the packet's own header claims. The packet is only queued; an interrupt point
  // delivers it.
  void inject(int machine, uint16_t socket, const IpxPacket& p, const IpxNode& from) {
    host_ipx_machine(machine);
    std::vector<uint8_t> d = ipx_packet_bytes(p);
    ASSERT_TRUE(host_ipx_inject(host_ipx_swap16(socket), d.data(), d.size(), from.data()));
  }
  // The headless host on the real clock (THALWICK_REALTIME=1) for the
  // scope of env, with this process's port range; false when it is not.
  bool real_time(ScopedEnv& env) {
    env.set("THALWICK_HOST", "headless").set("THALWICK_REALTIME", "1");
    // The reset reads the variables just set. The port offset comes after it, so that the reset
    // cannot undo it.
    host_reset();
    host_ipx_port_offset(base_ - kSocket);
    return host_realtime();
  }
  uint16_t base_ = 0;
};

TEST_F(Ipx, PresenceAnswersAndCanBeSwitchedOff) {
  EXPECT_EQ(host_ipx_present(), 0xFF);
  host_ipx_set_absent(true);
  EXPECT_EQ(host_ipx_present(), 0x00);
  uint16_t dx = host_ipx_swap16(kSocket);
  // While the driver is absent, opening fails as well.
  EXPECT_EQ(host_ipx_socket_open(0, &dx), 0xFF);
  host_ipx_set_absent(false);
  EXPECT_EQ(host_ipx_present(), 0xFF);
}

TEST_F(Ipx, EachMachineBindsTheNextPortOfTheSocketsRange) {
  // The range starts on a multiple of 16. Machine 0 takes its first port and machine 1 the one
  // after.
  EXPECT_EQ(host_ipx_udp_base(kSocket) % 16, 0);
  IpxNode a = open(0, kSocket);
  IpxNode b = open(1, kSocket);
  EXPECT_EQ(a, ipx_loopback_node(base_));
  EXPECT_EQ(b, ipx_loopback_node(static_cast<uint16_t>(base_ + 1)));
  host_ipx_machine(0);
  uint16_t dx = host_ipx_swap16(kSocket);
  EXPECT_EQ(host_ipx_socket_open(0, &dx), 0xFF) << "already open on this machine";
  // Number 0 asks the driver to choose a socket and write its number back.
  dx = 0;
  EXPECT_EQ(host_ipx_socket_open(0, &dx), 0x00);
  EXPECT_EQ(host_ipx_swap16(dx), 0x4000) << "a dynamic socket";
  // Machine 0 now has two sockets with a port each, yet still gives one node, that of the socket
  // opened first.
  EXPECT_EQ(address(0), a) << "the node is the first socket's";
  host_ipx_machine(0);
  host_ipx_socket_close(host_ipx_swap16(kSocket));
  dx = host_ipx_swap16(kSocket);
  EXPECT_EQ(host_ipx_socket_open(0, &dx), 0x00) << "closing frees the port";
  EXPECT_EQ(address(2), ipx_loopback_node(0)) << "no socket open: port 0";
}

TEST_F(Ipx, UnicastFillsOnlyTheAddressedMachinesBlockAsADriverWould) {
  IpxNode n0 = open(0, kSocket);
  IpxNode n1 = open(1, kSocket);
  // Machine 0 listens too, so that a unicast wrongly echoed to its sender would fill this block.
  Block own = new_block(kSocket, kListenFragment);
  Block in = new_block(kSocket, kListenFragment);
  listen(0, own);
  listen(1, in);
  Block out = new_block(kSocket, 0, n1);
  // 40 bytes of data and the 30-byte header make the 70 checked below.
  std::vector<uint8_t> data = bytes(40, 7);
  put_packet(out, kSocket, n1, data);
  host_ipx_machine(0);
  ASSERT_EQ(host_ipx_send(out.linear), 0x00);
  EXPECT_EQ(out.p[HOST_ECB_IN_USE], 0) << "a send completes in the call";
  EXPECT_EQ(out.p[HOST_ECB_COMPLETION], 0);
  EXPECT_EQ(be16(out.packet()), 0xFFFF);
  EXPECT_EQ(be16(out.packet() + HOST_IPX_LENGTH), 70);
  // The driver has replaced the source that put_packet left in the header with the sender's real
  // node.
  EXPECT_EQ(node_at(out.packet() + HOST_IPX_SOURCE_NODE), n0);

  ASSERT_TRUE(wait_until([&] { return done(in); }));
  const uint8_t* h = in.packet();
  EXPECT_EQ(in.p[HOST_ECB_COMPLETION], 0);
  EXPECT_EQ(be16(h + HOST_IPX_LENGTH), 70);
  EXPECT_EQ(h[HOST_IPX_TYPE], 4);
  EXPECT_EQ(node_at(h + HOST_IPX_DEST_NODE), n1);
  EXPECT_EQ(be16(h + HOST_IPX_DEST_SOCKET), kSocket);
  EXPECT_EQ(h[18] | h[19] | h[20] | h[21], 0) << "source network";
  EXPECT_EQ(node_at(h + HOST_IPX_SOURCE_NODE), n0) << "the sender's node, not what the program left there";
  EXPECT_EQ(be16(h + HOST_IPX_SOURCE_SOCKET), kSocket);
  EXPECT_EQ(node_at(in.p + HOST_ECB_IMMEDIATE), n0);
  EXPECT_EQ(std::vector<uint8_t>(h + 30, h + 70), data);
  // Only the 70 bytes that arrived are written, although the fragment has room for 542.
  EXPECT_EQ(h[70], kGuard);
  settle();
  EXPECT_EQ(own.p[HOST_ECB_IN_USE], 0xFE) << "no echo of a unicast";
}

TEST_F(Ipx, BroadcastReachesEveryMachineAndEchoesToTheSender) {
  IpxNode n0 = open(0, kSocket);
  open(1, kSocket);
  Block b0 = new_block(kSocket, kListenFragment);
  Block b1 = new_block(kSocket, kListenFragment);
  listen(0, b0);
  listen(1, b1);
  IpxNode all = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Block out = new_block(kSocket, 0, all);
  // 507 bytes of data make a packet of 537, which still fits the 542-byte fragment.
  put_packet(out, kSocket, all, bytes(507, 0));
  host_ipx_machine(0);
  ASSERT_EQ(host_ipx_send(out.linear), 0x00);
  ASSERT_TRUE(wait_until([&] { return done(b0) && done(b1); }));
  for (const Block* b : {&b0, &b1}) {
    EXPECT_EQ(b->p[HOST_ECB_COMPLETION], 0);
    EXPECT_EQ(be16(b->packet() + HOST_IPX_LENGTH), 537);
    EXPECT_EQ(node_at(b->packet() + HOST_IPX_SOURCE_NODE), n0);
    EXPECT_EQ(b->packet()[536], static_cast<uint8_t>(506));
  }
}

TEST_F(Ipx, ASocketSeesOnlyPacketsForItself) {
  IpxNode n0 = open(0, kSocket);
  IpxNode other = open(1, kOther);
  // The sender's own echo proves that the broadcast went out and arrived; without it, the
  // untouched block of the other socket would prove little.
  Block echo = new_block(kSocket, kListenFragment);
  Block b = new_block(kOther, kListenFragment);
  listen(0, echo);
  listen(1, b);
  IpxNode all = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Block out = new_block(kSocket, 0, all);
  put_packet(out, kSocket, all, bytes(10, 1));
  host_ipx_machine(0);
  ASSERT_EQ(host_ipx_send(out.linear), 0x00);
  ASSERT_TRUE(wait_until([&] { return done(echo); }));
  settle();
  EXPECT_EQ(b.p[HOST_ECB_IN_USE], 0xFE) << "another socket's broadcast";
  // A datagram reaching the other socket's port but naming another socket
  // (or another node) is not for it.
  IpxPacket p;
  p.destSocket = kSocket;
  p.destNode = other;
  inject(1, kOther, p, n0);
  p.destSocket = kOther;
  p.destNode = n0;
  inject(1, kOther, p, n0);
  host_interrupt_point();
  EXPECT_EQ(b.p[HOST_ECB_IN_USE], 0xFE);
  p.destNode = other;
  // Socket and node both match now. That this one is delivered shows that the two before were
  // turned down and not merely late.
  inject(1, kOther, p, n0);
  host_interrupt_point();
  EXPECT_TRUE(done(b));
}

TEST_F(Ipx, BlocksFillFirstPostedFirstAndARepostGoesToTheEnd) {
  IpxNode n0 = open(0, kSocket);
  Block a = new_block(kSocket, kListenFragment);
  Block b = new_block(kSocket, kListenFragment);
  Block c = new_block(kSocket, kListenFragment);
  listen(0, a);
  listen(0, b);
  listen(0, c);
  // Posting a waiting block again moves it and does not queue it twice: the order becomes b, c, a,
  // and three packets use up all three.
  listen(0, a);  // again: now after c
  IpxPacket p;
  p.destSocket = kSocket;
  for (uint8_t i = 1; i <= 3; ++i) {
    p.data = {i};
    inject(0, kSocket, p, n0);
  }
  host_interrupt_point();
  EXPECT_EQ(b.packet()[30], 1);
  EXPECT_EQ(c.packet()[30], 2);
  EXPECT_EQ(a.packet()[30], 3);
  // A fourth finds no block: it is lost, and a block posted later starts empty.
  p.data = {4};
  inject(0, kSocket, p, n0);
  host_interrupt_point();
  listen(0, a);
  host_interrupt_point();
  // The block is still waiting, so the fourth packet was not kept for it.
  EXPECT_EQ(a.p[HOST_ECB_IN_USE], 0xFE);
}

TEST_F(Ipx, ACutPacketStopsAtTheFragmentsAndTouchesNothingBeyond) {
  IpxNode n0 = open(0, kSocket);
  // The packet is the data plus 30 header bytes. 170 make 200, cut to the fragment's 100 with code
  // 0xFD; 512 make 542, an exact fit with code 0. With a 30-byte fragment a bare header fits, and
  // a single byte of data is already a cut.
  struct Case {
    uint16_t fragment;
    size_t data;
    uint16_t delivered;
    uint8_t completion;
  } cases[] = {{100, 170, 100, 0xFD}, {kListenFragment, 546, 542, 0xFD}, {kListenFragment, 512, 542, 0x00},
               {30, 0, 30, 0x00},    {30, 1, 30, 0xFD}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    Block b = new_block(kSocket, c.fragment);
    listen(0, b);
    IpxPacket p;
    p.destSocket = kSocket;
    p.data = bytes(c.data, 0x40);
    inject(0, kSocket, p, n0);
    host_interrupt_point();
    ASSERT_TRUE(done(b));
    EXPECT_EQ(b.p[HOST_ECB_COMPLETION], c.completion);
    EXPECT_EQ(be16(b.packet() + HOST_IPX_LENGTH), c.delivered) << "the length says what was delivered";
    std::vector<uint8_t> want = ipx_packet_bytes(p);
    // The comparison starts at the data, because the driver rewrites fields of the header. For a
    // fragment of 30 it covers no bytes.
    EXPECT_EQ(std::memcmp(b.packet() + 30, want.data() + 30, c.delivered - 30u), 0);
    // The first byte past the fragment is 42 plus its size, so a 100-byte fragment must leave
    // everything from 142 on as guard.
    for (uint32_t i = 42u + c.fragment; i < kBlockBytes; ++i) ASSERT_EQ(b.p[i], kGuard) << "byte " << i;
    host_dpmi_dos_free(b.selector);
  }
}

TEST_F(Ipx, MalformedOrStrayDatagramsAreDroppedAndTheBlockStaysPosted) {
  IpxNode n0 = open(0, kSocket);
  Block b = new_block(kSocket, kListenFragment);
  listen(0, b);
  IpxPacket good;
  good.destSocket = kSocket;
  // With no data this is the bare 30-byte header. The cases cut it to 29 bytes, or add 547 bytes
  // for 577, one more than the limit.
  std::vector<uint8_t> header = ipx_packet_bytes(good);
  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
    IpxNode from;
  } cases[] = {
      {"empty", {}, n0},
      {"shorter than a header", std::vector<uint8_t>(header.begin(), header.begin() + 29), n0},
      {"longer than 576 bytes", [&] { IpxPacket p = good; p.data = bytes(547, 0); return ipx_packet_bytes(p); }(), n0},
      {"from outside the loopback network", header, IpxNode{10, 0, 0, 1, 0x80, 0x00}},
      {"for another node", [&] { IpxPacket p = good; p.destNode = IpxNode{0x7F, 0, 0, 1, 0, 1}; return ipx_packet_bytes(p); }(), n0},
  };
  for (const Case& c : cases) {
    host_ipx_machine(0);
    // True says only that the socket is open to take the datagram; whether it is accepted is
    // decided at the interrupt point.
    ASSERT_TRUE(host_ipx_inject(host_ipx_swap16(kSocket), c.datagram.data(), c.datagram.size(), c.from.data()));
    host_interrupt_point();
    EXPECT_EQ(b.p[HOST_ECB_IN_USE], 0xFE) << c.what;
  }
  // The header's own claims about its length and sender count for nothing.
  IpxPacket liar = good;
  liar.length = 9999;
  liar.sourceNode = IpxNode{0x7F, 0, 0, 1, 0x12, 0x34};
  liar.sourceNetwork = 0xDEADBEEF;
  liar.data = bytes(5, 0);
  inject(0, kSocket, liar, n0);
  host_interrupt_point();
  ASSERT_TRUE(done(b));
  // The length is counted from the bytes received, 30 + 5, and the sender is taken from where the
  // datagram came from.
  EXPECT_EQ(be16(b.packet() + HOST_IPX_LENGTH), 35);
  EXPECT_EQ(node_at(b.packet() + HOST_IPX_SOURCE_NODE), n0);
  const uint8_t* net = b.packet() + HOST_IPX_SOURCE_NETWORK;
  EXPECT_EQ(net[0] | net[1] | net[2] | net[3], 0);
}

TEST_F(Ipx, ClosingASocketCancelsItsPendingListens) {
  IpxNode n0 = open(0, kSocket);
  std::vector<Block> blocks;
  for (int i = 0; i < 3; ++i) {
    blocks.push_back(new_block(kSocket, kListenFragment));
    listen(0, blocks.back());
  }
  // One packet for three waiting blocks, so the close finds one to deliver and two to cancel.
  IpxPacket p;
  p.destSocket = kSocket;
  inject(0, kSocket, p, n0);
  // The close is an interrupt point: the packet already there is delivered
  // first, then the blocks still waiting are cancelled.
  host_ipx_socket_close(host_ipx_swap16(kSocket));
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].p[HOST_ECB_IN_USE], 0) << i;
    EXPECT_EQ(blocks[i].p[HOST_ECB_COMPLETION], i == 0 ? 0x00 : 0xFC) << i;
  }
  EXPECT_FALSE(host_ipx_inject(host_ipx_swap16(kSocket), nullptr, 0, n0.data())) << "no such socket now";
  // The refusal is given twice, in the return value and in the block's completion code.
  EXPECT_EQ(host_ipx_listen(blocks[0].linear), 0xFF);
  EXPECT_EQ(blocks[0].p[HOST_ECB_COMPLETION], 0xFF) << "socket not open";
}

TEST_F(Ipx, RequestsTheDriverCannotServeAreRefused) {
  open(0, kSocket);
  // Each case damages one field of a request that is otherwise good. An al of 0xFF refuses the
  // request outright. With 0x00 the request itself was accepted, and the failure shows only in the
  // completion code, 0xFE for a destination that cannot be reached.
  struct Case {
    const char* what;
    std::function<void(Block&)> spoil;
    uint8_t al;
    uint8_t completion;
  } cases[] = {
      {"socket not open", [](Block& b) { b.p[HOST_ECB_SOCKET] = 0x12; }, 0xFF, 0xFF},
      {"no fragment", [](Block& b) { b.p[HOST_ECB_FRAGMENT_COUNT] = 0; }, 0xFF, 0xFD},
      {"nine fragments", [](Block& b) { b.p[HOST_ECB_FRAGMENT_COUNT] = 9; }, 0xFF, 0xFD},
      {"fragment outside DOS memory", [](Block& b) { b.p[38] = 0x00; b.p[39] = 0x02; }, 0xFF, 0xFD},
      {"fragment past the block's end", [](Block& b) { b.p[40] = 0x70; b.p[41] = 0x02; }, 0xFF, 0xFD},
      {"header cut short", [](Block& b) { b.p[40] = 29; b.p[41] = 0; }, 0xFF, 0xFD},
      {"longer than 576 bytes", [](Block& b) { b.p[40] = 0x41; b.p[41] = 0x02; }, 0xFF, 0xFD},
      {"a node off the loopback address", [](Block& b) { b.p[HOST_ECB_IMMEDIATE] = 10; }, 0x00, 0xFE},
      {"a port outside the socket's range",
       [](Block& b) { b.p[HOST_ECB_IMMEDIATE + 4] ^= 0x40; }, 0x00, 0xFE},
  };
  // Offsets 38 and 39 are the high half of the fragment's address. A size of 0x0270 is 624 bytes,
  // which from byte 42 ends at 666, past the block's 640; 0x0241 is 577, which stays inside the
  // block but passes the packet limit. Flipping 0x40 in the port's high byte moves the port by
  // 16384.
  for (const Case& c : cases) {
    Block b = new_block(kSocket, 0, ipx_loopback_node(base_));
    put_packet(b, kSocket, ipx_loopback_node(base_), bytes(8, 0));
    c.spoil(b);
    // A nonzero value is put in first, so that the 0 expected afterwards must have been written by
    // the driver.
    b.p[HOST_ECB_IN_USE] = 0x1D;
    host_ipx_machine(0);
    EXPECT_EQ(host_ipx_send(b.linear), c.al) << c.what;
    EXPECT_EQ(b.p[HOST_ECB_IN_USE], 0) << c.what;
    EXPECT_EQ(b.p[HOST_ECB_COMPLETION], c.completion) << c.what;
    host_dpmi_dos_free(b.selector);
  }
  EXPECT_EQ(host_ipx_send(0x500), 0xFF) << "a block outside DOS memory";
  EXPECT_EQ(host_ipx_listen(0x500), 0xFF);
  EXPECT_EQ(host_ipx_address_get(0x500), 0xFF);
}

TEST_F(Ipx, ABlockFreedWhilePostedIsForgottenNotWritten) {
  IpxNode n0 = open(0, kSocket);
  Block next = new_block(kSocket, kListenFragment);
  Block gone = new_block(kSocket, kListenFragment);
  listen(0, gone);
  listen(0, next);
  ASSERT_TRUE(host_dpmi_dos_free(gone.selector));
  // Makes sure the memory is really gone; otherwise the test would not show that the driver skips
  // such a block.
  ASSERT_EQ(host_real_ptr(gone.linear, 1), nullptr);
  IpxPacket p;
  p.destSocket = kSocket;
  p.data = {42};
  inject(0, kSocket, p, n0);
  host_interrupt_point();
  // The freed block was first in the queue, yet the packet is not used up on it and goes to the
  // next one.
  EXPECT_TRUE(done(next));
  EXPECT_EQ(next.packet()[30], 42);
}

// Two programs on one machine, each with its own host on the real clock
// (THALWICK_REALTIME=1): the child broadcasts once per 20 ms tick of its own
// timer for half a second, the parent listens. On virtual time the child's
// half second would pass at once; here it takes the machine's half second,
// and the parent hears it from the child's port.
int g_child_ticks = 0;

TEST_F(Ipx, TwoRealTimeProgramsExchangePackets) {
  ScopedEnv env;
  ASSERT_TRUE(real_time(env));
  const std::vector<uint8_t> data = bytes(24, 9);
  auto started = std::chrono::steady_clock::now();
  // The fork comes before any socket is opened here, so the child does not inherit one from this
  // test.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // From here the child sets up its own host as machine 1. It leaves only through _exit, so it
    // never returns into the test runner, and the codes 3 to 6 tell which step failed.
    host_reset();
    host_ipx_port_offset(base_ - kSocket);
    host_ipx_machine(1);
    uint16_t dx = host_ipx_swap16(kSocket);
    if (host_ipx_socket_open(0, &dx) != 0x00) _exit(3);
    IpxNode all = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Block out = new_block(kSocket, 0, all);
    if (!out.p) _exit(4);
    put_packet(out, kSocket, all, data);
    int timer = host_timer_register([](intptr_t) { ++g_child_ticks; }, 0);
    if (timer < 0 || !host_timer_set_rate(timer, 50) || !host_timer_start(timer)) _exit(5);
    // At most one packet goes out per poll and never more than there were ticks, so 25 packets
    // need 25 ticks, half a second at 50 Hz. If several ticks came at once, the next polls catch
    // up.
    for (int sent = 0; sent < 25;) {
      host_poll();
      if (g_child_ticks > sent) {
        ++sent;
        // The same block can be sent again at once, because a send completes within the call.
        if (host_ipx_send(out.linear) != 0x00) _exit(6);
      }
    }
    _exit(0);
  }
  open(0, kSocket);
  Block in = new_block(kSocket, kListenFragment);
  listen(0, in);
  uint64_t t0 = host_time_ns();
  while (!done(in) && host_time_ns() - t0 < 5 * kSec) host_poll();
  int status = 0;
  // The child is waited for before the checks that can end the test early, so that it is not left
  // behind.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  double child_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(done(in));
  EXPECT_EQ(in.p[HOST_ECB_COMPLETION], 0);
  EXPECT_EQ(node_at(in.packet() + HOST_IPX_SOURCE_NODE), ipx_loopback_node(static_cast<uint16_t>(base_ + 1)));
  EXPECT_EQ(std::vector<uint8_t>(in.packet() + 30, in.packet() + 54), data);
  // Timed from before the fork; the limit lies a little under the nominal 0.5 s.
  EXPECT_GE(child_seconds, 0.45) << "25 ticks at 50 Hz of the real clock";
}

// On the real clock a wait sleeps until the next event falls due; a
// datagram is no such event, so with a socket open the wait also wakes when
// one arrives. Here the only timer is due in a second and the datagram comes
// from another thread 30 ms into the wait: the listen completes long before
// the tick (a wait that slept to the tick would take the whole second).
int g_slow_ticks = 0;

TEST_F(Ipx, ARealTimeWaitWakesWhenADatagramArrives) {
  ScopedEnv env;
  ASSERT_TRUE(real_time(env));
  IpxNode n0 = open(0, kSocket);
  Block in = new_block(kSocket, kListenFragment);
  listen(0, in);
  g_slow_ticks = 0;
  int timer = host_timer_register([](intptr_t) { ++g_slow_ticks; }, 0);
  ASSERT_GE(timer, 0);
  ASSERT_TRUE(host_timer_set_rate(timer, 1));
  ASSERT_TRUE(host_timer_start(timer));
  IpxPacket p;
  p.type = 4;
  p.destSocket = kSocket;
  p.destNode = n0;
  p.sourceSocket = kSocket;
  p.data = bytes(12, 3);
  const std::vector<uint8_t> datagram = ipx_packet_bytes(p);
  // The last two bytes of the node are the UDP port that the listening socket is bound to.
  const uint16_t port = static_cast<uint16_t>(n0[4] << 8 | n0[5]);
  // The thread uses a plain UDP socket and calls nothing of the host layer, which stays with the
  // main thread. Its captures by reference hold because it is joined before they go out of scope.
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
  });
  // The loop below ends with the datagram, with the tick or after 3 s, so a wait that never wakes
  // for the datagram fails the test through the tick.
  const uint64_t t0 = host_time_ns();
  while (!done(in) && g_slow_ticks == 0 && host_time_ns() - t0 < 3 * kSec) host_poll();
  // Joined before the assertion, which may return from the test: destroying a thread that is still
  // joinable would terminate the program.
  sender.join();
  host_timer_release(timer);
  ASSERT_TRUE(done(in)) << "no datagram before the tick";
  EXPECT_EQ(g_slow_ticks, 0) << "the wait woke for the datagram, before the tick";
  EXPECT_EQ(std::vector<uint8_t>(in.packet() + 30, in.packet() + 42), p.data);
}

}  // namespace
