// The open and close of every library module, called by library open and
// close in their fixed orders. An open returns 1 on success, 0 on failure.
#pragma once

#include <cstdint>

int32_t zt_math_open();
int32_t zt_math_close();
int32_t zt_binary_open();
int32_t zt_binary_close();
int32_t zt_matrix_open();
int32_t zt_matrix_close();
int32_t zt_slist_open();
int32_t zt_slist_close();
int32_t zt_material_open();
int32_t zt_material_close();
int32_t zt_polygon_open();
int32_t zt_polygon_close();
int32_t zt_plane_open();
int32_t zt_plane_close();
int32_t zt_raster_open();
int32_t zt_raster_close();
int32_t zt_texture_open();
int32_t zt_texture_close();
int32_t zt_userdraw_open();
int32_t zt_userdraw_close();
int32_t zt_metarect_open();
int32_t zt_metarect_close();
int32_t zt_clump_open();
int32_t zt_clump_close();
int32_t zt_camera_open();
int32_t zt_camera_close();
int32_t zt_light_open();
int32_t zt_light_close();
int32_t zt_builder_open();
int32_t zt_builder_close();
int32_t zt_scene_open();
int32_t zt_scene_close();
// The splines have no open; their close frees the spline tables.
int32_t zt_spline_close();
