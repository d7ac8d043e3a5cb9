// The network game protocol.
//
// Messages travel back to back in packets of at most 507 bytes; a zero
// length word after the last one ends a packet that has room for it. Every
// received message is outside input: its length, type, state, sender and
// fields are checked before anything is touched, and a bad one is dropped
// whole and counted in net_bad_messages.
#include "game/net/net.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/core/camera_modes.h"
#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/object_type.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/view.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/net/ipx.h"
#include "game/net/net_bytes.h"
#include "game/net/net_state.h"
#include "game/objects/player_record.h"
#include "platform/dos.h"

// Carries a multiplayer game between one host and its clients: messages are built in scratch,
// gathered in out_packet, split out of in_packet on arrival and applied to the lobby, players,
// items, mission and world objects. net_frame_update drives a frame: net_messages_dispatch first
// handles what has arrived, then fresh state is queued and a closing flush sends it. Queued
// packets go from a client to player 0, the host, and from the host to the other players. Lobby
// states are bits, tested against the states in which each message type is taken. The buffers are
// shared, so a message must be queued or sent before the next begin.
NetGameSettings net_settings;
// At zero net_message_queue returns at once, so neither queued messages nor flushes go out;
// send_direct does not look at it.
int32_t net_layer_switch = 0;
int32_t (*net_lobby_status)(const char* text) = nullptr;
int32_t net_lobby_state = kLobbyIdle;
// Bit p is set once join_request has admitted player p; net_frame_update tests deadlines just for
// players whose bit is set.
uint8_t net_connected_mask = 0;
// Deadlines on the host_calendar_time scale; zero or less means none is running. The host tests
// entries 1 and up, a client tests entry 0, the host's.
int32_t net_timeouts[8] = {};
uint8_t net_ready[8] = {};
int32_t net_ready_count = 0;
float net_one_way_delay = 0.0f;
// Copied into the header when it is written: bit p addresses player p, 255 addresses all eight. A
// sender that narrows it puts 255 back right after begin, or the next message would inherit the
// narrow mask.
uint8_t net_destination = 255;
int32_t net_bad_messages = 0;
const char* net_status_text = nullptr;

// Slots for each item kind, 24 in all. The stacks lie back to back in PlayerItems::held, so
// changing one capacity moves the start of every later kind; items_recv also rejects counts above
// these numbers, so all machines need the same table.
const uint8_t kItemCapacity[10] = {2, 2, 1, 5, 1, 2, 2, 5, 2, 2};

// Sums the capacities before the kind: kind 3, the humans, starts at 2 + 2 + 1 = 5 and takes slots
// 5 to 9.
int32_t item_stack_first(int32_t kind) {
  int32_t first = 0;
  for (int32_t k = 0; k < kind; ++k) first += kItemCapacity[k];
  return first;
}

