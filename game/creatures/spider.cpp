// Spider: ground creatures that hunt in packs.
#include "game/creatures/spider.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Spider spider_pool[kSpiderPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void spider_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {spider_set_mode, spider_set_state, obj_handler_none, spider_reset, spider_destroy, spider_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void spider_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<Spider*>(object)->behaviour = mode;
}

void spider_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Spider*>(object)->state, state);
}

void spider_reset(GameObject* object) { obj_type_reset(object, kTypeSpider); }

void spider_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void spider_killed(GameObject*) {}

GameObject* spider_free_slot() {
  return obj_type_first_free(spider_pool, sizeof(Spider), 0, kSpiderPoolSize, kStateWordSecond);
}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t spider_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometrySpiders, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void spider_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void spider_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t spider_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
