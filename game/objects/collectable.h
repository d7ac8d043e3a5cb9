// Collectable: the pickups (weapons, fuel, shields, items, beacons). A
// pickup's kind is one bit. It falls from above a craft (state 1), lands
// (2), lies (3), waits to reappear or, as a tribe's beacon, to be revealed
// (4), or is carried in a craft's pocket (5).
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/net/net.h"
#include "game/objects/collectable_record.h"

// The type's running sequence counter (saved with record 0).
extern int32_t collectable_sequence;

// The model tables of the kinds in the set's load order, then the waiting
// model; the falling table stays empty (not drawn).
constexpr int32_t kCollectableModelCount = 29;
extern ModelTable collectable_models[kCollectableModelCount];
extern ModelTable collectable_falling_table;
// The flat footprint shadow of each model (null while the set is not loaded).
extern ZtClump* collectable_shadows[kCollectableModelCount];
// The kind bit of each model of the set (the waiting model's is 0).
extern const uint32_t collectable_model_kinds[kCollectableModelCount];

void collectable_pool_init(GameObject* object);
void collectable_state_set(GameObject* object, int32_t state);
void collectable_update(GameObject* object);
int32_t collectable_pre_render(GameObject* object, int32_t zero);
void collectable_reset(GameObject* object);
void collectable_destroy(GameObject* object);
void collectable_killed(GameObject* object);
// The first free record; else the lying expendable record with the lowest
// sequence number, freed and taken; null when neither exists. The record
// gets the next sequence number.
GameObject* collectable_alloc();
// The model table of a kind; null for a kind without a model.
ModelTable* collectable_model_table(uint32_t kind);
int32_t collectable_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void collectable_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void collectable_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t collectable_serialize(GameObject* object, ZtStream* file, int32_t writing);
// The pick-up test of falling, landing and lying pickups: a player craft
// touching one takes it when the kind's condition holds (health, fuel or the
// pocket not full), it is announced, and a pickup with a time-out of 0 or
// more leaves a waiting copy that becomes available after it.
void collectable_pickup_test(Collectable* item);
// A creature within 15 units of a live lure follows (pull 1) or flees it,
// switching from the lure it follows only to a strictly nearer one.
void collectable_lure_notify(GameObject* creature, GameObject* lure, int32_t pull);
// An atron pulls, an rtron pushes every lured creature kind near it.
void collectable_lures_pull(Collectable* item);
// Squared length of the wrapped vector between two objects' positions.
float collectable_distance_squared(const GameObject* a, const GameObject* b);

// collectable_alloc as the row's slot (the pool is searched whole).
GameObject* collectable_take(int32_t first, int32_t end);

// The collectable row.
inline constexpr ObjectType collectable_row = {
    .name = "collectable",
    .mask = kTypeCollectable,
    .pool = collectable_pool,
    .count = kCollectablePoolSize,
    .stride = sizeof(Collectable),
    .state_word = kStateWordFirst,
    .handlers =
        {
            .set_mode = nullptr,
            .set_state = collectable_state_set,
            .update = collectable_update,
            .reset = collectable_reset,
            .destroy = collectable_destroy,
            .killed = collectable_killed,
            .pre_render = collectable_pre_render,
            .post_render = nullptr,
        },
    .pool_init = collectable_pool_init,
    .geometry_load = collectable_geometry_load,
    .serialize = collectable_serialize,
    .take = collectable_take,
    .message = kNetCollectable,
    .send = collectable_net_send,
    .receive = collectable_net_recv,
    .strength = nullptr,
    .flags = 0,
};