namespace {

// The two extra bytes give the transport room for its end mark behind a full payload; scratch has
// them for the same reason, as send_direct passes it on without a copy.
uint8_t out_packet[kNetPacketMax + 2];
int32_t out_fill = 0;
uint8_t scratch[kNetPacketMax + 2];
uint8_t in_packet[kNetPacketMax + 2];
int32_t in_length = 0;
// A position at or past in_length - 1 means the packet is used up, so the first net_message_next
// fetches a new one.
int32_t in_pos = kNetPacketMax;
// stream_kind and stream_index remember where net_world_stream goes on in its next call;
// stream_counter spaces those calls out.
int32_t stream_kind = 0;
int32_t stream_index = 0;
int32_t stream_counter = 0;
int32_t rotation = 0;

constexpr uint32_t kPlay = kLobbyPlaying;
// The states from the start of a game through play, in which new players are refused.
constexpr uint32_t kMoving = kLobbyStarting | kLobbyWaitReady | kLobbyPlaying;
constexpr uint32_t kAny = 0xFFFFFFFFu;

// The row whose object messages carry this number; null for other messages.
const ObjectType* object_row(int32_t type) {
  // A row with message 0 has no object messages; without that test a message of type 0 would match
  // it.
  for (const ObjectType* row : obj_types().setup)
    if (row->message != 0 && row->message == type) return row;
  return nullptr;
}

// The lobby states a type's object messages are taken in.
uint32_t object_states(const ObjectType& row) {
  return (row.flags & kObjectTypeMessagesFromStart) ? kMoving : kPlay;
}

// Lobby states each other message is taken in (0: not a message type).
uint32_t other_states(int32_t type) {
  // A type missing here yields 0, which net_message_handle counts as bad, while a listed type in
  // the wrong state is ignored without being counted. A new message type needs a line here and a
  // decision for each of the three sender lists below.
  switch (type) {
    case kNetClock: return kMoving;
    case kNetMessageLine: return kPlay;
    case kNetJoinRequest: return kAny;  // the handler answers by state
    case kNetJoinAccept: return kLobbyJoining;
    case kNetJoinRefuse: return kLobbyJoining;
    case kNetGameStarting: return kLobbyJoined;
    case kNetReady: return kLobbyStarting | kLobbyWaitReady;
    case kNetGo: return kLobbyStarting;
    case kNetHostAnnounce: return kAny;
    case kNetHostClosed: return kAny;
    case kNetQuit: return kPlay;
    case kNetPlayerItems: return kPlay;
    case kNetHumansDelivered: return kPlay;
    case kNetMissionCounters: return kPlay;
    case kNetPlayerCount: return kLobbyJoined;
    case kNetLeave: return kLobbyHost | kMoving;
    case kNetPlayerIndex: return kLobbyJoined;
    case kNetObjectEvent: return kPlay;
    case kNetPlayerName: return kAny;
    case kNetChat: return kPlay;
    case kNetPlayerTeam: return kAny;
    case kNetPong: return kAny;
    default: return 0;
  }
}

// Messages that come from machines not yet in the node table.
bool from_anyone(int32_t type) {
  // These types skip the sender checks in net_message_handle, since their machine may have no
  // player number yet.
  return type == kNetJoinRequest || type == kNetJoinAccept || type == kNetJoinRefuse ||
         type == kNetHostAnnounce || type == kNetHostClosed;
}

// Messages whose argument 0 names the player that sends them.
bool names_sender(int32_t type) {
  // The host compares argument 0 with the real sender. Clients cannot, because the host passes on
  // messages about other players under its own node.
  return type == kNetPlayer || type == kNetReady || type == kNetPlayerItems || type == kNetHumansDelivered ||
         type == kNetLeave || type == kNetPlayerName || type == kNetChat;
}

// Messages only the host sends.
bool host_only(int32_t type) {
  // The host rejects these on arrival. A client needs no such test, as it already takes anything
  // outside the from_anyone list from node 0 alone.
  return type == kNetPlayerTeam || type == kNetMessageLine || type == kNetGameStarting || type == kNetGo ||
         type == kNetQuit || type == kNetMissionCounters || type == kNetPlayerCount || type == kNetPlayerIndex ||
         type == kNetPong || type == kNetClock;
}

void bad() { ++net_bad_messages; }

// The craft's player index (its place in the pool of eight).
int32_t player_of(const PlayerCraft* craft) { return static_cast<int32_t>(craft - player_pool) & 7; }

// Starts a message at the front of scratch, overwriting the one before, and returns the offset
// where the body begins.
int32_t begin(int32_t type, int32_t arg0, int32_t arg1) {
  int32_t off = 0;
  net_message_header_write(type, arg0, arg1, scratch, &off);
  return off;
}

// Bypasses the queue: the length word is filled in here and the message travels as a packet of its
// own. Callers flush the queue first so that older messages leave before it. Mask 0 answers the
// last sender, who may have no node entry.
void send_direct(uint32_t mask, uint8_t* message, int32_t length) {
  net_put16(message, static_cast<uint32_t>(length));
  ipx_send(mask, message, length);
}

// A text of at most `room` - 1 characters with its NUL, from a length byte n
// and n bytes at p; false when it does not fit the message or lacks the NUL.
bool text_take(const uint8_t* p, int32_t available, char* out, int32_t room) {
  if (available < 1) return false;
  int32_t n = p[0];
  // The count includes the NUL, so "ab" arrives as 3, 'a', 'b', 0 and p[3] must be the zero. At
  // least n + 1 bytes have to be available, and n may equal room exactly.
  if (n < 1 || n > available - 1 || n > room || p[n] != 0) return false;
  std::memcpy(out, p + 1, static_cast<size_t>(n));
  return true;
}

bool valid_player(int32_t p) { return p >= 0 && p < kPlayerCount; }

void craft_set_state(PlayerCraft* craft, int32_t state) {
  if (craft->handlers.set_state) craft->handlers.set_state(craft, state);
}

void show_status(int32_t n) {
  net_status_text = language_string(n);
  if (net_lobby_status) net_lobby_status(net_status_text);
}

void send_team_update(PlayerCraft* craft, uint32_t field_mask) {
  obj_send(craft, 0, 0, 0, 0x10, field_mask);
}

// Team score of every player in the team of `of` += count, each with an update.
void credit_team(int32_t of, int32_t count) {
  // The team is matched by number over the players in the session, so the player named by `of`
  // gets the count as well.
  uint8_t team = player_pool[of].team;
  for (int32_t p = 0; p < session.player_count && p < kPlayerCount; ++p) {
    if (player_pool[p].team != team) continue;
    player_pool[p].team_frags = static_cast<int8_t>(player_pool[p].team_frags + count);
    send_team_update(&player_pool[p], 0x40);
  }
}

// Kind 3 is the human stack; a craft without an item record carries none.
int32_t carried_humans(PlayerCraft* craft) { return craft->items ? craft->items->slot_counts[3] : 0; }

// Answers by lobby state: a game under way refuses, a host in its lobby admits or refuses, and in
// other states no answer goes out.
void join_request(int32_t arg0, const uint8_t* body, int32_t body_length) {
  if (net_lobby_state & kMoving) {
    net_message_queue(nullptr, 0, 0);
    int32_t off = begin(kNetJoinRefuse, 0, 0);
    send_direct(0, scratch, off);
    return;
  }
  if (net_lobby_state != kLobbyHost) return;
  int32_t slot = -1;
  // arg0 is the team asked for, 0 to 7, or 8 for no choice, which net_teams_assign settles later.
  // A wrong version or team leaves slot at -1 and so ends in the same refusal as a failed
  // ipx_node_add.
  if (body_length >= 1 && body[0] == kNetVersion && arg0 >= 0 && arg0 <= 8) slot = ipx_node_add(-1);
  net_message_queue(nullptr, 0, 0);
  if (slot >= 0) {
    net_connected_mask = static_cast<uint8_t>(net_connected_mask | (1u << slot));
    player_pool[slot].team = static_cast<uint8_t>(arg0);
    int32_t off = begin(kNetJoinAccept, slot, 0);
    // The body is the version byte and four 32-bit values, 17 bytes in all; join_accept reads them
    // in this order.
    scratch[off++] = kNetVersion;
    const int32_t values[4] = {net_settings.start_level, net_settings.enemies, net_settings.kind,
                               net_settings.kill_limit};
    for (int32_t v : values) {
      net_put32(scratch + off, static_cast<uint32_t>(v));
      off += 4;
    }
    send_direct(1u << slot, scratch, off);
  } else {
    int32_t off = begin(kNetJoinRefuse, 0, 0);
    send_direct(0, scratch, off);
  }
  net_message_queue(nullptr, 0, 0);
  int32_t off = begin(kNetPlayerCount, session.player_count, 0);
  // ipx_broadcast takes the buffer as it is, so the length word that net_message_queue would
  // normally write has to be set by hand.
  net_put16(scratch, static_cast<uint32_t>(off));
  ipx_broadcast(scratch, off);
}

void join_accept(int32_t arg0, const uint8_t* body, int32_t length) {
  // length counts the header too. A message too short for the version and the four values gets
  // version 0 and is not read further.
  int32_t version = length > 22 ? body[0] : 0;
  // Player 0 is the host, so an accepted client has to get a number from 1 to 7.
  if (!valid_player(arg0) || arg0 == 0) {
    bad();
    return;
  }
  // A version mismatch ends the attempt and returns the lobby to idle, but is not counted as a bad
  // message.
  if (version != kNetVersion) {
    net_lobby_state = kLobbyIdle;
    return;
  }
  int32_t v[4];
  for (int i = 0; i < 4; ++i) v[i] = static_cast<int32_t>(net_get32(body + 1 + 4 * i));
  if (v[2] < 0 || v[2] > 1) {
    bad();
    return;
  }
  session.local_player = arg0;
  // Slot 0 is the host's: from now on net_message_handle takes host messages from this client's
  // node 0.
  ipx_node_add(0);
  show_status(111);
  net_settings = {v[0], v[1], v[2], v[3]};
  // The host's enemies option holds here too: creatures stay inactive on
  // every machine of a game without enemies.
  game_settings.net_no_enemies = v[1] == 0 ? 1 : 0;
  game_settings.net_game_kind = v[2];
  game_settings.kill_limit = v[3];
  net_lobby_state = kLobbyJoined;
  char name[128];
  player_name_full(nullptr, name);
  player_name_set(arg0, name);
  net_player_name_send(arg0);
  // net_player_name_send has just queued the name; this flush sends it now.
  net_message_queue(nullptr, 0, 0);
}

// Items: checked whole first, then applied.
void items_recv(int32_t player, int32_t subtype, const uint8_t* body, int32_t available) {
  PlayerCraft* craft = &player_pool[player];
  // Subtype 8 drops the player's items, 7 uses one item and 6 carries a state update; any other
  // subtype is ignored. Subtypes 6 and 7 begin with a 32-bit flags word.
  if (subtype == 8) {
    player_drop_items(player);
    return;
  }
  if (subtype != 6 && subtype != 7) return;
  if (available < 4) {
    bad();
    return;
  }
  uint32_t flags = net_get32(body);
  if (subtype == 7) {
    int32_t k = 0;
    while (k < 10 && !(flags & (2u << k))) ++k;
    craft->selected_item = k;
    player_use_item(player);
    return;
  }
  // Pass 1: check.
  int32_t at = 4;
  // The objects found in the first pass are kept for the second, so the lookups and their failures
  // are over before the craft is changed.
  GameObject* tops[10] = {};
  for (int32_t k = 0; k < 10; ++k) {
    // Bits 1 to 10 stand for item kinds 0 to 9: 0x2 is kind 0, 0x10 is kind 3. Each set bit brings
    // a count byte and the pool index of the top item.
    if (!(flags & (2u << k))) continue;
    if (available - at < 2) return bad();
    int32_t count = static_cast<int8_t>(body[at]);
    if (count < 0 || count > kItemCapacity[k]) return bad();
    if (count > 0) {
      tops[k] = obj_from_index(k == 3 ? kTypeHuman : kTypeCollectable, body[at + 1]);
      if (!tops[k]) return bad();
    }
    at += 2;
  }
  // Bytes behind the item pairs. With flags 0x1808 the 0x8 bit brings one pair for kind 2, 0x800
  // twenty bytes of ammunition and 0x1000 four of health: need is 24 and the whole body is 4 + 2 +
  // 24 = 30 bytes.
  int32_t need = ((flags & 0x800) ? 20 : 0) + ((flags & 0x1000) ? 4 : 0) + ((flags & 0x10000) ? 20 : 0);
  if (available - at < need) return bad();
  if ((flags & 0x1000)) {
    // Health lies behind the first ammunition block when there is one, so its place depends on
    // 0x800.
    int32_t h = at + ((flags & 0x800) ? 20 : 0);
    if (!std::isfinite(net_getf(body + h))) return bad();
  }
  if (!craft->items) return bad();
  // Pass 2: apply.
  PlayerItems* items = craft->items;
  at = 4;
  for (int32_t k = 0; k < 10; ++k) {
    if (!(flags & (2u << k))) continue;
    int32_t count = static_cast<int8_t>(body[at]);
    craft->selected_item = k;
    items->slot_counts[k] = static_cast<int16_t>(count);
    // Just the top of the stack is sent, so the lower entries keep what they held. For kind 3 with
    // count 2 the object goes to slot 5 + 2 - 1 = 6.
    if (count > 0) items->held[item_stack_first(k) + count - 1] = tops[k];
    at += 2;
  }
  // Reads ten 16-bit counts at the current offset and moves on, so the order of the calls below
  // must match the order in which net_player_items_send writes.
  auto weapons = [&]() {
    for (int i = 0; i < 10; ++i) items->ammunition[i] = static_cast<int16_t>(net_get16(body + at + 2 * i));
    at += 20;
  };
  if (flags & 0x800) weapons();
  if (flags & 0x1000) {
    craft->health = net_getf(body + at);
    at += 4;
  }
  float now = static_cast<float>(game_clock.clock);
  if (flags & 0x2000) craft->freeze_time = now + 120.0f;
  if (flags & 0x4000) craft->invulnerable_time = now + 360.0f;
  if (flags & 0x8000)
    for (MapCell& c : world_grid) c.flags = static_cast<uint8_t>(c.flags | kCellExplored);
  // This second ammunition block comes after the health value, so it has to be read last.
  if (flags & 0x10000) {
    weapons();
    char name[128], line[160];
    player_name_full(craft, name);
    text_format(line, sizeof line, language_string(85), name, nullptr);
    net_message_line_show(-1, line, 50.0f, -1);
  }
  if (player == session.local_player) {
    tint_kind = 2;
    tint_end_time = now + 3.0f;
  }
}

// Every machine empties the human stack, but the host alone releases the humans and keeps score.
// The count is taken first because the stack is cleared at the end.
void humans_delivered_recv(int32_t player) {
  PlayerCraft* craft = &player_pool[player];
  int32_t count = carried_humans(craft);
  if (session.host && craft->items) {
    int32_t first = item_stack_first(3);
    for (int32_t i = 0; i < count; ++i) {
      GameObject* h = craft->items->held[first + i];
      if (h && h->handlers.set_state) h->handlers.set_state(h, 0);
      mission.humans_saved += 1;
    }
    if (game_settings.net_game_kind == 0) {
      craft->delivered_humans = static_cast<uint8_t>(craft->delivered_humans + count);
      credit_team(player, count);
    }
  }
  if (craft->items) craft->items->slot_counts[3] = 0;
}

void object_event_recv(const uint8_t* body, int32_t available, int32_t index) {
  // body[0] is a type number that is turned into a type bit; the limit of 24 also keeps the shift
  // within 32 bits.
  if (available < 2 || body[0] >= 24) return bad();
  GameObject* o = obj_from_index(1u << body[0], index);
  int32_t off = 2;
  // The packed state is checked whole before net_object_state_unpack writes to the object, and
  // obj_explode then works on the updated object.
  if (!o || net_object_state_check(body + 2, available - 2) < 0) return bad();
  net_object_state_unpack(o, body, &off, available);
  obj_explode(o, body[1]);
}

}  // namespace

