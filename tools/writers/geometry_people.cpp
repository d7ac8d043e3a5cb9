// GEOMETRY.ZTB's model sets of people.
#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"

bool geometry_people_section(int32_t, ChunkWriter&) { return false; }
