// Boss: the single big enemy a level may hold, launched by the first factory
// ship once the level's objective is met. Variants 0, 4 and 5 fly; 1, 2 and
// 3 drive on the ground and carry a gun turret. It hunts the player craft:
// approaches (state 1), then circles its prey within one unit (state 2).
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/creatures/boss_record.h"
#include "game/net/net.h"
#include "game/creatures/city_walk.h"
#include "game/creatures/target_tracker.h"

struct TurretMount;

// Projectile kinds of the flying variants' shots.
constexpr int32_t kBossShotKind = 4;
constexpr int32_t kBossHomingShotKind = 14;

// The turret part tables of variants 1, 2, 3 (index variant - 1): base, left
// gun, right gun; filled while the variant's set is loaded.
extern ModelTable boss_turret_models[3][3];
// The body table of a variant (one model in all three entries).
ModelTable* boss_model_table(int32_t variant);

// The boss record when it is free, else null.
GameObject* boss_slot_if_free();
int32_t boss_model_animate(GameObject* object);
int32_t boss_pre_render(GameObject* object, int32_t zero);
void boss_post_render(GameObject* object);
int32_t boss_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);

// Behaviour helpers.
void boss_random_goal(Boss* boss);
GameObject* boss_choose_player(Boss* boss);
float boss_drive(Boss* boss, const ZtVector* point);
float boss_fly(Boss* boss);
void boss_turret_step(Boss* boss);
void boss_fire(Boss* boss);

void boss_pool_init(GameObject* object);
void boss_set_mode(GameObject* object, int32_t mode, int32_t argument);
void boss_set_state(GameObject* object, int32_t state);
void boss_update(GameObject* object);
void boss_reset(GameObject* object);
void boss_destroy(GameObject* object);
void boss_killed(GameObject* object);
void boss_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void boss_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t boss_serialize(GameObject* object, ZtStream* file, int32_t writing);
void boss_target_filter_register();
int32_t boss_target_accept(GameObject* shooter, GameObject* candidate);

// The boss row.
inline constexpr ObjectType boss_row = {
    .name = "boss",
    .mask = kTypeBoss,
    .pool = boss_pool,
    .count = kBossPoolSize,
    .stride = sizeof(Boss),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = boss_set_mode,
            .set_state = boss_set_state,
            .update = boss_update,
            .reset = boss_reset,
            .destroy = boss_destroy,
            .killed = boss_killed,
            .pre_render = boss_pre_render,
            .post_render = boss_post_render,
        },
    .pool_init = boss_pool_init,
    .geometry_load = boss_geometry_load,
    .serialize = boss_serialize,
    .message = kNetBoss,
    .send = boss_net_send,
    .receive = boss_net_recv,
    .strength = obj_strength_of<Boss>,
    .flags = kObjectTypeMessagesFromStart,
};
