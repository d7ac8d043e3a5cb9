// Polygon plane trees. The order-mode bookkeeping is here; the tree build
// and the ordered drawing come with the render path.

#include "zt/core/plane.h"

#include <cstdlib>

#include "zt/core/clump.h"
#include "zt/core/ptrarray.h"

int32_t zt_order_mode_of(int32_t hints) {
  if (hints & kZtHintEditable) return 2;
  if (hints & kZtHintHS) return 1;
  return 0;
}

int32_t zt_order_hints_apply(ZtClump* clump, int32_t hints) {
  int32_t drawn = clump->drawPolygons ? clump->drawPolygons->count : 0;
  if (zt_order_mode_of(hints) == 1 && drawn > kZtPlaneTreeMaxPolygons) hints |= kZtHintEditable;
  if (zt_order_mode_of(clump->hints) != zt_order_mode_of(hints)) {
    zt_order_data_free(clump);
    if (zt_order_mode_set(clump, hints) == 1) zt_order_data_build(clump);
  }
  return hints;
}

int32_t zt_order_mode_set(ZtClump* clump, int32_t hints) {
  constexpr int32_t kOrderBits = kZtHintHS | kZtHintEditable;
  clump->hints = (clump->hints & ~kOrderBits) | (hints & kOrderBits);
  if (zt_order_mode_of(clump->hints) == 1) {
    clump->orderRuns = nullptr;
    clump->orderPolygons = nullptr;
  }
  return 1;
}

void zt_order_data_free(ZtClump* clump) {
  if (zt_order_mode_of(clump->hints) != 1) return;
  std::free(clump->orderPolygons);
  std::free(clump->orderRuns);
  clump->orderPolygons = nullptr;
  clump->orderRuns = nullptr;
}

// stub: plane trees (build the plane tree and its runs when not deferred and in mode 1)
int32_t zt_order_data_build(ZtClump*) { return 1; }

int32_t zt_order_copy(ZtClump* destination, ZtClump* source) {
  if (zt_order_mode_of(destination->hints) != zt_order_mode_of(source->hints)) {
    zt_order_data_free(destination);
    zt_order_mode_set(destination, source->hints);
  }
  destination->orderDefer = source->orderDefer;
  zt_order_data_build(destination);
  return 1;
}

ZtClump* zt_order_polygon_changed(ZtClump* clump, ZtPolygon*) { return clump; }
