// The city walk of the ground creatures: start, arrival, advance, the saved
// record and the message block.
#include "game/creatures/city_walk.h"

#include <initializer_list>

#include "game/core/level_file.h"
#include "game/core/objects.h"
#include "game/core/orient.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/type_frame.h"
#include "zt/core/matrix.h"

namespace {

// Walks a ground creature through a city's node graph one leg at a time. city_walk_start picks the
// nodes nearest the creature and nearest its goal; city_walk_advance then waits for the waypoint
// to be reached and lets city_walk_next_leg follow the next_hop tables to the goal node. A null
// walk->city means no walk is running, whatever the other fields still hold. Differences are
// wrapped because the world is. Saves and messages carry the walk as array indices, which are
// checked again before they become pointers.
ZtVector position_of(const GameObject* o) { return {o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]}; }

ZtVector wrapped_difference(const ZtVector& to, const ZtVector& from) {
  ZtVector d{to.x - from.x, to.y - from.y, to.z - from.z};
  world_wrap_delta(&d);
  return d;
}

float dot(const ZtVector& a, const ZtVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

int32_t city_index(const City* city) {
  return city ? static_cast<int32_t>(city - level_cities) : -1;
}

int32_t node_index(const City* city, const CityNode* node) {
  return city && node ? static_cast<int32_t>(node - city->nodes) : -1;
}

// The nodes a city really has (its count kept within the node array).
int32_t node_limit(const City* city) {
  // A count outside 0..kCityNodeMax is clamped, so an index tested against this limit also stays
  // inside the node array.
  int32_t n = city->node_count;
  return n < 0 ? 0 : (n > kCityNodeMax ? kCityNodeMax : n);
}

// A leg toward a node that is not the goal node.
void leg_to(CityWalk* walk, const CityNode* node, const ZtVector& from) {
  walk->waypoint = city_node_position(node);
  walk->leg = wrapped_difference(walk->waypoint, from);
}

}  // namespace

ZtVector city_node_position(const CityNode* node) { return {node->x, node->y, node->z}; }

int32_t city_walk_start(GameObject* o, CityWalk* walk, const ZtVector* goal) {
  if (!obj_decides()) return 0;
  MapCell* cell = o->cell;
  if (!cell) return 0;
  // The masked flags hold a one-based city number with 0 for none, so city 1 is level_cities[0].
  int32_t c = cell->flags & kCellCityMask;
  if (c == 0 || c > kCityMax) return 0;
  City* city = &level_cities[c - 1];
  ZtVector p = position_of(o);
  CityNode* n = city_nearest_node(city, &p);
  CityNode* g = city_nearest_node(city, goal);
  // The walk is not written before this test, so a refused start leaves the record as it was.
  if (!n || !g || n == g) return 0;  // the creature heads straight for its goal
  walk->city = city;
  walk->node = n;
  walk->goal_node = g;
  leg_to(walk, n, p);
  // Must be the same goal that g was chosen for, since city_walk_next_leg compares against it to
  // notice a moved goal.
  walk->goal_copy = *goal;
  return 1;
}

int32_t city_walk_arrived(const GameObject* o, const CityWalk* walk) {
  ZtVector v = wrapped_difference(position_of(o), walk->waypoint);
  if (dot(v, v) < 0.0025f) return 1;
  // v runs from the waypoint to the creature, so it opposes the leg until the waypoint is passed.
  // With leg (4,0,0), one unit short gives -4 and one unit past gives 4. This ends the leg for a
  // creature that steps over the 0.05 circle.
  return dot(v, walk->leg) >= 0.0f ? 1 : 0;
}

CityNode* city_walk_next_node(const CityWalk* walk) {
  if (!walk->city || !walk->node || !walk->goal_node || walk->node == walk->goal_node) return nullptr;
  int32_t g = node_index(walk->city, walk->goal_node);
  if (g < 0 || g >= kCityNodeMax) return nullptr;
  // next_hop holds, for each goal node index, which of the four neighbour slots leads there; the
  // slot itself may be null, which the caller treats as no route.
  int32_t k = walk->node->next_hop[g];
  if (k < 0 || k > 3) return nullptr;
  return walk->node->neighbour[k];
}

