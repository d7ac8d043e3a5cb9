/*
 * Lays out IPX packets and event control blocks a byte at a time by shifts, so the host's byte
 * order and struct padding play no part. A packet grows in a new vector, while a control block is
 * filled in place in the caller's buffer.
 */
#include "tools/writers/ipx_writer.h"

#include <cstring>

namespace {

void put16be(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put32be(std::vector<uint8_t>& out, uint32_t v) {
  put16be(out, static_cast<uint16_t>(v >> 16));
  put16be(out, static_cast<uint16_t>(v));
}

void put16le(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

std::vector<uint8_t> ipx_packet_bytes(const IpxPacket& packet) {
  std::vector<uint8_t> out;
  put16be(out, packet.checksum);
  // A length of 0 or more goes out as given even when it disagrees with the data; a negative one
  // is worked out, so 10 data bytes give 40, written 00 28.
  put16be(out, static_cast<uint16_t>(packet.length >= 0 ? packet.length : 30 + static_cast<int32_t>(packet.data.size())));
  out.push_back(packet.transportControl);
  out.push_back(packet.type);
  put32be(out, packet.destNetwork);
  out.insert(out.end(), packet.destNode.begin(), packet.destNode.end());
  put16be(out, packet.destSocket);
  put32be(out, packet.sourceNetwork);
  out.insert(out.end(), packet.sourceNode.begin(), packet.sourceNode.end());
  put16be(out, packet.sourceSocket);
  out.insert(out.end(), packet.data.begin(), packet.data.end());
  return out;
}

IpxNode ipx_loopback_node(uint16_t port) {
  return IpxNode{0x7F, 0x00, 0x00, 0x01, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
}

void ipx_ecb_write(uint8_t* ecb, uint16_t socket, const IpxNode& immediate,
                   const std::vector<IpxFragment>& fragments) {
  // Clearing comes first because the fields that must be 0 are not written again below.
  std::memset(ecb, 0, 36 + 6 * fragments.size());
  ecb[10] = static_cast<uint8_t>(socket >> 8);
  ecb[11] = static_cast<uint8_t>(socket);
  std::memcpy(ecb + 28, immediate.data(), 6);
  put16le(ecb + 34, static_cast<uint16_t>(fragments.size()));
  for (size_t i = 0; i < fragments.size(); ++i) {
    uint8_t* d = ecb + 36 + 6 * i;
    // Address 0x12345 splits into offset 5 and segment 0x1234; the segment fits its 16 bits only
    // for addresses below 0x100000.
    put16le(d, static_cast<uint16_t>(fragments[i].linear & 15));
    put16le(d + 2, static_cast<uint16_t>(fragments[i].linear >> 4));
    put16le(d + 4, fragments[i].size);
  }
}
