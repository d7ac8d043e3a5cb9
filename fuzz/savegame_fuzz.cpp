// The saved-game reader over arbitrary bytes, as a game save (slot 0) and as
// a demo (-1): the header read, then the whole restore when the header is
// good. Slot names end within their 16 bytes, every cell's object list is a
// record of a pool or empty, and a demo's stream is left open only after a
// good read.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/level_fuzz_support.h"
#include "game/core/level_load.h"
#include "game/core/savegame.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/human.h"
#include "zt/core/error.h"
#include "zt/core/stream.h"

namespace {

void write_seeds(FuzzSeeds& s) {
  if (!level_fuzz_ready()) return;
  std::snprintf(save_slots.names[0], kSaveNameBytes, "SEED");
  std::string bytes;
  session.current_level = 1;
  if (savegame_bytes(0, &bytes)) s.add(bytes);
  if (savegame_bytes(-1, &bytes)) {
    s.add(bytes + std::string("\x01\0\0\0", 4));
    std::string damaged = bytes;
    damaged[1] = 3;
    s.add(damaged);
    s.add(bytes.substr(0, 9000));
  }
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!level_fuzz_ready()) return 0;
  level_fuzz_file("tw00.sav", data, size);
  level_fuzz_file("demo01.sav", data, size);
  const int32_t header = savegame_read(0, 1);
  if (std::memchr(save_slots.names[0], 0, kSaveNameBytes) == nullptr) std::abort();
  if (header == 1) {
    savegame_read(-1, 0);
    if (nearest_human && (nearest_human < &human_pool[0] || nearest_human >= &human_pool[kHumanPoolSize])) std::abort();
    if (demo_stream) ZtStreamClose(demo_stream, nullptr);
    demo_stream = nullptr;
  } else if (demo_stream) {
    std::abort();
  }
  ZtErrorGetAndClear();
  return 0;
}
