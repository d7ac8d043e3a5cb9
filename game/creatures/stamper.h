// The stamping monsters: mammoths and triceratops share one record layout
// and one engine (movement, settling, city walk, the stamp that shoves a
// craft along, lures), each with its own numbers and choices given by a
// StamperKind. The mammoth also tramples frozen people; the triceratops
// turns on a craft that shoots it.
#pragma once

#include <cstdint>

#include "game/core/object_type.h"
#include "game/core/objects.h"
#include "game/creatures/city_walk.h"
#include "game/creatures/ground_monster.h"
#include "game/creatures/stamper_record.h"
#include "game/net/net.h"

struct StamperKind {
  uint32_t type;
  int32_t message_type;
  int32_t geometry;     // the loader's index
  MonsterSet* set;
  int32_t shown;        // frames the render hook cycles through
  int32_t walk_frames;  // walking frames 0..walk_frames-1
  int32_t stamp_first, stamp_count;  // stamping frames
  float speed, mass;
  int32_t score;
  bool tramples;        // mammoth: mode 1 tramples frozen people, lures are modes 2, 3
  void (*updates[4])(GameObject*);  // by mode
  int32_t modes;
};

const StamperKind* stamper_kind(const GameObject* o);

int32_t stamper_pre_render(GameObject* o, int32_t zero);
GameObject* stamper_pick_player(GameObject* o);
GameObject* stamper_pick_human(GameObject* o);
void stamper_set_mode(GameObject* o, int32_t mode, int32_t argument);
void stamper_set_state(GameObject* o, int32_t state);
int32_t stamper_move_toward(GameObject* o, const ZtVector& point, int32_t c);
void stamper_update_hunt(GameObject* o);
void stamper_update_trample(GameObject* o);
void stamper_update_attracted(GameObject* o);
void stamper_update_repelled(GameObject* o);
void stamper_reset(GameObject* o);
void stamper_destroy(GameObject* o);
void stamper_killed(GameObject* o);
void stamper_pool_init(GameObject* o);
void stamper_net_send(GameObject* o, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
                      uint32_t field_mask);
void stamper_net_recv(uint32_t type, const uint8_t* body, int32_t kind, int32_t index);
int32_t stamper_serialize(GameObject* o, ZtStream* file, int32_t writing);
// The set walk of the kind's loader.
int32_t stamper_geometry_load(const StamperKind* k, uint32_t wanted1, uint32_t wanted2, int32_t load);

// The kind's loader and the type's receiver, as the rows' slots.
template <const StamperKind& kind>
int32_t stamper_geometry_load_of(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return stamper_geometry_load(&kind, wanted1, wanted2, load);
}
template <uint32_t type>
void stamper_net_recv_of(const uint8_t* body, int32_t kind, int32_t index) {
  stamper_net_recv(type, body, kind, index);
}

extern MonsterSet mammoth_set;
extern MonsterSet triceratops_set;
extern const StamperKind mammoth_kind;
extern const StamperKind triceratops_kind;

// The two rows: one engine, each with its kind's pool, models and message.
inline constexpr ObjectHandlers kStamperHandlers = {
    .set_mode = stamper_set_mode,
    .set_state = stamper_set_state,
    .update = stamper_update_hunt,
    .reset = stamper_reset,
    .destroy = stamper_destroy,
    .killed = stamper_killed,
    .pre_render = stamper_pre_render,
    .post_render = nullptr,
};

inline constexpr ObjectType mammoth_row = {
    .name = "mammoth",
    .mask = kTypeMammoth,
    .pool = mammoth_pool,
    .count = kMammothPoolSize,
    .stride = sizeof(Mammoth),
    .state_word = kStateWordSecond,
    .handlers = kStamperHandlers,
    .pool_init = stamper_pool_init,
    .geometry_load = stamper_geometry_load_of<mammoth_kind>,
    .serialize = stamper_serialize,
    .message = kNetMammoth,
    .send = stamper_net_send,
    .receive = stamper_net_recv_of<kTypeMammoth>,
    .strength = obj_strength_of<Mammoth>,
    .flags = kObjectTypeMessagesFromStart,
};

inline constexpr ObjectType triceratops_row = {
    .name = "triceratops",
    .mask = kTypeTriceratops,
    .pool = triceratops_pool,
    .count = kTriceratopsPoolSize,
    .stride = sizeof(Triceratops),
    .state_word = kStateWordSecond,
    .handlers = kStamperHandlers,
    .pool_init = stamper_pool_init,
    .geometry_load = stamper_geometry_load_of<triceratops_kind>,
    .serialize = stamper_serialize,
    .message = kNetTriceratops,
    .send = stamper_net_send,
    .receive = stamper_net_recv_of<kTypeTriceratops>,
    .strength = obj_strength_of<Triceratops>,
    .flags = kObjectTypeMessagesFromStart | kObjectTypeStreamOnAtOnce,
};
