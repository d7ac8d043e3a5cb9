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
// The block's length when the `available` bytes at buffer hold a sound one
// (type byte below 24, finite numbers, non-zero forward row), else -1.
int32_t net_object_state_check(const uint8_t* buffer, int32_t available);
// Reads a block into the object (checked first: a bad block changes nothing
// and gives 0); advances the offset past it and gives 1.
int32_t net_object_state_unpack(GameObject* object, const uint8_t* buffer, int32_t* offset,
                                int32_t available = 507);
void net_remote_players_sync(int32_t orientation);
