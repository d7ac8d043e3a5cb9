// GEOMETRY.ZTB's model sets of the boss, its turrets, waterfalls and lightning.
#include "tools/writers/chunk_writer.h"
#include "tools/writers/geometry_writer.h"

bool geometry_boss_section(int32_t, ChunkWriter&) { return false; }
