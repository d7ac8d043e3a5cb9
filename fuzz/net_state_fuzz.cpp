// The object state block reader over any bytes: a block the check accepts is
// read whole (the offset moves by its length) and leaves finite numbers in
// the frame; one it refuses changes nothing.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "game/core/objects.h"
#include "game/net/net_state.h"
#include "tools/writers/net_writer.h"
#include "zt/core/matrix.h"

namespace {

void write_seeds(FuzzSeeds& seeds) {
  const uint32_t flags[] = {0, 1, 2, 4, 8, 0x10, 0x20, 0x21, 0x3F, 0xFFFFFFFF};
  for (uint32_t f : flags) {
    NetStateBlock b;
    b.flags = f;
    b.speed = 0.5f;
    b.turn_rate = -0.1f;
    b.attacker_index = f & 1 ? 3 : 255;
    b.attacker_type = 1;
    b.position[0] = 63.5f;
    b.forward[0] = 0.6f, b.forward[1] = 0.6f, b.forward[2] = 0.1f;
    b.position_only[2] = 70.0f;
    seeds.add(net_state_block_bytes(b));
  }
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ZtMatrix matrix;
  static GameObject object;
  std::memset(&matrix, 0, sizeof matrix);
  std::memset(static_cast<void*>(&object), 0, sizeof object);
  object.frame = &matrix;
  object.type = kTypeWorker;
  matrix.pos[0] = 1.0f;
  const int32_t available = static_cast<int32_t>(size > 600 ? 600 : size);
  int32_t length = net_object_state_check(data, available);
  int32_t offset = 0;
  int32_t took = net_object_state_unpack(&object, data, &offset, available);
  if ((length >= 0) != (took == 1)) __builtin_trap();
  if (took) {
    if (offset != length || length > available) __builtin_trap();
    for (int i = 0; i < 4; ++i)
      if (!std::isfinite(matrix.right[i]) || !std::isfinite(matrix.up[i]) || !std::isfinite(matrix.at[i]) ||
          !std::isfinite(matrix.pos[i]))
        __builtin_trap();
    // Positions from the wire are wrapped into the world.
    if (matrix.pos[0] < 0.0f || matrix.pos[0] > 64.0f || matrix.pos[2] < 0.0f || matrix.pos[2] > 64.0f)
      __builtin_trap();
  } else if (offset != 0 || matrix.pos[0] != 1.0f || object.speed != 0.0f) {
    __builtin_trap();
  }
  return 0;
}
