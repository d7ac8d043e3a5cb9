// Vehicle: carries people along the ground.
#include "game/creatures/vehicle.h"

#include "game/core/collision.h"
#include "game/core/damage.h"
#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/core/world_math.h"
#include "game/creatures/ground_monster.h"
#include "game/net/net.h"
#include "game/objects/human.h"
#include "game/objects/type_frame.h"
#include "zt/core/matrix.h"

using namespace world_math;

// Lets people ride ground vehicles that otherwise just settle on the terrain. A record carries two
// words: the mode picks the update handler, and the state says whether the record is free and
// whether it bumps player craft. Passengers form a stack that push and pop change together with
// its count, and a kill empties the stack around the wreck. In a net game the host sends a message
// on each mode change, state change and kill, while a received message writes the two words
// directly.
ModelTable vehicle_models;

namespace {

int32_t use_count = 0;
constexpr int32_t kSoundWreck = 20;

Vehicle* as_vehicle(GameObject* o) { return static_cast<Vehicle*>(o); }

void load_set(int32_t, int32_t load) {
  if (load)
    model_table_load(data_stream, &vehicle_models);
  else
    model_table_free(&vehicle_models);
}

}  // namespace

GameObject* vehicle_free_slot() {
  for (int32_t i = kVehiclePoolSize - 1; i >= 0; --i)
    if (vehicle_pool[i].state == 0) return &vehicle_pool[i];
  return nullptr;
}

int32_t vehicle_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryVehicles, wanted1, wanted2, load, load_set);
}

void vehicle_align_to_ground(GameObject* object) { ground_settle(object); }

// The count is both the next free place and the length. With 9 aboard the newcomer gets place 9
// and the count becomes 10; the next push answers -1 and stores nothing.
int32_t vehicle_passenger_push(GameObject* vehicle, GameObject* human) {
  Vehicle* v = as_vehicle(vehicle);
  if (v->passenger_count < 0 || v->passenger_count >= kVehiclePassengerMax) return -1;
  v->passengers[v->passenger_count] = human;
  return v->passenger_count++;
}

GameObject* vehicle_passenger_pop(GameObject* vehicle) {
  Vehicle* v = as_vehicle(vehicle);
  if (v->passenger_count <= 0 || v->passenger_count > kVehiclePassengerMax) return nullptr;
  // The count drops first, so with 3 aboard place 2 is emptied. The driver at place 0 therefore
  // comes off last.
  GameObject* h = v->passengers[--v->passenger_count];
  v->passengers[v->passenger_count] = nullptr;
  return h;
}

void vehicle_mode_set(GameObject* object, int32_t mode, int32_t argument) {
  Vehicle* v = as_vehicle(object);
  obj_event(object, kObjEventSetMode, mode, argument);
  if (session.net_game && session.host) vehicle_net_send(object, 2, argument, mode, 0, 0);
  object->handlers.update = mode == 0 ? vehicle_update : obj_handler_none;
  v->mode = mode;
  // The argument of a mode change is the state to enter with it. It is entered after the mode is
  // stored, and just on the machine that decides.
  if (obj_decides()) vehicle_state_set(object, argument);
}

void vehicle_state_set(GameObject* object, int32_t state) {
  Vehicle* v = as_vehicle(object);
  // The mask has its two low bits clear, so vehicle_net_send leaves out the state and mode bytes.
  // The new state travels as the first argument instead.
  if (session.net_game && session.host) vehicle_net_send(object, 1, state, 0, 1, 0xFFFFFFFCu);
  // This tests the old state, so it must run before the new one is stored. A record leaving state
  // 0 starts without a carrier and joins a map cell again.
  if (v->state == 0) {
    object->carrier = nullptr;
    obj_relink_cell(object);
  }
  v->state = state;
  obj_state_entered(object, state);
  if (state == 0 && object->cell) cell_unlink_object(object->cell, object);
}

void vehicle_update(GameObject* object) {
  Vehicle* v = as_vehicle(object);
  if (v->state == 0) return;
  // Only state 1 looks for player craft, but every state except 0 is aligned to the ground, and
  // that happens after any collision response.
  if (v->state == 1) {
    GameObject* h = obj_find_collision(object, kTypePlayer);
    if (h) obj_collision_respond(object, h, nullptr, 0, nullptr);
  }
  vehicle_align_to_ground(object);
}

