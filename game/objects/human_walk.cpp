// Human walking: facing, ground following, the city road graph, water, the
// step limit, beacon circles and crowding; and the target searches.
#include <cmath>

#include "game/core/collision.h"
#include "game/core/level_file.h"
#include "game/core/orient.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/collectable.h"
#include "game/objects/human.h"
#include "game/objects/human_shared.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "zt/core/matrix.h"

namespace {

ZtVector node_pos(const CityNode* n) { return {n->x, n->y, n->z}; }

// City numbers in the map cells start at 1, with 0 for open land: number 1 is level_cities[0].
City* city_of_number(uint32_t number) {
  return number >= 1 && number <= static_cast<uint32_t>(kCityMax) ? &level_cities[number - 1] : nullptr;
}

// The target's position, a homeward human's with its personal offset.
ZtVector goal_point(const Human* h, const GameObject* t) {
  ZtVector p = human_pos(t);
  if (h->behaviour == kHumanHomeward) {
    p.x += h->personal_offset.x;
    p.y += h->personal_offset.y;
    p.z += h->personal_offset.z;
    // The offset can carry the point over the edge of the world, so it is wrapped again.
    world_wrap_position(&p);
  }
  return p;
}

uint8_t nearest_index(City* city, const ZtVector& p) { return human_node_index(city, city_nearest_node(city, &p)); }

CityNode* node_at(City* city, uint8_t index) {
  return city && index < city->node_count && index < kCityNodeMax ? &city->nodes[index] : nullptr;
}

// A destination of none counts as unreachable, so route comparisons need no separate test for it.
int32_t hops(const CityNode* n, uint8_t d) { return d < kCityNodeMax ? n->hop_count[d] : kCityHopsUnreachable; }

float flat_distance(const ZtVector& a, const ZtVector& b) { return std::sqrt(human_points_d2(a, b)); }

// Finding nothing, or the same target again, leaves the present route as it is. Only the target is
// sent, as human_walk derives the destination node from it again.
void adopt(Human* h, GameObject* best) {
  if (!best || best == h->target) return;
  h->target = best;
  if (h->city)
    h->destination_node = nearest_index(h->city, human_pos(best));
  else
    h->destination = human_pos(best);
  human_net_fields(h, 0x100);
}

bool available(const Collectable& c) { return c.state == kCollectableLying && c.spare == 0 && c.frame; }

// With f at zero the circle does not matter. Otherwise a human whose beacon is missing or unplaced
// finds nothing, because human_in_home_beacon then gives 0.
bool in_circle(const Human* h, int32_t f, const GameObject* c) {
  if (!f) return true;
  ZtVector p = human_pos(c);
  return human_in_home_beacon(h, &p) != 0;
}

// The pickups from a random record on that pass the filter, the nearest
// (measured from `from`) below the bound.
template <typename Filter>
GameObject* nearest_pickup(Human* h, int32_t f, const ZtVector& from, float bound, Filter filter) {
  GameObject* best = nullptr;
  // Every record is still visited once; the random start only decides which of several equally
  // near pickups wins, as a later one must be strictly nearer. Bounds are squared distances.
  uint32_t r = static_cast<uint32_t>(random_next()) % kCollectablePoolSize;
  for (int32_t k = 0; k < kCollectablePoolSize; ++k) {
    Collectable& c = collectable_pool[(r + k) % kCollectablePoolSize];
    if (!available(c) || !filter(c) || !in_circle(h, f, &c)) continue;
    float d = human_points_d2(from, human_pos(&c));
    if (d < bound) {
      bound = d;
      best = &c;
    }
  }
  return best;
}

}  // namespace

// A node of another city lies outside this city's array and gives 255, like null. The limit is the
// array's size, not node_count.
uint8_t human_node_index(const City* city, const CityNode* node) {
  if (!city || !node || node < city->nodes || node >= city->nodes + kCityNodeMax) return 255;
  return static_cast<uint8_t>(node - city->nodes);
}

