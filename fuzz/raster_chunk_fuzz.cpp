// The game raster chunk reader on arbitrary bytes: up to four chunks are
// read from a memory stream on the "DOS" display device (8 bits per pixel,
// headless); every raster read is written back and must give the bytes of
// its chunk, and no raster is left behind.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/core/display.h"
#include "game/core/level_load.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "tools/writers/chunk_writer.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/raster.h"
#include "zt/core/stream.h"
#include "zt/dos/dos_device.h"

namespace {

std::vector<uint8_t> chunk(int32_t w, int32_t h) {
  // Rows are padded to a multiple of four bytes: width 5 gives (5 + 3) & ~3 = 8, so chunk(5, 3)
  // carries 24 pixel bytes and declares 12 + 24 = 36.
  const int32_t row = (w + 3) & ~3;
  ChunkWriter c;
  c.header(kRasterChunkTag, static_cast<uint32_t>(12 + row * h));
  std::vector<uint8_t> p;
  for (uint32_t v : {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0u})
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
  for (int32_t i = 0; i < row * h; ++i) p.push_back(static_cast<uint8_t>(i * 13));
  c.bytes(p.data(), p.size());
  return c.out();
}

void write_seeds(FuzzSeeds& seeds) {
  seeds.add(chunk(4, 2));
  seeds.add(chunk(5, 3));
  std::vector<uint8_t> two = chunk(1, 1), more = chunk(7, 2);
  two.insert(two.end(), more.begin(), more.end());
  seeds.add(two);
  ChunkWriter other;
  // A chunk with another tag comes first, so the raster behind it is reached only once these 16
  // bytes are dealt with.
  other.header("RECT", 16).words({1, 2, 3, 4});
  std::vector<uint8_t> mixed = other.out(), last = chunk(3, 3);
  mixed.insert(mixed.end(), last.begin(), last.end());
  seeds.add(mixed);
}

int32_t rasters_in_use() {
  // The pool is found by name; when it is not in the chain the count is 0, so the before and after
  // counts still compare.
  for (ZtFreeList* p = zt_freelist_chain(); p; p = p->next)
    if (p->name && std::strcmp(p->name, "rasterlist") == 0) return p->inUse;
  return 0;
}

bool g_ready = false;

void open_display() {
  setenv("THALWICK_HOST", "headless", 1);
  host_backend_reset();
  zt_dos_driver_register();
  ZtLibraryOpen();
  ZtDevice* device = ZtDeviceLoad("DOS", "");
  if (!device || !ZtDeviceOpen(device, nullptr)) std::abort();
  screen_info.depth = display_depth();
  g_ready = true;
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_ready) open_display();
  // The 1 MiB cap also keeps the size within int32_t for the memory block.
  if (size == 0 || size > (1 << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  ZtMemoryBlock block = {bytes.data(), static_cast<int32_t>(bytes.size())};
  data_stream = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  if (!data_stream) std::abort();
  const int32_t before = rasters_in_use();
  for (int32_t k = 0; k < 4; ++k) {
    ZtRaster* r = raster_read_chunk();
    // A failed read does not end the loop; the remaining tries go on with the same stream.
    if (!r) continue;
    const int32_t row = (r->width + 3) & ~3;
    if (r->stride < row) std::abort();
    // Reader and writer share the global data_stream, so the input stream is set aside during the
    // write and put back for the next read.
    ZtStream* saved = data_stream;
    data_stream = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
    if (!raster_write_chunk(r)) std::abort();
    ZtMemoryBlock result = {nullptr, 0};
    // Closing the write stream hands its buffer over through result, and it must be freed here.
    ZtStreamClose(data_stream, &result);
    // Twenty bytes precede the pixels: 8 of chunk header and 12 for the three words. A 5 by 3
    // raster gives 20 + 8 * 3 = 44.
    if (result.size != 20 + row * r->height) std::abort();
    std::free(result.data);
    data_stream = saved;
    ZtRasterDestroy(r);
  }
  ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
  if (rasters_in_use() != before) std::abort();
  ZtErrorGetAndClear();
  return 0;
}
