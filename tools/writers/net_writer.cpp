/*
 * Builds network bytes from the inside out: messages are joined into a packet, and a packet can
 * serve as the payload of a datagram. The net_put functions append to the caller's vector and fix
 * the little-endian order whatever the host. State blocks are built separately and can be placed
 * in a message body.
 */
#include "tools/writers/net_writer.h"

#include <cstring>

void net_put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void net_put_f32(std::vector<uint8_t>& out, float v) {
  uint32_t u;
  // Copies the bit pattern without converting the value: 1.0f goes out as 00 00 80 3F.
  std::memcpy(&u, &v, 4);
  net_put_u32(out, u);
}

void net_put_text(std::vector<uint8_t>& out, const char* text) {
  size_t n = std::strlen(text);
  // The length is one byte and counts the NUL, so "abc" gives 4 and the text may have at most 254
  // characters.
  out.push_back(static_cast<uint8_t>(n + 1));
  out.insert(out.end(), text, text + n);
  out.push_back(0);
}

std::vector<uint8_t> net_message_bytes(const NetMessageBytes& m) {
  std::vector<uint8_t> out;
  // A body of 10 bytes gives 16. A length of 0 or more is written as given, even if it is wrong.
  int32_t length = m.length >= 0 ? m.length : static_cast<int32_t>(6 + m.body.size());
  out.push_back(static_cast<uint8_t>(length));
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(m.destination);
  out.push_back(m.type);
  out.push_back(m.arg0);
  out.push_back(m.arg1);
  out.insert(out.end(), m.body.begin(), m.body.end());
  return out;
}

std::vector<uint8_t> net_packet_bytes(const std::vector<std::vector<uint8_t>>& messages) {
  std::vector<uint8_t> out;
  for (const auto& m : messages) out.insert(out.end(), m.begin(), m.end());
  // The mark sits where the next message's length would be, and brings the packet to 507 bytes at
  // most.
  if (out.size() <= 505) {
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

std::vector<uint8_t> net_datagram_bytes(uint16_t socket, const IpxNode& dest, int32_t sequence, uint8_t type,
                                        const std::vector<uint8_t>& payload) {
  IpxPacket p;
  p.destSocket = socket;
  p.sourceSocket = socket;
  p.destNode = dest;
  net_put_u32(p.data, static_cast<uint32_t>(sequence));
  p.data.push_back(type);
  p.data.insert(p.data.end(), payload.begin(), payload.end());
  return ipx_packet_bytes(p);
}

std::vector<uint8_t> net_state_block_bytes(const NetStateBlock& b) {
  std::vector<uint8_t> out;
  net_put_u32(out, b.flags);
  // Bit 0 selects every group except position_only, which needs its own bit 0x20. With flags 1 the
  // block is 45 bytes, or 46 when an attacker type follows.
  bool all = b.flags & 1;
  if (all || (b.flags & 2)) net_put_f32(out, b.speed);
  if (all || (b.flags & 4)) net_put_f32(out, b.turn_rate);
  if (all || (b.flags & 8)) {
    out.push_back(b.attacker_index);
    // Index 255 ends the attacker group early, so a reader must test it before expecting a type
    // byte.
    if (b.attacker_index != 255) out.push_back(b.attacker_type);
  }
  if (all || (b.flags & 0x10)) {
    for (float v : b.position) net_put_f32(out, v);
    for (float v : b.forward) net_put_f32(out, v);
    for (float v : b.up_kept) net_put_f32(out, v);
  }
  if (b.flags & 0x20)
    for (float v : b.position_only) net_put_f32(out, v);
  return out;
}
