// Structure: the fixed things of the world that have a strength (turrets, buildings,
#include "game/objects/structure.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Structure structure_pool[kStructurePoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void structure_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {nullptr, structure_set_state, obj_handler_none, structure_reset, structure_destroy, structure_killed,
                      nullptr, nullptr});
}

void structure_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Structure*>(object)->state, state);
}

void structure_reset(GameObject* object) { obj_type_reset(object, kTypeBuilding); }

void structure_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void structure_killed(GameObject*) {}

GameObject* structure_alloc() {
  return obj_type_first_free(structure_pool, sizeof(Structure), 0, kStructurePoolSize, kStateWordFirst);
}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t structure_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryStructures, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void structure_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void structure_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t structure_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
