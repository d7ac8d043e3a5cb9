// Lizard: ground creatures that steer round path corners.
#include "game/creatures/lizard.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Lizard lizard_pool[kLizardPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void lizard_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {lizard_set_mode, lizard_set_state, obj_handler_none, lizard_reset, lizard_destroy, lizard_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void lizard_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<Lizard*>(object)->behaviour = mode;
}

void lizard_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Lizard*>(object)->state, state);
}

void lizard_reset(GameObject* object) { obj_type_reset(object, kTypeLizard); }

void lizard_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void lizard_killed(GameObject*) {}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t lizard_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryLizards, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void lizard_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void lizard_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t lizard_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