// Called for the cells between the two points. The answer is left in t->blocked and the return
// value is 1 in each case; once blocked, further cells are skipped.
int32_t human_path_cell_blocked(MapCell* cell, int32_t, int32_t, void* user) {
  HumanPathTest* t = static_cast<HumanPathTest*>(user);
  if (t->blocked) return 1;
  // Any terrain type other than 0 blocks the way, with or without structures.
  if (cell->flags & kCellTerrainTypeMask) {
    t->blocked = 1;
    return 1;
  }
  ZtVector l{t->to.x - t->from.x, t->to.y - t->from.y, t->to.z - t->from.z};
  world_wrap_delta(&l);
  for (GameObject* o = cell->objects; o; o = o->cell_next) {
    if (!(o->type & kTypeStructures) || obj_state(o) != 1 || !o->frame) continue;
    ZtVector v = human_pos(o);
    v = {v.x - t->from.x, v.y - t->from.y, v.z - t->from.z};
    world_wrap_delta(&v);
    float vv = v.x * v.x + v.y * v.y + v.z * v.z;
    float ll = l.x * l.x + l.y * l.y + l.z * l.z;
    float lv = l.x * v.x + l.y * v.y + l.z * v.z;
    // A structure counts when it is ahead and nearer than the goal: on a path of length 10, one 6
    // ahead blocks (36 < 100) and one 12 ahead does not. How far it stands to the side is not
    // measured.
    if (vv < ll && lv > 0.0f) {
      t->blocked = 1;
      return 1;
    }
  }
  return 1;
}

// The current node always moves into previous_node, so passing null leaves the graph but remembers
// the last node. In that case the destination is untouched and the caller must set its own if it
// needs one.
void human_node_set(Human* h, CityNode* n) {
  if (!obj_decides()) return;
  h->previous_node = h->current_node;
  h->current_node = n;
  if (!n) return;
  h->destination = node_pos(n);
  GameObject* t = human_goal(h);
  // A target inside the node's radius is headed for directly; otherwise a scattered point around
  // the node is taken, so humans bound for one node spread out.
  if (t && t->frame && flat_distance(human_pos(t), node_pos(n)) < n->radius)
    h->destination = human_pos(t);
  else
    world_scatter_position(&h->destination, n->radius);
  ZtVector p = human_pos(h);
  p.y = 4.0f;
  ground_probe(&p);
  human_put(h, p);
}

void human_node_reached(Human* h) {
  // A machine that does not decide just plays frames 61 to 84; route and sub-state are left to the
  // deciding one.
  if (!obj_decides()) {
    human_anim_set(h, 61, 84, 1, 0.0f);
    return;
  }
  GameObject* t = human_goal(h);
  if (t && t->frame) {
    // Off the graph there is no next node to choose, so this counts as arriving at the target,
    // with the same sub-state 21 that human_walk sets.
    if (!h->city || !h->current_node) {
      human_state_set(h, 21);
      return;
    }
    // next_hop gives, for each destination node, the link to take from here: a value of 2 means
    // neighbour[2]. A destination of none, or a value outside 0 to 3, ends the route and the human
    // heads straight for the target.
    int32_t hop = h->destination_node < kCityNodeMax ? h->current_node->next_hop[h->destination_node] : -1;
    CityNode* next = hop >= 0 && hop < 4 ? h->current_node->neighbour[hop] : nullptr;
    if (next) {
      human_node_set(h, next);
    } else {
      human_node_set(h, nullptr);
      h->destination = goal_point(h, t);
      h->destination_node = 255;
    }
    // 0xB0 is 0x10, 0x20 and 0x80: previous node, current node and destination.
    human_net_fields(h, 0xB0);
    human_state_set(h, 2);
    return;
  }
  if (h->city && h->current_node) {
    // Without a target the human wanders: a random slot is the start of the search for a link, so
    // a draw of 6 begins at slot 3.
    uint32_t r = static_cast<uint32_t>(random_next());
    // A node without links gives no new node.
    if (CityNode* n = human_link_from(h->current_node, (r + 1) & 3)) human_node_set(h, n);
    human_net_fields(h, 0xB0);
  }
  human_state_set(h, 2);
}

