// The type list: every object type's row in the game's fixed orders. The
// program (and every test and fuzz target that sets pools up) installs it
// once at its start; the framework reads nothing but the rows.
#pragma once

#include "game/core/object_type.h"

// Every row in the fixed orders.
extern const ObjectTypeList object_type_list;

// Gives the list to the framework: obj_types_install(&object_type_list).
void object_types_install();
