// Raft: carries up to three people along its own route of the level from
// stop to stop. At a stop its passengers step off; once they have all left
// it waits for new ones for 150 time units, then sets off for the next
// stop, slowing down before it and creeping the last stretch. People board
// and leave through raft_seat_take and raft_seat_leave; the raft draws its
// passengers itself.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/net/net.h"
#include "game/objects/raft_record.h"

struct LevelPath;

// The second model drawn with the passengers and its reference point (model
// coordinates: middle of its box on x and z, its minimum y).
extern ModelTable raft_model;
extern ModelTable raft_second_model;
extern ZtVector raft_second_point;

void raft_pool_init(GameObject* object);
void raft_state_set(GameObject* object, int32_t state);
void raft_update(GameObject* object);
void raft_reset(GameObject* object);
void raft_destroy(GameObject* object);
void raft_killed(GameObject* object);
int32_t raft_pre_render(GameObject* object, int32_t flag);
void raft_post_render(GameObject* object);
// Seats a passenger in the first empty seat (its frame the raft's moved by
// the seat's offset); 0 when full.
int32_t raft_seat_take(GameObject* raft, GameObject* passenger);
// Empties the passenger's seat; 0 when it is not aboard.
int32_t raft_seat_leave(GameObject* raft, GameObject* passenger);
// One frame of motion under way: move, turn, fit to the terrain, the point
// and stop tests, steering and speed.
void raft_drive(Raft* raft);
void raft_passengers_draw(Raft* raft);
// The drawing order of the second model (null) and the seated passengers:
// farthest from the camera first, ties in the order second model, seat 0,
// 1, 2. The count of entries.
int32_t raft_passengers_order(Raft* raft, const ZtVector& camera, GameObject* order[4]);
// The first stop at or after start (wrapping); -1 when there is none.
int32_t path_next_stop(const LevelPath* path, int32_t start);
// The distance along the route from the position via point i + 1 to the target point.
double path_remaining_length(const LevelPath* path, int32_t i, int32_t target, const ZtVector& position);
// A piecewise-linear angle of the direction (x, z): 0 along +x, 90 along
// +z, 180 along -x, -90 along -z.
double raft_heading_angle(double x, double z);
int32_t raft_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void raft_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void raft_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t raft_serialize(GameObject* object, ZtStream* file, int32_t writing);

// The raft row.
inline constexpr ObjectType raft_row = {
    .name = "raft",
    .mask = kTypeRaft,
    .pool = raft_pool,
    .count = kRaftPoolSize,
    .stride = sizeof(Raft),
    .state_word = kStateWordFirst,
    .handlers =
        {
            .set_mode = nullptr,
            .set_state = raft_state_set,
            .update = raft_update,
            .reset = raft_reset,
            .destroy = raft_destroy,
            .killed = raft_killed,
            .pre_render = raft_pre_render,
            .post_render = raft_post_render,
        },
    .pool_init = raft_pool_init,
    .geometry_load = raft_geometry_load,
    .serialize = raft_serialize,
    .message = kNetRaft,
    .send = raft_net_send,
    .receive = raft_net_recv,
    .strength = nullptr,
    .flags = 0,
};
