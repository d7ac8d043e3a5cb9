// Writer of a demo's recorded input: the start tick, then one DemoFrame per
// frame, little-endian, as the main loop plays it back.
#pragma once

#include <cstdint>
#include <vector>

struct DemoKeyRecord {
  int32_t type = 3;       // 3 key down, 1 key up
  int32_t key = 0;        // key code
  int32_t modifiers = 0;
};

struct DemoMouseEvent {
  uint32_t released = 0;
  uint32_t pressed = 0;
  float x = 0;
  float y = 0;
};

struct DemoFrame {
  float x = 0;            // pointer, -1..1 from the screen centre
  float y = 0;
  int32_t buttons = 0;    // 2 left, 8 right
  std::vector<DemoKeyRecord> keys;  // the closing type-0 record is written for them
  int32_t shift = 0;      // BIOS shift byte
  std::vector<DemoMouseEvent> mouse;
  int32_t mouse_count = -1;  // the count word written (-1: mouse.size())
  int32_t target_tick = 0;
  float dt = 1.0f;
};

// The stream after the saved game: i32 start tick, then the frames.
std::vector<uint8_t> demo_stream_bytes(int32_t start_tick, const std::vector<DemoFrame>& frames);