void vehicle_reset(GameObject* object) {
  Vehicle* v = as_vehicle(object);
  obj_type_reset(object, kTypeVehicle);
  ZtMatrixSetIdentity(object->frame);
  object->speed = 0.06f;
  object->turn_rate = 0.2f;
  object->radius = 0.2f;
  object->mass = 50.0f;
  object->models = &vehicle_models;
  obj_centre_from_model(object);
  v->mode = 0;
  v->state = 0;
  v->strength = 100;
  v->passenger_count = 0;
  // All ten places are cleared, not just the used ones, because vehicle_serialize saves the whole
  // array whatever the count.
  for (GameObject*& p : v->passengers) p = nullptr;
}

void vehicle_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

void vehicle_killed(GameObject* object) {
  Vehicle* v = as_vehicle(object);
  if (!obj_killed_begin(object, v->state)) return;
  if (session.net_game && session.host) vehicle_net_send(object, 3, 0, 0, 0, 0);
  ZtVector here = position_of(object);
  if (session.sound_on) sound_event_play(kSoundWreck, 16, &here);
  if (obj_decides()) vehicle_state_set(object, 0);
  ++mission.creatures_killed;
  // The pop in the condition takes the person off before anything can skip the rest, so the
  // continue below cannot repeat the same passenger.
  while (GameObject* p = vehicle_passenger_pop(object)) {
    if (!p->frame) continue;
    // A passenger starts from the vehicle's frame, is then scattered by 0.2 around it and turned
    // by a random angle up to 360 degrees.
    ZtMatrixCopy(object->frame, p->frame);
    ZtVector at = position_of(p);
    world_scatter_position(&at, 0.2f);
    zt_matrix_set_position(p->frame, at.x, at.y, at.z);
    ZtMatrixRotate(p->frame, 0.0f, 1.0f, 0.0f, rand_unit() * 360.0f, kZtCombinePreConcat);
    // The link must go, because a worker does not take a person who still has a vehicle.
    if (p->type == kTypeHuman) static_cast<Human*>(p)->vehicle = nullptr;
    if (obj_decides() && p->handlers.set_state) p->handlers.set_state(p, 2);
  }
  obj_explode(object, 5);
}

void vehicle_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {vehicle_mode_set, vehicle_state_set, vehicle_update, vehicle_reset, vehicle_destroy,
                      vehicle_killed, nullptr, nullptr});
}

void vehicle_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
                      uint32_t state_flags, uint32_t field_mask) {
  Vehicle* v = as_vehicle(object);
  ObjMessage m;
  obj_message_begin(&m, kNetVehicle, object, kind, state_flags, field_mask);
  // Either low bit sends both bytes. vehicle_message_read uses the same test and order, and the
  // two must change together.
  if (field_mask & 3) {
    obj_message_put8(&m, static_cast<uint32_t>(v->state));
    obj_message_put8(&m, static_cast<uint32_t>(v->mode));
  }
  obj_message_end(&m, kind, argument1, argument2);
}

namespace {

// A received vehicle message, read and checked.
struct VehicleMessage {
  uint32_t mask;
  int32_t state, mode;
  ObjTrailer trailer;
};

void vehicle_message_read(ObjReader* r, const Vehicle*, int32_t kind, VehicleMessage* m) {
  m->mask = obj_message_get32(r);
  if (m->mask & 3) {
    // The cast through int8_t restores the sign: a byte of 255 reads back as -1.
    m->state = static_cast<int8_t>(obj_message_get8(r));
    m->mode = static_cast<int8_t>(obj_message_get8(r));
  }
  m->trailer = obj_message_get_trailer(r, kind);
}

void vehicle_message_apply(Vehicle* v, const VehicleMessage& m) {
  // The words are stored without vehicle_state_set, so applying a message does not run the entry
  // steps or send a message of its own here.
  if (m.mask & 3) v->state = m.state, v->mode = m.mode;
  obj_message_trailer_apply(v, m.trailer);
}

}  // namespace

void vehicle_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, as_vehicle(obj_from_index(kTypeVehicle, index)), vehicle_message_read,
                      vehicle_message_apply);
}

int32_t vehicle_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Vehicle* v = as_vehicle(object);
  obj_links_serialize(object, file, writing);
  ObjSave s{file, writing, true};
  obj_save_i32(&s, &v->mode);
  obj_save_i32(&s, &v->state);
  obj_save_i32(&s, &v->strength);
  obj_save_i32(&s, &v->passenger_count);
  for (GameObject*& p : v->passengers) obj_save_ref(&s, &p);
  // A loaded count is forced into 0 to 10, since push and pop use it as an array index. A saved 12
  // becomes 10.
  if (!writing) {
    if (v->passenger_count < 0) v->passenger_count = 0;
    if (v->passenger_count > kVehiclePassengerMax) v->passenger_count = kVehiclePassengerMax;
  }
  return 1;
}