// Empties both packet buffers and restarts the counters. The lobby state, the connected mask and
// the game settings stay as they are, so a caller has to set those itself.
void net_reset() {
  out_fill = 0;
  in_pos = kNetPacketMax;
  in_length = 0;
  net_destination = 255;
  stream_kind = stream_index = stream_counter = rotation = 0;
  net_ready_count = 0;
  net_bad_messages = 0;
  std::memset(net_ready, 0, sizeof net_ready);
  std::memset(net_timeouts, 0, sizeof net_timeouts);
}

void net_destination_all() { net_destination = 255; }

void net_message_header_write(int32_t type, int32_t arg0, int32_t arg1, uint8_t* buffer, int32_t* offset) {
  uint8_t* h = buffer + *offset;
  // The header's own size is a provisional length; net_message_queue or send_direct overwrites it
  // once the body is complete.
  net_put16(h, kNetHeader);
  h[2] = net_destination;
  h[3] = static_cast<uint8_t>(type);
  h[4] = static_cast<uint8_t>(arg0);
  h[5] = static_cast<uint8_t>(arg1);
  *offset += kNetHeader;
}

void net_packet_send(uint8_t* buffer, int32_t length) {
  if (!session.host) {
    ipx_send(1, buffer, length);
    return;
  }
  // Bits 1 to player_count - 1: with four players 15 & 0xFE = 14, players 1, 2 and 3. Bit 0, the
  // host itself, is left out. A host alone gets mask 0, which must not be sent because the
  // transport takes it as the last sender.
  uint32_t mask = ((1u << session.player_count) - 1u) & 0xFEu;
  if (mask) ipx_send(mask, buffer, length);
}

