// The world texture reader over arbitrary bytes: the input is read as
// "TEXTURE8.ZTB" for the world of byte 0 (modulo 7) into a fresh texture
// dictionary, which is popped again.

#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/level_fuzz_support.h"
#include "game/core/level_load.h"
#include "tools/writers/level_data.h"
#include "tools/writers/level_writer.h"
#include "zt/core/error.h"
#include "zt/core/stream.h"
#include "zt/core/texture.h"

namespace {

void write_seeds(FuzzSeeds& s) {
  s.add(texture_file_bytes(level_data_textures(8)));
  std::vector<WorldTextures> w = level_data_textures(8);
  w.resize(1);
  w[0].textures[1].name = std::string(70, 'N');
  w[0].textures[2].name = "FLAME";
  s.add(texture_file_bytes(w));
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!level_fuzz_ready()) return 0;
  level_fuzz_file("TEXTURE8.ZTB", data, size);
  ZtTextureDictPush();
  data_stream = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_READ, "TEXTURE8.ZTB");
  texture_dictionary_load(size ? (data[0] % 7) * 3 : 0);
  if (data_stream) ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
  ZtTextureDictPop();
  ZtErrorGetAndClear();
  return 0;
}
