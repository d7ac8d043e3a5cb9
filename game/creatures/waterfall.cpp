// Waterfall: animated water falling down a cell edge.
#include "game/creatures/waterfall.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Waterfall waterfall_pool[kWaterfallPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void waterfall_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {nullptr, waterfall_set_state, obj_handler_none, waterfall_reset, waterfall_destroy, waterfall_killed,
                      nullptr, nullptr});
}

void waterfall_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Waterfall*>(object)->state, state);
}

void waterfall_reset(GameObject* object) { obj_type_reset(object, kTypeWaterfall); }

void waterfall_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void waterfall_killed(GameObject*) {}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t waterfall_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryWaterfalls, wanted1, wanted2, load);
}

// stub: only the common part; the type's own fields come with the type.
int32_t waterfall_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
