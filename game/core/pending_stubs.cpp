// Stubs of calls whose owners build them later (see pending_stubs.h).

#include "game/core/pending_stubs.h"
#include "game/creatures/soldier.h"

// levels
// stub: game screen state (Parts 3.106, 3.120)
uint8_t chat_input = 0;
uint8_t city_walk_ready = 0;
