// The 3D view (its drawing comes with the view issue).
#include "game/core/view.h"

int32_t view_polygon_count = 0;
int32_t tint_kind = 0;
float tint_end_time = 0.0f;

// stub: nothing is drawn yet.
void view_render() {}
