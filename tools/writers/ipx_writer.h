// Writers of IPX packets for tests and seed corpora: the 30-byte IPX header
// (big-endian fields, as on the wire) followed by the data, and the event
// control block a program posts or sends, laid out in a byte buffer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

using IpxNode = std::array<uint8_t, 6>;

struct IpxPacket {
  uint16_t checksum = 0xFFFF;
  int32_t length = -1;  // -1: the real length (30 + data)
  uint8_t transportControl = 0;
  uint8_t type = 0;
  uint32_t destNetwork = 0;
  IpxNode destNode = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint16_t destSocket = 0;
  uint32_t sourceNetwork = 0;
  IpxNode sourceNode = {};
  uint16_t sourceSocket = 0;
  std::vector<uint8_t> data;
};

// The packet as one datagram: header, then data.
std::vector<uint8_t> ipx_packet_bytes(const IpxPacket& packet);

// A loopback node: 7F 00 00 01 and the port, big-endian.
IpxNode ipx_loopback_node(uint16_t port);

// One fragment of an event control block: a real-mode address and a size.
struct IpxFragment {
  uint32_t linear = 0;
  uint16_t size = 0;
};

// Writes an event control block into `ecb` (at least 36 + 6 x fragment count
// bytes): link and service routine 0, in-use and completion 0, the socket
// big-endian, workspace 0, the immediate address, the fragment count and the
// fragments as {offset, segment} far pointers (segment = linear >> 4) and
// sizes, all little-endian.
void ipx_ecb_write(uint8_t* ecb, uint16_t socket, const IpxNode& immediate,
                   const std::vector<IpxFragment>& fragments);
