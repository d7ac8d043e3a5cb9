// The eight player craft records.
#include "game/objects/player.h"

PlayerCraft player_pool[kPlayerCount];