// Appends a message to the packet being filled. A flush of 0 sends the packet at once, any other
// value lets it wait for more; length 0 with flush 0 just sends what is waiting. Messages are
// never split, so longer ones than a packet are dropped.
void net_message_queue(uint8_t* message, int32_t length, int32_t flush) {
  if (net_layer_switch == 0 || length > kNetPacketMax || length < 0) return;
  if (length > 0) {
    net_put16(message, static_cast<uint32_t>(length));
    // With 400 bytes waiting, 107 are free: a 120-byte message first sends the 400 and then starts
    // a new packet.
    if (kNetPacketMax - out_fill < length) {
      net_packet_send(out_packet, out_fill);
      out_packet[0] = out_packet[1] = 0;
      out_fill = 0;
    }
    std::memcpy(out_packet + out_fill, message, static_cast<size_t>(length));
    out_fill += length;
    // The zero word ends the message list and is overwritten by the next append. With fewer than
    // two bytes free none is written; the reader then stops because no length word fits.
    if (out_fill <= kNetPacketMax - 2) out_packet[out_fill] = out_packet[out_fill + 1] = 0;
  }
  if (flush == 0 && out_fill > 0) {
    net_packet_send(out_packet, out_fill);
    out_packet[0] = out_packet[1] = 0;
    out_fill = 0;
  }
}

