// Lightning: one record; the game frame chooses where it strikes.
#include "game/creatures/lightning.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Lightning lightning_pool[kLightningPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void lightning_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {nullptr, lightning_set_state, obj_handler_none, lightning_reset, lightning_destroy, lightning_killed,
                      nullptr, nullptr});
}

void lightning_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Lightning*>(object)->state, state);
}

void lightning_reset(GameObject* object) { obj_type_reset(object, kTypeLightning); }

void lightning_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void lightning_killed(GameObject*) {}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t lightning_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryLightning, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void lightning_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void lightning_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t lightning_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
