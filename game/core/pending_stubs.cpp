// Stubs of calls whose owners build them later (see pending_stubs.h).

#include "game/core/pending_stubs.h"
#include "game/creatures/soldier.h"

// levels
uint8_t city_walk_ready = 0;
