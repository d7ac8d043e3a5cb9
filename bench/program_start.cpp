// What the program's start gives the game before anything runs: the type
// list, the front end and the video player's memory. Built into every
// benchmark binary as the program's own source.
#include "frontend/frontend.h"
#include "game/core/mem_aligned.h"
#include "game/core/object_types.h"
#include "video/smk_player.h"

namespace {

const bool installed =
    (object_types_install(), frontend_install(), smk_memory_use(mem_alloc_aligned16, mem_free_aligned16), true);

}  // namespace
