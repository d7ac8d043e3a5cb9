// Soldier: the flying creatures that attack the player craft.
#include "game/creatures/soldier.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Soldier soldier_pool[kSoldierPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void soldier_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {soldier_set_mode, soldier_set_state, obj_handler_none, soldier_reset, soldier_destroy, soldier_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void soldier_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<Soldier*>(object)->behaviour = mode;
}

void soldier_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Soldier*>(object)->state, state);
}

void soldier_reset(GameObject* object) { obj_type_reset(object, kTypeSoldier); }

void soldier_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void soldier_killed(GameObject*) {}

GameObject* soldier_free_slot_find() {
  return obj_type_first_free(soldier_pool, sizeof(Soldier), 0, kSoldierPoolSize, kStateWordSecond);
}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t soldier_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometrySoldiers, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void soldier_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void soldier_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t soldier_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
