// The raster file readers (bitmap and Sun rasterfile) over arbitrary bytes.
//
// Input: byte 0 chooses the read: bit 0 resampling to the texture size, bits
// 1-2 the device's texture size (1, 4, 16 or 128); the rest is the file. The
// library runs on the null device; after every input no raster may be left
// in use.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "image/image_writer.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/library.h"
#include "zt/core/raster.h"

namespace {

std::vector<uint8_t> with_options(uint8_t options, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> out = {options};
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

// Up to 8 bits the values wrap at the number of colours, so that each is a valid palette index: at
// 4 bits, pixel 3 gives 16 % 16 = 0. Deeper pixels are multiples of 0x10305, and the largest
// picture here, 45 pixels, stays within 24 bits.
std::vector<uint32_t> pattern(int32_t width, int32_t height, int32_t bits) {
  std::vector<uint32_t> p;
  for (int32_t i = 0; i < width * height; ++i)
    p.push_back(bits <= 8 ? static_cast<uint32_t>(i * 5 + 1) % (1u << bits) : static_cast<uint32_t>(i) * 0x10305u);
  return p;
}

void write_seeds(FuzzSeeds& seeds) {
  std::vector<ImageRgb> palette;
  // The second component wraps past 127: entry 200 holds 200, 144, 7.
  for (int i = 0; i < 256; ++i) palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 2), 7});
  for (int32_t header : {12, 40, 108}) {
    for (int32_t bits : {1, 4, 8, 24, 32}) {
      if (header == 12 && bits == 32) continue;
      if (header == 108 && bits <= 8) continue;
      BmpFile bmp;
      bmp.width = 9;
      bmp.height = 5;
      bmp.bits = bits;
      bmp.headerSize = header;
      if (bits <= 8) bmp.palette.assign(palette.begin(), palette.begin() + (1 << bits));
      bmp.pixels = pattern(9, 5, bits);
      seeds.add(with_options(0, bmp_file_bytes(bmp)));
      // Options 3 is binary 011: resample, with size index 1, a 4-pixel texture.
      seeds.add(with_options(3, bmp_file_bytes(bmp)));
    }
  }
  BmpFile rle;
  rle.width = 11;
  rle.height = 4;
  rle.compression = 1;
  rle.palette = palette;
  // Gives 9 9 9 3 4 5 9 9 9 9 10 11 and so on, so that the encoder meets both runs and unlike
  // neighbours.
  for (int32_t i = 0; i < 44; ++i) rle.pixels.push_back(static_cast<uint32_t>(i % 6 < 3 ? 9 : i));
  seeds.add(with_options(0, bmp_file_bytes(rle)));
  // Options 5 is binary 101: resample to 16.
  seeds.add(with_options(5, bmp_file_bytes(rle)));
  for (int32_t type : {0, 1, 2, 3}) {
    for (int32_t depth : {1, 8, 24, 32}) {
      for (int32_t map_type : {0, 1, 2}) {
        if (map_type != 0 && depth != 8) continue;
        SunRasterFile sun;
        sun.width = 7;
        sun.height = 3;
        sun.depth = depth;
        sun.type = type;
        sun.mapType = map_type;
        if (map_type == 1) sun.map = sun_map_planes(palette);
        if (map_type == 2) sun.map = std::vector<uint8_t>(256, 0x40);
        sun.pixels = pattern(7, 3, depth);
        seeds.add(with_options(0, sun_raster_bytes(sun)));
        seeds.add(with_options(7, sun_raster_bytes(sun)));
      }
    }
  }
}

bool library_ready() {
  // The static runs this once; a failed start is remembered too, and every later input then
  // returns early.
  static bool ready = [] {
    if (!ZtLibraryOpen()) return false;
    ZtDevice* device = ZtDeviceLoad("NullDevice", nullptr);
    return device && ZtDeviceOpen(device, nullptr);
  }();
  return ready;
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Needs the options byte and at least one byte of file.
  if (size < 2 || !library_ready()) return 0;
  // Must follow library_ready(), so that what the library itself holds after opening counts as in
  // use before the first input.
  FuzzPools::baseline();
  static const int32_t kSizes[4] = {1, 4, 16, 128};
  zt_globals->device.textureWidth = kSizes[(data[0] >> 1) & 3];
  zt_globals->device.frameHeight = kSizes[(data[0] >> 1) & 3];
  int32_t flags = (data[0] & 1) ? ZT_LOAD_RESAMPLE : 0;

  FILE* file = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
  if (!file) return 0;
  ZtRaster* image = zt_raster_read_image(file, flags);
  std::fclose(file);
  if (image) {
    // Every byte of the image is inside its pixels.
    volatile uint8_t sink = 0;
    // Multiplied as size_t, since the product of two 32-bit values could overflow.
    size_t bytes = static_cast<size_t>(image->stride) * static_cast<size_t>(image->height);
    // The volatile sink keeps the reads from being optimised away; the step of 97 samples a large
    // image instead of reading it whole.
    for (size_t i = 0; i < bytes; i += 97) sink = static_cast<uint8_t>(sink + image->pixels[i]);
    if (image->depth != 8 && image->depth != 24) std::abort();
    ZtRasterDestroy(image);
  }
  // A refused file may leave an error set, which must not carry over to the next input.
  ZtErrorGetAndClear();
  ZtFreeList* pool = zt_freelist_find("rasterlist");
  // Runs for refused files too, so a raster left behind on a failure path also aborts.
  if (!pool || pool->inUse != 0) std::abort();
  FuzzPools::check();
  return 0;
}
