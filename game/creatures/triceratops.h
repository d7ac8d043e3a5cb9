// Triceratops: a ground monster built like the mammoth (one engine, see
// stamper.h) that hunts a random live craft, turns at once on a craft that
// shoots it, even mid-stamp, and never goes for people.
// Modes: 0 hunt craft, 1 attracted, 2 repelled.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/net/net.h"
#include "game/creatures/stamper.h"

struct Triceratops : Stamper {};

extern Triceratops triceratops_pool[kTriceratopsPoolSize];
extern MonsterSet triceratops_set;
extern const StamperKind triceratops_kind;

void triceratops_pool_init(GameObject* object);
int32_t triceratops_pre_render(GameObject* object, int32_t zero);
void triceratops_set_mode(GameObject* object, int32_t mode, int32_t argument);
void triceratops_set_state(GameObject* object, int32_t state);
void triceratops_reset(GameObject* object);
void triceratops_destroy(GameObject* object);
void triceratops_killed(GameObject* object);
int32_t triceratops_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void triceratops_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void triceratops_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t triceratops_serialize(GameObject* object, ZtStream* file, int32_t writing);
// The behaviour steps under the type's own names (the stamping engine's).
GameObject* triceratops_pick_player(GameObject* object);
int32_t triceratops_move_toward(GameObject* object, const ZtVector& point, int32_t c);
void triceratops_update_hunt(GameObject* object);
void triceratops_update_attracted(GameObject* object);
void triceratops_update_repelled(GameObject* object);

// The triceratops row.
inline constexpr ObjectType triceratops_row = {
    .name = "triceratops",
    .mask = kTypeTriceratops,
    .pool = triceratops_pool,
    .count = kTriceratopsPoolSize,
    .stride = sizeof(Triceratops),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = triceratops_set_mode,
            .set_state = triceratops_set_state,
            .update = stamper_update_hunt,
            .reset = triceratops_reset,
            .destroy = triceratops_destroy,
            .killed = triceratops_killed,
            .pre_render = triceratops_pre_render,
            .post_render = nullptr,
        },
    .pool_init = triceratops_pool_init,
    .geometry_load = triceratops_geometry_load,
    .serialize = triceratops_serialize,
    .message = kNetTriceratops,
    .send = triceratops_net_send,
    .receive = triceratops_net_recv,
    .strength = obj_strength_of<Triceratops>,
    .flags = kObjectTypeMessagesFromStart | kObjectTypeStreamOnAtOnce,
};
