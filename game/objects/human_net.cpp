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

constexpr int32_t kMessageType = 8;
// Follower numbers: pickups by pool index; humans after the 59 records of
// the pickup, raft, factory ship, lightning and soldier pools.
constexpr int32_t kHumanFollowerBase = 59;

uint8_t city_byte(const City* c) {
  return c && c >= level_cities && c < level_cities + kCityMax ? static_cast<uint8_t>(c - level_cities) : 255;
}

uint8_t tribe_byte(const Tribe* t) {
  return t && t >= level_tribes && t < level_tribes + kTribeMax ? static_cast<uint8_t>(t - level_tribes) : 255;
}

// A node's index within the human's city, 255 unless both exist.
uint8_t node_byte(const Human* h, const CityNode* n) { return h->city ? human_node_index(h->city, n) : 255; }

uint8_t pool_byte(const GameObject* o, uint32_t type) {
  if (!o || o == kHumanReleased || o->type != type) return 255;
  int32_t i = obj_pool_index(o);
  return i >= 0 && i < 255 ? static_cast<uint8_t>(i) : 255;
}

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

void human_net_fields(Human* h, uint32_t mask, uint32_t flags) {
  if (human_hosting()) human_net_send(h, 0, 0, 0, flags, mask);
}

void human_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
                    uint32_t field_mask) {
  Human* h = static_cast<Human*>(object);
  ObjMessage m;
  obj_message_begin(&m, kMessageType, object, kind, state_flags, field_mask);
  bool all = field_mask & 1;
  auto has = [&](uint32_t bit) { return all || (field_mask & bit); };
  if (has(0x2)) {
    obj_message_put8(&m, static_cast<uint32_t>(h->sub_state));
    obj_message_put8(&m, static_cast<uint32_t>(h->behaviour));
  }
  if (has(0x4)) obj_message_put8(&m, static_cast<uint32_t>(h->idle_variant));
  if (has(0x8)) obj_message_put8(&m, city_byte(h->city));
  if (has(0x10)) obj_message_put8(&m, node_byte(h, h->previous_node));
  if (has(0x20)) obj_message_put8(&m, node_byte(h, h->current_node));
  if (has(0x40)) obj_message_put8(&m, h->destination_node);
  if (has(0x80)) {
    obj_message_putf(&m, h->destination.x);
    obj_message_putf(&m, h->destination.y);
    obj_message_putf(&m, h->destination.z);
  }
  if (has(0x100)) obj_message_put_ref(&m, real(h->target));
  if (has(0x200)) {
    int32_t n = h->follower_count < 0 ? 0 : h->follower_count > 5 ? 5 : h->follower_count;
    obj_message_put8(&m, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) obj_message_put8(&m, static_cast<uint8_t>(follower_number(h->followers[i])));
  }
  if (has(0x400)) {
    obj_message_put8(&m, static_cast<uint32_t>(h->follower_capacity));
    obj_message_put8(&m, static_cast<uint32_t>(h->strong));
  }
  if (has(0x800)) obj_message_put8(&m, pool_byte(h->carrier, kTypeWorker));
  if (has(0x1000)) obj_message_put8(&m, tribe_byte(h->tribe));
  if (has(0x2000)) obj_message_put8(&m, pool_byte(h->vehicle, kTypeVehicle));
  if (kind == 5) {
    obj_message_put8(&m, static_cast<uint32_t>(session.local_player));
    obj_message_put8(&m, static_cast<uint32_t>(obj_pool_index(object)));
  }
  obj_message_end(&m, kind, argument1, argument2);
}

