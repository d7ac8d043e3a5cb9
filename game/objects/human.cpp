// Human: the people of the cities and tribes, rescued by the player craft.
#include "game/objects/human.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Human human_pool[kHumanPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

GameObject* nearest_human = nullptr;
float nearest_human_d2 = 16.0f;

void human_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {human_set_mode, human_set_state, obj_handler_none, human_reset, human_destroy, human_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void human_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<Human*>(object)->behaviour = mode;
}

void human_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Human*>(object)->sub_state, state);
}

void human_reset(GameObject* object) { obj_type_reset(object, kTypeHuman); }

void human_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void human_killed(GameObject*) {}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t human_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryHumans, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void human_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void human_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t human_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
