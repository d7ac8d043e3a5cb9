// The game's one random generator: an additive generator over 31 words
// (separation 3) seeded through a congruential step, or with type 0 the
// plain congruential form. Its sequence is part of the game's behaviour
// (demos and saved games seed it and replay it).
#pragma once

#include <cstdint>

void random_seed(uint32_t seed);
// 0 .. 2^31 - 1.
int32_t random_next();
// Type 3 (the default, the table form) or 0 (congruential); for tests.
void random_set_type(int32_t type);
// Back to the state before any seeding (the initial table).
void random_reset();
