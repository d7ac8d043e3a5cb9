// The palette gamma table: entry i of a colour component, 0..255, raised to
// 1 / gamma.
#pragma once

#include <cstdint>

void gamma_table_build(float gamma);
float gamma_get();
extern uint8_t gamma_table[256];