// Copies the next message addressed to this machine into destination and returns its length, or 0
// when the transport has no more packets. The destination needs room for a full packet.
int32_t net_message_next(uint8_t* destination) {
  for (;;) {
    // With one byte or none left there can be no further length word, so the next packet is
    // fetched.
    if (in_pos >= in_length - 1) {
      int32_t n = ipx_receive(in_packet);
      if (n < 0) {
        in_pos = kNetPacketMax;
        in_length = 0;
        return 0;
      }
      in_length = n;
      in_pos = 0;
      continue;
    }
    int32_t length = static_cast<int16_t>(net_get16(in_packet + in_pos));
    if (length == 0) {
      in_pos = kNetPacketMax;
      in_length = 0;
      continue;
    }
    // After a bad length the start of the next message is unknown, so the rest of the packet is
    // given up. Lengths from 0x8000 up come out negative and fail here too.
    if (length < kNetHeader || length > in_length - in_pos) {
      bad();
      in_pos = kNetPacketMax;
      in_length = 0;
      continue;
    }
    std::memcpy(destination, in_packet + in_pos, static_cast<size_t>(length));
    in_pos += length;
    // Messages for other players are stepped over; the loop goes on with the one behind them.
    if (destination[2] & (1u << (session.local_player & 7))) return length;
  }
}

// Checks run from general to specific: known type, lobby state, sender, then the fields of the
// type. The length must cover the header, which net_message_next has made sure of.
void net_message_handle(const uint8_t* m, int32_t length) {
  int32_t type = m[3];
  int32_t arg0 = m[4];
  int32_t arg1 = m[5];
  const uint8_t* body = m + kNetHeader;
  int32_t available = length - kNetHeader;
  const ObjectType* row = object_row(type);
  uint32_t states = row ? object_states(*row) : other_states(type);
  if (states == 0) {
    std::printf("ERROR: received unknown network message.\n");
    bad();
    return;
  }
  if (!(static_cast<uint32_t>(net_lobby_state) & states)) return;
  // Who sent it: a client takes host messages from player 0's node only; a
  // message naming a player comes from that player (or from the host).
  int32_t sender = ipx_last_sender();
  // A machine outside a running game reaches it only to ask to join (the
  // transport hands up its packet for that): its other lobby messages do
  // not touch the game.
  if ((static_cast<uint32_t>(net_lobby_state) & kMoving) && sender < 0 && from_anyone(type) &&
      type != kNetJoinRequest)
    return;
  if (!from_anyone(type)) {
    // A sender below 0 is not in the node table. A client accepts just node 0, the host; the host
    // refuses its own message types and any message that names a player other than its sender.
    if (sender < 0) return bad();
    if (!session.host && sender != 0) return bad();
    if (session.host && host_only(type)) return bad();
    if (names_sender(type) && session.host && sender != arg0) return bad();
  }
  if (row) {
    // The craft are limited by the eight player places, other kinds by their pool size, so arg0 is
    // a valid index before receive gets it.
    if (!(row == obj_types().craft ? valid_player(arg0) : arg0 < row->count)) return bad();
    if (net_object_state_check(body, available) < 0) return bad();
    row->receive(body, arg1, arg0);
    return;
  }
  switch (type) {
    case kNetClock: {
      if (available < 4) return bad();
      int64_t c;
      std::memcpy(&c, &game_clock.clock, 8);
      c = static_cast<int64_t>((static_cast<uint64_t>(c) & 0xFFFFFFFF00000000ull) | net_get32(body));
      double d;
      std::memcpy(&d, &c, 8);
      if (!std::isfinite(d)) return bad();
      game_clock.clock = d;
      break;
    }
    case kNetMessageLine: {
      char text[128];
      if (available < 8 || !text_take(body + 8, available - 8, text, 127)) return bad();
      float duration = net_getf(body);
      int32_t sound = static_cast<int32_t>(net_get32(body + 4));
      if (!std::isfinite(duration) || sound < -1 || sound >= kSoundIds) return bad();
      // 255 stands for everyone, the value net_message_line_show passes for a negative target.
      if (arg0 == session.local_player || arg0 == 255)
        message_show(text, duration, sound);
      break;
    }
    case kNetJoinRequest:
      if (session.host) join_request(arg0, body, available);
      break;
    case kNetJoinAccept:
      join_accept(arg0, body, length);
      break;
    case kNetJoinRefuse:
      show_status(112);
      net_lobby_state = kLobbyIdle;
      break;
    case kNetGameStarting: {
      if (available < 4) return bad();
      int32_t n = static_cast<int32_t>(net_get32(body));
      if (n < 1 || n > 8) return bad();
      show_status(114);
      session.player_count = n;
      net_lobby_state = kLobbyStarting;
      break;
    }
    case kNetReady:
      if (!session.host || !valid_player(arg0)) return bad();
      // A repeated ready message is neither answered nor counted again, so net_ready_count stays
      // the number of different players.
      if (!net_ready[arg0]) {
        net_message_queue(nullptr, 0, 0);
        int32_t off = begin(kNetPong, 0, 0);
        send_direct(0, scratch, off);
        net_ready[arg0] = 1;
        net_ready_count += 1;
      }
      break;
    case kNetGo:
      net_lobby_state = kLobbyPlaying;
      break;
    case kNetHostAnnounce:
      if (net_lobby_state == kLobbySearching || net_lobby_state == kLobbyHost) {
        net_lobby_state = kLobbyIdle;
      } else if (session.host) {
        net_message_queue(nullptr, 0, 0);
        int32_t off = begin(kNetHostClosed, 0, 0);
        send_direct(0, scratch, off);
      }
      break;
    case kNetHostClosed:
      if (!(static_cast<uint32_t>(net_lobby_state) & kMoving)) show_status(113);
      net_lobby_state = kLobbyIdle;
      break;
    case kNetQuit:
      craft_set_state(&player_pool[session.local_player & 7], 0);
      net_lobby_state = kLobbyEnded;
      break;
    case kNetPlayerItems:
      if (!valid_player(arg0)) return bad();
      items_recv(arg0, arg1, body, available);
      break;
    case kNetHumansDelivered:
      if (!valid_player(arg0)) return bad();
      humans_delivered_recv(arg0);
      break;
    case kNetMissionCounters:
      if (available < 2) return bad();
      mission.humans_saved = static_cast<int8_t>(body[0]);
      mission.humans_lost = static_cast<int8_t>(body[1]);
      break;
    case kNetPlayerCount:
      if (arg0 < 1 || arg0 > 8) return bad();
      session.player_count = arg0;
      break;
    case kNetLeave:
      if (!session.host || !valid_player(arg0) || arg0 == 0) return bad();
      // In the lobby the player leaves the node table; once the game is starting or running the
      // craft is put in state 0 instead.
      if (net_lobby_state == kLobbyHost)
        ipx_player_remove(arg0);
      else
        craft_set_state(&player_pool[arg0], 0);
      break;
    case kNetPlayerIndex: {
      if (!valid_player(arg0) || arg0 == 0) return bad();
      session.local_player = arg0;
      char name[128];
      player_name_full(nullptr, name);
      player_name_set(arg0, name);
      break;
    }
    case kNetObjectEvent:
      object_event_recv(body, available, arg0);
      break;
    case kNetPlayerName: {
      char name[32];
      if (!valid_player(arg0) || !text_take(body, available, name, 32)) return bad();
      player_name_set(arg0, name);
      break;
    }
    case kNetChat: {
      char text[kNetPacketMax];
      if (!valid_player(arg0) || available < 1 || !std::memchr(body, 0, static_cast<size_t>(available)))
        return bad();
      std::memcpy(text, body, std::strlen(reinterpret_cast<const char*>(body)) + 1);
      // The host passes the line on to the others, with the author's bit left out of the
      // destination so that it does not come back to them.
      if (session.host) net_chat_send(arg0, text);
      message_show_top(text);
      break;
    }
    case kNetPlayerTeam: {
      if (!valid_player(arg0) || available < 2) return bad();
      int32_t colour = static_cast<int8_t>(body[0]);
      int32_t team = body[1];
      if (colour < -1 || colour > 7 || team > 8) return bad();
      player_pool[arg0].colour = static_cast<int8_t>(colour);
      player_pool[arg0].team = static_cast<uint8_t>(team);
      break;
    }
    case kNetPong:
      break;
  }
}

