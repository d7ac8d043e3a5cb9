// Procedural textures (they come with the texture issue).
#include "game/core/proctex.h"

ProcTexture* proctex_list[kProcTexMax];
int32_t proctex_count = 0;

// stub: the simulation comes with the texture issue.
void proctex_step(uint8_t*, int32_t, int32_t, int32_t) {}
// stub: the simulation comes with the texture issue.
void proctex_blit(ProcTexture*) {}
