// GEOMETRY.ZTB's model sets of factory ships, flying creatures, workers and soldiers.
#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"

bool geometry_flyers_section(int32_t, ChunkWriter&) { return false; }