// Where circles overlap, the tribe with the lower index wins. With carried set, only beacons in
// state 5 count. The type is checked before the cast to Collectable.
Tribe* tribe_at_beacon(const ZtVector* point, int32_t carried) {
  for (int32_t i = 0; i < level_params.tribe_count && i < kTribeMax; ++i) {
    GameObject* b = level_tribes[i].beacon;
    int32_t s = obj_state(b);
    if (s == 0 || s == 4 || (carried && s != 5) || !b->frame || b->type != kTypeCollectable) continue;
    if (human_points_d2(*point, human_pos(b)) < static_cast<Collectable*>(b)->reveal_radius_sq)
      return &level_tribes[i];
  }
  return nullptr;
}

int32_t human_in_home_beacon(const Human* h, const ZtVector* point) {
  GameObject* b = human_beacon(h);
  if (obj_state(b) == 0 || !b->frame || b->type != kTypeCollectable) return 0;
  return human_points_d2(*point, human_pos(b)) < static_cast<Collectable*>(b)->reveal_radius_sq ? 1 : 0;
}

// One frame of walking: step, ground, followers, city, route, turning, arrival, water, then tribe
// and crowding. The order matters, as each stage uses the position or nodes left by the one
// before. Every machine moves the human, but arrival, water, city and tribe changes are for the
// deciding one. Returns 1 when the human ends inside its tribe's beacon circle, else 0.
int32_t human_walk(Human* h, float tolerance) {
  const float dt = game_clock.dt;
  const ZtVector start = human_pos(h);
  const int32_t state_before = h->sub_state;
  // Facing: move only within 45 degrees of the destination.
  ZtVector d{h->destination.x - start.x, 0.0f, h->destination.z - start.z};
  world_wrap_delta(&d);
  d.y = 0.0f;
  ZtVector f{h->frame->at[0], 0.0f, h->frame->at[2]};
  float dn = std::sqrt(d.x * d.x + d.z * d.z), fn = std::sqrt(f.x * f.x + f.z * f.z);
  // 0.707 is about the cosine of 45 degrees. The length tests prevent a division by zero when the
  // human stands exactly on its destination; it then takes no step.
  if (dn > 0.0f && fn > 0.0f && (f.x * d.x + f.z * d.z) / (dn * fn) > 0.707f) human_move_forward(h);
  // Ground following: small steps slowly, larger ones at once.
  ZtVector p = human_pos(h);
  ZtVector probe{p.x, p.y + 0.05f, p.z};
  human_support(h) = ground_probe(&probe);
  float g = probe.y - p.y;
  // A gap of 0.3 is closed by 0.01 * dt a frame, while 0.05 and 0.8 are both taken at once.
  if (g > 0.1f && g < 0.5f)
    p.y += 0.01f * dt;
  else if (g < -0.1f && g > -0.5f)
    p.y -= 0.01f * dt;
  else
    p.y = probe.y;
  human_put(h, p);
  human_followers_update(h);
  // The city under the human.
  if (obj_decides()) {
    City* now = city_of_number(human_cell_at(p)->flags & kCellCityMask);
    if (now && now != h->city) {
      h->city = now;
      // Two calls on purpose: the first moves the old node into previous_node, the second replaces
      // it there with null. One call would leave a node of the old city as the previous one.
      human_node_set(h, nullptr);
      human_node_set(h, city_nearest_node(now, &p));
      if (GameObject* t = human_goal(h); t && t->frame) h->destination_node = nearest_index(now, human_pos(t));
      human_net_fields(h, 0xF8);
    } else if (!now && h->city) {
      h->city = nullptr;
      human_node_set(h, nullptr);
      human_net_fields(h, 0xB8);
    }
  }
  // Routing toward the target: the graph while the straight path is blocked.
  GameObject* t = human_goal(h);
  if (t && t->frame) {
    HumanPathTest test{0, p, human_pos(t)};
    world_trace_cells(&test.from, &test.to, human_path_cell_blocked, &test);
    if (h->city && test.blocked) {
      // The target may move, so its nearest node is looked up again on each blocked frame.
      h->destination_node = nearest_index(h->city, test.to);
      uint8_t dest = h->destination_node;
      CityNode* dest_node = node_at(h->city, dest);
      if (!h->current_node) {
        // The last node left was already the one nearest the target, so the rest of the way is
        // walked straight even though it is blocked.
        if (dest == human_node_index(h->city, h->previous_node)) {
          h->destination = goal_point(h, t);
        } else if (obj_decides()) {
          // Choosing where to join the graph: the nearest node if none was visited, the
          // destination node if it is one hop from the previous node and the human is closer to it
          // than that node is, else the previous node again.
          if (!h->previous_node) {
            human_node_set(h, city_nearest_node(h->city, &p));
          } else if (dest_node &&
                     human_points_d2(node_pos(h->previous_node), node_pos(dest_node)) >
                         human_points_d2(p, node_pos(dest_node)) &&
                     hops(h->previous_node, dest) == 1) {
            human_node_set(h, dest_node);
          } else {
            human_node_set(h, h->previous_node);
          }
          human_net_fields(h, 0xB0);
        }
      } else if (obj_decides()) {
        // Turns back when the node just left is closer to the goal by hops, say 1 against 3, as
        // happens when the target moves. human_node_set swaps the two nodes, and the strict
        // comparison keeps the human from turning round again on a tie.
        if (h->previous_node && dest != human_node_index(h->city, h->current_node) &&
            hops(h->previous_node, dest) < hops(h->current_node, dest)) {
          human_node_set(h, h->previous_node);
          human_net_fields(h, 0xB0);
        }
      }
    } else {
      // With a clear path both nodes are dropped, so a later obstacle starts a fresh route from
      // the nearest node.
      h->previous_node = nullptr;
      h->current_node = nullptr;
      h->destination = goal_point(h, t);
    }
  }
  float dist = frame_turn_toward(&h->frame, &h->destination, h->turn_rate, 1);
  if (obj_decides()) {
    if (h->current_node) {
      // Measured to the edge of the node: at distance 6 with radius 5 the result is 1, which a
      // tolerance of 1.5 accepts.
      dist = flat_distance(human_pos(h), node_pos(h->current_node)) - h->current_node->radius;
      if (dist < tolerance) human_node_reached(h);
    }
    t = human_goal(h);
    // Reaching a node may already have changed the sub-state; the target is then left for a later
    // frame so that the change isn't overwritten.
    if (t && t->frame && h->sub_state == state_before) {
      float e = flat_distance(human_pos(h), human_pos(t)) - t->radius;
      if (e < tolerance) {
        human_state_set(h, 21);
      } else if (h->city && h->current_node && e < dist &&
                 human_node_index(h->city, h->current_node) == h->destination_node) {
        // On the last node of the route, a target whose edge is nearer than the node's is
        // approached directly, without touching the node first.
        human_node_set(h, nullptr);
        h->destination = goal_point(h, t);
        human_net_fields(h, 0xB0);
      }
    }
    // Water: back to the last spot, waiting at the shore.
    ZtVector q = human_pos(h);
    int32_t type = human_terrain_at(q);
    // A human standing on an object over water has a support and is not sent back.
    if (!human_support(h) && (type == 1 || type == 2)) {
      q = {start.x, start.y + 0.05f, start.z};
      ground_probe(&q);
      human_put(h, q);
      human_state_set(h, 17);
    }
  }
  // A change of more than one unit in one frame is undone.
  if (std::fabs(h->frame->pos[1] - start.y) > 1.0f) human_put(h, start);
  ZtVector here = human_pos(h);
  int32_t c = human_in_home_beacon(h, &here);
  if (!obj_decides()) return c;
  auto adopt_tribe = [h](Tribe* tribe) {
    h->tribe = tribe;
    // A homeward human's target is its tribe's beacon, so it has to change with the tribe; 0x1100
    // sends both.
    if (h->behaviour == kHumanHomeward) h->target = tribe->beacon;
    human_net_fields(h, 0x1100);
  };
  if (c == 0) {
    if (Tribe* tribe = tribe_at_beacon(&here, 0)) {
      adopt_tribe(tribe);
      c = 1;
    }
  }
  // A beacon in state 5 wins over a home beacon that is not, even while the human still stands in
  // its home circle.
  if (human_beacon_state(h) != 5) {
    if (Tribe* tribe = tribe_at_beacon(&here, 1)) {
      adopt_tribe(tribe);
      c = 1;
    }
  }
  // Crowding: of two homeward humans that touch, the one farther from the
  // shared goal waits, whatever the step above made of its sub-state.
  if (h->behaviour == kHumanHomeward) {
    GameObject* o = obj_find_collision(h, kTypeHuman);
    if (o && o != h && human_usable(o)) {
      Human* other = static_cast<Human*>(o);
      GameObject* mine = human_goal(h);
      GameObject* theirs = human_goal(other);
      GameObject* r = nullptr;
      if (mine && theirs)
        r = h < other ? mine : theirs;
      else
        r = mine ? mine : theirs;
      if (r && r->frame && human_flat_d2(other, r) < human_flat_d2(h, r)) {
        h->timer = static_cast<float>(game_clock.clock + 60.0);
        human_state_set(h, 1);
      }
    }
  }
  return c;
}

