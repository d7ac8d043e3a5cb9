#include "tests/support/port_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/ipx.h"

namespace {

// A claim is an advisory lock on one file per block of 16 UDP ports, in a
// directory that every test process of this machine shares (two checkouts'
// test runs included). A lock lives as long as its descriptor: this process
// keeps every claim until it exits, and the descriptors are inherited (no
// close-on-exec), so a peer process that a test starts holds the range too
// while it runs, even after its parent has gone.
constexpr int kPortBlock = 16;
constexpr int kGridFirst = 16384;
constexpr int kGridStep = 32;
constexpr int kGridCount = 500;

int lock_port_block(int block) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/thalwick-ipx-ports";
  if (mkdir(dir.c_str(), 0777) == 0) chmod(dir.c_str(), 01777);
  const std::string name = dir + "/" + std::to_string(block);
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT, 0666);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct PortClaim {
  uint16_t socket = 0;
  std::vector<uint16_t> sockets;
  int32_t offset = 0;
  std::vector<int> fds;
};

std::vector<PortClaim>& claims() {
  static std::vector<PortClaim> held;
  return held;
}

// Every socket's range at the current offset can be bound now:
// nothing, not even a peer process left behind by an earlier test, holds a
// port of it.
bool ranges_free(const std::vector<uint16_t>& sockets) {
  for (uint16_t s : sockets)
    if (!host_ipx_range_free(s)) return false;
  return true;
}

// Locks the port blocks that every socket's range touches at the current
// offset; on any refusal nothing stays locked.
bool lock_ranges(const std::vector<uint16_t>& sockets, PortClaim* claim) {
  std::vector<int> blocks;
  for (uint16_t s : sockets) {
    const int base = host_ipx_udp_base(s);
    blocks.push_back(base / kPortBlock);
    blocks.push_back((base + HOST_IPX_PORTS_PER_SOCKET - 1) / kPortBlock);
  }
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  for (int b : blocks) {
    const int fd = lock_port_block(b);
    if (fd < 0) {
      for (int held : claim->fds) ::close(held);
      claim->fds.clear();
      return false;
    }
    claim->fds.push_back(fd);
  }
  return true;
}

}  // namespace

bool test_ports_claim(uint16_t socket, const std::vector<uint16_t>& sockets) {
  // A range this process already holds serves again once its sockets are
  // closed (tests of one binary run one after the other).
  for (const PortClaim& c : claims()) {
    if (c.socket != socket || c.sockets != sockets) continue;
    host_ipx_port_offset(c.offset);
    if (ranges_free(sockets)) return true;
  }
  const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
  const int start = static_cast<int>((t ^ (t >> 17) ^ getpid()) % kGridCount);
  for (int k = 0; k < kGridCount; ++k) {
    const int base = kGridFirst + kGridStep * ((start + k) % kGridCount);
    PortClaim claim;
    claim.socket = socket;
    claim.sockets = sockets;
    claim.offset = base - socket;
    host_ipx_port_offset(claim.offset);
    if (!lock_ranges(sockets, &claim)) continue;
    if (!ranges_free(sockets)) {
      for (int fd : claim.fds) ::close(fd);
      continue;
    }
    claims().push_back(claim);
    return true;
  }
  return false;
}

