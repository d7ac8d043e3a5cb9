// GEOMETRY.ZTB's model sets of projectiles and explosions.
#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"

bool geometry_weapons_section(int32_t, ChunkWriter&) { return false; }