// Returns the new bound for the next candidate, so calls are chained over several pools. The
// attacker wins at once: -1 is below any squared distance, and clearing the field grants this only
// once.
float human_rate_candidate(Human* h, GameObject* c, int32_t f, float best, GameObject** best_object) {
  if (!c || !c->frame || !in_circle(h, f, c)) return best;
  if (c == h->attacker) {
    *best_object = c;
    h->attacker = nullptr;
    return -1.0f;
  }
  float d = human_flat_d2(h, c);
  if (d >= best) return best;
  // Depending on a random bit, a target some human already goes for is passed over, which spreads
  // fighters out. Carriers of a turret skip this test.
  if (!h->carried_turret && (random_next() & 4)) {
    for (Human& other : human_pool)
      if (other.sub_state != 0 && other.target == c) return best;
  }
  *best_object = c;
  return d;
}

GameObject* human_find_ride(Human* h, int32_t f) {
  float bound = 16.0f;
  GameObject* best = nullptr;
  uint32_t r = static_cast<uint32_t>(random_next()) % kVehiclePoolSize;
  for (int32_t k = 0; k < kVehiclePoolSize; ++k) {
    GameObject* v = obj_from_index(kTypeVehicle, static_cast<int32_t>((r + k) % kVehiclePoolSize));
    if (!v || obj_state(v) == 0 || !v->frame || !in_circle(h, f, v)) continue;
    float d = human_flat_d2(h, v);
    if (d < bound) {
      bound = d;
      best = v;
    }
  }
  // The pickups start from the distance of the best vehicle, so one replaces it only when nearer.
  // The first bound of 16 is 4 units squared.
  if (GameObject* g = nearest_pickup(h, f, human_pos(h), bound, [](const Collectable& c) { return c.kind == 0x400000u; }))
    best = g;
  adopt(h, best);
  return best;
}

