// Scorpion: a ground monster that wanders near where the level puts it,
// and with its target tracker runs at the nearest craft on the ground or
// catchable person within 5 units. Within reach it circles its target,
// strikes a craft with its claws (damage) and a person with its tail (a
// cocoon), then recovers. It follows attractor lures, flees repeller lures
// and walks through cities along their roads.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/creatures/scorpion_record.h"
#include "game/net/net.h"
#include "game/creatures/city_walk.h"
#include "game/creatures/ground_monster.h"
#include "game/creatures/target_tracker.h"

// The model set (26 frames of 103 vertices).
extern MonsterSet scorpion_set;
// The tracker definition every scorpion shares.
extern TargetTrackerDef scorpion_tracker_def;

void scorpion_pool_init(GameObject* object);
int32_t scorpion_pre_render(GameObject* object, int32_t zero);
void scorpion_set_mode(GameObject* object, int32_t mode, int32_t argument);
void scorpion_set_state(GameObject* object, int32_t state);
void scorpion_update_hunt(GameObject* object);
void scorpion_update_attracted(GameObject* object);
void scorpion_update_repelled(GameObject* object);
void scorpion_reset(GameObject* object);
void scorpion_destroy(GameObject* object);
void scorpion_killed(GameObject* object);
// The first free record; null when the pool is full.
GameObject* scorpion_free_slot();
int32_t scorpion_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void scorpion_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void scorpion_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t scorpion_serialize(GameObject* object, ZtStream* file, int32_t writing);
void scorpion_target_filter_register();
int32_t scorpion_target_accept(GameObject* shooter, GameObject* candidate);

// Behaviour steps (tests drive them directly).
void scorpion_chase(GameObject* object);
void scorpion_strike_check(GameObject* object);
// The cosine between the forward row and the direction to the target
// (plain difference); false without a target.
bool scorpion_target_bearing(GameObject* object, float* c);
void scorpion_next_state(GameObject* object);
void scorpion_animate(GameObject* object);

// The scorpion row.
inline constexpr ObjectType scorpion_row = {
    .name = "scorpion",
    .mask = kTypeScorpion,
    .pool = scorpion_pool,
    .count = kScorpionPoolSize,
    .stride = sizeof(Scorpion),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = scorpion_set_mode,
            .set_state = scorpion_set_state,
            .update = scorpion_update_hunt,
            .reset = scorpion_reset,
            .destroy = scorpion_destroy,
            .killed = scorpion_killed,
            .pre_render = scorpion_pre_render,
            .post_render = nullptr,
        },
    .pool_init = scorpion_pool_init,
    .geometry_load = scorpion_geometry_load,
    .serialize = scorpion_serialize,
    .message = kNetScorpion,
    .send = scorpion_net_send,
    .receive = scorpion_net_recv,
    .strength = obj_strength_of<Scorpion>,
    .flags = kObjectTypeMessagesFromStart,
};
