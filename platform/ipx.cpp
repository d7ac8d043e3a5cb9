// The IPX driver over UDP on the loopback interface.
//
// Each machine (one per process in play, several in tests) keeps its open
// sockets, each one a non-blocking UDP socket bound to 127.0.0.1 and the
// line of event control blocks posted on it. The driver is an event source of
// the host core: at an interrupt point it takes one waiting datagram (an
// injected one first) and fills the first block posted on its socket. Sends
// go out inside the call. Nothing here runs on another thread, so the
// program may poll the blocks' in-use flags with plain reads.
//
// Whether datagrams wait is found with one poll() over every socket. After a
// look that found nothing the next one waits 100 us of real time, unless
// something local (a send, a post, an injection, a delivery) may have changed
// the answer, so interrupt points stay cheap in a network game.

#include "platform/ipx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/dos.h"
#include "platform/host_internal.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1, the only address ever used
constexpr int kSocketsPerMachine = 32;
constexpr int kMaxFragments = 8;
constexpr size_t kMaxInjected = 256;
constexpr uint32_t kBurst = 256;          // datagrams delivered at one instant at most
constexpr uint64_t kLookInterval = 100000;  // ns of real time between empty looks
constexpr uint16_t kDynamicFirst = 0x4000;
constexpr uint16_t kDynamicLast = 0x7FFF;
constexpr int32_t kPortFirst = 1024;
constexpr int64_t kMaxPortOffset = 65535;  // beyond it an offset only wraps round again
constexpr int32_t kPortBases = 65536 - HOST_IPX_PORTS_PER_SOCKET - kPortFirst + 1;  // 1024 .. 65520
constexpr uint8_t kInUseListening = 0xFE;

struct Socket {
  uint16_t number = 0;  // host order
  int fd = -1;
  uint16_t port = 0;    // the bound UDP port: the node's last two bytes
  std::deque<uint32_t> listens;  // posted blocks, first posted first
};

struct Injected {
  uint16_t number;
  std::vector<uint8_t> bytes;
  size_t size;  // as given; bytes holds at most one packet more than the largest
  uint32_t ip;
  uint16_t port;
  uint64_t at;
};

struct Machine {
  std::vector<Socket> sockets;  // in opening order
  std::deque<Injected> injected;
};

struct Ipx {
  bool absent = false;
  int32_t offset = 0;
  int current = 0;
  Machine machines[HOST_IPX_MACHINES];
  bool recheck = true;
  uint64_t last_look_real = 0;
  uint64_t last_look = 0;  // host time of the last look at the sockets
  int ready_machine = -1;  // a socket poll() found readable
  size_t ready_socket = 0;
  uint64_t ready_since = 0;
  uint64_t burst_at = HOST_NEVER;
  uint32_t burst = 0;
};

Ipx x;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v >> 16));
  put16(p + 2, static_cast<uint16_t>(v));
}
void put_node(uint8_t* p, uint32_t ip, uint16_t port) {
  put32(p, ip);
  put16(p + 4, port);
}

uint64_t real_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

Machine& machine() { return x.machines[x.current]; }

Socket* find(Machine& m, uint16_t number) {
  for (Socket& s : m.sockets)
    if (s.number == number) return &s;
  return nullptr;
}

void forget_ready() { x.ready_machine = -1; }

// --- event control blocks ------------------------------------------------------

struct Fragment {
  uint8_t* p;
  uint32_t size;
};

struct Block {
  uint8_t* ecb = nullptr;
  int count = 0;
  Fragment fragment[kMaxFragments] = {};
  uint32_t total = 0;
};

enum Resolve { kResolved, kUnaddressable, kMalformed };