int32_t city_walk_advance(GameObject* o, CityWalk* walk, const ZtVector* goal) {
  if (!obj_decides() || !walk->city || !city_walk_arrived(o, walk)) return 0;
  city_walk_next_leg(o, walk, goal);
  // The result of city_walk_next_leg is dropped on purpose: a walk that has just ended is also a
  // change the caller has to send.
  return 1;
}

int32_t city_walk_next_leg(GameObject* o, CityWalk* walk, const ZtVector* goal) {
  if (goal->x != walk->goal_copy.x || goal->y != walk->goal_copy.y || goal->z != walk->goal_copy.z) {
    walk->goal_node = city_nearest_node(walk->city, goal);
    walk->goal_copy = *goal;
  }
  // The goal node may have just been replaced by the current node, or by null when none was found;
  // both end the walk here.
  CityNode* next = walk->node == walk->goal_node ? nullptr : city_walk_next_node(walk);
  if (!next) {
    walk->city = nullptr;  // at the goal node, or no route there
    return 0;
  }
  walk->node = next;
  ZtVector p = position_of(o);
  if (next != walk->goal_node) {
    leg_to(walk, next, p);
    return 1;
  }
  // The last leg ends where the goal lies abeam, when that is on it.
  ZtVector a = wrapped_difference(city_node_position(next), p);
  ZtVector b = wrapped_difference(walk->goal_copy, p);
  float t = dot(b, a), s = dot(a, a);
  // t / s is how far along the leg the goal lies. With a = (4,0,0) and b = (3,0,2), t is 12 and s
  // is 16, so the leg is cut to 0.75 of its length. The strict t < s also keeps out a zero-length
  // leg, which would divide by zero.
  if (0.0f <= t && t < s) {
    float f = t / s;
    walk->leg = {a.x * f, a.y * f, a.z * f};
    walk->waypoint = {p.x + walk->leg.x, p.y + walk->leg.y, p.z + walk->leg.z};
    // Adding the leg to the position can cross the world's edge.
    world_wrap_position(&walk->waypoint);
  } else {
    walk->waypoint = city_node_position(next);
    walk->leg = a;
  }
  return 1;
}

int32_t city_walk_serialize(CityWalk* walk, ZtStream* file, int32_t writing) {
  ObjSave s{file, writing, true};
  int32_t c = city_index(walk->city);
  int32_t n = walk->city ? node_index(walk->city, walk->node) : -1;
  int32_t g = walk->city ? node_index(walk->city, walk->goal_node) : -1;
  // A walk left from an earlier level (a record freed while walking keeps
  // its walk) may name nodes the city no longer has: it is saved as none,
  // as it would read back.
  int32_t count = walk->city ? node_limit(walk->city) : 0;
  // The three indices become -1 together, so a saved walk is either complete or none; the vectors
  // are written regardless, which keeps the record's size fixed.
  if (writing && (c < 0 || c >= kCityMax || n < 0 || n >= count || g < 0 || g >= count)) c = n = g = -1;
  obj_save_i32(&s, &c);
  obj_save_i32(&s, &n);
  obj_save_i32(&s, &g);
  obj_save_vector(&s, &walk->waypoint);
  obj_save_vector(&s, &walk->leg);
  obj_save_vector(&s, &walk->goal_copy);
  // After a failed read the pointers keep their former values.
  if (!writing && s.ok) {
    City* city = c >= 0 && c < kCityMax ? &level_cities[c] : nullptr;
    int32_t count = city ? node_limit(city) : 0;
    walk->city = city;
    walk->node = city && n >= 0 && n < count ? &city->nodes[n] : nullptr;
    walk->goal_node = city && g >= 0 && g < count ? &city->nodes[g] : nullptr;
    // A set city is what marks a walk as running, and city_walk_next_leg follows node without a
    // null test.
    if (!walk->node || !walk->goal_node) walk->city = nullptr;
  }
  return 0;
}

