// The list of target filters.
#include "game/creatures/target_tracker.h"

TargetFilterList target_filter_list;

void target_filter_register(TargetFilter filter) {
  if (target_filter_list.count >= kTargetFilterMax) return;
  target_filter_list.filters[target_filter_list.count++] = filter;
}
