// Human messages (type 8) and the human's saved record.
#include <algorithm>
#include <cstring>

#include "game/core/level_file.h"
#include "game/core/startup.h"
#include "game/objects/human.h"
#include "game/objects/human_shared.h"
#include "game/objects/player.h"
#include "game/objects/type_frame.h"

namespace {

// Follower numbers: pickups by pool index; humans after the 59 records of
// the pickup, raft, factory ship, lightning and soldier pools.
constexpr int32_t kHumanFollowerBase = 59;

// The range test turns a pointer from outside level_cities into 255, the same byte a null city
// gives; the third city gives 2.
uint8_t city_byte(const City* c) {
  return c && c >= level_cities && c < level_cities + kCityMax ? static_cast<uint8_t>(c - level_cities) : 255;
}

uint8_t tribe_byte(const Tribe* t) {
  return t && t >= level_tribes && t < level_tribes + kTribeMax ? static_cast<uint8_t>(t - level_tribes) : 255;
}

// A node's index within the human's city, 255 unless both exist.
uint8_t node_byte(const Human* h, const CityNode* n) { return h->city ? human_node_index(h->city, n) : 255; }

// The released mark is address 1 and no record, so it is ruled out before the type is read. A
// record of another type, or an index above 254, gives 255 as well.
uint8_t pool_byte(const GameObject* o, uint32_t type) {
  if (!o || o == kHumanReleased || o->type != type) return 255;
  int32_t i = obj_pool_index(o);
  return i >= 0 && i < 255 ? static_cast<uint8_t>(i) : 255;
}

// Pickup 5 goes out as 5 and human 3 as 62, and follower_of reverses this. The sum has to fit a
// signed byte, which human indices up to 68 do.
int8_t follower_number(const GameObject* f) {
  if (!f) return -1;
  int32_t i = obj_pool_index(f);
  if (i < 0) return -1;
  if (f->type == kTypeHuman) return static_cast<int8_t>(kHumanFollowerBase + i);
  if (f->type == kTypeCollectable) return static_cast<int8_t>(i);
  return -1;
}

// A reference that is a mark or a real record.
GameObject* real(GameObject* o) { return o == kHumanLed ? nullptr : o; }

}  // namespace

// Callers need not ask who hosts, since elsewhere this does nothing. Kind 0 carries no event, so
// human_message_apply just stores the fields.
void human_net_fields(Human* h, uint32_t mask, uint32_t flags) {
  if (human_hosting()) human_net_send(h, 0, 0, 0, flags, mask);
}

