// Boss: one record, released by a factory ship, with its turrets.
#include "game/creatures/boss.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Boss boss_pool[kBossPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void boss_target_filter_register() { target_filter_register(boss_target_accept); }

// stub: every candidate is accepted until the boss fights.
int32_t boss_target_accept(GameObject*, GameObject*) { return 1; }

void boss_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {boss_set_mode, boss_set_state, obj_handler_none, boss_reset, boss_destroy, boss_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void boss_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<Boss*>(object)->behaviour = mode;
}

void boss_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Boss*>(object)->state, state);
}

void boss_reset(GameObject* object) { obj_type_reset(object, kTypeBoss); }

void boss_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void boss_killed(GameObject*) {}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t boss_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryBoss, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void boss_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void boss_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t boss_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
