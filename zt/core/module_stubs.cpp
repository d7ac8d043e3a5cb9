// Opens and closes of the modules that are not built yet. Each module
// deletes its pair from here when it arrives.

#include "zt/core/modules.h"

// stub: binary module
int32_t zt_binary_open() { return 1; }
// stub: binary module
int32_t zt_binary_close() { return 1; }

// stub: plane module
int32_t zt_plane_open() { return 1; }
// stub: plane module
int32_t zt_plane_close() { return 1; }

// stub: light module
int32_t zt_light_open() { return 1; }
// stub: light module
int32_t zt_light_close() { return 1; }

// stub: builder module
int32_t zt_builder_open() { return 1; }
// stub: builder module
int32_t zt_builder_close() { return 1; }

// stub: spline module
int32_t zt_spline_close() { return 1; }