// Reaches a block and its fragments in DOS memory. Malformed: a fragment
// count outside 1..8, a fragment outside DOS memory, or a first fragment too
// short for the header; the block's own fields are then still reachable.
Resolve resolve(uint32_t linear, Block* b) {
  b->ecb = static_cast<uint8_t*>(host_real_ptr(linear, HOST_ECB_FRAGMENTS));
  if (!b->ecb) return kUnaddressable;
  int count = le16(b->ecb + HOST_ECB_FRAGMENT_COUNT);
  if (count < 1 || count > kMaxFragments) return kMalformed;
  auto* e = static_cast<uint8_t*>(host_real_ptr(linear, HOST_ECB_FRAGMENTS + 6u * static_cast<uint32_t>(count)));
  if (!e) return kMalformed;
  b->count = count;
  b->total = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* d = e + HOST_ECB_FRAGMENTS + 6 * i;
    uint32_t address = static_cast<uint32_t>(le16(d + 2)) * 16 + le16(d);
    uint32_t size = le16(d + 4);
    uint8_t* p = nullptr;
    if (size > 0) {
      p = static_cast<uint8_t*>(host_real_ptr(address, size));
      if (!p) return kMalformed;
    }
    b->fragment[i] = Fragment{p, size};
    b->total += size;
  }
  if (b->fragment[0].size < HOST_IPX_HEADER) return kMalformed;
  return kResolved;
}

uint8_t complete(uint8_t* ecb, uint8_t code, uint8_t al) {
  ecb[HOST_ECB_COMPLETION] = code;
  ecb[HOST_ECB_IN_USE] = 0;
  return al;
}

void unpost(uint32_t linear) {
  for (Machine& m : x.machines)
    for (Socket& s : m.sockets)
      for (auto it = s.listens.begin(); it != s.listens.end();) it = *it == linear ? s.listens.erase(it) : it + 1;
}

// --- reception -------------------------------------------------------------------

// One datagram for socket `index` of machine m, as the network handed it over.
void receive(Machine& m, size_t index, const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
  if (size < HOST_IPX_HEADER || size > HOST_IPX_MAX_PACKET) return;
  if ((ip >> 24) != 127) return;
  if (index >= m.sockets.size()) return;
  Socket& s = m.sockets[index];
  if (be16(data + HOST_IPX_DEST_SOCKET) != s.number) return;
  uint8_t own[6];
  put_node(own, kLoopback, s.port);
  static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t* dest = data + HOST_IPX_DEST_NODE;
  if (std::memcmp(dest, own, 6) != 0 && std::memcmp(dest, kBroadcast, 6) != 0) return;
  while (!s.listens.empty()) {
    uint32_t linear = s.listens.front();
    s.listens.pop_front();
    Block b;
    // A block freed or rewritten since it was posted cannot take the packet.
    if (resolve(linear, &b) != kResolved) continue;
    size_t delivered = size < b.total ? size : b.total;
    size_t at = 0;
    for (int i = 0; i < b.count && at < delivered; ++i) {
      size_t n = delivered - at < b.fragment[i].size ? delivered - at : b.fragment[i].size;
      if (n) std::memcpy(b.fragment[i].p, data + at, n);
      at += n;
    }
    uint8_t* h = b.fragment[0].p;
    put16(h + HOST_IPX_LENGTH, static_cast<uint16_t>(delivered));
    put32(h + HOST_IPX_SOURCE_NETWORK, 0);
    put_node(h + HOST_IPX_SOURCE_NODE, ip, port);
    put_node(b.ecb + HOST_ECB_IMMEDIATE, ip, port);
    complete(b.ecb, delivered < size ? 0xFD : 0x00, 0);
    return;
  }
  // No block posted: the packet is lost, as with a real driver.
}

constexpr int kMaxOpenSockets = HOST_IPX_MACHINES * kSocketsPerMachine;

// Every open socket of every machine as a poll() entry for reading, and in
// `who` (may be null) its machine and its index there; the count.
nfds_t open_sockets(pollfd* fds, int (*who)[2]) {
  nfds_t n = 0;
  for (int mi = 0; mi < HOST_IPX_MACHINES; ++mi) {
    const Machine& m = x.machines[mi];
    for (size_t si = 0; si < m.sockets.size(); ++si) {
      fds[n] = pollfd{m.sockets[si].fd, POLLIN, 0};
      if (who) {
        who[n][0] = mi;
        who[n][1] = static_cast<int>(si);
      }
      ++n;
    }
  }
  return n;
}

