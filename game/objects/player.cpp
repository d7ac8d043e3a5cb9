// The player craft: the pool of eight records and the craft's stub slots.
#include "game/objects/player.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

PlayerCraft player_pool[kPlayerCount];

namespace {

int32_t use_count = 0;
// Each craft's item block and frame history, made with the pool.
PlayerItems item_blocks[kPlayerCount];
PlayerFrames frame_blocks[kPlayerCount];

}  // namespace

void player_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {player_set_mode, player_set_state, obj_handler_none, player_reset,
                      player_destroy, player_killed, nullptr, nullptr});
  int32_t index = static_cast<int32_t>(static_cast<PlayerCraft*>(object) - player_pool);
  if (index >= 0 && index < kPlayerCount) {
    static_cast<PlayerCraft*>(object)->items = &item_blocks[index];
    static_cast<PlayerCraft*>(object)->frames = &frame_blocks[index];
  }
}

void player_set_mode(GameObject* object, int32_t mode, int32_t) { player_set_state(object, mode); }

// stub: stores the state; the connected mask and the states' set-up come
// with the craft.
void player_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<PlayerCraft*>(object)->state, state);
}

void player_reset(GameObject* object) { obj_type_reset(object, kTypePlayer); }

void player_destroy(GameObject* object) {
  obj_type_destroy(object, &use_count);
  static_cast<PlayerCraft*>(object)->items = nullptr;
  static_cast<PlayerCraft*>(object)->frames = nullptr;
}

// stub: a craft without behaviour is never killed.
void player_killed(GameObject*) {}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t player_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryPlayer, wanted1, wanted2, load);
}

// stub: the craft's messages come with the craft.
void player_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the craft's messages come with the craft.
void player_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the craft's own fields come with the craft.
int32_t player_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}

// stub: the motion values come with the craft.
void player_reset_handling(GameObject*) {}

// stub: no craft is boosted before the craft's behaviour exists.
bool player_speed_boosted(GameObject*) { return false; }
