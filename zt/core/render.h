// The clump render path: cull, projection, lighting, ordering and clipping
// down to the device's renderers. Only what clumps call exists so far.
#pragma once

#include <cstdint>

struct ZtClump;

// Renders the clump (not its children) with the current camera; 1 when it
// was drawn, 0 when it is off or rejected.
int32_t zt_clump_render_one(ZtClump* clump);
