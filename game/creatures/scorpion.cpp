// Scorpion: a ground monster with a tracking sting.
#include "game/creatures/scorpion.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Scorpion scorpion_pool[kScorpionPoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void scorpion_target_filter_register() { target_filter_register(scorpion_target_accept); }

// stub: every candidate is accepted until the scorpions hunt.
int32_t scorpion_target_accept(GameObject*, GameObject*) { return 1; }

void scorpion_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {scorpion_set_mode, scorpion_set_state, obj_handler_none, scorpion_reset, scorpion_destroy, scorpion_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void scorpion_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<Scorpion*>(object)->behaviour = mode;
}

void scorpion_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Scorpion*>(object)->state, state);
}

void scorpion_reset(GameObject* object) { obj_type_reset(object, kTypeScorpion); }

void scorpion_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void scorpion_killed(GameObject*) {}

GameObject* scorpion_free_slot() {
  return obj_type_first_free(scorpion_pool, sizeof(Scorpion), 0, kScorpionPoolSize, kStateWordSecond);
}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t scorpion_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryScorpions, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void scorpion_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void scorpion_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t scorpion_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
