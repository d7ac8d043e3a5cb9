// GEOMETRY.ZTB's model sets of structures, bridges and rafts.
#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"

bool geometry_structures_section(int32_t, ChunkWriter&) { return false; }
