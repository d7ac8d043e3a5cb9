// Projectile: every short-lived moving thing that is not a creature (shots, missiles, mines,
#include "game/objects/projectile.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Projectile projectile_pool[kProjectilePoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void projectile_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {projectile_set_mode, projectile_set_state, obj_handler_none, projectile_reset, projectile_destroy, projectile_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void projectile_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<Projectile*>(object)->mode = mode;
}

void projectile_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Projectile*>(object)->state, state);
}

void projectile_reset(GameObject* object) { obj_type_reset(object, kTypeProjectile); }

void projectile_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void projectile_killed(GameObject*) {}

GameObject* projectile_alloc(int32_t first, int32_t end) {
  return obj_type_first_free(projectile_pool, sizeof(Projectile), first, end, kStateWordSecond);
}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t projectile_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryProjectiles, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void projectile_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void projectile_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t projectile_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
