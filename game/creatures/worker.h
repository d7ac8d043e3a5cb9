// Worker: the flying creatures that carry people off to the factory ships.
//
// A worker climbs from its ship (behaviour 1), hunts the people near the
// ship, its beacon or itself (0), seizes one and carries it to the ship,
// where the person is lost (2), swarms round a player craft when nobody can
// be had (3), and follows (4) or flees (5) a lure. States: 0 free, 1 flying,
// 2 gliding, 3 a new lure point chosen on entry.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/creatures/worker_record.h"
#include "game/net/net.h"
#include "game/creatures/flyer.h"

struct ZtPolygon;

// The workers' model sets (their own copies of the kinds' models).
extern FlyerModels worker_models;

// Per-kind values of a worker (kind 6 takes kind 0's).
struct WorkerKindValues {
  float base_speed;
  int32_t lod_scale, strength, score;
  float shot_speed, shot_life;
  int32_t frames, glide_frame;
};
extern const WorkerKindValues worker_kind_values[kFlyerKinds];

int32_t worker_pre_render(GameObject* object, int32_t zero);
// The first free record; null when the pool is full.
GameObject* worker_free_slot_find();
ZtPolygon* worker_polys_by_tag(ZtPolygon* polygon);
int32_t worker_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void worker_type_init();
void worker_type_release();
// 0.05 for wasps and mosqs, 0.03 for the others.
float worker_base_speed(const GameObject* worker);
// Hunts the nearest person (x and z) among those free to be taken within
// sqrt(radius_sq) of the centre (x, y, z); the target, or none.
void worker_pick_human(GameObject* worker, const ZtVector* centre, float radius_sq);
// The obstacle reaction; true when the worker died.
bool worker_obstacle_hit(GameObject* worker, GameObject* obstacle, const ZtMatrix* before);
// Steers toward the point leading the moving target (none: a fixed point);
// the distance to the point.
float worker_steer(GameObject* worker, GameObject** obstacle, const ZtVector* point, GameObject* moving);
void worker_shoot(GameObject* worker, float probability);
void worker_behaviour_set(GameObject* object, int32_t behaviour, int32_t argument);
void worker_state_set(GameObject* object, int32_t state);
void worker_update_hunt(GameObject* object);
void worker_update_climb(GameObject* object);
void worker_update_carry(GameObject* object);
void worker_update_swarm(GameObject* object);
void worker_update_attracted(GameObject* object);
void worker_update_repelled(GameObject* object);
void worker_reset(GameObject* object);
void worker_destroy(GameObject* object);
void worker_killed(GameObject* object);
void worker_pool_init(GameObject* object);
void worker_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void worker_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t worker_serialize(GameObject* object, ZtStream* file, int32_t writing);

// The worker row.
inline constexpr ObjectType worker_row = {
    .name = "worker",
    .mask = kTypeWorker,
    .pool = worker_pool,
    .count = kWorkerPoolSize,
    .stride = sizeof(Worker),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = worker_behaviour_set,
            .set_state = worker_state_set,
            .update = worker_update_hunt,
            .reset = worker_reset,
            .destroy = worker_destroy,
            .killed = worker_killed,
            .pre_render = worker_pre_render,
            .post_render = nullptr,
        },
    .pool_init = worker_pool_init,
    .geometry_load = worker_geometry_load,
    .serialize = worker_serialize,
    .message = kNetWorker,
    .send = worker_net_send,
    .receive = worker_net_recv,
    .strength = nullptr,
    .flags = kObjectTypeMessagesFromStart | kObjectTypeStreamOnAtOnce,
};
