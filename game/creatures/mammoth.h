// Mammoth: a heavy ground monster that chases the nearest craft and stamps
// on it, shoving it along; whenever a person is frozen anywhere it goes for
// the nearest frozen person instead and tramples her. It follows attractor
// lures, flees repeller lures and walks through cities along their roads.
// Modes: 0 hunt craft, 1 trample frozen people, 2 attracted, 3 repelled.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/net/net.h"
#include "game/creatures/stamper.h"

struct Mammoth : Stamper {};

extern Mammoth mammoth_pool[kMammothPoolSize];
extern MonsterSet mammoth_set;
extern const StamperKind mammoth_kind;

void mammoth_pool_init(GameObject* object);
int32_t mammoth_pre_render(GameObject* object, int32_t zero);
void mammoth_set_mode(GameObject* object, int32_t mode, int32_t argument);
void mammoth_set_state(GameObject* object, int32_t state);
void mammoth_reset(GameObject* object);
void mammoth_destroy(GameObject* object);
void mammoth_killed(GameObject* object);
int32_t mammoth_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void mammoth_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void mammoth_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t mammoth_serialize(GameObject* object, ZtStream* file, int32_t writing);
// The behaviour steps under the type's own names (the stamping engine's).
GameObject* mammoth_pick_player(GameObject* object);
GameObject* mammoth_pick_human(GameObject* object);
int32_t mammoth_move_toward(GameObject* object, const ZtVector& point, int32_t c);
void mammoth_update_hunt(GameObject* object);
void mammoth_update_trample(GameObject* object);
void mammoth_update_attracted(GameObject* object);
void mammoth_update_repelled(GameObject* object);

// The mammoth row.
inline constexpr ObjectType mammoth_row = {
    .name = "mammoth",
    .mask = kTypeMammoth,
    .pool = mammoth_pool,
    .count = kMammothPoolSize,
    .stride = sizeof(Mammoth),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = mammoth_set_mode,
            .set_state = mammoth_set_state,
            .update = stamper_update_hunt,
            .reset = mammoth_reset,
            .destroy = mammoth_destroy,
            .killed = mammoth_killed,
            .pre_render = mammoth_pre_render,
            .post_render = nullptr,
        },
    .pool_init = mammoth_pool_init,
    .geometry_load = mammoth_geometry_load,
    .serialize = mammoth_serialize,
    .message = kNetMammoth,
    .send = mammoth_net_send,
    .receive = mammoth_net_recv,
    .strength = obj_strength_of<Mammoth>,
    .flags = kObjectTypeMessagesFromStart,
};
