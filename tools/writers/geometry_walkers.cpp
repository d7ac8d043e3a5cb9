// GEOMETRY.ZTB's model sets of spiders and lizards.
#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"

bool geometry_walkers_section(int32_t, ChunkWriter&) { return false; }
