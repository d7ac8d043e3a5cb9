// The common state block of every object message: a presence word, then
// speed, turn rate, the attacker link, the frame (position, forward and two
// components of the up row) and a bare position, as the word says. Also the
// remote player smoothing.
#pragma once

#include <cstdint>

struct GameObject;

enum : uint32_t {
  kStateAll = 0x01,
  kStateSpeed = 0x02,
  kStateTurnRate = 0x04,
  kStateAttacker = 0x08,
  kStateFrame = 0x10,
  kStatePosition = 0x20,
};

void net_object_state_pack(GameObject* object, uint8_t* buffer, int32_t* offset, uint32_t flags);

// A received block, read and checked, that names nothing in the world yet:
// the presence word, then the fields it says are present (the attacker as
// its pool index and type number, 255 none; the frame with its up row
// rebuilt and its right row made).
struct NetObjectState {
  uint32_t flags;
  float speed, turn_rate;
  uint8_t attacker_index, attacker_type;
  float position[3], forward[3], up[3], right[3];
  float bare_position[3];
};
// Reads a block from the `available` bytes at buffer into *state: its
// length when it is sound (type byte below 24, finite numbers, non-zero
// forward row), else -1. Nothing else changes.
int32_t net_object_state_read(const uint8_t* buffer, int32_t available, NetObjectState* state);
// The block's length when it is sound, else -1.
int32_t net_object_state_check(const uint8_t* buffer, int32_t available);
// Applies a read block to the record itself: speed and turn rate, the frame
// and the bare position (wrapped into the world; a player craft counts its
// sample), then, when a frame came and the record is linked in a cell, the
// record's relink into the cell it now stands in, then the attacker link.
void net_object_state_apply(GameObject* object, const NetObjectState& state);
// Reads a block and applies it to the object (a bad block changes nothing
// and gives 0); advances the offset past it and gives 1.
int32_t net_object_state_unpack(GameObject* object, const uint8_t* buffer, int32_t* offset,
                                int32_t available = 507);
void net_remote_players_sync(int32_t orientation);
