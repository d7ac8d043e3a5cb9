// Yeti: a ground monster that throws missiles.
#include "game/creatures/yeti.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Yeti yeti_pool[kYetiPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void yeti_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {yeti_set_mode, yeti_set_state, obj_handler_none, yeti_reset, yeti_destroy, yeti_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void yeti_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<Yeti*>(object)->behaviour = mode;
}

void yeti_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Yeti*>(object)->state, state);
}

void yeti_reset(GameObject* object) { obj_type_reset(object, kTypeYeti); }

void yeti_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void yeti_killed(GameObject*) {}

GameObject* yeti_free_slot() {
  return obj_type_first_free(yeti_pool, sizeof(Yeti), 0, kYetiPoolSize, kStateWordSecond);
}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t yeti_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryYetis, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void yeti_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void yeti_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t yeti_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
