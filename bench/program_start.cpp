// What the program's start gives the game before anything runs: the type
// list. Built into every benchmark binary as the program's own source.
#include "game/core/object_types.h"

namespace {

const bool types_installed = (object_types_install(), true);

}  // namespace
