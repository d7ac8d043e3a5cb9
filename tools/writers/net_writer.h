// Writers of network game bytes for tests and seed corpora: messages (the
// 6-byte header and a body), packets (messages back to back with the end
// mark when there is room), the transport's datagram (IPX header, sequence,
// packet type, payload) and the object state block.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/writers/ipx_writer.h"

struct NetMessageBytes {
  int32_t length = -1;  // -1: the real length (6 + body)
  uint8_t destination = 255;
  uint8_t type = 0;
  uint8_t arg0 = 0;
  uint8_t arg1 = 0;
  std::vector<uint8_t> body;
};

std::vector<uint8_t> net_message_bytes(const NetMessageBytes& m);
// Messages back to back; the zero end mark follows when they fill at most 505 bytes.
std::vector<uint8_t> net_packet_bytes(const std::vector<std::vector<uint8_t>>& messages);
// The IPX datagram of a transport packet: header to `dest` on `socket`, then
// the i32 sequence (little-endian), the type byte and the payload.
std::vector<uint8_t> net_datagram_bytes(uint16_t socket, const IpxNode& dest, int32_t sequence, uint8_t type,
                                        const std::vector<uint8_t>& payload);

// Little-endian appenders.
void net_put_u32(std::vector<uint8_t>& out, uint32_t v);
void net_put_f32(std::vector<uint8_t>& out, float v);
void net_put_text(std::vector<uint8_t>& out, const char* text);  // length byte (n + 1), text, NUL

// A state block: the presence word and the fields it names.
struct NetStateBlock {
  uint32_t flags = 0;
  float speed = 0, turn_rate = 0;
  uint8_t attacker_index = 255, attacker_type = 0;
  float position[3] = {};
  float forward[3] = {0, 0, 1};
  float up_kept[2] = {0, 1};  // the two up components other than the forward's largest axis
  float position_only[3] = {};
};
std::vector<uint8_t> net_state_block_bytes(const NetStateBlock& b);