uint64_t source_next_due() {
  uint64_t now = host_time_ns();
  if (x.burst >= kBurst && x.burst_at == now) return now + 1000;
  for (const Machine& m : x.machines)
    if (!m.injected.empty()) return m.injected.front().at;
  if (x.ready_machine >= 0) return x.ready_since;
  pollfd fds[kMaxOpenSockets];
  int who[kMaxOpenSockets][2];
  const nfds_t n = open_sockets(fds, who);
  if (n == 0) return HOST_NEVER;
  uint64_t real = real_ns();
  if (!x.recheck && real - x.last_look_real < kLookInterval) return HOST_NEVER;
  uint64_t since = x.last_look;
  x.recheck = false;
  x.last_look_real = real;
  x.last_look = now;
  if (poll(fds, n, 0) <= 0) return HOST_NEVER;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].revents & (POLLIN | POLLERR)) {
      x.ready_machine = who[i][0];
      x.ready_socket = static_cast<size_t>(who[i][1]);
      // It arrived at some time since the previous look.
      x.ready_since = since;
      return since;
    }
  }
  return HOST_NEVER;
}

void source_deliver() {
  uint64_t now = host_time_ns();
  if (x.burst_at != now) {
    x.burst_at = now;
    x.burst = 0;
  }
  ++x.burst;
  x.recheck = true;
  for (Machine& m : x.machines) {
    if (m.injected.empty()) continue;
    Injected in = std::move(m.injected.front());
    m.injected.pop_front();
    for (size_t i = 0; i < m.sockets.size(); ++i)
      if (m.sockets[i].number == in.number) receive(m, i, in.bytes.data(), in.size, in.ip, in.port);
    return;
  }
  if (x.ready_machine < 0) return;
  Machine& m = x.machines[x.ready_machine];
  size_t index = x.ready_socket;
  forget_ready();
  if (index >= m.sockets.size()) return;
  uint8_t buffer[HOST_IPX_MAX_PACKET + 1];
  sockaddr_in from = {};
  socklen_t from_size = sizeof from;
  // MSG_TRUNC answers the datagram's own length, so an oversize one is seen
  // as such and dropped.
  ssize_t got = recvfrom(m.sockets[index].fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&from), &from_size);
  if (got < 0 || from.sin_family != AF_INET) return;
  receive(m, index, buffer, static_cast<size_t>(got), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
}

void close_all() {
  for (Machine& m : x.machines)
    for (Socket& s : m.sockets)
      if (s.fd >= 0) ::close(s.fd);
}

void read_environment() {
  const char* v = host_env("THALWICK_IPX");
  x.absent = v && std::strcmp(v, "absent") == 0;
  if (v && !x.absent && std::strcmp(v, "present") != 0)
    host_env_refused("THALWICK_IPX", v, "is not absent or present", "present");
  const char* o = host_env("THALWICK_IPX_PORT_OFFSET");
  int64_t value = 0;
  if (o && !host_parse_integer(o, -kMaxPortOffset, kMaxPortOffset, &value))
    host_env_refused("THALWICK_IPX_PORT_OFFSET", o, "is not a whole number in -65535..65535", "0");
  x.offset = static_cast<int32_t>(value);
}

void source_reset() {
  close_all();
  x = Ipx();
  read_environment();
}

const HostEventSource kSource = {"ipx", source_next_due, source_deliver, source_reset};

}  // namespace

bool host_ipx_wait(uint64_t ns) {
  pollfd fds[kMaxOpenSockets];
  const nfds_t n = open_sockets(fds, nullptr);
  if (n == 0) return false;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000ull);
  ts.tv_nsec = static_cast<long>(ns % 1000000000ull);
  // A datagram that woke the wait is looked for at the next interrupt point.
  if (ppoll(fds, n, &ts, nullptr) > 0) x.recheck = true;
  return true;
}

