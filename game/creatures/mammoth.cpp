// Mammoth: the stamping-monster engine with the mammoth's numbers.
#include "game/creatures/mammoth.h"

// Gives the mammoth its record pool and its own set of entry points, each of which passes its
// arguments straight on to the shared stamper engine. No state or behaviour is kept here besides
// the pool, so a change to how a mammoth acts belongs in the engine or in mammoth_kind.
Mammoth mammoth_pool[kMammothPoolSize];

void mammoth_pool_init(GameObject* object) { stamper_pool_init(object); }
int32_t mammoth_pre_render(GameObject* object, int32_t zero) { return stamper_pre_render(object, zero); }
void mammoth_set_mode(GameObject* object, int32_t mode, int32_t argument) { stamper_set_mode(object, mode, argument); }
void mammoth_set_state(GameObject* object, int32_t state) { stamper_set_state(object, state); }
void mammoth_reset(GameObject* object) { stamper_reset(object); }
void mammoth_destroy(GameObject* object) { stamper_destroy(object); }
void mammoth_killed(GameObject* object) { stamper_killed(object); }

// There is no object to tell the engine which monster is meant, so mammoth_kind is passed
// explicitly.
int32_t mammoth_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return stamper_geometry_load(&mammoth_kind, wanted1, wanted2, load);
}

void mammoth_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2, uint32_t state_flags,
                   uint32_t field_mask) {
  stamper_net_send(object, kind, argument1, argument2, state_flags, field_mask);
}

// A message names its record only by index, so the type has to go along to select the mammoth
// pool.
void mammoth_net_recv(const uint8_t* body, int32_t kind, int32_t index) { stamper_net_recv(kTypeMammoth, body, kind, index); }

int32_t mammoth_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return stamper_serialize(object, file, writing);
}

GameObject* mammoth_pick_player(GameObject* object) { return stamper_pick_player(object); }
GameObject* mammoth_pick_human(GameObject* object) { return stamper_pick_human(object); }
int32_t mammoth_move_toward(GameObject* object, const ZtVector& point, int32_t c) {
  return stamper_move_toward(object, point, c);
}
// The type row installs stamper_update_hunt directly as the update handler, so code added to this
// wrapper would not run from there.
void mammoth_update_hunt(GameObject* object) { stamper_update_hunt(object); }
void mammoth_update_trample(GameObject* object) { stamper_update_trample(object); }
void mammoth_update_attracted(GameObject* object) { stamper_update_attracted(object); }
void mammoth_update_repelled(GameObject* object) { stamper_update_repelled(object); }
