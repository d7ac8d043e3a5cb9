// Triceratops: the stamping-monster engine with the triceratops's numbers.
#include "game/creatures/triceratops.h"

// Holds the triceratops pool and passes every call on to the shared stamping engine. Calls that
// carry an object go through unchanged, since the engine can find the kind from the object itself.
// Loading models and receiving messages have no object to go by, so those two add the triceratops
// kind or type.
Triceratops triceratops_pool[kTriceratopsPoolSize];

void triceratops_pool_init(GameObject* object) { stamper_pool_init(object); }
int32_t triceratops_pre_render(GameObject* object, int32_t zero) { return stamper_pre_render(object, zero); }
void triceratops_set_mode(GameObject* object, int32_t mode, int32_t argument) { stamper_set_mode(object, mode, argument); }
void triceratops_set_state(GameObject* object, int32_t state) { stamper_set_state(object, state); }
void triceratops_reset(GameObject* object) { stamper_reset(object); }
void triceratops_destroy(GameObject* object) { stamper_destroy(object); }
void triceratops_killed(GameObject* object) { stamper_killed(object); }

// Takes no object, so the kind is named here; another kind's address would load that kind's
// models.
int32_t triceratops_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return stamper_geometry_load(&triceratops_kind, wanted1, wanted2, load);
}

void triceratops_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
                   uint32_t field_mask) {
  stamper_net_send(object, kind, argument1, argument2, state_flags, field_mask);
}

// The index alone does not say which pool is meant; the type passed along does.
void triceratops_net_recv(const uint8_t* body, int32_t kind, int32_t index) { stamper_net_recv(kTypeTriceratops, body, kind, index); }

int32_t triceratops_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return stamper_serialize(object, file, writing);
}

GameObject* triceratops_pick_player(GameObject* object) { return stamper_pick_player(object); }
int32_t triceratops_move_toward(GameObject* object, const ZtVector& point, int32_t c) {
  return stamper_move_toward(object, point, c);
}
// The mode updates add nothing of their own, so a change to the engine's hunt, attracted or
// repelled step reaches the triceratops too.
void triceratops_update_hunt(GameObject* object) { stamper_update_hunt(object); }
void triceratops_update_attracted(GameObject* object) { stamper_update_attracted(object); }
void triceratops_update_repelled(GameObject* object) { stamper_update_repelled(object); }
