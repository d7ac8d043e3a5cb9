// Opens and closes of the modules that are not built yet. Each module
// deletes its pair from here when it arrives.

#include "zt/core/modules.h"