// Polls the transport, then handles messages until none is left. Returns the type of the last one,
// even if it was rejected, or 0 if there was none.
int32_t net_messages_dispatch() {
  ipx_poll();
  uint8_t message[kNetPacketMax + 2];
  int32_t last = 0;
  for (;;) {
    int32_t length = net_message_next(message);
    if (length == 0) return last;
    net_message_handle(message, length);
    last = message[3];
  }
}

// Messages are handled before anything is sent, so the states that go out already include this
// frame's arrivals. Most sends below merely queue; the flush at the end sends them.
void net_frame_update() {
  net_messages_dispatch();
  int64_t now = host_calendar_time();
  if (session.host) {
    for (int32_t p = 1; p < session.player_count && p < kPlayerCount; ++p) {
      if (!(net_connected_mask & (1u << p)) || net_timeouts[p] <= 0 || net_timeouts[p] >= now) continue;
      craft_set_state(&player_pool[p], 0);
      char name[128], line[160];
      player_name_display(&player_pool[p], name);
      std::snprintf(line, sizeof line, "%s %s", name, language_string(219) ? language_string(219) : "");
      net_message_line_show(-1, line, 24.0f, -1);
    }
  } else if (net_timeouts[0] > 0 && net_timeouts[0] < now) {
    craft_set_state(&player_pool[session.local_player & 7], 0);
    return;
  }
  PlayerCraft* local = &player_pool[session.local_player & 7];
  if (!session.host) {
    uint32_t mask = 0x100;
    // The extra bit 0x10 goes out while bit 3 of the clock is set, so it alternates every 8 time
    // units: on for 8 to 15, off for 16 to 23.
    if (local->fuel_leak && game_settings.net_game_kind == 0 && local->state == 1 && local->items && local->items->fuel > 0.0f &&
        (static_cast<int64_t>(game_clock.clock) & 8))
      mask = 0x110;
    obj_send(local, 0, 0, 0, 0x10, mask);
  } else {
    net_mission_counters_send();
    bool full_sent = false;
    for (int32_t p = 0; p < session.player_count && p < kPlayerCount; ++p) {
      PlayerFrames* f = player_pool[p].frames;
      // Player 0 is the host's own craft and needs no received frame; another player is sent on
      // only when its record says one has arrived.
      if (p != 0 && !(f && f->received)) continue;
      // One craft a frame, the first eligible one from rotation on, is sent with 0x10. The others
      // go with 0x20, and only while smoothing is off. With four eligible players and rotation 2,
      // player 2 gets 0x10 and rotation becomes 3.
      if (!full_sent && p >= rotation) {
        obj_send(&player_pool[p], 0, 0, 0, 0x10, 0x100);
        full_sent = true;
      } else if (!net_smoothing) {
        obj_send(&player_pool[p], 0, 0, 0, 0x20, 0x100);
      }
    }
    if (full_sent && ++rotation >= session.player_count) rotation = 0;
  }
  if (net_smoothing) net_remote_players_sync(1);
  // The world stream runs on every fifth call, to spread its traffic over several frames.
  stream_counter = (stream_counter + 1) % 5;
  if (stream_counter == 0) net_world_stream();
  net_message_queue(nullptr, 0, 0);
}