GameObject* human_find_bomb_part(Human* h, int32_t f) {
  GameObject* best = nearest_pickup(h, f, human_pos(h), 256.0f,
                                    [](const Collectable& c) { return c.kind == 0x1000000u || c.kind == 0x2000000u; });
  adopt(h, best);
  return best;
}

GameObject* human_find_turret_near_target(Human* h, int32_t f) {
  GameObject* t = human_goal(h);
  if (!t || !t->frame) return nullptr;
  // Distance is measured from the target, up to 16 units, while the circle test still uses the
  // human's own beacon.
  GameObject* best = nearest_pickup(h, f, human_pos(t), 256.0f, [](const Collectable& c) { return c.kind == 0x200000u; });
  adopt(h, best);
  return best;
}

GameObject* human_find_pickup(Human* h, int32_t f) {
  // A pickup with any of these bits is left lying. They include 0x200000 and 0x400000, which the
  // turret and ride searches look for themselves.
  constexpr uint32_t kNotGathered = 0x800 | 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x200000 | 0x400000;
  GameObject* best = nearest_pickup(h, f, human_pos(h), 4096.0f, [](const Collectable& c) {
    return !(c.kind & kNotGathered) && human_terrain_at(human_pos(&c)) == 0;
  });
  adopt(h, best);
  return best;
}