// The chosen field groups go out in rising order of their mask bits, with nothing between them to
// tell them apart. human_message_read takes them in that same order, so a new group needs the same
// place and the same width in both.
void human_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
                    uint32_t field_mask) {
  Human* h = static_cast<Human*>(object);
  ObjMessage m;
  obj_message_begin(&m, kNetHuman, object, kind, state_flags, field_mask);
  // Bit 0 stands for every group at once, whatever the other bits say.
  bool all = field_mask & 1;
  auto has = [&](uint32_t bit) { return all || (field_mask & bit); };
  if (has(0x2)) {
    obj_message_put8(&m, static_cast<uint32_t>(h->sub_state));
    obj_message_put8(&m, static_cast<uint32_t>(h->behaviour));
  }
  if (has(0x4)) obj_message_put8(&m, static_cast<uint32_t>(h->idle_variant));
  // The city precedes the nodes because the reader looks up node bytes in the city it has just
  // read.
  if (has(0x8)) obj_message_put8(&m, city_byte(h->city));
  if (has(0x10)) obj_message_put8(&m, node_byte(h, h->previous_node));
  if (has(0x20)) obj_message_put8(&m, node_byte(h, h->current_node));
  if (has(0x40)) obj_message_put8(&m, h->destination_node);
  if (has(0x80)) {
    obj_message_putf(&m, h->destination.x);
    obj_message_putf(&m, h->destination.y);
    obj_message_putf(&m, h->destination.z);
  }
  // The led mark goes out as no target, since address 1 is no record that a reference could name.
  if (has(0x100)) obj_message_put_ref(&m, real(h->target));
  if (has(0x200)) {
    // The count is held to the five slots of the array, so the loop below can't run past them.
    int32_t n = h->follower_count < 0 ? 0 : h->follower_count > 5 ? 5 : h->follower_count;
    obj_message_put8(&m, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) obj_message_put8(&m, static_cast<uint8_t>(follower_number(h->followers[i])));
  }
  if (has(0x400)) {
    obj_message_put8(&m, static_cast<uint32_t>(h->follower_capacity));
    obj_message_put8(&m, static_cast<uint32_t>(h->strong));
  }
  // A released mark and an absent carrier both become 255, so this byte does not tell them apart.
  if (has(0x800)) obj_message_put8(&m, pool_byte(h->carrier, kTypeWorker));
  if (has(0x1000)) obj_message_put8(&m, tribe_byte(h->tribe));
  if (has(0x2000)) obj_message_put8(&m, pool_byte(h->vehicle, kTypeVehicle));
  if (kind == 5) {
    obj_message_put8(&m, static_cast<uint32_t>(session.local_player));
    obj_message_put8(&m, static_cast<uint32_t>(obj_pool_index(object)));
  }
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received human message, read and checked.
struct HumanMessage {
  // Only the groups chosen here are filled in by the reader; human_message_apply tests the same
  // bits before it uses a field.
  uint32_t mask;
  int32_t sub_state, behaviour, idle_variant;
  City* city;
  CityNode* previous_node;
  CityNode* current_node;
  uint8_t destination_node;
  ZtVector destination;
  ObjMessageRef target;
  int32_t follower_count;
  int8_t followers[5];  // follower numbers, -1 none
  int32_t follower_capacity, strong;
  uint8_t carrier, vehicle;  // worker and vehicle pool indices, 255 none
  Tribe* tribe;
  ObjTrailer trailer;
  int32_t caller, called;  // kind 5: the calling craft, the person called (255 none)
};

// Everything goes into m and the human stays untouched, so a message found bad halfway has changed
// nothing yet. A failed check sets r->bad and reading goes on.
void human_message_read(ObjReader* r, const Human* h, int32_t kind, HumanMessage* m) {
  const uint32_t mask = m->mask = obj_message_get32(r);
  auto has = [mask](uint32_t bit) { return (mask & 1) || (mask & bit); };
  auto fail = [r]() { r->bad = true; };
  if (has(0x2)) {
    m->sub_state = static_cast<int32_t>(obj_message_get8(r));
    m->behaviour = static_cast<int32_t>(obj_message_get8(r));
  }
  if (has(0x4)) m->idle_variant = static_cast<int32_t>(obj_message_get8(r));
  // Nodes are of the city the message gives, or else of the record's.
  City* city = h->city;
  // A city byte of 255 clears the local city too, and the node bytes that follow then read as
  // none.
  if (has(0x8)) {
    uint32_t c = obj_message_get8(r);
    if (c == 255) city = nullptr;
    else if (c < static_cast<uint32_t>(kCityMax)) city = &level_cities[c];
    else fail();
    m->city = city;
  }
  // In a city of 10 nodes the bytes 0 to 9 name a node, 255 means none and 10 fails. Without a
  // city any byte reads as none.
  auto node = [&](CityNode** out) {
    uint32_t n = obj_message_get8(r);
    if (n == 255 || !city) *out = nullptr;
    else if (n < static_cast<uint32_t>(city->node_count) && n < static_cast<uint32_t>(kCityNodeMax))
      *out = &city->nodes[n];
    else fail();
  };
  if (has(0x10)) node(&m->previous_node);
  if (has(0x20)) node(&m->current_node);
  if (has(0x40)) m->destination_node = static_cast<uint8_t>(obj_message_get8(r));
  if (has(0x80)) m->destination = obj_message_get_vector(r);
  if (has(0x100)) m->target = obj_message_get_ref(r);
  if (has(0x200)) {
    uint32_t n = obj_message_get8(r);
    if (n > 5) fail();
    // fail() does not leave the function, so the loop keeps its own limit of 5 to stay inside
    // m->followers.
    for (uint32_t i = 0; i < n && i < 5 && !r->bad; ++i) {
      int32_t v = static_cast<int8_t>(obj_message_get8(r));
      // The signed cast has turned 255 back into -1. Numbers that fall between the pickup range
      // and the human range belong to pools that can't follow, and fail.
      if (v != -1 && !(v >= 0 && v < kCollectablePoolSize) &&
          !(v >= kHumanFollowerBase && v < kHumanFollowerBase + kHumanPoolSize))
        fail();
      m->followers[i] = static_cast<int8_t>(v);
    }
    m->follower_count = static_cast<int32_t>(n);
  }
  if (has(0x400)) {
    m->follower_capacity = static_cast<int32_t>(obj_message_get8(r));
    m->strong = static_cast<int32_t>(obj_message_get8(r));
  }
  if (has(0x800)) m->carrier = obj_message_get_index(r, kWorkerPoolSize);
  if (has(0x1000)) {
    uint32_t t = obj_message_get8(r);
    if (t == 255) m->tribe = nullptr;
    else if (t < static_cast<uint32_t>(kTribeMax) && static_cast<int32_t>(t) < level_params.tribe_count)
      m->tribe = &level_tribes[t];
    else fail();
  }
  if (has(0x2000)) m->vehicle = obj_message_get_index(r, kVehiclePoolSize);
  m->trailer = obj_message_get_trailer(r, kind);
  if (kind == 5) {
    m->caller = static_cast<int32_t>(obj_message_get8(r));
    m->called = static_cast<int32_t>(obj_message_get8(r));
    // human_message_apply indexes player_pool and human_pool with these two, so their ranges are
    // settled here; 255 passes as nobody called.
    if (m->caller >= kPlayerCount || (m->called != 255 && m->called >= kHumanPoolSize)) fail();
  }
}

// The inverse of follower_number: 62 gives human 3, 5 gives pickup 5 and -1 gives null.
GameObject* follower_of(int32_t number) {
  if (number >= kHumanFollowerBase) return obj_from_index(kTypeHuman, number - kHumanFollowerBase);
  return number >= 0 ? obj_from_index(kTypeCollectable, number) : nullptr;
}

// The fields are stored before the event is run, so the state, behaviour and death calls below
// work on the record as the sender described it. Groups absent from the mask keep their local
// values.
void human_message_apply(Human* h, const HumanMessage& m) {
  auto has = [&m](uint32_t bit) { return (m.mask & 1) || (m.mask & bit); };
  if (has(0x2)) {
    h->sub_state = m.sub_state;
    h->behaviour = m.behaviour;
  }
  if (has(0x4)) h->idle_variant = m.idle_variant;
  if (has(0x8)) h->city = m.city;
  if (has(0x10)) h->previous_node = m.previous_node;
  if (has(0x20)) h->current_node = m.current_node;
  if (has(0x40)) h->destination_node = m.destination_node;
  if (has(0x80)) h->destination = m.destination;
  if (has(0x100)) h->target = obj_message_ref(m.target);
  if (has(0x200)) {
    // Slots beyond the received count keep their old pointers; follower_count alone tells which
    // ones are in use.
    for (int32_t i = 0; i < m.follower_count; ++i) h->followers[i] = follower_of(m.followers[i]);
    h->follower_count = m.follower_count;
  }
  if (has(0x400)) {
    h->follower_capacity = m.follower_capacity;
    h->strong = m.strong;
  }
  if (has(0x800)) h->carrier = obj_message_index(kTypeWorker, m.carrier);
  if (has(0x1000)) h->tribe = m.tribe;
  if (has(0x2000)) h->vehicle = obj_message_index(kTypeVehicle, m.vehicle);
  // For kind 1 the first argument is the new sub-state; for kind 2 the two arguments are the
  // behaviour and the second value human_behaviour_set takes.
  switch (m.trailer.kind) {
    case 1:
      human_anim_finish(h);
      human_state_set(h, static_cast<int32_t>(m.trailer.first));
      break;
    case 2:
      human_behaviour_set(h, static_cast<int32_t>(m.trailer.first), static_cast<int32_t>(m.trailer.second));
      break;
    case 3:
      human_killed(h);
      break;
    case 5: {
      // A craft's call is the host's to answer.
      if (m.called == 255 || !obj_decides()) break;
      Human* called = &human_pool[m.called];
      // The calling craft is stored first, so it already stands as the target when the summoned
      // behaviour begins.
      called->target = &player_pool[m.caller];
      if (human_usable(called)) human_behaviour_set(called, kHumanSummoned, 2);
      break;
    }
    default:
      break;
  }
}

}  // namespace

