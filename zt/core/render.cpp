// The clump render path. Only what clumps call exists so far.

#include "zt/core/render.h"

// stub: render path (cull, project, relight, draw with the current camera)
int32_t zt_clump_render_one(ZtClump*) { return 1; }
