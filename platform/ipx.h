// The IPX driver (INT 2Fh AX=7A00h presence, INT 7Ah functions 00h, 01h,
// 03h, 04h and 09h), carried over UDP on 127.0.0.1 and nothing else.
//
// Addresses: the network number is 0; a node is the loopback address and a
// bound UDP port, 7F 00 00 01 pp pp (port big-endian). An IPX socket S names
// HOST_IPX_PORTS_PER_SOCKET UDP ports from host_ipx_udp_base(S); opening S
// binds the first free one, so up to that many machines share a socket on one
// host. A broadcast (node FF FF FF FF FF FF) is one datagram to every port of
// the destination socket's range, the sender's own included (its own echo
// comes back, as on a real network).
//
// Event control blocks and their packets live in DOS memory
// (host_dpmi_dos_alloc) and are passed by real-mode linear address (segment x
// 16 + offset, ES:SI of the call); the driver reaches them and their
// fragments (far pointers inside the block) through host_real_ptr, so a block
// or fragment outside DOS memory is refused, never followed. Layout, little-
// endian unless marked:
//   +0 link (4), +4 event service routine (4, must be 0: none is ever called),
//   +8 in-use flag, +9 completion code, +10 socket (2, big-endian),
//   +12 workspace (16), +28 immediate address (6), +34 fragment count (2,
//   1..8), +36 fragments of {offset (2), segment (2), size (2)}.
// The packet starts in the first fragment (at least 30 bytes) with the IPX
// header, big-endian: +0 checksum, +2 length, +4 transport control, +5 packet
// type, +6 destination network (4), node (6), socket (2), +18 source network
// (4), node (6), socket (2).
//
// A send completes inside the call. A listening block is filled at an
// interrupt point, listening blocks of a socket first posted first filled:
// the datagram as received up to the fragments' total size, then the header's
// length := the bytes delivered and its source network and node := those of
// the datagram's sender (never what the datagram claims), the immediate
// address := the sender's node, completion 0x00 (0xFD when the datagram was
// cut to the fragments), in-use 0. Datagrams shorter than a header or longer
// than 576 bytes, for another socket, or for another node are dropped, as are
// those that find no listening block.
//
// Functions answer AL: 0 when the driver took the request, 0xFF when it
// refused it (no driver, socket not open, block not addressable or
// malformed), 0xFE for a full socket table or no free port. Completion codes:
// 0x00 done, 0xFC cancelled (socket closed), 0xFD malformed or cut,
// 0xFE undeliverable (no such node), 0xFF socket not open or send failed.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int HOST_IPX_PORTS_PER_SOCKET = 16;
// Machines (drivers with their own sockets and nodes) in one process; tests
// put two or more nodes on one loopback network.
constexpr int HOST_IPX_MACHINES = 4;
constexpr size_t HOST_IPX_MAX_PACKET = 576;
constexpr size_t HOST_IPX_HEADER = 30;

// Offsets in an event control block and in the IPX header.
enum : uint32_t {
  HOST_ECB_IN_USE = 8,
  HOST_ECB_COMPLETION = 9,
  HOST_ECB_SOCKET = 10,
  HOST_ECB_IMMEDIATE = 28,
  HOST_ECB_FRAGMENT_COUNT = 34,
  HOST_ECB_FRAGMENTS = 36,
  HOST_IPX_LENGTH = 2,
  HOST_IPX_TYPE = 5,
  HOST_IPX_DEST_NETWORK = 6,
  HOST_IPX_DEST_NODE = 10,
  HOST_IPX_DEST_SOCKET = 16,
  HOST_IPX_SOURCE_NETWORK = 18,
  HOST_IPX_SOURCE_NODE = 22,
  HOST_IPX_SOURCE_SOCKET = 28,
};

// Registers the driver with the host core (its datagrams are delivered at
// interrupt points). Idempotent; every call below does it.
void host_ipx_attach();

// INT 2Fh AX=7A00h: AL, 0xFF when the driver is loaded, 0 when not.
uint8_t host_ipx_present();
// Makes the driver answer absent (or present again). THALWICK_IPX=absent in
// the environment does the same at start (present, or unset: present; any
// other value gives one line on standard error and present).
void host_ipx_set_absent(bool absent);

// UDP port ranges: socket S uses the ports from (S + offset), wrapped into
// 1024 .. 65535 - HOST_IPX_PORTS_PER_SOCKET. The offset (default 0, or
// THALWICK_IPX_PORT_OFFSET at start: a whole number in -65535..65535, else
// one line on standard error and 0) moves every range, for a host where the
// plain ones are taken; it applies to sockets opened after the change.
void host_ipx_port_offset(int32_t offset);
uint16_t host_ipx_udp_base(uint16_t socket);
// True when every port of the socket's range can be bound at this moment (a
// host, or a test, looking for an offset whose ranges nobody uses).
bool host_ipx_range_free(uint16_t socket);

// Socket numbers in DX are in network byte order, as the program passes
// them: the number's bytes swapped.
uint16_t host_ipx_swap16(uint16_t value);

// 00h: open socket *dx (0: the driver picks one from 0x4000 up) on the
// current machine; on success *dx is the socket. AL 0, 0xFF when already
// open, 0xFE when the machine's table (32 sockets) is full or no port of the
// range is free. The longevity (AL) is kept for the record only: every socket
// closes with the program.
uint8_t host_ipx_socket_open(uint8_t longevity, uint16_t* dx);
// 01h: close socket dx: its listening blocks complete with 0xFC.
void host_ipx_socket_close(uint16_t dx);
// 03h: send the packet of the block at `ecb` to its immediate address
// (127.0.0.1 nodes of the destination socket's range, or broadcast). The
// driver fills the header's checksum (FFFF), length, transport control (0)
// and source fields, in the block's own fragment too. The block is complete
// on return.
uint8_t host_ipx_send(uint32_t ecb);
// 04h: post the block at `ecb` for listening on its socket (in-use 0xFE until
// a packet arrives). Posting a block that is already posted moves it to the
// end of the line.
uint8_t host_ipx_listen(uint32_t ecb);
// 09h: the internetwork address (network 4, node 6) into the 10 bytes at
// `buffer`. The node is that of the machine's first open socket (its port 0
// while none is open).
uint8_t host_ipx_address_get(uint32_t buffer);

// The machine the calls above act on (0 .. HOST_IPX_MACHINES - 1; 0 at
// start). Every machine's datagrams are delivered at interrupt points.
void host_ipx_machine(int index);
int host_ipx_machine_current();

// A datagram as if socket dx of the current machine had received it from
// `source_node` (7F 00 00 01 pp pp for a loopback sender), delivered at the
// next interrupt point like one from the network. False when that socket is
// not open or 256 injected datagrams already wait.
bool host_ipx_inject(uint16_t dx, const uint8_t* datagram, size_t size, const uint8_t source_node[6]);
