// Yeti: a ground monster that chooses the nearest craft, person or vehicle
// within 20 units as its prey, gathers missiles near it and throws them,
// roars now and then, curls up and rolls down steep slopes, and gives up a
// prey it has not hit for 15 seconds. Its behaviour runs on one 42-frame
// animation: each state is a stretch of it, and the end of a stretch
// decides the next. It follows attractor lures, flees repeller lures and
// walks through cities along their roads.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/creatures/yeti_record.h"
#include "game/net/net.h"
#include "game/creatures/city_walk.h"
#include "game/creatures/ground_monster.h"

// The model set (42 frames of 93 vertices); its missile model is the
// projectiles' (yeti_missile_models in projectile.h).
extern MonsterSet yeti_set;

void yeti_pool_init(GameObject* object);
int32_t yeti_pre_render(GameObject* object, int32_t zero);
void yeti_set_mode(GameObject* object, int32_t mode, int32_t argument);
void yeti_set_state(GameObject* object, int32_t state);
void yeti_update_hunt(GameObject* object);
void yeti_update_attracted(GameObject* object);
void yeti_update_repelled(GameObject* object);
void yeti_reset(GameObject* object);
void yeti_destroy(GameObject* object);
void yeti_killed(GameObject* object);
// The first free record; null when the pool is full.
GameObject* yeti_free_slot();
int32_t yeti_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void yeti_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void yeti_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t yeti_serialize(GameObject* object, ZtStream* file, int32_t writing);

// Behaviour steps (tests drive them directly).
// 1 when the candidate may be the prey and lies within sqrt(maximum); its
// squared distance written then.
int32_t yeti_target_test(GameObject* yeti, GameObject* candidate, float* distance_sq, float maximum);
void yeti_choose_target(GameObject* yeti, int32_t changed);
int32_t yeti_next_state(GameObject* yeti);
void yeti_anim_event(GameObject* yeti, int32_t ended);
void yeti_animate(GameObject* yeti);
// Test hook: when set, answers the decisions in place of yeti_next_state.
extern int32_t (*yeti_decide_hook)(GameObject* yeti);

// The yeti row.
inline constexpr ObjectType yeti_row = {
    .name = "yeti",
    .mask = kTypeYeti,
    .pool = yeti_pool,
    .count = kYetiPoolSize,
    .stride = sizeof(Yeti),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = yeti_set_mode,
            .set_state = yeti_set_state,
            .update = yeti_update_hunt,
            .reset = yeti_reset,
            .destroy = yeti_destroy,
            .killed = yeti_killed,
            .pre_render = yeti_pre_render,
            .post_render = nullptr,
        },
    .pool_init = yeti_pool_init,
    .geometry_load = yeti_geometry_load,
    .serialize = yeti_serialize,
    .message = kNetYeti,
    .send = yeti_net_send,
    .receive = yeti_net_recv,
    .strength = obj_strength_of<Yeti>,
    .flags = kObjectTypeMessagesFromStart,
};
