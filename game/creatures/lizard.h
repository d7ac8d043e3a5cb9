// Lizard: large ground monsters that hunt people, drag them off and eat
// them, knock down beacons and structures, bite the craft that shot them,
// follow atron lures and flee rtron lures. Walking a city's road graph they
// round each node on an arc (path_corner.h).
//
// Modes (the behaviour word): 0 hunting and eating, 1 attacking a craft, 2
// attracted, 3 repelled. States: 0 free, 1 active, 2 pause (idle
// animation), 3 eating (mode 0) or biting (mode 1).
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/creatures/lizard_record.h"
#include "game/net/net.h"
#include "game/creatures/city_walk.h"
#include "game/creatures/path_corner.h"

struct ZtPolygon;

constexpr int32_t kLizardFrames = 28;
constexpr int32_t kLizardVertices = 104;
constexpr int32_t kLizardGroupSize = 30;
// The vertex of every pose where a held prey is put.
constexpr int32_t kLizardJawVertex = 3;

struct LizardType {
  ModelTable models;
  ZtVector poses[kLizardFrames * kLizardVertices];
  bool poses_ready;
  ZtPolygon* groups[3][kLizardGroupSize];  // tags 100..199 (the debris table), 200..299, 300..399
  ZtMatrix* previous;
  ZtVector contacts[4];
  int32_t contact_count;
};
extern LizardType lizard_type;

// The walk of a lizard over its city, with the corner steering's extras
// (sends message 10 from the host).
void lizard_walk_start(GameObject* object);
int32_t lizard_walk_arrived(GameObject* object);
void lizard_walk_advance(GameObject* object);

int32_t lizard_pre_render(GameObject* object, int32_t zero);
ZtPolygon* lizard_polygon_sort(ZtPolygon* polygon);
int32_t lizard_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void lizard_type_init();
void lizard_type_release();

// The nearest human, else the last lying beacon, else the last live
// structure met in a rotated scan; else a random point. The prey or null.
GameObject* lizard_pick_target(Lizard* lizard);
// One movement step toward a point, n whole time units into the step; with a
// target, reached means touching it, else being within 0.2 of the point.
int32_t lizard_move_toward(Lizard* lizard, const ZtVector* point, int32_t n, GameObject* target);
// Toward the walk's node (advancing the walk) or the goal (starting one
// when not there); arriving with the stop flag enters state 3.
void lizard_chase(Lizard* lizard, int32_t n, int32_t stop, GameObject* target);
// The pause's idle animation.
void lizard_idle_step(Lizard* lizard, int32_t n);
// Puts the held prey in the jaws.
void lizard_hold_prey(Lizard* lizard);
// Relinks the lizard into the cell under it.
void lizard_relink(GameObject* object);

void lizard_update_hunt(GameObject* object);
void lizard_update_attack(GameObject* object);
void lizard_update_attracted(GameObject* object);
void lizard_update_repelled(GameObject* object);

void lizard_set_mode(GameObject* object, int32_t mode, int32_t argument);
void lizard_set_state(GameObject* object, int32_t state);
void lizard_reset(GameObject* object);
void lizard_destroy(GameObject* object);
void lizard_killed(GameObject* object);
void lizard_pool_init(GameObject* object);
void lizard_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void lizard_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t lizard_serialize(GameObject* object, ZtStream* file, int32_t writing);

// The lizard row.
inline constexpr ObjectType lizard_row = {
    .name = "lizard",
    .mask = kTypeLizard,
    .pool = lizard_pool,
    .count = kLizardPoolSize,
    .stride = sizeof(Lizard),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = lizard_set_mode,
            .set_state = lizard_set_state,
            .update = lizard_update_hunt,
            .reset = lizard_reset,
            .destroy = lizard_destroy,
            .killed = lizard_killed,
            .pre_render = lizard_pre_render,
            .post_render = nullptr,
        },
    .pool_init = lizard_pool_init,
    .geometry_load = lizard_geometry_load,
    .serialize = lizard_serialize,
    .message = kNetLizard,
    .send = lizard_net_send,
    .receive = lizard_net_recv,
    .strength = obj_strength_of<Lizard>,
    .flags = kObjectTypeMessagesFromStart,
};