// Sends at most one active object a call and remembers the one behind it, so the pools are walked
// bit by bit. The stream list must hold at least one row, as it is indexed and used as a modulus.
void net_world_stream() {
  if (!session.host) return;
  const std::span<const ObjectType* const> rows = obj_types().stream;
  const int32_t kinds = static_cast<int32_t>(rows.size());
  if (stream_kind >= kinds) stream_kind = 0;
  const ObjectType& k = *rows[stream_kind];
  for (int32_t i = stream_index; i < k.count; ++i) {
    // The pools hold objects of different sizes, so the address is worked out in bytes from the
    // row's stride.
    GameObject* o = reinterpret_cast<GameObject*>(reinterpret_cast<char*>(k.pool) + static_cast<size_t>(i) * k.stride);
    if (obj_state(o) != 0) {
      k.send(o, 0, 0, 0, 0x10, 0);
      stream_index = i + 1;
      // With this flag the walk moves to the next kind together with the last object; without it,
      // the next call finds nothing left here, moves on and sends nothing.
      if (stream_index >= k.count && (k.flags & kObjectTypeStreamOnAtOnce)) {
        stream_kind = (stream_kind + 1) % kinds;
        stream_index = 0;
      }
      return;
    }
  }
  stream_kind = (stream_kind + 1) % kinds;
  stream_index = 0;
}

// Gives each player a colour and each player without a choice a team, then sends every result.
// Teams 2, 8, 2, 0 for players 0 to 3 are taken in the order 3, 0, 2, 1: player 3 gets colour 0,
// player 0 colour 2, player 2 colour 1 in team 2, and player 1 colour and team 3.
void net_teams_assign() {
  int32_t n = session.player_count;
  if (n > kPlayerCount) n = kPlayerCount;
  int32_t order[kPlayerCount];
  for (int32_t i = 0; i < n; ++i) order[i] = i;
  // Sorting by team puts equal teams side by side for the comparison below and the undecided
  // players, team 8, at the end. Swapping only on a strict difference keeps equal teams in player
  // order.
  for (int32_t pass = 0; pass < n; ++pass)
    for (int32_t i = 1; i < n; ++i)
      if (player_pool[order[i]].team < player_pool[order[i - 1]].team) std::swap(order[i], order[i - 1]);
  uint8_t free_numbers[8];
  int32_t free_count = 0;
  for (uint8_t v = 0; v < 8; ++v) {
    bool used = false;
    for (int32_t i = 0; i < n; ++i) used = used || player_pool[i].team == v;
    if (!used) free_numbers[free_count++] = v;
  }
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    PlayerCraft* c = &player_pool[order[i]];
    // For at most eight players with teams 0 to 8 the free numbers suffice: each team in use
    // covers one of its players, and the rest number no more than the values left.
    auto take = [&]() { return k < free_count ? free_numbers[k++] : static_cast<uint8_t>(7); };
    if (c->team == 8) {
      uint8_t v = take();
      c->colour = static_cast<int8_t>(v);
      c->team = v;
    } else if (i > 0 && c->team == player_pool[order[i - 1]].team) {
      // A later member of a team keeps the team but needs a colour of its own; the first member
      // takes the team number as colour.
      c->colour = static_cast<int8_t>(take());
    } else {
      c->colour = static_cast<int8_t>(c->team);
    }
    net_player_team_send(c);
  }
}

void net_player_team_send(PlayerCraft* craft) {
  int32_t off = begin(kNetPlayerTeam, player_of(craft), 0);
  scratch[off++] = static_cast<uint8_t>(craft->colour);
  scratch[off++] = craft->team;
  net_message_queue(scratch, off, 0);
}

// The message is sent at once with flush 0 before the state becomes ended, so it does not wait for
// a later frame.
void net_quit_send() {
  int32_t off = begin(kNetQuit, 0, 0);
  net_message_queue(scratch, off, 0);
  net_lobby_state = kLobbyEnded;
}

void net_mission_counters_send() {
  int32_t off = begin(kNetMissionCounters, 0, 0);
  scratch[off++] = static_cast<uint8_t>(mission.humans_saved);
  scratch[off++] = static_cast<uint8_t>(mission.humans_lost);
  net_message_queue(scratch, off, 1);
}

void net_clock_send() {
  int32_t off = begin(kNetClock, 0, 0);
  uint64_t c;
  std::memcpy(&c, &game_clock.clock, 8);
  net_put32(scratch + off, static_cast<uint32_t>(c));
  off += 4;
  net_message_queue(scratch, off, 1);
}

void net_message_line_send(int32_t target, const char* text, float duration, int32_t sound) {
  if (!session.net_game) return;
  // Player 2 gets mask 4. The target is also written as argument 0, which the receiver compares
  // with its own number.
  net_destination = target == 255 ? 255 : static_cast<uint8_t>(1u << (target & 7));
  int32_t off = begin(kNetMessageLine, target, 0);
  net_destination = 255;
  net_putf(scratch + off, duration);
  net_put32(scratch + off + 4, static_cast<uint32_t>(sound));
  off += 8;
  size_t n = std::strlen(text);
  // The receiver's text_take allows 127 bytes with the NUL, so longer lines are cut to 126
  // characters.
  if (n > 126) n = 126;
  scratch[off++] = static_cast<uint8_t>(n + 1);
  std::memcpy(scratch + off, text, n);
  off += static_cast<int32_t>(n);
  scratch[off++] = 0;
  net_message_queue(scratch, off, 1);
}

