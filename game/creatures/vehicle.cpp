// Vehicle: carries people along the ground.
#include "game/creatures/vehicle.h"

#include "game/core/level_load.h"
#include "game/core/object_stub.h"

Vehicle vehicle_pool[kVehiclePoolSize];

namespace {

int32_t use_count = 0;

}  // namespace

void vehicle_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {vehicle_set_mode, vehicle_set_state, obj_handler_none, vehicle_reset, vehicle_destroy, vehicle_killed,
                      nullptr, nullptr});
}

// stub: stores the mode word; the behaviours come with the type.
void vehicle_set_mode(GameObject* object, int32_t mode, int32_t) {
  static_cast<Vehicle*>(object)->mode = mode;
}

void vehicle_set_state(GameObject* object, int32_t state) {
  obj_type_set_state(object, &static_cast<Vehicle*>(object)->state, state);
}

void vehicle_reset(GameObject* object) { obj_type_reset(object, kTypeVehicle); }

void vehicle_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// stub: a type without behaviour is never killed.
void vehicle_killed(GameObject*) {}

GameObject* vehicle_free_slot() {
  return obj_type_first_free(vehicle_pool, sizeof(Vehicle), 0, kVehiclePoolSize, kStateWordSecond);
}

// stub: steps over the type's sections of the geometry file; its model
// sets come with the type.
int32_t vehicle_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_stub_sets(kGeometryVehicles, wanted1, wanted2, load);
}

// stub: the type's messages come with the type.
void vehicle_net_send(GameObject*, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

// stub: the type's messages come with the type.
void vehicle_net_recv(const uint8_t*, int32_t, int32_t) {}

// stub: only the common part; the type's own fields come with the type.
int32_t vehicle_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  return obj_links_serialize(object, file, writing);
}
