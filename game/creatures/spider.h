// Spider: ground creatures that live in packs. A pack walks a path of the
// level, regroups at each point to hunt people (wrapped in cocoons) until
// its regroup time is over, then moves on; a spider shot by a craft turns on
// it and clings to it, and spiders follow atron lures and flee rtron lures.
//
// Modes (the behaviour word): 0 to the pack's point, 1 hunting round it, 2
// attacking a craft, 3 attracted, 4 repelled. States: 0 free, 1 active, 2
// pause, 3 busy (over a cocoon, or clinging to a craft).
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/creatures/spider_record.h"
#include "game/net/net.h"
#include "game/creatures/city_walk.h"

struct SpiderPack;
struct ZtClump;
struct ZtPolygon;
struct ZtTexture;

constexpr int32_t kSpiderFrames = 16;
constexpr int32_t kSpiderVertices = 132;
constexpr int32_t kSpiderGroupSize = 30;

// The type's shared state: the model, its poses, the two polygon groups by
// tag (100..199 the debris table, 200..299), the stripe texture whose frame
// 1 marks a fast spider, and the matrices.
struct SpiderType {
  ModelTable models;
  ZtVector poses[kSpiderFrames * kSpiderVertices];
  bool poses_ready;
  ZtPolygon* groups[2][kSpiderGroupSize];
  ZtTexture* stripes;
  ZtMatrix* scale;     // uniform scale 2
  ZtMatrix* previous;  // the moving spider's frame before its move
  ZtVector contacts[4];
  int32_t contact_count;
};
extern SpiderType spider_type;

int32_t spider_pre_render(GameObject* object, int32_t zero);
void spider_post_render(GameObject* object);
// The first free record; null when the pool is full.
GameObject* spider_free_slot();
ZtPolygon* spider_polygon_sort(ZtPolygon* polygon);
int32_t spider_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void spider_type_init();
void spider_type_release();

// The walk of a spider over its city (sends message 14 from the host).
void spider_walk_start(GameObject* object);
int32_t spider_walk_arrived(GameObject* object);
void spider_walk_advance(GameObject* object);

// The human (within 1 unit, plain differences) or, failing that, the point
// the spider goes for; the prey or null.
GameObject* spider_pick_prey(Spider* spider);
// One movement step toward a point; the distance to it after the move.
float spider_move_toward(Spider* spider, const ZtVector* point);
// After the movement: on the ground, relinked, the walk advanced or started.
void spider_settle(Spider* spider);
// The mode the pack's regrouped flag names (0 travelling, 1 regrouped).
int32_t spider_pack_mode(const Spider* spider);

void spider_update_pack(GameObject* object);
void spider_update_hunt(GameObject* object);
void spider_update_attack(GameObject* object);
void spider_update_attracted(GameObject* object);
void spider_update_repelled(GameObject* object);

void spider_set_mode(GameObject* object, int32_t mode, int32_t argument);
void spider_set_state(GameObject* object, int32_t state);
void spider_reset(GameObject* object);
void spider_destroy(GameObject* object);
void spider_killed(GameObject* object);
void spider_pool_init(GameObject* object);
void spider_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void spider_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t spider_serialize(GameObject* object, ZtStream* file, int32_t writing);

// The spider row.
inline constexpr ObjectType spider_row = {
    .name = "spider",
    .mask = kTypeSpider,
    .pool = spider_pool,
    .count = kSpiderPoolSize,
    .stride = sizeof(Spider),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = spider_set_mode,
            .set_state = spider_set_state,
            .update = spider_update_pack,
            .reset = spider_reset,
            .destroy = spider_destroy,
            .killed = spider_killed,
            .pre_render = spider_pre_render,
            .post_render = spider_post_render,
        },
    .pool_init = spider_pool_init,
    .geometry_load = spider_geometry_load,
    .serialize = spider_serialize,
    .message = kNetSpider,
    .send = spider_net_send,
    .receive = spider_net_recv,
    .strength = obj_strength_of<Spider>,
    .flags = kObjectTypeMessagesFromStart,
};
