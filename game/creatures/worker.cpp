// Worker: the flying creatures that carry people off to the factory ships.
#include "game/creatures/worker.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Worker worker_pool[kWorkerPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void worker_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {worker_set_mode, worker_set_state, obj_handler_none, worker_reset, worker_destroy, worker_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void worker_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<Worker*>(object)->behaviour = mode;
}

void worker_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Worker*>(object)->state, state);
}

void worker_reset(GameObject* object) { obj_type_reset(object, kTypeWorker); }

void worker_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void worker_killed(GameObject*) {}

GameObject* worker_free_slot_find() {
  return obj_type_first_free(worker_pool, sizeof(Worker), 0, kWorkerPoolSize, kStateWordSecond);
}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t worker_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryWorkers, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void worker_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void worker_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t worker_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
