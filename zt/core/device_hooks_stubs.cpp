// What device close does to modules that are not built yet. Each module
// deletes its function from here when it arrives.

#include "zt/core/library.h"
