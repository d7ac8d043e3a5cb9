// A plain walk over an SMK2 file for the dump tool, the tests and the fuzz
// target: header and tables checked, trees unpacked, every frame entry in
// file order decoded (palette, audio, video) from a cleared picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "video/smk_format.h"
#include "video/smk_rect.h"

struct SmkDumpFrame {
  uint32_t index;
  uint8_t type;
  uint32_t size;
  const uint8_t* picture;  // width x output height
  uint32_t width;
  uint32_t height;         // output lines
  const uint8_t* palette;  // 256 x 3, 0..63
  std::vector<SmkRect> rects;  // in output coordinates
};

struct SmkDumpResult {
  SmkHeader header = {};
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> types;
  std::vector<uint8_t> pcm[7];  // every chunk's samples of each present track
};

// Largest unpacked audio chunk the walk decodes (bytes); larger header
// figures are cut to it.
constexpr uint32_t kSmkDumpAudioMax = 1u << 24;

// 1 when the whole file was walked; 0 when it is refused (header, layout,
// tables or trees). `on_frame` may be empty.
int smk_dump_walk(const uint8_t* file, size_t size, SmkDumpResult* result,
                  const std::function<void(const SmkDumpFrame&)>& on_frame);
