// The IPX transport: 64 packet blocks in DOS memory (block 0 sends, 1..63
// listen), sequence numbers, duplicate and echo drops, acknowledgements,
// flow-control rounds, the node table of the players, host search, lobby
// removal and the ready handshake that starts play.
#pragma once

#include <cstdint>

// Packet types of the transport header.
enum : int32_t {
  kIpxGameData = 1,
  kIpxAck = 2,
  kIpxGameDataAlt = 8,
  kIpxSyncRequest = 16,
  kIpxSyncGo = 32,
};

// Block layout (bytes from the block's start).
enum : uint32_t {
  kIpxBlockBytes = 585,
  kIpxBlocks = 64,
  kIpxHeader = 42,          // the IPX header inside the block
  kIpxSequence = 72,        // i32, little-endian
  kIpxType = 76,
  kIpxPayload = 77,
  kIpxPending = 584,        // never sent: accepted and not yet consumed
  kIpxOverhead = 35,        // IPX header (30) + sequence (4) + type (1)
  kIpxListenFragment = 542, // stops short of the pending flag
  kIpxMaxPayload = 507,
};

// 1 when the IPX driver answers.
int32_t ipx_present();
// Session 0..3 (the socket range of a game): 1; any other index 0, socket kept.
int32_t ipx_session_select(int32_t session);
uint16_t ipx_session_socket();
// Opens the transport (first call) and resets the session. Without a driver
// or socket the program prints language string 70 or 71 and exits with 1.
void ipx_init(int32_t host);
void ipx_shutdown();
bool ipx_open();

// Scan, then the control packets.
void ipx_poll();
int32_t ipx_send(uint32_t mask, uint8_t* payload, int32_t length);
int32_t ipx_broadcast(uint8_t* payload, int32_t length);
// mask bit b: player b's node (bit 8 broadcast), 0: the last sender. The
// payload needs two spare bytes after length (the end mark).
int32_t ipx_packet_send(uint32_t mask, uint8_t* payload, int32_t length, int32_t sequence, int32_t type);
// The next game packet's payload (507 bytes room) and its length, or -1.
int32_t ipx_receive(uint8_t* destination);
int32_t ipx_node_find(const uint8_t* node);
int32_t ipx_last_sender();
int32_t ipx_node_add(int32_t slot);
void ipx_player_remove(int32_t slot);
int32_t ipx_host_search();
int32_t ipx_session_start();
// Twice the one-way delay (game time units).
float ipx_mean_round_trip();

void ipx_listens_repost();
void ipx_receive_scan();
void ipx_control_packets_handle();
void ipx_sync_round();
int32_t ipx_sync_wait();

// Transport state that tests and the peer read.
struct IpxState {
  uint8_t own_address[10] = {};  // network 4, node 6
  uint8_t nodes[9][6] = {};      // players 0..7, entry 8 broadcast
  uint8_t last_sender[6] = {};
  int32_t last_seq[8] = {};
  int32_t previous_seq[8] = {};
  uint8_t acked[8] = {};
  int32_t sequence = 0;
  int32_t acked_count = 0;
  int32_t round = 0;
  uint8_t late = 0;
  uint8_t started = 0;
  uint8_t host = 0;
  int32_t pending_count = 0;
  int32_t dropped = 0;  // datagrams dropped as malformed, strangers', echoes or duplicates
};
extern IpxState ipx_state;
// The block's bytes (0..63), null while closed.
uint8_t* ipx_block(int32_t index);
// Completed listening blocks (in-use 0).
int32_t ipx_full_blocks();
// Test hook: called instead of drawing the network notice.
extern void (*ipx_notice_hook)();
