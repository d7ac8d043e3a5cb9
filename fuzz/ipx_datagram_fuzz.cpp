// Datagrams of any shape reaching a listening block of the IPX driver,
// through its injection call (no traffic on the network).
//
// Input: byte 0 the block's fragment count (1..3), bytes 1..2 the fragment
// sizes, byte 3 patch flags (bit 0: aim the datagram at the socket, bit 1:
// at this node, bit 2: at the broadcast node instead, bit 3: sent from off
// the loopback network); then datagrams, each a little-endian 16-bit length
// and that many bytes. After each one the block must be either still posted
// or complete with a length no larger than what it holds, and every byte
// outside the block's fields and fragments must be untouched.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dos.h"
#include "platform/ipx.h"
#include "platform/platform.h"
#include "tools/writers/ipx_writer.h"

namespace {

constexpr uint16_t kSocket = 0x8567;
constexpr uint32_t kBlockBytes = 640;
constexpr uint32_t kFirstFragment = 64;  // clear of the block's own fields
constexpr uint8_t kGuard = 0x5A;

struct Rig {
  bool ready = false;
  uint16_t dx = 0;
  uint8_t node[6] = {};
  uint32_t linear[2] = {};
  uint8_t* block[2] = {};
};
Rig rig;

bool set_up() {
  setenv("THALWICK_HOST", "headless", 1);
  host_reset();
  bool free_range = false;
  for (int k = 0; k < 256 && !free_range; ++k) {
    host_ipx_port_offset(49152 + 32 * k - kSocket);
    free_range = host_ipx_range_free(kSocket);
  }
  rig.dx = host_ipx_swap16(kSocket);
  if (!free_range || host_ipx_socket_open(0, &rig.dx) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    uint16_t segment = 0, selector = 0;
    if (!host_dpmi_dos_alloc(kBlockBytes / 16, &segment, &selector, nullptr)) return false;
    rig.linear[i] = static_cast<uint32_t>(segment) * 16;
    rig.block[i] = static_cast<uint8_t*>(host_real_ptr(rig.linear[i], kBlockBytes));
    if (!rig.block[i]) return false;
  }
  uint8_t* a = rig.block[1];
  if (host_ipx_address_get(rig.linear[1]) != 0) return false;
  std::memcpy(rig.node, a + 4, 6);
  rig.ready = true;
  return true;
}

void check(bool ok) {
  if (!ok) std::abort();
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void write_seeds(FuzzSeeds& seeds) {
  const size_t sizes[] = {0, 1, 5, 100, 507, 509, 546, 547};
  int n = 0;
  for (size_t size : sizes) {
    IpxPacket p;
    p.destSocket = kSocket;
    p.type = 4;
    p.data.resize(size, static_cast<uint8_t>(size));
    std::vector<uint8_t> d = ipx_packet_bytes(p);
    std::vector<uint8_t> input = {static_cast<uint8_t>(n % 3), static_cast<uint8_t>(n * 37),
                                  static_cast<uint8_t>(n * 91), static_cast<uint8_t>(n % 2 ? 0x01 : 0x03)};
    for (int copies = 0; copies < 2; ++copies) {
      input.push_back(static_cast<uint8_t>(d.size()));
      input.push_back(static_cast<uint8_t>(d.size() >> 8));
      input.insert(input.end(), d.begin(), d.end());
    }
    seeds.add(input);
    ++n;
  }
  // A short one and a length running past the input.
  seeds.add(std::vector<uint8_t>{0, 0, 0, 1, 29, 0, 1, 2, 3});
  seeds.add(std::vector<uint8_t>{2, 255, 255, 7, 0xFF, 0xFF, 9, 9});
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!rig.ready && !set_up()) return 0;
  if (size < 4) return 0;
  uint8_t* a = rig.block[0];
  uint8_t* b = rig.block[1];
  std::memset(a, kGuard, kBlockBytes);
  std::memset(b, kGuard, kBlockBytes);
  int count = data[0] % 3 + 1;
  std::vector<IpxFragment> fragments;
  fragments.push_back(IpxFragment{rig.linear[0] + kFirstFragment, static_cast<uint16_t>(30 + data[1] % 547)});
  for (int i = 1; i < count; ++i)
    fragments.push_back(IpxFragment{rig.linear[1] + 200u * (i - 1), static_cast<uint16_t>(data[1 + i] % 201)});
  uint8_t flags = data[3];
  ipx_ecb_write(a, kSocket, IpxNode{}, fragments);
  uint32_t fields = 36 + 6 * static_cast<uint32_t>(count);
  uint32_t total = 0;
  for (const IpxFragment& f : fragments) total += f.size;
  check(host_ipx_listen(rig.linear[0]) == 0);

  size_t at = 4;
  while (at + 2 <= size) {
    size_t n = data[at] | data[at + 1] << 8;
    at += 2;
    if (n > size - at) n = size - at;
    std::vector<uint8_t> d(data + at, data + at + n);
    at += n;
    if (d.size() >= 30) {
      if (flags & 1) {
        d[16] = static_cast<uint8_t>(kSocket >> 8);
        d[17] = static_cast<uint8_t>(kSocket);
      }
      if (flags & 2) std::memcpy(d.data() + 10, rig.node, 6);
      if (flags & 4) std::memset(d.data() + 10, 0xFF, 6);
    }
    uint8_t from[6];
    std::memcpy(from, rig.node, 6);
    if (flags & 8) from[0] = 10;
    check(host_ipx_inject(rig.dx, d.data(), d.size(), from));
    host_headless_advance(1000);  // a new instant each time
    if (a[HOST_ECB_IN_USE] == 0) {
      uint8_t completion = a[HOST_ECB_COMPLETION];
      check(completion == 0x00 || completion == 0xFD);
      uint16_t length = be16(a + kFirstFragment + HOST_IPX_LENGTH);
      check(length >= 30 && length <= total && length <= d.size());
      check((completion == 0xFD) == (d.size() > total));
      check(!(flags & 8));
      for (uint32_t i = fields; i < kFirstFragment; ++i) check(a[i] == kGuard);
      for (uint32_t i = kFirstFragment + fragments[0].size; i < kBlockBytes; ++i) check(a[i] == kGuard);
      bool in_fragment[kBlockBytes] = {};
      for (int f = 1; f < count; ++f)
        for (uint32_t i = 0; i < fragments[f].size; ++i) in_fragment[200u * (f - 1) + i] = true;
      for (uint32_t i = 0; i < kBlockBytes; ++i) check(in_fragment[i] || b[i] == kGuard);
      // Back on the line for the next one (the fields were left as they were).
      check(host_ipx_listen(rig.linear[0]) == 0);
    } else {
      check(a[HOST_ECB_IN_USE] == 0xFE);
    }
  }
  return 0;
}
