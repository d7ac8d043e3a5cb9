// One row per object type: everything the framework, the saved game, the
// level loader, the network game and the damage rules need to know of a
// type, so that they walk the rows instead of naming types. Each type
// writes its row in its own header; the type list (object_types.h) holds
// every row in the fixed orders and gives them to the framework at the
// program's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "game/core/objects.h"

struct ZtStream;

// What a row may say of its type besides its slots.
enum ObjectTypeFlag : uint32_t {
  // Its object messages are taken from the game's start on (while the
  // host sets the world up and the players get ready), not only in play.
  kObjectTypeMessagesFromStart = 1u << 0,
  // In the host's world stream: once its last live record has been sent,
  // the stream goes on to the next type at once rather than at its next
  // turn.
  kObjectTypeStreamOnAtOnce = 1u << 1,
};

struct ObjectType {
  const char* name;
  uint32_t mask;      // the pool's type bits (the structure pool holds five)
  GameObject* pool;   // the pool's first record
  int32_t count;      // records in the pool
  size_t stride;      // size of the pool's record type
  int32_t state_word; // kStateWordFirst or kStateWordSecond
  // The slots every record gets at pool set-up (a type may swap its update
  // slot while a record runs).
  ObjectHandlers handlers;
  void (*pool_init)(GameObject* record);  // the pool set-up of one record
  // The model sets' loader: loads (load 1) or counts the work of (load 0)
  // what the two wanted words ask for; 1.
  int32_t (*geometry_load)(uint32_t wanted1, uint32_t wanted2, int32_t load);
  // A record's block of a saved game, written (writing non-zero) or read.
  int32_t (*serialize)(GameObject* object, ZtStream* file, int32_t writing);
  // Once every pool of a saved game has been read and its links checked:
  // what the type mends across pools; null for nothing.
  void (*after_load)() = nullptr;
  // A free record for a new object among the pool's records [first, end)
  // (the type may free one to make room); null for none. Null slot: the
  // type has no such search.
  GameObject* (*take)(int32_t first, int32_t end) = nullptr;
  int32_t message;  // the number of the type's object messages; 0: none
  void (*send)(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
               uint32_t field_mask);
  void (*receive)(const uint8_t* body, int32_t kind, int32_t index);
  // The hit points a shot's damage comes off, for types whose shot needs
  // nothing more; null: the damage rules handle the type themselves.
  int32_t* (*strength)(GameObject* object);
  // A shot that did not kill the record: the type's answer to it (null:
  // none).
  void (*shot)(GameObject* object) = nullptr;
  // A carrier's seats (the vehicle's): the place a passenger took (0 for
  // the driver, -1 when full), and the passenger aboard last taken off
  // (null when empty). Null slots: the type carries nobody.
  int32_t (*passenger_push)(GameObject* carrier, GameObject* passenger) = nullptr;
  GameObject* (*passenger_pop)(GameObject* carrier) = nullptr;
  uint32_t flags;  // ObjectTypeFlag bits
};

// The strength slot of a record type whose hit points are its `strength`.
template <typename Record>
int32_t* obj_strength_of(GameObject* object) {
  return &static_cast<Record*>(object)->strength;
}

// The rows in the game's fixed orders.
struct ObjectTypeList {
  // Pool set-up, reset and destroy: every pool but the craft, then the
  // craft (`craft`, the last row).
  std::span<const ObjectType* const> setup;
  // Frame updates and the blocks of a saved game: the craft first.
  std::span<const ObjectType* const> frame;
  // Model sets of a level.
  std::span<const ObjectType* const> geometry;
  // The host's world stream, one live record a turn.
  std::span<const ObjectType* const> stream;
  const ObjectType* craft;  // the player craft's row
  // At each level's start: what the types set up anew (the target
  // trackers' filters).
  void (*level_begin)();
};