void city_walk_net_put(ObjMessage* m, const CityWalk* walk) {
  if (!walk->city) {
    obj_message_put8(m, 255);
    return;
  }
  obj_message_put8(m, static_cast<uint32_t>(city_index(walk->city)));
  obj_message_put8(m, static_cast<uint32_t>(node_index(walk->city, walk->node)));
  obj_message_put8(m, static_cast<uint32_t>(node_index(walk->city, walk->goal_node)));
  for (const ZtVector* v : {&walk->waypoint, &walk->leg, &walk->goal_copy}) {
    obj_message_putf(m, v->x);
    obj_message_putf(m, v->y);
    obj_message_putf(m, v->z);
  }
}

void city_walk_net_get(ObjReader* r, CityWalk* walk) {
  uint32_t c = obj_message_get8(r);
  if (r->bad) return;
  if (c == 255) {
    walk->city = nullptr;
    return;
  }
  uint32_t n = obj_message_get8(r), g = obj_message_get8(r);
  ZtVector v[3];
  for (ZtVector& x : v) {
    x.x = obj_message_getf(r);
    x.y = obj_message_getf(r);
    x.z = obj_message_getf(r);
  }
  // The values sit in locals until the checks have passed, so a bad block cannot leave the walk
  // half changed.
  if (r->bad) return;
  City* city = c < static_cast<uint32_t>(kCityMax) ? &level_cities[c] : nullptr;
  uint32_t count = city ? static_cast<uint32_t>(node_limit(city)) : 0;
  if (!city || n >= count || g >= count) {
    r->bad = true;
    return;
  }
  walk->city = city;
  walk->node = &city->nodes[n];
  walk->goal_node = &city->nodes[g];
  walk->waypoint = v[0];
  walk->leg = v[1];
  walk->goal_copy = v[2];
}

void walker_fields_put(ObjMessage* m, uint32_t mask, const WalkerFields& f) {
  bool all = mask & 1;
  if (all || (mask & 2)) {
    obj_message_put8(m, static_cast<uint32_t>(*f.state));
    obj_message_put8(m, static_cast<uint32_t>(*f.mode));
  }
  if (all || (mask & 4)) {
    obj_message_putf(m, f.goal->x);
    obj_message_putf(m, f.goal->y);
    obj_message_putf(m, f.goal->z);
  }
  if (all || (mask & 8)) obj_message_put_ref(m, *f.prey);
}

void walker_message_get(ObjReader* r, uint32_t mask, const CityWalk& walk, WalkerMessage* m) {
  const bool all = mask & 1;
  m->mask = mask;
  if (all || (mask & 2)) {
    m->state = static_cast<int8_t>(obj_message_get8(r));
    m->mode = static_cast<int8_t>(obj_message_get8(r));
  }
  if (all || (mask & 4)) m->goal = obj_message_get_vector(r);
  if (all || (mask & 8)) m->prey = obj_message_get_ref(r);
  // Starts from the record's own walk because a block with city 255 clears only the city and
  // leaves the remaining fields to come from here.
  m->walk = walk;
  if (all || (mask & kCityWalkBlockBit)) city_walk_net_get(r, &m->walk);
}

void walker_message_apply(const WalkerMessage& m, int32_t* state, int32_t* mode, ZtVector* goal, GameObject** prey,
                          CityWalk* walk) {
  const bool all = m.mask & 1;
  if (all || (m.mask & 2)) {
    *state = m.state;
    *mode = m.mode;
  }
  if (all || (m.mask & 4)) *goal = m.goal;
  // The reference becomes a pointer only now, when the message is applied.
  if (all || (m.mask & 8)) *prey = obj_message_ref(m.prey);
  if (all || (m.mask & kCityWalkBlockBit)) *walk = m.walk;
}
