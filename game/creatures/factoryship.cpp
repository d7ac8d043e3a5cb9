// Factory ship: launches the waves of workers and soldiers, and the bosses.
#include "game/creatures/factoryship.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

FactoryShip factoryship_pool[kFactoryShipPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void factoryship_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {factoryship_set_mode, factoryship_set_state, obj_handler_none, factoryship_reset, factoryship_destroy, factoryship_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void factoryship_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<FactoryShip*>(object)->behaviour = mode;
}

void factoryship_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<FactoryShip*>(object)->state, state);
}

void factoryship_reset(GameObject* object) { obj_type_reset(object, kTypeFactoryShip); }

void factoryship_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void factoryship_killed(GameObject*) {}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t factoryship_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryFactoryShips, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void factoryship_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void factoryship_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t factoryship_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
