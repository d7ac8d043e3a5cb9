// A box model for scenes that tests build in code.
#pragma once

#include "zt/core/vector.h"

struct ZtClump;

// A box from lo to hi in its own frame, its six faces outward, in one
// colour (red, green, blue in 0..1) with ambient and diffuse reflection
// (no specular). The caller destroys it (or the library's close frees it).
ZtClump* test_box_model(const ZtVector& lo, const ZtVector& hi, float red, float green, float blue,
                        float ambient = 0.5f, float diffuse = 0.5f);
