// GEOMETRY.ZTB's model sets of scorpions, yetis, mammoths, triceratops and vehicles.
#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"

bool geometry_beasts_section(int32_t, ChunkWriter&) { return false; }
