/*
 * Flattens a start tick and input frames into a little-endian byte stream; ints and floats all
 * pass through one 32-bit writer.
 */
#include "tools/writers/demo_writer.h"

#include <cstring>

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  // Shifts fix the order whatever the host's: 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_i32(std::vector<uint8_t>& out, int32_t v) { put_u32(out, static_cast<uint32_t>(v)); }

void put_f32(std::vector<uint8_t>& out, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  put_u32(out, u);
}

}  // namespace

std::vector<uint8_t> demo_stream_bytes(int32_t start_tick, const std::vector<DemoFrame>& frames) {
  std::vector<uint8_t> out;
  put_i32(out, start_tick);
  for (const DemoFrame& f : frames) {
    put_f32(out, f.x);
    put_f32(out, f.y);
    put_i32(out, f.buttons);
    for (const DemoKeyRecord& k : f.keys) {
      put_i32(out, k.type);
      put_i32(out, k.key);
      put_i32(out, k.modifiers);
    }
    // The closing record, three zero words, is written even when the frame has no keys.
    put_i32(out, 0);
    put_i32(out, 0);
    put_i32(out, 0);
    put_i32(out, f.shift);
    // An explicit count changes only this word; the loop below still writes every event.
    put_i32(out, f.mouse_count >= 0 ? f.mouse_count : static_cast<int32_t>(f.mouse.size()));
    for (const DemoMouseEvent& e : f.mouse) {
      put_u32(out, e.released);
      put_u32(out, e.pressed);
      put_f32(out, e.x);
      put_f32(out, e.y);
    }
    put_i32(out, f.target_tick);
    put_f32(out, f.dt);
  }
  return out;
}