// Unlike names and message lines, the text has no length byte: its NUL ends it. It is cut so that
// header, text and NUL fit one packet.
void net_chat_send(int32_t player, const char* text) {
  net_destination = static_cast<uint8_t>(~(1u << (player & 7)));
  int32_t off = begin(kNetChat, player, 0);
  net_destination = 255;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(kNetPacketMax - off - 1)) n = static_cast<size_t>(kNetPacketMax - off - 1);
  std::memcpy(scratch + off, text, n);
  off += static_cast<int32_t>(n);
  scratch[off++] = 0;
  net_message_queue(scratch, off, 1);
}

void net_player_name_send(int32_t player) {
  net_destination = static_cast<uint8_t>(~(1u << (player & 7)));
  int32_t off = begin(kNetPlayerName, player, 0);
  net_destination = 255;
  char name[128];
  player_name_full(&player_pool[player & 7], name);
  // At most 31 characters and the NUL, the 32 bytes the receiver allows for a name.
  size_t n = strnlen(name, 31);
  scratch[off++] = static_cast<uint8_t>(n + 1);
  std::memcpy(scratch + off, name, n);
  off += static_cast<int32_t>(n);
  scratch[off++] = 0;
  net_message_queue(scratch, off, 1);
}

// Writes the layout that items_recv reads: flags, item pairs, ammunition, health, second
// ammunition block. Both functions must change together. Only subtype 6 has more than the flags,
// and subtypes other than 6 and 7 have no body.
void net_player_items_send(PlayerCraft* craft, int32_t subtype, uint32_t flags) {
  int32_t player = player_of(craft);
  // An item update from the host concerns one player and is addressed to that player alone.
  if (subtype == 6 && session.host) net_destination = static_cast<uint8_t>(1u << (player & 7));
  int32_t off = begin(kNetPlayerItems, player, subtype);
  net_destination = 255;
  if (subtype == 6 || subtype == 7) {
    net_put32(scratch + off, flags);
    off += 4;
  }
  if (subtype == 6 && craft->items) {
    PlayerItems* items = craft->items;
    for (int32_t k = 0; k < 10; ++k) {
      if (!(flags & (2u << k))) continue;
      int32_t count = items->slot_counts[k];
      // A count outside the capacity has no valid top slot, so no object is read from held and
      // index 0 is sent.
      GameObject* top = count > 0 && count <= kItemCapacity[k] ? items->held[item_stack_first(k) + count - 1] : nullptr;
      int32_t index = top ? obj_pool_index(top) : 0;
      scratch[off++] = static_cast<uint8_t>(count);
      scratch[off++] = static_cast<uint8_t>(index < 0 ? 0 : index);
    }
    auto weapons = [&]() {
      for (int i = 0; i < 10; ++i) net_put16(scratch + off + 2 * i, static_cast<uint16_t>(items->ammunition[i]));
      off += 20;
    };
    if (flags & 0x800) weapons();
    if (flags & 0x1000) {
      net_putf(scratch + off, craft->health);
      off += 4;
    }
    if (flags & 0x10000) weapons();
  }
  net_message_queue(scratch, off, 1);
}

void net_humans_delivered_send(PlayerCraft* craft) {
  int32_t player = player_of(craft);
  net_destination = static_cast<uint8_t>(~(1u << (player & 7)));
  int32_t off = begin(kNetHumansDelivered, player, 0);
  net_destination = 255;
  net_message_queue(scratch, off, 1);
  // The host gets no packet from itself, so its own delivery is credited here, where
  // humans_delivered_recv does it for the other players.
  if (session.host && game_settings.net_game_kind == 0) {
    int32_t count = carried_humans(&player_pool[0]);
    player_pool[0].delivered_humans = static_cast<uint8_t>(player_pool[0].delivered_humans + count);
    credit_team(0, count);
  }
}

// The body is the type number, the event kind and the packed state, with the pool index in
// argument 0; object_event_recv finds the object from type and index.
void net_object_event_send(GameObject* object, int32_t kind) {
  int32_t off = begin(kNetObjectEvent, obj_pool_index(object), 0);
  scratch[off++] = obj_type_number(object->type);
  scratch[off++] = static_cast<uint8_t>(kind);
  net_object_state_pack(object, scratch, &off, kStateFrame);
  net_message_queue(scratch, off, 1);
}

void net_message_line_show(int32_t target, const char* text, float duration, int32_t sound) {
  // A negative target becomes 255 for everyone. Target 0 is the host itself and needs no message,
  // just the local display below.
  if (session.net_game && session.host && target != 0) net_message_line_send(target < 0 ? 255 : target, text, duration, sound);
  if (target == -1 || target == session.local_player) message_show(text, duration, sound);
}

void net_chat_say(const char* text, int32_t player) {
  if (session.host) net_chat_send(player, text);
  message_show_top(text);
}

// Ends the game on this machine alone, without the message that net_quit_send queues for the
// others.
void net_quit_local() {
  craft_set_state(&player_pool[session.local_player & 7], 0);
  net_lobby_state = kLobbyEnded;
}

// The record must have 32 readable bytes: the length byte, then the name with its NUL, which
// leaves 30 characters at most. An invalid record or player changes nothing.
void net_player_name_apply(const uint8_t* record, int32_t player) {
  char name[32];
  if (valid_player(player) && text_take(record, 32, name, 32)) player_name_set(player, name);
}
