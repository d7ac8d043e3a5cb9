// Factory ship: the big enemy craft that follow the level's paths, shoot
// buildings and people (conquer ships halt at each waypoint for it, patrol
// ships shoot in passing), fire at players who come close, launch the
// level's waves of workers and soldiers, run the all-out attack and bring
// the level's boss into play.
//
// Behaviours: 0 conquer, 1 patrol. States: 0 free, 1 at a waypoint choosing
// a structure, 2 choosing a person, 3 travelling to the next waypoint. The
// wave state is the game core's MissionState::mission_phase.
#pragma once

#include <cstdint>

#include "game/core/launch.h"
#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/creatures/factoryship_record.h"
#include "game/net/net.h"

struct LevelPath;
struct ZtPolygon;

// The ships' one model and its three debris groups (tags 100.., 200..,
// 300..399).
extern ModelTable factoryship_models;
extern ZtPolygon* factoryship_groups[3 * kDebrisGroup];

// Language texts and sounds of the waves.
enum : int32_t { kStringWave = 31, kStringBoss = 32, kSoundWave = 95, kSoundBoss = 123 };

// The lying collectable of the kind nearest the point on x and z (not
// wrapped) with a squared distance below the limit; the first on ties.
GameObject* collectable_nearest_of_kind(const ZtVector* point, uint32_t kind, float limit);
ZtPolygon* factoryship_polys_by_tag(ZtPolygon* polygon);
int32_t factoryship_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void factoryship_type_init();
// The wave logic of one ship (every update in states 1..3).
void factoryship_waves_update(GameObject* ship);
// One step along the path toward the waypoint (paths of two or more points).
void factoryship_path_move(GameObject* ship);
void factoryship_behaviour_set(GameObject* object, int32_t behaviour, int32_t argument);
void factoryship_state_set(GameObject* object, int32_t state);
void factoryship_update_conquer(GameObject* object);
void factoryship_update_patrol(GameObject* object);
void factoryship_reset(GameObject* object);
void factoryship_destroy(GameObject* object);
void factoryship_killed(GameObject* object);
void factoryship_pool_init(GameObject* object);
void factoryship_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void factoryship_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t factoryship_serialize(GameObject* object, ZtStream* file, int32_t writing);

// The factoryship row.
inline constexpr ObjectType factoryship_row = {
    .name = "factoryship",
    .mask = kTypeFactoryShip,
    .pool = factoryship_pool,
    .count = kFactoryShipPoolSize,
    .stride = sizeof(FactoryShip),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = factoryship_behaviour_set,
            .set_state = factoryship_state_set,
            .update = factoryship_update_conquer,
            .reset = factoryship_reset,
            .destroy = factoryship_destroy,
            .killed = factoryship_killed,
            .pre_render = nullptr,
            .post_render = nullptr,
        },
    .pool_init = factoryship_pool_init,
    .geometry_load = factoryship_geometry_load,
    .serialize = factoryship_serialize,
    .message = kNetFactoryShip,
    .send = factoryship_net_send,
    .receive = factoryship_net_recv,
    .strength = obj_strength_of<FactoryShip>,
    .flags = kObjectTypeMessagesFromStart,
};
