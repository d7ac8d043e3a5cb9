// Triceratops: a ground monster laid out like the mammoth.
#include "game/creatures/triceratops.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Triceratops triceratops_pool[kTriceratopsPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void triceratops_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {triceratops_set_mode, triceratops_set_state, obj_handler_none, triceratops_reset, triceratops_destroy, triceratops_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void triceratops_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<Triceratops*>(object)->behaviour = mode;
}

void triceratops_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Triceratops*>(object)->state, state);
}

void triceratops_reset(GameObject* object) { obj_type_reset(object, kTypeTriceratops); }

void triceratops_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void triceratops_killed(GameObject*) {}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t triceratops_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryTriceratops, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void triceratops_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void triceratops_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t triceratops_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