void human_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Human*>(obj_from_index(kTypeHuman, index)),
                      human_message_read, human_message_apply);
}

namespace {

// An index field of the saved record: -1 none.
void save_index(ObjSave* s, int32_t* v) { obj_save_i32(s, v); }

// A mark is saved as a null reference, so a loaded human is neither led nor released. While
// writing, the field itself is left alone and a game that goes on after saving keeps its marks.
void save_mark_ref(ObjSave* s, GameObject** v, GameObject* mark) {
  GameObject* o = *v == mark ? nullptr : *v;
  obj_save_ref(s, &o);
  if (!s->writing) *v = o;
}

}  // namespace

// The same calls write or read depending on the direction, so their order is the record's layout.
// A field added, dropped or moved here shifts all that follow it in the file.
int32_t human_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Human* h = static_cast<Human*>(object);
  obj_links_serialize(object, file, writing);
  ObjSave s{file, writing, true};
  obj_save_i32(&s, &h->behaviour);
  obj_save_i32(&s, &h->sub_state);
  obj_save_i32(&s, &h->animation_frame);
  obj_save_i32(&s, &h->animation_direction);
  obj_save_i32(&s, &h->animation_first);
  obj_save_i32(&s, &h->animation_last);
  obj_save_u32(&s, &h->step);
  obj_save_f32(&s, &h->animation_start);
  save_mark_ref(&s, &h->carrier, kHumanReleased);
  save_mark_ref(&s, &h->target, kHumanLed);
  obj_save_vector(&s, &h->destination);
  obj_save_f32(&s, &h->timer);
  obj_save_i32(&s, &h->idle_variant);
  obj_save_i32(&s, &h->strength);
  obj_save_u8(&s, &h->kind);
  obj_save_u8(&s, &h->kind_before_infection);
  int32_t tribe = h->tribe ? tribe_byte(h->tribe) : -1;
  int32_t city = h->city ? city_byte(h->city) : -1;
  // Node indices count within the human's city, so without a city there is nothing to count from
  // and -1 is stored. When reading, these starting values are replaced by the calls to save_index.
  int32_t prev = h->city && h->previous_node ? human_node_index(h->city, h->previous_node) : -1;
  int32_t cur = h->city && h->current_node ? human_node_index(h->city, h->current_node) : -1;
  // The byte helpers say none with 255, the saved record with -1.
  if (tribe == 255) tribe = -1;
  if (city == 255) city = -1;
  if (prev == 255) prev = -1;
  if (cur == 255) cur = -1;
  save_index(&s, &tribe);
  save_index(&s, &city);
  save_index(&s, &prev);
  save_index(&s, &cur);
  obj_save_u8(&s, &h->destination_node);
  obj_save_ref(&s, &h->home);
  obj_save_ref(&s, &h->raft);
  for (uint8_t& b : h->spare) obj_save_u8(&s, &b);
  // All five slots are stored whatever the count, which keeps the number of references in a record
  // constant.
  for (GameObject*& f : h->followers) obj_save_ref(&s, &f);
  obj_save_i32(&s, &h->follower_count);
  obj_save_i32(&s, &h->follower_capacity);
  obj_save_ref(&s, &h->carried_turret);
  obj_save_i32(&s, &h->strong);
  obj_save_f32(&s, &h->infection_deadline);
  obj_save_ref(&s, &h->vehicle);
  obj_save_i8(&s, &h->hoop_index);
  obj_save_u8(&s, &h->spare_byte);
  obj_save_i32(&s, &h->bomb_parts);
  obj_save_f32(&s, &h->alarm_until);
  obj_save_vector(&s, &h->personal_offset);
  if (!writing) {
    // Indices outside their tables read as none; counts are clamped.
    h->tribe = tribe >= 0 && tribe < kTribeMax ? &level_tribes[tribe] : nullptr;
    h->city = city >= 0 && city < kCityMax ? &level_cities[city] : nullptr;
    // This looks into h->city, which therefore has to be restored before either node.
    auto node = [h](int32_t i) {
      return h->city && i >= 0 && i < h->city->node_count && i < kCityNodeMax ? &h->city->nodes[i] : nullptr;
    };
    h->previous_node = node(prev);
    h->current_node = node(cur);
    if (h->follower_count < 0) h->follower_count = 0;
    if (h->follower_count > 5) h->follower_count = 5;
    if (h->follower_capacity < 0) h->follower_capacity = 0;
    if (h->follower_capacity > 5) h->follower_capacity = 5;
    // The hoop course's index names one of the level's hoops, or -1 none.
    const int32_t hoops = std::clamp(level_hoops.count, 0, kHoopMax);
    // With 4 hoops an index of 7 becomes 3; with no hoops the upper bound is -1, so any index
    // becomes none.
    h->hoop_index = static_cast<int8_t>(std::clamp(static_cast<int32_t>(h->hoop_index), -1, hoops - 1));
    // The models and the update handler follow from the sub-state and behaviour just read, so they
    // are set up again last.
    human_models_for_state(h, h->sub_state);
    h->handlers.update = human_behaviour_handler(h->behaviour);
  }
  return 0;
}
