// The common part of an object's saved block (124 bytes) read into a record,
// whose restored links are then used by a relink.
//
// Input: the block's bytes (short inputs are truncated blocks).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/core/objects.h"
#include "game/core/world.h"
#include "game/creatures/worker.h"
#include "tools/writers/object_links_writer.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

namespace {

ZtMatrix frames[3];

void prepare() {
  for (int32_t i = 0; i < 3; ++i) {
    std::memset(&worker_pool[i], 0, sizeof(Worker));
    ZtMatrixSetIdentity(&frames[i]);
    worker_pool[i].frame = &frames[i];
    worker_pool[i].type = kTypeWorker;
  }
  std::memset(world_grid, 0, sizeof world_grid);
}

void write_seeds(FuzzSeeds& seeds) {
  prepare();
  ZtMatrixTranslate(worker_pool[0].frame, 3.5f, 1.0f, 4.5f, kZtCombineReplace);
  obj_relink_cell(&worker_pool[0]);
  ZtMatrixTranslate(worker_pool[1].frame, 3.2f, 1.0f, 4.1f, kZtCombineReplace);
  obj_relink_cell(&worker_pool[1]);
  worker_pool[1].attacker = &worker_pool[0];
  worker_pool[1].lod_scale = 256;
  seeds.add(object_links_block(&worker_pool[0]));
  seeds.add(object_links_block(&worker_pool[1]));
  seeds.add(object_links_block(&worker_pool[2]));
  std::vector<uint8_t> short_block = object_links_block(&worker_pool[1]);
  short_block.resize(60);
  seeds.add(short_block);
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  prepare();
  std::vector<uint8_t> copy(data, data + size);
  ZtMemoryBlock block{copy.data(), static_cast<int32_t>(copy.size())};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  if (!s) return 0;
  Worker* w = &worker_pool[1];
  obj_links_serialize(w, s, 0);
  ZtStreamClose(s, nullptr);
  // The restored cell is a world cell or none; the links resolve to records
  // or none. A relink walks them.
  if (w->cell && (world_cell_index(w->cell) < 0 || world_cell_index(w->cell) % kGridStride >= kWorldSize ||
                  world_cell_index(w->cell) / kGridStride >= kWorldSize))
    std::abort();
  w->type = kTypeWorker;
  obj_relink_cell(w);
  return 0;
}