GameObject* human_find_serum(Human* h, int32_t f) {
  GameObject* best = nearest_pickup(h, f, human_pos(h), 1.0f,
                                    [](const Collectable& c) { return c.kind == kCollectableSerum && !c.spent; });
  adopt(h, best);
  return best;
}

GameObject* human_find_enemy(Human* h, int32_t f) {
  // Squared limits: 16 units with a turret in hand, 64 without. The bound is shared by all the
  // pools below, so the nearest candidate of any type wins.
  float best = h->carried_turret ? 256.0f : 4096.0f;
  GameObject* found = nullptr;
  auto pool = [&](uint32_t type, int32_t size) {
    uint32_t r = static_cast<uint32_t>(random_next()) % static_cast<uint32_t>(size);
    for (int32_t k = 0; k < size; ++k) {
      GameObject* c = obj_from_index(type, static_cast<int32_t>((r + k) % static_cast<uint32_t>(size)));
      if (c && obj_state(c) != 0) best = human_rate_candidate(h, c, f, best, &found);
    }
  };
  pool(kTypeYeti, kYetiPoolSize);
  pool(kTypeMammoth, kMammothPoolSize);
  pool(kTypeScorpion, kScorpionPoolSize);
  pool(kTypeTriceratops, kTriceratopsPoolSize);
  uint32_t r = static_cast<uint32_t>(random_next()) % kStructurePoolSize;
  for (int32_t k = 0; k < kStructurePoolSize; ++k) {
    Structure& s = structure_pool[(r + k) % kStructurePoolSize];
    if (s.state != 1) continue;
    if (((s.type & kTypeTurret) && s.model_number == 0) || ((s.type & kTypeBuilding) && s.model_number == 80))
      best = human_rate_candidate(h, &s, f, best, &found);
  }
  pool(kTypeLizard, kLizardPoolSize);
  pool(kTypeSpider, kSpiderPoolSize);
  pool(kTypeSoldier, kSoldierPoolSize);
  pool(kTypeWorker, kWorkerPoolSize);
  adopt(h, found);
  return found;
}

GameObject* human_find_human(Human* h, int32_t f, int32_t same_tribe, int32_t wanderers_only, int32_t first_found) {
  float bound = 4096.0f;
  GameObject* best = nullptr;
  uint32_t r = static_cast<uint32_t>(random_next()) % kHumanPoolSize;
  // Every third record from a random start is looked at, such as 4, 7, 10, so one call covers
  // about a third of the pool and the result is the nearest of those only.
  for (uint32_t k = r; k < r + kHumanPoolSize; k += 3) {
    Human& c = human_pool[k % kHumanPoolSize];
    if (!human_usable(&c) || &c == h || c.kind == 2 || !c.frame) continue;
    if (same_tribe && c.tribe != h->tribe) continue;
    if (wanderers_only && c.behaviour != kHumanWanderer) continue;
    if (!in_circle(h, f, &c)) continue;
    float d = human_flat_d2(h, &c);
    if (d < bound) {
      bound = d;
      best = &c;
      // Here the first match within 64 units is enough, even if a nearer one would follow.
      if (first_found) break;
    }
  }
  adopt(h, best);
  return best;
}