void human_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  GameObject* object = index >= 0 && index < kHumanPoolSize ? obj_from_index(kTypeHuman, index) : nullptr;
  // The fields are read into a copy first: a bad message changes nothing.
  Human copy = object ? *static_cast<Human*>(object) : Human{};
  ObjReader r;
  if (!obj_message_open(&r, body, object ? &copy : nullptr)) return;
  uint32_t mask = obj_message_get32(&r);
  bool all = mask & 1;
  auto has = [&](uint32_t bit) { return all || (mask & bit); };
  auto fail = [&r]() { r.bad = true; };
  if (has(0x2)) {
    copy.sub_state = static_cast<int32_t>(obj_message_get8(&r));
    copy.behaviour = static_cast<int32_t>(obj_message_get8(&r));
  }
  if (has(0x4)) copy.idle_variant = static_cast<int32_t>(obj_message_get8(&r));
  if (has(0x8)) {
    uint32_t c = obj_message_get8(&r);
    if (c == 255) copy.city = nullptr;
    else if (c < static_cast<uint32_t>(kCityMax)) copy.city = &level_cities[c];
    else fail();
  }
  auto node = [&](CityNode** out) {
    uint32_t n = obj_message_get8(&r);
    if (n == 255 || !copy.city) {
      *out = nullptr;
    } else if (n < static_cast<uint32_t>(copy.city->node_count) && n < static_cast<uint32_t>(kCityNodeMax)) {
      *out = &copy.city->nodes[n];
    } else {
      fail();
    }
  };
  if (has(0x10)) node(&copy.previous_node);
  if (has(0x20)) node(&copy.current_node);
  if (has(0x40)) copy.destination_node = static_cast<uint8_t>(obj_message_get8(&r));
  if (has(0x80)) {
    copy.destination.x = obj_message_getf(&r);
    copy.destination.y = obj_message_getf(&r);
    copy.destination.z = obj_message_getf(&r);
  }
  if (has(0x100)) copy.target = obj_message_get_ref(&r);
  if (has(0x200)) {
    uint32_t n = obj_message_get8(&r);
    if (n > 5) fail();
    for (uint32_t i = 0; i < n && i < 5 && !r.bad; ++i) {
      int32_t v = static_cast<int8_t>(obj_message_get8(&r));
      if (v == -1) copy.followers[i] = nullptr;
      else if (v >= 0 && v < kCollectablePoolSize) copy.followers[i] = obj_from_index(kTypeCollectable, v);
      else if (v >= kHumanFollowerBase && v < kHumanFollowerBase + kHumanPoolSize)
        copy.followers[i] = obj_from_index(kTypeHuman, v - kHumanFollowerBase);
      else fail();
    }
    if (n <= 5) copy.follower_count = static_cast<int32_t>(n);
  }
  if (has(0x400)) {
    copy.follower_capacity = static_cast<int32_t>(obj_message_get8(&r));
    copy.strong = static_cast<int32_t>(obj_message_get8(&r));
  }
  auto pooled = [&](uint32_t type, int32_t size, GameObject** out) {
    uint32_t i = obj_message_get8(&r);
    if (i == 255) *out = nullptr;
    else if (i < static_cast<uint32_t>(size)) *out = obj_from_index(type, static_cast<int32_t>(i));
    else fail();
  };
  if (has(0x800)) pooled(kTypeWorker, kWorkerPoolSize, &copy.carrier);
  if (has(0x1000)) {
    uint32_t t = obj_message_get8(&r);
    if (t == 255) copy.tribe = nullptr;
    else if (t < static_cast<uint32_t>(kTribeMax) && static_cast<int32_t>(t) < level_params.tribe_count)
      copy.tribe = &level_tribes[t];
    else fail();
  }
  if (has(0x2000)) pooled(kTypeVehicle, kVehiclePoolSize, &copy.vehicle);
  int32_t a = 0, b = 0;
  if (kind == 1) a = static_cast<int32_t>(obj_message_get8(&r));
  if (kind == 2) {
    b = static_cast<int32_t>(obj_message_get8(&r));
    a = static_cast<int32_t>(obj_message_get8(&r));
  }
  if (kind == 5) {
    a = static_cast<int32_t>(obj_message_get8(&r));
    b = static_cast<int32_t>(obj_message_get8(&r));
    if (a >= kPlayerCount || (b != 255 && b >= kHumanPoolSize)) fail();
  }
  if (!obj_message_close(&r)) return;
  Human* h = static_cast<Human*>(object);
  *h = copy;
  switch (kind) {
    case 1:
      human_anim_finish(h);
      human_state_set(h, a);
      break;
    case 2:
      human_behaviour_set(h, b, a);
      break;
    case 3:
      human_killed(h);
      break;
    case 5: {
      // A craft's call is the host's to answer.
      if (b == 255 || !obj_decides()) break;
      Human* called = &human_pool[b];
      called->target = &player_pool[a];
      if (human_usable(called))
        human_behaviour_set(called, kHumanSummoned, 2);
      break;
    }
    default:
      break;
  }
}

namespace {

// An index field of the saved record: -1 none.
void save_index(ObjSave* s, int32_t* v) { obj_save_i32(s, v); }

void save_mark_ref(ObjSave* s, GameObject** v, GameObject* mark) {
  GameObject* o = *v == mark ? nullptr : *v;
  obj_save_ref(s, &o);
  if (!s->writing) *v = o;
}

}  // namespace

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
  int32_t prev = h->city && h->previous_node ? human_node_index(h->city, h->previous_node) : -1;
  int32_t cur = h->city && h->current_node ? human_node_index(h->city, h->current_node) : -1;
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
    h->hoop_index = static_cast<int8_t>(std::clamp(static_cast<int32_t>(h->hoop_index), -1, hoops - 1));
    human_models_for_state(h, h->sub_state);
    h->handlers.update = human_behaviour_handler(h->behaviour);
  }
  return 0;
}
