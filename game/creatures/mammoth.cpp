// Mammoth: a ground monster that stamps on people and craft.
#include "game/creatures/mammoth.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Mammoth mammoth_pool[kMammothPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void mammoth_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {mammoth_set_mode, mammoth_set_state, obj_handler_none, mammoth_reset, mammoth_destroy, mammoth_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void mammoth_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<Mammoth*>(object)->behaviour = mode;
}

void mammoth_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Mammoth*>(object)->state, state);
}

void mammoth_reset(GameObject* object) { obj_type_reset(object, kTypeMammoth); }

void mammoth_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void mammoth_killed(GameObject*) {}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t mammoth_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryMammoths, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void mammoth_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void mammoth_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t mammoth_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
