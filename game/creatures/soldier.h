// Soldier: the flying creatures that attack the player craft.
//
// A soldier picks a random live craft and flies the steps of attack
// patterns round it (behaviour 0): weaving runs laid out in the craft's own
// frame while fewer than eight creatures attack that craft at close range,
// wide circles 8 units out otherwise; mosqs dart at the craft instead. Lures
// pull it in (1) or drive it off (2). States: 0 free, 1 flying.
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/creatures/soldier_record.h"
#include "game/net/net.h"
#include "game/creatures/flyer.h"

struct ZtPolygon;

// One step of an attack pattern: the offset (x, y, z), its jitter and flags.
struct AttackStep {
  float x, y, z;
  float jitter;
  uint32_t flags;  // kStepFast, kStepLast
};
enum : uint32_t { kStepFast = 1, kStepLast = 2 };
// A pattern of at most 8 steps; slots after the last step are zero.
struct AttackPattern {
  AttackStep steps[8];
};
constexpr int32_t kAttackPatterns = 6;
constexpr int32_t kClosePatterns = 4;  // 0..3 in the target's frame; 4, 5 in world axes
extern const AttackPattern attack_patterns[kAttackPatterns];

extern FlyerModels soldier_models;

struct SoldierKindValues {
  int32_t lod_scale, strength;
  float speed, turn_rate, radius, mass;
  int32_t score;
  float shot_speed, shot_life;
  int32_t frames;  // 0: not animated
};
extern const SoldierKindValues soldier_kind_values[kFlyerKinds];

// A step's index pattern x 8 + slot (0..47), -1 for none; and back (null
// for an index that names no step of a pattern).
int32_t soldier_step_index(const AttackStep* step);
const AttackStep* soldier_step_at(int32_t index);

int32_t soldier_pre_render(GameObject* object, int32_t zero);
// The first free record; null when the pool is full.
GameObject* soldier_free_slot_find();
ZtPolygon* soldier_polys_by_tag(ZtPolygon* polygon);
int32_t soldier_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
void soldier_type_init();
void soldier_type_release();
// The point of the current step: the point field in the target's frame
// (close steps) or from its position (circling), kept 0.2 above the
// terrain; without a target the point field itself.
ZtVector soldier_pattern_point(GameObject* soldier);
float soldier_fly(GameObject* soldier, int32_t use_pattern);
float soldier_dart(GameObject* soldier);
// A soldier hit by a craft's shot turns on that craft; a close-pattern
// count moves with it.
void soldier_retarget(GameObject* soldier, GameObject* craft);
void soldier_behaviour_set(GameObject* object, int32_t behaviour, int32_t argument);
void soldier_state_set(GameObject* object, int32_t state);
void soldier_update_attack(GameObject* object);
void soldier_update_attracted(GameObject* object);
void soldier_update_repelled(GameObject* object);
void soldier_reset(GameObject* object);
void soldier_destroy(GameObject* object);
void soldier_killed(GameObject* object);
void soldier_pool_init(GameObject* object);
void soldier_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void soldier_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t soldier_serialize(GameObject* object, ZtStream* file, int32_t writing);

// A shot that did not kill the soldier: it turns on its attacker (then
// forgets it).
void soldier_shot(GameObject* object);

// The soldier row.
inline constexpr ObjectType soldier_row = {
    .name = "soldier",
    .mask = kTypeSoldier,
    .pool = soldier_pool,
    .count = kSoldierPoolSize,
    .stride = sizeof(Soldier),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = soldier_behaviour_set,
            .set_state = soldier_state_set,
            .update = soldier_update_attack,
            .reset = soldier_reset,
            .destroy = soldier_destroy,
            .killed = soldier_killed,
            .pre_render = soldier_pre_render,
            .post_render = nullptr,
        },
    .pool_init = soldier_pool_init,
    .geometry_load = soldier_geometry_load,
    .serialize = soldier_serialize,
    .message = kNetSoldier,
    .send = soldier_net_send,
    .receive = soldier_net_recv,
    .strength = nullptr,
    .shot = soldier_shot,
    .flags = kObjectTypeMessagesFromStart,
};
