// Lightning: one record. The game frame decides when and where lightning
// strikes; this type shows the strike: a jagged bolt 6 units high standing
// on the ground for 8 time units with a thunderclap, its lower part
// reshaped every frame. Nothing takes damage from it.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/creatures/lightning_record.h"
#include "game/net/net.h"

struct ZtClump;

constexpr int32_t kBoltVertices = 32;
constexpr float kBoltHeight = 6.0f;
constexpr int32_t kThunderSound = 55;
constexpr float kStrikeTime = 8.0f;

// The bolt model while the set is loaded, else null.
ZtClump* lightning_bolt();
// The shade given to the bolt's lines (16.16).
int32_t lightning_line_shade();

int32_t lightning_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
// The bolt's render callback: a polyline through its vertices in order.
void lightning_render(ZtClump* clump);
// Test hook: called with the two vertex numbers of each line drawn.
extern void (*lightning_line_trace)(int32_t from, int32_t to, int32_t shade);

void lightning_pool_init(GameObject* object);
// Toggles: from 0 a strike starts at (strike x, strike z), from 1 it ends;
// the value is not looked at.
void lightning_state_set(GameObject* object, int32_t state);
void lightning_set_state(GameObject* object, int32_t state);
void lightning_update(GameObject* object);
void lightning_reset(GameObject* object);
void lightning_destroy(GameObject* object);
void lightning_killed(GameObject* object);
void lightning_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void lightning_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t lightning_serialize(GameObject* object, ZtStream* file, int32_t writing);

// The lightning row.
inline constexpr ObjectType lightning_row = {
    .name = "lightning",
    .mask = kTypeLightning,
    .pool = lightning_pool,
    .count = kLightningPoolSize,
    .stride = sizeof(Lightning),
    .state_word = kStateWordFirst,
    .handlers =
        {
            .set_mode = nullptr,
            .set_state = lightning_state_set,
            .update = lightning_update,
            .reset = lightning_reset,
            .destroy = lightning_destroy,
            .killed = lightning_killed,
            .pre_render = nullptr,
            .post_render = nullptr,
        },
    .pool_init = lightning_pool_init,
    .geometry_load = lightning_geometry_load,
    .serialize = lightning_serialize,
    .message = kNetLightning,
    .send = lightning_net_send,
    .receive = lightning_net_recv,
    .strength = nullptr,
    .flags = 0,
};
