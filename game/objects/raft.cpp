// Raft: carries people along a path over water.
#include "game/objects/raft.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Raft raft_pool[kRaftPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void raft_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {nullptr, raft_set_state, obj_handler_none, raft_reset, raft_destroy, raft_killed,
                      nullptr, nullptr});
}

void raft_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Raft*>(object)->state, state);
}

void raft_reset(GameObject* object) { obj_type_reset(object, kTypeRaft); }

void raft_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void raft_killed(GameObject*) {}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t raft_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryRafts, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void raft_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void raft_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t raft_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