namespace {

bool attached = false;

int bind_port(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int size = 256 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(kLoopback);
  a.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_to(int fd, const uint8_t* data, size_t size, uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(kLoopback);
  a.sin_port = htons(port);
  return sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == static_cast<ssize_t>(size);
}

}  // namespace

void host_ipx_attach() {
  // The host's start attaches this model and then resets every source, which
  // reads the environment once.
  host_core_ensure();
  if (attached) return;
  attached = true;
  host_event_source_add(&kSource);
}

uint8_t host_ipx_present() {
  host_ipx_attach();
  host_interrupt_point();
  return x.absent ? 0x00 : 0xFF;
}

void host_ipx_set_absent(bool absent) {
  host_ipx_attach();
  x.absent = absent;
}

void host_ipx_port_offset(int32_t offset) {
  host_ipx_attach();
  x.offset = offset;
}

uint16_t host_ipx_udp_base(uint16_t socket) {
  int64_t v = (static_cast<int64_t>(socket) + x.offset - kPortFirst) % kPortBases;
  if (v < 0) v += kPortBases;
  return static_cast<uint16_t>(v + kPortFirst);
}

bool host_ipx_range_free(uint16_t socket) {
  host_ipx_attach();
  uint16_t base = host_ipx_udp_base(socket);
  for (int i = 0; i < HOST_IPX_PORTS_PER_SOCKET; ++i) {
    int fd = bind_port(static_cast<uint16_t>(base + i));
    if (fd < 0) return false;
    ::close(fd);
  }
  return true;
}

uint16_t host_ipx_swap16(uint16_t value) { return static_cast<uint16_t>(value >> 8 | value << 8); }

uint8_t host_ipx_socket_open(uint8_t, uint16_t* dx) {
  host_ipx_attach();
  host_interrupt_point();
  if (x.absent || !dx) return 0xFF;
  Machine& m = machine();
  uint16_t number = host_ipx_swap16(*dx);
  if (number == 0) {
    for (uint32_t n = kDynamicFirst; n <= kDynamicLast && number == 0; ++n)
      if (!find(m, static_cast<uint16_t>(n))) number = static_cast<uint16_t>(n);
    if (number == 0) return 0xFE;
  } else if (find(m, number)) {
    return 0xFF;
  }
  if (m.sockets.size() >= kSocketsPerMachine) return 0xFE;
  uint16_t base = host_ipx_udp_base(number);
  for (int i = 0; i < HOST_IPX_PORTS_PER_SOCKET; ++i) {
    uint16_t port = static_cast<uint16_t>(base + i);
    int fd = bind_port(port);
    if (fd < 0) continue;
    Socket s;
    s.number = number;
    s.fd = fd;
    s.port = port;
    m.sockets.push_back(std::move(s));
    forget_ready();
    x.recheck = true;
    *dx = host_ipx_swap16(number);
    return 0x00;
  }
  return 0xFE;
}

void host_ipx_socket_close(uint16_t dx) {
  host_ipx_attach();
  host_interrupt_point();
  Machine& m = machine();
  uint16_t number = host_ipx_swap16(dx);
  std::deque<uint32_t> cancelled;
  for (size_t i = 0; i < m.sockets.size(); ++i) {
    if (m.sockets[i].number != number) continue;
    cancelled = std::move(m.sockets[i].listens);
    ::close(m.sockets[i].fd);
    m.sockets.erase(m.sockets.begin() + static_cast<std::ptrdiff_t>(i));
    forget_ready();
    break;
  }
  for (auto it = m.injected.begin(); it != m.injected.end();)
    it = it->number == number ? m.injected.erase(it) : it + 1;
  // The line is the driver's no more: reaching the blocks may run interrupt
  // points, which cannot touch it now.
  for (uint32_t linear : cancelled) {
    auto* e = static_cast<uint8_t*>(host_real_ptr(linear, HOST_ECB_SOCKET));
    if (e) complete(e, 0xFC, 0);
  }
}

uint8_t host_ipx_send(uint32_t ecb) {
  host_ipx_attach();
  host_interrupt_point();
  if (x.absent) return 0xFF;
  Block b;
  Resolve r = resolve(ecb, &b);
  if (r == kUnaddressable) return 0xFF;
  if (r == kMalformed || b.total > HOST_IPX_MAX_PACKET) return complete(b.ecb, 0xFD, 0xFF);
  Socket* s = find(machine(), be16(b.ecb + HOST_ECB_SOCKET));
  if (!s) return complete(b.ecb, 0xFF, 0xFF);
  // The driver's part of the header, in the program's packet as well.
  uint8_t* h = b.fragment[0].p;
  put16(h, 0xFFFF);
  put16(h + HOST_IPX_LENGTH, static_cast<uint16_t>(b.total));
  h[4] = 0;
  put32(h + HOST_IPX_SOURCE_NETWORK, 0);
  put_node(h + HOST_IPX_SOURCE_NODE, kLoopback, s->port);
  put16(h + HOST_IPX_SOURCE_SOCKET, s->number);
  uint8_t packet[HOST_IPX_MAX_PACKET];
  size_t at = 0;
  for (int i = 0; i < b.count; ++i) {
    if (b.fragment[i].size) std::memcpy(packet + at, b.fragment[i].p, b.fragment[i].size);
    at += b.fragment[i].size;
  }
  x.recheck = true;
  const uint8_t* to = b.ecb + HOST_ECB_IMMEDIATE;
  uint16_t base = host_ipx_udp_base(be16(packet + HOST_IPX_DEST_SOCKET));
  static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (std::memcmp(to, kBroadcast, 6) == 0) {
    bool any = false;
    for (int i = 0; i < HOST_IPX_PORTS_PER_SOCKET; ++i)
      any = send_to(s->fd, packet, at, static_cast<uint16_t>(base + i)) || any;
    return any ? complete(b.ecb, 0x00, 0) : complete(b.ecb, 0xFF, 0xFF);
  }
  uint16_t port = be16(to + 4);
  // Only loopback nodes of the destination socket's own range exist.
  if (be32(to) != kLoopback || port < base || port >= base + HOST_IPX_PORTS_PER_SOCKET)
    return complete(b.ecb, 0xFE, 0);
  return send_to(s->fd, packet, at, port) ? complete(b.ecb, 0x00, 0) : complete(b.ecb, 0xFF, 0xFF);
}

uint8_t host_ipx_listen(uint32_t ecb) {
  host_ipx_attach();
  host_interrupt_point();
  if (x.absent) return 0xFF;
  Block b;
  Resolve r = resolve(ecb, &b);
  if (r == kUnaddressable) return 0xFF;
  Socket* s = find(machine(), be16(b.ecb + HOST_ECB_SOCKET));
  if (!s) return complete(b.ecb, 0xFF, 0xFF);
  if (r == kMalformed) return complete(b.ecb, 0xFD, 0xFF);
  unpost(ecb);
  b.ecb[HOST_ECB_IN_USE] = kInUseListening;
  b.ecb[HOST_ECB_COMPLETION] = 0;
  s->listens.push_back(ecb);
  x.recheck = true;
  return 0x00;
}

uint8_t host_ipx_address_get(uint32_t buffer) {
  host_ipx_attach();
  host_interrupt_point();
  if (x.absent) return 0xFF;
  auto* p = static_cast<uint8_t*>(host_real_ptr(buffer, 10));
  if (!p) return 0xFF;
  const Machine& m = machine();
  put32(p, 0);
  put_node(p + 4, kLoopback, m.sockets.empty() ? 0 : m.sockets.front().port);
  return 0x00;
}

void host_ipx_machine(int index) {
  host_ipx_attach();
  if (index >= 0 && index < HOST_IPX_MACHINES) x.current = index;
}

int host_ipx_machine_current() {
  host_ipx_attach();
  return x.current;
}

bool host_ipx_inject(uint16_t dx, const uint8_t* datagram, size_t size, const uint8_t source_node[6]) {
  host_ipx_attach();
  Machine& m = machine();
  uint16_t number = host_ipx_swap16(dx);
  if (!find(m, number) || m.injected.size() >= kMaxInjected || !source_node || (!datagram && size)) return false;
  Injected in;
  in.number = number;
  size_t keep = size < HOST_IPX_MAX_PACKET + 1 ? size : HOST_IPX_MAX_PACKET + 1;
  in.bytes.assign(datagram, datagram + keep);
  in.size = size;
  in.ip = be32(source_node);
  in.port = be16(source_node + 4);
  in.at = host_time_ns();
  m.injected.push_back(std::move(in));
  x.recheck = true;
  return true;
}
