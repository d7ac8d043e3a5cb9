// What the program's start gives the game before anything runs: the type
// list and the front end. Built into every benchmark binary as the
// program's own source.
#include "frontend/frontend.h"
#include "game/core/object_types.h"

namespace {

const bool installed = (object_types_install(), frontend_install(), true);

}  // namespace
