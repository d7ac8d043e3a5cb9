// Waterfalls: strips of map cells covered with running water. Each record is
// one cell: a textured quad lying on the terrain; the cells of one waterfall
// share the height of the one animated water texture, so the texture runs
// down the strip once. A looping water sound plays at each cell. Waterfalls
// do nothing during play.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/creatures/waterfall_record.h"

struct ZtTexture;

constexpr int32_t kWaterfallSound = 130;
constexpr int32_t kWaterTextureSize = 128;

// The water texture while the set is loaded, else null.
ZtTexture* waterfall_water_texture();

int32_t waterfall_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
int32_t waterfall_pre_render(GameObject* object, int32_t zero);
// The cell's quad, positioned relative to the cell's near corner (the frame
// is set to a translation there).
ZtClump* waterfall_model_build(GameObject* object);

void waterfall_pool_init(GameObject* object);
// Toggles: from 0 the cell is shown, from 1 removed; the value is not looked at.
void waterfall_state_set(GameObject* object, int32_t state);
void waterfall_set_state(GameObject* object, int32_t state);
void waterfall_update(GameObject* object);
void waterfall_reset(GameObject* object);
void waterfall_destroy(GameObject* object);
void waterfall_killed(GameObject* object);
int32_t waterfall_serialize(GameObject* object, ZtStream* file, int32_t writing);

// The waterfall row.
inline constexpr ObjectType waterfall_row = {
    .name = "waterfall",
    .mask = kTypeWaterfall,
    .pool = waterfall_pool,
    .count = kWaterfallPoolSize,
    .stride = sizeof(Waterfall),
    .state_word = kStateWordFirst,
    .handlers =
        {
            .set_mode = nullptr,
            .set_state = waterfall_state_set,
            .update = waterfall_update,
            .reset = waterfall_reset,
            .destroy = waterfall_destroy,
            .killed = waterfall_killed,
            .pre_render = nullptr,
            .post_render = nullptr,
        },
    .pool_init = waterfall_pool_init,
    .geometry_load = waterfall_geometry_load,
    .serialize = waterfall_serialize,
    .message = 0,
    .send = nullptr,
    .receive = nullptr,
    .strength = nullptr,
    .flags = 0,
};
