// Vehicle: a ground vehicle that stands where the level puts it until a
// homeward person climbs in. The first aboard drives (the person's module
// moves the vehicle with its driver); up to nine more ride hidden inside. A
// vehicle shot to pieces throws its passengers out. Of its own it only keeps
// itself on the ground and bumps player craft that touch it.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/creatures/vehicle_record.h"
#include "game/net/net.h"

extern ModelTable vehicle_models;

void vehicle_pool_init(GameObject* object);
void vehicle_mode_set(GameObject* object, int32_t mode, int32_t argument);
void vehicle_state_set(GameObject* object, int32_t state);
void vehicle_update(GameObject* object);
void vehicle_reset(GameObject* object);
void vehicle_destroy(GameObject* object);
void vehicle_killed(GameObject* object);
// The last free record (from the fifth down); null when the pool is full.
GameObject* vehicle_free_slot();
int32_t vehicle_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
// Raises the vehicle onto the ground and turns it to the slope under it:
// pitch from a probe ahead, roll from probes either side.
void vehicle_align_to_ground(GameObject* object);
// The place the person took (0 for the driver), -1 when the vehicle is full.
int32_t vehicle_passenger_push(GameObject* vehicle, GameObject* human);
// The person aboard last, taken off; null when empty.
GameObject* vehicle_passenger_pop(GameObject* vehicle);
void vehicle_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void vehicle_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t vehicle_serialize(GameObject* object, ZtStream* file, int32_t writing);

// The vehicle row.
inline constexpr ObjectType vehicle_row = {
    .name = "vehicle",
    .mask = kTypeVehicle,
    .pool = vehicle_pool,
    .count = kVehiclePoolSize,
    .stride = sizeof(Vehicle),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = vehicle_mode_set,
            .set_state = vehicle_state_set,
            .update = vehicle_update,
            .reset = vehicle_reset,
            .destroy = vehicle_destroy,
            .killed = vehicle_killed,
            .pre_render = nullptr,
            .post_render = nullptr,
        },
    .pool_init = vehicle_pool_init,
    .geometry_load = vehicle_geometry_load,
    .serialize = vehicle_serialize,
    .message = kNetVehicle,
    .send = vehicle_net_send,
    .receive = vehicle_net_recv,
    .strength = obj_strength_of<Vehicle>,
    .passenger_push = vehicle_passenger_push,
    .passenger_pop = vehicle_passenger_pop,
    .flags = kObjectTypeMessagesFromStart,
};
