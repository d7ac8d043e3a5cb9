// What device close does to modules that are not built yet. Each module
// deletes its function from here when it arrives.

#include "zt/core/library.h"

// stub: scenes (destroy every light of the default scene)
int32_t zt_scene_default_destroy_lights() { return 1; }
