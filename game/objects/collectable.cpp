// Collectable: the pickups (weapons, fuel, shields, items, beacons).
#include "game/objects/collectable.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Collectable collectable_pool[kCollectablePoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void collectable_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {nullptr, collectable_set_state, obj_handler_none, collectable_reset, collectable_destroy, collectable_killed,
                      nullptr, nullptr});
}

void collectable_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Collectable*>(object)->state, state);
}

void collectable_reset(GameObject* object) { obj_type_reset(object, kTypeCollectable); }

void collectable_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void collectable_killed(GameObject*) {}

GameObject* collectable_alloc() {
  return obj_type_first_free(collectable_pool, sizeof(Collectable), 0, kCollectablePoolSize, kStateWordFirst);
}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t collectable_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryCollectables, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void collectable_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void collectable_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t collectable_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
