// The city-graph walking state of the ground creatures, embedded in their
// records, and the walk operations every walking type shares.
//
// A creature standing in a city follows the city's road graph from node to
// node toward the node nearest its goal; only the last leg bends toward the
// goal itself. The walk only chooses where to go; the type's own movement
// steers toward `node` while `city` is set, else toward its goal. Only the
// machine that decides (single play, the host) starts or advances a walk;
// the others take the host's walk blocks.
#pragma once

#include <cstdint>

#include "game/creatures/city_walk_record.h"
#include "game/objects/type_frame.h"
#include "zt/core/vector.h"

struct City;
struct CityNode;
struct GameObject;
struct ObjMessage;
struct ObjReader;
struct ZtStream;

// The walk operations every walking type runs over its own walk and goal
// point. Only the deciding machine (single play, the host) starts or
// advances a walk; the others get 0 and nothing changes. A result of 1 means
// the walk changed: the caller sends its type's walk message (kind 0, no
// common state, field mask kCityWalkBlockBit).
//
// Starts a walk when the creature stands in a city cell and its own nearest
// node is not its goal's; 1 when it started.
int32_t city_walk_start(GameObject* o, CityWalk* w, const ZtVector* goal);
// 1 when the current leg is finished: within 0.05 of the waypoint, or level
// with it or past it along the leg.
int32_t city_walk_arrived(const GameObject* o, const CityWalk* w);
// At the end of a leg (city_walk_arrived), city_walk_next_leg; 1 when it ran.
int32_t city_walk_advance(GameObject* o, CityWalk* w, const ZtVector* goal);
// The step after a finished leg: the goal node brought up to date when the
// goal moved, then the next leg, or the end of the walk at the goal node. A
// node without a route to the goal node (a next hop below 0 or an empty link
// slot) ends the walk too. 1 when a new leg was chosen, 0 when the walk ended.
int32_t city_walk_next_leg(GameObject* o, CityWalk* w, const ZtVector* goal);
// The node after the walk's current node toward its goal node; null at the
// goal node or without a route.
CityNode* city_walk_next_node(const CityWalk* walk);
// A node's position.
ZtVector city_node_position(const CityNode* node);

// The 48-byte saved record: city index, node index, goal node index (-1
// none) and the three vectors. Reading, an index outside its city or city
// array reads as none, and a walk left without either node is not walking.
int32_t city_walk_serialize(CityWalk* w, ZtStream* file, int32_t writing);

// The walk block of a message: the city byte (255 none; the block ends
// there), the node and goal node bytes and the three vectors (39 bytes).
void city_walk_net_put(ObjMessage* m, const CityWalk* w);
// Reads a walk block: city 255 clears `city` only, else every field is set.
// A city index above 19 or a node index not below the city's node count
// marks the reader bad (the message is dropped) and changes nothing.
void city_walk_net_get(ObjReader* r, CityWalk* w);

// The fields every walker's message opens with, by field-mask value (1:
// all): 2 the state and mode words' low bytes, 4 the goal, 8 the prey as a
// reference; the walk block (kCityWalkBlockBit) follows them.
struct WalkerFields {
  int32_t* state;
  int32_t* mode;
  ZtVector* goal;
  GameObject** prey;
};
void walker_fields_put(ObjMessage* m, uint32_t mask, const WalkerFields& f);
// Those fields and the walk block as a walker's message brings them, read
// and checked: the state and mode sign-extended, the prey (or lure) by its
// numbers, the walk block read over the record's own walk.
struct WalkerMessage {
  uint32_t mask;
  int32_t state, mode;
  ZtVector goal;
  ObjMessageRef prey;
  CityWalk walk;
};
void walker_message_get(ObjReader* r, uint32_t mask, const CityWalk& walk, WalkerMessage* m);
// Writes the fields the message's mask names into the record's own.
void walker_message_apply(const WalkerMessage& m, int32_t* state, int32_t* mode, ZtVector* goal, GameObject** prey,
                          CityWalk* walk);
