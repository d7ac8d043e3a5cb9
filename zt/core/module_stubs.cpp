// Opens and closes of the modules that are not built yet. Each module
// deletes its pair from here when it arrives.

#include "zt/core/modules.h"

// stub: math module
int32_t zt_math_open() { return 1; }
// stub: math module
int32_t zt_math_close() { return 1; }

// stub: binary module
int32_t zt_binary_open() { return 1; }
// stub: binary module
int32_t zt_binary_close() { return 1; }

// stub: matrix module
int32_t zt_matrix_open() { return 1; }
// stub: matrix module
int32_t zt_matrix_close() { return 1; }

// stub: slist module
int32_t zt_slist_open() { return 1; }
// stub: slist module
int32_t zt_slist_close() { return 1; }

// stub: material module
int32_t zt_material_open() { return 1; }
// stub: material module
int32_t zt_material_close() { return 1; }

// stub: polygon module
int32_t zt_polygon_open() { return 1; }
// stub: polygon module
int32_t zt_polygon_close() { return 1; }

// stub: plane module
int32_t zt_plane_open() { return 1; }
// stub: plane module
int32_t zt_plane_close() { return 1; }

// stub: raster module
int32_t zt_raster_open() { return 1; }
// stub: raster module
int32_t zt_raster_close() { return 1; }

// stub: texture module
int32_t zt_texture_open() { return 1; }
// stub: texture module
int32_t zt_texture_close() { return 1; }

// stub: userdraw module
int32_t zt_userdraw_open() { return 1; }
// stub: userdraw module
int32_t zt_userdraw_close() { return 1; }

// stub: metarect module
int32_t zt_metarect_open() { return 1; }
// stub: metarect module
int32_t zt_metarect_close() { return 1; }

// stub: clump module
int32_t zt_clump_open() { return 1; }
// stub: clump module
int32_t zt_clump_close() { return 1; }

// stub: camera module
int32_t zt_camera_open() { return 1; }
// stub: camera module
int32_t zt_camera_close() { return 1; }

// stub: light module
int32_t zt_light_open() { return 1; }
// stub: light module
int32_t zt_light_close() { return 1; }

// stub: builder module
int32_t zt_builder_open() { return 1; }
// stub: builder module
int32_t zt_builder_close() { return 1; }

// stub: scene module
int32_t zt_scene_open() { return 1; }
// stub: scene module
int32_t zt_scene_close() { return 1; }

// stub: spline module
int32_t zt_spline_close() { return 1; }
